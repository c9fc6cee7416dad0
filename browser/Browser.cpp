/*
 * The program's main browser window: it lays out the folder tree above the preview pane beside the
 * file list, adds a status bar, a tray icon and a message timer, then hands most work to
 * command-group objects that each take the window as their context. The constructor mounts the
 * file system, builds the widgets and the groups, wires menus and toolbars, installs the global
 * status and error handlers, and runs FormCreate; the first show runs FormShow. Closing stores the
 * start folder, and destruction runs FormDestroy to save settings before deleting the groups, then
 * the views, then releasing the file system. Most context methods forward to a group only while
 * its pointer is set, so calls made during building or teardown do nothing. Private messages are
 * queued calls to HandleBrowserMessage, so their work runs after the current event has been
 * handled.
 */
#include "browser/Browser.h"

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "pictures/Keywords.h"
#include "pictures/QvMeta.h"
#include "services/ErrorLog.h"
#include "base/Exceptions.h"
#include "services/Help.h"
#include "pictures/MetaManager.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/BrowserDragDrop.h"
#include "browser/BrowserFileCommands.h"
#include "widgets/BrowserIcons.h"
#include "browser/BrowserListCommands.h"
#include "browser/BrowserLoader.h"
#include "browser/BrowserNavigation.h"
#include "browser/BrowserPreview.h"
#include "browser/CommandGuards.h"
#include "browser/PictureCommands.h"
#include "browser/PreferencesCommands.h"
#include "browser/MailCommands.h"
#include "browser/CdCommands.h"
#include "browser/PrintCommands.h"
#include "browser/PropertiesCommands.h"
#include "browser/GroupCommands.h"
#include "browser/FavoriteCommands.h"
#include "browser/HelpWindowCommands.h"
#include "browser/BossKey.h"
#include "browser/SlideShowKeys.h"
#include "browser/StealthCommands.h"
#include "browser/SlideShowCommands.h"
#include "base/CommandLine.h"
#include "widgets/DirTreeView.h"
#include "widgets/StoredDisplayValues.h"
#include "widgets/QvListView.h"
#include "widgets/ToolTipPlacer.h"
#include "browser/TrayIcon.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/ExceptionDialog.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"
#include "pictures/QvImage.h"
#include "widgets/QvPreview.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <array>

namespace {

// The one live browser, returned by Instance(); set in the constructor and cleared by the
// destructor only while it still points at that window.
TfrmBrowser *g_browser = nullptr;

// The maker's home page: "General" "Home Page", so a packager or a user can
// point it elsewhere.
constexpr const char *kGlimoraHomePage = "https://glimora.example/";

// The setting is read on each call, so a changed "Home Page" value is used on the next click.
void OpenHomePage()
{
    OpenWebPage(ReadSettingString(QStringLiteral("General"), QStringLiteral("Home Page"),
                                  QString::fromLatin1(kGlimoraHomePage)));
}

// Section keys handed with a value name to the Read/WriteSetting helpers.
const QString kBrowserKey = QStringLiteral("Browser\\");
const QString kFormStateKey = QStringLiteral("Browser\\Form State\\");
const QString kColumnKey = QStringLiteral("Browser\\Column\\");
const QString kGeneralKey = QStringLiteral("General\\");
// Default passed to integer reads, so RestoreWindowState can tell an absent value from a stored
// one; a stored value of exactly -9999 is therefore taken as absent.
constexpr qint32 kMissing = -9999;

// A toolbar with its item in File > Show, its item in the bars' popup and
// the setting that keeps it shown.
struct TBarPlace {
    QAction *menu;
    QAction *popup;
    QToolBar *bar;
    int option;
};

// Built fresh on each call from the current action and toolbar pointers, so it needs
// BuildBrowserActions and BuildBrowserToolbars to have run. Every loop over the bars uses this
// table, so a bar listed here gets its menu checks, show and hide, and saved option through all of
// them.
std::array<TBarPlace, 7> BarPlaces(const TBrowserActions &a, const TBrowserToolbars &t)
{
    return {{
        {a.mnuFile_Show_MainToolbar, a.popToolbars_Main, t.tbMain, bpShowMainToolbar},
        {a.mnuFile_Show_ImageToolbar, a.popToolbars_Image, t.tbImage, bpShowImageToolbar},
        {a.mnuFile_Show_SorterToolbar, a.popToolbars_Sorter, t.tbSorter, bpShowSorterToolbar},
        {a.mnuFile_Show_Favorites1, a.popToolbars_Favorites1, t.tbFavorites1, bpShowFavorites1Toolbar},
        {a.mnuFile_Show_Favorites2, a.popToolbars_Favorites2, t.tbFavorites2, bpShowFavorites2Toolbar},
        {a.mnuFile_Show_Favorites3, a.popToolbars_Favorites3, t.tbFavorites3, bpShowFavorites3Toolbar},
        {a.mnuFile_Show_CDPlayer, a.popToolbars_CDPlayer, t.tbCD, bpShowCDToolbar},
    }};
}

// Tool tips are switched off for the whole program by eating their events.
class TToolTipBlocker : public QObject {
public:
    using QObject::QObject;
    // Returning true for a ToolTip event stops it before it reaches its widget; every other event
    // passes on. Installed on the application, it sees the events of all objects.
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::ToolTip; }
};

} // namespace

// ================================================================= creation

TfrmBrowser::TfrmBrowser(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmBrowser"));
    // Set first, so Instance() already returns this window for the rest of construction.
    g_browser = this;
    // The tree registers with the registry, and the disk must be mounted
    // before the first folder is shown.
    TFileSystem::Acquire();
    TNSFileSystem::Create();

    // Must run before the groups and ConnectCommands, which are handed this window and wire the
    // actions, toolbars and widgets built here.
    CreateComponents();
    // The groups whose pointers are kept are the ones the window forwards to or deletes itself;
    // the others are only given the window as their context.
    m_navigation = new TBrowserNavigation(*this);
    m_loader = new TBrowserLoader(*this);
    m_listCommands = new TBrowserListCommands(*this);
    m_preview = new TBrowserPreview(*this);
    m_pictureCommands = new TPictureCommands(*this);
    new TPrintCommands(*this);
    new TPreferencesCommands(*this);
    new TPropertiesCommands(*this);
    new TGroupCommands(*this);
    new TBossKey(*this);
    new TSlideShowKeys(*this);
    new TMailCommands(*this);
    m_cd = new TCdCommands(*this);
    new TFavoriteCommands(*this);
    new THelpWindowCommands(*this);
    m_fileCommands = new TBrowserFileCommands(*this);
    m_dragDrop = new TBrowserDragDrop(*this);
    m_stealth = new TStealthCommands(*this);
    m_slideShowCommands = new TSlideShowCommands(*this);
    // After every group exists, because some slots it connects call m_preview and m_navigation.
    ConnectCommands();

    // Status text from anywhere in the program lands here: a non-empty message beeps with the
    // given kind and then shows in the fourth panel, while an empty one removes that panel without
    // a sound.
    SetStatusHandler([this](const QString &text, int beep) {
        if (!text.isEmpty())
            SoundBeep(beep);
        SetStatusMessage(text);
    });
    SetErrorReportHandler([this](const QString &module, const QString &error, const QString &cls) {
        // A list that the failed command left inside an update block paints again.
        ResumeListPainting("Error Report");
        // ResumeListPainting lifts one level of suspension and does nothing when none is active,
        // so a report that arrives with painting not suspended is harmless.
        TfrmException::Report(module, error, cls, this);
    });
    // Runs last, once the handlers are installed, so failures it reports reach the exception
    // dialog.
    FormCreate();
}

