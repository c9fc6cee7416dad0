/*
 * Keeps the drive's content tags as fixed-size records in one hidden tag file, read into memory on
 * first use. Load reads every whole record into m_records and indexes each record with a positive
 * FirstBlock by that block. Find, All, Put and Remove each take the drive's lock and call Load
 * first, then serve from memory. Put and Remove write the changed record to the file before
 * updating memory. FeedContent and VerifyContent run a stream through a MAC and compare the result
 * and the byte count with a tag.
 */
#include "stealth/ContentTags.h"

#include "filesys/FSErrors.h"
#include "filesys/MetaStore.h"
#include "stealth/CFileSystem.h"
#include "stealth/PrivateMeta.h"

#include <cstring>

QString DamagedContentText(const QString &name)
{
    return QStringLiteral("%1 is damaged.").arg(name);
}

// The key is copied once from the drive's disk; Disconnect wipes this copy.
TContentTags::TContentTags(TCFileSystem *fs) : m_fs(fs), m_key(fs->Disk().TagKey()) {}

TContentTags::~TContentTags() = default;

void TContentTags::Disconnect()
{
    m_file.reset();
    m_fs = nullptr;
    // With m_fs null, Find and Remove return quietly, All returns empty and Put throws.
    m_key.Wipe();
}

void TContentTags::NewNonce(TContentTag &tag)
{
    RandomBytes(tag.Nonce, sizeof tag.Nonce);
}

void TContentTags::Load()
{
    if (m_loaded)
        return;
    if (!m_fs)
        throw EFOpenError(QStringLiteral("The stealth drive is closed"));
    TIntf<TPrivateMetaStore> store = TPrivateMetaStore::ForDrive(m_fs);
    if (!store)
        throw EFOpenError(QStringLiteral("The stealth drive is closed"));
    std::vector<TContentTag> records;
    QHash<qint32, qint64> index;
    TStreamPtr file;
    // A missing tag file (EFNoCacheFile) leaves `file` null and loads an empty table. Any other
    // error propagates and leaves m_loaded false, so the next call tries again.
    try {
        file = store->OpenTagFile(cfmReadWrite);
    } catch (const EFNoCacheFile &) {
        // No file has a tag yet.
    }
    if (file) {
        const qint64 size = file->Size();
        // Integer division drops a trailing partial record: a file two and a half records long
        // loads two.
        records.resize(size_t(size / qint64(sizeof(TContentTag))));
        if (!records.empty())
            file->ReadBuffer(records.data(), qint64(records.size() * sizeof(TContentTag)));
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].FirstBlock > 0)
                index.insert(records[i].FirstBlock, qint64(i)); // a later record of a block wins
    }
    // State is swapped in only after every read succeeded, so a failed load leaves the members
    // untouched.
    m_records.swap(records);
    m_index.swap(index);
    m_file = std::move(file);
    m_loaded = true;
}

bool TContentTags::Find(qint32 firstBlock, TContentTag &tag)
{
    if (!m_fs)
        return false;
    TCompoundLock lock(&m_fs->Disk());
    try {
        Load();
    } catch (const Exception &) {
        return false;
    }
    const auto it = m_index.constFind(firstBlock);
    if (it == m_index.constEnd())
        return false;
    tag = m_records[size_t(*it)];
    return true;
}

std::vector<TContentTag> TContentTags::All()
{
    std::vector<TContentTag> all;
    if (!m_fs)
        return all;
    TCompoundLock lock(&m_fs->Disk());
    Load();
    // Walking the index skips free slots and records shadowed by a later one of the same block;
    // the order is the hash's, not the file's.
    for (qint64 i : m_index)
        all.push_back(m_records[size_t(i)]);
    return all;
}

void TContentTags::WriteRecord(qint64 index, const TContentTag &tag)
{
    if (!m_file) {
        TIntf<TPrivateMetaStore> store = TPrivateMetaStore::ForDrive(m_fs);
        if (!store)
            throw EFOpenError(QStringLiteral("The stealth drive is closed"));
        // Reached only when Load found no tag file, so m_records is empty and a file created empty
        // loses nothing.
        m_file = store->OpenTagFile(cfmCreate);
    }
    m_file->Seek(index * qint64(sizeof tag), TSeekOrigin::Beginning);
    m_file->WriteBuffer(&tag, sizeof tag);
}

void TContentTags::Put(const TContentTag &tag)
{
    if (!m_fs)
        throw EFOpenError(QStringLiteral("The stealth drive is closed"));
    TCompoundLock lock(&m_fs->Disk());
    Load();
    qint64 index = m_index.value(tag.FirstBlock, -1);
    if (index < 0) {
        // With no record for this block yet, the first free slot is reused: records with
        // FirstBlock {5, 0, 9} put block 7 into slot 1.
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_records[i].FirstBlock <= 0) {
                index = qint64(i);
                break;
            }
    }
    const bool appended = index < 0;
    if (appended)
        index = qint64(m_records.size());
    // The file is written before memory, so a write that throws leaves m_records and m_index as
    // they were.
    WriteRecord(index, tag);
    if (appended)
        m_records.push_back(tag);
    else
        m_records[size_t(index)] = tag;
    m_index.insert(tag.FirstBlock, index);
}

void TContentTags::Remove(qint32 firstBlock) noexcept
{
    if (!m_fs)
        return;
    try {
        TCompoundLock lock(&m_fs->Disk());
        Load();
        const qint64 index = m_index.value(firstBlock, -1);
        if (index < 0)
            return;
        // A value-initialised record has FirstBlock 0, which marks the slot free for a later Put.
        WriteRecord(index, TContentTag{});
        m_records[size_t(index)] = TContentTag{};
        m_index.remove(firstBlock);
    } catch (...) {
        // Left over, the tag names a chain no file starts with; a file made on
        // that block later writes its own.
    }
}

qint64 FeedContent(TContentMac &mac, TStream &stream)
{
    // One 256 KiB buffer serves every read; the first non-positive Read ends the feed.
    std::vector<char> buffer(256 * 1024);
    qint64 total = 0;
    for (;;) {
        const qint64 n = stream.Read(buffer.data(), qint64(buffer.size()));
        if (n <= 0)
            break;
        mac.Update(buffer.data(), size_t(n));
        total += n;
    }
    return total;
}

bool VerifyContent(const TContentTag &tag, const TTagKey &key, TStream &stream)
{
    TContentMac mac(key, tag.Nonce);
    const qint64 total = FeedContent(mac, stream);
    quint8 computed[kTagSize];
    mac.Final(computed);
    // Both the byte count and the MAC must match, so a truncated stream fails even before the MAC
    // is compared.
    return total == tag.Size && SameTag(computed, tag.Tag);
}
