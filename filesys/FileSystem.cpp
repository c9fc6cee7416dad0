/*
 * Keeps one process-wide registry of mounted file systems, linked from m_first through GetNext and
 * counted by Acquire and Release. Paths are routed to the first file system in chain order that
 * claims them. Mount listeners, kept by key, hear every mount and unmount. Copy, move, rename and
 * delete walk parallel path lists one entry at a time and ask FileOpUI for the confirmation,
 * overwrite and error answers. The lists shrink in place so that afterwards they hold exactly the
 * entries that were done.
 */
#include "filesys/FileSystem.h"

#include "filesys/FileOpUI.h"
#include "filesys/PathUtils.h"
#include "base/Exceptions.h"
#include "services/Preferences.h"
#include "platform/NativeNames.h"

#include <QCoreApplication>

namespace {

// The instance lives while g_useCount is above zero. Acquire raises the count and Release lowers
// it.
TFileSystem *g_instance = nullptr;
int g_useCount = 0;

// Lets the progress window's Cancel click arrive.
void ProcessPendingEvents()
{
    // Without an application object there is no event loop, so the call is skipped.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

bool ConfirmationOn(int option)
{
    // `option` is the number of a general preference flag, such as the confirm option carried by
    // TransferTexts.
    return Preferences().General->Option(option);
}

// Whether `item` is `ancestor` or lies below it. Items are compared as tree
// objects and, should a file system hand out fresh objects, by their paths
// within the same file system.
bool IsSameOrBelow(IFSItem *item, IFSItem *ancestor)
{
    // The walk starts at item itself, so item == ancestor matches on the first step.
    for (TIntf<IFSItem> p(item); p; p = p->GetParent())
        if (p.get() == ancestor)
            return true;
    // Path text means nothing across file systems, so only items of the same file system are
    // compared by path.
    if (item->GetFileSystemId() != ancestor->GetFileSystemId())
        return false;
    const QString path = item->GetPath();
    const QString top = ancestor->GetPath();
    // An empty path gives nothing to compare, so it never counts as below.
    if (top.isEmpty() || path.isEmpty())
        return false;
    // Besides equality, path must start with top joined to an empty name. A sibling whose name
    // merely begins with top's last component therefore does not match.
    return path == top || path.startsWith(JoinPath(top, QString()));
}

// The strings and UI kinds that differ between copy and move, so that one TransferFiles serves
// both.
struct TTransferTexts {
    QString lengthCheck;
    QString aborted;
    QString caption;
    QString cancelled;
    QString overwriteAborted;
    int confirmOption;
    TConfirmKind confirm;
    TFileOpMode mode;
    TErrorKind error;
};

// Function-local statics are built on the first call, and the returned reference stays valid for
// the program's life.
const TTransferTexts &TransferTexts(bool move)
{
    static const TTransferTexts copy{
        QStringLiteral("Stringlists to Copy must be equal length"),
        QStringLiteral("Copy Aborted"),
        QStringLiteral("Copying Files..."),
        QStringLiteral("Copy cancled."),
        QStringLiteral("Overwrite aborted"),
        gpConfirmFileCopy,
        TConfirmKind::Copy,
        fmCopy,
        TErrorKind::Copy,
    };
    static const TTransferTexts moveTexts{
        QStringLiteral("Stringlists to Move must be equal length"),
        QStringLiteral("Move Aborted"),
        QStringLiteral("Moving Files..."),
        QStringLiteral("Move cancled."),
        QStringLiteral("Overwrite Aborted"),
        gpConfirmFileMove,
        TConfirmKind::Move,
        fmMove,
        TErrorKind::Move,
    };
    return move ? moveTexts : copy;
}

// Drops every entry from `from` on, so the lists keep exactly what was done.
void TrimFrom(QStringList &list, qsizetype from)
{
    // When from is at or past the end, nothing was left undone and the list stays whole. Example:
    // size 5 with from 2 keeps the first 2 entries.
    if (from < list.size())
        list.erase(list.begin() + from, list.end());
}

} // namespace

// ------------------------------------------------------------------ life time

TFileSystem &TFileSystem::Acquire()
{
    // Only the first call creates the instance. Every call must be paired with one Release.
    if (!g_instance)
        g_instance = new TFileSystem();
    ++g_useCount;
    return *g_instance;
}

void TFileSystem::Release()
{
    // A Release without an instance is ignored. Example: after two Acquires, the first Release
    // takes the count from 2 to 1 and returns; the second takes it to 0 and deletes.
    if (!g_instance || --g_useCount > 0)
        return;
    TFileSystem *fs = g_instance;
    // The global is cleared before delete, so Instance() already returns none while the destructor
    // closes the file systems.
    g_instance = nullptr;
    g_useCount = 0;
    delete fs;
}

TFileSystem *TFileSystem::Instance() { return g_instance; }

TFileSystem::~TFileSystem()
{
    // The chain is copied before any link is cut, because once m_first and the links are cleared
    // it can no longer be walked. File systems are closed first to last.
    const std::vector<TIntf<IFileSystem>> chain = Chain();
    m_first.reset();
    for (const TIntf<IFileSystem> &fs : chain) {
        try {
            fs->SetNext(nullptr);
            fs->Close();
        } catch (...) {
            // Shutting down: one file system's failure must not keep the
            // others open.
        }
    }
}

// ------------------------------------------------------------------ mounting

std::vector<TIntf<IFileSystem>> TFileSystem::Chain() const
{
    // A snapshot, so callers can relink or close members while they iterate.
    std::vector<TIntf<IFileSystem>> out;
    for (TIntf<IFileSystem> fs = m_first; fs; fs = fs->GetNext())
        out.push_back(fs);
    return out;
}

void TFileSystem::TellListeners(TMountEvent event, IFSItem *root)
{
    // A copy: a listener may add or remove listeners.
    const std::vector<TListener> listeners = m_listeners;
    for (const TListener &l : listeners) {
        try {
            // Listeners are called in the order they were first added.
            l.fn(event, root);
        } catch (...) {
            // One listener's failure never stops the others.
        }
    }
}

void TFileSystem::Mount(IFileSystem *fs)
{
    // A null file system is ignored.
    if (!fs)
        return;
    TIntf<IFileSystem> hold(fs);
    const std::vector<TIntf<IFileSystem>> chain = Chain();
    for (const TIntf<IFileSystem> &m : chain)
        if (m.get() == fs)
            return; // a second link would make the chain a loop
    // The next link is cleared first, so fs joins as the last member and brings no old tail with
    // it.
    fs->SetNext(nullptr);
    if (chain.empty())
        m_first = hold;
    else
        chain.back()->SetNext(hold);
    // Listeners are told after linking, so one that walks First() already sees fs.
    TellListeners(meMounted, fs->GetRoot().get());
}

void TFileSystem::Unmount(IFileSystem *fs)
{
    if (!fs)
        return;
    TIntf<IFileSystem> hold(fs);
    const std::vector<TIntf<IFileSystem>> chain = Chain();
    size_t i = 0;
    while (i < chain.size() && chain[i].get() != fs)
        ++i;
    if (i == chain.size())
        return;
    // The successor is read before fs's own link is cleared; the predecessor, or m_first, then
    // skips over fs.
    TIntf<IFileSystem> next = fs->GetNext();
    if (i == 0)
        m_first = next;
    else
        chain[i - 1]->SetNext(next);
    fs->SetNext(nullptr);
    // Listeners hear of the unmount while fs is still open, so they can still use its root; Close
    // comes only afterwards.
    TellListeners(meUnmounted, fs->GetRoot().get());
    fs->Close();
}

void TFileSystem::AddListener(const void *key, TMountListener listener)
{
    // The replay happens even when the key already exists. The listener is not yet stored here, so
    // TellListeners cannot reach it twice.
    for (const TIntf<IFileSystem> &fs : Chain()) {
        try {
            listener(meMounted, fs->GetRoot().get());
        } catch (...) {
            // Same rule as for every other notice.
        }
    }
    // Because a repeated key replaces the old entry, each key appears at most once.
    for (TListener &l : m_listeners) {
        if (l.key == key) {
            l.fn = std::move(listener);
            return;
        }
    }
    m_listeners.push_back({key, std::move(listener)});
}

void TFileSystem::RemoveListener(const void *key)
{
    // An unknown key is ignored.
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->key == key) {
            m_listeners.erase(it);
            return;
        }
    }
}

