/*
 * Tests that metadata for pictures inside a stealth drive goes to a per-drive TPrivateMetaStore
 * instead of the shared MetaManager cache. It also checks that this metadata survives closing and
 * reopening the drive, stays hidden from listings and paths, and behaves sensibly when the drive
 * closes, when a record is damaged, or when the picture is rewritten. SetUp initialises imaging,
 * creates the meta manager and the native file system, creates a container with password "pw", and
 * stores a 64x48 BMP in it as Beach.bmp together with its key. TearDown releases the item,
 * unmounts the drive if it is still open, and then destroys the native file system and the meta
 * manager. Records are made through RecordOf, which looks up the store through MetaStoreForItem.
 */
#include "filesys/FSErrors.h"
#include "stealth/PrivateMeta.h"

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "pictures/MetaManager.h"
#include "pictures/QvMeta.h"
#include "base/FileNames.h"
#include "stealth/CFSItem.h"
#include "stealth/CFileSystem.h"
#include "stealth/ContainerCheck.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/stealth/StealthTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

// Metadata of pictures inside a stealth drive: kept in the drive's hidden
// folder, never in the shared cache, invisible to listings and typed paths.
namespace {

using namespace StealthTest;

// Both lists are reloaded first, so the result reflects the drive as it is now. Folders come
// first, each with a trailing "/", then files.
QStringList Names(IFSItem *folder)
{
    folder->ReloadFolders();
    folder->ReloadFiles();
    QStringList out;
    for (int i = 0; i < folder->GetFolders()->Count(); ++i)
        out << folder->GetFolders()->At(i).name + QLatin1Char('/');
    for (int i = 0; i < folder->GetFiles()->Count(); ++i)
        out << folder->GetFiles()->At(i).name;
    return out;
}

// Returns the class name of a thrown Exception, so tests can compare error kinds as strings.
// Exceptions of other types are not caught here.
QString ErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return QString::fromLatin1(e.ClassName());
    }
    return QStringLiteral("<no error>");
}

class PrivateMetaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ImgInit());
        CreateMetaManager(home.DataDir());
        TNSFileSystem::Create();
        path = home.Path() + QStringLiteral("/Private.spf");
        drive = TCFileSystem::Create(path, QStringLiteral("pw"), true, kCheapKdf);
        picture = fixtures::Encode(fixtures::Quadrants(64, 48), "BMP3",
                                   [](Magick::Image &i) { i.type(MagickLib::TrueColorType); });
        key = MetaKeyOf(picture);
        item = Put(drive, QStringLiteral("Beach.bmp"), picture);
    }
    void TearDown() override
    {
        // The item reference is dropped before the drive is unmounted, and tests that already
        // closed the drive are skipped.
        item.reset();
        if (drive && !drive->Closed())
            registry->Unmount(drive.get());
        TNSFileSystem::Destroy();
        FreeMetaManager();
    }

    static TIntf<IFSItem> Put(const TIntf<TCFileSystem> &fs, const QString &name, const QByteArray &content)
    {
        {
            TStreamPtr s = fs->GetRoot()->CreateFile(name);
            s->WriteBuffer(content.constData(), content.size());
            s->Commit();
        }
        return fs->FindItem(name);
    }
    QStringList SharedFiles() const
    {
        // Hidden files are included, so any file written to the shared cache folder makes this
        // list non-empty.
        return QDir(home.DataDir() + QStringLiteral("/Data")).entryList(QDir::Files | QDir::Hidden);
    }
    QStringList Findings()
    {
        QStringList out;
        for (const TCheckFinding &f : CheckContainer(drive->Disk()))
            out << f.Text;
        return out;
    }
    // Always uses the fixture's key. The disk and second-drive copies hold the same bytes, so the
    // same key applies to them.
    TIntf<TQvMeta> RecordOf(IFSItem *of)
    {
        return TIntf<TQvMeta>(new TQvMeta(MetaStoreForItem(of), key.Crc, key.Length));
    }

    TTestHome home;
    TFileSystemUse registry;
    QString path;
    TIntf<TCFileSystem> drive;
    QByteArray picture;
    TQvMetaKey key;
    TIntf<IFSItem> item;
};

} // namespace

