#pragma once

// Pictures written a row at a time with libpng and libtiff, so a test can
// make a picture of any size without holding it: rows come from a fill
// function, one at a time.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace fixtures {

// Fills row y (from the top) of a picture, in the file's sample layout.
using TRowFill = std::function<void(int y, unsigned char *row)>;

struct TPngShape {
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette; // for PNG_COLOR_TYPE_PALETTE
};

inline QByteArray WritePngRows(int w, int h, const TPngShape &shape, const TRowFill &fill)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<QByteArray *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data), qsizetype(n));
        },
        nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), shape.bitDepth, shape.colorType,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!shape.palette.empty())
        png_set_PLTE(png, info, shape.palette.data(), int(shape.palette.size()));
    png_write_info(png, info);
    if (shape.bitDepth == 16)
        png_set_swap(png); // rows are filled in the machine's order
    const int passes = png_set_interlace_handling(png);
    std::vector<unsigned char> row(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y) {
            fill(y, row.data());
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct TTiffShape {
    int samples = 3;            // 1 grey, 3 RGB, 4 RGB and unassociated alpha
    int rowsPerStrip = 16;      // or, with tileSide, none
    int tileSide = 0;           // square tiles of this side
    int pages = 1;              // further pages hold the first one's samples inverted
    int orientation = 0;        // the orientation tag of every page; 0: none
};

inline void Invert(std::vector<unsigned char> &row, int page)
{
    if (page > 0)
        for (unsigned char &v : row)
            v = static_cast<unsigned char>(255 - v);
}

// Written to `path` (libtiff writes files), read back whole.
inline QByteArray WriteTiffRows(const QString &path, int w, int h, const TTiffShape &shape, const TRowFill &fill)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    std::vector<unsigned char> row(size_t(w) * size_t(shape.samples));
    for (int page = 0; page < shape.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(shape.samples));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, shape.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        if (shape.orientation > 0)
            TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(shape.orientation));
        if (shape.samples == 4) {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (shape.tileSide > 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(shape.tileSide));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(shape.tileSide));
            const int side = shape.tileSide;
            const tmsize_t tileBytes = TIFFTileSize(tif);
            std::vector<unsigned char> tiles(size_t(w + side) / size_t(side) * size_t(tileBytes));
            for (int top = 0; top < h; top += side) {
                // One row of tiles at a time.
                std::fill(tiles.begin(), tiles.end(), 0);
                for (int r = 0; r < side && top + r < h; ++r) {
                    fill(top + r, row.data());
                    Invert(row, page);
                    for (int x = 0; x < w; ++x) {
                        unsigned char *tile = tiles.data() + size_t(x / side) * size_t(tileBytes);
                        std::copy_n(row.data() + size_t(x) * size_t(shape.samples), shape.samples,
                                    tile + (size_t(r) * size_t(side) + size_t(x % side)) * size_t(shape.samples));
                    }
                }
                for (int x = 0; x < w; x += side)
                    TIFFWriteTile(tif, tiles.data() + size_t(x / side) * size_t(tileBytes), uint32_t(x),
                                  uint32_t(top), 0, 0);
            }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(shape.rowsPerStrip));
            for (int y = 0; y < h; ++y) {
                fill(y, row.data());
                Invert(row, page);
                TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
            }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace fixtures
