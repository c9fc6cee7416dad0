/*
 * Exercises the password-protected container drive TCFileSystem through a gtest fixture that
 * creates a fresh container in the test home folder, mounts it and keeps its root item. Each test
 * works through the drive's item, stream and path interfaces. It checks results in memory and,
 * after Reopen, as read back from the container. Helpers build full drive paths, write and read
 * whole streams, list a folder's children, count free blocks along the on-disk free chain, and run
 * the container checker. An empty list of findings from that checker is the usual proof that the
 * structure on disk stayed consistent.
 */
#include "filesys/FSErrors.h"
#include "stealth/CFileSystem.h"

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "services/Preferences.h"
#include "stealth/CFSItem.h"
#include "stealth/ContainerCheck.h"
#include "tests/stealth/StealthTestSupport.h"
#include "tests/support/ScriptedFileOpUI.h"
#include "tests/support/ErrorOf.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace StealthTest;

namespace {

// Casts a generic item to the drive's own item type so tests can reach its directory entry and
// folder records; because it is a pointer dynamic_cast, an item of any other type yields null
// rather than throwing.
TCFSItem *C(const TIntf<IFSItem> &item)
{
    return dynamic_cast<TCFSItem *>(item.get());
}

// Loads both child lists before reading them, then returns folders first, each with a trailing
// slash, followed by files, in the order the lists hold them; comparing against this checks
// membership and ordering together, for example {"Trips/", "a.jpg"}.
QStringList Names(IFSItem *folder)
{
    folder->LoadFolders();
    folder->LoadFiles();
    QStringList out;
    for (int i = 0; i < folder->GetFolders()->Count(); ++i)
        out << folder->GetFolders()->At(i).name + QLatin1Char('/');
    for (int i = 0; i < folder->GetFiles()->Count(); ++i)
        out << folder->GetFiles()->At(i).name;
    return out;
}

// Each test gets its own container Private.spf with password pw, created with kCheapKdf and
// mounted at once by the true argument.
class CFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = home.Path() + QStringLiteral("/Private.spf");
        // The last test shows that passing false instead leaves nothing mounted in the registry.
        drive = TCFileSystem::Create(path, QStringLiteral("pw"), true, kCheapKdf);
        root = drive->GetRoot();
    }
    void TearDown() override
    {
        // The root item is released before unmounting, the same order Reopen uses; the Closed
        // check skips tests that already closed the drive themselves, so Unmount is not asked for
        // a drive that is gone.
        root.reset();
        if (drive && !drive->Closed())
            registry->Unmount(drive.get());
    }

    // Closes and opens the same container again so a test can check what reached the file, not
    // just what the drive holds in memory; items taken before the call are detached by the
    // unmount, so tests look items up again afterwards.
    void Reopen()
    {
        root.reset();
        registry->Unmount(drive.get());
        drive = TCFileSystem::Open(path, QStringLiteral("pw"));
        root = drive->GetRoot();
    }
    // The drive path is the container path, a question mark, then the inner path, so Full("Trips")
    // gives the container path followed by "?/Trips".
    QString Full(const QString &inner) const { return path + QStringLiteral("?/") + inner; }
    TIntf<IFSItem> Item(const QString &inner) { return drive->FindItem(inner); }
    // Creates through the folder and commits; a stream dropped without Commit keeps none of its
    // content, as the create-over test shows.
    void Write(IFSItem *folder, const QString &name, const QByteArray &content)
    {
        TStreamPtr s = folder->CreateFile(name);
        s->WriteBuffer(content.constData(), content.size());
        s->Commit();
    }
    // Goes through the drive's path lookup, which creates a missing last name when opened for
    // writing.
    void Write(const QString &inner, const QByteArray &content)
    {
        TStreamPtr s = drive->OpenStream(inner, smWrite);
        s->WriteBuffer(content.constData(), content.size());
        s->Commit();
    }
    QByteArray Read(const QString &inner)
    {
        TStreamPtr s = drive->OpenStream(inner, smRead);
        return ReadStream(*s);
    }
    // Runs the container checker over the drive's disk and returns the finding texts; tests expect
    // an empty list and print the findings when it is not.
    QStringList Findings()
    {
        QStringList out;
        for (const TCheckFinding &f : CheckContainer(drive->Disk()))
            out << f.Text;
        return out;
    }
    // Counts free blocks by walking the chain that starts at the header's FreeHead.
    qint32 FreeBlocks()
    {
        const TCompoundHeader h = drive->Disk().Header();
        return qint32(ChainOf(drive->Disk(), h.FreeHead).size());
    }

    // Declared first, so as a member it is destroyed last, after the registry, drive and root
    // fields.
    TTestHome home;
    TFileSystemUse registry;
    QString path;
    TIntf<TCFileSystem> drive;
    TIntf<IFSItem> root;
};

} // namespace

// ---------------------------------------------------------------- the drive

