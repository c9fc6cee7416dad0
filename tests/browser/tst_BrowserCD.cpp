/*
 * Drives the browser's CD toolbar and CD pop-up menu against a simulated drive, and checks enabled
 * buttons, window titles, menu items, player state and message boxes. Each test first sets the
 * drive lists and the disc flag. OpenWithDrive then swaps the static factory
 * TCdCommands::MakeDevice for one that builds a TSimulatedCdDevice, and opens the browser; the
 * browser's player therefore takes ownership of the simulated drive. The sim pointer keeps a way
 * into that drive so a test can read its mode and position after acting through buttons and menus.
 * cleanup puts the factory captured in initTestCase back.
 */
#include "browser/BossKey.h"
#include "browser/CdCommands.h"
#include "browser/SlideShowCommands.h"
#include "services/CdPlayer.h"
#include "services/SimulatedCdDevice.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

using namespace BrowserTest;

// The browser's CD toolbar and pop-up menu over a simulated drive.
class TestBrowserCD : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Raw pointer into the device the factory handed to the player. It is reassigned on every
    // OpenWithDrive and is usable only while that browser is open.
    TSimulatedCdDevice *sim = nullptr;   // owned by the browser's player
    QStringList drives;
    // Drives the simulated device also lists but that cannot play CDs. PointToDrive shows them
    // after the CD drives.
    QStringList otherDrives;
    // Whether the next simulated device gets a disc inserted. init sets it true and only the
    // drive-less test clears it.
    bool disc = false;
    // The factory as it was before any test replaced it, restored in cleanup.
    std::function<std::unique_ptr<ICdDevice>()> realDevice;

    // Track lengths in milliseconds: track i lasts 180000 + i*1000, except track 4, which lasts
    // 245500. The tracks menu shows that length as 04:05.
    static QList<qint64> TwelveTracks()
    {
        QList<qint64> lengths;
        for (int i = 1; i <= 12; ++i)
            lengths << (i == 4 ? 245500 : 180000 + i * 1000);
        return lengths;
    }
    std::unique_ptr<TfrmBrowser> OpenWithDrive()
    {
        // The factory runs only when the browser builds its CD commands, so drives, otherDrives
        // and disc must be set before OpenWithDrive. The 2000 passed to InsertDisc is where track
        // 1 begins, as the track-5 position check shows.
        TCdCommands::MakeDevice = [this] {
            auto d = std::make_unique<TSimulatedCdDevice>();
            d->SetDrives(drives, otherDrives);
            if (disc)
                d->InsertDisc(TwelveTracks(), 2000);
            // Taken before the move, because afterwards the player owns the device.
            sim = d.get();
            return std::unique_ptr<ICdDevice>(std::move(d));
        };
        return Open(services->home.Path());
    }
    // Reaches the player through the browser's TCdCommands child object.
    static TCdPlayer *Player(TfrmBrowser &b) { return b.findChild<TCdCommands *>()->Player(); }
    static QMenu *Sub(TfrmBrowser &b, const char *name) { return b.Actions().popCD->findChild<QMenu *>(QLatin1String(name)); }
    static QAction *Item(TfrmBrowser &b, const char *name) { return b.Actions().popCD->findChild<QAction *>(QLatin1String(name)); }
    // The enabled flag of each CD toolbar button in toolbar order. Eight entries; the last is
    // Eject.
    static QList<bool> Enabled(TfrmBrowser &b)
    {
        QList<bool> list;
        for (QAction *act : b.Toolbars().cdButtons)
            list << act->isEnabled();
        return list;
    }