// ------------------------------------------------------------------ paths

TIntf<IFileSystem> TFileSystem::FindOwner(QString &path)
{
    // The path is normalised once. Each file system gets a fresh copy, since OwnsPath may rewrite
    // its argument even when it declines.
    const QString normalized = NormalizePath(path);
    for (const TIntf<IFileSystem> &fs : Chain()) {
        QString own = normalized;
        if (fs->OwnsPath(own)) {
            path = own;
            return fs;
        }
    }
    // With no owner, the caller still gets the path back in normalised form.
    path = normalized;
    return nullptr;
}

bool TFileSystem::IsStealthPath(const QString &path)
{
    for (const TIntf<IFileSystem> &fs : Chain()) {
        const QString drive = fs->GetName();
        // Empty drive names are skipped, because every path starts with an empty string.
        if (!drive.isEmpty() && path.startsWith(drive))
            return true;
    }
    return false;
}

QString TFileSystem::DisplayPath(const QString &path)
{
    return NativeNames::Display(IsStealthPath(path) ? StealthDisplayPath(path) : path);
}

TIntf<IFSItem> TFileSystem::FindItem(const QString &path)
{
    QString own = path;
    TIntf<IFileSystem> owner = FindOwner(own);
    if (!owner)
        throw EFSysInvalidPath(QStringLiteral("%1 not Mounted").arg(NormalizePath(path)));
    return owner->FindItem(own);
}

