#pragma once

#include "filesys/Interfaced.h"
#include "stealth/CompoundFormat.h"
#include "stealth/StealthErrors.h"

#include <QString>

// A folder inside a container: the drive for the root entry, a folder item
// for every other one. Entry records belong to the folder and keep their
// addresses while it lives; streams point at them.
class ICompoundFolder : public virtual IInterface {
public:
    // The folder's record of that name (without regard to case).
    virtual bool FindEntry(const QString &name, TCompoundEntry *&entry) = 0;
    // Writes the record where it is kept (its slot of the directory stream,
    // or the header for the root).
    virtual void UpdateEntry(TCompoundEntry &entry) = 0;

protected:
    ~ICompoundFolder() override = default;
};

// The blocks, entries, lock and password of one open container. Every
// operation takes the drive's lock itself; Lock/Unlock hold it across several.
class ICompoundDisk : public virtual IInterface {
public:
    virtual int GetDriveId() = 0;
    // One block, its header zeroed on disk. The free list first (last freed,
    // first reused), else the end of the file.
    virtual qint32 AllocateBlock() = 0;
    // Puts the chain from `first` on the free list. Nothing may point to the
    // chain any more (a crash then leaks blocks but never shares them).
    virtual void FreeChain(qint32 first) = 0;
    // Links a new block behind (index, header); they become the new block's.
    virtual void AppendBlock(qint32 &index, TBlockHeader &header) = 0;
    // Ends the chain at `index` and frees the rest.
    virtual void TruncateChain(qint32 index, TBlockHeader &header) = 0;
    // Fill a slot for a new entry (slot number kept); the folder then writes
    // it with UpdateEntry. A folder gets its empty directory stream.
    virtual void InitFolderEntry(const QString &name, TCompoundEntry &entry) = 0;
    virtual void InitFileEntry(const QString &name, TCompoundEntry &entry) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void SetPassword(const QString &password) = 0;
    virtual bool CheckPassword(const QString &password) = 0;
    // ECompoundReadOnly when the drive opened read-only (found damaged).
    virtual void CheckWritable() = 0;
    // ECompoundFormatError when the check at opening found the chain that
    // starts at `first` damaged (a loop, a bad link, shared, too short).
    virtual void CheckChain(qint32 first) = 0;

    // ---- block transfer; data areas are encrypted on disk
    virtual qint32 BlockCount() = 0;
    // Reads `count` consecutive blocks from `first` as stored (data still
    // encrypted). Bytes past the end of the file read as zero. Returns how
    // many of them have their whole header inside the file.
    virtual int ReadBlocks(qint32 first, int count, TBlock *blocks) = 0;
    virtual void DecryptBlock(qint32 index, TBlock &block) = 0;
    // The 1024-byte data area of block `index` into `clear` (may be `stored`).
    virtual void DecryptData(qint32 index, const quint8 *stored, quint8 *clear) = 0;
    // The data areas of `count` consecutive blocks, as read, into `clear` one
    // after the other (count * 1024 bytes).
    virtual void DecryptRun(qint32 first, int count, const TBlock *stored, quint8 *clear) = 0;
    // Encrypts and writes consecutive blocks in one transfer.
    virtual void WriteBlocks(qint32 first, int count, const TBlock *blocks) = 0;
    // The same for blocks given as headers and data: block i's data area is
    // `source` from i * 1024 on, zeros past `bytes` (all zeros without it).
    virtual void WriteNewBlocks(qint32 first, int count, const TBlockHeader *headers, const quint8 *source,
                                qint64 bytes) = 0;
    // ECompoundFormatError when the header lies beyond the end of the file.
    virtual TBlockHeader ReadBlockHeader(qint32 index) = 0;
    virtual void WriteBlockHeader(qint32 index, const TBlockHeader &header) = 0;
    // Takes `count` blocks as AllocateBlock would, in that order, with one
    // header write; their block headers are not written: the caller writes
    // the blocks whole before anything links to them.
    virtual void AllocateBlocks(int count, qint32 *indices) = 0;
    // Gives back blocks AllocateBlocks handed out that nothing links to (their
    // writing failed): blocks at the end of the file leave the block count,
    // the others go on the free list. A drive full is then as it was.
    virtual void ReturnBlocks(int count, const qint32 *indices) = 0;
    // Deletes an entry's storage in the crash-safe order: the emptied entry
    // is written to its folder first, then its chain (for a folder, every
    // chain below it) is freed. Damage met while freeing leaks blocks.
    virtual void ReleaseEntry(ICompoundFolder *folder, TCompoundEntry &entry) = 0;

protected:
    ~ICompoundDisk() override = default;
};

// Holds a drive's lock for a scope.
class TCompoundLock {
public:
    explicit TCompoundLock(ICompoundDisk *disk) : m_disk(disk) { m_disk->Lock(); }
    ~TCompoundLock() { m_disk->Unlock(); }
    TCompoundLock(const TCompoundLock &) = delete;
    TCompoundLock &operator=(const TCompoundLock &) = delete;

private:
    ICompoundDisk *m_disk;
};
