#pragma once

#include "filesys/FSItem.h"
#include "filesys/KeywordSet.h"
#include "services/Preferences.h"
#include "browser/BrowserActions.h"
#include "browser/BrowserToolbars.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QSplitter;
class QTimer;
class TBrowserDragDrop;
class TBrowserFileCommands;
class TBrowserListCommands;
class TBrowserLoader;
class TBrowserNavigation;
class TBrowserPreview;
class TPictureCommands;
class TDirTreeView;
class TQvListView;
class TQvMetaList;
class TQvPreview;
class TQvTreeNode;
class TTrayIcon;

// The browser's private messages, handled as queued calls.
enum TBrowserMessage : int {
    wmUserRefreshList = 1124,
    wmUserTreeDropMenu = 1127,
    wmUserExitApp = 1128,
    wmUserLoadNext = 1129,
    wmUserListDropMenu = 1130,
};

// Where the window opens when no place of it is stored: three quarters of
// the screen's free area each way (never below `minimum`), centred.
QRect FirstStartGeometry(const QRect &available, const QSize &minimum);

// The main window: the folder tree with the preview pane under it, the file
// list, the toolbars, menus and status bar. It owns the state every browser
// command shares and coordinates: the command groups (navigation, loader,
// list commands) gather arguments from the tree, list and settings and call
// the engine.
class TfrmBrowser : public QMainWindow, private IBrowserPreferencesListener {
    Q_OBJECT
public:
    explicit TfrmBrowser(QWidget *parent = nullptr);
    ~TfrmBrowser() override;

    static TfrmBrowser *Instance();

    // ---- status bar
    // The transient fourth panel; an empty text removes it at once.
    void SetStatusMessage(const QString &text);
    QString StatusMessage() const { return m_statusMessage; }
    int StatusPanelCount() const;
    QString StatusPanelText(int panel) const;

    // Brings the window forward (a second start asked for it).
    void ComeToFront();
    // A second start's folder (opened) or picture (its folder opened and the
    // picture selected).
    void OpenFromOtherStart(const QString &path, bool isFile);

    // ---- private messages
    void PostBrowserMessage(int message);

    // ---- painting of the list (nested)
    void SuspendListPainting();
    void ResumeListPainting(const char *caller);

    // ---- the start folder: "Start Folder" or "Default Start Folder" when
    // it is a folder, else the user's home folder.
    static QString StartFolder();

    // ---- toolbars and panes
    void SetToolbarVisible(QToolBar *bar, bool visible);
    void SetStatusBarVisible(bool visible);
    // Text labels on the main, image and sorter bars.
    void SetTextLabels(bool on);
    bool TextLabels() const;
    // Shows or hides the preview pane under the tree (the Preview button).
    void SetPreviewVisible(bool visible);
    bool PreviewVisible() const;

    // ---- components
    TBrowserActions actions;
    TBrowserToolbars toolbars;
    QWidget *pnlPreview = nullptr;
    TDirTreeView *TreeView1 = nullptr;
    QSplitter *splHoriz = nullptr;
    QFrame *pnlOnlyPreview = nullptr;
    TQvPreview *QvPreview1 = nullptr;
    QSplitter *splVertical = nullptr;
    QWidget *pnlFileList = nullptr;
    TQvListView *ListView1 = nullptr;
    QLabel *stbPanel0 = nullptr;
    QLabel *stbPanel1 = nullptr;
    QLabel *stbPanel2 = nullptr;
    QTimer *tmrStatus = nullptr;
    QTimer *tmrTreeviewChanged = nullptr;
    TTrayIcon *Tray = nullptr;

    // ---- command groups
    TBrowserNavigation *Navigation = nullptr;
    TBrowserLoader *Loader = nullptr;
    TBrowserListCommands *ListCommands = nullptr;
    TBrowserPreview *Preview = nullptr;
    TPictureCommands *PictureCommands = nullptr;
    TBrowserFileCommands *FileCommands = nullptr;
    TBrowserDragDrop *DragDrop = nullptr;

    // ---- shared state
    bool FirstShow = true;
    bool QuietExit = false;
    QString LastStatusMessage = QStringLiteral("No Message");
    // Shared with a metadata load in flight, which may outlive the window.
    std::shared_ptr<TQvMetaList> MetaList;
    TQvTreeNode *CurrentNode = nullptr;
    int SortKey = 0;
    bool SortForward = true;
    int FindMode = 0;
    QString FindText;
    TKeywordSet FindKeywords;
    QString PendingPreviewPath;
    bool LoaderBusy = false;
    bool MetaLoading = false;
    TIntf<IFSItem> PendingMetaItem;
    bool SelectionRefreshPosted = false;
    bool FullView = false;
    bool FileOpInProgress = false;
    QStringList ClipboardPaths;
    int ClipboardMode = 0;

signals:
    // The list was filled with the folder (a change of folder or a refresh).
    void FolderListed(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BrowserPreferencesChanged(TBrowserPreferences &prefs, int changeMask) override;

    void CreateComponents();
    void ConnectCommands();
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void RestoreWindowState();
    void SaveWindowState();
    void HandleBrowserMessage(int message);
    void tmrStatusTimer();
    void ApplyListLook();

    // Menus that check their items when they open.
    void ShowMenuOpening();
    void ToolbarsPopupOpening();
    void SyncBarChecks();
    void HelpMenuOpening();
    void FolderMenuOpening();
    void ImageMenuOpening();
    void PreviewQualityChosen(int quality);
    void PreviewStyleChosen(TImageStretch style);

    QLabel *m_panel3 = nullptr;
    QString m_statusMessage;
    bool m_loadNextPosted = false;
    bool m_destroyed = false;
    bool m_listenerRegistered = false;
    int m_listPaintSuspended = 0;
};
