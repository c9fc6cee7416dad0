#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>

// The change monitor of the disk: one global watch over the folders loaded in
// the tree, ten folder watches for the folders views show, and the mounted
// volumes. Changes arrive from inotify (QFileSystemWatcher) and mounts are
// polled; a burst of changes in one folder is reported once, after a short
// quiet time, for a rescan of that folder.
class TFrmNameSpaceUpdate : public QObject {
    Q_OBJECT

public:
    // What handlers hear; a report may join several (TNameSpaceEvents).
    enum TNameSpaceEvent : quint32 {
        neItemRenamed = 1,
        neItemCreated = 2,
        neItemDeleted = 4,
        neFolderCreated = 8,
        neFolderDeleted = 16,
        neMediaInserted = 32,
        neMediaRemoved = 64,
        neFolderRenamed = 0x20000,
    };
    // What a folder watch reports: its items may have come, gone or been
    // renamed. What the global watch reports for a folder: its subfolders may
    // have.
    Q_DECLARE_FLAGS(TNameSpaceEvents, TNameSpaceEvent)
    static constexpr TNameSpaceEvents kItemsChanged =
        TNameSpaceEvents::fromInt(neItemRenamed | neItemCreated | neItemDeleted);
    static constexpr TNameSpaceEvents kFoldersChanged =
        TNameSpaceEvents::fromInt(neFolderCreated | neFolderDeleted | neFolderRenamed);
    static constexpr int kWatchSlots = 10;

    // (events, the folder or mount point, a second path; empty here).
    using THandler = std::function<void(TNameSpaceEvents events, const QString &path1, const QString &path2)>;
    // Lists the mount points; replaceable for tests.
    using TVolumeLister = std::function<QStringList()>;

    explicit TFrmNameSpaceUpdate(THandler globalHandler, QObject *parent = nullptr);
    ~TFrmNameSpaceUpdate() override;

    // ---- the global watch
    // False when the platform refuses the folder (the tree still works, it
    // just does not follow outside changes there).
    bool AddGlobalFolder(const QString &path);
    void RemoveGlobalFolder(const QString &path);
    QStringList GlobalFolders() const;

    // ---- folder watches
    // Takes the lowest free slot (1..10) for `folder` and returns it. Throws
    // Exception "Unable to register monitor for items." when all ten are taken
    // and "Unable to monitor for items." when the platform refuses the folder.
    int AddWatch(const QString &folder, THandler handler, const void *context);
    // Frees the first slot registered with `context`; nothing when none is.
    void RemoveWatch(const void *context);
    int WatchCount() const;
    // The folder of a slot (1..10); empty when free.
    QString WatchedFolder(int slot) const;

    // From now on notifications are ignored. The monitor deletes itself once
    // no folder watch is left (at once when none is).
    void Close();
    bool Closing() const { return m_closing; }

    // Quiet time before a changed folder is reported (ms).
    void SetCoalesceDelay(int ms) { m_coalesce.setInterval(ms); }
    // Mount polling period (ms); 0 stops polling.
    void SetMountPollInterval(int ms);
    void SetVolumeLister(TVolumeLister lister);
    // Compares the mounted volumes with the last poll and reports the
    // differences to the global handler.
    void PollMounts();

    // The mount points QStorageInfo reports.
    static QStringList MountedVolumes();

private:
    void SlotFolderChanged(int slot);
    void GlobalFolderChanged(const QString &path);
    void Dispatch();
    void CallHandler(const THandler &handler, TNameSpaceEvents events, const QString &path);
    void DeleteWhenDone();

    struct TSlot {
        QFileSystemWatcher *watcher = nullptr;
        THandler handler;
        const void *context = nullptr;
        QString folder;
    };
    std::array<TSlot, kWatchSlots> m_slots;
    THandler m_global;
    QFileSystemWatcher m_globalWatcher;
    QSet<QString> m_globalFolders; // what m_globalWatcher was given
    QTimer m_coalesce;
    QSet<int> m_pendingSlots;
    QSet<QString> m_pendingGlobal;
    QTimer m_mountPoll;
    TVolumeLister m_volumeLister;
    QSet<QString> m_mounts;
    bool m_closing = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TFrmNameSpaceUpdate::TNameSpaceEvents)
