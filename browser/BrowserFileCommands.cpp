/*
 * Routes the browser's menu items, toolbar buttons, context menus and keys to a TFileOperations
 * object, and feeds that object's callbacks back into the window. Each command first settles which
 * view it acts on: the tree or the list, given explicitly or taken from the focus, with the last
 * focused of the two kept in m_treeHadFocus. It then collects paths from that view and calls m_ops
 * through Run. Run raises FileOpInProgress for the call, reports errors through Guarded, pumps the
 * loader and posts one list refresh. The IFileOpHost overrides are what m_ops calls back: they
 * suspend and resume list painting, re-sort, and mirror the undo and clipboard state into buttons,
 * the shared browser state and the cut marks.
 */
#include "browser/BrowserFileCommands.h"

#include "filesys/FSErrors.h"
#include "filesys/FileSystem.h"
#include "filesys/PathUtils.h"
#include "services/ErrorLog.h"
#include "base/Messages.h"
#include "browser/CommandGuards.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "dialogs/RenameFileDialog.h"
#include "dialogs/SelectDirDialog.h"
#include "platform/Desktop.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

namespace {

bool IsInside(const QWidget *widget, const QWidget *outer)
{
    // True for the outer widget itself or any widget inside it. A null on either side gives false,
    // so a missing focus widget never counts as inside.
    return widget && outer && (widget == outer || outer->isAncestorOf(widget));
}

} // namespace

TBrowserFileCommands::TBrowserFileCommands(IBrowserContext &context)
    : QObject(context.Window()), m_ctx(context), m_ops(*this)
{
    // m_ops was built with this object as its host, so its callbacks arrive at the overrides
    // below. The wiring is done before the undo controls are first set.
    Connect();
    // Commands of the main menu and the buttons act on the tree or the list,
    // whichever of the two had the focus last.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus moving to any third widget leaves the flag as it was, so the last of the two views
        // to hold the focus decides.
        if (IsInside(now, m_ctx.Tree()))
            m_treeHadFocus = true;
        else if (IsInside(now, m_ctx.List()))
            m_treeHadFocus = false;
    });
    // Puts the Undo button and menu item in step with m_ops before any command has run.
    UndoChanged();
}

TBrowserFileCommands::~TBrowserFileCommands() = default;

// ================================================================ wiring

void TBrowserFileCommands::Take(QAction *action, const std::function<void()> &handler)
{
    // Actions that this window's menus or toolbars do not have are skipped.
    if (!action)
        return;
    TakeOverCommand(action);
    // The handler is copied into the lambda, so the caller's temporary std::function may go away.
    connect(action, &QAction::triggered, this, [handler] { handler(); });
}

