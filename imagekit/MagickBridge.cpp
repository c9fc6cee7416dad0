/*
 * Reads picture formats from memory with GraphicsMagick into packed DIBs, and turns DIBs back into
 * Magick++ images. EnsureMagick sets the library up once. Each entry point then takes
 * MagickDecodeLock, names the coder and pings or reads the blob. It checks the picture limits
 * before converting. TMagickErrors, TImageInfoHolder and TImageList release their GraphicsMagick
 * objects in their destructors, so early returns free them. MagickDecodePage picks one page and
 * clones it alone. It brings the clone to RGB or grey, lays transparency on white and hands it to
 * MagickToDib; DibToMagick goes the opposite way.
 */
#include "imagekit/MagickBridge.h"

#include "imagekit/ResourceLimits.h"

#include <cstring>
#include <mutex>

using namespace MagickLib;

namespace {

// Drops every warning and error GraphicsMagick would report; failures are read from an
// ExceptionInfo's severity instead.
void QuietHandler(const ExceptionType, const char *, const char *) {}

// An ExceptionInfo that is always destroyed.
struct TMagickErrors {
    ExceptionInfo info;
    TMagickErrors() { GetExceptionInfo(&info); }
    ~TMagickErrors() { DestroyExceptionInfo(&info); }
    TMagickErrors(const TMagickErrors &) = delete;
    TMagickErrors &operator=(const TMagickErrors &) = delete;
    // Warnings rank below ErrorException, so a decoder warning alone does not count as a failure.
    bool Failed() const { return info.severity >= ErrorException; }
};

struct TImageInfoHolder {
    ImageInfo *info;
    TImageInfoHolder() : info(CloneImageInfo(nullptr)) {}
    ~TImageInfoHolder() { DestroyImageInfo(info); }
    TImageInfoHolder(const TImageInfoHolder &) = delete;
    TImageInfoHolder &operator=(const TImageInfoHolder &) = delete;
};

struct TImageList {
    Image *first = nullptr;
    ~TImageList() { Reset(nullptr); }
    // The argument is evaluated before the old list is destroyed, so Reset(CoalesceImages(first,
    // ...)) can still read the old list while building the new one.
    void Reset(Image *list)
    {
        if (first)
            DestroyImageList(first);
        first = list;
    }
    Image *Release()
    {
        Image *out = first;
        first = nullptr;
        return out;
    }
};

// Reading names the coder: several formats have no signature GraphicsMagick
// could find in memory.
void NameCoder(ImageInfo *info, TImgFormat format)
{
    const char *coder = MagickReaderName(format);
    // The filename is just the coder prefix with nothing after the colon, since the data comes
    // from a blob; affirm makes GraphicsMagick use the named format instead of guessing one.
    std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
    std::snprintf(info->magick, sizeof info->magick, "%s", coder);
    info->affirm = MagickTrue;
}

int BitsForColors(unsigned long colors)
{
    // For example, 3 colours give 4 bits and 17 give 8; callers pass 256 colours at most.
    return colors <= 2 ? 1 : colors <= 16 ? 4 : 8;
}

// Lays a picture with transparency on white, the way a 24-bit DIB shows it.
// A palette picture stays one when the result still fits a colour table.
Magick::Image FlattenOnWhite(Magick::Image image)
{
    // Taken before compositing, because the white canvas is a new direct-colour picture.
    const bool wasPalette = image.classType() == MagickLib::PseudoClass;
    Magick::Image canvas(Magick::Geometry(image.columns(), image.rows()), Magick::Color("white"));
    canvas.quiet(true);
    canvas.composite(image, 0, 0, MagickLib::OverCompositeOp);
    canvas.matte(false);
    // Made a palette picture again only when the flattened result still has at most 256 colours.
    if (wasPalette) {
        TMagickErrors errors;
        if (IsPaletteImage(canvas.constImage(), &errors.info))
            canvas.type(MagickLib::PaletteType);
    }
    return canvas;
}

// The frame of the list that is page `page`: coders that cannot start at a
// given page return the pages before it as well.
Image *PickPage(Image *list, int page)
{
    // A lone frame is returned whatever its scene number. Otherwise the scene numbers are matched
    // first, then the position in the list; null when the list is too short.
    const size_t count = GetImageListLength(list);
    if (count == 1)
        return list;
    for (Image *p = list; p; p = p->next) {
        if (p->scene == (unsigned long)page)
            return p;
    }
    return count > size_t(page) ? GetImageFromList(list, page) : nullptr;
}

// A black and white picture GraphicsMagick keeps as grey of depth 1 (TIFF
// and PNG fax-like pictures): 1 bit per pixel.
TPackedDib BilevelToDib(const Image *im)
{
    const int w = int(im->columns), h = int(im->rows);
    // Index 0 is black and 1 is white, so a grey sample of 200 becomes 1 after the threshold at
    // 128.
    TPackedDib dib = TPackedDib::Create(w, h, 1, 2);
    if (dib.IsNull())
        return {};
    dib.SetColor(0, qRgb(0, 0, 0));
    dib.SetColor(1, qRgb(255, 255, 255));
    QByteArray grey(w, Qt::Uninitialized);
    TMagickErrors errors;
    for (int y = 0; y < h; ++y) {
        if (!DispatchImage(im, 0, y, (unsigned long)w, 1, "I", CharPixel, grey.data(), &errors.info))
            return {};
        uchar *row = dib.Row(y);
        // The row is zeroed first so the padding bits past the width stay zero.
        std::memset(row, 0, size_t(dib.Stride()));
        for (int x = 0; x < w; ++x)
            SetDibIndexAt(row, x, 1, quint8(grey[x]) >= 128 ? 1 : 0);
    }
    return dib;
}

} // namespace