TEST_F(CFileSystemTest, NewDriveIsAnEmptyRootNamedAfterTheFile)
{
    // The exact size of a freshly created, empty container file.
    EXPECT_EQ(QFileInfo(path).size(), 2072);
    EXPECT_TRUE(Names(root.get()).isEmpty());
    // With every attribute bit requested the root has only the stealth and folder bits, with no
    // copy, delete, move or rename rights, unlike the folders in the attributes test.
    EXPECT_EQ(root->GetAttributes(0xFFFF), faStealth | faFolder);
    // The display name is the container file name without its extension.
    EXPECT_EQ(root->GetDisplayName(), QStringLiteral("Private"));
    EXPECT_EQ(root->GetPath(), path + QStringLiteral("?/"));
    EXPECT_FALSE(root->GetParent());
    EXPECT_EQ(root->GetFileSystemId(), drive->GetDriveId());
    // The drive's name is the container path plus the question mark, without the slash the root
    // path adds.
    EXPECT_EQ(drive->GetName(), path + QStringLiteral("?"));
    EXPECT_EQ(drive->GetRootName(), drive->GetName());
    EXPECT_EQ(drive->ShownName(), QStringLiteral("Private"));
    // The registry shows a drive path with the display name and a colon in place of the container
    // path and question mark.
    EXPECT_EQ(registry->DisplayPath(Full(QStringLiteral("Trips"))), QStringLiteral("Private:/Trips"));
    // An empty path and both spellings of the drive name resolve to the very same root object.
    for (const QString &p : {QString(), path + QStringLiteral("?"), path + QStringLiteral("?/")})
        EXPECT_EQ(drive->FindItem(p).get(), root.get()) << p.toStdString();
    EXPECT_EQ(registry->FindItem(path + QStringLiteral("?/")).get(), root.get());
}

TEST_F(CFileSystemTest, ClaimsOnlyPathsUnderItsDriveNameComparedExactly)
{
    // Differs from the drive path only in the case of the file name.
    const QString upper = home.Path() + QStringLiteral("/PRIVATE.spf?/a.jpg");
    const struct {
        QString path;
        bool owned;
        QString rest;
    } cases[] = {
        {path + "?", true, ""},
        {path + "?/", true, ""},
        {path + "?/Trips/a.jpg", true, "Trips/a.jpg"},
        {path + "?//Trips", true, "Trips"},
        {upper, false, ""},
        {path + "?x/a.jpg", false, ""},
        {path, false, ""},
        {"/tmp/wh?t/a.jpg", false, ""},
    };
    // OwnsPath strips the drive prefix in place when it claims a path, leaving only the inner
    // remainder; extra leading slashes are dropped too, so "?//Trips" leaves "Trips".
    for (const auto &c : cases) {
        QString p = c.path;
        EXPECT_EQ(drive->OwnsPath(p), c.owned) << c.path.toStdString();
        if (c.owned)
            EXPECT_EQ(p, c.rest) << c.path.toStdString();
        else
            EXPECT_EQ(p, c.path) << "a path not claimed stays as it is";
    }
    // The disk gives up exactly the mounted drive's paths.
    EXPECT_FALSE(TNSFileSystem::IsDiskPath(path + "?/a.jpg"));
    // A question mark inside an ordinary path does not make it a drive path.
    EXPECT_TRUE(TNSFileSystem::IsDiskPath("/tmp/wh?t/a.jpg"));
    EXPECT_TRUE(TNSFileSystem::IsDiskPath(upper));
    // Root first, then unmount, the same order as TearDown.
    root.reset();
    registry->Unmount(drive.get());
    EXPECT_TRUE(TNSFileSystem::IsDiskPath(path + "?/a.jpg")) << "no drive is mounted there any more";
    QString p = path + "?/a.jpg";
    EXPECT_FALSE(drive->OwnsPath(p)) << "a closed drive claims nothing";
}

// Ids keep growing even when the same container is mounted again, so an id kept from a closed
// drive cannot pick out a later one.
TEST_F(CFileSystemTest, DriveNumbersCountUpAndAreNeverReused)
{
    const int first = drive->GetDriveId();
    const QString other = home.Path() + QStringLiteral("/Other.spf");
    TIntf<TCFileSystem> second = TCFileSystem::Create(other, QStringLiteral("pw"), true, kCheapKdf);
    EXPECT_GT(second->GetDriveId(), first);
    const int secondId = second->GetDriveId();
    registry->Unmount(second.get());
    second = TCFileSystem::Open(other, QStringLiteral("pw"));
    EXPECT_GT(second->GetDriveId(), secondId) << "a closed drive's number is not handed out again";
    registry->Unmount(second.get());
}

// ---------------------------------------------------------------- entries

TEST_F(CFileSystemTest, NewEntriesTakeTheFirstFreeSlot)
{
    for (const char *name : {"a", "b", "c"})
        root->CreateFolder(QString::fromLatin1(name));
    // Deleting b frees its slot without shrinking the folder's records.
    Item("b")->Delete(false);
    EXPECT_EQ(C(root)->Folder()->Records().size(), 3u) << "the count never shrinks";
    // The new folder takes slot 1, the freed one, instead of adding a fourth record.
    TIntf<IFSItem> d = root->CreateFolder(QStringLiteral("d"));
    EXPECT_EQ(C(d)->Entry()->Slot, 1) << "b's slot";
    EXPECT_EQ(C(root)->Folder()->Records().size(), 3u);

    Reopen();
    EXPECT_EQ(Names(root.get()), (QStringList{"a/", "c/", "d/"}));
    EXPECT_EQ(C(Item("d"))->Entry()->Slot, 1);
    EXPECT_EQ(C(root)->Folder()->Records().size(), 3u);
    // A reused slot raises no checker finding after the reopen.
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
}

