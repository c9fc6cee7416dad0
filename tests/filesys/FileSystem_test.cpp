/*
 * Tests a registry of mounted file systems: the order of mounting and unmounting, mount listeners,
 * lookup of the file system that owns a path, and the copy, move, rename and delete operations.
 * Each operation test mounts TMemFileSystem objects through a shared TFileSystemUse and queues
 * answers on a TScriptedFileOpUI. It then passes source and target lists by reference and checks
 * three things: how the lists were trimmed to the entries actually done, the in-memory contents,
 * and the questions and progress windows the UI recorded. Confirmation options live in the shared
 * Preferences, so the fixture switches them off for each test and back on afterwards. The tests
 * expect the most recently constructed TScriptedFileOpUI to receive the questions.
 */
#include "filesys/FileSystem.h"

#include "base/Exceptions.h"
#include "services/Preferences.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/ScriptedFileOpUI.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Root of the second in-memory file system in these tests. Paths that begin with it are claimed by
// that file system rather than the disk, and DisplayPath shows them in the "Private:" form.
const QString kDrive = QStringLiteral("/home/ann/Private.spf?");

// Runs `op` and gives the message of the error of kind E it raises; fails the
// test when it raises nothing or something else.
template <class E>
QString MessageOf(const std::function<void()> &op)
{
    // E is caught before the general Exception handler, so an E derived from Exception is still
    // matched as E. Anything not derived from Exception leaves this function and gtest reports it.
    try {
        op();
    } catch (const E &e) {
        return e.Message();
    } catch (const Exception &e) {
        ADD_FAILURE() << "unexpected " << e.ClassName() << ": " << e.what();
        return QString();
    }
    // Reached only when op returned normally.
    ADD_FAILURE() << "nothing raised";
    return QString();
}

// Switches all four confirmation options together. Preferences outlives each test, so whatever one
// test sets would otherwise reach the next.
void SetConfirmations(bool on)
{
    for (int option : {gpConfirmFileCopy, gpConfirmFileMove, gpConfirmFileRename, gpConfirmFileDeletions})
        Preferences().General->SetOption(option, on);
}

// ------------------------------------------------------------------ mounting

struct TMountLog {
    // One (event, root) pair per notice, in the order they arrived. The event is widened to int so
    // that whole vectors can be compared with ones built from meMounted and meUnmounted.
    std::vector<std::pair<int, IFSItem *>> events;
    // The lambda captures this, so the log must outlive its registration or be removed from the
    // registry first.
    TMountListener Listener()
    {
        return [this](quint8 event, IFSItem *root) { events.emplace_back(event, root); };
    }
};

// Walks the chain from First through GetNext until it is empty, which gives the file systems in
// mount order. The raw pointers stay valid only while the caller holds its own references.
std::vector<IFileSystem *> ChainOf(TFileSystem &registry)
{
    std::vector<IFileSystem *> out;
    for (TIntf<IFileSystem> fs = registry.First(); fs; fs = fs->GetNext())
        out.push_back(fs.get());
    return out;
}

// Mounting appends to the end of the chain and notifies every listener per event in registration
// order. The expected order is "first, second" for the disk, then "first, second" for the drive.
TEST(FileSystemRegistry, MountAppendsAndTellsListenersInOrder)
{
    TFileSystemUse registry;
    TIntf<TMemFileSystem> disk(new TMemFileSystem());
    TIntf<TMemFileSystem> drive(new TMemFileSystem(kDrive, 1));
    TMountLog first, second;
    QStringList order; // which listener heard first
    registry->AddListener(&first, [&](quint8 e, IFSItem *root) {
        order << "first";
        first.events.emplace_back(e, root);
    });
    registry->AddListener(&second, [&](quint8 e, IFSItem *root) {
        order << "second";
        second.events.emplace_back(e, root);
    });

    registry->Mount(disk.get());
    registry->Mount(drive.get());
    // A repeated Mount neither moves nor duplicates the entry, and no listener hears it a second
    // time.
    registry->Mount(disk.get()); // already mounted: stays where it is, no notice

    EXPECT_EQ(ChainOf(*registry), (std::vector<IFileSystem *>{disk.get(), drive.get()}));
    const std::vector<std::pair<int, IFSItem *>> expected{{meMounted, disk->GetRoot().get()},
                                                          {meMounted, drive->GetRoot().get()}};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, expected);
    EXPECT_EQ(order, (QStringList{"first", "second", "first", "second"})) << "in registration order";
}

// AddListener replays one meMounted notice per file system already in the chain, in chain order,
// before it returns.
TEST(FileSystemRegistry, NewListenerHearsEveryMountedFileSystemAtOnce)
{
    TFileSystemUse registry;
    TIntf<TMemFileSystem> disk(new TMemFileSystem());
    TIntf<TMemFileSystem> drive(new TMemFileSystem(kDrive, 1));
    registry->Mount(disk.get());
    registry->Mount(drive.get());

    TMountLog log;
    registry->AddListener(&log, log.Listener());
    EXPECT_EQ(log.events, (std::vector<std::pair<int, IFSItem *>>{{meMounted, disk->GetRoot().get()},
                                                                  {meMounted, drive->GetRoot().get()}}));
}

// Unmounting unlinks the file system from the middle of the chain. Listeners are told while it is
// still open, and it is closed only after that.
TEST(FileSystemRegistry, UnmountUnlinksTellsListenersThenCloses)
{
    TFileSystemUse registry;
    TIntf<TMemFileSystem> a(new TMemFileSystem());
    TIntf<TMemFileSystem> b(new TMemFileSystem(kDrive, 1));
    TIntf<TMemFileSystem> c(new TMemFileSystem(QStringLiteral("/srv/Other.spf?"), 2));
    for (auto *fs : {a.get(), b.get(), c.get()})
        registry->Mount(fs);
    IFSItem *bRoot = b->GetRoot().get();
    // Records CloseCount at the moment of the notice. A value of 0 proves the close comes after
    // the listeners run.
    int closedWhenTold = -1;
    TMountLog log;
    registry->AddListener(&log, [&](quint8 event, IFSItem *root) {
        if (event == meUnmounted)
            closedWhenTold = b->CloseCount;
        log.events.emplace_back(event, root);
    });
    // Registration replayed three mount notices; clearing them leaves only what Unmount produces.
    log.events.clear();

    registry->Unmount(b.get());

    EXPECT_EQ(ChainOf(*registry), (std::vector<IFileSystem *>{a.get(), c.get()}));
    EXPECT_EQ(log.events, (std::vector<std::pair<int, IFSItem *>>{{meUnmounted, bRoot}}));
    EXPECT_EQ(closedWhenTold, 0);
    EXPECT_EQ(b->CloseCount, 1);
    // The unmounted file system no longer points to its former successor.
    EXPECT_FALSE(b->GetNext());

    // The first one, then one that is no longer mounted.
    registry->Unmount(a.get());
    EXPECT_EQ(ChainOf(*registry), (std::vector<IFileSystem *>{c.get()}));
    // A file system that is no longer mounted is neither closed again nor announced. CloseCount
    // stays 1 and only two notices in total reach the log.
    registry->Unmount(b.get());
    EXPECT_EQ(b->CloseCount, 1);
    EXPECT_EQ(log.events.size(), 2u);
}

