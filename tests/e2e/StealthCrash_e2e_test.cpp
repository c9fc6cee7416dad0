#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>

// The measured reliability of a stealth drive: glimora-tool copying many
// pictures into a container is killed (SIGKILL) at random moments, round
// after round with a fixed seed. After every kill the container must have no
// block in two chains and no chain leaving the file (blocks may leak, and the
// size of the file being written may lag behind its blocks), and every file
// in it must read back as a prefix of its picture; every file that is there
// with its full size must be whole.
namespace {

constexpr int kPictures = 160;
constexpr qsizetype kLargest = 1200000;
constexpr int kRounds = 10;
constexpr unsigned kSeed = 20240611;

// Picture i's bytes: one random run read from its own starting point. A round
// writes a prefix of them, so whatever size a file is found with, its
// content is known.
class TPictures {
public:
    TPictures() : m_run(kLargest, Qt::Uninitialized)
    {
        quint32 x = 11;
        for (qsizetype k = 0; k < m_run.size(); ++k) {
            x = x * 1664525u + 1013904223u;
            m_run[k] = char(x >> 24);
        }
    }
    QByteArray Prefix(int i, qsizetype size) const
    {
        const qsizetype from = (qsizetype(i) * 7919) % kLargest;
        QByteArray out = m_run.mid(from, size);
        if (out.size() < size)
            out += m_run.left(size - out.size());
        if (size >= 2) {
            out[0] = char(0xFF);
            out[1] = char(0xD8);
        }
        return out;
    }

private:
    QByteArray m_run;
};

QString Name(int i)
{
    return QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
}

struct TRun {
    int code = -1;
    QString out;
    QString err;
};

TRun Tool(const QString &dir, const QStringList &args, const QByteArray &input)
{
    const TToolRun r = RunTool(dir, args, input);
    return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

} // namespace

TEST(StealthCrash, KilledCopiesLeaveNoSharedBlocksAndEveryFinishedFileWhole)
{
    TTestHome home;
    const QString dir = home.Path();
    const TPictures pictures;
    ASSERT_EQ(Tool(dir, {"spf", "create", "--password-stdin", "Crash.spf"}, "pw\n").code, 0);

    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> sizeOf(1, int(kLargest));

    // How long the tool takes to start and open the drive, and how long a
    // whole copy takes on this machine: the kills are spread over the copy.
    const QString calibration = dir + QStringLiteral("/calibration");
    QDir().mkpath(calibration);
    QStringList calibrationArgs{"cp", "--password-stdin"};
    for (int i = 0; i < kPictures; ++i) {
        QFile f(calibration + '/' + Name(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(pictures.Prefix(i, kLargest / 2)), kLargest / 2);
        calibrationArgs << f.fileName();
    }
    ASSERT_EQ(Tool(dir, {"mkdir", "--password-stdin", "Crash.spf?/calibration"}, "pw\n").code, 0);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(Tool(dir, {"ls", "--password-stdin", "Crash.spf?/calibration"}, "pw\n").code, 0);
    const int startMs = int(timer.restart());
    ASSERT_EQ(Tool(dir, calibrationArgs << "Crash.spf?/calibration", "pw\n").code, 0);
    const int fullCopyMs = int(timer.elapsed());
    // The window of kill moments follows the machine's pace as the rounds
    // go: a kill after the copy ended pulls its end in, a kill before any
    // file was whole pushes its start out.
    int windowStart = startMs, windowEnd = qMax(fullCopyMs, startMs + 2);
    int killed = 0, finishedRuns = 0, cutMidCopy = 0, wholeFiles = 0, partialFiles = 0, lostRuns = 0, lagging = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // New sizes every round; copies alternate between a fresh folder and
        // replacing the files of the folder before (a create over a file).
        const QString src = dir + QStringLiteral("/src%1/pics").arg(round);
        QDir().mkpath(src);
        std::map<QString, qsizetype> fullSize;
        for (int i = 0; i < kPictures; ++i) {
            const qsizetype size = sizeOf(random);
            QFile f(src + '/' + Name(i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(pictures.Prefix(i, size)), size);
            fullSize[Name(i)] = size;
        }
        const QString folder = QStringLiteral("r%1").arg(round / 2);
        if (round % 2 == 0) {
            ASSERT_EQ(Tool(dir, {"mkdir", "--password-stdin", "Crash.spf?/" + folder}, "pw\n").code, 0);
        }

        QProcess copy;
        copy.setWorkingDirectory(dir);
        QStringList args{"cp", "--overwrite", "--password-stdin"};
        QDir source(src);
        for (const QString &n : source.entryList(QDir::Files, QDir::Name))
            args << source.filePath(n);
        args << "Crash.spf?/" + folder;
        copy.start(GLIMORA_TOOL_BIN, args);
        ASSERT_TRUE(copy.waitForStarted());
        copy.write("pw\n");
        copy.closeWriteChannel();
        copy.waitForBytesWritten(10000); // the sleep below runs no event loop
        const int killMs = std::uniform_int_distribution<int>(windowStart, windowEnd)(random);
        QThread::msleep(killMs);
        ::kill(pid_t(copy.processId()), SIGKILL);
        copy.waitForFinished(60000);
        if (copy.exitStatus() == QProcess::CrashExit) {
            ++killed;
        } else {
            ++finishedRuns;
            windowEnd = qMax(windowStart + 2, killMs);
        }

        TRun check = Tool(dir, {"spf", "check", "--password-stdin", "Crash.spf"}, "pw\n");
        ASSERT_NE(check.code, 2) << check.err.toStdString();
        ASSERT_TRUE(check.err.isEmpty()) << check.err.toStdString();
        for (const QString &line : check.out.split('\n', Qt::SkipEmptyParts)) {
            const QString issue = line.section('\t', 0, 0);
            if (issue == QLatin1String("lost"))
                ++lostRuns;
            else if (issue == QLatin1String("size"))
                ++lagging;
            else if (issue != QLatin1String("sound"))
                ADD_FAILURE() << line.toStdString();
        }

        // Every file there reads back as a prefix of its picture.
        const QString out = dir + QStringLiteral("/out%1").arg(round);
        QDir().mkpath(out);
        TRun back = Tool(dir, {"cp", "--password-stdin", "Crash.spf?/" + folder, out}, "pw\n");
        ASSERT_EQ(back.code, 0) << back.err.toStdString();
        QDir copied(out + '/' + folder);
        int wholeNow = 0;
        for (const QString &n : copied.entryList(QDir::Files, QDir::Name)) {
            const QByteArray content = TTestHome::ReadFile(copied.filePath(n));
            const int i = n.mid(4, 4).toInt();
            ASSERT_TRUE(content == pictures.Prefix(i, content.size())) << n.toStdString();
            if (content.size() == fullSize[n]) {
                ++wholeFiles;
                ++wholeNow;
            }
            else
                ++partialFiles;
        }
        copied.removeRecursively();
        if (wholeNow > 0 && wholeNow < kPictures)
            ++cutMidCopy;
        else if (wholeNow == 0 && copy.exitStatus() == QProcess::CrashExit)
            windowStart = qMin(killMs + 1, windowEnd - 1);
    }
    std::printf("[ crash    ] starting took %d ms, a whole copy %d ms\n", startMs, fullCopyMs);
    std::printf("[ crash    ] %d rounds: %d killed (%d in the middle of the copy), %d finished first; %d files "
                "whole, %d cut short or older; lost-block runs %d, lagging sizes %d\n",
                kRounds, killed, cutMidCopy, finishedRuns, wholeFiles, partialFiles, lostRuns, lagging);
    EXPECT_GE(cutMidCopy, kRounds / 2) << "most kills must land in the middle of a copy";
    EXPECT_GT(wholeFiles, 0);
}
