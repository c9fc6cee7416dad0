#pragma once

#include "imagekit/PackedDib.h"

#include <QByteArrayView>

// JPEG straight into a packed DIB with libjpeg-turbo (the library
// GraphicsMagick decodes JPEG with): the scanlines land in their final place,
// so a picture costs its DIB and nothing more. GraphicsMagick's own path
// would hold a 16-bit-per-channel copy as well, about three times the DIB.

enum class TJpegResult {
    Ok,
    NotJpeg,          // no JPEG start marker
    Unsupported,      // a colour space this path does not convert (CMYK, YCCK),
                      // or a file the DC path alone declines
    TooLarge,         // beyond the picture limits
    Corrupt,          // libjpeg refused the data, or the data ends early
};

// Decodes to 24 bits (8 bits with a grey colour table for greyscale). With
// a wanted size, decodes at the smallest of 1/8, 1/4, 1/2 or full scale that
// still covers it, which is far cheaper for thumbnails.
// At 1/8 scale, a sequential file is read from its DC terms alone
// (JpegDcDecoder.h); libjpeg takes over whatever that path declines.
TJpegResult DecodeJpegToDib(QByteArrayView data, TPackedDib &out, int wantWidth = 0, int wantHeight = 0);

// The DC path alone, at 1/8 scale: Unsupported where DecodeJpegToDib would
// hand the picture to libjpeg. For tests and fuzzing.
TJpegResult DecodeJpegEighthFromDc(QByteArrayView data, TPackedDib &out);
// DecodeJpegToDib with libjpeg alone, the DC path never tried: what a
// picture the DC path declines gets. For tests and fuzzing.
TJpegResult DecodeJpegWithLibjpeg(QByteArrayView data, TPackedDib &out, int wantWidth = 0, int wantHeight = 0);
// How many pictures the DC path has decoded since the process began (the
// path a picture took, for tests).
qint64 JpegDcDecodes();

// The size a JPEG file declares, read from its header alone; false when
// libjpeg refuses the header.
bool JpegImageSize(QByteArrayView data, int &width, int &height);
// The same, with the bits per pixel DecodeJpegToDib gives (8 or 24).
bool JpegImageInfo(QByteArrayView data, int &width, int &height, int &bits);
