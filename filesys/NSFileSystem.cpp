/*
 * Models the local disk as a tree of items whose ids hold raw name bytes, reading entries with
 * statx and readdir and keeping each folder's sorted child lists in step with the disk. Load scans
 * a folder and Merge walks the sorted scan against the existing list, adding, updating or
 * detaching children. RefreshChild does the same for one name after the code's own changes.
 * Rename, delete, create, copy and move go through platform helpers and then move or refresh the
 * affected items. Watches are counted per folder and also registered globally with the file
 * system's monitor. TNSFileSystem owns the root, resolves paths to items, and tracks the latest
 * and the created instance in two globals.
 */
#include "filesys/NSFileSystem.h"
#include "filesys/FSErrors.h"
#include "platform/NativeNames.h"

#include "filesys/DiskFolderCopy.h"
#include "filesys/FileOpUI.h"
#include "filesys/FileSystem.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileStream.h"
#include "filesys/NameSpaceUpdate.h"
#include "filesys/RekeyMeta.h"
#include "base/FileNames.h"
#include "base/FileTypes.h"
#include "platform/FileCopy.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every constructor sets this. The destructor and Close clear it only while it still points to
// that instance, and Instance returns it.
TNSFileSystem *g_instance = nullptr; // the most recent disk file system
// Set only by Create, so at most one instance is made through it. Destroy takes it with
// std::exchange, so a second Destroy returns early.
TNSFileSystem *g_created = nullptr;  // the one Create made and keeps

TFileTime FileTimeOf(const struct statx_timestamp &t)
{
    return FileTimeFromUnixNs(t.tv_sec, t.tv_nsec);
}

// A name that can be looked up in a folder: one component, not "." or "..".
bool IsChildName(const QString &name)
{
    // Rejects empty names, "." and "..", any slash or NUL, and names NativeNames::IsExact refuses.
    // For example "a/b" and ".." both fail, while ".hidden" passes.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && NativeNames::IsExact(name);
}

// Names a user gives (rename, new folder, copy target).
bool IsNewName(const QString &name)
{
    // Adds IsValidFileName to the lookup check, for names the code is about to create on disk.
    // FindChild looks names up with IsChildName alone.
    return IsValidFileName(name) && IsChildName(name);
}

// Resolves links and "." or ".." into a fixed PATH_MAX buffer. It gives an empty array when
// realpath fails, for example for a missing path.
QByteArray CanonicalPath(const QByteArray &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.constData(), buf) ? QByteArray(buf) : QByteArray();
}

// Adds a slash only when the folder lacks a trailing one: "/" and "a" give "/a", while "/x" and
// "a" give "/x/a".
QByteArray JoinPath(const QByteArray &folder, QByteArrayView name)
{
    return folder.endsWith('/') ? folder + name.toByteArray() : folder + '/' + name.toByteArray();
}

// Whether the list took the item under its name.
bool Holds(const TFSItemList &list, IFSItem *item)
{
    // An add may leave another item under the name, so both the index and the item's identity are
    // checked.
    const int i = list.IndexOf(item->GetFileName());
    return i >= 0 && list.Item(i) == item;
}

bool IsSameOrInside(const QByteArray &path, const QByteArray &folder)
{
    // An empty path on either side is never inside anything, so a failed CanonicalPath blocks no
    // operation by itself.
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    // The trailing slash keeps "/a/bc" from counting as inside "/a/b".
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    return path.startsWith(prefix);
}

} // namespace

// ====================================================================== info

bool ReadNSFileInfo(int dirFd, const char *name, TNSFileInfo &info)
{
    // Birth time is not filled in by every file system, so it is requested but only used when
    // stx_mask reports it.
    constexpr unsigned kMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
    struct statx st;
    // The first call does not follow links, so Link tells whether the entry itself is a link.
    // AT_NO_AUTOMOUNT keeps the stat from triggering an automount.
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &st) != 0)
        return false;
    info.Link = S_ISLNK(st.stx_mode);
    if (info.Link) {
        // A link shows what it points to; a broken one stays a file.
        struct statx target;
        // If following the link fails, st keeps the link's own data. A broken link is then a
        // non-folder with the link's own size.
        if (::statx(dirFd, name, AT_NO_AUTOMOUNT, kMask, &target) == 0)
            st = target;
    }
    info.Folder = S_ISDIR(st.stx_mode);
    info.Size = info.Folder ? 0 : qint64(st.stx_size);
    // A time the file system did not report is stored as 0.
    info.Modified = (st.stx_mask & STATX_MTIME) ? FileTimeOf(st.stx_mtime) : 0;
    info.Created = (st.stx_mask & STATX_BTIME) ? FileTimeOf(st.stx_btime) : 0;
    return true;
}

// ====================================================================== folder object

QString TNSFolder::Path() const
{
    return NativeNames::Decode(m_path);
}

// One extra byte is reserved for the separator. The root "/" gets no second slash, so "/" and
// "etc" give "/etc".
QByteArray TNSFolder::ChildPath(QByteArrayView name) const
{
    QByteArray out;
    out.reserve(m_path.size() + name.size() + 1);
    out += m_path;
    if (!out.endsWith('/'))
        out += '/';
    out += name;
    return out;
}

bool TNSFolder::Writable() const
{
    // m_writable caches the answer: -1 means not yet asked. Write plus search permission on a
    // folder is what creating or removing entries in it needs. Load calls ForgetRights before each
    // listing.
    if (m_writable < 0)
        m_writable = ::access(m_path.constData(), W_OK | X_OK) == 0 ? 1 : 0;
    return m_writable == 1;
}

// ====================================================================== item

struct TNSFSItem::TScanned {
    // One entry read by Load: the decoded name sorts it and keys the lists, the raw bytes become
    // the id and the path, and Info is its stat result.
    QString Name;
    QByteArray Bytes;
    TNSFileInfo Info;
};

