#include "tests/support/FakeItems.h"

#include "filesys/FSErrors.h"
#include "base/FileTypes.h"

namespace {

// The folder object of a fake folder: its full path, which names its children.
class TFakeFolder : public TInterfacedObject {
public:
    explicit TFakeFolder(QString path) : path(std::move(path)) {}
    QString path;
};

QString JoinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Names identifiers whose single element holds the UTF-8 name.
class TFakeNames : public TInterfacedObject, public IIdListSource {
public:
    explicit TFakeNames(QString rootPath) : m_rootPath(std::move(rootPath)) {}

    QString GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id, int kind) override
    {
        const QList<QByteArrayView> elements = TIdList::ElementsOf(id);
        if (elements.isEmpty())
            return m_rootPath;
        const QString name = QString::fromUtf8(elements.last());
        if (kind == kIdNameInFolder)
            return name;
        auto *folder = dynamic_cast<TFakeFolder *>(parentFolder.get());
        return JoinPath(folder ? folder->path : m_rootPath, name);
    }
    QString GetRootName() override { return QString(); }
    int Compare(const TIntf<IInterface> &, QByteArrayView id1, QByteArrayView id2) override
    {
        return QByteArrayView(id1).compare(id2);
    }
    bool IsEqual(const TIntf<IInterface> &, QByteArrayView id, QByteArrayView idList) override
    {
        return TIdList::FirstElementOf(id) == TIdList::FirstElementOf(idList);
    }

private:
    QString m_rootPath;
};

} // namespace

TFakeItem::TFakeItem(TFakeItem *parent, bool isFolder, const QString &name, TIntf<IIdListSource> names,
                     bool ignoreCase)
    : TFSItem(parent, {}, std::make_unique<TIdList>(parent ? parent->GetFolderObject() : TIntf<IInterface>(),
                                                    true, names)),
      m_names(std::move(names)), m_ignoreCase(ignoreCase)
{
    if (parent)
        m_idList->Assign(TIdList::MakeId({name.toUtf8()}));
    if (isFolder)
        m_folderObject = TIntf<IInterface>(new TFakeFolder(m_idList->Path()));
    Initialize();
    SetLoadedFlags(true, true);
}

TIntf<TFakeItem> TFakeItem::MakeRoot(const QString &rootPath, bool namesIgnoreCase)
{
    TIntf<IIdListSource> names(new TFakeNames(rootPath));
    return TIntf<TFakeItem>(new TFakeItem(nullptr, true, QString(), names, namesIgnoreCase));
}

TIntf<TFakeItem> TFakeItem::AddChild(const QString &name, bool isFolder)
{
    if (!IsFolder())
        throw EFSysError(QStringLiteral("%1 is not a folder").arg(GetPath()));
    TIntf<TFakeItem> item(new TFakeItem(this, isFolder, name, m_names, m_ignoreCase));
    const TFSItemList *list = isFolder ? GetFolders() : GetFiles();
    const int before = list->Count();
    isFolder ? AddFolder(item.get()) : AddFile(item.get());
    if (list->Count() == before) {
        item->Detach();
        throw EFSysMkDirError(QStringLiteral("%1 already exists").arg(name));
    }
    return item;
}

TIntf<TFakeItem> TFakeItem::AddFakeFolder(const QString &name) { return AddChild(name, true); }

TIntf<TFakeItem> TFakeItem::AddFakeFile(const QString &name, qint64 size, TFileTime modified, TFileTime created)
{
    TIntf<TFakeItem> item = AddChild(name, false);
    item->SetFileInfo(size, modified, created);
    return item;
}

TStreamPtr TFakeItem::OpenStream(TStreamMode)
{
    throw EFSysError(QStringLiteral("Fake items have no content"));
}

TStreamPtr TFakeItem::CreateFile(const QString &)
{
    throw EFSysError(QStringLiteral("Fake items have no content"));
}

void TFakeItem::Rename(const QString &name)
{
    if (!m_parent)
        throw EFSysRenameError(QStringLiteral("Can not rename file system root"));
    Relocate(m_parent.get(), name.toUtf8());
    if (auto *folder = dynamic_cast<TFakeFolder *>(m_folderObject.get()))
        folder->path = GetPath();
}

void TFakeItem::Delete(bool) { Detach(); }

TIntf<IFSItem> TFakeItem::CreateFolder(const QString &name) { return AddFakeFolder(name); }

TIntf<IFSItem> TFakeItem::FindChild(const QString &name)
{
    if (!m_findChildError.isEmpty())
        throw EFSysError(m_findChildError);
    if (!IsFolder())
        return {};
    for (const TFSItemList *list : {GetFolders(), GetFiles()})
        if (const int i = list->IndexOf(name); i >= 0)
            return TIntf<IFSItem>(list->Item(i));
    return {};
}

quint16 TFakeItem::GetAttributes(quint16 mask)
{
    quint16 a = faCanCopy | faCanDelete | faCanMove | faCanRename | faDisk;
    if (IsFolder()) {
        a |= faFolder;
        if (GetFolders()->Count() > 0)
            a |= faHasSubfolders;
    } else {
        a |= faFile;
        if (IsImageFileName(GetFileName()))
            a |= faImage;
    }
    return a & mask;
}
