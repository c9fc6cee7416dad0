#include "imagekit/ImageFormats.h"

#include "imagekit/OwnDecoders.h"

#include <QtEndian>

#include <cstring>

namespace {

bool StartsWith(QByteArrayView data, const char *magic, qsizetype len, qsizetype at = 0)
{
    return data.size() >= at + len && std::memcmp(data.data() + at, magic, size_t(len)) == 0;
}

quint8 U8(QByteArrayView d, qsizetype at) { return quint8(d[at]); }
quint16 U16(QByteArrayView d, qsizetype at) { return qFromLittleEndian<quint16>(d.data() + at); }
quint32 U32(QByteArrayView d, qsizetype at) { return qFromLittleEndian<quint32>(d.data() + at); }
qint32 I32(QByteArrayView d, qsizetype at) { return qFromLittleEndian<qint32>(d.data() + at); }

bool LooksLikePcx(QByteArrayView d)
{
    if (d.size() < 128 || U8(d, 0) != 0x0A)
        return false;
    const quint8 version = U8(d, 1), encoding = U8(d, 2), bits = U8(d, 3);
    const bool versionOk = version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
    const bool bitsOk = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    return versionOk && encoding <= 1 && bitsOk && U16(d, 8) >= U16(d, 4) && U16(d, 10) >= U16(d, 6);
}

bool HasTargaFooter(QByteArrayView d)
{
    static const char kSignature[] = "TRUEVISION-XFILE.";
    const qsizetype len = sizeof kSignature; // with its NUL, as the footer has it
    return d.size() >= 18 + 26 && std::memcmp(d.data() + d.size() - len, kSignature, size_t(len)) == 0;
}

bool LooksLikePhotoCd(QByteArrayView d)
{
    return StartsWith(d, "PCD_IPI", 7, 2048);
}

// The size of the colour table that follows a DIB header, in bytes; -1 when
// the header is not one we know.
qint64 DibTableBytes(QByteArrayView d)
{
    const quint32 size = U32(d, 0);
    if (size == 12) {
        const quint16 planes = U16(d, 8), bits = U16(d, 10);
        if (planes != 1 || U16(d, 4) == 0 || U16(d, 6) == 0)
            return -1;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return -1;
        return bits <= 8 ? (qint64(1) << bits) * 3 : 0;
    }
    if (size != 40 && size != 52 && size != 56 && size != 64 && size != 108 && size != 124)
        return -1;
    if (d.size() < 40)
        return -1;
    const qint32 width = I32(d, 4), height = I32(d, 8);
    const quint16 planes = U16(d, 12), bits = U16(d, 14);
    const quint32 compression = U32(d, 16), clrUsed = U32(d, 32);
    if (width <= 0 || height == 0 || planes != 1)
        return -1;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return -1;
    const bool rle8 = compression == 1, rle4 = compression == 2, fields = compression == 3;
    if (compression > 3 || (rle8 && bits != 8) || (rle4 && bits != 4) || (fields && bits != 16 && bits != 32))
        return -1;
    if ((rle8 || rle4) && height < 0)
        return -1;
    qint64 entries = clrUsed;
    if (bits <= 8 && (clrUsed == 0 || clrUsed > (1u << bits)))
        entries = qint64(1) << bits;
    if (bits > 8 && clrUsed > 256)
        return -1;
    return entries * 4 + (fields && size == 40 ? 12 : 0);
}

bool LooksLikeHeaderlessDib(QByteArrayView d)
{
    return d.size() >= 16 && DibTableBytes(d) >= 0;
}

} // namespace

