/*
 * Tests the slide show window by giving it a loader that only records each picture request and a
 * host that only records deletes, closes and exits. A request is answered only when the test calls
 * Deliver, and the show moves on only when the test calls Tick, so the order of arrivals and
 * advances is set by each test. Deliver writes a small PNG into an in-memory file system and reads
 * it back at the size the request wanted. Tests then check the panes' pictures, the status texts
 * and the wants held in the shared log. init resets the settings, preferences and log before each
 * test, and cleanup closes the window and runs its deferred delete.
 */
#include "base/Messages.h"
#include "imagekit/ImageKit.h"
#include "pictures/QvImage.h"
#include "platform/SettingsStore.h"
#include "services/ErrorLog.h"
#include "services/ErrorReport.h"
#include "services/Preferences.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/QtTestMain.h"
#include "viewing/SlideShow.h"
#include "viewing/SlideShowHost.h"
#include "viewing/SlideShowLoader.h"
#include "widgets/QvPreview.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <deque>
#include <memory>

namespace {

// The pictures the show asked for, answered when the test says so, in order.
struct TLoaderLog {
    // One request still out; its arrival is kept so Deliver can call it later with the path and a
    // picture, or with null.
    struct TRequest {
        QString path;
        TImageWant want;
        ISlideShowLoader::TArrival arrival;
    };
    // Deliver answers pending from the front, while asked and wants keep every request ever made,
    // so tests can count requests and inspect their wants after delivery.
    std::deque<TRequest> pending;
    QStringList asked;
    QList<TImageWant> wants;
};

class TTestLoader : public ISlideShowLoader {
public:
    // The log is shared with the fixture, so it outlives the loader the window owns, and a request
    // can still be answered after the window is gone.
    explicit TTestLoader(std::shared_ptr<TLoaderLog> log) : m_log(std::move(log)) {}
    void Request(const QString &path, const TImageWant &want, TArrival arrival) override
    {
        m_log->asked << path;
        m_log->wants << want;
        m_log->pending.push_back({path, want, std::move(arrival)});
    }

private:
    std::shared_ptr<TLoaderLog> m_log;
};

class TTestHost : public ISlideShowHost {
public:
    // Records the path and returns answer, which lets a test make the delete fail.
    bool DeleteShownFile(const QString &path) override
    {
        deleted << path;
        return answer;
    }
    void SlideShowClosed(const QString &lastShownPath) override { closedWith << lastShownPath; }
    void ExitProgram() override { ++exits; }

    bool answer = true;
    QStringList deleted;
    QStringList closedWith;
    int exits = 0;
};

} // namespace

// The slide show window driven through its commands and keys, with pictures
// handed in by a loader the test answers.
class TestSlideShow : public QObject {
    Q_OBJECT

    TIntf<TMemFileSystem> fs;
    // Its shown list is what BoxTexts reads to check which message boxes appeared.
    std::unique_ptr<TRecordingMessageProvider> boxes;
    std::shared_ptr<TLoaderLog> log;
    TTestHost host;
    // Becomes null once the window is deleted, which the tests check after running deferred
    // deletes.
    QPointer<TfrmSlideShow> show;
    // Paths that Deliver answers with a null picture.
    QStringList unreadable;
    // Size of every generated picture; init sets it back to 8×6, and tests raise it to see reduced
    // reads.
    QSize pictureSize{8, 6};

    // A picture whose file name is `path`, read as the program's loader
    // reads it: no larger than `want` needs (a PNG file is reduced).
    std::unique_ptr<TQvImage> Picture(const QString &path, const TImageWant &want = {})
    {
        QImage img(pictureSize, QImage::Format_RGB888);
        img.fill(Qt::green);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        // The PNG bytes are stored under `path`, so the loaded picture's FileName is the path that
        // PaneFile compares.
        TIntf<IFSItem> item = fs->AddFile(path, bytes);
        auto pic = std::make_unique<TQvImage>();
        pic->LoadFromItem(item.get(), want);
        return pic;
    }

    // For example, Paths(3) gives /pics/p00.png, /pics/p01.png and /pics/p02.png, with the number
    // padded to two digits.
    static QStringList Paths(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << QStringLiteral("/pics/p%1.png").arg(i, 2, 10, QLatin1Char('0'));
        return paths;
    }

