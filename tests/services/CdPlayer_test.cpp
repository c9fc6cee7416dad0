/*
 * Tests TCdPlayer against TSimulatedCdDevice, which records operations, keeps a position and mode,
 * and can fail on request. The fixture builds the player over the simulator with two CD drives and
 * one other drive. Tests insert a disc, call CDCreate and then CDOpen, and drive the player
 * through its commands, running CDTick after advancing the simulated clock. Checks read the
 * player's state and its TCdView of buttons, track menu and time texts, plus the simulator's mode,
 * position and operation counts. Positions are milliseconds on the disc, with track 1 starting at
 * kLeadIn.
 */
#include "services/CdPlayer.h"
#include "services/SimulatedCdDevice.h"
#include "base/Messages.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using TOp = TSimulatedCdDevice::TOp;

// Disc position where track 1 begins; Start(1) returns it, and the disc length includes it.
constexpr qint64 kLeadIn = 2000;

// Twelve tracks; track 4 lasts 4:05 and a half.
QList<qint64> TwelveTracks()
{
    // Track i lasts 180 s plus i seconds, so track 2 is 182000 ms (3:02) and track 12 is 192000 ms
    // (3:12). Track 4 is the exception at 245500 ms.
    QList<qint64> lengths;
    for (int i = 1; i <= 12; ++i)
        lengths << (i == 4 ? 245500 : 180000 + i * 1000);
    return lengths;
}

class CdPlayerTest : public ::testing::Test {
protected:
    // The player gets &sim, and sim is declared before player, so it is built first and destroyed
    // after.
    CdPlayerTest() : player(&sim)
    {
        // The first list holds drives that can play CDs and the second holds other drives, as the
        // PointToDrive test shows.
        sim.SetDrives({QStringLiteral("/dev/sr0"), QStringLiteral("/dev/sr1")}, {QStringLiteral("/dev/sda")});
    }
    // Creates the player over a drive holding the twelve-track disc.
    void OpenDisc()
    {
        sim.InsertDisc(TwelveTracks(), kLeadIn);
        // Every test calls CDCreate before CDOpen.
        player.CDCreate();
        player.CDOpen();
    }
    qint64 Start(int track) const
    {
        // Adds the lengths of all earlier tracks to the lead-in. For example, Start(2) = 2000 +
        // 181000 = 183000, and Start(13) gives the whole disc length.
        qint64 at = kLeadIn;
        const QList<qint64> l = TwelveTracks();
        for (int i = 1; i < track; ++i)
            at += l.at(i - 1);
        return at;
    }
    // Plays `track` and lets the clock run `ms` into it.
    void PlayInto(int track, qint64 ms)
    {
        player.CDSelectTrack(track);
        player.CDPlay();
        // The simulator's position moves only with Advance, and the player reads it only in
        // CDTick, so the view shows `ms` into the track only after this tick.
        sim.Advance(ms);
        player.CDTick();
    }
    // Tests use this to show that drive and media changes write nothing to the error log.
    bool ErrorLogged() const { return QFile::exists(home.DataDir() + QStringLiteral("/ErrorLog.txt")); }

    TTestHome home;
    TRecordingMessageProvider boxes;
    TSimulatedCdDevice sim;
    TCdPlayer player;
};

