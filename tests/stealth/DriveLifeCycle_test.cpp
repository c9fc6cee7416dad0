#include "stealth/DriveLifeCycle.h"

#include "filesys/FileSystem.h"
#include "services/AppPassword.h"
#include "services/ErrorLog.h"
#include "base/Messages.h"
#include "stealth/CFSItem.h"
#include "tests/stealth/StealthTestSupport.h"
#include "tests/support/ErrorOf.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace StealthTest;

namespace {

// Answers the password prompts from a list and records what was asked.
struct TPrompts {
    QStringList answers; // "-" cancels
    QStringList captions;
    QStringList prefilled;
    TPrompts()
    {
        SetDrivePasswordPrompt([this](const QString &caption, QString &password) {
            captions << caption;
            prefilled << password;
            const QString answer = answers.isEmpty() ? QStringLiteral("-") : answers.takeFirst();
            if (answer == QLatin1String("-"))
                return false;
            password = answer;
            return true;
        });
    }
    ~TPrompts() { SetDrivePasswordPrompt(nullptr); }
};

class DriveLifeCycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetStatusHandler([this](const QString &text, int) { status << text; });
    }
    void TearDown() override
    {
        SetStatusHandler(nullptr);
        SetUpdatePasswordsQuestion(nullptr);
        for (const TIntf<TCFileSystem> &d : MountedStealthDrives())
            registry->Unmount(d.get());
    }
    QString Container(const QString &name, const QString &password)
    {
        const QString path = home.Path() + QLatin1Char('/') + name;
        TIntf<TCFileSystem> d = TCFileSystem::Create(path, password, false, kCheapKdf);
        d->Close();
        return path;
    }
    bool Opens(const QString &path, const QString &password)
    {
        try {
            TIntf<TCompoundDisk> disk = OpenDisk(path, password);
            disk->Close();
            return true;
        } catch (const EFSysInvalidPassword &) {
            return false;
        }
    }

    TTestHome home;
    TFileSystemUse registry;
    TRecordingMessageProvider boxes;
    QStringList status;
};

} // namespace

