/*
 * Reports changes on the disk to handlers. Each of the ten folder-watch slots carries its own
 * handler, while the global watch and mount polling report to the single global handler. A
 * directory change signal only marks a slot or path as pending and starts the single-shot coalesce
 * timer. When the timer fires, Dispatch gives each pending slot kItemsChanged and each pending
 * global folder kFoldersChanged, so a burst inside the delay yields one report. Mounts are
 * compared with the previous list on every poll tick. Close stops all reporting, and the object
 * deletes itself once its last folder watch is gone.
 */
#include "filesys/NameSpaceUpdate.h"

#include "base/Exceptions.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace {

// Counted from the first change of a burst: later changes do not restart the active timer, so a
// report comes about 100 ms after the first signal, not after the last.
constexpr int kCoalesceMs = 100;
constexpr int kMountPollMs = 2500;

} // namespace

TFrmNameSpaceUpdate::TFrmNameSpaceUpdate(THandler globalHandler, QObject *parent)
    : QObject(parent), m_global(std::move(globalHandler)), m_volumeLister(&MountedVolumes)
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(kCoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &TFrmNameSpaceUpdate::Dispatch);
    connect(&m_globalWatcher, &QFileSystemWatcher::directoryChanged, this,
            &TFrmNameSpaceUpdate::GlobalFolderChanged);
    connect(&m_mountPoll, &QTimer::timeout, this, &TFrmNameSpaceUpdate::PollMounts);
    // This first list is the baseline, so volumes mounted before construction are never reported
    // as inserted.
    const QStringList mounts = m_volumeLister();
    m_mounts = QSet<QString>(mounts.begin(), mounts.end());
    SetMountPollInterval(kMountPollMs);
}

TFrmNameSpaceUpdate::~TFrmNameSpaceUpdate() = default;

// ---------------------------------------------------------------- global watch

bool TFrmNameSpaceUpdate::AddGlobalFolder(const QString &path)
{
    if (m_closing || path.isEmpty())
        return false;
    // A folder added twice is watched once and still counts as success.
    if (m_globalFolders.contains(path))
        return true;
    if (!m_globalWatcher.addPath(path))
        return false;
    m_globalFolders.insert(path);
    return true;
}

void TFrmNameSpaceUpdate::RemoveGlobalFolder(const QString &path)
{
    if (m_globalFolders.remove(path))
        m_globalWatcher.removePath(path);
    // Dropping the pending entry keeps an already scheduled Dispatch from reporting a folder that
    // is no longer watched.
    m_pendingGlobal.remove(path);
}

QStringList TFrmNameSpaceUpdate::GlobalFolders() const
{
    return m_globalWatcher.directories();
}

