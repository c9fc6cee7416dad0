/*
 * SetUp builds a drive with a.bin (3000 bytes) and b.bin (2500 bytes) and keeps its bytes as
 * sound. Each test then flips a bit, patches a link, holds a lock or stops a running copy, and
 * checks what glimora-tool does next. Damage tests compare the container with the damaged bytes
 * afterward, proving reads and failed copies wrote nothing; the repair tests instead expect `spf
 * check` to say sound once `spf repair` has run.
 */
#include "stealth/CompoundFormat.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

// glimora-tool and the integrity of a drive: a changed byte is found and never
// copied out, `spf repair` mends what kills and damage leave, and a killed
// copy leaves no half-made file in the drive.
namespace {

// The same seed gives the same bytes on every run, so expected content is rebuilt rather than
// stored.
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

// Writes four bytes in host byte order at offset; offset plus four must lie inside container.
void Put(QByteArray &container, qint64 offset, qint32 value)
{
    std::memcpy(container.data() + offset, &value, sizeof value);
}

class StealthIntegrity : public ::testing::Test {
protected:
    TToolTextRun Tool(const QStringList &args) { return RunToolText(root, args, "secret\n"); }
    QByteArray Read(const QString &rel) { return TTestHome::ReadFile(root + '/' + rel); }
    void Write(const QString &rel, const QByteArray &bytes) { home.WriteFile("tree/" + rel, bytes); }

    // A new drive with a.bin (blocks 2 to 4) and b.bin behind it.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root + "/out"));
        ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}).code, 0);
        Write("a.bin", a);
        Write("b.bin", b);
        for (const char *name : {"a.bin", "b.bin"}) {
            TToolTextRun cp = Tool({"cp", "--password-stdin", name, "Private.spf?/"});
            ASSERT_EQ(cp.code, 0) << cp.err.toStdString();
        }
        sound = Read("Private.spf");
    }

    TTestHome home;
    QString root = home.Path() + "/tree";
    const QByteArray a = Bytes(3000, 1);
    const QByteArray b = Bytes(2500, 2);
    QByteArray sound;
};

TEST_F(StealthIntegrity, AChangedBitIsDamageThatNeverReplacesAGoodFile)
{
    QByteArray damaged = sound;
    // Flipping the low bit of byte 500 of the data area leaves every header and link intact, so
    // the damage lies in content alone.
    const qint64 at = BlockOffset(3) + kBlockHeaderSize + 500; // a.bin's second block
    damaged[at] = char(damaged[at] ^ 0x01);
    Write("Private.spf", damaged);
    const QByteArray old = Bytes(700, 3);
    Write("out/a.bin", old);

    TToolTextRun out = Tool({"cp", "--overwrite", "--password-stdin", "Private.spf?/a.bin", "out"});
    EXPECT_EQ(out.code, 1);
    EXPECT_TRUE(out.err.contains("a.bin is damaged.")) << out.err.toStdString();
    EXPECT_EQ(Read("out/a.bin"), old);
    TToolTextRun whole = Tool({"cp", "--password-stdin", "Private.spf?/b.bin", "out"});
    EXPECT_EQ(whole.code, 0) << whole.err.toStdString();
    EXPECT_EQ(Read("out/b.bin"), b);

    TToolTextRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"});
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(check.out, "damaged\t/a.bin is damaged.\n");
    EXPECT_TRUE(Read("Private.spf") == damaged) << "reads changed the container";
}

TEST_F(StealthIntegrity, ADamagedPictureGivesNoThumbnailAndNoConvertedCopy)
{
    // A picture of its own drive: its content starts at block 2, behind the
    // root directory. Uncompressed, so a changed byte alone would still decode.
    const QByteArray picture = fixtures::Encode(fixtures::Gradient(40, 30), "BMP3");
    Write("p.bmp", picture);
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Pic.spf"}).code, 0);
    ASSERT_EQ(Tool({"cp", "--password-stdin", "p.bmp", "Pic.spf?/"}).code, 0);
    QByteArray damaged = Read("Pic.spf");
    // Byte 200 of block 2's data falls inside p.bmp, the only file in this drive.
    const qint64 at = BlockOffset(2) + kBlockHeaderSize + 200;
    damaged[at] = char(damaged[at] ^ 0x01);
    Write("Pic.spf", damaged);

    TToolTextRun thumbs = Tool({"thumbs", "--password-stdin", "Pic.spf?/"});
    EXPECT_EQ(thumbs.code, 1);
    // made=0 with exit 1: no thumbnail comes from the damaged picture, though its pixels would
    // still decode.
    EXPECT_TRUE(thumbs.out.contains("made=0")) << thumbs.out.toStdString();
    TToolTextRun convert = Tool({"image", "convert", "--password-stdin", "Pic.spf?/p.bmp", "out/p.png"});
    EXPECT_EQ(convert.code, 1);
    EXPECT_TRUE(convert.err.contains("p.bmp is damaged.")) << convert.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/out/p.png"));
}

