#include "imagekit/PngBands.h"

#include "imagekit/BoxReducer.h"
#include "imagekit/ResourceLimits.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

struct TPngSource {
    const uchar *data;
    size_t size;
    size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto *source = static_cast<TPngSource *>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "read past the end");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

void Fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Ignore(png_structp, png_const_charp) {}

// Adam7: first row, row step, first column, column step of each pass.
constexpr int kPassRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr int kPassColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Where the rows go: the reducer, or a whole 24-bit picture.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // The picture's size, before any row; false refuses it.
    virtual bool Begin(int width, int height) = 0;
    // `count` pixels of row y at columns x0, x0 + step, …, opaque 8-bit RGB.
    virtual void Row(int y, int x0, int step, int count, const uchar *rgb) = 0;
};

// The rows of the file into the sink. Everything with a destructor lives in
// the caller: libpng leaves this frame by longjmp on errors.
bool ReadRows(png_structp png, png_infop info, TRowSink &sink, std::vector<uchar> &row, std::vector<uchar> &rgb)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!ImgSizeAllowed(w, h) || !sink.Begin(int(w), int(h)))
        return false;

    // Whatever the file holds becomes 8-bit RGB or RGBA.
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if (png_get_bit_depth(png, info) != 8 || (channels != 3 && channels != 4))
        return false;
    row.resize(png_get_rowbytes(png, info));
    rgb.resize(size_t(w) * 3);

    const int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int y0 = interlaced ? kPassRow[pass] : 0;
        const int dy = interlaced ? kPassRowStep[pass] : 1;
        const int x0 = interlaced ? kPassColumn[pass] : 0;
        const int dx = interlaced ? kPassColumnStep[pass] : 1;
        if (x0 >= int(w))
            continue; // libpng skips a pass without columns, rows or not
        const int columns = int((w - png_uint_32(x0) + png_uint_32(dx) - 1) / png_uint_32(dx));
        for (int y = y0; y < int(h); y += dy) {
            png_read_row(png, row.data(), nullptr);
            const uchar *s = row.data();
            uchar *d = rgb.data();
            if (channels == 3) {
                std::memcpy(d, s, size_t(columns) * 3);
            } else {
                // Over white, rounded as the whole-picture decode rounds it.
                for (int x = 0; x < columns; ++x, s += 4, d += 3) {
                    const unsigned a = s[3];
                    for (int c = 0; c < 3; ++c)
                        d[c] = uchar((s[c] * a + 255 * (255 - a) + 127) / 255);
                }
            }
            sink.Row(y, x0, dx, columns, rgb.data());
        }
    }
    // The end of the file (its checksums) is not needed for the pixels.
    return true;
}

// Runs libpng over the file into the sink.
bool ReadPng(QByteArrayView data, TRowSink &sink)
{
    if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    const TImgLimits limits = CurrentImgLimits();
    png_set_user_limits(png, png_uint_32(limits.maxWidth), png_uint_32(limits.maxHeight));
    // Text and other chunks are no pixels: their size is bounded too.
    png_set_chunk_malloc_max(png, 8u << 20);
    TPngSource source{reinterpret_cast<const uchar *>(data.data()), size_t(data.size())};
    png_set_read_fn(png, &source, ReadFromMemory);
    std::vector<uchar> row, rgb;
    bool ok = false;
    try {
        ok = ReadRows(png, info, sink, row, rgb);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

class TReduceSink : public TRowSink {
public:
    TReduceSink(int width, int height) : m_width(width), m_height(height) {}
    bool Begin(int width, int height) override
    {
        m_reducer.emplace(width, height, m_width, m_height);
        return m_reducer->Valid();
    }
    void Row(int y, int x0, int step, int count, const uchar *rgb) override { m_reducer->AddRgb(y, x0, step, count, rgb); }
    TPackedDib Take() { return m_reducer ? m_reducer->Take() : TPackedDib(); }

private:
    int m_width, m_height;
    std::optional<TBoxReducer> m_reducer;
};

class TWholeSink : public TRowSink {
public:
    bool Begin(int width, int height) override
    {
        m_dib = TPackedDib::Create(width, height, 24);
        if (m_dib.IsNull())
            return false;
        for (int y = 0; y < height; ++y) // the padding of each row
            std::memset(m_dib.Row(y) + qsizetype(width) * 3, 0, size_t(m_dib.Stride() - qsizetype(width) * 3));
        return true;
    }
    void Row(int y, int x0, int step, int count, const uchar *rgb) override
    {
        uchar *d = m_dib.Row(y) + qsizetype(x0) * 3;
        for (int n = 0; n < count; ++n, d += qsizetype(step) * 3, rgb += 3) {
            d[0] = rgb[2];
            d[1] = rgb[1];
            d[2] = rgb[0];
        }
    }
    TPackedDib Take() { return std::move(m_dib); }

private:
    TPackedDib m_dib;
};

} // namespace

TPackedDib ReducePng(QByteArrayView data, int width, int height)
{
    TReduceSink sink(width, height);
    return ReadPng(data, sink) ? sink.Take() : TPackedDib();
}

bool IsTrueColourPng(QByteArrayView data)
{
    // The signature, then IHDR: length, type, width, height, depth, colour type.
    return data.size() >= 33 && png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8) == 0 &&
           std::memcmp(data.data() + 12, "IHDR", 4) == 0 && (data[25] == PNG_COLOR_TYPE_RGB ||
                                                             data[25] == PNG_COLOR_TYPE_RGB_ALPHA);
}

TPackedDib DecodeTrueColourPng(QByteArrayView data)
{
    if (!IsTrueColourPng(data))
        return {};
    TWholeSink sink;
    return ReadPng(data, sink) ? sink.Take() : TPackedDib();
}
