#pragma once

#include "imagekit/ImageKit.h"
#include "imagekit/ImageStretch.h"
#include "pictures/ImageWant.h"
#include "pictures/PictureErrors.h"

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class IFSItem;
class QPainter;

// The program's in-memory picture: one toolkit handle with its size, depth
// and pages, loaded from any item (disk or stealth drive), copied, edited,
// drawn and saved. Used by one thread at a time; made on the loader thread
// and handed to the user-interface thread.
class TQvImage {
public:
    using TChangeListener = std::function<void(TQvImage *image)>;

    // An empty picture, until LoadFromItem.
    TQvImage() = default;
    // `rect` of `source` scaled to `size`; the smoothing `option`
    // (kImgCopySmooth) applies to 24-bit sources only. A plain Exception
    // "Unable to copy image" when no copy can be made.
    TQvImage(const TQvImage &source, int option, const QSize &size, const QRect &rect);
    ~TQvImage();
    TQvImage(const TQvImage &) = delete;
    TQvImage &operator=(const TQvImage &) = delete;

    // The toolkit handle for a file's content: JPEG files by their file type
    // (straight to a DIB), everything else by its content. None when the
    // bytes are not a picture we read.
    static TImgPtr DecodeBytes(const QByteArray &content, int fileType, const QString &extension);
    static TImgPtr DecodeBytes(const QByteArray &content, IFSItem *item);
    // The same for a picture wanted at about wantW × wantH only: a JPEG file
    // decodes at the smallest DCT scale that still covers that size.
    static TImgPtr DecodeBytes(const QByteArray &content, int fileType, const QString &extension, int wantW,
                               int wantH);
    // The item's row of the file-type table; without an icon manager (the
    // command-line tool) the extension's row says the same.
    static int FileTypeOf(IFSItem *item);
    static bool IsJpegFileType(int fileType);

    // The item's whole content, read through its stream. Plain exception
    // "Failed open" when it is too large to be a picture we decode.
    static QByteArray ReadContent(IFSItem *item);

    // Reads the item's whole content and decodes it. Plain exceptions
    // "Failed open" (not a picture we read) and "Failed load" (its pixels
    // cannot be decoded); the item's own errors when it cannot be read.
    void LoadFromItem(IFSItem *item);
    // The same for a picture shown as `want` says: a JPEG file decodes at
    // the smallest DCT scale that still covers the size shown, a PNG, TIFF
    // or GIF file is reduced to that size while it is read (its first page
    // only; never a GIF of a stealth drive, whose pixels would reach the
    // disk), and everything else decodes whole. A whole `want` is the
    // plain load.
    void LoadFromItem(IFSItem *item, const TImageWant &want);

    // A copy of the whole picture, counted as one of WholePictureCount.
    std::unique_ptr<TQvImage> Clone() const;
    // The whole picture at the size CalcStretch gives for the area.
    std::unique_ptr<TQvImage> StretchCopy(int areaWidth, int areaHeight, double zoom, TImageStretch style) const;

    void Draw(QPainter &canvas, const QRect &dest) const;
    void DrawPart(QPainter &canvas, const QRect &dest, const QRect &source) const;

    // Only a page other than the current one and below PageCount; nothing
    // happens when it cannot be decoded.
    void SetPage(int page);

    // Editing; each success tells the change listener.
    // Hundredths of a degree, -35999..35999, clockwise.
    void Rotate(int angle, const QColor &background);
    // 0 left-right, 1 upside down, 2 both; other modes change nothing.
    void Mirror(int mode);
    void Brightness(int amount);
    // Channel index 0..4: red, green, blue, all, green.
    void Contrast(int amount, int channelIndex);
    // Tenths; a negative value inverts, corrects by its absolute value and
    // inverts back.
    void Gamma(int value);
    // 0 Sharpen, 1 LaPlacan Sharp, 2 Blur, 3 Emboss, 4 Despeckle.
    void Filter(int index);
    // 0, 1, 2: 4, 8, 24 bits per pixel.
    void SetColorDepth(int index);
    void Crop(const QRect &rect);

    // Writes the picture in the format of the path's extension through the
    // file-system registry (disk or stealth drive).
    void SaveToFile(const QString &path);

    // At most one listener; an empty one clears it.
    void SetChangeListener(TChangeListener listener);

    // The packed DIB of the picture, valid until the next change.
    const TBitmapInfoHeader *DIBHeader() const;
    const uchar *DIBBits() const;

    // Pictures held at their full size in the process: read by LoadFromItem
    // (and kept through edits) or cloned whole. The windows keep it at two
    // (see preview.md); scaled copies and thumbnails are not counted.
    static int WholePictureCount();

    // Borrowed: the picture keeps owning it.
    TImgHandle Handle() const { return m_handle.get(); }
    int Width() const { return m_width; }
    // The picture's own size: larger than Width × Height when it was read
    // reduced (and in its copies), the same otherwise.
    int SourceWidth() const { return m_sourceWidth > 0 ? m_sourceWidth : m_width; }
    int SourceHeight() const { return m_sourceHeight > 0 ? m_sourceHeight : m_height; }
    // Whether the pixels held are enough for `want`: the whole picture for
    // a whole want, else at least the size shown in each side.
    bool Covers(const TImageWant &want) const;
    int Height() const { return m_height; }
    int BitCount() const { return m_bitCount; }
    int Page() const { return m_page; }
    int PageCount() const { return m_pageCount; }
    const QString &FileName() const { return m_fileName; }

private:
    // Takes a new handle from an edit: the old one is freed.
    void ReplaceHandle(TImgPtr handle);
    void RefreshInfo();
    void Changed();
    void SetWhole(bool whole);

    TImgPtr m_handle;
    int m_width = 0;
    int m_height = 0;
    // The size read from the file when the pixels held are fewer; 0 else.
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    int m_bitCount = 0;
    TChangeListener m_onChange;
    int m_page = 0;
    int m_pageCount = 1;
    QString m_fileName;
    bool m_whole = false;
};