TfrmBrowser::~TfrmBrowser()
{
    // FormDestroy guards itself with m_destroyed, so the saving runs only once however often it is
    // reached.
    FormDestroy();
    // The list outlives the command groups by a moment; it calls none of them.
    ListView1->OnItemsChanged = nullptr;
    ListView1->OnMetaChange = nullptr;
    // Before the views they watch; a show may still hold items of a drive.
    delete m_slideShowCommands;
    // Each pointer is nulled after its delete so the forwarding methods, which test the pointer,
    // do nothing for the rest of teardown.
    m_slideShowCommands = nullptr;
    delete m_stealth;
    m_stealth = nullptr;
    delete m_dragDrop;
    delete m_fileCommands;
    m_dragDrop = nullptr;
    m_fileCommands = nullptr;
    delete m_listCommands;
    delete m_loader;
    delete m_navigation;
    m_listCommands = nullptr;
    m_loader = nullptr;
    m_navigation = nullptr;
    // Only while this window is still the registered one; otherwise the global handlers belong to
    // a later window and are left in place.
    if (g_browser == this) {
        g_browser = nullptr;
        SetStatusHandler(nullptr);
        SetErrorReportHandler(nullptr);
    }
    // The views go before the registry they listen to.
    delete takeCentralWidget();
    // Matches the Acquire at the start of the constructor.
    TFileSystem::Release();
}

// Null before the first window is built and after it is destroyed.
TfrmBrowser *TfrmBrowser::Instance() { return g_browser; }

// Three quarters of the available area in each direction, raised to the minimum but never beyond
// the screen, then centred. A 1920x1040 area with a 425x200 minimum gives 1440x780 whose centre
// matches the area's (959,519), so its top-left is (240,130); on a 500-pixel-wide area the width
// is max(425,375)=425, which still fits.
QRect FirstStartGeometry(const QRect &available, const QSize &minimum)
{
    const QSize size(qMin(available.width(), qMax(minimum.width(), available.width() * 3 / 4)),
                     qMin(available.height(), qMax(minimum.height(), available.height() * 3 / 4)));
    QRect r(QPoint(0, 0), size);
    r.moveCenter(available.center());
    return r;
}

