/*
 * Holds the CRC-32 routines to published check values and to zlib's crc32_z, first through the
 * public Crc32 and Crc32Update, then through each code path chosen with Crc32Detail::UpdateWith.
 * Paths this processor cannot run are skipped, so on a machine without carry-less multiply only
 * the portable path is tested. Inputs come from mt19937 with fixed seeds, so a failing case
 * repeats exactly. Shorts and long buffers, odd starts, lengths around each fold width, seeds and
 * threads are covered.
 */
#include "base/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Crc32Detail::TCrc32Path;

namespace {

// Keeps the low 8 bits of each generator output; the same seed always gives the same bytes.
std::vector<uchar> RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<uchar> v(n);
    for (auto &b : v)
        b = uchar(gen());
    return v;
}

// The reference every path must match; crc32_z takes a size_t length.
quint32 ZlibCrc(quint32 crc, const uchar *p, size_t n)
{
    return quint32(crc32_z(crc, p, n));
}

struct TVector {
    std::string bytes;
    quint32 crc;
};

// Published check values of the common CRC-32.
const std::vector<TVector> &KnownVectors()
{
    static const std::vector<TVector> v = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"message digest", 0x20159D7Fu},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    return v;
}

// Portable comes first, and it is always supported, so paths[0] in the cross-path test is the
// portable one.
const TCrc32Path kAllPaths[] = {TCrc32Path::Portable, TCrc32Path::Clmul128, TCrc32Path::Clmul512};

} // namespace

// ------------------------------------------------------------ public functions

TEST(Crc32, KnownVectors)
{
    for (const TVector &v : KnownVectors()) {
        SCOPED_TRACE("input of " + std::to_string(v.bytes.size()) + " bytes");
        EXPECT_EQ(Crc32(v.bytes.data(), qint64(v.bytes.size())), v.crc);
        EXPECT_EQ(Crc32(QByteArray(v.bytes.data(), qsizetype(v.bytes.size()))), v.crc);
    }
}

TEST(Crc32, NothingToProcessKeepsTheCrc)
{
    const char text[] = "123456789";
    // A null pointer or a non-positive length processes nothing: Crc32 gives 0 and Crc32Update
    // returns its start value unchanged.
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 100), 0u);
    EXPECT_EQ(Crc32(text, -5), 0u);
    EXPECT_EQ(Crc32Update(0xCBF43926u, text, 0), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(0xCBF43926u, nullptr, 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(QByteArray()), 0u);
}

TEST(Crc32, ChainsLikeZlib)
{
    const std::vector<uchar> data = RandomBytes(5000, 7);
    const quint32 whole = Crc32(data.data(), qint64(data.size()));
    ASSERT_EQ(whole, ZlibCrc(0, data.data(), data.size()));

    // Splits at both ends, inside the first blocks and at odd places deep in.
    for (size_t split : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(63), size_t(64),
                         size_t(255), size_t(256), size_t(257), size_t(1000), size_t(4999),
                         size_t(5000)}) {
        SCOPED_TRACE("split at " + std::to_string(split));
        // Crc32Update takes a finished CRC as in zlib, so the CRC of a prefix continued over the
        // rest equals the CRC of the whole; splits at 0 and 5000 make one side empty.
        const quint32 first = Crc32(data.data(), qint64(split));
        EXPECT_EQ(Crc32Update(first, data.data() + split, qint64(data.size() - split)), whole);
    }

    // Three pieces, and zero as the start of a chain.
    quint32 crc = Crc32Update(0, data.data(), 100);
    crc = Crc32Update(crc, data.data() + 100, 2900);
    crc = Crc32Update(crc, data.data() + 3000, 2000);
    EXPECT_EQ(crc, whole);

    // Any start value continues exactly as zlib continues it.
    for (quint32 seed : {0x00000001u, 0x12345678u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(Crc32Update(seed, data.data(), qint64(data.size())),
                  ZlibCrc(seed, data.data(), data.size()));
    }
}

TEST(Crc32, UsesTheFastestSupportedPath)
{
    // The chosen path must be the widest one the processor supports.
    const TCrc32Path selected = Crc32Detail::SelectedPath();
    EXPECT_TRUE(Crc32Detail::IsSupported(selected));
    EXPECT_TRUE(Crc32Detail::IsSupported(TCrc32Path::Portable));
    if (Crc32Detail::IsSupported(TCrc32Path::Clmul512)) {
        EXPECT_EQ(selected, TCrc32Path::Clmul512);
    } else if (Crc32Detail::IsSupported(TCrc32Path::Clmul128)) {
        EXPECT_EQ(selected, TCrc32Path::Clmul128);
    } else {
        EXPECT_EQ(selected, TCrc32Path::Portable);
    }
    // The wider path needs the narrower one's instructions too.
    if (Crc32Detail::IsSupported(TCrc32Path::Clmul512)) {
        EXPECT_TRUE(Crc32Detail::IsSupported(TCrc32Path::Clmul128));
    }
}