TNSFSItem::TNSFSItem(IFSItem *parent, TIntf<IInterface> folderObject, std::unique_ptr<TIdList> idList,
                     const TNSFileInfo *info)
    : TFSItem(parent, std::move(folderObject), std::move(idList))
{
    TNSFileInfo own;
    // Without given info, an item with a parent stats its own absolute path. The root gets no info
    // here.
    if (!info && parent && ReadNSFileInfo(AT_FDCWD, NativePath().constData(), own))
        info = &own;
    if (info) {
        m_isLink = info->Link;
        TFSItem::SetFileInfo(info->Size, info->Modified, info->Created);
    }
    Initialize();
}

TNSFSItem::~TNSFSItem()
{
    // The change handler captures a raw this, so the monitor's slot has to go before the item is
    // freed.
    StopWatching();
}

TNSFileSystem *TNSFSItem::FileSystem() const
{
    // Null when the id list's source is not a TNSFileSystem; callers check for that.
    return dynamic_cast<TNSFileSystem *>(m_idList->Source().get());
}

TNSFolder *TNSFSItem::Folder() const
{
    return dynamic_cast<TNSFolder *>(m_folderObject.get());
}

TNSFolder *TNSFSItem::ParentFolder() const
{
    return dynamic_cast<TNSFolder *>(m_idList->ParentFolder().get());
}

QByteArrayView TNSFSItem::NameBytes() const
{
    const QByteArrayView first = TIdList::FirstElementOf(m_idList->Bytes());
    // The name is the first id element minus its first two bytes. An element of two bytes or fewer
    // yields an empty name, which NativePath treats as the root.
    return first.size() > 2 ? first.sliced(2) : QByteArrayView();
}

QByteArray TNSFSItem::NativePath() const
{
    const QByteArrayView name = NameBytes();
    // Resolution order: an empty name is the root, a parent folder object builds the path through
    // ChildPath, and otherwise the name sits under "/".
    if (name.isEmpty())
        return QByteArrayLiteral("/"); // the root
    if (TNSFolder *parent = ParentFolder())
        return parent->ChildPath(name);
    return QByteArray("/") + name.toByteArray();
}

QString TNSFSItem::ChildDisplayPath(const QString &name) const
{
    // Builds from the id list's display path, not the native bytes, for use in error messages.
    QString path = m_idList->Path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + name;
}

void TNSFSItem::UpdateTypeInfo()
{
    // The name is enough for the extension; no path is built.
    TIconManager *icons = TIconManager::Instance();
    // Without an icon manager the previous type, name and icon values stay as they were.
    if (!icons)
        return;
    const TFileTypeData d = icons->TypeInfo(IsFolder(), false, !m_parent, m_fileName);
    m_fileType = d.FileType;
    m_typeName = d.TypeName;
    m_iconIndex = d.IconIndex;
    m_openIconIndex = d.OpenIconIndex;
}

// ---------------------------------------------------------------- loading

void TNSFSItem::LoadFolders()
{
    // Each list is read once here; later updates come through Reload or RefreshChild.
    if (!IsFolder() || m_foldersLoaded)
        return;
    Load(true);
}

void TNSFSItem::LoadFiles()
{
    if (!IsFolder() || m_filesLoaded)
        return;
    Load(false);
}