// A file created over another is written beside it: until Commit the old
// content, name and item stay, and a stream dropped without Commit gives its
// blocks back. Commit puts the new content in the old slot under the new
// name, with a new item, and only then frees the old blocks.
TEST_F(CFileSystemTest, CreatingAFileOverAFileWritesBesideItAndTakesItsSlotOnCommit)
{
    Write(root.get(), QStringLiteral("Beach.jpg"), Pattern(3000, 1)); // three blocks
    Write(root.get(), QStringLiteral("Cove.jpg"), Pattern(10, 2));
    TIntf<IFSItem> old = Item("Beach.jpg");
    const qint32 slot = C(old)->Entry()->Slot;
    // The container's block count before any replacement, to measure what the pending and
    // committed writes take.
    const qint32 blocks = drive->Disk().BlockCount();

    {
        // A name that differs only in case is the same file, so this creates over Beach.jpg.
        TStreamPtr s = root->CreateFile(QStringLiteral("BEACH.jpg"));
        s->WriteBuffer(Pattern(100, 3).constData(), 100);
        EXPECT_EQ(Read("Beach.jpg"), Pattern(3000, 1)) << "nothing replaced before Commit";
        // The pending file adds neither a second name nor its new spelling to the listing.
        EXPECT_EQ(Names(root.get()), (QStringList{"Beach.jpg", "Cove.jpg"}));
    } // a copy that failed
    EXPECT_EQ(Read("Beach.jpg"), Pattern(3000, 1));
    EXPECT_EQ(Item("Beach.jpg").get(), old.get());
    // The dropped stream's single block grew the container by one and stays behind as free space.
    EXPECT_EQ(drive->Disk().BlockCount(), blocks + 1);
    EXPECT_EQ(FreeBlocks(), 1) << "the unfinished content's block came back";
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();

    TStreamPtr s = root->CreateFile(QStringLiteral("BEACH.jpg"));
    s->WriteBuffer(Pattern(100, 3).constData(), 100);
    s->Commit();
    // ErrorOf yields "Class: message", and the section before the first colon keeps only the error
    // class.
    EXPECT_EQ(ErrorOf([&] { s->WriteBuffer("x", 1); }).section(':', 0, 0), QStringLiteral("EWriteError"))
        << "a finished replacement takes no more writes";
    s.reset();

    // Lookup ignores case, so the lower-case name finds the new BEACH.jpg item.
    TIntf<IFSItem> now = Item("beach.jpg");
    EXPECT_NE(now.get(), old.get());
    EXPECT_EQ(now->GetFileName(), QStringLiteral("BEACH.jpg"));
    // The replacement reuses the old entry's slot.
    EXPECT_EQ(C(now)->Entry()->Slot, slot);
    EXPECT_FALSE(old->GetParent()) << "the old item was detached";
    // A detached item cannot open a stream any more.
    EXPECT_EQ(ErrorOf([&] { old->OpenStream(smRead); }).section(':', 0, 0), QStringLiteral("EFSysInvalidPath"));
    EXPECT_EQ(Names(root.get()), (QStringList{"BEACH.jpg", "Cove.jpg"}));
    EXPECT_EQ(Read("Beach.jpg"), Pattern(100, 3));
    // Traced: one block was free; the 100 new bytes took it, leaving none; then Beach.jpg's three
    // blocks were released, so the count stays at blocks + 1 and the free chain holds three.
    EXPECT_EQ(drive->Disk().BlockCount(), blocks + 1) << "the new content went into the freed block";
    EXPECT_EQ(FreeBlocks(), 3) << "the old content's blocks, after the entry stopped naming them";
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
    Reopen();
    EXPECT_EQ(Read("BEACH.JPG"), Pattern(100, 3));
    EXPECT_EQ(Read("Cove.jpg"), Pattern(10, 2));
}

// Writing an existing file's content (an editor's save) replaces it the same
// way, keeping the item and its entry; only Commit makes it happen.
TEST_F(CFileSystemTest, SavingOverAFileKeepsItsItemAndReplacesItsContentOnlyOnCommit)
{
    Write(root.get(), QStringLiteral("Beach.jpg"), Pattern(2500, 1));
    TIntf<IFSItem> item = Item("Beach.jpg");
    // A copy, so the later checks compare against the values from before the save rather than the
    // live entry.
    const TCompoundEntry before = *C(item)->Entry();
    {
        // Written through the item itself and dropped without Commit.
        TStreamPtr s = item->OpenStream(smWrite);
        s->WriteBuffer(Pattern(5000, 4).constData(), 5000);
        // While the write is pending, the item still reports the old size.
        EXPECT_EQ(item->GetSize(), 2500);
    }
    EXPECT_EQ(Read("Beach.jpg"), Pattern(2500, 1));
    // The uncommitted save did not move the entry's first block.
    EXPECT_EQ(C(item)->Entry()->FirstBlock, before.FirstBlock);

    {
        // Opening an existing file by path for writing saves over it too, this time with Commit.
        TStreamPtr s = drive->OpenStream(QStringLiteral("Beach.jpg"), smWrite);
        s->WriteBuffer(Pattern(5000, 4).constData(), 5000);
        s->Commit();
    }
    // The same item stays attached and keeps its slot and creation time; only size and content
    // changed.
    EXPECT_EQ(Item("Beach.jpg").get(), item.get());
    EXPECT_TRUE(item->GetParent());
    EXPECT_EQ(item->GetSize(), 5000);
    EXPECT_EQ(C(item)->Entry()->Slot, before.Slot);
    EXPECT_EQ(C(item)->Entry()->Created, before.Created);
    EXPECT_EQ(Read("Beach.jpg"), Pattern(5000, 4));
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
    Reopen();
    EXPECT_EQ(Read("Beach.jpg"), Pattern(5000, 4));
}