TEST_F(StealthIntegrity, RepairDropsBrokenEntriesReclaimsLostBlocksAndKeepsTheRest)
{
    // a.bin's chain leaves the file, and three blocks no chain reaches follow
    // the last one (what a kill during a copy leaves).
    QByteArray damaged = sound;
    // Points a.bin's block 3 link past the end of the file, then raises the count read at offset
    // 80 by three and appends three zeroed blocks, so blocks exist in the file that no chain
    // reaches.
    Put(damaged, BlockOffset(3) + 8, 100000);
    qint32 count = 0;
    std::memcpy(&count, damaged.constData() + 80, sizeof count);
    Put(damaged, 80, count + 3);
    damaged.append(QByteArray(3 * kBlockSize, '\0'));
    Write("Private.spf", damaged);

    TToolTextRun repair = Tool({"spf", "repair", "--password-stdin", "Private.spf"});
    EXPECT_EQ(repair.code, 0) << repair.err.toStdString();
    // a.bin, whose chain is broken, is dropped whole from the directory, while b.bin comes back
    // byte for byte below.
    EXPECT_TRUE(repair.out.startsWith("dropped\t/a.bin\nrepaired\t")) << repair.out.toStdString();

    TToolTextRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"});
    EXPECT_EQ(check.code, 0) << check.out.toStdString();
    EXPECT_EQ(check.out, "sound\n");
    TToolTextRun ls = Tool({"ls", "--password-stdin", "Private.spf?/"});
    EXPECT_EQ(ls.out, "f\t2500\tb.bin\n");
    TToolTextRun out = Tool({"cp", "--password-stdin", "Private.spf?/b.bin", "out"});
    EXPECT_EQ(out.code, 0) << out.err.toStdString();
    EXPECT_EQ(Read("out/b.bin"), b);
    EXPECT_EQ(QFileInfo(root + "/Private.spf").size(), damaged.size()) << "freed blocks stay in the file";
}

TEST_F(StealthIntegrity, RepairRefusesAContainerAnotherProgramHolds)
{
    const QByteArray path = (root + "/Private.spf").toLocal8Bit();
    // O_CLOEXEC keeps this descriptor out of the tool process; the exclusive, non-blocking flock
    // is held for the tool's whole run and released only after it returns.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    TToolTextRun repair = Tool({"spf", "repair", "--password-stdin", "Private.spf"});
    ::close(fd);
    EXPECT_EQ(repair.code, 1);
    EXPECT_TRUE(repair.err.contains("another program is using it.")) << repair.err.toStdString();
    EXPECT_TRUE(Read("Private.spf") == sound);
}

TEST_F(StealthIntegrity, AKilledCopyLeavesNoPartialEntry)
{
    // Large enough that the copy is still running when it has written a few
    // megabytes into the container.
    const qint64 size = 256ll * 1024 * 1024;
    {
        QFile f(root + "/big.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray chunk = Bytes(1024 * 1024, 5);
        for (qint64 done = 0; done < size; done += chunk.size())
            ASSERT_EQ(f.write(chunk), chunk.size());
    }
    const qint64 start = QFileInfo(root + "/Private.spf").size();
    QProcess copy;
    copy.setWorkingDirectory(root);
    copy.start(GLIMORA_TOOL_BIN, {"cp", "--password-stdin", "big.bin", "Private.spf?/"});
    ASSERT_TRUE(copy.waitForStarted());
    copy.write("secret\n");
    ASSERT_TRUE(copy.waitForBytesWritten());
    copy.closeWriteChannel();
    bool ended = false;
    // Polls in 1 ms steps until the container has grown 8 MiB past its size before the copy; ended
    // turns true if the tool exits first, which fails the next assertion since nothing would be
    // left to cut.
    while (!ended && QFileInfo(root + "/Private.spf").size() < start + 8 * 1024 * 1024)
        ended = copy.waitForFinished(1);
    ASSERT_FALSE(ended) << "the copy ended before it could be stopped";
    ::kill(pid_t(copy.processId()), SIGTERM);
    ASSERT_TRUE(copy.waitForFinished(60000));
    // Demands only that the run did not end as a clean success, whether the tool handled SIGTERM
    // or died of it.
    EXPECT_NE(copy.exitCode() == 0 && copy.exitStatus() == QProcess::NormalExit, true) << "the copy was not cut";

    TToolTextRun ls = Tool({"ls", "--password-stdin", "Private.spf?/"});
    // Only SetUp's two files are listed: the cut copy added no entry, though its written blocks
    // remain as lost runs that check reports and repair reclaims, with a.bin intact.
    EXPECT_EQ(ls.out, "f\t3000\ta.bin\nf\t2500\tb.bin\n") << "no entry of the cut copy";
    TToolTextRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"});
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(check.out.contains("lost\t")) << check.out.toStdString();
    TToolTextRun repair = Tool({"spf", "repair", "--password-stdin", "Private.spf"});
    EXPECT_EQ(repair.code, 0) << repair.err.toStdString();
    EXPECT_EQ(Tool({"spf", "check", "--password-stdin", "Private.spf"}).out, "sound\n");
    TToolTextRun out = Tool({"cp", "--password-stdin", "Private.spf?/a.bin", "out"});
    EXPECT_EQ(out.code, 0) << out.err.toStdString();
    EXPECT_EQ(Read("out/a.bin"), a);
}

} // namespace