void TNSFSItem::Load(bool folders)
{
    // The reference keeps this item alive while Merge adds and detaches children around it.
    TIntf<IFSItem> self(this);
    std::vector<TScanned> found;
    bool readable = false;
    const QByteArray path = NativePath();
    if (TNSFolder *folder = Folder())
        folder->ForgetRights(); // a new listing asks again
    // The directory is opened with O_DIRECTORY and handed to fdopendir, so the same descriptor
    // serves statx's relative lookups. closedir closes it.
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
    if (dir) {
        readable = true;
        errno = 0;
        while (const dirent *e = ::readdir(dir)) {
            const char *n = e->d_name;
            // "." and ".." are never children.
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            // The entry type spares a stat for what this list does not hold.
            const unsigned char type = e->d_type;
            // For the folder list, links and DT_UNKNOWN entries still need a stat, since a link
            // can point at a folder and some file systems give no type. The file list drops only
            // plain folders.
            if (folders && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
                continue;
            if (!folders && type == DT_DIR)
                continue;
            TScanned s;
            // The stat follows links, so a link to a folder lands in the folder list and a link to
            // a file in the file list.
            if (!ReadNSFileInfo(dirFd, n, s.Info) || s.Info.Folder != folders)
                continue; // gone meanwhile, or the other kind
            s.Bytes = QByteArray(n);
            s.Name = NativeNames::Decode(s.Bytes);
            found.push_back(std::move(s));
        }
        ::closedir(dir);
    } else {
        // errno is saved before close can change it.
        const int e = errno;
        if (dirFd >= 0)
            ::close(dirFd);
        // A folder that is gone has no children; one we cannot read right now
        // keeps what we knew.
        readable = e == ENOENT || e == ENOTDIR;
    }
    if (readable) {
        // Merge's two-index walk needs the scan in the same CompareNames order as the list.
        std::sort(found.begin(), found.end(), [](const TScanned &a, const TScanned &b) {
            return TFSItemList::CompareNames(a.Name, b.Name) < 0;
        });
        Merge(folders, found);
    }
    // The flag is set even when the read failed, so LoadFolders and LoadFiles do not retry on
    // their own.
    if (folders)
        m_foldersLoaded = true;
    else
        m_filesLoaded = true;
    // The global watch is made once, on the first folder load of an attached item. The flag
    // records success so StopWatching and RebindFolder pair it with an unwatch.
    if (folders && !m_globalWatched && !IsDetached()) {
        if (TNSFileSystem *fs = FileSystem())
            m_globalWatched = fs->WatchGlobal(GetPath());
    }
}

TNSFSItem *TNSFSItem::NewChild(const QByteArray &name, const TNSFileInfo &info)
{
    // The child's id takes this item's folder object as parent folder and shares its source.
    auto id = std::make_unique<TIdList>(m_folderObject, true, m_idList->Source());
    id->Assign(TIdList::MakeId({name}));
    TIntf<IInterface> folder;
    if (info.Folder)
        folder = TIntf<IInterface>(new TNSFolder(Folder()->ChildPath(name)));
    return new TNSFSItem(this, std::move(folder), std::move(id), &info);
}

// Walks two sorted sequences side by side. A name only on disk becomes a new child, a name only in
// the list is detached, and a name in both gets fresh info. For example, a scan of [a, c] against
// a list of [a, b] updates a, detaches b and adds c.
void TNSFSItem::Merge(bool folders, std::vector<TScanned> &found)
{
    TFSItemList *list = folders ? m_folders.get() : m_files.get();
    // A snapshot: adding and detaching change the list as we go.
    std::vector<TIntf<IFSItem>> existing;
    existing.reserve(size_t(list->Count()));
    for (int i = 0; i < list->Count(); ++i)
        existing.emplace_back(list->Item(i));

    size_t i = 0, j = 0;
    while (i < found.size() || j < existing.size()) {
        int c;
        // Once the scan runs out, every remaining listed item is detached; once the list runs out,
        // every remaining scanned entry is added.
        if (i >= found.size())
            c = 1;
        else if (j >= existing.size())
            c = -1;
        else
            c = TFSItemList::CompareNames(found[i].Name, existing[j]->GetFileName());
        if (c < 0) {
            TNSFSItem *child = NewChild(found[i].Bytes, found[i].Info);
            if (folders)
                AddFolder(child);
            else
                AddFile(child);
            // If the list did not keep this child under its name, its only reference is released.
            if (!Holds(*list, child))
                child->Detach(); // not taken: drop its own reference
            ++i;
        } else if (c > 0) {
            existing[j]->Detach();
            ++j;
        } else {
            if (auto *child = dynamic_cast<TNSFSItem *>(existing[j].get()))
                child->ApplyInfo(found[i].Info);
            ++i;
            ++j;
        }
    }
}

void TNSFSItem::ApplyInfo(const TNSFileInfo &info)
{
    // Folders take times only, with size 0, and never drop metadata. Files change only when a
    // field differs.
    m_isLink = info.Link;
    if (IsFolder()) {
        TFSItem::SetFileInfo(0, info.Modified, info.Created);
        return;
    }
    if (info.Size == m_size && info.Modified == m_modified && info.Created == m_created)
        return;
    TFSItem::SetFileInfo(info.Size, info.Modified, info.Created);
    InfoChanged();
}

void TNSFSItem::InfoChanged()
{
    // The metadata described the old content. Views redraw on 7 and 8 also
    // when there was none, for the new size and time.
    if (GetMeta())
        SetMeta(nullptr);
    else
        NotifyMetaViews();
}

// Both the text and the thumbnail views are told.
void TNSFSItem::NotifyMetaViews()
{
    Notify(feMetaTextChanged, nullptr);
    Notify(feMetaThumbChanged, nullptr);
}

void TNSFSItem::ContentWritten()
{
    // Called after the code's own write. It restats the file, then rekeys the existing metadata by
    // reading the new content.
    TIntf<IFSItem> self(this);
    TNSFileInfo info;
    if (ReadNSFileInfo(AT_FDCWD, NativePath().constData(), info)) {
        m_isLink = info.Link;
        TFSItem::SetFileInfo(info.Size, info.Modified, info.Created);
    }
    // Unlike a change seen on the disk, a save of ours keeps the picture's
    // texts and keywords: they follow the new content.
    const TIntf<IQvMeta> before = GetMeta();
    if (before) {
        try {
            TNSFileStream content(NativePath(), smRead);
            RekeyItemMeta(*this, content);
        } catch (...) {
            // Any failure while reading the content, not just a missing file, drops the record.
            SetMeta(nullptr); // unreadable now: the record described the old content
        }
    }
    // This also covers items that had no metadata, since before and after are both empty then.
    if (GetMeta() == before)
        NotifyMetaViews(); // SetMeta told them otherwise
}

// Stats one child by its byte name and brings both lists in line with it. It returns the item now
// under the name, or empty. For example, a file "x" replaced by a folder "x" has its file entry
// detached and gains a new folder child.
TIntf<IFSItem> TNSFSItem::RefreshChild(const QByteArray &name)
{
    if (!IsFolder() || name.isEmpty())
        return {};
    TIntf<IFSItem> self(this);
    const QString key = NativeNames::Decode(name);
    TNSFileInfo info;
    // Folder() is used unchecked; the IsFolder test above guards it.
    const bool exists = ReadNSFileInfo(AT_FDCWD, Folder()->ChildPath(name).constData(), info);
    // A stale entry of the other kind (or of a vanished child) goes.
    for (TFSItemList *list : {m_folders.get(), m_files.get()}) {
        const int i = list->IndexOf(key);
        // Comparing the list's kind with info.Folder finds an entry of the wrong kind.
        if (i >= 0 && (!exists || (list == m_folders.get()) != info.Folder))
            TIntf<IFSItem>(list->Item(i))->Detach();
    }
    if (!exists)
        return {};
    TFSItemList *list = info.Folder ? m_folders.get() : m_files.get();
    const bool loaded = info.Folder ? m_foldersLoaded : m_filesLoaded;
    if (!loaded) {
        // Loading the whole list also brings in this child.
        Load(info.Folder); // reads it with the rest
    } else if (list->IndexOf(key) < 0) {
        TNSFSItem *child = NewChild(name, info);
        if (info.Folder)
            AddFolder(child);
        else
            AddFile(child);
        if (!Holds(*list, child))
            child->Detach();
    } else if (auto *child = dynamic_cast<TNSFSItem *>(list->Item(list->IndexOf(key)))) {
        child->ApplyInfo(info);
    }
    // The name is looked up again because the add may not have kept the new child.
    const int i = list->IndexOf(key);
    return i >= 0 ? TIntf<IFSItem>(list->Item(i)) : TIntf<IFSItem>();
}

TIntf<IFSItem> TNSFSItem::FindChild(const QString &name)
{
    // Folders are searched before files, each list being loaded only when needed.
    if (!IsFolder() || !IsChildName(name))
        return {};
    LoadFolders();
    int i = m_folders->IndexOf(name);
    if (i >= 0)
        return TIntf<IFSItem>(m_folders->Item(i));
    LoadFiles();
    i = m_files->IndexOf(name);
    if (i >= 0)
        return TIntf<IFSItem>(m_files->Item(i));
    // The lists may be older than the disk: a name that exists is never
    // answered as free, or a copy would take it for a new file.
    const QByteArray bytes = NativeNames::Encode(name);
    struct stat st;
    // lstat does not follow links, so even a broken link counts as existing and is refreshed into
    // the tree.
    if (::lstat(Folder()->ChildPath(bytes).constData(), &st) == 0)
        return RefreshChild(bytes);
    return {};
}

// ---------------------------------------------------------------- attributes

quint16 TNSFSItem::GetAttributes(quint16 mask)
{
    quint16 a = faDisk | (IsFolder() ? faFolder : faFile);
    // Only asked-for image bits cost a name check.
    if (!IsFolder() && (mask & faImage) && IsImageFileName(m_fileName))
        a |= faImage;
    if (m_isLink)
        a |= faLink;
    constexpr quint16 kRights = faCanCopy | faCanDelete | faCanMove | faCanRename | faReadOnly;
    // Rights need access() calls, so they are computed only when the mask asks for one of them.
    if (mask & kRights) {
        const QByteArray path = NativePath();
        const int read = IsFolder() ? (R_OK | X_OK) : R_OK;
        // Most items can be both read and written: one question then.
        if (::access(path.constData(), read | W_OK) == 0) {
            a |= faCanCopy;
        } else {
            if (::access(path.constData(), read) == 0)
                a |= faCanCopy;
            if (::access(path.constData(), W_OK) != 0)
                a |= faReadOnly;
        }
        // Deleting, moving and renaming change the folder that holds it.
        if (TNSFolder *parent = m_parent ? ParentFolder() : nullptr; parent && parent->Writable())
            a |= faCanDelete | faCanMove | faCanRename;
    }
    if ((mask & faHasSubfolders) && IsFolder()) {
        bool has = false;
        // A loaded list answers directly. Otherwise the scan stops at the first entry that is a
        // folder, or a link or untyped entry that stats as one.
        if (m_foldersLoaded) {
            has = m_folders->Count() > 0;
        } else {
            const int dirFd = ::open(NativePath().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (DIR *dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr) {
                while (const dirent *e = ::readdir(dir)) {
                    const char *n = e->d_name;
                    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                        continue;
                    if (e->d_type == DT_DIR) {
                        has = true;
                    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                        TNSFileInfo info;
                        has = ReadNSFileInfo(dirFd, n, info) && info.Folder;
                    }
                    if (has)
                        break;
                }
                ::closedir(dir);
            } else if (dirFd >= 0) {
                ::close(dirFd);
            }
        }
        if (has)
            a |= faHasSubfolders;
    }
    // Only requested bits come back: a folder asked only for faFolder yields faFolder alone.
    return a & mask;
}

// ---------------------------------------------------------------- streams

TStreamPtr TNSFSItem::OpenStream(TStreamMode mode)
{
    // The stream carries this item so that closing a write refreshes it.
    return std::make_unique<TNSFileStream>(NativePath(), mode, TIntf<IFSItem>(this));
}

TStreamPtr TNSFSItem::CreateFile(const QString &name)
{
    // A non-folder or an invalid name throws with the EINVAL text as the reason.
    if (!IsFolder() || !IsNewName(name))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(ChildDisplayPath(name), QString::fromLocal8Bit(std::strerror(EINVAL))));
    const QByteArray bytes = NativeNames::Encode(name);
    // In smWrite the stream writes a temporary that takes the name in Commit.
    auto stream = std::make_unique<TNSFileStream>(Folder()->ChildPath(bytes), smWrite);
    // A new file is in the folder now; a replaced one is the item there.
    stream->SetItem(RefreshChild(bytes));
    return stream;
}

// ---------------------------------------------------------------- rename, delete, create

void TNSFSItem::Rename(const QString &name)
{
    if (!m_parent)
        throw EFSysRenameError(QStringLiteral("Can not rename file system root"));
    const QString error = QStringLiteral("Unable to rename %1.").arg(name);
    if (!IsNewName(name))
        throw EFSysRenameError(error);
    // Renaming to the current name does nothing, but only after the name has been validated.
    if (name == m_fileName)
        return;
    // The reference keeps this item alive while Relocate moves it in the tree.
    TIntf<IFSItem> self(this);
    const QByteArray bytes = NativeNames::Encode(name);
    TNSFolder *parent = ParentFolder();
    // An existing name is never replaced.
    if (!parent || !FileCopy::RenameNoReplace(NativePath(), parent->ChildPath(bytes)))
        throw EFSysRenameError(error);
    // The item moves in the tree only after the disk rename has succeeded.
    Relocate(m_parent.get(), bytes);
}

void TNSFSItem::Delete(bool allowUndo)
{
    TIntf<IFSItem> self(this);
    const QString path = GetPath();
    const QString error = QStringLiteral("Unable to delete %1").arg(path);
    if (!m_parent)
        throw EFSysDeleteError(error);
    // allowUndo chooses the trash; otherwise the whole tree is removed.
    const bool ok = allowUndo ? Trash::MoveToTrash(NativePath()) : FileCopy::RemoveTree(NativePath());
    if (!ok) {
        // Part of a folder may be gone: show what is left.
        if (IsFolder()) {
            if (m_foldersLoaded)
                ReloadFolders();
            if (m_filesLoaded)
                ReloadFiles();
        }
        throw EFSysDeleteError(error);
    }
    // Only a successful delete takes the item out of the tree.
    Detach();
}

TIntf<IFSItem> TNSFSItem::CreateFolder(const QString &name)
{
    const QString error = QStringLiteral("Unable to create folder %1.").arg(ChildDisplayPath(name));
    if (!IsFolder() || !IsNewName(name))
        throw EFSysMkDirError(error);
    const QByteArray bytes = NativeNames::Encode(name);
    // An existing name makes mkdir fail, so it is never reused. The 0777 mode is narrowed by the
    // process umask.
    if (::mkdir(Folder()->ChildPath(bytes).constData(), 0777) != 0)
        throw EFSysMkDirError(error);
    // Adds the new folder to a loaded list, or loads the list, and returns its item.
    return RefreshChild(bytes);
}

// ---------------------------------------------------------------- relocation

void TNSFSItem::Relocate(IFSItem *parent, QByteArrayView newId)
{
    TIntf<IFSItem> self(this);
    TFSItem::Relocate(parent, newId);
    // The base Relocate may have detached the item; then there is nothing to rebind.
    if (IsDetached())
        return;
    UpdateTypeInfo(); // the extension may have changed
    if (IsFolder())
        RebindFolder();
}

void TNSFSItem::RebindFolder()
{
    TNSFolder *old = Folder();
    const QByteArray path = NativePath();
    // An unchanged path ends the work here, which also stops the recursion below.
    if (old && old->NativePath() == path)
        return;
    const QString oldPath = old ? old->Path() : QString();
    TIntf<IInterface> folder(new TNSFolder(path));
    m_folderObject = folder;
    // The watches follow the folder to its new path.
    TNSFileSystem *fs = FileSystem();
    // The global watch is removed under the old path and added under the new one.
    if (fs && m_globalWatched) {
        fs->UnwatchGlobal(oldPath);
        m_globalWatched = fs->WatchGlobal(GetPath());
    }
    if (TFrmNameSpaceUpdate *monitor = fs ? fs->Monitor() : nullptr; monitor && m_watchCount > 0) {
        monitor->RemoveWatch(this);
        // The watch count stays as it was when the new path can be watched.
        try {
            monitor->AddWatch(GetPath(), ChangeHandler(), this);
        } catch (...) {
            m_watchCount = 0; // the new path cannot be watched
        }
    }
    // Every subfolder's path changes too, so each is rebound recursively. Files only need the new
    // parent folder object.
    for (int i = 0; i < m_folders->Count(); ++i) {
        IFSItem *child = m_folders->Item(i);
        child->GetIdList().SetParentFolder(folder);
        if (auto *ns = dynamic_cast<TNSFSItem *>(child))
            ns->RebindFolder();
    }
    for (int i = 0; i < m_files->Count(); ++i)
        m_files->Item(i)->GetIdList().SetParentFolder(folder);
}

// ---------------------------------------------------------------- watching

void TNSFSItem::WatchChanges(bool on)
{
    // Watches are counted: only the first registers with the monitor and only the last release
    // removes it. Non-folders are ignored.
    if (!IsFolder())
        return;
    if (!on) {
        if (m_watchCount > 0 && --m_watchCount == 0) {
            if (TNSFileSystem *fs = FileSystem())
                if (TFrmNameSpaceUpdate *monitor = fs->Monitor())
                    monitor->RemoveWatch(this);
        }
        return;
    }
    if (m_watchCount > 0) {
        ++m_watchCount;
        return;
    }
    TNSFileSystem *fs = FileSystem();
    TFrmNameSpaceUpdate *monitor = fs ? fs->Monitor() : nullptr;
    // The first watch needs a monitor and an attached item, or it throws.
    if (!monitor || IsDetached())
        throw Exception(QStringLiteral("Unable to monitor for items."));
    monitor->AddWatch(GetPath(), ChangeHandler(), this);
    m_watchCount = 1;
}

TFrmNameSpaceUpdate::THandler TNSFSItem::ChangeHandler()
{
    return [this](TFrmNameSpaceUpdate::TNameSpaceEvents, const QString &, const QString &) {
        // The slot is freed before the item goes (Detach, destructor).
        TIntf<IFSItem> self(this);
        if (IsDetached())
            return;
        // Only lists already read are read again.
        if (m_foldersLoaded)
            ReloadFolders();
        if (m_filesLoaded)
            ReloadFiles();
    };
}

void TNSFSItem::StopWatching()
{
    TNSFileSystem *fs = FileSystem();
    TFrmNameSpaceUpdate *monitor = fs ? fs->Monitor() : nullptr;
    if (m_watchCount > 0 && monitor)
        monitor->RemoveWatch(this);
    m_watchCount = 0;
    // The unwatch uses the current path, which has to match the one passed to WatchGlobal.
    if (m_globalWatched && fs)
        fs->UnwatchGlobal(GetPath());
    m_globalWatched = false;
}

void TNSFSItem::Detach()
{
    // A second Detach does nothing.
    if (IsDetached())
        return;
    TIntf<IFSItem> self(this);
    // Watches are stopped before the base Detach, while a reference keeps the item alive.
    StopWatching();
    TFSItem::Detach();
}

// ---------------------------------------------------------------- copy and move

void TNSFSItem::CopyTo(IFSItem *target, const QString &name)
{
    CopyOrMove(target, name, false);
}

void TNSFSItem::MoveTo(IFSItem *target, const QString &name)
{
    CopyOrMove(target, name, true);
}

void TNSFSItem::CopyOrMove(IFSItem *target, const QString &name, bool move)
{
    // Called between copy steps: it lets events run and throws once the progress window reports a
    // cancel.
    const auto between = [move] {
        QCoreApplication::processEvents();
        if (IFileOpProgress *p = CurrentFileOpProgress(); p && p->Cancelled())
            throw EFSysOperationAborted(move ? QStringLiteral("Move Cancled.") : QStringLiteral("Copy Cancled."));
    };
    // Entries a copy left out, each named; the copy fails with their list.
    QStringList skipped;
    // Throws a delete error for a move and a copy error otherwise, with one line per entry left
    // out.
    const auto leftOut = [&] {
        if (skipped.isEmpty())
            return;
        if (move)
            throw EFSysDeleteError(skipped.join(QLatin1Char('\n')));
        throw EFSysCopyError(skipped.join(QLatin1Char('\n')));
    };

    auto *t = dynamic_cast<TNSFSItem *>(target);
    // Handles targets that are not disk folders. Files go through the base stream copy; folders
    // are copied entry by entry.
    if (!t || !t->IsFolder() || !(target->GetAttributes(faDisk) & faDisk)) {
        if (!IsFolder()) {
            // A file through streams; a link to one brings its content.
            if (move)
                TFSItem::MoveTo(target, name);
            else
                TFSItem::CopyTo(target, name);
            return;
        }
        // A folder into a file system without links, by descriptors.
        TIntf<IFSItem> self(this);
        TIntf<IFSItem> hold(target);
        if (m_isLink)
            skipped << FileCopy::SkipText(NativePath(), FileCopy::TSkipReason::FolderLink, 0);
        else
            skipped = CopyDiskFolderInto(NativePath(), target, name.isEmpty() ? m_fileName : name, between);
        // Throwing before Delete means a move that left anything out keeps its whole source.
        leftOut(); // a move keeps the whole source then
        if (move)
            Delete(false);
        return;
    }
    TIntf<IFSItem> self(this);
    TIntf<IFSItem> hold(target);
    const QString failure = move ? QStringLiteral("Unable to Move %1").arg(GetPath())
                                 : QStringLiteral("Unable to Copy %1").arg(GetPath());
    // skipped is never empty after the prepend, so fail always throws.
    auto fail = [&]() -> void {
        skipped.prepend(failure); // with what was left out before the failure
        leftOut();
    };

    // A folder keeps its name; a file may take a new one.
    const bool keepName = IsFolder() || name.isEmpty();
    const QByteArray newName = keepName ? NameBytes().toByteArray() : NativeNames::Encode(name);
    // The root cannot be copied or moved, and a new file name must be a valid one.
    if (!m_parent || (!keepName && !IsNewName(name)))
        fail();
    const QByteArray src = NativePath();
    const QByteArray dst = t->Folder()->ChildPath(newName);

    // Refusals come before anything is written. Real paths catch a folder
    // reached through a link too; a link is copied as a link, so its own
    // place counts, not its target's.
    const QByteArray srcReal = m_isLink ? JoinPath(CanonicalPath(ParentFolder()->NativePath()), NameBytes())
                                        : CanonicalPath(src);
    const QByteArray targetReal = CanonicalPath(t->NativePath());
    const QByteArray dstReal = JoinPath(targetReal, newName);
    if (IsFolder()) {
        // Refused cases: the same folder, copying into itself, or copying into any descendant,
        // found through the tree or through the real path.
        if (t == this || targetReal == srcReal || dstReal == srcReal)
            throw EFSysCopyError(QStringLiteral("Can not copy file into its self."));
        if (t->HasAncestor(this) || IsSameOrInside(targetReal, srcReal))
            throw EFSysCopyError(QStringLiteral("Can not copy file into a subfolder of its self."));
    } else if (dstReal == srcReal || FileCopy::SameFile(src, dst)) {
        throw EFSysCopyError(QStringLiteral("Can not copy file into its self."));
    }

    const FileCopy::TSkipFn skip = [&](const QByteArray &path, FileCopy::TSkipReason why, int error) {
        skipped << FileCopy::SkipText(path, why, error);
    };
    bool ok = false;
    try {
        // A cancel thrown by between, or any other exception, leaves the copy partly done.
        ok = move ? FileCopy::MoveEntry(src, dst, between, skip) : FileCopy::CopyEntry(src, dst, true, between, skip);
    } catch (...) {
        try {
            t->RefreshChild(newName); // show what arrived before the cancel
        } catch (...) {
        }
        throw;
    }

    // The target folder shows the result, carrying this item's metadata.
    TIntf<IFSItem> arrived;
    try {
        // A folder that merged into an existing one may have new children, so its loaded lists are
        // read again.
        arrived = t->RefreshChild(newName);
        if (arrived) {
            if (auto *folder = dynamic_cast<TNSFSItem *>(arrived.get()); folder && folder->IsFolder()) {
                if (folder->m_foldersLoaded)
                    folder->ReloadFolders();
                if (folder->m_filesLoaded)
                    folder->ReloadFiles();
            }
            if (ok) // else it may be an older file the copy did not replace
                arrived->SetMeta(GetMeta());
        }
    } catch (...) {
        // The operation itself is done; the tree catches up on its own.
    }
    // Failure is reported before the left-out entries. The source item leaves the tree only after
    // a move succeeded with nothing left out.
    if (!ok)
        fail();
    leftOut();
    if (move)
        Detach();
}

// ====================================================================== file system

TNSFileSystem::TNSFileSystem(TChangeWatch watch)
{
    // Held until Close: the mounted file system keeps itself.
    AddRef();
    // The constructor's AddRef is balanced by the Release in Close.
    g_instance = this;
    auto id = std::make_unique<TIdList>(TIntf<IInterface>(), true, TIntf<IIdListSource>(this));
    TIntf<IInterface> folder(new TNSFolder(QByteArrayLiteral("/")));
    // The root item has no parent and the folder object "/"; its id list takes this object as its
    // source.
    m_root = TIntf<IFSItem>(new TNSFSItem(nullptr, folder, std::move(id)));
    // Watching needs an event loop.
    if (watch == TChangeWatch::Follow && QCoreApplication::instance()) {
        m_monitor = new TFrmNameSpaceUpdate(
            [this](TFrmNameSpaceUpdate::TNameSpaceEvents events, const QString &p1, const QString &p2) {
                GlobalChange(events, p1, p2);
            });
    }
}

TNSFileSystem::~TNSFileSystem()
{
    if (g_instance == this)
        g_instance = nullptr;
    // The monitor is deleted through the pointer m_monitor.data() returns.
    delete m_monitor.data();
}

TNSFileSystem *TNSFileSystem::Instance()
{
    return g_instance;
}

TNSFileSystem *TNSFileSystem::Create(TChangeWatch watch)
{
    // Makes at most one instance. It holds two references: the constructor's, dropped by Close,
    // and the process's, dropped here by Destroy.
    if (!g_created) {
        g_created = new TNSFileSystem(watch);
        g_created->AddRef(); // the process's reference, dropped by Destroy
        // The disk is mounted for as long as it exists, so it keeps a use of
        // the registry.
        TFileSystem::Acquire().Mount(g_created);
    }
    return g_created;
}

void TNSFileSystem::Destroy()
{
    TNSFileSystem *fs = std::exchange(g_created, nullptr);
    if (!fs)
        return;
    // Without a registry there is nothing to unmount or release.
    if (TFileSystem *registry = TFileSystem::Instance()) {
        registry->Unmount(fs); // which closes it
        TFileSystem::Release();
    }
    // Close runs again but returns at once if Unmount already closed it.
    fs->Close();
    fs->Release();
}

// ---- naming

QString TNSFileSystem::GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id, int kind)
{
    const auto *folder = dynamic_cast<const TNSFolder *>(parentFolder.get());
    const QList<QByteArrayView> names = TIdList::ElementsOf(id);
    // Asked for the name in its folder, an empty id gives the folder's path and otherwise the last
    // element's decoded name. Any other kind builds a full path: folder "/home" with elements a
    // and b gives "/home/a/b".
    if (kind == kIdNameInFolder) {
        if (names.isEmpty())
            return folder ? folder->Path() : QStringLiteral("/");
        // Shown, never used as a name: bytes that are no UTF-8 appear as \xE9.
        return NativeNames::Display(NativeNames::Decode(names.last().toByteArray()));
    }
    QByteArray path = folder ? folder->NativePath() : QByteArrayLiteral("/");
    for (const QByteArrayView &name : names) {
        if (!path.endsWith('/'))
            path += '/';
        path += name;
    }
    return NativeNames::Decode(path);
}

