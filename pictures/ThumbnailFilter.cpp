/*
 * Shrinks an uncompressed 24-bit DIB with positive height by box averaging. Column and row block
 * maps are built first. Then the source rows are walked once in stored order, and each pixel's
 * three bytes are added to per-column accumulators for the current destination row. When the row
 * mapping moves on, those sums are divided by the block area into the output and cleared. The
 * pointer overload writes a new header-plus-pixels buffer and wraps it as a packed DIB.
 */
#include "pictures/ThumbnailFilter.h"

#include <cstring>
#include <vector>

TPackedDib BoxFilterDib(const TPackedDib &source, int width, int height)
{
    if (source.IsNull())
        return TPackedDib();
    return BoxFilterDib(source.Header(), width, height);
}

TPackedDib BoxFilterDib(const TBitmapInfoHeader *header, int width, int height)
{
    if (!header || header->biBitCount != 24 || header->biCompression != kBiRgb)
        return TPackedDib();
    const int W = header->biWidth;
    const int H = header->biHeight; // negative: top-down, not ours to reduce
    // Only true reductions pass, so every destination column and row gets at least one source one
    // and no block count below is zero.
    if (W <= 0 || H <= 0 || width <= 0 || height <= 0 || width >= W || height >= H)
        return TPackedDib();
    const qsizetype srcStride = TPackedDib::StrideFor(W, 24);
    const qsizetype dstStride = TPackedDib::StrideFor(width, 24);
    if (srcStride < 0 || dstStride < 0)
        return TPackedDib();

    // Destination column of every source column, and the block sizes.
    std::vector<int> columnOf(size_t(W), 0);
    std::vector<quint32> columnCount(size_t(width), 0);
    for (int i = 0; i < W; ++i) {
        // Example: W = 5 and width = 2 map columns 0–2 to 0 and 3–4 to 1, giving columnCount {3,
        // 2}; the 64-bit product keeps i·width from overflowing int.
        columnOf[size_t(i)] = int(qint64(i) * width / W);
        ++columnCount[size_t(columnOf[size_t(i)])];
    }
    std::vector<quint32> rowCount(size_t(height), 0);
    for (int j = 0; j < H; ++j)
        ++rowCount[size_t(qint64(j) * height / H)];

    QByteArray bytes(qsizetype(sizeof(TBitmapInfoHeader)) + dstStride * height, '\0');
    TBitmapInfoHeader out = *header;
    out.biWidth = width;
    out.biHeight = height;
    out.biSizeImage = quint32(dstStride * height);
    std::memcpy(bytes.data(), &out, sizeof out);
    auto *dstBits = reinterpret_cast<uchar *>(bytes.data()) + sizeof out;
    // Source pixels are taken to start right after the fixed-size header.
    const auto *srcBits = reinterpret_cast<const uchar *>(header) + sizeof(TBitmapInfoHeader);

    // Sums of one destination row; 64 bits, as a block may hold billions of bytes' worth.
    std::vector<quint64> sums(size_t(width) * 3, 0);
    auto flush = [&](int row) {
        uchar *d = dstBits + qsizetype(row) * dstStride;
        for (int x = 0; x < width; ++x) {
            // n is the block area, e.g. 3 columns by 2 rows gives 6; the division truncates, so a
            // sum of 1000 gives 166.
            const quint64 n = quint64(columnCount[size_t(x)]) * rowCount[size_t(row)];
            for (int c = 0; c < 3; ++c)
                d[x * 3 + c] = uchar(sums[size_t(x) * 3 + c] / n);
        }
        std::fill(sums.begin(), sums.end(), 0);
    };
    int current = 0;
    // The row mapping never decreases, so each destination row's block is a run of consecutive
    // source rows and one row of sums is enough; a row is flushed when the mapping first changes,
    // and the last one after the loop.
    for (int j = 0; j < H; ++j) {
        const int row = int(qint64(j) * height / H);
        if (row != current) {
            flush(current);
            current = row;
        }
        // The row start is recomputed from the stride, so padding bytes after the last pixel are
        // skipped.
        const uchar *s = srcBits + qsizetype(j) * srcStride;
        for (int i = 0; i < W; ++i) {
            quint64 *acc = &sums[size_t(columnOf[size_t(i)]) * 3];
            acc[0] += s[0];
            acc[1] += s[1];
            acc[2] += s[2];
            s += 3;
        }
    }
    flush(current);
    return TPackedDib::FromBytes(std::move(bytes));
}