void TfrmBrowser::CreateComponents()
{
    // Fallback size and hard minimum; RestoreWindowState later overrides the size, and
    // FirstStartGeometry keeps to this minimum unless the screen is smaller.
    resize(682, 452);
    setMinimumSize(425, 200);
    setWindowIcon(BrowserIcon(TBrowserGlyph::App));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    // Actions and toolbars come first, since the toolbars, the tray icon and ConnectCommands all
    // take them.
    BuildBrowserActions(actions, this);
    BuildBrowserToolbars(toolbars, this, actions);

    // Left: the tree above the preview pane; right: the file list.
    splVertical = new QSplitter(Qt::Horizontal, this);
    splVertical->setObjectName(QStringLiteral("splVertical"));
    splVertical->setHandleWidth(3);
    splVertical->setOpaqueResize(true);
    // With non-collapsible children and the panes' 30-pixel minimums, a splitter drag can shrink a
    // pane but never hide it.
    splVertical->setChildrenCollapsible(false);

    pnlPreview = new QWidget(splVertical);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    pnlPreview->setMinimumWidth(30);
    auto *previewLayout = new QVBoxLayout(pnlPreview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    splHoriz = new QSplitter(Qt::Vertical, pnlPreview);
    splHoriz->setObjectName(QStringLiteral("splHoriz"));
    splHoriz->setHandleWidth(3);
    splHoriz->setOpaqueResize(true);
    splHoriz->setChildrenCollapsible(false);
    previewLayout->addWidget(splHoriz);

    TreeView1 = new TDirTreeView(splHoriz);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->SetChangeDelay(50);
    TreeView1->setIndentation(19);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);

    pnlOnlyPreview = new QFrame(splHoriz);
    pnlOnlyPreview->setObjectName(QStringLiteral("pnlOnlyPreview"));
    pnlOnlyPreview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlOnlyPreview->setMinimumHeight(30);
    // Auto-filled black, so the space around the picture and the one-pixel margin inside the
    // sunken frame show black.
    pnlOnlyPreview->setAutoFillBackground(true);
    {
        QPalette pal = pnlOnlyPreview->palette();
        pal.setColor(QPalette::Window, Qt::black);
        pnlOnlyPreview->setPalette(pal);
    }
    auto *onlyLayout = new QVBoxLayout(pnlOnlyPreview);
    onlyLayout->setContentsMargins(1, 1, 1, 1);
    QvPreview1 = new TQvPreview(pnlOnlyPreview);
    QvPreview1->setObjectName(QStringLiteral("QvPreview1"));
    QvPreview1->setContextMenuPolicy(Qt::CustomContextMenu);
    onlyLayout->addWidget(QvPreview1);
    splHoriz->addWidget(TreeView1);
    splHoriz->addWidget(pnlOnlyPreview);
    // Extra height goes to the tree; the preview keeps its height as the window grows.
    splHoriz->setStretchFactor(0, 1);
    splHoriz->setStretchFactor(1, 0);
    // Starting heights; a stored "Horiz Splitter" value replaces them in RestoreWindowState.
    splHoriz->setSizes({300, 94});

    pnlFileList = new QWidget(splVertical);
    pnlFileList->setObjectName(QStringLiteral("pnlFileList"));
    auto *listLayout = new QVBoxLayout(pnlFileList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    ListView1 = new TQvListView(pnlFileList);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->SetMultiSelect(true);
    listLayout->addWidget(ListView1);

    splVertical->addWidget(pnlPreview);
    splVertical->addWidget(pnlFileList);
    // Extra width goes to the file list; the starting widths 257 + 425 add up to the form's 682.
    splVertical->setStretchFactor(0, 0);
    splVertical->setStretchFactor(1, 1);
    splVertical->setSizes({257, 425});
    setCentralWidget(splVertical);

    // Status bar: counts, name, folder; a fourth panel comes and goes.
    statusBar()->setObjectName(QStringLiteral("sbBrowser"));
    statusBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    stbPanel0 = new QLabel(this);
    stbPanel1 = new QLabel(this);
    stbPanel2 = new QLabel(this);
    stbPanel0->setObjectName(QStringLiteral("stbPanel0"));
    stbPanel1->setObjectName(QStringLiteral("stbPanel1"));
    stbPanel2->setObjectName(QStringLiteral("stbPanel2"));
    stbPanel0->setMinimumWidth(200);
    stbPanel1->setMinimumWidth(250);
    stbPanel2->setMinimumWidth(100);
    statusBar()->addWidget(stbPanel0);
    statusBar()->addWidget(stbPanel1);
    // Stretch 1 gives the folder panel the remaining width; the message panel added later in
    // SetStatusMessage takes stretch 2.
    statusBar()->addWidget(stbPanel2, 1);
    // Before any tip blocker, which then sees the tips first.
    qApp->installEventFilter(new TToolTipPlacer(this, statusBar()));

    tmrStatus = new QTimer(this);
    tmrStatus->setObjectName(QStringLiteral("tmrStatus"));
    tmrStatus->setSingleShot(true);
    // Single-shot five seconds: every new status message restarts it, and its timeout removes the
    // message panel.
    tmrStatus->setInterval(5000);
    connect(tmrStatus, &QTimer::timeout, this, &TfrmBrowser::tmrStatusTimer);
    Tray = new TTrayIcon(actions.popTray, this);

    // Keys of the list that the window handles itself (Backspace).
    for (QAbstractItemView *view : ListView1->findChildren<QAbstractItemView *>())
        view->installEventFilter(this);
}

void TfrmBrowser::ConnectCommands()
{
    TBrowserActions &a = actions;
    TBrowserToolbars &t = toolbars;

    // ---- File, Show: each item inverts its check mark and the bar follows.
    for (const TBarPlace &place : BarPlaces(a, t)) {
        for (QAction *act : {place.menu, place.popup}) {
            QToolBar *bar = place.bar;
            connect(act, &QAction::triggered, this, [this, bar](bool checked) {
                // checked is the clicked action's new state, and SetToolbarVisible also stores it
                // as the bar's option.
                Guarded("Show Toolbar", [&] { SetToolbarVisible(bar, checked); });
                SyncBarChecks();
            });
        }
    }
    // The status bar and the text labels follow the same twin pattern, but outside BarPlaces.
    for (QAction *act : {a.mnuFile_Show_StatusBar, a.popToolbars_StatusBar})
        connect(act, &QAction::triggered, this, [this](bool checked) {
            SetStatusBarVisible(checked);
            SyncBarChecks();
        });
    for (QAction *act : {a.mnuFile_Show_TextLabels, a.popToolbars_TextLabels})
        connect(act, &QAction::triggered, this, [this](bool checked) {
            SetTextLabels(checked);
            SyncBarChecks();
        });
    connect(a.mnuFile_Show, &QMenu::aboutToShow, this, &TfrmBrowser::ShowMenuOpening);
    connect(a.popToolbars, &QMenu::aboutToShow, this, &TfrmBrowser::ToolbarsPopupOpening);
    // Checks are recomputed on every opening, because quality and style can also change through
    // the preview popup and the preferences.
    connect(a.mnuFile, &QMenu::aboutToShow, this, [this] {
        actions.mnuFile_Show_TextLabels->setChecked(TextLabels());
        actions.mnuFile_DisplayPreview->setChecked(PreviewVisible());
        // The stealth submenus are disabled while they hold no items.
        actions.mnuFile_CloseStealth->menuAction()->setEnabled(!actions.mnuFile_CloseStealth->isEmpty());
        actions.mnuFile_RecentStealth->menuAction()->setEnabled(!actions.mnuFile_RecentStealth->isEmpty());
        const int q = Preferences().Browser->PreviewQuality;
        for (int i = 0; i < actions.mnuFile_Quality.size(); ++i)
            actions.mnuFile_Quality.at(i)->setChecked(i == q);
        // Five entries in File > Style order; the submenu must list no more than five items, in
        // this same order as kFileStyles below.
        static const TImageStretch kStyles[] = {isNone, isShrink, isEnlarge, isFill, isFit};
        for (int i = 0; i < actions.mnuFile_Style.size(); ++i)
            actions.mnuFile_Style.at(i)->setChecked(QvPreview1->Stretch() == kStyles[i]);
    });
    connect(a.mnuFile_Exit, &QAction::triggered, this, [this] { close(); });

    // ---- preview pane
    connect(t.btnPreview, &QAction::triggered, this, [this](bool down) { SetPreviewVisible(down); });
    // Both menu items trigger the toolbar button, so its toggle state leads and SetPreviewVisible
    // runs once, through the button's own handler.
    connect(a.mnuFile_DisplayPreview, &QAction::triggered, this, [this] { toolbars.btnPreview->trigger(); });
    connect(a.popPreview_ShowPreview, &QAction::triggered, this, [this] { toolbars.btnPreview->trigger(); });
    for (int i = 0; i < a.mnuFile_Quality.size(); ++i)
        connect(a.mnuFile_Quality.at(i), &QAction::triggered, this, [this, i] { PreviewQualityChosen(i); });
    for (int i = 0; i < a.popPreview_Quality.size(); ++i)
        connect(a.popPreview_Quality.at(i), &QAction::triggered, this, [this, i] { PreviewQualityChosen(i); });
    // The two menus list the same styles in different orders: File item 1 is shrink, popup item 1
    // is enlarge. Each table must match its menu's order, for both triggering and checking.
    static const TImageStretch kFileStyles[] = {isNone, isShrink, isEnlarge, isFill, isFit};
    static const TImageStretch kPopupStyles[] = {isNone, isEnlarge, isShrink, isFit, isFill};
    for (int i = 0; i < a.mnuFile_Style.size(); ++i)
        connect(a.mnuFile_Style.at(i), &QAction::triggered, this, [this, i] { PreviewStyleChosen(kFileStyles[i]); });
    for (int i = 0; i < a.popPreview_Style.size(); ++i)
        connect(a.popPreview_Style.at(i), &QAction::triggered, this, [this, i] { PreviewStyleChosen(kPopupStyles[i]); });
    // Each zoom item's data is a percentage: 150 sets 1.5. The popup check compares the rounded
    // zoom times 100, so a zoom of 1.499 checks the 150 item.
    for (QAction *zoom : a.popPreview_Zoom)
        connect(zoom, &QAction::triggered, this, [this, zoom] { QvPreview1->SetZoom(zoom->data().toInt() / 100.0); });
    connect(a.popPreview, &QMenu::aboutToShow, this, [this] {
        actions.popPreview_ShowPreview->setChecked(PreviewVisible());
        const int q = Preferences().Browser->PreviewQuality;
        for (int i = 0; i < actions.popPreview_Quality.size(); ++i)
            actions.popPreview_Quality.at(i)->setChecked(i == q);
        for (int i = 0; i < actions.popPreview_Style.size(); ++i)
            actions.popPreview_Style.at(i)->setChecked(QvPreview1->Stretch() == kPopupStyles[i]);
        for (QAction *zoom : actions.popPreview_Zoom)
            zoom->setChecked(qRound(QvPreview1->Zoom() * 100) == zoom->data().toInt());
    });
    // The preview's right-click menu is built by the preview group.
    connect(QvPreview1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_preview->ContextMenu(pos); });

    // Full view, panning and the keypad zoom: TBrowserPreview.

    // ---- status bar and tray
    connect(statusBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { actions.popStatusBar->popup(statusBar()->mapToGlobal(pos)); });
    // Shows the last message even after the timer cleared the panel; it reads "No Message" until
    // one has been posted.
    connect(a.popStatusBar_ViewLast, &QAction::triggered, this, [this] { ShowInfo(m_lastStatusMessage); });
    connect(a.popTray_Exit, &QAction::triggered, this, [this] { close(); });
    // While the boss key hides the program, the boss key group brings it back.
    connect(Tray, &TTrayIcon::Activated, this, [this] {
        // Brings the window forward only while the tray's Tag is 0; with any other Tag this
        // handler leaves the click alone.
        if (Tray->Tag() == 0)
            ComeToFront();
    });

    // ---- help
    connect(a.mnuHelp, &QMenu::aboutToShow, this, &TfrmBrowser::HelpMenuOpening);
    connect(a.mnuHelp_GettingStarted, &QAction::triggered, this, [] { ShowHelpTopic(HelpTopic::GettingStarted); });
    connect(a.mnuHelp_Contents, &QAction::triggered, this, [] { ShowHelpSearch(); });
    connect(a.mnuHelp_WhatIs, &QAction::triggered, this, [] { ShowHelpTopic(HelpTopic::Introduction); });
    connect(a.mnuHelp_KeyboardShortcuts, &QAction::triggered, this, [] { ShowHelpTopic(HelpTopic::KeyboardShortcuts); });
    connect(a.mnuHelp_Support, &QAction::triggered, this, [] { ShowHelpTopic(HelpTopic::Support); });
    connect(a.mnuHelp_HomePage, &QAction::triggered, this, [] { OpenHomePage(); });
    connect(t.btnHomepage, &QAction::triggered, this, [] { OpenHomePage(); });
    connect(t.btnContentsAndIndex, &QAction::triggered, this, [] { ShowHelpSearch(); });
    // The popup help items are looked up by object name in the action set rather than held as
    // members.
    connect(a.Action(QStringLiteral("popHelp_GettingStarted")), &QAction::triggered, this, [] { ShowHelpTopic(HelpTopic::GettingStarted); });
    connect(a.Action(QStringLiteral("popHelp_Contents")), &QAction::triggered, this, [] { ShowHelpSearch(); });
    connect(a.Action(QStringLiteral("popHelp_WhatIs")), &QAction::triggered, this, [] { ShowHelpTopic(HelpTopic::Introduction); });
    connect(a.Action(QStringLiteral("popHelp_KeyboardShortcuts")), &QAction::triggered, this, [] { ShowHelpTopic(HelpTopic::KeyboardShortcuts); });
    connect(a.popHelp, &QMenu::aboutToShow, this, [this] {
        actions.Action(QStringLiteral("popHelp_WhatIs"))->setText(QStringLiteral("&What Is Glimora..."));
    });

    // ---- other menus that check or enable their items on opening
    connect(a.mnuFolder, &QMenu::aboutToShow, this, &TfrmBrowser::FolderMenuOpening);
    connect(a.mnuImage, &QMenu::aboutToShow, this, &TfrmBrowser::ImageMenuOpening);
    // Compacts only when a metadata manager exists; without one the item does nothing.
    connect(a.mnuTools_CompactDatabase, &QAction::triggered, this, [] {
        Guarded("Compact Database", [] {
            if (TMetaManager *m = MetaManager())
                m->Compact();
        });
    });
}

