#pragma once

// Pictures made by the tests: GraphicsMagick writes most formats; Targa,
// RLE bitmaps and WPG are put together byte by byte, so that every variant
// (origins, RLE4) is there.

#include "imagekit/ImageKit.h"
#include "imagekit/MagickBridge.h"

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QtEndian>

#include <Magick++.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace fixtures {

// The four quadrant colours: the picture's orientation shows in them.
constexpr QRgb kTopLeft = 0xffff0000;     // red
constexpr QRgb kTopRight = 0xff00ff00;    // green
constexpr QRgb kBottomLeft = 0xff0000ff;  // blue
constexpr QRgb kBottomRight = 0xffffff00; // yellow

inline QRgb QuadrantColour(int x, int y, int w, int h)
{
    const bool right = x >= w / 2, bottom = y >= h / 2;
    return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
}

inline Magick::Color ToMagick(QRgb c)
{
    return Magick::ColorRGB(qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0);
}

// A w × h picture coloured by `colour(x, y)`.
inline Magick::Image Picture(int w, int h, const std::function<QRgb(int, int)> &colour)
{
    using namespace MagickLib; // its quantum macros name its types unqualified
    EnsureMagick();
    Magick::Image image(Magick::Geometry(unsigned(w), unsigned(h)), Magick::Color("black"));
    image.quiet(true);
    image.modifyImage();
    image.type(MagickLib::TrueColorType);
    image.depth(8); // written files get 8 bits per channel, as most have
    for (int y = 0; y < h; ++y) {
        MagickLib::PixelPacket *q = image.setPixels(0, y, unsigned(w), 1);
        for (int x = 0; x < w; ++x) {
            const QRgb c = colour(x, y);
            q[x].red = ScaleCharToQuantum(qRed(c));
            q[x].green = ScaleCharToQuantum(qGreen(c));
            q[x].blue = ScaleCharToQuantum(qBlue(c));
            q[x].opacity = OpaqueOpacity;
        }
        image.syncPixels();
    }
    // Started black, which GraphicsMagick noted as monochrome.
    image.image()->is_grayscale = MagickFalse;
    image.image()->is_monochrome = MagickFalse;
    return image;
}

inline Magick::Image Quadrants(int w, int h)
{
    return Picture(w, h, [w, h](int x, int y) { return QuadrantColour(x, y, w, h); });
}

// A smooth picture with many colours, as photographs are.
inline Magick::Image Gradient(int w, int h)
{
    return Picture(w, h, [w, h](int x, int y) {
        return qRgb(x * 255 / qMax(1, w - 1), y * 255 / qMax(1, h - 1), (x + y) * 127 / qMax(1, w + h - 2));
    });
}

inline QByteArray ToBytes(const Magick::Blob &blob)
{
    return QByteArray(static_cast<const char *>(blob.data()), qsizetype(blob.length()));
}

// The picture written by GraphicsMagick's coder; `setup` may set options.
inline QByteArray Encode(Magick::Image image, const char *coder,
                         const std::function<void(Magick::Image &)> &setup = {})
{
    image.magick(coder);
    if (setup)
        setup(image);
    Magick::Blob blob;
    image.write(&blob);
    return ToBytes(blob);
}

// The picture as a palette picture of exactly its colours.
inline Magick::Image AsPalette(Magick::Image image)
{
    image.type(MagickLib::PaletteType);
    return image;
}

// Several pages in one file.
inline QByteArray EncodePages(std::vector<Magick::Image> pages, const char *coder)
{
    for (Magick::Image &p : pages)
        p.magick(coder);
    Magick::Blob blob;
    Magick::writeImages(pages.begin(), pages.end(), &blob, true);
    return ToBytes(blob);
}

// ---------------------------------------------------------------- EXIF

// An EXIF block ("Exif\0\0" and a TIFF structure) whose first IFD holds the
// orientation tag (0x0112, SHORT, one value), in either byte order.
inline QByteArray ExifBlock(int orientation, bool bigEndian = false)
{
    QByteArray b("Exif\0\0", 6);
    auto u16 = [&](quint16 v) {
        char c[2];
        bigEndian ? qToBigEndian(v, c) : qToLittleEndian(v, c);
        b.append(c, 2);
    };
    auto u32 = [&](quint32 v) {
        char c[4];
        bigEndian ? qToBigEndian(v, c) : qToLittleEndian(v, c);
        b.append(c, 4);
    };
    b.append(bigEndian ? "MM" : "II", 2);
    u16(42);
    u32(8);      // the first IFD right after the header
    u16(1);      // one entry
    u16(0x0112); // orientation
    u16(3);      // SHORT
    u32(1);
    u16(quint16(orientation));
    u16(0);      // the rest of the value field
    u32(0);      // no next IFD
    return b;
}

