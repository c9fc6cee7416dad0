#include "imagekit/JpegDecoder.h"

#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/JpegFixtures.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

// The size of a JPEG file from its header alone, as the thumbnail maker
// asks for it before it picks a decoding scale.
namespace {

using namespace fixtures;

TEST(JpegImageSize, AGoodFileGivesItsSizeFromTheHeaderAlone)
{
    const QByteArray jpeg = Encode(Gradient(643, 417), "JPEG");
    int w = -1, h = -1;
    ASSERT_TRUE(JpegImageSize(jpeg, w, h));
    EXPECT_EQ(w, 643);
    EXPECT_EQ(h, 417);

    // The picture data is not read: a file cut inside it still tells.
    w = h = -1;
    ASSERT_TRUE(JpegImageSize(QByteArrayView(jpeg).first(jpeg.size() / 2), w, h));
    EXPECT_EQ(w, 643);
    EXPECT_EQ(h, 417);
}

TEST(JpegImageSize, DamagedOrOtherBytesGiveFalseAndLeaveTheSizeAlone)
{
    const QByteArray jpeg = Encode(Gradient(64, 48), "JPEG");
    const QByteArray noFrame = jpeg.left(20); // ends before the frame header
    const QByteArray png = Encode(Quadrants(8, 8), "PNG");
    const QByteArray garbage(300, '\x5A');
    QByteArray badStart = jpeg;
    badStart[1] = '\x00'; // no start-of-image marker

    for (const QByteArray &bytes : {noFrame, png, garbage, badStart, QByteArray()}) {
        int w = 7, h = 9;
        EXPECT_FALSE(JpegImageSize(bytes, w, h)) << bytes.left(4).toHex().constData();
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
    }
}

} // namespace

// Thumbnails of sequential files come from the DC terms alone. Where libjpeg
// also reads nothing but DC terms at 1/8 (grey, and colour without chroma
// subsampling) the pictures must be identical; where it upsamples chroma
// through a 2x2 transform they must be close.
namespace {

using fixtures::LibjpegEighth;
using fixtures::MakeJpeg;
using fixtures::TEighth;
using fixtures::TJpegOptions;

// The DIB as top-down rows without padding, like TEighth.
TEighth Unpack(const TPackedDib &dib)
{
    TEighth out;
    out.width = dib.Width();
    out.height = dib.Height();
    out.channels = dib.BitCount() / 8;
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), dib.Row(y), dib.Row(y) + out.width * out.channels);
    return out;
}

TEighth FromDc(const QByteArray &jpeg)
{
    TPackedDib dib;
    EXPECT_EQ(DecodeJpegEighthFromDc(jpeg, dib), TJpegResult::Ok);
    return dib.IsNull() ? TEighth() : Unpack(dib);
}

struct TDcCase {
    const char *name;
    TJpegOptions options;
};

TJpegOptions With(int w, int h, auto change)
{
    TJpegOptions o;
    o.width = w;
    o.height = h;
    change(o);
    return o;
}

TEST(JpegEighthFromDc, IsLibjpegsPictureWhereLibjpegReadsOnlyDcTerms)
{
    const TDcCase cases[] = {
        {"grey", With(83, 61, [](TJpegOptions &o) { o.grey = true; })},
        {"grey, one pixel", With(1, 1, [](TJpegOptions &o) { o.grey = true; })},
        {"grey, restarts every 5 blocks", With(77, 40, [](TJpegOptions &o) { o.grey = true; o.restartMcus = 5; })},
        {"4:4:4", With(64, 48, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; })},
        {"4:4:4, odd size", With(9, 17, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; })},
        {"4:4:4, restart every row", With(70, 33, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.restartRows = 1; })},
        // more than eight intervals: the marker numbers wrap
        {"4:4:4, restart every 3 MCUs", With(71, 35, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.restartMcus = 3; })},
        {"4:4:4 stored as RGB", With(40, 24, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.rgb = true; })},
        // optimized tables at top quality have codes longer than one lookup
        {"4:4:4, optimized, quality 100",
         With(96, 64, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.optimize = true; o.quality = 100; })},
        {"grey, optimized, quality 100",
         With(96, 64, [](TJpegOptions &o) { o.grey = true; o.optimize = true; o.quality = 100; })},
        {"4:4:4, quality 10", With(64, 64, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.quality = 10; })},
    };
    for (const TDcCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = MakeJpeg(c.options);
        const TEighth ours = FromDc(jpeg);
        const TEighth theirs = LibjpegEighth(jpeg);
        EXPECT_EQ(ours.width, theirs.width);
        EXPECT_EQ(ours.height, theirs.height);
        EXPECT_EQ(ours.channels, theirs.channels);
        EXPECT_TRUE(ours.pixels == theirs.pixels);
    }
}

