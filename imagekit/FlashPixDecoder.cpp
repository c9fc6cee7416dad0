#include "imagekit/FlashPixDecoder.h"

#include "imagekit/CompoundFile.h"

#include <QList>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr qint64 kMaxPixels = qint64(64) * 1024 * 1024;
constexpr quint32 kMaxTileSide = 1024;
constexpr quint32 kMaxChannels = 4;
constexpr qint64 kMaxInfoStream = 16 * 1024 * 1024; // header and property streams
constexpr quint32 kInvalidTile = 0xFFFFFFFFu;
constexpr quint32 kOpacityChannel = 0x7FFE;
constexpr quint32 kPremultipliedBit = 0x8000;

// The subimage header and data streams open with the 28 bytes of a property
// set header (byte order, format, system, class id, section count); every
// offset inside them counts from its end.
constexpr qint64 kStreamPrefix = 28;
constexpr qint64 kHeaderFields = 36; // header length, sizes, counts, tile table place

// Property ids of the "\005Image Contents" set; the resolution number or the
// JPEG table index sits in bits 16 to 23.
constexpr quint32 kSubimageColorId = 0x02000002u;
constexpr quint32 kJpegTablesId = 0x03000001u;

quint32 U32(QByteArrayView b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}

// The first section of an OLE property set stream, for looking up blobs.
class TPropertySet {
public:
    void Load(QByteArray stream)
    {
        m_stream = std::move(stream);
        m_values.clear();
        const QByteArrayView s(m_stream);
        if (s.size() < 48 || U32(s, 24) < 1)
            return;
        const qint64 section = U32(s, 44);
        if (section + 8 > s.size())
            return;
        const qint64 sectionEnd = qMin<qint64>(s.size(), section + U32(s, qsizetype(section)));
        const qint64 count = U32(s, qsizetype(section + 4));
        for (qint64 i = 0; i < count && section + 16 + 8 * i <= sectionEnd; ++i) {
            const quint32 id = U32(s, qsizetype(section + 8 + 8 * i));
            const qint64 at = section + U32(s, qsizetype(section + 12 + 8 * i));
            if (at + 4 <= sectionEnd)
                m_values.emplace(id, std::make_pair(at, sectionEnd));
        }
    }

    // A VT_BLOB property's bytes, or an empty view.
    QByteArrayView Blob(quint32 id) const
    {
        const auto it = m_values.find(id);
        if (it == m_values.end())
            return {};
        const auto [at, end] = it->second;
        const QByteArrayView s(m_stream);
        constexpr quint32 kVtBlob = 0x41;
        if (at + 8 > end || (U32(s, qsizetype(at)) & 0xFFFF) != kVtBlob)
            return {};
        const qint64 length = U32(s, qsizetype(at + 4));
        if (length > end - at - 8)
            return {};
        return s.sliced(qsizetype(at + 8), qsizetype(length));
    }

private:
    QByteArray m_stream;
    std::map<quint32, std::pair<qint64, qint64>> m_values; // id -> value offset, section end
};

struct TSubimage {
    quint32 Resolution = 0; // the number in "Resolution NNNN"
    qint32 DataEntry = TCompoundFile::kNoEntry;
    QByteArray Header;
    quint32 Width = 0, Height = 0;
    quint32 TileWidth = 0, TileHeight = 0;
    quint32 Channels = 0;
    quint32 TableOffset = 0, EntryLength = 0;
    quint32 TilesAcross = 0, TilesDown = 0;
};

bool ResolutionNumber(const QString &name, quint32 &number)
{
    static const QString prefix = QStringLiteral("Resolution ");
    if (name.size() != prefix.size() + 4 || !name.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    number = 0;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return false;
        number = number * 10 + quint32(name[i].unicode() - u'0');
    }
    return true;
}

