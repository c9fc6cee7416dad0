#include "platform/Trash.h"

#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace {

QStringList TreeOf(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

void Symlink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Runs in a folder of its own, to see what lands in the current folder.
class TInFolder {
public:
    explicit TInFolder(const QString &dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~TInFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

} // namespace

TEST(Trash, TheHomeTrashFollowsXdgDataHome)
{
    TTestHome home;
    EXPECT_EQ(Trash::HomeTrashPath(), home.DataHome() + QStringLiteral("/Trash"));
}

TEST(Trash, MovesFilesAndFoldersWithTheirTrashInfo)
{
    TTestHome home;
    const QString file = home.WriteFile(QStringLiteral("pics/beach one.jpg"), "sand");
    home.WriteFile(QStringLiteral("pics/Album/a.jpg"), "a");
    const QString trash = Trash::HomeTrashPath();

    ASSERT_TRUE(Trash::MoveToTrash(file));
    ASSERT_TRUE(Trash::MoveToTrash(home.Path() + QStringLiteral("/pics/Album")));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/pics")), QStringList());

    const QStringList trashed = QDir(trash + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(trashed.size(), 2);
    for (const QString &name : trashed) {
        const QString info = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        ASSERT_TRUE(QFileInfo::exists(info)) << name.toStdString();
        QFile f(info);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        const QString original = name.startsWith(QStringLiteral("Album")) ? home.Path() + QStringLiteral("/pics/Album") : file;
        const qsizetype at = text.indexOf("\nPath=");
        ASSERT_GE(at, 0) << text.constData();
        const QByteArray value = text.mid(at + 6, text.indexOf('\n', at + 1) - at - 6);
        EXPECT_EQ(QUrl::fromPercentEncoding(value), original) << text.constData();
    }
    EXPECT_FALSE(Trash::MoveToTrash(file)) << "nothing left to move";
    EXPECT_FALSE(Trash::MoveToTrash(QString()));
}

TEST(Trash, EmptyingRemovesFilesAndInfoButNothingElseAndNoLinkTarget)
{
    TTestHome home;
    const QString trash = Trash::HomeTrashPath();
    const QString outside = home.WriteFile(QStringLiteral("outside/keep.jpg"), "keep");
    home.WriteFile(QStringLiteral("home/.local/share/Trash/files/a.jpg"), "a");
    home.WriteFile(QStringLiteral("home/.local/share/Trash/files/Album/deep/b.jpg"), "b");
    home.WriteFile(QStringLiteral("home/.local/share/Trash/info/a.jpg.trashinfo"), "[Trash Info]\n");
    home.WriteFile(QStringLiteral("home/.local/share/Trash/directorysizes"), "");
    Symlink(home.Path() + QStringLiteral("/outside"), trash + QStringLiteral("/files/link"));
    Symlink(home.Path() + QStringLiteral("/outside"), trash + QStringLiteral("/files/Album/deep/link"));

    EXPECT_TRUE(Trash::EmptyHomeTrash());
    EXPECT_EQ(TreeOf(trash), QStringList({"directorysizes", "files", "info"}));
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/outside")), QStringList({"keep.jpg"}));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST(Trash, AFilesFolderThatIsALinkIsLeftAlone)
{
    TTestHome home;
    const QString trash = Trash::HomeTrashPath();
    home.WriteFile(QStringLiteral("elsewhere/precious.jpg"), "p");
    home.WriteFile(QStringLiteral("home/.local/share/Trash/info/x.trashinfo"), "");
    Symlink(home.Path() + QStringLiteral("/elsewhere"), trash + QStringLiteral("/files"));

    EXPECT_FALSE(Trash::EmptyHomeTrash());
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/elsewhere")), QStringList({"precious.jpg"}));
    EXPECT_EQ(TreeOf(trash + QStringLiteral("/info")), QStringList()) << "info is still emptied";
}

TEST(Trash, AMissingTrashIsAlreadyEmpty)
{
    TTestHome home;
    ASSERT_FALSE(QFileInfo::exists(Trash::HomeTrashPath()));
    EXPECT_TRUE(Trash::EmptyHomeTrash());
}

TEST(Trash, AMissingDataFolderIsMadeForTheTrash)
{
    TTestHome home;
    const QString dataHome = home.Path() + QStringLiteral("/fresh/share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const QString file = home.WriteFile(QStringLiteral("pics/a.jpg"), "a");
    ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/cwd")));
    TInFolder cwd(home.Path() + QStringLiteral("/cwd"));

    EXPECT_TRUE(Trash::MoveToTrash(file));
    EXPECT_EQ(TreeOf(dataHome + QStringLiteral("/Trash/files")).size(), 1);
    EXPECT_EQ(QFileInfo(dataHome + QStringLiteral("/Trash")).permissions() & 0x0077, 0) << "made private";
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/cwd")), QStringList());
}

TEST(Trash, WithoutAnyTrashTheFileStaysAndTheMoveFails)
{
    TTestHome home;
    // A data folder that cannot exist: its parent is a file.
    const QString blocker = home.WriteFile(QStringLiteral("blocker"), "");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/share")));
    const QString file = home.WriteFile(QStringLiteral("pics/a.jpg"), "keep me");
    ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/cwd")));
    TInFolder cwd(home.Path() + QStringLiteral("/cwd"));

    EXPECT_FALSE(Trash::MoveToTrash(file));
    EXPECT_EQ(TTestHome::ReadFile(file), QByteArray("keep me"));
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/cwd")), QStringList()) << "nothing strayed into the current folder";
}

TEST(Trash, ANameThatIsNotUtf8IsTrashedWithItsBytesInTheTrashInfo)
{
    TTestHome home;
    QDir().mkpath(home.Path() + QStringLiteral("/pics"));
    const QByteArray name = "caf\xe9 \xff%.jpg"; // Latin-1 bytes, a stray byte and a percent sign
    const QByteArray path = QFile::encodeName(home.Path()) + "/pics/" + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "beans", 5), 5);
    ::close(fd);
    // Twice: the second entry of the same name takes a name of its own.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            const int again = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(again, 0);
            ::close(again);
        }
        ASSERT_TRUE(Trash::MoveToTrash(path));
        EXPECT_NE(::access(path.constData(), F_OK), 0) << "moved away";
    }

    const QByteArray trash = QFile::encodeName(Trash::HomeTrashPath());
    const QByteArray entries[] = {name, name + ".2"};
    for (const QByteArray &entry : entries) {
        SCOPED_TRACE(entry.toPercentEncoding().toStdString());
        EXPECT_EQ(::access((trash + "/files/" + entry).constData(), F_OK), 0);
        const QByteArray infoPath = trash + "/info/" + entry + ".trashinfo";
        const int in = ::open(infoPath.constData(), O_RDONLY);
        ASSERT_GE(in, 0);
        char buf[4096];
        const ssize_t n = ::read(in, buf, sizeof buf);
        ::close(in);
        const QByteArray text(buf, int(qMax<ssize_t>(n, 0)));
        EXPECT_TRUE(text.startsWith("[Trash Info]\nPath=/")) << text.constData();
        const qsizetype at = text.indexOf("\nPath=") + 6;
        const QByteArray value = text.mid(at, text.indexOf('\n', at) - at);
        EXPECT_EQ(QByteArray::fromPercentEncoding(value), path) << value.constData();
        EXPECT_FALSE(value.contains(' ')) << "every byte outside the unreserved set is encoded";
        EXPECT_TRUE(text.contains("\nDeletionDate=")) << text.constData();
    }
    EXPECT_FALSE(Trash::MoveToTrash(path)) << "nothing left to move";
}
