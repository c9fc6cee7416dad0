/*
 * Checks a container's block structure without writing anything. Run walks the root entry's chain,
 * then each folder's directory records, taking folders depth-first from a work list, then walks
 * the free list, and finally reports blocks that no walk reached. Every walk marks each block it
 * meets in m_owner with its chain number, so a second visit by the same chain is a cycle and a
 * visit by another chain is a shared block. Header serves block headers from a read-ahead run, so
 * a chain of consecutive blocks costs one transfer per kReadAhead blocks. Run moves the findings
 * out, so each checker serves one Run.
 */
#include "stealth/ContainerCheck.h"

#include "stealth/CompoundDirectory.h"
#include "stealth/CompoundDisk.h"

#include <cstring>

namespace {

// Blocks read in one transfer when a walk steps to the block right after the last one read; any
// jump reads a single block.
constexpr int kReadAhead = 64;
const QString kFreeList = QStringLiteral("free list");

class TChecker {
public:
    explicit TChecker(TCompoundDisk &disk) : m_disk(disk), m_header(disk.Header())
    {
        m_count = m_header.BlockCount;
        // m_owner is indexed by block number; qMax keeps at least one slot even when the header
        // claims a zero or negative block count.
        m_owner.assign(size_t(qMax(m_count, 1)), 0);
    }

    std::vector<TCheckFinding> Run();

private:
    // Result of one walk: Sound goes false at the first link problem, which also ends the walk,
    // while a bad used count is noted and the walk goes on; Used sums only in-range counts, and
    // Blocks is filled only when asked (for folders).
    struct TChain {
        bool Sound = true;       // no link problem: every block was reached once
        bool UsedSound = true;   // every used count in range
        qint64 Used = 0;
        std::vector<qint32> Blocks;
    };
    // A folder whose chain passed its walk, waiting on the work list with its own copy of the
    // entry and its blocks in chain order, so its directory is read without following links again.
    struct TFolder {
        QString Path;
        TCompoundEntry Entry;
        std::vector<qint32> Blocks;
    };

    // Returns the stored finding so callers can set First, HeldBy or Damage; the reference is good
    // only until the next Add, since emplace_back may reallocate the vector.
    TCheckFinding &Add(TCheckIssue issue, qint32 block, const QString &path, const QString &text, qint32 count = 1)
    {
        return m_findings.emplace_back(TCheckFinding{issue, block, count, path, text});
    }
    bool Header(qint32 index, TBlockHeader &header);
    TChain Walk(qint32 first, const QString &path, bool freeList, bool keepBlocks);
    void CheckEntry(const QString &path, const TCompoundEntry &entry, std::vector<TFolder> &folders);
    void ReadFolder(const TFolder &folder, std::vector<TFolder> &folders);
    void ReportLost();