bool LooksLikeTarga(QByteArrayView d)
{
    if (d.size() < 18)
        return false;
    const quint8 mapType = U8(d, 1), type = U8(d, 2), depth = U8(d, 16);
    const quint16 mapLength = U16(d, 5);
    const quint8 mapEntry = U8(d, 7);
    if (mapType > 1)
        return false;
    const bool mapped = type == 1 || type == 9;
    const bool ok = mapped || type == 2 || type == 3 || type == 10 || type == 11;
    if (!ok || (mapped && mapType != 1))
        return false;
    if (mapType == 1 && (mapLength == 0 || (mapEntry != 15 && mapEntry != 16 && mapEntry != 24 && mapEntry != 32)))
        return false;
    if (U16(d, 12) == 0 || U16(d, 14) == 0)
        return false;
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

TImgFormat DetectImageFormat(QByteArrayView data, const QString &extension)
{
    QString ext = extension.toUpper();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);

    if (StartsWith(data, "BM", 2) && data.size() >= 26)
        return TImgFormat::Bmp;
    if (StartsWith(data, "\xFF\xD8\xFF", 3))
        return TImgFormat::Jpeg;
    if (StartsWith(data, "\x89PNG\r\n\x1A\n", 8))
        return TImgFormat::Png;
    if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6))
        return TImgFormat::Gif;
    if (StartsWith(data, "II*\0", 4) || StartsWith(data, "MM\0*", 4) || StartsWith(data, "II+\0", 4) ||
        StartsWith(data, "MM\0+", 4))
        return TImgFormat::Tiff;
    if (StartsWith(data, "\xB1\x68\xDE\x3A", 4))
        return TImgFormat::Dcx;
    if (StartsWith(data, "\xFFWPC", 4))
        return TImgFormat::Wpg;
    if (LooksLikePhotoCd(data))
        return TImgFormat::PhotoCd;
    if (StartsWith(data, "\x52\xCC", 2))
        return TImgFormat::UtahRle;
    if (StartsWith(data, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return LooksLikeOwnFormat(TImgFormat::FlashPix, data) ? TImgFormat::FlashPix : TImgFormat::Unknown;
    if (LooksLikePcx(data))
        return TImgFormat::Pcx;

    // The formats without a signature of their own.
    if (ext == QLatin1String("TGA") || HasTargaFooter(data))
        return LooksLikeTarga(data) ? TImgFormat::Targa : TImgFormat::Unknown;
    if (LooksLikeOwnFormat(TImgFormat::GemImg, data))
        return TImgFormat::GemImg;
    if (LooksLikeHeaderlessDib(data))
        return TImgFormat::HeaderlessDib;
    return TImgFormat::Unknown;
}

const char *MagickReaderName(TImgFormat format)
{
    switch (format) {
    case TImgFormat::Bmp:
    case TImgFormat::HeaderlessDib:
        return "BMP";
    case TImgFormat::Pcx:
        return "PCX";
    case TImgFormat::Dcx:
        return "DCX";
    case TImgFormat::Tiff:
        return "TIFF";
    case TImgFormat::Gif:
        return "GIF";
    case TImgFormat::Jpeg:
        return "JPEG";
    case TImgFormat::Png:
        return "PNG";
    case TImgFormat::Targa:
        return "TGA";
    case TImgFormat::Wpg:
        return "WPG";
    case TImgFormat::PhotoCd:
        return "PCD";
    case TImgFormat::UtahRle:
        return "RLE";
    default:
        return nullptr;
    }
}

bool PcxPixelsComplete(QByteArrayView d)
{
    if (!LooksLikePcx(d))
        return false;
    const qint64 rows = qint64(U16(d, 10)) - U16(d, 6) + 1;
    const qint64 need = qint64(U16(d, 66)) * U8(d, 65) * rows;
    if (U8(d, 2) == 0)
        return d.size() - 128 >= need;
    qint64 have = 0;
    for (qsizetype i = 128; i < d.size() && have < need; ++i) {
        const quint8 b = U8(d, i);
        if ((b & 0xC0) == 0xC0) {
            if (++i >= d.size())
                return false;
            have += b & 0x3F;
        } else {
            have += 1;
        }
    }
    return have >= need;
}

QByteArrayView DcxPage(QByteArrayView d, int page)
{
    // The magic, then a table of up to 1023 page offsets ending with 0.
    constexpr int kMaxPages = 1023;
    if (page < 0 || page >= kMaxPages || d.size() < 4 + 4 * qsizetype(page + 1))
        return {};
    const quint32 start = U32(d, 4 + 4 * qsizetype(page));
    if (start == 0 || start >= quint32(d.size()))
        return {};
    quint32 next = 0;
    if (page + 1 < kMaxPages && d.size() >= 4 + 4 * qsizetype(page + 2))
        next = U32(d, 4 + 4 * qsizetype(page + 1));
    const qsizetype end = next > start && next <= quint32(d.size()) ? qsizetype(next) : d.size();
    return d.sliced(qsizetype(start), end - qsizetype(start));
}

int DeclaredIndexBits(TImgFormat format, QByteArrayView data)
{
    int bits = 0;
    if (format == TImgFormat::Bmp && data.size() >= 30 && U32(data, 14) >= 40)
        bits = U16(data, 28);
    else if (format == TImgFormat::Pcx && data.size() >= 66)
        bits = U8(data, 3) * U8(data, 65);
    else if (format == TImgFormat::Targa && data.size() >= 18 && U8(data, 1) == 1 && U8(data, 16) == 8)
        bits = 8;
    if (bits <= 0 || bits > 8)
        return 0;
    return bits == 1 ? 1 : bits <= 4 ? 4 : 8;
}

int TiffPhotometric(QByteArrayView data)
{
    const bool little = StartsWith(data, "II*\0", 4);
    if (!little && !StartsWith(data, "MM\0*", 4))
        return -1;
    auto u16 = [&](qint64 at) -> qint64 {
        if (at < 0 || at + 2 > data.size())
            return -1;
        return little ? qFromLittleEndian<quint16>(data.data() + at) : qFromBigEndian<quint16>(data.data() + at);
    };
    auto u32 = [&](qint64 at) -> qint64 {
        if (at < 0 || at + 4 > data.size())
            return -1;
        return little ? qFromLittleEndian<quint32>(data.data() + at) : qFromBigEndian<quint32>(data.data() + at);
    };
    const qint64 directory = u32(4);
    const qint64 entries = directory >= 8 ? u16(directory) : -1;
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 entry = directory + 2 + 12 * i;
        if (u16(entry) != 262) // PhotometricInterpretation
            continue;
        const qint64 type = u16(entry + 2);
        if (type == 3) // SHORT, in the first half of the value field
            return int(u16(entry + 8));
        if (type == 4) // LONG
            return u32(entry + 8) > 0xffff ? -1 : int(u32(entry + 8));
        return -1;
    }
    return -1;
}

bool IsMultiPageFormat(TImgFormat format)
{
    return format == TImgFormat::Dcx || format == TImgFormat::Tiff || format == TImgFormat::Gif ||
           format == TImgFormat::Wpg;
}

QByteArray WrapHeaderlessDib(QByteArrayView data)
{
    if (!LooksLikeHeaderlessDib(data))
        return {};
    const qint64 offset = 14 + qint64(U32(data, 0)) + DibTableBytes(data);
    const qint64 fileSize = 14 + qint64(data.size());
    if (offset > fileSize || fileSize > 0x7fffffff)
        return {};
    QByteArray out(14, Qt::Uninitialized);
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian<quint32>(quint32(fileSize), out.data() + 2);
    qToLittleEndian<quint32>(0, out.data() + 6);
    qToLittleEndian<quint32>(quint32(offset), out.data() + 10);
    out.append(data.data(), data.size());
    return out;
}
