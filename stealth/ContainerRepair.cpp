/*
 * Repairs a container around two checks. Classify sorts the first check's findings by the first
 * block of the entry chain they concern into chains to drop, chains to renumber and sizes to
 * raise. TRepairer then walks the directory tree from the root and rewrites each affected record
 * in its folder through a read-write stream. The old free list and the blocks of dropped entries
 * are left unreached, so a second check must find no damage, and its lost-block runs become the
 * new free list.
 */
#include "stealth/ContainerRepair.h"

#include "stealth/CompoundDirectory.h"
#include "stealth/CompoundDisk.h"
#include "stealth/CompoundStream.h"
#include "stealth/ContainerCheck.h"
#include "stealth/StealthErrors.h"

#include <cstring>
#include <set>
#include <vector>

namespace {

struct TDamage {
    std::set<qint32> Broken;     // first blocks of chains to drop
    std::set<qint32> Resequence; // sound chains with wrong sequence numbers
    std::set<qint32> Short;      // sizes behind the bytes their blocks hold
};

// Findings without damage matter only as sizes behind their blocks; lost blocks and bad names are
// left as they are. A sequence finding renumbers the chain, and any other damage drops the entry.
// Example: block 40 reached first by /a (first block 30) and then by /b (first block 50) puts both
// 50 and 30 in Broken.
TDamage Classify(const std::vector<TCheckFinding> &findings, qint32 root)
{
    TDamage d;
    for (const TCheckFinding &f : findings) {
        // The free list's own findings name no entry: it is built anew.
        if (f.First == 0)
            continue;
        if (!f.Damage) {
            if (f.Issue == TCheckIssue::SizeMismatch)
                d.Short.insert(f.First);
            continue;
        }
        if (f.Issue == TCheckIssue::BadSequence) {
            d.Resequence.insert(f.First);
            continue;
        }
        d.Broken.insert(f.First);
        // Whose a shared block is cannot be told, so both go; but the root
        // is walked first and reaches its blocks through its own chain.
        if (f.HeldBy != 0 && f.HeldBy != root)
            d.Broken.insert(f.HeldBy);
    }
    // A dropped chain needs neither renumbering nor a new size.
    for (qint32 b : d.Broken) {
        d.Resequence.erase(b);
        d.Short.erase(b);
    }
    return d;
}

// Numbers the blocks of a sound chain by their places.
void Resequence(TCompoundDisk &disk, qint32 first)
{
    // The walk is bounded at BlockCount steps.
    const qint32 count = disk.BlockCount();
    qint32 ordinal = 0;
    for (qint32 b = first; b != 0 && ordinal < count; ++ordinal) {
        TBlockHeader h = disk.ReadBlockHeader(b);
        if (h.Sequence != ordinal) {
            h.Sequence = ordinal;
            disk.WriteBlockHeader(b, h);
        }
        b = h.Next;
    }
}

class TRepairer {
public:
    TRepairer(TCompoundDisk &disk, TDamage damage, const std::function<void(const QString &)> &dropping)
        : m_disk(disk), m_damage(std::move(damage)), m_dropping(dropping)
    {
    }

    void Folder(const QString &path, TCompoundEntry *entry, TIntf<ICompoundFolder> owner, TRepairReport &report);

private:
    // The bytes the chain from `first` holds (the chain is sound).
    qint64 ChainBytes(qint32 first);

