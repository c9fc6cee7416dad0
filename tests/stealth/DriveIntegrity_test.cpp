#include "stealth/CFileSystem.h"
#include "stealth/StealthErrors.h"

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "stealth/CFSItem.h"
#include "stealth/ContainerCheck.h"
#include "stealth/ContentCheck.h"
#include "stealth/ContentTags.h"
#include "stealth/PrivateMeta.h"
#include "tests/stealth/StealthTestSupport.h"
#include "tests/support/ErrorOf.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>

using namespace StealthTest;

// Files written into a drive carry a tag over their content that every
// whole-file read checks, and appear under their name only when whole.
namespace {

TCFSItem *C(const TIntf<IFSItem> &item)
{
    return dynamic_cast<TCFSItem *>(item.get());
}

QStringList Names(IFSItem *folder)
{
    folder->ReloadFiles();
    folder->LoadFolders();
    QStringList out;
    for (int i = 0; i < folder->GetFolders()->Count(); ++i)
        out << folder->GetFolders()->At(i).name + QLatin1Char('/');
    for (int i = 0; i < folder->GetFiles()->Count(); ++i)
        out << folder->GetFiles()->At(i).name;
    return out;
}

class DriveIntegrityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = home.Path() + QStringLiteral("/Private.spf");
        drive = TCFileSystem::Create(path, QStringLiteral("pw"), true, kCheapKdf);
        root = drive->GetRoot();
    }
    void TearDown() override
    {
        root.reset();
        if (drive && !drive->Closed())
            registry->Unmount(drive.get());
    }
    void Reopen()
    {
        root.reset();
        registry->Unmount(drive.get());
        drive = TCFileSystem::Open(path, QStringLiteral("pw"));
        root = drive->GetRoot();
    }
    void Write(const QString &name, const QByteArray &content)
    {
        TStreamPtr s = root->CreateFile(name);
        s->WriteBuffer(content.constData(), content.size());
        s->Commit();
    }
    QByteArray Read(const QString &inner)
    {
        TStreamPtr s = drive->OpenStream(inner, smRead);
        return ReadStream(*s);
    }
    qint32 First(const QString &inner) { return C(drive->FindItem(inner))->Entry()->FirstBlock; }
    // Flips one bit in the data area of the `nth` block of a file's chain,
    // with the drive closed (XTS then garbles that block's clear bytes).
    void FlipBit(const QString &inner, int nth)
    {
        const std::vector<qint32> chain = ChainOf(drive->Disk(), First(inner));
        ASSERT_LT(size_t(nth), chain.size());
        root.reset();
        registry->Unmount(drive.get());
        const qint64 at = BlockOffset(chain[size_t(nth)]) + kBlockHeaderSize + 100;
        QByteArray bytes = ReadAll(path);
        bytes[at] = char(bytes[at] ^ 0x10);
        WriteAll(path, bytes);
        drive = TCFileSystem::Open(path, QStringLiteral("pw"));
        root = drive->GetRoot();
    }
    QStringList Findings()
    {
        QStringList out;
        for (const TCheckFinding &f : CheckContainer(drive->Disk()))
            out << f.Text;
        for (const TCheckFinding &f : CheckContents(*drive))
            out << CheckIssueName(f.Issue) + QLatin1Char('\t') + f.Text;
        return out;
    }
    // Blocks in chains: neither free nor past the end.
    qint32 BlocksInUse()
    {
        const TCompoundHeader h = drive->Disk().Header();
        return h.BlockCount - 1 - qint32(ChainOf(drive->Disk(), h.FreeHead).size());
    }

    TTestHome home;
    TFileSystemUse registry;
    QString path;
    TIntf<TCFileSystem> drive;
    TIntf<IFSItem> root;
};

// ---------------------------------------------------------------- tags

