/*
 * Keeps a folder's children in a sorted name list, converts file times to and from Unix times, and
 * holds TFSItem's shared logic for naming, child lists, listeners, metadata and copying through
 * streams. A TFSItem holds a reference to itself from construction until Detach; it gets child
 * lists only when it has a folder object, and their presence is what makes it a folder. Concrete
 * items call Initialize after their own construction so that its virtual calls reach their
 * overrides. Detach tears a subtree down from the leaves up, and each item then leaves its
 * parent's list. Folder copies recurse over snapshots of the child lists and check the current
 * progress window for a cancel before each file.
 */
#include "filesys/FSItemBase.h"

#include "filesys/FileOpUI.h"
#include "filesys/IconManager.h"
#include "base/Messages.h"

#include <QCoreApplication>

// ------------------------------------------------------------------ name list

int TFSItemList::CompareNames(const QString &a, const QString &b)
{
    // Ties without case are broken by the exact comparison, which goes by character code, so "A"
    // comes before "a" and each spelling has one place.
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c : QString::compare(a, b, Qt::CaseSensitive);
}

// Lower-bound binary search. Add refuses a second spelling in a list that ignores case, so at most
// one entry can equal the name without case, and it lies just before or at the bound. Example:
// list ["Apple"], name "apple": "Apple" sorts before "apple", so lo becomes 1; the exact test
// fails, and index 0 matches without case.
int TFSItemList::Find(const QString &name, bool &found) const
{
    // Binary search in the list order; then, for lists that ignore case, any
    // entry equal without case counts as the name.
    int lo = 0, hi = Count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (CompareNames(m_entries[size_t(mid)].name, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    found = lo < Count() && m_entries[size_t(lo)].name == name;
    if (!found && m_ignoreCase) {
        for (int i : {lo - 1, lo}) {
            if (i >= 0 && i < Count() && QString::compare(m_entries[size_t(i)].name, name, Qt::CaseInsensitive) == 0) {
                found = true;
                return i;
            }
        }
    }
    // Not found: the position where Add inserts the name to keep the order.
    return lo;
}

int TFSItemList::IndexOf(const QString &name) const
{
    bool found = false;
    const int i = Find(name, found);
    return found ? i : -1;
}

int TFSItemList::IndexOfItem(const IFSItem *item) const
{
    // Linear search by pointer, for when the item's current name no longer leads to its entry.
    for (int i = 0; i < Count(); ++i)
        if (m_entries[size_t(i)].item.get() == item)
            return i;
    return -1;
}

bool TFSItemList::Add(const QString &name, TIntf<IFSItem> item)
{
    bool found = false;
    const int i = Find(name, found);
    // A name the list's rule already holds leaves the list unchanged, so each name maps to one
    // child.
    if (found)
        return false;
    m_entries.insert(m_entries.begin() + i, TEntry{name, std::move(item)});
    return true;
}

void TFSItemList::RemoveAt(int i) { m_entries.erase(m_entries.begin() + i); }

QStringList TFSItemList::Names() const
{
    QStringList out;
    out.reserve(Count());
    for (const auto &e : m_entries)
        out << e.name;
    return out;
}

// ------------------------------------------------------------------ file times

TFileTime FileTimeFromUnixNs(qint64 sec, qint64 nsec)
{
    // Counts 100-ns units since 1601. Example: sec 0, nsec 0 gives (0 + 11644473600) * 10000000 =
    // 116444736000000000; nsec is truncated to 100-ns steps.
    constexpr qint64 kEpochDiff = 11644473600LL; // seconds from 1601 to 1970
    return (sec + kEpochDiff) * 10000000LL + nsec / 100;
}

qint64 UnixMsFromFileTime(TFileTime t)
{
    constexpr qint64 kEpochDiff = 11644473600LL;
    // The inverse in milliseconds: 116444736000000000 / 10000 = 11644473600000, minus
    // 11644473600000 gives 0.
    return t / 10000 - kEpochDiff * 1000;
}

// ------------------------------------------------------------------ item

TFSItem::TFSItem(IFSItem *parent, TIntf<IInterface> folderObject, std::unique_ptr<TIdList> idList)
    : m_parent(parent), m_idList(std::move(idList)), m_folderObject(std::move(folderObject))
{
    // Held until Detach: an item in the tree keeps itself alive.
    AddRef();
}

TFSItem::~TFSItem()
{
    // The change listener is keyed by this item and its lambda captures `this`, so it must go
    // before the item does.
    if (m_meta) {
        m_meta->RemoveChangeListener(this);
        m_meta.reset();
    }
}

void TFSItem::Initialize()
{
    // Names first, since the type lookup asks for the path. NamesIgnoreCase is virtual, which is
    // why the lists are built here and not in the base constructor, where the call would not reach
    // the concrete item.
    UpdateNames();
    if (m_folderObject) {
        m_folders = std::make_unique<TFSItemList>(NamesIgnoreCase());
        m_files = std::make_unique<TFSItemList>(NamesIgnoreCase());
    }
    UpdateTypeInfo();
}

void TFSItem::UpdateNames()
{
    // The file name is the last path segment, trailing slashes trimmed. Example: "/photos/" gives
    // "photos". For "/" the trim stops at one character, the segment after the slash is empty, and
    // the display name is used; the same happens when the two differ only in case.
    m_displayName = m_idList->DisplayName(kIdNameInFolder);
    QString full = m_idList->Path();
    while (full.size() > 1 && full.endsWith(QLatin1Char('/')))
        full.chop(1);
    const int slash = full.lastIndexOf(QLatin1Char('/'));
    m_fileName = slash >= 0 ? full.mid(slash + 1) : full;
    if (m_fileName.isEmpty() || m_fileName.compare(m_displayName, Qt::CaseInsensitive) == 0)
        m_fileName = m_displayName;
}

void TFSItem::UpdateTypeInfo()
{
    TIconManager *icons = TIconManager::Instance();
    // Without an icon manager the type fields keep their defaults: file type 0, icon indexes -1.
    if (!icons)
        return;
    // File-system id 0 counts as the disk, any other as a stealth drive; an item without a parent
    // is a root.
    const bool stealth = GetFileSystemId() != 0;
    const TFileTypeData d = icons->TypeInfo(IsFolder(), stealth, !m_parent, GetPath());
    m_fileType = d.FileType;
    m_typeName = d.TypeName;
    m_iconIndex = d.IconIndex;
    m_openIconIndex = d.OpenIconIndex;
}

void TFSItem::SetLoadedFlags(bool folders, bool files)
{
    m_foldersLoaded = folders;
    m_filesLoaded = files;
}

void TFSItem::SetFileInfo(qint64 size, TFileTime modified, TFileTime created)
{
    m_size = size;
    m_modified = modified;
    m_created = created;
}

bool TFSItem::HasAncestor(IFSItem *ancestor)
{
    // Starts at this item itself, so HasAncestor(this) is true, which is what lets CopyFolderTo
    // refuse a copy into the folder's own subtree.
    TIntf<IFSItem> p(this);
    while (p) {
        if (p.get() == ancestor)
            return true;
        p = p->GetParent();
    }
    return false;
}

// ---- children

void TFSItem::AddChild(TFSItemList &list, IFSItem *item, TFSEvent event)
{
    // The list takes its own reference. A name the list already holds adds nothing and sends no
    // event.
    TIntf<IFSItem> hold(item);
    if (!list.Add(item->GetFileName(), hold))
        return; // a child of that name is already there
    Notify(event, item);
}

void TFSItem::RemoveChild(TFSItemList &list, IFSItem *item, TFSEvent event)
{
    // The name lookup can lead to another item (or none) when this one was renamed; the pointer
    // search then finds it. The event goes to the removed child itself, with no item.
    int i = list.IndexOf(item->GetFileName());
    if (i < 0 || list.Item(i) != item)
        i = list.IndexOfItem(item);
    if (i < 0)
        return;
    TIntf<IFSItem> hold(item); // keeps it alive while it tells its listeners
    list.RemoveAt(i);
    item->Notify(event, nullptr);
}

void TFSItem::AddFolder(IFSItem *item)
{
    // A file has no lists, so adding to or removing from it does nothing.
    if (m_folders)
        AddChild(*m_folders, item, feFolderAdded);
}

void TFSItem::RemoveFolder(IFSItem *item)
{
    if (m_folders)
        RemoveChild(*m_folders, item, feFolderRemoved);
}

void TFSItem::AddFile(IFSItem *item)
{
    if (m_files)
        AddChild(*m_files, item, feFileAdded);
}

void TFSItem::RemoveFile(IFSItem *item)
{
    if (m_files)
        RemoveChild(*m_files, item, feFileRemoved);
}

void TFSItem::ReloadFolders()
{
    // The flag is cleared before LoadFolders runs, so it reads as not loaded for the reload.
    m_foldersLoaded = false;
    LoadFolders();
}

void TFSItem::ReloadFiles()
{
    m_filesLoaded = false;
    LoadFiles();
}

void TFSItem::Detach()
{
    // A second call returns at once; this matters because detaching a child calls back into this
    // item's lists.
    if (m_detached)
        return;
    m_detached = true;
    TIntf<IFSItem> self(this); // the last reference may go below
    // A child's Detach takes it out of this list, so walking from the end keeps the lower indexes
    // valid; the bound check covers a call that removed more than one entry.
    if (m_folders)
        for (int i = m_folders->Count() - 1; i >= 0; --i)
            if (i < m_folders->Count())
                m_folders->Item(i)->Detach();
    if (m_files)
        for (int i = m_files->Count() - 1; i >= 0; --i)
            if (i < m_files->Count())
                m_files->Item(i)->Detach();
    if (m_parent) {
        // The parent is taken into a local first, so anything the removal triggers already sees
        // this item as having no parent.
        TIntf<IFSItem> parent = std::move(m_parent);
        m_parent.reset();
        if (IsFolder())
            parent->RemoveFolder(this);
        else
            parent->RemoveFile(this);
    }
    m_folderObject.reset();
    // Balances the constructor's AddRef; `self` keeps the item alive until this method returns.
    Release();
}

// ---- listeners

void TFSItem::AddListener(const void *key, TFSListener listener)
{
    // A listener with a known key is replaced in place and keeps its position in the calling
    // order.
    for (auto &l : m_listeners) {
        if (l.key == key) {
            l.fn = std::move(listener);
            return;
        }
    }
    m_listeners.push_back({key, std::move(listener)});
}

void TFSItem::RemoveListener(const void *key)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->key == key) {
            m_listeners.erase(it);
            return;
        }
    }
}

