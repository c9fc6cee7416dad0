/*
 * Carries out the user's file commands against the registry m_fs: copy, move, delete, rename,
 * group rename, new folder, paste, undo and emptying the recycle bin. Each registry call runs in
 * RunOperation inside a TStepScope, which marks an operation in progress, shows the step's own
 * errors, takes a user's cancel for a plain failure, and clears the undo record before passing any
 * other error on. Each step records into m_undo only what it really did, and UndoLast replays that
 * record through the opposite step. A step asked for while another is still running is refused and
 * gives the undo button back. Commands with messages wrap the steps and report a count on the
 * status line.
 */
#include "filesys/FileOperations.h"

#include "filesys/FSErrors.h"
#include "filesys/GroupRename.h"
#include "filesys/PathUtils.h"
#include "services/ErrorLog.h"
#include "base/FileNames.h"
#include "base/Messages.h"
#include "services/Preferences.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kCannotMove = QStringLiteral(
    "Cannot move item. Access is denied.\r\rMake sure the disk is not full or write-protected\r"
    "and that the item is not currently in use.");
const QString kIntoItself =
    QStringLiteral("Cannot copy or move a folder into itself or into one of its own subfolders.");
const QString kSameFolder = QStringLiteral("Cannot paste here. The source and destination are the same.");
const QString kNotInBin = QStringLiteral("The deleted items are no longer in the Recycle Bin.");
const QString kBinHasNothing = QStringLiteral("Nothing to delete in the Recycle Bin");
const QString kFolderExists =
    QStringLiteral("A directory with that name already exists. Please choose another name.");

// How often a new folder is tried again under the next "NewFolder" name
// after an input/output error that may not come from the name at all.
constexpr int kNewFolderAttempts = 10;

// The three texts of one kind of result: the singular one, the one that follows a count, and the
// failure one; kRows is indexed in TResultMessages order.
struct TMessageRow {
    const char *one;
    const char *more;
    const char *failure;
};

// By TResultMessages.
const TMessageRow kRows[] = {
    {"One item sucessfully moved", " items sucessfully moved", "Items not sucessfully moved"},
    {"One item sucessfully copied", " items sucessfully copied", "Items not sucessfully copied"},
    {"One item sucessfully deleted", " items sucessfully deleted", "Items not sucessfully deleted"},
    {"One item sucessfully renamed", " items sucessfully renamed", "Items not sucessfully renamed"},
    {"One folder sucessfully moved", " folders sucessfully moved", "Folder not sucessfully moved"},
    {"One folder sucessfully copied", " folders sucessfully copied", "Folder not sucessfully copied"},
    {"One folder sucessfully moved", " folder sucessfully moved", "Folder not sucessfully moved"},
    {"One folder sucessfully copied", " folders sucessfully copied", "Folder not sucessfully copied"},
    {"One folder sucessfully deleted", " folders sucessfully deleted", "Folder not sucessfully deleted"},
};

bool UseRecycleBin() { return Preferences().General->Option(gpUseRecycleBin); }

// An error box without a sound.
void ShowErrorSilent(const QString &text)
{
    TMessageRequest r;
    r.kind = TMsgKind::Error;
    r.text = text;
    r.beep = mbNoBeep;
    MessageBox(r);
}

} // namespace

// One registry operation: FileOpInProgress is set for its length, and the
// pump runs and the list paints again however it ends.
class TFileOperations::TStepScope {
public:
    // Painting is suspended only when asked, and End resumes it only then.
    TStepScope(TFileOperations &ops, bool suspendPainting) : m_ops(ops), m_suspended(suspendPainting)
    {
        if (m_suspended)
            m_ops.m_host.SuspendListPainting();
        m_ops.m_inProgress = true;
    }
    // An error leaving the step still clears the flag, runs the pump and resumes painting.
    ~TStepScope() { End(); }
    TStepScope(const TStepScope &) = delete;
    TStepScope &operator=(const TStepScope &) = delete;