// The storage of the picture: the first one, from the root down, that holds
// resolution storages (usually "Data Object Store 000001" or the root).
qint32 FindImageStorage(const TCompoundFile &cf)
{
    std::vector<std::pair<qint32, int>> queue{{cf.Root(), 0}};
    for (size_t i = 0; i < queue.size(); ++i) {
        const auto [storage, depth] = queue[i];
        for (qint32 child : cf.Children(storage)) {
            quint32 number;
            if (cf.Entry(child).Type == TCompoundFile::etStorage && ResolutionNumber(cf.Entry(child).Name, number))
                return storage;
        }
        if (depth < 3) {
            for (qint32 child : cf.Children(storage)) {
                if (cf.Entry(child).Type == TCompoundFile::etStorage)
                    queue.emplace_back(child, depth + 1);
            }
        }
    }
    return TCompoundFile::kNoEntry;
}

bool ReadSubimage(const TCompoundFile &cf, qint32 storage, TSubimage &sub, QString &error)
{
    const qint32 header = cf.Find(storage, u"Subimage 0000 Header");
    sub.DataEntry = cf.Find(storage, u"Subimage 0000 Data");
    if (header == TCompoundFile::kNoEntry || sub.DataEntry == TCompoundFile::kNoEntry) {
        error = QStringLiteral("FlashPix subimage streams missing");
        return false;
    }
    if (!cf.ReadStream(header, kMaxInfoStream, sub.Header, error))
        return false;
    const QByteArrayView h(sub.Header);
    if (h.size() < kStreamPrefix + kHeaderFields) {
        error = QStringLiteral("FlashPix subimage header cut short");
        return false;
    }
    const qsizetype at = qsizetype(kStreamPrefix);
    sub.Width = U32(h, at + 4);
    sub.Height = U32(h, at + 8);
    const quint32 tileCount = U32(h, at + 12);
    sub.TileWidth = U32(h, at + 16);
    sub.TileHeight = U32(h, at + 20);
    sub.Channels = U32(h, at + 24);
    sub.TableOffset = U32(h, at + 28);
    sub.EntryLength = U32(h, at + 32);
    if (quint8(h[0]) != 0xFE || quint8(h[1]) != 0xFF || sub.Width < 1 || sub.Height < 1 || sub.TileWidth < 1 ||
        sub.TileWidth > kMaxTileSide || sub.TileHeight < 1 || sub.TileHeight > kMaxTileSide || sub.EntryLength < 16) {
        error = QStringLiteral("FlashPix subimage header damaged");
        return false;
    }
    if (sub.Channels < 1 || sub.Channels > kMaxChannels) {
        error = QStringLiteral("FlashPix picture with %1 channels is not supported").arg(sub.Channels);
        return false;
    }
    if (quint64(sub.Width) * sub.Height > quint64(kMaxPixels)) {
        error = QStringLiteral("FlashPix picture too large (%1 x %2)").arg(sub.Width).arg(sub.Height);
        return false;
    }
    sub.TilesAcross = quint32((qint64(sub.Width) + sub.TileWidth - 1) / sub.TileWidth);
    sub.TilesDown = quint32((qint64(sub.Height) + sub.TileHeight - 1) / sub.TileHeight);
    const qint64 tiles = qint64(sub.TilesAcross) * sub.TilesDown;
    if (tileCount < tiles || kStreamPrefix + sub.TableOffset + tiles * sub.EntryLength > h.size()) {
        error = QStringLiteral("FlashPix tile table damaged");
        return false;
    }
    return true;
}

// How the channels of a tile become a pixel.
struct TColourLayout {
    enum TSpace { Mono, PhotoYcc, Rgb } Space = Rgb;
    int Source[3] = {0, 1, 2}; // tile channel of each colour component
    int Opacity = -1;          // tile channel of the opacity, if any
    bool Premultiplied = true; // colours stored multiplied by the opacity
};

// The resolution's "Subimage color" property, or an empty view.
QByteArrayView SubimageColour(const TPropertySet &props, const TSubimage &sub)
{
    return props.Blob(kSubimageColorId | (sub.Resolution & 0xFF) << 16);
}

