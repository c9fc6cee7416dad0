// Copying 256 MiB of picture files into a stealth drive and back out, against
// `cp -r` into and out of a plain folder on the same disk, run alternately.
// Our copies go through the file-system registry exactly as the program's
// copy and paste do, into a drive that is already open (opening costs one
// key derivation, about a tenth of a second, and is not part of a copy).
// Ends with
//   RESULT stealth-write ratio=R goal=0.5 PASS|FAIL
//   RESULT stealth-read ratio=R goal=0.7 PASS|FAIL
// where R is the median time of cp divided by ours.

#include "filesys/FileOpUI.h"
#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "stealth/CFileSystem.h"

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::Median;

// SameFiles also demands exactly this many files in each folder, so a copy that drops a file fails
// the run.
constexpr int kFiles = 128;
constexpr qint64 kFileSize = 2 * 1024 * 1024; // 256 MiB in all
// Counted rounds; main runs one more, round 0, as an uncounted warm-up, so five timings go into
// each median.
constexpr int kRounds = 5;
// Both goals are floors on cp's time divided by ours: a write ratio of 0.5 passes when our copy
// into the drive takes at most twice as long as cp.
constexpr double kWriteGoal = 0.5;
constexpr double kReadGoal = 0.7;

// Answers every question a copy could ask without a person: confirmations go ahead, while error
// and overwrite questions cancel, so no copy ever waits on a dialog.
class TYesUI : public IFileOpUI {
public:
    int Confirm(TConfirmKind, const QStringList &, const QString &) override { return foYes; }
    int ErrorQuestion(TErrorKind, const QString &, const QString &, const QString &) override { return foCancel; }
    int Overwrite(IFSItem *, IFSItem *, bool, QString &) override { return foCancel; }
    std::unique_ptr<IFileOpProgress> CreateProgress(TFileOpMode, const QString &, bool, const QString &, int) override
    {
        struct TQuiet : IFileOpProgress {
            void SetPaths(const QString &, const QString &) override {}
            void StepIt() override {}
            bool Cancelled() const override { return false; }
        };
        return std::make_unique<TQuiet>();
    }
};

// Pictures as a camera leaves them: a JPEG start and then bytes that do not
// compress.
bool MakePictures(const QString &folder)
{
    // The generator state carries over from file to file, so each of the 128 files gets different
    // bytes though one buffer is reused.
    quint64 x = 0x9E3779B97F4A7C15ull;
    // Left uninitialized because the loop below overwrites all of it: 2 MiB divides evenly into
    // 262144 eight-byte words.
    QByteArray content(kFileSize, Qt::Uninitialized);
    for (int i = 0; i < kFiles; ++i) {
        auto *words = reinterpret_cast<quint64 *>(content.data());
        for (qint64 k = 0; k < kFileSize / 8; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[k] = x;
        }
        content[0] = char(0xFF);
        content[1] = char(0xD8);
        QFile f(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        // A short write counts as a failure just like an open error, and main then reports both
        // results as FAIL.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return false;
    }
    return true;
}

// Times the whole cp process, start-up included; any nonzero result from QProcess::execute clears
// ok, which is shared across the run.
double TimeCp(const QString &from, const QString &to, bool &ok)
{
    QElapsedTimer t;
    t.start();
    const int code = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to});
    ok = ok && code == 0;
    return t.nsecsElapsed() / 1e9;
}

// Times one CopyFiles call through the registry with a single source and target; an exception is
// printed and clears ok, but the elapsed time is still returned.
double TimeOurs(const QString &from, const QString &to, bool &ok)
{
    QStringList sources{from}, targets{to};
    QElapsedTimer t;
    t.start();
    try {
        TFileSystem::Instance()->CopyFiles(sources, targets);
    } catch (const std::exception &e) {
        std::printf("copy failed: %s\n", e.what());
        ok = false;
    }
    const double s = t.nsecsElapsed() / 1e9;
    // The run also fails unless sources still holds exactly one entry once CopyFiles returns.
    ok = ok && sources.size() == 1;
    return s;
}

