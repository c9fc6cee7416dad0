#pragma once

#include "filesys/FSItemBase.h"

#include <QString>

// A small in-memory item tree for window tests: folders and files with
// names, sizes and times but no content. Streams are refused.
class TFakeItem : public TFSItem {
public:
    // A root folder named by `rootPath`; names compare exactly (as on the
    // disk) unless `namesIgnoreCase` (as in a stealth drive).
    static TIntf<TFakeItem> MakeRoot(const QString &rootPath = QStringLiteral("/"),
                                     bool namesIgnoreCase = false);

    TIntf<TFakeItem> AddFakeFolder(const QString &name);
    TIntf<TFakeItem> AddFakeFile(const QString &name, qint64 size = 0, TFileTime modified = 0,
                                 TFileTime created = 0);
    // From now on FindChild raises EFSysError with this message; an empty
    // message makes it work again.
    void FailFindChild(const QString &message) { m_findChildError = message; }

    TStreamPtr OpenStream(TStreamMode mode) override;
    void Rename(const QString &name) override;
    void Delete(bool allowUndo) override;
    TIntf<IFSItem> CreateFolder(const QString &name) override;
    TStreamPtr CreateFile(const QString &name) override;
    void LoadFolders() override {}
    void LoadFiles() override {}
    TIntf<IFSItem> FindChild(const QString &name) override;
    quint16 GetAttributes(quint16 mask) override;
    void WatchChanges(bool) override {}
    int GetFileSystemId() override { return 0; }

protected:
    bool NamesIgnoreCase() const override { return m_ignoreCase; }

private:
    TFakeItem(TFakeItem *parent, bool isFolder, const QString &name, TIntf<IIdListSource> names,
              bool ignoreCase);
    TIntf<TFakeItem> AddChild(const QString &name, bool isFolder);

    TIntf<IIdListSource> m_names;
    bool m_ignoreCase;
    QString m_findChildError;
};

// Holds a fake tree and takes it apart at the end, since attached items keep
// themselves alive.
class TFakeTree {
public:
    explicit TFakeTree(const QString &rootPath = QStringLiteral("/"), bool namesIgnoreCase = false)
        : root(TFakeItem::MakeRoot(rootPath, namesIgnoreCase)) {}
    ~TFakeTree() { root->Detach(); }
    TFakeTree(const TFakeTree &) = delete;
    TFakeTree &operator=(const TFakeTree &) = delete;

    TIntf<TFakeItem> root;
};
