/*
 * Checks the desktop helpers. CreateDesktopShortcut writes a launcher into the user's desktop
 * folder, and DesktopEntryText builds the escaped entry text it writes. OpenWebPage passes only
 * web addresses to the URL opener and reports every refusal or failure in one error box.
 * ScreenColors is checked against the screen depth, and the busy cursor against the
 * override-cursor stack. Each test builds its own TTestHome and looks for files under its Home().
 * TFakeOpener and TRecordingMessageProvider capture what reaches the desktop and which boxes are
 * shown, for as long as they live. The cursor test needs the application to start with no override
 * cursor, and it leaves none.
 */
#include "platform/Desktop.h"

#include "base/Messages.h"
#include "platform/Paths.h"
#include "tests/support/TestHome.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "tests/support/FakeUrlOpener.h"

#include <gtest/gtest.h>

namespace {

// Drops empty parts, including the one after the final newline, so keys can be checked with
// contains() in any order. The header stays at index 0 because it is never empty.
QStringList EntryLines(const QString &path)
{
    return QString::fromUtf8(TTestHome::ReadFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(CreateDesktopShortcut, WritesAnExecutableLauncher)
{
    TTestHome home;
    // The name is also the file name: the launcher must appear as "Beach SlideShow.desktop" in the
    // desktop folder.
    ASSERT_TRUE(CreateDesktopShortcut(QStringLiteral("/3"), QStringLiteral("/opt/glimora/bin/glimora"),
                                      QStringLiteral("/opt/glimora/bin"), QStringLiteral("Beach SlideShow")));

    const QString path = home.Home() + QStringLiteral("/Desktop/Beach SlideShow.desktop");
    ASSERT_TRUE(QFileInfo(path).isFile());
    const QStringList lines = EntryLines(path);
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Beach SlideShow")));
    // The target and each argument sit in their own double quotes, separated by one space.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"/opt/glimora/bin/glimora\" \"/3\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Path=/opt/glimora/bin")));

    // The owner must be able to read and run the launcher; others must not be able to change it.
    const QFile::Permissions perms = QFileInfo(path).permissions();
    EXPECT_TRUE(perms & QFileDevice::ExeOwner);
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    EXPECT_FALSE(perms & QFileDevice::WriteOther);
}

TEST(CreateDesktopShortcut, FollowsTheUserDesktopFolderAndOverwrites)
{
    TTestHome home;
    // $HOME in user-dirs.dirs is expanded against the test home. DesktopFolder must therefore give
    // Schreibtisch, and the shortcut must land there instead of in Desktop.
    home.WriteFile(QStringLiteral("home/.config/user-dirs.dirs"),
                   "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    ASSERT_EQ(Paths::DesktopFolder(), home.Home() + QStringLiteral("/Schreibtisch"));

    // The same name twice: the second call must succeed and replace the first file, so Exec ends
    // in "-2".
    ASSERT_TRUE(CreateDesktopShortcut(QStringLiteral("-1"), QStringLiteral("/usr/bin/glimora"), QString(),
                                      QStringLiteral("Show")));
    ASSERT_TRUE(CreateDesktopShortcut(QStringLiteral("-2"), QStringLiteral("/usr/bin/glimora"), QString(),
                                      QStringLiteral("Show")));
    const QStringList lines = EntryLines(home.Home() + QStringLiteral("/Schreibtisch/Show.desktop"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"/usr/bin/glimora\" \"-2\"")));
    // No working folder given: no Path key.
    for (const QString &l : lines)
        EXPECT_FALSE(l.startsWith(QStringLiteral("Path="))) << l.toStdString();
}

// One row of the quoting table: the argument string as typed, the target program, and the exact
// Exec line expected.
struct TExecCase {
    const char *arguments;
    const char *target;
    const char *execLine;
};

TEST(DesktopEntryText, QuotesEveryArgument)
{
    // In these C++ literals each escaped backslash is one backslash in the entry. The arguments
    // are split on spaces, but "two words" stays whole. A $ or backtick gains an escaping
    // backslash, which is then doubled for the string value. The lone backslash in "/a\b"
    // therefore becomes four, and % becomes %%. The fourth row shows that "$(rm -rf ~)" is just
    // three quoted words. With no arguments, Exec holds only the quoted target.
    const TExecCase cases[] = {
        {"", "/usr/bin/glimora", "Exec=\"/usr/bin/glimora\""},
        {"-x \"two words\" 50%", "/opt/my apps/glim$ora",
         "Exec=\"/opt/my apps/glim\\\\$ora\" \"-x\" \"two words\" \"50%%\""},
        {"a`b c;d", "/a\\b", "Exec=\"/a\\\\\\\\b\" \"a\\\\`b\" \"c;d\""},
        {"'single' $(rm -rf ~)", "/bin/g", "Exec=\"/bin/g\" \"'single'\" \"\\\\$(rm\" \"-rf\" \"~)\""},
        {"%f %u", "/bin/g", "Exec=\"/bin/g\" \"%%f\" \"%%u\""},
    };
    for (const TExecCase &c : cases) {
        // With an empty folder and the fixed name "n", only the Exec line varies between rows.
        const QStringList lines = QString::fromUtf8(DesktopEntryText(QString::fromUtf8(c.arguments),
                                                                     QString::fromUtf8(c.target), QString(),
                                                                     QStringLiteral("n")))
                                      .split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.execLine)))
            << c.arguments << " | " << c.target << "\n" << lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(DesktopEntryText, EscapesNameAndPath)
{
    // A leading space in Name becomes \s and each backslash is doubled. The non-ASCII letters pass
    // unchanged. The backslash in the Path folder is doubled as well.
    const QStringList lines = QString::fromUtf8(DesktopEntryText(QString(), QStringLiteral("/bin/g"),
                                                                 QStringLiteral("/w\\x"), QStringLiteral(" Ünï\\")))
                                  .split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=\\sÜnï\\\\")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Path=/w\\\\x")));
}

