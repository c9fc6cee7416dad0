/*
 * Tests the background-load dispatcher TTaskForm: image requests per caller slot, metadata
 * requests that make, find or fail records in a TQvMetaList, and the pool of loader threads. Each
 * test mounts an in-memory disk, builds a dispatcher through MakeForm, and issues requests through
 * helpers that record every callback into images or metas. It then pumps the Qt event loop until
 * the dispatcher is idle and checks those records. TLatch, hooked into a disk open through
 * HoldOpen, parks a loader mid-load so a test can queue, replace or close while that load is
 * certainly running. TCountingMeta observes overlapping thumbnail work, and TaskFormDiskTest
 * repeats checks on the real file system with a FIFO and a device link among the files.
 */
#include "pictures/TaskForm.h"

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "pictures/MetaManager.h"
#include "pictures/QvImage.h"
#include "pictures/QvMeta.h"
#include "platform/FileIdentity.h"
#include "platform/NativeNames.h"
#include "base/Crc32.h"
#include "base/Messages.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The dispatcher of background loads: slots, order, replacement, closing and
// the metadata loader over an in-memory disk and the real cache.
namespace {

using namespace fixtures;

// Holds a loader thread inside a stream open until the test lets it go.
class TLatch {
public:
    // Runs on the loader thread from the disk hook: it marks the latch reached, wakes any
    // WaitReached, then sleeps until Release. Both flags are guarded by m_mutex and the wait
    // checks a predicate, so a Release that happens before Block is not lost and Block then
    // returns at once.
    void Block()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    // Non-blocking check for use inside PumpUntil, where the test thread has to keep processing
    // events while it waits.
    bool Reached()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reached;
    }
    // Blocks the test thread without pumping events, so it is used where the loader reaches the
    // open on its own; tests that need events handled meanwhile poll Reached through PumpUntil
    // instead.
    void WaitReached()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_reached; });
    }
    // The released flag is never cleared, so once released, every later Block on this latch
    // returns immediately.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Set by Block and never reset, so Reached stays true after the loader has moved on.
    bool m_reached = false;
    bool m_released = false;
};

// One image callback flattened into copyable values; width and height stay -1 when the callback
// got no image, which is how tests detect a failed or unstartable load.
struct TImageResult {
    QString path;
    int width = -1; // -1: no image
    int height = -1;
    qint32 value = 0;
};

// One metadata callback plus the dispatcher's outcome at that moment; the default (null meta,
// NoRecord) is also what LoadMeta returns when no callback arrived.
struct TMetaResult {
    TIntf<IQvMeta> meta;
    qint32 value = 0;
    TMetaOutcome outcome = TMetaOutcome::NoRecord;
};

// Encodes a w by h gradient in the given format, PNG unless told otherwise; tests give files
// distinct sizes so a delivered width identifies which file was loaded.
QByteArray Picture(int w, int h, const char *coder = "PNG") { return Encode(Gradient(w, h), coder); }

// A dispatcher whose loaders cannot start for the first `failures` requests.
class TFailingTaskForm : public TTaskForm {
public:
    // Remaining loader creations that throw; each attempt of either kind decrements it, so with 2
    // the first two started requests fail and the third starts normally.
    int failures = 1;

protected:
    // Throws the same Exception as a loader thread that cannot start while failures is positive,
    // then defers to the dispatcher's own creation.
    std::unique_ptr<QThread> CreateImageLoader(const QString &path, const TImageWant &want) override
    {
        if (failures > 0) {
            --failures;
            throw Exception(QStringLiteral("Thread Initialization Failed"));
        }
        return TTaskForm::CreateImageLoader(path, want);
    }
    // Shares the counter with image loaders, so image and metadata requests use up failures in the
    // order the dispatcher starts them.
    std::unique_ptr<QThread> CreateMetaLoader(bool keep, TIntf<IFSItem> item, TQvMetaList *list) override
    {
        if (failures > 0) {
            --failures;
            throw Exception(QStringLiteral("Thread Initialization Failed"));
        }
        return TTaskForm::CreateMetaLoader(keep, std::move(item), list);
    }
};

class TaskFormTest : public ::testing::Test {
protected:
    // Order matters: the image library first, then the in-memory disk mounted so paths such as
    // /pics/a.png resolve to it, then the metadata manager over the test home's data directory,
    // and only then the dispatcher.
    void SetUp() override
    {
        ASSERT_TRUE(ImgInit());
        registry->Mount(disk.get());
        CreateMetaManager(home.DataDir());
        MakeForm<TTaskForm>();
    }
    // Every latch is released first so no loader stays parked in an open while the dispatcher is
    // destroyed. The form goes before the list because its requests were made with list.get(), and
    // the disk is unmounted last, reversing SetUp.
    void TearDown() override
    {
        for (const auto &hold : holds)
            hold->Release();
        form.reset();
        list.reset();
        FreeMetaManager();
        registry->Unmount(disk.get());
    }

    // Holds the loader in its open of `path` until released, so a test can
    // act while that load is certain to be running, however busy the machine.
    TLatch &HoldOpen(const char *path)
    {
        // Each latch lives on the heap under holds, so its address stays valid for the hook lambda
        // and for the returned reference even when the vector reallocates.
        holds.push_back(std::make_unique<TLatch>());
        TLatch *latch = holds.back().get();
        // When a loader opens path for reading, the hook runs Block on this latch and parks that
        // thread inside the open.
        disk->FailOn(TMemOp::OpenRead, QString::fromLatin1(path), [latch] { latch->Block(); });
        return *latch;
    }
    std::vector<std::unique_ptr<TLatch>> holds;

    // Replaces the dispatcher with a new T and returns it typed, so tests can set subclass fields
    // such as failures.
    template <class T>
    T *MakeForm()
    {
        // Resetting first makes the old dispatcher's destructor run before the new one is
        // constructed.
        form.reset();
        auto *f = new T;
        form.reset(f);
        // One loader, so the order of service is the order of completion;
        // the pool's own tests below set more.
        f->SetLoaderCount(1);
        // Only these two windows are known callers; a request from any other window raises Unknown
        // caller, as one test checks.
        form->RegisterCaller(tsSlideShow, &slideShow);
        form->RegisterCaller(tsBrowser, &browser);
        return f;
    }

