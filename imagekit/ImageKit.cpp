#include "imagekit/ImageKit.h"

#include "imagekit/DibEffects.h"
#include "imagekit/DibImage.h"
#include "imagekit/ExifOrientation.h"
#include "imagekit/GifBands.h"
#include "imagekit/ImageEncoder.h"
#include "imagekit/ImageFormats.h"
#include "imagekit/JpegDecoder.h"
#include "imagekit/MagickBridge.h"
#include "imagekit/OwnDecoders.h"
#include "imagekit/PngBands.h"
#include "imagekit/ResourceLimits.h"
#include "imagekit/TiffBands.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

struct TImgImage {
    QByteArray source; // the file, while pages may still be decoded from it
    TImgFormat format = TImgFormat::Unknown;
    int pageCount = 1;
    int page = 0;
    TPackedDib dib;
    QImage flipped; // FlippedView of dib, kept for drawing and copying

    void SetDib(TPackedDib d)
    {
        dib = std::move(d);
        flipped = FlippedView(dib);
    }
};

struct TImgWriter {
    QString format;
    TPackedDib dib;
    int rowsWritten = 0;
};

namespace {

std::atomic<qint64> g_wholeDecodes{0};
std::atomic<qint64> g_reducedDecodes{0};
std::atomic<qint64> g_magickDecodes{0};

TImgHandle NewHandle(TPackedDib dib)
{
    if (dib.IsNull())
        return nullptr;
    auto *h = new (std::nothrow) TImgImage;
    if (h)
        h->SetDib(std::move(dib));
    return h;
}

bool Loaded(TImgHandle image)
{
    return image && !image->dib.IsNull();
}

TPackedDib DecodeStoredPage(const TImgImage &image, int page)
{
    ++g_wholeDecodes;
    const QByteArrayView data(image.source);
    switch (image.format) {
    case TImgFormat::Jpeg: {
        TPackedDib dib;
        const TJpegResult r = DecodeJpegToDib(data, dib);
        if (r == TJpegResult::Ok)
            return dib;
        // CMYK and YCCK files: GraphicsMagick converts them.
        if (r == TJpegResult::Unsupported) {
            ++g_magickDecodes;
            if (MagickDecodePage(data, TImgFormat::Jpeg, 0, dib))
                return dib;
        }
        return {};
    }
    case TImgFormat::GemImg:
    case TImgFormat::FlashPix: {
        QImage decoded;
        QString error;
        if (!DecodeOwnFormat(image.format, data, decoded, error))
            return {};
        return QImageToDib(decoded);
    }
    case TImgFormat::Png:
        // Straight into the DIB where the result is 24 bits whatever the pixels.
        if (IsTrueColourPng(data)) {
            TPackedDib dib = DecodeTrueColourPng(data);
            if (!dib.IsNull())
                return dib;
        }
        [[fallthrough]];
    default: {
        ++g_magickDecodes;
        TPackedDib dib;
        if (MagickDecodePage(data, image.format, page, dib))
            return dib;
        return {};
    }
    }
}

// The page upright, as its EXIF orientation says it is shown.
TPackedDib DecodePage(const TImgImage &image, int page)
{
    return UprightDib(DecodeStoredPage(image, page), PictureOrientation(image.source, image.format, page));
}

// Replaces the picture of the handle by the result of an edit.
int Replace(TImgHandle image, TPackedDib result)
{
    if (result.IsNull())
        return 0;
    image->SetDib(std::move(result));
    return 1;
}

} // namespace

int ImgInit()
{
    EnsureMagick();
    // The decoders the program cannot do without.
    MagickLib::ExceptionInfo ex;
    MagickLib::GetExceptionInfo(&ex);
    bool ok = true;
    for (const char *coder : {"BMP", "GIF", "PNG", "TIFF", "PCX"})
        ok = ok && MagickLib::GetMagickInfo(coder, &ex) != nullptr;
    MagickLib::DestroyExceptionInfo(&ex);
    return ok ? 1 : 0;
}

void ImgShutdown() {}

namespace {
// The bytes a decoder takes and their format: a headerless bitmap gets its
// file header; Unknown for what is no picture (or too large to be one).
TImgFormat PictureBytes(const QByteArray &data, const QString &extension, QByteArray &bytes)
{
    EnsureMagick();
    if (data.isEmpty() || !ImgFileSizeAllowed(data.size()))
        return TImgFormat::Unknown;
    const TImgFormat format = DetectImageFormat(data, extension);
    if (format != TImgFormat::HeaderlessDib) {
        bytes = data;
        return format;
    }
    bytes = WrapHeaderlessDib(data);
    return bytes.isEmpty() ? TImgFormat::Unknown : TImgFormat::Bmp;
}
} // namespace

TImgHandle ImgOpenMem(const QByteArray &data, const QString &extension)
{
    QByteArray bytes;
    const TImgFormat format = PictureBytes(data, extension, bytes);
    if (format == TImgFormat::Unknown)
        return nullptr;
    int pages = 1;
    if (IsMultiPageFormat(format) && !MagickCountPages(bytes, format, pages))
        return nullptr;
    auto *h = new (std::nothrow) TImgImage;
    if (!h)
        return nullptr;
    h->source = std::move(bytes);
    h->format = format;
    h->pageCount = pages;
    return h;
}