TEST_F(PrivateMetaTest, APicturesRecordLandsInsideItsDriveAndNothingInTheSharedCache)
{
    TIntf<IMetaStore> store = MetaStoreForItem(item.get());
    auto *priv = dynamic_cast<TPrivateMetaStore *>(store.get());
    ASSERT_NE(priv, nullptr);
    // The drive's root and its picture both lead to the same store object, so a drive has only one
    // store.
    EXPECT_EQ(MetaStoreForItem(drive->GetRoot().get()).get(), store.get()) << "one store per drive";
    EXPECT_TRUE(priv->IsOpen());
    EXPECT_EQ(priv->StoreName(), drive->DriveName());

    TIntf<TQvMeta> meta = RecordOf(item.get());
    TKeywordSet keywords;
    keywords.Set(42);
    meta->SetInfo(keywords, QStringLiteral("Secret beach at dawn"), {}, {});
    meta->MakeThumbnail(item.get(), picture, 32, 32, isFit);
    // After a description and a thumbnail are saved, the store holds exactly one file, named after
    // the picture's key.
    EXPECT_EQ(priv->FileNames(), QStringList{CacheFileName(key.Crc, key.Length)});
    EXPECT_TRUE(priv->IsAlive(key.Crc, key.Length));
    EXPECT_TRUE(SharedFiles().isEmpty());
    // Compacting the shared cache removes nothing from the drive's store, as the file count
    // checked next shows.
    EXPECT_EQ(MetaManager()->Compact(), 0) << "the shared cache never reaches into a drive";
    EXPECT_EQ(priv->FileNames().size(), 1);

    // Encrypted like everything in the container.
    EXPECT_FALSE(ReadAll(path).contains("Secret beach"));
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();

    // Back after the drive is closed and opened again.
    const QByteArray thumbnail = meta->ThumbnailDib();
    // All references into the drive are released before it is unmounted; the reopened drive comes
    // with a new store object.
    meta.reset();
    item.reset();
    registry->Unmount(drive.get());
    drive = TCFileSystem::Open(path, QStringLiteral("pw"));
    item = drive->FindItem(QStringLiteral("Beach.bmp"));
    TIntf<TQvMeta> again = RecordOf(item.get());
    EXPECT_NE(again->Store(), priv);
    EXPECT_EQ(again->GetDescription(), QStringLiteral("Secret beach at dawn"));
    EXPECT_EQ(again->GetKeywords(), keywords);
    EXPECT_EQ(again->GetWidth(), 64);
    EXPECT_EQ(again->GetThumbWidth(), 32);
    // The thumbnail is read only after LockThumbnail and must match the bytes taken before the
    // drive closed.
    again->LockThumbnail();
    EXPECT_EQ(again->ThumbnailDib(), thumbnail);
    EXPECT_TRUE(SharedFiles().isEmpty());
}

TEST_F(PrivateMetaTest, TheHiddenFolderIsNeitherListedNorReachedByAnyPath)
{
    TIntf<TQvMeta> meta = RecordOf(item.get());
    meta->SetInfo({}, QStringLiteral("x"), {}, {});
    TIntf<IFSItem> root = drive->GetRoot();
    const QString hidden = PrivateMetaFolderName();
    const QString inside = hidden + QLatin1Char('/') + CacheFileName(key.Crc, key.Length);

    EXPECT_EQ(Names(root.get()), QStringList{"Beach.bmp"});
    // The hidden folder does not count as a subfolder, so the root shows no expander while it is
    // the only folder.
    EXPECT_EQ(root->GetAttributes(faHasSubfolders), 0) << "nothing to expand";
    EXPECT_FALSE(root->FindChild(hidden));
    // Lookups miss the hidden name in either case.
    EXPECT_FALSE(root->FindChild(hidden.toUpper()));
    // Typed paths to the folder or into it fail as invalid, both through the drive and through the
    // registry's full path. Opening its files fails as an open error.
    EXPECT_EQ(ErrorOf([&] { drive->FindItem(hidden); }), QStringLiteral("EFSysInvalidPath"));
    EXPECT_EQ(ErrorOf([&] { drive->FindItem(inside); }), QStringLiteral("EFSysInvalidPath"));
    EXPECT_EQ(ErrorOf([&] { registry->FindItem(drive->FullPath(inside)); }), QStringLiteral("EFSysInvalidPath"));
    EXPECT_EQ(ErrorOf([&] { drive->OpenStream(inside, smRead); }), QStringLiteral("EFOpenError"));
    EXPECT_EQ(ErrorOf([&] { drive->OpenStream(inside, smWrite); }), QStringLiteral("EFOpenError"));
    // Its name is one no user can give.
    EXPECT_FALSE(IsValidFileName(hidden));
    EXPECT_EQ(ErrorOf([&] { drive->OpenStream(hidden, smWrite); }), QStringLiteral("EFSysInvalidPath"));
    EXPECT_EQ(ErrorOf([&] { root->CreateFolder(hidden); }), QStringLiteral("EFSysInvalidPath"));
    // Renaming a user file to the hidden name is refused with a rename error.
    EXPECT_EQ(ErrorOf([&] { item->Rename(hidden); }), QStringLiteral("EFSysRenameError"));

    // A user folder still makes the root expandable, and the record stays put.
    root->CreateFolder(QStringLiteral("Trips"));
    EXPECT_EQ(root->GetAttributes(faHasSubfolders), faHasSubfolders);
    // Listing order is folders first, then files.
    EXPECT_EQ(Names(root.get()), (QStringList{"Trips/", "Beach.bmp"}));
    EXPECT_TRUE(Findings().isEmpty());
}

