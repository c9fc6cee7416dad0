#pragma once

#include "filesys/FSErrors.h"
#include "filesys/Interfaced.h"
#include "filesys/Stream.h"

#include <QString>

class IFSItem;

// Modes of IMetaStore::OpenCacheFile.
enum TCacheFileMode {
    cfmRead = 0,      // shared reading, writing denied to others
    cfmCreate = 1,    // a new empty file, replacing an existing one
    cfmReadWrite = 2, // read and write in place
};

// A place where metadata records keep their ".TCC" files, one per content key
// (CRC-32, length): the shared cache folder `Data/` of the data folder, or the
// hidden folder inside one open stealth drive. Records of different stores are
// kept apart, so nothing about a picture inside a drive leaves that drive.
//
// Any thread: records open their files from the loader thread.
class IMetaStore : public virtual IInterface {
public:
    // The record's file. A missing file in modes cfmRead and cfmReadWrite
    // raises EFNoCacheFile, which the record code expects; a file that is
    // there but cannot be opened raises EFOpenError. A store that can no
    // longer write (its drive was closed) refuses every mode with EFOpenError.
    virtual TStreamPtr OpenCacheFile(qint32 crc, qint32 length, TCacheFileMode mode) = 0;
    // The records alive in memory; Compact never deletes their files.
    virtual void RegisterAlive(qint32 crc, qint32 length) = 0;
    virtual void UnregisterAlive(qint32 crc, qint32 length) = 0;
    // False once the store refuses writes (a closed drive).
    virtual bool IsOpen() = 0;
    // For messages and the tool: the cache folder, or the drive's name.
    virtual QString StoreName() = 0;

protected:
    ~IMetaStore() override = default;
};

// The cache file name of a key: the CRC as 8 upper-case hexadecimal digits
// (two's complement), '-', the length in decimal, ".TCC" ("FFFFFFFF-5.TCC").
QString CacheFileName(qint32 crc, qint32 length);

// The store of the records of `item`'s pictures: what its file system gives
// (IIdListSource::GetMetaStore: a stealth drive its own store, the disk the
// shared cache). Any thread.
TIntf<IMetaStore> MetaStoreForItem(IFSItem *item);
// The shared cache: the metadata manager, or none while no manager exists
// (records then stay in memory only).
TIntf<IMetaStore> SharedMetaStore();
// Installed by the layer that keeps the shared cache; nullptr: none.
using TSharedMetaStoreSource = TIntf<IMetaStore> (*)();
void SetSharedMetaStoreSource(TSharedMetaStoreSource source);