// A listener that throws during the replay or a later notice is still kept, and the others are
// still told. The thrower is called three times: the replay of the disk when it is added, the
// drive's mount and the drive's unmount. The log hears the same three events.
TEST(FileSystemRegistry, ThrowingListenerNeverStopsTheOthers)
{
    TFileSystemUse registry;
    TIntf<TMemFileSystem> disk(new TMemFileSystem());
    registry->Mount(disk.get());
    int thrower = 0;
    const auto throwing = [&](quint8, IFSItem *) {
        ++thrower;
        throw Exception(QStringLiteral("listener failed"));
    };
    registry->AddListener(&thrower, throwing); // hears the disk, throws, is still added
    TMountLog log;
    registry->AddListener(&log, log.Listener());

    TIntf<TMemFileSystem> drive(new TMemFileSystem(kDrive, 1));
    EXPECT_NO_THROW(registry->Mount(drive.get()));
    EXPECT_NO_THROW(registry->Unmount(drive.get()));
    EXPECT_EQ(thrower, 3);
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[2].first, meUnmounted);
}

// Listeners are stored by their key pointer. Adding again under the same key replaces the callback
// rather than adding a second one, and RemoveListener stops notices for that key.
TEST(FileSystemRegistry, ListenersAreKeptByKey)
{
    TFileSystemUse registry;
    TMountLog log, replaced;
    registry->AddListener(&log, replaced.Listener());
    registry->AddListener(&log, log.Listener()); // same key: replaces
    TIntf<TMemFileSystem> disk(new TMemFileSystem());
    registry->Mount(disk.get());
    EXPECT_EQ(log.events.size(), 1u);
    EXPECT_TRUE(replaced.events.empty());

    registry->RemoveListener(&log);
    registry->Unmount(disk.get());
    EXPECT_EQ(log.events.size(), 1u);
}

// Every TFileSystemUse shares one registry instance. It stays alive while any of them exists; when
// the last one goes, it closes every mounted file system in chain order and Instance() returns
// null.
TEST(FileSystemRegistry, LastReleaseClosesEveryMountedFileSystemFirstToLast)
{
    QStringList closed;
    {
        TFileSystemUse startup;
        TIntf<TMemFileSystem> disk(new TMemFileSystem());
        TIntf<TMemFileSystem> drive(new TMemFileSystem(kDrive, 1));
        // The closures capture closed, which outlives the inner scope in which the registry is
        // released.
        disk->OnClose = [&] { closed << QStringLiteral("disk"); };
        drive->OnClose = [&] { closed << QStringLiteral("drive"); };
        startup->Mount(disk.get());
        startup->Mount(drive.get());
        {
            TFileSystemUse another;
            // A second use returns the same instance rather than creating a new registry.
            EXPECT_EQ(&*another, &*startup);
        }
        EXPECT_TRUE(closed.isEmpty()) << "freed while still in use";
        EXPECT_EQ(TFileSystem::Instance(), &*startup);
    }
    EXPECT_EQ(closed, (QStringList{"disk", "drive"}));
    EXPECT_EQ(TFileSystem::Instance(), nullptr);
}

// ------------------------------------------------------------------ the operations

// A registry with a disk stand-in mounted, confirmations off, and scripted
// answers.
class FileSystemTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so registry already exists when the constructor body
    // mounts the disk.
    FileSystemTest() : disk(new TMemFileSystem())
    {
        SetConfirmations(false);
        registry->Mount(disk.get());
    }
    ~FileSystemTest() override { SetConfirmations(true); }

    // The returned reference keeps the drive alive for the test; it is mounted after the disk, so
    // it comes second in the chain.
    TIntf<TMemFileSystem> MountDrive()
    {
        TIntf<TMemFileSystem> drive(new TMemFileSystem(kDrive, 1));
        registry->Mount(drive.get());
        return drive;
    }

    TFileSystemUse registry;
    TIntf<TMemFileSystem> disk;
    TScriptedFileOpUI ui;
};

// ---- owner lookup

TEST_F(FileSystemTest, OwnerLookupSendsStealthPathsToTheirDriveAndTheRestToTheDisk)
{
    // FindOwner picks the drive for a path under kDrive. It also rewrites the path in place to the
    // part relative to the owner, dropping the prefix and the doubled slash, so kDrive +
    // "//Trips/Beach.jpg" becomes "Trips/Beach.jpg".
    TIntf<TMemFileSystem> drive = MountDrive();
    drive->AddFile(kDrive + "/Trips/Beach.jpg", "sand");
    // A disk path containing the same character as the drive's root still belongs to the disk, so
    // ownership is not decided by that character alone.
    disk->AddFile("/tmp/wh?t/Beach.jpg", "disk");

    QString path = kDrive + "//Trips/Beach.jpg";
    EXPECT_EQ(registry->FindOwner(path).get(), static_cast<IFileSystem *>(drive.get()));
    EXPECT_EQ(path, "Trips/Beach.jpg");

    EXPECT_EQ(registry->FindItem(kDrive + "/Trips/Beach.jpg")->GetPath(), kDrive + "/Trips/Beach.jpg");
    EXPECT_EQ(registry->FindItem("/tmp/wh?t/Beach.jpg")->GetPath(), "/tmp/wh?t/Beach.jpg");
    // The drive's own root with a final slash is still found as an item.
    EXPECT_EQ(registry->FindItem(kDrive + "/")->GetPath(), kDrive + "/");

    EXPECT_TRUE(registry->IsStealthPath(kDrive + "/Trips"));
    EXPECT_FALSE(registry->IsStealthPath("/tmp/wh?t/Beach.jpg"));
    EXPECT_EQ(registry->DisplayPath(kDrive + "/Trips/Beach.jpg"), "Private:/Trips/Beach.jpg");
    EXPECT_EQ(registry->DisplayPath("/tmp/wh?t/Beach.jpg"), "/tmp/wh?t/Beach.jpg");
}