TEST_F(PrivateMetaTest, AByteIdenticalPictureOnTheDiskGetsASeparateRecord)
{
    const QString diskPath = home.WriteFile(QStringLiteral("pics/Beach.bmp"), picture);
    TIntf<IFSItem> diskItem = registry->FindItem(diskPath);
    // A picture outside any drive maps to the shared MetaManager itself.
    EXPECT_EQ(MetaStoreForItem(diskItem.get()).get(), static_cast<IMetaStore *>(MetaManager()));

    TQvMetaList list(32, 32);
    TIntf<TQvMeta> inDrive = RecordOf(item.get());
    inDrive->SetInfo({}, QStringLiteral("private words"), {}, {});
    list.Insert(inDrive.get());
    // Records are told apart by store as well as by key. A lookup by key alone, or by key with the
    // shared store, misses the drive's record even though the key is the same.
    EXPECT_FALSE(list.Find(key.Crc, key.Length)) << "the shared cache's key is another key";
    EXPECT_FALSE(list.Find(MetaStoreForItem(diskItem.get()).get(), key.Crc, key.Length));

    TIntf<TQvMeta> onDisk = RecordOf(diskItem.get());
    EXPECT_EQ(onDisk->GetDescription(), QString());
    list.Insert(onDisk.get());
    // The disk record and the drive record sit side by side in the list.
    EXPECT_EQ(list.Count(), 2);
    onDisk->SetInfo({}, QStringLiteral("public words"), {}, {});
    EXPECT_EQ(inDrive->GetDescription(), QStringLiteral("private words"));
    // Saving the disk record creates exactly one shared cache file, with the same file name the
    // drive uses, yet none of the drive's text ends up in it.
    EXPECT_EQ(SharedFiles(), QStringList{CacheFileName(key.Crc, key.Length)});
    EXPECT_FALSE(TTestHome::ReadFile(MetaManager()->CacheFilePath(key.Crc, key.Length)).contains("private"));

    // A second drive with the same picture keeps its own record too.
    TIntf<TCFileSystem> other = TCFileSystem::Create(home.Path() + QStringLiteral("/Other.spf"),
                                                     QStringLiteral("pw"), true, kCheapKdf);
    TIntf<IFSItem> otherItem = Put(other, QStringLiteral("Copy.bmp"), picture);
    TIntf<TQvMeta> inOther = RecordOf(otherItem.get());
    EXPECT_NE(inOther->Store(), inDrive->Store());
    EXPECT_EQ(inOther->GetDescription(), QString());
    // The item is released before the second drive is unmounted, as with the fixture's drive.
    otherItem.reset();
    registry->Unmount(other.get());
}

TEST_F(PrivateMetaTest, AClosedDrivesRecordsStopSavingCleanly)
{
    TIntf<TQvMeta> meta = RecordOf(item.get());
    meta->SetInfo({}, QStringLiteral("before"), {}, {});
    // The store is held past the unmount, so calls on a closed store can be checked.
    TIntf<IMetaStore> store(meta->Store());
    registry->Unmount(drive.get());
    ASSERT_TRUE(drive->Closed());

    EXPECT_FALSE(store->IsOpen());
    // Once the drive is closed, saving info or a thumbnail throws EFOpenError, and the failed
    // thumbnail leaves ThumbnailFailed set.
    EXPECT_THROW(meta->SetInfo({}, QStringLiteral("after"), {}, {}), EFOpenError);
    EXPECT_THROW(meta->MakeThumbnail(item.get(), picture, 16, 16, isFit), EFOpenError);
    EXPECT_TRUE(meta->ThumbnailFailed());
    EXPECT_EQ(ErrorOf([&] { store->OpenCacheFile(key.Crc, key.Length, cfmRead); }), QStringLiteral("EFOpenError"));
    // A record made now starts empty, without an error.
    TIntf<TQvMeta> late(new TQvMeta(store, key.Crc, key.Length));
    EXPECT_EQ(late->GetDescription(), QString());
    // The drive's items no longer lead to any store, least of all the shared one.
    EXPECT_FALSE(TPrivateMetaStore::ForDrive(drive.get()));
    EXPECT_FALSE(MetaStoreForItem(item.get()));
    EXPECT_TRUE(SharedFiles().isEmpty());
}

