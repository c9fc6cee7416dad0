#pragma once

#include "imagekit/PackedDib.h"

#include <QByteArray>
#include <QRect>
#include <QRgb>
#include <QString>

#include <memory>

class QPainter;

// The imaging toolkit the program calls: our own layer over GraphicsMagick
// (and our decoders for GEM IMG and FlashPix). Pictures travel as packed DIBs
// (see PackedDib.h); a handle owns one picture and, for multi-page files, the
// file's bytes to decode its other pages from.
//
// Errors: the layer never throws. A function that can fail answers bool,
// true for success; one that makes a picture answers a TImgPtr, empty on
// failure. Either way its last parameter `error`, when given, receives a
// short reason on failure (for logs and tests: the windows show their own
// texts). Where callers tell failures apart, a kind comes beside it
// (TImgPing, TJpegDibError). Rectangles are inclusive, in picture pixels
// from the top left.
// Pictures come upright: a JPEG or TIFF page is turned as its EXIF
// orientation says, and sizes are those of the upright picture.
//
// Threads: any function may run on any thread, and different handles may be
// used on different threads at once (pictures decode on the loader thread
// while the user-interface thread draws others); one handle is used by one
// thread at a time.

struct TImgImage;
struct TImgCloser {
    void operator()(TImgImage *image) const;
};
// The owner of a picture handle: every function making a picture answers
// one, and the handle is freed with it.
using TImgPtr = std::unique_ptr<TImgImage, TImgCloser>;
// A handle borrowed from its owner for one call; none: nullptr.
using TImgHandle = TImgImage *;

struct TImgWriter;
struct TImgWriterCloser {
    void operator()(TImgWriter *writer) const;
};
using TImgWriterPtr = std::unique_ptr<TImgWriter, TImgWriterCloser>;

// Initialises the toolkit (GraphicsMagick once per process, with our
// resource limits). True when it is ready.
bool ImgInit(QString *error = nullptr);
// The end of the program's use. GraphicsMagick cannot be initialised again
// once torn down, so it stays until the process ends and frees itself then;
// there is nothing else to release.
void ImgShutdown();

// Opens a picture held in memory: finds its format (by content, the
// extension helping only for formats without a signature) and reads its
// headers. None when the bytes are not a picture we read.
TImgPtr ImgOpenMem(const QByteArray &data, const QString &extension = QString(), QString *error = nullptr);
// Decodes the current page of an opened picture.
bool ImgLoad(TImgHandle image, QString *error = nullptr);

// What a picture held in memory declares, read from its headers without
// decoding its pixels (GraphicsMagick's ping, the JPEG header), so a huge
// picture costs nothing: its size, the bits per pixel its DIB would have,
// and its pages. GEM IMG and FlashPix, which have no header reader, are
// decoded.
struct TImgInfo {
    int width = 0;
    int height = 0;
    int bits = 0;
    int pages = 0;
};
enum class TImgPing {
    Ok,
    NotPicture, // not a format we read, as ImgOpenMem refuses it
    Unreadable, // the headers cannot be read, or the size is beyond the limits
};
TImgPing ImgPingMem(const QByteArray &data, const QString &extension, TImgInfo &info);

// A picture held in memory reduced to width × height while it is read, for
// thumbnails: PNG files and the first page of TIFF files go row band by row
// band into a box filter (the one BoxFilterDib applies to a decoded picture),
// so the picture is never held whole whatever its size; the first frame of a
// GIF file is decoded into a pixel cache on disk and its rows read back into
// the same filter. The result has 24 bits. None for other formats, for a size that is not a reduction in both
// directions, and when the file cannot be read that way.
TImgPtr ImgReduceMem(const QByteArray &data, const QString &extension, int width, int height,
                     QString *error = nullptr);
// Whether ImgReduceMem reads the format of these bytes.
bool ImgCanReduceMem(const QByteArray &data, const QString &extension);
// Whether ImgReduceMem writes the decoded pixels of these bytes to the disk
// while it reads them (a GIF frame's cache, removed afterwards).
bool ImgReduceMemUsesDisk(const QByteArray &data, const QString &extension);

