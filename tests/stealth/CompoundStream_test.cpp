/*
 * Tests TCompoundStream, the byte stream that stores one entry's content in a chain of blocks
 * holding 1024 data bytes each. The fixture creates a fresh container with its root folder for
 * every test. In TearDown it reports each CheckContainer finding while the drive is still open, so
 * every test also shows that it left the block chains and the free list consistent. Chain walks an
 * entry's blocks through their Next links. Later tests use TCompoundDisk subclasses that count
 * block reads or record block writes, and run writers and a reader on separate threads against one
 * drive.
 */
#include "stealth/CompoundStream.h"
#include "stealth/StealthErrors.h"

#include "stealth/ContainerCheck.h"
#include "tests/stealth/StealthTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace StealthTest;

namespace {

class CompoundStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts with a new container at Stream.spf and its root folder.
        m_path = m_home.Path() + QStringLiteral("/Stream.spf");
        m_disk = CreateDisk(m_path);
        m_root = TTestFolder::Root(m_disk);
    }
    void TearDown() override
    {
        // Whatever a test did, the container must still be sound.
        if (m_disk && m_disk->IsOpen()) {
            for (const TCheckFinding &f : CheckContainer(*m_disk))
                ADD_FAILURE() << f.Text.toStdString();
        }
    }

    std::vector<qint32> Chain(const TCompoundEntry &e)
    {
        std::vector<qint32> out;
        // Follows Next links from FirstBlock; 0 ends the chain.
        for (qint32 b = e.FirstBlock; b != 0; b = m_disk->ReadBlockHeader(b).Next)
            out.push_back(b);
        return out;
    }

    TTestHome m_home;
    QString m_path;
    TIntf<TCompoundDisk> m_disk;
    TIntf<TTestFolder> m_root;
};

} // namespace

TEST_F(CompoundStreamTest, AFullBlockAppendsOnlyWithTheNextByte)
{
    TCompoundEntry &e = m_root->Add(QStringLiteral("f.bin"), false);
    auto s = m_root->Open(e, smWrite);
    const QByteArray data = Pattern(1025, 9);
    // 1024 bytes fill the first block exactly: Used is 1024 and there is no next block yet.
    s->WriteBuffer(data.constData(), 1024);
    EXPECT_EQ(Chain(e).size(), 1u);
    EXPECT_EQ(m_disk->ReadBlockHeader(e.FirstBlock).Used, 1024);
    EXPECT_EQ(m_disk->ReadBlockHeader(e.FirstBlock).Next, 0);

    // The 1025th byte opens a second block with Sequence 1 and Used 1.
    s->WriteBuffer(data.constData() + 1024, 1);
    const std::vector<qint32> chain = Chain(e);
    ASSERT_EQ(chain.size(), 2u);
    const TBlockHeader second = m_disk->ReadBlockHeader(chain[1]);
    EXPECT_EQ(second.Sequence, 1);
    EXPECT_EQ(second.Used, 1);
    EXPECT_EQ(second.Next, 0);
    EXPECT_EQ(e.Size, 1025);
    s.reset();
    EXPECT_EQ(m_root->Content(QStringLiteral("f.bin")), data);
}

TEST_F(CompoundStreamTest, RewritingKeepsTheFirstBlockAndFreesTheRest)
{
    // 3000 bytes need three 1024-byte blocks.
    TCompoundEntry &e = m_root->AddFile(QStringLiteral("three.bin"), Pattern(3000, 1));
    const std::vector<qint32> old = Chain(e);
    ASSERT_EQ(old.size(), 3u);

    // Opening for write truncates at once: Size becomes 0, the first block is kept and emptied,
    // and the others are freed.
    auto s = m_root->Open(e, smWrite);
    EXPECT_EQ(e.Size, 0);
    EXPECT_EQ(Chain(e), std::vector<qint32>{old[0]});
    const TBlockHeader first = m_disk->ReadBlockHeader(old[0]);
    EXPECT_EQ(first.Used, 0);
    EXPECT_EQ(first.Sequence, 0);
    s.reset();
    EXPECT_EQ(m_root->Content(QStringLiteral("three.bin")), QByteArray());

    // The freed blocks come back last-freed first.
    EXPECT_EQ(m_disk->AllocateBlock(), old[2]);
    EXPECT_EQ(m_disk->AllocateBlock(), old[1]);
    // Returns the two blocks taken above to the free list before TearDown checks the container.
    m_disk->FreeChain(old[1]);
    m_disk->FreeChain(old[2]);
}

