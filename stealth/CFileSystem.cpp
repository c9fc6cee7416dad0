/*
 * Opens or creates a stealth container as a file system and gives it a root item, then maps full
 * and inner paths onto that item tree and names, compares and matches item identifiers for views.
 * Start takes a reference of the drive to itself that only Close gives up, so every failure after
 * that point has to go through Close. Close unmounts, detaches the tree, disconnects the tags and
 * closes the disk, and m_closing and m_closed make a second or re-entrant call do nothing. Path
 * calls first strip the drive name with InnerOf and then walk the item tree from the root with
 * Resolve.
 */
#include "stealth/CFileSystem.h"

#include "filesys/FSErrors.h"
#include "filesys/FileSystem.h"
#include "filesys/PathUtils.h"
#include "stealth/CFSItem.h"
#include "stealth/CompoundDirectory.h"
#include "stealth/ContentTags.h"
#include "stealth/PrivateMeta.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {

// An empty path is returned as it is; any other becomes absolute and cleaned, so the drive name
// built from it matches other full paths exactly.
QString AbsoluteContainerPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The record number of a one-element identifier; false for anything else.
bool RecordIdOf(QByteArrayView id, quint32 &recordId)
{
    // A record identifier's first element is exactly six bytes: two leading bytes, then the 32-bit
    // record number, copied from offset 2 in host byte order.
    const QByteArrayView first = TIdList::FirstElementOf(id);
    if (first.size() != 2 + qsizetype(sizeof recordId))
        return false;
    std::memcpy(&recordId, first.data() + 2, sizeof recordId);
    return true;
}

} // namespace

// Members are initialised in declaration order, so the drive name is built from the already
// absolute path and the drive id is read from the disk just made.
TCFileSystem::TCFileSystem(const QString &containerPath)
    : m_containerPath(AbsoluteContainerPath(containerPath)),
      m_driveName(m_containerPath + QLatin1Char('?')),
      m_disk(new TCompoundDisk),
      m_driveId(m_disk->GetDriveId())
{
}

TCFileSystem::~TCFileSystem()
{
    // Releases the root item ahead of the other members, which the default destruction order would
    // not do for m_tags and m_next.
    m_root.reset();
}

TIntf<TCFileSystem> TCFileSystem::Start(const QString &containerPath, bool mount,
                                        const std::function<void(TCompoundDisk &)> &openOrCreate)
{
    TIntf<TCFileSystem> fs(new TCFileSystem(containerPath));
    // The registry is checked before openOrCreate runs, so a missing registry fails without
    // touching the file.
    if (mount && !TFileSystem::Instance())
        throw EFSysError(QStringLiteral("No file systems are mounted"));
    // A throw here leaves only the local reference, so the drive is freed without Close.
    openOrCreate(*fs->m_disk);
    fs->AddRef(); // the drive's own reference, given up by Close
    try {
        // Kept so GetDisplayName can recognise the root identifier, which has no TCFolder as its
        // parent folder.
        fs->m_rootId = NewEntryRecordId();
        fs->m_root = TCFSItem::MakeRoot(fs.get(), TIntf<ICompoundDisk>(fs->m_disk.get()), &fs->m_disk->RootEntry(),
                                        fs->m_rootId, fs->m_driveId);
        if (mount)
            TFileSystem::Instance()->Mount(fs.get());
    } catch (...) {
        fs->Close();
        throw;
    }
    return fs;
}

TIntf<TCFileSystem> TCFileSystem::Open(const QString &containerPath, const QString &password, bool mount,
                                       quint32 fileId)
{
    // The lambda captures by reference; that is sound because Start calls it before it returns.
    return Start(containerPath, mount, [&](TCompoundDisk &disk) {
        disk.Open(AbsoluteContainerPath(containerPath), password, fileId);
    });
}

TIntf<TCFileSystem> TCFileSystem::Create(const QString &containerPath, const QString &password, bool mount,
                                         const TKdfParams &params, quint32 fileId)
{
    return Start(containerPath, mount, [&](TCompoundDisk &disk) {
        disk.Create(AbsoluteContainerPath(containerPath), password, fileId, params);
    });
}

TIntf<IFSItem> TCFileSystem::GetRoot()
{
    return TIntf<IFSItem>(m_root.get());
}

TIntf<TContentTags> TCFileSystem::Tags()
{
    // Made under the disk lock, so callers on different threads all get the same tags object.
    TCompoundLock lock(m_disk.get());
    if (!m_tags)
        m_tags = TIntf<TContentTags>(new TContentTags(this));
    return m_tags;
}