private Q_SLOTS:
    // Captured once, before any test replaces it.
    void initTestCase() { realDevice = TCdCommands::MakeDevice; }
    void init()
    {
        services = std::make_unique<TServices>();
        // Two CD drives by default, so PointToDrive starts with two entries and /dev/sr0 is the
        // first, checked one.
        drives = {QStringLiteral("/dev/sr0"), QStringLiteral("/dev/sr1")};
        otherDrives.clear();
        disc = true;
    }
    void cleanup()
    {
        services.reset();
        TCdCommands::MakeDevice = realDevice;
    }

    void driveLessMachineShowsEjectOnly()
    {
        drives.clear();
        disc = false;
        auto b = OpenWithDrive();
        const TBrowserToolbars &t = b->Toolbars();
        // With no drive, only the eighth button (Eject) is enabled and the title is the plain
        // player name.
        QCOMPARE(Enabled(*b), (QList<bool>{false, false, false, false, false, false, false, true}));
        QCOMPARE(t.tbCD->windowTitle(), QStringLiteral("Compact Disk Player"));
        QVERIFY(!Sub(*b, "popCD_Tracks")->menuAction()->isEnabled());
        QVERIFY(!Sub(*b, "popCD_PointToDrive")->menuAction()->isEnabled());
        QVERIFY(!Item(*b, "popCD_RepeatCD")->isEnabled());
        // Eject has no tray to move.
        t.cdButtons.last()->trigger();
        QCOMPARE(BoxTexts(*services->boxes),
                 QStringList{QStringLiteral("Cannot access the CD player. Is there another CD player open?")});
    }

    void discFillsTheBarAndTheMenu()
    {
        auto b = OpenWithDrive();
        const TBrowserToolbars &t = b->Toolbars();
        const QList<QAction *> tracks = Sub(*b, "popCD_Tracks")->actions();
        QCOMPARE(tracks.size(), 12);
        QCOMPARE(tracks.at(3)->text(), QStringLiteral("4: 04:05"));
        // Stopped on the twelve-track disc, the Track field and the title both show 12.
        QCOMPARE(t.Track->text(), QStringLiteral("12"));
        QVERIFY(t.tbCD->windowTitle().startsWith(QStringLiteral("Track:12  Track Elapsed: ")));
        // The time panel's tooltip repeats the toolbar title.
        QCOMPARE(t.pnlCDTime->toolTip(), t.tbCD->windowTitle());
        // Stopped with a disc, only Play (first) and Eject (last) can be used.
        QCOMPARE(Enabled(*b), (QList<bool>{true, false, false, false, false, false, false, true}));

        t.cdButtons.first()->trigger();
        QCOMPARE(sim->CurrentMode(), TCdMode::Playing);
        QVERIFY(t.cdButtons.first()->isChecked());
        // Once playing, all eight buttons are enabled.
        QCOMPARE(Enabled(*b), (QList<bool>(8, true)));
        // The "&Controls" entries follow their buttons when the menu opens.
        t.cdButtons.at(1)->trigger();
        QCOMPARE(sim->CurrentMode(), TCdMode::Paused);
        // The Controls submenu syncs its items only on aboutToShow, so the signal is emitted by
        // hand. While paused, Play is enabled and Next Track is not.
        emit Sub(*b, "popCD_Controls")->aboutToShow();
        QVERIFY(Item(*b, "popCD_Controls_Play")->isEnabled());
        QVERIFY(!Item(*b, "popCD_Controls_NextTrack")->isEnabled());
        Item(*b, "popCD_Controls_Play")->trigger();
        QCOMPARE(sim->CurrentMode(), TCdMode::Playing);

        tracks.at(4)->trigger();
        QCOMPARE(Player(*b)->CurrentTrack(), 5);
        // Track 5 starts after the 2000 offset plus tracks 1 to 4:
        // 2000+181000+182000+183000+245500 = 793500.
        QCOMPARE(sim->CurrentPosition(), 2000 + 181000 + 182000 + 183000 + 245500);

        Item(*b, "popCD_RepeatTrack")->trigger();
        QCOMPARE(Player(*b)->RepeatMode(), int(TCdPlayer::rmTrack));
        // Repeat Track and Repeat CD exclude each other, so choosing CD unchecks Track.
        Item(*b, "popCD_RepeatCD")->trigger();
        QCOMPARE(Player(*b)->RepeatMode(), int(TCdPlayer::rmRepeatDisc));
        QVERIFY(!Item(*b, "popCD_RepeatTrack")->isChecked());
        // None of the steps above raised a message box.
        QVERIFY(services->boxes->shown.isEmpty());
    }

    void fastForwardSeeksWhileHeld()
    {
        auto b = OpenWithDrive();
        const TBrowserToolbars &t = b->Toolbars();
        t.cdButtons.first()->trigger();
        auto *ff = qobject_cast<QToolButton *>(t.tbCD->widgetForAction(t.cdButtons.at(5)));
        QVERIFY(ff);
        // pressed, not a click: holding Fast Forward pauses the disc and runs the seek timer in
        // place of the play ticker.
        emit ff->pressed();
        QCOMPARE(sim->CurrentMode(), TCdMode::Paused);
        QVERIFY(Player(*b)->MoveTimer().isActive());
        QVERIFY(!Player(*b)->Ticker().isActive());
        const qint64 before = sim->CurrentPosition();
        // The tick is called directly instead of waiting for the timer. One tick moves the
        // position on by 1000.
        Player(*b)->CDSeekTick();
        QCOMPARE(sim->CurrentPosition(), before + 1000);
        // Release resumes play and swaps the two timers back.
        emit ff->released();
        QCOMPARE(sim->CurrentMode(), TCdMode::Playing);
        QVERIFY(!Player(*b)->MoveTimer().isActive());
        QVERIFY(Player(*b)->Ticker().isActive());
        auto *next = qobject_cast<QToolButton *>(t.tbCD->widgetForAction(t.cdButtons.at(6)));
        // Next Track auto-repeats every 500 while held, instead of using the seek timer.
        QVERIFY(next->autoRepeat());
        QCOMPARE(next->autoRepeatInterval(), 500);
    }

    void showMenuTogglesTimerAndControls()
    {
        // Written before the browser opens, because the toolbar reads these settings when it is
        // built.
        WriteSettingBool("General", "CD Show Timer", false);
        WriteSettingBool("General", "CD Show Controls", true);
        auto b = OpenWithDrive();
        const TBrowserToolbars &t = b->Toolbars();
        auto height = [&] { return t.tbCD->widgetForAction(t.cdButtons.first())->height(); };
        // With the timer hidden the buttons are 22 high; showing the timer makes them 39.
        QCOMPARE(height(), 22);
        // In the three states checked, the separator is visible only when both the timer and the
        // controls are shown.
        QVERIFY(!t.tbCDSeperator->isVisible());
        emit Sub(*b, "popCD_Show")->aboutToShow();
        QVERIFY(!Item(*b, "popCD_Show_Timer")->isChecked());
        QVERIFY(Item(*b, "popCD_Show_Controls")->isChecked());
        Item(*b, "popCD_Show_Timer")->trigger();
        QVERIFY(t.CDTimerVisible());
        QCOMPARE(height(), 39);
        QVERIFY(t.tbCDSeperator->isVisible());
        Item(*b, "popCD_Show_Controls")->trigger();
        QVERIFY(!t.CDControlsVisible());
        QVERIFY(!t.tbCDSeperator->isVisible());
        // The Show items reflect the toolbar again only after another aboutToShow.
        emit Sub(*b, "popCD_Show")->aboutToShow();
        QVERIFY(Item(*b, "popCD_Show_Timer")->isChecked());
        QVERIFY(!Item(*b, "popCD_Show_Controls")->isChecked());
    }

    void timerDisplayAndDriveSurviveRestarts()
    {
        {
            auto b = OpenWithDrive();
            Item(*b, "popCD_TimerDisplay_CDRemaining")->trigger();
            // CD Remaining is display mode 3 and puts "CD Remaining: " into the title.
            QCOMPARE(Player(*b)->DisplayMode(), 3);
            QVERIFY(b->Toolbars().tbCD->windowTitle().contains(QStringLiteral("CD Remaining: ")));
            QMenu *point = Sub(*b, "popCD_PointToDrive");
            // The drive list is filled on aboutToShow; before that the submenu has no entries to
            // count.
            emit point->aboutToShow();
            QCOMPARE(point->actions().size(), 2);
            QVERIFY(point->actions().at(0)->isChecked());
            point->actions().at(1)->trigger();
            QCOMPARE(Player(*b)->Drive(), QStringLiteral("/dev/sr1"));
        }
        // Reopened twice, so a restart that reads the saved mode and drive must leave them for the
        // next restart too.
        for (int run = 0; run < 2; ++run) {
            auto b = OpenWithDrive();
            QCOMPARE(Player(*b)->DisplayMode(), 3);
            QCOMPARE(Player(*b)->Drive(), QStringLiteral("/dev/sr1"));
            // The saved drive reaches the simulated device as well, not only the player.
            QCOMPARE(sim->Drive(), QStringLiteral("/dev/sr1"));
            emit Sub(*b, "popCD_TimerDisplay")->aboutToShow();
            QVERIFY(Item(*b, "popCD_TimerDisplay_CDRemaining")->isChecked());
        }
    }

    void pointingToADiskSaysSoAndKeepsTheDrive()
    {
        // A non-CD drive, listed after the two CD drives.
        otherDrives = {QStringLiteral("/dev/sda1")};
        auto b = OpenWithDrive();
        QMenu *point = Sub(*b, "popCD_PointToDrive");
        emit point->aboutToShow();
        QStringList texts;
        for (QAction *act : point->actions())
            texts << act->text();
        QCOMPARE(texts, (QStringList{"/dev/sr0", "/dev/sr1", "/dev/sda1"}));
        // Choosing it raises a box and keeps /dev/sr0. The CDDrive setting stays unwritten.
        point->actions().at(2)->trigger();
        QCOMPARE(BoxTexts(*services->boxes), QStringList{QStringLiteral("Drive '/dev/sda1' cannot play CD's.")});
        QCOMPARE(Player(*b)->Drive(), QStringLiteral("/dev/sr0"));
        QCOMPARE(ReadSettingString("General", "CDDrive", QString()), QString());
        // The disc goes on as before.
        QCOMPARE(Player(*b)->State(), int(TCdPlayer::csStopped));
    }

    void bossKeyPausesAndResumesTheDisc()
    {
        // TrayAvailable is a replaceable static. It is forced true here so the boss key can hide
        // the program, and put back at the end.
        const auto tray = TBossKey::TrayAvailable;
        TBossKey::TrayAvailable = [](const TTrayIcon *) { return true; };
        auto b = OpenWithDrive();
        TBossKey *boss = b->findChild<TBossKey *>();
        const struct {
            const char *name;
            bool playing;
        } rows[] = {{"playing", true}, {"stopped", false}};
        // Hiding pauses a playing disc and restoring resumes it; a stopped disc stays stopped. The
        // third button ends each row so the next row starts stopped.
        for (const auto &r : rows) {
            if (r.playing)
                b->Toolbars().cdButtons.first()->trigger();
            boss->HideProgram();
            QCOMPARE(sim->CurrentMode(), r.playing ? TCdMode::Paused : TCdMode::Stopped);
            QVERIFY(boss->RestoreProgram());
            QCOMPARE(sim->CurrentMode(), r.playing ? TCdMode::Playing : TCdMode::Stopped);
            b->Toolbars().cdButtons.at(2)->trigger();
        }
        TBossKey::TrayAvailable = tray;
    }

    void slideShowIsLentTheBrowsersPlayer()
    {
        auto b = OpenWithDrive();
        // The slide show gets the very player object the browser uses.
        ISlideShowHost *host = b->SlideShowCommands();
        QVERIFY(host->CdPlayer());
        QCOMPARE(host->CdPlayer(), Player(*b));
    }
};

GLIMORA_QTEST_MAIN(TestBrowserCD)
#include "tst_BrowserCD.moc"
