/*
 * Chooses the store for metadata records. An item's naming source may supply its own store;
 * otherwise the shared cache is used. The shared cache comes from a function another layer
 * installs, and while none is installed an empty holder is returned.
 */
#include "filesys/MetaStore.h"

#include "filesys/FSItem.h"

#include <atomic>

namespace {
// Atomic so that the source may be installed or read from any thread. It is null until
// SetSharedMetaStoreSource runs.
std::atomic<TSharedMetaStoreSource> g_sharedSource{nullptr};
} // namespace

QString CacheFileName(qint32 crc, qint32 length)
{
    return QStringLiteral("%1-%2.TCC").arg(quint32(crc), 8, 16, QLatin1Char('0')).toUpper().arg(length);
}

void SetSharedMetaStoreSource(TSharedMetaStoreSource source)
{
    g_sharedSource.store(source);
}

TIntf<IMetaStore> SharedMetaStore()
{
    const TSharedMetaStoreSource source = g_sharedSource.load();
    return source ? source() : TIntf<IMetaStore>();
}

TIntf<IMetaStore> IIdListSource::GetMetaStore()
{
    return SharedMetaStore();
}

TIntf<IMetaStore> MetaStoreForItem(IFSItem *item)
{
    // The naming source is fixed when the item is made, so any thread may ask.
    if (!item)
        return SharedMetaStore();
    const TIntf<IIdListSource> &source = item->GetIdList().Source();
    // An item without a naming source falls back to the shared cache, as a null item does.
    return source ? source->GetMetaStore() : SharedMetaStore();
}