TStreamPtr TFileSystem::OpenStream(const QString &path, TStreamMode mode)
{
    QString own = path;
    TIntf<IFileSystem> owner = FindOwner(own);
    if (!owner)
        return nullptr;
    return owner->OpenStream(own, mode);
}

bool TFileSystem::IsFolder(const QString &path)
{
    try {
        // Only the folder bit is asked for. A FindItem failure of the EFSysError kind answers
        // false.
        return FindItem(path)->GetAttributes(faFolder) & faFolder;
    } catch (const EFSysError &) {
        return false;
    }
}

bool TFileSystem::ForceFolders(const QString &path)
{
    QString own = path;
    TIntf<IFileSystem> owner = FindOwner(own);
    if (!owner)
        return false;
    try {
        // Failures thrown while creating folders become false instead of escaping.
        return ForceFoldersIn(*owner, own);
    } catch (const std::exception &) {
        return false;
    }
}

bool TFileSystem::ForceFoldersIn(IFileSystem &owner, const QString &path)
{
    try {
        // An item that already exists ends the recursion successfully.
        if (owner.FindItem(path))
            return true;
    } catch (const EFSysError &) {
        // not there yet
    }
    const QString parentPath = ExtractFileDir(path);
    // ExtractFileDir returns its input at the top, which stops the recursion there. Example: with
    // only /a present, /a/b/c first makes b in /a and then c in /a/b.
    if (parentPath == path || !ForceFoldersIn(owner, parentPath))
        return false;
    owner.FindItem(parentPath)->CreateFolder(ExtractFileName(path));
    // The new folder is looked up again so that the result reflects what is actually there.
    return bool(owner.FindItem(path));
}

void TFileSystem::EmptyRecycleBin()
{
    for (const TIntf<IFileSystem> &fs : Chain())
        fs->EmptyRecycleBin();
}

int TFileSystem::RecycleBinCount()
{
    int n = 0;
    for (const TIntf<IFileSystem> &fs : Chain())
        n += fs->RecycleBinCount();
    return n;
}

QStringList TFileSystem::RecycledPaths(const QStringList &paths)
{
    std::vector<TIntf<IFileSystem>> owners;
    QStringList own = paths;
    // FindOwner rewrites each path in place to its owner's form. owners stays parallel to own,
    // with none for unclaimed paths.
    for (QString &path : own)
        owners.push_back(FindOwner(path));
    // The result is pre-sized with empty strings, which is what unclaimed or unanswered entries
    // keep.
    QStringList out(paths.size());
    // One question per file system, in its own path form.
    for (const TIntf<IFileSystem> &fs : Chain()) {
        QList<qsizetype> at;
        QStringList asked;
        for (qsizetype i = 0; i < own.size(); ++i)
            if (owners[size_t(i)] == fs) {
                at << i;
                asked << own[i];
            }
        if (asked.isEmpty())
            continue;
        const QStringList found = fs->RecycledPaths(asked);
        // If a file system returns fewer answers than it was asked, the rest stay empty. Example:
        // [d1, s1, d2] asks the disk [d1, d2] and writes its answers to positions 0 and 2.
        for (qsizetype k = 0; k < at.size() && k < found.size(); ++k)
            out[at[k]] = found[k];
    }
    return out;
}

// ------------------------------------------------------------------ copy and move

void TFileSystem::CopyFiles(QStringList &sources, QStringList &targets)
{
    TransferFiles(sources, targets, false);
}

void TFileSystem::MoveFiles(QStringList &sources, QStringList &targets)
{
    TransferFiles(sources, targets, true);
}

