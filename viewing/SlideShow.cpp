/*
 * Runs a slide show: a play list, up to kSlideShowPanes preview panes placed by the chosen layout,
 * menus, toolbars and a single-shot timer. Pictures come from an ISlideShowLoader one request at a
 * time. RequestNextImage takes the path at the play index, advances the list and issues or queues
 * a request, Arrived keeps the result as the one picture read ahead (m_nextImage), and
 * DisplayImage moves it into the active pane and asks for the next. StartFill, ContinueFill and
 * FinishFill fill the panes after the first show or a layout change, driven by arrivals. The
 * settings live in the preference set chosen by m_setIndex and are written back as the user
 * changes them.
 */
#include "viewing/SlideShow.h"
#include "widgets/StoredDisplayValues.h"
#include "services/ErrorReport.h"

#include "base/Messages.h"
#include "filesys/FileSystem.h"
#include "pictures/QvImage.h"
#include "platform/Desktop.h"
#include "services/ErrorLog.h"
#include "services/Help.h"
#include "services/Preferences.h"
#include "viewing/SlideShowHost.h"
#include "viewing/CdPlayerControls.h"
#include "viewing/SlideShowLoader.h"
#include "viewing/SlideShowProgress.h"
#include "viewing/SlideShowSizes.h"
#include "widgets/BrowserIcons.h"
#include "widgets/QvPreview.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <functional>
#include <utility>

namespace {

// Cleared by QPointer when the window deletes itself on close, so Instance then returns none.
QPointer<TfrmSlideShow> g_show;

// Settings key under which the toolbar and dock layout is kept as base64 text.
const QString kToolbarsKey = QStringLiteral("SlideShow\\Toolbars\\");
// Passed to both saveState and restoreState. Qt's restoreState refuses state saved under another
// version, so changing it drops every stored toolbar layout.
constexpr int kLayoutVersion = 1;

// Every handler keeps the window alive and reports what escaped.
void Guard(const char *context, const std::function<void()> &fn)
{
    // Only std::exception is caught. It is reported under the context name instead of leaving a Qt
    // slot.
    try {
        fn();
    } catch (const std::exception &e) {
        ReportException(QString::fromLatin1(context), e);
    }
}

TImageStretch StretchFromSetting(int stored)
{
    // Relies on the stretch enum running from isCustom to isFill; any stored value outside that
    // range, e.g. 200, gives isFit.
    return stored >= isCustom && stored <= isFill ? TImageStretch(stored) : isFit;
}

// One Display Style entry: its caption, its stretch, a function key and the letter used with Ctrl.
struct TStyleEntry {
    const char *text;
    TImageStretch style;
    Qt::Key key;
    Qt::Key ctrlKey;
};
// actStyle follows this order, while the stretch value, not the index, names the action and goes
// to SetDisplayStyle and ImageScaling.
const TStyleEntry kStyles[5] = {
    {"&Original Size", isNone, Qt::Key_F6, Qt::Key_N},
    {"&Enlarge To Fit", isEnlarge, Qt::Key_F7, Qt::Key_E},
    {"S&hrink To Fit", isShrink, Qt::Key_F8, Qt::Key_H},
    {"&Fill", isFill, Qt::Key_F9, Qt::Key_L},
    {"&Best Fit", isFit, Qt::Key_F10, Qt::Key_T},
};

} // namespace

// ===================================================================== life

TfrmSlideShow *TfrmSlideShow::Instance() { return g_show.data(); }

TfrmSlideShow *TfrmSlideShow::Create(ISlideShowHost *host, std::unique_ptr<ISlideShowLoader> loader, QWidget *parent)
{
    // g_show follows the latest window; one made earlier and still open is no longer returned by
    // Instance.
    auto *show = new TfrmSlideShow(host, std::move(loader), parent);
    g_show = show;
    return show;
}

TfrmSlideShow::TfrmSlideShow(ISlideShowHost *host, std::unique_ptr<ISlideShowLoader> loader, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_host(host), m_loader(std::move(loader))
{
    setObjectName(QStringLiteral("frmSlideShow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ostrevo's Glimora - Slide Show"));
    setFocusPolicy(Qt::StrongFocus);
    // Without a given loader, one working through the task form is made.
    if (!m_loader)
        m_loader = MakeTaskFormSlideLoader(this);

    // Reads set 0, because ApplySettings has not chosen m_setIndex yet; sequencing 1 means
    // shuffled.
    m_list.SetShuffled(Preferences().SlideShow(0).ImageSequencing == 1);

    pnlCanvas = new QWidget(this);
    pnlCanvas->setObjectName(QStringLiteral("pnlCanvas"));
    pnlCanvas->setAutoFillBackground(true);
    QPalette pal = pnlCanvas->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pnlCanvas->setPalette(pal);
    // The canvas filter handles resizes and the pane filters handle context menus, both in
    // eventFilter.
    pnlCanvas->installEventFilter(this);
    setCentralWidget(pnlCanvas);
    // Every pane is made up front and only the first is visible; ApplyLayout shows and hides them
    // later.
    for (int i = 0; i < kSlideShowPanes; ++i) {
        auto *pane = new TQvPreview(pnlCanvas);
        pane->setObjectName(QStringLiteral("QvPreview%1").arg(i + 1));
        pane->setMouseTracking(true);
        pane->setContextMenuPolicy(Qt::PreventContextMenu);
        pane->installEventFilter(this);
        pane->setVisible(i == 0);
        m_panes[size_t(i)] = pane;
        // The pane index is captured so PaneMouse knows which pane the event came from.
        connect(pane, &TQvPreview::MouseDown, this, [this, i](QMouseEvent *e) { PaneMouse(i, e); });
        connect(pane, &TQvPreview::MouseUp, this, [this, i](QMouseEvent *e) { PaneMouse(i, e); });
        connect(pane, &TQvPreview::MouseMove, this, [this, i](QMouseEvent *e) { PaneMouse(i, e); });
        connect(pane, &TQvPreview::DblClick, this, [this, i](QMouseEvent *e) { PaneMouse(i, e); });
        // Wheel down goes forward and wheel up goes back; a purely horizontal wheel gives 0 and
        // does nothing.
        connect(pane, &TQvPreview::MouseWheel, this, [this](QWheelEvent *e) {
            if (e->angleDelta().y() < 0)
                NextImage();
            else if (e->angleDelta().y() > 0)
                PreviousImage();
        });
    }
    // Panes beyond the one-pane layout start locked.
    m_locked.set();
    m_locked.reset(0);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Single shot: DisplayImage starts it again after each picture, so the delay runs from when a
    // picture appears, not from when the last one was read.
    Timer1->setSingleShot(true);
    // The first set's delay until ApplySettings sets its own, with a floor of one second.
    Timer1->setInterval(Preferences().SlideShow(0).Delay);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // The show waits while an error report is open.
        if (ErrorReportOpen()) {
            // Restarts with the same interval and checks again on the next timeout, so no picture
            // changes while the report is open.
            Timer1->start();
            return;
        }
        Guard("Timer", [this] { TimerFired(); });
    });
    tmrStatus = new QTimer(this);
    tmrStatus->setObjectName(QStringLiteral("tmrStatus"));
    tmrStatus->setSingleShot(true);
    // The transient message is removed five seconds after the last ShowTransient, which starts the
    // timer again each time.
    tmrStatus->setInterval(5000);
    connect(tmrStatus, &QTimer::timeout, this, [this] {
        // Panel 2 exists only while a transient message is up; ShowTransient makes it again when
        // needed.
        if (m_status[2]) {
            statusBar()->removeWidget(m_status[2]);
            m_status[2]->deleteLater();
            m_status[2] = nullptr;
        }
    });

    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("sbSlideShow"));
    // Two permanent panels: panel 0 for the position ("Image n of m"), panel 1 for the path.
    for (int i = 0; i < 2; ++i) {
        m_status[size_t(i)] = new QLabel(bar);
        m_status[size_t(i)]->setMinimumWidth(i == 0 ? 150 : 200);
        bar->addWidget(m_status[size_t(i)], i);
    }

    // The whole screen, also where no window manager makes it so.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());

    // Order matters: the menus and toolbar add the actions made first, BuildToolbar uses mnuLayout
    // from BuildMenus, and restoreState matches bars by object name, so it has to come after all
    // of them.
    BuildActions();
    BuildMenus();
    BuildToolbar();
    BuildCdBar();
    // An empty string means no layout was stored, and the default placement stays.
    const QString saved = ReadSettingString(kToolbarsKey, QStringLiteral("Layout"), QString());
    if (!saved.isEmpty())
        restoreState(QByteArray::fromBase64(saved.toLatin1()), kLayoutVersion);
}

