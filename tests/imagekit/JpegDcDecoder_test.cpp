#include "imagekit/JpegDecoder.h"

#include "tests/support/JpegFixtures.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Thumbnails of sequential files come from the DC terms alone. Their pictures
// are held against libjpeg-turbo's own 1/8-scale decode of the same file, and
// whatever the DC path declines must come out exactly as libjpeg alone gives
// it.
namespace {

using fixtures::LibjpegEighth;
using fixtures::MakeJpeg;
using fixtures::TEighth;
using fixtures::TJpegOptions;

// The DIB as top-down rows without padding, like TEighth.
TEighth Unpack(const TPackedDib &dib)
{
    TEighth out;
    if (dib.IsNull())
        return out;
    out.width = dib.Width();
    out.height = dib.Height();
    out.channels = dib.BitCount() / 8;
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), dib.Row(y), dib.Row(y) + out.width * out.channels);
    return out;
}

// The largest difference per channel (B, G, R; grey in the first) of two
// pictures of the same shape.
std::array<int, 3> WorstDifference(const TEighth &a, const TEighth &b)
{
    std::array<int, 3> worst{0, 0, 0};
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        int &w = worst[i % size_t(std::max(a.channels, 1))];
        w = std::max(w, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    }
    return worst;
}

int Eighth(int n)
{
    return (n + 7) / 8;
}

enum class TSampling { Grey, S444, S422, S420, S440 };

struct TSamplingCase {
    const char *name;
    TSampling sampling;
    // The largest difference per channel (B, G, R) allowed against libjpeg.
    // Where libjpeg keeps only each block's DC term and repeats chroma
    // samples (no chroma subsampling, or subsampling along one axis only) the
    // pictures are the same. At 4:2:0 libjpeg reads chroma with a 2x2
    // transform, AC terms included, where the DC path repeats the DC sample:
    // the allowance is one above the worst seen on these pictures (7, 2, 5).
    std::array<int, 3> allowed;
};

TJpegOptions Options(TSampling s)
{
    TJpegOptions o;
    switch (s) {
    case TSampling::Grey:
        o.grey = true;
        break;
    case TSampling::S444:
        o.lumaH = o.lumaV = 1;
        break;
    case TSampling::S422:
        o.lumaH = 2;
        o.lumaV = 1;
        break;
    case TSampling::S420:
        o.lumaH = o.lumaV = 2;
        break;
    case TSampling::S440:
        o.lumaH = 1;
        o.lumaV = 2;
        break;
    }
    return o;
}

const TSamplingCase kSamplings[] = {
    {"grey", TSampling::Grey, {0, 0, 0}},
    {"4:4:4", TSampling::S444, {0, 0, 0}},
    {"4:2:2", TSampling::S422, {0, 0, 0}},
    {"4:4:0", TSampling::S440, {0, 0, 0}},
    {"4:2:0", TSampling::S420, {8, 3, 6}},
};

struct TRestartCase {
    const char *name;
    int rows; // restart interval in MCU rows
    int mcus; // restart interval in MCUs
};

const TRestartCase kRestarts[] = {
    {"no restarts", 0, 0},
    {"restart every MCU row", 1, 0},
    // more than eight intervals in every size below but the smallest: the
    // marker numbers wrap
    {"restart every 3 MCUs", 0, 3},
    {"restart every MCU", 0, 1},
};

struct TSizeCase {
    int width, height;
};

// Sides that are not multiples of 8 or 16: every picture ends in partial
// blocks and MCUs.
const TSizeCase kSizes[] = {{83, 61}, {9, 31}, {33, 17}, {1, 1}, {150, 7}};

// One good file: the DC path reads it, the thumbnail decoder takes that
// path for it, and the picture is libjpeg's within the allowance.
void ExpectReadFromDc(const QByteArray &jpeg, int width, int height, const std::array<int, 3> &allowed)
{
    TPackedDib dc;
    ASSERT_EQ(DecodeJpegEighthFromDc(jpeg, dc), TJpegResult::Ok);
    const TEighth ours = Unpack(dc);

    const qint64 before = JpegDcDecodes();
    TPackedDib thumb;
    ASSERT_EQ(DecodeJpegToDib(jpeg, thumb, Eighth(width), Eighth(height)), TJpegResult::Ok);
    EXPECT_EQ(JpegDcDecodes(), before + 1) << "the thumbnail did not come from the DC path";
    EXPECT_TRUE(Unpack(thumb).pixels == ours.pixels);

    const TEighth theirs = LibjpegEighth(jpeg);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    ASSERT_EQ(ours.channels, theirs.channels);
    ASSERT_EQ(ours.pixels.size(), theirs.pixels.size());
    const std::array<int, 3> worst = WorstDifference(ours, theirs);
    for (int c = 0; c < ours.channels; ++c)
        EXPECT_LE(worst[size_t(c)], allowed[size_t(c)]) << "channel " << c;
}