// The JPEG with `payload` as an APP1 segment right after its start marker
// (where cameras put the EXIF block).
inline QByteArray WithApp1(const QByteArray &jpeg, const QByteArray &payload)
{
    QByteArray segment("\xFF\xE1", 2);
    char length[2];
    qToBigEndian<quint16>(quint16(payload.size() + 2), length);
    segment.append(length, 2).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The quadrant picture as a JPEG of w × h stored pixels whose EXIF block
// says `orientation`.
inline QByteArray OrientedJpeg(int w, int h, int orientation, bool bigEndian = false)
{
    const QByteArray jpeg = Encode(Quadrants(w, h), "JPEG", [](Magick::Image &i) { i.quality(95); });
    return WithApp1(jpeg, ExifBlock(orientation, bigEndian));
}

// The corner colours of the quadrant picture (stored top left red, top right
// green, bottom left blue, bottom right yellow) once turned upright for each
// orientation, and whether its sides swap.
struct TUprightQuadrants {
    int orientation;
    bool swapped;
    QRgb topLeft, topRight, bottomLeft, bottomRight;
};
inline const TUprightQuadrants kUprightQuadrants[] = {
    {1, false, kTopLeft, kTopRight, kBottomLeft, kBottomRight},
    {2, false, kTopRight, kTopLeft, kBottomRight, kBottomLeft},  // mirrored left to right
    {3, false, kBottomRight, kBottomLeft, kTopRight, kTopLeft},  // half a turn
    {4, false, kBottomLeft, kBottomRight, kTopLeft, kTopRight},  // mirrored top to bottom
    {5, true, kTopLeft, kBottomLeft, kTopRight, kBottomRight},   // transposed
    {6, true, kBottomLeft, kTopLeft, kBottomRight, kTopRight},   // a quarter turn clockwise
    {7, true, kBottomRight, kTopRight, kBottomLeft, kTopLeft},   // transposed the other way
    {8, true, kTopRight, kBottomRight, kTopLeft, kBottomLeft},   // a quarter turn anticlockwise
};

// ---------------------------------------------------------------- Targa

enum TTargaKind { kTgaMapped = 1, kTgaTrue = 2, kTgaGrey = 3 };

// A Targa of the quadrant picture: colour-mapped (8 bits), true colour (24
// bits) or grey (8 bits), raw or RLE, rows stored from the top or the bottom
// and pixels from the left or the right.
inline QByteArray Targa(int w, int h, TTargaKind kind, bool rle, bool topOrigin, bool rightOrigin)
{
    const QRgb table[4] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    auto indexOf = [&](QRgb c) {
        for (int i = 0; i < 4; ++i) {
            if (table[i] == c)
                return i;
        }
        return 0;
    };
    QByteArray out(18, '\0');
    out[1] = kind == kTgaMapped ? 1 : 0;
    out[2] = char(kind + (rle ? 8 : 0));
    if (kind == kTgaMapped) {
        qToLittleEndian<quint16>(4, out.data() + 5); // map length
        out[7] = 24;
    }
    qToLittleEndian<quint16>(quint16(w), out.data() + 12);
    qToLittleEndian<quint16>(quint16(h), out.data() + 14);
    out[16] = kind == kTgaTrue ? 24 : 8;
    out[17] = char((topOrigin ? 0x20 : 0) | (rightOrigin ? 0x10 : 0));
    if (kind == kTgaMapped) {
        for (QRgb c : table)
            out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    }
    auto pixelBytes = [&](int x, int y) {
        const QRgb c = QuadrantColour(x, y, w, h);
        QByteArray p;
        if (kind == kTgaMapped)
            p.append(char(indexOf(c)));
        else if (kind == kTgaGrey)
            p.append(char(qGray(c)));
        else
            p.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        return p;
    };
    for (int r = 0; r < h; ++r) {
        const int y = topOrigin ? r : h - 1 - r;
        std::vector<QByteArray> row;
        for (int c = 0; c < w; ++c)
            row.push_back(pixelBytes(rightOrigin ? w - 1 - c : c, y));
        if (!rle) {
            for (const QByteArray &p : row)
                out.append(p);
            continue;
        }
        // Runs of equal pixels as run packets, the rest as raw packets; a
        // packet never crosses a row.
        for (size_t i = 0; i < row.size();) {
            size_t run = 1;
            while (i + run < row.size() && run < 128 && row[i + run] == row[i])
                ++run;
            if (run >= 2) {
                out.append(char(0x80 | (run - 1))).append(row[i]);
                i += run;
            } else {
                size_t raw = 1;
                while (i + raw < row.size() && raw < 128 &&
                       !(i + raw + 1 < row.size() && row[i + raw] == row[i + raw + 1]))
                    ++raw;
                out.append(char(raw - 1));
                for (size_t k = 0; k < raw; ++k)
                    out.append(row[i + k]);
                i += raw;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- RLE bitmaps

// A Windows bitmap of the quadrant picture compressed with RLE8 or RLE4:
// encoded runs for the quadrants, an absolute run in the first row.
inline QByteArray RleBitmap(int w, int h, int bits)
{
    const QRgb table[4] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    auto index = [&](int x, int y) {
        const QRgb c = QuadrantColour(x, y, w, h);
        for (int i = 0; i < 4; ++i) {
            if (table[i] == c)
                return i;
        }
        return 0;
    };
    QByteArray data;
    for (int y = h - 1; y >= 0; --y) { // bottom-up
        int x = 0;
        if (y == 0 && w >= 8) {
            // Absolute mode: 4 (RLE8) or 8 (RLE4) literal pixels.
            const int n = bits == 8 ? 4 : 8;
            data.append('\0').append(char(n));
            if (bits == 8) {
                for (int i = 0; i < n; ++i)
                    data.append(char(index(i, y)));
            } else {
                for (int i = 0; i < n; i += 2)
                    data.append(char((index(i, y) << 4) | index(i + 1, y)));
            }
            if (data.size() % 2)
                data.append('\0');
            x = n;
        }
        while (x < w) {
            const int v = index(x, y);
            int run = 1;
            while (x + run < w && run < 255 && index(x + run, y) == v)
                ++run;
            data.append(char(run)).append(char(bits == 8 ? v : (v << 4) | v));
            x += run;
        }
        data.append('\0').append('\0'); // end of line
    }
    data.append('\0').append('\1'); // end of bitmap

    const int colors = 4;
    QByteArray out(14 + 40, '\0');
    out[0] = 'B';
    out[1] = 'M';
    const quint32 offset = 14 + 40 + colors * 4;
    qToLittleEndian<quint32>(offset + quint32(data.size()), out.data() + 2);
    qToLittleEndian<quint32>(offset, out.data() + 10);
    char *ih = out.data() + 14;
    qToLittleEndian<quint32>(40, ih);
    qToLittleEndian<qint32>(w, ih + 4);
    qToLittleEndian<qint32>(h, ih + 8);
    qToLittleEndian<quint16>(1, ih + 12);
    qToLittleEndian<quint16>(quint16(bits), ih + 14);
    qToLittleEndian<quint32>(bits == 8 ? 1 : 2, ih + 16);
    qToLittleEndian<quint32>(quint32(data.size()), ih + 20);
    qToLittleEndian<quint32>(colors, ih + 32);
    for (QRgb c : table)
        out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    out.append(data);
    return out;
}

// ---------------------------------------------------------------- WPG

// A WordPerfect graphic (level 1) holding the quadrant picture as an 8-bit
// bitmap with a four-colour palette, rows compressed as WPG runs.
inline QByteArray Wpg(int w, int h)
{
    const QRgb table[4] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    auto index = [&](int x, int y) {
        const QRgb c = QuadrantColour(x, y, w, h);
        for (int i = 0; i < 4; ++i) {
            if (table[i] == c)
                return i;
        }
        return 0;
    };
    auto record = [](int type, const QByteArray &body) {
        QByteArray r;
        r.append(char(type));
        if (body.size() < 0xFF) {
            r.append(char(body.size()));
        } else {
            r.append(char(0xFF));
            QByteArray len(2, '\0');
            qToLittleEndian<quint16>(quint16(body.size()), len.data());
            r.append(len);
        }
        return r + body;
    };
    auto words = [](std::initializer_list<int> values) {
        QByteArray b;
        for (int v : values) {
            QByteArray word(2, '\0');
            qToLittleEndian<quint16>(quint16(v), word.data());
            b.append(word);
        }
        return b;
    };
    QByteArray out("\xFFWPC", 4);
    QByteArray offset(4, '\0');
    qToLittleEndian<quint32>(16, offset.data());
    out.append(offset);
    out.append("\x01\x16\x01\x00\x00\x00\x00\x00", 8); // product, type, version 1.0, no key
    out.append(record(0x0F, QByteArray("\x01\x00", 2) + words({w, h})));
    QByteArray palette = words({0, 4});
    for (QRgb c : table)
        palette.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    out.append(record(0x0E, palette));
    QByteArray raster = words({w, h, 8, 75, 75});
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w;) {
            const int v = index(x, y);
            int run = 1;
            while (x + run < w && run < 127 && index(x + run, y) == v)
                ++run;
            raster.append(char(0x80 | run)).append(char(v));
            x += run;
        }
    }
    out.append(record(0x0B, raster));
    out.append(record(0x10, QByteArray()));
    return out;
}

// ---------------------------------------------------------------- reading back

// Pixel (x, y) from the top of a packed DIB, as 0xffRRGGBB.
inline QRgb DibPixel(const TBitmapInfoHeader *h, int x, int y)
{
    const int bits = h->biBitCount;
    const int colors = TPackedDib::ColorsFor(bits, h->biClrUsed);
    const uchar *table = reinterpret_cast<const uchar *>(h) + sizeof(TBitmapInfoHeader);
    const uchar *pixels = table + 4 * colors;
    const qsizetype stride = TPackedDib::StrideFor(h->biWidth, bits);
    const uchar *row = pixels + qsizetype(h->biHeight - 1 - y) * stride;
    if (bits == 24)
        return qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    const unsigned i = DibIndexAt(row, x, bits);
    const uchar *e = table + 4 * i;
    return qRgb(e[2], e[1], e[0]);
}

// The whole packed DIB of a handle, for exact comparisons.
inline QByteArray DibBytes(TImgHandle image)
{
    const TBitmapInfoHeader *h = ImgGetDIBPtr(image);
    if (!h)
        return {};
    const qsizetype size = qsizetype(sizeof *h) + 4 * TPackedDib::ColorsFor(h->biBitCount, h->biClrUsed) +
                           TPackedDib::StrideFor(h->biWidth, h->biBitCount) * h->biHeight;
    return QByteArray(reinterpret_cast<const char *>(h), size);
}

inline QRgb Pixel(TImgHandle image, int x, int y)
{
    return DibPixel(ImgGetDIBPtr(image), x, y);
}

// Whether two colours differ by at most `tolerance` in every channel.
inline bool Near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The corners of `image`, sampled `inset` pixels in, that differ from the
// upright colours of `want` by more than JPEG's error; empty when all match.
inline std::string CornerMismatches(const QImage &image, const TUprightQuadrants &want, int inset)
{
    const int w = image.width(), h = image.height();
    const QRgb got[] = {image.pixel(inset, inset), image.pixel(w - 1 - inset, inset),
                        image.pixel(inset, h - 1 - inset), image.pixel(w - 1 - inset, h - 1 - inset)};
    const QRgb expected[] = {want.topLeft, want.topRight, want.bottomLeft, want.bottomRight};
    const char *names[] = {"top left", "top right", "bottom left", "bottom right"};
    std::string out;
    for (int i = 0; i < 4; ++i)
        if (!Near(got[i], expected[i], 47))
            out += std::string(names[i]) + ": got " + QString::number(got[i], 16).toStdString() + ", want " +
                   QString::number(expected[i], 16).toStdString() + "; ";
    return out;
}

// The centre pixel of each quadrant matches its colour.
inline bool HasQuadrants(TImgHandle image, int tolerance = 0)
{
    const TBitmapInfoHeader *h = ImgGetDIBPtr(image);
    if (!h)
        return false;
    const int w = h->biWidth, ht = h->biHeight;
    return Near(Pixel(image, w / 4, ht / 4), kTopLeft, tolerance) &&
           Near(Pixel(image, 3 * w / 4, ht / 4), kTopRight, tolerance) &&
           Near(Pixel(image, w / 4, 3 * ht / 4), kBottomLeft, tolerance) &&
           Near(Pixel(image, 3 * w / 4, 3 * ht / 4), kBottomRight, tolerance);
}

// Opens and loads; none when either step fails.
inline TImgPtr OpenAndLoad(const QByteArray &bytes, const QString &extension = QString())
{
    TImgPtr h = ImgOpenMem(bytes, extension);
    if (h && !ImgLoad(h.get()))
        return {};
    return h;
}

} // namespace fixtures
