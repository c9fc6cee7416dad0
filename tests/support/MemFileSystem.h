#pragma once

#include "filesys/FSItemBase.h"
#include "filesys/IdListSource.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

// An in-memory file system for tests of the file-system layer: folders and
// files with content, streams that keep the old content until Commit, rename
// that never replaces a name, delete, create, and failures injected per
// operation and path.
//
// Without a drive name it stands in for the disk: root "/", names compared
// exactly, and it claims every path that is not a mounted stealth drive's.
// With a drive name such as "/home/ann/Private.spf?" it stands in for a
// stealth drive: it claims the paths that begin with that name (stripping it
// and the '/' after it), names compare without case, and its drive id is the
// one given.
//
// Test helpers take full paths ("/src/a.jpg", "/home/ann/Private.spf?/a.jpg").
// Items and the file system hold each other until Close (the registry closes
// what is mounted when it is freed).

class TMemFileSystem;

// The operations a failure can be injected into.
enum class TMemOp {
    CreateFile,   // CreateFile of the new file's full path
    CreateFolder, // CreateFolder of the new folder's full path
    Delete,       // Delete of the item's full path
    Rename,       // Rename of the item's (old) full path
    OpenRead,     // a read stream on the file's full path
    Commit,       // Commit of a write stream on the file's full path
};

class TMemFSItem : public TFSItem {
public:
    TMemFSItem(TMemFileSystem *fs, IFSItem *parent, bool folder, const QString &name);
    ~TMemFSItem() override;

    TStreamPtr OpenStream(TStreamMode mode) override;
    void Rename(const QString &name) override;
    void Delete(bool allowUndo) override;
    TIntf<IFSItem> CreateFolder(const QString &name) override;
    TStreamPtr CreateFile(const QString &name) override;
    void LoadFolders() override;
    void LoadFiles() override;
    TIntf<IFSItem> FindChild(const QString &name) override;
    // Counted, then the shared copy through streams.
    void CopyTo(IFSItem *target, const QString &name) override;
    void MoveTo(IFSItem *target, const QString &name) override;
    void WatchChanges(bool on) override { m_watched = on; }
    quint16 GetAttributes(quint16 mask) override;
    int GetFileSystemId() override;

    const QByteArray &Content() const { return m_content; }
    void SetContent(const QByteArray &content);
    bool Watched() const { return m_watched; }

protected:
    bool NamesIgnoreCase() const override;

private:
    class TFolder;
    TMemFSItem(TMemFileSystem *fs, IFSItem *parent, TIntf<TFolder> folder, const QString &name);
    // Puts committed content in place: into `existing` when given, else into
    // a new file `name` of this folder.
    void CommitFile(const QString &name, TIntf<IFSItem> existing, const QByteArray &data);

    TMemFileSystem *m_fs; // kept alive by the identifier list's naming source
    TIntf<TFolder> m_folder;
    QByteArray m_content;
    bool m_watched = false;

    friend class TMemFileSystem;
};

class TMemFileSystem : public TInterfacedObject, public IFileSystem, public IIdListSource {
public:
    explicit TMemFileSystem(QString driveName = QString(), int driveId = 0);

    // ---- IFileSystem
    TIntf<IFileSystem> GetNext() override { return m_next; }
    void SetNext(TIntf<IFileSystem> next) override { m_next = std::move(next); }
    TIntf<IFSItem> GetRoot() override;
    void Close() override;
    bool OwnsPath(QString &path) override;
    TStreamPtr OpenStream(const QString &path, TStreamMode mode) override;
    void DeleteItems(QStringList &paths, bool allowUndo) override;
    QString GetName() override { return m_driveName; }
    int GetDriveId() override { return m_driveId; }
    TIntf<IFSItem> FindItem(const QString &path) override;
    void EmptyRecycleBin() override { ++RecycleBinEmptied; }
    int RecycleBinCount() override { return 0; }
    QStringList RecycledPaths(const QStringList &paths) override { return QStringList(paths.size()); }

    // ---- IIdListSource
    QString GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id, int kind) override;
    QString GetRootName() override { return m_driveName; }
    int Compare(const TIntf<IInterface> &parentFolder, QByteArrayView id1, QByteArrayView id2) override;
    bool IsEqual(const TIntf<IInterface> &parentFolder, QByteArrayView id, QByteArrayView idList) override;

    // ---- for tests (full paths)

    bool IgnoresCase() const { return !m_driveName.isEmpty(); }
    // The path of the root item: "/" or the drive name and '/'.
    QString RootPath() const;
    // Makes the folder and its missing parents.
    TIntf<IFSItem> AddFolders(const QString &path);
    // Makes the file (and its folders) with the content, replacing one there.
    TIntf<IFSItem> AddFile(const QString &path, const QByteArray &content);
    // Takes the item and what it holds away, if it is there; not recorded
    // as deleted.
    void Remove(const QString &path);
    bool Exists(const QString &path);
    // The content of the file; a null array when there is no such file.
    QByteArray Content(const QString &path);
    // Every path below the root in tree order, folders ending in '/', files
    // followed by " = " and their content.
    QStringList Listing();

    // The next `op` on `path` fails: with `raise` when given, else with the
    // error the real file system gives. Stays until ClearFailures.
    void FailOn(TMemOp op, const QString &path, std::function<void()> raise = {});
    void ClearFailures() { m_failures.clear(); }
    // Throws when a failure is injected for the operation and path.
    void CheckFailure(TMemOp op, const QString &path) const;

    // What happened, for the tests to check.
    int CloseCount = 0;
    int TransferCalls = 0; // CopyTo and MoveTo asked of this file system's items
    int RecycleBinEmptied = 0;
    std::vector<std::pair<QString, bool>> Deleted; // path, allow undo
    std::function<void()> OnClose;

private:
    QString InnerPath(const QString &fullPath) const;
    void ListInto(IFSItem *folder, QStringList &out);

    QString m_driveName;
    int m_driveId;
    TIntf<IFileSystem> m_next;
    TIntf<IFSItem> m_root;
    bool m_closed = false;
    std::map<std::pair<int, QString>, std::function<void()>> m_failures;
};