TEST_F(CFileSystemTest, CreateRefusesTakenNamesFilesAsFoldersAndBadNames)
{
    root->CreateFolder(QStringLiteral("Trips"));
    Write(root.get(), QStringLiteral("Beach.jpg"), "sand");
    // File size before the refused creates, to show that none of them wrote anything.
    const qint64 size = QFileInfo(path).size();
    TIntf<IFSItem> file = Item("Beach.jpg");
    // Every name clash, in any case and between files and folders, and every create inside a file
    // report this same error.
    const QString denied = QStringLiteral("EFSysMkDirError: Access Denied");
    // 261 one-byte characters, one byte over the 260 a name may hold.
    const QString longName = QString(261, QLatin1Char('x'));
    const QString longUtf8 = QString(131, QChar(0xE9)); // 262 bytes of UTF-8
    const struct {
        std::function<void()> op;
        QString error;
    } cases[] = {
        {[&] { file->CreateFolder("x"); }, denied},
        {[&] { file->CreateFile("x"); }, denied},
        {[&] { root->CreateFolder("beach.JPG"); }, denied},
        {[&] { root->CreateFolder("TRIPS"); }, denied},
        {[&] { root->CreateFile("trips"); }, denied},
        {[&] { root->CreateFolder(""); }, "EFSysInvalidPath: Invalid File Name \"\""},
        {[&] { root->CreateFolder("."); }, "EFSysInvalidPath: Invalid File Name \".\""},
        {[&] { root->CreateFile(".."); }, "EFSysInvalidPath: Invalid File Name \"..\""},
        {[&] { root->CreateFile("a/b"); }, "EFSysInvalidPath: Invalid File Name \"a/b\""},
        {[&] { root->CreateFile("a:b"); }, "EFSysInvalidPath: Invalid File Name \"a:b\""},
        {[&] { root->CreateFolder("wh?t"); }, "EFSysInvalidPath: Invalid File Name \"wh?t\""},
        {[&] { root->CreateFile(longName); }, "EFSysInvalidPath: Invalid File Name \"" + longName + "\""},
        {[&] { root->CreateFile(longUtf8); }, "EFSysInvalidPath: Invalid File Name \"" + longUtf8 + "\""},
    };
    // The index in the message tells which case failed.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ErrorOf(cases[i].op), cases[i].error) << "case " << i;
    EXPECT_EQ(QFileInfo(path).size(), size) << "a refused create writes nothing";
    EXPECT_EQ(Read("Beach.jpg"), "sand");

    // 260 bytes of UTF-8 is the most a name may hold.
    const QString longest = QString(130, QChar(0xE9));
    // 130 copies of the same two-byte character make exactly 260 bytes of UTF-8 and are accepted.
    Write(root.get(), longest, "fits");
    Reopen();
    EXPECT_EQ(Read(longest), "fits");
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
}

TEST_F(CFileSystemTest, RenameRefusesEveryTakenNameAndMovesTheItemToItsPlace)
{
    for (const char *name : {"Beach.jpg", "Cove.jpg", "Eel.jpg"})
        Write(root.get(), QString::fromLatin1(name), name);
    TIntf<IFSItem> beach = Item("Beach.jpg");
    // Renaming to the item's own name in another case, or to a sibling's name in any case, is
    // refused.
    EXPECT_EQ(ErrorOf([&] { beach->Rename("beach.JPG"); }),
              QStringLiteral("EFSysRenameError: \"beach.JPG\" already existes in \"Private\"."));
    EXPECT_EQ(ErrorOf([&] { beach->Rename("COVE.jpg"); }),
              QStringLiteral("EFSysRenameError: \"COVE.jpg\" already existes in \"Private\"."));
    EXPECT_EQ(ErrorOf([&] { beach->Rename("a:b.jpg"); }), QStringLiteral("EFSysRenameError: Invalid File Name \"a:b.jpg\""));
    // The root cannot be renamed at all.
    EXPECT_EQ(ErrorOf([&] { root->Rename("x"); }), QStringLiteral("EFSysRenameError: Can not rename root"));

    beach->Rename(QStringLiteral("Dune.jpg"));
    // The renamed item now lists between Cove.jpg and Eel.jpg, in its new sorted place.
    EXPECT_EQ(Names(root.get()), (QStringList{"Cove.jpg", "Dune.jpg", "Eel.jpg"}));
    EXPECT_EQ(beach->GetPath(), Full("Dune.jpg"));
    EXPECT_EQ(Item("dune.jpg").get(), beach.get());

    // A folder's new name shows in its children's paths.
    TIntf<IFSItem> trips = root->CreateFolder(QStringLiteral("Trips"));
    Write(trips.get(), QStringLiteral("notes.txt"), "n");
    TIntf<IFSItem> notes = Item("Trips/notes.txt");
    EXPECT_FALSE(notes->GetAttributes(faImage));
    // The child's path follows its folder's new name without looking the child up again.
    trips->Rename(QStringLiteral("Journeys"));
    EXPECT_EQ(notes->GetPath(), Full("Journeys/notes.txt"));
    notes->Rename(QStringLiteral("notes.png"));
    EXPECT_TRUE(notes->GetAttributes(faImage)) << "the type follows the new extension";
    Reopen();
    // Folders still list before files after the reopen.
    EXPECT_EQ(Names(root.get()), (QStringList{"Journeys/", "Cove.jpg", "Dune.jpg", "Eel.jpg"}));
    EXPECT_EQ(Read("Journeys/notes.png"), "n");
    // Dune.jpg still holds the original name string that the loop wrote as its content.
    EXPECT_EQ(Read("Dune.jpg"), "Beach.jpg");
}

