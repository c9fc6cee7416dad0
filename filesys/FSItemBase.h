#pragma once

#include "filesys/FSItem.h"

#include <memory>
#include <vector>

// What the disk and the stealth drive items share: names, child lists,
// listeners, the metadata link, and copying through streams. Concrete items
// supply the abstract operations and call Initialize() at the end of their
// constructor.
class TFSItem : public TInterfacedObject, public virtual IFSItem {
public:
    // ---- IFSItem, shared part
    void CopyFolderTo(IFSItem *target, const QString &name, bool move) override;
    void CopyFileTo(IFSItem *target, const QString &name, bool move) override;
    TIdList &GetIdList() override { return *m_idList; }
    bool FindByIdList(TIntf<IFSItem> &item, TIdList &idList) override;
    void Relocate(IFSItem *parent, QByteArrayView newId) override;
    TIntf<IFSItem> GetParent() override { return m_parent; }
    QString GetDisplayName() override { return m_displayName; }
    QString GetFileName() override { return m_fileName; }
    QString GetPath() override { return m_idList->Path(); }
    TIntf<IInterface> GetFolderObject() override { return m_folderObject; }
    void SetFolderObject(TIntf<IInterface> folder) override { m_folderObject = std::move(folder); }
    bool GetMarked() override { return m_marked; }
    void SetMarked(bool marked) override { m_marked = marked; }
    const TFSItemList *GetFolders() override { return m_folders.get(); }
    const TFSItemList *GetFiles() override { return m_files.get(); }
    qint64 GetSize() override { return m_size; }
    QString GetTypeName() override { return m_typeName; }
    quint8 GetFileType() override { return m_fileType; }
    TFileTime GetModified() override { return m_modified; }
    TFileTime GetCreated() override { return m_created; }
    bool GetFoldersLoaded() override { return m_foldersLoaded; }
    bool GetFilesLoaded() override { return m_filesLoaded; }
    void AddFolder(IFSItem *item) override;
    void RemoveFolder(IFSItem *item) override;
    void AddFile(IFSItem *item) override;
    void RemoveFile(IFSItem *item) override;
    void ReloadFolders() override;
    void ReloadFiles() override;
    void CopyTo(IFSItem *target, const QString &name) override;
    void MoveTo(IFSItem *target, const QString &name) override;
    void Detach() override;
    void AddListener(const void *key, TFSListener listener) override;
    void RemoveListener(const void *key) override;
    void Notify(TFSEvent event, IFSItem *item) override;
    int GetIconIndex() override { return m_iconIndex; }
    int GetOpenIconIndex() override { return m_openIconIndex; }
    TIntf<IQvMeta> GetMeta() override { return m_meta; }
    void SetMeta(TIntf<IQvMeta> meta) override;

    bool IsFolder() const { return m_folders != nullptr; }
    bool IsDetached() const { return m_detached; }
    // Whether `ancestor` is this item or one of its parents.
    bool HasAncestor(IFSItem *ancestor);

protected:
    // The item takes over `idList`. A folder has a folder object.
    TFSItem(IFSItem *parent, TIntf<IInterface> folderObject, std::unique_ptr<TIdList> idList);
    ~TFSItem() override;

    // Completes construction: names, child lists (for folders), type info.
    void Initialize();
    // Fills file type, type name and icons; the base asks the icon manager.
    virtual void UpdateTypeInfo();
    // Whether two names are the same child: exactly on the disk, without
    // case inside a stealth drive.
    virtual bool NamesIgnoreCase() const = 0;
    // Recomputes the display and file names from the identifier.
    void UpdateNames();
    void SetLoadedFlags(bool folders, bool files);
    void SetFileInfo(qint64 size, TFileTime modified, TFileTime created);

    TIntf<IFSItem> m_parent;
    std::unique_ptr<TIdList> m_idList;
    TIntf<IInterface> m_folderObject;
    std::unique_ptr<TFSItemList> m_folders;
    std::unique_ptr<TFSItemList> m_files;
    QString m_displayName;
    QString m_fileName;
    qint64 m_size = 0;
    TFileTime m_modified = 0;
    TFileTime m_created = 0;
    QString m_typeName;
    quint8 m_fileType = 0;
    int m_iconIndex = -1;
    int m_openIconIndex = -1;
    bool m_foldersLoaded = false;
    bool m_filesLoaded = false;

private:
    void AddChild(TFSItemList &list, IFSItem *item, TFSEvent event);
    void RemoveChild(TFSItemList &list, IFSItem *item, TFSEvent event);
    void CheckCancelled(bool move);

    struct TListener {
        const void *key;
        TFSListener fn;
    };
    std::vector<TListener> m_listeners;
    TIntf<IQvMeta> m_meta;
    bool m_detached = false;
    bool m_marked = false;
};

// Conversions between file times and Unix times.
TFileTime FileTimeFromUnixNs(qint64 sec, qint64 nsec);
qint64 UnixMsFromFileTime(TFileTime t);