    // Runs the event loop until `done` or ten seconds.
    template <class F>
    bool PumpUntil(F done)
    {
        // Alternates short event-loop passes with 1 ms sleeps so queued completions from loader
        // threads reach the dispatcher. The 10000 ms limit turns a hang into a false return that
        // callers assert on.
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
    // Idle only when no load runs and nothing waits in the metadata queue or in slots 0, 1 and 2.
    bool Idle() const
    {
        return !form->Busy() && !form->MetaPending() && !form->ImagePending(0) && !form->ImagePending(1) &&
               !form->ImagePending(2);
    }
    // Until nothing runs or waits, then the queued calls that are left.
    void PumpIdle()
    {
        // The first wait ends once nothing runs, the plain processEvents delivers callbacks still
        // queued after that, and the second wait covers any load those callbacks started.
        ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    }

    // The window is recorded with each result so tests can check who was called back; the image is
    // measured and dropped here, so the records hold only sizes.
    TTaskForm::TImageCallback RecordImage(QObject *window)
    {
        return [this, window](const QString &path, std::unique_ptr<TQvImage> image, qint32 value) {
            TImageResult r;
            r.path = path;
            r.value = value;
            if (image) {
                r.width = image->Width();
                r.height = image->Height();
            }
            images.push_back({window, r});
        };
    }
    TTaskForm::TMetaCallback RecordMeta()
    {
        return [this](TIntf<IQvMeta> meta, qint32 value) {
            // LastMetaOutcome is read inside the callback, while it still describes the completion
            // being delivered.
            metas.push_back({meta, value, form->LastMetaOutcome()});
        };
    }

    void RequestImage(QObject *window, const QString &path, qint32 value = 0)
    {
        // The caller window doubles as the slot key: the dispatcher chooses the slot from the
        // window, and value is handed back unchanged in the callback.
        form->RequestImage(path, value, RecordImage(window), window);
    }
    void RequestMeta(const TIntf<IFSItem> &item, bool keep, qint32 value = 0)
    {
        // Metadata requests always go into the fixture's list and always come from the browser
        // window.
        form->RequestMeta(list.get(), item, keep, value, RecordMeta(), &browser);
    }
    // One metadata request served to the end.
    TMetaResult LoadMeta(const TIntf<IFSItem> &item, bool keep)
    {
        // Counts callbacks before the request and waits for one more, then drains to idle. If none
        // arrives within ten seconds, the EXPECT fails and a default result with null meta and
        // NoRecord is returned.
        const size_t before = metas.size();
        RequestMeta(item, keep);
        EXPECT_TRUE(PumpUntil([&] { return metas.size() > before; }));
        PumpIdle();
        return metas.size() > before ? metas.back() : TMetaResult();
    }

    TIntf<IFSItem> AddFile(const QString &path, const QByteArray &content) { return disk->AddFile(path, content); }
    QString CacheFile(const TIntf<IQvMeta> &meta) const
    {
        // The cache path is derived by the metadata manager from the record's key, its content CRC
        // and content size.
        return MetaManager()->CacheFilePath(meta->GetKeyCrc(), meta->GetKeySize());
    }

    TTestHome home;
    TFileSystemUse registry;
    // In-memory disk; its FailOn hooks and Content lookups drive the failure and copy scenarios
    // below.
    TIntf<TMemFileSystem> disk{new TMemFileSystem()};
    // Records boxes shown to the user; most tests expect it empty, and the unknown-completion test
    // expects exactly one error.
    TRecordingMessageProvider boxes;
    QObject slideShow;
    QObject browser;
    // A 100 by 100 thumbnail area: a 300 by 150 picture scales by one third to the 100 by 50
    // thumbnail checked below.
    std::unique_ptr<TQvMetaList> list = std::make_unique<TQvMetaList>(100, 100);
    std::unique_ptr<TTaskForm> form;
    // Callbacks in the order they were delivered, each paired with its window.
    std::vector<std::pair<QObject *, TImageResult>> images;
    std::vector<TMetaResult> metas;
};

// ------------------------------------------------------------------ image requests

TEST_F(TaskFormTest, ImageRequestDeliversANewPictureWithItsPathAndValue)
{
    AddFile("/pics/a.png", Picture(40, 30));
    // Value 77 travels with the request and comes back unchanged in the callback.
    RequestImage(&browser, "/pics/a.png", 77);
    PumpIdle();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].first, &browser);
    EXPECT_EQ(images[0].second.path, QStringLiteral("/pics/a.png"));
    EXPECT_EQ(images[0].second.width, 40);
    EXPECT_EQ(images[0].second.height, 30);
    EXPECT_EQ(images[0].second.value, 77);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(TaskFormTest, ImageRequestWithAWantedSizeDeliversTheReducedPicture)
{
    AddFile("/pics/big.png", Picture(400, 300));
    // Fitting 400 by 300 into 100 by 100 scales by 0.25, giving 100 by 75.
    form->RequestImage("/pics/big.png", 5, RecordImage(&slideShow), &slideShow, TImageWant{100, 100, isFit, 1.0});
    PumpIdle();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].second.path, QStringLiteral("/pics/big.png"));
    EXPECT_EQ(images[0].second.width, 100);
    EXPECT_EQ(images[0].second.height, 75);
}

TEST_F(TaskFormTest, RequestFromAWindowInNoSlotRaisesUnknownCaller)
{
    QObject stranger;
    try {
        form->RequestImage("/pics/a.png", 0, RecordImage(&stranger), &stranger);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown caller"));
    }
    // A null window is treated as an unknown caller as well, and neither rejected request leaves
    // anything queued.
    EXPECT_THROW(form->RequestImage("/pics/a.png", 0, RecordImage(nullptr), nullptr), Exception);
    EXPECT_TRUE(Idle());
}