// ---------------------------------------------------------------- paths and streams

TEST_F(CFileSystemTest, OpenStreamCreatesOnlyAMissingLastNameForWriting)
{
    root->CreateFolder(QStringLiteral("Trips"));
    Write(QStringLiteral("Trips/New.jpg"), "new");
    // A full drive path works as well as an inner one, and names match without case.
    EXPECT_EQ(Read(Full("trips/new.JPG")), "new") << "full paths, names without case";

    // Only a missing last name is created, and only for writing; a missing folder on the way, a
    // ".." step or reading a missing file all report not found with the full path, while a folder
    // or the root as a stream is access denied.
    const struct {
        QString path;
        TStreamMode mode;
        QString error;
    } cases[] = {
        {"Trips/Other.jpg", smRead, "EFOpenError: Unable to find \"" + Full("Trips/Other.jpg") + "\" to open."},
        {"Trips/Sub/New.jpg", smRead, "EFOpenError: Unable to find \"" + Full("Trips/Sub/New.jpg") + "\" to open."},
        {"Trips/Sub/New.jpg", smWrite, "EFOpenError: Unable to find \"" + Full("Trips/Sub/New.jpg") + "\" to open."},
        {"Trips/..", smWrite, "EFOpenError: Unable to find \"" + Full("Trips/..") + "\" to open."},
        {"Trips", smRead, "EFOpenError: Access Denied"},
        {"", smRead, "EFOpenError: Access Denied"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorOf([&] { drive->OpenStream(c.path, c.mode); }), c.error) << c.path.toStdString();
    // None of the refused opens left anything behind in Trips.
    EXPECT_EQ(Names(Item("Trips").get()), QStringList{"New.jpg"});
}

TEST_F(CFileSystemTest, FindingReportsThePathThatIsNotThere)
{
    Write(root.get(), QStringLiteral("a.jpg"), "a");
    root->CreateFolder(QStringLiteral("Trips"));
    // A missing name, a step through a file, and "." or ".." steps all fail with the full path;
    // the lookup resolves no relative steps.
    for (const QString &p : {QStringLiteral("Nope"), QStringLiteral("a.jpg/x"), QStringLiteral("Trips/../a.jpg"),
                             QStringLiteral("./a.jpg")})
        EXPECT_EQ(ErrorOf([&] { drive->FindItem(p); }),
                  QStringLiteral("EFSysInvalidPath: Invalid Path Name \"%1\"").arg(Full(p)));
    // Asking a file for a child throws instead of returning nothing.
    EXPECT_EQ(ErrorOf([&] { Item("a.jpg")->FindChild("x"); }),
              QStringLiteral("EFSysInvalidPath: \"a.jpg\" is not a foloder."));
    // Lookup ignores case, but the item keeps its stored spelling.
    EXPECT_EQ(Item("TRIPS")->GetPath(), Full("Trips"));
    // Unlike FindItem, FindChild on a folder returns null for a missing name instead of throwing.
    EXPECT_FALSE(root->FindChild(QStringLiteral("missing")));
}

// ---------------------------------------------------------------- delete

TEST_F(CFileSystemTest, DeletingAFolderFreesItsWholeSubtreeForReuse)
{
    TIntf<IFSItem> trips = root->CreateFolder(QStringLiteral("Trips"));
    Write(trips.get(), QStringLiteral("a.jpg"), Pattern(5000, 1));
    TIntf<IFSItem> sub = trips->CreateFolder(QStringLiteral("Sub"));
    Write(sub.get(), QStringLiteral("b.jpg"), Pattern(3000, 2));
    Write(sub->CreateFolder(QStringLiteral("Deeper")).get(), QStringLiteral("c.jpg"), Pattern(2000, 3));
    // Container size with the whole subtree in place.
    const qint32 blocks = drive->Disk().BlockCount();

    // The root refuses deletion whatever the flag.
    EXPECT_EQ(ErrorOf([&] { root->Delete(false); }),
              QStringLiteral("EFSysDeleteError: Unable to delete root folder of \"Private\""));
    trips->Delete(true); // no recycle bin inside a drive: gone for good
    EXPECT_TRUE(Names(root.get()).isEmpty());
    // Items inside the deleted subtree are detached, not just the folder itself.
    EXPECT_FALSE(sub->GetParent()) << "the subtree was detached";
    // Every block but the header, the root directory and the hidden folder
    // with the drive's content tags.
    EXPECT_EQ(FreeBlocks(), blocks - 4) << "every block of the subtree";
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();

    // Filling exactly the freed space, at kBlockDataSize content bytes per block, leaves the block
    // count unchanged only if every freed block is found and used again.
    Write(root.get(), QStringLiteral("big.jpg"), Pattern(qint64(blocks - 4) * kBlockDataSize, 4));
    EXPECT_EQ(drive->Disk().BlockCount(), blocks) << "the freed blocks were used again";
    Reopen();
    EXPECT_EQ(Read("big.jpg"), Pattern(qint64(blocks - 4) * kBlockDataSize, 4));
}

TEST_F(CFileSystemTest, DeleteItemsGoesOnPastErrorsAndEmptiesTheList)
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        Write(root.get(), QString::fromLatin1(name), name);
    // A relative path, a missing name, a full path in another case, and the empty path naming the
    // root.
    QStringList paths{QStringLiteral("a.jpg"), QStringLiteral("missing.jpg"), Full("B.JPG"), QString()};
    // The missing item and the root do not stop the others, and the list comes back empty.
    drive->DeleteItems(paths, true);
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(Names(root.get()), QStringList{"c.jpg"}) << "the root (empty path) is never deleted";
}

