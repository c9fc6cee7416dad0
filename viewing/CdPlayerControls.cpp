#include "viewing/CdPlayerControls.h"

#include "services/CdPlayer.h"
#include "widgets/BrowserIcons.h"
#include "widgets/CdBarParts.h"
#include "widgets/LaterCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

const char *const kControlItems[] = {"popCD_Controls_Play",          "popCD_Controls_Pause",
                                     "popCD_Controls_Stop",          "popCD_Controls_PreviousTrack",
                                     "popCD_Controls_NextTrack",     "popCD_Controls_Eject"};
// The button each "&Controls" entry follows.
const int kControlButtons[] = {TCdPlayerControls::btnPlay,     TCdPlayerControls::btnPause,
                               TCdPlayerControls::btnStop,     TCdPlayerControls::btnPrevious,
                               TCdPlayerControls::btnNext,     TCdPlayerControls::btnEject};
const char *const kDisplayItems[] = {"popCD_TimerDisplay_TrackElapsed", "popCD_TimerDisplay_TrackRemaining",
                                     "popCD_TimerDisplay_CDElapsed", "popCD_TimerDisplay_CDRemaining"};

} // namespace

TCdControlSet AddCdControls(QToolBar *bar)
{
    TCdControlSet set;
    const TCdTimePanel time = MakeCdTimePanel(bar);
    set.timePanel = time.panel;
    set.track = time.track;
    set.time = time.time;
    bar->addWidget(set.timePanel);
    bar->addSeparator();
    bar->setIconSize(QSize(20, 20));
    for (const TCdButton &b : kCdButtons) {
        QAction *act = bar->addAction(BrowserIcon(b.glyph), QString::fromLatin1(b.hint));
        act->setObjectName(QString::fromLatin1(b.name));
        act->setToolTip(QString::fromLatin1(b.hint));
        if (QWidget *w = bar->widgetForAction(act))
            w->setFixedSize(30, 39);
        set.buttons << act;
    }
    return set;
}

TCdPlayerControls::TCdPlayerControls(TCdPlayer *player, const TCdControlSet &controls, QObject *parent)
    : QObject(parent), m_player(player), m_set(controls)
{
    Wire();
    if (m_set.popup)
        WireMenu();
    connect(m_player, &TCdPlayer::ViewChanged, this, &TCdPlayerControls::Refresh);
    Refresh();
}

QAction *TCdPlayerControls::MenuAction(const QString &name) const
{
    return m_set.popup ? m_set.popup->findChild<QAction *>(name) : nullptr;
}

QMenu *TCdPlayerControls::SubMenu(const QString &name) const
{
    return m_set.popup ? m_set.popup->findChild<QMenu *>(name) : nullptr;
}

void TCdPlayerControls::Wire()
{
    if (m_set.buttons.size() != 8)
        return;
    TCdPlayer *p = m_player;
    const QList<QAction *> &b = m_set.buttons;
    for (QAction *act : b)
        TakeOverCommand(act);
    b[btnPlay]->setCheckable(true);
    b[btnPause]->setCheckable(true);
    connect(b[btnPlay], &QAction::triggered, p, &TCdPlayer::CDPlay);
    connect(b[btnPause], &QAction::triggered, p, &TCdPlayer::CDPause);
    connect(b[btnStop], &QAction::triggered, p, &TCdPlayer::CDStop);
    connect(b[btnPrevious], &QAction::triggered, p, &TCdPlayer::CDPreviousTrack);
    connect(b[btnNext], &QAction::triggered, p, &TCdPlayer::CDNextTrack);
    connect(b[btnEject], &QAction::triggered, p, &TCdPlayer::CDEject);
    // Fast Forward and Rewind work through press and release (AttachBar); the
    // click that follows only redraws.
    for (int i : {int(btnRewind), int(btnFastForward)})
        connect(b[i], &QAction::triggered, this, &TCdPlayerControls::Refresh);
}

void TCdPlayerControls::AttachBar(QToolBar *bar)
{
    if (!bar || m_set.buttons.size() != 8)
        return;
    if (!m_bars.contains(bar))
        m_bars << bar;
    auto button = [&](int i) { return qobject_cast<QToolButton *>(bar->widgetForAction(m_set.buttons.at(i))); };
    for (const auto &[i, direction] : {std::pair{int(btnFastForward), 1}, std::pair{int(btnRewind), -1}}) {
        QToolButton *tb = button(i);
        if (!tb)
            continue;
        connect(tb, &QToolButton::pressed, m_player, [p = m_player, direction] { p->CDSeekStart(direction); });
        connect(tb, &QToolButton::released, m_player, &TCdPlayer::CDSeekStop);
    }
    if (QToolButton *next = button(btnNext)) {
        next->setAutoRepeat(true);
        next->setAutoRepeatDelay(500);
        next->setAutoRepeatInterval(500);
    }
    Refresh();
}

void TCdPlayerControls::DetachBar(QToolBar *bar) { m_bars.removeAll(bar); }