    TCompoundDisk &m_disk;
    TCompoundHeader m_header;
    qint32 m_count = 0;
    std::vector<int> m_owner; // chain number + 1 of every block, 0 = none yet
    std::vector<QString> m_chains;
    std::vector<qint32> m_chainFirst; // first block of every chain walked, 0 for the free list
    std::vector<TCheckFinding> m_findings;
    std::vector<TBlock> m_run; // block headers read ahead (data left encrypted)
    qint32 m_runFirst = 0;
    int m_runCount = 0;
    // -1 so the first read is a single block, as Walk never asks for block 0.
    qint32 m_lastRead = -1;
};

// Serves a header from the current run when the run holds index, otherwise reads a new run
// starting at index. Example: after block 10 came from a single-block read, asking for 11 reads up
// to 64 blocks from 11 on in one transfer, fewer near the file's end since ReadBlocks returns how
// many it got, and later requests inside that run come from memory. False when nothing could be
// read, meaning index lies past the file's end.
bool TChecker::Header(qint32 index, TBlockHeader &header)
{
    if (m_runCount == 0 || index < m_runFirst || index - m_runFirst >= m_runCount) {
        // Read ahead only while the chain runs through consecutive blocks.
        const int want = index == m_lastRead + 1 ? kReadAhead : 1;
        m_run.resize(size_t(want));
        m_runFirst = index;
        m_runCount = m_disk.ReadBlocks(index, want, m_run.data());
        if (m_runCount == 0)
            return false;
    }
    m_lastRead = index;
    header = m_run[size_t(index - m_runFirst)].Header;
    return true;
}

// Follows next links from first until a zero link, registering the chain under a new id and path
// so later walks can name it. A link problem adds one finding and stops the walk. For entry
// chains, used counts and sequence numbers are checked on every block. The free list may start at
// 0 (empty), in which case the loop does not run.
TChecker::TChain TChecker::Walk(qint32 first, const QString &path, bool freeList, bool keepBlocks)
{
    const int id = int(m_chains.size()) + 1;
    // Free-list findings carry First 0, which repair takes as naming no entry.
    const qint32 own = freeList ? 0 : first;
    m_chains.push_back(path);
    m_chainFirst.push_back(own);
    auto add = [&](TCheckIssue issue, qint32 block, const QString &text) -> TCheckFinding & {
        TCheckFinding &f = Add(issue, block, path, text);
        f.First = own;
        return f;
    };
    TChain chain;
    if (!freeList && (first < 1 || first >= m_count)) {
        add(TCheckIssue::OutsideFile, first,
            QStringLiteral("%1: the first block %2 lies outside the file").arg(path).arg(first));
        chain.Sound = false;
        return chain;
    }
    bool sequenceReported = false;
    qint32 previous = 0;
    qint64 ordinal = 0;
    for (qint32 b = first; b != 0; ++ordinal) {
        if (b < 1 || b >= m_count) {
            add(TCheckIssue::OutsideFile, b,
                previous ? QStringLiteral("%1: block %2 links to block %3, outside the file").arg(path).arg(previous).arg(b)
                         : QStringLiteral("%1: the first block %2 lies outside the file").arg(path).arg(b));
            chain.Sound = false;
            break;
        }
        // Same id means this walk has already been here. Checked before the shared case so a loop
        // is not reported as sharing a block with itself.
        if (m_owner[size_t(b)] == id) {
            add(TCheckIssue::Cycle, b,
                QStringLiteral("%1: the chain runs in a circle at block %2").arg(path).arg(b));
            chain.Sound = false;
            break;
        }
        // Another chain owns the block; HeldBy records that chain's first block so both entries
        // can be dropped.
        if (m_owner[size_t(b)] != 0) {
            add(TCheckIssue::SharedBlock, b,
                QStringLiteral("Block %1 is in two chains: %2 and %3")
                    .arg(b)
                    .arg(m_chains[size_t(m_owner[size_t(b)] - 1)], path))
                .HeldBy = m_chainFirst[size_t(m_owner[size_t(b)] - 1)];
            chain.Sound = false;
            break;
        }
        // Owned before the header read, so a block past the file's end still counts as reached and
        // ReportLost does not list it as well.
        m_owner[size_t(b)] = id;
        TBlockHeader h;
        if (!Header(b, h)) {
            add(TCheckIssue::OutsideFile, b,
                QStringLiteral("%1: block %2 lies beyond the end of the file").arg(path).arg(b));
            chain.Sound = false;
            break;
        }
        if (!freeList) {
            // A bad count leaves Sound true and the walk goes on; UsedSound false keeps the size
            // comparison and the directory read from using partial sums.
            if (h.Used < 0 || h.Used > kBlockDataSize) {
                add(TCheckIssue::BadUsed, b,
                    QStringLiteral("%1: block %2 claims %3 used bytes").arg(path).arg(b).arg(h.Used));
                chain.UsedSound = false;
            } else {
                chain.Used += h.Used;
            }
            // Place 0 must carry sequence 0, place 1 sequence 1, and so on. One finding per chain
            // is enough, since repair renumbers the whole chain.
            if (h.Sequence != ordinal && !sequenceReported) {
                add(TCheckIssue::BadSequence, b,
                    QStringLiteral("%1: block %2 has sequence number %3 in place %4")
                        .arg(path).arg(b).arg(h.Sequence).arg(ordinal));
                sequenceReported = true;
            }
        }
        if (keepBlocks)
            chain.Blocks.push_back(b);
        previous = b;
        b = h.Next;
    }
    return chain;
}

// Walks an entry's chain and compares the bytes its blocks hold with the recorded size. A folder's
// blocks are kept so it can be queued for ReadFolder.
void TChecker::CheckEntry(const QString &path, const TCompoundEntry &entry, std::vector<TFolder> &folders)
{
    if (entry.Size < 0)
        Add(TCheckIssue::BadCount, entry.FirstBlock, path,
            QStringLiteral("%1: the size %2 is negative").arg(path).arg(entry.Size))
            .First = entry.FirstBlock;
    const bool folder = entry.Flags & kEntryFolder;
    TChain chain = Walk(entry.FirstBlock, path, false, folder);
    // Compared only when the whole chain was walked with valid counts, otherwise Used is partial.
    // Example: a size of 3000 over blocks holding 2048 is damage; a size of 2048 over blocks
    // holding 3000 is not.
    if (chain.Sound && chain.UsedSound && entry.Size >= 0 && chain.Used != entry.Size) {
        TCheckFinding &f = Add(TCheckIssue::SizeMismatch, entry.FirstBlock, path,
                               QStringLiteral("%1: the size is %2 bytes but the blocks hold %3")
                                   .arg(path).arg(entry.Size).arg(chain.Used));
        f.First = entry.FirstBlock;
        // A crash leaves a size behind the blocks written; a chain shorter
        // than its size cannot hold the file.
        f.Damage = entry.Size > chain.Used;
    }
    // A folder whose chain is shared or broken is not read: its directory
    // could be anybody's bytes, and reading it again could loop.
    if (folder && chain.Sound && chain.UsedSound)
        folders.push_back(TFolder{path, entry, std::move(chain.Blocks)});
}

// Decrypts the folder's blocks in chain order and rebuilds the directory's byte stream across
// block boundaries: first a header of kDirectoryHeaderSize bytes holding the entry count, then
// fixed records of kCompoundEntrySize bytes, each handed to CheckEntry, which may queue more
// folders. Reading stops once the promised count, capped by what the size can hold, is reached, or
// when a block cannot be read.
void TChecker::ReadFolder(const TFolder &folder, std::vector<TFolder> &folders)
{
    const qint64 size = folder.Entry.Size;
    qint64 expected = -1; // entries the count promises and the size can hold
    qint32 count = 0;
    QByteArray pending;   // bytes of the record being gathered
    qint64 index = 0;     // records seen
    bool haveCount = false;
    // The root path already ends in '/', so it is not doubled.
    const QString prefix = folder.Path.endsWith(QLatin1Char('/')) ? folder.Path : folder.Path + QLatin1Char('/');

    auto takeRecord = [&](const QByteArray &bytes) {
        TCompoundEntry entry;
        std::memcpy(&entry, bytes.constData(), sizeof entry);
        // Every record counts toward index, in use or not, so a finding names the record by its
        // place in the directory.
        const qint64 slot = index++;
        if (!EntryInUse(entry))
            return;
        const QString childPath = prefix + EntryName(entry);
        if (!EntryNameSound(entry)) {
            Add(TCheckIssue::BadName, entry.FirstBlock, childPath,
                QStringLiteral("%1: entry %2 has a bad name").arg(folder.Path).arg(slot))
                .Damage = false; // listed as it is, checked before it becomes a disk name
        }
        CheckEntry(childPath, entry, folders);
    };

    TBlock block;
    for (qint32 b : folder.Blocks) {
        if (haveCount && index >= expected)
            break;
        if (m_disk.ReadBlocks(b, 1, &block) == 0)
            break;
        m_disk.DecryptBlock(b, block);
        // Folders are queued only with every used count in range, so the clamp only bounds the
        // copy into pending.
        const int used = qBound(0, block.Header.Used, kBlockDataSize);
        for (int at = 0; at < used && !(haveCount && index >= expected);) {
            // want is what the current piece still lacks; a record split over two blocks is
            // finished from the next block.
            const int want = (haveCount ? kCompoundEntrySize : kDirectoryHeaderSize) - int(pending.size());
            const int take = qMin(want, used - at);
            pending.append(reinterpret_cast<const char *>(block.Data) + at, take);
            at += take;
            if (pending.size() < (haveCount ? kCompoundEntrySize : kDirectoryHeaderSize))
                continue;
            if (!haveCount) {
                std::memcpy(&count, pending.constData(), sizeof count);
                haveCount = true;
                // fits is how many whole records follow the header within the size; a size smaller
                // than the header holds none.
                const qint64 fits = size >= kDirectoryHeaderSize ? (size - kDirectoryHeaderSize) / kCompoundEntrySize : 0;
                if (count < 0 || count > fits) {
                    Add(TCheckIssue::BadCount, folder.Entry.FirstBlock, folder.Path,
                        QStringLiteral("%1: the directory counts %2 entries but its %3 bytes hold at most %4")
                            .arg(folder.Path).arg(count).arg(size).arg(fits))
                        .First = folder.Entry.FirstBlock;
                }
                // expected never exceeds fits, so a huge or negative count cannot keep the loop
                // taking records beyond the size.
                expected = qBound(qint64(0), qint64(count), fits);
            } else {
                takeRecord(pending);
            }
            pending.clear();
        }
    }
    // Too few records means the blocks' used bytes ran out, or a block read failed, before the
    // count was met.
    if (!haveCount || index < expected) {
        Add(TCheckIssue::BadCount, folder.Entry.FirstBlock, folder.Path,
            haveCount ? QStringLiteral("%1: the directory ends after %2 of its %3 entries").arg(folder.Path).arg(index).arg(count)
                      : QStringLiteral("%1: the directory has no entry count").arg(folder.Path))
            .First = folder.Entry.FirstBlock;
    }
}

// Groups consecutive blocks that no walk reached into runs, one finding each with Count set to the
// run's length. Example: unowned blocks 7, 8 and 9 between owned ones give a single finding with
// Block 7 and Count 3. The scan starts at block 1 because no walk ever owns block 0.
void TChecker::ReportLost()
{
    for (qint32 b = 1; b < m_count;) {
        if (m_owner[size_t(b)] != 0) {
            ++b;
            continue;
        }
        qint32 end = b;
        while (end + 1 < m_count && m_owner[size_t(end + 1)] == 0)
            ++end;
        const qint32 run = end - b + 1;
        Add(TCheckIssue::LostBlocks, b, QString(),
            run == 1 ? QStringLiteral("Block %1 is in no chain and not free").arg(b)
                     : QStringLiteral("Blocks %1 to %2 are in no chain and not free").arg(b).arg(end),
            run)
            .Damage = false; // a crash leaks blocks; they are never handed out
        b = end + 1;
    }
}

// The root is checked first, so its blocks already belong to its chain when later walks meet them;
// folders are taken from the back of the work list, so the tree is read depth-first. The free list
// is walked last, so a block both in use and free is reported under the free list with the entry
// as HeldBy.
std::vector<TCheckFinding> TChecker::Run()
{
    std::vector<TFolder> folders;
    const QString root = QStringLiteral("/");
    CheckEntry(root, m_header.Root, folders);
    while (!folders.empty()) {
        TFolder folder = std::move(folders.back());
        folders.pop_back();
        ReadFolder(folder, folders);
    }
    Walk(m_header.FreeHead, kFreeList, true, false);
    ReportLost();
    return std::move(m_findings);
}

} // namespace