TfrmSlideShow::~TfrmSlideShow()
{
    // Set first, so any handler still running during teardown returns early.
    m_closing = true;
    WriteSettingString(kToolbarsKey, QStringLiteral("Layout"),
                       QString::fromLatin1(saveState(kLayoutVersion).toBase64()));
}

// A const method that still hands out a mutable reference into the global preferences; every
// change through it is stored.
TSlideShowPreferences &TfrmSlideShow::Set() const { return Preferences().SlideShow(m_setIndex); }

// ===================================================================== actions, menus, bars

void TfrmSlideShow::BuildActions()
{
    auto make = [this](const char *name, const QString &text, const QKeySequence &key = {}) {
        auto *act = new QAction(text, this);
        act->setObjectName(QString::fromLatin1(name));
        // Only actions given a key get a shortcut, limited to this window.
        if (!key.isEmpty()) {
            act->setShortcut(key);
            act->setShortcutContext(Qt::WindowShortcut);
        }
        addAction(act); // the keys work with the menu bar hidden too
        return act;
    };
    auto checkable = [&](const char *name, const QString &text) {
        QAction *act = make(name, text);
        act->setCheckable(true);
        return act;
    };

    btnExitApp = make("btnExitApp", QStringLiteral("Exit Application"));
    btnExitApp->setIcon(BrowserIcon(TBrowserGlyph::Exit));
    // Hidden until SetExitApplicationVisible shows it; Exit To Browser checks this visibility.
    btnExitApp->setVisible(false);
    connect(btnExitApp, &QAction::triggered, this, [this] { ExitApplication(); });

    actPause = checkable("mnuSlideShow_Pause", QStringLiteral("Pa&use"));
    actPause->setIcon(BrowserIcon(TBrowserGlyph::CDPause));
    connect(actPause, &QAction::triggered, this, [this] { TogglePause(); });

    actDelete = make("mnuImages_Delete", QStringLiteral("&Delete"), QKeySequence(Qt::Key_Delete));
    actDelete->setIcon(BrowserIcon(TBrowserGlyph::Delete));
    connect(actDelete, &QAction::triggered, this, [this] { DeleteImage(); });
    actFirst = make("mnuImages_First", QStringLiteral("&First"), QKeySequence(Qt::Key_Home));
    actFirst->setIcon(BrowserIcon(TBrowserGlyph::First));
    connect(actFirst, &QAction::triggered, this, [this] { FirstImage(); });
    actPrevious = make("mnuImages_Previous", QStringLiteral("&Previous"), QKeySequence(Qt::Key_PageUp));
    actPrevious->setIcon(BrowserIcon(TBrowserGlyph::Previous));
    connect(actPrevious, &QAction::triggered, this, [this] { PreviousImage(); });
    actNext = make("mnuImages_Next", QStringLiteral("&Next"), QKeySequence(Qt::Key_PageDown));
    actNext->setIcon(BrowserIcon(TBrowserGlyph::Next));
    connect(actNext, &QAction::triggered, this, [this] { NextImage(); });
    actLast = make("mnuImages_Last", QStringLiteral("&Last"), QKeySequence(Qt::Key_End));
    actLast->setIcon(BrowserIcon(TBrowserGlyph::Last));
    connect(actLast, &QAction::triggered, this, [this] { LastImage(); });

    actShowMenu = checkable("mnuSlideShow_Show_MainMenu", QStringLiteral("Main &Menu"));
    // Connected to toggled, so a programmatic setChecked also writes the option; ApplyOptions
    // blocks signals for that reason.
    connect(actShowMenu, &QAction::toggled, this, [this](bool on) { SetOption(spShowMainMenu, on); });
    actShowCD = checkable("mnuSlideShow_Show_CD", QStringLiteral("&CD Player"));
    connect(actShowCD, &QAction::toggled, this, [this](bool on) { SetOption(spShowCDToolbar, on); });
    actShowStatus = checkable("mnuSlideShow_Show_StatusBar", QStringLiteral("&Status Bar"));
    connect(actShowStatus, &QAction::toggled, this, [this](bool on) { SetOption(spShowStatusbar, on); });
    actShowToolbar = checkable("mnuSlideShow_Show_Toolbar", QStringLiteral("&Toolbar"));
    connect(actShowToolbar, &QAction::toggled, this, [this](bool on) { SetOption(spShowMainToolbar, on); });
    actTextLabels = checkable("mnuSlideShow_Show_TextLabels", QStringLiteral("Text &Labels"));
    // Only changes the look of the toolbar buttons; the caption option itself is not written from
    // here.
    connect(actTextLabels, &QAction::toggled, this, [this](bool on) {
        tbMain->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    });
    actAutoHide = checkable("mnuSlideShow_AutoHide", QStringLiteral("&Auto Hide"));
    connect(actAutoHide, &QAction::toggled, this, [this](bool on) { SetOption(spAutoHide, on); });
    actShowPointer = checkable("popSlideShow_ShowPointer", QStringLiteral("Show &Pointer"));
    connect(actShowPointer, &QAction::toggled, this, [this](bool on) { SetOption(spShowPointer, on); });

    // A QActionGroup is exclusive by default, so one layout is checked at a time; actLayout[i] is
    // layout i.
    auto *layouts = new QActionGroup(this);
    for (int i = 0; i < kSlideShowLayouts; ++i) {
        QAction *act = checkable("", QString::fromLatin1(PaneLayoutOf(i).caption));
        act->setObjectName(QStringLiteral("mnuSlideShow_Layout%1").arg(i));
        act->setData(i);
        layouts->addAction(act);
        actLayout[size_t(i)] = act;
        connect(act, &QAction::triggered, this, [this, i] { SetLayout(i); });
    }
    auto *styles = new QActionGroup(this);
    for (int i = 0; i < 5; ++i) {
        const TStyleEntry &s = kStyles[i];
        QAction *act = checkable("", QString::fromLatin1(s.text));
        act->setObjectName(QStringLiteral("mnuSlideShow_Style%1").arg(int(s.style)));
        // Two keys per style, e.g. Best Fit answers F10 and Ctrl+T.
        act->setShortcuts({QKeySequence(s.key), QKeySequence(Qt::CTRL | s.ctrlKey)});
        styles->addAction(act);
        actStyle[size_t(i)] = act;
        // The stretch value is captured, not the index i, because SetDisplayStyle stores it as
        // ImageScaling.
        const int style = int(s.style);
        connect(act, &QAction::triggered, this, [this, style] { SetDisplayStyle(style); });
    }
    auto *qualities = new QActionGroup(this);
    const char *qualityText[3] = {"&Low", "&Medium", "&High"};
    for (int i = 0; i < 3; ++i) {
        QAction *act = checkable("", QString::fromLatin1(qualityText[i]));
        act->setObjectName(QStringLiteral("mnuSlideShow_Quality%1").arg(i));
        qualities->addAction(act);
        actQuality[size_t(i)] = act;
        // Index 0..2 is the stored ImageQuality value.
        connect(act, &QAction::triggered, this, [this, i] { SetQuality(i); });
    }

    actLockAll = make("mnuSlideShow_LockAll", QStringLiteral("&Lock All Panes"));
    connect(actLockAll, &QAction::triggered, this, [this] { LockAllPanes(); });
    actPaneLocked = checkable("popSlideShow_PaneLocked", QStringLiteral("Pane &Locked"));
    // The preferences dialog is not part of the program yet.
    actPreferences = make("mnuSlideShow_Preferences", QStringLiteral("&Preferences..."));
    actPreferences->setIcon(BrowserIcon(TBrowserGlyph::Preferences));
    actPreferences->setEnabled(false);
    actExitToBrowser = make("mnuSlideShow_Exit", QStringLiteral("&Exit To Browser"), QKeySequence(Qt::ALT | Qt::Key_X));
    // Esc and both "Exit" menu entries end here: with the exit button shown the whole program
    // quits, otherwise only this window closes.
    connect(actExitToBrowser, &QAction::triggered, this, [this] {
        if (btnExitApp->isVisible())
            ExitApplication();
        else
            close();
    });
}

