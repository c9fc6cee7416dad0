#include "tests/support/FlashPixFixtures.h"

#include "tests/support/CfbWriter.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

#include <jpeglib.h>

namespace {

constexpr quint32 kVtUi4 = 0x13;
constexpr quint32 kVtBlob = 0x41;

void Put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

QByteArray TakeJpeg(jpeg_compress_struct &c, unsigned char *buffer, unsigned long size)
{
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    jpeg_destroy_compress(&c);
    return out;
}

// The tables-only stream shared by tiles encoded at this quality.
QByteArray JpegTables(int quality)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_write_tables(&c);
    return TakeJpeg(c, buffer, size);
}

QByteArray JpegTile(const QByteArray &samples, quint32 side, quint32 channels, const TFpxTile &tile, int quality,
                    bool abbreviated)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = side;
    c.image_height = side;
    c.input_components = int(channels);
    if (tile.JpegYcbcr && channels < 3)
        std::abort(); // a fixture bug: only colour channels are converted
    // libjpeg turns CMYK into YCCK from the inverse of the first three
    // channels, which is what a converted tile with opacity holds.
    c.in_color_space = !tile.JpegYcbcr ? JCS_UNKNOWN : channels == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    if (tile.JpegYcbcr)
        jpeg_set_colorspace(&c, channels == 4 ? JCS_YCCK : JCS_YCbCr);
    for (int i = 0; i < c.num_components; ++i) {
        const bool full = !tile.JpegSubsampled || i == 0 || i == 3;
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = tile.JpegSubsampled && full ? 2 : 1;
    }
    jpeg_scan_info scans[4];
    if (tile.JpegScanPerChannel) {
        for (int i = 0; i < c.num_components; ++i)
            scans[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
        c.scan_info = scans;
        c.num_scans = c.num_components;
    }
    c.write_JFIF_header = FALSE;
    c.write_Adobe_marker = FALSE;
    jpeg_set_quality(&c, quality, TRUE);
    if (abbreviated)
        jpeg_suppress_tables(&c, TRUE);
    jpeg_start_compress(&c, abbreviated ? FALSE : TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char *>(samples.constData())) +
                       size_t(c.next_scanline) * side * channels;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return TakeJpeg(c, buffer, size);
}

using TProperty = std::tuple<quint32, quint32, QByteArray>; // id, type, value

QByteArray PropertySet(const std::vector<TProperty> &props)
{
    QByteArray values;
    QByteArray pairs;
    const quint32 headerBytes = 8 + 8 * quint32(props.size());
    for (const auto &[id, type, value] : props) {
        Put32(pairs, id);
        Put32(pairs, headerBytes + quint32(values.size()));
        Put32(values, type);
        if (type == kVtBlob)
            Put32(values, quint32(value.size()));
        values.append(value);
        while (values.size() % 4)
            values.append('\0');
    }
    QByteArray section;
    Put32(section, headerBytes + quint32(values.size()));
    Put32(section, quint32(props.size()));
    section.append(pairs);
    section.append(values);

    QByteArray set;
    set.append("\xFE\xFF\x00\x00", 4); // byte order, format version
    Put32(set, 0x00020005);            // originating system
    set.append(QByteArray(16, '\0'));  // class id
    Put32(set, 1);                     // sections
    set.append(QByteArray(16, '\x56')); // format id
    Put32(set, 48);
    set.append(section);
    return set;
}

QByteArray Ui4(quint32 v)
{
    QByteArray b;
    Put32(b, v);
    return b;
}

QString Prefix(const TFpxPicture &p)
{
    return p.Storage.isEmpty() ? QString() : p.Storage + u'/';
}

} // namespace

QByteArray &TFpxParts::Stream(const QString &path)
{
    for (auto &s : Streams) {
        if (s.first == path)
            return s.second;
    }
    std::abort(); // a fixture bug: no such stream
}

QByteArray FpxStreamPrefix()
{
    QByteArray b("\xFE\xFF\x00\x00", 4); // byte order, format version
    Put32(b, 0x00020005);                   // originating system
    b.append(QByteArray(16, '\0'));         // class id
    Put32(b, 1);                            // sections
    return b;
}

QString FpxSubimagePath(const TFpxPicture &picture, int resolution, const char *which)
{
    return Prefix(picture) + QStringLiteral("Resolution %1/Subimage 0000 %2")
                                 .arg(resolution, 4, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(which));
}

QByteArray FpxFlatSamples(quint32 side, const std::vector<quint8> &channels)
{
    QByteArray out;
    out.reserve(qsizetype(side) * side * qsizetype(channels.size()));
    for (quint32 i = 0; i < side * side; ++i) {
        for (quint8 v : channels)
            out.append(char(v));
    }
    return out;
}