void TCdPlayerControls::WireMenu()
{
    TCdPlayer *p = m_player;
    for (int i = 0; i < 6; ++i) {
        QAction *item = MenuAction(QString::fromLatin1(kControlItems[i]));
        if (!item || m_set.buttons.size() != 8)
            continue;
        TakeOverCommand(item);
        QAction *button = m_set.buttons.at(kControlButtons[i]);
        connect(item, &QAction::triggered, button, [button] { button->trigger(); });
    }
    if (QMenu *controls = SubMenu(QStringLiteral("popCD_Controls")))
        connect(controls, &QMenu::aboutToShow, this, [this] {
            for (int i = 0; i < 6; ++i)
                if (QAction *item = MenuAction(QString::fromLatin1(kControlItems[i])))
                    item->setEnabled(m_set.buttons.value(kControlButtons[i]) &&
                                     m_set.buttons.at(kControlButtons[i])->isEnabled());
        });
    if (QAction *repeat = MenuAction(QStringLiteral("popCD_RepeatTrack"))) {
        TakeOverCommand(repeat);
        repeat->setCheckable(true);
        connect(repeat, &QAction::triggered, p, &TCdPlayer::CDToggleRepeatTrack);
    }
    if (QAction *repeat = MenuAction(QStringLiteral("popCD_RepeatCD"))) {
        TakeOverCommand(repeat);
        repeat->setCheckable(true);
        connect(repeat, &QAction::triggered, p, &TCdPlayer::CDToggleRepeatCD);
    }
    auto *modes = new QActionGroup(this);
    for (int m = 0; m < 4; ++m) {
        QAction *item = MenuAction(QString::fromLatin1(kDisplayItems[m]));
        if (!item)
            continue;
        TakeOverCommand(item);
        item->setCheckable(true);
        modes->addAction(item);
        connect(item, &QAction::triggered, this, [this, m] {
            m_player->CDSetDisplayMode(m);
            if (m_onDisplayMode)
                m_onDisplayMode(m);
        });
    }
    if (QMenu *display = SubMenu(QStringLiteral("popCD_TimerDisplay")))
        connect(display, &QMenu::aboutToShow, this, [this] {
            for (int m = 0; m < 4; ++m)
                if (QAction *item = MenuAction(QString::fromLatin1(kDisplayItems[m])))
                    item->setChecked(m == m_player->DisplayMode());
        });
    if (QMenu *drives = SubMenu(QStringLiteral("popCD_PointToDrive"))) {
        FillDrives(drives);
        connect(drives, &QMenu::aboutToShow, this, [this, drives] { FillDrives(drives); });
    }
    if (QMenu *tracks = SubMenu(QStringLiteral("popCD_Tracks")))
        connect(tracks, &QMenu::triggered, this, [p](QAction *act) { p->CDSelectTrack(act->data().toInt()); });
}

void TCdPlayerControls::FillDrives(QMenu *menu)
{
    // The drives the system lists, each checked when it is the player's.
    for (QAction *act : menu->actions())
        menu->removeAction(act);
    qDeleteAll(m_driveActions);
    m_driveActions.clear();
    const QStringList drives = m_player->AllDrives();
    for (const QString &drive : drives) {
        QAction *act = menu->addAction(drive);
        m_driveActions << act;
        act->setObjectName(QStringLiteral("popCD_Drive_") + drive.section(QLatin1Char('/'), -1));
        act->setCheckable(true);
        act->setChecked(drive == m_player->Drive());
        connect(act, &QAction::triggered, this, [this, drive] {
            m_player->CDPointToDrive(drive);
            if (m_onDrive && m_player->Drive() == drive)
                m_onDrive(drive);
        });
    }
    menu->menuAction()->setEnabled(!drives.isEmpty());
}

void TCdPlayerControls::FillTracks()
{
    QMenu *menu = SubMenu(QStringLiteral("popCD_Tracks"));
    const TCdView &v = m_player->View();
    if (!menu || m_shownTracks == v.tracks)
        return;
    m_shownTracks = v.tracks;
    menu->clear();
    for (const auto &[number, caption] : v.tracks) {
        QAction *act = menu->addAction(caption);
        act->setObjectName(QStringLiteral("popCD_Track%1").arg(number));
        act->setData(number);
    }
}

void TCdPlayerControls::Refresh()
{
    const TCdView &v = m_player->View();
    if (m_set.buttons.size() == 8) {
        const bool enabled[] = {v.play, v.pause, v.stop, v.previous, v.rewind, v.fastForward, v.next, v.eject};
        for (int i = 0; i < 8; ++i)
            m_set.buttons.at(i)->setEnabled(enabled[i]);
        m_set.buttons.at(btnPlay)->setChecked(v.playDown);
        m_set.buttons.at(btnPause)->setChecked(v.pauseDown);
    }
    if (m_set.track) {
        m_set.track->setText(v.track);
        m_set.track->setStyleSheet(CdDisplayStyle(v.displaysOn));
    }
    if (m_set.time) {
        m_set.time->setText(v.time);
        m_set.time->setStyleSheet(CdDisplayStyle(v.displaysOn));
    }
    if (m_set.timePanel)
        m_set.timePanel->setToolTip(v.hint);
    for (const QPointer<QToolBar> &bar : m_bars)
        if (bar)
            bar->setWindowTitle(v.caption);
    if (m_set.popup) {
        FillTracks();
        for (const char *name : {"popCD_Tracks", "popCD_TimerDisplay"})
            if (QMenu *m = SubMenu(QString::fromLatin1(name)))
                m->menuAction()->setEnabled(v.discMenus);
        if (QAction *a = MenuAction(QStringLiteral("popCD_RepeatTrack"))) {
            a->setEnabled(v.discMenus);
            a->setChecked(v.repeatTrack);
        }
        if (QAction *a = MenuAction(QStringLiteral("popCD_RepeatCD"))) {
            a->setEnabled(v.discMenus);
            a->setChecked(v.repeatCD);
        }
    }
}