// How many pages were decoded whole (and of those, by GraphicsMagick, whose
// pixel cache costs 8 to 10 bytes a pixel beside the DIB) and how many
// pictures were read reduced since the process began: the path a picture
// took, for tests.
struct TImgDecodeCounts {
    qint64 whole = 0;
    qint64 magick = 0;
    qint64 reduced = 0;
};
TImgDecodeCounts ImgDecodeCounts();

// Decodes a JPEG file straight into a packed DIB (24 bits, or 8 bits with a
// grey colour table). With a wanted size it decodes at 1/2, 1/4 or 1/8 scale
// when that still covers the size. On failure `kind`, when given, says why:
enum TJpegDibError { kJpegNotJpeg = 1, kJpegCorrupt = 2, kJpegTooLarge = 3 };
bool JPEG_from_mem_to_dib(QByteArray &dib, const char *data, qint64 size, int wantWidth = 0, int wantHeight = 0,
                          TJpegDibError *kind = nullptr, QString *error = nullptr);
// A handle owning a packed DIB (1, 4, 8 or 24 bits, uncompressed). None when
// the DIB is not well formed.
TImgPtr ImgFromDIB(QByteArray dib, QString *error = nullptr);

bool ImgPageCount(TImgHandle image, int &count, QString *error = nullptr);
// Decodes page `page` (0-based) and makes it current; on failure the current
// page stays.
bool ImgSetPage(TImgHandle image, int page, QString *error = nullptr);
bool ImgGetPage(TImgHandle image, int &page, QString *error = nullptr);

// The packed DIB of the current page; none before ImgLoad. Valid until the
// handle changes.
const TBitmapInfoHeader *ImgGetDIBPtr(TImgHandle image);

// The copy option asking for smoothing (24-bit pictures).
constexpr int kImgCopySmooth = 4;
// A new handle with `source` (the whole picture when none) scaled to width
// × height.
TImgPtr ImgCopy(TImgHandle image, int width, int height, const QRect *source, int option, QString *error = nullptr);
// Draws `source` (the whole picture when none) into `dest`, scaling.
bool ImgDrawImage(TImgHandle image, QPainter &painter, const QRect &dest, const QRect *source,
                  QString *error = nullptr);

// A new handle rotated clockwise by hundredths of a degree (0..35999).
TImgPtr ImgRotate(TImgHandle image, int hundredths, QRgb background, QString *error = nullptr);
bool ImgMirror(TImgHandle image, bool flipRows, bool flipColumns, QString *error = nullptr);
// Adds `amount` (-255..255) to every channel.
bool ImgBrightness(TImgHandle image, int amount, QString *error = nullptr);
// Contrast -100..100 on the channels of `channelMask` (4 red, 2 green, 1 blue).
bool ImgContrast(TImgHandle image, int amount, int channelMask, QString *error = nullptr);
// Gamma in tenths, 10 to 50.
bool ImgGamma(TImgHandle image, int tenths, QString *error = nullptr);
bool ImgInvert(TImgHandle image, QString *error = nullptr);
// One of the filters of DibEffects.h (TImgFilterKind). The result has 24 bits.
bool ImgFilter(TImgHandle image, int filter, QString *error = nullptr);
// New handles at more (4, 8, 24) or fewer (4, 8) bits per pixel.
TImgPtr ImgIncreaseColors(TImgHandle image, int bits, QString *error = nullptr);
TImgPtr ImgReduceColors(TImgHandle image, int bits, int flags, QString *error = nullptr);

// Encoding to a file in memory: begin with the format name ("bmp", "dcx",
// "gif", "jpg", "png", "tif") and the header of a packed DIB (its colour
// table follows it), hand over the rows bottom-up in one or more blocks, and
// end to get the file. Begin gives none for a format without a writer; End
// takes the writer and frees it in every case.
TImgWriterPtr ImgXBeginWriteMem(const QString &format, const TBitmapInfoHeader *header, QString *error = nullptr);
bool ImgXWriteBlock(TImgWriter *writer, int rows, const uchar *bits, QString *error = nullptr);
bool ImgXEndWriteMem(TImgWriterPtr writer, QByteArray &file, QString *error = nullptr);
