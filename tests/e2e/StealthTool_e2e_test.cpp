/*
 * Each test runs glimora-tool in a fresh tree folder and reaches a container through the
 * `name.spf?` path form, passing passwords as lines on standard input. Picture makes reproducible
 * picture-like bytes, so whatever comes out of a drive is compared with what went in. Tool wraps
 * RunTool and decodes both output streams as UTF-8 text. Where a command must fail, tests check
 * both its exit code and exact message and that the container's bytes did not change.
 */
#include "stealth/CompoundDisk.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// glimora-tool reaching into stealth drives, as a script would use it.
namespace {

// The same seed gives the same bytes on every run; only sizes of 2 or more get the two start
// bytes.
QByteArray Picture(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 7;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    if (size >= 2) {
        out[0] = char(0xFF); // a JPEG start
        out[1] = char(0xD8);
    }
    return out;
}

class StealthTool : public ::testing::Test {
protected:
    // One run's exit code and its standard output and error as text.
    struct TRun {
        int code = -1;
        QString out;
        QString err;
    };
    // Runs the tool with `input` on standard input (a pipe, never a terminal).
    TRun Tool(const QStringList &args, const QByteArray &input = QByteArray())
    {
        const TToolRun r = RunTool(root, args, input);
        return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
    }
    QByteArray Bytes(const QString &rel) { return TTestHome::ReadFile(root + '/' + rel); }
    // Only tree is made here; each test creates its own containers and files under it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root)); }

    TTestHome home;
    QString root = home.Path() + "/tree";
    QString container = root + "/Private.spf";
    QString drive = root + "/Private.spf?";
};

} // namespace

TEST_F(StealthTool, PicturesGoInAndComeBackOutByteIdentical)
{
    home.WriteFile("tree/pics/beach.jpg", Picture(150000, 1));
    home.WriteFile("tree/pics/Trips/dune.png", Picture(1024, 2));
    home.WriteFile("tree/pics/Trips/empty.gif", QByteArray());
    // 1024 and 1025 bytes sit at and one past the 1024 data bytes a full block holds, and
    // empty.gif checks that a zero-length file makes the round trip.
    home.WriteFile("tree/cove.jpg", Picture(1025, 3));

    TRun create = Tool({"spf", "create", "--password-stdin", "Private.spf"}, "secret\n");
    ASSERT_EQ(create.code, 0) << create.err.toStdString();
    // The size of a new, empty container; group and other read bits must both be clear.
    EXPECT_EQ(QFileInfo(container).size(), 2072);
    EXPECT_EQ(QFileInfo(container).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0) << "private";

    // A folder and a file in one cp; the trailing `Private.spf?/` names the drive's root, and pics
    // goes in with its Trips subfolder.
    TRun cp = Tool({"cp", "--password-stdin", "pics", "cove.jpg", "Private.spf?/"}, "secret\n");
    ASSERT_EQ(cp.code, 0) << cp.err.toStdString();
    TRun mk = Tool({"mkdir", "--password-stdin", drive + "/Kept"}, "secret\n");
    EXPECT_EQ(mk.code, 0) << mk.err.toStdString();
    TRun mv = Tool({"mv", "--password-stdin", "Private.spf?/cove.jpg", "Private.spf?/Kept"}, "secret\n");
    EXPECT_EQ(mv.code, 0) << mv.err.toStdString();
    TRun ren = Tool({"rename", "--password-stdin", "Private.spf?/Kept/cove.jpg", "Cove Two.jpg"}, "secret\n");
    EXPECT_EQ(ren.code, 0) << ren.err.toStdString();

    TRun ls = Tool({"ls", "--password-stdin", "Private.spf?/"}, "secret\n");
    EXPECT_EQ(ls.code, 0) << ls.err.toStdString();
    // At the root only directories remain after the move; directories list type and name, files
    // also their size.
    EXPECT_EQ(ls.out, "d\tKept\nd\tpics\n");
    ls = Tool({"ls", "--password-stdin", "Private.spf?/PICS/trips"}, "secret\n");
    EXPECT_EQ(ls.code, 0) << ls.err.toStdString();
    EXPECT_EQ(ls.out, "f\t1024\tdune.png\nf\t0\tempty.gif\n") << "names inside a drive without case";

    QDir().mkpath(root + "/out");
    TRun out = Tool({"cp", "--password-stdin", "Private.spf?/pics", "Private.spf?/Kept/Cove Two.jpg", "out"},
                    "secret\n");
    ASSERT_EQ(out.code, 0) << out.err.toStdString();
    EXPECT_EQ(Bytes("out/pics/beach.jpg"), Picture(150000, 1));
    EXPECT_EQ(Bytes("out/pics/Trips/dune.png"), Picture(1024, 2));
    EXPECT_TRUE(QFileInfo::exists(root + "/out/pics/Trips/empty.gif"));
    EXPECT_EQ(Bytes("out/Cove Two.jpg"), Picture(1025, 3));

    // Nothing of a picture is in the container in the clear.
    const QByteArray raw = Bytes("Private.spf");
    // A 64-byte run from inside beach.jpg, past its JPEG start bytes, and the plain file name must
    // both be absent from the raw container.
    EXPECT_FALSE(raw.contains(Picture(150000, 1).mid(5000, 64)));
    EXPECT_FALSE(raw.contains("beach.jpg"));

    TRun rm = Tool({"rm", "--password-stdin", "Private.spf?/pics/Trips"}, "secret\n");
    EXPECT_EQ(rm.code, 0) << rm.err.toStdString();
    EXPECT_FALSE(QDir(home.DataHome() + "/Trash/files").exists()) << "nothing leaves the drive for the trash";

    TRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"}, "secret\n");
    EXPECT_EQ(check.code, 0) << check.out.toStdString() << check.err.toStdString();
    EXPECT_EQ(check.out, "sound\n");
}

