/*
 * Runs the built program as a separate process under the offscreen Qt platform, each test in its
 * own TTestHome held by the fixture. The tests treat the lock file in the runtime directory as the
 * sign that an instance is up, end it with SIGTERM, and inspect what it left in the config and
 * data directories. Cases cover association registration without a window, saving defaults on an
 * orderly exit, a second start, a FIFO standing where the settings file goes, and quitting while
 * loaders face a FIFO and a device link. A last test checks the command-line tool's version, help
 * and unknown-command answers.
 */
#include "services/Preferences.h"
#include "platform/SettingsStore.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TestHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

// The built program run as a person or a desktop would run it, each time in
// a fresh home.
namespace {

class GlimoraProgram : public ::testing::Test {
protected:
    // The offscreen platform lets the program run without a display, and stderr is forwarded to
    // the test output. A failed start is only an EXPECT, so the process object is still returned.
    std::unique_ptr<QProcess> Start(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(GLIMORA_BIN, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // Polls every 50 ms until `done` holds or the deadline passes. One last check after expiry
    // counts a condition met during the final sleep.
    static bool WaitFor(const std::function<bool()> &done, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (done())
                return true;
            QThread::msleep(50);
        }
        return done();
    }
    static void Terminate(QProcess &p)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        // An ASSERT inside this void helper ends only the helper, so the calling test continues
        // with a process that may still be running.
        ASSERT_TRUE(p.waitForFinished(20000));
    }
    QString LockFile() const { return home.RuntimeDir() + "/Glimora.lock"; }
    QString SettingsFile() const { return home.ConfigHome() + "/Ostrevo/Glimora/Settings.json"; }
    QString MimeApps() const { return home.ConfigHome() + "/mimeapps.list"; }

    // Google Test builds a new fixture for each test, so every test gets a fresh home.
    TTestHome home;
};

TEST_F(GlimoraProgram, RegisterAndUnregisterWithoutAWindow)
{
    // A comment line, foreign defaults and an unrelated group, all of which both registering and
    // unregistering must keep.
    const QByteArray before = "# kept as it is\n"
                              "[Default Applications]\n"
                              "image/jpeg=org.gnome.eog.desktop\n"
                              "text/plain=org.gnome.TextEditor.desktop\n"
                              "\n"
                              "[Other Group]\n"
                              "key=value\n";
    home.WriteFile("home/.config/mimeapps.list", before);

    auto reg = Start({"/Reg:HK1"});
    // Registering must exit by itself with code 0, with no window waiting for input.
    ASSERT_TRUE(reg->waitForFinished(30000)) << "ends by itself: no window was shown";
    EXPECT_EQ(reg->exitCode(), 0);
    const QByteArray registered = TTestHome::ReadFile(MimeApps());
    EXPECT_TRUE(registered.contains("image/jpeg=glimora-")) << registered.constData();
    EXPECT_TRUE(registered.contains("image/png=glimora-")) << registered.constData();
    EXPECT_TRUE(registered.contains("inode/directory=glimora-browse.desktop")) << registered.constData();
    EXPECT_TRUE(registered.contains("text/plain=org.gnome.TextEditor.desktop"));
    EXPECT_TRUE(registered.contains("[Other Group]\nkey=value"));
    const QByteArray entry = TTestHome::ReadFile(home.DataHome() + "/applications/glimora-browse.desktop");
    EXPECT_TRUE(entry.contains("/b %f")) << entry.constData();
    EXPECT_TRUE(QFileInfo::exists(SettingsFile())) << "settings are saved at exit";
    // Even this windowless run saves settings on exit and releases the instance lock.
    EXPECT_FALSE(QFileInfo::exists(LockFile())) << "the instance lock is released";

    auto unreg = Start({"/Unreg"});
    ASSERT_TRUE(unreg->waitForFinished(30000));
    EXPECT_EQ(unreg->exitCode(), 0);
    const QByteArray after = TTestHome::ReadFile(MimeApps());
    EXPECT_TRUE(after.contains("image/jpeg=org.gnome.eog.desktop")) << after.constData();
    // Unregistering must remove every line that names the program while restoring the earlier jpeg
    // default.
    EXPECT_FALSE(after.contains("glimora")) << after.constData();
    EXPECT_TRUE(after.contains("# kept as it is"));
    EXPECT_TRUE(after.contains("[Other Group]\nkey=value"));
    EXPECT_FALSE(QFileInfo::exists(home.DataHome() + "/applications/glimora-browse.desktop"));
    EXPECT_FALSE(QFileInfo::exists(SettingsFile())) << "unregistering deletes the program's settings";
}

TEST_F(GlimoraProgram, OrderlyExitSavesEveryDefaultValue)
{
    auto p = Start({});
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(LockFile()); }));
    // Gives the started instance time to finish starting up before it is told to quit.
    QThread::msleep(500);
    Terminate(*p);
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(LockFile()));

    // What a fresh save of the defaults writes, made independently of the run.
    const QString referencePath = home.Path() + "/reference.json";
    {
        // Scoped so this store object is gone before the same file is opened again below as
        // `reference`.
        TSettingsStore reference(referencePath);
        TPreferences defaults;
        defaults.Reset();
        defaults.Save(reference);
    }
    TSettingsStore saved(SettingsFile());
    TSettingsStore reference(referencePath);
    QStringList keys = {"General", "Browser", "Editor"};
    for (int i = 0; i < TPreferences::kSlideShowCount; ++i)
        keys << TPreferences::SlideShowKey(i);
    int checked = 0;
    for (const QString &key : keys) {
        const QStringList names = reference.ValueNames(key);
        EXPECT_FALSE(names.isEmpty()) << key.toStdString();
        for (const QString &name : names) {
            ++checked;
            EXPECT_EQ(saved.ValueType(key, name), reference.ValueType(key, name)) << key.toStdString() << "/" << name.toStdString();
            // Integer values are compared as integers, and every other type as strings.
            if (reference.ValueType(key, name) == TSettingsStore::TValueType::Integer)
                EXPECT_EQ(saved.ReadInt(key, name), reference.ReadInt(key, name)) << key.toStdString() << "/" << name.toStdString();
            else
                EXPECT_EQ(saved.ReadString(key, name), reference.ReadString(key, name)) << key.toStdString() << "/" << name.toStdString();
        }
    }
    // The fixed total fails the test whenever the defaults gain or lose a value, even if saved and
    // reference agree.
    EXPECT_EQ(checked, (7 + 17) + (10 + 30) + (5 + 7) + TPreferences::kSlideShowCount * (10 + 10));
}

