#pragma once

#include "services/Preferences.h"
#include "browser/BrowserActions.h"
#include "browser/BrowserContext.h"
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
class TStealthCommands;
class TSlideShowCommands;
class TCdCommands;
class TDirTreeView;
class TQvListView;
class TQvPreview;
class TQvTreeNode;
class TTrayIcon;

// Where the window opens when no place of it is stored: three quarters of
// the screen's free area each way (never below `minimum`), centred.
QRect FirstStartGeometry(const QRect &available, const QSize &minimum);

// The main window: the folder tree with the preview pane under it, the file
// list, the toolbars, menus and status bar. A thin coordinator: it builds the
// widgets and the command groups, owns the state they share and is their
// context (IBrowserContext), routing each group's request to the group that
// carries it out. The groups gather arguments from the views and settings and
// call the engine.
class TfrmBrowser : public QMainWindow, private IBrowserContext, private IBrowserPreferencesListener {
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
    // The last text of the fourth panel (the status bar's popup shows it).
    QString LastStatusMessage() const { return m_lastStatusMessage; }

    // Brings the window forward (a second start asked for it).
    void ComeToFront();
    // A second start's folder (opened) or picture (its folder opened and the
    // picture selected).
    void OpenFromOtherStart(const QString &path, bool isFile);

    // ---- private messages
    void PostBrowserMessage(int message) override;

    // ---- painting of the list (nested)
    void SuspendListPainting() override;
    void ResumeListPainting(const char *caller) override;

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
    bool PreviewVisible() const override;

    // ---- what tests and diagnostics look at: the views, the command
    // groups and the context the groups see.
    TQvListView *List() override { return ListView1; }
    TDirTreeView *Tree() override { return TreeView1; }
    TQvPreview *PreviewControl() override { return QvPreview1; }
    TBrowserActions &Actions() override { return actions; }
    TBrowserToolbars &Toolbars() override { return toolbars; }
    IBrowserContext &Context() { return *this; }
    TBrowserNavigation *Navigation() const { return m_navigation; }
    TBrowserLoader *Loader() const { return m_loader; }
    TBrowserListCommands *ListCommands() const { return m_listCommands; }
    TBrowserPreview *Preview() const { return m_preview; }
    TPictureCommands *PictureCommands() const { return m_pictureCommands; }
    TBrowserFileCommands *FileCommands() const { return m_fileCommands; }
    TBrowserDragDrop *DragDrop() const { return m_dragDrop; }
    TSlideShowCommands *SlideShowCommands() const { return m_slideShowCommands; }
    // The slide-show starts of the command line ("/v", "/s", "-0" … "-9");
    // true when a show is on screen and the browser is to stay hidden.
    bool StartFromSwitch(int kind, const QString &path, int settingsSet);
    QTimer *StatusTimer() const { return tmrStatus; }
    TTrayIcon *TrayIcon() const { return Tray; }
    QSplitter *PreviewSplitter() const { return splHoriz; }
    // Until the window is first shown.
    bool FirstShowPending() const override { return FirstShow; }
    TStealthCommands *StealthCommands() const { return m_stealth; }
    // Reopens the drives that were open at the last exit; called once by
    // the start-up code after the window is made.
    void LoadStealthDrives();

signals:
    // The list was filled with the folder (a change of folder or a refresh).
    void FolderListed(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ---- IBrowserContext (List, Tree, PreviewControl, Actions and Toolbars
    // above, public for tests)
    QWidget *Window() override { return this; }
    QWidget *PreviewPane() override;
    QWidget *ListPane() override { return pnlFileList; }
    bool CommandsReady() const override;
    TBrowserState &State() override { return m_state; }
    void SetStatusPanel(int panel, const QString &text) override;
    void NotifyFolderListed(const QString &path) override;
    void PumpLoader() override;
    void ForgetLoads() override;
    void SortList() override;
    TQvSortOrder ListOrder() const override;
    void ApplyListView(int value) override;
    void CheckViewItems() override;
    void LeaveFullView() override;
    void ShowFolder(const QString &path) override;
    void ShowFile(const QString &path) override;
    void ListFolderNow(const QString &path) override;
    void StartSlideShow(int set, bool fromSelection, bool singleImage) override;
    void ApplyPreferences() override;
    void ViewDroppedPicture(const QString &path) override;
    void QueuePreview() override;
    bool AnyImageListed() const override;
    bool EnableSorterButtons() override;
    void SelectFirstImage() override;
    void NextImage() override;
    void BrowserPopupOpening() override;
    void ViewPictures() override;
    void StartPreviewDrag() override;
    QStringList SelectedPaths() override;
    bool CopySelectionTo(const QString &folder) override;
    bool MoveSelectionTo(const QString &folder) override;
    bool DropListItems(const QStringList &sources, const QString &folder, bool copy) override;
    bool DropOutsideFiles(const QStringList &sources, const QString &folder, bool move) override;
    bool DropTreeFolder(const QString &folderPath, const QString &targetFolder, bool copy) override;
    bool IsSelectionDrag(const QMimeData *data) override;
    void OpenStealthFile(const QString &containerPath) override;
    bool DeleteOnePath(const QString &path) override;
    bool RenameGroup(const QStringList &oldPaths, const QStringList &newPaths) override;
    TCdPlayer *CdPlayer() override;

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
    TTrayIcon *Tray = nullptr;

    // ---- command groups, each built with the context
    TBrowserNavigation *m_navigation = nullptr;
    TBrowserLoader *m_loader = nullptr;
    TBrowserListCommands *m_listCommands = nullptr;
    TBrowserPreview *m_preview = nullptr;
    TPictureCommands *m_pictureCommands = nullptr;
    TBrowserFileCommands *m_fileCommands = nullptr;
    TBrowserDragDrop *m_dragDrop = nullptr;
    TStealthCommands *m_stealth = nullptr;
    TSlideShowCommands *m_slideShowCommands = nullptr;
    TCdCommands *m_cd = nullptr;

    // ---- state: the groups' through the context, the window's own
    TBrowserState m_state;
    bool FirstShow = true;
    bool QuietExit = false;
    QString m_lastStatusMessage = QStringLiteral("No Message");
    QLabel *m_panel3 = nullptr;
    QString m_statusMessage;
    bool m_loadNextPosted = false;
    bool m_destroyed = false;
    bool m_listenerRegistered = false;
    int m_listPaintSuspended = 0;
};
