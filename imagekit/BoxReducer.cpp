#include "imagekit/BoxReducer.h"

#include <algorithm>
#include <limits>

TBoxReducer::TBoxReducer(int sourceWidth, int sourceHeight, int width, int height)
    : m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight), m_width(width), m_height(height)
{
    if (width <= 0 || height <= 0 || width >= sourceWidth || height >= sourceHeight)
        return;
    if (TPackedDib::StrideFor(width, 24) < 0)
        return;
    m_columnOf.resize(size_t(sourceWidth));
    m_columnCount.assign(size_t(width), 0);
    for (int i = 0; i < sourceWidth; ++i) {
        m_columnOf[size_t(i)] = int(qint64(i) * width / sourceWidth);
        ++m_columnCount[size_t(m_columnOf[size_t(i)])];
    }
    m_rowCount.assign(size_t(height), 0);
    for (int j = 0; j < sourceHeight; ++j)
        ++m_rowCount[size_t(qint64(j) * height / sourceHeight)];
    const quint64 widest = *std::max_element(m_columnCount.begin(), m_columnCount.end());
    const quint64 tallest = *std::max_element(m_rowCount.begin(), m_rowCount.end());
    const size_t cells = size_t(width) * size_t(height) * 3;
    if (widest * tallest * 255 <= std::numeric_limits<quint32>::max())
        m_sums32.assign(cells, 0);
    else
        m_sums64.assign(cells, 0);
    m_valid = true;
}

template <typename Sum>
void TBoxReducer::Add(std::vector<Sum> &sums, int row, int x0, int step, int count, const uchar *rgb)
{
    Sum *line = sums.data() + size_t(row) * size_t(m_width) * 3;
    int x = x0;
    for (int n = 0; n < count; ++n, x += step, rgb += 3) {
        Sum *cell = line + size_t(m_columnOf[size_t(x)]) * 3;
        cell[0] += rgb[2]; // stored blue, green, red
        cell[1] += rgb[1];
        cell[2] += rgb[0];
    }
}

void TBoxReducer::AddRgb(int y, int x0, int step, int count, const uchar *rgb)
{
    if (!m_valid || y < 0 || y >= m_sourceHeight || x0 < 0 || step <= 0 || count <= 0)
        return;
    count = int(std::min<qint64>(count, (qint64(m_sourceWidth) - 1 - x0) / step + 1));
    const int row = int(qint64(m_sourceHeight - 1 - y) * m_height / m_sourceHeight);
    if (!m_sums32.empty())
        Add(m_sums32, row, x0, step, count, rgb);
    else
        Add(m_sums64, row, x0, step, count, rgb);
}

template <typename Sum>
void TBoxReducer::Fill(const std::vector<Sum> &sums, TPackedDib &dib) const
{
    for (int row = 0; row < m_height; ++row) {
        uchar *d = dib.Bits() + qsizetype(row) * dib.Stride();
        const Sum *s = sums.data() + size_t(row) * size_t(m_width) * 3;
        for (int x = 0; x < m_width; ++x) {
            const quint64 n = quint64(m_columnCount[size_t(x)]) * m_rowCount[size_t(row)];
            for (int c = 0; c < 3; ++c)
                d[x * 3 + c] = uchar(quint64(s[size_t(x) * 3 + c]) / n);
        }
        std::fill(d + qsizetype(m_width) * 3, d + dib.Stride(), uchar(0));
    }
}

TPackedDib TBoxReducer::Take()
{
    if (!m_valid)
        return {};
    TPackedDib dib = TPackedDib::Create(m_width, m_height, 24);
    if (dib.IsNull())
        return {};
    if (!m_sums32.empty())
        Fill(m_sums32, dib);
    else
        Fill(m_sums64, dib);
    return dib;
}