// Compares element by element. Identical bytes are skipped; different names order by CompareNames,
// and ties fall back to the bytes so distinct ids never compare as 0. A prefix sorts first: [a]
// against [a, b] gives -1.
int TNSFileSystem::Compare(const TIntf<IInterface> &, QByteArrayView id1, QByteArrayView id2)
{
    const QList<QByteArrayView> a = TIdList::ElementsOf(id1);
    const QList<QByteArrayView> b = TIdList::ElementsOf(id2);
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
        if (a[i] == b[i])
            continue;
        const int c = TFSItemList::CompareNames(NativeNames::Decode(a[i].toByteArray()),
                                                NativeNames::Decode(b[i].toByteArray()));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a[i].compare(b[i]) < 0 ? -1 : 1; // names alike, bytes not
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Only the first elements are compared, and an empty element never equals anything.
bool TNSFileSystem::IsEqual(const TIntf<IInterface> &, QByteArrayView id, QByteArrayView idList)
{
    const QByteArrayView a = TIdList::FirstElementOf(id);
    const QByteArrayView b = TIdList::FirstElementOf(idList);
    return !a.isEmpty() && a == b;
}

// ---- paths

bool TNSFileSystem::IsDiskPath(const QString &path)
{
    // Only a path under a mounted drive's name is the drive's; every other
    // path is the disk's, even one with '?' in a name.
    TFileSystem *registry = TFileSystem::Instance();
    return !registry || !registry->IsStealthPath(path);
}

// The path is passed by reference but left unchanged.
bool TNSFileSystem::OwnsPath(QString &path)
{
    return IsDiskPath(path);
}

TIntf<IFSItem> TNSFileSystem::FindItem(const QString &path)
{
    // Only absolute paths are accepted. Empty parts are skipped, so "//a" finds the same item as
    // "/a" and "/" is the root.
    if (!path.startsWith(QLatin1Char('/')) || !m_root)
        throw EFSysInvalidPath(QStringLiteral("Can not parse %1.").arg(path));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Any "." or ".." part is refused before the walk starts.
    for (const QString &part : parts)
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            throw EFSysInvalidPath(QStringLiteral("Can not parse %1.").arg(path));
    TIntf<IFSItem> item = m_root;
    for (const QString &part : parts) {
        // FindChild loads lists and checks the disk, so this can find items that were not loaded
        // yet.
        item = item->FindChild(part);
        if (!item)
            throw EFSysInvalidPath(QStringLiteral("Unable to find %1").arg(path));
    }
    return item;
}

// Only looks at lists already in memory and never touches the disk. Each part but the last has to
// be a folder; the last may also be a file. Anything not found gives empty.
TIntf<IFSItem> TNSFileSystem::FindLoadedItem(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || !m_root)
        return {};
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    TIntf<IFSItem> item = m_root;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const TFSItemList *folders = item->GetFolders();
        const TFSItemList *files = item->GetFiles();
        // An item without a folder list is not a folder, so the walk ends there.
        if (!folders)
            return {};
        int k = folders->IndexOf(parts[i]);
        if (k >= 0) {
            item = TIntf<IFSItem>(folders->Item(k));
            continue;
        }
        k = i + 1 == parts.size() ? files->IndexOf(parts[i]) : -1;
        if (k < 0)
            return {};
        item = TIntf<IFSItem>(files->Item(k));
    }
    return item;
}