// ---------------------------------------------------------------- items

TEST_F(CFileSystemTest, AttributesFollowKindExtensionAndReadOnlyFlag)
{
    TIntf<IFSItem> trips = root->CreateFolder(QStringLiteral("Trips"));
    TIntf<IFSItem> sub = trips->CreateFolder(QStringLiteral("Sub"));
    Write(root.get(), QStringLiteral("a.JPG"), "a");
    Write(root.get(), QStringLiteral("notes.txt"), "n");
    Write(root.get(), QStringLiteral("locked.png"), "l");
    TIntf<IFSItem> locked = Item("locked.png");
    C(locked)->Entry()->Flags |= kEntryReadOnly; // this program never sets it; another might have
    // Writes the changed entry back through the parent folder so the flag survives the reopen.
    C(root)->UpdateEntry(*C(locked)->Entry());
    Reopen();

    // The four rights every item but the root carries.
    const quint16 rights = faCanCopy | faCanDelete | faCanMove | faCanRename;
    const struct {
        QString path;
        quint16 attributes;
    } cases[] = {
        {"", faStealth | faFolder | faHasSubfolders},
        {"Trips", faStealth | rights | faFolder | faHasSubfolders},
        {"Trips/Sub", faStealth | rights | faFolder},
        {"a.JPG", faStealth | rights | faFile | faImage},
        {"notes.txt", faStealth | rights | faFile},
        {"locked.png", faStealth | rights | faFile | faImage | faReadOnly},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Item(c.path)->GetAttributes(0xFFFF), c.attributes) << c.path.toStdString();
        // Only the requested bits come back, so the mask keeps faFile alone.
        EXPECT_EQ(Item(c.path)->GetAttributes(faFile | faDisk), c.attributes & faFile) << "masked";
    }
}

TEST_F(CFileSystemTest, IdentifiersNameEntryRecordsAndSortFoldersFirst)
{
    TIntf<IFSItem> zoo = root->CreateFolder(QStringLiteral("zoo"));
    Write(root.get(), QStringLiteral("apple.jpg"), "a");
    Write(root.get(), QStringLiteral("Banana.jpg"), "b");
    TIntf<IFSItem> apple = Item("apple.jpg");
    TIntf<IFSItem> banana = Item("Banana.jpg");

    // From the expectations below: the first two bytes give one element's length and the last two
    // end the list.
    const QByteArrayView id = apple->GetIdList().Bytes();
    ASSERT_EQ(id.size(), 8);
    EXPECT_EQ(id.first(2), QByteArrayView("\x06\x00", 2)) << "one 6-byte element";
    EXPECT_EQ(id.last(2), QByteArrayView("\x00\x00", 2));
    EXPECT_EQ(apple->GetIdList().Count(), 1);
    EXPECT_TRUE(apple->GetIdList().EqualsStart(apple->GetIdList()));
    EXPECT_FALSE(apple->GetIdList().EqualsStart(banana->GetIdList()));
    EXPECT_EQ(apple->GetIdList().Compare(apple->GetIdList()), 0);
    // apple sorts before Banana only because case is ignored; compared with case, the upper-case B
    // would sort first.
    EXPECT_LT(apple->GetIdList().Compare(banana->GetIdList()), 0) << "names without case";
    // zoo comes before apple despite its name because folders sort first.
    EXPECT_LT(zoo->GetIdList().Compare(apple->GetIdList()), 0) << "folders first";
    EXPECT_GT(banana->GetIdList().Compare(zoo->GetIdList()), 0);
    EXPECT_EQ(apple->GetIdList().DisplayName(kIdNameInFolder), QStringLiteral("apple.jpg"));
    EXPECT_EQ(apple->GetIdList().Path(), Full("apple.jpg"));
}

TEST_F(CFileSystemTest, ItemsKeepTheirRecordsWhileTheDirectoryGrows)
{
    Write(root.get(), QStringLiteral("first.jpg"), "1");
    TIntf<IFSItem> first = Item("first.jpg");
    // Raw pointer into the folder's records, held across the growth below.
    TCompoundEntry *entry = C(first)->Entry();
    // Stays open while two hundred more entries are added.
    TStreamPtr open = first->OpenStream(smReadWrite);
    for (int i = 0; i < 200; ++i) // about 57 KB of directory, many blocks
        Write(root.get(), QStringLiteral("f%1.jpg").arg(i), QByteArray::number(i));
    // The records did not move as the directory grew, so the item and the open stream still point
    // at the live record.
    EXPECT_EQ(C(first)->Entry(), entry);
    EXPECT_EQ(&C(root)->Folder()->FindRecord(QStringLiteral("first.jpg"))->Entry, entry);
    open->Seek(0, TSeekOrigin::End);
    open->WriteBuffer("23", 2); // touches the record behind the stream
    open.reset();
    // The original byte plus the two appended make 3.
    EXPECT_EQ(first->GetSize(), 3);
    Reopen();
    EXPECT_EQ(Read("first.jpg"), "123");
    EXPECT_EQ(Read("f199.jpg"), "199");
    EXPECT_EQ(Names(root.get()).size(), 201);
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
}

