// Thumbnails of 200 twelve-megapixel camera-like JPEGs (4000 x 3000, quality
// 90, 4:2:0, each picture different; made here with libjpeg-turbo, the
// library cjpeg is) by `glimora-tool thumbs --size 96x96 FOLDER` against
// `vipsthumbnail --size 96x96` of the same files, both pinned to one core
// (taskset -c 0; VIPS_CONCURRENCY=1), alternating rounds, fresh cache for
// each of our rounds. Then the same folder again with the cache filled,
// against `cat` of every file to /dev/null, and the peak memory of our
// thumbnailing runs. Usage: bench_thumbnails GLIMORA_TOOL (bench/thumbnails/run
// passes it), or bench_thumbnails --make-photos DIR COUNT for the photos alone. Ends with
//   RESULT thumbnails ratio=R goal=1.6 PASS|FAIL
//     R = vipsthumbnail's median time / ours (above 1: we are faster)
//   RESULT thumbnails-cached ratio=C goal=1.5 PASS|FAIL
//     C = our median time with the cache filled / cat's (at most the goal passes)
//   RESULT thumbnails-memory peak_mb=M goal=100 PASS|FAIL
//     M = the largest peak resident memory of our thumbnailing runs, MB
// Timings mean something only on an otherwise idle machine.

#include "bench/BenchPhotos.h"
#include "bench/BenchSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bench::Median;
using Bench::Now;
using Bench::TChild;

using Bench::kHeight;
using Bench::kPictures;
using Bench::kQuality;
using Bench::kWidth;
using Bench::MakePhoto;

constexpr int kRounds = 3;
constexpr int kCachedRounds = 5;
constexpr double kSpeedGoal = 1.6;
constexpr double kCachedGoal = 1.5;
constexpr double kMemoryGoalMb = 100;

using Bench::Fail;
using Bench::ReadText;

} // namespace