// With the disk unmounted, no file system claims "/pictures". Only FindItem raises, naming the
// path with its doubled and final slashes removed; the query methods return null or false instead.
TEST_F(FileSystemTest, UnclaimedPathIsNotMountedAndOpensNoStream)
{
    registry->Unmount(disk.get());
    MountDrive();
    EXPECT_EQ(MessageOf<EFSysInvalidPath>([&] { registry->FindItem("/pictures//trips/"); }),
              "/pictures/trips not Mounted");
    EXPECT_EQ(registry->OpenStream("/pictures/a.jpg", smRead), nullptr);
    EXPECT_FALSE(registry->IsFolder("/pictures"));
    EXPECT_FALSE(registry->ForceFolders("/pictures/new"));
}

// The stream is read to its full Size in one call.
TEST_F(FileSystemTest, OpenStreamGoesToTheOwner)
{
    disk->AddFile("/a.jpg", "content");
    TStreamPtr in = registry->OpenStream("/a.jpg", smRead);
    ASSERT_NE(in, nullptr);
    QByteArray data(int(in->Size()), '\0');
    in->ReadBuffer(data.data(), data.size());
    EXPECT_EQ(data, "content");
    // The owner's own error for a path it claims but lacks.
    EXPECT_THROW(registry->OpenStream("/missing.jpg", smRead), EFSysInvalidPath);
}

// A final slash is ignored, and the disk root counts as a folder. A file or a missing path does
// not.
TEST_F(FileSystemTest, IsFolder)
{
    disk->AddFolders("/pics/trips");
    disk->AddFile("/pics/a.jpg", "a");
    EXPECT_TRUE(registry->IsFolder("/pics/trips"));
    EXPECT_TRUE(registry->IsFolder("/pics/trips/"));
    EXPECT_TRUE(registry->IsFolder("/"));
    EXPECT_FALSE(registry->IsFolder("/pics/a.jpg"));
    EXPECT_FALSE(registry->IsFolder("/pics/none"));
}

// ForceFolders creates each missing level in turn on whichever file system owns the path, and
// returns true when all the folders already exist.
TEST_F(FileSystemTest, ForceFolders)
{
    TIntf<TMemFileSystem> drive = MountDrive();
    disk->AddFolders("/a");
    disk->AddFile("/f.jpg", "x");

    EXPECT_TRUE(registry->ForceFolders("/a/b/c/"));
    EXPECT_TRUE(disk->Exists("/a/b/c"));
    EXPECT_TRUE(registry->ForceFolders("/a/b")); // already there
    EXPECT_TRUE(registry->ForceFolders(kDrive + "/Trips/2024"));
    EXPECT_TRUE(drive->Exists(kDrive + "/Trips/2024"));

    // A file where a folder is needed makes it return false.
    EXPECT_FALSE(registry->ForceFolders("/f.jpg/sub")); // a file is in the way
    disk->FailOn(TMemOp::CreateFolder, "/a/x");
    // When creating the first new level fails, it returns false and no deeper level is attempted,
    // so nothing is left behind.
    EXPECT_FALSE(registry->ForceFolders("/a/x/y"));
    EXPECT_FALSE(disk->Exists("/a/x"));
}

// Each mounted file system is emptied exactly once.
TEST_F(FileSystemTest, EmptyRecycleBinEmptiesEveryMountedFileSystem)
{
    TIntf<TMemFileSystem> drive = MountDrive();
    registry->EmptyRecycleBin();
    EXPECT_EQ(disk->RecycleBinEmptied, 1);
    EXPECT_EQ(drive->RecycleBinEmptied, 1);
}

// ---- copy and move

TEST_F(FileSystemTest, CopyTwoWhereTheSecondExistsAnsweringSkip)
{
    disk->AddFile("/src/a.jpg", "new a");
    disk->AddFile("/src/b.jpg", "new b");
    disk->AddFile("/dst/b.jpg", "old b");
    QStringList sources{"/src/a.jpg", "/src/b.jpg"}, targets{"/dst/a.jpg", "/dst/b.jpg"};
    ui.Answer(foSkip);

    registry->CopyFiles(sources, targets);

    EXPECT_EQ(sources, QStringList{"/src/a.jpg"});
    EXPECT_EQ(targets, QStringList{"/dst/a.jpg"});
    EXPECT_EQ(disk->Content("/dst/a.jpg"), "new a");
    EXPECT_EQ(disk->Content("/dst/b.jpg"), "old b");
    ASSERT_EQ(ui.Questions.size(), 1u);
    EXPECT_EQ(ui.Questions[0].kind, "Confirm Overwrite");
    // Question arguments are the source, the target and the target's file name. more is false
    // because b is the last entry, so no later entries could take a to-all answer.
    EXPECT_EQ(ui.Questions[0].args, (QStringList{"/src/b.jpg", "/dst/b.jpg", "b.jpg"}));
    EXPECT_FALSE(ui.Questions[0].more);

    ASSERT_EQ(ui.Progress.size(), 1u);
    const auto &p = ui.Progress[0];
    EXPECT_EQ(p.mode, fmCopy);
    EXPECT_EQ(p.caption, "Copying Files...");
    EXPECT_TRUE(p.toVisible);
    EXPECT_EQ(p.fromTitle, "From:");
    // The bar's maximum is the number of pairs, and the skipped overwrite still counts as a step,
    // giving 2 of 2.
    EXPECT_EQ(p.maximum, 2);
    EXPECT_EQ(p.steps, 2);
    EXPECT_TRUE(p.freed);
    EXPECT_EQ(p.paths, (QList<QPair<QString, QString>>{{"/src/a.jpg", "/dst/a.jpg"}, {"/src/b.jpg", "/dst/b.jpg"}}));
}

