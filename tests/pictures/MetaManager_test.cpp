/*
 * Checks the meta manager over its cache folder. It creates Data under the base folder, closing
 * group and other access on Data and on the base folder. It moves an old Cache folder into Data
 * and gives extensionless record files the .TCC ending. Cache files are named from a checksum and
 * a number, opened in read, create or read-write mode, and tracked in an alive list. Compact
 * deletes record files holding nothing worth keeping, sparing alive, open-for-writing and
 * too-short ones, and the manager from CreateMetaManager serves as the shared meta store until
 * FreeMetaManager.
 */
#include "filesys/FSErrors.h"
#include "pictures/MetaManager.h"

#include "filesys/NSFileStream.h"
#include "pictures/QvMeta.h"
#include "services/ErrorLog.h"
#include "tests/support/TestHome.h"
#include "tests/support/ErrorOf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

// The shared cache folder: its place, migration from older layouts, the
// three open modes, the alive list and compaction.
namespace {

// Files of a folder, hidden ones included, sorted by name so the lists compare in a fixed order.
QStringList FilesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return names;
}

// A record block with what the case asks for.
QByteArray RecordBytes(const std::function<void(TQvMetaBlock &)> &fill)
{
    // Value-initialised, so every field that fill leaves alone is zero; with no fill the block is
    // an empty record.
    TQvMetaBlock block{};
    if (fill)
        fill(block);
    return QByteArray(reinterpret_cast<const char *>(&block), sizeof block);
}

// Collects the status texts shown while it lives.
class TStatusLog {
public:
    // Sends each status text into texts; the destructor installs an empty handler again, so no
    // later test sees this one.
    TStatusLog()
    {
        SetStatusHandler([this](const QString &text, int) { texts << text; });
    }
    ~TStatusLog() { SetStatusHandler({}); }
    QStringList texts;
};

class MetaManagerTest : public ::testing::Test {
protected:
    QString Data() const { return home.DataDir() + QStringLiteral("/Data"); }
    // Writes bytes to a path, making its folders first, so files can be placed where the manager
    // will look.
    void Write(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    TTestHome home;
};

} // namespace

TEST_F(MetaManagerTest, TheCacheFolderIsDataInTheDataFolderMadePrivateWithItsParents)
{
    const QString base = home.Path() + QStringLiteral("/not/yet/there");
    TIntf<TMetaManager> manager(new TMetaManager(base));
    EXPECT_EQ(manager->CacheFolder(), base + QStringLiteral("/Data"));
    ASSERT_TRUE(QFileInfo(manager->CacheFolder()).isDir());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    // No group or other permission bit may remain on Data or on the base folder made for it.
    EXPECT_EQ(QFileInfo(manager->CacheFolder()).permissions() & others, 0);
    EXPECT_EQ(QFileInfo(base).permissions() & others, 0);
    // The checksum prints as eight upper-case hex digits and the second number in decimal, with
    // .TCC appended.
    EXPECT_EQ(manager->CacheFilePath(0x0000ABCD, 1000), base + QStringLiteral("/Data/0000ABCD-1000.TCC"));

    // An empty base cannot be created, and a plain file at base/Data gives an I/O error; both
    // reach the caller as exceptions from the constructor.
    EXPECT_EQ(ErrorOf([] { TIntf<TMetaManager> m(new TMetaManager(QString())); }),
              QStringLiteral("Exception: Unable to create directory"));
    // A file where the folder would go.
    Write(home.Path() + QStringLiteral("/plain/Data"), "x");
    EXPECT_TRUE(ErrorOf([&] { TIntf<TMetaManager> m(new TMetaManager(home.Path() + QStringLiteral("/plain"))); })
                    .startsWith(QStringLiteral("EInOutError: ")));
}

TEST_F(MetaManagerTest, AnOldCacheFolderBecomesDataAndNamesWithoutExtensionGetTcc)
{
    const QString old = home.DataDir() + QStringLiteral("/Cache");
    Write(old + QStringLiteral("/0000ABCD-1000"), RecordBytes({}));
    Write(old + QStringLiteral("/FFFFFFFF-5"), RecordBytes({}));
    Write(old + QStringLiteral("/0000ABCE-12.TCC"), RecordBytes({}));
    // notes.txt and short-1 lack the checksum-dash-number form, so they move with the folder but
    // keep their names.
    Write(old + QStringLiteral("/notes.txt"), "n");
    Write(old + QStringLiteral("/short-1"), "s");
    {
        TStatusLog status;
        TIntf<TMetaManager> manager(new TMetaManager(home.DataDir()));
        // One status text is shown while renaming, and an empty text clears it afterwards.
        EXPECT_EQ(status.texts, (QStringList{QStringLiteral("Updating Cache Items"), QString()}));
    }
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(FilesIn(Data()), (QStringList{"0000ABCD-1000.TCC", "0000ABCE-12.TCC", "FFFFFFFF-5.TCC", "notes.txt",
                                            "short-1"}));

    // Nothing to update: no status text.
    TStatusLog status;
    // A second start over the moved folder finds nothing to rename and shows no status.
    TIntf<TMetaManager> again(new TMetaManager(home.DataDir()));
    EXPECT_TRUE(status.texts.isEmpty());
}