    void End()
    {
        // End may be called before the destructor; the flag keeps its work from running twice.
        if (m_ended)
            return;
        m_ended = true;
        m_ops.m_inProgress = false;
        m_ops.m_host.RunLoaderPump();
        if (m_suspended)
            m_ops.m_host.ResumeListPainting();
    }

private:
    TFileOperations &m_ops;
    bool m_suspended;
    bool m_ended = false;
};

TFileOperations::TFileOperations(IFileOpHost &host) : m_host(host) {}

TFileOperations::~TFileOperations() = default;

// ------------------------------------------------------------------ rules

QString TFileOperations::DestinationFor(const QString &folder, const QString &source)
{
    // The destination keeps the source's own name in the new folder. Example: folder "/b", source
    // "/a/x.jpg" gives "/b/x.jpg".
    return JoinPath(folder, ExtractFileName(NormalizePath(source)));
}

QString TFileOperations::FileExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 is not an extension. Examples: "a.b.jpg" gives ".jpg", ".hidden" and
    // "noext" give an empty string.
    return dot > 0 ? fileName.mid(dot) : QString();
}

QString TFileOperations::NameKeepingExtension(const QString &oldFileName, const QString &typed)
{
    // A typed name without an extension keeps the old one. Example: old "x.jpg", typed "y" gives
    // "y.jpg"; typed "y.png" stays as typed.
    return FileExtension(typed).isEmpty() ? typed + FileExtension(oldFileName) : typed;
}

QString TFileOperations::ResultMessage(TResultMessages messages, bool success, int n)
{
    // A count other than 1 comes first, then the row's second text; n = 3 gives "3" followed by
    // it, and so does n = 0.
    const TMessageRow &row = kRows[messages];
    if (!success)
        return QString::fromLatin1(row.failure);
    if (n == 1)
        return QString::fromLatin1(row.one);
    return QString::number(n) + QString::fromLatin1(row.more);
}

void TFileOperations::ShowResult(TResultMessages messages, bool success, int n)
{
    ShowStatus(ResultMessage(messages, success, n), success ? mbDefaultBeep : mbExclamationBeep);
}

bool TFileOperations::PathExists(const QString &path)
{
    try {
        // Any file-system error, such as EFSysInvalidPath for a missing item, counts as not there.
        return bool(m_fs->FindItem(path));
    } catch (const EFSysError &) {
        return false;
    }
}

bool TFileOperations::IntoItself(const QStringList &sources, const QStringList &destinations)
{
    // Sources and destinations are paired by index, up to the shorter list.
    const qsizetype n = std::min(sources.size(), destinations.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString source = NormalizePath(sources[i]);
        const QString folder = ExtractFileDir(NormalizePath(destinations[i]));
        if (source.isEmpty() || folder.isEmpty())
            continue;
        // Inside a stealth drive names compare without case.
        const Qt::CaseSensitivity cs = m_fs->IsStealthPath(source) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // Refused when the destination's folder is the source or starts with the source joined to
        // an empty name. Example: source "/a", destination "/a/b/x.jpg": the folder "/a/b" lies
        // inside "/a".
        if (folder.compare(source, cs) == 0 || folder.startsWith(JoinPath(source, QString()), cs))
            return true;
    }
    return false;
}

bool TFileOperations::SameName(const QString &path, const QString &a, const QString &b)
{
    // On the disk a.jpg and A.jpg are two names, so a change of case is a rename.
    const Qt::CaseSensitivity cs = m_fs->IsStealthPath(path) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return a.compare(b, cs) == 0;
}

void TFileOperations::RecordUndo(TUndoAction action, const QStringList &sources, const QStringList &destinations)
{
    // The host is told after each change so the undo button follows the record.
    m_undo.Record(action, sources, destinations);
    m_host.UndoChanged();
}

void TFileOperations::ResetUndoButton()
{
    m_undo.ResetButton();
    m_host.UndoChanged();
}

// ------------------------------------------------------------------ steps

bool TFileOperations::RefuseStep()
{
    // A refused step gives back the undo button that the command reset, and reports failure.
    m_undo.RestoreButton();
    m_host.UndoChanged();
    return false;
}

