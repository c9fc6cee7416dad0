#pragma once

#include "filesys/FileSystem.h"
#include "filesys/Undo.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the browser lends its file operations: where the user is, what is
// selected, and the views to keep in step. Every call comes on the
// user-interface thread; none may throw.
class IFileOpHost {
public:
    virtual ~IFileOpHost() = default;
    // The full path of the folder the list shows; empty when none.
    virtual QString CurrentFolderPath() = 0;
    // The full paths of the selected list items, in list order.
    virtual QStringList SelectedPaths() = 0;
    // The loader pump; runs when every operation ends.
    virtual void RunLoaderPump() {}
    // Around a move or a delete, so the list does not repaint per item.
    virtual void SuspendListPainting() {}
    virtual void ResumeListPainting() {}
    // After a rename: sort the list again and re-sort the tree.
    virtual void ResortViews() {}
    // Something went to the recycle bin: enable its Empty button.
    virtual void EnableEmptyRecycleBin() {}
    // The undo record or its button changed: set btnUndo's enabled state and
    // hint (and the "&Undo" menu item) from Undo().
    virtual void UndoChanged() {}
    // ClipboardPaths or ClipboardMode changed: Paste enabling and cut marks.
    virtual void ClipboardChanged() {}
};

// The browser's clipboard modes.
enum TClipboardMode : int { cmNone = 0, cmCut = 1, cmCopy = 2 };

// Which row of result messages a command shows.
enum TResultMessages : int {
    rmMoveItems,       // Move To, paste of a cut
    rmCopyItems,       // Copy To, paste of a copy
    rmDeleteItems,     // delete of the selection
    rmRenameItems,     // rename through the rename dialog
    rmMoveToFolder,    // move by dropping on a folder of the list
    rmCopyToFolder,    // copy by dropping on a folder of the list
    rmMoveTreeFolder,  // a folder dragged in the tree, moved
    rmCopyTreeFolder,  // a folder dragged in the tree, copied
    rmDeleteFolder,    // delete of the current folder
};

// The browser's file commands without any window: copy, move, rename and
// delete of path lists through the file-system registry (disk and stealth
// drives alike), their result messages, the single-level undo, the
// program's own cut/copy/paste clipboard, new folders and renaming in place.
//
// The registry's operations ask their own questions and show their own
// progress; the lists they are given come back holding exactly the pairs
// that were done, and undo is built from those. Undo never takes away a
// name that existed at a target before the operation: such pairs (an
// overwrite, a folder merged into one already there) stay out of the record.
//
// Errors the steps handle are shown as message boxes; a cancel is silent;
// any other error passes to the caller (the browser reports it with the
// command's context) and empties the undo record.
class TFileOperations {
public:
    explicit TFileOperations(IFileOpHost &host);
    ~TFileOperations();
    TFileOperations(const TFileOperations &) = delete;
    TFileOperations &operator=(const TFileOperations &) = delete;

    // ---- state

    const TUndo &Undo() const { return m_undo; }
    // True only while a registry operation runs; the loader pump starts
    // nothing and selection changes post no refresh meanwhile.
    bool FileOpInProgress() const { return m_inProgress; }
    const QStringList &ClipboardPaths() const { return m_clipboardPaths; }
    int ClipboardMode() const { return m_clipboardMode; }
    bool PasteEnabled() const { return !m_clipboardPaths.isEmpty(); }
    // The Undo button reset: disabled, hint "Undo" (copy and move commands,
    // closing the browser). The record stays.
    void ResetUndoButton();

    // ---- the four steps; each records the undo entry when it returns and
    // changes the lists to the pairs it did

    bool CopyStep(QStringList &sources, QStringList &destinations);
    bool MoveStep(QStringList &sources, QStringList &destinations);
    // `destinations` only feeds the undo record. Given none, each item that
    // went to the recycle bin is paired with where the bin keeps it, so undo
    // can bring it back; items deleted for good leave no record.
    bool DeleteStep(QStringList &sources, QStringList &destinations, bool allowUndo);
    bool RenameStep(QStringList &sources, QStringList &destinations, const std::pair<QString, QString> &asked = {});

    // ---- the steps with their result messages

    bool CopyItems(QStringList sources, QStringList destinations, TResultMessages messages = rmCopyItems);
    bool MoveItems(QStringList sources, QStringList destinations, TResultMessages messages = rmMoveItems);
    // To the recycle bin when "Use Recycle Bin" is on, and then undoable.
    bool DeleteItems(QStringList sources, TResultMessages messages = rmDeleteItems);
    bool RenameItems(QStringList sources, QStringList destinations);
    // Renames a batch checked as a whole first (PlanGroupRename): a refused
    // batch renames nothing and says why. One undo record takes it all back.
    bool RenameGroup(const QStringList &sources, const QStringList &destinations);

