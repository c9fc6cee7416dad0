#include "stealth/CompoundStream.h"

#include "filesys/RekeyMeta.h"
#include "stealth/CompoundDisk.h"
#include "stealth/StealthErrors.h"

#include <algorithm>
#include <cstring>

namespace {

// Blocks moved in one transfer at most (about 260 KB).
constexpr int kMaxBatch = 256;
constexpr qint64 kMaxReadAhead = 256;

[[noreturn]] void TooLarge()
{
    throw EStreamError(QStringLiteral("A file in a stealth drive must stay below 2 GB"));
}

qint64 BlocksFor(qint64 bytes)
{
    return (bytes + kBlockDataSize - 1) / kBlockDataSize;
}

} // namespace

TCompoundStream::TCompoundStream(TIntf<ICompoundDisk> disk, TStreamMode mode, TCompoundEntry *entry, TIntf<IFSItem> item,
                                 TIntf<ICompoundFolder> folder)
    : m_disk(std::move(disk)), m_folder(std::move(folder)), m_entry(entry), m_readOnly(mode == smRead)
{
    if (mode != smRead && mode != smWrite && mode != smReadWrite)
        throw EStreamError(QStringLiteral("Invalid stream mode"));
    TCompoundLock lock(m_disk.get());
    if (mode == smWrite)
        m_disk->CheckWritable(); // the chain is cut below
    if (m_entry->Size < 0)
        ThrowInvalidFormat();
    m_disk->CheckChain(m_entry->FirstBlock);
    Load(m_entry->FirstBlock, 1);
    if (mode != smWrite)
        return;

    m_item = std::move(item);
    const TBlockHeader &h = m_block.Header;
    if (m_entry->Size > 0 || h.Sequence != 0 || h.Used != 0 || h.Next != 0) {
        m_entry->Size = 0;
        Touch();
        // The first block is cut loose before the rest goes to the free list.
        const qint32 rest = m_block.Header.Next;
        m_block.Header = TBlockHeader{0, 0, 0};
        m_disk->WriteBlockHeader(m_blockIndex, m_block.Header);
        if (rest != 0)
            m_disk->FreeChain(rest);
    }
}

TCompoundStream::~TCompoundStream()
{
    if (m_item)
        RekeyItemMeta(*m_item, *this);
}

// ------------------------------------------------------------------ blocks

void TCompoundStream::Load(qint32 index, qint64 wantBlocks)
{
    m_stored = nullptr;
    int got = 0;
    if (m_aheadCount > 0 && index >= m_aheadFirst && index - m_aheadFirst < m_aheadCount) {
        // Only the header is copied; the data waits in the cache until wanted.
        const TBlock &cached = m_ahead[size_t(index - m_aheadFirst)];
        m_block.Header = cached.Header;
        m_stored = cached.Data;
        got = 1;
    } else {
        const int want = int(std::clamp<qint64>(wantBlocks, 1, kMaxReadAhead));
        if (want == 1) {
            got = m_disk->ReadBlocks(index, 1, &m_block);
        } else {
            m_ahead.resize(size_t(want));
            m_aheadCount = 0;
            got = m_disk->ReadBlocks(index, want, m_ahead.data());
            m_aheadFirst = index;
            m_aheadCount = got;
            if (got > 0) {
                m_block.Header = m_ahead[0].Header;
                m_stored = m_ahead[0].Data;
            }
        }
    }
    if (got == 0)
        ThrowInvalidFormat(); // the block's header lies beyond the end of the file
    m_blockIndex = index;
    m_plain = false;
    m_dirty = false;
    m_posInBlock = 0;
    const TBlockHeader &h = m_block.Header;
    if (h.Used < 0 || h.Used > kBlockDataSize || h.Next < 0 || h.Next >= m_disk->BlockCount())
        ThrowInvalidFormat();
    NoteBlock(m_ordinal, index, m_position);
}

void TCompoundStream::NoteBlock(qint64 ordinal, qint32 index, qint64 start)
{
    if (!m_keepChain)
        return;
    const size_t at = size_t(ordinal);
    if (at < m_chain.size() && m_chain[at] == index && m_chainStart[at] == start)
        return;
    if (at > m_chain.size())
        return; // not reached from the start: nothing known in between
    m_chain.resize(at);
    m_chainStart.resize(at);
    m_chain.push_back(index);
    m_chainStart.push_back(start);
}