// From the "Subimage color" property: a count, the channel count, then per
// channel the colour space (high word, top bit "uncalibrated") and the
// channel's place in it (low word: 0x7FFE opacity, bit 15 "premultiplied").
// Without a usable property the channel count decides, opacity last, and
// colours are taken as premultiplied, as FlashPix writers store them.
TColourLayout ColourLayout(const TPropertySet &props, const TSubimage &sub)
{
    TColourLayout layout;
    layout.Space = sub.Channels <= 2 ? TColourLayout::Mono : TColourLayout::Rgb;
    if (sub.Channels == 2 || sub.Channels == 4)
        layout.Opacity = int(sub.Channels) - 1;
    const QByteArrayView blob = SubimageColour(props, sub);
    if (blob.size() < 8 || U32(blob, 4) != sub.Channels || blob.size() < 8 + 4 * qsizetype(sub.Channels))
        return layout;
    int source[3] = {-1, -1, -1};
    int opacity = -1;
    int colours = 0;
    bool premultiplied = false;
    quint32 space = 0;
    for (quint32 c = 0; c < sub.Channels; ++c) {
        const quint32 code = U32(blob, 8 + 4 * c);
        const quint32 place = code & 0x7FFF;
        if (place == kOpacityChannel) {
            if (opacity >= 0)
                return layout;
            opacity = int(c);
            continue;
        }
        if (place > 2 || source[place] >= 0)
            return layout;
        source[place] = int(c);
        space = (code >> 16) & 0x7FFF;
        premultiplied = premultiplied || (code & kPremultipliedBit) != 0;
        ++colours;
    }
    if (colours == 1 && source[0] >= 0 && space <= 1) {
        layout.Space = TColourLayout::Mono;
        layout.Source[0] = source[0];
    } else if (colours == 3 && (space == 2 || space == 3)) {
        layout.Space = space == 2 ? TColourLayout::PhotoYcc : TColourLayout::Rgb;
        std::copy(source, source + 3, layout.Source);
    } else {
        return layout;
    }
    layout.Opacity = opacity;
    layout.Premultiplied = premultiplied;
    return layout;
}

// Lookup tables for the two luma/chroma conversions, in 1/65536 units.
struct TConversionTables {
    int CrToR[256], CbToG[256], CrToG[256], CbToB[256];       // JPEG YCbCr
    int YccY[256], YccC1[256], YccC2[256], YccC1G[256], YccC2G[256]; // PhotoYCC
    TConversionTables()
    {
        for (int i = 0; i < 256; ++i) {
            CrToR[i] = int(1.402 * 65536 * (i - 128));
            CbToG[i] = int(-0.344136 * 65536 * (i - 128));
            CrToG[i] = int(-0.714136 * 65536 * (i - 128));
            CbToB[i] = int(1.772 * 65536 * (i - 128));
            // PhotoYCC: L = 1.3584 Y, C1 = 2.2179 (C1 - 156), C2 = 1.8215 (C2 - 137);
            // R = L + C2, G = L - 0.194 C1 - 0.509 C2, B = L + C1.
            YccY[i] = int(1.3584 * 65536 * i);
            YccC1[i] = int(2.2179 * 65536 * (i - 156));
            YccC2[i] = int(1.8215 * 65536 * (i - 137));
            YccC1G[i] = int(-0.194 * 2.2179 * 65536 * (i - 156));
            YccC2G[i] = int(-0.509 * 1.8215 * 65536 * (i - 137));
        }
    }
};

const TConversionTables &Tables()
{
    static const TConversionTables tables;
    return tables;
}

inline quint8 Clamp16(int v)
{
    v = (v + 32768) >> 16;
    return quint8(v < 0 ? 0 : v > 255 ? 255 : v);
}

struct TJpegFailure {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    bool CutShort = false;
};

[[noreturn]] void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegFailure *>(info->err)->Jump, 1);
}

// Warnings stay quiet; data that ends early (libjpeg would paint the rest
// grey) and an endless stream of warnings end the tile.
void JpegWarning(j_common_ptr info, int level)
{
    auto *failure = reinterpret_cast<TJpegFailure *>(info->err);
    if (level >= 0)
        return;
    if (failure->Manager.msg_code == JWRN_JPEG_EOF)
        failure->CutShort = true;
    if (++failure->Manager.num_warnings > 1000)
        JpegFail(info);
}