// One answer settles every later existing target. With SkipAll given for a, the existing targets
// a, c and d are all skipped and only b is copied. With YesToAll, all four are copied and the old
// files are overwritten.
TEST_F(FileSystemTest, SkipAllAndYesToAllAnswerEveryLaterExistingTarget)
{
    struct TCase {
        int answer;
        QStringList done;
        const char *contentOfC;
    };
    const TCase cases[] = {
        {foSkipAll, {"/dst/b.jpg"}, "old c"},
        {foYesToAll, {"/dst/a.jpg", "/dst/b.jpg", "/dst/c.jpg", "/dst/d.jpg"}, "new c"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.answer);
        // The old disk is unmounted before the reference is replaced, so the registry never keeps
        // a released file system in its chain.
        registry->Unmount(disk.get()); // a fresh disk for each case
        disk = TIntf<TMemFileSystem>(new TMemFileSystem());
        registry->Mount(disk.get());
        TScriptedFileOpUI answers;
        for (const char *n : {"a", "b", "c", "d"})
            disk->AddFile(QStringLiteral("/src/%1.jpg").arg(n), QByteArray("new ") + n);
        for (const char *n : {"a", "c", "d"})
            disk->AddFile(QStringLiteral("/dst/%1.jpg").arg(n), QByteArray("old ") + n);
        QStringList sources{"/src/a.jpg", "/src/b.jpg", "/src/c.jpg", "/src/d.jpg"};
        QStringList targets{"/dst/a.jpg", "/dst/b.jpg", "/dst/c.jpg", "/dst/d.jpg"};
        answers.Answer(c.answer);

        registry->CopyFiles(sources, targets);

        EXPECT_EQ(answers.Kinds(), QStringList{"Confirm Overwrite"}) << "asked only once";
        // more is true because three entries follow a when it is asked about.
        EXPECT_TRUE(answers.Questions[0].more);
        EXPECT_EQ(targets, c.done);
        EXPECT_EQ(sources.size(), targets.size());
        EXPECT_EQ(disk->Content("/dst/b.jpg"), "new b");
        EXPECT_EQ(disk->Content("/dst/c.jpg"), c.contentOfC);
    }
}

// With one entry there are no later ones, so the question offers no to-all choices, and the single
// step fills the bar of maximum 1.
TEST_F(FileSystemTest, SingleEntryOverwriteOffersNoMoreAndStartsTheBarFull)
{
    disk->AddFile("/src/a.jpg", "new");
    disk->AddFile("/dst/a.jpg", "old");
    QStringList sources{"/src/a.jpg"}, targets{"/dst/a.jpg"};
    ui.Answer(foYes);

    registry->CopyFiles(sources, targets);

    ASSERT_EQ(ui.Questions.size(), 1u);
    EXPECT_FALSE(ui.Questions[0].more);
    EXPECT_EQ(targets, QStringList{"/dst/a.jpg"});
    EXPECT_EQ(disk->Content("/dst/a.jpg"), "new");
    ASSERT_EQ(ui.Progress.size(), 1u);
    EXPECT_EQ(ui.Progress[0].maximum, 1);
    EXPECT_EQ(ui.Progress[0].steps, 1);
}

// The scripted UI cancels after two progress steps. The operation then raises
// EFSysOperationAborted, the lists keep the two pairs already copied, and the third file is never
// written.
TEST_F(FileSystemTest, CancellingTheProgressAfterTwoOfFiveLeavesTwoPairs)
{
    QStringList sources, targets;
    for (int i = 1; i <= 5; ++i) {
        disk->AddFile(QStringLiteral("/src/%1.jpg").arg(i), "x");
        sources << QStringLiteral("/src/%1.jpg").arg(i);
        targets << QStringLiteral("/dst/%1.jpg").arg(i);
    }
    disk->AddFolders("/dst");
    ui.CancelAfterSteps = 2;

    EXPECT_EQ(MessageOf<EFSysOperationAborted>([&] { registry->CopyFiles(sources, targets); }), "Copy cancled.");
    EXPECT_EQ(sources, (QStringList{"/src/1.jpg", "/src/2.jpg"}));
    EXPECT_EQ(targets, (QStringList{"/dst/1.jpg", "/dst/2.jpg"}));
    EXPECT_TRUE(disk->Exists("/dst/2.jpg"));
    EXPECT_FALSE(disk->Exists("/dst/3.jpg"));
    // The progress window is freed even though the operation ended with an exception.
    EXPECT_TRUE(ui.Progress[0].freed);
}

// The queued call runs only when the operation processes pending events. The operation does so
// before its first entry, so nothing is moved and both lists end empty.
TEST_F(FileSystemTest, CancelClickedWhileCopyingArrivesBetweenEntries)
{
    disk->AddFile("/src/a.jpg", "a");
    disk->AddFolders("/dst");
    QStringList sources{"/src/a.jpg"}, targets{"/dst/a.jpg"};
    // The click is a pending event when the operation starts.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ui.CancelProgress(); }, Qt::QueuedConnection);

    EXPECT_EQ(MessageOf<EFSysOperationAborted>([&] { registry->MoveFiles(sources, targets); }), "Move cancled.");
    EXPECT_TRUE(sources.isEmpty());
    EXPECT_TRUE(targets.isEmpty());
    EXPECT_TRUE(disk->Exists("/src/a.jpg"));
    EXPECT_FALSE(disk->Exists("/dst/a.jpg"));
}

// Cancelling the overwrite question raises EFSysOperationAborted, and the message's case differs
// between copy and move. The first pair stays done: for a move its source is gone, for a copy it
// stays.
TEST_F(FileSystemTest, CancellingTheOverwriteQuestionKeepsWhatWasDone)
{
    for (bool move : {false, true}) {
        SCOPED_TRACE(move);
        // Removes what the previous round left so both rounds start from the same files.
        disk->Remove("/src");
        disk->Remove("/dst");
        disk->AddFile("/src/a.jpg", "a");
        disk->AddFile("/src/b.jpg", "new b");
        disk->AddFile("/dst/b.jpg", "old b");
        QStringList sources{"/src/a.jpg", "/src/b.jpg"}, targets{"/dst/a.jpg", "/dst/b.jpg"};
        ui.Answer(foCancel);

        const QString message = MessageOf<EFSysOperationAborted>(
            [&] { move ? registry->MoveFiles(sources, targets) : registry->CopyFiles(sources, targets); });

        EXPECT_EQ(message, move ? "Overwrite Aborted" : "Overwrite aborted");
        EXPECT_EQ(targets, QStringList{"/dst/a.jpg"});
        EXPECT_EQ(disk->Content("/dst/b.jpg"), "old b");
        EXPECT_EQ(disk->Exists("/src/a.jpg"), !move);
    }
}

// A move to another file system carries a folder together with its contents and removes the
// sources. The targets list is kept whole because every pair succeeded.
TEST_F(FileSystemTest, MoveTakesTheSourcesAway)
{
    TIntf<TMemFileSystem> drive = MountDrive();
    disk->AddFile("/src/a.jpg", "a");
    disk->AddFile("/src/sub/b.jpg", "b");
    drive->AddFolders(kDrive + "/Trips");
    QStringList sources{"/src/a.jpg", "/src/sub"};
    QStringList targets{kDrive + "/Trips/a.jpg", kDrive + "/Trips/sub"};

    registry->MoveFiles(sources, targets);

    EXPECT_EQ(targets, (QStringList{kDrive + "/Trips/a.jpg", kDrive + "/Trips/sub"}));
    EXPECT_EQ(drive->Content(kDrive + "/Trips/a.jpg"), "a");
    EXPECT_EQ(drive->Content(kDrive + "/Trips/sub/b.jpg"), "b");
    EXPECT_FALSE(disk->Exists("/src/a.jpg"));
    EXPECT_FALSE(disk->Exists("/src/sub"));
    ASSERT_EQ(ui.Progress.size(), 1u);
    EXPECT_EQ(ui.Progress[0].mode, fmMove);
    EXPECT_EQ(ui.Progress[0].caption, "Moving Files...");
    // The window shows the user's form of a stealth path.
    EXPECT_EQ(ui.Progress[0].paths[0], (QPair<QString, QString>{"/src/a.jpg", "Private:/Trips/a.jpg"}));
}

