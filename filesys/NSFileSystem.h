#pragma once

#include "filesys/FSItemBase.h"
#include "filesys/IdListSource.h"
#include "filesys/NameSpaceUpdate.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>

class TNSFileSystem;

// The folder object of a disk folder: its absolute path. Identifiers of its
// children are relative to it, so a renamed folder hands its children a new
// one and their paths follow.
class TNSFolder : public TInterfacedObject {
public:
    explicit TNSFolder(QByteArray nativePath) : m_path(std::move(nativePath)) {}
    const QByteArray &NativePath() const { return m_path; }
    QString Path() const;
    // The path of a child named by its name bytes.
    QByteArray ChildPath(QByteArrayView name) const;
    // Whether entries can be added, removed and renamed in the folder; asked
    // once per listing of the folder.
    bool Writable() const;
    void ForgetRights() { m_writable = -1; }

private:
    QByteArray m_path;
    mutable int m_writable = -1; // unknown
};

// What a listing reads about an entry. A link reports what it points to, a
// broken link itself (as a file).
struct TNSFileInfo {
    qint64 Size = 0;
    TFileTime Modified = 0; // last write
    TFileTime Created = 0;  // birth time; 0 where the file system keeps none
    bool Folder = false;
    bool Link = false;
};

// Reads the info of `name` in the folder `dirFd` (AT_FDCWD with a path).
bool ReadNSFileInfo(int dirFd, const char *name, TNSFileInfo &info);

// A file or folder on the disk. Its identifier is one element holding its
// name bytes, relative to the parent's folder object; the root "/" has an
// empty one. Names compare exactly: a.jpg and A.JPG are two items.
class TNSFSItem : public TFSItem {
public:
    // Without `info` a non-root item reads its own.
    TNSFSItem(IFSItem *parent, TIntf<IInterface> folderObject, std::unique_ptr<TIdList> idList,
              const TNSFileInfo *info = nullptr);
    ~TNSFSItem() override;

    TStreamPtr OpenStream(TStreamMode mode) override;
    void Rename(const QString &name) override;
    void Delete(bool allowUndo) override;
    TIntf<IFSItem> CreateFolder(const QString &name) override;
    TStreamPtr CreateFile(const QString &name) override;
    void LoadFolders() override;
    void LoadFiles() override;
    TIntf<IFSItem> FindChild(const QString &name) override;
    quint16 GetAttributes(quint16 mask) override;
    void WatchChanges(bool on) override;
    int GetFileSystemId() override { return 0; }
    void Relocate(IFSItem *parent, QByteArrayView newId) override;
    void Detach() override;
    void CopyTo(IFSItem *target, const QString &name) override;
    void MoveTo(IFSItem *target, const QString &name) override;

    // Stores size and times (the info the views show).
    using TFSItem::SetFileInfo;

    // The item's path as bytes, exactly as the file system names it.
    QByteArray NativePath() const;
    // The name bytes of the identifier.
    QByteArrayView NameBytes() const;
    bool IsLink() const { return m_isLink; }

    // Brings the child of one name up to date after an operation: a new one
    // is added, a changed file refreshed, a vanished one detached. Loads the
    // list it belongs to when that was not loaded. The child, or none.
    TIntf<IFSItem> RefreshChild(const QByteArray &name);
    // A stream wrote the file: new size and times, and its metadata no longer
    // describes the content.
    void ContentWritten();

protected:
    bool NamesIgnoreCase() const override { return false; }
    void UpdateTypeInfo() override;

private:
    struct TScanned;
    TNSFileSystem *FileSystem() const;
    TNSFolder *Folder() const;
    TNSFolder *ParentFolder() const;
    QString ChildDisplayPath(const QString &name) const;
    void Load(bool folders);
    void Merge(bool folders, std::vector<TScanned> &found);
    TNSFSItem *NewChild(const QByteArray &name, const TNSFileInfo &info);
    // New info from the disk; when a file's size or times changed its
    // metadata is dropped and the views are told (7 and 8).
    void ApplyInfo(const TNSFileInfo &info);
    void InfoChanged();
    // Views redraw on 7 and 8, for a new size and time.
    void NotifyMetaViews();
    void RebindFolder();
    void StopWatching();
    TFrmNameSpaceUpdate::THandler ChangeHandler();
    void CopyOrMove(IFSItem *target, const QString &name, bool move);

