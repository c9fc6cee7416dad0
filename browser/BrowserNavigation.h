#pragma once

#include "browser/BrowserContext.h"
#include <QObject>
#include <QString>

#include <functional>

class IFSItem;
class QTimer;
class TQvTreeNode;

// Folder navigation of the browser: the tree's change sequence with its
// debounce, filling the list, Refresh, going to a folder, the selection
// refresh with the status texts and the button sets, moving through the
// images, the tree's expand and collapse commands, Enter, double click and
// Backspace, and the enabling of the folder menus.
class TBrowserNavigation : public QObject {
    Q_OBJECT
public:
    explicit TBrowserNavigation(IBrowserContext &context);

    // Selects the folder's node in the tree (expanding down to it); the
    // tree's delayed change notification then starts the change sequence.
    // Errors of the tree (no such folder) reach the caller.
    void GoToFolder(const QString &path);
    // Goes to the file's folder at once and selects the file in the list: by
    // its exact name, else by one that differs only in case.
    void ShowFile(const QString &path);
    // The body of the tree-change timer: lists the selected node's folder
    // when it differs from the current one (always with `force`, for Refresh).
    void TreeChangeWork(bool force);
    // "&Refresh" (F5): the folder listed again, and the texts of its
    // pictures' records read again.
    void Refresh();

    // The queued selection refresh: status panels, button sets, preview.
    void SelectionRefresh();
    // Loads the one selected picture into the preview (a non-picture clears it).
    void QueuePreview();

    // Whether any listed item is a picture.
    bool AnyImageListed() const;
    // Slide Show on; First, Previous, Next and Last while a picture is listed.
    // Returns whether one is.
    bool EnableSorterButtons();

    void SelectFirstImage();
    void SelectLastImage();
    void NextImage();
    void PreviousImage();

    void ExpandNode();
    void CollapseNode();
    void CollapseAll();
    // Enter or double click on a list item.
    void ActivateItem(int index);
    // Backspace: the parent of the tree's selected node.
    void GoToParent();

    void FolderMenuOpening();
    void ImageMenuOpening();
    void BrowserPopupOpening();
    void DirectoryPopupOpening();

    // Whether the system has a printer, for the Print button; tests replace it.
    static std::function<bool()> HasPrinter;


protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ReloadListedTexts(IFSItem *folder);
    void TreeChanged(TQvTreeNode *node);
    void TreeFocused();
    void ListSelectionChanged();
    // The change sequence; `reloaded` is a folder read from the disk just
    // before. True when the folder was listed and the loader pumped.
    bool TreeChangeWork(bool force, const IFSItem *reloaded);
    void FillList(IFSItem *folder, const IFSItem *reloaded);
    void UpdateSorterButtons();
    // The Image menu's items, `allImages` telling whether the selection is
    // pictures only.
    void EnableImageMenu(bool allImages);
    void SelectAndShow(int index);
    int NextImageIndex(int from, int step) const;
    void LaunchFile(IFSItem *item);
    bool CurrentFolderIsStealth() const;
    QString CurrentFolderDisplayPath() const;

    IBrowserContext &m_ctx;
    bool m_treeChangeDetached = false;
    // The tree's selection settles before its folder is listed.
    QTimer *m_tmrTreeviewChanged = nullptr;
};