void EnsureMagick()
{
    static std::once_flag once;
    // call_once lets concurrent first callers wait for one setup. The cache folder is prepared
    // before initialising, the handlers installed after it, and the limits applied last.
    std::call_once(once, [] {
        ExceptionInfo ex;
        GetExceptionInfo(&ex);
        PrepareMagickCacheFolder();
        InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &ex);
        DestroyExceptionInfo(&ex);
        SetWarningHandler(QuietHandler);
        SetErrorHandler(QuietHandler);
        ApplyMagickLimits();
    });
}

bool MagickCountPages(QByteArrayView data, TImgFormat format, int &pages)
{
    EnsureMagick();
    const auto decoding = MagickDecodeLock();
    if (!MagickReaderName(format) || data.isEmpty())
        return false;
    TImageInfoHolder holder;
    NameCoder(holder.info, format);
    TMagickErrors errors;
    TImageList list;
    // PingBlob reads the headers without the pixels. Each frame is still checked against the
    // picture limits, so one oversized page fails the whole count.
    list.Reset(PingBlob(holder.info, data.data(), size_t(data.size()), &errors.info));
    if (!list.first || errors.Failed())
        return false;
    for (Image *p = list.first; p; p = p->next) {
        if (!ImgSizeAllowed(p->columns, p->rows))
            return false;
    }
    // The count is capped at 1 << 20 (1048576) before it becomes an int.
    pages = int(qMin<size_t>(GetImageListLength(list.first), 1u << 20));
    return pages > 0;
}