TImgPing ImgPingMem(const QByteArray &data, const QString &extension, TImgInfo &info)
{
    QByteArray bytes;
    const TImgFormat format = PictureBytes(data, extension, bytes);
    TImgInfo read;
    read.pages = 1;
    switch (format) {
    case TImgFormat::Unknown:
        return TImgPing::NotPicture;
    case TImgFormat::Jpeg:
        if (!JpegImageInfo(bytes, read.width, read.height, read.bits))
            return TImgPing::Unreadable;
        break;
    case TImgFormat::GemImg:
    case TImgFormat::FlashPix: {
        TImgImage image;
        image.source = bytes;
        image.format = format;
        const TPackedDib dib = DecodePage(image, 0);
        if (dib.IsNull())
            return TImgPing::Unreadable;
        read.width = dib.Width();
        read.height = dib.Height();
        read.bits = dib.BitCount();
        break;
    }
    default:
        if (!MagickPingInfo(bytes, format, read.width, read.height, read.bits, read.pages))
            return TImgPing::Unreadable;
        break;
    }
    if (!ImgSizeAllowed(read.width, read.height))
        return TImgPing::Unreadable;
    if (OrientationSwapsSides(PictureOrientation(bytes, format)))
        std::swap(read.width, read.height);
    info = read;
    return TImgPing::Ok;
}

bool ImgCanReduceMem(const QByteArray &data, const QString &extension)
{
    const TImgFormat format = DetectImageFormat(data, extension);
    return format == TImgFormat::Png || format == TImgFormat::Tiff || format == TImgFormat::Gif;
}

bool ImgReduceMemUsesDisk(const QByteArray &data, const QString &extension)
{
    return DetectImageFormat(data, extension) == TImgFormat::Gif;
}

TImgHandle ImgReduceMem(const QByteArray &data, const QString &extension, int width, int height)
{
    if (data.isEmpty() || !ImgFileSizeAllowed(data.size()))
        return nullptr;
    TPackedDib dib;
    const TImgFormat format = DetectImageFormat(data, extension);
    const int orientation = PictureOrientation(data, format);
    if (OrientationSwapsSides(orientation))
        std::swap(width, height); // the stored picture is reduced, then turned
    switch (format) {
    case TImgFormat::Png:
        dib = ReducePng(data, width, height);
        break;
    case TImgFormat::Tiff:
        dib = ReduceTiff(data, width, height);
        break;
    case TImgFormat::Gif:
        dib = ReduceGif(data, width, height);
        break;
    default:
        return nullptr;
    }
    dib = UprightDib(std::move(dib), orientation);
    if (dib.IsNull())
        return nullptr;
    ++g_reducedDecodes;
    return NewHandle(std::move(dib));
}

TImgDecodeCounts ImgDecodeCounts()
{
    TImgDecodeCounts counts;
    counts.whole = g_wholeDecodes;
    counts.reduced = g_reducedDecodes;
    counts.magick = g_magickDecodes;
    return counts;
}

int ImgLoad(TImgHandle image)
{
    if (!image)
        return 0;
    if (Loaded(image))
        return 1;
    if (image->source.isEmpty())
        return 0;
    TPackedDib dib = DecodePage(*image, image->page);
    if (dib.IsNull())
        return 0;
    image->SetDib(std::move(dib));
    if (image->pageCount == 1)
        image->source.clear(); // nothing more to decode from it
    return 1;
}

int JPEG_from_mem_to_dib(QByteArray &dib, const char *data, qint64 size, int wantWidth, int wantHeight)
{
    if (!data || size <= 0)
        return kJpegNotJpeg;
    if (!ImgFileSizeAllowed(size))
        return kJpegTooLarge;
    const QByteArrayView bytes(data, qsizetype(size));
    // The wanted size is the upright picture's.
    const int orientation = JpegOrientation(bytes);
    if (OrientationSwapsSides(orientation))
        std::swap(wantWidth, wantHeight);
    TPackedDib out;
    switch (DecodeJpegToDib(bytes, out, wantWidth, wantHeight)) {
    case TJpegResult::Ok:
        break;
    case TJpegResult::NotJpeg:
        return kJpegNotJpeg;
    case TJpegResult::TooLarge:
        return kJpegTooLarge;
    case TJpegResult::Unsupported:
        if (!MagickDecodePage(bytes, TImgFormat::Jpeg, 0, out))
            return kJpegCorrupt;
        break;
    case TJpegResult::Corrupt:
        return kJpegCorrupt;
    }
    out = UprightDib(std::move(out), orientation);
    if (out.IsNull())
        return kJpegTooLarge;
    dib = out.Bytes();
    return 0;
}

TImgHandle ImgFromDIB(QByteArray dib)
{
    return NewHandle(TPackedDib::FromBytes(std::move(dib)));
}

int ImgPageCount(TImgHandle image, int &count)
{
    if (!image)
        return 0;
    count = image->pageCount;
    return 1;
}