// Compares the sorted name lists first, then the full contents file by file; both folders must
// hold exactly kFiles files.
bool SameFiles(const QString &a, const QString &b)
{
    const QStringList names = QDir(a).entryList(QDir::Files, QDir::Name);
    if (names != QDir(b).entryList(QDir::Files, QDir::Name) || names.size() != kFiles)
        return false;
    for (const QString &n : names) {
        QFile fa(a + '/' + n), fb(b + '/' + n);
        if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.readAll() != fb.readAll())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TYesUI ui;
    SetFileOpUI(&ui);
    TFileSystemUse registry;
    TNSFileSystem::Create();

    const QString base = qEnvironmentVariableIsSet("BENCH_TMPDIR") ? qEnvironmentVariable("BENCH_TMPDIR")
                                                                    : QDir::tempPath();
    // QTemporaryDir removes the folder and everything left in it when main returns.
    QTemporaryDir dir(base + QStringLiteral("/stealth-XXXXXX"));
    const QString src = dir.path() + QStringLiteral("/pics");
    // Both RESULT lines are printed even on this early failure, so a reader of the output always
    // finds them.
    if (!dir.isValid() || !QDir().mkpath(src) || !MakePictures(src)) {
        std::printf("could not make the pictures under %s\n", qPrintable(base));
        std::printf("RESULT stealth-write ratio=0 goal=%.1f FAIL\n", kWriteGoal);
        std::printf("RESULT stealth-read ratio=0 goal=%.1f FAIL\n", kReadGoal);
        return 1;
    }
    const QString container = dir.path() + QStringLiteral("/Bench.spf");
    const QString plain = dir.path() + QStringLiteral("/plain");
    std::printf("stealth: %d pictures of %lld KiB (%lld MiB), %d rounds each, in %s\n", kFiles, kFileSize / 1024,
                kFiles * kFileSize / (1024 * 1024), kRounds, qPrintable(dir.path()));

    std::vector<double> writeOurs, writePeer, readOurs, readPeer;
    bool ok = true;
    bool same = true;
    // Round 0 warms the caches and is not counted.
    for (int round = 0; round <= kRounds && ok; ++round) {
        // New folders every round: the disk file system keeps what it has
        // listed, and folders removed behind its back would still be there.
        const QString outOurs = dir.path() + QStringLiteral("/out-ours%1").arg(round);
        const QString outPeer = dir.path() + QStringLiteral("/out-cp%1").arg(round);
        QDir().mkpath(plain);
        QDir().mkpath(outOurs);
        QDir().mkpath(outPeer);
        // A new drive every round; its password key derivation happens here, before any timer
        // starts, so it never counts toward a timed copy.
        TIntf<TCFileSystem> drive = TCFileSystem::Create(container, QStringLiteral("bench password"));
        const QString inDrive = drive->DriveName() + QStringLiteral("/pics");

        // The order is fixed: our write, cp's write, then the two reads, each read copying what
        // its own write just produced.
        const double wo = TimeOurs(src, inDrive, ok);
        const double wp = TimeCp(src, plain + QStringLiteral("/pics"), ok);
        const double ro = TimeOurs(inDrive, outOurs + QStringLiteral("/pics"), ok);
        const double rp = TimeCp(plain + QStringLiteral("/pics"), outPeer + QStringLiteral("/pics"), ok);
        // Only the warm-up checks content, comparing the originals with what came back out of the
        // drive; later rounds are not compared.
        if (round == 0)
            same = SameFiles(src, outOurs + QStringLiteral("/pics"));
        const qint64 containerSize = QFileInfo(container).size();

        // The drive leaves the registry before its last reference is dropped and before its file
        // is deleted.
        registry->Unmount(drive.get());
        drive.reset();
        QFile::remove(container);
        QDir(plain).removeRecursively();
        QDir(outOurs).removeRecursively();
        QDir(outPeer).removeRecursively();
        if (round == 0) {
            std::printf("warm-up: ours write %.0f ms read %.0f ms, cp write %.0f ms read %.0f ms, container %lld MiB\n",
                        wo * 1e3, ro * 1e3, wp * 1e3, rp * 1e3, containerSize / (1024 * 1024));
            continue;
        }
        writeOurs.push_back(wo);
        writePeer.push_back(wp);
        readOurs.push_back(ro);
        readPeer.push_back(rp);
        std::printf("round %d: write ours %.0f ms, cp %.0f ms; read ours %.0f ms, cp %.0f ms\n", round, wo * 1e3,
                    wp * 1e3, ro * 1e3, rp * 1e3);
    }
    TNSFileSystem::Destroy();
    SetFileOpUI(nullptr);

    if (!ok || !same) {
        // ok is tested first, so a failed copy is named even when the content check also failed.
        std::printf(ok ? "the pictures copied out differ from the originals\n" : "a copy failed\n");
        std::printf("RESULT stealth-write ratio=0 goal=%.1f FAIL\n", kWriteGoal);
        std::printf("RESULT stealth-read ratio=0 goal=%.1f FAIL\n", kReadGoal);
        return 1;
    }
    // Example: cp writes in 0.40 s and ours takes 0.70 s, so w = 0.57, which passes 0.5; the same
    // times for reading give r = 0.57, which fails 0.7.
    const double w = Median(writePeer) / Median(writeOurs);
    const double r = Median(readPeer) / Median(readOurs);
    std::printf("median: write ours %.0f ms, cp %.0f ms; read ours %.0f ms, cp %.0f ms\n", Median(writeOurs) * 1e3,
                Median(writePeer) * 1e3, Median(readOurs) * 1e3, Median(readPeer) * 1e3);
    std::printf("RESULT stealth-write ratio=%.2f goal=%.1f %s\n", w, kWriteGoal, w >= kWriteGoal ? "PASS" : "FAIL");
    std::printf("RESULT stealth-read ratio=%.2f goal=%.1f %s\n", r, kReadGoal, r >= kReadGoal ? "PASS" : "FAIL");
    return w >= kWriteGoal && r >= kReadGoal ? 0 : 1;
}