TEST(JpegDcDecoder, EverySamplingRestartAndOddSizeIsLibjpegsEighthWithinItsAllowance)
{
    for (const TSamplingCase &s : kSamplings) {
        for (const TRestartCase &r : kRestarts) {
            for (const TSizeCase &size : kSizes) {
                SCOPED_TRACE(std::string(s.name) + ", " + r.name + ", " + std::to_string(size.width) + "x" +
                             std::to_string(size.height));
                TJpegOptions o = Options(s.sampling);
                o.width = size.width;
                o.height = size.height;
                o.restartRows = r.rows;
                o.restartMcus = r.mcus;
                ExpectReadFromDc(MakeJpeg(o, unsigned(size.width)), size.width, size.height, s.allowed);
            }
        }
    }
}

TEST(JpegDcDecoder, TablesAndColourLayoutsAsCamerasAndEditorsWriteThem)
{
    const struct {
        const char *name;
        TSampling sampling;
        int width, height;
        bool optimize, rgb;
        int quality;
    } cases[] = {
        // tables made for the picture at top quality have codes longer than
        // one lookup
        {"grey, optimized, quality 100", TSampling::Grey, 97, 65, true, false, 100},
        {"4:4:4, optimized, quality 100", TSampling::S444, 97, 65, true, false, 100},
        {"4:2:0, optimized, quality 100", TSampling::S420, 97, 65, true, false, 100},
        {"4:2:2, optimized", TSampling::S422, 70, 41, true, false, 90},
        {"4:4:4, quality 10", TSampling::S444, 63, 63, false, false, 10},
        {"4:2:0, quality 30", TSampling::S420, 63, 63, false, false, 30},
        {"4:4:4 stored as RGB", TSampling::S444, 41, 23, false, true, 90},
        {"4:2:2 stored as RGB", TSampling::S422, 41, 23, false, true, 90},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TJpegOptions o = Options(c.sampling);
        o.width = c.width;
        o.height = c.height;
        o.optimize = c.optimize;
        o.rgb = c.rgb;
        o.quality = c.quality;
        const auto &allowed = std::find_if(std::begin(kSamplings), std::end(kSamplings),
                                           [&](const TSamplingCase &s) { return s.sampling == c.sampling; })->allowed;
        ExpectReadFromDc(MakeJpeg(o, 7), c.width, c.height, allowed);
    }
}

// What the DC path declines goes to libjpeg: the thumbnail decoder's answer
// is then exactly libjpeg's alone, pixels or refusal.
void ExpectLibjpegsAnswer(const QByteArray &jpeg, int width, int height)
{
    TPackedDib none;
    EXPECT_EQ(DecodeJpegEighthFromDc(jpeg, none), TJpegResult::Unsupported);
    EXPECT_TRUE(none.IsNull());

    const qint64 before = JpegDcDecodes();
    TPackedDib thumb, alone;
    const TJpegResult got = DecodeJpegToDib(jpeg, thumb, Eighth(width), Eighth(height));
    EXPECT_EQ(JpegDcDecodes(), before);
    const TJpegResult expected = DecodeJpegWithLibjpeg(jpeg, alone, Eighth(width), Eighth(height));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(thumb.IsNull(), alone.IsNull());
    const TEighth a = Unpack(thumb), b = Unpack(alone);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.pixels == b.pixels);
}