TEST_F(StealthTool, AWrongPasswordIsRefusedAndChangesNotAByte)
{
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "secret\n").code, 0);
    home.WriteFile("tree/a.jpg", Picture(3000, 4));
    ASSERT_EQ(Tool({"cp", "--password-stdin", "a.jpg", "Private.spf?"}, "secret\n").code, 0);
    const QByteArray before = Bytes("Private.spf");

    const QList<QStringList> commands = {
        {"ls", "--password-stdin", "Private.spf?/"},
        {"cp", "--password-stdin", "a.jpg", "Private.spf?/"},
        {"rm", "--password-stdin", "Private.spf?/a.jpg"},
        {"spf", "check", "--password-stdin", "Private.spf"},
        {"spf", "passwd", "--password-stdin", "Private.spf"},
    };
    for (const QStringList &args : commands) {
        // "Secret" differs from the real password only in case; the second line is there for
        // passwd, which reads a new password after the old one.
        TRun r = Tool(args, "Secret\nother\n");
        EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.err, "Invalid Password.\n") << args.join(' ').toStdString();
        EXPECT_EQ(Bytes("Private.spf"), before) << args.join(' ').toStdString();
    }

    // Without --password-stdin a pipe is never read for a password.
    TRun piped = Tool({"ls", "Private.spf?/"}, "secret\n");
    // Exit 2 here rather than the 1 a wrong password gets, with the missing flag named in the
    // message.
    EXPECT_EQ(piped.code, 2);
    EXPECT_TRUE(piped.err.contains("--password-stdin")) << piped.err.toStdString();
    // No input at all: --password-stdin finds no password line, the run exits 2, and the container
    // stays as it was.
    TRun empty = Tool({"ls", "--password-stdin", "Private.spf?/"});
    EXPECT_EQ(empty.code, 2) << "no password line";
    EXPECT_EQ(Bytes("Private.spf"), before);
}

TEST_F(StealthTool, PasswdTakesTheOldThenTheNewPassword)
{
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "old\n").code, 0);
    TRun passwd = Tool({"spf", "passwd", "--password-stdin", "Private.spf"}, "old\nnew\n");
    ASSERT_EQ(passwd.code, 0) << passwd.err.toStdString();
    // After passwd the old password gets the usual refusal, while the new one opens the
    // still-empty drive.
    EXPECT_EQ(Tool({"ls", "--password-stdin", "Private.spf?"}, "old\n").err, "Invalid Password.\n");
    TRun ls = Tool({"ls", "--password-stdin", "Private.spf?"}, "new\n");
    EXPECT_EQ(ls.code, 0) << ls.err.toStdString();
    EXPECT_EQ(ls.out, "");
}

TEST_F(StealthTool, CreateNeverReplacesAContainerUnasked)
{
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "old\n").code, 0);
    const QByteArray before = Bytes("Private.spf");
    TRun again = Tool({"spf", "create", "--password-stdin", "Private.spf"}, "new\n");
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, container + " already exists.\n");
    EXPECT_EQ(Bytes("Private.spf"), before);

    {
        // While a program has it open, not even --overwrite replaces it.
        TIntf<TCompoundDisk> open(new TCompoundDisk);
        open->Open(container, QStringLiteral("old"));
        TRun busy = Tool({"spf", "create", "--overwrite", "--password-stdin", "Private.spf"}, "new\n");
        EXPECT_EQ(busy.code, 1);
        EXPECT_TRUE(busy.err.contains("in use")) << busy.err.toStdString();
        TRun used = Tool({"ls", "--password-stdin", "Private.spf?"}, "old\n");
        EXPECT_EQ(used.code, 1);
        EXPECT_EQ(used.err, "Unable to Open " + container + ": another program is using it.\n");
        open->Close();
    }
    EXPECT_EQ(Bytes("Private.spf"), before);
    // Once nothing holds it, --overwrite replaces the container, and only the new password opens
    // the result.
    TRun replaced = Tool({"spf", "create", "--overwrite", "--password-stdin", "Private.spf"}, "new\n");
    EXPECT_EQ(replaced.code, 0) << replaced.err.toStdString();
    EXPECT_EQ(Tool({"ls", "--password-stdin", "Private.spf?"}, "new\n").code, 0);
}

TEST_F(StealthTool, OneCommandReachesIntoTwoDrives)
{
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "A.spf"}, "first\n").code, 0);
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "B.spf"}, "second\n").code, 0);
    home.WriteFile("tree/x.jpg", Picture(5000, 5));
    ASSERT_EQ(Tool({"cp", "--password-stdin", "x.jpg", "A.spf?"}, "first\n").code, 0);
    // One password line per drive, in the order the paths reach them.
    TRun cp = Tool({"cp", "--password-stdin", "A.spf?/x.jpg", "B.spf?/"}, "first\nsecond\n");
    ASSERT_EQ(cp.code, 0) << cp.err.toStdString();
    QDir().mkpath(root + "/out");
    ASSERT_EQ(Tool({"cp", "--password-stdin", "B.spf?/x.jpg", "out"}, "second\n").code, 0);
    EXPECT_EQ(Bytes("out/x.jpg"), Picture(5000, 5));
    // A '?' in a disk name is only a character when no container is there.
    home.WriteFile("tree/wh?t/y.jpg", Picture(10, 6));
    // No --password-stdin is given, and the run still succeeds, since this path reaches no drive.
    TRun disk = Tool({"ls", "wh?t"});
    EXPECT_EQ(disk.code, 0) << disk.err.toStdString();
    EXPECT_EQ(disk.out, "f\t10\ty.jpg\n");
}