void TFSItem::Notify(TFSEvent event, IFSItem *item)
{
    // A listener may drop the last outside reference, so the item holds itself while it calls
    // them.
    TIntf<IFSItem> self(this);
    // Newest first; a copy, since a listener may add or remove listeners.
    const std::vector<TListener> listeners = m_listeners;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        try {
            it->fn(event, item);
        } catch (...) {
            // One listener's failure never stops the others.
        }
    }
}

// ---- metadata

void TFSItem::SetMeta(TIntf<IQvMeta> meta)
{
    // Setting the same metadata again sends no events.
    if (meta == m_meta)
        return;
    if (m_meta)
        m_meta->RemoveChangeListener(this);
    m_meta = std::move(meta);
    if (m_meta) {
        // A text change maps to feMetaTextChanged; any other change value is reported as a
        // thumbnail change.
        m_meta->AddChangeListener(this, [this](int change) {
            Notify(change == mcText ? feMetaTextChanged : feMetaThumbChanged, nullptr);
        });
    }
    // Both events go out on every real change, including a change to no metadata.
    Notify(feMetaTextChanged, nullptr);
    Notify(feMetaThumbChanged, nullptr);
}

// ---- finding

bool TFSItem::FindByIdList(TIntf<IFSItem> &item, TIdList &idList)
{
    // An empty list means this item. On a false result `item` holds whatever the deepest search
    // set; each TFSItem level sets it to itself first.
    item = TIntf<IFSItem>(this);
    if (idList.Count() == 0)
        return true;
    if (IsFolder()) {
        // A child whose identifier list matches the start of the remaining one takes over: the
        // first identifier is dropped and the search goes on in that child.
        LoadFolders();
        for (int i = 0; i < m_folders->Count(); ++i) {
            IFSItem *child = m_folders->Item(i);
            if (child->GetIdList().EqualsStart(idList)) {
                idList.DropFirst();
                idList.SetParentFolder(m_folderObject);
                return child->FindByIdList(item, idList);
            }
        }
        // Files are searched only when one identifier is left, since a file cannot hold more.
        if (idList.Count() == 1) {
            LoadFiles();
            for (int i = 0; i < m_files->Count(); ++i) {
                IFSItem *child = m_files->Item(i);
                if (child->GetIdList().Compare(idList) == 0) {
                    item = TIntf<IFSItem>(child);
                    return true;
                }
            }
        }
    }
    return false;
}

