#include "pictures/QvMeta.h"

#include "filesys/FSErrors.h"
#include "filesys/FSItem.h"
#include "filesys/NSFileStream.h"
#include "pictures/QvImage.h"
#include "pictures/ThumbnailFilter.h"
#include "base/Crc32.h"
#include "base/FileTypes.h"
#include "imagekit/DibImage.h"
#include "imagekit/ExifOrientation.h"
#include "imagekit/ImageKit.h"
#include "imagekit/JpegDecoder.h"

#include <QFileInfo>
#include <QPainter>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// A thumbnail in a cache file larger than this is taken for damage.
constexpr qint64 kMaxThumbnailBytes = 64 * 1024 * 1024;
constexpr qint64 kKeyChunk = 1024 * 1024;

// A copy of the toolkit's picture.
TPackedDib CopyDib(const TBitmapInfoHeader *header)
{
    if (!header)
        return TPackedDib();
    const qint64 size = TPackedDib::SizeFor(*header);
    if (size < 0)
        return TPackedDib();
    return TPackedDib::FromBytes(QByteArray(reinterpret_cast<const char *>(header), qsizetype(size)));
}

// Above this many pixels a picture of fewer than 24 bits is reduced while it
// is read too (its thumbnail then has 24 bits, box-filtered); below it, it is
// decoded whole and its thumbnail keeps the nearest pixels and its colour table.
constexpr qint64 kWholeDecodePixels = qint64(2048) * 2048;

// The picture a thumbnail is made from, with what the whole picture is: its
// size, bits and pages (0 where the decoded picture says it).
struct TThumbnailSource {
    TImgPtr handle;
    int fullWidth = 0;
    int fullHeight = 0;
    int bits = 0;
    int pages = 0;
};

// Decodes the content for a thumbnail. A JPEG file decodes at the smallest
// DCT scale that still gives twice the thumbnail's size, which is what makes
// thumbnails of camera pictures cheap; its full size comes from its header.
// A PNG, TIFF or GIF file is reduced to the thumbnail's size as it is read,
// so a huge one costs no more memory than its thumbnail (its size, bits and
// pages come from its headers); one of fewer than 24 bits, every GIF among
// them, only when it is large. A GIF of a stealth drive is the exception:
// its reduced read would put its pixels on the disk, decrypted.
// Everything else decodes as the picture object decodes it.
TThumbnailSource DecodeForThumbnail(IFSItem *item, const QByteArray &content, int areaWidth, int areaHeight,
                                    TImageStretch style)
{
    TThumbnailSource source;
    const int fileType = item ? TQvImage::FileTypeOf(item) : kNonImageFileType;
    const QString extension = item ? QFileInfo(item->GetFileName()).suffix() : QString();
    int headerWidth = 0, headerHeight = 0;
    if (TQvImage::IsJpegFileType(fileType) && JpegImageSize(content, headerWidth, headerHeight) &&
        headerWidth > 0 && headerHeight > 0) {
        // The picture as it is shown: the decode turns it upright.
        if (OrientationSwapsSides(JpegOrientation(content)))
            std::swap(headerWidth, headerHeight);
        // Not ThumbnailSizeFor: the floor of one applies after doubling.
        int w = 0, h = 0;
        CalcStretch(style, headerWidth, headerHeight, areaWidth, areaHeight, w, h);
        source.handle =
            TQvImage::DecodeBytes(content, fileType, extension, std::max(1, 2 * w), std::max(1, 2 * h));
        if (source.handle) {
            source.fullWidth = headerWidth;
            source.fullHeight = headerHeight;
        }
        return source;
    }
    TImgInfo info;
    const bool inDrive = item && item->GetFileSystemId() != 0;
    if (ImgCanReduceMem(content, extension) && !(inDrive && ImgReduceMemUsesDisk(content, extension)) &&
        ImgPingMem(content, extension, info) == TImgPing::Ok &&
        (info.bits == 24 || qint64(info.width) * info.height > kWholeDecodePixels)) {
        const QSize size = ThumbnailSizeFor(style, info.width, info.height, areaWidth, areaHeight);
        if (size.width() < info.width && size.height() < info.height) {
            source.handle = ImgReduceMem(content, extension, size.width(), size.height());
            if (source.handle) {
                source.fullWidth = info.width;
                source.fullHeight = info.height;
                source.bits = info.bits;
                source.pages = info.pages;
                return source;
            }
            // What libpng, libtiff or the reduced GIF read refuses the whole-picture
            // decoders may still read.
        }
    }
    source.handle = TQvImage::DecodeBytes(content, fileType, extension);
    return source;
}

