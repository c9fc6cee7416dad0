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

bool Fail(QString *error, const char *text)
{
    if (error)
        *error = QString::fromLatin1(text);
    return false;
}

TImgPtr NoImage(QString *error, const char *text)
{
    Fail(error, text);
    return {};
}

const char kOutOfMemory[] = "Out of memory";

// A handle owning `dib`; none, with `failed` as the reason, when the
// operation that made the DIB failed.
TImgPtr NewHandle(TPackedDib dib, QString *error, const char *failed)
{
    if (dib.IsNull())
        return NoImage(error, failed);
    TImgPtr h(new (std::nothrow) TImgImage);
    if (!h)
        return NoImage(error, kOutOfMemory);
    h->SetDib(std::move(dib));
    return h;
}

bool Loaded(TImgHandle image)
{
    return image && !image->dib.IsNull();
}

// Whether an edit may start: a decoded picture; otherwise the reason.
bool CheckLoaded(TImgHandle image, QString *error)
{
    if (!image)
        return Fail(error, "No picture");
    if (image->dib.IsNull())
        return Fail(error, "The picture is not decoded");
    return true;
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
bool Replace(TImgHandle image, TPackedDib result, QString *error, const char *failed)
{
    if (result.IsNull())
        return Fail(error, failed);
    image->SetDib(std::move(result));
    return true;
}

const char kOutOfRange[] = "Value out of range";

} // namespace

void TImgCloser::operator()(TImgImage *image) const
{
    delete image;
}

void TImgWriterCloser::operator()(TImgWriter *writer) const
{
    delete writer;
}

bool ImgInit(QString *error)
{
    EnsureMagick();
    // The decoders the program cannot do without.
    MagickLib::ExceptionInfo ex;
    MagickLib::GetExceptionInfo(&ex);
    bool ok = true;
    for (const char *coder : {"BMP", "GIF", "PNG", "TIFF", "PCX"})
        ok = ok && MagickLib::GetMagickInfo(coder, &ex) != nullptr;
    MagickLib::DestroyExceptionInfo(&ex);
    return ok || Fail(error, "GraphicsMagick lacks a coder the program needs");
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

TImgPtr ImgOpenMem(const QByteArray &data, const QString &extension, QString *error)
{
    QByteArray bytes;
    const TImgFormat format = PictureBytes(data, extension, bytes);
    if (format == TImgFormat::Unknown)
        return NoImage(error, "Not a picture format we read");
    int pages = 1;
    if (IsMultiPageFormat(format) && !MagickCountPages(bytes, format, pages))
        return NoImage(error, "The pages of the picture cannot be counted");
    TImgPtr h(new (std::nothrow) TImgImage);
    if (!h)
        return NoImage(error, kOutOfMemory);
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

TImgPtr ImgReduceMem(const QByteArray &data, const QString &extension, int width, int height, QString *error)
{
    if (data.isEmpty() || !ImgFileSizeAllowed(data.size()))
        return NoImage(error, "Not a picture format we read");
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
        return NoImage(error, "The format is not read reduced");
    }
    dib = UprightDib(std::move(dib), orientation);
    if (dib.IsNull())
        return NoImage(error, "The picture cannot be read reduced to that size");
    ++g_reducedDecodes;
    return NewHandle(std::move(dib), error, kOutOfMemory);
}

TImgDecodeCounts ImgDecodeCounts()
{
    TImgDecodeCounts counts;
    counts.whole = g_wholeDecodes;
    counts.reduced = g_reducedDecodes;
    counts.magick = g_magickDecodes;
    return counts;
}

bool ImgLoad(TImgHandle image, QString *error)
{
    if (!image)
        return Fail(error, "No picture");
    if (Loaded(image))
        return true;
    if (image->source.isEmpty())
        return Fail(error, "Nothing to decode");
    TPackedDib dib = DecodePage(*image, image->page);
    if (dib.IsNull())
        return Fail(error, "The picture cannot be decoded");
    image->SetDib(std::move(dib));
    if (image->pageCount == 1)
        image->source.clear(); // nothing more to decode from it
    return true;
}

namespace {
bool JpegFail(TJpegDibError why, TJpegDibError *kind, QString *error)
{
    if (kind)
        *kind = why;
    switch (why) {
    case kJpegNotJpeg:
        return Fail(error, "Not a JPEG file");
    case kJpegTooLarge:
        return Fail(error, "The picture is too large");
    case kJpegCorrupt:
        break;
    }
    return Fail(error, "The JPEG data is damaged");
}
} // namespace

bool JPEG_from_mem_to_dib(QByteArray &dib, const char *data, qint64 size, int wantWidth, int wantHeight,
                          TJpegDibError *kind, QString *error)
{
    if (!data || size <= 0)
        return JpegFail(kJpegNotJpeg, kind, error);
    if (!ImgFileSizeAllowed(size))
        return JpegFail(kJpegTooLarge, kind, error);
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
        return JpegFail(kJpegNotJpeg, kind, error);
    case TJpegResult::TooLarge:
        return JpegFail(kJpegTooLarge, kind, error);
    case TJpegResult::Unsupported:
        if (!MagickDecodePage(bytes, TImgFormat::Jpeg, 0, out))
            return JpegFail(kJpegCorrupt, kind, error);
        break;
    case TJpegResult::Corrupt:
        return JpegFail(kJpegCorrupt, kind, error);
    }
    out = UprightDib(std::move(out), orientation);
    if (out.IsNull())
        return JpegFail(kJpegTooLarge, kind, error);
    dib = out.Bytes();
    return true;
}