void TfrmSlideShow::BuildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuSlideShow"));
    QMenu *show = bar->addMenu(QStringLiteral("&Slide Show"));
    show->addAction(actPause);
    QMenu *showSub = show->addMenu(QStringLiteral("&Show"));
    // The same Show submenu is added to the popup as well, so both stay in step.
    showSub->addActions({actShowMenu, actShowCD, actShowStatus, actShowToolbar, actTextLabels});
    show->addAction(actAutoHide);
    mnuLayout = show->addMenu(QStringLiteral("La&yout"));
    for (QAction *act : actLayout)
        mnuLayout->addAction(act);
    QMenu *styles = show->addMenu(QStringLiteral("&Display Style"));
    for (QAction *act : actStyle)
        styles->addAction(act);
    QMenu *quality = show->addMenu(QStringLiteral("&Quality"));
    for (QAction *act : actQuality)
        quality->addAction(act);
    show->addAction(actLockAll);
    show->addSeparator();
    show->addAction(actPreferences);
    show->addSeparator();
    show->addAction(actExitToBrowser);

    QMenu *images = bar->addMenu(QStringLiteral("&Images"));
    images->addActions({actDelete, actFirst, actPrevious, actNext, actLast});

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    // Each help entry opens its topic; the topics need no window state.
    auto topic = [this, help](const QString &text, HelpTopic t) {
        QAction *act = help->addAction(text);
        connect(act, &QAction::triggered, this, [t] { ShowHelpTopic(t); });
        return act;
    };
    topic(QStringLiteral("&Getting Started..."), HelpTopic::GettingStarted);
    QAction *contents = help->addAction(QStringLiteral("&Contents and Index..."));
    contents->setShortcut(QKeySequence(Qt::Key_F1));
    // Added to the window as well, so F1 works while the menu bar is hidden.
    addAction(contents);
    connect(contents, &QAction::triggered, this, [] { ShowHelpSearch(); });
    topic(QStringLiteral("&What Is Glimora..."), HelpTopic::Introduction);
    topic(QStringLiteral("&Keyboard Shortcuts"), HelpTopic::KeyboardShortcuts);
    topic(QStringLiteral("S&upport..."), HelpTopic::Support);

    popSlideShow = new QMenu(this);
    popSlideShow->setObjectName(QStringLiteral("popSlideShow"));
    popSlideShow->addAction(actPaneLocked);
    QAction *pausePop = popSlideShow->addAction(QStringLiteral("&Pause Slideshow"));
    connect(pausePop, &QAction::triggered, this, [this] { TogglePause(); });
    QAction *deletePop = popSlideShow->addAction(QStringLiteral("&Delete Image"));
    deletePop->setObjectName(QStringLiteral("popSlideShow_Delete"));
    connect(deletePop, &QAction::triggered, this, [this] { DeleteImage(); });
    // Delete is offered only in the one-pane layout, the same rule DeleteImage checks.
    connect(popSlideShow, &QMenu::aboutToShow, this, [this, deletePop] { deletePop->setEnabled(m_layout == 0); });
    // One mnuLayout object serves the menu bar, the toolbar button and this popup.
    popSlideShow->addMenu(mnuLayout);
    popSlideShow->addMenu(showSub);
    popSlideShow->addAction(actAutoHide);
    popSlideShow->addAction(actShowPointer);
    QAction *back = popSlideShow->addAction(QStringLiteral("E&xit Back to Browser"));
    // Goes through actExitToBrowser so the choice between quitting and closing applies here too.
    connect(back, &QAction::triggered, actExitToBrowser, &QAction::trigger);
}

void TfrmSlideShow::BuildToolbar()
{
    tbMain = addToolBar(QStringLiteral("Slide Show"));
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->addAction(btnExitApp);
    tbMain->addAction(actPause);
    tbMain->addSeparator();
    tbMain->addActions({actFirst, actPrevious, actNext, actLast});
    tbMain->addSeparator();
    tbMain->addAction(actDelete);
    btnLayout = new QToolButton(tbMain);
    btnLayout->setObjectName(QStringLiteral("btnLayout"));
    btnLayout->setText(QStringLiteral("Layout"));
    btnLayout->setIcon(BrowserIcon(TBrowserGlyph::Thumbnails));
    btnLayout->setMenu(mnuLayout);
    btnLayout->setPopupMode(QToolButton::InstantPopup);
    // No focus, so Space and the arrow keys stay with the window's keyPressEvent.
    btnLayout->setFocusPolicy(Qt::NoFocus);
    tbMain->addWidget(btnLayout);
    tbMain->addAction(actPreferences);
    QAction *help = tbMain->addAction(BrowserIcon(TBrowserGlyph::Help), QStringLiteral("Help"));
    connect(help, &QAction::triggered, this, [] { ShowHelpSearch(); });
    tbMain->addSeparator();
    tbDelay = new QSlider(Qt::Horizontal, tbMain);
    tbDelay->setObjectName(QStringLiteral("tbDelay"));
    // Positions, not milliseconds: DelayOfPosition and PositionOfDelay convert both ways.
    tbDelay->setRange(kDelayPositionMin, kDelayPositionMax);
    tbDelay->setFixedWidth(160);
    tbDelay->setFocusPolicy(Qt::NoFocus);
    tbMain->addWidget(tbDelay);
    lblDelay = new QLabel(tbMain);
    lblDelay->setObjectName(QStringLiteral("lblDelay"));
    lblDelay->setMinimumWidth(90);
    tbMain->addWidget(lblDelay);
    // Fires on every step of the slider; ApplySettings blocks it while it sets the slider from the
    // stored delay.
    connect(tbDelay, &QSlider::valueChanged, this, [this](int p) { Guard("Delay", [this, p] { DelayMoved(p); }); });
}

void TfrmSlideShow::BuildCdBar()
{
    // The host's player is shown here while the window is open; its own bar
    // in the browser keeps working, and the binding goes with this window.
    TCdPlayer *player = m_host ? m_host->CdPlayer() : nullptr;
    // Without a player the CD toggle is disabled and tbCD stays null, which every later use
    // checks.
    actShowCD->setEnabled(player != nullptr);
    if (!player)
        return;
    tbCD = addToolBar(QStringLiteral("CD Player"));
    tbCD->setObjectName(QStringLiteral("tbCD"));
    auto *controls = new TCdPlayerControls(player, AddCdControls(tbCD), tbCD);
    controls->AttachBar(tbCD);
}

void TfrmSlideShow::SetExitApplicationVisible(bool on) { btnExitApp->setVisible(on); }

// ===================================================================== settings