TEST_F(DriveIntegrityTest, AChangedBitInAFileIsReportedAsDamageAndNeverServed)
{
    const QByteArray a = Pattern(5000, 1); // five blocks
    const QByteArray b = Pattern(1500, 2);
    struct TCase {
        const char *name;
        int block;
    };
    const TCase cases[] = {{"first block", 0}, {"middle block", 2}, {"last block", 4}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Write(QStringLiteral("a.jpg"), a);
        Write(QStringLiteral("b.jpg"), b);
        FlipBit(QStringLiteral("a.jpg"), c.block);

        EXPECT_EQ(ErrorOf([&] { Read(QStringLiteral("a.jpg")); }),
                  QStringLiteral("ECompoundFormatError: a.jpg is damaged."));
        EXPECT_EQ(Read(QStringLiteral("b.jpg")), b) << "an intact neighbour reads as it was";
        EXPECT_EQ(Findings(), QStringList{QStringLiteral("damaged\t/a.jpg is damaged.")});

        // A copy out fails and leaves the file on the disk as it was.
        TNSFileSystem::Create();
        const QString out = home.Path() + QStringLiteral("/out");
        QDir().mkpath(out);
        home.WriteFile(QStringLiteral("out/a.jpg"), "OLD");
        TIntf<IFSItem> folder = registry->FindItem(out);
        EXPECT_EQ(ErrorOf([&] { drive->FindItem(QStringLiteral("a.jpg"))->CopyFileTo(folder.get(), QString(), false); }),
                  QStringLiteral("ECompoundFormatError: a.jpg is damaged."));
        EXPECT_EQ(TTestHome::ReadFile(out + QStringLiteral("/a.jpg")), "OLD");
        folder.reset();
        TNSFileSystem::Destroy();

        // Written again, the file is whole and checked once more.
        Write(QStringLiteral("a.jpg"), a);
        EXPECT_EQ(Read(QStringLiteral("a.jpg")), a);
        EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
    }
}

TEST_F(DriveIntegrityTest, EveryWayOfWritingAFileGivesATagThatHoldsUntilABitChanges)
{
    // Large pieces are tagged on a helper thread while the drive stores
    // them, small ones on the writer's; a file not written in one run from
    // its start is read back for its tag.
    struct TPiece {
        qint64 at; // -1: where the last piece ended
        int size;
    };
    struct TCase {
        const char *name;
        std::vector<TPiece> pieces;
    };
    constexpr int kSize = 300000;
    const TCase cases[] = {
        {"large pieces", {{-1, 100000}, {-1, 100000}, {-1, 100000}}},
        {"small pieces", {{-1, 1000}, {-1, 99000}, {-1, 1000}, {-1, 199000}}},
        {"large and small mixed", {{-1, 70000}, {-1, 10}, {-1, 70000}, {-1, 159990}}},
        {"a large piece again after a seek back", {{-1, 150000}, {-1, 150000}, {20000, 100000}}},
        {"a large piece past a gap", {{-1, 100000}, {150000, 150000}, {100000, 50000}}},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("w%1.jpg").arg(n);
        QByteArray content(kSize, '\0');
        {
            TStreamPtr s = root->CreateFile(name);
            qint64 end = 0;
            for (const TPiece &p : c.pieces) {
                const qint64 at = p.at < 0 ? end : p.at;
                const QByteArray bytes = Pattern(p.size, quint32(100 * n + int(end % 97)));
                content.replace(int(at), p.size, bytes);
                ASSERT_EQ(s->Seek(at, TSeekOrigin::Beginning), at);
                s->WriteBuffer(bytes.constData(), bytes.size());
                end = at + p.size;
            }
            s->Commit();
        }
        EXPECT_EQ(Read(name), content);
        EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();

        FlipBit(name, 150); // about the middle: a block the helper tagged
        EXPECT_EQ(ErrorOf([&] { Read(name); }), QStringLiteral("ECompoundFormatError: ") + name
                                                    + QStringLiteral(" is damaged."));
        EXPECT_EQ(Findings(), QStringList{QStringLiteral("damaged\t/") + name + QStringLiteral(" is damaged.")});
        drive->FindItem(name)->Delete(false);
        ++n;
    }
}

TEST_F(DriveIntegrityTest, AFileWithoutATagReadsAsBeforeAndGetsOneWhenWritten)
{
    const QByteArray a = Pattern(3000, 3);
    Write(QStringLiteral("a.jpg"), a);
    TIntf<TContentTags> tags = drive->Tags();
    TContentTag tag;
    ASSERT_TRUE(tags->Find(First(QStringLiteral("a.jpg")), tag));
    EXPECT_EQ(tag.Size, 3000);
    // As a file written before tags existed.
    tags->Remove(First(QStringLiteral("a.jpg")));
    Reopen();
    tags = drive->Tags();
    EXPECT_FALSE(tags->Find(First(QStringLiteral("a.jpg")), tag));
    EXPECT_EQ(Read(QStringLiteral("a.jpg")), a);
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();

    {
        TStreamPtr s = drive->FindItem(QStringLiteral("a.jpg"))->OpenStream(smWrite);
        s->WriteBuffer(a.constData(), a.size());
        s->Commit();
    }
    EXPECT_TRUE(tags->Find(First(QStringLiteral("a.jpg")), tag)) << "saved again, it has a tag";
    FlipBit(QStringLiteral("a.jpg"), 1);
    EXPECT_EQ(ErrorOf([&] { Read(QStringLiteral("a.jpg")); }),
              QStringLiteral("ECompoundFormatError: a.jpg is damaged."));
}

