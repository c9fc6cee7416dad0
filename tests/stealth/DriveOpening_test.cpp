/*
 * Tests how a stealth drive gets opened: the order of passwords OpenWithPasswordAttempts tries,
 * that errors other than a wrong password pass straight to the caller, how a container in use is
 * detected, how a stealth path maps to its container file, and how OpenDriveOfPath behaves with
 * and without an opener. The fixture installs a password prompt that records every caption and
 * hands out queued answers. TearDown clears the prompt, the opener and the program password, and
 * unmounts every mounted drive, so no case sees state left by another.
 */
#include "stealth/DriveOpening.h"

#include "filesys/FSErrors.h"
#include "filesys/FileSystem.h"
#include "platform/NativeNames.h"
#include "services/AppPassword.h"
#include "stealth/DriveLifeCycle.h"
#include "tests/stealth/StealthTestSupport.h"
#include "tests/support/ErrorOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace StealthTest;

namespace {

class DriveOpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The prompt returns false once the queue is empty, which the table below expects to end
        // as Cancelled.
        SetDrivePasswordPrompt([this](const QString &caption, QString &password) {
            captions << caption;
            if (answers.isEmpty())
                return false;
            password = answers.takeFirst();
            return true;
        });
    }
    void TearDown() override
    {
        SetDrivePasswordPrompt(nullptr);
        SetDriveOfPathOpener(nullptr);
        ForgetAppPassword();
        for (const TIntf<TCFileSystem> &d : MountedStealthDrives())
            registry->Unmount(d.get());
    }
    QString Container(const QString &name, const QString &password)
    {
        const QString path = home.Path() + QLatin1Char('/') + name;
        // The container is closed right after creation, so each test starts from a file on disk
        // with no drive mounted.
        TCFileSystem::Create(path, password, false, kCheapKdf)->Close();
        return path;
    }

    TTestHome home;
    TFileSystemUse registry;
    QStringList answers;
    QStringList captions;
};

} // namespace

