// The picture decoders of our own as fuzz targets: the input is sniffed and
// decoded; a refusal must come with an error text and no picture.

#include "fuzz/FuzzTargets.h"
#include "imagekit/FlashPixDecoder.h"
#include "imagekit/GemImgDecoder.h"

#include <QImage>

#include <cstdlib>

namespace {

using TSniff = bool (*)(QByteArrayView);
using TDecode = bool (*)(QByteArrayView, QImage &, QString &);

void Decode(const uint8_t *data, size_t size, TSniff sniff, TDecode decode)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    sniff(bytes);
    QImage image;
    QString error;
    if (!decode(bytes, image, error)) {
        if (error.isEmpty() || !image.isNull())
            std::abort();
        return;
    }
    // Reading the last byte of every row lets the sanitizer catch a picture
    // smaller than it claims.
    volatile unsigned sink = 0;
    for (int y = 0; y < image.height(); ++y)
        sink = sink + image.constScanLine(y)[image.bytesPerLine() - 1];
}

} // namespace

void GemImg::FuzzOne(const uint8_t *data, size_t size)
{
    Decode(data, size, LooksLikeGemImg, DecodeGemImg);
}

void FlashPix::FuzzOne(const uint8_t *data, size_t size)
{
    Decode(data, size, LooksLikeFlashPix, DecodeFlashPix);
}