TEST_F(CompoundStreamTest, WritingPastTheEndFillsTheGapWithZeros)
{
    const QByteArray head = Pattern(1500, 4);
    TCompoundEntry &e = m_root->AddFile(QStringLiteral("gap.bin"), head);
    auto s = m_root->Open(e, smReadWrite);
    // Seeking 10 bytes past the 1500-byte end is allowed and answers 1510; only a write extends
    // the content.
    EXPECT_EQ(s->Seek(10, TSeekOrigin::End), 1510);
    EXPECT_EQ(s->Read(nullptr, 5), 0) << "nothing to read past the end";
    const char one = 'Z';
    // Writing at 1510 fills bytes 1500 to 1509 with zeros, making 1511 bytes.
    s->WriteBuffer(&one, 1);
    EXPECT_EQ(s->Size(), 1511);
    EXPECT_EQ(e.Size, 1511);
    s.reset();
    EXPECT_EQ(m_root->Content(QStringLiteral("gap.bin")), head + QByteArray(10, '\0') + "Z");

    // Far past the end, across several blocks.
    s = m_root->Open(e, smReadWrite);
    // Position 5000 lies 3489 bytes past the end at 1511, across several new blocks of zeros.
    s->Seek(5000, TSeekOrigin::Beginning);
    s->WriteBuffer("end", 3);
    s.reset();
    EXPECT_EQ(m_root->Content(QStringLiteral("gap.bin")), head + QByteArray(10, '\0') + "Z" + QByteArray(5000 - 1511, '\0') + "end");
}

TEST_F(CompoundStreamTest, SeekFollowsTheOriginsAndRefusesNegativeTargets)
{
    TCompoundEntry &e = m_root->AddFile(QStringLiteral("seek.bin"), Pattern(5000, 2));
    auto s = m_root->Open(e, smRead);
    const QByteArray data = Pattern(5000, 2);
    struct TCase {
        qint64 offset;
        TSeekOrigin origin;
        qint64 expected;
    };
    // Traced in order: 3000 from the start; 1000 back from 3000 gives 2000; 1 before the end of
    // 5000 gives 4999. 5001 before the end and -1 from the start are refused with -1. 1024 lands
    // on a block boundary. The smallest qint64 from Current is refused instead of wrapping.
    const TCase cases[] = {
        {3000, TSeekOrigin::Beginning, 3000}, {-1000, TSeekOrigin::Current, 2000}, {-1, TSeekOrigin::End, 4999},
        {-5001, TSeekOrigin::End, -1},       {-1, TSeekOrigin::Beginning, -1},   {1024, TSeekOrigin::Beginning, 1024},
        {std::numeric_limits<qint64>::min(), TSeekOrigin::Current, -1},          {0, TSeekOrigin::Beginning, 0},
    };
    qint64 position = 0;
    for (const TCase &c : cases) {
        EXPECT_EQ(s->Seek(c.offset, c.origin), c.expected) << c.offset;
        if (c.expected >= 0)
            position = c.expected;
        EXPECT_EQ(s->Position(), position) << "a refused seek leaves the position";
        char buf[8] = {};
        // Reading at 4999 yields one byte, which data.mid matches.
        const qint64 got = s->Read(buf, 8);
        EXPECT_EQ(QByteArray(buf, int(got)), data.mid(position, 8)) << c.offset;
        // Read moved the position, so it is put back before the next case applies a Current
        // offset.
        s->Seek(position, TSeekOrigin::Beginning);
    }
    // Seeking to the largest qint64 is accepted, and reading there yields nothing.
    EXPECT_EQ(s->Seek(std::numeric_limits<qint64>::max(), TSeekOrigin::Beginning), std::numeric_limits<qint64>::max());
    char c;
    EXPECT_EQ(s->Read(&c, 1), 0);
}