TEST(CreateDesktopShortcut, RefusesWhatCannotBeWrittenSafely)
{
    TTestHome home;
    struct TCase {
        QString arguments, target, folder, name;
    };
    // Each case must give false. The first five names are empty, "." or "..", or contain a slash.
    // Next come a target holding "=" and an empty target. The rest carry a newline in the
    // arguments, which could add an Exec line of their own, a newline in the folder, or a tab in
    // the name.
    const QList<TCase> cases = {
        {QString(), QStringLiteral("/bin/g"), QString(), QStringLiteral("../x")},
        {QString(), QStringLiteral("/bin/g"), QString(), QStringLiteral("a/b")},
        {QString(), QStringLiteral("/bin/g"), QString(), QString()},
        {QString(), QStringLiteral("/bin/g"), QString(), QStringLiteral("..")},
        {QString(), QStringLiteral("/bin/g"), QString(), QStringLiteral(".")},
        {QString(), QStringLiteral("/bin/a=b"), QString(), QStringLiteral("eq")},
        {QString(), QString(), QString(), QStringLiteral("notarget")},
        {QStringLiteral("-1\nExec=/bin/sh"), QStringLiteral("/bin/g"), QString(), QStringLiteral("nl")},
        {QString(), QStringLiteral("/bin/g"), QStringLiteral("/tmp\n[x]"), QStringLiteral("nlpath")},
        {QString(), QStringLiteral("/bin/g"), QString(), QStringLiteral("tab\tname")},
    };
    // The recorder lives across the loop to show that CreateDesktopShortcut itself shows no box
    // when it refuses.
    TRecordingMessageProvider boxes;
    for (const TCase &c : cases)
        EXPECT_FALSE(CreateDesktopShortcut(c.arguments, c.target, c.folder, c.name)) << c.name.toStdString();
    // Refusals are quiet; the caller reports.
    EXPECT_TRUE(boxes.shown.isEmpty());

    // Nothing was written, neither on the desktop nor next to it.
    const QDir desktop(home.Home() + QStringLiteral("/Desktop"));
    // The desktop folder need not have been made at all. If it exists, not even a hidden or partly
    // written file may be left in it.
    EXPECT_TRUE(!desktop.exists() || desktop.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    // The "../x" name must not have escaped one level up as x.desktop.
    EXPECT_FALSE(QFileInfo::exists(home.Home() + QStringLiteral("/x.desktop")));
}

TEST(CreateDesktopShortcut, FalseWhenTheDesktopCannotBeWritten)
{
    TTestHome home;
    // A file where the desktop folder should be.
    home.WriteFile(QStringLiteral("home/Desktop"), "not a folder");
    EXPECT_FALSE(CreateDesktopShortcut(QString(), QStringLiteral("/bin/g"), QString(), QStringLiteral("x")));
}

TEST(OpenWebPage, HandsWebAddressesToTheDesktop)
{
    TFakeOpener opener;
    TRecordingMessageProvider boxes;
    OpenWebPage(QStringLiteral("https://www.example.org/glimora"));
    OpenWebPage(QStringLiteral("  www.example.org  "));
    OpenWebPage(QStringLiteral("HTTP://example.org/a?b=c"));
    ASSERT_EQ(opener.opened.size(), 3);
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://www.example.org/glimora")));
    EXPECT_EQ(opener.opened[1], QUrl(QStringLiteral("http://www.example.org")));
    EXPECT_EQ(opener.opened[2], QUrl(QStringLiteral("http://example.org/a?b=c")));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST(OpenWebPage, FailureShowsTheErrorBox)
{
    const QString text = QStringLiteral("An Error occurred while bringing up the Web Page.");
    {
        // With the opener set to fail, OpenWebPage still hands the address over once, then shows
        // exactly one error box with the exclamation beep.
        TFakeOpener opener(false);
        TRecordingMessageProvider boxes;
        OpenWebPage(QStringLiteral("https://www.example.org"));
        EXPECT_EQ(opener.opened.size(), 1);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, text);
        EXPECT_EQ(boxes.shown[0].kind, TMsgKind::Error);
        EXPECT_EQ(boxes.shown[0].beep, int(mbExclamationBeep));
    }
    // Not web addresses: refused before the desktop sees them.
    const QStringList refused = {QString(), QStringLiteral("   "), QStringLiteral("/etc/passwd"),
                                 QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
                                 QStringLiteral("mailto:ann@example.org"), QStringLiteral("http://")};
    // The list covers an empty string, blanks, a plain path, the file, javascript and mailto
    // schemes, and an http address with no host. Each gets the same error text, and the opener
    // never sees it.
    for (const QString &address : refused) {
        TFakeOpener opener;
        TRecordingMessageProvider boxes;
        OpenWebPage(address);
        EXPECT_TRUE(opener.opened.isEmpty()) << address.toStdString();
        ASSERT_EQ(boxes.shown.size(), 1) << address.toStdString();
        EXPECT_EQ(boxes.shown[0].text, text);
    }
}

TEST(ScreenColors, TwoToTheScreenDepth)
{
    // Needs a QGuiApplication with a primary screen; a depth of 0 would make the expected count 1.
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_GT(screen->depth(), 0);
    // A depth of 24, for example, gives 1 << 24 = 16777216.
    EXPECT_EQ(ScreenColors(), qint64(1) << screen->depth());   // 32-bit screens do not overflow
}

// Lets the checks compare a shape in one EXPECT_EQ even when no override cursor is set.
Qt::CursorShape OverrideShape()
{
    const QCursor *c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::BlankCursor;   // Blank: no override at all
}

TEST(BusyCursor, NestsAndNeverUnbalances)
{
    // The On/Off counts below are only meaningful from an empty override stack.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    BusyCursorOn();
    BusyCursorOn();
    // Two Ons need two Offs: after the first Off the wait cursor is still shown.
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    BusyCursorOff();
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    BusyCursorOff();
    // After the matching second Off, the stack is empty again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // An extra Off leaves someone else's cursor alone.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    // This Off has no On of its own, so the cross cursor pushed directly through Qt must stay.
    BusyCursorOff();
    EXPECT_EQ(OverrideShape(), Qt::CrossCursor);
    {
        // TBusyCursor shows the wait cursor for its scope and removes only that one at the end,
        // leaving the cross cursor beneath.
        TBusyCursor busy;
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(OverrideShape(), Qt::CrossCursor);
    // Pops the cross cursor pushed above, so the next test starts with no override.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