TEST_F(DriveLifeCycleTest, OpensAContainerInEveryStateItIsFoundIn)
{
    const struct {
        const char *state;
        quint32 version;
        quint8 openFlag;
    } cases[] = {
        {"closed", kCompoundVersion, 0},
        {"not properly shut down", kCompoundVersion, 1},
        {"previous version", kCompoundVersionPrevious, 0},
        {"previous version, not shut down", kCompoundVersionPrevious, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        const QString path = Container(QStringLiteral("State.spf"), QStringLiteral("pw"));
        {
            TIntf<TCompoundDisk> disk = OpenDisk(path);
            TTestFolder::Root(disk)->AddFile(QStringLiteral("kept.jpg"), "kept");
            disk->Close();
        }
        PatchValue(path, offsetof(TCompoundHeader, Version), c.version);
        PatchValue(path, offsetof(TCompoundHeader, OpenFlag), c.openFlag);

        TIntf<TCFileSystem> drive = OpenStealthDrive(path, QStringLiteral("pw"));
        EXPECT_EQ(ReadHeader(path).Version, kCompoundVersion) << "stamped current at once";
        EXPECT_EQ(ReadHeader(path).OpenFlag, 1);
        EXPECT_EQ(FindStealthDriveOf(path).get(), drive.get());
        TStreamPtr s = drive->OpenStream(QStringLiteral("kept.jpg"), smRead);
        EXPECT_EQ(ReadStream(*s), "kept");
        s.reset();
        registry->Unmount(drive.get());
        EXPECT_EQ(ReadHeader(path).OpenFlag, 0) << "an orderly close clears the flag";
        EXPECT_TRUE(boxes.shown.isEmpty()) << "nothing is asked or reported";
    }
}

TEST_F(DriveLifeCycleTest, AContainerLeftOpenByAKilledProcessOpensAgain)
{
    const QString path = Container(QStringLiteral("Killed.spf"), QStringLiteral("pw"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        try {
            TIntf<TCompoundDisk> disk = OpenDisk(path);
            TTestFolder::Root(disk)->AddFile(QStringLiteral("written.jpg"), "before the end");
            const char c = 1;
            if (::write(ready[1], &c, 1) != 1)
                _exit(3);
            ::pause(); // until killed, the container still open
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadHeader(path).OpenFlag, 1);

    TIntf<TCFileSystem> drive = OpenStealthDrive(path, QStringLiteral("pw"));
    TStreamPtr s = drive->OpenStream(QStringLiteral("written.jpg"), smRead);
    EXPECT_EQ(ReadStream(*s), "before the end");
    s.reset();
    registry->Unmount(drive.get());
    EXPECT_EQ(ReadHeader(path).OpenFlag, 0);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(DriveLifeCycleTest, AWrongPasswordChangesNothingAndMayBeRetried)
{
    const QString path = Container(QStringLiteral("Retry.spf"), QStringLiteral("right"));
    const QByteArray before = ReadAll(path);
    for (const char *wrong : {"wrong", "RIGHT", ""})
        EXPECT_EQ(ErrorOf([&] { OpenStealthDrive(path, QString::fromLatin1(wrong)); }),
                  QStringLiteral("EFSysInvalidPassword: Invalid Password."));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(MountedStealthDrives().empty());
    EXPECT_TRUE(OpenStealthDrive(path, QStringLiteral("right")));
}

TEST_F(DriveLifeCycleTest, ChangingADrivePasswordAsksTwiceAndNeedsTheSameText)
{
    const struct {
        const char *name;
        QStringList answers;
        bool changed;
        QStringList captions;
    } cases[] = {
        {"same twice", {"new", "new"}, true, {"Password", "Verify Password"}},
        {"different", {"new", "neu"}, false, {"Password", "Verify Password"}},
        {"cancel first", {"-"}, false, {"Password"}},
        {"cancel second", {"new", "-"}, false, {"Password", "Verify Password"}},
    };
    // The program password typed in this run is never filled in.
    SetAppPassword(QStringLiteral("program"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Container(QStringLiteral("Change.spf"), QStringLiteral("old"));
        TIntf<TCFileSystem> drive = OpenStealthDrive(path, QStringLiteral("old"));
        boxes.shown.clear();
        status.clear();
        TPrompts prompts;
        prompts.answers = c.answers;

        EXPECT_EQ(ChangeDrivePassword(drive->GetDriveId()), c.changed);
        EXPECT_EQ(prompts.captions, c.captions);
        for (const QString &p : prompts.prefilled)
            EXPECT_TRUE(p.isEmpty());
        if (QString(c.name) == QLatin1String("different")) {
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The passwords do not match.\r\rPassword not changed."));
            EXPECT_EQ(boxes.shown[0].kind, TMsgKind::Information);
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty());
        }
        EXPECT_EQ(status, c.changed ? QStringList{"Stealth Drive Password Changed"} : QStringList{});
        registry->Unmount(drive.get());
        EXPECT_EQ(Opens(path, QStringLiteral("new")), c.changed);
        EXPECT_EQ(Opens(path, QStringLiteral("old")), !c.changed);
    }
    ForgetAppPassword();
}

TEST_F(DriveLifeCycleTest, ChangingThePasswordOfNoOpenDriveAsksNothing)
{
    TPrompts prompts;
    prompts.answers = {"x", "x"};
    EXPECT_FALSE(ChangeDrivePassword(12345));
    EXPECT_TRUE(prompts.captions.isEmpty());
}

TEST_F(DriveLifeCycleTest, ProgramPasswordChangeUpdatesTheDrivesTheUserChose)
{
    const struct {
        TUpdatePasswordsAnswer answer;
        const char *name;
        int changed;
        std::vector<bool> openWithNew;
    } cases[] = {
        {TUpdatePasswordsAnswer::All, "all", 3, {true, true, true}},
        {TUpdatePasswordsAnswer::Yes, "previous only", 2, {true, false, true}},
        {TUpdatePasswordsAnswer::No, "none", 0, {false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList own{"old", "mine", "old"};
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << Container(QStringLiteral("D%1.spf").arg(i), own[i]);
            OpenStealthDrive(paths.last(), own[i]);
        }
        int asked = 0;
        SetUpdatePasswordsQuestion([&] {
            ++asked;
            return c.answer;
        });
        EXPECT_EQ(UpdateDrivePasswords(QStringLiteral("old"), QStringLiteral("new")), c.changed);
        EXPECT_EQ(asked, 1);
        for (const TIntf<TCFileSystem> &d : MountedStealthDrives())
            registry->Unmount(d.get());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Opens(paths[i], QStringLiteral("new")), c.openWithNew[size_t(i)]) << i;
            EXPECT_EQ(Opens(paths[i], own[i]), !c.openWithNew[size_t(i)]) << i;
        }
    }
}

TEST_F(DriveLifeCycleTest, ProgramPasswordChangeWithoutOpenDrivesAsksNothing)
{
    int asked = 0;
    SetUpdatePasswordsQuestion([&] {
        ++asked;
        return TUpdatePasswordsAnswer::All;
    });
    EXPECT_EQ(UpdateDrivePasswords(QStringLiteral("old"), QStringLiteral("new")), 0);
    EXPECT_EQ(asked, 0);
}