// A rename answer copies the source into the target's folder under the new name, keeps the
// existing file, and writes the new path back into the targets list.
TEST_F(FileSystemTest, OverwriteRenameCopiesUnderTheNewNameAndListsIt)
{
    disk->AddFile("/src/b.jpg", "new b");
    disk->AddFile("/dst/b.jpg", "old b");
    QStringList sources{"/src/b.jpg"}, targets{"/dst/b.jpg"};
    ui.AnswerRename("b (2).jpg");

    registry->CopyFiles(sources, targets);

    EXPECT_EQ(disk->Content("/dst/b (2).jpg"), "new b");
    EXPECT_EQ(disk->Content("/dst/b.jpg"), "old b");
    EXPECT_EQ(targets, QStringList{"/dst/b (2).jpg"});
}

// A missing source or missing target folder is offered as a Copy or Move Error. Skip drops that
// pair and continues with the rest. Cancel raises EFSysCopyError carrying the underlying message,
// keeps only the first pair and never reaches the third.
TEST_F(FileSystemTest, MissingPathsAreOfferedAsCopyErrors)
{
    struct TCase {
        const char *source, *target;
        int answer;
        const char *message; // of the copy error when cancelled
    };
    // A missing source, then a missing target folder; Skip goes on, Cancel
    // raises a copy error with the first error's message.
    const TCase cases[] = {
        {"/src/none.jpg", "/dst/none.jpg", foSkip, ""},
        {"/src/b.jpg", "/nowhere/b.jpg", foSkip, ""},
        {"/src/none.jpg", "/dst/none.jpg", foCancel, "Unable to find /src/none.jpg"},
        {"/src/b.jpg", "/nowhere/b.jpg", foCancel, "Unable to find /nowhere"},
    };
    for (bool move : {false, true}) {
        for (const TCase &c : cases) {
            // Each round starts from fresh files, because a move of the first pair removes its
            // source.
            SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(move).arg(c.target).arg(c.answer).toStdString());
            disk->AddFile("/src/a.jpg", "a");
            disk->AddFile("/src/b.jpg", "b");
            disk->AddFile("/src/c.jpg", "c");
            disk->AddFolders("/dst");
            QStringList sources{"/src/a.jpg", c.source, "/src/c.jpg"};
            QStringList targets{"/dst/a.jpg", c.target, "/dst/c.jpg"};
            TScriptedFileOpUI answers;
            answers.Answer(c.answer);
            const auto run = [&] { move ? registry->MoveFiles(sources, targets) : registry->CopyFiles(sources, targets); };

            if (c.answer == foSkip) {
                run();
                EXPECT_EQ(targets, (QStringList{"/dst/a.jpg", "/dst/c.jpg"}));
                EXPECT_EQ(sources, (QStringList{"/src/a.jpg", "/src/c.jpg"}));
            } else {
                EXPECT_EQ(MessageOf<EFSysCopyError>(run), QString::fromUtf8(c.message));
                EXPECT_EQ(targets, QStringList{"/dst/a.jpg"});
                EXPECT_EQ(sources, QStringList{"/src/a.jpg"});
                EXPECT_FALSE(disk->Exists("/dst/c.jpg"));
            }
            ASSERT_EQ(answers.Questions.size(), 1u);
            EXPECT_EQ(answers.Questions[0].kind, move ? "Move Error" : "Copy Error");
            const QString target = QString::fromUtf8(c.target);
            // The question gets the target and its folder. For example, "/nowhere/b.jpg" cut at
            // its last slash gives "/nowhere".
            EXPECT_EQ(answers.Questions[0].args, (QStringList{target, target.left(target.lastIndexOf('/'))}));
            // Clean slate for the next case.
            disk->Remove("/src");
            disk->Remove("/dst");
        }
    }
}

// An EFSysCopyError raised by the item itself is offered as a question with its message as the
// reason. Cancel passes the same error on unchanged.
TEST_F(FileSystemTest, CopyErrorsOfTheItemAreOfferedAndCancelPassesThemOn)
{
    disk->AddFile("/src/a.jpg", "a");
    disk->AddFile("/src/b.jpg", "b");
    disk->AddFolders("/dst");
    disk->FailOn(TMemOp::CreateFile, "/dst/a.jpg", [] { throw EFSysCopyError(QStringLiteral("disk full")); });

    {
        QStringList sources{"/src/a.jpg", "/src/b.jpg"}, targets{"/dst/a.jpg", "/dst/b.jpg"};
        ui.Answer(foSkip);
        registry->CopyFiles(sources, targets);
        EXPECT_EQ(targets, QStringList{"/dst/b.jpg"});
        EXPECT_EQ(ui.Kinds(), QStringList{"Copy Error"});
        // The question tells what went wrong, not only where.
        EXPECT_EQ(ui.Questions[0].reason, "disk full");
    }
    {
        // The order is reversed so b is copied first, which shows the pair done before the
        // cancelled one is kept.
        QStringList sources{"/src/b.jpg", "/src/a.jpg"}, targets{"/dst/b2.jpg", "/dst/a.jpg"};
        ui.Answer(foCancel);
        EXPECT_EQ(MessageOf<EFSysCopyError>([&] { registry->CopyFiles(sources, targets); }), "disk full");
        EXPECT_EQ(targets, QStringList{"/dst/b2.jpg"});
    }
}

// A write error is not a copy error, so no question is asked. It ends the operation at once,
// keeping only the pairs done before it.
TEST_F(FileSystemTest, OtherErrorsEndTheOperationWithoutAQuestion)
{
    disk->AddFile("/src/a.jpg", "a");
    disk->AddFile("/src/b.jpg", "b");
    disk->AddFile("/src/c.jpg", "c");
    disk->AddFolders("/dst");
    disk->FailOn(TMemOp::Commit, "/dst/b.jpg"); // a write error

    QStringList sources{"/src/a.jpg", "/src/b.jpg", "/src/c.jpg"};
    QStringList targets{"/dst/a.jpg", "/dst/b.jpg", "/dst/c.jpg"};
    EXPECT_THROW(registry->MoveFiles(sources, targets), EWriteError);

    EXPECT_TRUE(ui.Questions.empty());
    EXPECT_EQ(targets, QStringList{"/dst/a.jpg"});
    EXPECT_EQ(sources, QStringList{"/src/a.jpg"});
    EXPECT_TRUE(disk->Exists("/src/b.jpg")) << "a move whose copy failed keeps its source";
    EXPECT_FALSE(disk->Exists("/dst/b.jpg"));
    EXPECT_TRUE(ui.Progress[0].freed);
}