// Decodes one JPEG tile to its raw components, without any colour
// conversion, into a tile buffer of tileWidth x tileHeight x channels. The
// tables, when given, are an abbreviated stream read first. The JPEG must
// cover at least the visible part of the tile and no more than the tile.
bool DecodeJpegTile(QByteArrayView tables, QByteArrayView data, const TSubimage &sub, quint32 visibleWidth,
                    quint32 visibleHeight, quint8 *tile)
{
    jpeg_decompress_struct info;
    TJpegFailure failure;
    info.err = jpeg_std_error(&failure.Manager);
    failure.Manager.error_exit = JpegFail;
    failure.Manager.emit_message = JpegWarning;
    jpeg_create_decompress(&info);
    if (setjmp(failure.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (!tables.isEmpty()) {
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(tables.data()), (unsigned long)tables.size());
        if (jpeg_read_header(&info, FALSE) == JPEG_HEADER_OK)
            jpeg_abort_decompress(&info); // a whole image where tables were expected: keep its tables
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.data()), (unsigned long)data.size());
    const bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.num_components == int(sub.Channels) &&
                    info.image_width >= visibleWidth && info.image_width <= sub.TileWidth &&
                    info.image_height >= visibleHeight && info.image_height <= sub.TileHeight;
    bool complete = ok;
    if (ok) {
        info.jpeg_color_space = JCS_UNKNOWN;
        info.out_color_space = JCS_UNKNOWN;
        jpeg_start_decompress(&info);
        const size_t stride = size_t(sub.TileWidth) * sub.Channels;
        while (complete && info.output_scanline < info.output_height) {
            JSAMPROW row = tile + size_t(info.output_scanline) * stride;
            complete = jpeg_read_scanlines(&info, &row, 1) == 1 && !failure.CutShort;
        }
    }
    jpeg_destroy_decompress(&info);
    return complete && !failure.CutShort;
}

QByteArray WithJpegMarkers(QByteArrayView tables)
{
    QByteArray t(tables.data(), tables.size());
    if (!t.startsWith("\xFF\xD8"))
        t.prepend("\xFF\xD8");
    if (!t.endsWith("\xFF\xD9"))
        t.append("\xFF\xD9");
    return t;
}

// A colour channel laid on white with its opacity.
inline quint8 OnWhite(int value, int opacity, bool premultiplied)
{
    if (premultiplied)
        return quint8(std::min(255, value + 255 - opacity));
    return quint8((value * opacity + 255 * (255 - opacity) + 127) / 255);
}

// Writes one pixel of tile samples s (colour channels already out of the
// JPEG's own YCbCr) as grey or RGB, laid on white when it has an opacity.
inline void PutPixel(const TColourLayout &layout, const TConversionTables &t, const quint8 *s, uchar *dst)
{
    const int opacity = layout.Opacity >= 0 ? s[layout.Opacity] : 255;
    if (layout.Space == TColourLayout::Mono) {
        dst[0] = OnWhite(s[layout.Source[0]], opacity, layout.Premultiplied);
        return;
    }
    int a = s[layout.Source[0]], b = s[layout.Source[1]], c = s[layout.Source[2]];
    if (layout.Space == TColourLayout::Rgb) {
        dst[0] = OnWhite(a, opacity, layout.Premultiplied);
        dst[1] = OnWhite(b, opacity, layout.Premultiplied);
        dst[2] = OnWhite(c, opacity, layout.Premultiplied);
        return;
    }
    // PhotoYCC: premultiplied values are divided out before the conversion,
    // which is not linear in them.
    if (opacity == 0) {
        dst[0] = dst[1] = dst[2] = 255;
        return;
    }
    if (layout.Premultiplied && opacity < 255) {
        a = std::min(255, (a * 255 + opacity / 2) / opacity);
        b = std::min(255, (b * 255 + opacity / 2) / opacity);
        c = std::min(255, (c * 255 + opacity / 2) / opacity);
    }
    dst[0] = OnWhite(Clamp16(t.YccY[a] + t.YccC2[c]), opacity, false);
    dst[1] = OnWhite(Clamp16(t.YccY[a] + t.YccC1G[b] + t.YccC2G[c]), opacity, false);
    dst[2] = OnWhite(Clamp16(t.YccY[a] + t.YccC1[b]), opacity, false);
}