TEST_F(MetaManagerTest, ACacheFolderBesideADataFolderStaysAndStartUpGoesOn)
{
    Write(home.DataDir() + QStringLiteral("/Cache/00000001-1"), "old");
    Write(Data() + QStringLiteral("/00000002-2"), "current");
    // When Data already exists the old Cache folder is left in place, while names inside Data
    // still get their .TCC ending.
    TIntf<TMetaManager> manager(new TMetaManager(home.DataDir()));
    EXPECT_TRUE(QFileInfo::exists(home.DataDir() + QStringLiteral("/Cache/00000001-1")));
    EXPECT_EQ(FilesIn(Data()), QStringList{"00000002-2.TCC"});
}

TEST_F(MetaManagerTest, OpenModesReadCreateAndReadWrite)
{
    TIntf<TMetaManager> manager(new TMetaManager(home.DataDir()));
    const QString path = manager->CacheFilePath(7, 7);

    // Missing: read and read-write raise the stream layer's open error and make nothing.
    EXPECT_THROW(manager->OpenCacheFile(7, 7, cfmRead), EFOpenError);
    EXPECT_THROW(manager->OpenCacheFile(7, 7, cfmReadWrite), EFOpenError);
    EXPECT_FALSE(QFileInfo::exists(path));

    {
        TStreamPtr created = manager->OpenCacheFile(7, 7, cfmCreate);
        EXPECT_EQ(created->Size(), 0);
        created->WriteBuffer("abcdef", 6);
    }
    EXPECT_EQ(TTestHome::ReadFile(path), "abcdef");
    {
        TStreamPtr inPlace = manager->OpenCacheFile(7, 7, cfmReadWrite);
        // Read-write opens without truncating, so writing at position 2 replaces two bytes in
        // place.
        inPlace->SetPosition(2);
        inPlace->WriteBuffer("XY", 2);
    }
    EXPECT_EQ(TTestHome::ReadFile(path), "abXYef");
    {
        TStreamPtr reader = manager->OpenCacheFile(7, 7, cfmRead);
        char buf[8] = {};
        EXPECT_EQ(reader->Read(buf, 8), 6);
        EXPECT_EQ(QByteArray(buf, 6), "abXYef");
        // A read stream rejects writes with EWriteError, and a second reader can open the same
        // file at the same time.
        EXPECT_THROW(reader->WriteBuffer("z", 1), EWriteError);
        // Readers share the file.
        TStreamPtr second = manager->OpenCacheFile(7, 7, cfmRead);
        EXPECT_EQ(second->Size(), 6);
    }
    {
        TStreamPtr replaced = manager->OpenCacheFile(7, 7, cfmCreate);
        EXPECT_EQ(replaced->Size(), 0) << "create replaces";
    }
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // A mode value outside the named modes is refused with an open error as well.
    EXPECT_THROW(manager->OpenCacheFile(7, 7, TCacheFileMode(3)), EFOpenError);
}

TEST_F(MetaManagerTest, TheAliveListIgnoresDuplicatesAndAbsentNames)
{
    TIntf<TMetaManager> manager(new TMetaManager(home.DataDir()));
    manager->RegisterAlive(0xB, 2);
    manager->RegisterAlive(0xB, 2);
    manager->RegisterAlive(0xA, 1);
    // A checksum of -1 prints as FFFFFFFF; the names come back sorted, and the repeated 0xB entry
    // is listed once.
    manager->RegisterAlive(-1, 5);
    EXPECT_EQ(manager->AliveNames(), (QStringList{"0000000A-1.TCC", "0000000B-2.TCC", "FFFFFFFF-5.TCC"}));
    manager->UnregisterAlive(0xB, 2);
    EXPECT_FALSE(manager->IsAlive(0xB, 2)) << "one entry, however often registered";
    // Unregistering a name that was never registered changes nothing.
    manager->UnregisterAlive(0xC, 3);
    EXPECT_EQ(manager->AliveNames().size(), 2);
}