// NUL-terminated within the text limit, and valid UTF-8 up to the NUL.
bool SoundText(const char *field)
{
    const void *nul = std::memchr(field, 0, size_t(kQvMetaTextMax) + 1);
    if (!nul)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion; only the error flag is wanted.
    const QString text = utf8.decode(QByteArrayView(field, static_cast<const char *>(nul) - field));
    Q_UNUSED(text);
    return !utf8.hasError();
}

bool SoundBitCount(qint32 bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// What the record knows of the picture is forgotten, its texts kept: the
// next loader pass makes it again.
void ForgetPicture(TQvMetaBlock &b)
{
    b.Width = b.Height = b.BitCount = b.PageCount = 0;
    b.ThumbWidth = b.ThumbHeight = 0;
}

void PutText(char *field, const QByteArray &utf8)
{
    std::memset(field, 0, kQvMetaTextField);
    std::memcpy(field, utf8.constData(), size_t(std::min<qsizetype>(utf8.size(), kQvMetaTextMax)));
}

} // namespace

// ------------------------------------------------------------------ key

TQvMetaKey MetaKeyOf(const QByteArray &content)
{
    return {qint32(Crc32(content)), qint32(quint32(quint64(content.size())))};
}

TQvMetaKey MetaKeyOf(TStream &content)
{
    content.SetPosition(0);
    QByteArray chunk(kKeyChunk, Qt::Uninitialized);
    quint32 crc = 0;
    quint64 total = 0;
    for (;;) {
        const qint64 n = content.Read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        crc = Crc32Update(crc, chunk.constData(), n);
        total += quint64(n);
    }
    return {qint32(crc), qint32(quint32(total))};
}

bool SoundMetaBlock(const TQvMetaBlock &b)
{
    if (!SoundText(b.Description) || !SoundText(b.Collection) || !SoundText(b.CollectionName))
        return false;
    const bool noThumbnail = b.ThumbWidth == 0 && b.ThumbHeight == 0;
    if (b.Width == 0 && b.Height == 0 && b.BitCount == 0 && b.PageCount == 0)
        return noThumbnail; // texts only: nothing of the picture is known yet
    if (b.Width < 1 || b.Width > kQvMetaMaxSide || b.Height < 1 || b.Height > kQvMetaMaxSide)
        return false;
    if (!SoundBitCount(b.BitCount) || b.PageCount < 1 || b.PageCount > kQvMetaMaxPages)
        return false;
    return noThumbnail || (b.ThumbWidth >= 1 && b.ThumbWidth <= kQvMetaMaxThumbSide && b.ThumbHeight >= 1 &&
                           b.ThumbHeight <= kQvMetaMaxThumbSide);
}

QSize ThumbnailSizeFor(TImageStretch style, int fullWidth, int fullHeight, int areaWidth, int areaHeight)
{
    int w = 0, h = 0;
    // A record holds no thumbnail larger than this; neither is one made.
    areaWidth = std::min(areaWidth, kQvMetaMaxThumbSide);
    areaHeight = std::min(areaHeight, kQvMetaMaxThumbSide);
    CalcStretch(style, fullWidth, fullHeight, areaWidth, areaHeight, w, h);
    // A picture far wider than high still gets a line of a thumbnail.
    return QSize(std::max(w, 1), std::max(h, 1));
}

// ------------------------------------------------------------------ record

TQvMeta::TQvMeta(TIntf<IMetaStore> store, qint32 crc, qint32 length)
    : m_store(std::move(store)), m_crc(crc), m_length(length)
{
    // Alive before the file is read: a compaction then either sees the
    // record alive or has already deleted an empty file.
    if (m_store)
        m_store->RegisterAlive(m_crc, m_length);
    ReadRecord();
}

TQvMeta::TQvMeta(qint32 crc, qint32 length) : TQvMeta(SharedMetaStore(), crc, length) {}

TQvMeta::~TQvMeta()
{
    if (m_store)
        m_store->UnregisterAlive(m_crc, m_length);
}

void TQvMeta::ReadRecord()
{
    // No file yet, or a damaged one: the record starts from nothing, and the
    // loader makes it from the picture.
    ReadBlock(m_block, &m_readFailure);
}