TEST_F(TaskFormTest, FailedLoadsAndUnstartableRequestsStillCallBack)
{
    AddFile("/pics/broken.png", "not a picture at all");
    AddFile("/pics/good.png", Picture(8, 6));
    RequestImage(&slideShow, "/pics/missing.png", 1); // cannot even be started
    RequestImage(&browser, "/pics/broken.png", 2);    // starts, but does not decode
    PumpIdle();
    ASSERT_EQ(images.size(), 2u);
    // The unstartable request is still called back, with an empty path and no image but its own
    // value 1.
    EXPECT_EQ(images[0].second.path, QString()) << "a request that could not start reports no path";
    EXPECT_EQ(images[0].second.width, -1);
    EXPECT_EQ(images[0].second.value, 1);
    EXPECT_EQ(images[1].second.path, QStringLiteral("/pics/broken.png"));
    EXPECT_EQ(images[1].second.width, -1);
    // The pipeline goes on.
    RequestImage(&browser, "/pics/good.png");
    PumpIdle();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[2].second.width, 8);
    EXPECT_TRUE(boxes.shown.isEmpty()) << "loader failures never reach the user";
}

TEST_F(TaskFormTest, OnlyTheLatestRequestOfASlotIsLoadedWhileBusy)
{
    AddFile("/pics/s.png", Picture(10, 10));
    AddFile("/pics/1.png", Picture(11, 11));
    AddFile("/pics/2.png", Picture(12, 12));
    // The slide-show load is held open, so both browser requests arrive while the only loader is
    // busy; the second replaces the first in the browser slot and 1.png is never loaded.
    TLatch &held = HoldOpen("/pics/s.png");
    RequestImage(&slideShow, "/pics/s.png");
    ASSERT_TRUE(PumpUntil([this] { return form->Busy(); }));
    RequestImage(&browser, "/pics/1.png");
    RequestImage(&browser, "/pics/2.png");
    held.Release();
    PumpIdle();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].second.path, QStringLiteral("/pics/s.png"));
    EXPECT_EQ(images[1].second.path, QStringLiteral("/pics/2.png"));
    EXPECT_EQ(images[1].second.width, 12);
}

TEST_F(TaskFormTest, SlideShowGoesBeforeBrowserAndImagesBeforeMetadata)
{
    AddFile("/pics/b.png", Picture(10, 10));
    AddFile("/pics/s.png", Picture(20, 20));
    TIntf<IFSItem> m = AddFile("/pics/m.png", Picture(30, 30));
    // All three requests are queued, lowest priority first, before any event is pumped; with one
    // loader, the order of the two picture callbacks shows the order of service.
    RequestMeta(m, false);
    RequestImage(&browser, "/pics/b.png");
    RequestImage(&slideShow, "/pics/s.png");
    PumpUntil([&] { return metas.size() == 1; });
    PumpIdle();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].second.path, QStringLiteral("/pics/s.png"));
    EXPECT_EQ(images[1].second.path, QStringLiteral("/pics/b.png"));
    ASSERT_EQ(metas.size(), 1u);
}

// A newer request in the slot of the running load does not relabel that
// load's picture: each completion names the picture it delivers.
TEST_F(TaskFormTest, CompletionReportsThePathThatWasLoaded)
{
    AddFile("/pics/first.png", Picture(21, 11));
    AddFile("/pics/second.png", Picture(32, 12));
    TLatch &held = HoldOpen("/pics/first.png");
    RequestImage(&browser, "/pics/first.png", 1);
    ASSERT_TRUE(PumpUntil([this] { return form->Busy(); }));
    // The second request lands in the same browser slot while the first is held; each callback
    // must still carry its own path, size and value.
    RequestImage(&browser, "/pics/second.png", 2);
    held.Release();
    PumpIdle();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].second.path, QStringLiteral("/pics/first.png"));
    EXPECT_EQ(images[0].second.width, 21);
    EXPECT_EQ(images[0].second.value, 1);
    EXPECT_EQ(images[1].second.path, QStringLiteral("/pics/second.png"));
    EXPECT_EQ(images[1].second.width, 32);
    EXPECT_EQ(images[1].second.value, 2);
}

TEST_F(TaskFormTest, AWindowClosedWhileItsPictureLoadsGetsNoCallback)
{
    AddFile("/pics/s.png", Picture(10, 10));
    AddFile("/pics/b.png", Picture(12, 12));
    // Heap-allocated so the window can be destroyed mid-load; it is registered in the slide-show
    // slot in place of the fixture's window.
    auto show = std::make_unique<QObject>();
    form->RegisterCaller(tsSlideShow, show.get());
    TLatch latch;
    disk->FailOn(TMemOp::OpenRead, "/pics/s.png", [&] { latch.Block(); });
    RequestImage(show.get(), "/pics/s.png");
    ASSERT_TRUE(PumpUntil([this] { return form->Busy(); }));
    // Waiting until the loader is inside the open makes the window's destruction fall strictly
    // during the load.
    latch.WaitReached();
    show.reset(); // the slide show closes
    latch.Release();
    // A browser request after the release shows the pipeline goes on; the only recorded callback
    // is the browser's.
    RequestImage(&browser, "/pics/b.png");
    PumpIdle();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].first, &browser);
}

TEST_F(TaskFormTest, ClosingLetsTheRunningLoadCallBackAndStartsNothingNew)
{
    AddFile("/pics/a.png", Picture(10, 10));
    AddFile("/pics/b.png", Picture(12, 12));
    TIntf<IFSItem> m = AddFile("/pics/m.png", Picture(14, 14));
    TLatch &held = HoldOpen("/pics/a.png");
    RequestImage(&browser, "/pics/a.png");
    ASSERT_TRUE(PumpUntil([this] { return form->Busy(); }));
    // Closing while a load is held: the requests made afterwards are accepted but expected to stay
    // queued, neither started nor called back.
    form->Close();
    RequestImage(&slideShow, "/pics/b.png");
    RequestMeta(m, false);
    held.Release();
    ASSERT_TRUE(PumpUntil([this] { return !form->Busy(); }));
    // Twenty extra passes of about 5 ms give any queued start a chance to run, so nothing being
    // started is not just a matter of timing.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(form->Closing());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].second.path, QStringLiteral("/pics/a.png"));
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->ImagePending(tsSlideShow));
    EXPECT_TRUE(form->MetaPending());
    EXPECT_TRUE(metas.empty());
}

