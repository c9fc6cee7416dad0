// Listing a folder of 10,000 files: a fresh disk file system loads the
// folder's files (item creation, info, attributes, type names, sort) against
// `ls -l` of the same folder, run alternately. Ends with
//   RESULT listing ratio=R goal=0.5 PASS|FAIL
// where R is the median time of `ls -l` divided by ours: the goal "at most
// twice the time of ls -l" is R >= 0.5.

#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using Bench::Median;

constexpr int kFiles = 10000;
constexpr int kRounds = 7;
constexpr double kGoal = 0.5;

bool MakeFiles(const QString &folder)
{
    static const char *const kExt[] = {".jpg", ".JPG", ".png", ".gif", ".bmp", ".tif",
                                       ".txt", ".pcx", ".jpeg", ".dat", ""};
    const QByteArray base = QFile::encodeName(folder);
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray path =
            base + "/Picture " + QByteArray::number(i) + kExt[i % (sizeof kExt / sizeof *kExt)];
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray content = QByteArray::number(i);
        const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

// Our listing, from nothing: a new file system, the folder found from the
// root, its files loaded, and what a details view reads of each.
double TimeOurs(const QString &folder, int &count)
{
    QElapsedTimer t;
    t.start();
    TIntf<TNSFileSystem> fs(new TNSFileSystem());
    {
        TIntf<IFSItem> item = fs->FindItem(folder);
        item->LoadFiles();
        const TFSItemList *files = item->GetFiles();
        count = files->Count();
        quint32 sink = 0;
        for (int i = 0; i < files->Count(); ++i) {
            IFSItem *f = files->Item(i);
            sink += f->GetAttributes(0xFFFF);
            sink += quint32(f->GetTypeName().size()) + quint32(f->GetSize()) + quint32(f->GetModified());
        }
        if (sink == 1)
            std::puts("");
    }
    fs->Close();
    return t.nsecsElapsed() / 1e9;
}

double TimeLs(const QString &folder, bool &ok)
{
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
    ok = ls.waitForFinished(60000) && ls.exitStatus() == QProcess::NormalExit && ls.exitCode() == 0;
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TIconManager::Create();

    const QString base = qEnvironmentVariableIsSet("BENCH_TMPDIR") ? qEnvironmentVariable("BENCH_TMPDIR")
                                                                    : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/listing-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/files");
    if (!dir.isValid() || !QDir().mkpath(folder) || !MakeFiles(folder)) {
        std::printf("could not make the folder of %d files under %s\n", kFiles, qPrintable(base));
        std::printf("RESULT listing ratio=0 goal=%.1f FAIL\n", kGoal);
        return 1;
    }
    std::printf("listing: %d files in %s, %d rounds each\n", kFiles, qPrintable(folder), kRounds);

    // One unmeasured round each: the MIME database and the caches warm up.
    int count = 0;
    bool lsOk = true;
    TimeOurs(folder, count);
    TimeLs(folder, lsOk);

    std::vector<double> ours, peer;
    bool allListed = true;
    for (int round = 1; round <= kRounds; ++round) {
        ours.push_back(TimeOurs(folder, count));
        allListed = allListed && count == kFiles;
        bool ok = false;
        peer.push_back(TimeLs(folder, ok));
        lsOk = lsOk && ok;
        std::printf("round %d: ours %.2f ms (%d items), ls -l %.2f ms\n", round, ours.back() * 1e3, count,
                    peer.back() * 1e3);
    }
    const double mOurs = Median(ours);
    const double mPeer = Median(peer);
    std::printf("median: ours %.2f ms, ls -l %.2f ms\n", mOurs * 1e3, mPeer * 1e3);
    const double ratio = mPeer / mOurs;
    const bool pass = allListed && lsOk && ratio >= kGoal;
    if (!allListed)
        std::printf("our listing did not list all %d files\n", kFiles);
    if (!lsOk)
        std::printf("ls -l failed\n");
    std::printf("RESULT listing ratio=%.2f goal=%.1f %s\n", ratio, kGoal, pass ? "PASS" : "FAIL");
    TIconManager::Destroy();
    return pass ? 0 : 1;
}
