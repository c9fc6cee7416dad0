#include "stealth/CFSItem.h"

#include "filesys/FSErrors.h"
#include "filesys/RekeyMeta.h"
#include "base/FileNames.h"
#include "base/FileTypes.h"
#include "stealth/CFileSystem.h"
#include "stealth/CReplaceStream.h"
#include "stealth/CompoundDirectory.h"
#include "stealth/CompoundStream.h"
#include "stealth/ContentTags.h"
#include "stealth/PrivateMeta.h"
#include "stealth/StealthErrors.h"

#include <QSet>

#include <atomic>
#include <cstring>
#include <utility>

namespace {

std::atomic<quint32> g_lastRecordId{0};

const QString kAccessDenied = QStringLiteral("Access Denied");

QString InvalidName(const QString &name)
{
    return QStringLiteral("Invalid File Name \"%1\"").arg(name);
}

QByteArray IdBytes(quint32 recordId)
{
    return TIdList::MakeId({QByteArrayView(reinterpret_cast<const char *>(&recordId), sizeof recordId)});
}

// Writes the record `entry` as `updated` through `folder`; when that fails
// the record in memory goes back to what the disk still holds.
void WriteEntry(TCompoundEntry &entry, const TCompoundEntry &updated, ICompoundFolder &folder)
{
    const TCompoundEntry before = entry;
    entry = updated;
    try {
        folder.UpdateEntry(entry);
    } catch (...) {
        entry = before;
        throw;
    }
}

// Writes a file's entry back when its stream is done rather than after every
// write. The record in memory is always current; on disk the size may lag
// behind the blocks until the stream closes, which a crash can only turn
// into a shorter file, never into blocks in two places. Touches made while
// the stream is being set up (cutting an old content) and by SetSize (which
// may free blocks) go out at once.
class TDeferredTouch : public TInterfacedObject, public virtual ICompoundFolder {
public:
    explicit TDeferredTouch(TIntf<ICompoundFolder> folder) : m_folder(std::move(folder)) {}
    bool FindEntry(const QString &name, TCompoundEntry *&entry) override { return m_folder->FindEntry(name, entry); }
    void UpdateEntry(TCompoundEntry &entry) override
    {
        if (m_deferring) {
            m_pending = &entry;
            return;
        }
        m_folder->UpdateEntry(entry);
        m_pending = nullptr;
    }
    void Defer(bool on) { m_deferring = on; }
    void Flush()
    {
        if (TCompoundEntry *entry = std::exchange(m_pending, nullptr))
            m_folder->UpdateEntry(*entry);
    }

private:
    TIntf<ICompoundFolder> m_folder;
    TCompoundEntry *m_pending = nullptr;
    bool m_deferring = false;
};

// A file's stream in place. A read from the start to the end of a file with
// a tag checks the content against it, so a whole-file read of damaged
// content fails at its last read instead of handing out wrong bytes; the
// first write drops the tag (the content is no longer what it covers).
class TCFileStream : public TStream {
public:
    TCFileStream(TIntf<ICompoundDisk> disk, TStreamMode mode, TCompoundEntry *entry, TIntf<IFSItem> item,
                 TIntf<ICompoundFolder> folder, TIntf<TContentTags> tags)
        : m_touch(new TDeferredTouch(std::move(folder))), m_tags(std::move(tags)), m_first(entry->FirstBlock),
          m_name(EntryName(*entry))
    {
        m_stream = std::make_unique<TCompoundStream>(std::move(disk), mode, entry, std::move(item),
                                                     TIntf<ICompoundFolder>(m_touch.get()));
        m_touch->Defer(true);
        if (m_tags && m_tags->Find(m_first, m_tag))
            m_mac = std::make_unique<TContentMac>(m_tags->Key(), m_tag.Nonce);
    }
    ~TCFileStream() override
    {
        try {
            m_touch->Flush();
        } catch (...) {
            // The blocks are saved; the entry keeps its last written size.
        }
    }
    qint64 Read(void *buffer, qint64 count) override
    {
        const qint64 at = m_position;
        const qint64 n = m_stream->Read(buffer, count);
        if (n <= 0)
            return n;
        m_position += n;
        if (m_mac && at == m_hashed) {
            m_mac->Update(buffer, size_t(n));
            m_hashed += n;
            if (m_hashed >= m_stream->Size())
                CheckTag();
        }
        return n;
    }
    qint64 Write(const void *buffer, qint64 count) override
    {
        Untag();
        const qint64 n = m_stream->Write(buffer, count);
        if (n > 0)
            m_position += n;
        return n;
    }
    qint64 Seek(qint64 offset, TSeekOrigin origin) override
    {
        const qint64 at = m_stream->Seek(offset, origin);
        if (at >= 0)
            m_position = at;
        return at;
    }
    qint64 Size() override { return m_stream->Size(); }
    void SetSize(qint64 size) override
    {
        Untag();
        m_stream->SetSize(size);
        m_touch->Flush();
    }
    void Commit() override { m_touch->Flush(); }

private:
    void CheckTag()
    {
        quint8 computed[kTagSize];
        m_mac->Final(computed);
        m_mac.reset();
        if (m_hashed != m_tag.Size || !SameTag(computed, m_tag.Tag))
            throw ECompoundFormatError(DamagedContentText(m_name));
    }
    void Untag()
    {
        m_mac.reset();
        if (m_tags) {
            m_tags->Remove(m_first);
            m_tags.reset();
        }
    }