bool MagickPingInfo(QByteArrayView data, TImgFormat format, int &width, int &height, int &bits, int &pages)
{
    EnsureMagick();
    const auto decoding = MagickDecodeLock();
    if (!MagickReaderName(format) || data.isEmpty())
        return false;
    TImageInfoHolder holder;
    NameCoder(holder.info, format);
    if (format == TImgFormat::PhotoCd) {
        // Pinged at the same subimage MagickDecodePage decodes, so the size matches the decoded
        // picture.
        holder.info->subimage = 3; // the base resolution, as decoded
        holder.info->subrange = 1;
    }
    TMagickErrors errors;
    TImageList list;
    list.Reset(PingBlob(holder.info, data.data(), size_t(data.size()), &errors.info));
    if (!list.first || errors.Failed())
        return false;
    const Image *im = list.first;
    // Clamped so a huge dimension cannot wrap negative as an int; zero width or height fails at
    // the end.
    width = int(qMin<unsigned long>(im->columns, 0x7fffffffUL));
    height = int(qMin<unsigned long>(im->rows, 0x7fffffffUL));
    pages = IsMultiPageFormat(format) ? int(qMin<size_t>(GetImageListLength(list.first), 1u << 20)) : 1;
    const bool rgbOrGrey = im->colorspace == RGBColorspace || im->colorspace == GRAYColorspace;
    // Without pixels GraphicsMagick takes every PNG and TIFF for grey, and
    // every PNG for opaque: their own headers say what they hold.
    bool grey = false;
    if (format == TImgFormat::Png) {
        const ImageAttribute *type = GetImageAttribute(im, "png:IHDR.color-type-orig");
        grey = type && type->value && std::strcmp(type->value, "0") == 0;
    } else if (format == TImgFormat::Tiff) {
        const int photometric = TiffPhotometric(data);
        grey = (photometric == 0 || photometric == 1) && !im->matte;
    } else {
        grey = !im->matte && (im->is_grayscale || im->colorspace == GRAYColorspace);
    }
    // A palette picture gets the bits its colour count needs, raised to the file's declared index
    // bits up to 8: 5 colours give 4 bits, or 8 if the file declares 8. Grey gives 1 or 8 by
    // depth, anything else 24.
    const int declared = DeclaredIndexBits(format, data);
    if (rgbOrGrey && im->storage_class == PseudoClass && im->colors > 0 && im->colors <= 256) {
        bits = BitsForColors(im->colors);
        if (declared > bits && declared <= 8)
            bits = declared;
    } else if (rgbOrGrey && grey) {
        bits = im->depth == 1 ? 1 : 8;
    } else {
        bits = 24;
    }
    return width > 0 && height > 0;
}

bool MagickDecodePage(QByteArrayView data, TImgFormat format, int page, TPackedDib &out)
{
    EnsureMagick();
    const auto decoding = MagickDecodeLock();
    if (!MagickReaderName(format) || data.isEmpty() || page < 0)
        return false;
    // PCX and DCX data whose pixels are incomplete is refused before GraphicsMagick reads it.
    if (format == TImgFormat::Pcx && !PcxPixelsComplete(data))
        return false;
    if (format == TImgFormat::Dcx && !PcxPixelsComplete(DcxPage(data, page)))
        return false;
    TImageInfoHolder holder;
    NameCoder(holder.info, format);
    const bool gif = format == TImgFormat::Gif;
    if (format == TImgFormat::PhotoCd) {
        // The base resolution (768 × 512), the one every PhotoCD holds.
        holder.info->subimage = 3;
        holder.info->subrange = 1;
    } else if (gif) {
        // A GIF page is what the animation shows then: every frame up to it.
        holder.info->subimage = 0;
        // For example, page 2 reads frames 0, 1 and 2; anything other than exactly three frames
        // read means the page does not exist.
        holder.info->subrange = (unsigned long)page + 1;
    } else {
        holder.info->subimage = (unsigned long)page;
        holder.info->subrange = 1;
    }
    TMagickErrors errors;
    TImageList list;
    list.Reset(BlobToImage(holder.info, data.data(), size_t(data.size()), &errors.info));
    if (!list.first || errors.Failed())
        return false;
    if (gif && GetImageListLength(list.first) != size_t(page) + 1)
        return false;
    // Page 0 is the first frame alone; later frames are composed over the earlier ones and the
    // last one is taken.
    if (gif && page > 0) { // GraphicsMagick composes sequences only
        list.Reset(CoalesceImages(list.first, &errors.info));
        if (!list.first || errors.Failed())
            return false;
    }
    Image *frame = gif ? GetLastImageInList(list.first) : PickPage(list.first, page);
    if (!frame || !ImgSizeAllowed(frame->columns, frame->rows))
        return false;
    // The chosen frame is cloned alone, because the Reset below destroys the list that frame
    // points into.
    Image *single = CloneImage(frame, 0, 0, MagickTrue, &errors.info);
    if (!single || errors.Failed()) {
        if (single)
            DestroyImage(single);
        return false;
    }
    list.Reset(nullptr);
    // Warnings of the decoder (unknown tags and the like) are not failures;
    // left in place, Magick++ would raise them at the next operation.
    DestroyExceptionInfo(&single->exception);
    // The clone starts with an empty exception, keeping decoder warnings out of later Magick++
    // calls.
    GetExceptionInfo(&single->exception);

    try {
        // From here failures arrive as Magick::Exception and become false.
        Magick::Image image(single);
        image.quiet(true);
        // Colour spaces such as CMYK are converted, since MagickToDib reads RGB or grey samples.
        if (image.colorSpace() != MagickLib::RGBColorspace && image.colorSpace() != MagickLib::GRAYColorspace)
            image.colorSpace(MagickLib::RGBColorspace);
        // GraphicsMagick ignores the Targa flag for pixels stored right to left.
        if (format == TImgFormat::Targa && data.size() > 17 && (quint8(data[17]) & 0x10))
            image.flop();
        if (image.matte())
            image = FlattenOnWhite(image);
        // The declared index bits make a palette or grey DIB keep the depth the file states.
        out = MagickToDib(image, DeclaredIndexBits(format, data));
    } catch (const Magick::Exception &) {
        return false;
    }
    return !out.IsNull();
}

