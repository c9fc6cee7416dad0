/*
 * Maps each file's device and inode to its full identity, content key and a use stamp. The map is
 * loaded lazily from one little-endian file, under the mutex, by the first Find, Remember, Forget
 * or Count. Find answers only when every field of the stored identity still matches. Remember and
 * Forget mark the map dirty. Save then merges in entries another program wrote, keeps the most
 * recently used kMaxEntries, and replaces the file through QSaveFile.
 */
#include "pictures/ContentKeyCache.h"

#include "base/Crc32.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A file that does not begin with these eight bytes is taken as empty.
constexpr char kMagic[8] = {'G', 'L', 'K', 'E', 'Y', 'S', '0', '1'};
// magic, count, CRC-32 of the entries
constexpr qsizetype kHeaderBytes = 8 + 4 + 4;
// device, inode, size, modified, changed, key CRC, key length
constexpr qsizetype kEntryBytes = 5 * 8 + 2 * 4;

void Put64(char *at, quint64 v) { qToLittleEndian(v, at); }
void Put32(char *at, quint32 v) { qToLittleEndian(v, at); }
quint64 Get64(const char *at) { return qFromLittleEndian<quint64>(at); }
quint32 Get32(const char *at) { return qFromLittleEndian<quint32>(at); }

} // namespace

TContentKeyCache::TContentKeyCache(QString file, qint64 settleNs) : m_file(std::move(file)), m_settleNs(settleNs) {}

TContentKeyCache::TMap TContentKeyCache::ReadFile(const QString &file)
{
    TMap entries;
    QFile in(file);
    if (!RegularFile::OpenFile(in, QIODevice::ReadOnly))
        return entries;
    // 16 + 200000 × 48 = 9,600,016 bytes; anything larger is refused before any of it is read.
    const qint64 largest = kHeaderBytes + qint64(kMaxEntries) * kEntryBytes;
    if (in.size() < kHeaderBytes || in.size() > largest)
        return entries;
    const QByteArray bytes = in.read(largest);
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return entries;
    const quint32 count = Get32(bytes.constData() + 8);
    // The size must match the count exactly: a count of 3 needs 16 + 3 × 48 = 160 bytes, so a
    // truncated or padded file is taken as empty.
    if (count > kMaxEntries || bytes.size() != kHeaderBytes + qsizetype(count) * kEntryBytes)
        return entries;
    const char *body = bytes.constData() + kHeaderBytes;
    if (Crc32(body, qint64(count) * kEntryBytes) != Get32(bytes.constData() + 12))
        return entries;
    entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        const char *at = body + qsizetype(i) * kEntryBytes;
        TEntry e;
        e.Identity.Device = Get64(at);
        e.Identity.Inode = Get64(at + 8);
        e.Identity.Size = qint64(Get64(at + 16));
        e.Identity.ModifiedNs = qint64(Get64(at + 24));
        e.Identity.ChangedNs = qint64(Get64(at + 32));
        e.Key.Crc = qint32(Get32(at + 40));
        e.Key.Length = qint32(Get32(at + 44));
        // A repeated device and inode keeps the later entry. Loaded entries keep Used 0, so they
        // rank below any entry touched in this run when Save trims.
        entries[{e.Identity.Device, e.Identity.Inode}] = e;
    }
    return entries;
}

void TContentKeyCache::LoadOnce()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_entries = ReadFile(m_file);
}

bool TContentKeyCache::Find(const TFileIdentity &identity, TQvMetaKey &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadOnce();
    const auto it = m_entries.find({identity.Device, identity.Inode});
    if (it == m_entries.end() || !(it->second.Identity == identity))
        return false;
    // Each use takes the next value of one counter, so a higher Used means more recent.
    it->second.Used = ++m_clock;
    key = it->second.Key;
    return true;
}

void TContentKeyCache::Remember(const TFileIdentity &identity, const TQvMetaKey &key, qint64 takenNs)
{
    if (!FileIdentity::IsSettled(identity, takenNs, m_settleNs))
        return;
    // A key that does not match the size it was read at belongs to another state.
    if (key.Length != qint32(quint32(quint64(identity.Size))))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadOnce();
    // operator[] makes a blank entry for a new file; it fails the comparison below and is filled
    // in.
    TEntry &e = m_entries[{identity.Device, identity.Inode}];
    // The same identity and key only refresh the stamp, so relearning known keys never makes Save
    // write.
    if (e.Identity == identity && e.Key == key) {
        e.Used = ++m_clock;
        return;
    }
    e.Identity = identity;
    e.Key = key;
    e.Used = ++m_clock;
    m_dirty = true;
}

void TContentKeyCache::Forget(const TFileIdentity &identity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadOnce();
    if (m_entries.erase({identity.Device, identity.Inode}))
        m_dirty = true;
}

std::size_t TContentKeyCache::Count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadOnce();
    return m_entries.size();
}

bool TContentKeyCache::Save()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing learned means nothing written, even when the file is missing.
    if (!m_dirty)
        return true;
    // What another program learned meanwhile is kept, below ours.
    for (auto &[id, theirs] : ReadFile(m_file))
        if (m_entries.find(id) == m_entries.end())
            m_entries.emplace(id, TEntry{theirs.Identity, theirs.Key, 0});

    // Entries merged from disk carry Used 0; ours keep their stamps.
    std::vector<const TEntry *> kept;
    kept.reserve(m_entries.size());
    for (const auto &[id, e] : m_entries)
        kept.push_back(&e);
    if (kept.size() > kMaxEntries) {
        // Puts the kMaxEntries highest stamps first; ties among zero stamps are cut arbitrarily.
        // The written order does not matter to ReadFile.
        std::nth_element(kept.begin(), kept.begin() + kMaxEntries, kept.end(),
                         [](const TEntry *a, const TEntry *b) { return a->Used > b->Used; });
        kept.resize(kMaxEntries);
    }

    // The header is filled after the body because its CRC covers the body.
    QByteArray bytes(kHeaderBytes + qsizetype(kept.size()) * kEntryBytes, '\0');
    char *body = bytes.data() + kHeaderBytes;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        char *at = body + qsizetype(i) * kEntryBytes;
        const TEntry &e = *kept[i];
        Put64(at, e.Identity.Device);
        Put64(at + 8, e.Identity.Inode);
        Put64(at + 16, quint64(e.Identity.Size));
        Put64(at + 24, quint64(e.Identity.ModifiedNs));
        Put64(at + 32, quint64(e.Identity.ChangedNs));
        Put32(at + 40, quint32(e.Key.Crc));
        Put32(at + 44, quint32(e.Key.Length));
    }
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    Put32(bytes.data() + 8, quint32(kept.size()));
    Put32(bytes.data() + 12, Crc32(body, qint64(kept.size()) * kEntryBytes));

    QSaveFile out(m_file);
    // Readable and writable only by the owner. On any failure m_dirty stays set, so the next Save
    // tries again.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        out.write(bytes) != bytes.size() || !out.commit())
        return false;
    m_dirty = false;
    return true;
}
