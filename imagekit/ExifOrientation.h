#pragma once

#include "imagekit/ImageFormats.h"
#include "imagekit/PackedDib.h"

#include <QByteArrayView>

// Cameras store a picture as the sensor saw it and record in the EXIF
// orientation tag (1..8) how it is to be turned for showing. Pictures are
// turned upright where they are decoded, so everything above the toolkit
// (sizes, thumbnails, the viewer, saved files) sees only upright pictures.

// The orientation of a JPEG file: the tag of the first IFD of its APP1 "Exif"
// segment, read with libexif. 1 when there is none, or the block or the tag
// is damaged or out of range.
int JpegOrientation(QByteArrayView data);
// The orientation tag of directory `page` of a TIFF file, read with libtiff;
// 1 when there is none or it cannot be read.
int TiffOrientation(QByteArrayView data, int page = 0);
// The orientation of page `page` of a picture of `format` (JPEG and TIFF
// carry one; every other format is 1).
int PictureOrientation(QByteArrayView data, TImgFormat format, int page = 0);

// Whether showing a picture of this orientation swaps its width and height
// (5..8: the quarter turns and the transpositions).
inline bool OrientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The picture stored with `orientation` as it is to be shown: mirrored (2,
// 4), turned (3, 6, 8) or transposed (5, 7). Exact, keeping the depth and the
// colour table. The picture itself for 1 or a value out of range; null when
// the result cannot be made (memory).
TPackedDib UprightDib(TPackedDib dib, int orientation);
