/*
 * Checks the file-name and folder helpers against fixed expected results. ValidFileName,
 * IsValidFileName and FileNameError must agree on every name, and only ValidFileName may show a
 * message box, which a TRecordingMessageProvider captures. The folder tests run inside a
 * TTestHome. They cover DirectoryExists and ForceDirectories with links, trailing and doubled
 * separators, "..", relative paths, a blocking file and an empty path.
 */
#include "base/FileNames.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Each refusal text is compared word for word with both FileNameError and the shown box, so any
// change to the wording has to be matched here.
const QString kForbiddenText = QStringLiteral("A file name can not contain '\\ / : * ? \" < > |'");
const QString kEmptyText = QStringLiteral("A file name can not be empty.");
const QString kDotText = QStringLiteral("A file name can not be '.' or '..'.");
const QString kNulText = QStringLiteral("A file name can not contain a null character.");

struct TNameCase {
    QString name;
    QString message;
};

TEST(ValidFileName, RefusesWithTheMatchingMessage)
{
    // One name for each forbidden character, then the empty, dot and NUL cases. The expected text
    // shows that "../x" is refused for its '/', not as a dot name.
    const QList<TNameCase> cases = {
        {QStringLiteral("a\\b.jpg"), kForbiddenText},
        {QStringLiteral("a/b.jpg"), kForbiddenText},
        {QStringLiteral("../x"), kForbiddenText},
        {QStringLiteral("C:"), kForbiddenText},
        {QStringLiteral("*.jpg"), kForbiddenText},
        {QStringLiteral("what?"), kForbiddenText},
        {QStringLiteral("say \"hi\""), kForbiddenText},
        {QStringLiteral("<b>"), kForbiddenText},
        {QStringLiteral("a>b"), kForbiddenText},
        {QStringLiteral("a|b"), kForbiddenText},
        {QString(), kEmptyText},
        {QStringLiteral("."), kDotText},
        {QStringLiteral(".."), kDotText},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), kNulText},
    };
    for (const TNameCase &c : cases) {
        // A fresh recorder for each case, so the size check counts only the box raised by this
        // name. The quiet IsValidFileName and FileNameError calls must add none.
        TRecordingMessageProvider boxes;
        EXPECT_FALSE(ValidFileName(c.name)) << c.name.toStdString();
        EXPECT_FALSE(IsValidFileName(c.name));
        EXPECT_EQ(FileNameError(c.name), c.message);
        ASSERT_EQ(boxes.shown.size(), 1) << c.name.toStdString();
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].kind, TMsgKind::Information);
        EXPECT_EQ(boxes.shown[0].beep, int(mbNoBeep));
    }
}

TEST(ValidFileName, AcceptsOrdinaryNamesSilently)
{
    // Leading, trailing and tripled dots, spaces and non-ASCII letters are all ordinary. Only
    // exactly "." and ".." are refused.
    const QStringList names = {QStringLiteral("Beach.jpg"), QStringLiteral(".hidden"), QStringLiteral("..."),
                               QStringLiteral("a b c"), QStringLiteral("name."), QStringLiteral("Ünïcødé 写真.png"),
                               QStringLiteral("x")};
    // One recorder serves the whole loop, so a box from any accepted name fails the final isEmpty
    // check.
    TRecordingMessageProvider boxes;
    for (const QString &n : names) {
        EXPECT_TRUE(ValidFileName(n)) << n.toStdString();
        EXPECT_TRUE(IsValidFileName(n));
        EXPECT_TRUE(FileNameError(n).isEmpty());
    }
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST(DirectoryExists, OnlyForFolders)
{
    TTestHome home;
    const QString file = home.WriteFile(QStringLiteral("f.txt"), "x");
    const QString dir = home.Path() + QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkdir(dir));
    const QString link = home.Path() + QStringLiteral("/link");
    // A symbolic link to a folder must count as a folder, so DirectoryExists follows links.
    ASSERT_TRUE(QFile::link(dir, link));

    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_TRUE(DirectoryExists(dir + QStringLiteral("/")));
    EXPECT_TRUE(DirectoryExists(link));
    EXPECT_TRUE(DirectoryExists(QStringLiteral("/")));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(DirectoryExists(home.Path() + QStringLiteral("/missing")));
    // An empty path is not read as the working folder.
    EXPECT_FALSE(DirectoryExists(QString()));
}

TEST(ForceDirectories, MakesEveryMissingParent)
{
    TTestHome home;
    const QString deep = home.Path() + QStringLiteral("/a/b/c");
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());

    // Already there: still true, nothing changes.
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(ForceDirectories(QStringLiteral("/")));

    // Trailing separators are ignored.
    const QString trailing = home.Path() + QStringLiteral("/t/u//");
    EXPECT_TRUE(ForceDirectories(trailing));
    EXPECT_TRUE(QFileInfo(home.Path() + QStringLiteral("/t/u")).isDir());

    // Doubled separators and "..".
    EXPECT_TRUE(ForceDirectories(home.Path() + QStringLiteral("/p//q/../r")));
    EXPECT_TRUE(QFileInfo(home.Path() + QStringLiteral("/p/q")).isDir());
    EXPECT_TRUE(QFileInfo(home.Path() + QStringLiteral("/p/r")).isDir());
}

TEST(ForceDirectories, RelativePathsStartInTheWorkingFolder)
{
    TTestHome home;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.Path()));
    const bool made = ForceDirectories(QStringLiteral("rel/sub"));
    // The working folder is restored before any check, so a failed expectation does not leave
    // later tests running inside the temporary home.
    QDir::setCurrent(saved);
    EXPECT_TRUE(made);
    EXPECT_TRUE(QFileInfo(home.Path() + QStringLiteral("/rel/sub")).isDir());
}

TEST(ForceDirectories, FalseWhenAFolderCannotBeMade)
{
    TTestHome home;
    const QString file = home.WriteFile(QStringLiteral("plain"), "x");
    // A path naming an existing plain file is a failure, not "already there".
    EXPECT_FALSE(ForceDirectories(file));
    EXPECT_FALSE(ForceDirectories(file + QStringLiteral("/sub/deeper")));
    // Nothing is created below the blocking file, and the file itself is left as it was.
    EXPECT_FALSE(QFileInfo(file + QStringLiteral("/sub")).exists());
    EXPECT_TRUE(QFileInfo(file).isFile());
}

TEST(ForceDirectories, EmptyPathRaises)
{
    // An empty path raises an Exception, unlike the false returned for a path that cannot be made.
    // FAIL marks the test if no exception comes.
    try {
        ForceDirectories(QString());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to create directory"));
    }
}

} // namespace