bool DecodeSubimage(const TCompoundFile &cf, const TSubimage &sub, const TPropertySet &props, QImage &out,
                    QString &error)
{
    // The tiles' area bounds the decoding work, whatever the tile table says.
    const qint64 tiledArea = qint64(sub.TilesAcross) * sub.TilesDown * sub.TileWidth * sub.TileHeight;
    if (tiledArea > 2 * kMaxPixels) {
        error = QStringLiteral("FlashPix picture too large (%1 x %2)").arg(sub.Width).arg(sub.Height);
        return false;
    }
    const QByteArrayView colour = SubimageColour(props, sub);
    if (colour.size() >= 8 && U32(colour, 4) != sub.Channels) {
        error = QStringLiteral("FlashPix channel counts disagree");
        return false;
    }
    const TColourLayout layout = ColourLayout(props, sub);
    const bool mono = layout.Space == TColourLayout::Mono;
    QByteArray data;
    if (!cf.ReadStream(sub.DataEntry, qint64(1) << 40, data, error))
        return false;

    QImage image(int(sub.Width), int(sub.Height), mono ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    if (image.isNull()) {
        error = QStringLiteral("not enough memory for the picture");
        return false;
    }
    if (mono) {
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i)
            grey[i] = qRgb(i, i, i);
        image.setColorTable(grey);
    }
    image.fill(mono ? 255u : 0xFFFFFFFFu); // tiles marked invalid stay white

    const TConversionTables &t = Tables();
    const quint32 channels = sub.Channels;
    const size_t tileBytes = size_t(sub.TileWidth) * sub.TileHeight * channels;
    std::vector<quint8> tile(tileBytes);
    std::map<quint32, QByteArray> jpegTables; // by selector, with SOI and EOI
    const QByteArrayView header(sub.Header);

    for (quint32 ty = 0; ty < sub.TilesDown; ++ty) {
        for (quint32 tx = 0; tx < sub.TilesAcross; ++tx) {
            const qsizetype at =
                qsizetype(kStreamPrefix + sub.TableOffset + (qint64(ty) * sub.TilesAcross + tx) * sub.EntryLength);
            const qint64 offset = kStreamPrefix + U32(header, at);
            const qint64 size = U32(header, at + 4);
            const quint32 compression = U32(header, at + 8);
            const quint32 subtype = U32(header, at + 12);
            const quint32 x0 = tx * sub.TileWidth, y0 = ty * sub.TileHeight;
            const quint32 w = qMin(sub.TileWidth, sub.Width - x0), h = qMin(sub.TileHeight, sub.Height - y0);
            bool convertYcbcr = false;

            switch (compression) {
            case 0: // uncompressed, pixel-interleaved
                if (size < qint64(tileBytes) || offset + qint64(tileBytes) > data.size()) {
                    error = QStringLiteral("FlashPix tile cut short");
                    return false;
                }
                std::memcpy(tile.data(), data.constData() + offset, tileBytes);
                break;
            case 1: // one colour: channel c in byte c of the subtype
                for (size_t i = 0; i < tileBytes; i += channels) {
                    for (quint32 c = 0; c < channels; ++c)
                        tile[i + c] = quint8(subtype >> (8 * c));
                }
                break;
            case 2: { // JPEG; subtype bytes: interleave, subsampling, colour conversion, table selector
                // Interleaving and subsampling are read from the JPEG's own frame and scans.
                if (offset + size > data.size()) {
                    error = QStringLiteral("FlashPix tile cut short");
                    return false;
                }
                convertYcbcr = ((subtype >> 16) & 0xFF) != 0 && channels >= 3;
                const quint32 selector = subtype >> 24;
                QByteArrayView tables;
                if (selector != 0) {
                    auto it = jpegTables.find(selector);
                    if (it == jpegTables.end()) {
                        const QByteArrayView blob = props.Blob(kJpegTablesId | selector << 16);
                        if (blob.isEmpty()) {
                            error = QStringLiteral("FlashPix JPEG tables missing");
                            return false;
                        }
                        it = jpegTables.emplace(selector, WithJpegMarkers(blob)).first;
                    }
                    tables = it->second;
                }
                if (!DecodeJpegTile(tables, QByteArrayView(data).sliced(offset, size), sub, w, h, tile.data())) {
                    error = QStringLiteral("FlashPix JPEG tile damaged");
                    return false;
                }
                break;
            }
            case kInvalidTile:
                continue;
            default:
                error = QStringLiteral("FlashPix tile compression %1 is not supported").arg(compression);
                return false;
            }

            // With an opacity channel the converted colours are stored inverted
            // (as CMYK JPEGs are), so that clear areas are zeros.
            const bool invert = convertYcbcr && channels == 4;
            for (quint32 y = 0; y < h; ++y) {
                const quint8 *src = tile.data() + size_t(y) * sub.TileWidth * channels;
                uchar *dst = image.scanLine(int(y0 + y)) + size_t(x0) * (mono ? 1 : 3);
                for (quint32 x = 0; x < w; ++x, src += channels, dst += mono ? 1 : 3) {
                    quint8 s[kMaxChannels];
                    std::memcpy(s, src, channels);
                    if (convertYcbcr) {
                        const int y16 = s[0] << 16;
                        const quint8 cb = s[1], cr = s[2];
                        s[0] = Clamp16(y16 + t.CrToR[cr]);
                        s[1] = Clamp16(y16 + t.CbToG[cb] + t.CrToG[cr]);
                        s[2] = Clamp16(y16 + t.CbToB[cb]);
                        if (invert) {
                            for (int c = 0; c < 3; ++c)
                                s[c] = quint8(255 - s[c]);
                        }
                    }
                    PutPixel(layout, t, s, dst);
                }
            }
        }
    }
    out = std::move(image);
    return true;
}

} // namespace