TEST(Crc32, ConcurrentCallersGetCorrectResults)
{
    // Lengths 0, 37, 74 up to 3996, plus the whole MiB, each computed 20 times per thread. Each
    // thread counts its own failures, so the threads write nothing in common.
    const std::vector<uchar> data = RandomBytes(1 << 20, 11);
    std::vector<size_t> lengths;
    for (size_t n = 0; n < 4000; n += 37)
        lengths.push_back(n);
    lengths.push_back(data.size());
    std::vector<quint32> expected;
    for (size_t n : lengths)
        expected.push_back(ZlibCrc(0, data.data(), n));

    const int threads = 4;
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (size_t i = 0; i < lengths.size(); ++i)
                    if (Crc32(data.data(), qint64(lengths[i])) != expected[i])
                        ++failures[t];
        });
    }
    for (auto &th : pool)
        th.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(Crc32, AllSupportedPathsGiveIdenticalResults)
{
    std::vector<TCrc32Path> paths;
    for (TCrc32Path p : kAllPaths)
        if (Crc32Detail::IsSupported(p))
            paths.push_back(p);
    const std::vector<uchar> data = RandomBytes(70000, 6);
    std::mt19937 gen(8);
    // 300 random seeds, start offsets below 64 and lengths; the length is taken modulo what
    // remains after the offset, so it never reads past the buffer.
    for (int i = 0; i < 300; ++i) {
        const quint32 seed = quint32(gen());
        const size_t offset = gen() % 64;
        const size_t n = gen() % (data.size() - offset);
        const quint32 first = Crc32Detail::UpdateWith(paths[0], seed, data.data() + offset, qint64(n));
        for (size_t k = 1; k < paths.size(); ++k)
            ASSERT_EQ(Crc32Detail::UpdateWith(paths[k], seed, data.data() + offset, qint64(n)), first)
                << Crc32Detail::PathName(paths[k]) << " vs " << Crc32Detail::PathName(paths[0])
                << ", offset " << offset << " length " << n;
    }
}

// ------------------------------------------------------------ each code path

class Crc32Paths : public ::testing::TestWithParam<TCrc32Path> {
protected:
    void SetUp() override
    {
        // A path this processor cannot run is reported as skipped rather than failed.
        if (!Crc32Detail::IsSupported(GetParam()))
            GTEST_SKIP() << "this CPU cannot run " << Crc32Detail::PathName(GetParam());
    }
    quint32 Run(quint32 crc, const uchar *p, size_t n) const
    {
        return Crc32Detail::UpdateWith(GetParam(), crc, p, qint64(n));
    }
};

TEST_P(Crc32Paths, KnownVectors)
{
    for (const TVector &v : KnownVectors()) {
        SCOPED_TRACE("input of " + std::to_string(v.bytes.size()) + " bytes");
        EXPECT_EQ(Run(0, reinterpret_cast<const uchar *>(v.bytes.data()), v.bytes.size()), v.crc);
    }
}

// Every short length at every alignment: covers the table-only sizes, the
// first fold of each width and every tail length after it.
TEST_P(Crc32Paths, AgreesWithZlibOnShortBuffersAtEveryAlignment)
{
    // 64 spare bytes let every offset from 0 to 63 take lengths up to 400.
    const std::vector<uchar> data = RandomBytes(400 + 64, 1);
    int mismatches = 0;
    for (size_t offset = 0; offset < 64; ++offset)
        for (size_t n = 0; n <= 400; ++n)
            if (Run(0, data.data() + offset, n) != ZlibCrc(0, data.data() + offset, n)) {
                if (++mismatches <= 5)
                    ADD_FAILURE() << "offset " << offset << " length " << n;
            }
    EXPECT_EQ(mismatches, 0);
}

// Lengths on both sides of every 16-, 64- and 256-byte boundary up to several
// rounds of the widest loop, so each loop is entered, left and skipped.
TEST_P(Crc32Paths, AgreesWithZlibAroundFoldBoundaries)
{
    const std::vector<uchar> data = RandomBytes(8192 + 8, 2);
    int mismatches = 0;
    for (size_t m = 16; m <= 8192; m += 16)
        for (size_t n : {m - 1, m, m + 1, m + 7})
            for (size_t offset : {size_t(0), size_t(1), size_t(5)}) {
                // The buffer holds 8200 bytes: m = 8192 with n = 8199 fits at offset 1 (8200) but
                // is skipped at offset 5 (8204).
                if (n + offset > data.size())
                    continue;
                if (Run(0, data.data() + offset, n) != ZlibCrc(0, data.data() + offset, n)) {
                    if (++mismatches <= 5)
                        ADD_FAILURE() << "offset " << offset << " length " << n;
                }
            }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(Crc32Paths, AgreesWithZlibOnLargeBuffers)
{
    // Several MiB of random bytes with an odd tail, plus runs of zeros and of 0xFF, each taken
    // whole or from a shifted start.
    const std::vector<uchar> random = RandomBytes((3 << 20) + 333, 3);
    const std::vector<uchar> zeros(1 << 20, 0x00);
    const std::vector<uchar> ones(1 << 20, 0xFF);
    struct TCase {
        const char *name;
        const std::vector<uchar> &data;
        size_t offset;
    } cases[] = {
        {"random", random, 0},
        {"random, odd start", random, 3},
        {"zeros", zeros, 0},
        {"all ones", ones, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.data.size() - c.offset;
        EXPECT_EQ(Run(0, c.data.data() + c.offset, n), ZlibCrc(0, c.data.data() + c.offset, n));
    }
}

TEST_P(Crc32Paths, ChainsFromAnyStartValue)
{
    const std::vector<uchar> data = RandomBytes(3000, 4);
    std::mt19937 gen(5);
    for (int i = 0; i < 200; ++i) {
        const quint32 seed = quint32(gen());
        const size_t offset = gen() % 64;
        const size_t n = gen() % (data.size() - offset);
        // Any start value continues exactly as zlib continues it, on each path.
        ASSERT_EQ(Run(seed, data.data() + offset, n), ZlibCrc(seed, data.data() + offset, n))
            << "seed " << seed << " offset " << offset << " length " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Crc32, Crc32Paths, ::testing::ValuesIn(kAllPaths),
                         [](const ::testing::TestParamInfo<TCrc32Path> &info) {
                             // Test names carry the path's name, so a failure shows which path
                             // broke.
                             return std::string(Crc32Detail::PathName(info.param));
                         });
