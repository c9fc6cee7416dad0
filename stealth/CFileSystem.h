#pragma once

#include "filesys/FSItem.h"
#include "filesys/IdListSource.h"
#include "stealth/CompoundDisk.h"

#include <QString>
#include <QStringList>

#include <functional>

class TCFSItem;
class TContentTags;

// An open stealth drive as a file system: the container (a TCompoundDisk),
// its root item and the paths below it. The drive name is the container's
// full path followed by "?": "/home/ann/Private.spf?"; an item's path is the
// drive name, "/", then the inner path ("/home/ann/Private.spf?/Trips/a.jpg"),
// and the root's path is the drive name and "/".
//
// The drive holds a reference to itself from opening to Close. Close (also
// through the registry's Unmount) detaches the item tree and closes the
// container, so its lock is let go at once; items and streams still held
// elsewhere then refuse to work instead of writing.
class TCFileSystem : public TInterfacedObject, public IIdListSource, public IFileSystem {
public:
    // Opens an existing container. Its errors ("Unable to Open" + path,
    // "Invalid File Format", "Invalid File ID", "Invalid Password.", read
    // errors) leave the file as it was. With `mount` the drive joins the
    // file-system registry, which must exist.
    static TIntf<TCFileSystem> Open(const QString &containerPath, const QString &password, bool mount = true,
                                    quint32 fileId = kStealthFileId);
    // Makes a new container, replacing a file at the path; refused while that
    // file is open as a drive.
    static TIntf<TCFileSystem> Create(const QString &containerPath, const QString &password, bool mount = true,
                                      const TKdfParams &params = kDefaultKdfParams,
                                      quint32 fileId = kStealthFileId);
    ~TCFileSystem() override;

    // ---- IFileSystem
    TIntf<IFileSystem> GetNext() override { return m_next; }
    void SetNext(TIntf<IFileSystem> next) override { m_next = std::move(next); }
    TIntf<IFSItem> GetRoot() override;
    void Close() override;
    // Claims a path that is the drive name, or begins with it and "/"; the
    // container part compares exactly, like every disk path. The path comes
    // back as the inner path ("Trips/a.jpg"; "" for the root).
    bool OwnsPath(QString &path) override;
    // Inner or full paths. A missing last name is created with mode smWrite.
    TStreamPtr OpenStream(const QString &path, TStreamMode mode) override;
    // Every path is tried; one that fails is skipped. The list ends empty.
    // There is no recycle bin inside a drive: `allowUndo` changes nothing.
    void DeleteItems(QStringList &paths, bool allowUndo) override;
    // The drive name (the registry tells stealth paths by it).
    QString GetName() override { return m_driveName; }
    int GetDriveId() override { return m_driveId; }
    // Inner or full paths; EFSysInvalidPath "Invalid Path Name "%s"".
    TIntf<IFSItem> FindItem(const QString &path) override;
    void EmptyRecycleBin() override {}
    // A stealth drive has no recycle bin.
    int RecycleBinCount() override { return 0; }
    QStringList RecycledPaths(const QStringList &paths) override { return QStringList(paths.size()); }

    // ---- IIdListSource
    QString GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id, int kind) override;
    QString GetRootName() override { return m_driveName; }
    int Compare(const TIntf<IInterface> &parentFolder, QByteArrayView id1, QByteArrayView id2) override;
    bool IsEqual(const TIntf<IInterface> &parentFolder, QByteArrayView id, QByteArrayView idList) override;
    // The drive's own store, so nothing about its pictures leaves it; none
    // once the drive is closed (records then stay in memory).
    TIntf<IMetaStore> GetMetaStore() override;

    // The container's full path + "?".
    QString DriveName() const { return m_driveName; }
    QString ContainerPath() const { return m_containerPath; }
    // The name the user sees: "Private" for ".../Private.spf".
    QString ShownName() const;
    // The full path of an inner path.
    QString FullPath(const QString &innerPath) const;
    TCompoundDisk &Disk() const { return *m_disk; }
    // Found damaged when it was opened: every write is refused with
    // DamagedDriveText(), intact files still read.
    bool ReadOnly() const { return m_disk->ReadOnly(); }
    bool Closed() const { return m_closed; }
    // The content tags of the drive's files, made on first use.
    TIntf<TContentTags> Tags();

private:
    TCFileSystem(const QString &containerPath);
    static TIntf<TCFileSystem> Start(const QString &containerPath, bool mount,
                                     const std::function<void(TCompoundDisk &)> &openOrCreate);
    void CheckOpen(const QString &path) const;
    // Strips the drive name from a full path; an inner path stays.
    QString InnerOf(const QString &path) const;
    // Walks the names of an inner path from the root: the deepest item
    // reached, and the names not resolved.
    TIntf<IFSItem> Resolve(const QString &innerPath, QStringList &rest);

    const QString m_containerPath;
    const QString m_driveName;
    TIntf<TCompoundDisk> m_disk;
    const int m_driveId;
    quint32 m_rootId = 0;
    TIntf<TCFSItem> m_root;
    TIntf<IFileSystem> m_next;
    TIntf<TContentTags> m_tags;
    bool m_closed = false;
    bool m_closing = false;
};
