#include "imagekit/GifBands.h"

#include "imagekit/BoxReducer.h"
#include "imagekit/ImageFormats.h"
#include "imagekit/MagickBridge.h"
#include "imagekit/ResourceLimits.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

using namespace MagickLib;

namespace {

struct TGifRead {
    ImageInfo *info = CloneImageInfo(nullptr);
    ExceptionInfo errors;
    Image *list = nullptr;

    TGifRead() { GetExceptionInfo(&errors); }
    ~TGifRead()
    {
        // Destroying the list removes its cache file.
        if (list)
            DestroyImageList(list);
        DestroyExceptionInfo(&errors);
        DestroyImageInfo(info);
    }
    TGifRead(const TGifRead &) = delete;
    TGifRead &operator=(const TGifRead &) = delete;
};

} // namespace

TPackedDib ReduceGif(QByteArrayView data, int width, int height)
{
    EnsureMagick();
    if (data.isEmpty())
        return {};
    TGifRead read;
    if (!read.info)
        return {};
    std::snprintf(read.info->filename, sizeof read.info->filename, "%s:", MagickReaderName(TImgFormat::Gif));
    std::snprintf(read.info->magick, sizeof read.info->magick, "%s", MagickReaderName(TImgFormat::Gif));
    read.info->affirm = MagickTrue;
    // The first frame only, as page 0 shows it.
    read.info->subimage = 0;
    read.info->subrange = 1;
    {
        TMagickCacheOnDisk onDisk;
        if (!onDisk.Ready())
            return {};
        read.list = BlobToImage(read.info, data.data(), size_t(data.size()), &read.errors);
    }
    if (!read.list || read.errors.severity >= ErrorException)
        return {};
    const Image *frame = read.list;
    if (!ImgSizeAllowed(qint64(frame->columns), qint64(frame->rows)))
        return {};
    const int w = int(frame->columns), h = int(frame->rows);
    TBoxReducer reducer(w, h, width, height);
    if (!reducer.Valid())
        return {};
    const bool matte = frame->matte != MagickFalse;
    std::vector<uchar> row;
    std::vector<uchar> rgb;
    try {
        row.resize(size_t(w) * (matte ? 4 : 3));
        rgb.resize(size_t(w) * 3);
    } catch (const std::bad_alloc &) {
        return {};
    }
    for (int y = 0; y < h; ++y) {
        if (!DispatchImage(frame, 0, y, (unsigned long)w, 1, matte ? "RGBA" : "RGB", CharPixel, row.data(),
                           &read.errors))
            return {};
        const uchar *source = row.data();
        if (matte) {
            // Over white, as the whole decode lays it.
            uchar *d = rgb.data();
            for (int x = 0; x < w; ++x, source += 4, d += 3) {
                const unsigned a = source[3];
                for (int c = 0; c < 3; ++c)
                    d[c] = uchar((source[c] * a + 255 * (255 - a) + 127) / 255);
            }
            source = rgb.data();
        }
        reducer.AddRgb(y, 0, 1, w, source);
    }
    return reducer.Take();
}
