#pragma once

#include "filesys/MetaStore.h"

#include <QString>
#include <QStringList>

#include <mutex>

class TCFileSystem;
class TCFolder;
struct TCompoundEntry;

// The name of the hidden system folder in the root of every stealth drive
// that holds the drive's metadata records. It holds characters that
// FileNameError refuses, so no user can type it; listings skip it and path
// resolution never reaches it.
QString PrivateMetaFolderName();
bool IsPrivateMetaFolderName(const QString &name);

// The metadata store inside one open stealth drive: the same ".TCC" files
// and names as the shared cache, in the drive's hidden folder, read and
// written through the drive's own encrypted streams. Nothing of it reaches
// the shared cache. Once the drive is closed the store refuses every open
// with EFOpenError, so records of that drive simply stop saving.
class TPrivateMetaStore : public TInterfacedObject, public IMetaStore {
public:
    // The drive's store, made on first use; one per drive object. None for a
    // closed drive.
    static TIntf<TPrivateMetaStore> ForDrive(TCFileSystem *fs);
    ~TPrivateMetaStore() override;

    // ---- IMetaStore
    // Makes the hidden folder when a file is first created.
    TStreamPtr OpenCacheFile(qint32 crc, qint32 length, TCacheFileMode mode) override;
    void RegisterAlive(qint32 crc, qint32 length) override;
    void UnregisterAlive(qint32 crc, qint32 length) override;
    bool IsOpen() override;
    QString StoreName() override;

    // The cache file names in the hidden folder (tests, the tool).
    QStringList FileNames();
    // The drive's file of content tags, kept in the same hidden folder under
    // a name no cache file has (cfmRead, cfmReadWrite, cfmCreate).
    TStreamPtr OpenTagFile(TCacheFileMode mode);
    bool IsAlive(qint32 crc, qint32 length) const;

private:
    explicit TPrivateMetaStore(TCFileSystem *fs);
    // The hidden folder's records, made when `create`; none when it is
    // missing. Called with the drive's lock held.
    TCFolder *MetaFolder(bool create);
    TStreamPtr OpenHiddenFile(const QString &name, TCacheFileMode mode);

    TIntf<TCFileSystem> m_fs;
    std::mutex m_folderMutex;
    TIntf<TCFolder> m_metaFolder;
    const TCompoundEntry *m_metaFolderEntry = nullptr;
    mutable std::mutex m_aliveMutex;
    QStringList m_alive;
};