TEST_F(TaskFormTest, ACallbackThatThrowsDoesNotStopThePipeline)
{
    AddFile("/pics/a.png", Picture(10, 10));
    AddFile("/pics/b.png", Picture(12, 12));
    // This callback throws; the test expects the browser's picture still delivered and no box
    // shown to the user.
    form->RequestImage("/pics/a.png", 0, [](const QString &, std::unique_ptr<TQvImage>, qint32) {
        throw Exception(QStringLiteral("callback failed"));
    }, &slideShow);
    RequestImage(&browser, "/pics/b.png");
    PumpIdle();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].second.path, QStringLiteral("/pics/b.png"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(TaskFormTest, ALoaderThatCannotStartCallsBackEmptyAndTheRestIsServed)
{
    auto *failing = MakeForm<TFailingTaskForm>();
    // With failures at 2, the slide-show image (served first) and the browser image both fail and
    // call back empty with values 5 and 6; the metadata request is the third creation and starts
    // normally.
    failing->failures = 2;
    AddFile("/pics/a.png", Picture(10, 10));
    AddFile("/pics/b.png", Picture(12, 12));
    TIntf<IFSItem> m = AddFile("/pics/m.png", Picture(14, 14));
    RequestImage(&slideShow, "/pics/a.png", 5);
    RequestImage(&browser, "/pics/b.png", 6);
    RequestMeta(m, false, 7);
    PumpUntil([&] { return metas.size() == 1; });
    PumpIdle();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].second.path, QString());
    EXPECT_EQ(images[0].second.width, -1);
    EXPECT_EQ(images[0].second.value, 5);
    EXPECT_EQ(images[1].second.path, QString());
    EXPECT_EQ(images[1].second.value, 6);
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_TRUE(metas[0].meta) << "the third request starts normally";
    EXPECT_EQ(metas[0].value, 7);

    // One more failure makes the next metadata request unstartable, and it calls back with null
    // meta and its value 8.
    failing->failures = 1;
    RequestMeta(m, false, 8);
    PumpUntil([&] { return metas.size() == 2; });
    PumpIdle();
    ASSERT_EQ(metas.size(), 2u);
    EXPECT_FALSE(metas[1].meta);
    EXPECT_EQ(metas[1].value, 8);
}

TEST_F(TaskFormTest, UnknownCompletionIsShownAndChangesNothing)
{
    AddFile("/pics/a.png", Picture(10, 10));
    TLatch &held = HoldOpen("/pics/a.png");
    RequestImage(&browser, "/pics/a.png");
    ASSERT_TRUE(PumpUntil([this] { return form->Busy(); }));
    // A completion the dispatcher did not start is fed in directly while a real load is held; the
    // test expects one error box and the running load left to finish.
    form->TaskMessage(3, 1);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Unknown Task Completed"));
    EXPECT_EQ(boxes.shown[0].kind, TMsgKind::Error);
    EXPECT_TRUE(form->Busy()) << "the running load is still the dispatcher's";
    held.Release();
    PumpIdle();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].second.width, 10);
}

TEST_F(TaskFormTest, ResultsCannotBeTakenBeforeTheLoaderFinished)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(10, 10));
    TLatch latch;
    disk->FailOn(TMemOp::OpenRead, "/pics/a.png", [&] { latch.Block(); });
    {
        // A loader built directly rather than through a request; the hook parks it in the open, so
        // its result is asked for before the load ends.
        TImageLoader loader(form.get(), "/pics/a.png");
        latch.WaitReached();
        try {
            loader.LoadedImage();
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Image not loaded yet"));
        }
        latch.Release();
        // QThread::wait joins the thread, after which LoadedImage hands over the decoded picture.
        loader.wait();
        std::unique_ptr<TQvImage> image = loader.LoadedImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Width(), 10);
    }
    TLatch metaLatch;
    disk->FailOn(TMemOp::OpenRead, "/pics/a.png", [&] { metaLatch.Block(); });
    {
        // A metadata loader with keep false and no existing record, parked the same way through
        // the second latch.
        TMetaLoader loader(form.get(), false, item, TIntf<IQvMeta>(), list.get());
        metaLatch.WaitReached();
        try {
            loader.LoadedMeta();
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Meta data not loaded yet"));
        }
        metaLatch.Release();
        // The loader inserts on this thread: let it.
        ASSERT_TRUE(PumpUntil([&] { return loader.isFinished(); }));
        EXPECT_TRUE(loader.LoadedMeta());
    }
    // Their completions reach a dispatcher that ran neither: nothing happens.
    PumpIdle();
    EXPECT_TRUE(images.empty());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// ------------------------------------------------------------------ metadata requests

TEST_F(TaskFormTest, NewContentGetsARecordKeyedByItsBytesWithAThumbnailThatFits)
{
    const QByteArray content = Picture(300, 150, "JPEG");
    TIntf<IFSItem> item = AddFile("/pics/wide.jpg", content);
    const TMetaResult r = LoadMeta(item, false);
    ASSERT_TRUE(r.meta);
    EXPECT_EQ(r.outcome, TMetaOutcome::Made);
    // The key is the CRC of the whole file content and its length; the CRC is compared as unsigned
    // because GetKeyCrc returns a signed value.
    EXPECT_EQ(quint32(r.meta->GetKeyCrc()), Crc32(content));
    EXPECT_EQ(r.meta->GetKeySize(), content.size());
    EXPECT_EQ(item->GetMeta(), r.meta) << "attached to the item";
    EXPECT_EQ(list->Find(r.meta->GetKeyCrc(), r.meta->GetKeySize()), r.meta) << "entered in the list";
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(r.meta->GetWidth(), 300);
    EXPECT_EQ(r.meta->GetHeight(), 150);
    EXPECT_EQ(r.meta->GetThumbWidth(), 100);
    EXPECT_EQ(r.meta->GetThumbHeight(), 50);
    // With keep false the thumbnail is written to the cache file and not kept in memory, so the
    // cache file must exist afterwards.
    EXPECT_FALSE(r.meta->HasThumbnail()) << "without keep, the thumbnail lives in the cache file only";
    EXPECT_GT(QFile(CacheFile(r.meta)).size(), 844);
}

TEST_F(TaskFormTest, KeepThumbnailLeavesItInMemory)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(60, 40));
    // Keep true: the thumbnail stays in memory, so the record reports no need to make it again.
    const TMetaResult made = LoadMeta(item, true);
    ASSERT_TRUE(made.meta);
    EXPECT_EQ(made.outcome, TMetaOutcome::Made);
    EXPECT_TRUE(made.meta->HasThumbnail());
    EXPECT_FALSE(made.meta->NeedsThumbnail());
}