TImgPtr ImgFromDIB(QByteArray dib, QString *error)
{
    return NewHandle(TPackedDib::FromBytes(std::move(dib)), error, "Not a well-formed DIB");
}

bool ImgPageCount(TImgHandle image, int &count, QString *error)
{
    if (!image)
        return Fail(error, "No picture");
    count = image->pageCount;
    return true;
}

bool ImgSetPage(TImgHandle image, int page, QString *error)
{
    if (!image)
        return Fail(error, "No picture");
    if (page < 0 || page >= image->pageCount)
        return Fail(error, "No such page");
    if (page == image->page && Loaded(image))
        return true;
    if (image->source.isEmpty())
        return Fail(error, "Nothing to decode");
    TPackedDib dib = DecodePage(*image, page);
    if (dib.IsNull())
        return Fail(error, "The page cannot be decoded");
    image->SetDib(std::move(dib));
    image->page = page;
    return true;
}

bool ImgGetPage(TImgHandle image, int &page, QString *error)
{
    if (!image)
        return Fail(error, "No picture");
    page = image->page;
    return true;
}

const TBitmapInfoHeader *ImgGetDIBPtr(TImgHandle image)
{
    return Loaded(image) ? image->dib.Header() : nullptr;
}

TImgPtr ImgCopy(TImgHandle image, int width, int height, const QRect *source, int option, QString *error)
{
    if (!CheckLoaded(image, error))
        return {};
    const QRect whole(0, 0, image->dib.Width(), image->dib.Height());
    const QRect rect = source ? *source : whole;
    return NewHandle(ScaleDib(image->dib, image->flipped, rect, width, height, option == kImgCopySmooth), error,
                     "The picture cannot be copied at that size");
}

bool ImgDrawImage(TImgHandle image, QPainter &painter, const QRect &dest, const QRect *source, QString *error)
{
    if (!CheckLoaded(image, error))
        return false;
    DrawDib(image->dib, image->flipped, painter, dest, source);
    return true;
}

TImgPtr ImgRotate(TImgHandle image, int hundredths, QRgb background, QString *error)
{
    if (!CheckLoaded(image, error))
        return {};
    return NewHandle(RotateDib(image->dib, hundredths, background), error, "The picture cannot be turned");
}

bool ImgMirror(TImgHandle image, bool flipRows, bool flipColumns, QString *error)
{
    if (!CheckLoaded(image, error))
        return false;
    if (!flipRows && !flipColumns)
        return true;
    return Replace(image, MirrorDib(image->dib, flipRows, flipColumns), error, kOutOfMemory);
}

