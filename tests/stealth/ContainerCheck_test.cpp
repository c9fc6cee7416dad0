/*
 * Builds a small compound container and damages one record at a time, either by patching bytes on
 * disk or by rewriting an entry. It then checks two things: reading the whole tree either succeeds
 * or throws the drive's format error without changing a byte, and CheckContainer names the
 * expected issue. MakeBase returns the block chains of the base files, so each damage can aim at a
 * known block. WalkFolder reads everything, and Has and Describe test and print the findings.
 * Other cases cover a sound container, a free list closed into a circle under an open drive, and
 * how lost blocks are grouped.
 */
#include "stealth/ContainerCheck.h"
#include "stealth/StealthErrors.h"

#include "tests/stealth/StealthTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace StealthTest;

namespace {

// The base container of the damage cases: a.bin (3 blocks) in the root, and
// b.bin (2 blocks) in the folder Sub.
struct TLayout {
    // Block indices of a.bin's chain in order, so A[1] is its second block.
    std::vector<qint32> A;
    // First block of the Sub folder's directory, which fits in this one block.
    qint32 SubDir = 0;
    std::vector<qint32> B;
};

// Creates the container, fills it and closes it, returning chains that ChainOf read by following
// Next links from each entry's first block; the first test shows this base is sound.
TLayout MakeBase(const QString &path)
{
    TIntf<TCompoundDisk> disk = CreateDisk(path);
    TIntf<TTestFolder> root = TTestFolder::Root(disk);
    TCompoundEntry &a = root->AddFile(QStringLiteral("a.bin"), Pattern(3000, 1));
    TCompoundEntry &sub = root->Add(QStringLiteral("Sub"), true);
    TCompoundEntry &b = root->Sub(sub)->AddFile(QStringLiteral("b.bin"), Pattern(1500, 2));
    TLayout layout{ChainOf(*disk, a.FirstBlock), sub.FirstBlock, ChainOf(*disk, b.FirstBlock)};
    root.reset();
    disk->Close();
    return layout;
}

// Reads every folder and every file; what a fuzzed or damaged container
// must survive with a clean error.
void WalkFolder(TTestFolder &folder, int depth = 0)
{
    // Stops at 64 levels, so folders that lead back into each other cannot recurse without end.
    if (depth > 64)
        return;
    for (TCompoundEntry &e : folder.Entries()) {
        // Free entry slots are skipped; only records in use name a file or folder.
        if (!EntryInUse(e))
            continue;
        if (e.Flags & kEntryFolder) {
            WalkFolder(*folder.Sub(e), depth + 1);
        } else {
            // Each file is opened for reading and read to its end, so every block of its chain is
            // met.
            auto s = folder.Open(e, smRead);
            ReadStream(*s);
        }
    }
}

// Writes a changed copy of an entry record into its folder.
void RewriteEntry(const QString &path, const QString &folderName, const QString &name,
                  const std::function<void(TCompoundEntry &)> &change)
{
    TIntf<TCompoundDisk> disk = OpenDisk(path);
    TIntf<TTestFolder> root = TTestFolder::Root(disk);
    // An empty folderName means the root; otherwise the folder and the entry must exist, since
    // Find's result is dereferenced unchecked.
    TIntf<TTestFolder> folder = folderName.isEmpty() ? root : root->Sub(*root->Find(folderName));
    // A copy of the record is changed and written back through UpdateEntry, so only the fields the
    // callback touches differ.
    TCompoundEntry copy = *folder->Find(name);
    change(copy);
    folder->UpdateEntry(copy);
}

// True when any finding carries the issue; other findings may be present too.
bool Has(const std::vector<TCheckFinding> &findings, TCheckIssue issue)
{
    for (const TCheckFinding &f : findings)
        if (f.Issue == issue)
            return true;
    return false;
}

// One line per finding, issue name then text, for failure messages.
QString Describe(const std::vector<TCheckFinding> &findings)
{
    QStringList lines;
    for (const TCheckFinding &f : findings)
        lines << CheckIssueName(f.Issue) + QStringLiteral(": ") + f.Text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(ContainerCheck, SoundContainerHasNoFindings)
{
    TTestHome home;
    const QString path = home.Path() + QStringLiteral("/Sound.spf");
    // MakeBase's layout is not needed here; the base is reopened and extended with edge cases.
    MakeBase(path);
    TIntf<TCompoundDisk> disk = OpenDisk(path);
    {
        TIntf<TTestFolder> root = TTestFolder::Root(disk);
        // A file of zero bytes, and one of 2048 bytes that fills two blocks of 1024 exactly, so
        // its last block is full.
        root->AddFile(QStringLiteral("empty.bin"), QByteArray());
        root->AddFile(QStringLiteral("exact.bin"), Pattern(2048, 3));
        // Opening a.bin for writing cuts its chain, so the check must accept blocks that went onto
        // the free list.
        auto s = root->Open(*root->Find(QStringLiteral("a.bin")), smWrite); // frees two blocks
    }
    const auto findings = CheckContainer(*disk);
    EXPECT_TRUE(findings.empty()) << Describe(findings).toStdString();
}

// Each damage gives a clean error where the drive meets it (never a crash, a
// hang or a write) and the check names it.
TEST(ContainerCheck, DamagedContainersGiveCleanErrorsAndFindings)
{
    // Each case names a damage, the function that applies it to the closed base, the issue the
    // check must report, and whether the full read must throw.
    struct TCase {
        const char *what;
        std::function<void(const QString &, const TLayout &)> damage;
        TCheckIssue issue;
        bool walkFails; // reading everything meets the damage
    };
    // Within a block, +0 is the sequence number, +4 the Used byte count (0 to 1024) and +8 the
    // Next link; the cases plant values outside these ranges or links back into the chain.
    const std::vector<TCase> cases = {
        {"used over 1024",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, BlockOffset(l.A[1]) + 4, 1025); },
         TCheckIssue::BadUsed, true},
        {"used negative",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, BlockOffset(l.A[1]) + 4, -1); },
         TCheckIssue::BadUsed, true},
        {"next beyond the block count",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, BlockOffset(l.A[1]) + 8, 5000); },
         TCheckIssue::OutsideFile, true},
        {"next negative",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, BlockOffset(l.A[1]) + 8, -3); },
         TCheckIssue::OutsideFile, true},
        {"a chain that runs in a circle",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, BlockOffset(l.A[2]) + 8, l.A[0]); },
         TCheckIssue::Cycle, true},
        // The directory's one block holds all it counts, but a chain found in
        // a circle when the drive opened is not read at all.
        {"a directory in a circle",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, BlockOffset(l.SubDir) + 8, l.SubDir); },
         TCheckIssue::Cycle, true},
        {"a huge entry count",
         [](const QString &p, const TLayout &) {
             // The first four bytes of a directory stream hold its entry count; 0x7fffffff entries
             // cannot fit in Sub's one block.
             TIntf<TCompoundDisk> disk = OpenDisk(p);
             TIntf<TTestFolder> root = TTestFolder::Root(disk);
             TIntf<TTestFolder> sub = root->Sub(*root->Find(QStringLiteral("Sub")));
             const qint32 count = 0x7fffffff;
             sub->Directory().Seek(0, TSeekOrigin::Beginning);
             sub->Directory().WriteBuffer(&count, 4);
         },
         TCheckIssue::BadCount, true},
        {"a negative entry count",
         [](const QString &p, const TLayout &) {
             TIntf<TCompoundDisk> disk = OpenDisk(p);
             TIntf<TTestFolder> root = TTestFolder::Root(disk);
             const qint32 count = -2;
             root->Directory().Seek(0, TSeekOrigin::Beginning);
             root->Directory().WriteBuffer(&count, 4);
         },
         TCheckIssue::BadCount, true},
        {"a name without its NUL",
         [](const QString &p, const TLayout &) {
             // Filling all of Name with 'x' leaves no terminator inside the field.
             RewriteEntry(p, QStringLiteral("Sub"), QStringLiteral("b.bin"),
                          [](TCompoundEntry &e) { std::memset(e.Name, 'x', sizeof e.Name); });
         },
         TCheckIssue::BadName, true},
        {"a name with a slash",
         [](const QString &p, const TLayout &) {
             // Seven bytes copy the six characters and their NUL.
             RewriteEntry(p, QString(), QStringLiteral("a.bin"),
                          [](TCompoundEntry &e) { std::memcpy(e.Name, "../etc", 7); });
         },
         TCheckIssue::BadName, true},
        {"a name of two dots",
         [](const QString &p, const TLayout &) {
             RewriteEntry(p, QString(), QStringLiteral("a.bin"), [](TCompoundEntry &e) {
                 // Name is cleared first, so nothing after the two dots survives from a.bin.
                 std::memset(e.Name, 0, sizeof e.Name);
                 std::memcpy(e.Name, "..", 2);
             });
         },
         TCheckIssue::BadName, true},
        {"a truncated file",
         [](const QString &p, const TLayout &l) {
             QFile f(p);
             // The file now ends five bytes into b.bin's second block, cutting that block's header
             // inside its Used field.
             ASSERT_TRUE(f.resize(BlockOffset(l.B[1]) + 5));
         },
         TCheckIssue::OutsideFile, true},
        {"two entries sharing blocks",
         [](const QString &p, const TLayout &l) {
             // b.bin is pointed at a.bin's second block, so two chains meet there.
             RewriteEntry(p, QStringLiteral("Sub"), QStringLiteral("b.bin"),
                          [&](TCompoundEntry &e) { e.FirstBlock = l.A[1]; });
         },
         TCheckIssue::SharedBlock, true}, // whose the blocks are cannot be told: neither is read
        {"an entry's first block outside the file",
         [](const QString &p, const TLayout &) {
             // 99999 lies past the end of this small container.
             RewriteEntry(p, QStringLiteral("Sub"), QStringLiteral("b.bin"),
                          [](TCompoundEntry &e) { e.FirstBlock = 99999; });
         },
         TCheckIssue::OutsideFile, true},
        {"a free list running into a file",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, offsetof(TCompoundHeader, FreeHead), l.B[0]); },
         TCheckIssue::SharedBlock, false},
        {"a size that is not what the blocks hold",
         [](const QString &p, const TLayout &) {
             // 9999 bytes would need ten blocks of 1024, but a.bin's chain has three.
             RewriteEntry(p, QString(), QStringLiteral("a.bin"), [](TCompoundEntry &e) { e.Size = 9999; });
         },
         TCheckIssue::SizeMismatch, true}, // the chain is shorter than the file
        {"a negative size",
         [](const QString &p, const TLayout &) {
             // A negative size is reported as a bad count, not as a size mismatch.
             RewriteEntry(p, QString(), QStringLiteral("a.bin"), [](TCompoundEntry &e) { e.Size = -5; });
         },
         TCheckIssue::BadCount, true},
        {"a wrong sequence number",
         [](const QString &p, const TLayout &l) { PatchValue<qint32>(p, BlockOffset(l.A[2]), 7); },
         TCheckIssue::BadSequence, false},
        {"a block in no chain",
         [](const QString &p, const TLayout &) { OpenDisk(p)->AllocateBlock(); },
         TCheckIssue::LostBlocks, false},
    };

    // Each case builds its own base in a fresh home directory, so damages never stack.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TTestHome home;
        const QString path = home.Path() + QStringLiteral("/Damaged.spf");
        const TLayout layout = MakeBase(path);
        c.damage(path, layout);

        // The snapshot is taken after opening, so only writes made by reading or checking would
        // show as a change.
        TIntf<TCompoundDisk> disk = OpenDisk(path);
        const QByteArray opened = ReadAll(path);
        bool failed = false;
        try {
            TIntf<TTestFolder> root = TTestFolder::Root(disk);
            WalkFolder(*root);
        } catch (const EFSysError &e) {
            failed = true;
            // Every damage the drive meets surfaces as this one message, whatever its cause.
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid File Format"));
        }
        // Damage the walk never touches (the free list, a sequence number, an unchained block)
        // must not make reading fail.
        EXPECT_EQ(failed, c.walkFails);
        EXPECT_EQ(ReadAll(path), opened) << "reading wrote into the container";

        // The check runs on the same drive that may just have failed to read, and must still
        // report.
        const auto findings = CheckContainer(*disk);
        EXPECT_TRUE(Has(findings, c.issue)) << Describe(findings).toStdString();
        EXPECT_EQ(ReadAll(path), opened) << "the check wrote into the container";
    }
}

