/*
 * Ties the folder tree to the file list. A tree selection change sets the clipboard buttons and
 * restarts a 250 ms single-shot timer. When the timer fires, TreeChangeWork clears find and sort
 * state, refills the list from the folder and pumps the loader. List selection changes post one
 * browser message, guarded by SelectionRefreshPosted; SelectionRefresh clears that flag, writes
 * the status panels, enables the toolbar buttons from SelectionButtons and queues the preview.
 * Picture stepping, tree expand and collapse, item activation and menu enabling are also here,
 * with menu items copying their toolbar buttons' state. m_treeChangeDetached makes TreeChanged
 * ignore tree moves made by this code itself.
 */
#include "browser/BrowserNavigation.h"
#include "services/ErrorReport.h"
#include "platform/NativeNames.h"

#include "filesys/FSErrors.h"
#include "filesys/FileSystem.h"
#include "filesys/PathUtils.h"
#include "filesys/QvMetaIntf.h"
#include "services/ErrorLog.h"
#include "base/FileTypes.h"
#include "base/Messages.h"
#include "browser/CommandGuards.h"
#include "browser/BrowserStatus.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "platform/Desktop.h"
#include "pictures/QvImage.h"
#include "widgets/QvPreview.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

// A replaceable hook that assumes a printer by default. SelectionRefresh also assumes one when the
// hook has been emptied.
std::function<bool()> TBrowserNavigation::HasPrinter = [] { return true; };

namespace {

// Leaves the action as it is when SelectionButtons gives no value for it.
void SetIf(QAction *act, const std::optional<bool> &on)
{
    if (on)
        act->setEnabled(*on);
}

} // namespace

TBrowserNavigation::TBrowserNavigation(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    TDirTreeView *tree = m_ctx.Tree();
    // Disk items first, then each stealth drive; within a kind the name rule.
    tree->OnCompare = [](TQvTreeNode *x, TQvTreeNode *y) {
        // A non-zero file system id marks a stealth drive's item, and a node without an item
        // counts as a disk item. Returning 1 puts the stealth node after the disk node.
        const bool sx = x->Item() && x->Item()->GetFileSystemId() != 0;
        const bool sy = y->Item() && y->Item()->GetFileSystemId() != 0;
        if (sx != sy)
            return sx ? 1 : -1;
        return QvCompareNames(x->Item(), y->Item());
    };
    connect(tree, &TQvTreeView::changed, this, &TBrowserNavigation::TreeChanged);
    // The current folder's node goes with its folder (removed on disk, its
    // drive closed); the browser must not look at it afterwards.
    connect(tree, &TQvTreeView::deletion, this, [this](TQvTreeNode *node) {
        // Walks up from the current node, so deleting any of its ancestors also clears it.
        for (QTreeWidgetItem *n = m_ctx.State().CurrentNode; n; n = n->parent())
            if (n == node) {
                m_ctx.State().CurrentNode = nullptr;
                return;
            }
    });
    m_tmrTreeviewChanged = new QTimer(this);
    m_tmrTreeviewChanged->setObjectName(QStringLiteral("tmrTreeviewChanged"));
    m_tmrTreeviewChanged->setSingleShot(true);
    // The delay debounces the tree. Quick moves through several folders restart it each time, so
    // the list is refilled only once, after the selection settles.
    m_tmrTreeviewChanged->setInterval(250);
    connect(m_tmrTreeviewChanged, &QTimer::timeout, this, [this] {
        // Not under an open error report: the change waits until it closes.
        if (ErrorReportOpen()) {
            m_tmrTreeviewChanged->start();
            return;
        }
        TreeChangeWork(false);
    });
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        Guarded("popDirectory", [&] {
            // A right click first selects the node under the cursor, so the popup's enabling and
            // its commands apply to that node. Hits that are not tree nodes leave the selection as
            // it was.
            if (QTreeWidgetItem *hit = m_ctx.Tree()->itemAt(pos))
                if (hit->type() == TQvTreeNode::kType)
                    m_ctx.Tree()->SetSelected(static_cast<TQvTreeNode *>(hit));
            DirectoryPopupOpening();
        });
        // Shown after the enabling step, so its items reflect the node just selected.
        m_ctx.Actions().popDirectory->popup(m_ctx.Tree()->viewport()->mapToGlobal(pos));
    });
    tree->installEventFilter(this);

    TQvListView *list = m_ctx.List();
    connect(list, &TQvListView::selectionChanged, this, &TBrowserNavigation::ListSelectionChanged);
    connect(list, &TQvListView::itemActivated, this, &TBrowserNavigation::ActivateItem);
    connect(list, &TQvListView::contextMenuRequested, this, [this](const QPoint &global) {
        Guarded("popBrowser", [this] { BrowserPopupOpening(); });
        m_ctx.Actions().popBrowser->popup(global);
    });

    const TBrowserActions &a = m_ctx.Actions();
    const TBrowserToolbars &t = m_ctx.Toolbars();
    connect(a.mnuView_Refresh, &QAction::triggered, this, [this] { Refresh(); });
    for (QAction *act : {a.mnuFolder_Expand, a.popDirectory_Expand})
        connect(act, &QAction::triggered, this, [this] { ExpandNode(); });
    for (QAction *act : {a.mnuFolder_Collapse, a.popDirectory_Collapse})
        connect(act, &QAction::triggered, this, [this] { CollapseNode(); });
    for (QAction *act : {a.mnuFolder_CollapseAll, a.popDirectory_CollapseAll})
        connect(act, &QAction::triggered, this, [this] { CollapseAll(); });
    connect(t.btnFirst, &QAction::triggered, this, [this] { SelectFirstImage(); });
    connect(t.btnLast, &QAction::triggered, this, [this] { SelectLastImage(); });
    connect(t.btnNext, &QAction::triggered, this, [this] { NextImage(); });
    connect(t.btnPrevious, &QAction::triggered, this, [this] { PreviousImage(); });
}