// Which passwords are tried, in order, and how it ends.
TEST_F(DriveOpeningTest, TriesNoPasswordThenTheProgramPasswordThenAsks)
{
    // Each row gives the container's password, the program password set beforehand, the answers
    // queued for the prompt, and the passwords the open callback must receive, in order. In the
    // "typed" row, "" and "prog" fail and the prompt supplies "own", which opens, so tried is {"",
    // "prog", "own"}.
    const struct {
        const char *name;
        const char *drivePassword;
        const char *programPassword; // "" : none typed in this run
        QStringList typed;
        QStringList tried;
        TDriveOpenOutcome outcome;
    } cases[] = {
        {"no password", "", "prog", {}, {""}, TDriveOpenOutcome::Opened},
        {"the program password", "prog", "prog", {}, {"", "prog"}, TDriveOpenOutcome::Opened},
        {"typed", "own", "prog", {"own"}, {"", "prog", "own"}, TDriveOpenOutcome::Opened},
        {"no program password known", "own", "", {"own"}, {"", "own"}, TDriveOpenOutcome::Opened},
        {"typed wrong", "own", "", {"bad"}, {"", "bad"}, TDriveOpenOutcome::WrongPassword},
        {"cancelled", "own", "", {}, {""}, TDriveOpenOutcome::Cancelled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row reuses the same file name, which is why the drive is unmounted at the end of
        // each pass.
        const QString path = Container(QStringLiteral("Try.spf"), QString::fromLatin1(c.drivePassword));
        // An empty programPassword means no program password for this row, tested through its
        // first character.
        if (*c.programPassword)
            SetAppPassword(QString::fromLatin1(c.programPassword));
        else
            ForgetAppPassword();
        answers = c.typed;
        captions.clear();
        QStringList tried;
        // The password is recorded before the open is attempted, so failed attempts also appear in
        // tried.
        const TDriveOpenOutcome outcome = OpenWithPasswordAttempts(path, [&](const QString &password) {
            tried << password;
            OpenStealthDrive(path, password);
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(bool(FindStealthDriveOf(path)), c.outcome == TDriveOpenOutcome::Opened);
        // The caption is checked only for rows whose last attempt came from the prompt. The
        // "cancelled" row also asks, but it has a single attempt and is skipped.
        if (c.tried.size() > 1 && c.tried.last() != QLatin1String("prog"))
            EXPECT_EQ(captions, QStringList{QStringLiteral("Stealth Drive: ") + path});
        if (TIntf<TCFileSystem> d = FindStealthDriveOf(path))
            registry->Unmount(d.get());
    }
}

// A container that is not a wrong password's matter goes to the caller
// with its own error at the first attempt, and no password is asked for.
TEST_F(DriveOpeningTest, OtherErrorsAreNeverTakenForAWrongPassword)
{
    const QString damaged = Container(QStringLiteral("Damaged.spf"), QStringLiteral("pw"));
    // Overwrites the first 8 bytes of the container so that it cannot be read, whatever the
    // password.
    Patch(damaged, 0, "junkjunk", 8);
    const QByteArray before = ReadAll(damaged);
    // A program password is set so that a second attempt would be possible; exactly one attempt
    // must happen.
    SetAppPassword(QStringLiteral("pw"));
    int tries = 0;
    const QString error = ErrorOf([&] {
        OpenWithPasswordAttempts(damaged, [&](const QString &password) {
            ++tries;
            OpenStealthDrive(damaged, password);
        });
    });
    EXPECT_NE(error, QStringLiteral("<no error>"));
    EXPECT_FALSE(error.contains(QStringLiteral("Password"))) << error.toStdString();
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(captions.isEmpty());
    // The failed open leaves the damaged file byte for byte unchanged.
    EXPECT_EQ(ReadAll(damaged), before);
}

TEST_F(DriveOpeningTest, TellsAContainerInUse)
{
    const QString path = Container(QStringLiteral("Use.spf"), QString());
    EXPECT_FALSE(ContainerInUse(path));
    EXPECT_FALSE(ContainerInUse(home.Path() + QStringLiteral("/missing.spf")));
    // Locked by another program (a lock of another open file counts the same).
    const int fd = ::open(NativeNames::Encode(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(ContainerInUse(path));
    ::close(fd);
    EXPECT_FALSE(ContainerInUse(path));
    // A drive mounted by this process also counts as in use until it is unmounted.
    TIntf<TCFileSystem> drive = OpenStealthDrive(path, QString());
    EXPECT_TRUE(ContainerInUse(path));
    registry->Unmount(drive.get());
    EXPECT_FALSE(ContainerInUse(path));
}

TEST_F(DriveOpeningTest, FindsTheContainerOfAStealthPath)
{
    const QString spf = Container(QStringLiteral("Show.spf"), QString());
    // A plain file whose name contains "?" checks that "?" alone does not make a stealth path.
    const QString odd = home.Path() + QStringLiteral("/a?b");
    WriteAll(odd, "not a container");
    // A container path counts only when a "?" comes right after an existing container file and is
    // followed by nothing or by "/". A bare container path, "?x", a missing container and a plain
    // folder all give an empty result.
    const struct {
        QString path;
        QString container;
    } cases[] = {
        {spf + QStringLiteral("?/Trips/a.jpg"), spf},
        {spf + QStringLiteral("?/"), spf},
        {spf + QStringLiteral("?"), spf},
        {spf, QString()},
        {spf + QStringLiteral("?x"), QString()},
        {home.Path() + QStringLiteral("/None.spf?/a"), QString()},
        {odd, QString()},
        {home.Path(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContainerOfStealthPath(c.path), c.container) << c.path.toStdString();
}

// Without a browser the drive is opened and mounted as it is; with one, its
// opener is asked, and only for a drive that is closed.
TEST_F(DriveOpeningTest, OpensTheDriveOfAPathWhenItIsClosed)
{
    const QString spf = Container(QStringLiteral("Slides.spf"), QStringLiteral("pw"));
    // No program password is set, so the attempt with "" fails and this queued answer opens the
    // drive.
    answers << QStringLiteral("pw");
    // A path outside any container still returns true and mounts nothing.
    EXPECT_TRUE(OpenDriveOfPath(home.Path()));
    EXPECT_TRUE(MountedStealthDrives().empty());
    EXPECT_TRUE(OpenDriveOfPath(spf + QStringLiteral("?/Trips")));
    EXPECT_TRUE(FindStealthDriveOf(spf));

    QStringList asked;
    // The opener records the container it is asked about and returns false, which OpenDriveOfPath
    // is expected to pass back.
    SetDriveOfPathOpener([&](const QString &container) {
        asked << container;
        return false;
    });
    // The drive is already open, so the opener is not consulted.
    EXPECT_TRUE(OpenDriveOfPath(spf + QStringLiteral("?/")));
    EXPECT_TRUE(asked.isEmpty());
    registry->Unmount(FindStealthDriveOf(spf).get());
    // After unmounting, the opener is asked exactly once, with the container's path.
    EXPECT_FALSE(OpenDriveOfPath(spf + QStringLiteral("?/Trips")));
    EXPECT_EQ(asked, QStringList{spf});
}