void TfrmSlideShow::ApplySettings(int setIndex)
{
    // Clamps the set index; a value past the end selects the last set.
    m_setIndex = qBound(0, setIndex, TPreferences::kSlideShowCount - 1);
    TSlideShowPreferences &s = Set();
    ApplyLayout(s.PaneLayout);
    // A stored delay under one second is raised: 500 gives 1000. DelayMoved sets the interval with
    // no such floor.
    Timer1->setInterval(qMax(1000, s.Delay));
    const QColor color = ColorFromSetting(s.BorderColor, Qt::black);
    QPalette pal = pnlCanvas->palette();
    pal.setColor(QPalette::Window, color);
    pnlCanvas->setPalette(pal);
    for (TQvPreview *pane : m_panes) {
        pane->SetQuality(QualityFromSetting(s.ImageQuality));
        pane->SetStretch(StretchFromSetting(s.ImageScaling));
        pane->SetColor(color);
    }
    // Blocked so that placing the slider does not call DelayMoved and write a converted delay back
    // into the set.
    QSignalBlocker block(tbDelay);
    tbDelay->setValue(PositionOfDelay(s.Delay));
    // The label follows the slider's value after clamping, not the raw stored delay.
    lblDelay->setText(DelayLabel(tbDelay->value()));
    ApplyOptions();
}