    // Makes and shows the window on set 0 with `paths`.
    void Start(const QStringList &paths, int layout = 0, bool autoRewind = false)
    {
        // The preferences are written before ApplySettings(0) reads them, so the window starts
        // with this layout and rewind option.
        TSlideShowPreferences &set = Preferences().SlideShow(0);
        set.PaneLayout = quint8(layout);
        set.SetOption(spAutoRewind, autoRewind);
        set.ImageSequencing = 0;
        // host is a fixture member, so it outlives the window that holds a pointer to it.
        show = TfrmSlideShow::Create(&host, std::make_unique<TTestLoader>(log));
        show->ApplySettings(0);
        for (const QString &p : paths)
            show->AddPath(p);
        show->resize(900, 600);
        show->show();
        // Runs the queued calls, so the first request is already in the log when Start returns.
        Settle();
    }

    // Runs the queued calls (the fill is one).
    static void Settle()
    {
        // Several passes, so calls queued while the previous pass ran also get to run.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Answers the oldest request; returns its path.
    QString Deliver()
    {
        if (log->pending.empty())
            return QString();
        // The request leaves the queue before its arrival runs, so any request made during the
        // arrival queues behind the ones already waiting.
        TLoaderLog::TRequest r = std::move(log->pending.front());
        log->pending.pop_front();
        std::unique_ptr<TQvImage> image;
        // An unreadable path is answered with a null picture.
        if (!unreadable.contains(r.path))
            image = Picture(r.path, r.want);
        r.arrival(r.path, std::move(image));
        return r.path;
    }

    // Fires the timer's signal directly, so the show advances only when the test asks and never
    // waits for the interval.
    void Tick() { QMetaObject::invokeMethod(show->Timer(), "timeout"); }

    QString PaneFile(int pane) const
    {
        TQvImage *image = show->Pane(pane)->Image();
        // An empty string means the pane holds no picture.
        return image ? image->FileName() : QString();
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TMessageRequest &r : boxes->shown)
            texts << r.text;
        return texts;
    }

    void CloseShow()
    {
        if (show)
            show->close();
        // The window deletes itself on close; running deferred deletes here makes the QPointer
        // null before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!show);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The imaging library must be up before Picture reads anything.
        QVERIFY(ImgInit());
        // One file system serves all tests; Picture adds each file to it as needed.
        fs = TIntf<TMemFileSystem>(new TMemFileSystem());
        // Any error report fails the running test with its module and text.
        SetErrorReportHandler([](const QString &module, const QString &error, const QString &) {
            QFAIL(qPrintable(module + QStringLiteral(": ") + error));
        });
    }
    void cleanupTestCase()
    {
        SetErrorReportHandler(nullptr);
        fs->Close();
        ImgShutdown();
    }
    void init()
    {
        // Settings and preferences start fresh in every test, so a change made in one test does
        // not carry into the next.
        TSettingsStore::ResetInstance();
        InitializePreferences();
        boxes = std::make_unique<TRecordingMessageProvider>();
        log = std::make_shared<TLoaderLog>();
        // A fresh host: deletes succeed and no calls are recorded.
        host = TTestHost();
        unreadable.clear();
        pictureSize = QSize(8, 6);
    }
    void cleanup()
    {
        CloseShow();
        boxes.reset();
        TSettingsStore::ResetInstance();
    }

