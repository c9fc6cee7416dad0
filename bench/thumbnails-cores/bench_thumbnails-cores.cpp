// Thumbnails on every core: the 200 photos of the thumbnail benchmark by
// `glimora-tool thumbs --size 96x96 FOLDER` with its default number of
// loaders (one per core) against vipsthumbnail run on every core the way a
// shell user would: `xargs -P $(nproc) -n 25 vipsthumbnail --size 96x96`, as
// many processes at once as there are cores, each thumbnailing 25 of the
// files with one thread (VIPS_CONCURRENCY=1). Alternating rounds, medians,
// a fresh cache for each of our rounds. Usage: bench_thumbnails-cores
// GLIMORA_TOOL (bench/thumbnails-cores/run passes it). Ends with
//   RESULT thumbnails-cores ratio=R goal=1.5 PASS|FAIL
//     R = vipsthumbnail's median time / ours (above 1: we are faster)
// Timings mean something only on an otherwise idle machine.

#include "bench/BenchPhotos.h"
#include "bench/BenchSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bench::Median;
using Bench::Now;
using Bench::TChild;

constexpr int kRounds = 3;
constexpr double kSpeedGoal = 1.5;

using Bench::Fail;
using Bench::ReadText;

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        Fail("usage: bench_thumbnails-cores GLIMORA_TOOL");
    const std::string tool = argv[1];
    const int cores = std::max(1, QThread::idealThreadCount());
    const QString dir = qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath());
    const std::string photos = (dir + QStringLiteral("/photos")).toStdString();
    const std::string vipsOut = (dir + QStringLiteral("/vips-out")).toStdString();
    const std::string report = (dir + QStringLiteral("/out.txt")).toStdString();
    const std::string fileList = (dir + QStringLiteral("/files.txt")).toStdString();
    QDir().mkpath(QString::fromStdString(photos));
    QDir().mkpath(QString::fromStdString(vipsOut));

    const double makeStart = Now();
    const std::vector<std::string> files = Bench::MakePhotos(photos, Bench::kPictures);
    {
        QFile list(QString::fromStdString(fileList));
        if (!list.open(QIODevice::WriteOnly))
            Fail("cannot write the file list");
        for (const std::string &f : files)
            list.write(QByteArray::fromStdString(f) + '\n');
    }
    std::printf("thumbnails-cores: %d JPEGs of %d x %d, quality %d (made in %.0f s); %d cores; %d rounds each, "
                "alternating\n",
                Bench::kPictures, Bench::kWidth, Bench::kHeight, Bench::kQuality, Now() - makeStart, cores, kRounds);
    std::fflush(stdout);

    // xargs reads the names from the list (one a line; the names hold no blanks).
    const std::vector<std::string> vipsArgs = {"xargs", "-a", fileList, "-P", std::to_string(cores), "-n", "25",
                                               "vipsthumbnail", "--size", "96x96", "-o", vipsOut + "/%s.jpg"};
    const std::vector<std::string> vipsEnv = {"VIPS_CONCURRENCY=1"};
    const std::vector<std::string> oursArgs = {tool, "thumbs", "--size", "96x96", photos};
    const std::string made = "made=" + std::to_string(Bench::kPictures) + " found=0 failed=0";

    int dataRound = 0;
    auto ours = [&] {
        const std::string dataDir = (dir + QStringLiteral("/data-%1").arg(++dataRound)).toStdString();
        QDir().mkpath(QString::fromStdString(dataDir));
        const TChild c = Bench::Spawn(oursArgs, {"GLIMORA_DATA_DIR=" + dataDir}, report.c_str());
        const QByteArray said = ReadText(report);
        if (!c.ok || said != QByteArray::fromStdString(made)) {
            std::fprintf(stderr, "bench_thumbnails-cores: glimora-tool said '%s', expected '%s'\n", said.constData(),
                         made.c_str());
            std::exit(2);
        }
        return c;
    };

    // Warm the page cache and both programs.
    if (!Bench::Spawn(vipsArgs, vipsEnv, "/dev/null").ok)
        Fail("xargs vipsthumbnail failed (is libvips-tools installed?)");
    if (QDir(QString::fromStdString(vipsOut)).entryList(QDir::Files).size() != Bench::kPictures)
        Fail("vipsthumbnail did not write every thumbnail");
    ours();

    std::vector<double> oursTimes, vipsTimes;
    for (int round = 1; round <= kRounds; ++round) {
        const TChild v = Bench::Spawn(vipsArgs, vipsEnv, "/dev/null");
        if (!v.ok)
            Fail("xargs vipsthumbnail failed");
        const TChild o = ours();
        vipsTimes.push_back(v.seconds);
        oursTimes.push_back(o.seconds);
        std::printf("round %d: ours %.2f s (cpu %.2f s), vipsthumbnail on %d cores %.2f s (cpu %.2f s)\n", round,
                    o.seconds, o.cpuSeconds, cores, v.seconds, v.cpuSeconds);
        std::fflush(stdout);
    }
    const double ratio = Median(vipsTimes) / Median(oursTimes);
    std::printf("median: ours %.2f s (%.1f pictures/s), vipsthumbnail %.2f s (%.1f pictures/s)\n", Median(oursTimes),
                Bench::kPictures / Median(oursTimes), Median(vipsTimes), Bench::kPictures / Median(vipsTimes));
    const bool ok = ratio >= kSpeedGoal;
    std::printf("RESULT thumbnails-cores ratio=%.2f goal=%.1f %s\n", ratio, kSpeedGoal, ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
