#pragma once

#include "filesys/FSItem.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// What a mount listener hears, with the root item of the file system.
enum TMountEvent : quint8 { meMounted = 0, meUnmounted = 1 };

using TMountListener = std::function<void(TMountEvent event, IFSItem *root)>;

// The process-wide registry of mounted file systems (the disk and each open
// stealth drive) and the file operations on a selection: copy, move, rename
// and delete of parallel path lists. The operations leave their lists holding
// exactly the entries that were done, which is what undo is built from.
//
// User-interface thread only. Between entries the operations let pending
// events run so that the progress window's Cancel can act.
class TFileSystem {
public:
    // The instance is created by the first use and freed by the last release;
    // freeing it closes every file system still mounted, first to last.
    static TFileSystem &Acquire();
    static void Release();
    // The instance, or none outside the first use and the last release.
    static TFileSystem *Instance();

    TFileSystem(const TFileSystem &) = delete;
    TFileSystem &operator=(const TFileSystem &) = delete;

    // ---- mounting

    // The first mounted file system; the others follow through GetNext.
    TIntf<IFileSystem> First() const { return m_first; }
    // Appends to the chain and tells the mount listeners (meMounted, root).
    // A file system already in the chain is left where it is.
    void Mount(IFileSystem *fs);
    // Unlinks, tells the mount listeners (meUnmounted, root), then closes it.
    // A file system that is not mounted is left alone.
    void Unmount(IFileSystem *fs);
    // The new listener first hears meMounted for every file system already
    // mounted, in chain order. Listeners are kept by key (the listening
    // object); a second add with the same key replaces the first. A listener
    // that throws never stops the others.
    void AddListener(const void *key, TMountListener listener);
    void RemoveListener(const void *key);

    // ---- paths

    // The file system that claims the normalised path, asked in chain order;
    // `path` comes back in the owner's own form (a stealth drive strips its
    // prefix). None when no file system claims it.
    TIntf<IFileSystem> FindOwner(QString &path);
    // Whether the path begins with the drive name of a mounted stealth drive.
    // Every other path is the disk's, even one with '?' in a name.
    bool IsStealthPath(const QString &path);
    // The display form for the user: a stealth path of a mounted drive as
    // "Private:/Trips/Beach.jpg", any other path unchanged.
    QString DisplayPath(const QString &path);

    // EFSysInvalidPath "%s not Mounted" when no file system claims the path;
    // otherwise the owner's answer (its own EFSysInvalidPath when there is no
    // such item).
    TIntf<IFSItem> FindItem(const QString &path);
    // None when no file system claims the path.
    TStreamPtr OpenStream(const QString &path, TStreamMode mode);
    // False for anything that is not a folder, and for any EFSysError.
    bool IsFolder(const QString &path);
    // Makes the folder and its missing parents; false when that fails.
    bool ForceFolders(const QString &path);
    // Every mounted file system's recycle bin, in chain order.
    void EmptyRecycleBin();
    // How many items EmptyRecycleBin would delete for good, over all of them.
    int RecycleBinCount();
    // For each path, where its last delete to its file system's recycle bin
    // put it; empty when it is not there any more or no file system claims it.
    QStringList RecycledPaths(const QStringList &paths);

    // ---- operations on a selection (lists of full paths, changed in place)

    // Copies sources[i] to targets[i] (the full path it gets).
    void CopyFiles(QStringList &sources, QStringList &targets);
    void MoveFiles(QStringList &sources, QStringList &targets);
    // Each new path names the same folder as its old path. The confirmation
    // names `asked` (old path, new path) when given, else the first pair: a
    // batch renamed through temporary names asks about what the user chose.
    void RenameFiles(QStringList &oldPaths, QStringList &newPaths,
                     const std::pair<QString, QString> &asked = {});
    // The list is empty afterwards, also after an error.
    void DeleteFiles(QStringList &paths, bool allowUndo);

private:
    TFileSystem() = default;
    ~TFileSystem();

    std::vector<TIntf<IFileSystem>> Chain() const;
    void TellListeners(TMountEvent event, IFSItem *root);
    bool ForceFoldersIn(IFileSystem &owner, const QString &path);
    void TransferFiles(QStringList &sources, QStringList &targets, bool move);

    struct TListener {
        const void *key;
        TMountListener fn;
    };
    std::vector<TListener> m_listeners;
    TIntf<IFileSystem> m_first;
};

// Holds one use of the registry while it lives.
class TFileSystemUse {
public:
    TFileSystemUse() : m_fs(TFileSystem::Acquire()) {}
    ~TFileSystemUse() { TFileSystem::Release(); }
    TFileSystemUse(const TFileSystemUse &) = delete;
    TFileSystemUse &operator=(const TFileSystemUse &) = delete;
    TFileSystem &operator*() const { return m_fs; }
    TFileSystem *operator->() const { return &m_fs; }

private:
    TFileSystem &m_fs;
};