bool TBrowserNavigation::eventFilter(QObject *watched, QEvent *event)
{
    // Tree focus only refreshes the clipboard buttons for the selected node. The event is always
    // passed on.
    if (watched == m_ctx.Tree() && event->type() == QEvent::FocusIn)
        Guarded("TreeView1Enter", [this] { TreeFocused(); });
    return QObject::eventFilter(watched, event);
}


// ============================================================ tree changes

void TBrowserNavigation::GoToFolder(const QString &path)
{
    // Detaching keeps TreeChanged from reacting to the selection moved here. The flag is reset on
    // both paths, including when SelectPath throws.
    m_treeChangeDetached = true;
    try {
        m_ctx.Tree()->SelectPath(path);
    } catch (...) {
        m_treeChangeDetached = false;
        throw;
    }
    // The tree tells the new selection after its change delay, which starts
    // the change sequence.
    m_treeChangeDetached = false;
}

void TBrowserNavigation::ShowFile(const QString &path)
{
    try {
        // Lists the folder at once instead of waiting for the tree's delay, so the file can be
        // looked up in the filled list. The timer's later run finds the node already current and
        // does nothing.
        GoToFolder(ExtractFileDir(path));
        TreeChangeWork(false);
    } catch (const std::exception &) {
    }
    m_ctx.PumpLoader();
    Guarded("Select File", [this, &path] {
        const QString name = ExtractFileName(path);
        TQvListView *list = m_ctx.List();
        int found = -1;
        // Tries an exact name match first, then a case-insensitive one. An exact hit therefore
        // wins over a name that differs only in case.
        for (int i = 0; i < list->Count() && found < 0; ++i)
            if (list->Item(i)->GetFileName() == name)
                found = i;
        for (int i = 0; i < list->Count() && found < 0; ++i)
            if (list->Item(i)->GetFileName().compare(name, Qt::CaseInsensitive) == 0)
                found = i;
        // The selection is cleared even when the file is not found, which leaves nothing selected.
        list->ClearSelection();
        if (found >= 0) {
            list->SetSelected(found, true);
            list->SetFocused(found);
            list->ScrollIntoView(found);
        }
    });
}