TQvMeta::TBlockRead TQvMeta::ReadBlock(TQvMetaBlock &block, QString *failure)
{
    if (!m_store)
        return TBlockRead::Missing;
    try {
        TStreamPtr file = m_store->OpenCacheFile(m_crc, m_length, cfmRead);
        const qint64 fileSize = file->Size();
        TQvMetaBlock read{};
        TBitmapInfoHeader header{};
        auto fill = [&file](void *to, qint64 size) {
            qint64 got = 0;
            while (got < size) {
                const qint64 n = file->Read(static_cast<char *>(to) + got, size - got);
                if (n <= 0)
                    break;
                got += n;
            }
            return got == size;
        };
        if (!fill(&read, kQvMetaBlockSize) || !SoundMetaBlock(read))
            return TBlockRead::Damaged;
        if (!(read.Marks & kQvMetaUpright))
            ForgetPicture(read); // made before pictures were turned upright
        if (read.ThumbWidth != 0) {
            // The thumbnail the record names must be the one the file holds,
            // bottom-up and whole.
            const qint64 size = fill(&header, sizeof header) ? TPackedDib::SizeFor(header) : -1;
            if (size <= 0 || size > kMaxThumbnailBytes || size > fileSize - kQvMetaBlockSize ||
                header.biWidth != read.ThumbWidth || header.biHeight != read.ThumbHeight)
                return TBlockRead::Damaged;
        }
        block = read;
        return TBlockRead::Sound;
    } catch (const EFNoCacheFile &) {
        return TBlockRead::Missing;
    } catch (const Exception &e) {
        if (failure)
            *failure = e.Message();
        return TBlockRead::Unreadable;
    }
}

QString TQvMeta::ReadFailure() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_readFailure;
}

bool TQvMeta::ReloadTexts()
{
    TQvMetaBlock read;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        read = m_block;
    }
    // A save under way finishes first, so what is read is never older than it.
    {
        std::lock_guard<std::mutex> saving(m_saveMutex);
        // A damaged or unreadable file changes nothing.
        if (ReadBlock(read) != TBlockRead::Sound)
            return false;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        // The texts it could not read before are read now: saving loses
        // nothing of the user's any more.
        m_readFailure.clear();
        if (std::memcmp(read.Keywords, m_block.Keywords, sizeof read.Keywords) == 0 &&
            std::memcmp(read.Description, m_block.Description, sizeof read.Description) == 0 &&
            std::memcmp(read.Collection, m_block.Collection, sizeof read.Collection) == 0 &&
            std::memcmp(read.CollectionName, m_block.CollectionName, sizeof read.CollectionName) == 0)
            return false;
        // Only the user's texts: the thumbnail in memory stays in step with
        // the sizes this record already has.
        std::memcpy(m_block.Keywords, read.Keywords, sizeof m_block.Keywords);
        std::memcpy(m_block.Description, read.Description, sizeof m_block.Description);
        std::memcpy(m_block.Collection, read.Collection, sizeof m_block.Collection);
        std::memcpy(m_block.CollectionName, read.CollectionName, sizeof m_block.CollectionName);
    }
    Tell(mcText);
    return true;
}

void TQvMeta::SaveRecord(bool withThumbnail)
{
    if (!m_store)
        return;
    // The snapshot is taken once the save lock is held, so saves go out in
    // the order of the changes they carry.
    std::lock_guard<std::mutex> saving(m_saveMutex);
    TQvMetaBlock block;
    TPackedDib thumbnail;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        // What could not be read must not be overwritten by what is known.
        if (!m_readFailure.isEmpty())
            throw EFOpenError(m_readFailure);
        block = m_block;
        if (withThumbnail)
            thumbnail = m_thumbnail; // shares the bytes
    }
    TStreamPtr file;
    try {
        file = m_store->OpenCacheFile(m_crc, m_length, cfmReadWrite);
    } catch (const EFNoCacheFile &) {
        // Only a file that is not there is made; one that will not open in
        // place is never replaced.
        file = m_store->OpenCacheFile(m_crc, m_length, cfmCreate);
    }
    file->SetPosition(0);
    file->WriteBuffer(&block, kQvMetaBlockSize);
    // Right after the record. The file is not cut: the DIB's header tells
    // how much of it is ours.
    if (!thumbnail.IsNull())
        file->WriteBuffer(thumbnail.Bytes().constData(), TPackedDib::SizeFor(*thumbnail.Header()));
    file->Commit();
}

