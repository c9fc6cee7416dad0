// The JPEG thumbnail path as a fuzz target: the input is read at 1/8 scale
// from its DC terms alone, then as the thumbnail decoder reads it (the DC
// path, or libjpeg for what that declines), and a grey picture the DC path
// read is held against libjpeg's.

#include "fuzz/FuzzTargets.h"
#include "imagekit/JpegDecoder.h"

#include <cstdlib>

namespace {

// Reading the last byte of every row lets the sanitizer catch a picture
// smaller than it claims.
void Touch(const TPackedDib &dib)
{
    volatile unsigned sink = 0;
    for (int y = 0; y < dib.Height(); ++y)
        sink = sink + dib.Row(y)[dib.Stride() - 1];
}

} // namespace

void JpegDc::FuzzOne(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TPackedDib dc;
    const TJpegResult fromDc = DecodeJpegEighthFromDc(bytes, dc);
    if ((fromDc == TJpegResult::Ok) == dc.IsNull())
        std::abort();
    Touch(dc);

    // The smallest wanted size gives the 1/8 scale: the DC path's picture
    // when it took the file, libjpeg's otherwise.
    TPackedDib thumb;
    const TJpegResult result = DecodeJpegToDib(bytes, thumb, 1, 1);
    if ((result == TJpegResult::Ok) == thumb.IsNull())
        std::abort();
    if (fromDc == TJpegResult::Ok && (result != TJpegResult::Ok || thumb.Bytes() != dc.Bytes()))
        std::abort();
    Touch(thumb);

    // A grey picture is libjpeg's own at 1/8 whenever libjpeg takes the file
    // too: a mismatch is a DC term read wrongly.
    if (fromDc == TJpegResult::Ok && dc.BitCount() == 8) {
        TPackedDib alone;
        if (DecodeJpegWithLibjpeg(bytes, alone, 1, 1) == TJpegResult::Ok && alone.Bytes() != dc.Bytes())
            std::abort();
    }
}