void TfrmBrowser::FormCreate()
{
    try {
        // 2: every items-changed notice of the list runs the loader pump.
        ListView1->OnItemsChanged = [this] {
            if (!m_loadNextPosted) {
                m_loadNextPosted = true;
                PostBrowserMessage(wmUserLoadNext);
            }
        };
        // 8: tool tips.
        if (!Preferences().General->Option(gpShowToolTips))
            qApp->installEventFilter(new TToolTipBlocker(this));
        // 10: the preview pane.
        SetPreviewVisible(Preferences().Browser->Option(bpShowPreview));
        // 11: the type filter.
        m_listCommands->ApplyTypeFilterFromFlags();
        m_listCommands->ApplyShowHiddenFromSetting();
        // 12: keyword names.
        LoadKeywords();
        // 14: the settings listener.
        Preferences().Browser->AddListener(this);
        // Tells FormDestroy to remove the listener; if an earlier step throws, it stays false and
        // that removal is skipped.
        m_listenerRegistered = true;
        // 15 - 17
        RestoreWindowState();
        // 18: toolbar places and the tray's tip.
        toolbars.RestoreLayout(this);
        // The same setting and default that ApplyPreferences reads for the tray hint.
        Tray->SetHint(ReadSettingString(kBrowserKey, QStringLiteral("Tray Icon Hint"), QStringLiteral("Raviriv Uraruzo")));
        // 19: the general font.
        ApplyGeneralFont(this);
        statusBar()->setFont(font());
        // 20: favourites, sorting, the list's look, the metadata list and the CD bar.
        toolbars.LoadFavorites();
        // Sorting starts at key 0, forward, on each start rather than from a setting.
        m_state.SortKey = 0;
        m_state.SortForward = true;
        ApplyListLook();
        // After ApplyListLook, so the thumbnail size just applied from the preferences is the one
        // used.
        m_state.MetaList = std::make_shared<TQvMetaList>(ListView1->ThumbnailWidth(), ListView1->ThumbnailHeight());
        toolbars.SetCDTimerVisible(ReadSettingBool(kGeneralKey, QStringLiteral("CD Show Timer"), false));
        toolbars.SetCDControlsVisible(ReadSettingBool(kGeneralKey, QStringLiteral("CD Show Controls"), true), false);
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Form Create"), e);
    }
    // A throw anywhere above skips the rest of the steps, yet the metadata list always exists
    // afterwards, since BrowserPreferencesChanged uses it without a check.
    if (!m_state.MetaList)
        m_state.MetaList = std::make_shared<TQvMetaList>(ListView1->ThumbnailWidth(), ListView1->ThumbnailHeight());
}

// Shared by FormCreate, preference changes and ApplyPreferences; the border colour falls back to
// the palette's highlight.
void TfrmBrowser::ApplyListLook()
{
    const TBrowserPreferences &b = *Preferences().Browser;
    ListView1->ApplyPreferences(b);
    ListView1->SetBorderColor(ColorFromSetting(b.BorderColor(), palette().color(QPalette::Highlight)));
    ListView1->SetShowThumbnailCaptions(Preferences().General->Option(gpShowNameWithThumbnail));
}

