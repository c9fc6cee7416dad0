#include "imagekit/ExifOrientation.h"

#include "imagekit/TiffBands.h"

#include <libexif/exif-data.h>

#include <QtEndian>

#include <cstring>
#include <memory>

namespace {

constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', '\0', '\0'};

int Sound(int orientation)
{
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

struct TExifDataUnref {
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

// The orientation tag of the first IFD of an EXIF block ("Exif\0\0" and a
// TIFF structure). libexif checks every offset and count; what it cannot
// read it leaves out, so a damaged block simply has no tag.
int ExifBlockOrientation(const uchar *block, unsigned size)
{
    std::unique_ptr<ExifData, TExifDataUnref> data(exif_data_new());
    if (!data)
        return 1;
    // Read what is there: following the standard would add missing tags.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), block, size);
    ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data ||
        entry->size < 2)
        return 1;
    return Sound(exif_get_short(entry->data, exif_data_get_byte_order(data.get())));
}

} // namespace

int JpegOrientation(QByteArrayView data)
{
    const auto *d = reinterpret_cast<const uchar *>(data.data());
    const qsizetype size = data.size();
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return 1;
    // The marker segments before the first scan; the EXIF block is among
    // them (usually the first).
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (d[at] != 0xFF)
            return 1;
        while (at < size && d[at] == 0xFF) // fill bytes
            ++at;
        if (at >= size)
            return 1;
        const uchar marker = d[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0xDA || marker == 0xD9 || at + 2 > size)
            return 1; // the scan, or the end: no EXIF block
        const qsizetype length = qFromBigEndian<quint16>(d + at);
        if (length < 2 || at + length > size)
            return 1;
        const qsizetype payload = length - 2;
        if (marker == 0xE1 && payload > qsizetype(sizeof kExifHeader) &&
            std::memcmp(d + at + 2, kExifHeader, sizeof kExifHeader) == 0)
            return ExifBlockOrientation(d + at + 2, unsigned(payload));
        at += length;
    }
    return 1;
}

int TiffOrientation(QByteArrayView data, int page)
{
    return Sound(TiffDirectoryOrientation(data, page));
}

int PictureOrientation(QByteArrayView data, TImgFormat format, int page)
{
    switch (format) {
    case TImgFormat::Jpeg:
        return JpegOrientation(data);
    case TImgFormat::Tiff:
        return TiffOrientation(data, page);
    default:
        return 1;
    }
}

TPackedDib UprightDib(TPackedDib dib, int orientation)
{
    if (dib.IsNull() || orientation < 2 || orientation > 8)
        return dib;
    const int w = dib.Width(), h = dib.Height(), bits = dib.BitCount();
    const bool swap = OrientationSwapsSides(orientation);
    TPackedDib out = TPackedDib::Create(swap ? h : w, swap ? w : h, bits, dib.ColorCount());
    if (out.IsNull())
        return {};
    if (bits <= 8)
        out.SetPalette(dib.Palette());
    // Row y of the result is read from the source starting at (x0, y0) and
    // stepping (dx, dy) per pixel.
    struct TWalk {
        int x0, y0, dx, dy;
    };
    auto walk = [&](int y) -> TWalk {
        switch (orientation) {
        case 2: return {w - 1, y, -1, 0};          // mirrored left to right
        case 3: return {w - 1, h - 1 - y, -1, 0};  // half a turn
        case 4: return {0, h - 1 - y, 1, 0};       // mirrored top to bottom
        case 5: return {y, 0, 0, 1};               // transposed
        case 6: return {y, h - 1, 0, -1};          // a quarter turn clockwise
        case 7: return {w - 1 - y, h - 1, 0, -1};  // transposed across the other diagonal
        default: return {w - 1 - y, 0, 0, 1};      // 8: a quarter turn anticlockwise
        }
    };
    const int outW = out.Width(), outH = out.Height();
    if (bits == 24 || bits == 8) {
        const int bpp = bits / 8;
        for (int y = 0; y < outH; ++y) {
            const TWalk k = walk(y);
            // Rows are stored bottom-up: a step down the picture is a step
            // back in memory.
            const qsizetype step = qsizetype(k.dx) * bpp - qsizetype(k.dy) * dib.Stride();
            const uchar *bits0 = dib.Bits();
            qsizetype s = (dib.Row(k.y0) - bits0) + qsizetype(k.x0) * bpp;
            uchar *t = out.Row(y);
            for (int x = 0; x < outW; ++x, s += step, t += bpp)
                std::memcpy(t, bits0 + s, size_t(bpp));
        }
    } else {
        for (int y = 0; y < outH; ++y) {
            const TWalk k = walk(y);
            uchar *t = out.Row(y);
            for (int x = 0; x < outW; ++x)
                SetDibIndexAt(t, x, bits, DibIndexAt(dib.Row(k.y0 + k.dy * x), k.x0 + k.dx * x, bits));
        }
    }
    return out;
}