void TBrowserFileCommands::Connect()
{
    TBrowserActions &a = m_ctx.Actions();
    TBrowserToolbars &t = m_ctx.Toolbars();

    // Menu items and toolbar buttons share one handler. With no explicit target, CutClick and
    // CopyClick settle the target from the focus.
    for (QAction *act : {a.mnuImage_Undo, t.btnUndo})
        Take(act, [this] { UndoClick(); });
    for (QAction *act : {a.mnuImage_Cut, t.btnCut})
        Take(act, [this] { CutClick(); });
    for (QAction *act : {a.mnuImage_Copy, t.btnCopy})
        Take(act, [this] { CopyClick(); });
    for (QAction *act : {a.mnuImage_Paste, t.btnPaste, a.popBrowser_Paste, a.popDirectory_Paste})
        Take(act, [this] { PasteClick(); });
    // Context menu items pin the target to the view the menu belongs to, whatever widget has the
    // focus.
    Take(a.popBrowser_Cut, [this] { CutClick(tgList); });
    Take(a.popBrowser_Copy, [this] { CopyClick(tgList); });
    Take(a.popDirectory_Cut, [this] { CutClick(tgTree); });
    Take(a.popDirectory_Copy, [this] { CopyClick(tgTree); });
    for (QAction *act : {a.mnuImage_Delete, t.btnDelete, a.popBrowser_Delete})
        Take(act, [this] { DeleteSelectedClick(); });
    for (QAction *act : {a.mnuFolder_Delete, a.popDirectory_DeleteFolder})
        Take(act, [this] { DeleteFolderClick(); });
    for (QAction *act : {a.mnuImage_Rename, a.popBrowser_Rename})
        Take(act, [this] { RenameItemClick(); });
    // The Rename button renames the folder while the tree has the focus.
    Take(t.btnRename, [this] {
        if (FocusTarget(tgFocus) == tgTree)
            RenameFolderClick();
        else
            RenameItemClick();
    });
    for (QAction *act : {a.mnuFolder_Rename, a.popDirectory_RenameFolder})
        Take(act, [this] { RenameFolderClick(); });
    Take(a.mnuFolder_New, [this] { NewFolderClick(tgFocus); });
    Take(a.popDirectory_NewFolder, [this] { NewFolderClick(tgTree); });
    Take(a.popBrowser_NewFolder, [this] { NewFolderClick(tgList); });
    for (QAction *act : {a.mnuFile_EmptyRecycleBin, t.btnEmptyTrashcan})
        Take(act, [this] { EmptyRecycleBinClick(); });
    // The Select Directory item of each Copy To or Move To submenu is looked up by the submenu's
    // object name plus the suffix. The bool chooses move over copy.
    for (QMenu *menu : {a.mnuImage_CopyTo, a.popBrowser_CopyTo})
        Take(a.Action(menu->objectName() + QStringLiteral("_SelectDirectory")), [this] { SelectDirectoryClick(false); });
    for (QMenu *menu : {a.mnuImage_MoveTo, a.popBrowser_MoveTo})
        Take(a.Action(menu->objectName() + QStringLiteral("_SelectDirectory")), [this] { SelectDirectoryClick(true); });

    // An inline name edit that ends in the list or the tree is handed to the matching rename
    // handler.
    connect(m_ctx.List(), &TQvListView::renameRequested, this, &TBrowserFileCommands::ListRenameRequested);
    connect(m_ctx.Tree(), &TQvTreeView::renameRequested, this, &TBrowserFileCommands::TreeRenameRequested);

    // The Delete key in the list and in the tree.
    for (QAbstractItemView *view : m_ctx.List()->Views())
        view->installEventFilter(this);
    // The filter is installed on each of the list's views and on the tree, so eventFilter sees
    // their key events before they do.
    m_ctx.Tree()->installEventFilter(this);
}

