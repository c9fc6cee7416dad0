/*
 * Tests the slide show's CD toolbar against a CD player driven by a simulated device, with a
 * loader that drops every request so no picture ever arrives. init creates a simulated drive
 * holding a three-track disc, then creates and opens the player before each test. Start hands the
 * player to the host or withholds it, sets the toolbar option of set 0, and waits until the window
 * is exposed. cleanup closes the window and runs its deferred delete before destroying the player
 * and then the device, so the window is gone before the player it used.
 */
#include "base/Messages.h"
#include "platform/SettingsStore.h"
#include "services/CdPlayer.h"
#include "services/Preferences.h"
#include "services/SimulatedCdDevice.h"
#include "tests/support/QtTestMain.h"
#include "viewing/SlideShow.h"
#include "viewing/SlideShowHost.h"
#include "viewing/SlideShowLoader.h"

#include <QLabel>
#include <QToolBar>

namespace {

// Pictures are never answered: these tests look at the CD bar only.
class TSilentLoader : public ISlideShowLoader {
public:
    // The arrival is dropped, so the show never gets a picture.
    void Request(const QString &, const TImageWant &, TArrival) override {}
};

class TCdHost : public ISlideShowHost {
public:
    bool DeleteShownFile(const QString &) override { return false; }
    void SlideShowClosed(const QString &) override {}
    void ExitProgram() override {}
    // Returns whatever the test sets; null means the host has no player.
    TCdPlayer *CdPlayer() override { return player; }
    TCdPlayer *player = nullptr;
};

} // namespace

// The slide show carries the controls of its host's CD player while open.
class TestSlideShowCD : public QObject {
    Q_OBJECT

    std::unique_ptr<TRecordingMessageProvider> boxes;
    // The player is built on sim.get(), so cleanup destroys the player before the device.
    std::unique_ptr<TSimulatedCdDevice> sim;
    std::unique_ptr<TCdPlayer> player;
    TCdHost host;
    QPointer<TfrmSlideShow> show;

    void Start(bool withPlayer, bool showCd = true)
    {
        // Set before Create, so the window sees whether a player exists and whether the toolbar
        // option is on.
        host.player = withPlayer ? player.get() : nullptr;
        Preferences().SlideShow(0).SetOption(spShowCDToolbar, showCd);
        show = TfrmSlideShow::Create(&host, std::make_unique<TSilentLoader>());
        show->ApplySettings(0);
        show->AddPath(QStringLiteral("/pics/a.bmp"));
        show->resize(900, 600);
        show->show();
        QVERIFY(QTest::qWaitForWindowExposed(show));
    }
    QAction *ShowCdItem() const { return show->findChild<QAction *>(QStringLiteral("mnuSlideShow_Show_CD")); }

private Q_SLOTS:
    void init()
    {
        TSettingsStore::ResetInstance();
        InitializePreferences();
        boxes = std::make_unique<TRecordingMessageProvider>();
        sim = std::make_unique<TSimulatedCdDevice>();
        sim->SetDrives({QStringLiteral("/dev/sr0")});
        sim->InsertDisc({200000, 245500, 190000}, 2000);
        player = std::make_unique<TCdPlayer>(sim.get());
        player->CDCreate();
        player->CDOpen();
    }
    void cleanup()
    {
        if (show)
            show->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        player.reset();
        sim.reset();
        boxes.reset();
        TSettingsStore::ResetInstance();
    }

    void controlsDriveTheHostsPlayer()
    {
        Start(true);
        QToolBar *bar = show->CdToolbar();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        const QList<QAction *> buttons = bar->findChildren<QAction *>(QRegularExpression(QStringLiteral("^btnCD")));
        // Eight actions on the bar have names starting with btnCD.
        QCOMPARE(buttons.size(), 8);
        QAction *play = bar->findChild<QAction *>(QStringLiteral("btnCDPlay"));
        QAction *next = bar->findChild<QAction *>(QStringLiteral("btnCDNextTrack"));
        QVERIFY(play->isEnabled());
        // Next track is disabled until the disc plays.
        QVERIFY(!next->isEnabled());
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("Track"))->text(), QStringLiteral("03"));
        play->trigger();
        QCOMPARE(sim->CurrentMode(), TCdMode::Playing);
        QVERIFY(next->isEnabled());
        next->trigger();
        QCOMPARE(player->CurrentTrack(), 2);
        // Advancing the simulated device and ticking the player refreshes the bar's title and time
        // label.
        sim->Advance(65000);
        player->CDTick();
        QCOMPARE(bar->windowTitle(), QStringLiteral("Track:02  Track Elapsed: 01.05"));
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("TimeDisp"))->text(), QStringLiteral("01.05"));
        // The bar follows the set's option and its menu item.
        QVERIFY(ShowCdItem()->isEnabled());
        QVERIFY(ShowCdItem()->isChecked());
        // The menu item hides the bar and clears the option in set 0.
        ShowCdItem()->trigger();
        QVERIFY(!bar->isVisible());
        QVERIFY(!Preferences().SlideShow(0).Option(spShowCDToolbar));
    }

    void closingGivesTheControlsBack()
    {
        Start(true, false);
        // The option is off, so the bar exists but is hidden.
        QVERIFY(!show->CdToolbar()->isVisible());
        show->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(show.isNull());
        // The player goes on without the window's controls.
        player->CDPlay();
        QCOMPARE(sim->CurrentMode(), TCdMode::Playing);
        player->CDTick();
        QCOMPARE(player->State(), int(TCdPlayer::csPlaying));
    }

    void withoutPlayerThereIsNoCdBar()
    {
        Start(false);
        // With no player there is no bar, and the menu item is disabled and unchecked.
        QVERIFY(!show->CdToolbar());
        QVERIFY(!ShowCdItem()->isEnabled());
        QVERIFY(!ShowCdItem()->isChecked());
    }
};

GLIMORA_QTEST_MAIN(TestSlideShowCD)
#include "tst_SlideShowCD.moc"
