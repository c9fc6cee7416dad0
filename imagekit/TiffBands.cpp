#include "imagekit/TiffBands.h"

#include "imagekit/BoxReducer.h"
#include "imagekit/ResourceLimits.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

struct TTiffSource {
    const char *data;
    toff_t size;
    toff_t at = 0;
};

tmsize_t ReadProc(thandle_t h, void *out, tmsize_t length)
{
    auto *s = static_cast<TTiffSource *>(h);
    if (length <= 0 || s->at >= s->size)
        return 0;
    const tmsize_t n = tmsize_t(std::min<toff_t>(toff_t(length), s->size - s->at));
    std::memcpy(out, s->data + s->at, size_t(n));
    s->at += toff_t(n);
    return n;
}

tmsize_t WriteProc(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    auto *s = static_cast<TTiffSource *>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = s->at;
    else if (whence == SEEK_END)
        base = s->size;
    const toff_t to = base + offset;
    if (to < base || to > s->size)
        return toff_t(-1);
    s->at = to;
    return to;
}

int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t h)
{
    return static_cast<TTiffSource *>(h)->size;
}

// The file is in memory already: libtiff reads strips from it in place.
int MapProc(thandle_t h, void **base, toff_t *size)
{
    auto *s = static_cast<TTiffSource *>(h);
    *base = const_cast<char *>(s->data);
    *size = s->size;
    return 1;
}

void UnmapProc(thandle_t, void *, toff_t) {}

int Quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

struct TTiffCloser {
    void operator()(TIFF *tif) const { TIFFClose(tif); }
};

// The rows read at once: a strip, or a row of tiles, as the file is cut.
int BandRows(TIFF *tif, int height)
{
    uint32_t rows = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    return int(std::clamp<uint32_t>(rows, 1, uint32_t(height)));
}

using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// libtiff over the file in memory, quiet; none when it refuses the file.
TTiffPtr OpenTiff(TTiffSource &source)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return {};
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    // No single buffer of libtiff's larger than what a picture may cost.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min<qint64>(CurrentImgLimits().maxPixels * 4,
                                                                            qint64(1) << 30)));
    TTiffPtr tif(TIFFClientOpenExt("", "r", &source, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                   UnmapProc, options));
    TIFFOpenOptionsFree(options);
    return tif;
}

} // namespace

int TiffDirectoryOrientation(QByteArrayView data, int page)
{
    TTiffSource source{data.data(), toff_t(data.size())};
    TTiffPtr tif = OpenTiff(source);
    if (!tif || page < 0 || (page > 0 && !TIFFSetDirectory(tif.get(), tdir_t(page))))
        return 0;
    uint16_t orientation = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation))
        return 0;
    return orientation;
}

TPackedDib ReduceTiff(QByteArrayView data, int width, int height)
{
    TTiffSource source{data.data(), toff_t(data.size())};
    TTiffPtr tif = OpenTiff(source);
    if (!tif)
        return {};
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
        !ImgSizeAllowed(w, h))
        return {};
    TBoxReducer reducer(int(w), int(h), width, height);
    if (!reducer.Valid())
        return {};
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), message))
        return {};
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif.get(), 0, message))
        return {};
    std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage *)> end(&image, TIFFRGBAImageEnd);
    // The rows as stored, as the whole decode gives them: the orientation
    // is applied to the result (ExifOrientation.h). libtiff would flip each
    // band on its own, and would not turn the picture at all.
    image.req_orientation = image.orientation;

    const int band = BandRows(tif.get(), int(h));
    std::vector<uint32_t> raster;
    std::vector<uchar> rgb(size_t(w) * 3);
    try {
        raster.resize(size_t(w) * size_t(band));
    } catch (const std::bad_alloc &) {
        return {};
    }
    for (int top = 0; top < int(h); top += band) {
        const int rows = std::min(band, int(h) - top);
        image.row_offset = top;
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), w, uint32_t(rows)))
            return {};
        for (int r = 0; r < rows; ++r) {
            const uint32_t *s = raster.data() + size_t(r) * w;
            uchar *d = rgb.data();
            // libtiff's colours are premultiplied by their opacity: over
            // white, the rest of the way to white is added.
            for (uint32_t x = 0; x < w; ++x, ++s, d += 3) {
                const unsigned rest = 255 - TIFFGetA(*s);
                d[0] = uchar(std::min(255u, TIFFGetR(*s) + rest));
                d[1] = uchar(std::min(255u, TIFFGetG(*s) + rest));
                d[2] = uchar(std::min(255u, TIFFGetB(*s) + rest));
            }
            reducer.AddRgb(top + r, 0, 1, int(w), rgb.data());
        }
    }
    return reducer.Take();
}
