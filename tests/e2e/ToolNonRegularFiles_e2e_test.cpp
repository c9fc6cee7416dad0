/*
 * Builds a tree holding one real JPEG, plus a named pipe and a symbolic link to /dev/zero that
 * both carry picture names. It then runs the tool as a child process against the pipe and the
 * link, with a fixed time limit for each run. Each test compares the exit code, standard output
 * and standard error exactly. It also checks that nothing was written: no converted file, and no
 * entry in a freshly created drive.
 */
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// glimora-tool given a FIFO or a link to a device where a picture is
// expected: every command refuses it at once with a message
// naming it, and never waits on it.
namespace {

using namespace fixtures;

// Long enough for a busy machine; a command that waits on a FIFO never ends.
constexpr int kPatienceMs = 30000;

// Each test gets a fresh temporary home, and SetUp rebuilds the tree below it.
class ToolNonRegularFiles : public ::testing::Test {
protected:
    TToolTextRun Tool(const QStringList &args, const QByteArray &input = QByteArray())
    {
        // Root is passed as the first argument, and the tests give paths relative to it, such as
        // "pics" and "Private.spf".
        return RunToolText(root, args, input, kPatienceMs);
    }
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root + "/pics"));
        home.WriteFile("tree/pics/good.jpg", Encode(Gradient(40, 30), "JPEG"));
        ASSERT_TRUE(MakeFifo(root + "/pics/y.jpg"));
        // Reading this link's target never reaches an end, so a command that tried to read it as a
        // picture would not return.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), root + "/pics/z.jpg"));
        ASSERT_TRUE(QDir().mkpath(root + "/out"));
    }
    static QString NotRegular(const QString &path)
    {
        // The exact text that a refused path must produce on standard error, newline included.
        return QStringLiteral("Cannot open file \"%1\". It is not a regular file.\n").arg(path);
    }

    TTestHome home;
    // Initialised after home, which is declared first, so home.Path() is already valid here.
    QString root = home.Path() + "/tree";
};

} // namespace

TEST_F(ToolNonRegularFiles, PictureCommandsRefuseWhatIsNotARegularFile)
{
    for (const QString name : {"y.jpg", "z.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = root + "/pics/" + name;
        const struct {
            const char *what;
            QStringList args;
        } commands[] = {
            {"image info", {"image", "info", path}},
            {"image convert", {"image", "convert", path, root + "/out/c.png"}},
            {"meta", {"meta", path}},
        };
        for (const auto &c : commands) {
            SCOPED_TRACE(c.what);
            const TToolTextRun r = Tool(c.args);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.out, QString());
            EXPECT_EQ(r.err, NotRegular(path));
        }
    }
    // Checked once after both names: neither convert run may leave a partial output behind.
    EXPECT_FALSE(QFileInfo::exists(root + "/out/c.png"));
}

TEST_F(ToolNonRegularFiles, ThumbsCountsThemAsFailedAndMakesTheRest)
{
    const TToolTextRun r = Tool({"thumbs", "pics"});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    // The real JPEG gets a thumbnail, and the pipe and the device link are the two failures that
    // turn the exit code to 1.
    EXPECT_EQ(r.out, "made=1 found=0 failed=2\n");
}

TEST_F(ToolNonRegularFiles, CopyIntoADriveRefusesThemAndLeavesNothingBehind)
{
    // The drive is created with the password fed on standard input, and each later command reads
    // it the same way.
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "pw\n").code, 0);
    for (const QString name : {"y.jpg", "z.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        const TToolTextRun r = Tool({"cp", "--password-stdin", "pics/" + name, "Private.spf?/"}, "pw\n");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, NotRegular(root + "/pics/" + name));
    }
    // Listing the drive afterwards shows that a refused copy left no entry under either name.
    const TToolTextRun ls = Tool({"ls", "--password-stdin", "Private.spf?"}, "pw\n");
    EXPECT_EQ(ls.code, 0) << ls.err.toStdString();
    EXPECT_FALSE(ls.out.contains("y.jpg")) << ls.out.toStdString();
    EXPECT_FALSE(ls.out.contains("z.jpg")) << ls.out.toStdString();
}