TPackedDib TQvMeta::LoadThumbnail()
{
    if (!m_store)
        throw EFOpenError(QStringLiteral("The record has no cache file"));
    TStreamPtr file = m_store->OpenCacheFile(m_crc, m_length, cfmRead);
    const qint64 fileSize = file->Size();
    if (fileSize <= kQvMetaBlockSize)
        return TPackedDib();
    TBitmapInfoHeader header{};
    file->SetPosition(kQvMetaBlockSize);
    const qint64 size =
        file->Read(&header, sizeof header) == qint64(sizeof header) ? TPackedDib::SizeFor(header) : -1;
    // A header that claims more than the file holds is damage, not a picture.
    if (size <= 0 || size > kMaxThumbnailBytes || size > fileSize - kQvMetaBlockSize)
        return TPackedDib();
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    std::memcpy(bytes.data(), &header, sizeof header);
    file->ReadBuffer(bytes.data() + sizeof header, size - qint64(sizeof header));
    return TPackedDib::FromBytes(std::move(bytes));
}

void TQvMeta::Tell(int change)
{
    std::vector<TChangeListener> listeners;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it)
            listeners.push_back(it->second);
    }
    for (const TChangeListener &listener : listeners) {
        try {
            listener(change);
        } catch (...) {
            // One listener's trouble never keeps the others from hearing.
        }
    }
}

void TQvMeta::SetThumbnail(TPackedDib thumbnail)
{
    m_thumbnail = std::move(thumbnail);
    m_thumbnailView = FlippedView(m_thumbnail);
}

void TQvMeta::AddChangeListener(const void *key, TChangeListener listener)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    std::erase_if(m_listeners, [key](const auto &l) { return l.first == key; });
    m_listeners.emplace_back(key, std::move(listener));
}

void TQvMeta::RemoveChangeListener(const void *key)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    std::erase_if(m_listeners, [key](const auto &l) { return l.first == key; });
}

void TQvMeta::LockThumbnail()
{
    bool wanted = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        wanted = m_thumbnail.IsNull();
        if (!wanted) {
            ++m_useCount;
            return;
        }
    }
    // Read without the record's lock: the file may sit in a stealth drive
    // whose lock a writer on another thread holds while it tells this record.
    TPackedDib read = LoadThumbnail();
    bool appeared = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (m_thumbnail.IsNull()) {
            if (read.IsNull()) {
                // Nothing usable: forget the size too, so the next pass makes
                // one instead of asking this file again.
                m_block.ThumbWidth = 0;
                m_block.ThumbHeight = 0;
            } else {
                SetThumbnail(std::move(read));
                appeared = true;
            }
        }
        ++m_useCount;
    }
    if (appeared)
        Tell(mcThumbnail);
}

void TQvMeta::UnlockThumbnail()
{
    bool freed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (--m_useCount > 0)
            return;
        m_useCount = 0;
        if (!m_thumbnail.IsNull()) {
            SetThumbnail(TPackedDib());
            freed = true;
        }
    }
    if (freed)
        Tell(mcThumbnail);
}

void TQvMeta::DiscardThumbnail()
{
    bool freed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        m_useCount = 0;
        freed = !m_thumbnail.IsNull();
        SetThumbnail(TPackedDib());
        m_block.ThumbWidth = 0;
        m_block.ThumbHeight = 0;
    }
    if (freed)
        Tell(mcThumbnail);
}