int main(int argc, char **argv)
{
    // Only the photos, for profiling by hand: --make-photos DIR COUNT
    if (argc == 4 && std::strcmp(argv[1], "--make-photos") == 0) {
        for (int i = 0; i < std::atoi(argv[3]); ++i)
            MakePhoto(std::string(argv[2]) + "/IMG_" + std::to_string(i + 1) + ".jpg", i);
        return 0;
    }
    if (argc != 2)
        Fail("usage: bench_thumbnails GLIMORA_TOOL | --make-photos DIR COUNT");
    const std::string tool = argv[1];
    const QString dir = qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath());
    const std::string photos = (dir + QStringLiteral("/photos")).toStdString();
    const std::string vipsOut = (dir + QStringLiteral("/vips-out")).toStdString();
    const std::string report = (dir + QStringLiteral("/out.txt")).toStdString();
    QDir().mkpath(QString::fromStdString(photos));
    QDir().mkpath(QString::fromStdString(vipsOut));

    const double makeStart = Now();
    std::vector<std::string> files;
    qint64 bytes = 0;
    for (int i = 0; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i + 1);
        files.push_back(photos + name);
        MakePhoto(files.back(), i);
        bytes += QFile(QString::fromStdString(files.back())).size();
    }
    std::printf("thumbnails: %d JPEGs of %d x %d, quality %d, %.1f MB in all (made in %.0f s); %d rounds each, "
                "alternating, one core\n",
                kPictures, kWidth, kHeight, kQuality, bytes / 1e6, Now() - makeStart, kRounds);
    std::fflush(stdout);

    const std::vector<std::string> pin = {"taskset", "-c", "0"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = pin;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    std::vector<std::string> vipsArgs = with({"vipsthumbnail", "--size", "96x96", "-o", vipsOut + "/%s.jpg"});
    vipsArgs.insert(vipsArgs.end(), files.begin(), files.end());
    std::vector<std::string> catArgs = with({"cat"});
    catArgs.insert(catArgs.end(), files.begin(), files.end());
    const std::vector<std::string> oursArgs = with({tool, "thumbs", "--jobs", "1", "--size", "96x96", photos});
    const std::vector<std::string> vipsEnv = {"VIPS_CONCURRENCY=1"};

    // Each of our thumbnailing rounds starts from an empty cache.
    int dataRound = 0;
    std::string dataDir;
    auto ours = [&](bool freshCache, const char *expect) {
        if (freshCache) {
            dataDir = (dir + QStringLiteral("/data-%1").arg(++dataRound)).toStdString();
            QDir().mkpath(QString::fromStdString(dataDir));
        }
        const TChild c = Bench::Spawn(oursArgs, {"GLIMORA_DATA_DIR=" + dataDir}, report.c_str());
        const QByteArray said = ReadText(report);
        if (!c.ok || said != expect) {
            std::fprintf(stderr, "bench_thumbnails: glimora-tool said '%s', expected '%s'\n", said.constData(), expect);
            std::exit(2);
        }
        return c;
    };
    const std::string made = "made=" + std::to_string(kPictures) + " found=0 failed=0";
    const std::string found = "made=0 found=" + std::to_string(kPictures) + " failed=0";

    // Warm the page cache and both programs.
    if (!Bench::Spawn(catArgs, {}, "/dev/null").ok)
        Fail("cat failed");
    if (!Bench::Spawn(vipsArgs, vipsEnv, "/dev/null").ok)
        Fail("vipsthumbnail failed (is libvips-tools installed?)");
    if (QDir(QString::fromStdString(vipsOut)).entryList(QDir::Files).size() != kPictures)
        Fail("vipsthumbnail did not write every thumbnail");

    std::vector<double> oursTimes, vipsTimes, oursCpu, vipsCpu;
    long peakKb = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const TChild v = Bench::Spawn(vipsArgs, vipsEnv, "/dev/null");
        if (!v.ok)
            Fail("vipsthumbnail failed");
        const TChild o = ours(true, made.c_str());
        vipsTimes.push_back(v.seconds);
        oursTimes.push_back(o.seconds);
        vipsCpu.push_back(v.cpuSeconds);
        oursCpu.push_back(o.cpuSeconds);
        peakKb = std::max(peakKb, o.peakKb);
        std::printf("round %d: ours %.2f s (cpu %.2f s, peak %.1f MB), vipsthumbnail %.2f s (cpu %.2f s, peak %.1f MB)\n",
                    round, o.seconds, o.cpuSeconds, o.peakKb / 1024.0, v.seconds, v.cpuSeconds, v.peakKb / 1024.0);
        std::fflush(stdout);
    }
    const double ratio = Median(vipsTimes) / Median(oursTimes);
    std::printf("median: ours %.2f s (%.1f pictures/s), vipsthumbnail %.2f s (%.1f pictures/s)\n", Median(oursTimes),
                kPictures / Median(oursTimes), Median(vipsTimes), kPictures / Median(vipsTimes));
    // Processor time moves less than wall time when others share the core.
    std::printf("median processor time: ours %.2f s, vipsthumbnail %.2f s (ratio %.2f)\n", Median(oursCpu),
                Median(vipsCpu), Median(vipsCpu) / Median(oursCpu));

    // The last cache is full now.
    std::vector<double> cachedTimes, catTimes;
    for (int round = 1; round <= kCachedRounds; ++round) {
        const TChild c = Bench::Spawn(catArgs, {}, "/dev/null");
        if (!c.ok)
            Fail("cat failed");
        const TChild o = ours(false, found.c_str());
        catTimes.push_back(c.seconds);
        cachedTimes.push_back(o.seconds);
        std::printf("cached round %d: ours %.3f s, cat %.3f s\n", round, o.seconds, c.seconds);
    }
    const double cached = Median(cachedTimes) / Median(catTimes);
    std::printf("cached median: ours %.3f s, cat %.3f s (our time / cat's)\n", Median(cachedTimes), Median(catTimes));
    const double peakMb = peakKb / 1024.0;
    std::printf("peak resident memory of our thumbnailing runs: %.1f MB\n", peakMb);

    const bool speedOk = ratio >= kSpeedGoal;
    const bool cachedOk = cached <= kCachedGoal;
    const bool memoryOk = peakMb <= kMemoryGoalMb;
    std::printf("RESULT thumbnails ratio=%.2f goal=%.1f %s\n", ratio, kSpeedGoal, speedOk ? "PASS" : "FAIL");
    std::printf("RESULT thumbnails-cached ratio=%.2f goal=%.1f %s\n", cached, kCachedGoal, cachedOk ? "PASS" : "FAIL");
    std::printf("RESULT thumbnails-memory peak_mb=%.1f goal=%.0f %s\n", peakMb, kMemoryGoalMb,
                memoryOk ? "PASS" : "FAIL");
    return speedOk && cachedOk && memoryOk ? 0 : 1;
}
