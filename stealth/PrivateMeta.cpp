/*
 * Gives each open drive object one metadata store, kept in a process-wide registry and backed by a
 * hidden folder in the drive's root. ForDrive drops the stores of closed drives, then returns the
 * drive's existing store or registers a new one. MetaFolder finds or creates the folder entry and
 * caches a TCFolder for it. OpenHiddenFile opens cache and tag files in that folder under the
 * drive's lock as compound streams. The alive list of cache names has a mutex of its own.
 */
#include "stealth/PrivateMeta.h"

#include "filesys/FSErrors.h"
#include "filesys/NSFileStream.h"
#include "stealth/CFSItem.h"
#include "stealth/CFileSystem.h"
#include "stealth/CompoundDirectory.h"
#include "stealth/CompoundStream.h"

#include <vector>

namespace {

// A control character and ':' (which FileNameError refuses): no rename,
// new folder or typed path can name it.
const QString kFolderName = QStringLiteral("\x01:Glimora Metadata");
// The tag file shares the hidden folder, and FileNames leaves it out of the cache names.
const QString kTagFileName = QStringLiteral("\x01:Content Tags");

std::mutex g_storesMutex;
// Guarded by g_storesMutex; ForDrive is the only place that reads or changes it.
std::vector<TIntf<TPrivateMetaStore>> g_stores;

[[noreturn]] void Closed()
{
    throw EFOpenError(QStringLiteral("The stealth drive is closed"));
}

} // namespace

QString PrivateMetaFolderName()
{
    return kFolderName;
}

bool IsPrivateMetaFolderName(const QString &name)
{
    // The comparison ignores case, so any casing of the name counts as the hidden folder.
    return QString::compare(name, kFolderName, Qt::CaseInsensitive) == 0;
}

TPrivateMetaStore::TPrivateMetaStore(TCFileSystem *fs) : m_fs(fs) {}

TPrivateMetaStore::~TPrivateMetaStore() = default;

TIntf<TPrivateMetaStore> TPrivateMetaStore::ForDrive(TCFileSystem *fs)
{
    if (!fs)
        return {};
    std::lock_guard<std::mutex> guard(g_storesMutex);
    // Stores of closed drives leave the registry (their records keep them
    // as long as they live, refusing every open).
    std::erase_if(g_stores, [](const TIntf<TPrivateMetaStore> &s) { return s->m_fs->Closed(); });
    if (fs->Closed())
        return {};
    // Stores are matched by drive object pointer, giving one store per drive object.
    for (const TIntf<TPrivateMetaStore> &s : g_stores)
        if (s->m_fs.get() == fs)
            return s;
    TIntf<TPrivateMetaStore> made(new TPrivateMetaStore(fs));
    g_stores.push_back(made);
    return made;
}

bool TPrivateMetaStore::IsOpen()
{
    return !m_fs->Closed() && m_fs->Disk().IsOpen();
}

QString TPrivateMetaStore::StoreName()
{
    return m_fs->DriveName();
}

TCFolder *TPrivateMetaStore::MetaFolder(bool create)
{
    if (m_fs->Closed() || !m_fs->Disk().IsOpen())
        Closed();
    auto *root = dynamic_cast<TCFSItem *>(m_fs->GetRoot().get());
    TCFolder *rootFolder = root ? root->Folder() : nullptr;
    if (!rootFolder)
        Closed();
    TCEntryRecord *record = rootFolder->FindRecord(kFolderName);
    if (!record) {
        if (!create)
            return nullptr;
        record = &rootFolder->AddEntry(kFolderName, true);
    }
    // An entry with this name that is a file is reported as damaged rather than used as a folder.
    if (!(record->Entry.Flags & kEntryFolder))
        throw EFOpenError(QStringLiteral("The stealth drive's metadata folder is damaged"));
    std::lock_guard<std::mutex> guard(m_folderMutex);
    // The wrapper is rebuilt only when none exists or the record found now has a different entry
    // address; otherwise the cached one is reused.
    if (!m_metaFolder || m_metaFolderEntry != &record->Entry) {
        m_metaFolder = TIntf<TCFolder>(new TCFolder(TIntf<ICompoundDisk>(&m_fs->Disk()), &record->Entry,
                                                    TIntf<ICompoundFolder>(rootFolder), false));
        m_metaFolderEntry = &record->Entry;
    }
    return m_metaFolder.get();
}