// A stored maximized state wins over stored geometry. Otherwise position and size are restored
// only for the parts stored: with just Left=100 saved the window moves to (100, y()) and keeps its
// size; with none of the four saved it takes FirstStartGeometry.
void TfrmBrowser::RestoreWindowState()
{
    if (ReadSettingBool(kFormStateKey, QStringLiteral("Form Maximized"), false)) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        const qint32 top = ReadSettingInt(kFormStateKey, QStringLiteral("Top"), kMissing);
        const qint32 left = ReadSettingInt(kFormStateKey, QStringLiteral("Left"), kMissing);
        const qint32 width = ReadSettingInt(kFormStateKey, QStringLiteral("Width"), kMissing);
        const qint32 height = ReadSettingInt(kFormStateKey, QStringLiteral("Height"), kMissing);
        if (top != kMissing || left != kMissing)
            move(left != kMissing ? left : x(), top != kMissing ? top : y());
        if (width != kMissing || height != kMissing)
            resize(width != kMissing ? width : this->width(), height != kMissing ? height : this->height());
        if (top == kMissing && left == kMissing && width == kMissing && height == kMissing) {
            // First start: the form's small size leaves a large screen empty and
            // spills the main toolbar; take most of the screen instead.
            if (const QScreen *s = screen())
                setGeometry(FirstStartGeometry(s->availableGeometry(), minimumSize()));
        }
    }
    for (int c = 0; c < kQvListColumnCount; ++c)
        ListView1->SetColumnWidth(c, ReadSettingInt(kColumnKey, QStringLiteral("Column %1 Width").arg(c),
                                                    ListView1->DefaultColumnWidth(c)));
    const qint32 vertical = ReadSettingInt(kBrowserKey, QStringLiteral("Vertical Splitter"), kMissing);
    if (vertical != kMissing) {
        // Never under 30 pixels: a stored 10 becomes 30, and the list gets the rest of the window
        // width, at least 1.
        const int w = qMax(30, int(vertical));
        splVertical->setSizes({w, qMax(1, width() - w)});
    }
    const qint32 horiz = ReadSettingInt(kBrowserKey, QStringLiteral("Horiz Splitter"), kMissing);
    if (horiz != kMissing) {
        // The +2 undoes the -2 applied when saving: the default 94-pixel preview is saved as 92
        // and restored as 94, with the tree taking the rest of the window height.
        const int h = qMax(30, int(horiz) + 2);
        splHoriz->setSizes({qMax(1, height() - h), h});
    }
}

// Position and size are written only while not maximized, so the last normal geometry stays stored
// under a maximized state.
void TfrmBrowser::SaveWindowState()
{
    const bool maximized = isMaximized();
    WriteSettingBool(kFormStateKey, QStringLiteral("Form Maximized"), maximized);
    if (!maximized) {
        WriteSettingInt(kFormStateKey, QStringLiteral("Top"), y());
        WriteSettingInt(kFormStateKey, QStringLiteral("Left"), x());
        WriteSettingInt(kFormStateKey, QStringLiteral("Width"), width());
        WriteSettingInt(kFormStateKey, QStringLiteral("Height"), height());
    }
    for (int c = 0; c < kQvListColumnCount; ++c)
        WriteSettingInt(kColumnKey, QStringLiteral("Column %1 Width").arg(c), ListView1->ColumnWidth(c));
    // Falls back to the preview panel's width when the splitter reports no sizes.
    WriteSettingInt(kBrowserKey, QStringLiteral("Vertical Splitter"), splVertical->sizes().value(0, pnlPreview->width()));
    // Skipped while btnSorter is checked, so a sorter layout's pane heights are never stored.
    if (!toolbars.btnSorter->isChecked())
        WriteSettingInt(kBrowserKey, QStringLiteral("Horiz Splitter"), qMax(0, splHoriz->sizes().value(1, 0) - 2));
}

// =============================================================== first show

QString TfrmBrowser::StartFolder()
{
    const TGeneralPreferences &g = *Preferences().General;
    // The last folder when "start in last folder" is on, else the default; it is used only if it
    // is non-empty and the file system reports a folder there, otherwise the home folder is used.
    const QString candidate = g.Option(gpStartInLastFolder) ? g.StartFolder : g.DefaultStartFolder;
    TFileSystem *fs = TFileSystem::Instance();
    if (!candidate.isEmpty() && fs && fs->IsFolder(candidate))
        return candidate;
    // Where the original fell back to the system drive, the user's home folder.
    return Paths::HomeFolder();
}

void TfrmBrowser::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FirstShow makes FormShow run only on the first show; later shows, such as after a hide, skip
    // it.
    if (FirstShow) {
        FirstShow = false;
        FormShow();
    }
}

void TfrmBrowser::FormShow()
{
    const TBrowserPreferences &b = *Preferences().Browser;
    try {
        // 1: the start folder, else the home folder.
        try {
            // A failing start folder falls back to the home folder; if that also fails the error
            // is swallowed, nothing is listed and the rest of FormShow still runs.
            m_navigation->GoToFolder(StartFolder());
        } catch (const std::exception &) {
            try {
                m_navigation->GoToFolder(Paths::HomeFolder());
            } catch (const std::exception &) {
            }
        }
        m_loader->Pump();
        // 2: a display of 256 colours or fewer.
        const qint64 colors = ScreenColors();
        // Only a count from 2 to 256 gives the notice; larger depths and values below 2 do not.
        if (colors >= 2 && colors <= 256)
            ShowInfo(QStringLiteral("You are currently running in 256 colors or less.\r\rWe recommend that you switch "
                                    "your Windows display settings to 16 or 24-bit colors for best image quality."));
        // 3 - 5
        m_lastStatusMessage = QStringLiteral("No Message");
        SetTextLabels(ReadSettingBool(kBrowserKey, QStringLiteral("Show Toolbar Captions"), false));
        // The CD bar stays as the stored layout put it.
        for (const TBarPlace &place : BarPlaces(actions, toolbars))
            if (place.bar != toolbars.tbCD)
                place.bar->setVisible(b.Option(place.option));
        statusBar()->setVisible(b.Option(bpShowStatusbar));
        toolbars.btnPreview->setChecked(PreviewVisible());
        // 6, 8: the preview's quality, colour and style.
        QvPreview1->SetQuality(QualityFromSetting(b.PreviewQuality));
        QvPreview1->SetColor(ColorFromSetting(b.PreviewColor(), Qt::black));
        QvPreview1->SetStretch(TImageStretch(b.PreviewScaling));
        // 12: the first node one level open; the stored view.
        try {
            // Only the first top-level node is expanded; a failure here is swallowed so the view
            // and title are still set.
            if (QTreeWidgetItem *top = TreeView1->topLevelItem(0))
                top->setExpanded(true);
        } catch (const std::exception &) {
        }
        m_listCommands->SetView(b.ListviewView);
        // 13
        setWindowTitle(QStringLiteral("Glimora - Browser"));
        SyncBarChecks();
        // 15: the first folder is listed now rather than after the timers.
        if (TQvTreeNode *node = TreeView1->Selected()) {
            TreeView1->scrollToItem(node);
            m_navigation->TreeChangeWork(false);
        }
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Form Show"), e);
    }
}

// ============================================================ close, destroy