TStreamPtr TNSFileSystem::OpenStream(const QString &path, TStreamMode mode)
{
    TIntf<IFSItem> item;
    try {
        // Only EFSysError is caught here; other exceptions pass through.
        item = FindItem(path);
    } catch (const EFSysError &) {
        // A stream on a path the tree does not know (yet) has no item.
    }
    if (auto *ns = dynamic_cast<TNSFSItem *>(item.get()))
        return std::make_unique<TNSFileStream>(ns->NativePath(), mode, item);
    // Without an item, the stream is built from the path string.
    return std::make_unique<TNSFileStream>(path, mode);
}

void TNSFileSystem::DeleteItems(QStringList &paths, bool allowUndo)
{
    struct TEmptyAtEnd {
        QStringList &list;
        // The list is emptied when the function leaves, whether normally or by an exception.
        ~TEmptyAtEnd() { list.clear(); }
    } emptyAtEnd{paths};
    while (!paths.isEmpty()) {
        const QString path = paths.first();
        // An item in the tree leaves it with the file; other paths go directly.
        if (TIntf<IFSItem> item = FindLoadedItem(path); item && item->GetParent()) {
            // An item in the tree deletes itself and leaves the tree; the root is never passed
            // this way.
            item->Delete(allowUndo);
        } else {
            // Relative paths and "/" are refused. Paths not in the tree go straight to the trash
            // or to tree removal.
            const bool ok = path.startsWith(QLatin1Char('/')) && path != QLatin1String("/")
                            && (allowUndo ? Trash::MoveToTrash(path) : FileCopy::RemoveTree(NativeNames::Encode(path)));
            if (!ok)
                throw EFSysDeleteError(QStringLiteral("Unable to delete %1").arg(path));
        }
        // An entry is removed only after its deletion succeeded.
        paths.removeFirst();
    }
}

