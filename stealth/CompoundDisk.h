#pragma once

#include "filesys/FSErrors.h"
#include "stealth/CompoundIntf.h"
#include "stealth/ParallelXts.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

// One open container file: the header in memory, the blocks on disk, the
// lock and the keys. Also the folder of the root entry.
//
// The file stays open with an exclusive flock() from Create/Open to Close, so
// neither another process nor a second open in this one can use it. Every
// transfer is a positioned read or write under the drive's recursive lock.
//
// Held through TIntf like every counted object: streams made on the drive
// (also while it creates its root folder) hold references to it.
class TCompoundDisk : public TInterfacedObject, public virtual ICompoundDisk, public virtual ICompoundFolder {
public:
    // Takes the next drive number of the process (1 for the first drive).
    TCompoundDisk();
    ~TCompoundDisk() override;

    // Makes a new container at `path`, replacing a file there (refused with
    // EFCreateError while that file is open as a drive). The root folder is
    // named after the file: "My.Private.spf" gives "My".
    void Create(const QString &path, const QString &password, quint32 fileId = kStealthFileId,
                const TKdfParams &params = kDefaultKdfParams);
    // Opens a container. EFOpenError "Unable to Open" + path (missing, a
    // folder), "Unable to Open PATH: another program is using it." (its lock
    // is held), "Unable to Open PATH: it is not a regular file." (a FIFO, a
    // device), "Invalid File Format", "Invalid File ID"; EReadError when the
    // file is shorter than a header; EFSysInvalidPassword "Invalid Password.".
    // A failed open writes nothing. Every chain and the free list are
    // checked first (ContainerCheck); a container found damaged opens
    // read-only: nothing is written to it, not even the open flag, every
    // write raises ECompoundReadOnly, and streams on a damaged chain raise
    // ECompoundFormatError.
    void Open(const QString &path, const QString &password, quint32 fileId = kStealthFileId);
    // Clears the open flag, writes the header, wipes the keys and lets go of
    // the file. Does nothing when not open.
    void Close();

    bool IsOpen() const;
    // Found damaged at opening: no write reaches the file.
    bool ReadOnly() const { return m_readOnly; }
    QString Path() const { return m_path; }
    // A copy of the header as it is in memory.
    TCompoundHeader Header();
    // The root's record (in the header); the root folder item points at it.
    TCompoundEntry &RootEntry() { return m_header.Root; }
    QString RootName();
    qint64 FileSize();
    TKdfParams KdfParams() const { return m_kdfParams; }
    // The key of its files' content tags.
    TTagKey TagKey() const { return DeriveTagKey(m_master); }

    // ---- repair (ContainerRepair): nothing else calls these
    // Lifts the read-only state and the refusal of damaged chains, so that a
    // repair can write; the repair itself keeps away from damaged chains.
    void BeginRepair();
    // Empties the free list in the header (its blocks become lost, which is
    // safe: nothing hands them out twice).
    void DropFreeList();
    // Links `blocks` (ascending, none in use) into the free list: their
    // headers first, then the header names the first.
    void InstallFreeList(const std::vector<qint32> &blocks);

    // ---- ICompoundDisk
    int GetDriveId() override { return m_driveId; }
    qint32 AllocateBlock() override;
    void FreeChain(qint32 first) override;
    void AppendBlock(qint32 &index, TBlockHeader &header) override;
    void TruncateChain(qint32 index, TBlockHeader &header) override;
    void InitFolderEntry(const QString &name, TCompoundEntry &entry) override;
    void InitFileEntry(const QString &name, TCompoundEntry &entry) override;
    void Lock() override;
    void Unlock() override;
    // Re-wraps the same master key under a fresh salt; nothing is
    // re-encrypted. "Password Buffer too small" over 64 characters.
    void SetPassword(const QString &password) override;
    bool CheckPassword(const QString &password) override;
    void CheckWritable() override;
    void CheckChain(qint32 first) override;
    qint32 BlockCount() override;
    int ReadBlocks(qint32 first, int count, TBlock *blocks) override;
    void DecryptBlock(qint32 index, TBlock &block) override;
    void DecryptData(qint32 index, const quint8 *stored, quint8 *clear) override;
    void DecryptRun(qint32 first, int count, const TBlock *stored, quint8 *clear) override;
    void WriteBlocks(qint32 first, int count, const TBlock *blocks) override;
    void WriteNewBlocks(qint32 first, int count, const TBlockHeader *headers, const quint8 *source,
                        qint64 bytes) override;
    TBlockHeader ReadBlockHeader(qint32 index) override;
    void WriteBlockHeader(qint32 index, const TBlockHeader &header) override;
    void AllocateBlocks(int count, qint32 *indices) override;
    void ReturnBlocks(int count, const qint32 *indices) override;
    void ReleaseEntry(ICompoundFolder *folder, TCompoundEntry &entry) override;

    // ---- ICompoundFolder, for the root entry
    bool FindEntry(const QString &name, TCompoundEntry *&entry) override;
    void UpdateEntry(TCompoundEntry &entry) override;

    // The current time as a FILETIME.
    static qint64 Now();

private:
    void OpenLocked(const QString &path, int flags, bool creating);
    void ValidateHeader(quint32 fileId) const;
    // Walks the whole container; on damage the drive becomes read-only and
    // remembers the chains that must not be read.
    void CheckAtOpen();
    void UseMasterKey(const TMasterKey &master);
    void WriteHeader();
    void WriteFreeState(qint32 freeHead, qint32 blockCount);
    void ReleaseFile() noexcept;
    void CheckOpen() const;
    void CheckIndex(qint32 index) const;
    qint64 ReadAt(qint64 offset, void *buffer, qint64 size);
    void WriteAt(qint64 offset, const void *buffer, qint64 size);
    void InitEntry(const QString &name, TCompoundEntry &entry, quint8 flags, bool root);
    void MakeDirectory(TCompoundEntry &entry);
    // Blocks read ahead by a walk over block headers.
    struct THeaderRun {
        std::vector<TBlock> Blocks;
        qint32 First = 0;
        int Count = 0;
        qint32 Last = -1;
    };
    TBlockHeader WalkHeader(qint32 index, THeaderRun &run);
    // The set of free blocks, walked from the free list on first need.
    void EnsureFreeMap();
    void FreeSubtree(const TCompoundEntry &entry, std::vector<bool> &seen);

    const int m_driveId;
    QString m_path;
    int m_fd = -1;
    TCompoundHeader m_header{};
    TKdfParams m_kdfParams = kDefaultKdfParams;
    TMasterKey m_master;
    std::unique_ptr<TParallelXts> m_xts;
    std::recursive_timed_mutex m_mutex;
    std::vector<TBlock> m_scratch;      // encrypted copies on their way out
    std::vector<bool> m_freeMap;        // valid when m_freeMapBuilt
    bool m_freeMapBuilt = false;
    bool m_readOnly = false;
    std::vector<qint32> m_damagedChains; // first blocks, sorted
};

// Checks a password's length as the container allows it: more than 64
// characters raises "Password Buffer too small".
void CheckPasswordLength(const QString &password);