void TfrmBrowser::closeEvent(QCloseEvent *event)
{
    try {
        // QuietExit, set by wmUserExitApp, hides the window without asking; otherwise the confirm
        // option asks, and a No ignores the close and leaves the window as it was.
        if (QuietExit) {
            hide();
            repaint();
        } else if (Preferences().General->Option(gpConfirmExit)) {
            SoundBeep(mbDefaultBeep);
            if (!AskYesNo(QStringLiteral("Exit Glimora?"))) {
                event->ignore();
                return;
            }
        }
        // Stores the selected folder so "start in last folder" reopens it.
        if (TQvTreeNode *node = TreeView1->Selected())
            if (IFSItem *item = node->Item())
                Preferences().General->StartFolder = item->GetPath();
        // Painting is suspended and not resumed, because the window is going away.
        SuspendListPainting();
        hide();
        // The recycle bin is emptied on exit only while the empty-trash button is enabled.
        if (toolbars.btnEmptyTrashcan->isEnabled() && m_fileCommands)
            m_fileCommands->Ops().EmptyRecycleBinOnExit();
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Form Close"), e);
    }
    // Accepted even when a step above threw, so a failure never keeps the window open.
    event->accept();
}

void TfrmBrowser::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    TBrowserPreferences &b = *Preferences().Browser;
    // Each step runs in its own try, so one failure is reported and the remaining saves still
    // happen.
    auto step = [](auto &&fn) {
        try {
            fn();
        } catch (const std::exception &e) {
            ReportException(QStringLiteral("Form Destroy"), e);
        }
    };
    // The list and the preview go back to their places before anything is saved.
    step([&] {
        if (toolbars.btnSorter->isChecked())
            m_preview->SorterClicked(false);
    });
    step([&] { SaveWindowState(); });
    step([&] {
        WriteSettingBool(kBrowserKey, QStringLiteral("Show Toolbar Captions"), TextLabels());
        for (const TBarPlace &place : BarPlaces(actions, toolbars))
            b.SetOption(place.option, !place.bar->isHidden());
        b.SetOption(bpShowStatusbar, !statusBar()->isHidden());
    });
    step([&] { toolbars.SaveFavorites(); });
    step([&] { m_stealth->SaveOpenDrives(); });
    step([&] { m_listCommands->StoreTypeFilterFlags(); });
    step([&] {
        WriteSettingBool(kGeneralKey, QStringLiteral("CD Show Timer"), toolbars.CDTimerVisible());
        WriteSettingBool(kGeneralKey, QStringLiteral("CD Show Controls"), toolbars.CDControlsVisible());
    });
    step([&] {
        // Pending loads are dropped and the list detached from its folder before the drives close
        // at the end.
        m_loader->Forget();
        ListView1->SetFolder({});
        m_state.CurrentNode = nullptr;
    });
    if (m_listenerRegistered) {
        step([&] { b.RemoveListener(this); });
        m_listenerRegistered = false;
    }
    step([&] { toolbars.SaveLayout(this); });
    // After the list let go of their folders.
    step([&] { m_stealth->CloseAllDrives(); });
}

// ================================================================ listener

void TfrmBrowser::BrowserPreferencesChanged(TBrowserPreferences &prefs, int changeMask)
{
    try {
        // A thumbnail size or border change rebuilds the list: painting is suspended, pending
        // loads dropped, the list emptied, the metadata area resized, the look reapplied and the
        // selected folder listed again. Any other change only recolours the border and repaints.
        if (changeMask & (bcThumbnailWidth | bcThumbnailHeight | bcBorderSize)) {
            SuspendListPainting();
            m_loader->Forget();
            ListView1->SetFolder({});
            // Relies on FormCreate having always made the metadata list.
            m_state.MetaList->SetThumbnailArea(prefs.ThumbnailWidth(), prefs.ThumbnailHeight());
            ApplyListLook();
            if (TQvTreeNode *node = TreeView1->Selected())
                ListView1->SetFolder(node->Item(), m_listCommands->Order());
            ResumeListPainting("Preferences Changed");
        } else {
            ListView1->SetBorderColor(ColorFromSetting(prefs.BorderColor(), palette().color(QPalette::Highlight)));
            ListView1->update();
            if (QWidget *v = ListView1->Viewport())
                v->update();
        }
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Preferences Changed"), e);
    }
}

void TfrmBrowser::ApplyPreferences()
{
    const TBrowserPreferences &b = *Preferences().Browser;
    // The thumbnail size and border rebuilt the list when they were assigned.
    ApplyListLook();
    QvPreview1->SetQuality(QualityFromSetting(b.PreviewQuality));
    QvPreview1->SetColor(ColorFromSetting(b.PreviewColor(), Qt::black));
    // Set only when it differs, so an unchanged style leaves the current display untouched.
    if (QvPreview1->Stretch() != TImageStretch(b.PreviewScaling))
        QvPreview1->SetStretch(TImageStretch(b.PreviewScaling));
    Tray->SetHint(ReadSettingString(kBrowserKey, QStringLiteral("Tray Icon Hint"), QStringLiteral("Raviriv Uraruzo")));
    for (const TBarPlace &place : BarPlaces(actions, toolbars))
        if (place.bar != toolbars.tbCD)
            place.bar->setVisible(b.Option(place.option));
    statusBar()->setVisible(b.Option(bpShowStatusbar));
    // While the sorter is on, the view and the preview pane keep the sorter's arrangement.
    if (!toolbars.btnSorter->isChecked()) {
        m_listCommands->SetView(b.ListviewView);
        SetPreviewVisible(b.Option(bpShowPreview));
    }
    SyncBarChecks();
    // The filter is compared before and after; only a real change queues a list refresh.
    const auto kinds = ListView1->KindFilter();
    m_listCommands->ApplyTypeFilterFromFlags();
    if (ListView1->KindFilter() != kinds)
        PostBrowserMessage(wmUserRefreshList);
}

// ============================================================== status bar

int TfrmBrowser::StatusPanelCount() const { return m_panel3 ? 4 : 3; }

QString TfrmBrowser::StatusPanelText(int panel) const
{
    switch (panel) {
    case 0: return stbPanel0->text();
    case 1: return stbPanel1->text();
    case 2: return stbPanel2->text();
    // Panel 3 exists only while a message is shown, so it reads empty otherwise.
    case 3: return m_panel3 ? m_panel3->text() : QString();
    default: return QString();
    }
}