TEST_F(MetaManagerTest, CompactKeepsUserDataShortLockedAndAliveFilesAndDeletesTheRest)
{
    TIntf<TMetaManager> manager(new TMetaManager(home.DataDir()));
    QByteArray dib(40 + 4 * 3, '\0');
    const struct {
        qint32 crc;
        QByteArray bytes;
        bool kept;
    } cases[] = {
        {0x01, RecordBytes([](TQvMetaBlock &b) { b.Keywords[3] = 0x100; }), true},
        {0x02, RecordBytes([](TQvMetaBlock &b) { std::strcpy(b.Description, "Beach"); }), true},
        {0x03, RecordBytes([](TQvMetaBlock &b) { std::strcpy(b.CollectionName, "Summer"); }), false},
        {0x04, RecordBytes([](TQvMetaBlock &b) { std::strcpy(b.Collection, "Trips"); }), false},
        {0x05, RecordBytes([](TQvMetaBlock &b) { b.ThumbWidth = b.ThumbHeight = 2; }) + dib, false},
        {0x06, RecordBytes({}), false},
        {0x07, QByteArray(100, '\0'), true}, // too short to judge
        {0x08, RecordBytes({}), true},       // alive
        {0x09, RecordBytes({}), true},       // locked by a writer
    };
    // Cases 1 and 2 hold a keyword or a description and stay. A collection name, a collection or a
    // thumbnail size alone count as nothing and go, like an empty record. Case 7 is shorter than a
    // record and stays, 8 is alive and 9 is held open read-write.
    for (const auto &c : cases)
        Write(manager->CacheFilePath(c.crc, 10), c.bytes);
    // Names without the checksum-dash-number.TCC form are never touched by Compact.
    Write(Data() + QStringLiteral("/notes.TCC"), RecordBytes({}));
    Write(Data() + QStringLiteral("/0000000A-10"), RecordBytes({}));

    manager->RegisterAlive(0x08, 10);
    TStreamPtr writer = manager->OpenCacheFile(0x09, 10, cfmReadWrite);
    // Compact returns how many files it deleted: cases 3 to 6 make 4.
    EXPECT_EQ(manager->Compact(), 4);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(manager->CacheFilePath(c.crc, 10)), c.kept) << c.crc;
    EXPECT_TRUE(QFileInfo::exists(Data() + QStringLiteral("/notes.TCC")));
    EXPECT_TRUE(QFileInfo::exists(Data() + QStringLiteral("/0000000A-10")));

    // Once let go, they go too.
    writer.reset();
    manager->UnregisterAlive(0x08, 10);
    // With the writer closed and 8 unregistered, both go, and the next Compact finds nothing left
    // to delete.
    EXPECT_EQ(manager->Compact(), 2);
    EXPECT_EQ(manager->Compact(), 0);
}

TEST_F(MetaManagerTest, CompactKeepsWhatARecordSetAndDropsWhatOnlyHadAThumbnailSize)
{
    // Makes the program-wide manager that TQvMeta uses; FreeMetaManager at the end drops it so
    // later tests start without one.
    CreateMetaManager(home.DataDir());
    {
        // While these objects live their files count as alive, which is why the first Compact
        // deletes nothing.
        TIntf<TQvMeta> kept(new TQvMeta(0x100, 1));
        TKeywordSet one;
        one.Set(200);
        kept->SetInfo(one, {}, {}, {});
        TIntf<TQvMeta> dropped(new TQvMeta(0x200, 1));
        dropped->SetInfo({}, {}, {}, QStringLiteral("only a collection name"));
        EXPECT_EQ(MetaManager()->Compact(), 0) << "both alive";
    }
    // Once both are released, the record holding only a collection name is deleted and the one
    // with keyword 200 stays.
    EXPECT_EQ(MetaManager()->Compact(), 1);
    EXPECT_TRUE(QFileInfo::exists(MetaManager()->CacheFilePath(0x100, 1)));
    EXPECT_FALSE(QFileInfo::exists(MetaManager()->CacheFilePath(0x200, 1)));
    FreeMetaManager();
}

TEST_F(MetaManagerTest, TheProgramsManagerIsMadeOverTheDataFolderAndFreed)
{
    EXPECT_EQ(MetaManager(), nullptr);
    // Without an argument the manager is made over the data folder, and it becomes both the shared
    // store and the store given for a null item.
    TMetaManager &made = CreateMetaManager();
    EXPECT_EQ(MetaManager(), &made);
    EXPECT_EQ(made.CacheFolder(), home.DataDir() + QStringLiteral("/Data"));
    EXPECT_EQ(SharedMetaStore().get(), static_cast<IMetaStore *>(&made));
    EXPECT_EQ(MetaStoreForItem(nullptr).get(), static_cast<IMetaStore *>(&made));
    FreeMetaManager();
    EXPECT_EQ(MetaManager(), nullptr);
    // After freeing, MetaManager is null and the shared store is empty.
    EXPECT_FALSE(SharedMetaStore());
}
