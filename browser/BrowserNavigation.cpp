#include "browser/BrowserNavigation.h"
#include "platform/NativeNames.h"

#include "filesys/FSErrors.h"
#include "filesys/FileSystem.h"
#include "filesys/PathUtils.h"
#include "filesys/QvMetaIntf.h"
#include "services/ErrorLog.h"
#include "base/Messages.h"
#include "browser/Browser.h"
#include "browser/BrowserListCommands.h"
#include "browser/BrowserLoader.h"
#include "browser/CommandGuards.h"
#include "browser/PictureCommands.h"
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

std::function<bool()> TBrowserNavigation::HasPrinter = [] { return true; };

namespace {

void SetIf(QAction *act, const std::optional<bool> &on)
{
    if (on)
        act->setEnabled(*on);
}

} // namespace

TBrowserNavigation::TBrowserNavigation(TfrmBrowser &browser) : QObject(&browser), b(browser)
{
    TDirTreeView *tree = b.TreeView1;
    // Disk items first, then each stealth drive; within a kind the name rule.
    tree->OnCompare = [](TQvTreeNode *x, TQvTreeNode *y) {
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
        for (QTreeWidgetItem *n = b.CurrentNode; n; n = n->parent())
            if (n == node) {
                b.CurrentNode = nullptr;
                return;
            }
    });
    connect(b.tmrTreeviewChanged, &QTimer::timeout, this, [this] { TreeChangeWork(false); });
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        Guarded("popDirectory", [&] {
            if (QTreeWidgetItem *hit = b.TreeView1->itemAt(pos))
                if (hit->type() == TQvTreeNode::kType)
                    b.TreeView1->SetSelected(static_cast<TQvTreeNode *>(hit));
            DirectoryPopupOpening();
        });
        b.actions.popDirectory->popup(b.TreeView1->viewport()->mapToGlobal(pos));
    });
    tree->installEventFilter(this);

    TQvListView *list = b.ListView1;
    connect(list, &TQvListView::selectionChanged, this, &TBrowserNavigation::ListSelectionChanged);
    connect(list, &TQvListView::itemActivated, this, &TBrowserNavigation::ActivateItem);
    connect(list, &TQvListView::contextMenuRequested, this, [this](const QPoint &global) {
        Guarded("popBrowser", [this] { BrowserPopupOpening(); });
        b.actions.popBrowser->popup(global);
    });

    const TBrowserActions &a = b.actions;
    const TBrowserToolbars &t = b.toolbars;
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
    if (watched == b.TreeView1 && event->type() == QEvent::FocusIn)
        Guarded("TreeView1Enter", [this] { TreeFocused(); });
    return QObject::eventFilter(watched, event);
}

bool TBrowserNavigation::IsImage(IFSItem *item) { return ItemAttributes(item, faImage) != 0; }

// ============================================================ tree changes

void TBrowserNavigation::GoToFolder(const QString &path)
{
    m_treeChangeDetached = true;
    try {
        b.TreeView1->SelectPath(path);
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
        GoToFolder(ExtractFileDir(path));
        TreeChangeWork(false);
    } catch (const std::exception &) {
    }
    b.Loader->Pump();
    Guarded("Select File", [this, &path] {
        const QString name = ExtractFileName(path);
        TQvListView *list = b.ListView1;
        int found = -1;
        for (int i = 0; i < list->Count() && found < 0; ++i)
            if (list->Item(i)->GetFileName() == name)
                found = i;
        for (int i = 0; i < list->Count() && found < 0; ++i)
            if (list->Item(i)->GetFileName().compare(name, Qt::CaseInsensitive) == 0)
                found = i;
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
        const bool canCopy = node && ItemAttributes(node->Item(), faCanCopy);
        b.toolbars.btnCut->setEnabled(canCopy);
        b.toolbars.btnCopy->setEnabled(canCopy);
        b.toolbars.btnPaste->setEnabled(canCopy && !b.ClipboardPaths.isEmpty());
        ImageMenuOpening();
        b.tmrTreeviewChanged->stop();
        b.tmrTreeviewChanged->start();
        b.Loader->Pump();
    });
}