TEST_F(CompoundStreamTest, ReadOnlyStreamsRefuseChanges)
{
    TCompoundEntry &e = m_root->AddFile(QStringLiteral("ro.bin"), Pattern(100, 5));
    auto s = m_root->Open(e, smRead);
    // Write on a read-only stream raises EStreamError with "Access Denied". SetSize is refused
    // too, and the content stays as it was.
    EXPECT_THROW(s->Write("x", 1), EStreamError);
    try {
        s->Write("x", 1);
    } catch (const EStreamError &err) {
        EXPECT_EQ(err.Message(), QStringLiteral("Access Denied"));
    }
    EXPECT_THROW(s->SetSize(10), EStreamError);
    s.reset();
    EXPECT_EQ(m_root->Content(QStringLiteral("ro.bin")), Pattern(100, 5));
}

// Whatever the pieces a caller writes or reads in, the content and the
// blocks come out the same: the batched transfers change no byte on disk.
TEST_F(CompoundStreamTest, ContentSurvivesAnyPieceSize)
{
    // 300 KB plus 77 bytes, so the last block is only partly used. The pieces run from under one
    // block, through exactly one block and one block plus a byte, up to the whole content in one
    // call.
    const QByteArray data = Pattern(300 * 1024 + 77, 11);
    const int pieces[] = {13, 1000, 1024, 1025, 4096, 65536, int(data.size())};
    std::vector<TBlock> reference;
    for (int piece : pieces) {
        const QString name = QStringLiteral("p%1.bin").arg(piece);
        // Each piece size gets its own home and container, so block indices are allocated alike.
        TTestHome home;
        TIntf<TCompoundDisk> disk = CreateDisk(home.Path() + QStringLiteral("/P.spf"));
        TIntf<TTestFolder> root = TTestFolder::Root(disk);
        TCompoundEntry &e = root->Add(QStringLiteral("f.bin"), false);
        {
            auto s = root->Open(e, smWrite);
            for (qsizetype at = 0; at < data.size(); at += piece)
                s->WriteBuffer(data.constData() + at, qMin<qsizetype>(piece, data.size() - at));
            EXPECT_EQ(s->Size(), data.size());
        }
        auto r = root->Open(e, smRead);
        QByteArray back;
        QByteArray buf(piece, '\0');
        // Reads in the same piece size until Read returns 0.
        for (qint64 n; (n = r->Read(buf.data(), piece)) > 0;)
            back.append(buf.constData(), n);
        EXPECT_EQ(back, data) << piece;
        EXPECT_TRUE(CheckContainer(*disk).empty()) << piece;

        // Block by block, headers and (decrypted) data alike.
        std::vector<TBlock> blocks(size_t(disk->BlockCount()));
        // Block 0, the header, is left out; each other block is read raw and then decrypted in
        // place.
        for (qint32 b = 1; b < disk->BlockCount(); ++b) {
            ASSERT_EQ(disk->ReadBlocks(b, 1, &blocks[size_t(b)]), 1);
            disk->DecryptBlock(b, blocks[size_t(b)]);
        }
        // The root directory block holds times; compare the file's blocks.
        const qint32 rootBlock = disk->RootEntry().FirstBlock;
        // The blocks from the first piece size become the reference for all later ones.
        if (reference.empty()) {
            reference = blocks;
            continue;
        }
        ASSERT_EQ(blocks.size(), reference.size()) << piece;
        for (size_t b = 1; b < blocks.size(); ++b) {
            if (qint32(b) == rootBlock)
                continue;
            EXPECT_EQ(std::memcmp(&blocks[b], &reference[b], sizeof(TBlock)), 0) << "block " << b << ", pieces of " << piece;
        }
    }
}