// Holds the disk's lock for the whole check so no write can change chains during the walk.
std::vector<TCheckFinding> CheckContainer(TCompoundDisk &disk)
{
    TCompoundLock lock(&disk);
    TChecker checker(disk);
    return checker.Run();
}

bool HasDamage(const std::vector<TCheckFinding> &findings)
{
    for (const TCheckFinding &f : findings)
        if (f.Damage)
            return true;
    return false;
}

// An empty string for any value outside the enum.
QString CheckIssueName(TCheckIssue issue)
{
    switch (issue) {
    case TCheckIssue::SharedBlock: return QStringLiteral("shared");
    case TCheckIssue::Cycle: return QStringLiteral("cycle");
    case TCheckIssue::OutsideFile: return QStringLiteral("outside");
    case TCheckIssue::LostBlocks: return QStringLiteral("lost");
    case TCheckIssue::BadUsed: return QStringLiteral("used");
    case TCheckIssue::BadSequence: return QStringLiteral("sequence");
    case TCheckIssue::SizeMismatch: return QStringLiteral("size");
    case TCheckIssue::BadCount: return QStringLiteral("count");
    case TCheckIssue::BadName: return QStringLiteral("name");
    case TCheckIssue::DamagedContent: return QStringLiteral("damaged");
    }
    return QString();
}
