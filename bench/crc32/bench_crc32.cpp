// CRC-32 throughput against zlib's crc32() on 256 MiB held in memory.
// Runs ours and zlib alternately, checks both agree, and ends with
//   RESULT crc32 ratio=R goal=2 PASS|FAIL
// where R is zlib's median time divided by ours.

#include "base/Crc32.h"

#include "bench/BenchSupport.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Bench::Median;

// 256 shifted left by 20 is 268,435,456 bytes, held below as 33,554,432 quint64 words.
constexpr size_t kSize = size_t(256) << 20;
constexpr int kRounds = 5;
constexpr double kGoal = 2.0;

// The steady clock is used so wall-clock adjustments cannot change a round's time.
template <typename F>
double TimeSeconds(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    std::vector<quint64> words(kSize / sizeof(quint64));
    // A fixed seed gives the same buffer on every run, so the printed checksums can be compared
    // between runs.
    std::mt19937_64 gen(20240611);
    for (auto &w : words)
        w = gen();
    const auto *data = reinterpret_cast<const uchar *>(words.data());

    std::printf("crc32: %zu MiB in memory, %d rounds each, our path: %s\n", kSize >> 20, kRounds,
                Crc32Detail::PathName(Crc32Detail::SelectedPath()));

    std::vector<double> ours, zlib;
    bool agree = true;
    quint32 reference = 0;  // zlib's value
    for (int round = 1; round <= kRounds; ++round) {
        quint32 a = 0, b = 0;
        // Within a round ours runs first, then zlib; alternating the two spreads any drift in
        // machine speed over both.
        ours.push_back(TimeSeconds([&] { a = Crc32(data, qint64(kSize)); }));
        zlib.push_back(TimeSeconds([&] { b = quint32(crc32_z(0, data, kSize)); }));
        // The data never change, so zlib's value is the same in every round; the last one serves
        // as the reference for the per-path checks below.
        reference = b;
        std::printf("round %d: ours %.4f s (%.2f GB/s) = %08X, zlib %.4f s (%.2f GB/s) = %08X\n",
                    round, ours.back(), kSize / ours.back() / 1e9, a, zlib.back(),
                    kSize / zlib.back() / 1e9, b);
        if (a != b) {
            std::printf("MISMATCH in round %d: ours %08X, zlib %08X\n", round, a, b);
            agree = false;
        }
    }

    // For comparison only: every path this CPU can run, best of three.
    for (auto path : {Crc32Detail::TCrc32Path::Portable, Crc32Detail::TCrc32Path::Clmul128,
                      Crc32Detail::TCrc32Path::Clmul512}) {
        if (!Crc32Detail::IsSupported(path))
            continue;
        // Starting far above any real time means the first timing always becomes the best.
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            quint32 c = 0;
            best = std::min(best, TimeSeconds([&] {
                c = Crc32Detail::UpdateWith(path, 0, data, qint64(kSize));
            }));
            // Each of the three runs is checked, so a path that disagrees clears agree and fails
            // the whole benchmark, even though these timings are not part of the ratio.
            if (c != reference) {
                std::printf("MISMATCH on path %s: %08X, zlib %08X\n",
                            Crc32Detail::PathName(path), c, reference);
                agree = false;
            }
        }
        std::printf("path %s: %.2f GB/s\n", Crc32Detail::PathName(path), kSize / best / 1e9);
    }

    // For example, a zlib median of 0.20 s and ours of 0.08 s gives 2.5. That passes the goal of
    // 2, provided every checksum agreed.
    const double ratio = Median(zlib) / Median(ours);
    const bool pass = agree && ratio >= kGoal;
    std::printf("ratio = median zlib time / median our time (best: ours %.4f s, zlib %.4f s)\n",
                *std::min_element(ours.begin(), ours.end()),
                *std::min_element(zlib.begin(), zlib.end()));
    std::printf("RESULT crc32 ratio=%.2f goal=2 %s\n", ratio, pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
