/*
 * Checks RegularFile::Open and OpenFile, which open only regular files or links to them. FIFOs,
 * devices and folders are refused with an errno and a reason text from ErrorText. The fixture sets
 * up one entry of each kind: a file, a FIFO, links to both, a link to /dev/zero, and a folder
 * named like an image. Each risky open runs inside EndsWithoutWaitingOnFifos, which watches the
 * FIFO, so an open that blocks on it makes the check fail instead of hanging the run.
 */
#include "platform/RegularFile.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // pic.jpg holds the seven bytes read back below. Every other entry is one Open must either
        // follow to pic.jpg or refuse.
        home.WriteFile("dir/pic.jpg", "content");
        ASSERT_TRUE(MakeFifo(P("fifo.jpg")));
        ASSERT_TRUE(QFile::link(P("pic.jpg"), P("link.jpg")));
        ASSERT_TRUE(QFile::link(P("fifo.jpg"), P("fifolink.jpg")));
        ASSERT_TRUE(QFile::link("/dev/zero", P("zero.jpg")));
        ASSERT_TRUE(QDir().mkpath(P("folder.jpg")));
    }
    // Builds a path inside the fixture's dir folder under the test home.
    QString P(const QString &name) const { return home.Path() + "/dir/" + name; }

    TTestHome home;
};

TEST_F(RegularFileTest, OpensRegularFilesAndLinksToThemOnly)
{
    const struct {
        const char *name;
        int flags;
        // The errno expected from Open; 0 means the open must succeed.
        int error; // 0: opens
    } cases[] = {
        {"pic.jpg", O_RDONLY, 0},
        {"pic.jpg", O_RDWR, 0},
        {"link.jpg", O_RDONLY, 0},
        {"link.jpg", O_RDONLY | O_NOFOLLOW, EINVAL},
        {"fifo.jpg", O_RDONLY, EINVAL},
        {"fifo.jpg", O_RDWR, EINVAL},
        {"fifolink.jpg", O_RDONLY, EINVAL},
        {"zero.jpg", O_RDONLY, EINVAL},
        {"folder.jpg", O_RDONLY, EISDIR},
        {"missing.jpg", O_RDONLY, ENOENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        int fd = -1;
        int error = 0;
        QString why;
        const bool ended = EndsWithoutWaitingOnFifos(
            [&] {
                // errno is copied straight after Open, inside the lambda, before any other call
                // can change it.
                fd = RegularFile::Open(QFile::encodeName(P(c.name)), c.flags, 0600, &why);
                error = errno;
            },
            {P("fifo.jpg")});
        EXPECT_TRUE(ended) << "the open waited on a FIFO";
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << why.toStdString();
            // Blocking again, and not handed to programs we start.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            // FD_CLOEXEC must be set on the returned descriptor.
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            char buf[16] = {};
            // buf is zero-filled, so after reading exactly 7 bytes EXPECT_STREQ still finds a
            // terminator.
            EXPECT_EQ(::read(fd, buf, sizeof buf), 7);
            EXPECT_STREQ(buf, "content");
            ::close(fd);
        } else {
            // A descriptor that opened when it should not have is closed first, so it cannot leak
            // into later cases.
            if (fd >= 0)
                ::close(fd);
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(why, RegularFile::ErrorText(c.error));
        }
    }
    EXPECT_EQ(RegularFile::ErrorText(EINVAL), QStringLiteral("It is not a regular file."));
}

TEST_F(RegularFileTest, CreatesAMissingFileButNeverOpensAFifoForWriting)
{
    // O_CREAT makes the missing file with mode 0600, so group and others cannot read it.
    const int fd = RegularFile::Open(QFile::encodeName(P("new.spf")), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(QFileInfo(P("new.spf")).isFile());
    EXPECT_FALSE(QFileInfo(P("new.spf")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        << "made private";

    // Even with O_CREAT, an existing FIFO is refused with EINVAL rather than opened.
    EXPECT_EQ(RegularFile::Open(QFile::encodeName(P("fifo.jpg")), O_RDWR | O_CREAT, 0600), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(RegularFileTest, OpenFileGivesAQFileOrTheReason)
{
    QFile good(P("link.jpg"));
    // OpenFile follows link.jpg to pic.jpg and leaves the QFile open for reading.
    ASSERT_TRUE(RegularFile::OpenFile(good, QIODevice::ReadOnly));
    EXPECT_EQ(good.readAll(), QByteArray("content"));

    for (const char *name : {"fifo.jpg", "zero.jpg"}) {
        SCOPED_TRACE(name);
        QFile odd(P(name));
        QString why;
        bool opened = true;
        EXPECT_TRUE(EndsWithoutWaitingOnFifos([&] { opened = RegularFile::OpenFile(odd, QIODevice::ReadOnly, &why); },
                                              {P("fifo.jpg")}));
        EXPECT_FALSE(opened);
        // On refusal, the QFile stays closed and why holds the ErrorText message.
        EXPECT_FALSE(odd.isOpen());
        EXPECT_EQ(why, QStringLiteral("It is not a regular file."));
    }
}

} // namespace