int ImgSetPage(TImgHandle image, int page)
{
    if (!image || page < 0 || page >= image->pageCount)
        return 0;
    if (page == image->page && Loaded(image))
        return 1;
    if (image->source.isEmpty())
        return 0;
    TPackedDib dib = DecodePage(*image, page);
    if (dib.IsNull())
        return 0;
    image->SetDib(std::move(dib));
    image->page = page;
    return 1;
}

int ImgGetPage(TImgHandle image, int &page)
{
    if (!image)
        return 0;
    page = image->page;
    return 1;
}

const TBitmapInfoHeader *ImgGetDIBPtr(TImgHandle image)
{
    return Loaded(image) ? image->dib.Header() : nullptr;
}

TImgHandle ImgCopy(TImgHandle image, int width, int height, const QRect *source, int option)
{
    if (!Loaded(image))
        return nullptr;
    const QRect whole(0, 0, image->dib.Width(), image->dib.Height());
    const QRect rect = source ? *source : whole;
    return NewHandle(ScaleDib(image->dib, image->flipped, rect, width, height, option == kImgCopySmooth));
}

int ImgDrawImage(TImgHandle image, QPainter &painter, const QRect &dest, const QRect *source)
{
    if (!Loaded(image))
        return 0;
    DrawDib(image->dib, image->flipped, painter, dest, source);
    return 1;
}

TImgHandle ImgRotate(TImgHandle image, int hundredths, QRgb background)
{
    if (!Loaded(image))
        return nullptr;
    return NewHandle(RotateDib(image->dib, hundredths, background));
}

int ImgMirror(TImgHandle image, bool flipRows, bool flipColumns)
{
    if (!Loaded(image))
        return 0;
    if (!flipRows && !flipColumns)
        return 1;
    return Replace(image, MirrorDib(image->dib, flipRows, flipColumns));
}

int ImgBrightness(TImgHandle image, int amount)
{
    if (!Loaded(image) || amount < -255 || amount > 255)
        return 0;
    return Replace(image, BrightenDib(image->dib, amount));
}

int ImgContrast(TImgHandle image, int amount, int channelMask)
{
    if (!Loaded(image) || amount < -100 || amount > 100)
        return 0;
    return Replace(image, ContrastDib(image->dib, amount, channelMask));
}

int ImgGamma(TImgHandle image, int tenths)
{
    if (!Loaded(image) || tenths < 10 || tenths > 50)
        return 0;
    return Replace(image, GammaDib(image->dib, tenths / 10.0));
}

int ImgInvert(TImgHandle image)
{
    if (!Loaded(image))
        return 0;
    return Replace(image, InvertDib(image->dib));
}

int ImgFilter(TImgHandle image, int filter)
{
    if (!Loaded(image))
        return 0;
    return Replace(image, FilterDib(image->dib, filter));
}

TImgHandle ImgIncreaseColors(TImgHandle image, int bits)
{
    if (!Loaded(image))
        return nullptr;
    return NewHandle(IncreaseColorsDib(image->dib, bits));
}

TImgHandle ImgReduceColors(TImgHandle image, int bits, int flags)
{
    if (!Loaded(image))
        return nullptr;
    return NewHandle(ReduceColorsDib(image->dib, bits, flags));
}

TImgWriter *ImgXBeginWriteMem(const QString &format, const TBitmapInfoHeader *header)
{
    if (!header || !HasImageWriter(format) || header->biSize != sizeof(TBitmapInfoHeader) ||
        header->biCompression != kBiRgb)
        return nullptr;
    const int bits = header->biBitCount;
    const int colors = TPackedDib::ColorsFor(bits, header->biClrUsed);
    TPackedDib dib = TPackedDib::Create(header->biWidth, header->biHeight, bits, colors);
    if (dib.IsNull() || dib.ColorCount() != colors)
        return nullptr;
    // The colour table follows the header in a packed DIB.
    const uchar *table = reinterpret_cast<const uchar *>(header) + sizeof(TBitmapInfoHeader);
    for (int i = 0; i < colors; ++i)
        dib.SetColor(i, qRgb(table[i * 4 + 2], table[i * 4 + 1], table[i * 4]));
    auto *writer = new (std::nothrow) TImgWriter;
    if (!writer)
        return nullptr;
    writer->format = format;
    writer->dib = std::move(dib);
    return writer;
}

int ImgXWriteBlock(TImgWriter *writer, int rows, const uchar *bits)
{
    if (!writer || !bits || rows <= 0 || rows > writer->dib.Height() - writer->rowsWritten)
        return 0;
    std::memcpy(writer->dib.Bits() + qsizetype(writer->rowsWritten) * writer->dib.Stride(), bits,
                size_t(rows) * size_t(writer->dib.Stride()));
    writer->rowsWritten += rows;
    return 1;
}

int ImgXEndWriteMem(TImgWriter *writer, QByteArray &file)
{
    if (!writer)
        return 0;
    const bool ok = writer->rowsWritten == writer->dib.Height() && EncodeDib(writer->dib, writer->format, file);
    delete writer;
    return ok ? 1 : 0;
}

void ImgClose(TImgHandle image)
{
    delete image;
}