// With fullTable the colour table gets 1 << bits entries (16 for 4 bits); otherwise the DIB's
// colour count, at least one.
Magick::Image DibToMagick(const TPackedDib &dib, bool fullTable)
{
    EnsureMagick();
    const int w = dib.Width(), h = dib.Height(), bits = dib.BitCount();
    Magick::Image image(Magick::Geometry((unsigned)w, (unsigned)h), Magick::Color("black"));
    image.quiet(true);
    // modifyImage gives this Magick::Image its own copy before the raw Image is written directly.
    image.modifyImage();
    Image *im = image.image();
    if (bits <= 8) {
        const int colors = fullTable ? 1 << bits : qMax(1, dib.ColorCount());
        if (!AllocateImageColormap(im, (unsigned long)colors))
            throw Magick::ErrorResourceLimit("colour table");
        for (int i = 0; i < colors; ++i) {
            const QRgb c = dib.Color(i);
            im->colormap[i].red = ScaleCharToQuantum(qRed(c));
            im->colormap[i].green = ScaleCharToQuantum(qGreen(c));
            im->colormap[i].blue = ScaleCharToQuantum(qBlue(c));
            im->colormap[i].opacity = OpaqueOpacity;
        }
    } else {
        // The black canvas starts as a palette picture; its pixels are ours now.
        image.classType(MagickLib::DirectClass);
        // Fetched again because changing the class may change the underlying Image.
        im = image.image();
    }
    TMagickErrors errors;
    for (int y = 0; y < h; ++y) {
        PixelPacket *q = SetImagePixelsEx(im, 0, y, (unsigned long)w, 1, &errors.info);
        if (!q)
            throw Magick::ErrorResourceLimit("pixel cache");
        const uchar *row = dib.Row(y);
        if (bits <= 8) {
            IndexPacket *indexes = AccessMutableIndexes(im);
            const unsigned colors = unsigned(qMax(1, dib.ColorCount()));
            for (int x = 0; x < w; ++x) {
                unsigned v = DibIndexAt(row, x, bits);
                // The clamp keeps colormap[v] inside the table allocated above.
                if (v >= colors)
                    v = 0; // an index past the table: the DIB came from outside
                indexes[x] = IndexPacket(v);
                q[x] = im->colormap[v];
            }
        } else {
            for (int x = 0; x < w; ++x) {
                // DIB pixels are stored blue, green, red.
                const uchar *p = row + qsizetype(x) * 3;
                q[x].blue = ScaleCharToQuantum(p[0]);
                q[x].green = ScaleCharToQuantum(p[1]);
                q[x].red = ScaleCharToQuantum(p[2]);
                q[x].opacity = OpaqueOpacity;
            }
        }
        // Each row is written back as soon as it is filled; a failed write throws like a failed
        // allocation.
        if (!SyncImagePixelsEx(im, &errors.info))
            throw Magick::ErrorResourceLimit("pixel cache");
    }
    // The canvas started out black, which GraphicsMagick noted as grey and
    // monochrome; operations trust those notes, so they must be true of our
    // pixels: only a black and white table is.
    const bool blackWhite = bits == 1 && dib.ColorCount() == 2 &&
                            ((dib.Color(0) == qRgb(0, 0, 0) && dib.Color(1) == qRgb(255, 255, 255)) ||
                             (dib.Color(0) == qRgb(255, 255, 255) && dib.Color(1) == qRgb(0, 0, 0)));
    // Only an exact black and white pair of colours keeps these flags set; any other table clears
    // them.
    im->is_grayscale = blackWhite ? MagickTrue : MagickFalse;
    im->is_monochrome = blackWhite ? MagickTrue : MagickFalse;
    return image;
}