    TCompoundDisk &m_disk;
    TDamage m_damage;
    const std::function<void(const QString &)> &m_dropping;
};

// Sums used counts along next links, for at most BlockCount steps.
qint64 TRepairer::ChainBytes(qint32 first)
{
    qint64 used = 0;
    const qint32 count = m_disk.BlockCount();
    qint32 steps = 0;
    for (qint32 b = first; b != 0 && steps < count; ++steps) {
        const TBlockHeader h = m_disk.ReadBlockHeader(b);
        used += h.Used;
        b = h.Next;
    }
    return used;
}

// Reads the whole directory through a stream on the entry. For each record in use, it drops,
// renumbers or resizes as Classify decided, and writes back only the changed records at their own
// offsets, so the directory's size stays the same. Subfolders are handled after the loop, each
// through a stream on a copy of its updated record with no owner.
void TRepairer::Folder(const QString &path, TCompoundEntry *entry, TIntf<ICompoundFolder> owner,
                       TRepairReport &report)
{
    TCompoundStream dir(TIntf<ICompoundDisk>(&m_disk), smReadWrite, entry, TIntf<IFSItem>(), std::move(owner));
    QByteArray bytes(entry->Size, Qt::Uninitialized);
    if (entry->Size > 0)
        dir.ReadBuffer(bytes.data(), bytes.size());
    // A directory too short for its count header has no records to visit.
    if (bytes.size() < kDirectoryHeaderSize)
        return;
    qint32 count = 0;
    std::memcpy(&count, bytes.constData(), sizeof count);
    const qint64 fits = (bytes.size() - kDirectoryHeaderSize) / kCompoundEntrySize;
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    std::vector<std::pair<QString, TCompoundEntry>> folders;
    // The count is capped by the records the bytes hold; a negative count visits none.
    for (qint64 slot = 0; slot < qMin<qint64>(count, fits); ++slot) {
        const qint64 at = kDirectoryHeaderSize + slot * kCompoundEntrySize;
        TCompoundEntry e;
        std::memcpy(&e, bytes.constData() + at, sizeof e);
        if (!EntryInUse(e))
            continue;
        const QString child = prefix + EntryName(e);
        bool write = false;
        if (m_damage.Broken.count(e.FirstBlock)) {
            m_dropping(child);
            report.Dropped << child;
            // The record is zeroed except for its Slot. Its chain is no longer reached, so its
            // blocks show up as lost in the second check.
            const qint32 keep = e.Slot;
            std::memset(&e, 0, sizeof e);
            e.Slot = keep;
            write = true;
        } else {
            if (m_damage.Resequence.count(e.FirstBlock))
                Resequence(m_disk, e.FirstBlock);
            if (m_damage.Short.count(e.FirstBlock)) {
                // Raised to what the blocks hold, e.g. a size of 1000 over blocks holding 1500
                // becomes 1500.
                e.Size = qint32(ChainBytes(e.FirstBlock));
                write = true;
            }
            // The updated record is queued, so a subfolder is read with its mended size.
            if (e.Flags & kEntryFolder)
                folders.emplace_back(child, e);
        }
        if (write) {
            dir.Seek(at, TSeekOrigin::Beginning);
            dir.WriteBuffer(&e, sizeof e);
        }
    }
    for (auto &[childPath, childEntry] : folders)
        Folder(childPath, &childEntry, {}, report);
}

} // namespace

// Checks first and throws before writing anything if the root's own chain would be dropped. It
// then drops the free list, mends entries from the root, and checks again.
TRepairReport RepairContainer(TCompoundDisk &disk, const std::function<void(const QString &)> &dropping)
{
    TCompoundLock lock(&disk);
    TCompoundEntry &root = disk.RootEntry();
    TDamage damage = Classify(CheckContainer(disk), root.FirstBlock);
    if (damage.Broken.count(root.FirstBlock))
        throw ECompoundFormatError(QStringLiteral("The root folder is damaged; it cannot be repaired."));

    disk.BeginRepair();
    disk.DropFreeList();
    TRepairReport report;
    // The root's chain is no record in any folder, so it is renumbered here.
    if (damage.Resequence.count(root.FirstBlock))
        Resequence(disk, root.FirstBlock);
    TRepairer(disk, std::move(damage), dropping)
        .Folder(QStringLiteral("/"), &root, TIntf<ICompoundFolder>(static_cast<ICompoundFolder *>(&disk)), report);

    // What no chain reaches now is free; anything else left is damage the
    // walk could not mend, and the free list stays empty.
    const std::vector<TCheckFinding> after = CheckContainer(disk);
    if (HasDamage(after))
        throw ECompoundFormatError(QStringLiteral("The container could not be repaired."));
    std::vector<qint32> free;
    // Each lost run expands to its blocks: Block 20 with Count 3 gives 20, 21 and 22.
    for (const TCheckFinding &f : after)
        if (f.Issue == TCheckIssue::LostBlocks)
            for (qint32 i = 0; i < f.Count; ++i)
                free.push_back(f.Block + i);
    disk.InstallFreeList(free);
    report.FreeBlocks = qint32(free.size());
    return report;
}
