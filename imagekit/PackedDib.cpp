#include "imagekit/PackedDib.h"

#include "imagekit/ResourceLimits.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr qsizetype kHeaderSize = sizeof(TBitmapInfoHeader);

bool SupportedBits(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

} // namespace

qsizetype TPackedDib::StrideFor(qint64 width, int bitCount)
{
    if (width <= 0 || bitCount <= 0)
        return -1;
    const qint64 bitsPerRow = width * bitCount;
    if (bitsPerRow / bitCount != width || bitsPerRow > (qint64(1) << 40))
        return -1;
    return qsizetype((bitsPerRow + 31) / 32 * 4);
}

int TPackedDib::ColorsFor(int bitCount, quint32 clrUsed)
{
    if (bitCount > 8)
        return 0;
    const quint32 full = 1u << bitCount;
    return int(clrUsed == 0 || clrUsed > full ? full : clrUsed);
}

TPackedDib TPackedDib::Create(int width, int height, int bitCount, int colors)
{
    TPackedDib dib;
    if (!SupportedBits(bitCount) || !ImgSizeAllowed(width, height))
        return dib;
    if (bitCount <= 8 && (colors <= 0 || colors > (1 << bitCount)))
        colors = 1 << bitCount;
    if (bitCount > 8)
        colors = 0;
    const qsizetype stride = StrideFor(width, bitCount);
    const qint64 total = kHeaderSize + qint64(colors) * 4 + qint64(stride) * height;
    if (stride < 0 || total > std::numeric_limits<qsizetype>::max() / 2)
        return dib;
    try {
        dib.m_bytes = QByteArray(qsizetype(total), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return TPackedDib();
    }
    if (dib.m_bytes.size() != total)
        return TPackedDib();
    TBitmapInfoHeader h{};
    h.biSize = kHeaderSize;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = quint16(bitCount);
    h.biCompression = kBiRgb;
    h.biSizeImage = quint32(qMin<qint64>(qint64(stride) * height, std::numeric_limits<quint32>::max()));
    h.biXPelsPerMeter = 2835; // 72 dots per inch
    h.biYPelsPerMeter = 2835;
    h.biClrUsed = quint32(colors);
    std::memcpy(dib.m_bytes.data(), &h, sizeof h);
    std::memset(dib.m_bytes.data() + kHeaderSize, 0, size_t(colors) * 4);
    dib.Layout();
    return dib;
}

TPackedDib TPackedDib::FromBytes(QByteArray bytes)
{
    TPackedDib dib;
    dib.m_bytes = std::move(bytes);
    if (!dib.Layout())
        return TPackedDib();
    return dib;
}

qint64 TPackedDib::SizeFor(const TBitmapInfoHeader &h)
{
    if (h.biSize != kHeaderSize || h.biPlanes != 1 || h.biCompression != kBiRgb || !SupportedBits(h.biBitCount))
        return -1;
    if (!ImgSizeAllowed(h.biWidth, h.biHeight))
        return -1;
    if (h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount))
        return -1;
    const qsizetype stride = StrideFor(h.biWidth, h.biBitCount);
    if (stride < 0)
        return -1;
    return kHeaderSize + 4 * qint64(ColorsFor(h.biBitCount, h.biClrUsed)) + qint64(stride) * h.biHeight;
}

bool TPackedDib::Layout()
{
    if (m_bytes.size() < kHeaderSize)
        return false;
    const TBitmapInfoHeader *h = Header();
    const qint64 need = SizeFor(*h);
    if (need < 0 || need > m_bytes.size())
        return false;
    m_colors = ColorsFor(h->biBitCount, h->biClrUsed);
    m_stride = StrideFor(h->biWidth, h->biBitCount);
    m_bitsOffset = kHeaderSize + qsizetype(m_colors) * 4;
    return true;
}

QRgb TPackedDib::Color(int i) const
{
    if (i < 0 || i >= m_colors)
        return qRgb(0, 0, 0);
    const uchar *q = reinterpret_cast<const uchar *>(m_bytes.constData()) + kHeaderSize + qsizetype(i) * 4;
    return qRgb(q[2], q[1], q[0]);
}

void TPackedDib::SetColor(int i, QRgb color)
{
    if (i < 0 || i >= m_colors)
        return;
    uchar *q = reinterpret_cast<uchar *>(m_bytes.data()) + kHeaderSize + qsizetype(i) * 4;
    q[0] = uchar(qBlue(color));
    q[1] = uchar(qGreen(color));
    q[2] = uchar(qRed(color));
    q[3] = 0;
}

QVector<QRgb> TPackedDib::Palette() const
{
    QVector<QRgb> out;
    out.reserve(m_colors);
    for (int i = 0; i < m_colors; ++i)
        out.append(Color(i));
    return out;
}

void TPackedDib::SetPalette(const QVector<QRgb> &colors)
{
    for (int i = 0; i < m_colors; ++i)
        SetColor(i, i < colors.size() ? colors[i] : qRgb(0, 0, 0));
}
