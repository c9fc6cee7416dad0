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