TStreamPtr TPrivateMetaStore::OpenCacheFile(qint32 crc, qint32 length, TCacheFileMode mode)
{
    return OpenHiddenFile(CacheFileName(crc, length), mode);
}

TStreamPtr TPrivateMetaStore::OpenTagFile(TCacheFileMode mode)
{
    return OpenHiddenFile(kTagFileName, mode);
}

TStreamPtr TPrivateMetaStore::OpenHiddenFile(const QString &name, TCacheFileMode mode)
{
    // The shown name is used only in error messages.
    const QString shown = m_fs->DriveName() + QStringLiteral("/") + name;
    TCompoundDisk &disk = m_fs->Disk();
    TCompoundLock lock(&disk);
    // Only cfmCreate may create the folder. In read modes a missing folder leaves `record` null,
    // which leads to EFNoCacheFile below.
    TCFolder *folder = MetaFolder(mode == cfmCreate);
    TCEntryRecord *record = folder ? folder->FindRecord(name) : nullptr;
    // A name taken by a folder is refused in every mode.
    if (record && (record->Entry.Flags & kEntryFolder))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". Access Denied").arg(shown));
    TIntf<ICompoundFolder> owner(folder);
    switch (mode) {
    case cfmRead:
    case cfmReadWrite:
        // EFNoCacheFile is the error ContentTags::Load catches as "no tags yet".
        if (!record)
            throw EFNoCacheFile(QStringLiteral("Cannot open file \"%1\". No such file").arg(shown));
        return std::make_unique<TCompoundStream>(TIntf<ICompoundDisk>(&disk), mode == cfmRead ? smRead : smReadWrite,
                                                 &record->Entry, TIntf<IFSItem>(), owner);
    case cfmCreate:
        if (!record)
            record = &folder->AddEntry(name, false);
        // Starts from empty, as a new file would.
        return std::make_unique<TCompoundStream>(TIntf<ICompoundDisk>(&disk), smWrite, &record->Entry,
                                                 TIntf<IFSItem>(), owner);
    default:
        throw EFOpenError(QStringLiteral("Invalid cache file mode"));
    }
}

QStringList TPrivateMetaStore::FileNames()
{
    TCompoundDisk &disk = m_fs->Disk();
    TCompoundLock lock(&disk);
    QStringList names;
    if (TCFolder *folder = MetaFolder(false)) {
        folder->EnsureRead();
        for (const TCEntryRecord &r : folder->Records())
            if (EntryInUse(r.Entry) && !(r.Entry.Flags & kEntryFolder) && EntryName(r.Entry) != kTagFileName)
                names << EntryName(r.Entry);
    }
    // Sorted ignoring case, matching the case-insensitive name checks elsewhere.
    names.sort(Qt::CaseInsensitive);
    return names;
}

void TPrivateMetaStore::RegisterAlive(qint32 crc, qint32 length)
{
    const QString name = CacheFileName(crc, length);
    std::lock_guard<std::mutex> guard(m_aliveMutex);
    // Duplicates are checked ignoring case, so each name appears once in the list.
    if (!m_alive.contains(name, Qt::CaseInsensitive))
        m_alive << name;
}

void TPrivateMetaStore::UnregisterAlive(qint32 crc, qint32 length)
{
    const QString name = CacheFileName(crc, length);
    std::lock_guard<std::mutex> guard(m_aliveMutex);
    m_alive.removeAll(name);
}

bool TPrivateMetaStore::IsAlive(qint32 crc, qint32 length) const
{
    std::lock_guard<std::mutex> guard(m_aliveMutex);
    return m_alive.contains(CacheFileName(crc, length), Qt::CaseInsensitive);
}