void TBrowserNavigation::TreeChanged(TQvTreeNode *node)
{
    if (m_treeChangeDetached)
        return;
    Guarded("OnTreeView1Change", [&] {
        // Cut and Copy follow the node's copy attribute; Paste also needs paths on the clipboard.
        // A null node disables all three.
        const bool canCopy = node && ItemAttributes(node->Item(), faCanCopy);
        m_ctx.Toolbars().btnCut->setEnabled(canCopy);
        m_ctx.Toolbars().btnCopy->setEnabled(canCopy);
        m_ctx.Toolbars().btnPaste->setEnabled(canCopy && !m_ctx.State().ClipboardPaths.isEmpty());
        ImageMenuOpening();
        // Stopping and starting restarts the full delay, so only the last of several quick changes
        // fires.
        m_tmrTreeviewChanged->stop();
        m_tmrTreeviewChanged->start();
        m_ctx.PumpLoader();
    });
}

void TBrowserNavigation::TreeFocused()
{
    if (TQvTreeNode *node = m_ctx.Tree()->Selected()) {
        const bool canCopy = ItemAttributes(node->Item(), faCanCopy);
        m_ctx.Toolbars().btnCut->setEnabled(canCopy);
        m_ctx.Toolbars().btnCopy->setEnabled(canCopy);
        m_ctx.Toolbars().btnPaste->setEnabled(canCopy && !m_ctx.State().ClipboardPaths.isEmpty());
    }
}

void TBrowserNavigation::TreeChangeWork(bool force) { TreeChangeWork(force, nullptr); }

bool TBrowserNavigation::TreeChangeWork(bool force, const IFSItem *reloaded)
{
    // A forced run leaves a pending timer running. When it later fires, the node already equals
    // CurrentNode and that run returns at once.
    if (!force)
        m_tmrTreeviewChanged->stop();
    bool pumped = false;
    try {
        TQvTreeNode *node = m_ctx.Tree()->Selected();
        // Nothing is listed while the window is hidden or nothing is selected. An unforced call
        // for the folder already shown is skipped.
        if (!m_ctx.Window()->isVisible() || !node || (!force && node == m_ctx.State().CurrentNode))
            return false;
        // A new folder starts with no find in progress and with sort key 0.
        m_ctx.State().FindMode = 0;
        m_ctx.State().FindText.clear();
        m_ctx.State().FindKeywords = TKeywordSet();
        m_ctx.State().SortKey = 0;
        m_ctx.State().CurrentNode = node;
        m_ctx.SetStatusPanel(2, CurrentFolderDisplayPath());
        m_ctx.SetStatusPanel(1, QString());
        FillList(node->Item(), reloaded);
        m_ctx.PumpLoader();
        // Set only once the loader has been pumped, so Refresh knows not to pump it a second time.
        pumped = true;
        UpdateSorterButtons();
        SelectionRefresh();
    } catch (const EFSysError &e) {
        ReportException(QStringLiteral("OnTreeView1Change"), e);
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("OnTreeView1Change2"), e);
    }
    return pumped;
}

void TBrowserNavigation::FillList(IFSItem *folder, const IFSItem *reloaded)
{
    // Painting is suspended across the refill, and the loads of the old folder are forgotten
    // before the list changes. Every exception below is caught, so ResumeListPainting always runs.
    m_ctx.SuspendListPainting();
    m_ctx.ForgetLoads();
    try {
        // A folder passed as reloaded was just read by Refresh and is not read again.
        if (folder && folder != reloaded) {
            folder->ReloadFolders();
            folder->ReloadFiles();
        }
        m_ctx.List()->SetFolder(folder, m_ctx.ListOrder());
    } catch (const EFSysError &e) {
        // A folder that cannot be read shows an empty list and says why.
        try {
            // An empty folder argument clears the list. A failure here is ignored so the status
            // message is still shown.
            m_ctx.List()->SetFolder({});
        } catch (const std::exception &) {
        }
        ShowStatus(e.Message(), mbExclamationBeep);
    } catch (const std::exception &) {
    }
    m_ctx.ResumeListPainting("tmrTreeViewChanged");
    // An empty path is reported when there is no folder.
    m_ctx.NotifyFolderListed(folder ? folder->GetPath() : QString());
}

bool TBrowserNavigation::AnyImageListed() const
{
    for (int i = 0; i < m_ctx.List()->Count(); ++i)
        if (IsImageItem(m_ctx.List()->Item(i)))
            return true;
    return false;
}

