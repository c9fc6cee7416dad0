/*
 * Wraps one toolkit image handle as the program's picture. LoadFromItem reads an item's bytes,
 * takes a reduced decode when the want allows one, loads the pixels, and caches the width, height,
 * depth and page count through RefreshInfo. Each edit works on the handle, either in place or
 * through ReplaceHandle when the toolkit returns a new handle. Changed then clears the stored
 * source size and calls the single listener. SetWhole keeps a process-wide atomic count of
 * pictures held at full size, and the destructor takes each one out of it. SaveToFile encodes the
 * DIB in memory and writes it through the file-system registry.
 */
#include "pictures/QvImage.h"

#include "filesys/FSItem.h"
#include "filesys/FileSystem.h"
#include "base/FileTypes.h"
#include "imagekit/DibEffects.h"
#include "imagekit/ResourceLimits.h"
#include "pictures/PictureErrors.h"

#include <QFileInfo>

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// Contrast channel masks by index: red, green, blue, all, green.
constexpr int kContrastMasks[] = {4, 2, 1, 7, 2};
// Toolkit filters by the program's filter index.
constexpr int kFilters[] = {kFilterSharpen, kFilterLaplacian, kFilterBlur, kFilterEmboss, kFilterDespeckle};
constexpr int kDepthBits[] = {4, 8, 24};
// ImgReduceColors flags the program passes.
constexpr int kReduceFlags = kReduceDither;

// The number of TQvImage objects whose m_whole is true; only SetWhole changes it, once per change
// of that flag.
std::atomic<int> g_wholePictures{0};

} // namespace

TQvImage::TQvImage(const TQvImage &source, int option, const QSize &size, const QRect &rect)
    : m_fileName(source.m_fileName)
{
    // Only a 24-bit source gets the smoothing option; every other depth is copied with option 0.
    m_handle = ImgCopy(source.m_handle.get(), size.width(), size.height(), &rect, source.m_bitCount == 24 ? option : 0);
    if (!m_handle)
        throw Exception(QStringLiteral("Unable to copy image"));
    RefreshInfo();
    // A copy of the whole picture stands for the same picture.
    if (rect == QRect(0, 0, source.m_width, source.m_height) &&
        (source.SourceWidth() != m_width || source.SourceHeight() != m_height)) {
        // Example: a source decoded to 1000×750 from a 4000×3000 file, copied whole to 500×375,
        // keeps 4000×3000 as its source size. A whole copy whose size already equals the source's
        // own size sets nothing.
        m_sourceWidth = source.SourceWidth();
        m_sourceHeight = source.SourceHeight();
    }
}

TQvImage::~TQvImage()
{
    // Leaves the whole-picture count before the handle goes.
    SetWhole(false);
    m_handle.reset();
    m_fileName.clear();
}

bool TQvImage::IsJpegFileType(int fileType)
{
    // A type counts as JPEG when it lies in the image range and its row's description is exactly
    // "JPEG".
    return fileType >= kFirstImageFileType && fileType <= kLastImageFileType &&
           std::strcmp(FileExtentionInfo(fileType).Description, "JPEG") == 0;
}

int TQvImage::FileTypeOf(IFSItem *item)
{
    // The item's own type wins; only kNonImageFileType falls back to the row for the file's
    // extension.
    const int fileType = item->GetFileType();
    if (fileType != kNonImageFileType)
        return fileType;
    return FileTypeOfExtension(QFileInfo(item->GetFileName()).suffix());
}

TImgPtr TQvImage::DecodeBytes(const QByteArray &content, int fileType, const QString &extension)
{
    return DecodeBytes(content, fileType, extension, 0, 0);
}

TImgPtr TQvImage::DecodeBytes(const QByteArray &content, int fileType, const QString &extension, int wantW,
                              int wantH)
{
    if (IsJpegFileType(fileType)) {
        QByteArray dib;
        // If the decoder leaves the reason unset, the failure counts as a broken JPEG, not as a
        // file that is some other format.
        TJpegDibError why = kJpegCorrupt;
        if (JPEG_from_mem_to_dib(dib, content.constData(), content.size(), wantW, wantH, &why))
            return ImgFromDIB(std::move(dib));
        // Only a file that is not JPEG inside (a PNG saved as .jpg, say) is
        // given to the other decoders; a broken JPEG stays broken.
        if (why != kJpegNotJpeg)
            return {};
    }
    // Non-JPEG types, and JPEG-typed bytes found not to be JPEG, go to the content-based decoder
    // with the extension passed along.
    return ImgOpenMem(content, extension);
}

