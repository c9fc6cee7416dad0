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

// Bytes the process has handed to write calls so far (its /proc io count),
// or -1 once it has ended.
qint64 BytesWrittenBy(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray fields = stat.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    if (close < 0 || fields.mid(close + 2, 1) == "Z")
        return -1;
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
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

    int killed = 0, finishedRuns = 0, cutMidCopy = 0, wholeFiles = 0, partialFiles = 0, lostRuns = 0, lagging = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // New sizes every round; copies alternate between a fresh folder and
        // replacing the files of the folder before (a create over a file).
        const QString src = dir + QStringLiteral("/src%1/pics").arg(round);
        QDir().mkpath(src);
        std::map<QString, qsizetype> fullSize;
        qint64 roundBytes = 0;
        for (int i = 0; i < kPictures; ++i) {
            const qsizetype size = sizeOf(random);
            QFile f(src + '/' + Name(i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(pictures.Prefix(i, size)), size);
            fullSize[Name(i)] = size;
            roundBytes += size;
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
        copy.waitForBytesWritten(10000); // the wait below runs no event loop
        // The kill follows the copy's progress, not the clock: once the tool
        // has written a random share of the round's bytes. Its start-up time
        // moves too much on a busy machine for a timed kill to land mid-copy.
        const qint64 killAt = std::uniform_int_distribution<qint64>(roundBytes / 20, roundBytes * 19 / 20)(random);
        const pid_t pid = pid_t(copy.processId());
        QElapsedTimer waited;
        waited.start();
        for (qint64 written; (written = BytesWrittenBy(pid)) >= 0 && written < killAt && waited.elapsed() < 60000;)
            QThread::usleep(200);
        ::kill(pid, SIGKILL);
        copy.waitForFinished(60000);
        if (copy.exitStatus() == QProcess::CrashExit)
            ++killed;
        else
            ++finishedRuns;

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
    }
    std::printf("[ crash    ] %d rounds: %d killed (%d in the middle of the copy), %d finished first; %d files "
                "whole, %d cut short or older; lost-block runs %d, lagging sizes %d\n",
                kRounds, killed, cutMidCopy, finishedRuns, wholeFiles, partialFiles, lostRuns, lagging);
    EXPECT_GE(cutMidCopy, kRounds / 2) << "most kills must land in the middle of a copy";
    EXPECT_GT(wholeFiles, 0);
}