// When a source cannot be deleted after its copy, EFSysDeleteError ends the move. That pair is not
// counted as done even though its target now exists, so both lists end empty and the second pair
// is never started.
TEST_F(FileSystemTest, MoveWhoseSourceCannotBeDeletedEndsWithTheDeleteError)
{
    disk->AddFile("/src/a.jpg", "a");
    disk->AddFile("/src/b.jpg", "b");
    disk->AddFolders("/dst");
    disk->FailOn(TMemOp::Delete, "/src/a.jpg");
    QStringList sources{"/src/a.jpg", "/src/b.jpg"}, targets{"/dst/a.jpg", "/dst/b.jpg"};

    EXPECT_EQ(MessageOf<EFSysDeleteError>([&] { registry->MoveFiles(sources, targets); }), "Unable to delete /src/a.jpg");
    EXPECT_TRUE(sources.isEmpty());
    EXPECT_TRUE(targets.isEmpty());
    EXPECT_TRUE(disk->Exists("/src/a.jpg"));
    EXPECT_TRUE(disk->Exists("/dst/a.jpg")) << "nothing is rolled back";
    EXPECT_TRUE(disk->Exists("/src/b.jpg"));
    EXPECT_FALSE(disk->Exists("/dst/b.jpg"));
}

// Copying or moving an item onto itself or into its own subtree is refused before any transfer. On
// the drive, names that differ only in case match, so "/T/y.jpg" and "/t/Y.JPG" are the same item.
// A final slash on the target makes no difference either.
TEST_F(FileSystemTest, CopyingIntoItselfIsRefusedBeforeAnythingIsWritten)
{
    TIntf<TMemFileSystem> drive = MountDrive();
    struct TCase {
        QString source, target, message;
    };
    const QString self = QStringLiteral("Can not copy file into its self.");
    const QString below = QStringLiteral("Can not copy file into a subfolder of its self.");
    const TCase cases[] = {
        {"/A", "/A/A", self},                  // into itself
        {"/A", "/A", self},                    // onto itself
        {"/A", "/A/B/A", below},               // into its subfolder
        {"/A", "/A/B/C/A", below},             // deeper
        {"/A/x.jpg", "/A/x.jpg", self},        // a file onto itself
        {"/A/x.jpg", "/A/x.jpg/", self},       // the same, with a final slash
        {kDrive + "/T/y.jpg", kDrive + "/t/Y.JPG", self}, // same item where names ignore case
        {kDrive + "/T", kDrive + "/t/u/T", below},
    };
    disk->AddFile("/A/x.jpg", "x");
    disk->AddFile("/A/B/C/z.jpg", "z");
    drive->AddFile(kDrive + "/T/y.jpg", "y");
    drive->AddFolders(kDrive + "/T/u");
    const QStringList diskBefore = disk->Listing();
    const QStringList driveBefore = drive->Listing();

    for (bool move : {false, true}) {
        for (const TCase &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2 -> %3").arg(move).arg(c.source, c.target).toStdString());
            QStringList sources{c.source}, targets{c.target};
            // No answer is queued, so the error question is answered with Cancel.
            TScriptedFileOpUI answers; // Cancel on the error question
            const QString message = MessageOf<EFSysCopyError>(
                [&] { move ? registry->MoveFiles(sources, targets) : registry->CopyFiles(sources, targets); });
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(answers.Kinds(), QStringList{move ? "Move Error" : "Copy Error"});
            EXPECT_TRUE(sources.isEmpty());
            EXPECT_TRUE(targets.isEmpty());
            EXPECT_EQ(disk->Listing(), diskBefore);
            EXPECT_EQ(drive->Listing(), driveBefore);
            // Refused by the operation itself, not left to the item.
            EXPECT_EQ(disk->TransferCalls + drive->TransferCalls, 0);
        }
    }
}

// A refused entry is offered like any other error. Skip goes on with the remaining pairs and drops
// only the refused one.
TEST_F(FileSystemTest, SkippingARefusedEntryGoesOnWithTheOthers)
{
    disk->AddFile("/A/x.jpg", "x");
    disk->AddFile("/other.jpg", "o");
    QStringList sources{"/A", "/other.jpg"}, targets{"/A/B/A", "/A/other.jpg"};
    disk->AddFolders("/A/B");
    ui.Answer(foSkip);

    registry->CopyFiles(sources, targets);

    EXPECT_EQ(ui.Questions[0].kind, "Copy Error");
    EXPECT_EQ(targets, QStringList{"/A/other.jpg"});
    EXPECT_FALSE(disk->Exists("/A/B/A"));
    EXPECT_EQ(disk->Content("/A/other.jpg"), "o");
}

// Lists of unequal length raise EAssertionFailed before anything is asked.
TEST_F(FileSystemTest, UnequalListsAreAssertionErrors)
{
    QStringList one{"/a"}, two{"/a", "/b"};
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] { registry->CopyFiles(one, two); }),
              "Stringlists to Copy must be equal length");
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] { registry->MoveFiles(one, two); }),
              "Stringlists to Move must be equal length");
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] { registry->RenameFiles(one, two); }),
              "Rename stringlist must be of equal length");
    EXPECT_TRUE(ui.Questions.empty());
}

// ---- confirmations