TEST_F(DriveIntegrityTest, TagsFollowRenamesLeaveWithDeletesAndStayHidden)
{
    const QByteArray a = Pattern(2000, 4);
    Write(QStringLiteral("a.jpg"), a);
    // Written out of order: the tag is made from the content read back.
    {
        TStreamPtr s = root->CreateFile(QStringLiteral("c.jpg"));
        s->WriteBuffer(a.constData(), a.size());
        s->Seek(10, TSeekOrigin::Beginning);
        s->WriteBuffer("XY", 2);
        s->Commit();
    }
    QByteArray c = a;
    c[10] = 'X';
    c[11] = 'Y';
    drive->FindItem(QStringLiteral("a.jpg"))->Rename(QStringLiteral("b.jpg"));
    const qint32 first = First(QStringLiteral("b.jpg"));
    Reopen();
    EXPECT_EQ(Read(QStringLiteral("b.jpg")), a);
    EXPECT_EQ(Read(QStringLiteral("c.jpg")), c);
    EXPECT_EQ(Names(root.get()), (QStringList{"b.jpg", "c.jpg"})) << "no listing shows the tags";
    EXPECT_TRUE(TPrivateMetaStore::ForDrive(drive.get())->FileNames().isEmpty());

    TContentTag tag;
    EXPECT_TRUE(drive->Tags()->Find(first, tag));
    drive->FindItem(QStringLiteral("b.jpg"))->Delete(false);
    EXPECT_FALSE(drive->Tags()->Find(first, tag)) << "a deleted file's tag goes with it";
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
}

// ---------------------------------------------------------------- new files

TEST_F(DriveIntegrityTest, ANewFileIsListedOnlyWhenItsContentIsWhole)
{
    const qint32 before = BlocksInUse();
    {
        TStreamPtr s = root->CreateFile(QStringLiteral("new.jpg"));
        s->WriteBuffer(Pattern(5000, 5).constData(), 5000);
        EXPECT_TRUE(Names(root.get()).isEmpty()) << "nothing is listed before Commit";
        EXPECT_EQ(drive->Disk().RootEntry().Size, 4) << "nor written to the root's directory";
    } // dropped: a copy that failed
    EXPECT_TRUE(Names(root.get()).isEmpty());
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
    EXPECT_EQ(BlocksInUse(), before) << "the unfinished content's blocks came back";
}

TEST_F(DriveIntegrityTest, ACopyIntoAFullDriveLeavesNoEntryAndNoBlocksUsed)
{
    Write(QStringLiteral("keep.jpg"), Pattern(3000, 6));
    // The hidden tag file exists now; what follows only needs blocks.
    const qint32 before = BlocksInUse();
    const QStringList names = Names(root.get());
    TNSFileSystem::Create();
    home.WriteFile(QStringLiteral("src/big.jpg"), Pattern(2 * 1024 * 1024, 7));
    TIntf<IFSItem> big = registry->FindItem(home.Path() + QStringLiteral("/src/big.jpg"));
    ASSERT_TRUE(big);

    // The container's file may grow by 100 blocks only, as on a full disk.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = rlim_t(QFileInfo(path).size() + 100 * kBlockSize);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = ErrorOf([&] { big->CopyFileTo(root.get(), QString(), false); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    big.reset();
    TNSFileSystem::Destroy();

    EXPECT_EQ(error, QStringLiteral("EWriteError: Stream write error"));
    EXPECT_EQ(Names(root.get()), names);
    EXPECT_EQ(BlocksInUse(), before);
    Reopen();
    EXPECT_EQ(Names(root.get()), names) << "nothing of the copy reached the container";
    EXPECT_EQ(Read(QStringLiteral("keep.jpg")), Pattern(3000, 6));
    EXPECT_TRUE(Findings().isEmpty()) << Findings().join('\n').toStdString();
}

} // namespace
