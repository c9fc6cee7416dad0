#include "stealth/CFileSystem.h"
#include "stealth/StealthErrors.h"

#include "filesys/MetaStore.h"
#include "stealth/CFSItem.h"
#include "stealth/PrivateMeta.h"
#include "tests/stealth/StealthTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace StealthTest;

// A container damaged on disk opens read-only: nothing reaches the file, a
// damaged file fails to open for reading, intact files read as they were.
namespace {

const QByteArray kA = Pattern(3000, 1); // 3 blocks
const QByteArray kB = Pattern(2500, 2); // 3 blocks

// a.bin and b.bin in the root, and a free list left by a deleted c.bin.
struct TLayout {
    std::vector<qint32> A;
    std::vector<qint32> B;
    qint32 FreeHead = 0;
};

TLayout MakeBase(const QString &path, qint32 sizeOfA = 0)
{
    TIntf<TCompoundDisk> disk = CreateDisk(path);
    TIntf<TTestFolder> root = TTestFolder::Root(disk);
    TCompoundEntry &a = root->AddFile(QStringLiteral("a.bin"), kA);
    root->AddFile(QStringLiteral("c.bin"), Pattern(2100, 3));
    TCompoundEntry &b = root->AddFile(QStringLiteral("b.bin"), kB);
    disk->ReleaseEntry(root.get(), *root->Find(QStringLiteral("c.bin")));
    if (sizeOfA) {
        a.Size = sizeOfA;
        root->UpdateEntry(a);
    }
    TLayout layout{ChainOf(*disk, a.FirstBlock), ChainOf(*disk, b.FirstBlock), disk->Header().FreeHead};
    root.reset();
    disk->Close();
    return layout;
}

void SetNext(const QString &path, qint32 block, qint32 next)
{
    PatchValue<qint32>(path, BlockOffset(block) + offsetof(TBlockHeader, Next), next);
}

// As text gtest prints readably.
std::string ErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return (QString::fromLatin1(e.ClassName()) + QStringLiteral(": ") + e.Message()).toStdString();
    }
    return "<no error>";
}

QByteArray ReadItem(TCFileSystem &fs, const QString &name)
{
    TStreamPtr s = fs.FindItem(name)->OpenStream(smRead);
    return ReadStream(*s);
}

struct TDamage {
    const char *name;
    std::function<void(const QString &path, const TLayout &)> damage;
    qint32 sizeOfA;       // a.bin's size as written (0: its content's)
    bool readOnly;
    bool aReadable;       // b.bin always is
};

const TDamage kDamages[] = {
    // The free-list head is the 4 bytes at offset 84 of the header.
    {"free list head on the root directory", [](const QString &p, const TLayout &) { PatchValue<qint32>(p, 84, 1); },
     0, true, true},
    {"free list head on a file's block", [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, 84, l.A[1]); },
     0, true, true},
    {"a block whose next is itself", [](const QString &p, const TLayout &l) { SetNext(p, l.A[1], l.A[1]); }, 0, true,
     false},
    {"a link past the block count", [](const QString &p, const TLayout &l) { SetNext(p, l.A[1], 100000); }, 0, true,
     false},
    {"a link that skips a block", [](const QString &p, const TLayout &l) { SetNext(p, l.A[0], l.A[2]); }, 0, true,
     false},
    {"a free list in a circle", [](const QString &p, const TLayout &l) { SetNext(p, l.FreeHead, l.FreeHead); }, 0,
     true, true},
    {"a free block also in a chain", [](const QString &p, const TLayout &l) { SetNext(p, l.FreeHead, l.B[1]); }, 0,
     true, true},
    {"a chain shorter than its file", [](const QString &, const TLayout &) {}, 5000, true, false},
    // What a crash leaves is no damage: lost blocks, a size behind the blocks.
    {"lost blocks", [](const QString &p, const TLayout &) { PatchValue<qint32>(p, 84, 0); }, 0, false, true},
    {"a size behind its blocks", [](const QString &, const TLayout &) {}, 2000, false, true},
};

class DamagedDriveTest : public ::testing::Test {
protected:
    TTestHome home;
    QString path = home.Path() + QStringLiteral("/Private.spf");
};

TEST_F(DamagedDriveTest, DamagedOpensReadOnlyWritesNothingAndReadsWhatIsWhole)
{
    for (const TDamage &d : kDamages) {
        SCOPED_TRACE(d.name);
        const TLayout layout = MakeBase(path, d.sizeOfA);
        d.damage(path, layout);
        const QByteArray before = ReadAll(path);

        TIntf<TCFileSystem> fs = TCFileSystem::Open(path, QStringLiteral("pw"), false);
        EXPECT_EQ(fs->ReadOnly(), d.readOnly);
        EXPECT_EQ(ReadItem(*fs, QStringLiteral("b.bin")), kB);
        if (d.aReadable) {
            EXPECT_EQ(ReadItem(*fs, QStringLiteral("a.bin")), kA);
        } else {
            // Refused when the stream opens, before a copy makes its target.
            EXPECT_EQ(ErrorOf([&] { fs->FindItem(QStringLiteral("a.bin"))->OpenStream(smRead); }),
                      "ECompoundFormatError: Invalid File Format");
        }
        if (!d.readOnly) {
            fs->Close();
            continue;
        }

        const std::string refused = "ECompoundReadOnly: " + DamagedDriveText().toStdString();
        TIntf<IFSItem> root = fs->GetRoot();
        TIntf<IFSItem> b = fs->FindItem(QStringLiteral("b.bin"));
        const std::vector<std::pair<const char *, std::function<void()>>> writes = {
            {"create file", [&] { root->CreateFile(QStringLiteral("new.bin"))->WriteBuffer("x", 1); }},
            {"create over", [&] { root->CreateFile(QStringLiteral("b.bin"))->WriteBuffer("x", 1); }},
            {"mkdir", [&] { root->CreateFolder(QStringLiteral("Sub")); }},
            {"rename", [&] { b->Rename(QStringLiteral("d.bin")); }},
            {"delete", [&] { b->Delete(false); }},
            {"save over", [&] { b->OpenStream(smWrite)->WriteBuffer("x", 1); }},
            {"change in place", [&] { b->OpenStream(smReadWrite)->WriteBuffer("x", 1); }},
            {"thumbnail record",
             [&] { TPrivateMetaStore::ForDrive(fs.get())->OpenCacheFile(1, 2, cfmCreate)->WriteBuffer("x", 1); }},
            {"password", [&] { fs->Disk().SetPassword(QStringLiteral("other")); }},
            {"allocate", [&] { fs->Disk().AllocateBlock(); }},
        };
        for (const auto &[what, write] : writes)
            EXPECT_EQ(ErrorOf(write), refused) << what;
        EXPECT_EQ(ReadItem(*fs, QStringLiteral("b.bin")), kB);
        root.reset();
        b.reset();
        fs->Close();
        EXPECT_TRUE(ReadAll(path) == before) << "the container changed";
    }
}

TEST_F(DamagedDriveTest, SoundDriveOpensWritable)
{
    MakeBase(path);
    TIntf<TCFileSystem> fs = TCFileSystem::Open(path, QStringLiteral("pw"), false);
    EXPECT_FALSE(fs->ReadOnly());
    {
        TStreamPtr s = fs->GetRoot()->CreateFile(QStringLiteral("new.bin"));
        s->WriteBuffer("xyz", 3);
        s->Commit();
    }
    EXPECT_EQ(ReadItem(*fs, QStringLiteral("new.bin")), QByteArray("xyz"));
    fs->Close();
}

} // namespace