    bool m_isLink = false;
    bool m_globalWatched = false; // in the file system's global watch
    int m_watchCount = 0;         // WatchChanges(true) not yet undone
};

// The disk: the whole file system from its root "/", its naming service, and
// the change monitor that keeps the loaded tree current.
class TNSFileSystem : public TInterfacedObject, public IIdListSource, public IFileSystem {
public:
    // Media handlers get (event, mount point): 32 for inserted, 0 for removed.
    using TMediaHandler =
        std::function<void(TFrmNameSpaceUpdate::TNameSpaceEvents events, const QString &mountPoint)>;

    // Whether the disk file system follows changes on the disk. A program
    // without a running event loop (the command-line tool) would only pay
    // for the watches: one per listed folder, each costing the kernel a walk
    // over the folder's entries.
    enum class TChangeWatch { Follow, None };

    // Holds a reference to itself until Close.
    explicit TNSFileSystem(TChangeWatch watch = TChangeWatch::Follow);
    ~TNSFileSystem() override;

    // The process's disk file system: made, mounted in the registry and kept
    // by Create; Destroy unmounts and closes it.
    static TNSFileSystem *Create(TChangeWatch watch = TChangeWatch::Follow);
    static void Destroy();
    // The disk file system open most recently, or none.
    static TNSFileSystem *Instance();

    // ---- IIdListSource
    QString GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id, int kind) override;
    QString GetRootName() override { return {}; }
    int Compare(const TIntf<IInterface> &parentFolder, QByteArrayView id1, QByteArrayView id2) override;
    bool IsEqual(const TIntf<IInterface> &parentFolder, QByteArrayView id, QByteArrayView idList) override;

    // ---- IFileSystem
    TIntf<IFileSystem> GetNext() override { return m_next; }
    void SetNext(TIntf<IFileSystem> next) override { m_next = std::move(next); }
    TIntf<IFSItem> GetRoot() override { return m_root; }
    void Close() override;
    bool OwnsPath(QString &path) override;
    TStreamPtr OpenStream(const QString &path, TStreamMode mode) override;
    void DeleteItems(QStringList &paths, bool allowUndo) override;
    QString GetName() override { return {}; }
    int GetDriveId() override { return 0; }
    TIntf<IFSItem> FindItem(const QString &path) override;
    void EmptyRecycleBin() override;
    int RecycleBinCount() override;
    QStringList RecycledPaths(const QStringList &paths) override;

    // Whether a path is the disk's rather than a mounted stealth drive's.
    static bool IsDiskPath(const QString &path);
    // The item at an absolute path if it is already in the loaded tree;
    // nothing is loaded.
    TIntf<IFSItem> FindLoadedItem(const QString &path);

    void SetMediaInsertedHandler(TMediaHandler handler) { m_mediaInserted = std::move(handler); }
    void SetMediaRemovedHandler(TMediaHandler handler) { m_mediaRemoved = std::move(handler); }
    // None without an event loop or after Close.
    TFrmNameSpaceUpdate *Monitor() const { return m_monitor.data(); }
    bool Closed() const { return m_closed; }

private:
    friend class TNSFSItem;
    // Global changes: a loaded folder's subfolders changed, or a volume was
    // mounted or unmounted.
    void GlobalChange(TFrmNameSpaceUpdate::TNameSpaceEvents events, const QString &path1, const QString &path2);
    void ReloadLoaded(const QString &path);
    bool WatchGlobal(const QString &path);
    void UnwatchGlobal(const QString &path);

    TIntf<IFSItem> m_root;
    TIntf<IFileSystem> m_next;
    QPointer<TFrmNameSpaceUpdate> m_monitor;
    TMediaHandler m_mediaInserted;
    TMediaHandler m_mediaRemoved;
    bool m_closed = false;
};