// The menu shows "n: mm:ss" with the half second dropped, so 245500 ms reads 04:05. A stopped
// player shows the last track number and the whole disc length, while CurrentTrack is still 1.
TEST_F(CdPlayerTest, NewDiscFillsTracksMenuAndDisplays)
{
    OpenDisc();
    const TCdView &v = player.View();
    ASSERT_EQ(v.tracks.size(), 12);
    EXPECT_EQ(v.tracks.at(3).first, 4);
    EXPECT_EQ(v.tracks.at(3).second, QStringLiteral("4: 04:05"));
    EXPECT_EQ(v.tracks.at(0).second, QStringLiteral("1: 03:01"));
    EXPECT_EQ(v.tracks.at(11).second, QStringLiteral("12: 03:12"));
    // Disc length 2:00 lead-in + 11 tracks + 4:05.5 = 37:29.5.
    const qint64 length = Start(13);
    EXPECT_EQ(player.DiscLength(), length);
    EXPECT_EQ(v.track, QStringLiteral("12"));
    // The time text is minutes and seconds, each two digits, joined by a dot. The caption adds the
    // track and the display mode's label, and the hint repeats the caption.
    EXPECT_EQ(v.time, QStringLiteral("%1.%2").arg(length / 60000, 2, 10, QLatin1Char('0')).arg(length / 1000 % 60, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(v.caption, QStringLiteral("Track:12  Track Elapsed: ") + v.time);
    EXPECT_EQ(v.hint, v.caption);
    EXPECT_TRUE(v.displaysOn);
    EXPECT_TRUE(v.discMenus);
    EXPECT_EQ(player.State(), TCdPlayer::csStopped);
    EXPECT_EQ(player.CurrentTrack(), 1);
}

// Rows run in order on one player: stopped, playing, paused, resumed, stopped. Play stays enabled
// throughout and is shown down only while playing, and pause is enabled while playing or paused.
// Stop, fast forward and rewind share one flag, next and previous work only while playing, and
// eject is always enabled.
TEST_F(CdPlayerTest, ButtonsFollowTheState)
{
    OpenDisc();
    struct Row {
        const char *name;
        std::function<void()> act;
        int state;
        bool play, playDown, pause, pauseDown, stopSeek, nextPrev;
    };
    const Row rows[] = {
        {"stopped", [] {}, TCdPlayer::csStopped, true, false, false, false, false, false},
        {"playing", [&] { player.CDPlay(); }, TCdPlayer::csPlaying, true, true, true, false, true, true},
        {"paused", [&] { player.CDPause(); }, TCdPlayer::csPaused, true, false, true, true, true, false},
        {"resumed", [&] { player.CDPlay(); }, TCdPlayer::csPlaying, true, true, true, false, true, true},
        {"stopped again", [&] { player.CDStop(); }, TCdPlayer::csStopped, true, false, false, false, false, false},
    };
    for (const Row &r : rows) {
        r.act();
        const TCdView &v = player.View();
        SCOPED_TRACE(r.name);
        EXPECT_EQ(player.State(), r.state);
        EXPECT_EQ(v.play, r.play);
        EXPECT_EQ(v.playDown, r.playDown);
        EXPECT_EQ(v.pause, r.pause);
        EXPECT_EQ(v.pauseDown, r.pauseDown);
        EXPECT_EQ(v.stop, r.stopSeek);
        EXPECT_EQ(v.fastForward, r.stopSeek);
        EXPECT_EQ(v.rewind, r.stopSeek);
        EXPECT_EQ(v.next, r.nextPrev);
        EXPECT_EQ(v.previous, r.nextPrev);
        EXPECT_TRUE(v.eject);
    }
    // After the final stop the simulated drive is stopped too.
    EXPECT_EQ(sim.CurrentMode(), TCdMode::Stopped);
}

TEST_F(CdPlayerTest, TimeDisplayModes)
{
    OpenDisc();
    // Track 2 starts at 183000, so the disc position is 248000 ms.
    PlayInto(2, 65000);   // 1:05 into track 2 (3:02 long)
    const qint64 disc = Start(2) + 65000;
    const struct {
        int mode;
        qint64 ms;
        const char *name;
    } rows[] = {
        {0, 65000, "Track Elapsed"},
        {1, 182000 - 65000, "Track Remaining"},
        {2, disc, "CD Elapsed"},
        {3, player.DiscLength() - disc, "CD Remaining"},
    };
    for (const auto &r : rows) {
        player.CDSetDisplayMode(r.mode);
        const QString time = QStringLiteral("%1.%2").arg(r.ms / 60000, 2, 10, QLatin1Char('0')).arg(r.ms / 1000 % 60, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(player.View().time, time) << r.name;
        EXPECT_EQ(player.View().track, QStringLiteral("02"));
        EXPECT_EQ(player.View().caption, QStringLiteral("Track:02  ") + QLatin1String(r.name) + QStringLiteral(": ") + time);
    }
    // After mode 7 the mode still reads 3, the last valid mode set.
    player.CDSetDisplayMode(7);
    EXPECT_EQ(player.DisplayMode(), 3);
}

// The player stops the drive 300 ms before the disc's end. At 301 ms before the end it still
// plays, and one more millisecond stops it at DiscLength() - 300. It then shows track 1 and the
// whole disc length, with TrackEnd at 0 and pause disabled.
TEST_F(CdPlayerTest, LastTrackStopsBeforeItsEndAndShowsTrackOne)
{
    OpenDisc();
    const qint64 last = TwelveTracks().last();
    PlayInto(12, last - 301);
    EXPECT_EQ(player.State(), TCdPlayer::csPlaying);
    EXPECT_EQ(sim.CurrentMode(), TCdMode::Playing);
    sim.Advance(1);
    player.CDTick();
    EXPECT_EQ(sim.CurrentMode(), TCdMode::Stopped);
    EXPECT_EQ(sim.CurrentPosition(), player.DiscLength() - 300);
    EXPECT_EQ(player.State(), TCdPlayer::csStopped);
    EXPECT_EQ(player.CurrentTrack(), 1);
    EXPECT_EQ(player.View().track, QStringLiteral("01"));
    const qint64 length = player.DiscLength();
    // Here minutes are formatted without a width, which matches the display while they have two
    // digits.
    EXPECT_EQ(player.View().time, QStringLiteral("%1.%2").arg(length / 60000).arg(length / 1000 % 60, 2, 10, QLatin1Char('0')));
    EXPECT_FALSE(player.View().pause);
    EXPECT_EQ(player.TrackEnd(), 0);
}

// Previous on track 1 stays put. More than 5 s into a later track it restarts that track, and
// within 5 s it goes to the previous track's start, as the rows at 5000 and 6000 ms show. Play
// continues in every case.
TEST_F(CdPlayerTest, PreviousTrackRules)
{
    const struct {
        int track;
        qint64 into;
        int expectTrack;
        bool expectRestart;   // position back at a track's start
    } rows[] = {
        {1, 3000, 1, false},
        {4, 6000, 4, true},
        {4, 2000, 3, true},
        {4, 5000, 3, true},
    };
    OpenDisc();
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "track " << r.track << " +" << r.into);
        player.CDStop();
        // Stopping and selecting a track other than r.track means PlayInto's selection is always a
        // change of track.
        player.CDSelectTrack(r.track == 1 ? 2 : 1);
        PlayInto(r.track, r.into);
        player.CDPreviousTrack();
        EXPECT_EQ(player.CurrentTrack(), r.expectTrack);
        // A restart puts the drive at the expected track's start; otherwise the position is left
        // where PlayInto put it.
        EXPECT_EQ(sim.CurrentPosition(), r.expectRestart ? Start(r.expectTrack) : Start(r.track) + r.into);
        EXPECT_EQ(sim.CurrentMode(), TCdMode::Playing);
        EXPECT_EQ(player.State(), TCdPlayer::csPlaying);
    }
}

TEST_F(CdPlayerTest, HoldingFastForwardAcceleratesAndStopsAtTheEnd)
{
    OpenDisc();
    PlayInto(1, 10000);
    // Starting a seek pauses the drive, stops the ticker and runs the move timer at 500 ms.
    player.CDSeekStart(+1);
    EXPECT_EQ(sim.CurrentMode(), TCdMode::Paused);
    EXPECT_TRUE(player.MoveTimer().isActive());
    EXPECT_EQ(player.MoveTimer().interval(), 500);
    EXPECT_FALSE(player.Ticker().isActive());
    QList<qint64> steps;
    QList<int> intervals;
    for (int i = 0; i < 17; ++i) {
        const qint64 before = sim.CurrentPosition();
        player.CDSeekTick();
        steps << sim.CurrentPosition() - before;
        intervals << player.MoveTimer().interval();
    }
    // Each tick steps 1000 ms for 14 ticks, then 2000, then 3000. The interval drops 20 ms per
    // tick from 280 to 20 and then stays at 20, giving 14 + 3 = 17 ticks.
    QList<qint64> expectSteps(14, 1000);
    expectSteps << 2000 << 3000 << 3000;
    EXPECT_EQ(steps, expectSteps);
    QList<int> expectIntervals;
    for (int v = 280; v >= 20; v -= 20)
        expectIntervals << v;
    expectIntervals << 20 << 20 << 20;
    EXPECT_EQ(intervals, expectIntervals);
    // Near the end the seek stops at the disc's length.
    for (int i = 0; i < 1000 && sim.CurrentPosition() < player.DiscLength(); ++i)
        player.CDSeekTick();
    EXPECT_EQ(sim.CurrentPosition(), player.DiscLength());
    // A tick at the end leaves the position at DiscLength(), on track 12.
    player.CDSeekTick();
    EXPECT_EQ(sim.CurrentPosition(), player.DiscLength());
    EXPECT_EQ(player.CurrentTrack(), 12);
    // Stopping the seek switches back to the ticker.
    player.CDSeekStop();
    EXPECT_FALSE(player.MoveTimer().isActive());
    EXPECT_TRUE(player.Ticker().isActive());
}

TEST_F(CdPlayerTest, HoldingRewindNeverGoesBelowZero)
{
    OpenDisc();
    // The position starts at 3500 ms. Five backward steps of 1000 ms would reach -1500 but stop at
    // 0, and releasing the seek resumes play.
    PlayInto(1, 1500);
    player.CDSeekStart(-1);
    for (int i = 0; i < 5; ++i)
        player.CDSeekTick();
    EXPECT_EQ(sim.CurrentPosition(), 0);
    player.CDSeekStop();
    EXPECT_EQ(sim.CurrentMode(), TCdMode::Playing);
}

// Rows share one player, and toggles change only what they state, so the "middle" row still runs
// with repeat CD on. Repeat track seeks back to the same track's start, and repeat CD at the last
// track seeks to track 1. Elsewhere play moves to the next track without a seek. Toggling repeat
// CD off, or repeat track twice, gives rmDisc.
TEST_F(CdPlayerTest, RepeatModes)
{
    OpenDisc();
    const struct {
        const char *name;
        std::function<void()> toggles;
        int mode;
        int track;        // played to its end
        int expectTrack;  // playing afterwards
        bool seeks;       // the drive is sent to its start
    } rows[] = {
        {"repeat track", [&] { player.CDToggleRepeatTrack(); }, TCdPlayer::rmTrack, 2, 2, true},
        {"repeat CD", [&] { player.CDToggleRepeatCD(); }, TCdPlayer::rmRepeatDisc, 12, 1, true},
        {"repeat CD, middle", [] {}, TCdPlayer::rmRepeatDisc, 5, 6, false},
        {"unchecked again", [&] { player.CDToggleRepeatCD(); }, TCdPlayer::rmDisc, 2, 3, false},
        {"track, then unchecked", [&] {
             player.CDToggleRepeatTrack();
             player.CDToggleRepeatTrack();
         },
         TCdPlayer::rmDisc, 3, 4, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        r.toggles();
        EXPECT_EQ(player.RepeatMode(), r.mode);
        EXPECT_EQ(player.View().repeatTrack, r.mode == TCdPlayer::rmTrack);
        EXPECT_EQ(player.View().repeatCD, r.mode == TCdPlayer::rmRepeatDisc);
        // The last track's length is cut by 300 ms because play stops that far before the disc's
        // end. Playing 200 ms short and then advancing 200 ms reaches the end.
        const qint64 length = TwelveTracks().at(r.track - 1) - (r.track == 12 ? 300 : 0);
        PlayInto(r.track, length - 200);
        const int seeks = sim.Count(TOp::Seek);
        sim.Advance(200);
        player.CDTick();
        EXPECT_EQ(player.CurrentTrack(), r.expectTrack);
        // Seeks are counted as a difference, so those made by PlayInto are left out.
        EXPECT_EQ(sim.Count(TOp::Seek) - seeks, r.seeks ? 1 : 0);
        if (r.seeks) {
            EXPECT_EQ(sim.CurrentPosition(), Start(r.expectTrack));
        }
        EXPECT_EQ(sim.CurrentMode(), TCdMode::Playing);
        EXPECT_EQ(player.State(), TCdPlayer::csPlaying);
        player.CDStop();
    }
}

// With a disc, eject opens the tray and clears the player to no disc. A second eject with no disc
// closes the tray with one CloseTray and no message.
TEST_F(CdPlayerTest, EjectOpensTheTrayAndWithoutDiscClosesIt)
{
    OpenDisc();
    player.CDPlay();
    player.CDEject();
    EXPECT_TRUE(sim.TrayOpen());
    EXPECT_EQ(player.State(), TCdPlayer::csNoDisc);
    EXPECT_EQ(player.View().caption, QStringLiteral("Compact Disk Player"));
    EXPECT_TRUE(player.View().tracks.isEmpty());
    sim.RemoveDisc();
    player.CDEject();
    EXPECT_FALSE(sim.TrayOpen());
    EXPECT_EQ(sim.Count(TOp::CloseTray), 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(CdPlayerTest, DeviceErrorOnEjectShowsTheMessage)
{
    const struct {
        const char *name;
        bool disc;
        TOp op;
    } rows[] = {{"eject", true, TOp::Eject}, {"close tray", false, TOp::CloseTray}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        boxes.shown.clear();
        // Clears the failure the previous row injected.
        sim.ClearFailures();
        if (r.disc)
            sim.InsertDisc(TwelveTracks(), kLeadIn);
        else
            sim.RemoveDisc();
        player.CDCreate();
        player.CDOpen();
        sim.Fail(r.op);
        player.CDEject();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown.first().text, QStringLiteral("Cannot access the CD player. Is there another CD player open?"));
        EXPECT_EQ(boxes.shown.first().kind, TMsgKind::Information);
        // Opened again afterwards: the disc is still there.
        EXPECT_EQ(player.State(), r.disc ? TCdPlayer::csStopped : TCdPlayer::csNoDisc);
    }
}

TEST_F(CdPlayerTest, MachineWithoutDriveLeavesOnlyEject)
{
    // No CD drives at all: only eject stays enabled, menus and displays are off, and ticks write
    // no error log.
    sim.SetDrives({}, {QStringLiteral("/dev/sda")});
    player.CDCreate();
    player.CDOpen();
    const TCdView &v = player.View();
    EXPECT_EQ(player.State(), TCdPlayer::csNoDisc);
    EXPECT_EQ(v.caption, QStringLiteral("Compact Disk Player"));
    EXPECT_TRUE(v.eject);
    EXPECT_FALSE(v.play || v.pause || v.stop || v.previous || v.rewind || v.fastForward || v.next);
    EXPECT_FALSE(v.discMenus);
    EXPECT_FALSE(v.displaysOn);
    player.CDTick();
    player.CDTick();
    EXPECT_FALSE(ErrorLogged());
}

// Inserting and removing a disc are picked up by CDTick alone, without opening the player again.
TEST_F(CdPlayerTest, MediaChangesAreFollowedByTheTick)
{
    player.CDCreate();
    player.CDOpen();
    EXPECT_EQ(player.State(), TCdPlayer::csNoDisc);
    sim.InsertDisc(TwelveTracks(), kLeadIn);
    player.CDTick();
    EXPECT_EQ(player.State(), TCdPlayer::csStopped);
    EXPECT_EQ(player.View().tracks.size(), 12);
    player.CDPlay();
    sim.RemoveDisc();
    player.CDTick();
    EXPECT_EQ(player.State(), TCdPlayer::csNoDisc);
    EXPECT_TRUE(player.View().tracks.isEmpty());
    EXPECT_FALSE(ErrorLogged());
}

TEST_F(CdPlayerTest, DriveGoneWhilePlayingStopsCleanly)
{
    OpenDisc();
    PlayInto(3, 1000);
    // The drive vanishes mid-play: after the ticks the player shows no disc with only eject
    // enabled, writes no log and keeps the ticker at 1000 ms.
    sim.SetDriveGone(true);
    for (int i = 0; i < 3; ++i)
        player.CDTick();
    EXPECT_EQ(player.State(), TCdPlayer::csNoDisc);
    EXPECT_FALSE(player.View().play);
    EXPECT_TRUE(player.View().eject);
    EXPECT_FALSE(ErrorLogged());
    EXPECT_EQ(player.Ticker().interval(), 1000);
}

TEST_F(CdPlayerTest, TrackNumbersOutsideTheDiscAreIgnored)
{
    OpenDisc();
    PlayInto(2, 1000);
    const int seeks = sim.Count(TOp::Seek);
    // Numbers outside 1..12 change neither the track nor the seek count. A valid track while
    // playing seeks to its start.
    for (int bad : {0, -1, 13, 99})
        player.CDSelectTrack(bad);
    EXPECT_EQ(player.CurrentTrack(), 2);
    EXPECT_EQ(sim.Count(TOp::Seek), seeks);
    player.CDSelectTrack(5);
    EXPECT_EQ(player.CurrentTrack(), 5);
    EXPECT_EQ(sim.CurrentPosition(), Start(5));
}

TEST_F(CdPlayerTest, SelectTrackWhileStoppedShowsZero)
{
    OpenDisc();
    // Selecting while stopped moves no drive and shows the track with 00.00. Play then starts at
    // that track's start.
    player.CDSelectTrack(7);
    EXPECT_EQ(sim.CurrentMode(), TCdMode::Stopped);
    EXPECT_EQ(player.View().track, QStringLiteral("07"));
    EXPECT_EQ(player.View().time, QStringLiteral("00.00"));
    player.CDPlay();
    EXPECT_EQ(sim.CurrentPosition(), Start(7));
}

TEST_F(CdPlayerTest, NextTrackStopsAtTheLast)
{
    OpenDisc();
    PlayInto(11, 1000);
    // Next from track 11 goes to 12; at the last track, next leaves the position at track 12's
    // start.
    player.CDNextTrack();
    EXPECT_EQ(player.CurrentTrack(), 12);
    EXPECT_EQ(sim.CurrentPosition(), Start(12));
    player.CDNextTrack();
    EXPECT_EQ(player.CurrentTrack(), 12);
    EXPECT_EQ(sim.CurrentPosition(), Start(12));
}

TEST_F(CdPlayerTest, PointToDrive)
{
    OpenDisc();
    EXPECT_EQ(player.Drive(), QStringLiteral("/dev/sr0"));
    // A non-CD drive is refused with a message and the current drive is kept. A CD drive is taken
    // and passed on to the simulator.
    player.CDPointToDrive(QStringLiteral("/dev/sda"));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().text, QStringLiteral("Drive '/dev/sda' cannot play CD's."));
    EXPECT_EQ(player.Drive(), QStringLiteral("/dev/sr0"));
    player.CDPointToDrive(QStringLiteral("/dev/sr1"));
    EXPECT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(player.Drive(), QStringLiteral("/dev/sr1"));
    EXPECT_EQ(sim.Drive(), QStringLiteral("/dev/sr1"));
}

TEST_F(CdPlayerTest, PlayOnOpenStartsTheDisc)
{
    sim.InsertDisc(TwelveTracks(), kLeadIn);
    // Setting play-on-open before creating makes CDOpen start playing track 1 from its start.
    player.SetPlayOnOpen(true);
    player.CDCreate();
    player.CDOpen();
    EXPECT_EQ(player.State(), TCdPlayer::csPlaying);
    EXPECT_EQ(sim.CurrentMode(), TCdMode::Playing);
    EXPECT_EQ(sim.CurrentPosition(), Start(1));
}

// For each damaged table the player keeps only the leading tracks the row expects. A list of 120
// tracks is cut to 99, and a disc with no audio track opens as no disc.
TEST_F(CdPlayerTest, DamagedTableOfContentsKeepsTheTracksOnTheDisc)
{
    const struct {
        const char *name;
        TCdToc toc;
        int expectTracks;
    } rows[] = {
        {"track past the end", {{{0, 60000, true}, {60000, 90000, true}, {150000, 1000, true}}, 120000}, 1},
        {"negative length", {{{0, 60000, true}, {60000, -5, true}}, 120000}, 1},
        {"more than 99", {QList<TCdTrack>(120, TCdTrack{0, 1000, true}), 1000}, 99},
        {"no audio", {{{0, 60000, false}}, 60000}, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        sim.InsertToc(r.toc);
        player.CDCreate();
        player.CDOpen();
        EXPECT_EQ(player.View().tracks.size(), r.expectTracks);
        EXPECT_EQ(player.State(), r.expectTracks ? TCdPlayer::csStopped : TCdPlayer::csNoDisc);
    }
}

TEST_F(CdPlayerTest, ShutdownStopsAPlayingDisc)
{
    OpenDisc();
    player.CDPlay();
    // Shutdown stops both the drive and the ticker.
    player.CDShutdown();
    EXPECT_EQ(sim.CurrentMode(), TCdMode::Stopped);
    EXPECT_FALSE(player.Ticker().isActive());
}

} // namespace