TEST_F(CFileSystemTest, AFileEntryOnDiskFollowsCommitAndEveryShrinkAtOnce)
{
    // The entry as the container holds it, read past the records in memory.
    auto sizeOnDisk = [&](const QString &name) {
        // Reads the root directory straight off the disk, so it sees entry sizes as stored rather
        // than as the items' records show them.
        TCompoundStream dir(TIntf<ICompoundDisk>(&drive->Disk()), smRead, &drive->Disk().RootEntry());
        for (const TCompoundEntry &e : ReadDirectory(dir, drive->Disk().RootEntry().Size))
            if (EntryInUse(e) && EntryName(e) == name)
                return qint64(e.Size);
        return qint64(-1);
    };
    Write(root.get(), QStringLiteral("a.jpg"), QByteArray());
    EXPECT_EQ(sizeOnDisk("a.jpg"), 0);
    TStreamPtr s = Item("a.jpg")->OpenStream(smReadWrite);
    s->WriteBuffer(Pattern(5000, 1).constData(), 5000);
    // The stream updates the record in memory at once, before anything reaches the disk.
    EXPECT_EQ(Item("a.jpg")->GetSize(), 5000) << "the record in memory is current";
    s->Commit();
    // Commit writes the new size into the stored entry.
    EXPECT_EQ(sizeOnDisk("a.jpg"), 5000);
    s->SetSize(100); // frees blocks: the entry may not claim them a moment longer
    EXPECT_EQ(sizeOnDisk("a.jpg"), 100);
    s->Seek(0, TSeekOrigin::End);
    s->WriteBuffer("xy", 2);
    s.reset();
    // Dropping the stream stored the final 100 + 2 bytes.
    EXPECT_EQ(sizeOnDisk("a.jpg"), 102) << "a stream written to the end leaves its entry behind it";
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
}

TEST_F(CFileSystemTest, LoadingAgainKeepsTheItemsAndTellsOnlyWhatIsNew)
{
    Write(root.get(), QStringLiteral("a.jpg"), "a");
    root->CreateFolder(QStringLiteral("Trips"));
    Reopen();
    root->LoadFiles();
    root->LoadFolders();
    // Item pointers from the first load, checked again after the reload.
    IFSItem *a = root->GetFiles()->Item(0);
    IFSItem *trips = root->GetFolders()->Item(0);
    std::vector<int> events;
    // The fixture itself is the listener key, used again to remove it.
    root->AddListener(this, [&](quint8 e, IFSItem *) { events.push_back(e); });
    Write(root.get(), QStringLiteral("b.jpg"), "b");
    // Reloading keeps the existing items and raises feFileAdded once, for b.jpg only; a.jpg and
    // Trips raise nothing.
    root->ReloadFiles();
    root->ReloadFolders();
    root->RemoveListener(this);
    EXPECT_EQ(events, std::vector<int>{feFileAdded});
    EXPECT_EQ(root->GetFiles()->Item(0), a);
    EXPECT_EQ(root->GetFolders()->Item(0), trips);
    EXPECT_EQ(Names(root.get()), (QStringList{"Trips/", "a.jpg", "b.jpg"}));
}

// ---------------------------------------------------------------- with the disk

TEST_F(CFileSystemTest, CopiesAndMovesBetweenTheDiskAndTheDriveLikeAnyFileSystem)
{
    // Turns confirmations off so copy, move, rename and delete run without asking; the scripted UI
    // then records no questions.
    for (int option : {gpConfirmFileCopy, gpConfirmFileMove, gpConfirmFileRename, gpConfirmFileDeletions})
        Preferences().General->SetOption(option, false);
    TScriptedFileOpUI ui;
    // Set up for the disk side of the copies; Destroy at the end takes it down.
    TNSFileSystem::Create();
    const QString src = home.Path() + QStringLiteral("/src");
    home.WriteFile(QStringLiteral("src/one.jpg"), Pattern(70000, 1));
    home.WriteFile(QStringLiteral("src/sub/two.png"), Pattern(1500, 2));
    home.WriteFile(QStringLiteral("src/sub/empty.gif"), QByteArray());

    // CopyFiles takes matching source and target lists; after the copy the target list still names
    // the copied folder.
    QStringList from{src}, to{Full("src")};
    registry->CopyFiles(from, to);
    EXPECT_EQ(to, QStringList{Full("src")});
    EXPECT_EQ(Read("src/one.jpg"), Pattern(70000, 1));
    EXPECT_EQ(Read("src/sub/two.png"), Pattern(1500, 2));
    // An empty file is copied as an entry of size 0.
    EXPECT_EQ(Item("src/sub/empty.gif")->GetSize(), 0);

    QDir().mkpath(home.Path() + QStringLiteral("/out"));
    from = {Full("src")};
    to = {home.Path() + QStringLiteral("/out/src")};
    registry->CopyFiles(from, to);
    EXPECT_EQ(TTestHome::ReadFile(home.Path() + QStringLiteral("/out/src/one.jpg")), Pattern(70000, 1));
    EXPECT_EQ(TTestHome::ReadFile(home.Path() + QStringLiteral("/out/src/sub/two.png")), Pattern(1500, 2));
    // The empty file arrives on the disk as well.
    EXPECT_TRUE(QFileInfo::exists(home.Path() + QStringLiteral("/out/src/sub/empty.gif")));

    root->CreateFolder(QStringLiteral("Trips"));
    from = {Full("src/one.jpg")};
    to = {Full("Trips/one.jpg")};
    // A move inside the drive between its own folders.
    registry->MoveFiles(from, to);
    EXPECT_EQ(Read("Trips/one.jpg"), Pattern(70000, 1));
    // src keeps its sub folder but lost the moved one.jpg.
    EXPECT_EQ(Names(Item("src").get()), QStringList{"sub/"});
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
    EXPECT_TRUE(ui.Questions.empty());
    TNSFileSystem::Destroy();
}

