#pragma once

#include "filesys/MetaStore.h"
#include "pictures/ContentKeyCache.h"

#include <QString>
#include <QStringList>

#include <mutex>

// The shared metadata cache: the folder `Data/` of the program's data folder
// (created private, 0700), one ".TCC" file per picture content. Names the
// files, opens them, knows which records are alive in memory, brings an
// older cache ("Cache" folder, names without extension) into this layout when
// it is made, and compacts on request.
//
// One manager for the program (CreateMetaManager / MetaManager /
// FreeMetaManager); tests make their own inside a TTestHome. Records hold a
// reference to their store, so a freed manager lives on until its last
// record goes; it touches no file when it goes.
class TMetaManager : public TInterfacedObject, public IMetaStore {
public:
    // `dataFolder` holds the cache folder "Data". Migrates as described
    // above (its errors are swallowed; the status text "Updating Cache Items"
    // is shown while names are updated). Raises Exception "Unable to create
    // directory" for an empty folder, EInOutError when it cannot be made.
    explicit TMetaManager(const QString &dataFolder);
    ~TMetaManager() override;

    // ---- IMetaStore
    TStreamPtr OpenCacheFile(qint32 crc, qint32 length, TCacheFileMode mode) override;
    void RegisterAlive(qint32 crc, qint32 length) override;
    void UnregisterAlive(qint32 crc, qint32 length) override;
    bool IsOpen() override { return true; }
    QString StoreName() override { return m_cacheFolder; }

    // Deletes every cache file ("0000ABCD-1000.TCC") of the folder that is not
    // alive and whose record has neither keywords nor a description. Files
    // shorter than a record, locked or not deletable are skipped. Never
    // raises; returns the number of files deleted.
    int Compact();

    // The cache folder, ending in "/Data".
    const QString &CacheFolder() const { return m_cacheFolder; }
    // The full path of a key's file.
    QString CacheFilePath(qint32 crc, qint32 length) const;
    bool IsAlive(qint32 crc, qint32 length) const;
    // The alive names, sorted without regard to case.
    QStringList AliveNames() const;

    // The content keys of disk pictures already read, kept beside the
    // records ("ContentKeys.dat"); FreeMetaManager saves it.
    TContentKeyCache &ContentKeys() { return m_contentKeys; }

private:
    void Migrate();

    QString m_cacheFolder;
    mutable std::mutex m_aliveMutex;
    QStringList m_alive; // sorted without case, no duplicates
    TContentKeyCache m_contentKeys;
};

// The program's manager: none before CreateMetaManager and after
// FreeMetaManager.
TMetaManager *MetaManager();
// Makes the manager over Paths::DataFolder() (or `dataFolder` when given),
// replacing one that exists. Raises as the constructor does.
TMetaManager &CreateMetaManager(const QString &dataFolder = QString());
// Lets go of the manager (records still holding it keep it until they go),
// saving what it learned of content keys.
void FreeMetaManager();