TEST_F(PrivateMetaTest, ADamagedRecordInsideTheDriveIsReadAsNoneAndMadeAgain)
{
    // No record yet: missing, not unreadable, so the record saves.
    TIntf<TQvMeta> fresh = RecordOf(item.get());
    // A record not yet written reports no read failure and can be saved.
    EXPECT_EQ(fresh->ReadFailure(), QString());
    fresh->SetInfo({}, QStringLiteral("Secret"), {}, {});
    fresh->MakeThumbnail(item.get(), picture, 32, 32, isFit);
    fresh.reset();

    // The same record with a page count no picture has.
    TIntf<IMetaStore> store = MetaStoreForItem(item.get());
    QByteArray bytes;
    {
        // Reads the whole saved record into memory.
        TStreamPtr s = store->OpenCacheFile(key.Crc, key.Length, cfmRead);
        bytes.resize(qsizetype(s->Size()));
        s->ReadBuffer(bytes.data(), bytes.size());
    }
    // Makes sure the four bytes written at offset 832 lie inside the record.
    ASSERT_GT(bytes.size(), 844);
    // Stores the largest qint32, little-endian, at offset 832, which the comment above calls the
    // page count.
    qToLittleEndian<qint32>(2147483647, bytes.data() + 832);
    {
        // Writes the altered bytes back over the record with cfmCreate and commits them.
        TStreamPtr s = store->OpenCacheFile(key.Crc, key.Length, cfmCreate);
        s->WriteBuffer(bytes.constData(), bytes.size());
        s->Commit();
    }
    TIntf<TQvMeta> damaged = RecordOf(item.get());
    // The damaged record reads as empty, with no description, page count 0 and thumbnail width 0,
    // and it still reports no read failure.
    EXPECT_EQ(damaged->GetDescription(), QString());
    EXPECT_EQ(damaged->GetPageCount(), 0);
    EXPECT_EQ(damaged->GetThumbWidth(), 0) << "so the loader makes it again";
    EXPECT_EQ(damaged->ReadFailure(), QString());
    // Making the thumbnail again rewrites the record, so a fresh read shows one page and a width
    // of 32.
    damaged->MakeThumbnail(item.get(), picture, 32, 32, isFit);
    damaged.reset();
    TIntf<TQvMeta> remade = RecordOf(item.get());
    EXPECT_EQ(remade->GetPageCount(), 1);
    EXPECT_EQ(remade->GetThumbWidth(), 32);
    EXPECT_TRUE(SharedFiles().isEmpty());
}