void TFSItem::Relocate(IFSItem *parent, QByteArrayView newId)
{
    // An empty new id keeps the identifier, and only the names are recomputed.
    if (!newId.isEmpty())
        m_idList->Assign(TIdList::MakeId({newId}));
    const QString oldName = m_fileName;
    UpdateNames();
    if (!parent)
        return;
    auto *p = dynamic_cast<TFSItem *>(parent);
    if (!p)
        return;
    for (TFSItemList *list : {p->m_files.get(), p->m_folders.get()}) {
        if (!list)
            continue;
        // The item is taken out and added again under its new name, which keeps the list sorted;
        // files are searched before folders, and the first list that holds the item ends the loop.
        int i = list->IndexOf(oldName);
        if (i < 0 || list->Item(i) != this)
            i = list->IndexOfItem(this);
        if (i < 0)
            continue;
        TIntf<IFSItem> hold = list->At(i).item;
        list->RemoveAt(i);
        // Another child already has that name in the parent's rule, so this item leaves the tree.
        if (!list->Add(m_fileName, hold))
            Detach(); // another child already has the new name
        return;
    }
    // The item was in neither list of its parent.
    SoundBeep(mbExclamationBeep);
}

// ---- copying through streams

void TFSItem::CheckCancelled(bool move)
{
    // Lets the progress window handle a click on Cancel before it is asked.
    QCoreApplication::processEvents();
    if (IFileOpProgress *p = CurrentFileOpProgress(); p && p->Cancelled())
        throw EFSysOperationAborted(move ? QStringLiteral("Move Cancled.") : QStringLiteral("Copy Cancled."));
}