bool TBrowserNavigation::EnableSorterButtons()
{
    const TBrowserToolbars &t = m_ctx.Toolbars();
    t.btnSlideShow->setEnabled(true);
    // Slide show is always enabled. The four stepping buttons need at least one picture in the
    // list.
    const bool anyImage = AnyImageListed();
    for (QAction *act : {t.btnFirst, t.btnPrevious, t.btnNext, t.btnLast})
        act->setEnabled(anyImage);
    return anyImage;
}

void TBrowserNavigation::UpdateSorterButtons()
{
    // After a listing, the first picture, if there is one, is selected.
    if (EnableSorterButtons())
        SelectFirstImage();
}

void TBrowserNavigation::Refresh()
{
    try {
        const TIntf<IFSItem> folder(m_ctx.State().CurrentNode ? m_ctx.State().CurrentNode->Item() : nullptr);
        if (folder) {
            // The texts are reloaded before the files, while the old file items are still the
            // folder's.
            ReloadListedTexts(folder.get());
            folder->ReloadFolders();
            folder->ReloadFiles();
        }
        // Listing the folder again runs the pump itself, without reading it a second time.
        if (!TreeChangeWork(true, folder.get()))
            m_ctx.PumpLoader();
    } catch (const EFSysError &e) {
        ReportException(QStringLiteral("OnTreeView1Change"), e);
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Refresh Buttons 2"), e);
    }
}

void TBrowserNavigation::ReloadListedTexts(IFSItem *folder)
{
    // Another program (glimora-tool meta) may have described these pictures
    // since their records were read; the records are shared by content, so
    // items listed again find them current.
    if (!folder->GetFilesLoaded())
        return;
    const TFSItemList *files = folder->GetFiles();
    for (int i = 0; files && i < files->Count(); ++i) {
        if (const TIntf<IQvMeta> meta = files->Item(i)->GetMeta()) {
            try {
                meta->ReloadTexts();
            } catch (const std::exception &) {
                // A record that cannot be read again keeps what it shows.
            }
        }
    }
}

// ========================================================= selection refresh

void TBrowserNavigation::ListSelectionChanged()
{
    if (m_ctx.State().FileOpInProgress || m_ctx.State().SelectionRefreshPosted)
        return;
    // Coalesces bursts of selection changes into one pending message. No refresh is posted during
    // a file operation.
    m_ctx.State().SelectionRefreshPosted = true;
    m_ctx.PostBrowserMessage(wmUserRefreshList);
}

QString TBrowserNavigation::CurrentFolderDisplayPath() const
{
    if (!m_ctx.State().CurrentNode || !m_ctx.State().CurrentNode->Item())
        return QString();
    const QString path = m_ctx.State().CurrentNode->Item()->GetPath();
    TFileSystem *fs = TFileSystem::Instance();
    // The raw path is shown when there is no file system instance.
    return fs ? fs->DisplayPath(path) : path;
}

bool TBrowserNavigation::CurrentFolderIsStealth() const
{
    return m_ctx.State().CurrentNode && ItemAttributes(m_ctx.State().CurrentNode->Item(), faStealth);
}