namespace {

// The clipboard and undo keys of the menus; the views would otherwise take
// some of them for themselves (Ctrl+C copies item texts there).
bool IsCommandKey(const QKeyEvent *key)
{
    // Only Ctrl on its own qualifies; Ctrl+Shift+C, for example, is not a command key.
    if (key->modifiers() != Qt::ControlModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_X:
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_Z:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TBrowserFileCommands::eventFilter(QObject *watched, QEvent *event)
{
    const bool tree = watched == m_ctx.Tree();
    // Any watched object other than the tree is one of the list's views. While a name is being
    // edited inline, every key falls through to the editor.
    const bool editing = tree ? m_ctx.Tree()->IsEditing() : m_ctx.List()->IsEditing();
    if (event->type() == QEvent::ShortcutOverride && !editing && IsCommandKey(static_cast<QKeyEvent *>(event))) {
        // Comes back as a key press below, so the command runs once.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && !editing && IsCommandKey(static_cast<QKeyEvent *>(event))) {
        const TTarget target = tree ? tgTree : tgList;
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_X: CutClick(target); break;
        case Qt::Key_C: CopyClick(target); break;
        case Qt::Key_V: PasteClick(); break;
        // Only Z can reach this case, because IsCommandKey admits just X, C, V and Z.
        default: UndoClick(); break;
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            if (watched == m_ctx.Tree()) {
                if (!m_ctx.Tree()->IsEditing()) {
                    TQvTreeNode *node = m_ctx.Tree()->Selected();
                    // The Delete key deletes the folder only when its item allows deletion, but
                    // the key is consumed either way, so the tree does nothing with it.
                    if (node && ItemAttributes(node->Item(), faCanDelete))
                        DeleteFolderClick();
                    return true;
                }
            } else if (!m_ctx.List()->IsEditing()) {
                // Returning true keeps the view from handling the Delete key itself.
                DeleteSelectedClick();
                return true;
            }
        }
    }
    // Every other event, and any key pressed during an inline edit, goes on unchanged.
    return QObject::eventFilter(watched, event);
}

TBrowserFileCommands::TTarget TBrowserFileCommands::FocusTarget(TTarget target) const
{
    // An explicit target wins. For tgFocus, the current focus widget decides first. When neither
    // view has the focus, as after a click on a toolbar button, the view recorded by the
    // focusChanged handler is used.
    if (target != tgFocus)
        return target;
    QWidget *focus = QApplication::focusWidget();
    if (IsInside(focus, m_ctx.Tree()))
        return tgTree;
    if (IsInside(focus, m_ctx.List()))
        return tgList;
    return m_treeHadFocus ? tgTree : tgList;
}

bool TBrowserFileCommands::RenameGroup(const QStringList &oldPaths, const QStringList &newPaths)
{
    // The whole batch goes to m_ops in one call.
    return Run("Group Rename", [&] { return m_ops.RenameGroup(oldPaths, newPaths); });
}

bool TBrowserFileCommands::Run(const char *context, const std::function<bool()> &fn)
{
    // The pump and the selection refresh wait while the registry works; the
    // controller's own flag clears this again when its step ends.
    const bool was = m_ctx.State().FileOpInProgress;
    m_ctx.State().FileOpInProgress = true;
    // If fn does not return normally, ok stays false, and that is what Run returns.
    bool ok = false;
    Guarded(context, [&] { ok = fn(); });
    // The flag is restored rather than cleared, so a Run started inside another one leaves the
    // outer run's flag set. Only the outermost run pumps the loader.
    m_ctx.State().FileOpInProgress = was;
    if (!was)
        m_ctx.PumpLoader();
    // A refresh is posted after every command, whether it succeeded or failed;
    // PostSelectionRefresh merges repeated requests.
    PostSelectionRefresh();
    return ok;
}

// ============================================================ host side

QString TBrowserFileCommands::CurrentFolderPath()
{
    try {
        // The list's folder comes first and the tree's current node is the fallback. An exception
        // from either item gives the empty string, which callers such as NewFolderClick treat as
        // no folder.
        if (IFSItem *folder = m_ctx.List()->Folder())
            return folder->GetPath();
        if (m_ctx.State().CurrentNode && m_ctx.State().CurrentNode->Item())
            return m_ctx.State().CurrentNode->Item()->GetPath();
    } catch (const std::exception &) {
    }
    return QString();
}

QStringList TBrowserFileCommands::SelectedPaths()
{
    QStringList paths;
    try {
        // Indexes for which the list returns no item are skipped. An exception stops the
        // collecting, and the paths gathered so far are returned.
        for (int i : m_ctx.List()->SelectedIndexes())
            if (IFSItem *item = m_ctx.List()->Item(i))
                paths << item->GetPath();
    } catch (const std::exception &) {
    }
    return paths;
}

void TBrowserFileCommands::RunLoaderPump()
{
    // Copies the flag from m_ops into the shared state before pumping, so the loader sees whether
    // an operation is still running.
    m_ctx.State().FileOpInProgress = m_ops.FileOpInProgress();
    m_ctx.PumpLoader();
}

void TBrowserFileCommands::SuspendListPainting() { m_ctx.SuspendListPainting(); }

void TBrowserFileCommands::ResumeListPainting() { m_ctx.ResumeListPainting("File Operation"); }

void TBrowserFileCommands::ResortViews()
{
    // Re-sorts both views after m_ops has changed names or contents. A failure is reported here
    // and is not passed back to m_ops.
    try {
        m_ctx.SortList();
        m_ctx.Tree()->SortAll();
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Sort"), e);
    }
}

// Only enables the button; nothing in this class disables it again.
void TBrowserFileCommands::EnableEmptyRecycleBin() { m_ctx.Toolbars().btnEmptyTrashcan->setEnabled(true); }

void TBrowserFileCommands::UndoChanged()
{
    const TUndo &undo = m_ops.Undo();
    m_ctx.Toolbars().btnUndo->setEnabled(undo.Enabled());
    m_ctx.Toolbars().btnUndo->setToolTip(undo.ToolTip());
    m_ctx.Toolbars().btnUndo->setStatusTip(undo.Hint());
    m_ctx.Actions().mnuImage_Undo->setEnabled(undo.Enabled());
}

// The list drops all its marks at once. The tree nodes are found again from the items kept in
// m_cutItems, and each one's mark is removed.
void TBrowserFileCommands::ClearCutMarks()
{
    m_ctx.List()->ClearCut();
    for (const TIntf<IFSItem> &item : m_cutItems)
        for (TQvTreeNode *node : m_ctx.Tree()->FindNodes(item.get()))
            node->SetCut(false);
    m_cutItems.clear();
}

void TBrowserFileCommands::ClipboardChanged()
{
    // The shared state keeps its own copy of the clipboard paths and mode.
    m_ctx.State().ClipboardPaths = m_ops.ClipboardPaths();
    m_ctx.State().ClipboardMode = m_ops.ClipboardMode();
    const bool canPaste = m_ops.PasteEnabled();
    m_ctx.Toolbars().btnPaste->setEnabled(canPaste);
    const TBrowserActions &a = m_ctx.Actions();
    for (QAction *act : {a.mnuImage_Paste, a.popBrowser_Paste, a.popDirectory_Paste})
        act->setEnabled(canPaste);

    // Painting stays suspended while all the old marks are cleared and the new ones are set, and
    // resumes once at the end.
    m_ctx.SuspendListPainting();
    ClearCutMarks();
    if (m_ops.ClipboardMode() == cmCut) {
        TFileSystem *fs = TFileSystem::Instance();
        const QStringList paths = m_ops.ClipboardPaths();
        // The list's own objects by path, read once for all the paths. An item
        // that cannot tell its path ends the reading: the paths not found
        // before it are passed over.
        QHash<QString, TIntf<IFSItem>> byPath;
        bool unreadable = false;
        // The loop does not run at all when the clipboard holds no paths.
        for (int i = 0; i < m_ctx.List()->Count() && !paths.isEmpty(); ++i) {
            IFSItem *item = m_ctx.List()->Item(i);
            try {
                const QString path = item->GetPath();
                // When two list items share a path, the first one is kept.
                if (!byPath.contains(path))
                    byPath.insert(path, TIntf<IFSItem>(item));
            } catch (const std::exception &) {
                unreadable = true;
                break;
            }
        }
        for (const QString &path : paths) {
            try {
                TIntf<IFSItem> item = fs ? fs->FindItem(path) : TIntf<IFSItem>();
                if (!item)
                    continue;
                // The list's own object for the path, when it lists it. Finding
                // the item may have put it into the list just now, or replaced it.
                IFSItem *listed = byPath.value(path).get();
                // A cached object that the list no longer holds (IndexOf < 0) is dropped. The
                // found item is then used if the list holds that very object. Example: path P is
                // cached as object A, but FindItem replaced A with B in the list; A fails IndexOf,
                // B passes, and B is marked.
                if (listed && m_ctx.List()->IndexOf(listed) < 0)
                    listed = nullptr;
                if (!listed) {
                    // After an unreadable item the cache is incomplete, so a path that is missing
                    // from it is skipped entirely, including its tree nodes.
                    if (unreadable)
                        continue;
                    if (m_ctx.List()->IndexOf(item.get()) >= 0)
                        listed = item.get();
                }
                if (listed)
                    m_ctx.List()->SetCut(listed, true);
                // A folder may show both under Home and under File System.
                QList<TQvTreeNode *> nodes = m_ctx.Tree()->FindNodes(item.get());
                // If the found item has no tree nodes, the list's object for the same path is
                // tried.
                if (nodes.isEmpty() && listed)
                    nodes = m_ctx.Tree()->FindNodes(listed);
                for (TQvTreeNode *node : nodes)
                    node->SetCut(true);
                if (!nodes.isEmpty())
                    m_cutItems.push_back(TIntf<IFSItem>(nodes.first()->Item()));
            } catch (const std::exception &) {
            }
        }
    }
    m_ctx.ResumeListPainting("Clipboard");
}

// ============================================================== helpers

void TBrowserFileCommands::PostSelectionRefresh()
{
    // Once a refresh is posted, further calls post nothing until something else clears
    // SelectionRefreshPosted.
    if (m_ctx.State().SelectionRefreshPosted)
        return;
    m_ctx.State().SelectionRefreshPosted = true;
    m_ctx.PostBrowserMessage(wmUserRefreshList);
}

IFSItem *TBrowserFileCommands::SelectedListItem() const { return m_ctx.List()->Selected(); }

void TBrowserFileCommands::ShowSelectedCaption()
{
    IFSItem *item = SelectedListItem();
    try {
        // Status panel 1 shows the selected item's display name. It is empty when nothing is
        // selected or the name cannot be read.
        m_ctx.SetStatusPanel(1, item ? item->GetDisplayName() : QString());
    } catch (const std::exception &) {
        m_ctx.SetStatusPanel(1, QString());
    }
}

void TBrowserFileCommands::SelectFocusedItem()
{
    const int focused = m_ctx.List()->FocusedIndex();
    // Selects whatever is now at the focus index. For example, focus 3 with 10 items left selects
    // item 3, while focus -1 or 10 selects nothing.
    if (focused >= 0 && focused < m_ctx.List()->Count())
        m_ctx.List()->SetSelected(focused, true);
    // In sorter mode, if the selection is not an image, the browser moves on to the next image.
    if (m_ctx.Toolbars().btnSorter->isChecked() && !IsImageItem(SelectedListItem()))
        m_ctx.NextImage();
}

// ============================================================= commands

void TBrowserFileCommands::UndoClick()
{
    // Reports success in every case; errors from UndoLast still go through Run's reporting.
    Run("Undo", [this] {
        m_ops.UndoLast();
        return true;
    });
}

void TBrowserFileCommands::CutClick(TTarget target)
{
    try {
        // From the tree, only the selected folder is cut; from the list, every selected item. An
        // exception while reading paths is reported under "Cut".
        if (FocusTarget(target) == tgTree) {
            if (TQvTreeNode *node = m_ctx.Tree()->Selected())
                m_ops.Cut({node->Item()->GetPath()});
        } else {
            m_ops.Cut(SelectedPaths());
        }
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Cut"), e);
    }
}

void TBrowserFileCommands::CopyClick(TTarget target)
{
    try {
        // The same choice of view as CutClick, ending in a copy instead of a cut.
        if (FocusTarget(target) == tgTree) {
            if (TQvTreeNode *node = m_ctx.Tree()->Selected())
                m_ops.Copy({node->Item()->GetPath()});
        } else {
            m_ops.Copy(SelectedPaths());
        }
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Copy"), e);
    }
}

void TBrowserFileCommands::PasteClick()
{
    // With nothing to paste, no command runs and no refresh is posted.
    if (!m_ops.PasteEnabled())
        return;
    Run("Error in paste", [this] { return m_ops.Paste(); });
}

bool TBrowserFileCommands::CopyToFolder(const QString &folder)
{
    return Run("Copy To", [this, &folder] {
        const bool ok = m_ops.CopyTo(folder);
        // In sorter mode with images listed, a successful copy moves on to the next image.
        if (ok && m_ctx.AnyImageListed() && m_ctx.Toolbars().btnSorter->isChecked())
            m_ctx.NextImage();
        return ok;
    });
}

bool TBrowserFileCommands::MoveToFolder(const QString &folder)
{
    return Run("Move To", [this, &folder] {
        // A successful move selects the item now at the focus. The sorter buttons are updated
        // whether or not the move succeeded.
        const bool ok = m_ops.MoveTo(folder);
        if (ok)
            SelectFocusedItem();
        m_ctx.EnableSorterButtons();
        return ok;
    });
}

void TBrowserFileCommands::SelectDirectoryClick(bool move)
{
    try {
        // Without a selection, only a status message with a beep is shown and the picker never
        // opens.
        if (m_ctx.List()->SelectedCount() == 0) {
            ShowStatus(move ? QStringLiteral("Cannot move: no files selected") : QStringLiteral("Cannot copy: no files selected"),
                       mbExclamationBeep);
            return;
        }
        QString folder;
        {
            TfrmSelectDir dlg(m_ctx.Window());
            dlg.SetPath(CurrentFolderPath());
            if (!dlg.Execute())
                return;
            folder = dlg.SelectedPath();
        }
        // An empty chosen path is treated like a cancel.
        if (folder.isEmpty())
            return;
        if (move)
            MoveToFolder(folder);
        else
            CopyToFolder(folder);
    } catch (const std::exception &e) {
        ReportException(move ? QStringLiteral("Move To") : QStringLiteral("Copy To"), e);
    }
}

void TBrowserFileCommands::DeleteSelectedClick()
{
    // With nothing selected, no command runs and no refresh is posted.
    if (m_ctx.List()->SelectedCount() == 0)
        return;
    Run("DeleteSelectedFiles", [this] {
        const bool ok = m_ops.DeleteSelected();
        if (ok)
            SelectFocusedItem();
        m_ctx.EnableSorterButtons();
        // Clears the caption panel, since the item it named may be gone.
        m_ctx.SetStatusPanel(1, QString());
        return ok;
    });
}

void TBrowserFileCommands::DeleteFolderClick()
{
    TQvTreeNode *node = m_ctx.Tree()->Selected();
    // The Home node is the user's home folder: never deleted from the tree.
    if (!node || !node->Item() || node->HasOwnCaption())
        return;
    // The path is read before Run. The lambda captures it by reference, which holds because Run
    // returns within this scope.
    const QString path = node->Item()->GetPath();
    Run("Delete Folder", [this, &path] { return m_ops.DeleteFolder(path); });
}

bool TBrowserFileCommands::DeleteOnePath(const QString &path)
{
    // Whether messages are shown is left to m_ops.DeleteOnePath.
    return Run("Delete", [this, &path] { return m_ops.DeleteOnePath(path); });
}

void TBrowserFileCommands::EmptyRecycleBinClick()
{
    Run("Empty Recycle Bin", [this] {
        m_ops.EmptyRecycleBin();
        return true;
    });
}

// -------------------------------------------------------------- renames

void TBrowserFileCommands::RenameItemClick()
{
    // Ignored while either view is already editing a name.
    if (m_ctx.List()->IsEditing() || m_ctx.Tree()->IsEditing())
        return;
    try {
        IFSItem *item = SelectedListItem();
        if (!item)
            return;
        // Outside sorter mode the rename is done in place: the list's editor opens, and its result
        // arrives at ListRenameRequested. In sorter mode a dialog asks for the name and the rename
        // runs at once.
        if (!m_ctx.Toolbars().btnSorter->isChecked()) {
            const int index = m_ctx.List()->IndexOf(item);
            m_ctx.List()->setFocus();
            m_ctx.List()->StartRename(index);
            return;
        }
        // The path is read before the dialog opens.
        const QString path = item->GetPath();
        QString name;
        {
            TfrmRenameFile dlg(m_ctx.Window());
            dlg.SetFileName(item->GetFileName());
            if (!dlg.Execute())
                return;
            name = dlg.FileName();
        }
        Run("Rename", [this, &path, &name] { return m_ops.RenameWithName(path, name); });
        // After the rename, the caption panel and status panel 2 are redrawn. Panel 2 shows the
        // folder through DisplayPath when a file system instance exists, and the raw path
        // otherwise.
        ShowSelectedCaption();
        TFileSystem *fs = TFileSystem::Instance();
        m_ctx.SetStatusPanel(2, fs ? fs->DisplayPath(CurrentFolderPath()) : CurrentFolderPath());
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Rename"), e);
    }
}

void TBrowserFileCommands::RenameFolderClick()
{
    if (m_ctx.Tree()->IsEditing() || m_ctx.List()->IsEditing())
        return;
    TQvTreeNode *node = m_ctx.Tree()->Selected();
    // A node without a parent is never renamed. The tree editor's result arrives at
    // TreeRenameRequested.
    if (!node || !node->ParentNode())
        return;
    m_ctx.Tree()->setFocus();
    m_ctx.Tree()->StartRename(node);
}

void TBrowserFileCommands::ListRenameRequested(IFSItem *item, const QString &newName)
{
    if (!item)
        return;
    TIntf<IFSItem> hold(item);
    QString path, caption;
    // The path and old caption are read up front. If reading fails, the error is reported under
    // "Rename" and nothing is renamed.
    try {
        path = item->GetPath();
        caption = item->GetDisplayName();
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Rename"), e);
        return;
    }
    Run("Rename", [this, &path, &caption, &newName] { return m_ops.RenameItemInPlace(path, caption, newName); });
    ShowSelectedCaption();
}

void TBrowserFileCommands::TreeRenameRequested(TQvTreeNode *node, const QString &newName)
{
    if (!node || !node->Item())
        return;
    QString path, caption;
    try {
        path = node->Item()->GetPath();
        // For a folder, the old caption is the node's text rather than the item's display name.
        caption = node->Text();
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Rename Folder"), e);
        return;
    }
    Run("Rename Folder", [this, &path, &caption, &newName] { return m_ops.RenameFolderInPlace(path, caption, newName); });
}

// ----------------------------------------------------------- new folder

void TBrowserFileCommands::NewFolderClick(TTarget target)
{
    QWidget *focus = QApplication::focusWidget();
    TTarget where = target;
    if (where == tgFocus) {
        // From the main menu: only while one of the two has the focus.
        if (IsInside(focus, m_ctx.Tree()))
            where = tgTree;
        else if (IsInside(focus, m_ctx.List()))
            where = tgList;
        else
            return;
    }
    // An empty result, meaning no folder or a failed read, ends the command without a message.
    const QString folder = CurrentFolderPath();
    if (folder.isEmpty())
        return;
    try {
        if (where == tgTree) {
            // The catch(...) resumes painting before it rethrows, so an error never leaves the
            // list frozen.
            m_ctx.SuspendListPainting();
            QString name;
            try {
                name = m_ops.CreateNewFolder(folder);
                if (!name.isEmpty())
                    m_ctx.ShowFolder(JoinPath(folder, name));
            } catch (...) {
                m_ctx.ResumeListPainting("New Folder");
                throw;
            }
            m_ctx.ResumeListPainting("New Folder");
            // The rename edits whichever node ShowFolder left selected, and only when a folder was
            // actually created.
            if (!name.isEmpty()) {
                m_ctx.Tree()->setFocus();
                m_ctx.Tree()->StartRename(m_ctx.Tree()->Selected());
            }
        } else {
            // The folder is created before painting is suspended; an empty name ends the command
            // here.
            const QString name = m_ops.CreateNewFolder(folder);
            if (name.isEmpty())
                return;
            m_ctx.SuspendListPainting();
            m_ctx.List()->ClearSelection();
            int index = -1;
            // The first listed item whose file name equals the new name is taken. If none matches,
            // the selection stays cleared and no rename starts.
            for (int i = 0; i < m_ctx.List()->Count() && index < 0; ++i)
                if (m_ctx.List()->Item(i)->GetFileName() == name)
                    index = i;
            if (index >= 0) {
                m_ctx.List()->SetSelected(index, true);
                m_ctx.List()->SetFocused(index);
            }
            m_ctx.ResumeListPainting("New Folder");
            if (index >= 0) {
                // Scrolling, focus and the inline editor come after painting has resumed.
                m_ctx.List()->ScrollIntoView(index);
                m_ctx.List()->setFocus();
                m_ctx.List()->StartRename(index);
            }
        }
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("New Folder"), e);
    }
}

// ---------------------------------------------------------------- drops

bool TBrowserFileCommands::DropIntoListFolder(const QStringList &sources, const QString &folder, bool copy)
{
    return Run("ListView1 DragDrop", [this, &sources, &folder, copy] {
        TBusyCursor busy;
        // The third argument is true for a move, so it is the inverse of copy here. The record
        // kind follows the same choice.
        return m_ops.TransferInto(sources, folder, !copy, copy ? rmCopyToFolder : rmMoveToFolder);
    });
}

bool TBrowserFileCommands::DropOutsideFiles(const QStringList &sources, const QString &folder, bool move)
{
    return Run("Drop Files", [this, &sources, &folder, move] {
        TBusyCursor busy;
        // Here the flag already means move and is passed on unchanged.
        return m_ops.TransferInto(sources, folder, move, move ? rmMoveItems : rmCopyItems);
    });
}

bool TBrowserFileCommands::DropTreeFolder(const QString &folderPath, const QString &targetFolder, bool copy)
{
    return Run("TreeView1 DragDrop", [this, &folderPath, &targetFolder, copy] {
        TBusyCursor busy;
        const QStringList sources{folderPath};
        // One source and one destination, which DestinationFor derives from the target folder and
        // the dragged folder's path.
        const QStringList destinations{TFileOperations::DestinationFor(targetFolder, folderPath)};
        return copy ? m_ops.CopyItems(sources, destinations, rmCopyTreeFolder)
                    : m_ops.MoveItems(sources, destinations, rmMoveTreeFolder);
    });
}
