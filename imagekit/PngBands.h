#pragma once

#include "imagekit/PackedDib.h"

#include <QByteArrayView>

// A PNG file reduced to width × height (TBoxReducer) as libpng hands over its
// rows, so the whole picture is never held: the cost is one row of the file
// and the reduced picture's sums. Interlaced files are taken pass by pass.
// Transparency is laid on white; 16-bit samples are rounded to 8. Null when
// libpng reports an error, the size is beyond the picture limits or not a
// reduction in both directions.
TPackedDib ReducePng(QByteArrayView data, int width, int height);

// Whether the file is a truecolour PNG (colour type RGB or RGB with alpha),
// which decodes to 24 bits whatever its pixels.
bool IsTrueColourPng(QByteArrayView data);
// A truecolour PNG decoded whole into a 24-bit DIB through libpng, the same
// rows as above into the picture: no pixel cache beside the DIB (GraphicsMagick's
// would be 8 bytes a pixel more). Null for any other PNG and on errors.
TPackedDib DecodeTrueColourPng(QByteArrayView data);