void TBrowserNavigation::SelectionRefresh()
{
    m_ctx.State().SelectionRefreshPosted = false;
    TQvListView *list = m_ctx.List();
    const int n = list->Count();
    const QList<int> selected = list->SelectedIndexes();
    const int k = int(selected.size());

    qint64 selectedSize = 0;
    int shownK = k;
    // With one item listed and selected, its size is read directly, and a failure shows 0
    // selected. Otherwise only files add to the total, and items whose size fails are skipped. For
    // example, two files of 10 and 20 bytes plus a folder give 30.
    if (k == 1 && n == 1) {
        try {
            selectedSize = list->Item(selected.first())->GetSize();
        } catch (const std::exception &) {
            shownK = 0;
        }
    } else {
        for (int i : selected) {
            IFSItem *item = list->Item(i);
            try {
                if (ItemAttributes(item, faFile))
                    selectedSize += item->GetSize();
            } catch (const std::exception &) {
            }
        }
    }
    m_ctx.SetStatusPanel(0, ListCountsText(n, list->TotalSize(), shownK, selectedSize));

    TSelectionKind kind = TSelectionKind::None;
    quint16 attributes = 0;
    if (k == 1) {
        IFSItem *item = list->Item(selected.first());
        // What the kind and the buttons need, and no more: some attributes read the disk.
        attributes = ItemAttributes(item, faImage | faFolder | faCanRename | faCanDelete);
        m_ctx.SetStatusPanel(1, item ? item->GetDisplayName() : QString());
        m_ctx.SetStatusPanel(2, CurrentFolderDisplayPath());
        // Image takes priority over folder; any other single item is OneFile.
        kind = (attributes & faImage)    ? TSelectionKind::OneImage
               : (attributes & faFolder) ? TSelectionKind::OneFolder
                                         : TSelectionKind::OneFile;
    } else {
        // No name beside "0 Selected": the last selected item is not selected.
        m_ctx.SetStatusPanel(1, QString());
        // With none selected, the folder panel keeps what it already showed.
        if (k > 1)
            m_ctx.SetStatusPanel(2, CurrentFolderDisplayPath());
    }
    // Several items count as images only if every one is a picture. A single non-picture makes the
    // selection SeveralMixed.
    if (k > 1) {
        bool allImages = true;
        for (int i : selected)
            allImages = allImages && IsImageItem(list->Item(i));
        kind = allImages ? TSelectionKind::SeveralImages : TSelectionKind::SeveralMixed;
    }

    const bool listFocused = list->ActiveView() && list->ActiveView()->hasFocus();
    const TSelectionButtons set =
        SelectionButtons(kind, attributes, HasPrinter ? HasPrinter() : true, listFocused, CurrentFolderIsStealth());
    const TBrowserToolbars &t = m_ctx.Toolbars();
    SetIf(t.btnViewer, set.View);
    SetIf(t.btnEditor, set.View);
    // The tooltip is reset on every refresh.
    t.btnEditor->setToolTip(QStringLiteral("Edit Image"));
    SetIf(t.btnPrint, set.Print);
    SetIf(t.btnProperties, set.Properties);
    SetIf(t.btnRename, set.Rename);
    SetIf(t.btnDelete, set.Delete);
    SetIf(t.btnCut, set.CutCopy);
    SetIf(t.btnCopy, set.CutCopy);
    SetIf(t.btnSend, set.Send);

    // The Image menu's keys follow the buttons at once, not only when it opens.
    EnableImageMenu(kind == TSelectionKind::OneImage || kind == TSelectionKind::SeveralImages);

    // A single selection queues its preview only while the preview pane is visible. Any other
    // count cancels a pending preview and clears the picture.
    if (k == 1) {
        if (m_ctx.PreviewVisible())
            QueuePreview();
    } else {
        m_ctx.State().PendingPreviewPath.clear();
        m_ctx.PreviewControl()->SetImage(nullptr);
    }
}

void TBrowserNavigation::QueuePreview()
{
    const QList<int> selected = m_ctx.List()->SelectedIndexes();
    IFSItem *item = selected.size() == 1 ? m_ctx.List()->Item(selected.first()) : nullptr;
    // A single item that is not a picture clears the preview in the same way as no selection.
    if (item && IsImageItem(item)) {
        m_ctx.State().PendingPreviewPath = item->GetPath();
        // Pumping at once lets the loader serve the pending preview before any further records.
        m_ctx.PumpLoader();
    } else {
        m_ctx.State().PendingPreviewPath.clear();
        m_ctx.PreviewControl()->SetImage(nullptr);
    }
}

// ================================================================ moving

void TBrowserNavigation::SelectAndShow(int index)
{
    TQvListView *list = m_ctx.List();
    // An index of -1, meaning no picture was found, leaves nothing selected.
    list->ClearSelection();
    if (index < 0)
        return;
    list->SetSelected(index, true);
    list->SetFocused(index);
    list->ScrollIntoView(index);
}

// The next picture from `from` in steps of +1 or -1, not wrapping; -1 when none.
int TBrowserNavigation::NextImageIndex(int from, int step) const
{
    const int n = m_ctx.List()->Count();
    // The loop stops at either end of the list. For an empty list, SelectLastImage passes -1 and
    // gets -1 back.
    for (int i = from; i >= 0 && i < n; i += step)
        if (IsImageItem(m_ctx.List()->Item(i)))
            return i;
    return -1;
}