bool ImgBrightness(TImgHandle image, int amount, QString *error)
{
    if (!CheckLoaded(image, error))
        return false;
    if (amount < -255 || amount > 255)
        return Fail(error, kOutOfRange);
    return Replace(image, BrightenDib(image->dib, amount), error, kOutOfMemory);
}

bool ImgContrast(TImgHandle image, int amount, int channelMask, QString *error)
{
    if (!CheckLoaded(image, error))
        return false;
    if (amount < -100 || amount > 100)
        return Fail(error, kOutOfRange);
    return Replace(image, ContrastDib(image->dib, amount, channelMask), error, kOutOfMemory);
}

bool ImgGamma(TImgHandle image, int tenths, QString *error)
{
    if (!CheckLoaded(image, error))
        return false;
    if (tenths < 10 || tenths > 50)
        return Fail(error, kOutOfRange);
    return Replace(image, GammaDib(image->dib, tenths / 10.0), error, kOutOfMemory);
}

bool ImgInvert(TImgHandle image, QString *error)
{
    if (!CheckLoaded(image, error))
        return false;
    return Replace(image, InvertDib(image->dib), error, kOutOfMemory);
}

bool ImgFilter(TImgHandle image, int filter, QString *error)
{
    if (!CheckLoaded(image, error))
        return false;
    return Replace(image, FilterDib(image->dib, filter), error, "No such filter, or the filter failed");
}

TImgPtr ImgIncreaseColors(TImgHandle image, int bits, QString *error)
{
    if (!CheckLoaded(image, error))
        return {};
    return NewHandle(IncreaseColorsDib(image->dib, bits), error, "The colours cannot be increased to that depth");
}

TImgPtr ImgReduceColors(TImgHandle image, int bits, int flags, QString *error)
{
    if (!CheckLoaded(image, error))
        return {};
    return NewHandle(ReduceColorsDib(image->dib, bits, flags), error, "The colours cannot be reduced to that depth");
}

TImgWriterPtr ImgXBeginWriteMem(const QString &format, const TBitmapInfoHeader *header, QString *error)
{
    if (!header) {
        Fail(error, "No picture");
        return {};
    }
    if (!HasImageWriter(format)) {
        Fail(error, "No writer for the format");
        return {};
    }
    if (header->biSize != sizeof(TBitmapInfoHeader) || header->biCompression != kBiRgb) {
        Fail(error, "Not an uncompressed DIB");
        return {};
    }
    const int bits = header->biBitCount;
    const int colors = TPackedDib::ColorsFor(bits, header->biClrUsed);
    TPackedDib dib = TPackedDib::Create(header->biWidth, header->biHeight, bits, colors);
    if (dib.IsNull() || dib.ColorCount() != colors) {
        Fail(error, "Not a well-formed DIB");
        return {};
    }
    // The colour table follows the header in a packed DIB.
    const uchar *table = reinterpret_cast<const uchar *>(header) + sizeof(TBitmapInfoHeader);
    for (int i = 0; i < colors; ++i)
        dib.SetColor(i, qRgb(table[i * 4 + 2], table[i * 4 + 1], table[i * 4]));
    TImgWriterPtr writer(new (std::nothrow) TImgWriter);
    if (!writer) {
        Fail(error, kOutOfMemory);
        return {};
    }
    writer->format = format;
    writer->dib = std::move(dib);
    return writer;
}

bool ImgXWriteBlock(TImgWriter *writer, int rows, const uchar *bits, QString *error)
{
    if (!writer || !bits)
        return Fail(error, "No writer or no rows");
    if (rows <= 0 || rows > writer->dib.Height() - writer->rowsWritten)
        return Fail(error, "Rows beyond the picture");
    std::memcpy(writer->dib.Bits() + qsizetype(writer->rowsWritten) * writer->dib.Stride(), bits,
                size_t(rows) * size_t(writer->dib.Stride()));
    writer->rowsWritten += rows;
    return true;
}

bool ImgXEndWriteMem(TImgWriterPtr writer, QByteArray &file, QString *error)
{
    if (!writer)
        return Fail(error, "No writer");
    if (writer->rowsWritten != writer->dib.Height())
        return Fail(error, "Rows missing");
    return EncodeDib(writer->dib, writer->format, file) || Fail(error, "The encoder failed");
}
