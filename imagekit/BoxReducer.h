#pragma once

#include "imagekit/PackedDib.h"

#include <QtGlobal>

#include <vector>

// Reduces a picture of W × H to width × height (a reduction in both
// directions) while its pixels stream past, so the whole picture is never held:
// only the sums of the reduced picture. The box filter is the one the
// thumbnail code applies to a decoded 24-bit picture: source column i goes to
// column i·width/W, and source row j, counted bottom-up as a DIB stores it, to
// stored row j·height/H; each reduced pixel is the truncated mean of its block.
// Pixels may come in any order (interlaced files), each exactly once.
class TBoxReducer {
public:
    TBoxReducer(int sourceWidth, int sourceHeight, int width, int height);

    // False when the sizes are not a reduction in both directions.
    bool Valid() const { return m_valid; }

    // `count` pixels of source row `y` (from the top), at columns x0, x0 +
    // step, …, as opaque 8-bit red, green, blue.
    void AddRgb(int y, int x0, int step, int count, const uchar *rgb);

    // The reduced picture, 24 bits bottom-up. Null unless valid.
    TPackedDib Take();

private:
    template <typename Sum>
    void Add(std::vector<Sum> &sums, int row, int x0, int step, int count, const uchar *rgb);
    template <typename Sum>
    void Fill(const std::vector<Sum> &sums, TPackedDib &dib) const;

    int m_sourceWidth, m_sourceHeight, m_width, m_height;
    bool m_valid = false;
    std::vector<int> m_columnOf;       // reduced column of each source column
    std::vector<quint32> m_columnCount; // source columns per reduced column
    std::vector<quint32> m_rowCount;    // source rows per stored reduced row
    // Per reduced pixel and channel; 32 bits when no block can overflow them
    // (every thumbnail but a few pixels' worth), else 64.
    std::vector<quint32> m_sums32;
    std::vector<quint64> m_sums64;
};
