#include "tests/support/MemFileSystem.h"

#include "filesys/FileSystem.h"
#include "filesys/PathUtils.h"
#include "base/FileNames.h"
#include "base/FileTypes.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

// ------------------------------------------------------------------ stream

namespace {

// A stream over a copy of the content; a writing stream hands its data to
// `commit` only when committed, so dropping it keeps the old content.
class TMemStream : public TStream {
public:
    TMemStream(QByteArray data, bool writable, std::function<void(const QByteArray &)> commit)
        : m_data(std::move(data)), m_writable(writable), m_commit(std::move(commit))
    {
    }

    qint64 Read(void *buffer, qint64 count) override
    {
        const qint64 n = qBound<qint64>(0, qMin(count, m_data.size() - m_pos), count);
        if (n > 0)
            std::memcpy(buffer, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 Write(const void *buffer, qint64 count) override
    {
        if (!m_writable || count <= 0)
            return 0;
        if (m_pos + count > m_data.size())
            m_data.resize(m_pos + count);
        std::memcpy(m_data.data() + m_pos, buffer, size_t(count));
        m_pos += count;
        return count;
    }
    qint64 Seek(qint64 offset, TSeekOrigin origin) override
    {
        const qint64 base = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? m_pos : m_data.size();
        m_pos = qMax<qint64>(0, base + offset);
        return m_pos;
    }
    void SetSize(qint64 size) override
    {
        if (!m_writable)
            throw EWriteError(QStringLiteral("Stream write error"));
        m_data.resize(size);
    }
    void Commit() override
    {
        if (m_commit)
            m_commit(m_data);
        m_commit = nullptr;
    }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
    bool m_writable;
    std::function<void(const QByteArray &)> m_commit;
};

TFileTime Now()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    return FileTimeFromUnixNs(ms / 1000, (ms % 1000) * 1000000);
}

QStringList Names(const QString &ownPath)
{
    return ownPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The disk takes any name but "", ".", ".." and those with '/' or NUL; a
// stealth drive only what a user may type.
bool NameAllowed(const QString &name, bool stealth)
{
    if (stealth)
        return IsValidFileName(name);
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// ------------------------------------------------------------------ item

// A folder's handle: lets the naming source find the folder's path.
class TMemFSItem::TFolder : public TInterfacedObject {
public:
    TMemFSItem *item = nullptr;
};

TMemFSItem::TMemFSItem(TMemFileSystem *fs, IFSItem *parent, bool folder, const QString &name)
    : TMemFSItem(fs, parent, folder ? TIntf<TFolder>(new TFolder) : TIntf<TFolder>(), name)
{
}

namespace {
std::unique_ptr<TIdList> MakeIdList(TMemFileSystem *fs, IFSItem *parent, const QString &name)
{
    auto id = std::make_unique<TIdList>(parent ? parent->GetFolderObject() : TIntf<IInterface>(), true,
                                        TIntf<IIdListSource>(fs));
    if (parent) {
        const QByteArray bytes = name.toUtf8();
        id->Assign(TIdList::MakeId({QByteArrayView(bytes)}));
    }
    return id;
}
} // namespace

TMemFSItem::TMemFSItem(TMemFileSystem *fs, IFSItem *parent, TIntf<TFolder> folder, const QString &name)
    : TFSItem(parent, TIntf<IInterface>(folder.get()), MakeIdList(fs, parent, name)), m_fs(fs), m_folder(folder)
{
    if (m_folder)
        m_folder->item = this;
    Initialize();
    SetFileInfo(0, Now(), Now());
}

TMemFSItem::~TMemFSItem()
{
    if (m_folder)
        m_folder->item = nullptr;
}

bool TMemFSItem::NamesIgnoreCase() const { return m_fs->IgnoresCase(); }

int TMemFSItem::GetFileSystemId() { return m_fs->GetDriveId(); }

void TMemFSItem::SetContent(const QByteArray &content)
{
    m_content = content;
    SetFileInfo(content.size(), Now(), GetCreated());
}

TStreamPtr TMemFSItem::OpenStream(TStreamMode mode)
{
    if (IsFolder())
        throw EInOutError(QStringLiteral("Unable to open %1").arg(GetPath()));
    if (mode == smRead) {
        m_fs->CheckFailure(TMemOp::OpenRead, GetPath());
        return std::make_unique<TMemStream>(m_content, false, nullptr);
    }
    TIntf<IFSItem> self(this);
    TIntf<IFSItem> parent = GetParent();
    auto *folder = dynamic_cast<TMemFSItem *>(parent.get());
    const QString name = GetFileName();
    return std::make_unique<TMemStream>(mode == smReadWrite ? m_content : QByteArray(), true,
                                        [folder = TIntf<IFSItem>(folder), self, name, this](const QByteArray &data) {
                                            if (auto *f = dynamic_cast<TMemFSItem *>(folder.get()))
                                                f->CommitFile(name, self, data);
                                            else
                                                SetContent(data);
                                        });
}

void TMemFSItem::CommitFile(const QString &name, TIntf<IFSItem> existing, const QByteArray &data)
{
    const QString path = JoinPath(GetPath(), name);
    m_fs->CheckFailure(TMemOp::Commit, path);
    if (!existing)
        existing = FindChild(name);
    if (existing && (existing->GetAttributes(faFolder) & faFolder))
        throw EWriteError(QStringLiteral("Unable to create %1").arg(path));
    if (auto *file = dynamic_cast<TMemFSItem *>(existing.get())) {
        file->SetContent(data);
        return;
    }
    auto *file = new TMemFSItem(m_fs, this, false, name);
    TIntf<IFSItem> hold(file);
    file->SetContent(data);
    AddFile(file);
}

void TMemFSItem::Rename(const QString &name)
{
    TIntf<IFSItem> parent = GetParent();
    if (!parent)
        throw EFSysRenameError(QStringLiteral("Can not rename file system root"));
    m_fs->CheckFailure(TMemOp::Rename, GetPath());
    if (name == GetFileName())
        return;
    // Never over another name, also not one that differs only in case where
    // names ignore case.
    if (!NameAllowed(name, m_fs->IgnoresCase()) || parent->FindChild(name))
        throw EFSysRenameError(QStringLiteral("Unable to rename %1.").arg(name));
    const QByteArray bytes = name.toUtf8();
    Relocate(parent.get(), QByteArrayView(bytes));
}

void TMemFSItem::Delete(bool allowUndo)
{
    const QString path = GetPath();
    if (!GetParent())
        throw EFSysDeleteError(QStringLiteral("Unable to delete %1").arg(path));
    m_fs->CheckFailure(TMemOp::Delete, path);
    m_fs->Deleted.emplace_back(path, allowUndo);
    Detach();
}

TIntf<IFSItem> TMemFSItem::CreateFolder(const QString &name)
{
    const QString path = JoinPath(GetPath(), name);
    if (!IsFolder() || !NameAllowed(name, m_fs->IgnoresCase()) || FindChild(name))
        throw EFSysMkDirError(QStringLiteral("Unable to create folder %1.").arg(path));
    m_fs->CheckFailure(TMemOp::CreateFolder, path);
    auto *folder = new TMemFSItem(m_fs, this, true, name);
    TIntf<IFSItem> hold(folder);
    AddFolder(folder);
    return hold;
}

TStreamPtr TMemFSItem::CreateFile(const QString &name)
{
    const QString path = JoinPath(GetPath(), name);
    if (!IsFolder() || !NameAllowed(name, m_fs->IgnoresCase()))
        throw EWriteError(QStringLiteral("Unable to create %1").arg(path));
    m_fs->CheckFailure(TMemOp::CreateFile, path);
    TIntf<IFSItem> existing = FindChild(name);
    if (existing && (existing->GetAttributes(faFolder) & faFolder))
        throw EWriteError(QStringLiteral("Unable to create %1").arg(path));
    // The file appears (or its content changes) only on Commit.
    TIntf<IFSItem> folder(this);
    return std::make_unique<TMemStream>(QByteArray(), true, [folder, name](const QByteArray &data) {
        dynamic_cast<TMemFSItem &>(*folder).CommitFile(name, nullptr, data);
    });
}

void TMemFSItem::CopyTo(IFSItem *target, const QString &name)
{
    ++m_fs->TransferCalls;
    TFSItem::CopyTo(target, name);
}

void TMemFSItem::MoveTo(IFSItem *target, const QString &name)
{
    ++m_fs->TransferCalls;
    TFSItem::MoveTo(target, name);
}

void TMemFSItem::LoadFolders() { SetLoadedFlags(true, GetFilesLoaded()); }

void TMemFSItem::LoadFiles() { SetLoadedFlags(GetFoldersLoaded(), true); }

TIntf<IFSItem> TMemFSItem::FindChild(const QString &name)
{
    if (!IsFolder())
        return nullptr;
    for (const TFSItemList *list : {GetFolders(), GetFiles()}) {
        const int i = list->IndexOf(name);
        if (i >= 0)
            return TIntf<IFSItem>(list->Item(i));
    }
    return nullptr;
}

quint16 TMemFSItem::GetAttributes(quint16 mask)
{
    quint16 a = GetFileSystemId() ? faStealth : faDisk;
    if (GetParent())
        a |= faCanCopy | faCanDelete | faCanMove | faCanRename;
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

// ------------------------------------------------------------------ file system

TMemFileSystem::TMemFileSystem(QString driveName, int driveId)
    : m_driveName(std::move(driveName)), m_driveId(driveId)
{
}

QString TMemFileSystem::RootPath() const
{
    return m_driveName.isEmpty() ? QStringLiteral("/") : m_driveName + QLatin1Char('/');
}

TIntf<IFSItem> TMemFileSystem::GetRoot()
{
    // Made on first use, not in the constructor: the root's identifier holds
    // this object, which must not be counted before its first holder.
    if (!m_root && !m_closed)
        m_root = TIntf<IFSItem>(new TMemFSItem(this, nullptr, true, QString()));
    return m_root;
}

void TMemFileSystem::Close()
{
    ++CloseCount;
    if (OnClose)
        OnClose();
    m_closed = true;
    TIntf<IFSItem> root = std::move(m_root);
    m_root.reset();
    if (root)
        root->Detach();
}

bool TMemFileSystem::OwnsPath(QString &path)
{
    if (m_driveName.isEmpty()) {
        // The disk: everything that is not a mounted stealth drive's.
        TFileSystem *registry = TFileSystem::Instance();
        return !(registry && registry->IsStealthPath(path));
    }
    if (!path.startsWith(m_driveName))
        return false;
    path = path.mid(m_driveName.size());
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return true;
}

TIntf<IFSItem> TMemFileSystem::FindItem(const QString &path)
{
    TIntf<IFSItem> item = GetRoot();
    if (!item)
        throw EFSysInvalidPath(QStringLiteral("Unable to find %1").arg(path));
    const QStringList names = Names(path);
    for (int i = 0; i < names.size(); ++i) {
        TIntf<IFSItem> child = item->FindChild(names[i]);
        const bool last = i == names.size() - 1;
        if (!child || (!last && !(child->GetAttributes(faFolder) & faFolder)))
            throw EFSysInvalidPath(QStringLiteral("Unable to find %1").arg(path));
        item = child;
    }
    return item;
}

TStreamPtr TMemFileSystem::OpenStream(const QString &path, TStreamMode mode)
{
    try {
        return FindItem(path)->OpenStream(mode);
    } catch (const EFSysInvalidPath &) {
        if (mode != smWrite)
            throw;
    }
    return FindItem(ExtractFileDir(path))->CreateFile(ExtractFileName(path));
}

void TMemFileSystem::DeleteItems(QStringList &paths, bool allowUndo)
{
    try {
        while (!paths.isEmpty()) {
            FindItem(paths.first())->Delete(allowUndo);
            paths.removeFirst();
        }
    } catch (...) {
        paths.clear();
        throw;
    }
}

QString TMemFileSystem::GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id, int kind)
{
    const QList<QByteArrayView> elements = TIdList::ElementsOf(id);
    if (kind == kIdNameInFolder)
        return elements.isEmpty() ? (m_driveName.isEmpty() ? RootPath() : StealthDisplayPath(RootPath()))
                                  : QString::fromUtf8(elements.last());
    auto *folder = dynamic_cast<TMemFSItem::TFolder *>(parentFolder.get());
    QString path = folder && folder->item ? folder->item->GetPath() : RootPath();
    for (const QByteArrayView &e : elements)
        path = JoinPath(path, QString::fromUtf8(e));
    return path;
}

int TMemFileSystem::Compare(const TIntf<IInterface> &, QByteArrayView id1, QByteArrayView id2)
{
    const QString a = QString::fromUtf8(TIdList::FirstElementOf(id1));
    const QString b = QString::fromUtf8(TIdList::FirstElementOf(id2));
    return IgnoresCase() ? QString::compare(a, b, Qt::CaseInsensitive) : TFSItemList::CompareNames(a, b);
}

bool TMemFileSystem::IsEqual(const TIntf<IInterface> &parent, QByteArrayView id, QByteArrayView idList)
{
    return Compare(parent, id, idList) == 0;
}

// ---- for tests

QString TMemFileSystem::InnerPath(const QString &fullPath) const
{
    QString path = NormalizePath(fullPath);
    if (m_driveName.isEmpty())
        return path;
    if (!path.startsWith(m_driveName))
        throw EFSysInvalidPath(QStringLiteral("%1 is not on %2").arg(fullPath, m_driveName));
    return path.mid(m_driveName.size());
}

TIntf<IFSItem> TMemFileSystem::AddFolders(const QString &path)
{
    TIntf<IFSItem> item = GetRoot();
    for (const QString &name : Names(InnerPath(path))) {
        TIntf<IFSItem> child = item->FindChild(name);
        item = child ? child : item->CreateFolder(name);
    }
    return item;
}

TIntf<IFSItem> TMemFileSystem::AddFile(const QString &path, const QByteArray &content)
{
    const QString inner = InnerPath(path);
    TIntf<IFSItem> folder = AddFolders(RootPath() + ExtractFilePath(inner));
    const QString name = ExtractFileName(inner);
    TStreamPtr out = folder->CreateFile(name);
    out->WriteBuffer(content.constData(), content.size());
    out->Commit();
    return folder->FindChild(name);
}

void TMemFileSystem::Remove(const QString &path)
{
    try {
        TIntf<IFSItem> item = FindItem(InnerPath(path));
        if (item->GetParent())
            item->Detach();
    } catch (const EFSysInvalidPath &) {
    }
}

bool TMemFileSystem::Exists(const QString &path)
{
    try {
        return bool(FindItem(InnerPath(path)));
    } catch (const EFSysInvalidPath &) {
        return false;
    }
}

QByteArray TMemFileSystem::Content(const QString &path)
{
    try {
        TIntf<IFSItem> item = FindItem(InnerPath(path));
        if (auto *file = dynamic_cast<TMemFSItem *>(item.get()); file && !file->IsFolder())
            return file->Content().isNull() ? QByteArray("") : file->Content();
    } catch (const EFSysInvalidPath &) {
    }
    return QByteArray();
}

QStringList TMemFileSystem::Listing()
{
    QStringList out;
    if (TIntf<IFSItem> root = GetRoot())
        ListInto(root.get(), out);
    return out;
}

void TMemFileSystem::ListInto(IFSItem *folder, QStringList &out)
{
    const TFSItemList *folders = folder->GetFolders();
    for (int i = 0; i < folders->Count(); ++i) {
        out << folders->Item(i)->GetPath() + QLatin1Char('/');
        ListInto(folders->Item(i), out);
    }
    const TFSItemList *files = folder->GetFiles();
    for (int i = 0; i < files->Count(); ++i) {
        auto *file = dynamic_cast<TMemFSItem *>(files->Item(i));
        out << file->GetPath() + QStringLiteral(" = ") + QString::fromUtf8(file->Content());
    }
}

void TMemFileSystem::FailOn(TMemOp op, const QString &path, std::function<void()> raise)
{
    m_failures[{int(op), NormalizePath(path)}] = raise ? std::move(raise) : [op, path] {
        switch (op) {
        case TMemOp::CreateFile:
            throw EWriteError(QStringLiteral("Unable to create %1").arg(path));
        case TMemOp::CreateFolder:
            throw EFSysMkDirError(QStringLiteral("Unable to create folder %1.").arg(path));
        case TMemOp::Delete:
            throw EFSysDeleteError(QStringLiteral("Unable to delete %1").arg(path));
        case TMemOp::Rename:
            throw EFSysRenameError(QStringLiteral("Unable to rename %1.").arg(ExtractFileName(path)));
        case TMemOp::OpenRead:
            throw EReadError(QStringLiteral("Unable to open %1").arg(path));
        case TMemOp::Commit:
            throw EWriteError(QStringLiteral("Stream write error"));
        }
    };
}

void TMemFileSystem::CheckFailure(TMemOp op, const QString &path) const
{
    const auto it = m_failures.find({int(op), NormalizePath(path)});
    if (it != m_failures.end())
        it->second();
}