// Three outcomes: a palette DIB from the colour map, 1-bit from grey of depth 1, or 8-bit grey or
// 24-bit BGR read through DispatchImage. A targetBits of 24 forces 24-bit.
TPackedDib MagickToDib(const Magick::Image &image, int targetBits)
{
    const Image *im = image.constImage();
    const int w = int(im->columns), h = int(im->rows);
    if (!ImgSizeAllowed(w, h))
        return {};
    TMagickErrors errors;
    const bool palette = targetBits != 24 && im->storage_class == PseudoClass && im->colors > 0 &&
                         im->colors <= 256 && im->colormap;
    if (palette) {
        // For example, 2 colours with targetBits 8 give an 8-bit DIB whose table holds just two
        // entries.
        int bits = BitsForColors(im->colors);
        if (targetBits > bits && targetBits <= 8)
            bits = targetBits;
        TPackedDib dib = TPackedDib::Create(w, h, bits, int(im->colors));
        if (dib.IsNull())
            return {};
        for (unsigned long i = 0; i < im->colors; ++i) {
            const PixelPacket &c = im->colormap[i];
            dib.SetColor(int(i),
                         qRgb(ScaleQuantumToChar(c.red), ScaleQuantumToChar(c.green), ScaleQuantumToChar(c.blue)));
        }
        for (int y = 0; y < h; ++y) {
            const PixelPacket *p = AcquireImagePixels(im, 0, y, (unsigned long)w, 1, &errors.info);
            const IndexPacket *indexes = p ? AccessImmutableIndexes(im) : nullptr;
            if (!indexes)
                return {};
            uchar *row = dib.Row(y);
            std::memset(row, 0, size_t(dib.Stride()));
            for (int x = 0; x < w; ++x) {
                const unsigned v = indexes[x];
                // An index past the colour map is written as 0 so the DIB only holds valid
                // indexes.
                SetDibIndexAt(row, x, bits, v < im->colors ? v : 0);
            }
        }
        return dib;
    }
    const bool grey = targetBits != 24 && (im->is_grayscale || im->colorspace == GRAYColorspace);
    if (grey && im->depth == 1)
        return BilevelToDib(im);
    TPackedDib dib = TPackedDib::Create(w, h, grey ? 8 : 24, grey ? 256 : 0);
    if (dib.IsNull())
        return {};
    if (grey) {
        for (int i = 0; i < 256; ++i)
            dib.SetColor(i, qRgb(i, i, i));
    }
    const char *map = grey ? "I" : "BGR";
    for (int y = 0; y < h; ++y) {
        uchar *row = dib.Row(y);
        const qsizetype used = grey ? w : qsizetype(w) * 3;
        // Only the padding past the pixel bytes is zeroed. For example, w = 5 at 24 bits uses 15
        // bytes; with a stride of 16, one byte is cleared.
        std::memset(row + used, 0, size_t(dib.Stride() - used));
        if (!DispatchImage(im, 0, y, (unsigned long)w, 1, map, CharPixel, row, &errors.info))
            return {};
    }
    return dib;
}