    TIntf<TDeferredTouch> m_touch;
    std::unique_ptr<TCompoundStream> m_stream;
    TIntf<TContentTags> m_tags;
    const qint32 m_first;
    const QString m_name;
    TContentTag m_tag;
    std::unique_ptr<TContentMac> m_mac;
    qint64 m_position = 0;
    qint64 m_hashed = 0;
};

} // namespace

quint32 NewEntryRecordId()
{
    return ++g_lastRecordId;
}

// ------------------------------------------------------------------ folder records

TCFolder::TCFolder(TIntf<ICompoundDisk> disk, TCompoundEntry *entry, TIntf<ICompoundFolder> parent, bool isRoot)
    : m_disk(std::move(disk)), m_entry(entry), m_parent(std::move(parent)), m_isRoot(isRoot)
{
}

TCFolder::~TCFolder() = default;

TCompoundStream &TCFolder::Directory()
{
    if (!m_disk)
        throw EFSysError(QStringLiteral("The stealth drive is closed"));
    if (!m_directory) {
        m_directory = std::make_unique<TCompoundStream>(m_disk, smReadWrite, m_entry, TIntf<IFSItem>(), m_parent);
        m_directory->RememberChain();
    }
    return *m_directory;
}

void TCFolder::EnsureRead()
{
    if (m_read)
        return;
    if (!m_disk)
        throw EFSysError(QStringLiteral("The stealth drive is closed"));
    TCompoundLock lock(m_disk.get());
    const std::vector<TCompoundEntry> entries = ReadDirectory(Directory(), m_entry->Size);
    std::lock_guard<std::mutex> guard(m_recordsMutex);
    for (const TCompoundEntry &e : entries) {
        TCEntryRecord &r = m_records.emplace_back();
        r.Entry = e;
        r.Id = NewEntryRecordId();
        m_byId.insert(r.Id, &r);
    }
    m_read = true;
}

TCEntryRecord *TCFolder::RecordById(quint32 id)
{
    std::lock_guard<std::mutex> guard(m_recordsMutex);
    return m_byId.value(id, nullptr);
}