// Moves to the last remembered block that starts at or before `target` when
// that saves a walk; false when nothing remembered helps.
bool TCompoundStream::JumpToward(qint64 target)
{
    if (m_chain.empty() || m_chain.front() != m_entry->FirstBlock) {
        m_chain.clear();
        m_chainStart.clear();
        return false;
    }
    const auto after = std::upper_bound(m_chainStart.begin(), m_chainStart.end(), target);
    const qint64 k = qint64(after - m_chainStart.begin()) - 1;
    if (k < 0 || (target >= m_position && k <= m_ordinal))
        return false;
    const bool here = k == m_ordinal && m_chain[size_t(k)] == m_blockIndex;
    m_ordinal = k;
    m_position = m_chainStart[size_t(k)];
    m_beyond = 0;
    if (here)
        m_posInBlock = 0; // the block in hand, saved already
    else
        Load(m_chain[size_t(k)], 1);
    return true;
}

void TCompoundStream::RememberChain()
{
    TCompoundLock lock(m_disk.get());
    m_keepChain = true;
    if (m_beyond == 0)
        NoteBlock(m_ordinal, m_blockIndex, m_position - m_posInBlock);
}

// How many full blocks, at most `most`, run on from the current one in the
// read-ahead, each the next one's chain successor in the file.
int TCompoundStream::WholeRun(qint64 most) const
{
    if (!m_stored)
        return 1;
    const qint64 at = qint64(m_blockIndex) - m_aheadFirst;
    int run = 1;
    while (run < most && at + run < m_aheadCount) {
        const TBlockHeader &prev = m_ahead[size_t(at + run - 1)].Header;
        const TBlockHeader &next = m_ahead[size_t(at + run)].Header;
        if (prev.Next != m_blockIndex + run || next.Used != kBlockDataSize)
            break;
        ++run;
    }
    return run;
}

void TCompoundStream::EnsurePlain()
{
    if (m_plain)
        return;
    // A block holding nothing may never have had its data written; it
    // starts from zeros rather than from whatever its bytes decrypt to.
    if (m_block.Header.Used == 0)
        std::memset(m_block.Data, 0, sizeof m_block.Data);
    else
        m_disk->DecryptData(m_blockIndex, m_stored ? m_stored : m_block.Data, m_block.Data);
    m_stored = nullptr;
    m_plain = true;
}

void TCompoundStream::MoveToNext(qint64 remaining)
{
    const qint32 next = m_block.Header.Next;
    QueueSave();
    // No chain is longer than the file has blocks: a cycle ends here, one
    // onto the block itself at once.
    if (next == m_blockIndex || ++m_ordinal >= m_disk->BlockCount())
        ThrowInvalidFormat();
    Load(next, BlocksFor(remaining));
}

qint64 TCompoundStream::MoveForward(qint64 distance)
{
    while (distance > 0) {
        if (m_posInBlock == m_block.Header.Used) {
            if (m_block.Header.Next == 0) {
                m_position += distance;
                m_beyond += distance;
                return m_beyond;
            }
            MoveToNext(distance);
            continue;
        }
        const qint64 step = qMin<qint64>(m_block.Header.Used - m_posInBlock, distance);
        m_posInBlock += int(step);
        m_position += step;
        distance -= step;
    }
    return m_beyond;
}

qint64 TCompoundStream::SeekTo(qint64 target)
{
    QueueSave();
    FlushPending();
    if (m_keepChain && JumpToward(target)) {
        // at the block that holds the target, or the nearest one known before it
    } else if (target < m_position) {
        m_ordinal = 0;
        m_position = 0;
        m_beyond = 0;
        Load(m_entry->FirstBlock, BlocksFor(target) + 1);
    }
    const qint64 beyond = MoveForward(target - m_position);
    m_pastEnd = m_entry->Size < m_position;
    return beyond;
}

void TCompoundStream::QueueSave()
{
    if (!m_dirty)
        return;
    if (m_pending.size() >= size_t(kMaxBatch))
        FlushPending();
    m_pending.push_back(m_block);
    m_pendingIndex.push_back(m_blockIndex);
    m_dirty = false;
}

// Changed blocks go out last first, and a run of neighbours in the file as
// its tail in one transfer, then its head. A record that straddles two
// blocks (a directory entry) thus gets its later bytes (first block, slot)
// before its earlier ones (the name): a crash in between leaves the slot
// free, never a name pointing at a chain that is not its own.
void TCompoundStream::FlushPending()
{
    if (m_pending.empty())
        return;
    DropCache();
    try {
        size_t end = m_pending.size();
        while (end > 0) {
            size_t start = end - 1;
            while (start > 0 && m_pendingIndex[start - 1] + 1 == m_pendingIndex[start])
                --start;
            if (end - start > 1)
                m_disk->WriteBlocks(m_pendingIndex[start + 1], int(end - start - 1), &m_pending[start + 1]);
            m_disk->WriteBlocks(m_pendingIndex[start], 1, &m_pending[start]);
            end = start;
        }
    } catch (...) {
        m_pending.clear();
        m_pendingIndex.clear();
        throw;
    }
    m_pending.clear();
    m_pendingIndex.clear();
}

