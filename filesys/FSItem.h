#pragma once

#include "filesys/IdList.h"
#include "filesys/Interfaced.h"
#include "filesys/Stream.h"
#include "filesys/QvMetaIntf.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

class IFSItem;

// File times: 100-nanosecond intervals since 1601-01-01 UTC; 0 when unknown.
using TFileTime = qint64;

// Events an item tells its listeners.
enum TFSEvent : quint8 {
    feFolderAdded = 4,       // to the folder, with the new subfolder
    feFolderRemoved = 5,     // to the removed folder itself
    feFileAdded = 6,         // to the folder, with the new file
    feMetaTextChanged = 7,   // to the item
    feMetaThumbChanged = 8,  // to the item
    feFileRemoved = 9,       // to the removed file itself
};

// Attribute bits; GetAttributes answers the asked bits the item has.
enum TFSAttribute : quint16 {
    faCanCopy = 0x0001,
    faCanDelete = 0x0002,
    faCanMove = 0x0004,
    faCanRename = 0x0008,
    faDisk = 0x0010,
    faStealth = 0x0020,
    faShared = 0x0040,
    faFolder = 0x0080,
    faFile = 0x0100,
    faImage = 0x0200,
    faLink = 0x0400,
    faReadOnly = 0x0800,
    faHasSubfolders = 0x1000,
};

// OpenStream modes.
enum TStreamMode { smRead = 0, smWrite = 1, smReadWrite = 2 };

using TFSListener = std::function<void(TFSEvent event, IFSItem *item)>;

// A folder's children by name, sorted without regard to case. Whether two
// names are the same child is the file system's rule: exact on the disk
// (a.jpg and A.JPG are two files), without case inside a stealth drive.
class TFSItemList {
public:
    explicit TFSItemList(bool namesIgnoreCase) : m_ignoreCase(namesIgnoreCase) {}
    struct TEntry {
        QString name;
        TIntf<IFSItem> item;
    };
    int Count() const { return int(m_entries.size()); }
    const TEntry &At(int i) const { return m_entries.at(size_t(i)); }
    IFSItem *Item(int i) const { return m_entries.at(size_t(i)).item.get(); }
    // Index of the name, or -1.
    int IndexOf(const QString &name) const;
    int IndexOfItem(const IFSItem *item) const;
    // False (and nothing changes) when the name is already present.
    bool Add(const QString &name, TIntf<IFSItem> item);
    void RemoveAt(int i);
    QStringList Names() const;
    bool NamesIgnoreCase() const { return m_ignoreCase; }

    // The list order: without case first, then exactly, so "a" and "A" have a
    // stable place.
    static int CompareNames(const QString &a, const QString &b);

private:
    // Position where `name` is or would go; `found` tells which.
    int Find(const QString &name, bool &found) const;
    bool m_ignoreCase;
    std::vector<TEntry> m_entries;
};

