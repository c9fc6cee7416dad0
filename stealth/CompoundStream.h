#pragma once

#include "filesys/FSItem.h"
#include "filesys/Stream.h"
#include "stealth/CompoundIntf.h"

#include <vector>

// The stream of one entry inside a container: a file's content or a folder's
// directory. Modes (TStreamMode): smRead reads; smWrite starts from empty (the
// chain is cut to its first block); smReadWrite changes in place.
//
// Reading follows the blocks' `used` counts and `next` links. Every whole
// operation holds the drive's lock. Blocks are saved before the operation
// returns; a run of consecutive blocks goes out in one transfer, and new
// blocks are written whole before the chain links to them.
class TCompoundStream : public TStream {
public:
    // `entry` belongs to `folder` (which writes it back when the stream
    // touches it) and must outlive the stream. `item` (mode smWrite) is told
    // when the stream closes.
    TCompoundStream(TIntf<ICompoundDisk> disk, TStreamMode mode, TCompoundEntry *entry, TIntf<IFSItem> item = {},
                    TIntf<ICompoundFolder> folder = {});
    ~TCompoundStream() override;

    qint64 Read(void *buffer, qint64 count) override;
    // "Access Denied" on a read-only stream; growing past 2^31 - 1 bytes is
    // refused with EStreamError before anything is written.
    qint64 Write(const void *buffer, qint64 count) override;
    // -1 (position unchanged) when the target would be negative.
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() override;
    // Growing appends zeros; shrinking cuts the chain and frees the rest.
    void SetSize(qint64 size) override;

    TCompoundEntry *Entry() const { return m_entry; }

    // Remembers where each block of the chain lies as the stream meets it,
    // so a seek goes straight to its block instead of walking the chain from
    // the start. For a folder's list of records, which this stream alone
    // changes and which is written one entry here, one there.
    void RememberChain();

private:
    void Load(qint32 index, qint64 wantBlocks);
    void NoteBlock(qint64 ordinal, qint32 index, qint64 start);
    bool JumpToward(qint64 target);
    int WholeRun(qint64 most) const;
    void EnsurePlain();
    void MoveToNext(qint64 remaining);
    qint64 MoveForward(qint64 distance);
    qint64 SeekTo(qint64 target);
    void Resize(qint64 size);
    void Extend(const quint8 *source, qint64 bytes);
    void QueueSave();
    void FlushPending();
    void SaveAfterError() noexcept;
    void DropCache() noexcept;
    void Touch();

    TIntf<ICompoundDisk> m_disk;
    TIntf<ICompoundFolder> m_folder;
    TCompoundEntry *m_entry;
    TIntf<IFSItem> m_item;
    bool m_readOnly;
    bool m_pastEnd = false;

    qint32 m_blockIndex = 0;
    TBlock m_block{};
    const quint8 *m_stored = nullptr; // m_block's data as stored, still in m_ahead
    TBlock m_next{};
    bool m_plain = false;  // m_block's data decrypted
    bool m_dirty = false;  // m_block changed since it was saved
    qint64 m_ordinal = 0;  // m_block's place in the chain; bounds every walk
    int m_posInBlock = 0;
    qint64 m_position = 0;
    qint64 m_beyond = 0;   // how far m_position lies past the chain's last byte

    bool m_keepChain = false;
    std::vector<qint32> m_chain;      // block index of each place in the chain
    std::vector<qint64> m_chainStart; // stream position of each block's first byte

    // Blocks read ahead in one transfer (as stored), for one operation.
    std::vector<TBlock> m_ahead;
    qint32 m_aheadFirst = 0;
    int m_aheadCount = 0;
    // Changed blocks waiting to go out, in the order they were changed.
    std::vector<TBlock> m_pending;
    std::vector<qint32> m_pendingIndex;
};