namespace {

// An error of the registry's kind E is the step's own: its message is shown.
template <class E>
bool MessageOf(const std::exception &e, QString &text)
{
    // dynamic_cast also matches exceptions derived from E.
    const auto *failed = dynamic_cast<const E *>(&e);
    if (failed)
        text = failed->Message();
    return failed != nullptr;
}

// The errors a copy or move step shows.
bool TransferError(bool move, const std::exception &e, QString &text)
{
    // Copy errors are shown for both kinds; delete errors only for a move, since a copy deletes
    // nothing.
    if (MessageOf<EFSysCopyError>(e, text))
        return true;
    // A move whose source would not go away; a copy deletes nothing.
    if (move && dynamic_cast<const EFSysDeleteError *>(&e)) {
        text = kCannotMove;
        return true;
    }
    return false;
}

} // namespace

bool TFileOperations::RunOperation(bool suspendPainting, const std::function<void()> &operation,
                                   const std::function<bool(const std::exception &, QString &)> &handled)
{
    // A cancel gives false and keeps the undo record; an error the step handles is shown after the
    // step; any other error clears the undo record and leaves the method.
    bool ok = false;
    QString error;
    {
        TStepScope scope(*this, suspendPainting);
        try {
            operation();
            ok = true;
        } catch (const EFSysOperationAborted &) {
            // the user's cancel
        } catch (const std::exception &e) {
            if (!handled(e, error)) {
                m_undo.Clear();
                m_host.UndoChanged();
                throw;
            }
        } catch (...) {
            m_undo.Clear();
            m_host.UndoChanged();
            throw;
        }
        // The step ends before the error box, so the box appears with the flag cleared and
        // painting resumed.
        scope.End();
    }
    if (!error.isEmpty())
        ShowError(error);
    return ok;
}

bool TFileOperations::CopyStep(QStringList &sources, QStringList &destinations)
{
    return Transfer(sources, destinations, false);
}

bool TFileOperations::MoveStep(QStringList &sources, QStringList &destinations)
{
    return Transfer(sources, destinations, true);
}

bool TFileOperations::Transfer(QStringList &sources, QStringList &destinations, bool move)
{
    // Busy: refused without a message; into itself: refused with one.
    if (m_inProgress || IntoItself(sources, destinations)) {
        if (!m_inProgress)
            ShowInfo(kIntoItself);
        return RefuseStep();
    }

    // Names already taken at the targets: undo must never take them away.
    QSet<QString> taken;
    // Looked up before the transfer, so the undo of a copy never deletes, and the undo of a move
    // never moves away, an item that was already at a target.
    for (const QString &target : std::as_const(destinations))
        if (PathExists(target))
            taken.insert(NormalizePath(target));

    // Painting is suspended only for a move.
    const bool ok = RunOperation(
        move,
        [&] {
            if (move)
                m_fs->MoveFiles(sources, destinations);
            else
                m_fs->CopyFiles(sources, destinations);
        },
        [move](const std::exception &e, QString &text) { return TransferError(move, e, text); });

    QStringList undoSources, undoDestinations;
    // The pairs are recorded whether the step succeeded or not, leaving out every target that was
    // taken before.
    for (qsizetype i = 0; i < destinations.size() && i < sources.size(); ++i) {
        if (taken.contains(NormalizePath(destinations[i])))
            continue;
        undoSources << sources[i];
        undoDestinations << destinations[i];
    }
    RecordUndo(move ? foMove : foCopy, undoSources, undoDestinations);
    return ok;
}