TEST_F(PrivateMetaTest, RewritingAPictureInsideTheDriveMovesItsRecordToTheNewContent)
{
    TIntf<TQvMeta> meta = RecordOf(item.get());
    TKeywordSet keywords;
    keywords.Set(3);
    meta->SetInfo(keywords, QStringLiteral("follows the picture"), {}, {});
    meta->MakeThumbnail(item.get(), picture, 32, 32, isFit);
    // The item holds the record, which is what lets a later rewrite of the picture move it.
    item->SetMeta(TIntf<IQvMeta>(meta.get()));

    const QByteArray edited = fixtures::Encode(fixtures::Quadrants(48, 64), "BMP3",
                                               [](Magick::Image &i) { i.type(MagickLib::TrueColorType); });
    // Key of the rewritten content, a 48x64 picture, which the moved record must carry.
    const TQvMetaKey newKey = MetaKeyOf(edited);
    {
        // Not finished: the picture and its record stay as they were.
        TStreamPtr s = drive->OpenStream(QStringLiteral("Beach.bmp"), smWrite);
        s->WriteBuffer(edited.constData(), edited.size());
    }
    EXPECT_EQ(item->GetMeta().get(), static_cast<IQvMeta *>(meta.get()));
    {
        // With Commit, the item's record is replaced by one keyed to the new bytes. Description
        // and keywords carry over, while the thumbnail width is 0.
        TStreamPtr s = drive->OpenStream(QStringLiteral("Beach.bmp"), smWrite);
        s->WriteBuffer(edited.constData(), edited.size());
        s->Commit();
    }
    TIntf<IQvMeta> now = item->GetMeta();
    ASSERT_TRUE(now);
    EXPECT_NE(now.get(), static_cast<IQvMeta *>(meta.get()));
    EXPECT_EQ(now->GetKeyCrc(), newKey.Crc);
    EXPECT_EQ(now->GetKeySize(), newKey.Length);
    EXPECT_EQ(now->GetDescription(), QStringLiteral("follows the picture"));
    EXPECT_EQ(now->GetKeywords(), keywords);
    EXPECT_EQ(now->GetThumbWidth(), 0) << "made again by the next loader pass";
    auto *priv = dynamic_cast<TPrivateMetaStore *>(MetaStoreForItem(item.get()).get());
    ASSERT_NE(priv, nullptr);
    EXPECT_TRUE(priv->FileNames().contains(CacheFileName(newKey.Crc, newKey.Length)));
    EXPECT_TRUE(SharedFiles().isEmpty());
    EXPECT_TRUE(Findings().isEmpty());
    // Releases the item's hold on the record before TearDown unmounts the drive.
    item->SetMeta(nullptr);
}

TEST_F(PrivateMetaTest, RecordsWrittenOnAnotherThreadWhileTheRootIsListedStaySound)
{
    TIntf<IFSItem> root = drive->GetRoot();
    std::atomic<bool> done{false};
    // The loader writes 40 records, keys 0x1000+i with lengths 100+i, through the drive's store
    // while the main thread lists the root.
    std::thread loader([&] {
        TIntf<IMetaStore> store = MetaStoreForItem(item.get());
        for (int i = 0; i < 40; ++i) {
            TIntf<TQvMeta> meta(new TQvMeta(store, 0x1000 + i, 100 + i));
            meta->SetInfo({}, QStringLiteral("record %1").arg(i), {}, {});
        }
        done = true;
    });
    int listings = 0;
    // The root is listed at least five times and until the loader finishes; every listing must
    // show only Beach.bmp.
    while (!done || listings < 5) {
        EXPECT_EQ(Names(root.get()), QStringList{"Beach.bmp"});
        ++listings;
    }
    loader.join();
    auto *priv = dynamic_cast<TPrivateMetaStore *>(MetaStoreForItem(item.get()).get());
    ASSERT_NE(priv, nullptr);
    // The fixture's own record is never written in this test, so the store holds exactly the
    // loader's 40 files.
    EXPECT_EQ(priv->FileNames().size(), 40);
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
    // The last record, key 0x1000+39 with length 139, reads back the text written on the other
    // thread.
    TIntf<TQvMeta> last(new TQvMeta(TIntf<IMetaStore>(priv), 0x1000 + 39, 139));
    EXPECT_EQ(last->GetDescription(), QStringLiteral("record 39"));
}

TEST_F(PrivateMetaTest, ALargeGifOfTheDriveIsDecodedInMemoryNeverCachedOnDisk)
{
    // Large enough that a picture of the disk would be read through a cache on disk.
    const QByteArray gif = fixtures::Encode(fixtures::AsPalette(fixtures::Quadrants(3000, 2000)), "GIF");
    TIntf<IFSItem> secret = Put(drive, QStringLiteral("Secret.gif"), gif);
    TIntf<TQvMeta> meta = RecordOf(secret.get());
    // Decode counters taken before and after show one whole decode in memory and no reduced
    // decode.
    const TImgDecodeCounts before = ImgDecodeCounts();
    meta->MakeThumbnail(secret.get(), gif, 96, 96, isFit);
    const TImgDecodeCounts after = ImgDecodeCounts();
    EXPECT_EQ(after.reduced, before.reduced);
    EXPECT_EQ(after.whole, before.whole + 1);
    EXPECT_EQ(meta->GetWidth(), 3000);
    EXPECT_EQ(meta->GetThumbWidth(), 96);
    // Fitting 3000x2000 into 96x96 keeps the 3:2 ratio: width 96 and height 96*2000/3000 = 64.
    EXPECT_EQ(meta->GetThumbHeight(), 64);
}