TEST_F(CFileSystemTest, NamesReadFromAContainerAreCheckedBeforeTheyReachTheDisk)
{
    // Another program may have stored a name this one refuses.
    root.reset();
    registry->Unmount(drive.get());
    {
        // Writes straight into the container, past the drive's name checks, to plant a name with a
        // colon.
        TIntf<TCompoundDisk> disk = OpenDisk(path);
        TTestFolder::Root(disk)->AddFile(QStringLiteral("bad:name.jpg"), "x");
        disk->Close();
    }
    drive = TCFileSystem::Open(path, QStringLiteral("pw"));
    root = drive->GetRoot();
    EXPECT_EQ(Names(root.get()), QStringList{"bad:name.jpg"}) << "listed, so it can be renamed or deleted";

    TNSFileSystem::Create();
    const QString out = home.Path() + QStringLiteral("/out");
    QDir().mkpath(out);
    TIntf<IFSItem> folder = registry->FindItem(out);
    // Copying to the disk refuses the name before creating anything there.
    EXPECT_EQ(ErrorOf([&] { Item("bad:name.jpg")->CopyTo(folder.get(), QString()); }),
              QStringLiteral("EFSysCopyError: Invalid File Name \"bad:name.jpg\""));
    EXPECT_TRUE(QDir(out).isEmpty());
    // Renaming through the drive is the way out, after which the copy goes through.
    Item("bad:name.jpg")->Rename(QStringLiteral("good.jpg"));
    Item("good.jpg")->CopyTo(folder.get(), QString());
    EXPECT_EQ(TTestHome::ReadFile(out + QStringLiteral("/good.jpg")), "x");
    TNSFileSystem::Destroy();
}

// ---------------------------------------------------------------- closing

TEST_F(CFileSystemTest, ClosingDetachesTheTreeAndLetsGoOfTheContainer)
{
    Write(root.get(), QStringLiteral("a.jpg"), Pattern(5000, 1));
    TIntf<IFSItem> a = Item("a.jpg");
    // Left open across the unmount below.
    TStreamPtr reading = a->OpenStream(smRead);
    std::vector<int> heard;
    registry->AddListener(this, [&](quint8 e, IFSItem *) { heard.push_back(e); });
    root.reset();
    registry->Unmount(drive.get());
    registry->RemoveListener(this);

    // The registry listener hears exactly one mount event and one unmount event.
    EXPECT_EQ(heard, (std::vector<int>{meMounted, meUnmounted}));
    EXPECT_TRUE(drive->Closed());
    EXPECT_FALSE(drive->GetRoot());
    EXPECT_FALSE(a->GetParent());
    // The detached item still reports the size it had.
    EXPECT_EQ(a->GetSize(), 5000) << "a detached item keeps what it showed";
    EXPECT_EQ(ErrorOf([&] { a->OpenStream(smRead); }).section(':', 0, 0), QStringLiteral("EFSysInvalidPath"));
    char buf[16];
    // Reading from the stream left open fails with a file-system error once the drive is closed.
    EXPECT_EQ(ErrorOf([&] { reading->Seek(1100, TSeekOrigin::Beginning); reading->Read(buf, 16); }).section(':', 0, 0),
              QStringLiteral("EFSysError")) << "a stream left open reads nothing after close";
    drive->Close(); // twice is harmless
    // The header's open flag is cleared on close, so the container opens again at once.
    EXPECT_EQ(ReadHeader(path).OpenFlag, 0);

    // The lock is gone: the container opens again at once.
    drive = TCFileSystem::Open(path, QStringLiteral("pw"));
    EXPECT_EQ(Read("a.jpg"), Pattern(5000, 1));
}

TEST(CFileSystem, OpeningFailuresLeaveNothingMountedAndTheFileAsItWas)
{
    TTestHome home;
    TFileSystemUse registry;
    const QString path = home.Path() + QStringLiteral("/P.spf");
    // false creates the container without mounting it.
    TIntf<TCFileSystem> drive = TCFileSystem::Create(path, QStringLiteral("pw"), false, kCheapKdf);
    EXPECT_FALSE(registry->First()) << "not mounted when not asked to";
    // The container is still open from Create, so a second open is refused.
    EXPECT_EQ(ErrorOf([&] { TCFileSystem::Open(path, QStringLiteral("pw")); }),
              QStringLiteral("EFOpenError: Unable to Open %1: another program is using it.").arg(path))
        << "one container, one drive";
    EXPECT_EQ(ErrorOf([&] { TCFileSystem::Create(path, QStringLiteral("pw"), true, kCheapKdf); }).section(':', 0, 0),
              QStringLiteral("EFCreateError")) << "never a new drive over an open one";
    drive->Close();
    // Snapshot of the closed file, compared after the failed opens.
    const QByteArray before = ReadAll(path);
    // The password is matched with case, so PW is refused.
    EXPECT_EQ(ErrorOf([&] { TCFileSystem::Open(path, QStringLiteral("PW")); }),
              QStringLiteral("EFSysInvalidPassword: Invalid Password."));
    EXPECT_EQ(ErrorOf([&] { TCFileSystem::Open(path + "x", QStringLiteral("pw")); }),
              QStringLiteral("EFOpenError: Unable to Open") + path + "x");
    EXPECT_FALSE(registry->First());
    // Failed opens left the file byte for byte as it was.
    EXPECT_EQ(ReadAll(path), before);
}