void TfrmSlideShow::ApplyOptions()
{
    const TSlideShowPreferences &s = Set();
    const QList<QAction *> flags{actShowMenu, actShowStatus, actShowToolbar, actAutoHide, actShowPointer, actTextLabels};
    // Blocked so that checking each action from the stored values does not call SetOption and
    // write the same values back.
    for (QAction *act : flags)
        act->blockSignals(true);
    actShowMenu->setChecked(s.Option(spShowMainMenu));
    actShowStatus->setChecked(s.Option(spShowStatusbar));
    actShowToolbar->setChecked(s.Option(spShowMainToolbar));
    // CD is checked only when its toolbar exists.
    actShowCD->setChecked(tbCD && s.Option(spShowCDToolbar));
    actAutoHide->setChecked(s.Option(spAutoHide));
    actShowPointer->setChecked(s.Option(spShowPointer));
    actTextLabels->setChecked(s.Option(spShowToolbarCaptions));
    for (QAction *act : flags)
        act->blockSignals(false);
    menuBar()->setVisible(s.Option(spShowMainMenu));
    statusBar()->setVisible(s.Option(spShowStatusbar));
    tbMain->setVisible(s.Option(spShowMainToolbar));
    if (tbCD)
        tbCD->setVisible(s.Option(spShowCDToolbar));
    tbMain->setToolButtonStyle(s.Option(spShowToolbarCaptions) ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    actLayout[size_t(m_layout)]->setChecked(true);
    for (int i = 0; i < 5; ++i)
        actStyle[size_t(i)]->setChecked(int(kStyles[i].style) == s.ImageScaling);
    // The stored quality is clamped to 0..2 before use as an index.
    actQuality[size_t(qBound(0, int(s.ImageQuality), 2))]->setChecked(true);
    ApplyCursor();
    // Placed last, after the bars' visibility has changed the canvas size.
    LayoutPanes();
}

void TfrmSlideShow::SetOption(int bit, bool on)
{
    Guard("Set Option", [this, bit, on] {
        Set().SetOption(bit, on);
        // Turning auto-hide off shows the bars their options allow; turning it on only stores it,
        // and the next mouse move away from the top edge hides them.
        if (bit == spAutoHide && !on)
            SetAutoHideShown(true);
        else if (bit == spShowPointer)
            ApplyCursor();
        else if (bit != spAutoHide) {
            // Every other bit is a bar's visibility, so all four bars are set again from the
            // stored options.
            menuBar()->setVisible(Set().Option(spShowMainMenu));
            statusBar()->setVisible(Set().Option(spShowStatusbar));
            tbMain->setVisible(Set().Option(spShowMainToolbar));
            if (tbCD)
                tbCD->setVisible(Set().Option(spShowCDToolbar));
        }
        LayoutPanes();
    });
}

void TfrmSlideShow::SetAutoHideShown(bool shown)
{
    const TSlideShowPreferences &s = Set();
    // Hidden bars stay hidden when shown is true; only the bars whose options are on come back.
    menuBar()->setVisible(shown && s.Option(spShowMainMenu));
    statusBar()->setVisible(shown && s.Option(spShowStatusbar));
    tbMain->setVisible(shown && s.Option(spShowMainToolbar));
    if (tbCD)
        tbCD->setVisible(shown && s.Option(spShowCDToolbar));
    LayoutPanes();
}

void TfrmSlideShow::ApplyCursor()
{
    const bool pointer = Set().Option(spShowPointer);
    for (TQvPreview *pane : m_panes)
        pane->setCursor(pointer ? Qt::ArrowCursor : Qt::BlankCursor);
}

void TfrmSlideShow::DelayMoved(int position)
{
    // Stored at once, so the new delay is kept for the set without any saving step.
    const int delay = DelayOfPosition(position);
    Set().Delay = delay;
    Timer1->setInterval(delay);
    lblDelay->setText(DelayLabel(position));
}

void TfrmSlideShow::SetDisplayStyle(int style)
{
    Guard("Display Style", [this, style] {
        for (TQvPreview *pane : m_panes)
            pane->SetStretch(StretchFromSetting(style));
        Set().ImageScaling = quint8(style);
        for (int i = 0; i < 5; ++i)
            actStyle[size_t(i)]->setChecked(int(kStyles[i].style) == style);
        // A new style can need larger pictures: the read-ahead and the panes are checked and read
        // again where needed.
        CheckSizes(true);
    });
}

void TfrmSlideShow::SetQuality(int quality)
{
    Guard("Quality", [this, quality] {
        // Any value outside 0..2 is clamped before it is stored or used.
        const int q = qBound(0, quality, 2);
        for (TQvPreview *pane : m_panes)
            pane->SetQuality(QualityFromSetting(q));
        Set().ImageQuality = quint8(q);
        actQuality[size_t(q)]->setChecked(true);
    });
}

// ===================================================================== panes and layouts

void TfrmSlideShow::LayoutPanes()
{
    const QSize canvas = pnlCanvas->size();
    // Only the layout's panes are placed; hidden panes keep their last geometry.
    for (int i = 0; i < PaneLayoutOf(m_layout).panes; ++i)
        m_panes[size_t(i)]->setGeometry(PaneGeometry(m_layout, i, canvas));
}

void TfrmSlideShow::ApplyLayout(int layout)
{
    Guard("Set Active Layout", [this, layout] {
        const int target = qBound(0, layout, kSlideShowLayouts - 1);
        if (target != m_layout) {
            // Indexes of the last pane in the old and new layouts.
            const int oldLast = PaneLayoutOf(m_layout).panes - 1;
            const int newLast = PaneLayoutOf(target).panes - 1;
            actDelete->setEnabled(target == 0);
            for (int i = 0; i < kSlideShowPanes; ++i) {
                m_panes[size_t(i)]->hide();
                // Panes leaving the layout drop their pictures; panes that stay keep theirs and
                // are shown again below.
                if (i > oldLast)
                    m_panes[size_t(i)]->SetImage(nullptr);
            }
            // Every pane is locked, then the new layout's panes are unlocked, which also clears
            // any lock the user set on them.
            m_locked.set();
            for (int i = 0; i <= newLast; ++i) {
                m_panes[size_t(i)]->show();
                m_locked.reset(size_t(i));
            }
            // When growing, if the active pane already shows a picture the fill goes on at the
            // first new pane: 1 to 4 panes makes pane 1 active. When shrinking, an active pane
            // outside the layout becomes 0.
            if (newLast > oldLast) {
                if (m_panes[size_t(m_activePane)]->Image())
                    m_activePane = oldLast + 1;
            } else if (m_activePane > newLast) {
                m_activePane = 0;
            }
            m_layout = target;
            LayoutPanes();
            // Only the read-ahead is checked; the caller refills the panes.
            CheckSizes(false);
        }
        actLayout[size_t(m_layout)]->setChecked(true);
        // Also run when the layout is unchanged, so the geometry follows the current canvas.
        LayoutPanes();
    });
}

void TfrmSlideShow::SetLayout(int layout)
{
    Guard("Set Active Layout", [this, layout] {
        const int target = qBound(0, layout, kSlideShowLayouts - 1);
        // Stored even when it is the layout already shown.
        Set().PaneLayout = quint8(target);
        if (Set().Option(spShowPointer))
            ApplyCursor();
        if (target == m_layout)
            return;
        ApplyLayout(target);
        // Filling starts at the first pane, whatever ApplyLayout chose.
        m_activePane = 0;
        // Tells FinishFill to restart only the timer, not the first-show play or pause logic.
        m_layoutChanging = true;
        // Deferred to the event loop, so the fill starts after the current menu handler has
        // returned.
        QTimer::singleShot(0, this, [this] { StartFill(true); });
    });
}

void TfrmSlideShow::SetActivePane(int pane)
{
    // A pane outside the layout is reported as ERangeError and leaves the active pane unchanged.
    if (pane < 0 || pane >= PaneLayoutOf(m_layout).panes) {
        ReportError(QStringLiteral("Set Active Pane"), QStringLiteral("Invalid Pane for current layout"),
                    QStringLiteral("ERangeError"));
        return;
    }
    m_activePane = pane;
}

bool TfrmSlideShow::AllPanesLocked() const
{
    // Hidden panes are kept locked by ApplyLayout, so this in effect asks whether the layout's own
    // panes are all locked.
    for (int i = 0; i < kSlideShowPanes; ++i)
        if (!m_locked.test(size_t(i)))
            return false;
    return true;
}

void TfrmSlideShow::MoveToNextPane()
{
    if (AllPanesLocked())
        return;
    const int panes = PaneLayoutOf(m_layout).panes;
    // At most one round: with 4 panes, pane 3 active and pane 0 locked, the steps go 3 to 0
    // (locked) to 1. If every pane is locked the index comes back where it was.
    for (int tries = 0; tries < panes; ++tries) {
        m_activePane = (m_activePane + 1) % panes;
        if (!m_locked.test(size_t(m_activePane)))
            return;
    }
}

void TfrmSlideShow::ToggleLock(int pane)
{
    Guard("Pane Lock", [this, pane] {
        if (pane < 0 || pane >= PaneLayoutOf(m_layout).panes)
            return;
        const bool wasAll = AllPanesLocked();
        m_locked.flip(size_t(pane));
        // Unlocking a pane while all were locked shows the read-ahead there at once, unless a fill
        // is running.
        if (wasAll && !m_locked.test(size_t(pane)) && !Filling()) {
            m_activePane = pane;
            DisplayImage();
        }
    });
}

void TfrmSlideShow::LockAllPanes()
{
    Guard("Lock All Panes", [this] {
        // Works as a toggle: when all are locked, the layout's panes are unlocked and play
        // resumes; otherwise every pane is locked, and DisplayImage then places nothing.
        if (AllPanesLocked()) {
            for (int i = 0; i < PaneLayoutOf(m_layout).panes; ++i)
                m_locked.reset(size_t(i));
            Resume();
        } else {
            for (int i = 0; i < kSlideShowPanes; ++i)
                m_locked.set(size_t(i));
        }
    });
}

// ===================================================================== the show

void TfrmSlideShow::ClearList()
{
    m_list.Clear();
    // -1 means nothing shown, so First and Last are never skipped as already shown.
    m_shownIndex = -1;
}

void TfrmSlideShow::AddPath(const QString &path) { m_list.Add(path); }

bool TfrmSlideShow::AddFolder(const QString &path, bool recursive, TfrmSlideShowProgress *progress)
{
    // processEvents below can delete the window or the dialog; QPointer notices either.
    QPointer<TfrmSlideShow> self(this);
    QPointer<TfrmSlideShowProgress> dialog(progress);
    // Depth first, the folders in their listed order.
    std::function<bool(IFSItem *)> scan = [&](IFSItem *folder) {
        if (dialog) {
            dialog->SetFolder(folder->GetPath());
            // Keeps the dialog responsive and lets its Cancel be seen between folders.
            QCoreApplication::processEvents();
            if (!self || !dialog || dialog->Cancelled())
                return false;
        }
        folder->LoadFiles();
        if (const TFSItemList *files = folder->GetFiles()) {
            for (int i = 0; i < files->Count(); ++i)
                if (IFSItem *item = files->Item(i); ItemAttributes(item, faImage))
                    m_list.Add(item->GetPath());
        }
        if (!recursive)
            return true;
        folder->LoadFolders();
        const TFSItemList *folders = folder->GetFolders();
        if (!folders)
            return true;
        // The list may change under a nested event; hold the items first.
        std::vector<TIntf<IFSItem>> subfolders;
        for (int i = 0; i < folders->Count(); ++i)
            subfolders.emplace_back(folders->At(i).item);
        for (const TIntf<IFSItem> &sub : subfolders)
            if (!scan(sub.get()))
                return false;
        return true;
    };
    try {
        TFileSystem *registry = TFileSystem::Instance();
        TIntf<IFSItem> folder = registry ? registry->FindItem(path) : TIntf<IFSItem>();
        // A scan stopped by Cancel gives false. A scan stopped because the window went away still
        // gives true when the dialog was not cancelled.
        if (folder)
            return scan(folder.get()) || !(dialog && dialog->Cancelled());
    } catch (const std::exception &) {
        // The pictures found so far make the show.
    }
    // A folder that is not found, or a scan that threw, still gives true unless Cancel was
    // pressed.
    return !(dialog && dialog->Cancelled());
}

void TfrmSlideShow::SetStartPath(const QString &path)
{
    // The path has to be in the list already; otherwise the error is reported and the play index
    // stays.
    const int index = m_list.IndexOf(path);
    if (index < 0) {
        ReportError(QStringLiteral("Set Current Image"), path + QStringLiteral(" is not a member of play list."),
                    QStringLiteral("EListError"));
        return;
    }
    // Kept so FirstShow can find the picture again after shuffling.
    m_startPath = path;
    m_list.PlayIndex = index;
}

void TfrmSlideShow::Refill()
{
    // Deferred, so the fill starts after the key handler returns.
    QTimer::singleShot(0, this, [this] { StartFill(true); });
}

TImageWant TfrmSlideShow::Want() const
{
    // What the loader is asked to read depends on the layout, the canvas size and the stretch; the
    // same values decide whether a picture covers it.
    return SlideShowWant(m_layout, pnlCanvas->size(), StretchFromSetting(Set().ImageScaling));
}

void TfrmSlideShow::Issue(const QString &path)
{
    // m_loadWanted marks a request for the play sequence, unlike the pane reloads of NextReload.
    // m_requestedWant lets Arrived tell whether the need changed while it was loading.
    m_loading = true;
    m_loadWanted = true;
    m_requested = path;
    m_requestedWant = Want();
    QPointer<TfrmSlideShow> self(this);
    // The callback holds a QPointer, so a picture arriving after the window is gone is dropped.
    m_loader->Request(path, m_requestedWant, [self](const QString &loaded, std::unique_ptr<TQvImage> image) {
        if (self)
            self->Arrived(loaded, std::move(image));
    });
}

void TfrmSlideShow::RequestNextImage()
{
    // One picture wanted at a time: held, in flight or queued behind an unwanted one.
    if (m_closing || m_list.IsEmpty() || m_nextImage || (m_loading && m_loadWanted) || m_hasQueued)
        return;
    // The path is taken before SkipToNext moves PlayIndex, so afterwards PlayIndex points one past
    // the picture requested.
    const QString path = m_list.At(m_list.PlayIndex);
    SkipToNext();
    IssueOrQueue(path);
}

void TfrmSlideShow::IssueOrQueue(const QString &path)
{
    // One request in flight: a second path waits in a single slot, and a newer one replaces it
    // there.
    if (m_loading) {
        m_queued = path;
        m_hasQueued = true;
        return;
    }
    Issue(path);
}

// After a change of style, layout or pane size: pictures read for a smaller
// need are read again. The one read ahead is asked for again at once; the
// panes keep theirs until the larger copy is there, one pane at a time and
// only while the show needs the loader for nothing else. A layout change
// refills the panes anyway, so it checks the read-ahead only.
void TfrmSlideShow::CheckSizes(bool panesToo)
{
    // Lets the next resize post a check again.
    m_sizeCheckPosted = false;
    if (m_closing)
        return;
    const TImageWant want = Want();
    // A read-ahead too small for the current need is dropped and asked for again.
    if (m_nextImage && !m_nextImage->Covers(want)) {
        const QString path = m_nextPath;
        m_nextImage.reset();
        m_nextPath.clear();
        IssueOrQueue(path);
    }
    if (!panesToo)
        return;
    const int panes = PaneLayoutOf(m_layout).panes;
    // Rebuilt from scratch, so panes listed by an earlier check are not read twice.
    m_reloads.clear();
    for (int i = 0; i < panes; ++i) {
        const TQvImage *image = m_panes[size_t(i)]->Image();
        // The pane already being reloaded is not listed again.
        if (image && !image->Covers(want) && i != m_reloadPane)
            m_reloads.push_back(i);
    }
    NextReload();
}

void TfrmSlideShow::NextReload()
{
    // Reloads run only while the loader is idle and no fill runs. Issuing one sets m_loading,
    // which ends the loop, and Arrived calls this again after each result.
    while (!m_closing && !m_loading && !m_hasQueued && !Filling() && !m_reloads.empty()) {
        const int pane = m_reloads.front();
        m_reloads.erase(m_reloads.begin());
        const TQvImage *image = pane < PaneLayoutOf(m_layout).panes ? m_panes[size_t(pane)]->Image() : nullptr;
        const TImageWant want = Want();
        // Skips panes whose picture has since gone or is already large enough.
        if (!image || image->Covers(want))
            continue;
        m_loading = true;
        // Not wanted for the sequence: Arrived uses the result only for the pane.
        m_loadWanted = false;
        m_reloadPane = pane;
        QPointer<TfrmSlideShow> self(this);
        m_loader->Request(image->FileName(), want, [self](const QString &loaded, std::unique_ptr<TQvImage> image) {
            if (self)
                self->Arrived(loaded, std::move(image));
        });
    }
}

void TfrmSlideShow::SkipToNext()
{
    // Reaching either end of the list without a rewind pauses the show and says so.
    switch (m_list.Skip(IsPaused(), Set().Option(spAutoRewind))) {
    case TSlideShowPlayList::skAtEnd:
        ShowTransient(QStringLiteral("At end of slideshow"));
        Pause();
        break;
    case TSlideShowPlayList::skAtStart:
        ShowTransient(QStringLiteral("At start of slideshow"));
        Pause();
        break;
    case TSlideShowPlayList::skNone:
        break;
    }
}

void TfrmSlideShow::Discard()
{
    m_nextImage.reset();
    m_nextPath.clear();
    // A request in flight is not cancelled; its result is dropped in Arrived.
    if (m_loading)
        m_loadWanted = false;
    m_hasQueued = false;
}

void TfrmSlideShow::Arrived(const QString &path, std::unique_ptr<TQvImage> image)
{
    Guard("SS Load Image Notify", [&] {
        if (m_closing)
            return;
        // Every result, wanted or not, frees the loader.
        m_loading = false;
        if (m_reloadPane >= 0) {
            // A pane's picture read again larger: it replaces the smaller one
            // if the pane still shows that picture.
            const int pane = std::exchange(m_reloadPane, -1);
            TQvPreview *target = pane < PaneLayoutOf(m_layout).panes ? m_panes[size_t(pane)] : nullptr;
            const TImageWant want = Want();
            // Replaced only when the pane still shows the same file, that copy is still too small,
            // and the new one is large enough.
            if (image && target && target->Image() && target->Image()->FileName() == image->FileName() &&
                !target->Image()->Covers(want) && image->Covers(want))
                target->SetImage(FitToWant(std::move(image), want));
            // A reload's picture is never used as the read-ahead. Its m_loadWanted is false, so
            // the next branch runs.
            image.reset();
        }
        // An unwanted result, from a discard or a reload, is dropped. The queued request goes
        // first; otherwise reloads continue.
        if (!m_loadWanted) {
            image.reset();
            if (m_hasQueued) {
                m_hasQueued = false;
                Issue(m_queued);
            } else {
                NextReload();
            }
            return;
        }
        m_loadWanted = false;
        // An empty path from the loader falls back to the path requested.
        const QString loaded = path.isEmpty() ? m_requested : path;
        if (!image) {
            // The unreadable picture is removed and the shown index found anew: with the shown
            // picture at 3 and the bad one at 1, it becomes 2.
            m_list.Remove(loaded);
            m_shownIndex = m_list.IndexOf(m_shownPath);
            ShowTransient(QStringLiteral("Removed corrupt image '") + loaded + QStringLiteral("' from slideshow."));
            // With nothing left the window closes; m_closing makes later callbacks return.
            if (m_list.IsEmpty()) {
                m_closing = true;
                ShowInfo(QStringLiteral("There are no more pictures in the slideshow. Exiting."));
                close();
                return;
            }
            RequestNextImage();
            return;
        }
        // In a grid a pane shows the picture small: only what it needs is
        // kept. One pane keeps the whole picture for panning and zoom. A
        // picture read for a smaller need (the style or layout changed
        // meanwhile) is read again.
        const TImageWant want = Want();
        // Read again only when too small and the need changed since the request; with the need
        // unchanged, a smaller picture is all the loader gives and is kept.
        if (!image->Covers(want) && !(want == m_requestedWant)) {
            Issue(loaded);
            return;
        }
        // FitToWant keeps only what the current need requires.
        m_nextImage = FitToWant(std::move(image), want);
        m_nextPath = loaded;
        // During a fill the picture goes to the next pane. Otherwise it is shown at once if the
        // timer found nothing ready.
        if (Filling())
            ContinueFill();
        else if (m_waitingForImage)
            DisplayImage();
        NextReload();
    });
}

void TfrmSlideShow::DisplayImage()
{
    Guard("Display Image", [this] {
        // With every pane locked nothing is placed, but the next picture is still asked for.
        if (!AllPanesLocked()) {
            if (m_locked.test(size_t(m_activePane)))
                MoveToNextPane();
            if (m_nextImage) {
                const QString path = m_nextPath;
                m_panes[size_t(m_activePane)]->SetImage(std::move(m_nextImage));
                m_nextPath.clear();
                // The active pane moves on after each picture, so a grid fills and then cycles
                // through its panes.
                MoveToNextPane();
                m_waitingForImage = false;
                // While playing, the timer restarts unless a fill runs (FinishFill starts it
                // then). Any other state becomes paused, so a single step shows one picture and
                // stops.
                if (m_playState == psPlaying) {
                    if (!Filling())
                        Timer1->start();
                } else {
                    m_playState = psPaused;
                }
                m_shownPath = path;
                m_shownIndex = m_list.IndexOf(path);
                // The status is left as it was when the picture is no longer in the list.
                if (m_shownIndex >= 0) {
                    const QLocale locale;
                    SetStatus(0, QStringLiteral("Image ") + locale.toString(m_shownIndex + 1) + QStringLiteral(" of ") +
                                     locale.toString(m_list.Count()));
                    SetStatus(1, path);
                }
            } else {
                // Nothing ready: the timer stops and Arrived shows the picture as soon as it
                // comes.
                Timer1->stop();
                m_waitingForImage = true;
            }
        }
        RequestNextImage();
        // Pane 0's stretch is set again from the stored style after every display.
        m_panes[0]->SetStretch(StretchFromSetting(Set().ImageScaling));
    });
}

void TfrmSlideShow::TimerFired()
{
    Timer1->stop();
    ++m_ticks;
    // No picture ready at the timeout: it is counted as late and shown on arrival.
    if (!m_nextImage) {
        ++m_lateTicks;
        m_waitingForImage = true;
        RequestNextImage();
        return;
    }
    // Paused meanwhile: the read-ahead stays for later.
    if (!IsPaused())
        DisplayImage();
}

void TfrmSlideShow::Pause()
{
    actPause->setChecked(true);
    Timer1->stop();
    m_playState = psPaused;
}

void TfrmSlideShow::Resume()
{
    actPause->setChecked(false);
    m_playState = psPlaying;
    // Shows the read-ahead at once if there is one; otherwise it waits for the next arrival.
    if (m_nextImage && !Filling()) {
        DisplayImage();
    } else {
        m_waitingForImage = true;
        RequestNextImage();
    }
}

void TfrmSlideShow::TogglePause()
{
    Guard("Pause", [this] {
        if (m_playState == psPlaying)
            Pause();
        else
            Resume();
    });
}

void TfrmSlideShow::Reverse(bool backwards)
{
    m_list.Backwards = backwards;
    Discard();
    // From two ahead of the picture on screen to one behind it.
    for (int i = 0; i < 3; ++i)
        m_list.Skip(true, Set().Option(spAutoRewind));
    DisplayImage();
}

void TfrmSlideShow::NextImage()
{
    Guard("Next Image", [this] {
        // Ignored on an empty list and while a fill runs.
        if (m_list.IsEmpty() || Filling())
            return;
        if (m_list.Backwards) {
            Reverse(false);
            return;
        }
        // While paused, step state makes DisplayImage show one picture and then return to paused.
        if (IsPaused())
            m_playState = psStep;
        DisplayImage();
    });
}

void TfrmSlideShow::PreviousImage()
{
    Guard("Previous Image", [this] {
        if (m_list.IsEmpty() || Filling())
            return;
        if (!m_list.Backwards) {
            Reverse(true);
            return;
        }
        if (IsPaused())
            m_playState = psStep;
        DisplayImage();
    });
}

void TfrmSlideShow::GoToIndex(int index)
{
    Guard("Set Visible Picture", [this, index] {
        if (m_list.IsEmpty() || Filling())
            return;
        // The read-ahead is dropped, and EndReached is cleared so the next skip does not report
        // the end. DisplayImage finds nothing ready and requests the chosen picture.
        Discard();
        m_list.PlayIndex = qBound(0, index, m_list.Count() - 1);
        m_list.EndReached = false;
        DisplayImage();
    });
}

void TfrmSlideShow::FirstImage()
{
    // Does nothing when the first picture is already shown.
    if (m_list.Count() > 0 && m_shownIndex != 0)
        GoToIndex(0);
}

void TfrmSlideShow::LastImage()
{
    const int last = m_list.Count() - 1;
    if (last >= 0 && m_shownIndex != last)
        GoToIndex(last);
}

void TfrmSlideShow::DeleteImage()
{
    Guard("SlideShow Delete", [this] {
        // Only in the one-pane layout, with a picture shown and a host to delete it.
        if (m_layout != 0 || m_shownIndex < 0 || m_shownIndex >= m_list.Count() || !m_host)
            return;
        const QString path = m_list.At(m_shownIndex);
        // The host decides and deletes; false leaves the list and the panes untouched.
        if (!m_host->DeleteShownFile(path))
            return;
        const int index = m_shownIndex;
        // Gone from both orders, so a later change of order never brings it back.
        m_list.Remove(path);
        Discard();
        if (!m_list.IsEmpty()) {
            m_shownIndex = -1;
            // The next picture takes the freed index; deleting the last of 4 (index 3) goes to
            // index 2.
            GoToIndex(qMin(index, m_list.Count() - 1));
            return;
        }
        m_panes[0]->SetImage(nullptr);
        m_shownIndex = -1;
        m_shownPath.clear();
        SetStatus(0, QString());
        SetStatus(1, QString());
        // Set before the message and close, so callbacks arriving meanwhile return at once.
        m_closing = true;
        ShowInfo(m_list.Shuffled() ? QStringLiteral("There are no pictures left in the slideshow. Returning to browser.")
                                   : QStringLiteral("No pictures left in slideshow. Returning to browser."));
        close();
    });
}

// ===================================================================== filling

void TfrmSlideShow::StartFill(bool refillAll)
{
    Guard("Fill SlideShow", [this, refillAll] {
        if (m_closing)
            return;
        Timer1->stop();
        // Every pane is emptied, hidden ones too, and pending reloads are dropped.
        for (TQvPreview *pane : m_panes)
            pane->SetImage(nullptr);
        m_reloads.clear();
        // Settings applied since may need the picture read ahead larger.
        CheckSizes(false);
        const int panes = PaneLayoutOf(m_layout).panes;
        m_fillRefillAll = refillAll;
        // One pane: 0 on the first fill and 1 afterwards. More panes: panes - 1, plus 1 for a full
        // refill, so 4 panes give 3 on the first fill and 4 on a refill.
        if (panes == 1)
            m_fillRemaining = m_started ? 1 : 0;
        else
            m_fillRemaining = panes - 1 + (refillAll ? 1 : 0);
        ContinueFill();
    });
}

// Driven by the arrivals: each picture that comes in goes to the next pane
// until the layout is full, with no waiting loop of its own.
void TfrmSlideShow::ContinueFill()
{
    // Places pictures as long as one is ready; each DisplayImage also asks for the next.
    while (m_fillRemaining > 0 && m_nextImage && !m_closing && !AllPanesLocked()) {
        --m_fillRemaining;
        DisplayImage();
    }
    if (m_closing)
        return;
    // Done, or nowhere to place anything: the fill ends. Otherwise it waits for the next arrival,
    // and RequestNextImage does nothing while a request is already out.
    if (m_fillRemaining <= 0 || AllPanesLocked())
        FinishFill();
    else
        RequestNextImage();
}

void TfrmSlideShow::FinishFill()
{
    Guard("Fill SlideShow", [this] {
        // -1 is also what closeEvent sets.
        m_fillRemaining = -1;
        if (m_closing)
            return;
        // After a layout change only the timer restarts while playing. As a viewer, Resume then
        // Pause shows the first picture and stops. Started from outside it pauses; otherwise it
        // plays.
        if (m_layoutChanging) {
            m_layoutChanging = false;
            if (m_playState == psPlaying)
                Timer1->start();
        } else if (m_openAsViewer) {
            Resume();
            Pause();
        } else if (m_startedFromOutside) {
            Pause();
        } else {
            Resume();
        }
        m_started = true;
        raise();
        activateWindow();
    });
}

// ===================================================================== window events

void TfrmSlideShow::FirstShow()
{
    Guard("SlideShow Form Show", [this] {
        const TGeneralPreferences &g = *Preferences().General;
        // The general font is used only when both name and size are set.
        if (!g.FontName.isEmpty() && g.FontSize > 0)
            setFont(QFont(g.FontName, g.FontSize));
        ApplyOptions();
        if (m_playState == psNotStarted) {
            if (m_list.Shuffled())
                m_list.Shuffle([](int n) { return int(QRandomGenerator::global()->bounded(n + 1)); });
            if (!m_startPositionPreset) {
                // Start position: random when shuffled, else the start path, else 0; a start path
                // no longer in the list gives 0 through qMax.
                if (m_list.Shuffled() && m_list.Count() > 0)
                    m_list.PlayIndex = int(QRandomGenerator::global()->bounded(m_list.Count()));
                else if (!m_startPath.isEmpty())
                    m_list.PlayIndex = qMax(0, m_list.IndexOf(m_startPath));
                else
                    m_list.PlayIndex = 0;
            } else if (!m_startPath.isEmpty()) {
                // The shuffle has just moved it.
                m_list.PlayIndex = qMax(0, m_list.IndexOf(m_startPath));
            }
            // Asked for before the deferred fill, so the first picture is already loading when the
            // fill begins.
            RequestNextImage();
        }
        QTimer::singleShot(0, this, [this] { StartFill(false); });
    });
}

void TfrmSlideShow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FirstShow runs once only; later shows, e.g. BossRestore, skip it.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FirstShow();
    }
    // Resumes only if BossHide paused a playing show.
    if (m_resumeAfterBoss) {
        m_resumeAfterBoss = false;
        Resume();
    }
}