void TFSItem::CopyTo(IFSItem *target, const QString &name)
{
    if (IsFolder())
        CopyFolderTo(target, name, false);
    else
        CopyFileTo(target, name, false);
}

void TFSItem::MoveTo(IFSItem *target, const QString &name)
{
    if (IsFolder())
        CopyFolderTo(target, name, true);
    else
        CopyFileTo(target, name, true);
}

void TFSItem::CopyFileTo(IFSItem *target, const QString &name, bool move)
{
    const QString newName = name.isEmpty() ? m_fileName : name;
    // Refused only when the target is this file's own parent and the name is unchanged; for a
    // target that is not a TFSItem the test is skipped.
    if (auto *t = dynamic_cast<TFSItem *>(target); t && t == m_parent.get() && newName == m_fileName)
        throw EFSysCopyError(QStringLiteral("Can not copy file into its self."));
    // The inner block ends the lifetime of both streams before the written file is looked up
    // again.
    qint64 copied = 0;
    qint64 expected = 0;
    {
        TStreamPtr in = OpenStream(smRead);
        TStreamPtr out = target->CreateFile(newName);
        expected = in->Size();
        copied = out->CopyFrom(*in, expected);
        out->Commit();
    }
    if (!move)
        return;
    // The source goes only when the whole content arrived.
    TIntf<IFSItem> written = target->FindChild(newName);
    // A move deletes the source only after three checks agree. Example: 1000 bytes expected, 1000
    // copied, written file reopened at 1000 bytes: the source is deleted; 900 copied throws
    // EFSysCopyError and keeps it.
    if (copied != expected || !written || written->OpenStream(smRead)->Size() != expected)
        throw EFSysCopyError(QStringLiteral("Unable to Copy %1").arg(GetPath()));
    // Deleted for good, without the recycle bin.
    Delete(false);
}

void TFSItem::CopyFolderTo(IFSItem *target, const QString &name, bool move)
{
    // Refused before anything is written.
    if (target == static_cast<IFSItem *>(this))
        throw EFSysCopyError(QStringLiteral("Can not copy file into its self."));
    // Refuses a target anywhere inside this folder's subtree, before anything is written.
    if (auto *t = dynamic_cast<TFSItem *>(target); t && t->HasAncestor(this))
        throw EFSysCopyError(QStringLiteral("Can not copy file into a subfolder of its self."));

    // Both lists are loaded so the snapshot below sees every child.
    LoadFolders();
    LoadFiles();
    const QString newName = name.isEmpty() ? m_fileName : name;
    TIntf<IFSItem> newFolder;
    try {
        // A failed creation is taken for an existing name only when a folder of that name is
        // there; anything else at that name rethrows the error.
        newFolder = target->CreateFolder(newName);
    } catch (const EFSysMkDirError &) {
        TIntf<IFSItem> existing = target->FindChild(newName);
        if (!existing || !(existing->GetAttributes(faFolder) & faFolder))
            throw;
        newFolder = existing; // merge into the folder that is there
    }
    if (!newFolder)
        throw EFSysMkDirError(QStringLiteral("Unable to create folder %1.").arg(newName));

    // Snapshot: a move takes children out of the lists as it goes.
    std::vector<TIntf<IFSItem>> files, folders;
    // The snapshot holds a reference to each child, so children a move removes stay alive until
    // the loops end.
    for (int i = 0; i < m_files->Count(); ++i)
        files.emplace_back(m_files->Item(i));
    for (int i = 0; i < m_folders->Count(); ++i)
        folders.emplace_back(m_folders->Item(i));
    // Files go from the end of the list; a cancel is checked before each file and stops the copy
    // there with EFSysOperationAborted.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        CheckCancelled(move);
        (*it)->CopyFileTo(newFolder.get(), QString(), move);
    }
    // Each subfolder's own copy checks for a cancel before its files.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        (*it)->CopyFolderTo(newFolder.get(), QString(), move);
    // A moved folder is deleted only once every child has been copied; children that moved were
    // already deleted by their own moves.
    if (move)
        Delete(false);
}