TEST_F(TaskFormTest, IdenticalFilesShareOneRecord)
{
    const QByteArray content = Picture(80, 60);
    TIntf<IFSItem> a = AddFile("/one/a.png", content);
    TIntf<IFSItem> b = AddFile("/two/copy.png", content);
    // The key depends only on content, so the second path finds the record the first made (Found)
    // and both items share one object.
    const TMetaResult ra = LoadMeta(a, false);
    const TMetaResult rb = LoadMeta(b, false);
    ASSERT_TRUE(ra.meta);
    EXPECT_EQ(ra.outcome, TMetaOutcome::Made);
    EXPECT_EQ(rb.meta, ra.meta);
    EXPECT_EQ(rb.outcome, TMetaOutcome::Found) << "no second decode";
    EXPECT_EQ(list->Count(), 1);
    // A description set through one item's record is seen through the other's, because it is the
    // same object.
    a->GetMeta()->SetInfo(TKeywordSet(), QStringLiteral("Beach"), QString(), QString());
    EXPECT_EQ(b->GetMeta()->GetDescription(), QStringLiteral("Beach"));
}

TEST_F(TaskFormTest, ARecordWithAThumbnailOfTheRightSizeIsNotDecodedAgain)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(60, 40));
    ASSERT_TRUE(LoadMeta(item, false).meta);
    // A later run of the program: a fresh list reads the record from the cache.
    list = std::make_unique<TQvMetaList>(100, 100);
    // Content copies a.png's bytes to a new path, so the new item has the same key.
    TIntf<IFSItem> again = AddFile("/pics/again.png", disk->Content("/pics/a.png"));
    // The fresh list has no record yet; the load finds it through the metadata manager's cache
    // (Found) and, with keep true, reads the thumbnail from the cache file.
    const TMetaResult r = LoadMeta(again, true);
    ASSERT_TRUE(r.meta);
    EXPECT_EQ(r.outcome, TMetaOutcome::Found);
    EXPECT_TRUE(r.meta->HasThumbnail()) << "keep reads it from the cache file";
    EXPECT_EQ(r.meta->GetThumbWidth(), 100);
}

TEST_F(TaskFormTest, ANewThumbnailAreaMakesTheThumbnailAgainAtTheNewSize)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(200, 100));
    const TMetaResult first = LoadMeta(item, true);
    ASSERT_TRUE(first.meta);
    EXPECT_EQ(first.meta->GetThumbWidth(), 100);
    // A smaller area makes the stored 100 by 50 thumbnail the wrong size: 200 by 100 fitted into
    // 40 by 40 is 40 by 20.
    list->SetThumbnailArea(40, 40);
    EXPECT_TRUE(first.meta->NeedsThumbnail());
    const TMetaResult second = LoadMeta(item, true);
    // The same record object is reused, but its thumbnail is made again, hence Made rather than
    // Found.
    EXPECT_EQ(second.meta, first.meta);
    EXPECT_EQ(second.outcome, TMetaOutcome::Made);
    EXPECT_EQ(second.meta->GetThumbWidth(), 40);
    EXPECT_EQ(second.meta->GetThumbHeight(), 20);
}

TEST_F(TaskFormTest, AStoredSizeThatNoLongerFitsIsMadeAgain)
{
    // The record says 100 x 50, but in a 60 x 60 area it would be 60 x 30.
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(200, 100));
    ASSERT_TRUE(LoadMeta(item, false).meta);
    // The new list's 60 by 60 area makes the cached 100 by 50 size stale, so the copy's load
    // remakes it at 60 by 30.
    list = std::make_unique<TQvMetaList>(60, 60);
    TIntf<IFSItem> copy = AddFile("/pics/b.png", disk->Content("/pics/a.png"));
    const TMetaResult r = LoadMeta(copy, false);
    ASSERT_TRUE(r.meta);
    EXPECT_EQ(r.outcome, TMetaOutcome::Made);
    EXPECT_EQ(r.meta->GetThumbWidth(), 60);
    EXPECT_EQ(r.meta->GetThumbHeight(), 30);
}

TEST_F(TaskFormTest, AnUndecodableFileGetsAFailedRecordThatIsNotTriedAgain)
{
    TIntf<IFSItem> item = AddFile("/pics/bad.jpg", "\xFF\xD8 this is no JPEG");
    // Content that does not decode still yields a record, marked failed and attached to the item;
    // a second load returns the same record as Failed without trying again.
    const TMetaResult r = LoadMeta(item, true);
    ASSERT_TRUE(r.meta) << "the record keeps its texts even without a thumbnail";
    EXPECT_EQ(r.outcome, TMetaOutcome::Failed);
    EXPECT_TRUE(r.meta->ThumbnailFailed());
    EXPECT_FALSE(r.meta->NeedsThumbnail()) << "the browser's next pass skips it";
    EXPECT_EQ(item->GetMeta(), r.meta);
    const TMetaResult again = LoadMeta(item, true);
    EXPECT_EQ(again.meta, r.meta);
    EXPECT_EQ(again.outcome, TMetaOutcome::Failed);
}

TEST_F(TaskFormTest, AThumbnailWhoseCacheFileVanishedIsMadeAgain)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(60, 40));
    const TMetaResult made = LoadMeta(item, false);
    ASSERT_TRUE(made.meta);
    ASSERT_FALSE(made.meta->HasThumbnail());
    // The record says a thumbnail exists, but its cache file is deleted; the keep-true load misses
    // it and remakes it, writing the cache file again.
    ASSERT_TRUE(QFile::remove(CacheFile(made.meta)));
    const TMetaResult again = LoadMeta(item, true);
    EXPECT_EQ(again.meta, made.meta);
    EXPECT_EQ(again.outcome, TMetaOutcome::Made);
    EXPECT_TRUE(again.meta->HasThumbnail());
    EXPECT_FALSE(again.meta->NeedsThumbnail()) << "so it is not asked for again and again";
    EXPECT_GT(QFile(CacheFile(made.meta)).size(), 844);
}