void TCFileSystem::Close()
{
    // Unmount calls Close again; m_closing makes that inner call return at once.
    if (m_closed || m_closing)
        return;
    m_closing = true;
    // Keeps the object alive until Close returns, past the Release at the end.
    TIntf<TCFileSystem> self(this);
    if (TFileSystem *registry = TFileSystem::Instance()) {
        // Only a drive actually found in the registry's list is unmounted, so a drive started
        // without `mount` is never handed to Unmount.
        for (TIntf<IFileSystem> fs = registry->First(); fs; fs = fs->GetNext()) {
            if (fs.get() == static_cast<IFileSystem *>(this)) {
                registry->Unmount(this); // tells the views; its Close finds us closing
                break;
            }
        }
    }
    if (m_root) {
        try {
            m_root->Detach();
        } catch (...) {
            // The views let go of what they can; the container closes anyway.
        }
    }
    m_root.reset();
    if (m_tags) {
        TCompoundLock lock(m_disk.get());
        m_tags->Disconnect();
    }
    try {
        m_disk->Close();
    } catch (...) {
        // The open flag stays set, which the next open takes for an
        // improper shut-down; nothing else is at stake.
    }
    // Set even when closing the disk failed, so OwnsPath and CheckOpen refuse the drive from now
    // on.
    m_closed = true;
    Release(); // the drive's own reference
}

QString TCFileSystem::ShownName() const
{
    const QString shown = StealthDisplayPath(m_driveName);
    // Keeps the text before the first colon; with no colon indexOf gives -1 and left returns the
    // whole string.
    return shown.left(shown.indexOf(QLatin1Char(':')));
}

QString TCFileSystem::FullPath(const QString &innerPath) const
{
    // InnerOf makes inner and full paths give the same result: "Trips/a.jpg" becomes the drive
    // name, "/" and "Trips/a.jpg".
    return m_driveName + QLatin1Char('/') + InnerOf(innerPath);
}

// ------------------------------------------------------------------ paths

bool TCFileSystem::OwnsPath(QString &path)
{
    if (m_closed || !path.startsWith(m_driveName))
        return false;
    const qsizetype n = m_driveName.size();
    // Example: with drive "/x/P.spf?", "/x/P.spf?other" is refused because 'o' follows the drive
    // name.
    if (path.size() > n && path.at(n) != QLatin1Char('/'))
        return false; // "/x/P.spf?other" names no place in this drive
    // A path equal to the drive name leaves "" (the root); one doubled slash after the drive name
    // is also dropped.
    QString rest = path.mid(n + 1);
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    path = rest;
    return true;
}

QString TCFileSystem::InnerOf(const QString &path) const
{
    QString inner = path;
    if (inner.startsWith(m_driveName) && (inner.size() == m_driveName.size() || inner.at(m_driveName.size()) == '/'))
        inner.remove(0, m_driveName.size());
    while (inner.startsWith(QLatin1Char('/')))
        inner.remove(0, 1);
    return inner;
}

void TCFileSystem::CheckOpen(const QString &path) const
{
    if (m_closed || !m_root)
        throw EFSysInvalidPath(QStringLiteral("Invalid Path Name \"%1\"").arg(path));
}

TIntf<IFSItem> TCFileSystem::Resolve(const QString &innerPath, QStringList &rest)
{
    // Empty names are skipped, so doubled slashes do not matter.
    const QStringList names = innerPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    TIntf<IFSItem> item(m_root.get());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        // "." and ".." are never looked up: they fall through to rest, so a path holding them
        // never fully resolves.
        if (name != QLatin1String(".") && name != QLatin1String("..")) {
            // Folders are searched at every level, but files only for the last name, so a file
            // named in the middle of a path leaves the remaining names unresolved.
            item->LoadFolders();
            const TFSItemList *folders = item->GetFolders();
            if (const int k = folders->IndexOf(name); k >= 0) {
                item = TIntf<IFSItem>(folders->Item(k));
                continue;
            }
            if (i + 1 == names.size()) {
                item->LoadFiles();
                const TFSItemList *files = item->GetFiles();
                if (const int k = files->IndexOf(name); k >= 0) {
                    rest.clear();
                    return TIntf<IFSItem>(files->Item(k));
                }
            }
        }
        // Example: "Trips/x/y" with no x under Trips returns the Trips item with rest {"x", "y"}.
        rest = names.mid(i);
        return item;
    }
    rest.clear();
    return item;
}