bool TFileOperations::DeleteStep(QStringList &sources, QStringList &destinations, bool allowUndo)
{
    if (m_inProgress)
        return RefuseStep();
    // `given` keeps the paths, since the registry empties the list it is handed, even on error.
    const QStringList given = sources;
    QStringList work = sources; // the registry empties it
    const bool ok = RunOperation(
        true, [&] { m_fs->DeleteFiles(work, allowUndo); },
        MessageOf<EFSysDeleteError>);
    // On success the host enables emptying the recycle bin.
    if (ok)
        m_host.EnableEmptyRecycleBin();

    // The pairs whose source is really gone. A delete given no destinations
    // pairs each source with where the recycle bin keeps it: that is what
    // undo brings back. What went for good has no pair and no undo.
    const bool toTheBin = destinations.isEmpty() && allowUndo;
    // Asked once for all paths, by index. A path the bin does not hold went for good and gets no
    // pair.
    const QStringList recycled = toTheBin ? m_fs->RecycledPaths(given) : QStringList();
    QStringList doneSources, doneDestinations;
    for (qsizetype i = 0; i < given.size(); ++i) {
        // A source that is still there was not deleted and gets no pair.
        if (PathExists(given[i]))
            continue;
        if (toTheBin) {
            if (recycled.value(i).isEmpty())
                continue;
            doneSources << given[i];
            doneDestinations << recycled[i];
            continue;
        }
        // With destinations given, as an undone copy gives its sources, each gone path keeps the
        // destination at its index, when there is one.
        doneSources << given[i];
        if (i < destinations.size())
            doneDestinations << destinations[i];
    }
    // The caller's lists now hold only what is gone. Example: three paths given, one still there:
    // DeleteItems reports two.
    sources = doneSources;
    destinations = doneDestinations;
    RecordUndo(foDelete, sources, destinations);
    return ok;
}

namespace {
// The originals the recycle bin still holds, each with where it lies there.
void KeepRecycled(const QStringList &originals, const QStringList &inBin, QStringList &keptOriginals,
                  QStringList &keptInBin)
{
    // value(i) answers an empty string past the end of inBin, so a shorter list only drops
    // entries.
    for (qsizetype i = 0; i < originals.size(); ++i) {
        if (inBin.value(i).isEmpty())
            continue;
        keptOriginals << originals[i];
        keptInBin << inBin[i];
    }
}
} // namespace

bool TFileOperations::RestoreStep(const QStringList &originals)
{
    if (m_inProgress)
        return RefuseStep();
    // Only what the recycle bin still holds from our own deletes comes back.
    QStringList targets, recycled;
    // The bin paths are the move's sources and the original paths its targets.
    KeepRecycled(originals, m_fs->RecycledPaths(originals), targets, recycled);
    bool ok = false;
    // Nothing of the list is left in the bin: an info box, no move, and false.
    if (recycled.isEmpty()) {
        ShowInfo(kNotInBin);
    } else {
        // A move back, so a name taken meanwhile is asked about as any move asks.
        ok = RunOperation(true, [&] { m_fs->MoveFiles(recycled, targets); },
                          [](const std::exception &e, QString &text) { return TransferError(true, e, text); });
    }
    // What is still in the bin (skipped, cancelled, failed) can be undone
    // again; the rest is done. Asking again also drops the restored entries
    // from the bin's record.
    QStringList left, leftInBin;
    // When everything came back, the record becomes a delete with empty lists.
    KeepRecycled(originals, m_fs->RecycledPaths(originals), left, leftInBin);
    RecordUndo(foDelete, left, leftInBin);
    if (!left.isEmpty())
        m_host.EnableEmptyRecycleBin();
    return ok;
}

bool TFileOperations::RenameStep(QStringList &sources, QStringList &destinations,
                                 const std::pair<QString, QString> &asked)
{
    if (m_inProgress)
        return RefuseStep();
    // Painting is not suspended; the views are re-sorted only on success, and the record is
    // written either way.
    const bool ok = RunOperation(
        false, [&] { m_fs->RenameFiles(sources, destinations, asked); },
        MessageOf<EFSysRenameError>);
    if (ok)
        m_host.ResortViews();
    RecordUndo(foRename, sources, destinations);
    return ok;
}

// ------------------------------------------------------------------ steps with messages

bool TFileOperations::CopyItems(QStringList sources, QStringList destinations, TResultMessages messages)
{
    const bool ok = CopyStep(sources, destinations);
    ShowResult(messages, ok, int(destinations.size()));
    return ok;
}

bool TFileOperations::MoveItems(QStringList sources, QStringList destinations, TResultMessages messages)
{
    const bool ok = MoveStep(sources, destinations);
    ShowResult(messages, ok, int(destinations.size()));
    return ok;
}

