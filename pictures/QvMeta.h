#pragma once

#include "filesys/MetaStore.h"
#include "filesys/QvMetaIntf.h"
#include "imagekit/PackedDib.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

// The persisted part of a record: the first 844 bytes of its ".TCC" file.
// Integers little-endian; texts UTF-8 and NUL-terminated: at most 259 bytes
// of encoded text in a 261-byte field.
#pragma pack(push, 1)
struct TQvMetaBlock {
    quint32 Marks; // kQvMeta… flags (a reserved field once: 0 in older files)
    quint32 Keywords[8];
    char Description[261];
    char Collection[261];
    char CollectionName[261];
    quint8 Reserved2;
    qint32 Width;
    qint32 Height;
    qint32 BitCount;
    qint32 PageCount;
    qint32 ThumbWidth;
    qint32 ThumbHeight;
};
#pragma pack(pop)
static_assert(sizeof(TQvMetaBlock) == 844);

// Marks: the size and thumbnail are those of the picture turned upright as
// its EXIF orientation says. A record without it was made before that; its
// picture part is forgotten when it is read, and made again.
constexpr quint32 kQvMetaUpright = 1;

constexpr qint64 kQvMetaBlockSize = sizeof(TQvMetaBlock);

// True when the record holds what a user gave it: keywords or a description.
// Such a record is never compacted away, nor overwritten by a rekey.
bool CarriesUserTexts(const TQvMetaBlock &block);
// Bytes of a text field, and the most encoded text it takes (259: the
// longest text the record ever took, which leaves room for the NUL).
constexpr int kQvMetaTextField = 261;
constexpr int kQvMetaTextMax = 259;

// What a sound record may hold. A picture side is at most 65535 (the limit of
// the pictures the toolkit holds, and of JPEG itself); a thumbnail side at most
// 4096, to which the thumbnail area is bounded (a 24-bit thumbnail of that
// size is 48 MB, within what a cache file may hold); pages are bounded far
// above any real file (DCX holds 1023), so a count in the billions is damage.
constexpr int kQvMetaMaxSide = 65535;
constexpr int kQvMetaMaxThumbSide = 4096;
constexpr int kQvMetaMaxPages = 1 << 20;

// Whether the fields of a record are what a record can hold: each text
// NUL-terminated within 259 bytes and valid UTF-8; either no picture yet
// (size, bits, pages and thumbnail all 0) or a size of 1..65535 a side, a
// bit count of 1, 4, 8, 16, 24 or 32 and 1..2^20 pages; a thumbnail size of
// 0 × 0 or 1..4096 a side. Keywords take any value. Whether the thumbnail is
// really in the file is the reader's to check.
bool SoundMetaBlock(const TQvMetaBlock &block);

// A record's key: the CRC-32 and the length of the whole content, both as
// signed 32-bit numbers (a length past 2^31 - 1 keeps its low 32 bits).
struct TQvMetaKey {
    qint32 Crc = 0;
    qint32 Length = 0;
    bool operator==(const TQvMetaKey &) const = default;
};
TQvMetaKey MetaKeyOf(const QByteArray &content);
// Reads the whole stream from position 0, in blocks.
TQvMetaKey MetaKeyOf(TStream &content);

// The thumbnail size of a picture of fullWidth × fullHeight in the area
// (bounded to kQvMetaMaxThumbSide a side): fitted with `style`, but never
// thinner than one line. Whoever makes a
// thumbnail and whoever judges one must agree on it, or thumbnails are made
// again on every pass.
QSize ThumbnailSizeFor(TImageStretch style, int fullWidth, int fullHeight, int areaWidth, int areaHeight);

// The metadata record of one picture content (see IQvMeta). The record
// reads its file from its store when made and registers itself alive there;
// every change is saved to the same store. The thumbnail is a packed DIB in
// memory, guarded by the record's own mutex: the loader thread makes it, the
// user-interface thread draws it.
class TQvMeta : public TInterfacedObject, public IQvMeta {
public:
    // A record of `store` (none: kept in memory only). A missing file leaves
    // the record zero, and so does a damaged one (cut short, a field out of
    // range, a thumbnail the file does not hold): nothing of it is kept, and
    // the next loader pass makes the record anew from the picture. A file
    // that is there but cannot be read also leaves it zero, and ReadFailure
    // says why; such a record never saves, so it cannot overwrite the texts
    // it could not read.
    TQvMeta(TIntf<IMetaStore> store, qint32 crc, qint32 length);
    // A record of the shared cache.
    TQvMeta(qint32 crc, qint32 length);
    ~TQvMeta() override;