TIntf<IFSItem> TCFileSystem::FindItem(const QString &path)
{
    const QString full = FullPath(path);
    CheckOpen(full);
    QStringList rest;
    TIntf<IFSItem> item = Resolve(InnerOf(path), rest);
    if (!rest.isEmpty())
        throw EFSysInvalidPath(QStringLiteral("Invalid Path Name \"%1\"").arg(full));
    return item;
}

TStreamPtr TCFileSystem::OpenStream(const QString &path, TStreamMode mode)
{
    const QString full = FullPath(path);
    const QString notFound = QStringLiteral("Unable to find \"%1\" to open.").arg(full);
    if (m_closed || !m_root)
        throw EFOpenError(notFound);
    QStringList rest;
    TIntf<IFSItem> item = Resolve(InnerOf(path), rest);
    if (rest.isEmpty())
        return item->OpenStream(mode);
    // Only a single missing last name, under smWrite, is created, in the deepest folder reached.
    if (rest.size() == 1 && mode == smWrite && rest.first() != QLatin1String(".")
        && rest.first() != QLatin1String(".."))
        return item->CreateFile(rest.first());
    throw EFOpenError(notFound);
}

void TCFileSystem::DeleteItems(QStringList &paths, bool allowUndo)
{
    // The caller's list is cleared first, so it ends empty however many paths fail; errors not
    // derived from std::exception still propagate.
    const QStringList todo = paths;
    paths.clear();
    for (const QString &path : todo) {
        try {
            FindItem(path)->Delete(allowUndo);
        } catch (const std::exception &) {
            // One path that cannot go never keeps the others.
        }
    }
}

// ------------------------------------------------------------------ naming

QString TCFileSystem::GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id, int kind)
{
    quint32 recordId = 0;
    if (!RecordIdOf(id, recordId))
        return QString();
    // Without a TCFolder parent, only the root identifier has a name, taken from the header's root
    // entry.
    auto *folder = dynamic_cast<TCFolder *>(parentFolder.get());
    if (!folder) {
        if (recordId != m_rootId)
            return QString();
        if (kind == kIdNameFullPath)
            return m_driveName + QLatin1Char('/');
        return EntryName(m_disk->RootEntry());
    }
    const TCEntryRecord *record = folder->RecordById(recordId);
    if (!record)
        return QString();
    const QString name = EntryName(record->Entry);
    if (kind == kIdNameFullPath)
        return JoinPath(m_driveName + QLatin1Char('/') + folder->InnerPath(), name);
    return name;
}

int TCFileSystem::Compare(const TIntf<IInterface> &parentFolder, QByteArrayView id1, QByteArrayView id2)
{
    quint32 a = 0, b = 0;
    const bool haveA = RecordIdOf(id1, a);
    const bool haveB = RecordIdOf(id2, b);
    // Unreadable identifiers sort before readable ones, and two unreadable identifiers compare
    // equal.
    if (!haveA || !haveB)
        return haveA == haveB ? 0 : (haveA ? 1 : -1);
    if (a == b)
        return 0;
    auto *folder = dynamic_cast<TCFolder *>(parentFolder.get());
    const TCEntryRecord *ra = folder ? folder->RecordById(a) : nullptr;
    const TCEntryRecord *rb = folder ? folder->RecordById(b) : nullptr;
    // Folders come before files, then names compare without case; when a record cannot be found,
    // only the record numbers decide.
    if (ra && rb) {
        const bool fa = ra->Entry.Flags & kEntryFolder;
        const bool fb = rb->Entry.Flags & kEntryFolder;
        if (fa != fb)
            return fa ? -1 : 1; // folders first
        const int c = QString::compare(EntryName(ra->Entry), EntryName(rb->Entry), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    // The record numbers break ties, so two distinct records never compare equal.
    return a < b ? -1 : 1;
}

bool TCFileSystem::IsEqual(const TIntf<IInterface> &, QByteArrayView id, QByteArrayView idList)
{
    const QByteArrayView a = TIdList::FirstElementOf(id);
    // Only the first elements are compared, byte for byte; an empty element never matches.
    return !a.isEmpty() && a == TIdList::FirstElementOf(idList);
}

TIntf<IMetaStore> TCFileSystem::GetMetaStore()
{
    return TIntf<IMetaStore>(TPrivateMetaStore::ForDrive(this).get());
}
