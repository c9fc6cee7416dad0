// Full-size decoding of a 12-megapixel JPEG (quality 90, made here with
// GraphicsMagick) by TQvImage::LoadFromItem, as the preview needs it, against
// `djpeg -bmp FILE > /dev/null` (libjpeg-turbo) in the same run, alternating
// rounds. Then the peak memory of a child process that does only the load.
// Ends with
//   RESULT decode ratio=R goal=0.8 PASS|FAIL
//     R = djpeg's median time / ours (above 1: we are faster)
//   RESULT decode-memory ratio=M goal=2 PASS|FAIL
//     M = the loading child's peak resident memory / the decoded DIB's size
//     (below the goal passes; the whole process is counted, libraries too)

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "pictures/QvImage.h"
#include "imagekit/ImageKit.h"
#include "imagekit/MagickBridge.h"

#include "bench/BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bench::Median;
using Bench::Now;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kRounds = 7;
constexpr double kSpeedGoal = 0.8;
constexpr double kMemoryGoal = 2.0;

// A photograph-like picture: smooth light, texture and fine detail, so the
// JPEG has the size and entropy of a camera's.
void MakeJpeg(const QString &path)
{
    using namespace MagickLib;
    EnsureMagick();
    Magick::Image image(Magick::Geometry(kWidth, kHeight), Magick::Color("black"));
    image.modifyImage();
    image.type(MagickLib::TrueColorType);
    quint32 noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        PixelPacket *q = image.setPixels(0, y, kWidth, 1);
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double light = 0.5 + 0.4 * std::sin(x * 0.0015) * std::cos(y * 0.002);
            const double texture = 0.15 * std::sin(x * 0.05 + std::sin(y * 0.03) * 4);
            const int grain = int(noise >> 28) - 8;
            auto channel = [&](double tint) {
                const int v = int(255 * (light * tint + texture)) + grain;
                return ScaleCharToQuantum(std::clamp(v, 0, 255));
            };
            q[x].red = channel(1.0);
            q[x].green = channel(0.8);
            q[x].blue = channel(0.6);
            q[x].opacity = OpaqueOpacity;
        }
        image.syncPixels();
    }
    image.depth(8);
    image.magick("JPEG");
    image.quality(90);
    image.write(path.toStdString());
}

// Wall time of one run of djpeg writing its BMP to /dev/null.
double RunDjpeg(const std::string &file)
{
    const double start = Now();
    if (!Bench::Spawn({"djpeg", "-bmp", file}, {}, "/dev/null").ok) {
        std::fprintf(stderr, "bench_decode: djpeg failed (is libjpeg-turbo-progs installed?)\n");
        std::exit(2);
    }
    return Now() - start;
}

// Our load; returns the seconds and the DIB's size in bytes.
double LoadOnce(const QString &path, qint64 &dibBytes)
{
    TQvImage image;
    const double start = Now();
    TIntf<IFSItem> item = TFileSystem::Instance()->FindItem(path);
    image.LoadFromItem(item.get());
    const double elapsed = Now() - start;
    const TBitmapInfoHeader *h = image.DIBHeader();
    dibBytes = qint64(h->biSize) + qint64(h->biClrUsed) * 4 + qint64(h->biSizeImage);
    if (image.Width() != kWidth || image.Height() != kHeight) {
        std::fprintf(stderr, "bench_decode: wrong size %dx%d\n", image.Width(), image.Height());
        std::exit(2);
    }
    return elapsed;
}

long ResidentKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The child: only the load, then its memory on standard output.
int LoadOnly(const QString &path)
{
    TFileSystemUse registry;
    TNSFileSystem::Create();
    ImgInit();
    const long before = ResidentKb("VmRSS:");
    qint64 dibBytes = 0;
    LoadOnce(path, dibBytes);
    std::printf("%ld %ld %lld\n", before, ResidentKb("VmHWM:"), (long long)dibBytes);
    TNSFileSystem::Destroy();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load-only") == 0)
        return LoadOnly(QString::fromLocal8Bit(argv[2]));

    const QString dir = qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath());
    const QString path = dir + QStringLiteral("/photo-12mp.jpg");
    MakeJpeg(path);
    std::printf("decode: %d x %d JPEG, quality 90, %lld bytes; %d rounds each, alternating\n", kWidth, kHeight,
                (long long)QFile(path).size(), kRounds);

    TFileSystemUse registry;
    TNSFileSystem::Create();
    if (!ImgInit()) {
        std::fprintf(stderr, "bench_decode: the toolkit does not initialise\n");
        return 2;
    }
    const std::string file = path.toStdString();
    qint64 dibBytes = 0;
    RunDjpeg(file); // warm the page cache and both code paths
    LoadOnce(path, dibBytes);
    std::vector<double> ours, peer;
    for (int round = 1; round <= kRounds; ++round) {
        peer.push_back(RunDjpeg(file));
        ours.push_back(LoadOnce(path, dibBytes));
        std::printf("round %d: ours %.4f s, djpeg %.4f s\n", round, ours.back(), peer.back());
    }
    TNSFileSystem::Destroy();
    const double ratio = Median(peer) / Median(ours);
    std::printf("median: ours %.4f s, djpeg %.4f s\n", Median(ours), Median(peer));

    // The memory of a fresh process that only loads the picture.
    const std::string report = (dir + QStringLiteral("/child-memory.txt")).toStdString();
    long before = -1, peak = -1;
    long long childDib = 0;
    bool measured = Bench::Spawn({QFile::decodeName(argv[0]).toStdString(), "--load-only", file}, {}, report.c_str()).ok;
    if (FILE *f = measured ? std::fopen(report.c_str(), "r") : nullptr) {
        measured = std::fscanf(f, "%ld %ld %lld", &before, &peak, &childDib) == 3;
        std::fclose(f);
    }
    if (!measured || childDib <= 0) {
        std::fprintf(stderr, "bench_decode: the loading child reported nothing\n");
        return 2;
    }
    const double memory = double(peak) * 1024 / double(childDib);
    std::printf("memory: DIB %.1f MB; child resident before the load %.1f MB, peak %.1f MB "
                "(the load itself added %.2f x the DIB)\n",
                childDib / 1e6, before * 1024 / 1e6, peak * 1024 / 1e6, double(peak - before) * 1024 / childDib);

    const bool speedOk = ratio >= kSpeedGoal;
    const bool memoryOk = memory <= kMemoryGoal;
    std::printf("RESULT decode ratio=%.2f goal=%.1f %s\n", ratio, kSpeedGoal, speedOk ? "PASS" : "FAIL");
    std::printf("RESULT decode-memory ratio=%.2f goal=%.0f %s\n", memory, kMemoryGoal, memoryOk ? "PASS" : "FAIL");
    return speedOk && memoryOk ? 0 : 1;
}
