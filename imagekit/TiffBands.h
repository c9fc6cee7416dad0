#pragma once

#include "imagekit/PackedDib.h"

#include <QByteArrayView>

// The first page of a TIFF file reduced to width × height (TBoxReducer),
// read through libtiff's RGBA interface one strip or one row of tiles at a
// time, so the whole picture is never held: the cost is one band of the file
// and the reduced picture's sums. Transparency is laid on white. Null when
// libtiff cannot read the page, the size is beyond the picture limits or not
// a reduction in both directions.
TPackedDib ReduceTiff(QByteArrayView data, int width, int height);

// The orientation tag (1..8) of directory `page` of a TIFF file; 0 when
// libtiff cannot read the directory or it has no such tag.
int TiffDirectoryOrientation(QByteArrayView data, int page);
