/*
 * Each test starts from a drive that SetUp fills with a.bin and b.png and keeps as the bytes
 * sound. Each case patches one 32-bit value into a copy of sound, writes it over Private.spf and
 * runs glimora-tool against it. Put patches the value, HeaderOf reads a block header back through
 * TBlockHeader and BlockOffset, and Tool, Read and Write all resolve against the tree folder with
 * one password line piped to every run. Comparing the container with its damaged copy afterward
 * makes any write by the tool a failure.
 */
#include "stealth/CompoundFormat.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstring>

// glimora-tool on a container damaged on disk: it says so, writes nothing
// into it, and a damaged file never replaces a good one on the disk.
namespace {

using namespace fixtures;

// The same seed gives the same bytes on every run: one linear congruential step per byte, keeping
// the state's top eight bits, so expected content is rebuilt rather than stored.
QByteArray Bytes(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 7;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

// Copies the value's four bytes in host byte order over whatever field starts at offset; offset
// plus four must lie inside container.
void Put(QByteArray &container, qint64 offset, qint32 value)
{
    std::memcpy(container.data() + offset, &value, sizeof value);
}

// Copies sizeof(TBlockHeader) raw bytes from the block's start, so it reads correctly only while
// that struct matches the header as it lies in the file.
TBlockHeader HeaderOf(const QByteArray &container, qint32 block)
{
    TBlockHeader h{};
    std::memcpy(&h, container.constData() + BlockOffset(block), sizeof h);
    return h;
}

class StealthDamage : public ::testing::Test {
protected:
    TToolTextRun Tool(const QStringList &args) { return RunToolText(root, args, "secret\n"); }
    QByteArray Read(const QString &rel) { return TTestHome::ReadFile(root + '/' + rel); }
    void Write(const QString &rel, const QByteArray &bytes) { home.WriteFile("tree/" + rel, bytes); }

    // A new drive with a.bin (blocks 2 to 4) and b.png behind it.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root + "/out"));
        ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}).code, 0);
        Write("a.bin", a);
        Write("b.png", b);
        for (const char *name : {"a.bin", "b.png"}) {
            TToolTextRun cp = Tool({"cp", "--password-stdin", name, "Private.spf?/"});
            ASSERT_EQ(cp.code, 0) << cp.err.toStdString();
        }
        sound = Read("Private.spf");
        // a.bin's 3000 bytes split as 1024 + 1024 + 952 over blocks 2, 3 and 4, linked 2 to 3 to
        // 4, with 0 ending the chain. The cases below patch exactly these links, so the layout is
        // asserted before any test relies on it.
        const TBlockHeader first = HeaderOf(sound, 2), second = HeaderOf(sound, 3), last = HeaderOf(sound, 4);
        ASSERT_TRUE(first.Sequence == 0 && first.Used == 1024 && first.Next == 3);
        ASSERT_TRUE(second.Sequence == 1 && second.Used == 1024 && second.Next == 4);
        ASSERT_TRUE(last.Sequence == 2 && last.Used == 3000 - 2048 && last.Next == 0);
    }

    TTestHome home;
    QString root = home.Path() + "/tree";
    const QByteArray a = Bytes(3000, 1);
    const QByteArray b = Encode(Gradient(40, 30), "PNG");
    QByteArray sound;
};

const QString kDamaged = "Private.spf: The stealth drive is damaged; it is open read-only. Run a repair.\n";

TEST_F(StealthDamage, NothingIsWrittenIntoADamagedDrive)
{
    struct TCase {
        const char *name;
        qint64 offset;
        qint32 value;
    };
    // Per the case names, offset 84 holds the free-list head and offset 8 of a block header its
    // next link; the first two cases point free space at blocks already in use, the third makes
    // block 3 loop onto itself.
    const TCase cases[] = {
        {"free-list head on the root directory", 84, 1},
        {"free-list head on a file's block", 84, 3},
        {"a block whose next is itself", BlockOffset(3) + 8, 3},
    };
    Write("new.bin", Bytes(5000, 2));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one case's damage out of the next.
        QByteArray damaged = sound;
        Put(damaged, c.offset, c.value);
        Write("Private.spf", damaged);

        TToolTextRun cp = Tool({"cp", "--password-stdin", "new.bin", "Private.spf?/"});
        EXPECT_NE(cp.code, 0);
        EXPECT_TRUE(cp.err.startsWith(kDamaged)) << cp.err.toStdString();
        EXPECT_TRUE(Read("Private.spf") == damaged) << "cp wrote into the container";

        TToolTextRun thumbs = Tool({"thumbs", "--password-stdin", "Private.spf?/"});
        EXPECT_TRUE(thumbs.err.startsWith(kDamaged)) << thumbs.err.toStdString();
        EXPECT_TRUE(Read("Private.spf") == damaged) << "thumbs wrote into the container";

        TToolTextRun ls = Tool({"ls", "--password-stdin", "Private.spf?/"});
        EXPECT_EQ(ls.code, 0) << ls.err.toStdString();
        EXPECT_EQ(ls.out, "f\t3000\ta.bin\nf\t" + QString::number(b.size()) + "\tb.png\n");

        // Removed first, so this case's copy out writes the file anew and the comparison cannot
        // pass on a file left by an earlier case.
        QFile::remove(root + "/out/b.png");
        TToolTextRun out = Tool({"cp", "--password-stdin", "Private.spf?/b.png", "out"});
        EXPECT_EQ(out.code, 0) << out.err.toStdString();
        EXPECT_EQ(Read("out/b.png"), b);
        EXPECT_TRUE(Read("Private.spf") == damaged);
    }
}

TEST_F(StealthDamage, ADamagedFileNeverReplacesTheOneOnDisk)
{
    const QByteArray old = Bytes(700, 3);
    struct TCase {
        const char *name;
        qint64 offset;
        qint32 value;
    };
    // Every case breaks only a.bin's chain (3 to itself, 3 past the end, 2 straight to 4), leaving
    // b.png's blocks untouched, so b.png must still copy out whole.
    const TCase cases[] = {
        {"a block whose next is itself", BlockOffset(3) + 8, 3},
        {"a link past the block count", BlockOffset(3) + 8, 100000},
        {"a link that skips a block", BlockOffset(2) + 8, 4},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = sound;
        Put(damaged, c.offset, c.value);
        Write("Private.spf", damaged);
        // A different 700-byte file sits at the target; --overwrite would replace it, so finding
        // it unchanged shows the failed read never reached the disk file.
        Write("out/a.bin", old);

        TToolTextRun out = Tool({"cp", "--overwrite", "--password-stdin", "Private.spf?/a.bin", "out"});
        EXPECT_EQ(out.code, 1);
        EXPECT_TRUE(out.err.startsWith(kDamaged)) << out.err.toStdString();
        EXPECT_EQ(Read("out/a.bin"), old);
        TToolTextRun whole = Tool({"cp", "--overwrite", "--password-stdin", "Private.spf?/b.png", "out"});
        EXPECT_EQ(whole.code, 0) << whole.err.toStdString();
        EXPECT_EQ(Read("out/b.png"), b);

        TToolTextRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"});
        EXPECT_EQ(check.code, 1);
        EXPECT_TRUE(Read("Private.spf") == damaged);
    }
}

} // namespace
