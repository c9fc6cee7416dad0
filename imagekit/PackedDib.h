#pragma once

#include <QByteArray>
#include <QRgb>
#include <QVector>
#include <QtGlobal>

#include <cstdint>

// The exchange form of pictures: a packed Windows DIB, that is a 40-byte
// BITMAPINFOHEADER, the colour table (pictures of 1, 4 or 8 bits per pixel)
// and the pixel rows bottom-up, each padded to a multiple of 4 bytes.

#pragma pack(push, 1)
struct TBitmapInfoHeader {
    quint32 biSize;
    qint32 biWidth;
    qint32 biHeight;
    quint16 biPlanes;
    quint16 biBitCount;
    quint32 biCompression;
    quint32 biSizeImage;
    qint32 biXPelsPerMeter;
    qint32 biYPelsPerMeter;
    quint32 biClrUsed;
    quint32 biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapInfoHeader) == 40);
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "packed DIBs are read in place");

constexpr quint32 kBiRgb = 0;

// Colour index of pixel x in a row of 1, 4 or 8 bits per pixel.
inline unsigned DibIndexAt(const uchar *row, int x, int bits)
{
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
        return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default:
        return row[x];
    }
}

inline void SetDibIndexAt(uchar *row, int x, int bits, unsigned value)
{
    switch (bits) {
    case 1: {
        const uchar mask = uchar(0x80 >> (x & 7));
        row[x >> 3] = uchar(value ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = uchar((row[x >> 1] & 0xF0) | (value & 0x0F));
        else
            row[x >> 1] = uchar((row[x >> 1] & 0x0F) | ((value & 0x0F) << 4));
        break;
    default:
        row[x] = uchar(value);
    }
}

class TPackedDib {
public:
    TPackedDib() = default;

    // A new picture with undefined pixels and a zeroed colour table of
    // `colors` entries (1..2^bits; ignored for 24 bits). Null when the size is
    // outside the limits or the bit count is not 1, 4, 8 or 24.
    static TPackedDib Create(int width, int height, int bitCount, int colors = 0);
    // Takes a packed DIB made elsewhere. Null unless it is a well-formed
    // uncompressed 1, 4, 8 or 24-bit DIB within the limits, with its colour
    // table and every row present.
    static TPackedDib FromBytes(QByteArray bytes);

    bool IsNull() const { return m_bytes.isEmpty(); }
    const QByteArray &Bytes() const { return m_bytes; }

    const TBitmapInfoHeader *Header() const
    {
        return reinterpret_cast<const TBitmapInfoHeader *>(m_bytes.constData());
    }
    int Width() const { return Header()->biWidth; }
    int Height() const { return Header()->biHeight; }
    int BitCount() const { return Header()->biBitCount; }
    int ColorCount() const { return m_colors; }
    qsizetype Stride() const { return m_stride; }

    // Colour table entries as 0xffRRGGBB.
    QRgb Color(int i) const;
    void SetColor(int i, QRgb color);
    QVector<QRgb> Palette() const;
    void SetPalette(const QVector<QRgb> &colors);

    const uchar *Bits() const { return reinterpret_cast<const uchar *>(m_bytes.constData()) + m_bitsOffset; }
    uchar *Bits() { return reinterpret_cast<uchar *>(m_bytes.data()) + m_bitsOffset; }
    // Row y counted from the top of the picture.
    const uchar *Row(int y) const { return Bits() + qsizetype(Height() - 1 - y) * m_stride; }
    uchar *Row(int y) { return Bits() + qsizetype(Height() - 1 - y) * m_stride; }

    // Bytes per padded row, or -1 when it does not fit.
    static qsizetype StrideFor(qint64 width, int bitCount);
    // The colour count to use for `bitCount` bits when the header says
    // `clrUsed` (0 meaning all); 0 above 8 bits.
    static int ColorsFor(int bitCount, quint32 clrUsed);
    // Bytes of the packed DIB `header` describes (header, colour table and
    // rows), or -1 unless it is one FromBytes takes.
    static qint64 SizeFor(const TBitmapInfoHeader &header);

private:
    bool Layout();

    QByteArray m_bytes;
    int m_colors = 0;
    qsizetype m_stride = 0;
    qsizetype m_bitsOffset = 0;
};