TEST_F(FileSystemTest, ConfirmationsFollowTheSettings)
{
    TIntf<TMemFileSystem> drive = MountDrive();
    struct TCase {
        int option;
        QString kind;
        QString aborted;
        std::function<void(QStringList &, QStringList &)> run;
        QStringList sources, targets;
        // The copy case asks with the sources and the display form of the target folder. The move
        // case asks with its one source and the target folder. The rename case asks with the first
        // old and new path, and delete asks with the paths and an empty second text.
        QStringList asked; // the question's paths and second text
    };
    TFileSystem &r = *registry;
    const std::vector<TCase> cases{
        {gpConfirmFileCopy, "Confirm Copy", "Copy Aborted",
         [&](QStringList &s, QStringList &t) { r.CopyFiles(s, t); },
         {"/src/a.jpg", "/src/b.jpg"}, {kDrive + "/Trips/a.jpg", kDrive + "/Trips/b.jpg"},
         {"/src/a.jpg", "/src/b.jpg", "Private:/Trips"}},
        {gpConfirmFileMove, "Confirm Move", "Move Aborted",
         [&](QStringList &s, QStringList &t) { r.MoveFiles(s, t); },
         {"/src/a.jpg"}, {"/dst/a.jpg"}, {"/src/a.jpg", "/dst"}},
        {gpConfirmFileRename, "Confirm Rename", "Rename Aborted",
         [&](QStringList &s, QStringList &t) { r.RenameFiles(s, t); },
         {"/src/a.jpg", "/src/b.jpg"}, {"/src/a2.jpg", "/src/b2.jpg"}, {"/src/a.jpg", "/src/a2.jpg"}},
        {gpConfirmFileDeletions, "Confirm Delete", "Delete Aborted",
         [&](QStringList &s, QStringList &) { r.DeleteFiles(s, true); },
         {"/src/a.jpg", "/src/b.jpg"}, {}, {"/src/a.jpg", "/src/b.jpg", ""}},
    };
    // Restores the same files before each case so that everything() can be compared with before.
    const auto setUp = [&] {
        disk->Remove("/src");
        disk->Remove("/dst");
        drive->Remove(kDrive + "/Trips");
        disk->AddFile("/src/a.jpg", "a");
        disk->AddFile("/src/b.jpg", "b");
        disk->AddFolders("/dst");
        drive->AddFolders(kDrive + "/Trips");
    };
    const auto everything = [&] { return disk->Listing() + drive->Listing(); };
    setUp();
    const QStringList before = everything();

    for (const TCase &c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        // On and refused: nothing is done and the lists say so.
        Preferences().General->SetOption(c.option, true);
        {
            TScriptedFileOpUI answers;
            answers.Answer(foCancel);
            QStringList s = c.sources, t = c.targets;
            EXPECT_EQ(MessageOf<EFSysOperationAborted>([&] { c.run(s, t); }), c.aborted);
            ASSERT_EQ(answers.Questions.size(), 1u);
            EXPECT_EQ(answers.Questions[0].kind, c.kind);
            EXPECT_EQ(answers.Questions[0].args, c.asked);
            EXPECT_TRUE(s.isEmpty());
            EXPECT_TRUE(t.isEmpty());
            EXPECT_TRUE(answers.Progress.empty());
            EXPECT_EQ(everything(), before);
        }
        // Off: not asked, and the operation runs.
        Preferences().General->SetOption(c.option, false);
        {
            TScriptedFileOpUI answers;
            QStringList s = c.sources, t = c.targets;
            c.run(s, t);
            EXPECT_TRUE(answers.Questions.empty());
            EXPECT_NE(everything(), before);
        }
        setUp();
        ASSERT_EQ(everything(), before);
    }
}

// ---- rename

TEST_F(FileSystemTest, RenameFilesRenamesEachInItsFolder)
{
    disk->AddFile("/p/a.jpg", "a");
    disk->AddFolders("/p/trips");
    QStringList oldPaths{"/p/a.jpg", "/p//trips"}, newPaths{"/p/A.JPG", "/p/Trips 2024"};

    registry->RenameFiles(oldPaths, newPaths);

    EXPECT_EQ(oldPaths, (QStringList{"/p/a.jpg", "/p/trips"}));
    EXPECT_EQ(newPaths, (QStringList{"/p/A.JPG", "/p/Trips 2024"}));
    EXPECT_EQ(disk->Content("/p/A.JPG"), "a");
    EXPECT_FALSE(disk->Exists("/p/a.jpg"));
    EXPECT_TRUE(disk->Exists("/p/Trips 2024"));
    EXPECT_TRUE(ui.Progress.empty()) << "rename shows no progress window";
}

// A new path in another folder raises EAssertionFailed after the earlier pairs are done, and the
// lists keep only those pairs.
TEST_F(FileSystemTest, RenameAcrossFoldersEndsTheOperationKeepingWhatWasDone)
{
    disk->AddFile("/p/a.jpg", "a");
    disk->AddFile("/p/b.jpg", "b");
    QStringList oldPaths{"/p/a.jpg", "/p/b.jpg"}, newPaths{"/p/a2.jpg", "/q/b.jpg"};

    EXPECT_EQ(MessageOf<EAssertionFailed>([&] { registry->RenameFiles(oldPaths, newPaths); }),
              "Rename source and destiation must be in the same directory");
    EXPECT_EQ(oldPaths, QStringList{"/p/a.jpg"});
    EXPECT_EQ(newPaths, QStringList{"/p/a2.jpg"});
    EXPECT_TRUE(disk->Exists("/p/a2.jpg"));
    EXPECT_TRUE(disk->Exists("/p/b.jpg"));

    // Folders differing in case are different folders on the disk.
    QStringList o{"/p/b.jpg"}, n{"/P/c.jpg"};
    EXPECT_THROW(registry->RenameFiles(o, n), EAssertionFailed);
    EXPECT_TRUE(disk->Exists("/p/b.jpg"));
}

// Renaming onto an existing name, or renaming a missing file, is offered as a Rename Error with
// the old path and the new name. A skipped pair is dropped from the lists and is never counted as
// done.
TEST_F(FileSystemTest, RenameErrorsAreOfferedAndNeverCountedAsDone)
{
    disk->AddFile("/p/a.jpg", "a");
    disk->AddFile("/p/b.jpg", "b");
    disk->AddFile("/p/c.jpg", "c");
    // Onto an existing name, then a missing file, both skipped.
    {
        QStringList oldPaths{"/p/a.jpg", "/p/none.jpg", "/p/c.jpg"};
        QStringList newPaths{"/p/b.jpg", "/p/x.jpg", "/p/c2.jpg"};
        ui.Answer(foSkip);
        ui.Answer(foSkip);
        registry->RenameFiles(oldPaths, newPaths);
        EXPECT_EQ(oldPaths, QStringList{"/p/c.jpg"});
        EXPECT_EQ(newPaths, QStringList{"/p/c2.jpg"});
        EXPECT_EQ(disk->Content("/p/a.jpg"), "a");
        EXPECT_EQ(disk->Content("/p/b.jpg"), "b") << "a rename never replaces a name";
        ASSERT_EQ(ui.Questions.size(), 2u);
        EXPECT_EQ(ui.Questions[0].kind, "Rename Error");
        EXPECT_EQ(ui.Questions[0].args, (QStringList{"/p/a.jpg", "b.jpg"}));
        EXPECT_EQ(ui.Questions[1].args, (QStringList{"/p/none.jpg", "x.jpg"}));
    }
    // Cancel: the item's error passes on; a missing path becomes a rename error.
    {
        // Cancelling passes on the item's own EFSysRenameError, and the pair renamed before it
        // stays in the lists.
        QStringList oldPaths{"/p/c2.jpg", "/p/a.jpg"}, newPaths{"/p/c3.jpg", "/p/b.jpg"};
        ui.Answer(foCancel);
        EXPECT_EQ(MessageOf<EFSysRenameError>([&] { registry->RenameFiles(oldPaths, newPaths); }),
                  "Unable to rename b.jpg.");
        EXPECT_EQ(oldPaths, QStringList{"/p/c2.jpg"});
        EXPECT_EQ(newPaths, QStringList{"/p/c3.jpg"});
    }
    {
        // A missing path, when cancelled, becomes an EFSysRenameError with the lookup's message,
        // and nothing is left in the lists.
        QStringList oldPaths{"/p/none.jpg"}, newPaths{"/p/x.jpg"};
        ui.Answer(foCancel);
        EXPECT_EQ(MessageOf<EFSysRenameError>([&] { registry->RenameFiles(oldPaths, newPaths); }),
                  "Unable to find /p/none.jpg");
        EXPECT_TRUE(oldPaths.isEmpty());
        EXPECT_TRUE(newPaths.isEmpty());
    }
}

