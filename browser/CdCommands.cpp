/*
 * Creates the CD player over a device from MakeDevice, hands the CD toolbar's panel, labels,
 * buttons and popup to a TCdPlayerControls, and keeps the timer display mode and the drive in the
 * General settings. The constructor calls CDCreate before the controls attach and applies the
 * stored mode and drive before CDOpen. The destructor shuts the player down and saves its drive,
 * then deletes the controls, the player and the device in that order, so each goes before what it
 * was given.
 */
#include "browser/CdCommands.h"

#include "base/CommandLine.h"
#include "platform/CdioDevice.h"
#include "services/CdPlayer.h"
#include "services/Preferences.h"
#include "viewing/CdPlayerControls.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kTimerDisplay = QStringLiteral("CD Timer Display");
const QString kDrive = QStringLiteral("CDDrive");

} // namespace

// The default factory; replacing it before the constructor runs changes the device every later
// player uses.
std::function<std::unique_ptr<ICdDevice>()> TCdCommands::MakeDevice = [] { return std::make_unique<TCdioDevice>(); };

TCdCommands::TCdCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    m_device = MakeDevice();
    m_player = std::make_unique<TCdPlayer>(m_device.get());
    // The switch is looked for in the arguments after the program name.
    m_player->SetPlayOnOpen(PlayCdSwitch(QCoreApplication::arguments().mid(1)));
    m_player->CDCreate();

    TBrowserToolbars &t = m_ctx.Toolbars();
    TCdControlSet set;
    set.timePanel = t.pnlCDTime;
    set.track = t.Track;
    set.time = t.TimeDisp;
    set.buttons = t.cdButtons;
    set.popup = m_ctx.Actions().popCD;
    m_controls = new TCdPlayerControls(m_player.get(), set, this);
    m_controls->AttachBar(t.tbCD);
    // Stored as soon as chosen, so a restart keeps them whatever happens later.
    m_controls->SetOnDisplayModeChosen([](int mode) { WriteSettingInt(kGeneral, kTimerDisplay, mode); });
    m_controls->SetOnDriveChosen([](const QString &drive) { WriteSettingString(kGeneral, kDrive, drive); });
    WireShowMenu();

    const int mode = ReadSettingInt(kGeneral, kTimerDisplay, 0);
    // Only stored modes 0 to 3 are applied; any other value leaves the player's own mode.
    if (mode >= 0 && mode <= 3)
        m_player->CDSetDisplayMode(mode);
    const QString drive = ReadSettingString(kGeneral, kDrive, QString());
    // An empty stored drive leaves the player's own choice.
    if (!drive.isEmpty())
        m_player->SetDrive(drive);
    m_player->CDOpen();
}

TCdCommands::~TCdCommands()
{
    m_player->CDShutdown();
    // The drive is saved only when the player has one, so an empty drive never overwrites a stored
    // one.
    if (!m_player->Drive().isEmpty())
        WriteSettingString(kGeneral, kDrive, m_player->Drive());
    delete m_controls;
    m_controls = nullptr;
    m_player.reset();
    m_device.reset();
}

void TCdCommands::WireShowMenu()
{
    QMenu *popup = m_ctx.Actions().popCD;
    // If the popup lacks any of these three objects, the Show entries stay unwired.
    QAction *timer = popup->findChild<QAction *>(QStringLiteral("popCD_Show_Timer"));
    QAction *controls = popup->findChild<QAction *>(QStringLiteral("popCD_Show_Controls"));
    QMenu *show = popup->findChild<QMenu *>(QStringLiteral("popCD_Show"));
    if (!timer || !controls || !show)
        return;
    for (QAction *act : {timer, controls}) {
        TakeOverCommand(act);
        act->setCheckable(true);
    }
    connect(timer, &QAction::triggered, this, [this] {
        TBrowserToolbars &t = m_ctx.Toolbars();
        t.SetCDTimerVisible(!t.CDTimerVisible());
    });
    connect(controls, &QAction::triggered, this, [this] {
        TBrowserToolbars &t = m_ctx.Toolbars();
        t.SetCDControlsVisible(!t.CDControlsVisible(), true);
    });
    // The checks are refreshed each time the Show submenu opens, so they match the bar even when
    // its state changed by other means.
    connect(show, &QMenu::aboutToShow, this, [this, timer, controls] {
        timer->setChecked(m_ctx.Toolbars().CDTimerVisible());
        controls->setChecked(m_ctx.Toolbars().CDControlsVisible());
    });
}