TEST_F(CompoundStreamTest, OverwritingInTheMiddleKeepsTheRest)
{
    QByteArray data = Pattern(5000, 6);
    TCompoundEntry &e = m_root->AddFile(QStringLiteral("mid.bin"), data);
    const std::vector<qint32> chain = Chain(e);
    auto s = m_root->Open(e, smReadWrite);
    // The patch from 1000 to 3100 covers the end of the first block through part of the fourth,
    // and stays short of the end at 5000.
    s->Seek(1000, TSeekOrigin::Beginning);
    const QByteArray patch = Pattern(2100, 8);
    s->WriteBuffer(patch.constData(), patch.size());
    EXPECT_EQ(s->Position(), 3100);
    EXPECT_EQ(s->Size(), 5000);
    s.reset();
    data.replace(1000, patch.size(), patch);
    EXPECT_EQ(m_root->Content(QStringLiteral("mid.bin")), data);
    EXPECT_EQ(Chain(e), chain) << "no block moved";
}

TEST_F(CompoundStreamTest, ShrinkingCutsTheChainAndFreesTheRest)
{
    const QByteArray data = Pattern(5000, 12);
    TCompoundEntry &e = m_root->AddFile(QStringLiteral("cut.bin"), data);
    const std::vector<qint32> chain = Chain(e);
    // 5000 bytes need five blocks: four full ones and 904 bytes in the fifth.
    ASSERT_EQ(chain.size(), 5u);
    auto s = m_root->Open(e, smReadWrite);
    // Cutting to 1500 keeps two blocks, the second with 1500 - 1024 = 476 bytes, and moves the
    // position from 0 to the new size.
    s->SetSize(1500);
    EXPECT_EQ(s->Position(), 1500);
    EXPECT_EQ(e.Size, 1500);
    EXPECT_EQ(Chain(e), (std::vector<qint32>{chain[0], chain[1]}));
    EXPECT_EQ(m_disk->ReadBlockHeader(chain[1]).Used, 476);
    // The chain's last block was freed last and heads the free list.
    EXPECT_EQ(m_disk->Header().FreeHead, chain[4]);

    // Exactly on a block boundary, and down to nothing.
    s->SetSize(1024);
    // 1024 bytes fill the first block exactly, so no second block is kept.
    EXPECT_EQ(Chain(e), std::vector<qint32>{chain[0]});
    s->SetSize(0);
    EXPECT_EQ(Chain(e), std::vector<qint32>{chain[0]});
    // Size 0 still keeps the first block, now emptied.
    EXPECT_EQ(m_disk->ReadBlockHeader(chain[0]).Used, 0);
    s->SetSize(2100); // grows with zeros
    s.reset();
    EXPECT_EQ(m_root->Content(QStringLiteral("cut.bin")), QByteArray(2100, '\0'));

    s = m_root->Open(e, smReadWrite);
    // Writes 1500 bytes over the zeros, then cuts to 700: the cut applies to the new bytes.
    s->WriteBuffer(data.constData(), 1500);
    s->SetSize(700);
    s.reset();
    EXPECT_EQ(m_root->Content(QStringLiteral("cut.bin")), data.left(700));
}

TEST_F(CompoundStreamTest, TheTwoGigabyteLimitIsRefusedNotWrapped)
{
    TCompoundEntry &e = m_root->AddFile(QStringLiteral("big.bin"), Pattern(10, 1));
    auto s = m_root->Open(e, smReadWrite);
    const qint32 blocks = m_disk->BlockCount();
    // Sizes past kCompoundMaxSize are refused, whether just over or far over, rather than wrapped
    // to a small value.
    EXPECT_THROW(s->SetSize(kCompoundMaxSize + 1), EStreamError);
    EXPECT_THROW(s->SetSize(qint64(1) << 40), EStreamError);
    // The seek itself is accepted; two bytes from kCompoundMaxSize - 1 would end one byte past the
    // limit.
    EXPECT_EQ(s->Seek(kCompoundMaxSize - 1, TSeekOrigin::Beginning), kCompoundMaxSize - 1);
    EXPECT_THROW(s->Write("ab", 2), EStreamError);
    // 2^33 lies far past the limit, and a one-byte write there is refused too.
    s->Seek(qint64(1) << 33, TSeekOrigin::Beginning);
    EXPECT_THROW(s->Write("a", 1), EStreamError);
    // The refused calls changed neither the size nor the block count.
    EXPECT_EQ(e.Size, 10);
    EXPECT_EQ(m_disk->BlockCount(), blocks) << "nothing was allocated";
    s.reset();
    EXPECT_EQ(m_root->Content(QStringLiteral("big.bin")), Pattern(10, 1));
}