    // ---- IQvMeta
    void AddChangeListener(const void *key, TChangeListener listener) override;
    void RemoveChangeListener(const void *key) override;
    void LockThumbnail() override;
    void UnlockThumbnail() override;
    void DiscardThumbnail() override;
    // Raises "Invalid stretch option", "Unable to open image for thumbnail
    // creation", "Unable to load image for thumbnail creation", "Unable to
    // create thumbnail", or the store's error; all but the first set the
    // failed flag.
    void MakeThumbnail(IFSItem *item, const QByteArray &content, int areaWidth, int areaHeight,
                       TImageStretch style) override;
    bool DrawThumbnail(QPainter &painter, const QRect &rect) override;
    // The new record (when the content changed) is made in this record's store.
    TIntf<IQvMeta> Rekey(TStream &content) override;
    // Each text is limited by its UTF-8 length (259 bytes): "Description to
    // long.", "Collection to long.", "CollectionName to long.", in this
    // order, before anything is stored.
    void SetInfo(const TKeywordSet &keywords, const QString &description, const QString &collection,
                 const QString &collectionName) override;
    bool ReloadTexts() override;
    bool HasThumbnail() override;
    bool ThumbnailFailed() override;
    TKeywordSet GetKeywords() override;
    QString GetDescription() override;
    QString GetCollection() override;
    QString GetCollectionName() override;
    qint32 GetWidth() override;
    qint32 GetHeight() override;
    qint32 GetBitCount() override;
    qint32 GetPageCount() override;
    qint32 GetThumbWidth() override;
    qint32 GetThumbHeight() override;
    qint32 GetKeySize() override { return m_length; }
    qint32 GetKeyCrc() override { return m_crc; }
    bool NeedsThumbnail() override;

    TQvMetaKey Key() const { return {m_crc, m_length}; }
    // Why the record's file could not be read when the record was made;
    // empty when it was read, or is missing or damaged.
    QString ReadFailure() const;
    // The store the record lives in (none: memory only).
    IMetaStore *Store() const { return m_store.get(); }
    // A copy of the persisted record.
    TQvMetaBlock Block() const;
    // A copy of the thumbnail's packed DIB; empty when none is in memory.
    QByteArray ThumbnailDib() const;
    int UseCount() const;

    // A field's text: the bytes up to the first NUL (the whole field when it
    // has none), decoded as UTF-8. Records read from files are checked first
    // (SoundMetaBlock), so theirs always have the NUL.
    static QString FieldText(const char *field, int size = kQvMetaTextField);

private:
    enum class TBlockRead { Sound, Missing, Damaged, Unreadable };
    void ReadRecord();
    // The record's file as it is now. `block` changes only when the file
    // holds a sound record; `failure` gets the error of an unreadable one.
    TBlockRead ReadBlock(TQvMetaBlock &block, QString *failure = nullptr);
    // Saves take m_saveMutex, never m_mutex, while they write: a record's
    // file may sit in a stealth drive whose lock another thread holds. The
    // thumbnail in memory, if any, goes after the record in the same write.
    void SaveRecord(bool withThumbnail);
    // The thumbnail in the file, or null when it holds none we can read;
    // raises the store's open error when there is no file.
    TPackedDib LoadThumbnail();
    void Tell(int change);
    // Under m_mutex.
    void SetThumbnail(TPackedDib thumbnail);

    const TIntf<IMetaStore> m_store;
    const qint32 m_crc;
    const qint32 m_length;

    // Guards everything below; listeners are called without it, and no
    // file is read or written under it.
    mutable std::recursive_mutex m_mutex;
    std::mutex m_saveMutex;
    int m_useCount = 0;
    std::vector<std::pair<const void *, TChangeListener>> m_listeners;
    bool m_failed = false;
    QString m_readFailure;
    TQvMetaBlock m_block{};
    TPackedDib m_thumbnail;
    QImage m_thumbnailView; // FlippedView of m_thumbnail, kept for painting
};

// The in-memory index of records: one record per key, records of different
// stores kept apart. Sorted by (store, length, CRC). Find may run on the
// loader thread while Insert runs on the user-interface thread; a lock
// serialises them. Records stay until the list is destroyed.
class TQvMetaList {
public:
    TQvMetaList(int areaWidth, int areaHeight);
    ~TQvMetaList();
    TQvMetaList(const TQvMetaList &) = delete;
    TQvMetaList &operator=(const TQvMetaList &) = delete;

    // The record of the key in `store` (none for the memory-only records).
    TIntf<IQvMeta> Find(IMetaStore *store, qint32 crc, qint32 length) const;
    // The record of the key in the shared cache.
    TIntf<IQvMeta> Find(qint32 crc, qint32 length) const;
    // Plain Exception "Duplicate Item Inserted" when the key is present.
    void Insert(IMetaStore *store, qint32 crc, qint32 length, TIntf<IQvMeta> record);
    // Key and store taken from the record.
    void Insert(TQvMeta *record);

    // A different area discards every record's thumbnail; the same does nothing.
    void SetThumbnailArea(int width, int height);
    void GetThumbnailArea(int &width, int &height) const;
    int AreaWidth() const;
    int AreaHeight() const;

    int Count() const;
    TIntf<IQvMeta> At(int index) const;

private:
    struct TQvMetaRecord {
        TIntf<IMetaStore> Store; // held, so its address stays unique to it
        qint32 Length;
        qint32 Crc;
        TIntf<IQvMeta> Meta;
    };
    // Index where the key is or would go.
    size_t LowerBound(IMetaStore *store, qint32 crc, qint32 length) const;

    mutable std::mutex m_mutex;
    std::vector<TQvMetaRecord> m_records;
    int m_areaWidth;
    int m_areaHeight;
};