void TBrowserNavigation::SelectFirstImage()
{
    Guarded("Select First Image", [this] { SelectAndShow(NextImageIndex(0, 1)); });
}

void TBrowserNavigation::SelectLastImage()
{
    Guarded("Select Last Image", [this] { SelectAndShow(NextImageIndex(m_ctx.List()->Count() - 1, -1)); });
}

void TBrowserNavigation::NextImage()
{
    Guarded("Select Next Image", [this] {
        const QList<int> selected = m_ctx.List()->SelectedIndexes();
        if (selected.isEmpty()) {
            SelectFirstImage();
            return;
        }
        // Starts after the first selected item. Past the last picture, the search wraps to the
        // first.
        int next = NextImageIndex(selected.first() + 1, 1);
        if (next < 0)
            next = NextImageIndex(0, 1);
        SelectAndShow(next);
    });
}

void TBrowserNavigation::PreviousImage()
{
    Guarded("Select Previous Image", [this] {
        const QList<int> selected = m_ctx.List()->SelectedIndexes();
        if (selected.isEmpty()) {
            SelectLastImage();
            return;
        }
        // Every view lays its items out in display order, so the item above
        // (or to the left) is the previous one; the first wraps to the last.
        int prev = NextImageIndex(selected.first() - 1, -1);
        if (prev < 0)
            prev = NextImageIndex(m_ctx.List()->Count() - 1, -1);
        SelectAndShow(prev);
    });
}

// ============================================================ tree commands

void TBrowserNavigation::ExpandNode()
{
    try {
        if (TQvTreeNode *node = m_ctx.Tree()->Selected())
            node->setExpanded(true);
    } catch (const std::exception &) {
    }
}

namespace {
// Children are collapsed before their parent, so the whole subtree ends up collapsed, not just its
// top node.
void CollapseSubtree(QTreeWidgetItem *item)
{
    for (int i = 0; i < item->childCount(); ++i)
        CollapseSubtree(item->child(i));
    item->setExpanded(false);
}
} // namespace

void TBrowserNavigation::CollapseNode()
{
    TQvTreeNode *node = m_ctx.Tree()->Selected();
    if (!node)
        return;
    // Tree updates are off and change reactions are detached while collapsing, so no list refill
    // follows from it.
    m_treeChangeDetached = true;
    m_ctx.Tree()->setUpdatesEnabled(false);
    CollapseSubtree(node);
    m_ctx.Tree()->setUpdatesEnabled(true);
    m_treeChangeDetached = false;
}

void TBrowserNavigation::CollapseAll()
{
    m_treeChangeDetached = true;
    m_ctx.Tree()->setUpdatesEnabled(false);
    for (int i = 0; i < m_ctx.Tree()->topLevelItemCount(); ++i)
        CollapseSubtree(m_ctx.Tree()->topLevelItem(i));
    m_ctx.Tree()->setUpdatesEnabled(true);
    m_treeChangeDetached = false;
    try {
        // This expansion happens after detaching ends, so any change it reports is handled
        // normally.
        if (QTreeWidgetItem *top = m_ctx.Tree()->topLevelItem(0))
            top->setExpanded(true);
    } catch (const std::exception &) {
    }
}

// ================================================ Enter, double click, Backspace

void TBrowserNavigation::ActivateItem(int index)
{
    Guarded("ListView1DblClick", [&] {
        // No activation while a name is being edited in either view.
        if (m_ctx.Tree()->IsEditing() || m_ctx.List()->IsEditing())
            return;
        IFSItem *item = m_ctx.List()->Item(index);
        // When the activated index is not selected, the list's own selected item is used instead.
        if (!item || !m_ctx.List()->IsSelected(index))
            item = m_ctx.List()->Selected();
        if (!item)
            return;
        const quint16 attrs = ItemAttributes(item, faFolder | faImage);
        // A folder is entered, a picture opens the viewer, and anything else is launched.
        if (attrs & faFolder) {
            GoToFolder(item->GetPath());
            m_ctx.PumpLoader();
        } else if (attrs & faImage) {
            m_ctx.ViewPictures();
        } else {
            LaunchFile(item);
        }
    });
}