    // Rows give slider position, delay in milliseconds and label. Positions 1 to 59 are seconds,
    // 60 to 118 are minutes counted as position minus 59 (61 gives 2 minutes), and 119 is one
    // hour.
    void delayControl_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("label");
        QTest::newRow("1 s") << 1 << 1000 << "1 Second";
        QTest::newRow("59 s") << 59 << 59000 << "59 Seconds";
        QTest::newRow("1 min") << 60 << 60000 << "1 Minute";
        QTest::newRow("2 min") << 61 << 120000 << "2 Minutes";
        QTest::newRow("59 min") << 118 << 3540000 << "59 Minutes";
        QTest::newRow("1 h") << 119 << 3600000 << "1 Hour";
    }
    void delayControl()
    {
        QFETCH(int, position);
        QFETCH(int, delay);
        QFETCH(QString, label);
        Start(Paths(2));
        // The slider is first moved off the target value, so that setting the target always
        // registers as a change.
        show->DelayControl()->setValue(position == 1 ? 2 : 1);
        show->DelayControl()->setValue(position);
        QCOMPARE(Preferences().SlideShow(0).Delay, delay);
        QCOMPARE(show->Timer()->interval(), delay);
        QCOMPARE(show->DelayText()->text(), label);
    }

    // The reverse mapping: a delay below a second restores position 1, and one beyond an hour
    // restores position 119.
    void storedDelayRestoresPosition_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("position");
        QTest::newRow("59 minutes") << 3540000 << 118;
        QTest::newRow("59 seconds") << 59000 << 59;
        QTest::newRow("one hour") << 3600000 << 119;
        QTest::newRow("below a second") << 500 << 1;
        QTest::newRow("beyond an hour") << 7200000 << 119;
    }
    void storedDelayRestoresPosition()
    {
        QFETCH(int, delay);
        QFETCH(int, position);
        // Set 3 is used, which shows that ApplySettings reads the set it is given. The window is
        // never shown.
        Preferences().SlideShow(3).Delay = delay;
        show = TfrmSlideShow::Create(&host, std::make_unique<TTestLoader>(log));
        show->ApplySettings(3);
        QCOMPARE(show->DelayControl()->value(), position);
    }

    void playsToTheEndThenPausesWithoutAutoRewind()
    {
        const QStringList paths = Paths(3);
        Start(paths);
        QCOMPARE(log->asked, QStringList{paths[0]});
        Deliver();
        QCOMPARE(PaneFile(0), paths[0]);
        QCOMPARE(show->PlayState(), int(TfrmSlideShow::psPlaying));
        QCOMPARE(show->StatusText(0), QStringLiteral("Image 1 of 3"));
        // This arrival is the read-ahead of paths[1]; the Tick that follows shows it and asks for
        // paths[2].
        Deliver();
        Tick();
        QCOMPARE(PaneFile(0), paths[1]);
        Deliver();
        Tick();
        QCOMPARE(PaneFile(0), paths[2]);
        // The first picture is asked for again, and the show stops there.
        QCOMPARE(log->asked.last(), paths[0]);
        QCOMPARE(show->StatusText(2), QStringLiteral("At end of slideshow"));
        QVERIFY(show->IsPaused());
        Deliver();
        // While paused, a tick leaves the last picture in place.
        Tick();
        QCOMPARE(PaneFile(0), paths[2]);
        // Resume shows the first picture at once, because it has already arrived.
        show->Resume();
        QCOMPARE(PaneFile(0), paths[0]);
        QCOMPARE(show->StatusText(0), QStringLiteral("Image 1 of 3"));
    }

    // While an error report is open the show's timer keeps running without
    // moving on; once it is closed the next tick moves on.
    void waitsWhileAnErrorReportIsOpen()
    {
        const QStringList paths = Paths(3);
        Start(paths);
        Deliver();
        Deliver();
        QCOMPARE(PaneFile(0), paths[0]);
        SetErrorReportOpen(true);
        Tick();
        const QString underReport = PaneFile(0);
        // Read while the report is still open, so the check covers the timer running during the
        // report.
        const bool rearmed = show->Timer()->isActive();
        SetErrorReportOpen(false);
        QCOMPARE(underReport, paths[0]);
        QVERIFY(rearmed);
        Tick();
        QCOMPARE(PaneFile(0), paths[1]);
    }

    void autoRewindWrapsSilently()
    {
        const QStringList paths = Paths(2);
        // Two pictures with auto rewind: the second tick wraps to paths[0] without pausing and
        // with no message in status pane 2.
        Start(paths, 0, true);
        Deliver();
        Deliver();
        Tick();
        Deliver();
        Tick();
        QCOMPARE(PaneFile(0), paths[0]);
        QVERIFY(!show->IsPaused());
        QCOMPARE(show->StatusText(2), QString());
    }

    void previousAfterNextShowsThePictureBefore()
    {
        const QStringList paths = Paths(6);
        Start(paths, 0, true);
        Deliver();
        Deliver();
        // paths[1] has already arrived as the read-ahead, so it shows at once.
        show->NextImage();
        QCOMPARE(PaneFile(0), paths[1]);
        Deliver();
        show->NextImage();
        QCOMPARE(PaneFile(0), paths[2]);
        // paths[3] is still loading: it comes back and is thrown away.
        QCOMPARE(log->pending.front().path, paths[3]);
        // Going back asks for paths[1] again, queued behind paths[3].
        show->PreviousImage();
        QCOMPARE(Deliver(), paths[3]);
        QCOMPARE(PaneFile(0), paths[2]);
        QCOMPARE(Deliver(), paths[1]);
        QCOMPARE(PaneFile(0), paths[1]);
        QCOMPARE(show->ShownIndex(), 1);
        // Onwards backwards, then forwards again from there.
        Deliver();
        // paths[0] has arrived as the read-ahead going backwards, so it shows at once, and the
        // next read-ahead backwards wraps to paths[5] because auto rewind is on.
        show->PreviousImage();
        QCOMPARE(PaneFile(0), paths[0]);
        show->NextImage();
        QCOMPARE(Deliver(), paths[5]); // the prefetch backwards, thrown away
        QCOMPARE(Deliver(), paths[1]);
        QCOMPARE(PaneFile(0), paths[1]);
    }

    void firstAndLast()
    {
        const QStringList paths = Paths(4);
        Start(paths);
        Deliver();
        // LastImage asks for paths[3] behind the read-ahead of paths[1] that is still out.
        show->LastImage();
        Deliver(); // the prefetch, thrown away
        Deliver();
        QCOMPARE(PaneFile(0), paths[3]);
        QCOMPARE(show->StatusText(0), QStringLiteral("Image 4 of 4"));
        show->FirstImage();
        Deliver();
        Deliver();
        QCOMPARE(PaneFile(0), paths[0]);
    }

    void lockedPanesHoldTheirPictures()
    {
        const QStringList paths = Paths(12);
        // Layout 4 is the 3×3 grid, with auto rewind on. The fill lasts until all nine panes have
        // their pictures.
        Start(paths, 4, true);
        QVERIFY(show->Filling());
        for (int i = 0; i < 9; ++i)
            Deliver();
        QVERIFY(!show->Filling());
        for (int i = 0; i < 9; ++i)
            QCOMPARE(PaneFile(i), paths[i]);
        show->LockAllPanes();
        QVERIFY(show->AllPanesLocked());
        // paths[9] arrives as the read-ahead. With every pane locked, ticks neither change a pane
        // nor ask for anything.
        Deliver(); // paths[9] waits
        const int asked = int(log->asked.size());
        Tick();
        Tick();
        for (int i = 0; i < 9; ++i)
            QCOMPARE(PaneFile(i), paths[i]);
        QCOMPARE(int(log->asked.size()), asked);
        // Key 5 is the middle of the keypad: pane 4 of the 3 × 3 grid.
        QTest::keyClick(show, Qt::Key_5);
        QVERIFY(!show->PaneLocked(4));
        QCOMPARE(PaneFile(4), paths[9]);
        QCOMPARE(PaneFile(0), paths[0]);
        Deliver();
        Tick();
        QCOMPARE(PaneFile(4), paths[10]);
    }

    // Keypad digits map to panes by their place on the keypad, with 7 at the top left. In the 3×3
    // grid, key 1 is pane 6 and key 3 is pane 8; in the 2×2 grid, keys 4 and 5 are panes 2 and 3.
    void keypadMapOfTheLocks_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("pane");
        QTest::newRow("1: 7") << 0 << 7 << 0;
        QTest::newRow("2x1: 8") << 1 << 8 << 1;
        QTest::newRow("2x2: 4") << 2 << 4 << 2;
        QTest::newRow("2x2: 5") << 2 << 5 << 3;
        QTest::newRow("3x2: 9") << 3 << 9 << 2;
        QTest::newRow("3x2: 6") << 3 << 6 << 5;
        QTest::newRow("3x3: 1") << 4 << 1 << 6;
        QTest::newRow("3x3: 3") << 4 << 3 << 8;
    }
    void keypadMapOfTheLocks()
    {
        QFETCH(int, layout);
        QFETCH(int, key);
        QFETCH(int, pane);
        Start(Paths(3), layout);
        QVERIFY(!show->PaneLocked(pane));
        // Qt::Key_0 to Qt::Key_9 are consecutive, so adding the digit gives that digit's key.
        QTest::keyClick(show, Qt::Key(Qt::Key_0 + key));
        QVERIFY(show->PaneLocked(pane));
    }

    void layoutGeometryHasNoGaps()
    {
        Start(Paths(3), 4);
        QWidget *canvas = show->Pane(0)->parentWidget();
        // A 900×600 canvas splits the 3×3 grid into 300×200 panes. Pane i sits at column i % 3 and
        // row i / 3, so pane 5 is at (600, 200).
        canvas->resize(900, 600);
        for (int i = 0; i < 9; ++i) {
            QVERIFY(show->Pane(i)->isVisible());
            QCOMPARE(show->Pane(i)->geometry(), QRect((i % 3) * 300, (i / 3) * 200, 300, 200));
        }
        // Layout 1 is two side-by-side halves, 450×600 each. Pane 2 is hidden, and the layout is
        // written back to set 0.
        show->SetLayout(1);
        QVERIFY(show->Pane(1)->isVisible());
        QVERIFY(!show->Pane(2)->isVisible());
        QCOMPARE(show->Pane(1)->geometry(), QRect(450, 0, 450, 600));
        QCOMPARE(Preferences().SlideShow(0).PaneLayout, quint8(1));
    }

    void gridPanesKeepOnlyWhatTheyShow()
    {
        // Large pictures show that a grid pane holds only a reduced read, at most a third of the
        // canvas each way.
        pictureSize = QSize(1600, 1200);
        const QStringList paths = Paths(12);
        Start(paths, 4, true);
        for (int i = 0; i < 9; ++i)
            Deliver();
        const QSize canvas = show->CanvasSize();
        for (int i = 0; i < 9; ++i) {
            TQvImage *image = show->Pane(i)->Image();
            QVERIFY(image);
            QVERIFY(image->Width() <= canvas.width() / 3);
            QVERIFY(image->Height() <= canvas.height() / 3);
            QCOMPARE(image->FileName(), paths[i]);
        }
        // One pane keeps the whole picture, for panning and zoom: the
        // picture in flight, read for a grid pane, is read again whole.
        show->SetLayout(0);
        Settle();
        // The request still out, for paths[9], was made for a grid pane. Once it arrives, the same
        // picture is asked for again whole.
        QVERIFY(!log->pending.front().want.Whole());
        Deliver();
        QVERIFY(log->pending.front().want.Whole());
        Deliver();
        show->NextImage();
        // In the single pane the picture keeps its full 1600-pixel width.
        QCOMPARE(show->Pane(0)->Image()->Width(), 1600);
    }

    // Rows pair a layout with a scaling style.
    void requestsAskForWhatAPaneShows_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("style");
        QTest::newRow("1, fit") << 0 << int(isFit);
        QTest::newRow("2x1, fit") << 1 << int(isFit);
        QTest::newRow("2x2, shrink") << 2 << int(isShrink);
        QTest::newRow("3x2, fill") << 3 << int(isFill);
        QTest::newRow("3x3, fit") << 4 << int(isFit);
        QTest::newRow("3x3, original size") << 4 << int(isNone);
    }
    void requestsAskForWhatAPaneShows()
    {
        QFETCH(int, layout);
        QFETCH(int, style);
        pictureSize = QSize(800, 600);
        Preferences().SlideShow(0).ImageScaling = quint8(style);
        const int panes = PaneLayoutOf(layout).panes;
        Start(Paths(12), layout, true);
        // One arrival more than the pane count, so the read-ahead has come in as well.
        for (int i = 0; i < panes + 1; ++i)
            Deliver();
        QVERIFY(!show->Filling());
        const QSize pane = show->Pane(0)->size();
        QVERIFY(!pane.isEmpty());
        // The first request goes out as the window shows, before its last
        // resize; the later ones carry the settled pane's need.
        QCOMPARE(log->wants.first().Whole(), layout == 0);
        for (const TImageWant &want : log->wants.mid(1)) {
            if (layout == 0) {
                QVERIFY(want.Whole());
            } else {
                QCOMPARE(want.areaWidth, pane.width());
                QCOMPARE(want.areaHeight, pane.height());
                QCOMPARE(int(want.style), style);
            }
        }
        // Every pane holds at least what it shows, and no more.
        int w = 0, h = 0;
        if (layout == 0) {
            w = pictureSize.width();
            h = pictureSize.height();
        } else {
            // Expected size: CalcStretch gives the style's size inside the pane, capped at the
            // picture's own size, so no pane's picture is read larger than the file. The single
            // pane expects the full 800×600.
            CalcStretch(TImageStretch(style), pictureSize.width(), pictureSize.height(), pane.width(), pane.height(), w,
                        h);
            w = qMin(w, pictureSize.width());
            h = qMin(h, pictureSize.height());
        }
        for (int i = 0; i < panes; ++i) {
            const TQvImage *image = show->Pane(i)->Image();
            QVERIFY(image);
            QCOMPARE(image->Width(), w);
            QCOMPARE(image->Height(), h);
        }
    }

    void styleThatShowsMoreReadsThePicturesAgain()
    {
        pictureSize = QSize(800, 600);
        const QStringList paths = Paths(12);
        Start(paths, 4, true);
        for (int i = 0; i < 9; ++i)
            Deliver();
        // After the nine arrivals only the read-ahead of paths[9] is out, and it was asked for at
        // Fit.
        QCOMPARE(log->pending.size(), size_t(1)); // paths[9], read for Fit
        const QSize pane = show->Pane(0)->size();
        QVERIFY(show->Pane(0)->Image()->Width() < pane.width());
        const int before = int(log->asked.size());

        // Fill shows each picture at the pane's size, larger than Fit did.
        show->SetDisplayStyle(isFill);
        // The request already out keeps its Fit want. Every request after the style change asks
        // for Fill, one picture at a time; the loop is capped at 20 arrivals.
        QCOMPARE(int(log->pending.front().want.style), int(isFit));
        Deliver();
        for (int n = 0; n < 20 && !log->pending.empty(); ++n) {
            QCOMPARE(int(log->pending.front().want.style), int(isFill));
            Deliver();
            for (int i = 0; i < 9; ++i)
                QVERIFY2(show->Pane(i)->Image(), "a pane never empties while its picture is read again");
        }
        const QStringList again = log->asked.mid(before);
        // The picture in flight when the style changed came back too small
        // and was asked for again; then each pane's picture, one at a time.
        QCOMPARE(again.count(paths[9]), 1);
        // One more read of paths[9], whose Fit copy was too small, plus one read for each of the
        // nine panes.
        QCOMPARE(again.size(), 1 + 9);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(PaneFile(i), paths[i]);
            QCOMPARE(show->Pane(i)->Image()->Width(), pane.width());
            QCOMPARE(show->Pane(i)->Image()->Height(), pane.height());
        }
        QCOMPARE(show->ReloadsWaiting(), 0);

        // Back to Fit needs less: nothing is read again.
        const int asked = int(log->asked.size());
        // Fill already read each picture at least as large as Fit needs, so switching back asks
        // for nothing.
        show->SetDisplayStyle(isFit);
        Settle();
        QCOMPARE(int(log->asked.size()), asked);
        // The show goes on with the picture read ahead, which still covers
        // what the pane shows.
        Tick();
        QCOMPARE(PaneFile(0), paths[9]);
        // The read-ahead, read at Fill, covers the show's current want.
        QVERIFY(show->Pane(0)->Image()->Covers(show->Want()));
    }

    void refillWithNewSettingsReadsAheadAtTheNewSize()
    {
        pictureSize = QSize(800, 600);
        const QStringList paths = Paths(12);
        Start(paths, 4, true);
        // Ten arrivals: nine panes plus paths[9], now held as the read-ahead.
        for (int i = 0; i < 10; ++i)
            Deliver();
        QVERIFY(log->pending.empty()); // paths[9] is held, read for Fit
        // The preferences dialog changed the style and asks for a refill.
        Preferences().SlideShow(0).ImageScaling = quint8(isFill);
        show->ApplySettings(0);
        // The refill asks for the held paths[9] again at Fill. Once it arrives it goes into pane 0
        // at the pane's full width.
        show->Refill();
        Settle();
        QCOMPARE(log->pending.size(), size_t(1));
        QCOMPARE(log->pending.front().path, paths[9]);
        QCOMPARE(int(log->pending.front().want.style), int(isFill));
        Deliver();
        QCOMPARE(PaneFile(0), paths[9]);
        QCOMPARE(show->Pane(0)->Image()->Width(), show->Pane(0)->width());
    }

    void largerPanesReadThePicturesAgain()
    {
        pictureSize = QSize(800, 600);
        const QStringList paths = Paths(12);
        Start(paths, 4, true);
        for (int i = 0; i < 10; ++i)
            Deliver();
        QVERIFY(log->pending.empty());
        const int small = show->Pane(0)->Image()->Height();
        // Hiding the toolbar and the status bar gives the panes more room.
        show->MainToolbar()->hide();
        // With more room, each picture is read again until its height matches its pane's height.
        // The loop is capped at 20 arrivals.
        show->statusBar()->hide();
        Settle();
        QVERIFY(show->Pane(0)->height() > small);
        for (int n = 0; n < 20 && !log->pending.empty(); ++n)
            Deliver();
        for (int i = 0; i < 9; ++i)
            QCOMPARE(show->Pane(i)->Image()->Height(), show->Pane(i)->height());
    }

    void unreadablePictureIsSkipped()
    {
        const QStringList paths = Paths(3);
        unreadable << paths[1];
        Start(paths);
        Deliver();
        // A null arrival takes the path out of the play list, names it in status pane 2 without a
        // message box, and asks for the next picture at once, so the count becomes "2 of 2".
        QCOMPARE(Deliver(), paths[1]);
        QCOMPARE(show->StatusText(2), QStringLiteral("Removed corrupt image '") + paths[1] +
                                          QStringLiteral("' from slideshow."));
        QCOMPARE(show->List().PlayList(), (QStringList{paths[0], paths[2]}));
        QCOMPARE(log->pending.front().path, paths[2]);
        Deliver();
        Tick();
        QCOMPARE(PaneFile(0), paths[2]);
        QCOMPARE(show->StatusText(0), QStringLiteral("Image 2 of 2"));
        QVERIFY(boxes->shown.isEmpty());
    }

    void onlyUnreadablePictureClosesTheShow()
    {
        unreadable << QStringLiteral("/pics/bad.png");
        // With its only picture unreadable the list is empty, so a single message box appears, the
        // window deletes itself, and Instance returns null.
        Start(unreadable);
        Deliver();
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("There are no more pictures in the slideshow. Exiting.")});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!show);
        QVERIFY(!TfrmSlideShow::Instance());
    }

    void deleteLastMovesToTheNewLast()
    {
        const QStringList paths = Paths(3);
        Start(paths);
        Deliver();
        show->LastImage();
        Deliver();
        Deliver();
        QCOMPARE(PaneFile(0), paths[2]);
        // The Delete key asks the host to delete the shown file and takes it out of the list.
        QTest::keyClick(show, Qt::Key_Delete);
        QCOMPARE(host.deleted, QStringList{paths[2]});
        QCOMPARE(show->List().PlayList(), (QStringList{paths[0], paths[1]}));
        // The prefetch of the first picture was still out.
        Deliver();
        Deliver();
        // After the read-ahead of paths[0] comes back, paths[1] shows as the new last picture.
        QCOMPARE(PaneFile(0), paths[1]);
        QCOMPARE(show->StatusText(0), QStringLiteral("Image 2 of 2"));
    }

    void deleteRefusedOrEmptyList()
    {
        const QStringList paths = Paths(1);
        Start(paths);
        Deliver();
        // When the host refuses, the picture stays in the list. Deleting the only picture then
        // shows a message box and closes the window.
        host.answer = false;
        show->DeleteImage();
        QCOMPARE(show->List().Count(), 1);
        host.answer = true;
        show->DeleteImage();
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("No pictures left in slideshow. Returning to browser.")});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!show);
    }

    void commandsOnAnEmptyList()
    {
        // Every command and a tick on an empty list ask for nothing and leave no picture shown,
        // which ShownIndex reports as -1.
        Start({});
        show->FirstImage();
        show->LastImage();
        show->NextImage();
        show->PreviousImage();
        show->DeleteImage();
        Tick();
        QVERIFY(log->asked.isEmpty());
        QCOMPARE(show->ShownIndex(), -1);
    }

    void closingDuringTheFill()
    {
        const QStringList paths = Paths(12);
        Start(paths, 4);
        Deliver();
        Deliver();
        QVERIFY(show->Filling());
        // The fill asks for one picture at a time, so one request is still out when the window
        // closes. The host is told the last picture that was filled.
        QCOMPARE(log->pending.size(), size_t(1));
        CloseShow();
        QCOMPARE(host.closedWith, QStringList{paths[1]});
        // The picture in flight finds the window gone.
        Deliver();
        QVERIFY(log->pending.empty());
    }

    void keypadZoomStaysAboveZero()
    {
        Start(Paths(1));
        Deliver();
        TQvPreview *pane = show->Pane(0);
        pane->SetZoom(0.05);
        // One keypad step is 0.1, as plus shows by going from 0.05 to 0.15. So minus at 0.05 would
        // drop below zero and is refused. With Ctrl the step is 0.01, giving 0.14. Tolerances are
        // used because the steps are floating-point sums.
        QTest::keyClick(show, Qt::Key_Minus, Qt::KeypadModifier);
        QCOMPARE(pane->Zoom(), 0.05);
        QTest::keyClick(show, Qt::Key_Plus, Qt::KeypadModifier);
        QVERIFY(qAbs(pane->Zoom() - 0.15) < 1e-9);
        QTest::keyClick(show, Qt::Key_Minus, Qt::KeypadModifier | Qt::ControlModifier);
        QVERIFY(qAbs(pane->Zoom() - 0.14) < 1e-9);
    }

    void viewerStartsPausedOnThePicture()
    {
        const QStringList paths = Paths(4);
        show = TfrmSlideShow::Create(&host, std::make_unique<TTestLoader>(log));
        show->ApplySettings(0);
        for (const QString &p : paths)
            show->AddPath(p);
        // Opened as a viewer from outside on paths[2]: the show starts paused there, and a tick
        // does not move it.
        show->SetOpenAsViewer(true);
        show->SetStartedFromOutside(true);
        show->SetStartPath(paths[2]);
        show->show();
        Settle();
        Deliver();
        QCOMPARE(PaneFile(0), paths[2]);
        QVERIFY(show->IsPaused());
        Deliver();
        Tick();
        QCOMPARE(PaneFile(0), paths[2]);
        // Space moves one picture on and stays paused. Escape closes the window and reports
        // paths[3] to the host.
        QTest::keyClick(show, Qt::Key_Space);
        QCOMPARE(PaneFile(0), paths[3]);
        QVERIFY(show->IsPaused());
        QTest::keyClick(show, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!show);
        QCOMPARE(host.closedWith, QStringList{paths[3]});
    }

    void doubleClickNamesThePicture()
    {
        const QStringList paths = Paths(1);
        Start(paths);
        Deliver();
        QTest::mouseDClick(show->Pane(0), Qt::LeftButton);
        QCOMPARE(show->StatusText(2), QStringLiteral("Image Name: ") + paths[0]);
    }

    void bossKeyPausesAndResumes()
    {
        const QStringList paths = Paths(3);
        Start(paths);
        Deliver();
        Deliver();
        // Hiding pauses and restoring resumes. Afterwards the pane shows paths[1], the picture
        // that was read ahead before the hide.
        show->BossHide();
        QVERIFY(show->IsPaused());
        show->BossRestore();
        QVERIFY(!show->IsPaused());
        QCOMPARE(PaneFile(0), paths[1]);
    }

    void exitApplicationEndsTheProgram()
    {
        Start(Paths(1));
        // With the exit item visible, Escape ends the program through the host once and does not
        // report a closed show.
        show->SetExitApplicationVisible(true);
        QTest::keyClick(show, Qt::Key_Escape);
        QCOMPARE(host.exits, 1);
        QVERIFY(host.closedWith.isEmpty());
    }
};

GLIMORA_QTEST_MAIN(TestSlideShow)
#include "tst_SlideShow.moc"