TCEntryRecord *TCFolder::FindRecord(const QString &name)
{
    EnsureRead();
    for (TCEntryRecord &r : m_records)
        if (EntryInUse(r.Entry) && QString::compare(EntryName(r.Entry), name, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

bool TCFolder::FindEntry(const QString &name, TCompoundEntry *&entry)
{
    TCEntryRecord *r = FindRecord(name);
    if (!r)
        return false;
    entry = &r->Entry;
    return true;
}

void TCFolder::UpdateEntry(TCompoundEntry &entry)
{
    EnsureRead();
    const qint32 slot = entry.Slot;
    // Only this folder's own records are written here: a slot number from
    // anywhere else would overwrite another entry.
    if (slot < 0 || size_t(slot) >= m_records.size() || &m_records[size_t(slot)].Entry != &entry)
        throw EFSysError(QStringLiteral("The entry does not belong to this folder"));
    m_disk->CheckWritable();
    TCompoundLock lock(m_disk.get());
    TCompoundStream &dir = Directory();
    dir.Seek(kDirectoryHeaderSize + qint64(slot) * kCompoundEntrySize, TSeekOrigin::Beginning);
    dir.WriteBuffer(&entry, sizeof entry);
}

TCEntryRecord &TCFolder::FindSlot()
{
    EnsureRead();
    m_disk->CheckWritable();
    for (TCEntryRecord &r : m_records)
        if (!EntryInUse(r.Entry))
            return r;
    const qint32 count = qint32(m_records.size());
    if (count >= kMaxDirectoryEntries)
        throw EFSysMkDirError(kAccessDenied);

    TCompoundLock lock(m_disk.get());
    TCEntryRecord *added = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_recordsMutex);
        added = &m_records.emplace_back();
        std::memset(&added->Entry, 0, sizeof added->Entry);
        added->Entry.Slot = count;
        added->Id = NewEntryRecordId();
    }
    try {
        // The free record first, then the count that takes it in: a crash in
        // between leaves the directory as it was.
        TCompoundStream &dir = Directory();
        dir.Seek(kDirectoryHeaderSize + qint64(count) * kCompoundEntrySize, TSeekOrigin::Beginning);
        dir.WriteBuffer(&added->Entry, sizeof added->Entry);
        const qint32 newCount = count + 1;
        dir.Seek(0, TSeekOrigin::Beginning);
        dir.WriteBuffer(&newCount, sizeof newCount);
    } catch (...) {
        std::lock_guard<std::mutex> guard(m_recordsMutex);
        m_records.pop_back();
        throw;
    }
    std::lock_guard<std::mutex> guard(m_recordsMutex);
    m_byId.insert(added->Id, added);
    return *added;
}

TCEntryRecord &TCFolder::AddEntry(const QString &name, bool folder)
{
    TCEntryRecord &slot = FindSlot(); // reads the directory first: throws once disconnected
    TCompoundLock lock(m_disk.get());
    TCompoundEntry made = slot.Entry;
    if (folder)
        m_disk->InitFolderEntry(name, made);
    else
        m_disk->InitFileEntry(name, made);
    WriteEntry(slot.Entry, made, *this);
    return slot;
}

bool TCFolder::HasSubfolderEntries()
{
    EnsureRead();
    TCompoundLock lock(m_disk.get()); // the metadata store may add a record meanwhile
    for (const TCEntryRecord &r : m_records)
        if (EntryInUse(r.Entry) && (r.Entry.Flags & kEntryFolder) && !IsPrivateMetaFolderName(EntryName(r.Entry)))
            return true;
    return false;
}

TCFolder *TCFolder::ParentFolder() const
{
    return m_isRoot ? nullptr : dynamic_cast<TCFolder *>(m_parent.get());
}

QString TCFolder::InnerPath() const
{
    if (m_isRoot)
        return QString();
    const TCFolder *parent = ParentFolder();
    const QString above = parent ? parent->InnerPath() : QString();
    const QString name = EntryName(*m_entry);
    return above.isEmpty() ? name : above + QLatin1Char('/') + name;
}

void TCFolder::Disconnect()
{
    m_directory.reset();
    m_disk.reset();
    if (m_isRoot)
        m_parent.reset(); // the drive itself
}

// ------------------------------------------------------------------ items

namespace {

TIntf<IInterface> FolderObjectFor(const TIntf<ICompoundDisk> &disk, TCompoundEntry *entry,
                                  const TIntf<ICompoundFolder> &entryFolder, bool isRoot)
{
    if (!(entry->Flags & kEntryFolder))
        return {};
    return TIntf<IInterface>(new TCFolder(disk, entry, entryFolder, isRoot));
}

std::unique_ptr<TIdList> IdListFor(TCFileSystem *fs, const TIntf<TCFolder> &owner, quint32 recordId)
{
    auto id = std::make_unique<TIdList>(TIntf<IInterface>(owner.get()), true, TIntf<IIdListSource>(fs));
    id->Assign(IdBytes(recordId));
    return id;
}

} // namespace

TCFSItem::TCFSItem(TCFileSystem *fs, TIntf<ICompoundDisk> disk, TCompoundEntry *entry, quint32 recordId,
                   TIntf<TCFolder> owner, TIntf<ICompoundFolder> entryFolder, IFSItem *parent, int driveId)
    : TFSItem(parent, FolderObjectFor(disk, entry, entryFolder, !owner), IdListFor(fs, owner, recordId)),
      m_fs(fs), m_disk(std::move(disk)), m_entry(entry), m_recordId(recordId), m_owner(std::move(owner)),
      m_entryFolder(std::move(entryFolder)), m_driveId(driveId)
{
    if (m_folderObject)
        m_folder = TIntf<TCFolder>(dynamic_cast<TCFolder *>(m_folderObject.get()));
    SetFileInfo(m_entry->Size, m_entry->Modified, m_entry->Created);
    Initialize();
}

TCFSItem::~TCFSItem() = default;

TIntf<TCFSItem> TCFSItem::MakeRoot(TCFileSystem *fs, TIntf<ICompoundDisk> disk, TCompoundEntry *rootEntry,
                                   quint32 rootId, int driveId)
{
    TIntf<ICompoundFolder> drive(dynamic_cast<ICompoundFolder *>(disk.get()));
    if (!drive)
        throw EFSysError(QStringLiteral("The stealth drive has no root folder"));
    return TIntf<TCFSItem>(new TCFSItem(fs, std::move(disk), rootEntry, rootId, {}, drive, nullptr, driveId));
}

TIntf<TCFSItem> TCFSItem::NewChild(TCEntryRecord &record)
{
    return TIntf<TCFSItem>(new TCFSItem(m_fs, m_disk, &record.Entry, record.Id, m_folder,
                                        TIntf<ICompoundFolder>(m_folder.get()), this, m_driveId));
}

void TCFSItem::CheckUsable() const
{
    // A detached item (deleted, or its drive closed) has let go of the drive.
    if (!m_disk)
        throw EFSysInvalidPath(QStringLiteral("Invalid Path Name \"%1\"").arg(m_idList->Path()));
}

void TCFSItem::CheckNewName(const QString &name, bool forRename) const
{
    if (IsValidFileName(name) && IsValidEntryName(name))
        return;
    if (forRename)
        throw EFSysRenameError(InvalidName(name));
    throw EFSysInvalidPath(InvalidName(name));
}

TIntf<TCFSItem> TCFSItem::LoadedChildOf(const TCompoundEntry *entry) const
{
    for (const TFSItemList *list : {m_folders.get(), m_files.get()}) {
        if (!list)
            continue;
        for (int i = 0; i < list->Count(); ++i)
            if (auto *c = dynamic_cast<TCFSItem *>(list->Item(i)); c && c->Entry() == entry)
                return TIntf<TCFSItem>(c);
    }
    return {};
}

qint64 TCFSItem::GetSize()
{
    return IsDetached() ? m_size : qint64(m_entry->Size);
}

TFileTime TCFSItem::GetModified()
{
    return IsDetached() ? m_modified : TFileTime(m_entry->Modified);
}

// ---- streams

TStreamPtr TCFSItem::OpenStream(TStreamMode mode)
{
    if (IsFolder())
        throw EFOpenError(kAccessDenied);
    CheckUsable();
    if (mode != smRead)
        m_disk->CheckWritable();
    if (mode == smWrite)
        return ReplaceContent();
    return std::make_unique<TCFileStream>(m_disk, mode, m_entry, TIntf<IFSItem>(), m_entryFolder, m_fs->Tags());
}

// This file's content replaced: the same item and entry, a new chain. Its
// description and keywords follow the new content, as after an edit.
TStreamPtr TCFSItem::ReplaceContent()
{
    TIntf<TCFSItem> self(this);
    return std::make_unique<TCReplaceStream>(
        m_disk, EntryName(*m_entry), [self](const TCompoundEntry &written, TCompoundStream &stream) {
            self->CheckUsable();
            TCompoundEntry updated = *self->m_entry;
            updated.FirstBlock = written.FirstBlock;
            updated.Size = written.Size;
            updated.Modified = written.Modified;
            self->PutInPlace(*self->m_entry, updated, *self->m_entryFolder);
            RekeyItemMeta(*self, stream);
        },
        m_fs->Tags());
}

// Writes `entry` as `updated` (naming a new chain), then frees the chain it
// named before: a crash in between leaks that chain, never shares it.
void TCFSItem::PutInPlace(TCompoundEntry &entry, const TCompoundEntry &updated, ICompoundFolder &folder)
{
    const qint32 old = entry.FirstBlock;
    WriteEntry(entry, updated, folder);
    try {
        m_disk->FreeChain(old);
    } catch (const ECompoundFormatError &) {
        // A damaged old chain stays where it is; the check reports it.
    }
    m_fs->Tags()->Remove(old);
}

// ---- ICompoundFolder

bool TCFSItem::FindEntry(const QString &name, TCompoundEntry *&entry)
{
    if (!m_folder)
        return false;
    CheckUsable();
    return m_folder->FindEntry(name, entry);
}

void TCFSItem::UpdateEntry(TCompoundEntry &entry)
{
    if (!m_folder)
        throw EFSysError(kAccessDenied);
    CheckUsable();
    m_folder->UpdateEntry(entry);
}

// ---- create

TIntf<IFSItem> TCFSItem::CreateFolder(const QString &name)
{
    if (!IsFolder())
        throw EFSysMkDirError(kAccessDenied);
    CheckUsable();
    CheckNewName(name, false);
    m_disk->CheckWritable();
    TCompoundLock lock(m_disk.get());
    if (m_folder->FindRecord(name))
        throw EFSysMkDirError(kAccessDenied);
    TCEntryRecord &slot = m_folder->AddEntry(name, true);
    TIntf<TCFSItem> child = NewChild(slot);
    AddFolder(child.get());
    return child;
}

TStreamPtr TCFSItem::CreateFile(const QString &name)
{
    if (!IsFolder())
        throw EFSysMkDirError(kAccessDenied);
    CheckUsable();
    CheckNewName(name, false);
    m_disk->CheckWritable();
    TCompoundLock lock(m_disk.get());
    if (TCEntryRecord *existing = m_folder->FindRecord(name); existing && (existing->Entry.Flags & kEntryFolder))
        throw EFSysMkDirError(kAccessDenied);
    return ReplaceFile(name);
}

// A file named `name`, new or over an existing one: written into a chain of
// its own, and listed only on Commit, so a failed or killed copy never leaves
// a partial file under the name. Over a file, it takes the old slot under the
// new name, the old item detached and a new one in its place (the old file's
// records stay with the old content); a new file takes a free slot.
TStreamPtr TCFSItem::ReplaceFile(const QString &name)
{
    TIntf<TCFSItem> self(this);
    return std::make_unique<TCReplaceStream>(
        m_disk, name, [self, name](const TCompoundEntry &written, TCompoundStream &) {
            self->CheckUsable();
            TCEntryRecord *slot = self->m_folder->FindRecord(name);
            if (slot && (slot->Entry.Flags & kEntryFolder))
                throw EWriteError(QStringLiteral("Stream write error"));
            const bool replacing = slot != nullptr;
            if (!replacing)
                slot = &self->m_folder->FindSlot(); // the old file went meanwhile
            TIntf<TCFSItem> old = replacing ? self->LoadedChildOf(&slot->Entry) : TIntf<TCFSItem>();
            TCompoundEntry updated = written;
            updated.Slot = slot->Entry.Slot;
            if (replacing)
                self->PutInPlace(slot->Entry, updated, *self->m_folder);
            else
                WriteEntry(slot->Entry, updated, *self->m_folder);
            if (old)
                old->Detach();
            TIntf<TCFSItem> child = self->NewChild(*slot);
            self->AddFile(child.get());
        },
        m_fs->Tags());
}

// ---- rename, delete, detach

void TCFSItem::Rename(const QString &name)
{
    if (!m_parent)
        throw EFSysRenameError(QStringLiteral("Can not rename root"));
    CheckUsable();
    CheckNewName(name, true);
    m_disk->CheckWritable();
    TIntf<IFSItem> self(this);
    TCompoundLock lock(m_disk.get());
    // Without regard to case and including the item itself: a rename that
    // only changes case is refused too.
    if (m_owner->FindRecord(name))
        throw EFSysRenameError(
            QStringLiteral("\"%1\" already existes in \"%2\".").arg(name, m_parent->GetDisplayName()));
    TCompoundEntry renamed = *m_entry;
    SetEntryName(renamed, name);
    WriteEntry(*m_entry, renamed, *m_owner);
    Relocate(m_parent.get(), QByteArrayView());
    if (!IsDetached())
        UpdateTypeInfo(); // the extension may have changed
}

void TCFSItem::Delete(bool)
{
    // No recycle bin inside a drive: a delete is for good.
    if (!m_parent)
        throw EFSysDeleteError(QStringLiteral("Unable to delete root folder of \"%1\"").arg(GetDisplayName()));
    CheckUsable();
    m_disk->CheckWritable();
    TIntf<IFSItem> self(this);
    TIntf<ICompoundDisk> disk = m_disk;
    {
        TCompoundLock lock(disk.get());
        const qint32 first = m_entry->FirstBlock;
        const bool file = !(m_entry->Flags & kEntryFolder);
        disk->ReleaseEntry(m_owner.get(), *m_entry);
        if (file)
            m_fs->Tags()->Remove(first);
    }
    Detach();
}

void TCFSItem::Detach()
{
    if (IsDetached())
        return;
    TIntf<IFSItem> self(this); // the base lets go of the item's own reference
    SetFileInfo(m_entry->Size, m_entry->Modified, m_entry->Created);
    TFSItem::Detach();
    if (m_folder)
        m_folder->Disconnect();
    m_entryFolder.reset();
    m_disk.reset();
}

// ---- loading

void TCFSItem::LoadFolders()
{
    Load(true);
}

void TCFSItem::LoadFiles()
{
    Load(false);
}

void TCFSItem::Load(bool folders)
{
    if (!IsFolder() || IsDetached() || (folders ? m_foldersLoaded : m_filesLoaded))
        return;
    CheckUsable();
    m_folder->EnsureRead();
    TFSItemList &list = folders ? *m_folders : *m_files;

    // The drive's hidden metadata folder is never listed. The metadata store
    // may add to the records from the loader thread: they are read under the
    // drive's lock.
    std::vector<TCEntryRecord *> records;
    {
        TCompoundLock lock(m_disk.get());
        for (TCEntryRecord &r : m_folder->Records())
            if (EntryInUse(r.Entry) && bool(r.Entry.Flags & kEntryFolder) == folders
                && !IsPrivateMetaFolderName(EntryName(r.Entry)))
                records.push_back(&r);
    }
    QSet<const TCompoundEntry *> inUse;
    for (const TCEntryRecord *r : records)
        inUse.insert(&r->Entry);

    // Children whose entry is gone (or now holds another name) leave.
    std::vector<TIntf<IFSItem>> gone;
    QSet<const TCompoundEntry *> present;
    for (int i = 0; i < list.Count(); ++i) {
        auto *c = dynamic_cast<TCFSItem *>(list.Item(i));
        if (c && inUse.contains(c->Entry())
            && QString::compare(EntryName(*c->Entry()), c->GetFileName(), Qt::CaseInsensitive) == 0)
            present.insert(c->Entry());
        else
            gone.emplace_back(list.Item(i));
    }
    for (const TIntf<IFSItem> &c : gone)
        c->Detach();

    for (TCEntryRecord *r : records) {
        if (present.contains(&r->Entry))
            continue;
        // A damaged container may hold a name twice; the first one is listed.
        if (list.IndexOf(EntryName(r->Entry)) >= 0)
            continue;
        TIntf<TCFSItem> child = NewChild(*r);
        if (folders)
            AddFolder(child.get());
        else
            AddFile(child.get());
    }
    (folders ? m_foldersLoaded : m_filesLoaded) = true;
}

TIntf<IFSItem> TCFSItem::FindChild(const QString &name)
{
    if (!IsFolder())
        throw EFSysInvalidPath(QStringLiteral("\"%1\" is not a foloder.").arg(GetDisplayName()));
    LoadFolders();
    int i = m_folders->IndexOf(name);
    if (i >= 0)
        return TIntf<IFSItem>(m_folders->Item(i));
    LoadFiles();
    i = m_files->IndexOf(name);
    if (i >= 0)
        return TIntf<IFSItem>(m_files->Item(i));
    return {};
}

// ---- attributes

quint16 TCFSItem::GetAttributes(quint16 mask)
{
    quint16 a = faStealth;
    if (m_parent)
        a |= faCanCopy | faCanDelete | faCanMove | faCanRename;
    if (IsFolder()) {
        a |= faFolder;
        if ((mask & faHasSubfolders) && m_folder && !m_folder->Disconnected()) {
            try {
                if (m_folder->HasSubfolderEntries())
                    a |= faHasSubfolders;
            } catch (const EFSysError &) {
                // A damaged directory has nothing to expand.
            }
        }
    } else {
        a |= faFile;
        if (IsImageFileName(m_fileName))
            a |= faImage;
    }
    if (m_entry->Flags & kEntryReadOnly)
        a |= faReadOnly;
    return a & mask;
}

// ---- copying out

void TCFSItem::CopyFileTo(IFSItem *target, const QString &name, bool move)
{
    const QString newName = name.isEmpty() ? m_fileName : name;
    if (!IsValidFileName(newName))
        throw EFSysCopyError(InvalidName(newName));
    TFSItem::CopyFileTo(target, name, move);
}

void TCFSItem::CopyFolderTo(IFSItem *target, const QString &name, bool move)
{
    const QString newName = name.isEmpty() ? m_fileName : name;
    if (!IsValidFileName(newName))
        throw EFSysCopyError(InvalidName(newName));
    TFSItem::CopyFolderTo(target, name, move);
}
