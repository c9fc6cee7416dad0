/*
 * Builds a container with three intact files, a free list and three unreachable blocks, damages
 * one link, count or pointer per case, and runs RepairContainer. Each case lists the entries the
 * repair must drop. The test checks that the callback and the report both name exactly those, in
 * order, and that the check then finds nothing. It also checks that the reported free count equals
 * the free list's length. After reopening, the drive must be writable, intact files must read back
 * unchanged, and freed blocks must be allocatable. A circle in the root's own chain must be
 * refused with no byte written.
 */
#include "stealth/ContainerRepair.h"

#include "stealth/ContainerCheck.h"
#include "tests/stealth/StealthTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace StealthTest;

// A repair drops the entries whose chains are broken, naming them, keeps every
// intact file byte for byte, and frees every block no chain reaches.
namespace {

const QByteArray kA = Pattern(3000, 1); // 3 blocks
const QByteArray kB = Pattern(2500, 2); // 3 blocks
const QByteArray kC = Pattern(4100, 3); // 5 blocks, in Trips/

struct TLayout {
    // Chains, in order, of each file and of the Trips folder's directory.
    std::vector<qint32> A, B, C, Trips;
};

// a.bin and b.bin in the root, Trips/c.bin below it, a free list left by a
// deleted file, and three blocks no chain reaches (left by a kill).
TLayout MakeBase(const QString &path)
{
    TIntf<TCompoundDisk> disk = CreateDisk(path);
    TIntf<TTestFolder> root = TTestFolder::Root(disk);
    TCompoundEntry &a = root->AddFile(QStringLiteral("a.bin"), kA);
    // gone.bin (2100 bytes, three blocks) is written and then released, leaving a free list.
    root->AddFile(QStringLiteral("gone.bin"), Pattern(2100, 4));
    TCompoundEntry &b = root->AddFile(QStringLiteral("b.bin"), kB);
    TCompoundEntry &trips = root->Add(QStringLiteral("Trips"), true);
    TIntf<TTestFolder> sub = root->Sub(trips);
    TCompoundEntry &c = sub->AddFile(QStringLiteral("c.bin"), kC);
    disk->ReleaseEntry(root.get(), *root->Find(QStringLiteral("gone.bin")));
    qint32 leaked[3];
    // The three blocks get headers of a full block ending a chain (Sequence 0, Used 1024, Next 0),
    // yet no entry reaches them.
    disk->AllocateBlocks(3, leaked);
    for (qint32 l : leaked)
        disk->WriteBlockHeader(l, TBlockHeader{0, 1024, 0});
    TLayout layout{ChainOf(*disk, a.FirstBlock), ChainOf(*disk, b.FirstBlock), ChainOf(*disk, c.FirstBlock),
                   ChainOf(*disk, trips.FirstBlock)};
    sub.reset();
    root.reset();
    disk->Close();
    return layout;
}

void SetNext(const QString &path, qint32 block, qint32 next)
{
    // Writes the Next field straight into the file, bypassing the drive.
    PatchValue<qint32>(path, BlockOffset(block) + offsetof(TBlockHeader, Next), next);
}

QByteArray ReadFile(TCompoundDisk &disk, const QStringList &inner)
{
    // Starts at the root and treats every name but the last as a folder.
    TIntf<TTestFolder> folder = TTestFolder::Root(TIntf<TCompoundDisk>(&disk));
    for (int i = 0; i + 1 < inner.size(); ++i) {
        TCompoundEntry *sub = folder->Find(inner[i]);
        // A missing folder or file reads as "<missing>", which is what the test expects for
        // dropped entries.
        if (!sub)
            return "<missing>";
        folder = folder->Sub(*sub);
    }
    TCompoundEntry *e = folder->Find(inner.last());
    if (!e)
        return "<missing>";
    return ReadStream(*folder->Open(*e, smRead));
}

QStringList Texts(const std::vector<TCheckFinding> &findings)
{
    QStringList out;
    for (const TCheckFinding &f : findings)
        out << f.Text;
    return out;
}

class ContainerRepairTest : public ::testing::Test {
protected:
    TTestHome home;
    QString path = home.Path() + QStringLiteral("/Private.spf");
};

TEST_F(ContainerRepairTest, BrokenEntriesAreDroppedAndNamedIntactFilesStayWhole)
{
    struct TCase {
        const char *name;
        std::function<void(const QString &, const TLayout &)> damage;
        QStringList dropped;
    };
    const TCase cases[] = {
        {"only lost blocks", [](const QString &, const TLayout &) {}, {}},
        {"a link past the block count",
         [](const QString &p, const TLayout &l) { SetNext(p, l.B[1], 100000); }, {"/b.bin"}},
        {"a chain that runs in a circle", [](const QString &p, const TLayout &l) { SetNext(p, l.B[2], l.B[0]); },
         {"/b.bin"}},
        {"a link to block 0 too early", [](const QString &p, const TLayout &l) { SetNext(p, l.C[1], 0); },
         {"/Trips/c.bin"}},
        {"a block two files share",
         [](const QString &p, const TLayout &l) { SetNext(p, l.A[2], l.B[1]); }, {"/a.bin", "/b.bin"}},
        {"the free list on the root directory",
         [](const QString &p, const TLayout &) { PatchValue<qint32>(p, 84, 1); }, {}},
        {"the free list on a file's block",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, 84, l.A[1]); }, {}},
        {"a bad used count",
         [](const QString &p, const TLayout &l) {
             // 5000 exceeds the 1024 bytes a block holds, so c.bin's first block is invalid and
             // the file is dropped.
             PatchValue<qint32>(p, BlockOffset(l.C[0]) + offsetof(TBlockHeader, Used), 5000);
         },
         {"/Trips/c.bin"}},
        {"a folder whose chain is broken",
         [](const QString &p, const TLayout &l) { SetNext(p, l.Trips[0], 100000); }, {"/Trips"}},
        {"a folder's block the root holds too", [](const QString &p, const TLayout &l) { SetNext(p, l.Trips[0], 1); },
         {"/Trips"}},
        {"a wrong sequence number",
         [](const QString &p, const TLayout &l) {
             PatchValue<qint32>(p, BlockOffset(l.A[1]) + offsetof(TBlockHeader, Sequence), 7);
         },
         {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The base is rebuilt at the fixture's single path for every case.
        const TLayout layout = MakeBase(path);
        c.damage(path, layout);
        TIntf<TCompoundDisk> disk = OpenDisk(path);
        // Even the undamaged case has findings, since the base always carries three lost blocks.
        ASSERT_FALSE(CheckContainer(*disk).empty());

        QStringList named;
        // The callback receives each dropped entry's path, rooted with a leading slash.
        const TRepairReport report = RepairContainer(*disk, [&](const QString &p) { named << p; });
        EXPECT_EQ(named, c.dropped);
        EXPECT_EQ(report.Dropped, c.dropped);
        EXPECT_TRUE(CheckContainer(*disk).empty()) << Texts(CheckContainer(*disk)).join('\n').toStdString();
        const TCompoundHeader h = disk->Header();
        // In the lost-block case, the list holds gone.bin's three blocks plus the three lost ones:
        // six in all.
        EXPECT_EQ(qint32(ChainOf(*disk, h.FreeHead).size()), report.FreeBlocks);
        disk->Close();

        // Opened again, the drive is sound and writable, and what was whole is.
        disk = OpenDisk(path);
        EXPECT_FALSE(disk->ReadOnly());
        EXPECT_TRUE(CheckContainer(*disk).empty());
        const std::pair<QStringList, QByteArray> files[] = {
            {{"a.bin"}, kA}, {{"b.bin"}, kB}, {{"Trips", "c.bin"}, kC}};
        for (const auto &[inner, content] : files) {
            const QString shown = QLatin1Char('/') + inner.join(QLatin1Char('/'));
            // A file below a dropped /Trips is missing too.
            const bool dropped = c.dropped.contains(shown) || (inner.size() > 1 && c.dropped.contains("/Trips"));
            EXPECT_EQ(ReadFile(*disk, inner), dropped ? QByteArray("<missing>") : content) << shown.toStdString();
        }
        // Freed blocks are handed out again.
        TIntf<TTestFolder> root = TTestFolder::Root(disk);
        // Three more blocks are allocated after the repair, and the check must stay clean.
        root->AddFile(QStringLiteral("new.bin"), Pattern(3000, 9));
        EXPECT_TRUE(CheckContainer(*disk).empty());
        root.reset();
        disk->Close();
    }
}

TEST_F(ContainerRepairTest, ADamagedRootIsRefusedAndNothingIsWritten)
{
    MakeBase(path);
    // Block 1 holds the root directory; linking it to itself closes its chain into a circle.
    SetNext(path, 1, 1); // the root directory's chain runs in a circle
    const QByteArray before = ReadAll(path);
    TIntf<TCompoundDisk> disk = OpenDisk(path);
    QString error;
    try {
        RepairContainer(*disk, [](const QString &) {});
    } catch (const Exception &e) {
        error = e.Message();
    }
    EXPECT_EQ(error, QStringLiteral("The root folder is damaged; it cannot be repaired."));
    disk->Close();
    // The refusal comes before any write, so every byte matches the snapshot taken before opening.
    EXPECT_TRUE(ReadAll(path) == before);
}

} // namespace