bool LooksLikeFlashPix(QByteArrayView data)
{
    if (!TCompoundFile::HasSignature(data))
        return false;
    TCompoundFile cf;
    QString ignored;
    return cf.Open(data, ignored) && FindImageStorage(cf) != TCompoundFile::kNoEntry;
}

bool DecodeFlashPix(QByteArrayView data, QImage &out, QString &error)
{
    out = QImage();
    TCompoundFile cf;
    if (!cf.Open(data, error))
        return false;
    const qint32 storage = FindImageStorage(cf);
    if (storage == TCompoundFile::kNoEntry) {
        error = QStringLiteral("no FlashPix picture in the file");
        return false;
    }

    // Every resolution's header must be sound; the largest one is shown.
    TSubimage best;
    qint64 bestArea = -1;
    for (qint32 child : cf.Children(storage)) {
        quint32 number;
        if (cf.Entry(child).Type != TCompoundFile::etStorage || !ResolutionNumber(cf.Entry(child).Name, number))
            continue;
        TSubimage sub;
        sub.Resolution = number;
        if (!ReadSubimage(cf, child, sub, error))
            return false;
        const qint64 area = qint64(sub.Width) * sub.Height;
        if (area > bestArea) {
            bestArea = area;
            best = std::move(sub);
        }
    }

    TPropertySet props;
    const qint32 contents = cf.Find(storage, u"\u0005Image Contents");
    if (contents != TCompoundFile::kNoEntry && cf.Entry(contents).Type == TCompoundFile::etStream) {
        QByteArray stream;
        if (!cf.ReadStream(contents, kMaxInfoStream, stream, error))
            return false;
        props.Load(std::move(stream));
    }
    return DecodeSubimage(cf, best, props, out, error);
}