void TFileSystem::TransferFiles(QStringList &sources, QStringList &targets, bool move)
{
    const TTransferTexts &t = TransferTexts(move);
    if (sources.size() != targets.size())
        throw EAssertionFailed(t.lengthCheck);
    // The normalised lists go back to the caller and are what undo sees.
    NormalizePathList(sources);
    NormalizePathList(targets);
    // The sizes are equal, so an empty targets list means sources is empty too.
    if (targets.isEmpty())
        return;

    // Every way out trims the lists to what was done, a refused confirmation
    // included: the caller builds undo from them.
    qsizetype i = 0;
    try {
        // The confirmation names only the folder of the first target.
        if (ConfirmationOn(t.confirmOption)
            && FileOpUI().Confirm(t.confirm, sources, DisplayPath(ExtractFileDir(targets.first()))) != foYes)
            throw EFSysOperationAborted(t.aborted);

        std::unique_ptr<IFileOpProgress> progress =
            FileOpUI().CreateProgress(t.mode, t.caption, true, QStringLiteral("From:"), int(targets.size()));
        if (targets.size() == 1)
            progress->StepIt(); // a single entry starts with the bar full

        // remembered carries a "to all" answer from one entry to the next.
        int remembered = foYes;
        // i advances only past a done entry. A skipped entry is removed, which brings the next one
        // to position i.
        while (i < targets.size()) {
            try {
                // The source is looked up before anything else. A missing source raises
                // EFSysInvalidPath, which goes to the error question below.
                TIntf<IFSItem> source = FindItem(sources[i]);

                ProcessPendingEvents();
                if (progress->Cancelled())
                    throw EFSysOperationAborted(t.cancelled);
                progress->SetPaths(DisplayPath(sources[i]), DisplayPath(targets[i]));

                // A missing target folder also raises EFSysInvalidPath.
                TIntf<IFSItem> folder = FindItem(ExtractFileDir(targets[i]));
                QString name = ExtractFileName(targets[i]);
                TIntf<IFSItem> existing = folder->FindChild(name);

                // Refused before anything is written, whatever the item would do.
                if (folder == source || (existing && existing == source))
                    throw EFSysCopyError(QStringLiteral("Can not copy file into its self."));
                // This blocks moving or copying a folder into a folder below itself.
                if (IsSameOrBelow(folder.get(), source.get()))
                    throw EFSysCopyError(QStringLiteral("Can not copy file into a subfolder of its self."));

                // The question is asked only for an existing target and only until a "to all"
                // answer is remembered. The third argument tells whether more entries follow.
                if (existing && remembered != foSkipAll && remembered != foYesToAll) {
                    remembered = FileOpUI().Overwrite(source.get(), existing.get(), i != targets.size() - 1, name);
                    // Only an answer that says so replaces anything.
                    if (remembered != foYes && remembered != foYesToAll && remembered != foSkip
                        && remembered != foSkipAll)
                        throw EFSysOperationAborted(t.overwriteAborted);
                }

                // When nothing exists at the target, a remembered foSkipAll does not apply and the
                // entry is transferred.
                if (existing && (remembered == foSkip || remembered == foSkipAll)) {
                    sources.removeAt(i);
                    targets.removeAt(i);
                } else {
                    // A new name from the overwrite question is where the
                    // entry really went; undo must see that one.
                    if (name != ExtractFileName(targets[i]))
                        targets[i] = JoinPath(ExtractFileDir(targets[i]), name);
                    if (move)
                        source->MoveTo(folder.get(), name);
                    else
                        source->CopyTo(folder.get(), name);
                    ++i;
                }
                // The bar steps for skipped entries as well as done ones.
                progress->StepIt();
            } catch (const EFSysInvalidPath &e) {
                // If the user does not skip, a path error is rethrown as a copy error.
                // EFSysOperationAborted is not caught here and goes straight to the outer handler.
                if (FileOpUI().ErrorQuestion(t.error, targets[i], ExtractFileDir(targets[i]), e.Message()) != foSkip)
                    throw EFSysCopyError(e.Message());
                sources.removeAt(i);
                targets.removeAt(i);
            } catch (const EFSysCopyError &e) {
                if (FileOpUI().ErrorQuestion(t.error, targets[i], ExtractFileDir(targets[i]), e.Message()) != foSkip)
                    throw;
                sources.removeAt(i);
                targets.removeAt(i);
            }
        }
    } catch (...) {
        // Entries before i were done and everything from i on was not. Example: with 5 entries, an
        // abort at the third leaves 2 in each list.
        TrimFrom(sources, i);
        TrimFrom(targets, i);
        throw;
    }
}

