/*
 * Tests the folder monitor and the disk file system that uses it by making, renaming and removing
 * real files and folders under a test home. The tests then pump the Qt event loop until item lists
 * catch up or a deadline passes. WatchedTreeTest reaches the monitor through a TNSFileSystem and
 * its FindItem items to check per-folder watches, the ten-slot limit, shared watches, renames,
 * deletes, the global folder watch and mount polling. The other tests drive TFrmNameSpaceUpdate
 * directly to check coalescing, refused folders, behaviour after Close and self-deletion, and
 * handler isolation. The last test checks whether listing places watches under each change-watch
 * mode.
 */
#include "filesys/NameSpaceUpdate.h"

#include "filesys/NSFileSystem.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThread>

namespace {

// Runs the event loop until `done` holds or the deadline passes.
bool WaitFor(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    // The condition is checked before any event runs, so one that already holds returns true at
    // once, even with a zero deadline.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each pass blocks for at most 20 ms, so the deadline is overshot by little more than one
        // pass.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // What the running event loop would do with deleteLater().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The short sleep keeps the loop from spinning while file system notifications arrive.
        QThread::msleep(5);
    }
    return true;
}

// Lets events run for a while (to show that something does not happen).
void Settle(int ms)
{
    // A condition that never holds makes WaitFor run for the whole span; its false result is
    // dropped.
    WaitFor([] { return false; }, ms);
}

// Opening for write creates an empty file, or truncates an existing one, and the QFile closes it
// on return. A failed ASSERT_TRUE here ends only this helper, not the calling test.
void Touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Returns the message of an Exception thrown by fn, or the marker text when nothing is thrown, so
// tests can compare error text with EXPECT_EQ. Other exception types pass through.
QString ErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// One recorded handler call, the event code and path; the defaulted equality lets whole vectors of
// calls be compared.
struct TCall {
    quint32 event;
    QString path;
    friend bool operator==(const TCall &, const TCall &) = default;
};

class NameSpaceUpdateTest : public ::testing::Test {
protected:
    // Each test gets a "tree" folder under the fixture's home, which lives as long as the fixture.
    void SetUp() override
    {
        tree = QDir(home.Path()).filePath(QStringLiteral("tree"));
        ASSERT_TRUE(QDir().mkpath(tree));
    }
    QString MakeFolder(const QString &name)
    {
        const QString path = tree + '/' + name;
        // mkpath also creates missing parents and succeeds when the folder already exists.
        QDir().mkpath(path);
        return path;
    }

    TTestHome home;
    QString tree;
};

// The disk file system with a quick monitor.
class WatchedTreeTest : public NameSpaceUpdateTest {
protected:
    void SetUp() override
    {
        NameSpaceUpdateTest::SetUp();
        fs = TIntf<TNSFileSystem>(new TNSFileSystem());
        // The default TNSFileSystem follows changes, so Monitor() is expected to exist; the 20 ms
        // coalesce delay keeps the waits in these tests short.
        ASSERT_TRUE(fs->Monitor());
        fs->Monitor()->SetCoalesceDelay(20);
    }
    // TearDown runs before the fixture members, home included, are destroyed.
    void TearDown() override { fs->Close(); }
    TIntf<IFSItem> Item(const QString &path) { return fs->FindItem(path); }

    TIntf<TNSFileSystem> fs;
};

bool HasFile(IFSItem *folder, const QString &name)
{
    // IndexOf gives a negative value when the name is absent.
    return folder->GetFiles()->IndexOf(name) >= 0;
}

} // namespace

// ---------------------------------------------------------------- folder watches

TEST_F(WatchedTreeTest, AWatchedFolderFollowsFilesMadeAndRemovedOutside)
{
    TIntf<IFSItem> folder = Item(tree);
    // The file list is loaded first, so the watch has a list to keep current; one
    // WatchChanges(true) takes one slot.
    folder->LoadFiles();
    folder->WatchChanges(true);
    EXPECT_EQ(fs->Monitor()->WatchCount(), 1);

    Touch(tree + QStringLiteral("/new.jpg"));
    EXPECT_TRUE(WaitFor([&] { return HasFile(folder.get(), QStringLiteral("new.jpg")); }));
    // A rename outside must show up as the new name present and the old one gone.
    ASSERT_TRUE(QFile::rename(tree + QStringLiteral("/new.jpg"), tree + QStringLiteral("/renamed.jpg")));
    EXPECT_TRUE(WaitFor([&] {
        return HasFile(folder.get(), QStringLiteral("renamed.jpg")) && !HasFile(folder.get(), QStringLiteral("new.jpg"));
    }));
    ASSERT_TRUE(QFile::remove(tree + QStringLiteral("/renamed.jpg")));
    EXPECT_TRUE(WaitFor([&] { return folder->GetFiles()->Count() == 0; }));

    folder->WatchChanges(false);
    EXPECT_EQ(fs->Monitor()->WatchCount(), 0);
    Touch(tree + QStringLiteral("/unseen.jpg"));
    // 300 ms is far past the 20 ms coalesce delay, so a notification for the unwatched folder
    // would have arrived by now.
    Settle(300);
    EXPECT_FALSE(HasFile(folder.get(), QStringLiteral("unseen.jpg"))) << "no longer watched";
}