bool TFileOperations::DeleteItems(QStringList sources, TResultMessages messages)
{
    QStringList destinations; // filled with where the recycle bin keeps them
    // DeleteStep leaves in `sources` only what is really gone, so the count is of items deleted.
    const bool ok = DeleteStep(sources, destinations, UseRecycleBin());
    ShowResult(messages, ok, int(sources.size()));
    return ok;
}

bool TFileOperations::RenameItems(QStringList sources, QStringList destinations)
{
    const bool ok = RenameStep(sources, destinations);
    ShowResult(rmRenameItems, ok, int(destinations.size()));
    return ok;
}

bool TFileOperations::RenameGroup(const QStringList &sources, const QStringList &destinations)
{
    // The plan is checked against the registry through PathExists. A plan with an error shows it
    // and stops; an empty plan has nothing to do and counts as done.
    TGroupRenamePlan plan = PlanGroupRename(sources, destinations, [this](const QString &p) { return PathExists(p); });
    if (!plan.Error.isEmpty()) {
        ShowError(plan.Error);
        return false;
    }
    if (plan.From.isEmpty())
        return true;
    QStringList from = plan.From;
    QStringList to = plan.To;
    // The question names the first name the user changes, never a temporary step.
    qsizetype first = 0;
    // The first pair whose name changes; when none changes the loop stops at the last pair.
    // Example: sources [a, b, c], destinations [a, x, c] give index 1, so the question is about b
    // becoming x.
    while (first + 1 < sources.size() && sources[first] == destinations[first])
        ++first;
    // The result counts the whole group, not the steps of the plan.
    const bool ok = RenameStep(from, to, {sources[first], destinations[first]});
    ShowResult(rmRenameItems, ok, int(sources.size()));
    // Stopped part way: say what changed; Undo takes back the steps done.
    if (!ok && !from.isEmpty() && from == plan.From.mid(0, from.size())) {
        const QStringList now = CurrentNames(plan, sources, from.size());
        QStringList lines;
        for (qsizetype i = 0; i < sources.size(); ++i)
            if (now[i] != sources[i])
                lines << ExtractFileName(sources[i]) + QStringLiteral(" -> ") + ExtractFileName(now[i]);
        ShowInfo(QStringLiteral("The group rename stopped part way. These files were renamed:\r\r") +
                 lines.join(QStringLiteral("\r")) + QStringLiteral("\r\rUndo gives them their old names back."));
    }
    return ok;
}

// ------------------------------------------------------------------ commands

bool TFileOperations::TransferInto(const QStringList &sources, const QString &folder, bool move,
                                   TResultMessages messages)
{
    // One destination per source, each under its own name in `folder`.
    QStringList destinations;
    for (const QString &source : sources)
        destinations << DestinationFor(folder, source);
    return move ? MoveItems(sources, destinations, messages) : CopyItems(sources, destinations, messages);
}

bool TFileOperations::CopyTo(const QString &folder)
{
    const QStringList selected = m_host.SelectedPaths();
    // With nothing selected: a status message with a beep, and the undo button is left alone.
    if (selected.isEmpty()) {
        ShowStatus(QStringLiteral("Cannot copy: no files selected"), mbExclamationBeep);
        return false;
    }
    ResetUndoButton();
    return TransferInto(selected, folder, false, rmCopyItems);
}

bool TFileOperations::MoveTo(const QString &folder)
{
    const QStringList selected = m_host.SelectedPaths();
    if (selected.isEmpty()) {
        ShowStatus(QStringLiteral("Cannot move: no files selected"), mbExclamationBeep);
        return false;
    }
    ResetUndoButton();
    return TransferInto(selected, folder, true, rmMoveItems);
}

bool TFileOperations::DeleteSelected()
{
    const QStringList selected = m_host.SelectedPaths();
    // With nothing selected nothing is said.
    if (selected.isEmpty())
        return false;
    ResetUndoButton();
    return DeleteItems(selected, rmDeleteItems);
}

bool TFileOperations::DeleteFolder(const QString &path)
{
    // Reported with the folder row of the messages.
    return DeleteItems(QStringList{path}, rmDeleteFolder);
}