void TFrmNameSpaceUpdate::GlobalFolderChanged(const QString &path)
{
    // A folder that went away is no longer watched; one made again under its
    // name must be added afresh.
    if (!QFileInfo::exists(path))
        m_globalFolders.remove(path);
    if (m_closing)
        return;
    m_pendingGlobal.insert(path);
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

// ---------------------------------------------------------------- folder watches

int TFrmNameSpaceUpdate::AddWatch(const QString &folder, THandler handler, const void *context)
{
    int slot = -1;
    // The lowest free index wins. For example, with indexes 0 and 2 in use, index 1 is taken and
    // the caller receives 2.
    for (int i = 0; i < kWatchSlots && slot < 0; ++i)
        if (!m_slots[size_t(i)].watcher)
            slot = i;
    if (slot < 0)
        throw Exception(QStringLiteral("Unable to register monitor for items."));
    if (m_closing)
        throw Exception(QStringLiteral("Unable to monitor for items."));
    auto *watcher = new QFileSystemWatcher(this);
    if (folder.isEmpty() || !watcher->addPath(folder)) {
        delete watcher;
        throw Exception(QStringLiteral("Unable to monitor for items."));
    }
    // The lambda captures the zero-based index, which is what m_pendingSlots and Dispatch work
    // with.
    connect(watcher, &QFileSystemWatcher::directoryChanged, this,
            [this, slot](const QString &) { SlotFolderChanged(slot); });
    TSlot &s = m_slots[size_t(slot)];
    s.watcher = watcher;
    s.handler = std::move(handler);
    s.context = context;
    s.folder = folder;
    return slot + 1;
}

void TFrmNameSpaceUpdate::RemoveWatch(const void *context)
{
    for (int i = 0; i < kWatchSlots; ++i) {
        TSlot &s = m_slots[size_t(i)];
        if (!s.watcher || s.context != context)
            continue;
        // Later: this may run inside the watcher's own signal.
        s.watcher->disconnect(this);
        s.watcher->deleteLater();
        // Resetting the slot frees it for AddWatch, and removing its pending mark stops a
        // scheduled Dispatch from calling the dropped handler.
        s = TSlot();
        m_pendingSlots.remove(i);
        break;
    }
    // After Close, removing the last folder watch is what lets the monitor delete itself.
    DeleteWhenDone();
}

int TFrmNameSpaceUpdate::WatchCount() const
{
    int n = 0;
    for (const TSlot &s : m_slots)
        n += s.watcher ? 1 : 0;
    return n;
}

QString TFrmNameSpaceUpdate::WatchedFolder(int slot) const
{
    if (slot < 1 || slot > kWatchSlots)
        return {};
    return m_slots[size_t(slot - 1)].folder;
}

void TFrmNameSpaceUpdate::SlotFolderChanged(int slot)
{
    if (m_closing)
        return;
    m_pendingSlots.insert(slot);
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

// ---------------------------------------------------------------- dispatch

void TFrmNameSpaceUpdate::CallHandler(const THandler &handler, TNameSpaceEvents events, const QString &path)
{
    if (!handler)
        return;
    try {
        handler(events, path, QString());
    } catch (...) {
        // A failing handler never stops the monitor.
    }
}

void TFrmNameSpaceUpdate::Dispatch()
{
    if (m_closing)
        return;
    // Taken first: a handler may add or remove watches.
    const QSet<int> changedSlots = std::exchange(m_pendingSlots, {});
    const QSet<QString> folders = std::exchange(m_pendingGlobal, {});
    for (const int slot : changedSlots) {
        if (m_closing)
            return;
        // An earlier handler in this loop may have freed this slot, so its null watcher is
        // skipped.
        const TSlot &s = m_slots[size_t(slot)];
        if (!s.watcher)
            continue;
        const THandler handler = s.handler; // the slot may be freed by it
        CallHandler(handler, kItemsChanged, s.folder);
    }
    for (const QString &folder : folders) {
        if (m_closing)
            return;
        const THandler handler = m_global;
        CallHandler(handler, kFoldersChanged, folder);
    }
}

// ---------------------------------------------------------------- mounts

QStringList TFrmNameSpaceUpdate::MountedVolumes()
{
    QStringList out;
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes())
        if (v.isValid())
            out << v.rootPath();
    return out;
}

void TFrmNameSpaceUpdate::SetMountPollInterval(int ms)
{
    if (ms <= 0 || m_closing) {
        m_mountPoll.stop();
        return;
    }
    m_mountPoll.start(ms);
}

void TFrmNameSpaceUpdate::SetVolumeLister(TVolumeLister lister)
{
    m_volumeLister = lister ? std::move(lister) : TVolumeLister(&MountedVolumes);
    const QStringList mounts = m_volumeLister();
    m_mounts = QSet<QString>(mounts.begin(), mounts.end());
}

void TFrmNameSpaceUpdate::PollMounts()
{
    if (m_closing)
        return;
    const QStringList list = m_volumeLister();
    const QSet<QString> now(list.begin(), list.end());
    // For example, a last list of {/, /media/a} and a current one of {/, /media/b} give removed
    // {/media/a} and added {/media/b}. Removals are reported before insertions, each sorted for a
    // stable order.
    const QSet<QString> added = now - m_mounts;
    const QSet<QString> removed = m_mounts - now;
    m_mounts = now;
    QStringList addedSorted(added.begin(), added.end());
    QStringList removedSorted(removed.begin(), removed.end());
    addedSorted.sort();
    removedSorted.sort();
    // The closing check is repeated because a handler may call Close in the middle of the loop.
    for (const QString &path : std::as_const(removedSorted))
        if (!m_closing)
            CallHandler(m_global, neMediaRemoved, path);
    for (const QString &path : std::as_const(addedSorted))
        if (!m_closing)
            CallHandler(m_global, neMediaInserted, path);
}

// ---------------------------------------------------------------- closing

void TFrmNameSpaceUpdate::Close()
{
    m_closing = true;
    m_coalesce.stop();
    m_mountPoll.stop();
    m_pendingSlots.clear();
    m_pendingGlobal.clear();
    // The global watch is emptied here, so self-deletion waits only on the folder-watch slots.
    const QStringList watched = m_globalWatcher.directories();
    if (!watched.isEmpty())
        m_globalWatcher.removePaths(watched);
    m_globalFolders.clear();
    DeleteWhenDone();
}

void TFrmNameSpaceUpdate::DeleteWhenDone()
{
    // deleteLater defers the deletion, so a Close or RemoveWatch made from inside a handler or
    // signal returns before the object is gone.
    if (m_closing && WatchCount() == 0)
        deleteLater();
}