void TQvMeta::MakeThumbnail(IFSItem *item, const QByteArray &content, int areaWidth, int areaHeight,
                            TImageStretch style)
{
    if (style != isFit && style != isFill)
        throw Exception(QStringLiteral("Invalid stretch option"));
    try {
        {
            std::lock_guard<std::recursive_mutex> guard(m_mutex);
            SetThumbnail(TPackedDib());
        }
        const TThumbnailSource source = DecodeForThumbnail(item, content, areaWidth, areaHeight, style);
        const TImgHandle handle = source.handle.get();
        if (!handle)
            throw Exception(QStringLiteral("Unable to open image for thumbnail creation"));
        const TBitmapInfoHeader *header = ImgLoad(handle) ? ImgGetDIBPtr(handle) : nullptr;
        if (!header)
            throw Exception(QStringLiteral("Unable to load image for thumbnail creation"));
        const int decodedWidth = header->biWidth;
        const int decodedHeight = std::abs(header->biHeight);
        const int bitCount = source.bits > 0 ? source.bits : header->biBitCount;
        int fullWidth = source.fullWidth, fullHeight = source.fullHeight;
        if (fullWidth <= 0) {
            fullWidth = decodedWidth;
            fullHeight = decodedHeight;
        }
        const QSize size = ThumbnailSizeFor(style, fullWidth, fullHeight, areaWidth, areaHeight);
        const int w = size.width(), h = size.height();
        int pages = source.pages;
        if (pages < 1 && (!ImgPageCount(handle, pages) || pages < 1))
            pages = 1;
        pages = std::min(pages, kQvMetaMaxPages);

        TPackedDib thumbnail;
        if (w < decodedWidth && h < decodedHeight && header->biBitCount == 24)
            thumbnail = BoxFilterDib(header, w, h);
        if (thumbnail.IsNull()) {
            const TImgPtr copy = ImgCopy(handle, w, h, nullptr, kImgCopySmooth);
            if (!copy)
                throw Exception(QStringLiteral("Unable to create thumbnail"));
            thumbnail = CopyDib(ImgGetDIBPtr(copy.get()));
            if (thumbnail.IsNull())
                throw Exception(QStringLiteral("Unable to create thumbnail"));
        }

        {
            std::lock_guard<std::recursive_mutex> guard(m_mutex);
            m_block.Marks |= kQvMetaUpright;
            m_block.Width = fullWidth;
            m_block.Height = fullHeight;
            m_block.BitCount = bitCount;
            m_block.PageCount = pages;
            m_block.ThumbWidth = thumbnail.Width();
            m_block.ThumbHeight = thumbnail.Height();
            SetThumbnail(std::move(thumbnail));
            ++m_useCount;
        }
        Tell(mcThumbnail);
        SaveRecord(true);
    } catch (...) {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        m_failed = true;
        throw;
    }
}

bool TQvMeta::DrawThumbnail(QPainter &painter, const QRect &rect)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_thumbnail.IsNull())
        return false;
    DrawDib(m_thumbnail, m_thumbnailView, painter, rect, nullptr);
    return true;
}

bool CarriesUserTexts(const TQvMetaBlock &block)
{
    for (quint32 word : block.Keywords)
        if (word)
            return true;
    return block.Description[0] != '\0';
}

TIntf<IQvMeta> TQvMeta::Rekey(TStream &content)
{
    const TQvMetaKey key = MetaKeyOf(content);
    if (key == Key())
        return TIntf<IQvMeta>(this);
    UnlockThumbnail();
    TIntf<TQvMeta> made(new TQvMeta(m_store, key.Crc, key.Length));
    // New content with texts of its own (a file copied over this one is
    // another file's content) keeps them rather than take those of the
    // content that is gone.
    if (!CarriesUserTexts(made->Block())) {
        TQvMetaBlock block = Block();
        block.ThumbWidth = 0;
        block.ThumbHeight = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(made->m_mutex);
            made->m_block = block;
        }
        made->SaveRecord(false);
    }
    Tell(mcThumbnail);
    return TIntf<IQvMeta>(made.get());
}

QString TQvMeta::FieldText(const char *field, int size)
{
    const void *nul = std::memchr(field, 0, size_t(size));
    const qsizetype n = nul ? static_cast<const char *>(nul) - field : size;
    return QString::fromUtf8(field, n);
}

void TQvMeta::SetInfo(const TKeywordSet &keywords, const QString &description, const QString &collection,
                      const QString &collectionName)
{
    const QByteArray d = description.toUtf8();
    const QByteArray c = collection.toUtf8();
    const QByteArray n = collectionName.toUtf8();
    if (d.size() > kQvMetaTextMax)
        throw Exception(QStringLiteral("Description to long."));
    if (c.size() > kQvMetaTextMax)
        throw Exception(QStringLiteral("Collection to long."));
    if (n.size() > kQvMetaTextMax)
        throw Exception(QStringLiteral("CollectionName to long."));
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        std::memcpy(m_block.Keywords, keywords.words.data(), sizeof m_block.Keywords);
        PutText(m_block.Description, d);
        PutText(m_block.Collection, c);
        PutText(m_block.CollectionName, n);
    }
    SaveRecord(false);
    Tell(mcText);
}

bool TQvMeta::HasThumbnail()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return !m_thumbnail.IsNull();
}

bool TQvMeta::ThumbnailFailed()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_failed;
}

bool TQvMeta::NeedsThumbnail()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return !m_failed && m_thumbnail.IsNull();
}

TKeywordSet TQvMeta::GetKeywords()
{
    TKeywordSet set;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    std::memcpy(set.words.data(), m_block.Keywords, sizeof m_block.Keywords);
    return set;
}

QString TQvMeta::GetDescription()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return FieldText(m_block.Description);
}

QString TQvMeta::GetCollection()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return FieldText(m_block.Collection);
}