void TfrmSlideShow::BossHide()
{
    if (m_playState == psPlaying) {
        Pause();
        m_resumeAfterBoss = true;
    }
    hide();
}

void TfrmSlideShow::BossRestore() { show(); }

void TfrmSlideShow::closeEvent(QCloseEvent *event)
{
    Guard("SS Form Close", [this] {
        m_closing = true;
        Timer1->stop();
        m_fillRemaining = -1;
        // The host learns which picture was last shown unless the whole program is exiting.
        if (!m_exiting && m_host)
            m_host->SlideShowClosed(m_shownPath);
    });
    event->accept();
}

void TfrmSlideShow::ExitApplication()
{
    // Set first, so closeEvent does not tell the host the show closed.
    m_exiting = true;
    if (m_host)
        m_host->ExitProgram();
    close();
}

void TfrmSlideShow::keyPressEvent(QKeyEvent *event)
{
    // Keypad is split from the other modifiers, so keypad + and - count as unmodified keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int key = event->key();
    switch (key) {
    case Qt::Key_Pause:
        TogglePause();
        return;
    case Qt::Key_Space:
        NextImage();
        return;
    case Qt::Key_PageDown:
        // Ctrl+Page Down starts the layout over from pane 0 with a full refill.
        if (mods & Qt::ControlModifier) {
            SetActivePane(0);
            Refill();
        }
        return;
    case Qt::Key_Escape:
        actExitToBrowser->trigger();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        int step;
        // Ctrl pans 40 and Shift pans 1. Otherwise a new arrow starts at 1 and each repeat of the
        // same arrow adds 4 (1, 5, 9...); after a release the same arrow goes 4, 8, 12.
        if (mods & Qt::ControlModifier)
            step = 40;
        else if (mods & Qt::ShiftModifier)
            step = 1;
        else {
            // Holding an arrow speeds up; another arrow starts slow again.
            m_panStep = key != m_lastArrow ? 1 : (m_panStep == 0 ? 4 : m_panStep + 4);
            step = m_panStep;
        }
        m_lastArrow = key;
        // Left gives a positive dx and Right a negative one, and likewise for Up and Down.
        const int dx = key == Qt::Key_Left ? step : key == Qt::Key_Right ? -step : 0;
        const int dy = key == Qt::Key_Up ? step : key == Qt::Key_Down ? -step : 0;
        m_panes[0]->Pan(dx, dy);
        return;
    }
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        if (keypad && m_layout == 0) {
            // Steps: 0.1 plain, 0.01 with Ctrl, 0.005 with Ctrl+Shift.
            const double delta = (mods & Qt::ControlModifier) ? ((mods & Qt::ShiftModifier) ? 0.005 : 0.01) : 0.1;
            TQvPreview *pane = m_panes[0];
            const double zoom = key == Qt::Key_Plus ? pane->Zoom() + delta : pane->Zoom() - delta;
            // A zoom of 0 or below would have nothing to draw.
            if (zoom > 0.0)
                pane->SetZoom(zoom);
            if (Set().Option(spShowPointer))
                pane->setCursor(pane->CanPan() ? Qt::OpenHandCursor : Qt::ArrowCursor);
            return;
        }
        break;
    default:
        // Digits 1 to 9 without Ctrl or Alt toggle the lock of the pane PaneOfKey maps for this
        // layout.
        if (key >= Qt::Key_1 && key <= Qt::Key_9 && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            ToggleLock(PaneOfKey(m_layout, key - Qt::Key_0));
            return;
        }
        break;
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmSlideShow::keyReleaseEvent(QKeyEvent *event)
{
    // Auto-repeat releases are ignored, so a held arrow keeps speeding up.
    if (!event->isAutoRepeat())
        m_panStep = 0;
    QMainWindow::keyReleaseEvent(event);
}

bool TfrmSlideShow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlCanvas && event->type() == QEvent::Resize) {
        LayoutPanes();
        // Larger panes may need larger pictures; once the resizes settle.
        if (m_layout > 0 && !m_sizeCheckPosted) {
            m_sizeCheckPosted = true;
            QTimer::singleShot(0, this, [this] { CheckSizes(true); });
        }
    }
    // Context menus on a pane show the popup with that pane's lock state, and the event is
    // consumed.
    if (event->type() == QEvent::ContextMenu) {
        for (int i = 0; i < kSlideShowPanes; ++i) {
            if (watched != m_panes[size_t(i)])
                continue;
            auto *e = static_cast<QContextMenuEvent *>(event);
            actPaneLocked->setVisible(true);
            actPaneLocked->setChecked(PaneLocked(i));
            QAction *chosen = popSlideShow->exec(e->globalPos());
            if (chosen == actPaneLocked) {
                ToggleLock(i);
                // Choosing the lock entry toggles it and then resumes play in either case.
                Resume();
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmSlideShow::PaneMouse(int pane, QEvent *event)
{
    auto *e = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (TQvImage *image = m_panes[size_t(pane)]->Image())
            ShowTransient(QStringLiteral("Image Name: ") + image->FileName());
        return;
    case QEvent::MouseButtonPress:
        // Drag panning works only with the left button on pane 0 in the one-pane layout.
        if (e->button() == Qt::LeftButton && pane == 0 && m_layout == 0) {
            m_panning = true;
            m_panPoint = e->globalPosition().toPoint();
            m_panes[0]->setCursor(m_panes[0]->CanPan() ? Qt::ClosedHandCursor : Qt::ArrowCursor);
        } else if (e->button() == Qt::RightButton) {
            // Panes block their own context menus, so a right press builds one and sends it
            // through eventFilter.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, e->position().toPoint(), e->globalPosition().toPoint());
            eventFilter(m_panes[size_t(pane)], &menu);
        }
        return;
    case QEvent::MouseButtonRelease:
        if (m_panning) {
            m_panning = false;
            ApplyCursor();
        }
        return;
    case QEvent::MouseMove: {
        const QPoint global = e->globalPosition().toPoint();
        if (m_panning && (e->buttons() & Qt::LeftButton)) {
            // Pans by the movement since the last event, then takes the new point as the base.
            const QPoint d = global - m_panPoint;
            m_panPoint = global;
            m_panes[0]->Pan(d.x(), d.y());
        }
        if (Set().Option(spAutoHide) && !m_panning) {
            // Within 5 pixels of the screen's top the bars show; moving away hides them. The bars
            // change only when that differs from what is shown.
            const bool top = global.y() <= 5;
            const bool shown = menuBar()->isVisible() || tbMain->isVisible() || statusBar()->isVisible();
            if (top != shown)
                SetAutoHideShown(top);
        }
        return;
    }
    default:
        return;
    }
}

// ===================================================================== status

void TfrmSlideShow::SetStatus(int panel, const QString &text)
{
    // A label that does not exist, such as panel 2 after its message expired, is skipped.
    if (QLabel *label = m_status[size_t(panel)])
        label->setText(text);
}

QSize TfrmSlideShow::CanvasSize() const { return pnlCanvas->size(); }

QString TfrmSlideShow::StatusText(int panel) const
{
    // Panels outside 0..2, and panel 2 with no message up, give an empty string.
    const QLabel *label = panel >= 0 && panel < 3 ? m_status[size_t(panel)] : nullptr;
    return label ? label->text() : QString();
}

void TfrmSlideShow::ShowTransient(const QString &text)
{
    // Made on demand with stretch 1, so it takes the remaining width of the bar.
    if (!m_status[2]) {
        m_status[2] = new QLabel(statusBar());
        statusBar()->addWidget(m_status[2], 1);
    }
    m_status[2]->setText(text);
    // Painted at once, so the text is visible before a blocking message or close that may follow.
    m_status[2]->repaint();
    tmrStatus->start();
}