TEST_F(WatchedTreeTest, TheEleventhWatchIsRefusedAndTheTenOthersKeepWorking)
{
    std::vector<TIntf<IFSItem>> folders;
    for (int i = 1; i <= 11; ++i) {
        folders.push_back(Item(MakeFolder(QStringLiteral("f%1").arg(i))));
        folders.back()->LoadFiles();
    }
    for (int i = 0; i < 10; ++i)
        folders[size_t(i)]->WatchChanges(true);
    // The eleventh WatchChanges(true) throws with the registration message and leaves the count at
    // ten.
    EXPECT_EQ(ErrorOf([&] { folders[10]->WatchChanges(true); }),
              QStringLiteral("Unable to register monitor for items."));
    EXPECT_EQ(fs->Monitor()->WatchCount(), 10);

    Touch(tree + QStringLiteral("/f1/a.jpg"));
    Touch(tree + QStringLiteral("/f10/b.jpg"));
    EXPECT_TRUE(WaitFor([&] {
        return HasFile(folders[0].get(), QStringLiteral("a.jpg")) && HasFile(folders[9].get(), QStringLiteral("b.jpg"));
    }));

    // A freed slot takes the next folder.
    folders[2]->WatchChanges(false);
    folders[10]->WatchChanges(true);
    // Slots are numbered from 1, so f1..f10 hold slots 1..10. Unwatching f3 (folders[2]) frees
    // slot 3, and f11 takes it.
    EXPECT_EQ(fs->Monitor()->WatchedFolder(3), tree + QStringLiteral("/f11"));
    Touch(tree + QStringLiteral("/f11/c.jpg"));
    EXPECT_TRUE(WaitFor([&] { return HasFile(folders[10].get(), QStringLiteral("c.jpg")); }));
    // folders[2] is skipped because its watch is already gone; releasing the rest brings the count
    // to zero.
    for (size_t i = 0; i < folders.size(); ++i)
        if (i != 2)
            folders[i]->WatchChanges(false);
    EXPECT_EQ(fs->Monitor()->WatchCount(), 0);
}

TEST_F(WatchedTreeTest, WatchesNestAndFollowARenamedFolder)
{
    TIntf<IFSItem> folder = Item(MakeFolder(QStringLiteral("Trips")));
    folder->LoadFiles();
    folder->WatchChanges(true);
    // Two watches on one folder share one slot, and the slot stays until both are released.
    folder->WatchChanges(true); // a second view of the same folder
    EXPECT_EQ(fs->Monitor()->WatchCount(), 1);
    folder->WatchChanges(false);
    EXPECT_EQ(fs->Monitor()->WatchCount(), 1) << "one view still watches";

    // Renaming through the item moves the slot-1 watch to the new path, so files made under the
    // new name still reach the same item.
    folder->Rename(QStringLiteral("Journeys"));
    EXPECT_EQ(fs->Monitor()->WatchedFolder(1), tree + QStringLiteral("/Journeys"));
    Touch(tree + QStringLiteral("/Journeys/day.jpg"));
    EXPECT_TRUE(WaitFor([&] { return HasFile(folder.get(), QStringLiteral("day.jpg")); }));
    folder->WatchChanges(false);
    EXPECT_EQ(fs->Monitor()->WatchCount(), 0);
}

TEST_F(WatchedTreeTest, DetachingAWatchedFolderFreesItsSlot)
{
    TIntf<IFSItem> folder = Item(MakeFolder(QStringLiteral("gone")));
    folder->WatchChanges(true);
    // Deleting the folder through its item ends its watch, though WatchChanges(false) was never
    // called.
    folder->Delete(false);
    EXPECT_EQ(fs->Monitor()->WatchCount(), 0);
}

// ---------------------------------------------------------------- the global watch

