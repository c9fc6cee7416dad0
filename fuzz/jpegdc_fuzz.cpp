// libFuzzer target: the input is read as a JPEG at 1/8 scale from its DC
// terms alone, the thumbnail path. Any crash, hang, leak or sanitizer report
// is a finding; declining the file is an expected answer.

#include "imagekit/JpegDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TPackedDib dib;
    const TJpegResult result = DecodeJpegEighthFromDc(bytes, dib);
    if ((result == TJpegResult::Ok) == dib.IsNull())
        std::abort();
    if (result != TJpegResult::Ok)
        return 0;
    // Reading the last byte of every row lets the sanitizer catch a picture
    // smaller than it claims.
    volatile unsigned sink = 0;
    for (int y = 0; y < dib.Height(); ++y)
        sink = sink + dib.Row(y)[dib.Stride() - 1];
    return 0;
}