void TfrmBrowser::SetStatusMessage(const QString &text)
{
    // An empty text removes and deletes the fourth panel; a non-empty one creates it if needed,
    // sets the text and restarts the five-second timer. m_lastStatusMessage keeps the text after
    // the panel is gone.
    if (text.isEmpty()) {
        if (m_panel3) {
            statusBar()->removeWidget(m_panel3);
            delete m_panel3;
            m_panel3 = nullptr;
        }
        m_statusMessage.clear();
        return;
    }
    if (!m_panel3) {
        m_panel3 = new QLabel(this);
        m_panel3->setObjectName(QStringLiteral("stbPanel3"));
        statusBar()->addWidget(m_panel3, 2);
        // Under a hint the bar hides it, and must show it again when the
        // hint goes, which it does only for panels not hidden on purpose.
        if (statusBar()->currentMessage().isEmpty())
            m_panel3->show();
        else
            m_panel3->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    m_statusMessage = text;
    m_lastStatusMessage = text;
    m_panel3->setText(text);
    // repaint draws now rather than on the next event pass, so the text shows even while the
    // caller keeps the event loop busy.
    statusBar()->repaint();
    tmrStatus->start();
}

void TfrmBrowser::tmrStatusTimer()
{
    // Clears through SetStatusMessage, so the panel is deleted and m_lastStatusMessage survives.
    tmrStatus->stop();
    SetStatusMessage(QString());
    statusBar()->repaint();
}

void TfrmBrowser::ComeToFront()
{
    // A minimized window is restored to normal first, then raised and activated.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TfrmBrowser::OpenFromOtherStart(const QString &path, bool isFile)
{
    // A file goes straight to the navigation group; a folder is navigated to and listed at once,
    // with failures reported under "Browse Folder".
    if (isFile) {
        m_navigation->ShowFile(path);
        return;
    }
    Guarded("Browse Folder", [this, &path] {
        m_navigation->GoToFolder(path);
        m_navigation->TreeChangeWork(false);
    });
}

// ======================================================== private messages

void TfrmBrowser::PostBrowserMessage(int message)
{
    // The call is queued, so it runs after the current event; with this window as context, Qt
    // drops a pending call if the window is destroyed first.
    QMetaObject::invokeMethod(this, [this, message] { HandleBrowserMessage(message); }, Qt::QueuedConnection);
}

void TfrmBrowser::HandleBrowserMessage(int message)
{
    switch (message) {
    case wmUserRefreshList:
        try {
            m_navigation->SelectionRefresh();
        } catch (const std::exception &e) {
            ReportException(QStringLiteral("wmUserRefreshList"), e);
        }
        break;
    case wmUserLoadNext:
        // The flag is cleared before pumping, so a notice raised during the pump posts a new
        // message.
        m_loadNextPosted = false;
        m_loader->Pump();
        break;
    case wmUserExitApp:
        QuietExit = true;
        // Hide and processEvents let the window vanish before close() runs the saving; QuietExit
        // makes closeEvent skip the confirmation.
        hide();
        QCoreApplication::processEvents();
        close();
        // A show started from the command line leaves no visible window whose
        // closing would end the program.
        QCoreApplication::quit();
        break;
    case wmUserTreeDropMenu:
        actions.popFileOp->popup(QCursor::pos());
        break;
    case wmUserListDropMenu:
        actions.popListViewDrop->popup(QCursor::pos());
        break;
    // Unknown messages are ignored.
    default:
        break;
    }
}

void TfrmBrowser::SuspendListPainting()
{
    // Each suspend increments the count and starts an update block on the list.
    ++m_listPaintSuspended;
    ListView1->BeginUpdate();
}

void TfrmBrowser::ResumeListPainting(const char *)
{
    // With nothing suspended this returns at once, so extra resumes never end more update blocks
    // than were begun.
    if (m_listPaintSuspended <= 0)
        return;
    --m_listPaintSuspended;
    ListView1->EndUpdate();
}

// ===================================================== bars, panes, menus

void TfrmBrowser::SetToolbarVisible(QToolBar *bar, bool visible)
{
    bar->setVisible(visible);
    // Only a bar listed in BarPlaces has its option stored; any other bar is just shown or hidden.
    for (const TBarPlace &place : BarPlaces(actions, toolbars))
        if (place.bar == bar)
            Preferences().Browser->SetOption(place.option, visible);
}

void TfrmBrowser::SetStatusBarVisible(bool visible)
{
    statusBar()->setVisible(visible);
    Preferences().Browser->SetOption(bpShowStatusbar, visible);
}

void TfrmBrowser::SetTextLabels(bool on) { toolbars.SetTextLabels(on); }

bool TfrmBrowser::TextLabels() const { return toolbars.TextLabels(); }

void TfrmBrowser::SetPreviewVisible(bool visible)
{
    pnlOnlyPreview->setVisible(visible);
    QvPreview1->setVisible(visible);
    toolbars.btnPreview->setChecked(visible);
    Preferences().Browser->SetOption(bpShowPreview, visible);
    // A preview is queued only when exactly one item is selected.
    if (visible && ListView1->SelectedCount() == 1)
        m_navigation->QueuePreview();
}

// The control's own visibility: in full view it shows in the list's place.
bool TfrmBrowser::PreviewVisible() const { return !QvPreview1->isHidden(); }

void TfrmBrowser::PreviewQualityChosen(int quality)
{
    QvPreview1->SetQuality(QualityFromSetting(quality));
    // The menu index is stored as the quality byte and converted for the control through
    // QualityFromSetting.
    Preferences().Browser->PreviewQuality = quint8(quality);
}

void TfrmBrowser::PreviewStyleChosen(TImageStretch style)
{
    QvPreview1->SetStretch(style);
    Preferences().Browser->PreviewScaling = quint8(style);
}

void TfrmBrowser::ShowMenuOpening()
{
    TBrowserActions &a = actions;
    // Bar checks come from the bars' real visibility; the status bar check comes from the stored
    // option.
    for (const TBarPlace &place : BarPlaces(a, toolbars))
        place.menu->setChecked(!place.bar->isHidden());
    a.mnuFile_Show_StatusBar->setChecked(Preferences().Browser->Option(bpShowStatusbar));
    a.mnuFile_Show_TextLabels->setChecked(TextLabels());
}

void TfrmBrowser::ToolbarsPopupOpening()
{
    TBrowserActions &a = actions;
    for (const TBarPlace &place : BarPlaces(a, toolbars))
        place.popup->setChecked(!place.bar->isHidden());
    a.popToolbars_StatusBar->setChecked(Preferences().Browser->Option(bpShowStatusbar));
    a.popToolbars_TextLabels->setChecked(TextLabels());
}

void TfrmBrowser::SyncBarChecks()
{
    // Each item inverts its own check, so the twins are kept in step too.
    ShowMenuOpening();
    ToolbarsPopupOpening();
}

void TfrmBrowser::HelpMenuOpening()
{
    // Texts and icon are set each time the menu opens.
    actions.mnuHelp_About->setText(QStringLiteral("About Glimora..."));
    actions.mnuHelp_HomePage->setText(QStringLiteral("&Glimora Home Page..."));
    actions.mnuHelp_WhatIs->setText(QStringLiteral("&What Is Glimora..."));
    actions.mnuHelp_About->setIcon(BrowserIcon(TBrowserGlyph::App));
}

void TfrmBrowser::FolderMenuOpening()
{
    Guarded("Folder Menu", [this] { m_navigation->FolderMenuOpening(); });
}

void TfrmBrowser::ImageMenuOpening()
{
    Guarded("Image Menu", [this] { m_navigation->ImageMenuOpening(); });
}

void TfrmBrowser::contextMenuEvent(QContextMenuEvent *event)
{
    // Over the docks and bars: which bars are shown.
    QWidget *child = childAt(event->pos());
    // Right-clicks over the central area, the status bar or the menu bar get the default handling;
    // anywhere else, such as toolbars or empty dock space, opens the toolbars popup.
    const bool inCentral = child && (child == centralWidget() || centralWidget()->isAncestorOf(child));
    const bool inStatus = child && (child == statusBar() || statusBar()->isAncestorOf(child));
    const bool inMenu = child && (child == menuBar() || menuBar()->isAncestorOf(child));
    if (inCentral || inStatus || inMenu) {
        QMainWindow::contextMenuEvent(event);
        return;
    }
    actions.popToolbars->popup(event->globalPos());
    event->accept();
}

bool TfrmBrowser::eventFilter(QObject *watched, QEvent *event)
{
    // The m_navigation check skips key events arriving before the navigation group exists or after
    // it is deleted.
    if (event->type() == QEvent::KeyPress && m_navigation) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Backspace with no modifier goes to the parent folder and is consumed, except while a
        // caption is being edited.
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier && !ListView1->IsEditing()) {
            Guarded("List Key Down", [this] { m_navigation->GoToParent(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ============================================= the command groups' context
// Each request goes to the group that does the work; none while the groups
// are built or taken down.

bool TfrmBrowser::CommandsReady() const
{
    // True only when all eight listed groups exist; the CD and slide-show groups are not part of
    // the test.
    return m_navigation && m_loader && m_listCommands && m_preview && m_pictureCommands && m_fileCommands
           && m_dragDrop && m_stealth;
}

QWidget *TfrmBrowser::PreviewPane() { return pnlOnlyPreview; }

void TfrmBrowser::SetStatusPanel(int panel, const QString &text)
{
    // Panels 0 to 2 only; the fourth panel is driven through SetStatusMessage.
    switch (panel) {
    case 0: stbPanel0->setText(text); break;
    case 1: stbPanel1->setText(text); break;
    case 2: stbPanel2->setText(text); break;
    default: break;
    }
}

void TfrmBrowser::NotifyFolderListed(const QString &path) { emit FolderListed(path); }

void TfrmBrowser::PumpLoader()
{
    // A no-op while the loader group is absent, as during teardown.
    if (m_loader)
        m_loader->Pump();
}

void TfrmBrowser::ForgetLoads()
{
    if (m_loader)
        m_loader->Forget();
}

void TfrmBrowser::SortList()
{
    if (m_listCommands)
        m_listCommands->Sort();
}

TQvSortOrder TfrmBrowser::ListOrder() const
{
    // A default order when the list group is absent.
    return m_listCommands ? m_listCommands->Order() : TQvSortOrder{};
}

void TfrmBrowser::ApplyListView(int value)
{
    if (m_listCommands)
        m_listCommands->SetView(value);
}

void TfrmBrowser::CheckViewItems()
{
    if (m_listCommands)
        m_listCommands->CheckViewItems();
}

void TfrmBrowser::LeaveFullView()
{
    if (m_preview)
        m_preview->LeaveFullView();
}

void TfrmBrowser::ShowFolder(const QString &path)
{
    if (m_navigation)
        m_navigation->GoToFolder(path);
}

// False when the slide-show group is absent or the kind is not one of the three handled switches.
bool TfrmBrowser::StartFromSwitch(int kind, const QString &path, int settingsSet)
{
    if (!m_slideShowCommands)
        return false;
    switch (kind) {
    case TViewingSwitch::ViewFile:
        return m_slideShowCommands->ViewFile(path);
    case TViewingSwitch::SlideShowFolder:
        return m_slideShowCommands->ShowFolder(path);
    case TViewingSwitch::SlideShowSet:
        return m_slideShowCommands->StartSet(settingsSet);
    default:
        return false;
    }
}

void TfrmBrowser::ViewDroppedPicture(const QString &path)
{
    if (m_slideShowCommands)
        m_slideShowCommands->ViewFile(path, false);
}

void TfrmBrowser::StartSlideShow(int set, bool fromSelection, bool singleImage)
{
    if (m_slideShowCommands)
        m_slideShowCommands->Start(set, fromSelection, singleImage);
}

// Like the folder branch of OpenFromOtherStart, but failures propagate to the caller instead of
// being reported here.
void TfrmBrowser::ListFolderNow(const QString &path)
{
    if (!m_navigation)
        return;
    m_navigation->GoToFolder(path);
    m_navigation->TreeChangeWork(false);
}

void TfrmBrowser::ShowFile(const QString &path)
{
    if (m_navigation)
        m_navigation->ShowFile(path);
}

void TfrmBrowser::QueuePreview()
{
    if (m_navigation)
        m_navigation->QueuePreview();
}

// False while the navigation group is absent.
bool TfrmBrowser::AnyImageListed() const { return m_navigation && m_navigation->AnyImageListed(); }

bool TfrmBrowser::EnableSorterButtons() { return m_navigation && m_navigation->EnableSorterButtons(); }

void TfrmBrowser::SelectFirstImage()
{
    if (m_navigation)
        m_navigation->SelectFirstImage();
}

void TfrmBrowser::NextImage()
{
    if (m_navigation)
        m_navigation->NextImage();
}

void TfrmBrowser::BrowserPopupOpening()
{
    if (m_navigation)
        m_navigation->BrowserPopupOpening();
}

void TfrmBrowser::ViewPictures()
{
    if (m_pictureCommands)
        m_pictureCommands->View();
}

void TfrmBrowser::StartPreviewDrag()
{
    if (m_dragDrop)
        m_dragDrop->StartListDrag(false, TBrowserDragDrop::dsPreview);
}

// Empty while the file-command group is absent.
QStringList TfrmBrowser::SelectedPaths() { return m_fileCommands ? m_fileCommands->SelectedPaths() : QStringList(); }

bool TfrmBrowser::CopySelectionTo(const QString &folder)
{
    return m_fileCommands && m_fileCommands->CopyToFolder(folder);
}

bool TfrmBrowser::MoveSelectionTo(const QString &folder)
{
    return m_fileCommands && m_fileCommands->MoveToFolder(folder);
}

bool TfrmBrowser::IsSelectionDrag(const QMimeData *data)
{
    return m_dragDrop && m_dragDrop->IsSelectionDrag(data);
}

bool TfrmBrowser::DropListItems(const QStringList &sources, const QString &folder, bool copy)
{
    return m_fileCommands && m_fileCommands->DropIntoListFolder(sources, folder, copy);
}

bool TfrmBrowser::DropOutsideFiles(const QStringList &sources, const QString &folder, bool move)
{
    return m_fileCommands && m_fileCommands->DropOutsideFiles(sources, folder, move);
}

bool TfrmBrowser::DropTreeFolder(const QString &folderPath, const QString &targetFolder, bool copy)
{
    return m_fileCommands && m_fileCommands->DropTreeFolder(folderPath, targetFolder, copy);
}

void TfrmBrowser::OpenStealthFile(const QString &containerPath)
{
    if (m_stealth)
        m_stealth->OpenFile(containerPath);
}

void TfrmBrowser::LoadStealthDrives()
{
    if (m_stealth)
        m_stealth->LoadDrivesAtStart();
}

bool TfrmBrowser::DeleteOnePath(const QString &path)
{
    return m_fileCommands && m_fileCommands->DeleteOnePath(path);
}

// Null while the CD group is absent, so callers have to check the result.
TCdPlayer *TfrmBrowser::CdPlayer() { return m_cd ? m_cd->Player() : nullptr; }

bool TfrmBrowser::RenameGroup(const QStringList &oldPaths, const QStringList &newPaths)
{
    // False while the file-command group is absent.
    return m_fileCommands && m_fileCommands->RenameGroup(oldPaths, newPaths);
}