// One item of a file system: a drive root, a folder or a file.
class IFSItem : public virtual IInterface {
public:
    virtual TStreamPtr OpenStream(TStreamMode mode) = 0;
    virtual void CopyFolderTo(IFSItem *target, const QString &name, bool move) = 0;
    virtual void CopyFileTo(IFSItem *target, const QString &name, bool move) = 0;
    virtual TIdList &GetIdList() = 0;
    virtual bool FindByIdList(TIntf<IFSItem> &item, TIdList &idList) = 0;
    virtual void Relocate(IFSItem *parent, QByteArrayView newId) = 0;
    virtual TIntf<IFSItem> GetParent() = 0;
    virtual QString GetDisplayName() = 0;
    virtual QString GetFileName() = 0;
    virtual QString GetPath() = 0;
    virtual TIntf<IInterface> GetFolderObject() = 0;
    virtual void SetFolderObject(TIntf<IInterface> folder) = 0;
    virtual bool GetMarked() = 0;
    virtual void SetMarked(bool marked) = 0;
    // None for a file.
    virtual const TFSItemList *GetFolders() = 0;
    virtual const TFSItemList *GetFiles() = 0;
    virtual qint64 GetSize() = 0;
    virtual QString GetTypeName() = 0;
    virtual quint8 GetFileType() = 0;
    virtual TFileTime GetModified() = 0;
    virtual TFileTime GetCreated() = 0;
    virtual bool GetFoldersLoaded() = 0;
    virtual bool GetFilesLoaded() = 0;
    virtual void AddFolder(IFSItem *item) = 0;
    virtual void RemoveFolder(IFSItem *item) = 0;
    virtual void AddFile(IFSItem *item) = 0;
    virtual void RemoveFile(IFSItem *item) = 0;
    virtual void LoadFolders() = 0;
    virtual void LoadFiles() = 0;
    virtual void ReloadFolders() = 0;
    virtual void ReloadFiles() = 0;
    virtual TIntf<IFSItem> FindChild(const QString &name) = 0;
    virtual void CopyTo(IFSItem *target, const QString &name) = 0;
    virtual void MoveTo(IFSItem *target, const QString &name) = 0;
    virtual void Rename(const QString &name) = 0;
    virtual void Delete(bool allowUndo) = 0;
    virtual void Detach() = 0;
    virtual TIntf<IFSItem> CreateFolder(const QString &name) = 0;
    virtual TStreamPtr CreateFile(const QString &name) = 0;
    // Listeners are kept by key (the listening object); a second add with
    // the same key replaces the first.
    virtual void AddListener(const void *key, TFSListener listener) = 0;
    virtual void RemoveListener(const void *key) = 0;
    virtual void Notify(TFSEvent event, IFSItem *item) = 0;
    virtual void WatchChanges(bool on) = 0;
    virtual quint16 GetAttributes(quint16 mask) = 0;
    virtual int GetIconIndex() = 0;
    virtual int GetOpenIconIndex() = 0;
    virtual TIntf<IQvMeta> GetMeta() = 0;
    virtual void SetMeta(TIntf<IQvMeta> meta) = 0;
    virtual int GetFileSystemId() = 0;

protected:
    ~IFSItem() override = default;
};

// One mounted file system: the disk, or an open stealth drive.
class IFileSystem : public virtual IInterface {
public:
    virtual TIntf<IFileSystem> GetNext() = 0;
    virtual void SetNext(TIntf<IFileSystem> next) = 0;
    virtual TIntf<IFSItem> GetRoot() = 0;
    virtual void Close() = 0;
    // True when the path is this file system's; may rewrite `path` to its own form.
    virtual bool OwnsPath(QString &path) = 0;
    virtual TStreamPtr OpenStream(const QString &path, TStreamMode mode) = 0;
    // Deletes every path of the list; the list is emptied, also on error.
    virtual void DeleteItems(QStringList &paths, bool allowUndo) = 0;
    virtual QString GetName() = 0;
    virtual int GetDriveId() = 0;
    // EFSysInvalidPath when there is no item at the path.
    virtual TIntf<IFSItem> FindItem(const QString &path) = 0;
    // Deletes for good what this program put in the recycle bin; nothing else.
    virtual void EmptyRecycleBin() = 0;
    // How many items EmptyRecycleBin would delete for good.
    virtual int RecycleBinCount() = 0;
    // For each path, where its last delete to the recycle bin put the item (a
    // path of this file system); empty when it is not there any more.
    virtual QStringList RecycledPaths(const QStringList &paths) = 0;

protected:
    ~IFileSystem() override = default;
};

// The item's attributes under `mask`; none for no item or one that cannot
// tell (gone from the disk, its drive closed).
inline quint16 ItemAttributes(IFSItem *item, quint16 mask)
{
    try {
        return item ? item->GetAttributes(mask) : 0;
    } catch (const std::exception &) {
        return 0;
    }
}
