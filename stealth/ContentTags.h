#pragma once

#include "filesys/Interfaced.h"
#include "filesys/Stream.h"
#include "stealth/ContentTag.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class TCFileSystem;
class TCompoundDisk;
class TCompoundStream;

// A whole-file read whose content does not match its tag.
QString DamagedContentText(const QString &name);

// The content tags of one open drive, kept in a file in the drive's hidden
// metadata folder (no listing shows it, the container layout is unchanged).
// Files written before tags existed have none and read as before. Every
// operation holds the drive's lock.
class TContentTags : public TInterfacedObject {
public:
    explicit TContentTags(TCFileSystem *fs);
    ~TContentTags() override;

    // The tag of the file whose chain starts at `firstBlock`, when it has one.
    // A tag file that cannot be read counts as no tags.
    bool Find(qint32 firstBlock, TContentTag &tag);
    // Stores the tag under its first block, in place of an older one.
    void Put(const TContentTag &tag);
    // Forgets the tag of that chain; nothing when it has none. Never throws:
    // a tag left over names a chain no file starts with, which nothing reads.
    void Remove(qint32 firstBlock) noexcept;
    // Every tag kept (the check, repair).
    std::vector<TContentTag> All();

    // A fresh nonce for a new content's tag.
    static void NewNonce(TContentTag &tag);
    TTagKey Key() const { return m_key; }
    // Lets go of the drive (it is closing).
    void Disconnect();

private:
    void Load();
    void WriteRecord(qint64 index, const TContentTag &tag);

    TCFileSystem *m_fs;
    TTagKey m_key;
    bool m_loaded = false;
    std::vector<TContentTag> m_records; // as in the file; FirstBlock 0 = free
    QHash<qint32, qint64> m_index;      // first block -> record
    TStreamPtr m_file;                  // open once written
};

// Feeds `stream` from where it stands to its end; returns the bytes fed.
qint64 FeedContent(TContentMac &mac, TStream &stream);
// Whether the content of `stream` from where it stands matches `tag`.
bool VerifyContent(const TContentTag &tag, const TTagKey &key, TStream &stream);