void TBrowserNavigation::LaunchFile(IFSItem *item)
{
    if (CurrentFolderIsStealth()) {
        ShowStatus(QStringLiteral("You cannot launch programs that reside in a stealth directory."), mbInformationBeep);
        return;
    }
    // A container is the program's own: it opens as a drive.
    if (item->GetFileType() == kStealthFileType) {
        m_ctx.OpenStealthFile(item->GetPath());
        return;
    }
    // The suffix is upper-cased, so the shortcut check ignores case.
    const QString suffix = QFileInfo(item->GetFileName()).suffix().toUpper();
    // Launchers are the shortcuts of a Linux desktop.
    if (suffix == QLatin1String("LNK") || suffix == QLatin1String("DESKTOP")) {
        ShowStatus(QStringLiteral("Executing Shortcuts is not supported."), mbInformationBeep);
        return;
    }
    bool ok = false;
    try {
        // A false result and a thrown error both end in the same status message.
        ok = OpenUrl(NativeNames::FileUrl(item->GetPath()));
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok)
        ShowStatus(QStringLiteral("An error occurred while launching the file."), mbInformationBeep);
}

void TBrowserNavigation::GoToParent()
{
    // Backspace does nothing while a name is being edited.
    if (m_ctx.Tree()->IsEditing() || m_ctx.List()->IsEditing())
        return;
    // From Home up to the home folder's parent under File System.
    m_ctx.Tree()->SelectParentOf(m_ctx.Tree()->Selected());
}

// ============================================================ menu enabling

void TBrowserNavigation::FolderMenuOpening()
{
    TQvTreeNode *node = m_ctx.Tree()->Selected();
    IFSItem *item = node ? node->Item() : nullptr;
    const quint16 attrs = ItemAttributes(item, faCanDelete | faCanRename | faStealth);
    // Home and File System are places of the tree, not folders to delete.
    m_ctx.Actions().mnuFolder_Delete->setEnabled((attrs & faCanDelete) && !node->HasOwnCaption());
    // Rename needs a parent node, so top-level nodes cannot be renamed. Properties is the reverse:
    // only a top-level node with the stealth attribute.
    m_ctx.Actions().mnuFolder_Rename->setEnabled(node && node->ParentNode() && (attrs & faCanRename));
    m_ctx.Actions().mnuFolder_Properties->setEnabled(node && !node->ParentNode() && (attrs & faStealth));
}

void TBrowserNavigation::DirectoryPopupOpening()
{
    const TBrowserActions &a = m_ctx.Actions();
    const TBrowserToolbars &t = m_ctx.Toolbars();
    TQvTreeNode *node = m_ctx.Tree()->Selected();
    IFSItem *item = node ? node->Item() : nullptr;
    const quint16 attrs = ItemAttributes(item, faCanDelete | faCanRename | faStealth);
    // The popup's clipboard items copy the toolbar buttons that TreeChanged and TreeFocused set
    // for the tree.
    a.popDirectory_Cut->setEnabled(t.btnCut->isEnabled());
    a.popDirectory_Copy->setEnabled(t.btnCopy->isEnabled());
    a.popDirectory_Paste->setEnabled(t.btnPaste->isEnabled());
    a.popDirectory_DeleteFolder->setEnabled((attrs & faCanDelete) && !node->HasOwnCaption());
    // Add to Favorites uses the delete attribute as its rule.
    a.popDirectory_AddToFavorites->setEnabled(attrs & faCanDelete);
    a.popDirectory_RenameFolder->setEnabled(node && node->ParentNode() && (attrs & faCanRename));
    a.popDirectory_Properties->setEnabled(node && !node->ParentNode() && (attrs & faStealth));
}

void TBrowserNavigation::ImageMenuOpening()
{
    const QList<int> selected = m_ctx.List()->SelectedIndexes();
    // An empty selection counts as not all images.
    bool allImages = !selected.isEmpty();
    for (int i : selected)
        allImages = allImages && IsImageItem(m_ctx.List()->Item(i));
    EnableImageMenu(allImages);
}