bool TFileOperations::DeleteOnePath(const QString &path)
{
    // No message; the recycle bin is used as the preference says.
    QStringList sources{path};
    QStringList destinations;
    return DeleteStep(sources, destinations, UseRecycleBin());
}

// ------------------------------------------------------------------ renaming

bool TFileOperations::RenameItemInPlace(const QString &path, const QString &caption, const QString &newText)
{
    // Refused without a message for empty text, text that names the caption under the file
    // system's case rule, an invalid name, or a result equal to the old name. Example: "/a/x.jpg"
    // and text "y" become "y.jpg".
    if (newText.isEmpty() || SameName(path, newText, caption))
        return false;
    if (!ValidFileName(newText))
        return false;
    const QString oldName = ExtractFileName(NormalizePath(path));
    const QString name = NameKeepingExtension(oldName, newText);
    if (name == oldName)
        return false;
    return RenameInPlace(path, caption, name);
}

bool TFileOperations::RenameFolderInPlace(const QString &path, const QString &caption, const QString &newText)
{
    if (newText.isEmpty() || SameName(path, newText, caption))
        return false;
    if (!ValidFileName(newText))
        return false;
    // A folder takes the typed text as it is, with no extension rule.
    if (newText == ExtractFileName(NormalizePath(path)))
        return false;
    return RenameInPlace(path, caption, newText);
}

bool TFileOperations::RenameInPlace(const QString &path, const QString &caption, const QString &newName)
{
    // Refused silently, without giving the undo button back.
    if (m_inProgress)
        return false;
    const QString source = NormalizePath(path);
    const QString destination = JoinPath(ExtractFileDir(source), newName);
    bool renamed = false;
    {
        // Only a rename error is handled here; any other, such as EFSysInvalidPath from FindItem,
        // leaves through the scope, which still ends the step.
        TStepScope scope(*this, false);
        try {
            m_fs->FindItem(source)->Rename(newName);
            renamed = true;
        } catch (const EFSysRenameError &) {
            // told below, once the operation has ended
        }
        scope.End();
    }
    if (!renamed) {
        ShowErrorSilent(QStringLiteral("Can not rename ") + caption + QStringLiteral("."));
        return false;
    }
    // Recorded with the normalized source and its new path, so undo renames it back.
    RecordUndo(foRename, QStringList{source}, QStringList{destination});
    m_host.ResortViews();
    return true;
}

bool TFileOperations::RenameWithName(const QString &path, const QString &newName)
{
    if (!ValidFileName(newName))
        return false;
    const QString source = NormalizePath(path);
    if (newName == ExtractFileName(source))
        return false;
    // Goes through RenameItems, so a result message is shown.
    return RenameItems(QStringList{source}, QStringList{JoinPath(ExtractFileDir(source), newName)});
}

// ------------------------------------------------------------------ new folder

QString TFileOperations::NewFolderName(const QString &folder)
{
    const QString base = QStringLiteral("New Folder");
    // The first free name of "New Folder", "New Folder1", "New Folder2", and so on.
    QString name = base;
    // A file of that name would make the creation fail, so any item counts.
    for (int n = 1; PathExists(JoinPath(folder, name)); ++n)
        name = base + QString::number(n);
    return name;
}

QString TFileOperations::CreateNewFolder(const QString &folder)
{
    TIntf<IFSItem> parent = m_fs->FindItem(folder);
    QString name = NewFolderName(folder);
    // After an input/output error the names "NewFolder1" to "NewFolder10" are tried in turn,
    // unchecked; the eleventh failure shows its message and gives an empty name.
    for (int attempt = 1;; ++attempt) {
        try {
            parent->CreateFolder(name);
            return name;
        } catch (const EInOutError &e) {
            if (attempt > kNewFolderAttempts) {
                ShowError(e.Message());
                return QString();
            }
            name = QStringLiteral("NewFolder") + QString::number(attempt);
        } catch (const Exception &e) {
            // Only a taken name is called one; anything else says what it is.
            if (PathExists(JoinPath(folder, name)))
                ShowInfo(kFolderExists);
            else
                ShowError(e.Message());
            return QString();
        }
    }
}