TFpxParts FlashPixParts(const TFpxPicture &p)
{
    TFpxParts parts;
    const QString prefix = Prefix(p);
    if (!p.Storage.isEmpty())
        parts.Storages.push_back(p.Storage);

    std::set<quint8> selectors;
    quint32 maxWidth = 0, maxHeight = 0;
    std::vector<TProperty> props;
    const quint32 colourChannels = p.Channels - (p.Opacity ? 1 : 0);
    for (size_t r = 0; r < p.Resolutions.size(); ++r) {
        const TFpxResolution &res = p.Resolutions[r];
        const quint32 idBits = quint32(r) << 16;
        if (quint64(res.Width) * res.Height > quint64(maxWidth) * maxHeight) {
            maxWidth = res.Width;
            maxHeight = res.Height;
        }
        props.emplace_back(0x02000000u | idBits, kVtUi4, Ui4(res.Width));
        props.emplace_back(0x02000001u | idBits, kVtUi4, Ui4(res.Height));
        if (p.ColourProperty) {
            QByteArray colour;
            Put32(colour, 1);
            Put32(colour, p.Channels);
            const quint32 premultiplied = p.Opacity && p.Premultiplied ? 0x8000u : 0u;
            for (quint32 c = 0; c < p.Channels; ++c)
                Put32(colour, p.ColourSpace << 16 | (c < colourChannels ? c | premultiplied : 0x7FFEu));
            props.emplace_back(0x02000002u | idBits, kVtBlob, colour);
        }

        QByteArray header = FpxStreamPrefix(), data = FpxStreamPrefix();
        const qsizetype streamPrefix = header.size();
        for (quint32 v : {36u, res.Width, res.Height, quint32(res.Tiles.size()), p.TileSide, p.TileSide, p.Channels,
                          36u, 16u})
            Put32(header, v);
        for (const TFpxTile &tile : res.Tiles) {
            const quint32 before = quint32(data.size() - streamPrefix);
            quint32 offset = before, type = 0, subtype = 0;
            switch (tile.Kind) {
            case TFpxTile::Raw:
                data.append(tile.Samples);
                break;
            case TFpxTile::Single:
                type = 1;
                subtype = tile.Colour;
                break;
            case TFpxTile::Jpeg:
                type = 2;
                // The interleave byte is advisory: the JPEG's own scans say it.
                subtype = (tile.JpegScanPerChannel ? 0u : 1u) | (tile.JpegSubsampled ? 0x22u : 0x11u) << 8 |
                          (tile.JpegYcbcr ? 1u : 0u) << 16 | quint32(tile.TableSelector) << 24;
                data.append(JpegTile(tile.Samples, p.TileSide, p.Channels, tile, p.JpegQuality,
                                     tile.TableSelector != 0));
                if (tile.TableSelector)
                    selectors.insert(tile.TableSelector);
                break;
            case TFpxTile::Invalid:
                offset = 0;
                type = 0xFFFFFFFFu;
                break;
            }
            Put32(header, offset);
            Put32(header, quint32(data.size() - streamPrefix) - before);
            Put32(header, type);
            Put32(header, subtype);
        }
        const QString res4 = QStringLiteral("Resolution %1").arg(int(r), 4, 10, QLatin1Char('0'));
        parts.Storages.push_back(prefix + res4);
        parts.Streams.emplace_back(FpxSubimagePath(p, int(r), "Header"), header);
        parts.Streams.emplace_back(FpxSubimagePath(p, int(r), "Data"), data);
    }
    props.emplace_back(0x01000000u, kVtUi4, Ui4(quint32(p.Resolutions.size())));
    props.emplace_back(0x01000002u, kVtUi4, Ui4(maxWidth));
    props.emplace_back(0x01000003u, kVtUi4, Ui4(maxHeight));
    if (!selectors.empty()) {
        const QByteArray tables = JpegTables(p.JpegQuality);
        for (quint8 s : selectors)
            props.emplace_back(0x03000001u | quint32(s) << 16, kVtBlob, tables);
        props.emplace_back(0x03000002u, kVtUi4, Ui4(*selectors.rbegin()));
    }
    parts.Streams.emplace_back(prefix + QStringLiteral("\u0005Image Contents"), PropertySet(props));
    return parts;
}

QByteArray PackCompound(const TFpxParts &parts, int cfbVersion)
{
    TCfbWriter writer(cfbVersion);
    for (const QString &s : parts.Storages)
        writer.AddStorage(s);
    for (const auto &[path, content] : parts.Streams)
        writer.AddStream(path, content);
    return writer.Build();
}

QByteArray MakeFlashPix(const TFpxPicture &picture, int cfbVersion)
{
    return PackCompound(FlashPixParts(picture), cfbVersion);
}