void TCompoundStream::SaveAfterError() noexcept
{
    try {
        QueueSave();
        FlushPending();
    } catch (...) {
        // The first error is the one the caller hears of.
    }
    DropCache();
}

void TCompoundStream::DropCache() noexcept
{
    if (m_stored) {
        std::memcpy(m_block.Data, m_stored, sizeof m_block.Data);
        m_stored = nullptr;
    }
    m_aheadCount = 0;
}

void TCompoundStream::Touch()
{
    m_entry->Modified = TCompoundDisk::Now();
    if (m_folder)
        m_folder->UpdateEntry(*m_entry);
}

// Writes `bytes` bytes (zeros without a source) from the current position of
// the chain's last block on, appending blocks as needed.
void TCompoundStream::Extend(const quint8 *source, qint64 bytes)
{
    EnsurePlain();
    const qint64 inCurrent = qMin<qint64>(kBlockDataSize - m_posInBlock, bytes);
    qint64 rest = bytes - inCurrent;
    // Allocated at once (one header write) before anything changes, so a
    // full drive refuses the whole request; written whole, and only then
    // linked from the old last block: a crash in between leaks the new
    // blocks and never leaves a chain pointing at an unwritten one.
    const int added = rest > 0 ? int(BlocksFor(rest)) : 0;
    std::vector<qint32> indices(static_cast<size_t>(added));
    if (added > 0) {
        m_disk->AllocateBlocks(added, indices.data());
        DropCache();
    }

    if (inCurrent > 0) {
        if (source)
            std::memcpy(m_block.Data + m_posInBlock, source, size_t(inCurrent));
        else
            std::memset(m_block.Data + m_posInBlock, 0, size_t(inCurrent));
        m_posInBlock += int(inCurrent);
        m_block.Header.Used = qMax(m_block.Header.Used, m_posInBlock);
        m_position += inCurrent;
        m_dirty = true;
    }
    if (added == 0)
        return;

    const quint8 *from = source ? source + inCurrent : nullptr;
    const quint32 sequence = quint32(m_block.Header.Sequence);
    std::vector<TBlockHeader> headers;
    try {
        for (int i = 0; i < added;) {
            int run = 1;
            while (i + run < added && run < kMaxBatch && indices[size_t(i + run)] == indices[size_t(i)] + run)
                ++run;
            headers.resize(size_t(run));
            qint64 runBytes = 0;
            for (int j = 0; j < run; ++j) {
                const int k = i + j;
                const int take = int(qMin<qint64>(kBlockDataSize, rest - runBytes));
                headers[size_t(j)] = TBlockHeader{qint32(sequence + 1 + quint32(k)), take,
                                                  k + 1 < added ? indices[size_t(k + 1)] : 0};
                runBytes += take;
            }
            m_disk->WriteNewBlocks(indices[size_t(i)], run, headers.data(), from, runBytes);
            if (i + run == added) {
                // The last new block becomes the current one, in the clear.
                const qint64 lastBytes = headers[size_t(run - 1)].Used;
                m_next.Header = headers[size_t(run - 1)];
                std::memset(m_next.Data, 0, sizeof m_next.Data);
                if (from)
                    std::memcpy(m_next.Data, from + runBytes - lastBytes, size_t(lastBytes));
            }
            if (from)
                from += runBytes;
            rest -= runBytes;
            i += run;
        }
    } catch (...) {
        // Nothing links to the new blocks yet: a full drive gets them back.
        try {
            m_disk->ReturnBlocks(added, indices.data());
        } catch (...) {
            // Left lost; `spf repair` reclaims them.
        }
        throw;
    }

    m_block.Header.Next = indices[0];
    FlushPending();
    m_disk->WriteBlocks(m_blockIndex, 1, &m_block);
    m_dirty = false;
    // Linked now: the new blocks are part of the chain.
    const qint64 firstNew = m_position - m_posInBlock + kBlockDataSize;
    for (int k = 0; k < added; ++k)
        NoteBlock(m_ordinal + 1 + k, indices[size_t(k)], firstNew + qint64(k) * kBlockDataSize);

    m_blockIndex = indices.back();
    m_block = m_next;
    m_plain = true;
    m_stored = nullptr;
    m_posInBlock = m_block.Header.Used;
    m_ordinal += added;
    m_position += bytes - inCurrent;
}

void TCompoundStream::Resize(qint64 size)
{
    const qint64 beyond = SeekTo(size);
    if (beyond > 0) {
        m_position -= beyond; // back to the last byte the chain holds
        m_beyond = 0;
        Extend(nullptr, beyond);
        QueueSave();
        FlushPending();
    } else if (m_block.Header.Next != 0 || m_block.Header.Used != m_posInBlock) {
        m_block.Header.Used = m_posInBlock;
        TBlockHeader header = m_block.Header;
        if (m_chain.size() > size_t(m_ordinal) + 1) {
            m_chain.resize(size_t(m_ordinal) + 1);
            m_chainStart.resize(size_t(m_ordinal) + 1);
        }
        m_disk->TruncateChain(m_blockIndex, header);
        m_block.Header = header;
        DropCache();
    }
    m_entry->Size = qint32(size);
    m_position = size;
    m_pastEnd = false;
    Touch();
}