// ------------------------------------------------------------------ clipboard

void TFileOperations::SetClipboard(const QStringList &paths, int mode)
{
    // An empty list leaves the clipboard as it was.
    if (paths.isEmpty())
        return;
    m_clipboardPaths = paths;
    m_clipboardMode = mode;
    m_host.ClipboardChanged();
}

void TFileOperations::Cut(const QStringList &paths) { SetClipboard(paths, cmCut); }

void TFileOperations::Copy(const QStringList &paths) { SetClipboard(paths, cmCopy); }

bool TFileOperations::Paste()
{
    // Paste needs paths and a mode of cut or copy.
    if (m_clipboardPaths.isEmpty() || (m_clipboardMode != cmCut && m_clipboardMode != cmCopy))
        return false;
    const QString current = NormalizePath(m_host.CurrentFolderPath());
    if (current.isEmpty())
        return false;
    // The root keeps its single '/', so "/" and "/a.jpg" meet too.
    if (ExtractFilePath(NormalizePath(m_clipboardPaths.first())) == JoinPath(current, QString())) {
        ShowInfo(kSameFolder);
        return false;
    }
    // A copied clipboard stays, so it can be pasted again; a cut one is emptied only after a
    // successful move.
    if (m_clipboardMode == cmCopy)
        return TransferInto(m_clipboardPaths, current, false, rmCopyItems);
    const bool ok = TransferInto(m_clipboardPaths, current, true, rmMoveItems);
    if (ok) {
        m_clipboardPaths.clear();
        m_clipboardMode = cmNone;
        m_host.ClipboardChanged();
    }
    return ok;
}

// ------------------------------------------------------------------ undo and the bin

void TFileOperations::UndoLast()
{
    // Copies: every step below records over the lists it works on.
    QStringList sources = m_undo.Sources;
    // Each case runs the opposite step with the lists swapped: copies go to the recycle bin paired
    // with their sources, moves go back, deletes come back from the bin.
    QStringList destinations = m_undo.Destinations;
    switch (m_undo.Action) {
    case foCopy:
        // The copies go to the trash whatever the setting says.
        DeleteStep(destinations, sources, true);
        break;
    case foMove:
        MoveStep(destinations, sources);
        break;
    case foRename:
        // Backwards: a chain of renames (1→2 after 2→3) is undone last first.
        std::reverse(sources.begin(), sources.end());
        std::reverse(destinations.begin(), destinations.end());
        RenameStep(destinations, sources);
        break;
    case foDelete:
        RestoreStep(sources);
        break;
    case foNone:
        ShowError(QStringLiteral("Assert Error - foNone passed in Undo"));
        break;
    }
}

bool TFileOperations::EmptyRecycleBin()
{
    // With nothing of ours in the bin: a status message, and false.
    const int n = m_fs->RecycleBinCount();
    if (n == 0) {
        ShowStatus(kBinHasNothing, mbDefaultBeep);
        return false;
    }
    if (Preferences().General->Option(gpConfirmEmptyRecycleBin) && !AskYesNo(EmptyQuestion(n), QString(), false))
        return false;
    m_fs->EmptyRecycleBin();
    return true;
}

bool TFileOperations::EmptyRecycleBinOnExit()
{
    const TGeneralPreferences &g = *Preferences().General;
    // Only when both the bin and emptying on exit are on and the bin holds something; the question
    // then gives no count.
    if (!g.Option(gpUseRecycleBin) || !g.Option(gpEmptyRecycleBinOnExit) || m_fs->RecycleBinCount() == 0)
        return false;
    if (g.Option(gpConfirmEmptyRecycleBin) && !AskYesNo(QStringLiteral("Empty Recycle Bin?"), QString(), false))
        return false;
    m_fs->EmptyRecycleBin();
    return true;
}

QString TFileOperations::EmptyQuestion(int n)
{
    // Example: n = 3 gives "Delete these 3 items for good?".
    return n == 1 ? QStringLiteral("Delete this item for good?")
                  : QStringLiteral("Delete these %1 items for good?").arg(n);
}