TEST_F(CompoundStreamTest, NothingStoredAppearsInTheClear)
{
    const QByteArray marker = "GLIMORA-SECRET-PICTURE-CONTENT-0123456789";
    QByteArray content;
    // About 20000 bytes of a repeated marker, so stored content in the clear would show it many
    // times.
    while (content.size() < 20000)
        content += marker;
    const QString name = QStringLiteral("Very_Distinctive_Holiday_Name.jpg");
    TCompoundEntry &trips = m_root->Add(QStringLiteral("Confidential_Trips_Folder"), true);
    m_root->Sub(trips)->AddFile(name, content);
    m_root->AddFile(QStringLiteral("zeros.bin"), QByteArray(4096, '\0'));
    m_root.reset();
    m_disk->Close();

    const QByteArray bytes = ReadAll(m_path);
    // Searches the closed file for parts of the content and of the file and folder names.
    for (const QByteArray &needle : {marker.left(16), name.toUtf8().left(14), QByteArray("Confidential_Trips"),
                                     QByteArray("zeros.bin")})
        EXPECT_EQ(bytes.indexOf(needle), -1) << needle.constData();
    // A kilobyte of zeros would show as a run of zeros.
    EXPECT_EQ(bytes.mid(2 * kBlockSize).indexOf(QByteArray(64, '\0')), -1);

    m_disk = OpenDisk(m_path);
    TIntf<TTestFolder> root = TTestFolder::Root(m_disk);
    // Looked up in lower case: folder lookups ignore case.
    TCompoundEntry *folder = root->Find(QStringLiteral("confidential_trips_folder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(root->Sub(*folder)->Content(name), content);
}

TEST_F(CompoundStreamTest, StreamsCheckTheEntryTheyAreGiven)
{
    TCompoundEntry e{};
    auto open = [&](TStreamMode mode) { TCompoundStream s(TIntf<ICompoundDisk>(m_disk.get()), mode, &e); };
    // FirstBlock 0 is the header block, and BlockCount is one past the last block, so both are
    // refused as format errors, as is a negative size. An unknown mode raises EStreamError
    // instead.
    e.FirstBlock = 0;
    EXPECT_THROW(open(smRead), ECompoundFormatError);
    e.FirstBlock = m_disk->BlockCount();
    EXPECT_THROW(open(smRead), ECompoundFormatError);
    e.FirstBlock = 1;
    e.Size = -1;
    EXPECT_THROW(open(smRead), ECompoundFormatError);
    e.Size = 0;
    EXPECT_THROW(open(TStreamMode(3)), EStreamError); // no such mode
}

namespace {

// Notes the first block of every transfer of changed blocks.
class TRecordingDisk : public TCompoundDisk {
public:
    // First block index of each WriteBlocks call, in call order.
    std::vector<qint32> Written;
    void WriteBlocks(qint32 first, int count, const TBlock *blocks) override
    {
        // Records the call, then passes the write on unchanged.
        Written.push_back(first);
        TCompoundDisk::WriteBlocks(first, count, blocks);
    }
};

} // namespace

// A directory record that straddles two blocks gets its later bytes (first
// block, slot) written before its name, whether the blocks are neighbours
// in the file or not: a crash in between never names a chain that is not
// the entry's.
TEST(CompoundStreamOrder, StraddlingWritesGoOutLastBlockFirst)
{
    TTestHome home;
    TIntf<TRecordingDisk> disk(new TRecordingDisk);
    disk->Create(home.Path() + QStringLiteral("/Order.spf"), QStringLiteral("pw"), kStealthFileId, kCheapKdf);
    TIntf<TTestFolder> root = TTestFolder::Root(TIntf<TCompoundDisk>(disk.get()));

    // near.bin takes two blocks allocated one after the other.
    TCompoundEntry &near = root->AddFile(QStringLiteral("near.bin"), Pattern(2000, 1));
    // far.bin starts with one block. between.bin takes the next block, so the second block that
    // the append below gives far lands elsewhere.
    TCompoundEntry &far = root->AddFile(QStringLiteral("far.bin"), Pattern(1000, 2));
    root->AddFile(QStringLiteral("between.bin"), Pattern(10, 3));
    {
        auto s = root->Open(far, smReadWrite);
        s->Seek(0, TSeekOrigin::End);
        s->WriteBuffer(Pattern(1000, 4).constData(), 1000);
    }
    const std::vector<qint32> nearChain = ChainOf(*disk, near.FirstBlock);
    const std::vector<qint32> farChain = ChainOf(*disk, far.FirstBlock);
    ASSERT_EQ(nearChain.size(), 2u);
    ASSERT_EQ(nearChain[1], nearChain[0] + 1);
    ASSERT_EQ(farChain.size(), 2u);
    ASSERT_NE(farChain[1], farChain[0] + 1);

    for (TCompoundEntry *e : {&near, &far}) {
        TCompoundEntry copy = *e; // no folder: only the file's own blocks are written
        TCompoundStream s(TIntf<ICompoundDisk>(disk.get()), smReadWrite, &copy);
        // A record written at 900 crosses the 1024-byte boundary into the chain's second block.
        s.Seek(900, TSeekOrigin::Beginning);
        disk->Written.clear();
        s.WriteBuffer(Pattern(kCompoundEntrySize, 5).constData(), kCompoundEntrySize);
        const std::vector<qint32> chain = ChainOf(*disk, e->FirstBlock);
        // Two transfers, the later block first, for the adjacent chain and the scattered one
        // alike.
        EXPECT_EQ(disk->Written, (std::vector<qint32>{chain[1], chain[0]}));
    }
    // The write through a copy of the entry changed near.bin's content as the folder sees it.
    QByteArray expected = Pattern(2000, 1);
    expected.replace(900, kCompoundEntrySize, Pattern(kCompoundEntrySize, 5));
    EXPECT_EQ(root->Content(QStringLiteral("near.bin")), expected);
}

TEST(CompoundStreamFull, AFullDriveRefusesTheWholeWrite)
{
    TTestHome home;
    const QString path = home.Path() + QStringLiteral("/Full.spf");
    {
        TIntf<TCompoundDisk> disk = CreateDisk(path);
        TTestFolder::Root(disk)->AddFile(QStringLiteral("f.bin"), Pattern(10, 1));
    }
    // One block left before the container would pass 2 GB.
    PatchValue<qint32>(path, offsetof(TCompoundHeader, BlockCount), kMaxBlockCount - 1);
    TIntf<TCompoundDisk> disk = OpenDisk(path);
    TIntf<TTestFolder> root = TTestFolder::Root(disk);
    TCompoundEntry &e = *root->Find(QStringLiteral("f.bin"));
    const QByteArray before = ReadAll(path);
    {
        auto s = root->Open(e, smReadWrite);
        s->Seek(0, TSeekOrigin::End);
        const QByteArray more = Pattern(3000, 2); // two more blocks
        // The 10-byte file's first block has room for 1014 more bytes, so 3000 more need two new
        // blocks where only one is left, and the whole write is refused before any byte lands.
        // SetSize 5000 would need four new blocks.
        EXPECT_THROW(s->Write(more.constData(), more.size()), EFSysError);
        EXPECT_THROW(s->SetSize(5000), EFSysError);
    }
    EXPECT_EQ(ReadAll(path), before) << "nothing was written";
    EXPECT_EQ(e.Size, 10);
    EXPECT_EQ(root->Content(QStringLiteral("f.bin")), Pattern(10, 1));
    {
        auto s = root->Open(e, smReadWrite);
        s->Seek(0, TSeekOrigin::End);
        // 10 + 2000 bytes fit in two blocks, one of them new, which takes the last block.
        s->WriteBuffer(Pattern(2000, 3).constData(), 2000); // one block is still there
    }
    EXPECT_EQ(root->Content(QStringLiteral("f.bin")), Pattern(10, 1) + Pattern(2000, 3));
    EXPECT_EQ(disk->BlockCount(), kMaxBlockCount);
}

// Two threads write a file each while a third reads another: the drive's
// lock keeps their allocations, transfers and cipher contexts apart.
TEST(CompoundStreamThreads, WritersAndAReaderDoNotMixTheirBlocks)
{
    TTestHome home;
    TIntf<TCompoundDisk> disk = CreateDisk(home.Path() + QStringLiteral("/Threads.spf"));
    TIntf<TTestFolder> root = TTestFolder::Root(disk);
    const QByteArray readContent = Pattern(150 * 1024, 77);
    TCompoundEntry &read = root->AddFile(QStringLiteral("r.bin"), readContent);
    // Copies without a folder: the threads share nothing but the drive.
    TCompoundEntry files[2] = {root->AddFile(QStringLiteral("a.bin"), {}), root->AddFile(QStringLiteral("b.bin"), {})};
    // Round i writes 20000 + 1500·i bytes, so each round's content differs in length and bytes.
    auto content = [](int file, int round) { return Pattern(20000 + round * 1500, quint32(file * 1000 + round)); };

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> badReads{0};
    std::atomic<int> errors{0};
    std::thread reader([&] {
        try {
            while (!done.load()) {
                // Copies the entry on each pass so the reader's stream works on its own record.
                TCompoundEntry copy = read;
                TCompoundStream s(TIntf<ICompoundDisk>(disk.get()), smRead, &copy);
                if (ReadStream(s) != readContent)
                    ++badReads;
                ++reads;
            }
        } catch (const Exception &) {
            ++errors;
        }
    });
    const int rounds = 30;
    auto write = [&](int file) {
        try {
            for (int i = 1; i <= rounds; ++i) {
                // smWrite truncates at the start of each round; the content goes out in 3000-byte
                // pieces that cross block boundaries.
                TCompoundStream s(TIntf<ICompoundDisk>(disk.get()), smWrite, &files[file]);
                const QByteArray bytes = content(file, i);
                for (qsizetype at = 0; at < bytes.size(); at += 3000)
                    s.WriteBuffer(bytes.constData() + at, qMin<qsizetype>(3000, bytes.size() - at));
            }
        } catch (const Exception &) {
            ++errors;
        }
    };
    // One writer runs on a new thread and one on this thread, while the reader loops until done is
    // set.
    std::thread other(write, 1);
    write(0);
    other.join();
    done = true;
    reader.join();
    // An exception in any thread is counted rather than lost.
    ASSERT_EQ(errors.load(), 0);
    EXPECT_EQ(badReads.load(), 0) << "of " << reads.load();
    EXPECT_GT(reads.load(), 0);
    for (int file : {0, 1}) {
        TCompoundStream s(TIntf<ICompoundDisk>(disk.get()), smRead, &files[file]);
        EXPECT_EQ(ReadStream(s), content(file, rounds)) << file;
    }
    // The folder's records still hold the files' first sizes; bring them
    // along before the check compares sizes with chains.
    for (int file : {0, 1}) {
        TCompoundEntry &e = *root->Find(file == 0 ? QStringLiteral("a.bin") : QStringLiteral("b.bin"));
        e.Size = files[file].Size;
        root->UpdateEntry(e);
    }
    const auto findings = CheckContainer(*disk);
    EXPECT_TRUE(findings.empty()) << (findings.empty() ? std::string() : findings[0].Text.toStdString());
}

namespace {

// Counts the transfers that read blocks.
class TCountingDisk : public TCompoundDisk {
public:
    // Number of ReadBlocks calls since it was last set to 0.
    int Reads = 0;
    int ReadBlocks(qint32 first, int count, TBlock *blocks) override
    {
        ++Reads;
        return TCompoundDisk::ReadBlocks(first, count, blocks);
    }
};

} // namespace

// A stream that remembers its chain seeks straight to the block it needs, on
// a chain scattered through the file the way a folder's record list grows
// between the files added to it, and stays right while the chain grows and
// is cut: every step is checked against a plain copy of the content.
TEST(CompoundStreamChain, RememberedSeeksLandOnTheRightBlockAndReadOnlyIt)
{
    TTestHome home;
    TIntf<TCountingDisk> disk(new TCountingDisk);
    disk->Create(home.Path() + QStringLiteral("/Chain.spf"), QStringLiteral("pw"), kStealthFileId, kCheapKdf);
    TIntf<TTestFolder> root = TTestFolder::Root(TIntf<TCompoundDisk>(disk.get()));
    TCompoundEntry &list = root->Add(QStringLiteral("list.bin"), false);
    TCompoundEntry &filler = root->Add(QStringLiteral("filler.bin"), false);

    // One block of each in turn: no two blocks of the list are neighbours.
    QByteArray model;
    {
        auto a = root->Open(list, smWrite);
        auto b = root->Open(filler, smWrite);
        // Giving the two files one block each in turn keeps the list's blocks apart.
        for (int i = 0; i < 40; ++i) {
            const QByteArray piece = Pattern(kBlockDataSize, quint32(i));
            a->WriteBuffer(piece.constData(), piece.size());
            b->WriteBuffer(piece.constData(), piece.size());
            model += piece;
        }
    }
    const std::vector<qint32> chain = ChainOf(*disk, list.FirstBlock);
    ASSERT_EQ(chain.size(), 40u);
    ASSERT_NE(chain[1], chain[0] + 1);

    auto s = root->Open(list, smReadWrite);
    // From here each seek below must cost at most one block read.
    s->RememberChain();
    EXPECT_EQ(ReadStream(*s), model); // meets every block once

    struct TStep {
        qint64 At;
        int Write; // bytes written there (0: read back 300 bytes)
    };
    // A read in block 35; a 292-byte write from 100 bytes before the end of block 2 into block 3;
    // a read at 39*1024+900 that gets only the 124 bytes left; a 4-byte write at 0; a write across
    // blocks 20 and 21; 3000 bytes appended at 40*1024, adding three blocks; a read in the new
    // block 42; and a read at the start of block 12.
    const TStep steps[] = {{35 * 1024 + 10, 0}, {3 * 1024 - 100, 292}, {39 * 1024 + 900, 0}, {0, 4},
                           {20 * 1024 + 1000, 292}, {40 * 1024, 3000}, {42 * 1024 + 5, 0}, {12 * 1024, 0}};
    for (const TStep &step : steps) {
        disk->Reads = 0;
        s->Seek(step.At, TSeekOrigin::Beginning);
        EXPECT_LE(disk->Reads, 1) << "seek to " << step.At;
        if (step.Write > 0) {
            const QByteArray bytes = Pattern(step.Write, quint32(step.At));
            s->WriteBuffer(bytes.constData(), bytes.size());
            // A write past the end grows the model first, so that replace lands at step.At.
            if (model.size() < step.At + bytes.size())
                model.resize(step.At + bytes.size());
            model.replace(step.At, bytes.size(), bytes);
        } else {
            QByteArray back(300, '\0');
            back.resize(s->Read(back.data(), back.size()));
            EXPECT_EQ(back, model.mid(step.At, 300)) << "read at " << step.At;
        }
    }

    // Cut, then grown again through new blocks: nothing remembered of the
    // freed blocks is used.
    s->SetSize(10 * 1024 + 7);
    // Cutting to 10*1024+7 keeps 11 blocks; the 5000-byte tail then needs new ones, which may come
    // from the blocks just freed.
    model.truncate(10 * 1024 + 7);
    s->Seek(0, TSeekOrigin::End);
    const QByteArray tail = Pattern(5000, 99);
    s->WriteBuffer(tail.constData(), tail.size());
    model += tail;
    // 14*1024 and 11*1024+3 lie in the tail, and 2*1024 lies in the kept blocks.
    for (qint64 at : {qint64(14 * 1024), qint64(2 * 1024), qint64(11 * 1024 + 3)}) {
        s->Seek(at, TSeekOrigin::Beginning);
        QByteArray back(2000, '\0');
        back.resize(s->Read(back.data(), back.size()));
        EXPECT_EQ(back, model.mid(at, 2000)) << "read at " << at;
    }
    s.reset();
    // The content seen through the folder matches the model, and the container check finds
    // nothing.
    EXPECT_EQ(root->Content(QStringLiteral("list.bin")), model);
    for (const TCheckFinding &f : CheckContainer(*disk))
        ADD_FAILURE() << f.Text.toStdString();
}