TEST_F(GlimoraProgram, SecondStartLeavesOneProcess)
{
    // Writes "Show Intro" and "Show Splash" as 0 before the first start.
    home.WriteFile("home/.config/Ostrevo/Glimora/Settings.json",
                   R"({"keys":{"Browser":{"values":{"Show Intro":0,"Show Splash":0}}}})");
    auto first = Start({});
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(LockFile()); }));
    const QByteArray owner = TTestHome::ReadFile(LockFile());

    auto second = Start({});
    // The second start tells the user and never takes the lock.
    QThread::msleep(1500);
    EXPECT_EQ(TTestHome::ReadFile(LockFile()), owner);
    // The lock file begins with the owner's process id and a newline, so the first instance still
    // owns it after the second start.
    EXPECT_TRUE(owner.startsWith(QByteArray::number(first->processId()) + "\n"));
    if (second->state() != QProcess::NotRunning)
        Terminate(*second); // its message box is waiting for a click
    EXPECT_EQ(second->exitCode(), 0);
    // The second start must not end the first instance.
    EXPECT_EQ(first->state(), QProcess::Running);
    Terminate(*first);
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(GlimoraProgram, AFifoForSettingsHoldsNeitherTheStartNorTheEnd)
{
    QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
    // Puts a FIFO where the settings file goes, so any plain read or write of it would block.
    ASSERT_TRUE(MakeFifo(SettingsFile()));
    auto p = Start({});
    const bool started = WaitFor([&] { return QFileInfo::exists(LockFile()); });
    if (!started)
        ReleaseFifoReaders(SettingsFile()); // what the fault looks like: let it go on
    EXPECT_TRUE(started) << "the start waited on the FIFO";
    QThread::msleep(500);
    Terminate(*p); // a message box may be waiting for a click
    EXPECT_EQ(p->exitCode(), 0);
    // After exit the path is still there and still not a regular file, so saving did not replace
    // the FIFO.
    EXPECT_FALSE(QFileInfo(SettingsFile()).isFile()) << "the FIFO is not replaced";
    EXPECT_TRUE(QFileInfo::exists(SettingsFile()));
}

TEST_F(GlimoraProgram, AFolderWithAFifoAndADeviceLinkAmongThePicturesStillEnds)
{
    home.WriteFile("home/.config/Ostrevo/Glimora/Settings.json",
                   R"({"keys":{"Browser":{"values":{"Show Intro":0,"Show Splash":0}}}})");
    const QString folder = home.Path() + "/pics";
    home.WriteFile("pics/a.txt", "not a picture");
    // y.jpg is a FIFO and z.jpg links to /dev/zero, so neither behaves like a regular picture
    // file.
    ASSERT_TRUE(MakeFifo(folder + "/y.jpg"));
    ASSERT_TRUE(QFile::link("/dev/zero", folder + "/z.jpg"));
    // /b opens the folder in the browser.
    auto p = Start({"/b", folder});
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(LockFile()); }));
    QThread::msleep(1500); // the loaders reach the list's items
    ::kill(pid_t(p->processId()), SIGTERM);
    const bool ended = p->waitForFinished(20000);
    if (!ended)
        ReleaseFifoReaders(folder + "/y.jpg"); // the fault: a loader waits on the FIFO
    EXPECT_TRUE(ended) << "quitting waited on a loader";
    // If the process still has not ended after the FIFO is released, the test stops here rather
    // than reading the status of a running process.
    ASSERT_TRUE(ended || p->waitForFinished(20000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
}

TEST_F(GlimoraProgram, ToolAnswersHelpAndVersion)
{
    QProcess tool;
    tool.start(GLIMORA_TOOL_BIN, {"--version"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 0);
    // --version must print exactly this line to stdout and exit 0.
    EXPECT_EQ(tool.readAllStandardOutput(), "glimora-tool 3.2\n");
    tool.start(GLIMORA_TOOL_BIN, {"--help"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().startsWith("Usage: glimora-tool"));
    tool.start(GLIMORA_TOOL_BIN, {"no-such-command"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    // An unknown command must end with exit code 2.
    EXPECT_EQ(tool.exitCode(), 2);
}

} // namespace