TEST_F(TaskFormTest, AnUnreadableItemGetsNoRecord)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(10, 10));
    // FailOn with no action makes the open fail outright; no record is made, attached or entered
    // in the list.
    disk->FailOn(TMemOp::OpenRead, "/pics/a.png");
    const TMetaResult r = LoadMeta(item, false);
    EXPECT_FALSE(r.meta);
    EXPECT_EQ(r.outcome, TMetaOutcome::NoRecord);
    EXPECT_FALSE(item->GetMeta());
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(TaskFormTest, ARecordWhosePictureCannotBeReadAnyMoreIsMarkedFailed)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(60, 40));
    const TMetaResult made = LoadMeta(item, false);
    ASSERT_TRUE(made.meta);
    list->SetThumbnailArea(30, 30); // a new thumbnail is needed...
    disk->FailOn(TMemOp::OpenRead, "/pics/a.png"); // ...but the file cannot be read
    const TMetaResult r = LoadMeta(item, true);
    EXPECT_EQ(r.meta, made.meta) << "the item keeps its record";
    EXPECT_EQ(r.outcome, TMetaOutcome::Failed);
    EXPECT_TRUE(r.meta->ThumbnailFailed());
    EXPECT_FALSE(r.meta->NeedsThumbnail()) << "so it is not asked for again and again";
}

TEST_F(TaskFormTest, ARequesterThatIsGoneGetsNoMetadataCallback)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(10, 10));
    auto window = std::make_unique<QObject>();
    TLatch &held = HoldOpen("/pics/a.png");
    // The requesting window is destroyed while the load is held; the record is still made and
    // attached, but no callback runs.
    form->RequestMeta(list.get(), item, false, 0, RecordMeta(), window.get());
    ASSERT_TRUE(PumpUntil([this] { return form->Busy(); }));
    window.reset();
    held.Release();
    PumpIdle();
    EXPECT_TRUE(metas.empty());
    EXPECT_TRUE(item->GetMeta()) << "the record is still attached to the item";
}

// The loader inserts its record through a call on the dispatcher's thread; a
// dispatcher destroyed meanwhile must not wait for a loader that waits for it.
TEST_F(TaskFormTest, DestroyingTheDispatcherWhileALoaderWaitsForItDoesNotHang)
{
    TIntf<IFSItem> item = AddFile("/pics/a.png", Picture(10, 10));
    TLatch latch;
    disk->FailOn(TMemOp::OpenRead, "/pics/a.png", [&] { latch.Block(); });
    RequestMeta(item, false);
    ASSERT_TRUE(PumpUntil([this] { return form->Busy(); }));
    latch.WaitReached();
    latch.Release();
    QThread::msleep(100); // the loader reads, makes the record and asks this thread to insert it
    // The dispatcher is destroyed while the loader may be waiting for this thread to insert its
    // record; the test expects this to return, with no callback and nothing attached or entered.
    form.reset();
    EXPECT_TRUE(metas.empty());
    EXPECT_FALSE(item->GetMeta());
    EXPECT_EQ(list->Count(), 0);
}

// ------------------------------------------------------------------ the pool of loaders

// A record that counts the loaders making its thumbnail at once. The first to
// arrive waits until a second loader has either queued behind it (the
// dispatcher counts that) or entered as well, so the test sees the overlap
// whenever it is possible, without depending on timing.
class TCountingMeta : public TQvMeta {
public:
    // Keyed by the given CRC and length in the shared store; keeps the dispatcher so it can poll
    // RecordWaits.
    TCountingMeta(TTaskForm *form, qint32 crc, qint32 length) : TQvMeta(SharedMetaStore(), crc, length), m_form(form) {}

    // Counts entries and concurrent entries, then spins until the dispatcher reports a loader
    // waiting on a record, a second loader is inside, or ten seconds pass. It samples the count
    // again before doing the real work.
    void MakeThumbnail(IFSItem *item, const QByteArray &content, int areaWidth, int areaHeight,
                       TImageStretch style) override
    {
        const int now = ++active;
        ++calls;
        int seen = maxActive.load();
        // compare_exchange_weak reloads seen on failure, so the loop stops once maxActive is
        // already at least now or the store succeeds; a spurious failure only costs another turn.
        while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
        }
        QElapsedTimer guard; // only so a broken dispatcher cannot hang the test
        guard.start();
        while (m_form->RecordWaits() < 1 && active.load() < 2 && guard.elapsed() < 10000)
            std::this_thread::yield();
        const int during = active.load();
        seen = maxActive.load();
        while (during > seen && !maxActive.compare_exchange_weak(seen, during)) {
        }
        TQvMeta::MakeThumbnail(item, content, areaWidth, areaHeight, style);
        --active;
    }

    // active counts loaders inside MakeThumbnail now, maxActive the highest such count seen, and
    // calls the total number of entries.
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::atomic<int> calls{0};

private:
    TTaskForm *m_form;
};