void TBrowserNavigation::TreeFocused()
{
    if (TQvTreeNode *node = b.TreeView1->Selected()) {
        const bool canCopy = ItemAttributes(node->Item(), faCanCopy);
        b.toolbars.btnCut->setEnabled(canCopy);
        b.toolbars.btnCopy->setEnabled(canCopy);
        b.toolbars.btnPaste->setEnabled(canCopy && !b.ClipboardPaths.isEmpty());
    }
}

void TBrowserNavigation::TreeChangeWork(bool force) { TreeChangeWork(force, nullptr); }

bool TBrowserNavigation::TreeChangeWork(bool force, const IFSItem *reloaded)
{
    if (!force)
        b.tmrTreeviewChanged->stop();
    bool pumped = false;
    try {
        TQvTreeNode *node = b.TreeView1->Selected();
        if (!b.isVisible() || !node || (!force && node == b.CurrentNode))
            return false;
        b.FindMode = 0;
        b.FindText.clear();
        b.FindKeywords = TKeywordSet();
        b.SortKey = 0;
        b.CurrentNode = node;
        b.stbPanel2->setText(CurrentFolderDisplayPath());
        b.stbPanel1->clear();
        FillList(node->Item(), reloaded);
        b.Loader->Pump();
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
    b.SuspendListPainting();
    b.Loader->Forget();
    try {
        if (folder && folder != reloaded) {
            folder->ReloadFolders();
            folder->ReloadFiles();
        }
        b.ListView1->SetFolder(folder, b.ListCommands->Order());
    } catch (const EFSysError &e) {
        // A folder that cannot be read shows an empty list and says why.
        try {
            b.ListView1->SetFolder({});
        } catch (const std::exception &) {
        }
        ShowStatus(e.Message(), mbExclamationBeep);
    } catch (const std::exception &) {
    }
    b.ResumeListPainting("tmrTreeViewChanged");
    emit b.FolderListed(folder ? folder->GetPath() : QString());
}

bool TBrowserNavigation::AnyImageListed() const
{
    for (int i = 0; i < b.ListView1->Count(); ++i)
        if (IsImage(b.ListView1->Item(i)))
            return true;
    return false;
}

bool TBrowserNavigation::EnableSorterButtons()
{
    const TBrowserToolbars &t = b.toolbars;
    t.btnSlideShow->setEnabled(true);
    const bool anyImage = AnyImageListed();
    for (QAction *act : {t.btnFirst, t.btnPrevious, t.btnNext, t.btnLast})
        act->setEnabled(anyImage);
    return anyImage;
}

void TBrowserNavigation::UpdateSorterButtons()
{
    if (EnableSorterButtons())
        SelectFirstImage();
}

void TBrowserNavigation::Refresh()
{
    try {
        const TIntf<IFSItem> folder(b.CurrentNode ? b.CurrentNode->Item() : nullptr);
        if (folder) {
            ReloadListedTexts(folder.get());
            folder->ReloadFolders();
            folder->ReloadFiles();
        }
        // Listing the folder again runs the pump itself, without reading it a second time.
        if (!TreeChangeWork(true, folder.get()))
            b.Loader->Pump();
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
    if (b.FileOpInProgress || b.SelectionRefreshPosted)
        return;
    b.SelectionRefreshPosted = true;
    b.PostBrowserMessage(wmUserRefreshList);
}

QString TBrowserNavigation::CurrentFolderDisplayPath() const
{
    if (!b.CurrentNode || !b.CurrentNode->Item())
        return QString();
    const QString path = b.CurrentNode->Item()->GetPath();
    TFileSystem *fs = TFileSystem::Instance();
    return fs ? fs->DisplayPath(path) : path;
}

bool TBrowserNavigation::CurrentFolderIsStealth() const
{
    return b.CurrentNode && ItemAttributes(b.CurrentNode->Item(), faStealth);
}

void TBrowserNavigation::SelectionRefresh()
{
    b.SelectionRefreshPosted = false;
    TQvListView *list = b.ListView1;
    const int n = list->Count();
    const QList<int> selected = list->SelectedIndexes();
    const int k = int(selected.size());

    qint64 selectedSize = 0;
    int shownK = k;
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
    b.stbPanel0->setText(ListCountsText(n, list->TotalSize(), shownK, selectedSize));

    TSelectionKind kind = TSelectionKind::None;
    quint16 attributes = 0;
    if (k == 1) {
        IFSItem *item = list->Item(selected.first());
        // What the kind and the buttons need, and no more: some attributes read the disk.
        attributes = ItemAttributes(item, faImage | faFolder | faCanRename | faCanDelete);
        b.stbPanel1->setText(item ? item->GetDisplayName() : QString());
        b.stbPanel2->setText(CurrentFolderDisplayPath());
        kind = (attributes & faImage)    ? TSelectionKind::OneImage
               : (attributes & faFolder) ? TSelectionKind::OneFolder
                                         : TSelectionKind::OneFile;
    } else {
        // No name beside "0 Selected": the last selected item is not selected.
        b.stbPanel1->clear();
        if (k > 1)
            b.stbPanel2->setText(CurrentFolderDisplayPath());
    }
    if (k > 1) {
        bool allImages = true;
        for (int i : selected)
            allImages = allImages && IsImage(list->Item(i));
        kind = allImages ? TSelectionKind::SeveralImages : TSelectionKind::SeveralMixed;
    }

    const bool listFocused = list->ActiveView() && list->ActiveView()->hasFocus();
    const TSelectionButtons set =
        SelectionButtons(kind, attributes, HasPrinter ? HasPrinter() : true, listFocused, CurrentFolderIsStealth());
    const TBrowserToolbars &t = b.toolbars;
    SetIf(t.btnViewer, set.View);
    SetIf(t.btnEditor, set.View);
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

    if (k == 1) {
        if (b.PreviewVisible())
            QueuePreview();
    } else {
        b.PendingPreviewPath.clear();
        b.QvPreview1->SetImage(nullptr);
    }
}

void TBrowserNavigation::QueuePreview()
{
    const QList<int> selected = b.ListView1->SelectedIndexes();
    IFSItem *item = selected.size() == 1 ? b.ListView1->Item(selected.first()) : nullptr;
    if (item && IsImage(item)) {
        b.PendingPreviewPath = item->GetPath();
        b.Loader->Pump();
    } else {
        b.PendingPreviewPath.clear();
        b.QvPreview1->SetImage(nullptr);
    }
}

// ================================================================ moving

void TBrowserNavigation::SelectAndShow(int index)
{
    TQvListView *list = b.ListView1;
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
    const int n = b.ListView1->Count();
    for (int i = from; i >= 0 && i < n; i += step)
        if (IsImage(b.ListView1->Item(i)))
            return i;
    return -1;
}

void TBrowserNavigation::SelectFirstImage()
{
    Guarded("Select First Image", [this] { SelectAndShow(NextImageIndex(0, 1)); });
}

void TBrowserNavigation::SelectLastImage()
{
    Guarded("Select Last Image", [this] { SelectAndShow(NextImageIndex(b.ListView1->Count() - 1, -1)); });
}

void TBrowserNavigation::NextImage()
{
    Guarded("Select Next Image", [this] {
        const QList<int> selected = b.ListView1->SelectedIndexes();
        if (selected.isEmpty()) {
            SelectFirstImage();
            return;
        }
        int next = NextImageIndex(selected.first() + 1, 1);
        if (next < 0)
            next = NextImageIndex(0, 1);
        SelectAndShow(next);
    });
}

void TBrowserNavigation::PreviousImage()
{
    Guarded("Select Previous Image", [this] {
        const QList<int> selected = b.ListView1->SelectedIndexes();
        if (selected.isEmpty()) {
            SelectLastImage();
            return;
        }
        // Every view lays its items out in display order, so the item above
        // (or to the left) is the previous one; the first wraps to the last.
        int prev = NextImageIndex(selected.first() - 1, -1);
        if (prev < 0)
            prev = NextImageIndex(b.ListView1->Count() - 1, -1);
        SelectAndShow(prev);
    });
}

// ============================================================ tree commands

void TBrowserNavigation::ExpandNode()
{
    try {
        if (TQvTreeNode *node = b.TreeView1->Selected())
            node->setExpanded(true);
    } catch (const std::exception &) {
    }
}

namespace {
void CollapseSubtree(QTreeWidgetItem *item)
{
    for (int i = 0; i < item->childCount(); ++i)
        CollapseSubtree(item->child(i));
    item->setExpanded(false);
}
} // namespace

void TBrowserNavigation::CollapseNode()
{
    TQvTreeNode *node = b.TreeView1->Selected();
    if (!node)
        return;
    m_treeChangeDetached = true;
    b.TreeView1->setUpdatesEnabled(false);
    CollapseSubtree(node);
    b.TreeView1->setUpdatesEnabled(true);
    m_treeChangeDetached = false;
}

void TBrowserNavigation::CollapseAll()
{
    m_treeChangeDetached = true;
    b.TreeView1->setUpdatesEnabled(false);
    for (int i = 0; i < b.TreeView1->topLevelItemCount(); ++i)
        CollapseSubtree(b.TreeView1->topLevelItem(i));
    b.TreeView1->setUpdatesEnabled(true);
    m_treeChangeDetached = false;
    try {
        if (QTreeWidgetItem *top = b.TreeView1->topLevelItem(0))
            top->setExpanded(true);
    } catch (const std::exception &) {
    }
}

// ================================================ Enter, double click, Backspace

void TBrowserNavigation::ActivateItem(int index)
{
    Guarded("ListView1DblClick", [&] {
        if (b.TreeView1->IsEditing() || b.ListView1->IsEditing())
            return;
        IFSItem *item = b.ListView1->Item(index);
        if (!item || !b.ListView1->IsSelected(index))
            item = b.ListView1->Selected();
        if (!item)
            return;
        const quint16 attrs = ItemAttributes(item, faFolder | faImage);
        if (attrs & faFolder) {
            GoToFolder(item->GetPath());
            b.Loader->Pump();
        } else if (attrs & faImage) {
            b.PictureCommands->View();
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
    const QString suffix = QFileInfo(item->GetFileName()).suffix().toUpper();
    // Launchers are the shortcuts of a Linux desktop.
    if (suffix == QLatin1String("LNK") || suffix == QLatin1String("DESKTOP")) {
        ShowStatus(QStringLiteral("Executing Shortcuts is not supported."), mbInformationBeep);
        return;
    }
    bool ok = false;
    try {
        ok = OpenUrl(NativeNames::FileUrl(item->GetPath()));
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok)
        ShowStatus(QStringLiteral("An error occurred while launching the file."), mbInformationBeep);
}

void TBrowserNavigation::GoToParent()
{
    if (b.TreeView1->IsEditing() || b.ListView1->IsEditing())
        return;
    // From Home up to the home folder's parent under File System.
    b.TreeView1->SelectParentOf(b.TreeView1->Selected());
}

// ============================================================ menu enabling

void TBrowserNavigation::FolderMenuOpening()
{
    TQvTreeNode *node = b.TreeView1->Selected();
    IFSItem *item = node ? node->Item() : nullptr;
    const quint16 attrs = ItemAttributes(item, faCanDelete | faCanRename | faStealth);
    // Home and File System are places of the tree, not folders to delete.
    b.actions.mnuFolder_Delete->setEnabled((attrs & faCanDelete) && !node->HasOwnCaption());
    b.actions.mnuFolder_Rename->setEnabled(node && node->ParentNode() && (attrs & faCanRename));
    b.actions.mnuFolder_Properties->setEnabled(node && !node->ParentNode() && (attrs & faStealth));
}

void TBrowserNavigation::DirectoryPopupOpening()
{
    const TBrowserActions &a = b.actions;
    const TBrowserToolbars &t = b.toolbars;
    TQvTreeNode *node = b.TreeView1->Selected();
    IFSItem *item = node ? node->Item() : nullptr;
    const quint16 attrs = ItemAttributes(item, faCanDelete | faCanRename | faStealth);
    a.popDirectory_Cut->setEnabled(t.btnCut->isEnabled());
    a.popDirectory_Copy->setEnabled(t.btnCopy->isEnabled());
    a.popDirectory_Paste->setEnabled(t.btnPaste->isEnabled());
    a.popDirectory_DeleteFolder->setEnabled((attrs & faCanDelete) && !node->HasOwnCaption());
    a.popDirectory_AddToFavorites->setEnabled(attrs & faCanDelete);
    a.popDirectory_RenameFolder->setEnabled(node && node->ParentNode() && (attrs & faCanRename));
    a.popDirectory_Properties->setEnabled(node && !node->ParentNode() && (attrs & faStealth));
}

void TBrowserNavigation::ImageMenuOpening()
{
    const QList<int> selected = b.ListView1->SelectedIndexes();
    bool allImages = !selected.isEmpty();
    for (int i : selected)
        allImages = allImages && IsImage(b.ListView1->Item(i));
    EnableImageMenu(allImages);
}

void TBrowserNavigation::EnableImageMenu(bool allImages)
{
    const TBrowserActions &a = b.actions;
    const TBrowserToolbars &t = b.toolbars;
    a.mnuImage_View->setEnabled(t.btnViewer->isEnabled());
    a.mnuImage_Edit->setEnabled(t.btnEditor->isEnabled());
    a.mnuImage_SlideShow_Default->setEnabled(t.btnSlideShow->isEnabled());
    a.mnuImage_Sorter->setChecked(t.btnSorter->isChecked());
    a.mnuImage_Undo->setEnabled(t.btnUndo->isEnabled());
    a.mnuImage_Cut->setEnabled(t.btnCut->isEnabled());
    a.mnuImage_Copy->setEnabled(t.btnCopy->isEnabled());
    a.mnuImage_Paste->setEnabled(t.btnPaste->isEnabled());
    a.mnuImage_CopyToClipboard->setEnabled(b.QvPreview1->Image() != nullptr);
    a.mnuImage_CopyTo->menuAction()->setEnabled(t.btnDelete->isEnabled());
    a.mnuImage_MoveTo->menuAction()->setEnabled(t.btnDelete->isEnabled());
    a.mnuImage_Delete->setEnabled(t.btnDelete->isEnabled());
    a.mnuImage_Rename->setEnabled(t.btnRename->isEnabled());
    a.mnuImage_GroupRename->setEnabled(t.btnSend->isEnabled());
    a.mnuImage_GroupKeyword->setEnabled(allImages && !b.MetaLoading);
    a.mnuImage_Wallpaper->setEnabled(t.btnEditor->isEnabled());
    a.mnuImage_Send->setEnabled(t.btnSend->isEnabled());
    a.mnuImage_Print->setEnabled(t.btnPrint->isEnabled());
    a.mnuImage_Properties->setEnabled(t.btnProperties->isEnabled());
}

void TBrowserNavigation::BrowserPopupOpening()
{
    const TBrowserActions &a = b.actions;
    const TBrowserToolbars &t = b.toolbars;
    const bool none = b.ListView1->SelectedCount() == 0;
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
        a.popBrowser_CopyToClipboard->setEnabled(true);
    }
    a.popBrowser_Cut->setEnabled(t.btnCut->isEnabled());
    a.popBrowser_Copy->setEnabled(t.btnCopy->isEnabled());
    a.popBrowser_Paste->setEnabled(t.btnPaste->isEnabled());
    a.popBrowser_SlideShow->setEnabled(t.btnSlideShow->isEnabled());
    a.popBrowser_Sorter->setChecked(t.btnSorter->isChecked());
    a.popBrowser_FileListItem->setVisible(!b.FullView);
    a.popBrowser_Wallpaper->setEnabled(t.btnEditor->isEnabled());
    b.ListCommands->CheckViewItems();
}