TEST_F(WatchedTreeTest, LoadedFoldersFollowSubfoldersMadeAndRemovedOutside)
{
    MakeFolder(QStringLiteral("Old"));
    TIntf<IFSItem> folder = Item(tree);
    // LoadFolders alone puts the folder in the global watch, which follows subfolders rather than
    // files.
    folder->LoadFolders();
    EXPECT_TRUE(fs->Monitor()->GlobalFolders().contains(tree));

    MakeFolder(QStringLiteral("Fresh"));
    EXPECT_TRUE(WaitFor([&] { return folder->GetFolders()->IndexOf(QStringLiteral("Fresh")) >= 0; }));
    ASSERT_TRUE(QDir(tree + QStringLiteral("/Old")).removeRecursively());
    EXPECT_TRUE(WaitFor([&] { return folder->GetFolders()->IndexOf(QStringLiteral("Old")) < 0; }));

    // A folder that leaves the tree leaves the global watch.
    TIntf<IFSItem> fresh = Item(tree + QStringLiteral("/Fresh"));
    fresh->LoadFolders();
    EXPECT_TRUE(fs->Monitor()->GlobalFolders().contains(tree + QStringLiteral("/Fresh")));
    // Deleting a folder item takes its path out of the global folders.
    fresh->Delete(false);
    EXPECT_FALSE(fs->Monitor()->GlobalFolders().contains(tree + QStringLiteral("/Fresh")));
}

TEST_F(WatchedTreeTest, MountsAndUnmountsReachTheMediaHandlers)
{
    QStringList volumes{QStringLiteral("/"), QStringLiteral("/media/ann/OLD")};
    // The lister replaces the real mount list; each PollMounts compares its result with the list
    // seen before.
    fs->Monitor()->SetVolumeLister([&] { return volumes; });
    std::vector<TCall> inserted, removed;
    fs->SetMediaInsertedHandler([&](quint32 e, const QString &p) { inserted.push_back({e, p}); });
    fs->SetMediaRemovedHandler([&](quint32 e, const QString &p) { removed.push_back({e, p}); });

    volumes = QStringList{QStringLiteral("/"), QStringLiteral("/media/ann/STICK")};
    fs->Monitor()->PollMounts();
    // Here a new volume is reported with event 32 and a vanished one with 0.
    EXPECT_EQ(inserted, (std::vector<TCall>{{32, QStringLiteral("/media/ann/STICK")}}));
    EXPECT_EQ(removed, (std::vector<TCall>{{0, QStringLiteral("/media/ann/OLD")}}));
    // A second poll against the same list reports nothing.
    fs->Monitor()->PollMounts();
    EXPECT_EQ(inserted.size() + removed.size(), 2u) << "no change, no call";
}

// ---------------------------------------------------------------- the monitor itself

TEST_F(NameSpaceUpdateTest, ABurstOfChangesIsReportedOnce)
{
    // The QPointer only tracks the object; this test deletes it itself at the end.
    QPointer<TFrmNameSpaceUpdate> monitor(new TFrmNameSpaceUpdate({}));
    monitor->SetCoalesceDelay(300);
    std::vector<TCall> calls;
    // AddWatch returns the slot, from 1. The last argument is the owner key that RemoveWatch later
    // uses.
    const int slot = monitor->AddWatch(tree, [&](quint32 e, const QString &p, const QString &) {
        calls.push_back({e, p});
    }, this);
    EXPECT_EQ(slot, 1);
    for (int i = 0; i < 50; ++i)
        Touch(tree + QStringLiteral("/burst%1.jpg").arg(i));
    // Fifty files made within the 300 ms delay must give exactly one kItemsChanged for the folder.
    // Settle(600) leaves time for a second report to show up if there were one.
    EXPECT_TRUE(WaitFor([&] { return !calls.empty(); }));
    Settle(600);
    EXPECT_EQ(calls, (std::vector<TCall>{{TFrmNameSpaceUpdate::kItemsChanged, tree}}));
    delete monitor.data();
}

TEST_F(NameSpaceUpdateTest, ThePlatformRefusingAFolderIsReported)
{
    TFrmNameSpaceUpdate monitor({});
    // A folder that does not exist makes AddWatch throw.
    EXPECT_EQ(ErrorOf([&] { monitor.AddWatch(tree + QStringLiteral("/missing"), {}, this); }),
              QStringLiteral("Unable to monitor for items."));
    EXPECT_EQ(monitor.WatchCount(), 0);
    // The count stays at zero, so the next watch still gets slot 1.
    EXPECT_EQ(monitor.AddWatch(tree, {}, this), 1) << "the refused folder took no slot";
}