// A free list damaged while the drive is open must make AllocateBlock and FreeChain throw instead
// of following the circle forever.
TEST(ContainerCheck, DamagedFreeListStopsAllocationInsteadOfLooping)
{
    TTestHome home;
    const QString path = home.Path() + QStringLiteral("/Loop.spf");
    TLayout layout = MakeBase(path);
    {
        TIntf<TCompoundDisk> disk = OpenDisk(path);
        TIntf<TTestFolder> root = TTestFolder::Root(disk);
        auto s = root->Open(*root->Find(QStringLiteral("a.bin")), smWrite); // two blocks go free
    }
    // The header on disk gives the first freed block; zero would leave no free list to damage.
    const qint32 head = ReadHeader(path).FreeHead;
    ASSERT_NE(head, 0);
    // Damaged under a drive that opened sound, so its own guards meet it
    // (found at opening, the drive would be read-only).
    TIntf<TCompoundDisk> disk = OpenDisk(path);
    // The head's Next now points to itself, so the second freed block can no longer be reached
    // from the list.
    PatchValue<qint32>(path, BlockOffset(head) + 8, head); // the list runs in a circle
    const QByteArray before = ReadAll(path);
    EXPECT_THROW(disk->AllocateBlock(), ECompoundFormatError);
    // FreeChain meets the same circle and throws without writing, as the comparison below checks.
    EXPECT_THROW(disk->FreeChain(layout.B[0]), ECompoundFormatError);
    EXPECT_EQ(ReadAll(path), before);
    const auto findings = CheckContainer(*disk);
    EXPECT_TRUE(Has(findings, TCheckIssue::Cycle)) << Describe(findings).toStdString();
    EXPECT_TRUE(Has(findings, TCheckIssue::LostBlocks)) << "the block cut off the circle";
    // The files themselves stay readable.
    TIntf<TTestFolder> root = TTestFolder::Root(disk);
    EXPECT_EQ(root->Sub(*root->Find(QStringLiteral("Sub")))->Content(QStringLiteral("b.bin")), Pattern(1500, 2));
}

TEST(ContainerCheck, LostBlocksAreReportedAsRuns)
{
    TTestHome home;
    const QString path = home.Path() + QStringLiteral("/Lost.spf");
    MakeBase(path);
    TIntf<TCompoundDisk> disk = OpenDisk(path);
    // The base has no free blocks, so new blocks are appended and the first of the five takes the
    // old block count as its index.
    const qint32 first = disk->BlockCount();
    qint32 indices[5];
    disk->AllocateBlocks(5, indices);
    const auto findings = CheckContainer(*disk);
    // Consecutive lost blocks make a single finding: with a block count of 10, blocks 10 to 14
    // give one finding with Block 10 and Count 5.
    ASSERT_EQ(findings.size(), 1u) << Describe(findings).toStdString();
    EXPECT_EQ(findings[0].Issue, TCheckIssue::LostBlocks);
    EXPECT_EQ(findings[0].Block, first);
    EXPECT_EQ(findings[0].Count, 5);
    EXPECT_EQ(findings[0].Text, QStringLiteral("Blocks %1 to %2 are in no chain and not free").arg(first).arg(first + 4));
}