// ------------------------------------------------------------------ TStream

qint64 TCompoundStream::Read(void *buffer, qint64 count)
{
    TCompoundLock lock(m_disk.get());
    if (count <= 0 || m_pastEnd)
        return 0;
    auto *out = static_cast<quint8 *>(buffer);
    qint64 done = 0;
    try {
        while (done < count) {
            if (m_posInBlock == m_block.Header.Used) {
                if (m_block.Header.Next == 0) {
                    // A reader that meets the chain's end short of the
                    // file's size would hand over a cut file as whole.
                    if (m_readOnly && m_position < m_entry->Size)
                        ThrowInvalidFormat();
                    break;
                }
                MoveToNext(count - done);
                continue;
            }
            if (!m_plain && m_posInBlock == 0 && m_block.Header.Used == kBlockDataSize
                && count - done >= kBlockDataSize) {
                // Whole blocks wanted whole: the run of them that follow one
                // another in the read-ahead goes straight to the caller at once.
                const int run = WholeRun((count - done) / kBlockDataSize);
                const TBlock *stored = m_stored ? &m_ahead[size_t(m_blockIndex - m_aheadFirst)] : &m_block;
                m_disk->DecryptRun(m_blockIndex, run, stored, out + done);
                for (int k = 0; k < run; ++k) {
                    if (k > 0)
                        MoveToNext(count - done);
                    m_posInBlock = kBlockDataSize;
                    m_position += kBlockDataSize;
                    done += kBlockDataSize;
                }
                continue;
            }
            EnsurePlain();
            const qint64 n = qMin<qint64>(m_block.Header.Used - m_posInBlock, count - done);
            std::memcpy(out + done, m_block.Data + m_posInBlock, size_t(n));
            m_posInBlock += int(n);
            m_position += n;
            done += n;
        }
    } catch (...) {
        DropCache();
        throw;
    }
    DropCache();
    return done;
}

qint64 TCompoundStream::Write(const void *buffer, qint64 count)
{
    TCompoundLock lock(m_disk.get());
    if (m_readOnly)
        throw EStreamError(QStringLiteral("Access Denied"));
    m_disk->CheckWritable();
    if (count <= 0)
        return 0;
    if (m_position > kCompoundMaxSize - count)
        TooLarge();
    const auto *source = static_cast<const quint8 *>(buffer);
    qint64 left = count;
    try {
        if (m_pastEnd || m_beyond > 0)
            Resize(m_position);
        while (left > 0) {
            if (m_block.Header.Next == 0) {
                Extend(source, left);
                break;
            }
            if (m_posInBlock == kBlockDataSize) {
                MoveToNext(left);
                continue;
            }
            EnsurePlain();
            const qint64 n = qMin<qint64>(kBlockDataSize - m_posInBlock, left);
            std::memcpy(m_block.Data + m_posInBlock, source, size_t(n));
            m_posInBlock += int(n);
            m_block.Header.Used = qMax(m_block.Header.Used, m_posInBlock);
            m_dirty = true;
            m_position += n;
            source += n;
            left -= n;
        }
        QueueSave();
        FlushPending();
    } catch (...) {
        SaveAfterError();
        throw;
    }
    DropCache();
    m_entry->Size = qint32(qMax<qint64>(m_entry->Size, m_position));
    Touch();
    return count;
}

qint64 TCompoundStream::Seek(qint64 offset, TSeekOrigin origin)
{
    TCompoundLock lock(m_disk.get());
    const qint64 base = origin == TSeekOrigin::Beginning ? 0
                        : origin == TSeekOrigin::Current ? m_position
                                                         : qint64(m_entry->Size);
    qint64 target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    try {
        SeekTo(target);
    } catch (...) {
        DropCache();
        throw;
    }
    DropCache();
    return m_position;
}

qint64 TCompoundStream::Size()
{
    TCompoundLock lock(m_disk.get());
    return m_entry->Size;
}

void TCompoundStream::SetSize(qint64 size)
{
    TCompoundLock lock(m_disk.get());
    if (m_readOnly)
        throw EStreamError(QStringLiteral("Access Denied"));
    m_disk->CheckWritable();
    if (size < 0)
        throw EStreamError(QStringLiteral("Invalid stream size"));
    if (size > kCompoundMaxSize)
        TooLarge();
    try {
        Resize(size);
    } catch (...) {
        SaveAfterError();
        throw;
    }
    DropCache();
}