TEST_F(NameSpaceUpdateTest, NotificationsAfterCloseAreIgnoredAndTheLastWatchEndsIt)
{
    std::vector<TCall> global, watched;
    // The constructor's handler gets the global-folder events; a new file in a global folder
    // arrives there as kFoldersChanged.
    QPointer<TFrmNameSpaceUpdate> monitor(new TFrmNameSpaceUpdate(
        [&](quint32 e, const QString &p, const QString &) { global.push_back({e, p}); }));
    monitor->SetCoalesceDelay(20);
    QStringList volumes{QStringLiteral("/")};
    monitor->SetVolumeLister([&] { return volumes; });
    ASSERT_TRUE(monitor->AddGlobalFolder(tree));
    monitor->AddWatch(tree, [&](quint32 e, const QString &p, const QString &) { watched.push_back({e, p}); }, this);

    Touch(tree + QStringLiteral("/before.jpg"));
    EXPECT_TRUE(WaitFor([&] { return !watched.empty() && !global.empty(); }));
    EXPECT_EQ(global, (std::vector<TCall>{{TFrmNameSpaceUpdate::kFoldersChanged, tree}}));
    watched.clear();
    global.clear();

    // After Close, neither file changes nor new mounts reach any handler, and AddWatch throws. The
    // object stays alive while the watch made before Close remains.
    monitor->Close();
    Touch(tree + QStringLiteral("/after.jpg"));
    volumes << QStringLiteral("/media/new");
    monitor->PollMounts();
    Settle(200);
    EXPECT_TRUE(watched.empty());
    EXPECT_TRUE(global.empty());
    ASSERT_TRUE(monitor) << "kept while a folder watch is left";
    EXPECT_EQ(ErrorOf([&] { monitor->AddWatch(tree, {}, &global); }), QStringLiteral("Unable to monitor for items."));

    // Removing the last watch after Close ends the monitor through a deferred delete, which
    // WaitFor dispatches, nulling the QPointer.
    monitor->RemoveWatch(this);
    EXPECT_TRUE(WaitFor([&] { return monitor.isNull(); }));
}

TEST_F(NameSpaceUpdateTest, ClosingWithoutWatchesEndsTheMonitorAtOnce)
{
    QPointer<TFrmNameSpaceUpdate> monitor(new TFrmNameSpaceUpdate({}));
    // With no watches left, Close alone ends the monitor.
    monitor->Close();
    EXPECT_TRUE(WaitFor([&] { return monitor.isNull(); }));
}

TEST_F(NameSpaceUpdateTest, AFailingHandlerDoesNotStopTheOthers)
{
    TFrmNameSpaceUpdate monitor({});
    monitor.SetCoalesceDelay(20);
    const QString a = MakeFolder(QStringLiteral("a")), b = MakeFolder(QStringLiteral("b"));
    int told = 0;
    // Each watch is keyed by the address of a different local. The throwing handler on a must not
    // stop b's handler from being called.
    monitor.AddWatch(a, [](quint32, const QString &, const QString &) { throw Exception(QStringLiteral("boom")); },
                     &a);
    monitor.AddWatch(b, [&](quint32, const QString &, const QString &) { ++told; }, &b);
    Touch(a + QStringLiteral("/x"));
    Touch(b + QStringLiteral("/y"));
    EXPECT_TRUE(WaitFor([&] { return told > 0; }));
}

// ---------------------------------------------------------------- without watching

// A disk file system made not to follow changes (the command-line tool's)
// lists folders as ever but puts no watch on them; the default one watches
// every folder whose subfolders it listed.
TEST_F(NameSpaceUpdateTest, ListingWatchesFoldersOnlyWhenChangesAreFollowed)
{
    MakeFolder(QStringLiteral("sub"));
    Touch(tree + QStringLiteral("/a.jpg"));
    const struct {
        TNSFileSystem::TChangeWatch watch;
        bool watched;
    } cases[] = {{TNSFileSystem::TChangeWatch::Follow, true}, {TNSFileSystem::TChangeWatch::None, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.watched ? "follow" : "none");
        // Each case builds its own file system in the given mode. Listing works the same in both,
        // but None leaves Monitor() null, so the watched list falls back to empty.
        TIntf<TNSFileSystem> fs(new TNSFileSystem(c.watch));
        TIntf<IFSItem> folder = fs->FindItem(tree);
        ASSERT_TRUE(folder);
        folder->LoadFolders();
        folder->LoadFiles();
        EXPECT_EQ(folder->GetFolders()->Count(), 1);
        EXPECT_TRUE(HasFile(folder.get(), QStringLiteral("a.jpg")));
        EXPECT_EQ(bool(fs->Monitor()), c.watched);
        const QStringList watched = fs->Monitor() ? fs->Monitor()->GlobalFolders() : QStringList();
        EXPECT_EQ(watched.contains(tree), c.watched) << watched.join(u' ').toStdString();
        fs->Close();
    }
}
