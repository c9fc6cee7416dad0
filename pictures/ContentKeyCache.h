#pragma once

#include "pictures/QvMeta.h"
#include "platform/FileIdentity.h"

#include <QString>

#include <cstddef>
#include <mutex>
#include <unordered_map>

// The content keys of disk files already read once, by file identity, so a
// folder whose pictures have records is listed again without reading every
// picture to checksum it. Only settled identities are kept (changed at
// least the margin before they were taken), so a write can never leave an
// identity that still matches the old content. Kept in one file beside the
// records; a damaged or foreign file is taken as empty. A cache only: losing
// it costs a read, never a wrong record.
//
// Any thread.
class TContentKeyCache {
public:
    // At most this many files are remembered; the ones used least recently
    // are dropped first when saving.
    static constexpr std::size_t kMaxEntries = 200000;
    static constexpr qint64 kDefaultSettleNs = 2'000'000'000;

    explicit TContentKeyCache(QString file, qint64 settleNs = kDefaultSettleNs);

    // The key remembered for a file in exactly this state.
    bool Find(const TFileIdentity &identity, TQvMetaKey &key);
    // Remembers the key read from a file whose identity was taken at
    // `takenNs` before reading; an identity too fresh to trust is not kept.
    void Remember(const TFileIdentity &identity, const TQvMetaKey &key, qint64 takenNs);
    // Drops what is known of the file (its content did not match).
    void Forget(const TFileIdentity &identity);

    // Writes the file (atomically, merged with what another program saved
    // meanwhile) when anything was learned; false when it could not be written.
    bool Save();

    std::size_t Count();

private:
    struct TFileId {
        quint64 Device;
        quint64 Inode;
        bool operator==(const TFileId &) const = default;
    };
    struct TFileIdHash {
        std::size_t operator()(const TFileId &id) const noexcept
        {
            return std::hash<quint64>()(id.Device * 0x9E3779B97F4A7C15ull ^ id.Inode);
        }
    };
    struct TEntry {
        TFileIdentity Identity;
        TQvMetaKey Key;
        quint64 Used = 0; // the last Find or Remember, in this program's order
    };
    using TMap = std::unordered_map<TFileId, TEntry, TFileIdHash>;

    void LoadOnce();
    static TMap ReadFile(const QString &file);

    QString m_file;
    qint64 m_settleNs;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_dirty = false;
    quint64 m_clock = 0;
    TMap m_entries;
};
