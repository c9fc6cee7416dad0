#pragma once

#include "browser/BrowserActions.h"
#include "browser/BrowserToolbars.h"
#include "filesys/FSItem.h"
#include "filesys/KeywordSet.h"

#include <QString>
#include <QStringList>

#include <memory>

class QMimeData;
class QWidget;
class TDirTreeView;
class TQvListView;
class TQvMetaList;
class TQvPreview;
class TCdPlayer;
class TQvTreeNode;
struct TQvSortOrder;

// The browser's private messages, handled as queued calls.
enum TBrowserMessage : int {
    wmUserRefreshList = 1124,
    wmUserTreeDropMenu = 1127,
    wmUserExitApp = 1128,
    wmUserLoadNext = 1129,
    wmUserListDropMenu = 1130,
};

// Whether the item is a picture: what the image commands act on.
inline bool IsImageItem(IFSItem *item) { return ItemAttributes(item, faImage) != 0; }

// What several command groups read and change. The window owns it; a group
// reaches it only through its context.
struct TBrowserState {
    // The folder the list shows; cleared when its node leaves the tree.
    TQvTreeNode *CurrentNode = nullptr;
    int SortKey = 0;
    bool SortForward = true;
    // The last search (0 none, 1 name, 2 keywords, 3 description) for Find Next.
    int FindMode = 0;
    QString FindText;
    TKeywordSet FindKeywords;
    // The picture the preview waits for; the loader takes it before any record.
    QString PendingPreviewPath;
    bool LoaderBusy = false;
    bool MetaLoading = false;
    bool SelectionRefreshPosted = false;
    // The sorter's full view: the preview in the list's place.
    bool FullView = false;
    // A file command runs: the loader waits.
    bool FileOpInProgress = false;
    // The program's clipboard: the paths and their TClipboardMode.
    QStringList ClipboardPaths;
    int ClipboardMode = 0;
    // Shared with a metadata load in flight, which may outlive the window.
    std::shared_ptr<TQvMetaList> MetaList;
};

// All a command group of the browser may use: the window's views, its menus
// and bars, the status line, the shared state, the list's painting guard and
// the few requests that another group carries out. A group is built with a
// context and nothing else; the window implements it and routes each request
// to the group that does the work, so no group knows another.
class IBrowserContext {
public:
    // ---- the window and its views
    // The window itself: the parent of dialogs and of the groups, and the
    // caller the loaders report to.
    virtual QWidget *Window() = 0;
    virtual TQvListView *List() = 0;
    virtual TDirTreeView *Tree() = 0;
    virtual TQvPreview *PreviewControl() = 0;
    // The panes the preview control moves between for the full view: its own
    // under the tree, and the list's.
    virtual QWidget *PreviewPane() = 0;
    virtual QWidget *ListPane() = 0;
    virtual TBrowserActions &Actions() = 0;
    virtual TBrowserToolbars &Toolbars() = 0;
    // The preview control is shown (in its pane or in full view).
    virtual bool PreviewVisible() const = 0;
    // False while the window is built or taken down: the groups are not all there.
    virtual bool CommandsReady() const = 0;
    // Until the window is first shown (drives reopened at start say nothing).
    virtual bool FirstShowPending() const = 0;

    // ---- state
    virtual TBrowserState &State() = 0;

    // ---- the status line: panel 0 counts, 1 the item's name, 2 the folder.
    virtual void SetStatusPanel(int panel, const QString &text) = 0;

    // ---- guards around list changes (nested; see also CommandGuards.h)
    virtual void SuspendListPainting() = 0;
    virtual void ResumeListPainting(const char *caller) = 0;
    virtual void PostBrowserMessage(int message) = 0;
    // The list now shows `path` (a change of folder or a refresh).
    virtual void NotifyFolderListed(const QString &path) = 0;

    // ---- requests another group carries out
    // The loader.
    virtual void PumpLoader() = 0;
    virtual void ForgetLoads() = 0;
    // The list's order and view.
    virtual void SortList() = 0;
    virtual TQvSortOrder ListOrder() const = 0;
    virtual void ApplyListView(int value) = 0;
    virtual void CheckViewItems() = 0;
    // The preview's full view.
    virtual void LeaveFullView() = 0;
    // Navigation.
    virtual void ShowFolder(const QString &path) = 0;
    // The same, and the list shows the folder before this returns.
    virtual void ListFolderNow(const QString &path) = 0;
    virtual void ShowFile(const QString &path) = 0;
    virtual void QueuePreview() = 0;
    virtual bool AnyImageListed() const = 0;
    virtual bool EnableSorterButtons() = 0;
    virtual void SelectFirstImage() = 0;
    virtual void NextImage() = 0;
    virtual void BrowserPopupOpening() = 0;
    // The selected pictures in the viewer.
    virtual void ViewPictures() = 0;
    // A slide show of settings set `set` from the selection or the whole
    // list; `singleImage`: paused on the selected picture (the viewer).
    virtual void StartSlideShow(int set, bool fromSelection, bool singleImage) = 0;
    // A picture dropped from another program: the paused show on it.
    virtual void ViewDroppedPicture(const QString &path) = 0;
    // A drag of the selection from the full view.
    virtual void StartPreviewDrag() = 0;
    // File commands: the selection (of the view with the focus), and what a
    // drop asks for.
    virtual QStringList SelectedPaths() = 0;
    virtual bool CopySelectionTo(const QString &folder) = 0;
    virtual bool MoveSelectionTo(const QString &folder) = 0;
    virtual bool DropListItems(const QStringList &sources, const QString &folder, bool copy) = 0;
    virtual bool DropOutsideFiles(const QStringList &sources, const QString &folder, bool move) = 0;
    virtual bool DropTreeFolder(const QString &folderPath, const QString &targetFolder, bool copy) = 0;
    // A drag of the window's selected items (from the list or the preview,
    // not a folder of the tree).
    virtual bool IsSelectionDrag(const QMimeData *) { return false; }
    // A container file of the list opened as a stealth drive.
    virtual void OpenStealthFile(const QString &containerPath) = 0;
    // One file deleted as the Delete command does (with its confirmation),
    // without result messages: the slide show's delete.
    virtual bool DeleteOnePath(const QString &path) = 0;
    // The settings changed (the preferences): the window reads them again.
    virtual void ApplyPreferences() = 0;
    // A group rename: the pairs renamed as one checked batch, one undo.
    virtual bool RenameGroup(const QStringList &oldPaths, const QStringList &newPaths) = 0;
    // The audio-CD player of the CD toolbar (the slide show carries its
    // controls, the boss key pauses it); none where the window has no player.
    virtual TCdPlayer *CdPlayer() { return nullptr; }

protected:
    ~IBrowserContext() = default;
};