TEST(JpegEighthFromDc, SubsampledChromaStaysCloseToLibjpegs)
{
    const TDcCase cases[] = {
        {"4:2:0", With(160, 120, [](TJpegOptions &) {})},
        {"4:2:0, odd size", With(101, 75, [](TJpegOptions &) {})},
        {"4:2:2", With(120, 96, [](TJpegOptions &o) { o.lumaV = 1; })},
        {"4:4:0", With(120, 96, [](TJpegOptions &o) { o.lumaH = 1; })},
        {"4:2:0, restart every 2 MCUs, optimized",
         With(150, 90, [](TJpegOptions &o) { o.restartMcus = 2; o.optimize = true; })},
    };
    for (const TDcCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = MakeJpeg(c.options, 7);
        const TEighth ours = FromDc(jpeg);
        const TEighth theirs = LibjpegEighth(jpeg);
        ASSERT_EQ(ours.width, theirs.width);
        ASSERT_EQ(ours.height, theirs.height);
        ASSERT_EQ(ours.pixels.size(), theirs.pixels.size());
        double sum = 0;
        int worst = 0;
        for (size_t i = 0; i < ours.pixels.size(); ++i) {
            const int d = std::abs(int(ours.pixels[i]) - int(theirs.pixels[i]));
            sum += d;
            worst = std::max(worst, d);
        }
        EXPECT_LT(sum / double(ours.pixels.size()), 3.0);
        EXPECT_LT(worst, 40);
    }
}

TEST(JpegEighthFromDc, ThumbnailDecodingTakesItAndLibjpegTakesTheRest)
{
    // At 1/8 the thumbnail decoder gives the DC path's picture...
    const QByteArray sequential = MakeJpeg(With(160, 120, [](TJpegOptions &) {}), 3);
    TPackedDib dib;
    ASSERT_EQ(DecodeJpegToDib(sequential, dib, 20, 15), TJpegResult::Ok);
    const TEighth viaThumbnail = Unpack(dib);
    EXPECT_TRUE(viaThumbnail.pixels == FromDc(sequential).pixels);

    // ...and libjpeg's for what the DC path declines.
    const TDcCase declined[] = {
        {"progressive", With(160, 120, [](TJpegOptions &o) { o.progressive = true; })},
        {"arithmetic coding", With(160, 120, [](TJpegOptions &o) { o.arithmetic = true; })},
        {"one scan per component", With(160, 120, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.separateScans = true; })},
    };
    for (const TDcCase &c : declined) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = MakeJpeg(c.options, 3);
        TPackedDib none;
        EXPECT_EQ(DecodeJpegEighthFromDc(jpeg, none), TJpegResult::Unsupported);
        EXPECT_TRUE(none.IsNull());
        TPackedDib full;
        ASSERT_EQ(DecodeJpegToDib(jpeg, full, 20, 15), TJpegResult::Ok);
        const TEighth got = Unpack(full);
        const TEighth theirs = LibjpegEighth(jpeg);
        EXPECT_EQ(got.width, theirs.width);
        EXPECT_TRUE(got.pixels == theirs.pixels);
    }
}

// Damaged picture data: the DC path gives up (libjpeg then decides, as for
// any other file) and never reads or writes out of bounds.
TEST(JpegEighthFromDc, DamagedDataIsDeclined)
{
    TJpegOptions o = With(64, 48, [](TJpegOptions &o) { o.restartMcus = 4; });
    const QByteArray jpeg = MakeJpeg(o, 5);
    const qsizetype firstRestart = jpeg.indexOf("\xFF\xD0");
    ASSERT_GT(firstRestart, 0);
    const QByteArray noRestarts = MakeJpeg(With(64, 48, [](TJpegOptions &) {}), 5);

    QByteArray wrongMarker = jpeg;
    wrongMarker[firstRestart + 1] = char(0xD3); // RST3 where RST0 belongs
    QByteArray overfullTable = jpeg;
    // The first DHT (luma DC): class/id byte, then 16 counts. Three 1-bit
    // codes, taken from the 3-bit ones so the header still adds up.
    const qsizetype dht = jpeg.indexOf("\xFF\xC4");
    ASSERT_GT(dht, 0);
    ASSERT_EQ(overfullTable[dht + 5], char(0));
    ASSERT_EQ(overfullTable[dht + 7], char(5));
    overfullTable[dht + 5] = char(3);
    overfullTable[dht + 7] = char(2);

    struct {
        const char *name;
        QByteArray bytes;
        TJpegResult thumbnail; // what DecodeJpegToDib says at 1/8
    } cases[] = {
        {"cut in the picture data", noRestarts.left(noRestarts.size() * 2 / 3), TJpegResult::Corrupt},
        {"cut in the picture data, with restarts", jpeg.left(jpeg.size() * 2 / 3), TJpegResult::Corrupt},
        {"cut before the first restart marker", jpeg.left(firstRestart), TJpegResult::Corrupt},
        {"wrong restart marker", wrongMarker, TJpegResult::Ok},
        {"overfull Huffman table", overfullTable, TJpegResult::Corrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TPackedDib dib;
        EXPECT_EQ(DecodeJpegEighthFromDc(c.bytes, dib), TJpegResult::Unsupported);
        EXPECT_TRUE(dib.IsNull());
        EXPECT_EQ(DecodeJpegToDib(c.bytes, dib, 8, 6), c.thumbnail);
    }
}

} // namespace