TImgPtr TQvImage::DecodeBytes(const QByteArray &content, IFSItem *item)
{
    return DecodeBytes(content, FileTypeOf(item), QFileInfo(item->GetFileName()).suffix());
}

QByteArray TQvImage::ReadContent(IFSItem *item)
{
    TStreamPtr stream = item->OpenStream(smRead);
    const qint64 size = stream->Size();
    // Checked before the whole content is allocated in one buffer.
    if (!ImgFileSizeAllowed(size))
        throw Exception(QStringLiteral("Failed open"));
    QByteArray content(qsizetype(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = stream->Read(content.data() + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    // A stream that ends early gives shorter content here rather than an error; the decoders then
    // judge the bytes.
    content.truncate(qsizetype(got));
    return content;
}

void TQvImage::LoadFromItem(IFSItem *item) { LoadFromItem(item, TImageWant()); }

void TQvImage::LoadFromItem(IFSItem *item, const TImageWant &want)
{
    m_fileName = item->GetPath();
    m_handle.reset();
    SetWhole(false);
    // Reset before reading, so a throw below leaves an empty picture that is not counted whole.
    m_sourceWidth = m_sourceHeight = 0;
    const QByteArray content = ReadContent(item);
    const int fileType = FileTypeOf(item);
    const QString extension = QFileInfo(item->GetFileName()).suffix();
    TImgInfo info;
    TImgPtr handle;
    bool reduced = false;
    // A whole want, or a file whose header cannot be read, goes straight to the full decode below.
    if (!want.Whole() && ImgPingMem(content, extension, info) == TImgPing::Ok) {
        const QSize size = WantedPictureSize(want, info.width, info.height);
        // A JPEG is scaled when either side shrinks. Other formats need both sides smaller and a
        // reducer for the format, and an item on a file system other than 0 refuses reducers that
        // use the disk.
        if (size.width() < info.width || size.height() < info.height) {
            if (IsJpegFileType(fileType)) {
                handle = DecodeBytes(content, fileType, extension, size.width(), size.height());
                reduced = bool(handle);
            } else if (size.width() < info.width && size.height() < info.height &&
                       ImgCanReduceMem(content, extension) &&
                       !(item->GetFileSystemId() != 0 && ImgReduceMemUsesDisk(content, extension))) {
                handle = ImgReduceMem(content, extension, size.width(), size.height());
                reduced = bool(handle);
            }
        }
    }
    // A reduced decode that failed falls back to the full decode.
    if (!handle)
        handle = DecodeBytes(content, fileType, extension);
    if (!handle)
        throw Exception(QStringLiteral("Failed open"));
    if (!ImgLoad(handle.get()))
        throw Exception(QStringLiteral("Failed load"));
    m_handle = std::move(handle);
    int count = 1;
    // When the page count cannot be read, the picture has one page.
    m_pageCount = ImgPageCount(m_handle.get(), count) ? count : 1;
    m_page = 0;
    RefreshInfo();
    // Example: a 4000×3000 JPEG wanted at 1000×750 that decodes to 1000×750 records 4000×3000 as
    // its source size and is not counted whole. A reduced decode that comes out at full size
    // counts as whole.
    if (reduced && (m_width != info.width || m_height != info.height)) {
        m_sourceWidth = info.width;
        m_sourceHeight = info.height;
    } else {
        SetWhole(true);
    }
}

bool TQvImage::Covers(const TImageWant &want) const
{
    if (!m_handle)
        return false;
    // The want is sized against the full source size, so a reduced picture covers only when its
    // held pixels reach the shown size in both sides.
    const QSize size = WantedPictureSize(want, SourceWidth(), SourceHeight());
    return m_width >= size.width() && m_height >= size.height();
}

std::unique_ptr<TQvImage> TQvImage::Clone() const
{
    auto copy = std::make_unique<TQvImage>(*this, kImgCopySmooth, QSize(m_width, m_height),
                                           QRect(0, 0, m_width, m_height));
    // The clone is counted only when this picture holds every pixel of its file.
    copy->SetWhole(m_sourceWidth == 0);
    return copy;
}

int TQvImage::WholePictureCount()
{
    return g_wholePictures;
}

void TQvImage::SetWhole(bool whole)
{
    // Returns early when the flag is unchanged, so the counter moves once per change.
    if (whole == m_whole)
        return;
    m_whole = whole;
    g_wholePictures += whole ? 1 : -1;
}

std::unique_ptr<TQvImage> TQvImage::StretchCopy(int areaWidth, int areaHeight, double zoom,
                                                TImageStretch style) const
{
    int w = 0, h = 0;
    // CalcStretch gives the target size; the copy is always scaled from the whole picture.
    CalcStretch(style, m_width, m_height, areaWidth, areaHeight, zoom, w, h);
    return std::make_unique<TQvImage>(*this, kImgCopySmooth, QSize(w, h), QRect(0, 0, m_width, m_height));
}

void TQvImage::Draw(QPainter &canvas, const QRect &dest) const
{
    ImgDrawImage(m_handle.get(), canvas, dest, nullptr);
}

void TQvImage::DrawPart(QPainter &canvas, const QRect &dest, const QRect &source) const
{
    ImgDrawImage(m_handle.get(), canvas, dest, &source);
}

void TQvImage::SetPage(int page)
{
    if (page == m_page || page >= m_pageCount)
        return;
    if (ImgSetPage(m_handle.get(), page)) {
        m_page = page;
        // Pages may differ in size and depth.
        RefreshInfo();
    }
}

void TQvImage::Rotate(int angle, const QColor &background)
{
    // Example: -9000 becomes 27000 before the toolkit sees it, so the toolkit only gets 0..35999.
    if (angle < -35999 || angle > 35999)
        throw EImageError(QStringLiteral("Invalid rotate value."));
    if (angle < 0)
        angle += 36000;
    TImgPtr rotated = ImgRotate(m_handle.get(), angle, background.rgb());
    if (!rotated)
        throw EImageError(QStringLiteral("Unable to rotate image."));
    // ImgRotate returns a new handle; ReplaceHandle frees the old one and rereads the pages and
    // sizes.
    ReplaceHandle(std::move(rotated));
    Changed();
}

void TQvImage::Mirror(int mode)
{
    // Mode 0 flips columns only, 1 rows only, 2 both; any other mode passes false for both.
    const bool rows = mode == 1 || mode == 2;
    const bool columns = mode == 0 || mode == 2;
    if (!ImgMirror(m_handle.get(), rows, columns))
        throw EImageError(QStringLiteral("Unable to mirror image."));
    RefreshInfo();
    Changed();
}

void TQvImage::Brightness(int amount)
{
    if (!ImgBrightness(m_handle.get(), amount))
        throw EImageError(QStringLiteral("Unable to Bright/Darken image."));
    RefreshInfo();
    Changed();
}

void TQvImage::Contrast(int amount, int channelIndex)
{
    // An out-of-range index is checked before the table lookup and raises the same error as a
    // failed edit.
    if (channelIndex < 0 || channelIndex >= int(std::size(kContrastMasks)) ||
        !ImgContrast(m_handle.get(), amount, kContrastMasks[channelIndex]))
        throw EImageError(QStringLiteral("Unable to Gamma Correct image."));
    RefreshInfo();
    Changed();
}

void TQvImage::Gamma(int value)
{
    const QString failed = QStringLiteral("Unable to Gamma Correct image.");
    // Borrowed handle; each gamma step edits the pixels in place.
    TImgHandle handle = m_handle.get();
    if (value >= 0) {
        if (!ImgGamma(handle, value))
            throw EImageError(failed);
    } else {
        if (!ImgInvert(handle))
            throw EImageError(failed);
        if (!ImgGamma(handle, -value)) {
            // Undo the first inversion so that a failed edit leaves the
            // picture as it was.
            ImgInvert(handle);
            throw EImageError(failed);
        }
        if (!ImgInvert(handle))
            throw EImageError(failed);
    }
    RefreshInfo();
    Changed();
}

void TQvImage::Filter(int index)
{
    if (index < 0 || index >= int(std::size(kFilters)) || !ImgFilter(m_handle.get(), kFilters[index]))
        throw EImageError(QStringLiteral("Unable to Filter image."));
    RefreshInfo();
    Changed();
}

void TQvImage::SetColorDepth(int index)
{
    const QString failed = QStringLiteral("Unable to change bit-depth of image.");
    if (index < 0 || index >= int(std::size(kDepthBits)))
        throw EImageError(failed);
    const int bits = kDepthBits[index];
    // Example: index 1 on an 8-bit picture returns here. On a 24-bit picture it reduces with
    // dithering, and index 2 on a 4-bit picture increases the colours.
    if (m_handle && bits == m_bitCount)
        return;
    TImgPtr changed = bits > m_bitCount ? ImgIncreaseColors(m_handle.get(), bits)
                                        : ImgReduceColors(m_handle.get(), bits, kReduceFlags);
    if (!changed)
        throw EImageError(failed);
    ReplaceHandle(std::move(changed));
    Changed();
}

void TQvImage::Crop(const QRect &rect)
{
    // QRect's right and bottom are inclusive: for a 100-wide picture, right may be at most 99.
    if (rect.left() < 0 || rect.top() < 0 || rect.right() >= m_width || rect.bottom() >= m_height ||
        rect.right() < rect.left() || rect.bottom() < rect.top())
        throw EImageError(QStringLiteral("Invalid Crop Rect."));
    // Copied at the rectangle's own size with option 0: an unscaled cut-out.
    TImgPtr cropped = ImgCopy(m_handle.get(), rect.width(), rect.height(), &rect, 0);
    if (!cropped)
        throw EImageError(QStringLiteral("Unable to Crop image."));
    ReplaceHandle(std::move(cropped));
    Changed();
}

void TQvImage::SaveToFile(const QString &path)
{
    // One exception object is thrown from every failure path.
    const EImageError failed(QStringLiteral("Can not save image."));
    // Lowercase extension, with "jpeg" and "tiff" mapped to "jpg" and "tif".
    QString format = QFileInfo(path).suffix().toLower();
    if (format == QLatin1String("jpeg"))
        format = QStringLiteral("jpg");
    else if (format == QLatin1String("tiff"))
        format = QStringLiteral("tif");

    TImgWriterPtr writer = ImgXBeginWriteMem(format, DIBHeader());
    if (!writer)
        throw failed;
    QByteArray file;
    const bool written = ImgXWriteBlock(writer.get(), DIBHeader()->biHeight, DIBBits());
    // The writer is ended even after a failed block write, which hands it back; either failure
    // raises.
    if (!ImgXEndWriteMem(std::move(writer), file) || !written)
        throw failed;

    TFileSystem *registry = TFileSystem::Instance();
    if (!registry)
        throw failed;
    try {
        TStreamPtr stream = registry->OpenStream(path, smWrite);
        if (!stream)
            throw failed;
        stream->WriteBuffer(file.constData(), file.size());
        stream->Commit();
    } catch (const Exception &) {
        throw failed;
    }
}

void TQvImage::SetChangeListener(TChangeListener listener)
{
    // Setting a listener while one is held raises; an empty listener is always accepted and clears
    // it.
    if (listener && m_onChange)
        throw EImageError(QStringLiteral("Image already has a control."));
    m_onChange = std::move(listener);
}

const TBitmapInfoHeader *TQvImage::DIBHeader() const
{
    return ImgGetDIBPtr(m_handle.get());
}

const uchar *TQvImage::DIBBits() const
{
    const TBitmapInfoHeader *h = DIBHeader();
    if (!h)
        return nullptr;
    const int colors = TPackedDib::ColorsFor(h->biBitCount, h->biClrUsed);
    // The pixels follow the header and a colour table of 4 bytes per entry, whose count ColorsFor
    // derives from the bit count and biClrUsed.
    return reinterpret_cast<const uchar *>(h) + sizeof(TBitmapInfoHeader) + 4 * colors;
}

void TQvImage::ReplaceHandle(TImgPtr handle)
{
    m_handle = std::move(handle);
    int count = 1;
    m_pageCount = ImgPageCount(m_handle.get(), count) ? count : 1;
    // Takes the current page from the new handle.
    ImgGetPage(m_handle.get(), m_page);
    RefreshInfo();
}

void TQvImage::RefreshInfo()
{
    const TBitmapInfoHeader *h = DIBHeader();
    // Without a handle, all three values are zero.
    m_width = h ? h->biWidth : 0;
    m_height = h ? h->biHeight : 0;
    m_bitCount = h ? h->biBitCount : 0;
}

void TQvImage::Changed()
{
    // An edited picture is what it holds.
    m_sourceWidth = m_sourceHeight = 0;
    // The listener runs after the source size is cleared, so it sees the edited picture as
    // whole-sized.
    if (m_onChange)
        m_onChange(this);
}