void TNSFileSystem::EmptyRecycleBin()
{
    // The trash is the whole desktop's: only our own entries go.
    if (!Trash::EmptyOwnEntries())
        throw EFSysError(QStringLiteral("Could not empty the recycle bin."));
}

int TNSFileSystem::RecycleBinCount() { return Trash::OwnEntryCount(); }

QStringList TNSFileSystem::RecycledPaths(const QStringList &paths) { return Trash::OwnEntriesFor(paths); }

void TNSFileSystem::Close()
{
    // Close runs only once; Destroy and Unmount may both call it.
    if (m_closed)
        return;
    m_closed = true;
    // The Release at the end may drop the last outside reference, so this one keeps the object
    // alive until the function returns.
    TIntf<TNSFileSystem> self(this);
    if (m_monitor)
        m_monitor->Close();
    if (m_root) {
        // m_root is emptied before the root detaches, so nothing reaches the tree through it
        // meanwhile.
        TIntf<IFSItem> root = std::move(m_root);
        m_root.reset();
        root->Detach();
    }
    m_next.reset();
    if (g_instance == this)
        g_instance = nullptr;
    Release(); // the reference held since construction
}

// ---- change monitoring

bool TNSFileSystem::WatchGlobal(const QString &path)
{
    // Fails without a monitor or once the object is closed. Callers store the result and unwatch
    // only what was added.
    return m_monitor && !m_closed && m_monitor->AddGlobalFolder(path);
}

