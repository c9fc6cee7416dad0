#pragma once

#include "filesys/FSItemBase.h"
#include "stealth/CompoundIntf.h"

#include <QHash>

#include <deque>
#include <memory>
#include <mutex>

class TCFileSystem;
class TCompoundStream;

// One slot of a folder's directory as the folder keeps it in memory. The
// number names the slot in item identifiers for the life of the folder
// object; it is never written to the container.
struct TCEntryRecord {
    TCompoundEntry Entry;
    quint32 Id = 0;
};

// A new identifier number, unique in the process.
quint32 NewEntryRecordId();

// The records of one folder inside a stealth drive and its directory stream.
// Records keep their addresses while the folder object lives (streams and
// items point at them), also when the directory grows. The folder object is
// the folder object of its item and the parent folder of its children's
// identifiers, so it outlives a detached item as long as anything refers to
// one of its records.
class TCFolder : public TInterfacedObject, public virtual ICompoundFolder {
public:
    // `entry` is the folder's own record, written back through `parent`
    // (the drive for the root).
    TCFolder(TIntf<ICompoundDisk> disk, TCompoundEntry *entry, TIntf<ICompoundFolder> parent, bool isRoot);
    ~TCFolder() override;

    // ---- ICompoundFolder
    bool FindEntry(const QString &name, TCompoundEntry *&entry) override;
    void UpdateEntry(TCompoundEntry &entry) override;

    // Reads the directory once; ECompoundFormatError when it is damaged.
    void EnsureRead();
    // The records in slot order, free slots included (after EnsureRead).
    std::deque<TCEntryRecord> &Records() { return m_records; }
    // Any thread: item paths are named through it.
    TCEntryRecord *RecordById(quint32 id);
    // The record in use with that name (without regard to case), or none.
    TCEntryRecord *FindRecord(const QString &name);
    // The first free slot, or a new one written at the end of the directory
    // with the entry count behind it.
    TCEntryRecord &FindSlot();
    // A new empty file or folder named `name` in the first free slot; the
    // slot stays free when the entry cannot be written.
    TCEntryRecord &AddEntry(const QString &name, bool folder);
    bool HasSubfolderEntries();

    TCompoundEntry *Entry() const { return m_entry; }
    bool IsRoot() const { return m_isRoot; }
    // The folder holding this folder's record; none for the root.
    TCFolder *ParentFolder() const;
    // The path below the drive root: "" for the root, "Trips/2019" below it.
    QString InnerPath() const;
    // Lets go of the directory stream and the drive (the item was detached).
    void Disconnect();
    bool Disconnected() const { return !m_disk; }

private:
    TCompoundStream &Directory();

    TIntf<ICompoundDisk> m_disk;
    TCompoundEntry *m_entry;
    TIntf<ICompoundFolder> m_parent;
    bool m_isRoot;
    bool m_read = false;
    std::unique_ptr<TCompoundStream> m_directory;
    std::deque<TCEntryRecord> m_records;
    QHash<quint32, TCEntryRecord *> m_byId;
    // Guards the shape of the two above against namers on other threads.
    std::mutex m_recordsMutex;
};

// A folder or file inside a stealth drive. Names compare without case. The
// identifier is one 4-byte element naming the item's entry record; the
// folder holding that record is the identifier's parent folder.
class TCFSItem : public TFSItem, public virtual ICompoundFolder {
public:
    // The root item of a drive; its record is the root entry in the header,
    // written back by `disk` (also the root's ICompoundFolder).
    static TIntf<TCFSItem> MakeRoot(TCFileSystem *fs, TIntf<ICompoundDisk> disk, TCompoundEntry *rootEntry,
                                    quint32 rootId, int driveId);
    ~TCFSItem() override;

    // ---- TFSItem
    TStreamPtr OpenStream(TStreamMode mode) override;
    void Rename(const QString &name) override;
    void Delete(bool allowUndo) override;
    void Detach() override;
    TIntf<IFSItem> CreateFolder(const QString &name) override;
    TStreamPtr CreateFile(const QString &name) override;
    void LoadFolders() override;
    void LoadFiles() override;
    TIntf<IFSItem> FindChild(const QString &name) override;
    quint16 GetAttributes(quint16 mask) override;
    void WatchChanges(bool on) override {}
    int GetFileSystemId() override { return m_driveId; }
    qint64 GetSize() override;
    TFileTime GetModified() override;
    // Names read from a container become disk names here: checked first.
    void CopyFolderTo(IFSItem *target, const QString &name, bool move) override;
    void CopyFileTo(IFSItem *target, const QString &name, bool move) override;

    // ---- ICompoundFolder (a folder's own records; a file has none)
    bool FindEntry(const QString &name, TCompoundEntry *&entry) override;
    void UpdateEntry(TCompoundEntry &entry) override;

    TCompoundEntry *Entry() const { return m_entry; }
    quint32 RecordId() const { return m_recordId; }
    TCFolder *Folder() const { return m_folder.get(); }
    // The folder holding this item's record; none for the root.
    TCFolder *OwnerFolder() const { return m_owner.get(); }

protected:
    bool NamesIgnoreCase() const override { return true; }

private:
    TCFSItem(TCFileSystem *fs, TIntf<ICompoundDisk> disk, TCompoundEntry *entry, quint32 recordId,
             TIntf<TCFolder> owner, TIntf<ICompoundFolder> entryFolder, IFSItem *parent, int driveId);
    TIntf<TCFSItem> NewChild(TCEntryRecord &record);
    // Content replacing an existing file's, written beside it until Commit.
    TStreamPtr ReplaceContent();
    TStreamPtr ReplaceFile(const QString &name);
    void PutInPlace(TCompoundEntry &entry, const TCompoundEntry &updated, ICompoundFolder &folder);
    void Load(bool folders);
    void CheckUsable() const;
    void CheckNewName(const QString &name, bool forRename) const;
    // The loaded child that stands for `entry`, or none.
    TIntf<TCFSItem> LoadedChildOf(const TCompoundEntry *entry) const;

    TCFileSystem *m_fs; // kept alive through the identifier's naming source
    TIntf<ICompoundDisk> m_disk;
    TCompoundEntry *m_entry;
    quint32 m_recordId;
    TIntf<TCFolder> m_owner;              // holds m_entry; none for the root
    TIntf<ICompoundFolder> m_entryFolder; // writes m_entry back
    TIntf<TCFolder> m_folder;             // a folder's own records
    const int m_driveId;
};
