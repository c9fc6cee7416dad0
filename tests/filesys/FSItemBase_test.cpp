/*
 * Exercises item behaviour on two in-memory file systems: a plain disk, and a drive mounted under
 * a "Private.spf?" path where names compare without case. The tests cover child lists and
 * attribute masks, name case rules, and add and remove notifications recorded by an event log.
 * They also cover listener order and exceptions, detaching, and lookup by an empty id list. Copies
 * and moves are tested inside one file system and across both, including refusals that must leave
 * the listing unchanged.
 */
#include "filesys/FSErrors.h"
#include "tests/support/MemFileSystem.h"

#include <gtest/gtest.h>

// The shared item behaviour, on the in-memory file system.
namespace {

// Collects each notification as "who:event:name", with "-" for a null item; the event is the raw
// code, as passed.
struct TEventLog {
    QStringList events;
    TFSListener Listener(const QString &who)
    {
        // Captures this, so the log must outlive every item it listens to.
        return [this, who](quint8 e, IFSItem *item) {
            events << QString("%1:%2:%3").arg(who).arg(e).arg(item ? item->GetFileName() : QString("-"));
        };
    }
};

class FSItemBase : public ::testing::Test {
protected:
    FSItemBase() : log(), disk(new TMemFileSystem()), drive(new TMemFileSystem("/x/Private.spf?", 1)) {}
    ~FSItemBase() override
    {
        disk->Close();
        drive->Close();
    }
    // Declared first so it outlives the Close in the destructor, which still notifies.
    TEventLog log;
    TIntf<TMemFileSystem> disk;
    TIntf<TMemFileSystem> drive;
};

TEST_F(FSItemBase, FilesHaveNoChildListsAndNoFolderAttribute)
{
    TIntf<IFSItem> f = disk->AddFile("/pics/a.jpg", "x");
    EXPECT_EQ(f->GetFolders(), nullptr);
    EXPECT_EQ(f->GetFiles(), nullptr);
    // GetAttributes returns only the bits asked for, so 0xFFFF asks for all of them, and the
    // folder bit must still be clear.
    EXPECT_EQ(f->GetAttributes(0xFFFF) & faFolder, 0);
    EXPECT_NE(f->GetAttributes(faFile), 0);
    TIntf<IFSItem> d = disk->FindItem("/pics");
    EXPECT_NE(d->GetAttributes(faFolder), 0);
}

TEST_F(FSItemBase, ChildNamesFollowTheFileSystemsCaseRule)
{
    // Inside a drive "Trips" and "TRIPS" are one name: the first stays.
    TIntf<IFSItem> root = drive->GetRoot();
    TIntf<IFSItem> first = root->CreateFolder("Trips");
    ASSERT_TRUE(first);
    // The clash is caught at creation, so the drive never holds the second spelling.
    EXPECT_THROW(root->CreateFolder("TRIPS"), EFSysMkDirError);
    root->LoadFolders();
    EXPECT_EQ(root->GetFolders()->Names(), QStringList{"Trips"});
    // Lookup ignores case too and returns the very item that was created first.
    EXPECT_EQ(root->FindChild("tRiPs").get(), first.get());

    // On the disk both are listed, sorted without case, and each is reachable.
    disk->AddFolders("/p/Trips");
    disk->AddFolders("/p/TRIPS");
    disk->AddFolders("/p/alpha");
    TIntf<IFSItem> p = disk->FindItem("/p");
    p->LoadFolders();
    // Sorted without case, so "alpha" comes first; the two spellings stay separate entries.
    EXPECT_EQ(p->GetFolders()->Names(), (QStringList{"alpha", "TRIPS", "Trips"}));
    EXPECT_EQ(p->FindChild("Trips")->GetFileName(), "Trips");
    EXPECT_EQ(p->FindChild("TRIPS")->GetFileName(), "TRIPS");
}

TEST_F(FSItemBase, AddRemoveEventsAndStrangers)
{
    TIntf<IFSItem> folder = disk->AddFolders("/f");
    TIntf<IFSItem> other = disk->AddFile("/g/stranger.jpg", "s");
    folder->LoadFiles();
    folder->AddListener(&log, log.Listener("folder"));
    TIntf<IFSItem> child;
    {
        TStreamPtr s = folder->CreateFile("new.jpg");
        s->WriteBuffer("abc", 3);
        // The commit inside the block is what adds the file; the stream is released at the closing
        // brace.
        s->Commit();
    }
    child = folder->FindChild("new.jpg");
    ASSERT_TRUE(child);
    // One event, on the folder, naming the new file.
    EXPECT_EQ(log.events, QStringList{"folder:6:new.jpg"});
    child->AddListener(&log, log.Listener("child"));

    log.events.clear();
    folder->RemoveFile(other.get()); // not a child: nothing happens
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_EQ(folder->GetFiles()->Count(), 1);

    folder->RemoveFile(child.get());
    // The removed child's own listener hears of it with a null item; the folder's listener logs
    // nothing.
    EXPECT_EQ(log.events, QStringList{"child:9:-"});
    EXPECT_EQ(folder->GetFiles()->Count(), 0);
}

TEST_F(FSItemBase, ListenersNewestFirstAndAThrowingOneStopsNoOne)
{
    TIntf<IFSItem> f = disk->AddFile("/a.jpg", "x");
    // Static, so the lambdas reach them without capturing; the three keys give three distinct
    // addresses to register under.
    static QStringList order;
    order.clear();
    static int keyA, keyB, keyC;
    f->AddListener(&keyA, [&](quint8, IFSItem *) { order << "A"; });
    f->AddListener(&keyB, [&](quint8, IFSItem *) {
        order << "B";
        throw EFSysError("listener failed");
    });
    f->AddListener(&keyC, [&](quint8, IFSItem *) { order << "C"; });
    f->Notify(feMetaTextChanged, nullptr);
    // Newest first. B's exception does not reach the caller, and A still runs after it.
    EXPECT_EQ(order, (QStringList{"C", "B", "A"}));
    f->RemoveListener(&keyC);
    order.clear();
    // Removing by key takes out C only.
    f->Notify(feMetaThumbChanged, nullptr);
    EXPECT_EQ(order, (QStringList{"B", "A"}));
}

TEST_F(FSItemBase, DetachTwiceIsDetachOnce)
{
    TIntf<IFSItem> f = disk->AddFile("/d/a.jpg", "x");
    TIntf<IFSItem> d = disk->FindItem("/d");
    f->AddListener(&log, log.Listener("file"));
    f->Detach();
    // The second call finds the item already detached and emits nothing.
    f->Detach();
    EXPECT_EQ(log.events, QStringList{"file:9:-"});
    EXPECT_FALSE(f->GetParent());
    EXPECT_EQ(d->GetFiles()->Count(), 0);
    EXPECT_EQ(f->GetFileName(), "a.jpg") << "a detached item stays usable by its holder";
}

TEST_F(FSItemBase, EmptyIdListFindsTheItemItself)
{
    TIntf<IFSItem> d = disk->AddFolders("/d");
    TIdList empty;
    TIntf<IFSItem> found;
    EXPECT_TRUE(d->FindByIdList(found, empty));
    EXPECT_EQ(found.get(), d.get());
}

TEST_F(FSItemBase, FolderCopyMergesIntoAnExistingFolder)
{
    disk->AddFile("/src/Trips/a.jpg", "a");
    disk->AddFile("/src/Trips/sub/b.jpg", "b");
    disk->AddFile("/dst/Trips/old.jpg", "old");
    TIntf<IFSItem> src = disk->FindItem("/src/Trips");
    TIntf<IFSItem> dst = disk->FindItem("/dst");
    // An empty name keeps the source's name, so the copy goes to /dst/Trips, which already exists.
    src->CopyTo(dst.get(), QString());
    EXPECT_EQ(disk->Content("/dst/Trips/a.jpg"), "a");
    EXPECT_EQ(disk->Content("/dst/Trips/sub/b.jpg"), "b");
    EXPECT_EQ(disk->Content("/dst/Trips/old.jpg"), "old");
    // A copy leaves its source in place.
    EXPECT_EQ(disk->Content("/src/Trips/a.jpg"), "a");
}

TEST_F(FSItemBase, FolderIntoItselfOrItsSubfolderWritesNothing)
{
    disk->AddFile("/A/B/x.jpg", "x");
    TIntf<IFSItem> a = disk->FindItem("/A");
    TIntf<IFSItem> b = disk->FindItem("/A/B");
    const QStringList before = disk->Listing();
    const struct {
        IFSItem *target;
        bool move;
        const char *message;
    } cases[] = {
        {b.get(), false, "Can not copy file into a subfolder of its self."},
        {b.get(), true, "Can not copy file into a subfolder of its self."},
        {a.get(), false, "Can not copy file into its self."},
    };
    for (const auto &c : cases) {
        try {
            if (c.move)
                a->MoveTo(c.target, QString());
            else
                a->CopyTo(c.target, QString());
            ADD_FAILURE() << "expected a refusal";
        } catch (const EFSysCopyError &e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // After every refusal, whether copy or move, the whole listing matches the one taken
        // before.
        EXPECT_EQ(disk->Listing(), before);
    }
}

TEST_F(FSItemBase, CopyBetweenFileSystemsThroughStreams)
{
    // 12305 bytes of 'q', not a multiple of 4096.
    const QByteArray big(3 * 4096 + 17, 'q');
    disk->AddFile("/in/big.jpg", big);
    TIntf<IFSItem> file = disk->FindItem("/in/big.jpg");
    TIntf<IFSItem> root = drive->GetRoot();
    // Across file systems the copy is written under the new name given.
    file->CopyTo(root.get(), "Renamed.jpg");
    EXPECT_EQ(drive->Content("/x/Private.spf?/Renamed.jpg"), big);

    // A move deletes its source only when the copy arrived whole.
    drive->FailOn(TMemOp::Commit, "/x/Private.spf?/big.jpg");
    // The target's commit fails, so the move throws.
    EXPECT_ANY_THROW(file->MoveTo(root.get(), QString()));
    EXPECT_EQ(disk->Content("/in/big.jpg"), big);
    drive->ClearFailures();
    // With the failure cleared, the same move arrives whole and the source is removed.
    file->MoveTo(root.get(), QString());
    EXPECT_EQ(drive->Content("/x/Private.spf?/big.jpg"), big);
    EXPECT_FALSE(disk->Exists("/in/big.jpg"));
}

TEST_F(FSItemBase, CopyOntoItselfIsRefusedAndTheFileStays)
{
    disk->AddFile("/d/a.jpg", "keep me");
    TIntf<IFSItem> f = disk->FindItem("/d/a.jpg");
    TIntf<IFSItem> d = disk->FindItem("/d");
    // The target is the file's own folder under its own name, so the error comes first and the
    // content stays.
    EXPECT_THROW(f->CopyTo(d.get(), QString()), EFSysCopyError);
    EXPECT_EQ(disk->Content("/d/a.jpg"), "keep me");
}

} // namespace