void TNSFileSystem::UnwatchGlobal(const QString &path)
{
    if (m_monitor)
        m_monitor->RemoveGlobalFolder(path);
}

void TNSFileSystem::ReloadLoaded(const QString &path)
{
    TIntf<IFSItem> item = FindLoadedItem(path);
    // An item that is not loaded, or is not a folder, is left as it is.
    if (!item || !item->GetFolders())
        return;
    if (item->GetFoldersLoaded())
        item->ReloadFolders();
    if (item->GetFilesLoaded())
        item->ReloadFiles();
}

void TNSFileSystem::GlobalChange(TFrmNameSpaceUpdate::TNameSpaceEvents events, const QString &path1,
                                 const QString &)
{
    // Events that arrive after Close are ignored.
    if (m_closed)
        return;
    // The reference keeps this object alive while the callbacks run.
    TIntf<TNSFileSystem> self(this);
    switch (events.toInt()) {
    case TFrmNameSpaceUpdate::neMediaInserted:
        if (m_mediaInserted)
            m_mediaInserted(TFrmNameSpaceUpdate::neMediaInserted, path1);
        ReloadLoaded(path1); // the mount point now shows the volume
        break;
    case TFrmNameSpaceUpdate::neMediaRemoved:
        if (m_mediaRemoved)
            m_mediaRemoved({}, path1); // told without event bits
        ReloadLoaded(path1);
        break;
    default: {
        // Subfolders of a loaded folder came, went or were renamed.
        TIntf<IFSItem> item = FindLoadedItem(path1);
        // Only an item whose folder list is loaded is reread. A path the tree no longer holds is
        // unwatched so the monitor stops reporting it.
        if (item && item->GetFolders() && item->GetFoldersLoaded())
            item->ReloadFolders();
        else if (!item)
            UnwatchGlobal(path1);
        break;
    }
    }
}
