#include "Engine/MetaStore.h"

#include "Engine/FileSys/FSItem.h"
#include "Engine/MetaManager.h"
#include "stealth/CFileSystem.h"
#include "stealth/PrivateMeta.h"

QString CacheFileName(qint32 crc, qint32 length)
{
    return QStringLiteral("%1-%2.TCC").arg(quint32(crc), 8, 16, QLatin1Char('0')).toUpper().arg(length);
}

TIntf<IMetaStore> SharedMetaStore()
{
    return TIntf<IMetaStore>(MetaManager());
}

TIntf<IMetaStore> MetaStoreForItem(IFSItem *item)
{
    if (!item)
        return SharedMetaStore();
    // An item inside a stealth drive is named by the drive: its identifier's
    // naming source. That is fixed when the item is made, so any thread may ask.
    if (auto *drive = dynamic_cast<TCFileSystem *>(item->GetIdList().Source().get())) {
        // A closed drive has no store; its records stay in memory rather
        // than fall back to the shared cache.
        return TIntf<IMetaStore>(TPrivateMetaStore::ForDrive(drive).get());
    }
    return SharedMetaStore();
}