// ------------------------------------------------------------------ rename

void TFileSystem::RenameFiles(QStringList &oldPaths, QStringList &newPaths, const std::pair<QString, QString> &asked)
{
    if (oldPaths.size() != newPaths.size())
        throw EAssertionFailed(QStringLiteral("Rename stringlist must be of equal length"));
    NormalizePathList(oldPaths);
    NormalizePathList(newPaths);
    if (oldPaths.isEmpty())
        return;

    qsizetype i = 0;
    try {
        // A non-empty asked.first means the caller supplied the pair to show.
        const bool named = !asked.first.isEmpty();
        if (ConfirmationOn(gpConfirmFileRename)
            && FileOpUI().Confirm(TConfirmKind::Rename, {named ? asked.first : oldPaths.first()},
                                  named ? asked.second : newPaths.first()) != foYes)
            throw EFSysOperationAborted(QStringLiteral("Rename Aborted"));

        while (i < oldPaths.size()) {
            // Names on the disk differ by case, so the folders must match exactly.
            if (ExtractFileDir(oldPaths[i]) != ExtractFileDir(newPaths[i]))
                throw EAssertionFailed(QStringLiteral("Rename source and destiation must be in the same directory"));
            const QString newName = ExtractFileName(newPaths[i]);
            try {
                // Rename receives only the new file name, because the folder stays the same.
                FindItem(oldPaths[i])->Rename(newName);
                ++i;
            } catch (const EFSysInvalidPath &e) {
                // A path error becomes EFSysRenameError unless the entry is skipped. The question
                // carries no message.
                if (FileOpUI().ErrorQuestion(TErrorKind::Rename, oldPaths[i], newName, QString()) != foSkip)
                    throw EFSysRenameError(e.Message());
                oldPaths.removeAt(i);
                newPaths.removeAt(i);
            } catch (const EFSysRenameError &) {
                if (FileOpUI().ErrorQuestion(TErrorKind::Rename, oldPaths[i], newName, QString()) != foSkip)
                    throw;
                oldPaths.removeAt(i);
                newPaths.removeAt(i);
            }
        }
    } catch (...) {
        TrimFrom(oldPaths, i);
        TrimFrom(newPaths, i);
        throw;
    }
}

// ------------------------------------------------------------------ delete

void TFileSystem::DeleteFiles(QStringList &paths, bool allowUndo)
{
    NormalizePathList(paths);
    if (paths.isEmpty())
        return;

    try {
        if (ConfirmationOn(gpConfirmFileDeletions)
            && FileOpUI().Confirm(TConfirmKind::Delete, paths, QString()) != foYes)
            throw EFSysOperationAborted(QStringLiteral("Delete Aborted"));

        std::unique_ptr<IFileOpProgress> progress = FileOpUI().CreateProgress(
            fmDelete, QStringLiteral("Deleting Files..."), false, QStringLiteral("Delete:"), int(paths.size()));
        if (paths.size() == 1)
            progress->StepIt(); // a single entry starts with the bar full

        // Entries are consumed from the front, so the list empties as the work proceeds.
        while (!paths.isEmpty()) {
            const QString path = paths.first();
            try {
                TIntf<IFSItem> item = FindItem(path);
                // The item's own file name is shown while it is being deleted.
                progress->SetPaths(item->GetFileName(), QString());
                item->Delete(allowUndo);
                ProcessPendingEvents();
                // Cancel is checked only after the current item is gone, so a cancel stops before
                // the next item.
                if (progress->Cancelled())
                    throw EFSysOperationAborted(QStringLiteral("Delete cancelled."));
                progress->SetPaths(DisplayPath(path), QString());
                paths.removeFirst();
                progress->StepIt();
            } catch (const EFSysInvalidPath &e) {
                if (FileOpUI().ErrorQuestion(TErrorKind::Delete, path, QString(), QString()) != foSkip)
                    throw EFSysDeleteError(e.Message());
                paths.removeFirst();
            } catch (const EFSysDeleteError &) {
                if (FileOpUI().ErrorQuestion(TErrorKind::Delete, path, QString(), QString()) != foSkip)
                    throw;
                paths.removeFirst();
            }
        }
    } catch (...) {
        // Unlike copy, move and rename, an error leaves the list empty rather than trimmed.
        paths.clear();
        throw;
    }
}