void TBrowserNavigation::EnableImageMenu(bool allImages)
{
    const TBrowserActions &a = m_ctx.Actions();
    const TBrowserToolbars &t = m_ctx.Toolbars();
    // Each menu item mirrors the toolbar button of its command, so the enabling done in
    // SelectionRefresh decides both. Items without a button use their own rule.
    a.mnuImage_View->setEnabled(t.btnViewer->isEnabled());
    a.mnuImage_Edit->setEnabled(t.btnEditor->isEnabled());
    a.mnuImage_SlideShow_Default->setEnabled(t.btnSlideShow->isEnabled());
    a.mnuImage_Sorter->setChecked(t.btnSorter->isChecked());
    a.mnuImage_Undo->setEnabled(t.btnUndo->isEnabled());
    a.mnuImage_Cut->setEnabled(t.btnCut->isEnabled());
    a.mnuImage_Copy->setEnabled(t.btnCopy->isEnabled());
    a.mnuImage_Paste->setEnabled(t.btnPaste->isEnabled());
    a.mnuImage_CopyToClipboard->setEnabled(m_ctx.PreviewControl()->Image() != nullptr);
    // The Copy To and Move To submenus follow the Delete button, and Group Rename follows Send.
    a.mnuImage_CopyTo->menuAction()->setEnabled(t.btnDelete->isEnabled());
    a.mnuImage_MoveTo->menuAction()->setEnabled(t.btnDelete->isEnabled());
    a.mnuImage_Delete->setEnabled(t.btnDelete->isEnabled());
    a.mnuImage_Rename->setEnabled(t.btnRename->isEnabled());
    a.mnuImage_GroupRename->setEnabled(t.btnSend->isEnabled());
    // Group keywording also waits until no metadata is loading.
    a.mnuImage_GroupKeyword->setEnabled(allImages && !m_ctx.State().MetaLoading);
    a.mnuImage_Wallpaper->setEnabled(t.btnEditor->isEnabled());
    a.mnuImage_Send->setEnabled(t.btnSend->isEnabled());
    a.mnuImage_Print->setEnabled(t.btnPrint->isEnabled());
    a.mnuImage_Properties->setEnabled(t.btnProperties->isEnabled());
}

void TBrowserNavigation::BrowserPopupOpening()
{
    const TBrowserActions &a = m_ctx.Actions();
    const TBrowserToolbars &t = m_ctx.Toolbars();
    const bool none = m_ctx.List()->SelectedCount() == 0;
    // With nothing selected, the item commands are all disabled whatever the buttons show.
    if (none) {
        for (QAction *act : {a.popBrowser_View, a.popBrowser_Edit, a.popBrowser_Print, a.popBrowser_Properties,
                             a.popBrowser_Rename, a.popBrowser_Delete, a.popBrowser_Send,
                             a.popBrowser_CopyTo->menuAction(), a.popBrowser_MoveTo->menuAction(),
                             a.popBrowser_CopyToClipboard})
            act->setEnabled(false);
    } else {
        a.popBrowser_View->setEnabled(t.btnViewer->isEnabled());
        a.popBrowser_Edit->setEnabled(t.btnEditor->isEnabled());
        a.popBrowser_Print->setEnabled(t.btnPrint->isEnabled());
        a.popBrowser_Properties->setEnabled(t.btnProperties->isEnabled());
        a.popBrowser_Rename->setEnabled(t.btnRename->isEnabled());
        a.popBrowser_Delete->setEnabled(t.btnDelete->isEnabled());
        a.popBrowser_Send->setEnabled(t.btnSend->isEnabled());
        a.popBrowser_CopyTo->menuAction()->setEnabled(t.btnDelete->isEnabled());
        a.popBrowser_MoveTo->menuAction()->setEnabled(t.btnDelete->isEnabled());
        // Copy to clipboard needs only some selection.
        a.popBrowser_CopyToClipboard->setEnabled(true);
    }
    a.popBrowser_Cut->setEnabled(t.btnCut->isEnabled());
    a.popBrowser_Copy->setEnabled(t.btnCopy->isEnabled());
    a.popBrowser_Paste->setEnabled(t.btnPaste->isEnabled());
    a.popBrowser_SlideShow->setEnabled(t.btnSlideShow->isEnabled());
    a.popBrowser_Sorter->setChecked(t.btnSorter->isChecked());
    // The file list item is hidden in full view.
    a.popBrowser_FileListItem->setVisible(!m_ctx.State().FullView);
    a.popBrowser_Wallpaper->setEnabled(t.btnEditor->isEnabled());
    m_ctx.CheckViewItems();
}