TEST_F(TaskFormTest, TheLoaderCountFollowsTheCoresWithAtLeastOne)
{
    const struct {
        int cores;
        int loaders;
    } cases[] = {{1, 1}, {2, 2}, {8, 8}, {0, 1}, {-1, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(TTaskForm::LoaderCountFor(c.cores), c.loaders) << c.cores << " cores";
    EXPECT_EQ(TTaskForm::DefaultLoaderCount(), std::max(1, QThread::idealThreadCount()));
    TTaskForm fresh;
    EXPECT_EQ(fresh.LoaderCount(), TTaskForm::DefaultLoaderCount()) << "every core unless told otherwise";
    // Zero is raised to the minimum of one loader.
    fresh.SetLoaderCount(0);
    EXPECT_EQ(fresh.LoaderCount(), 1);
}

TEST_F(TaskFormTest, OneLoaderRunsOneLoadAtATime)
{
    TIntf<IFSItem> a = AddFile("/pics/a.png", Picture(10, 10));
    TIntf<IFSItem> b = AddFile("/pics/b.png", Picture(12, 12));
    AddFile("/pics/c.png", Picture(14, 14));
    TLatch &held = HoldOpen("/pics/a.png");
    // Both metadata requests are queued; the first parks in its open, holding the only loader.
    RequestMeta(a, false, 1);
    RequestMeta(b, false, 2);
    ASSERT_TRUE(PumpUntil([&] { return held.Reached(); }));
    RequestImage(&browser, "/pics/c.png");
    QCoreApplication::processEvents(); // every start message has been handled
    // One load runs while the second record and the picture wait; after the release, the metadata
    // callbacks arrive in request order, values 1 then 2.
    EXPECT_EQ(form->RunningLoads(), 1);
    EXPECT_TRUE(form->MetaPending());
    EXPECT_TRUE(form->ImagePending(tsBrowser));
    held.Release();
    ASSERT_TRUE(PumpUntil([&] { return metas.size() == 2 && images.size() == 1; }));
    PumpIdle();
    EXPECT_EQ(metas[0].value, 1);
    EXPECT_EQ(metas[1].value, 2);
}

// Several loaders run at once; a freed loader serves a waiting picture before
// the metadata queued earlier.
TEST_F(TaskFormTest, AsManyLoadsRunAsThereAreLoadersAndPicturesGoFirst)
{
    // Three loaders for four metadata requests, each held in its open, so the fourth has to wait.
    form->SetLoaderCount(3);
    std::vector<TIntf<IFSItem>> items;
    std::vector<TLatch *> held;
    for (const char *name : {"/pics/a.png", "/pics/b.png", "/pics/c.png", "/pics/d.png"}) {
        // Width is 10 plus the count so far, so a to d are 10, 11, 12 and 13 wide: four distinct
        // contents, four keys, four records.
        items.push_back(AddFile(name, Picture(10 + int(items.size()), 10)));
        held.push_back(&HoldOpen(name));
    }
    AddFile("/pics/shown.png", Picture(33, 22));
    for (size_t i = 0; i < items.size(); ++i)
        RequestMeta(items[i], false, qint32(i));
    ASSERT_TRUE(PumpUntil([&] { return held[0]->Reached() && held[1]->Reached() && held[2]->Reached(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->RunningLoads(), 3);
    EXPECT_TRUE(form->MetaPending()) << "the fourth waits for a free loader";

    TLatch &shown = HoldOpen("/pics/shown.png"); // so it cannot finish and free its loader meanwhile
    RequestImage(&browser, "/pics/shown.png");
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->ImagePending(tsBrowser));
    // Releasing a frees one loader while both the picture and d's record wait; the test expects
    // the picture to take it, leaving three running (b, c and shown.png).
    held[0]->Release();
    ASSERT_TRUE(PumpUntil([&] { return !form->ImagePending(tsBrowser); }));
    EXPECT_TRUE(form->MetaPending()) << "the freed loader took the picture, not the queued record";
    EXPECT_EQ(form->RunningLoads(), 3);
    shown.Release();
    ASSERT_TRUE(PumpUntil([&] { return images.size() == 1; }));
    EXPECT_EQ(images[0].second.width, 33);
    for (TLatch *latch : held)
        latch->Release();
    ASSERT_TRUE(PumpUntil([&] { return metas.size() == 4; }));
    PumpIdle();
    for (const TMetaResult &r : metas) {
        ASSERT_TRUE(r.meta);
        EXPECT_EQ(r.outcome, TMetaOutcome::Made);
        // The value given with each request is its index, so it picks out the item whose record
        // this callback delivered.
        EXPECT_EQ(items[size_t(r.value)]->GetMeta(), r.meta);
    }
    EXPECT_EQ(list->Count(), 4);
}

// Two copies in one folder read at the same time by two loaders: one record,
// made once.
TEST_F(TaskFormTest, CopiesLoadedAtOnceShareOneRecordMadeOnce)
{
    // Two loaders, so both copies are read at the same time.
    form->SetLoaderCount(2);
    const QByteArray content = Picture(80, 60);
    TIntf<IFSItem> a = AddFile("/pics/a.png", content);
    TIntf<IFSItem> b = AddFile("/pics/copy.png", content);
    TLatch &heldA = HoldOpen("/pics/a.png");
    TLatch &heldB = HoldOpen("/pics/copy.png");
    RequestMeta(a, false, 0);
    RequestMeta(b, false, 1);
    ASSERT_TRUE(PumpUntil([&] { return heldA.Reached() && heldB.Reached(); }));
    heldA.Release();
    heldB.Release();
    // Both have read the content and found no record before either enters
    // one: the list changes on this thread, which is not pumping yet.
    QElapsedTimer guard;
    guard.start();
    // WaitingFormCalls counts loaders waiting for this thread; spinning with yield instead of
    // pumping keeps both waiting until both have read and found no record.
    while (form->WaitingFormCalls() < 2 && guard.elapsed() < 10000)
        std::this_thread::yield();
    ASSERT_EQ(form->WaitingFormCalls(), 2);
    ASSERT_TRUE(PumpUntil([&] { return metas.size() == 2; }));
    PumpIdle();
    ASSERT_TRUE(metas[0].meta);
    EXPECT_EQ(metas[1].meta, metas[0].meta);
    EXPECT_EQ(a->GetMeta(), b->GetMeta());
    EXPECT_EQ(list->Count(), 1);
    std::vector<TMetaOutcome> outcomes{metas[0].outcome, metas[1].outcome};
    std::sort(outcomes.begin(), outcomes.end());
    // Sorting makes the check independent of which loader inserted first: one record made, the
    // other found.
    EXPECT_EQ(outcomes, (std::vector<TMetaOutcome>{TMetaOutcome::Made, TMetaOutcome::Found}));
}

TEST_F(TaskFormTest, ARecordIsNeverMadeByTwoLoadersAtOnce)
{
    form->SetLoaderCount(3);
    const QByteArray content = Picture(64, 48);
    // The record is pre-inserted under the content's key, so both loaders find it and need its
    // thumbnail.
    const TQvMetaKey key = MetaKeyOf(content);
    TIntf<TCountingMeta> record(new TCountingMeta(form.get(), key.Crc, key.Length));
    list->Insert(record.get());
    TIntf<IFSItem> a = AddFile("/pics/a.png", content);
    TIntf<IFSItem> b = AddFile("/pics/b.png", content);
    RequestMeta(a, false, 0);
    RequestMeta(b, false, 1);
    ASSERT_TRUE(PumpUntil([&] { return metas.size() == 2; }));
    PumpIdle();
    // maxActive 1 shows the two never overlapped; RecordWaits 1 shows the second waited on the
    // record instead of entering, then found the thumbnail already made.
    EXPECT_EQ(record->maxActive.load(), 1);
    EXPECT_EQ(record->calls.load(), 1) << "the second loader finds the thumbnail made";
    EXPECT_EQ(form->RecordWaits(), 1);
    EXPECT_EQ(metas[0].meta, TIntf<IQvMeta>(record.get()));
    EXPECT_EQ(metas[1].meta, TIntf<IQvMeta>(record.get()));
}

// The same dispatcher over the real disk, where a FIFO or a link to a device
// can sit among the pictures.
class TaskFormDiskTest : public TaskFormTest {
protected:
    void SetUp() override
    {
        // The native file system is created before the base SetUp, and the memory disk it mounts
        // is then unmounted so paths go to the real disk.
        TNSFileSystem::Create();
        TaskFormTest::SetUp();
        registry->Unmount(disk.get()); // disk paths are the real disk's
        folder = home.Path() + "/pics";
        // good.png is a 12 by 9 picture; y.jpg is a FIFO and z.jpg a link to /dev/zero.
        home.WriteFile("pics/good.png", Picture(12, 9));
        ASSERT_TRUE(MakeFifo(folder + "/y.jpg"));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + "/z.jpg"));
    }
    void TearDown() override
    {
        // Loaders that wait on the FIFO (the fault this guards against) are
        // let go while the dispatcher ends, so a failure cannot hang the test
        // program.
        std::atomic<bool> ended{false};
        // Every 50 ms the releaser lets go of any reader waiting on the FIFO, until the dispatcher
        // has ended.
        std::thread releaser([&] {
            while (!ended) {
                ReleaseFifoReaders(folder + "/y.jpg");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        // Remounted only because the base TearDown unmounts it; the native file system is
        // destroyed after the releaser has joined.
        registry->Mount(disk.get());
        TaskFormTest::TearDown();
        ended = true;
        releaser.join();
        TNSFileSystem::Destroy();
    }
    // Looks up a real-disk item through the registry by its name in the folder.
    TIntf<IFSItem> DiskItem(const QString &name) { return registry->FindItem(folder + "/" + name); }

    QString folder;
};

TEST_F(TaskFormDiskTest, FilesThatAreNotRegularGetNoRecordNorPictureAndTheRestIsServed)
{
    for (const char *name : {"y.jpg", "z.jpg"}) {
        SCOPED_TRACE(name);
        // Each non-regular file gets no record and a picture callback without an image; afterwards
        // good.png still loads and no box is shown.
        const TMetaResult r = LoadMeta(DiskItem(name), false);
        EXPECT_FALSE(r.meta);
        EXPECT_EQ(r.outcome, TMetaOutcome::NoRecord);
        EXPECT_EQ(list->Count(), 0);

        const size_t before = images.size();
        RequestImage(&browser, folder + "/" + name);
        EXPECT_TRUE(PumpUntil([&] { return images.size() > before; }));
        PumpIdle();
        ASSERT_EQ(images.size(), before + 1);
        EXPECT_EQ(images.back().second.width, -1);
    }
    const TMetaResult good = LoadMeta(DiskItem("good.png"), false);
    ASSERT_TRUE(good.meta);
    EXPECT_EQ(good.meta->GetWidth(), 12);
    RequestImage(&browser, folder + "/good.png");
    PumpIdle();
    EXPECT_EQ(images.back().second.width, 12);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TFileIdentity IdentityOf(const QString &path)
{
    TFileIdentity id;
    // Native encoding of the path is needed for the identity lookup; if it fails, the EXPECT
    // records a failure and a default identity is returned.
    EXPECT_TRUE(FileIdentity::Of(NativeNames::Encode(path), id)) << path.toStdString();
    return id;
}

// A later pass, long enough after the files were written for their
// identities to be trusted.
qint64 Later(const TFileIdentity &id) { return id.ChangedNs + 60'000'000'000; }

TEST_F(TaskFormDiskTest, AKnownKeyIsTakenWithoutReadingTheFile)
{
    // Same length, different bytes (a PNG ignores what follows its end).
    home.WriteFile("pics/a.png", Picture(12, 9) + "A");
    // Both files are the same 12 by 9 picture plus one byte: equal length, different CRC.
    home.WriteFile("pics/b.png", Picture(12, 9) + "B");
    const TMetaResult b = LoadMeta(DiskItem("b.png"), false);
    ASSERT_EQ(b.outcome, TMetaOutcome::Made);

    // Told that a.png holds b.png's content, the loader believes it: only a
    // read could have told otherwise.
    const TFileIdentity a = IdentityOf(folder + "/a.png");
    // Later(a) is a's change time plus 60'000'000'000 ns, which is sixty seconds. With a's
    // identity mapped to b's key, the test expects the loader to return b's record as Found.
    MetaManager()->ContentKeys().Remember(a, {b.meta->GetKeyCrc(), b.meta->GetKeySize()}, Later(a));
    const TMetaResult r = LoadMeta(DiskItem("a.png"), false);
    EXPECT_EQ(r.outcome, TMetaOutcome::Found);
    EXPECT_EQ(r.meta.get(), b.meta.get());
}

TEST_F(TaskFormDiskTest, AKnownKeyTheContentDoesNotMatchIsDroppedAndTheContentDecides)
{
    const QByteArray bytes = Picture(12, 9);
    home.WriteFile("pics/a.png", bytes);
    const TFileIdentity a = IdentityOf(folder + "/a.png");
    const qint32 right = qint32(Crc32(bytes));
    // XOR with a nonzero mask always changes the CRC, so the stored key has the right length but
    // the wrong CRC.
    MetaManager()->ContentKeys().Remember(a, {right ^ 0x5A5A, qint32(bytes.size())}, Later(a));

    // The content read disagrees with the stored key; the test expects a new record under the real
    // CRC and the stored key forgotten, so Find fails.
    const TMetaResult r = LoadMeta(DiskItem("a.png"), false);
    ASSERT_TRUE(r.meta);
    EXPECT_EQ(r.outcome, TMetaOutcome::Made);
    EXPECT_EQ(r.meta->GetKeyCrc(), right);
    EXPECT_EQ(r.meta->GetWidth(), 12);
    TQvMetaKey known;
    EXPECT_FALSE(MetaManager()->ContentKeys().Find(a, known));
}

} // namespace