QString TQvMeta::GetCollectionName()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return FieldText(m_block.CollectionName);
}

#define QVMETA_FIELD(Getter, Field)                                                                                \
    qint32 TQvMeta::Getter()                                                                                       \
    {                                                                                                              \
        std::lock_guard<std::recursive_mutex> guard(m_mutex);                                                      \
        return m_block.Field;                                                                                      \
    }
QVMETA_FIELD(GetWidth, Width)
QVMETA_FIELD(GetHeight, Height)
QVMETA_FIELD(GetBitCount, BitCount)
QVMETA_FIELD(GetPageCount, PageCount)
QVMETA_FIELD(GetThumbWidth, ThumbWidth)
QVMETA_FIELD(GetThumbHeight, ThumbHeight)
#undef QVMETA_FIELD

TQvMetaBlock TQvMeta::Block() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_block;
}

QByteArray TQvMeta::ThumbnailDib() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_thumbnail.IsNull() ? QByteArray() : m_thumbnail.Bytes();
}

int TQvMeta::UseCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_useCount;
}

// ------------------------------------------------------------------ list

TQvMetaList::TQvMetaList(int areaWidth, int areaHeight) : m_areaWidth(areaWidth), m_areaHeight(areaHeight) {}

TQvMetaList::~TQvMetaList() = default;

namespace {

// (store, length, CRC); length and CRC as signed numbers.
int CompareKey(IMetaStore *s1, qint32 len1, qint32 crc1, IMetaStore *s2, qint32 len2, qint32 crc2)
{
    if (s1 != s2)
        return std::less<IMetaStore *>()(s1, s2) ? -1 : 1;
    if (len1 != len2)
        return len1 < len2 ? -1 : 1;
    if (crc1 != crc2)
        return crc1 < crc2 ? -1 : 1;
    return 0;
}

} // namespace

size_t TQvMetaList::LowerBound(IMetaStore *store, qint32 crc, qint32 length) const
{
    size_t lo = 0, hi = m_records.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const TQvMetaRecord &r = m_records[mid];
        if (CompareKey(r.Store.get(), r.Length, r.Crc, store, length, crc) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

TIntf<IQvMeta> TQvMetaList::Find(IMetaStore *store, qint32 crc, qint32 length) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const size_t i = LowerBound(store, crc, length);
    if (i < m_records.size()) {
        const TQvMetaRecord &r = m_records[i];
        if (CompareKey(r.Store.get(), r.Length, r.Crc, store, length, crc) == 0)
            return r.Meta;
    }
    return {};
}

TIntf<IQvMeta> TQvMetaList::Find(qint32 crc, qint32 length) const
{
    return Find(SharedMetaStore().get(), crc, length);
}

void TQvMetaList::Insert(IMetaStore *store, qint32 crc, qint32 length, TIntf<IQvMeta> record)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const size_t i = LowerBound(store, crc, length);
    if (i < m_records.size()) {
        const TQvMetaRecord &r = m_records[i];
        if (CompareKey(r.Store.get(), r.Length, r.Crc, store, length, crc) == 0)
            throw Exception(QStringLiteral("Duplicate Item Inserted"));
    }
    m_records.insert(m_records.begin() + qsizetype(i),
                     TQvMetaRecord{TIntf<IMetaStore>(store), length, crc, std::move(record)});
}

void TQvMetaList::Insert(TQvMeta *record)
{
    Insert(record->Store(), record->GetKeyCrc(), record->GetKeySize(), TIntf<IQvMeta>(record));
}

void TQvMetaList::SetThumbnailArea(int width, int height)
{
    std::vector<TIntf<IQvMeta>> records;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (width == m_areaWidth && height == m_areaHeight)
            return;
        m_areaWidth = width;
        m_areaHeight = height;
        records.reserve(m_records.size());
        for (const TQvMetaRecord &r : m_records)
            records.push_back(r.Meta);
    }
    // Outside the lock: records tell their listeners, which may look here.
    for (const TIntf<IQvMeta> &r : records)
        r->DiscardThumbnail();
}

void TQvMetaList::GetThumbnailArea(int &width, int &height) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    width = m_areaWidth;
    height = m_areaHeight;
}

int TQvMetaList::AreaWidth() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_areaWidth;
}

int TQvMetaList::AreaHeight() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_areaHeight;
}

int TQvMetaList::Count() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_records.size());
}

TIntf<IQvMeta> TQvMetaList::At(int index) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (index < 0 || size_t(index) >= m_records.size())
        return {};
    return m_records[size_t(index)].Meta;
}