TEST(JpegDcDecoder, CodingsItDoesNotReadGoToLibjpeg)
{
    const struct {
        const char *name;
        TJpegOptions options;
    } cases[] = {
        {"progressive", [] { TJpegOptions o = Options(TSampling::S420); o.progressive = true; return o; }()},
        {"arithmetic coding", [] { TJpegOptions o = Options(TSampling::S422); o.arithmetic = true; return o; }()},
        {"one scan per component", [] { TJpegOptions o = Options(TSampling::S444); o.separateScans = true; return o; }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TJpegOptions o = c.options;
        o.width = 75;
        o.height = 45;
        const QByteArray jpeg = MakeJpeg(o, 3);
        ExpectLibjpegsAnswer(jpeg, o.width, o.height);
        TPackedDib dib;
        EXPECT_EQ(DecodeJpegToDib(jpeg, dib, Eighth(o.width), Eighth(o.height)), TJpegResult::Ok);
        EXPECT_TRUE(Unpack(dib).pixels == LibjpegEighth(jpeg).pixels);
    }
}

// Where the entropy-coded data begins: after the start-of-scan segment.
qsizetype ScanData(const QByteArray &jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    if (sos < 0 || sos + 4 > jpeg.size())
        return -1;
    return sos + 2 + (quint8(jpeg[sos + 2]) << 8 | quint8(jpeg[sos + 3]));
}

// Damaged picture data: the DC path gives up (libjpeg then decides, as for
// any other file) and never reads or writes out of bounds.
TEST(JpegDcDecoder, DamagedDataGetsLibjpegsAnswer)
{
    constexpr int kW = 67, kH = 45;
    TJpegOptions restarts = Options(TSampling::S420);
    restarts.width = kW;
    restarts.height = kH;
    restarts.restartMcus = 4;
    const QByteArray withRestarts = MakeJpeg(restarts, 5);
    TJpegOptions plain = Options(TSampling::S444);
    plain.width = kW;
    plain.height = kH;
    const QByteArray noRestarts = MakeJpeg(plain, 5);
    // Undamaged, both are the DC path's: what follows is declined for the damage.
    for (const QByteArray *good : {&withRestarts, &noRestarts}) {
        TPackedDib dib;
        ASSERT_EQ(DecodeJpegEighthFromDc(*good, dib), TJpegResult::Ok);
    }

    const qsizetype firstRestart = withRestarts.indexOf("\xFF\xD0");
    const qsizetype secondRestart = withRestarts.indexOf("\xFF\xD1");
    ASSERT_GT(firstRestart, 0);
    ASSERT_GT(secondRestart, firstRestart);

    QByteArray wrongMarker = withRestarts;
    wrongMarker[firstRestart + 1] = char(0xD3); // RST3 where RST0 belongs
    QByteArray strayBytes = withRestarts;
    strayBytes.insert(firstRestart, "\x12\x34", 2);
    QByteArray swappedMarkers = withRestarts;
    swappedMarkers[firstRestart + 1] = char(0xD1);
    swappedMarkers[secondRestart + 1] = char(0xD0);

    // Thirty-two one bits (each FF stuffed with a 00) in the middle of the
    // data: whatever bits come before, a code starts among them that no
    // table has, since no code is all ones.
    QByteArray badCode = noRestarts;
    const qsizetype data = ScanData(noRestarts);
    ASSERT_GT(data, 0);
    qsizetype at = (data + noRestarts.size()) / 2;
    while (quint8(badCode[at - 1]) == 0xFF || quint8(badCode[at]) == 0x00)
        ++at;
    ASSERT_LT(at + 8, noRestarts.size() - 2);
    badCode.replace(at, 8, QByteArray::fromHex("FF00FF00FF00FF00"));

    QByteArray overfullTable = withRestarts;
    // The first DHT (luma DC): class/id byte, then 16 counts. Three 1-bit
    // codes, taken from the 3-bit ones so the segment still adds up.
    const qsizetype dht = withRestarts.indexOf("\xFF\xC4");
    ASSERT_GT(dht, 0);
    ASSERT_EQ(overfullTable[dht + 5], char(0));
    ASSERT_EQ(overfullTable[dht + 7], char(5));
    overfullTable[dht + 5] = char(3);
    overfullTable[dht + 7] = char(2);

    const struct {
        const char *name;
        QByteArray bytes;
        TJpegResult answer; // libjpeg's, which the thumbnail decoder must give
    } cases[] = {
        {"cut in the picture data", noRestarts.left(noRestarts.size() * 2 / 3), TJpegResult::Corrupt},
        {"cut in the picture data, with restarts", withRestarts.left(withRestarts.size() * 2 / 3),
         TJpegResult::Corrupt},
        {"cut before the first restart marker", withRestarts.left(firstRestart), TJpegResult::Corrupt},
        {"cut just after the start of the data", noRestarts.left(data + 3), TJpegResult::Corrupt},
        {"bad Huffman code", badCode, TJpegResult::Ok},
        {"restart marker with the wrong number", wrongMarker, TJpegResult::Ok},
        {"restart markers out of order", swappedMarkers, TJpegResult::Corrupt},
        {"stray bytes before a restart marker", strayBytes, TJpegResult::Ok},
        {"overfull Huffman table", overfullTable, TJpegResult::Corrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLibjpegsAnswer(c.bytes, kW, kH);
        TPackedDib dib;
        EXPECT_EQ(DecodeJpegWithLibjpeg(c.bytes, dib, Eighth(kW), Eighth(kH)), c.answer);
    }
}

} // namespace