    // ---- commands

    // The selection into `folder` (favourite folders, the folder picker).
    // Nothing selected: a status message and false.
    bool CopyTo(const QString &folder);
    bool MoveTo(const QString &folder);
    // Drops: `sources` into `folder` with the messages of the drop's row.
    bool TransferInto(const QStringList &sources, const QString &folder, bool move, TResultMessages messages);
    // The selection, with messages. False when nothing is selected.
    bool DeleteSelected();
    // The current folder ("&Delete Folder"), with the folder messages.
    bool DeleteFolder(const QString &path);
    // One path without messages (the slide show's delete).
    bool DeleteOnePath(const QString &path);

    // A list caption edited in place. An empty or unchanged text does
    // nothing; a text the name check refuses shows its message. A typed name
    // without an extension keeps the old one. False when nothing was renamed.
    bool RenameItemInPlace(const QString &path, const QString &caption, const QString &newText);
    // A tree node's caption edited in place; the same without the extension rule.
    bool RenameFolderInPlace(const QString &path, const QString &caption, const QString &newText);
    // The name chosen in the rename dialog (sorter mode), with the rename messages.
    bool RenameWithName(const QString &path, const QString &newName);

    // "New Folder", else "New Folder1", "New Folder2", ... : the first name
    // that nothing in `folder` has.
    QString NewFolderName(const QString &folder);
    // Creates the new folder in `folder` and gives its name; empty (after
    // telling the user) when it could not be made.
    QString CreateNewFolder(const QString &folder);

    // Cut and Copy of the list selection or the tree's folder: the paths in
    // order. An empty list changes nothing.
    void Cut(const QStringList &paths);
    void Copy(const QStringList &paths);
    // Into the current folder: a cut is moved (and the clipboard empties on
    // success), a copy copied (the clipboard stays). A paste into the folder
    // the items come from is refused.
    bool Paste();

    // "&Undo": the last action backwards. A delete is undone by putting the
    // items back from the recycle bin where they were.
    void UndoLast();
    // "Empty Recycle &Bin": deletes for good what our deletes put in the
    // recycle bin, and nothing else. With nothing there it says so; with
    // "Confirm Empty Recycle Bin" it asks first, naming how many items go.
    // True when it emptied.
    bool EmptyRecycleBin();
    // At exit, with "Use Recycle Bin" and "Empty Recycle Bin On Exit": the
    // same, asked as "Empty Recycle Bin?" with No as the default answer.
    bool EmptyRecycleBinOnExit();

    // ---- rules, open for the views and the tests

    // folder, '/', and the file-name part of `source`.
    static QString DestinationFor(const QString &folder, const QString &source);
    // The name a caption edit gives: `typed` as it is, or with the extension
    // of `oldFileName` appended when `typed` has none. A leading dot starts a
    // hidden name, not an extension.
    static QString NameKeepingExtension(const QString &oldFileName, const QString &typed);
    // The extension with its dot (".JPG"), or empty.
    static QString FileExtension(const QString &fileName);
    // The status text of a row: success with n (the "one" text when n is 1),
    // or the failure text.
    static QString ResultMessage(TResultMessages messages, bool success, int n);
    // The question before emptying n items out of the recycle bin.
    static QString EmptyQuestion(int n);

private:
    class TStepScope;
    void ShowResult(TResultMessages messages, bool success, int n);
    bool PathExists(const QString &path);
    // Whether a target folder of the pairs is one of their sources or lies below it.
    bool IntoItself(const QStringList &sources, const QStringList &destinations);
    bool Transfer(QStringList &sources, QStringList &destinations, bool move);
    // A step asked for while another runs: the Undo button goes back to what
    // the record says.
    bool RefuseStep();
    // Runs one registry operation as a step. `handled` turns the errors the
    // step expects into the text to show; the user's cancel is quiet; any
    // other error empties the undo record and passes on. True when the
    // operation ran to its end.
    bool RunOperation(bool suspendPainting, const std::function<void()> &operation,
                      const std::function<bool(const std::exception &, QString &)> &handled);
    // Undo of a delete: the items the recycle bin still holds go back to
    // `originals`; the record keeps those still in the bin.
    bool RestoreStep(const QStringList &originals);
    bool RenameInPlace(const QString &path, const QString &caption, const QString &newName);
    bool SameName(const QString &path, const QString &a, const QString &b);
    void RecordUndo(TUndoAction action, const QStringList &sources, const QStringList &destinations);
    void SetClipboard(const QStringList &paths, int mode);

    IFileOpHost &m_host;
    TFileSystemUse m_fs;
    TUndo m_undo;
    bool m_inProgress = false;
    QStringList m_clipboardPaths;
    int m_clipboardMode = cmNone;
};