// ---- delete

TEST_F(FileSystemTest, DeleteThreeWhereTheSecondIsGoneAnsweringSkip)
{
    disk->AddFile("/p/a.jpg", "a");
    disk->AddFile("/p/c.jpg", "c");
    QStringList paths{"/p/a.jpg", "/p/b.jpg", "/p//c.jpg"};
    ui.Answer(foSkip);

    registry->DeleteFiles(paths, true);

    EXPECT_TRUE(paths.isEmpty());
    EXPECT_FALSE(disk->Exists("/p/a.jpg"));
    EXPECT_FALSE(disk->Exists("/p/c.jpg"));
    EXPECT_EQ(disk->Deleted, (std::vector<std::pair<QString, bool>>{{"/p/a.jpg", true}, {"/p/c.jpg", true}}));
    ASSERT_EQ(ui.Questions.size(), 1u);
    EXPECT_EQ(ui.Questions[0].kind, "Delete Error");
    EXPECT_EQ(ui.Questions[0].args, (QStringList{"/p/b.jpg", ""}));

    ASSERT_EQ(ui.Progress.size(), 1u);
    const auto &p = ui.Progress[0];
    EXPECT_EQ(p.mode, fmDelete);
    EXPECT_EQ(p.caption, "Deleting Files...");
    EXPECT_FALSE(p.toVisible);
    EXPECT_EQ(p.fromTitle, "Delete:");
    // The bar's maximum counts every path, but the missing one takes no step, giving 2 of 3.
    EXPECT_EQ(p.maximum, 3);
    EXPECT_EQ(p.steps, 2);
    EXPECT_TRUE(p.freed);
    // Each deleted item adds two progress entries with empty targets: first its name, then its
    // full path.
    EXPECT_EQ(p.paths, (QList<QPair<QString, QString>>{
                           {"a.jpg", ""}, {"/p/a.jpg", ""}, {"c.jpg", ""}, {"/p/c.jpg", ""}}));
}

// A delete that fails is offered and never counted as done. Skip lets the other paths go on, and
// Cancel passes the error on without touching the rest.
TEST_F(FileSystemTest, FailedDeleteIsReportedNeverCountedAsDone)
{
    disk->AddFile("/p/a.jpg", "a");
    disk->AddFile("/p/b.jpg", "b");
    disk->AddFile("/p/c.jpg", "c");
    disk->FailOn(TMemOp::Delete, "/p/b.jpg");

    // Skip: the others go; the failed one stays.
    {
        QStringList paths{"/p/a.jpg", "/p/b.jpg"};
        ui.Answer(foSkip);
        registry->DeleteFiles(paths, false);
        EXPECT_TRUE(paths.isEmpty());
        EXPECT_FALSE(disk->Exists("/p/a.jpg"));
        EXPECT_TRUE(disk->Exists("/p/b.jpg"));
        EXPECT_EQ(ui.Kinds(), QStringList{"Delete Error"});
    }
    // Cancel: the error passes on and the rest is not touched.
    {
        QStringList paths{"/p/b.jpg", "/p/c.jpg"};
        ui.Answer(foCancel);
        EXPECT_EQ(MessageOf<EFSysDeleteError>([&] { registry->DeleteFiles(paths, false); }),
                  "Unable to delete /p/b.jpg");
        EXPECT_TRUE(paths.isEmpty());
        EXPECT_TRUE(disk->Exists("/p/b.jpg"));
        EXPECT_TRUE(disk->Exists("/p/c.jpg"));
        EXPECT_TRUE(ui.Progress.back().freed);
    }
    // A missing path cancelled becomes a delete error with its message.
    {
        QStringList paths{"/p/none.jpg"};
        ui.Answer(foCancel);
        EXPECT_EQ(MessageOf<EFSysDeleteError>([&] { registry->DeleteFiles(paths, false); }),
                  "Unable to find /p/none.jpg");
        EXPECT_TRUE(paths.isEmpty());
    }
}

// The queued cancel is seen only after the current path has been deleted. The first file goes, the
// second stays, and the list ends empty.
TEST_F(FileSystemTest, CancellingADeleteStopsAfterTheCurrentPath)
{
    disk->AddFile("/p/a.jpg", "a");
    disk->AddFile("/p/b.jpg", "b");
    QStringList paths{"/p/a.jpg", "/p/b.jpg"};
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ui.CancelProgress(); }, Qt::QueuedConnection);

    EXPECT_THROW(registry->DeleteFiles(paths, true), EFSysOperationAborted);
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_FALSE(disk->Exists("/p/a.jpg"));
    EXPECT_TRUE(disk->Exists("/p/b.jpg"));
}

// Empty lists return at once: no confirmation is asked even with the options on, and no progress
// window opens.
TEST_F(FileSystemTest, EmptyListsDoNothing)
{
    Preferences().General->SetOption(gpConfirmFileCopy, true);
    Preferences().General->SetOption(gpConfirmFileDeletions, true);
    QStringList a, b;
    registry->CopyFiles(a, b);
    registry->MoveFiles(a, b);
    registry->RenameFiles(a, b);
    registry->DeleteFiles(a, true);
    EXPECT_TRUE(ui.Questions.empty());
    EXPECT_TRUE(ui.Progress.empty());
}

} // namespace
