#include "imagekit/ExifOrientation.h"

#include "imagekit/DibEffects.h"
#include "imagekit/DibImage.h"
#include "imagekit/ImageKit.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/imagekit/RowWriters.h"
#include "tests/support/TestHome.h"

#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

// Pictures whose EXIF orientation says how to turn them come out of every
// decode upright, with the upright size; a damaged EXIF block counts as
// none; saved pictures carry no orientation that would turn them again.
namespace {

using namespace fixtures;

constexpr int kW = 64, kH = 32; // stored size of the fixtures: wider than high

using THandle = TImgPtr;

TPackedDib DibOf(TImgHandle h)
{
    const TBitmapInfoHeader *header = ImgGetDIBPtr(h);
    if (!header)
        return {};
    return TPackedDib::FromBytes(
        QByteArray(reinterpret_cast<const char *>(header), qsizetype(TPackedDib::SizeFor(*header))));
}

// The picture is `want`'s size and colours: corners sampled `inset` pixels in.
void ExpectUpright(const TPackedDib &dib, const TUprightQuadrants &want, int storedW, int storedH, int inset)
{
    ASSERT_FALSE(dib.IsNull());
    const int w = want.swapped ? storedH : storedW, h = want.swapped ? storedW : storedH;
    ASSERT_EQ(dib.Width(), w);
    ASSERT_EQ(dib.Height(), h);
    EXPECT_EQ(CornerMismatches(DibToQImage(dib), want, inset), "");
}

class ExifOrientationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ImgInit()); }
};

TEST_F(ExifOrientationTest, JpegOfEveryOrientationDecodesUprightOnEveryPath)
{
    for (const TUprightQuadrants &c : kUprightQuadrants) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (bigEndian ? " MM" : " II"));
            const QByteArray jpeg = OrientedJpeg(kW, kH, c.orientation, bigEndian);
            EXPECT_EQ(JpegOrientation(jpeg), c.orientation);

            // The whole picture (preview, viewer).
            THandle whole(ImgOpenMem(jpeg, QStringLiteral("jpg")));
            ASSERT_TRUE(whole);
            ASSERT_TRUE(ImgLoad(whole.get()));
            ExpectUpright(DibOf(whole.get()), c, kW, kH, 4);

            // The scaled decode of thumbnails, asked for the upright size: at
            // 1/8 the DC-term reader's picture.
            const int wantW = c.swapped ? kH / 8 : kW / 8, wantH = c.swapped ? kW / 8 : kH / 8;
            QByteArray dib;
            ASSERT_TRUE(JPEG_from_mem_to_dib(dib, jpeg.constData(), jpeg.size(), wantW, wantH));
            ExpectUpright(TPackedDib::FromBytes(dib), c, kW / 8, kH / 8, 0);

            // The size from the headers.
            TImgInfo info;
            ASSERT_EQ(ImgPingMem(jpeg, QStringLiteral("jpg"), info), TImgPing::Ok);
            EXPECT_EQ(info.width, c.swapped ? kH : kW);
            EXPECT_EQ(info.height, c.swapped ? kW : kH);
        }
    }
}

TEST_F(ExifOrientationTest, TiffOfEveryOrientationDecodesUprightWholeAndReduced)
{
    // 24-bit TIFFs in strips (GraphicsMagick's, of about 8 KB) and in tiles
    // of 16 (libtiff's), so the reduced read takes several bands.
    constexpr int w = 96, h = 48;
    TTestHome home;
    for (const TUprightQuadrants &c : kUprightQuadrants) {
      for (bool tiled : {false, true}) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (tiled ? " tiles" : " strips"));
        TTiffShape shape;
        shape.tileSide = 16;
        shape.orientation = c.orientation;
        const QByteArray tiff =
            tiled ? WriteTiffRows(home.Path() + "/tiled.tif", w, h, shape,
                                  [&](int y, unsigned char *row) {
                                      for (int x = 0; x < w; ++x) {
                                          const QRgb q = QuadrantColour(x, y, w, h);
                                          row[x * 3] = uchar(qRed(q));
                                          row[x * 3 + 1] = uchar(qGreen(q));
                                          row[x * 3 + 2] = uchar(qBlue(q));
                                      }
                                  })
                  : Encode(Quadrants(w, h), "TIFF", [&](Magick::Image &i) {
                        i.orientation(MagickLib::OrientationType(c.orientation));
                    });
        ASSERT_EQ(TiffOrientation(tiff), c.orientation) << "the fixture carries the tag";

        THandle whole(ImgOpenMem(tiff, QStringLiteral("tif")));
        ASSERT_TRUE(whole);
        ASSERT_TRUE(ImgLoad(whole.get()));
        ExpectUpright(DibOf(whole.get()), c, w, h, 2);

        // Reduced to a quarter of the upright size while it is read.
        const int rw = (c.swapped ? h : w) / 4, rh = (c.swapped ? w : h) / 4;
        THandle reduced(ImgReduceMem(tiff, QStringLiteral("tif"), rw, rh));
        ASSERT_TRUE(reduced);
        ExpectUpright(DibOf(reduced.get()), c, w / 4, h / 4, 1);

        TImgInfo info;
        ASSERT_EQ(ImgPingMem(tiff, QStringLiteral("tif"), info), TImgPing::Ok);
        EXPECT_EQ(info.width, c.swapped ? h : w);
        EXPECT_EQ(info.height, c.swapped ? w : h);
      }
    }
}

TEST_F(ExifOrientationTest, EachTiffPageIsTurnedByItsOwnOrientation)
{
    Magick::Image first = Quadrants(kW, kH);
    Magick::Image second = Quadrants(kW, kH);
    first.orientation(MagickLib::TopLeftOrientation);
    second.orientation(MagickLib::RightTopOrientation); // 6
    const QByteArray tiff = EncodePages({first, second}, "TIFF");
    ASSERT_EQ(TiffOrientation(tiff, 0), 1);
    ASSERT_EQ(TiffOrientation(tiff, 1), 6);
    EXPECT_EQ(TiffOrientation(tiff, 2), 1) << "no such page";

    THandle image(ImgOpenMem(tiff, QStringLiteral("tif")));
    ASSERT_TRUE(image);
    ASSERT_TRUE(ImgLoad(image.get()));
    ExpectUpright(DibOf(image.get()), kUprightQuadrants[0], kW, kH, 2);
    ASSERT_EQ(ImgSetPage(image.get(), 1), 1);
    ExpectUpright(DibOf(image.get()), kUprightQuadrants[5], kW, kH, 2);
    ASSERT_EQ(ImgSetPage(image.get(), 0), 1);
    ExpectUpright(DibOf(image.get()), kUprightQuadrants[0], kW, kH, 2);
}

TEST_F(ExifOrientationTest, DamagedExifBlocksCountAsNoOrientation)
{
    const QByteArray good = ExifBlock(6);
    auto patched = [&](int at, const QByteArray &bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // Offsets inside the block: 6 TIFF header, 14 entry count, 16 entry, 24 value.
    // Each case gives no orientation (1), except where libexif still finds a
    // whole orientation entry.
    const struct {
        const char *what;
        QByteArray payload;
        int orientation = 1;
    } cases[] = {
        {"cut inside the entry", good.left(20)},
        {"cut before the value", good.left(25)},
        {"only the Exif header", QByteArray("Exif\0\0", 6)},
        {"IFD offset past the end", patched(10, QByteArray("\xF0\xFF\x00\x00", 4))},
        {"IFD offset wraps around", patched(10, QByteArray("\xFF\xFF\xFF\xFF", 4))},
        {"entry count past the block, its one entry whole", patched(14, QByteArray("\xFF\xFF", 2)), 6},
        {"entry count past the block, the entry cut", patched(14, QByteArray("\xFF\xFF", 2)).left(22)},
        {"value count overflows", patched(20, QByteArray("\xFF\xFF\xFF\x7F", 4))},
        {"value count overflows, no offset", patched(20, QByteArray("\xFF\xFF\xFF\xFF", 4))},
        {"orientation as a LONG", patched(18, QByteArray("\x04\x00", 2))},
        {"orientation 0", patched(24, QByteArray("\x00\x00", 2))},
        {"orientation 9", patched(24, QByteArray("\x09\x00", 2))},
        {"orientation 0xFFFF", patched(24, QByteArray("\xFF\xFF", 2))},
        {"no byte order", patched(6, QByteArray("XX", 2))},
        {"random bytes", QByteArray("Exif\0\0", 6) + QByteArray(200, '\xA5')},
    };
    const QByteArray jpeg = Encode(Quadrants(kW, kH), "JPEG", [](Magick::Image &i) { i.quality(95); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = WithApp1(jpeg, c.payload);
        EXPECT_EQ(JpegOrientation(file), c.orientation);
        THandle whole(ImgOpenMem(file, QStringLiteral("jpg")));
        ASSERT_TRUE(whole);
        ASSERT_TRUE(ImgLoad(whole.get()));
        ExpectUpright(DibOf(whole.get()), kUprightQuadrants[c.orientation - 1], kW, kH, 4);
    }

    // Segments that are not what they claim: an APP1 running past the end of
    // the file, a cut file, an EXIF block after the scan (never read).
    QByteArray pastEnd = WithApp1(jpeg, good);
    pastEnd[4] = '\x7F';
    EXPECT_EQ(JpegOrientation(pastEnd), 1);
    EXPECT_EQ(JpegOrientation(WithApp1(jpeg, good).left(12)), 1);
    EXPECT_EQ(JpegOrientation(jpeg.left(jpeg.size() - 2) + WithApp1(QByteArray("\xFF\xD8", 2), good).mid(2)), 1);
    EXPECT_EQ(JpegOrientation(QByteArray()), 1);
    EXPECT_EQ(TiffOrientation(QByteArray("II*\0\xFF\xFF\xFF\xFF", 8)), 1);
    EXPECT_EQ(TiffOrientation(jpeg), 1);

    // The block found behind other segments (a JFIF APP0, an XMP APP1).
    QByteArray behind = WithApp1(jpeg, good);
    behind = WithApp1(behind, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
    EXPECT_EQ(JpegOrientation(behind), 6);
}

// Every byte of the block set to every value, and the file cut at every
// length of its segments: never a crash, always an orientation of 1..8, and 6
// only where the entry is still whole and says so.
TEST_F(ExifOrientationTest, EveryByteOfTheBlockChangedOrCutGivesASoundOrientation)
{
    const QByteArray jpeg = Encode(Quadrants(16, 8), "JPEG");
    const QByteArray block = ExifBlock(6, true);
    int sixes = 0;
    for (int at = 6; at < block.size(); ++at) {
        for (int v = 0; v < 256; ++v) {
            QByteArray b = block;
            b[at] = char(v);
            const int o = JpegOrientation(WithApp1(jpeg, b));
            ASSERT_TRUE(o >= 1 && o <= 8) << "byte " << at << " = " << v;
            sixes += o == 6;
        }
    }
    EXPECT_GT(sixes, 0);
    const QByteArray whole = WithApp1(jpeg, block);
    for (int n = 0; n < 2 + 4 + block.size() + 40; ++n) {
        const int o = JpegOrientation(whole.left(n));
        EXPECT_EQ(o, n >= 2 + 4 + block.size() ? 6 : 1) << "cut at " << n;
    }
}

// The DIB transform equals the edit helpers' mirror and quarter turns, for
// every depth (the 1- and 4-bit rows of an odd width end inside a byte).
TEST_F(ExifOrientationTest, UprightDibIsTheMirrorsAndTurnsOfTheEditor)
{
    constexpr int w = 7, h = 5;
    for (int bits : {1, 4, 8, 24}) {
        const int colors = bits == 24 ? 0 : 1 << bits;
        TPackedDib dib = TPackedDib::Create(w, h, bits, colors);
        ASSERT_FALSE(dib.IsNull());
        for (int i = 0; i < colors; ++i)
            dib.SetColor(i, qRgb(i * 37 % 256, i * 91 % 256, i * 13 % 256));
        for (int y = 0; y < h; ++y) {
            uchar *row = dib.Row(y);
            for (int x = 0; x < w; ++x) {
                if (bits == 24) {
                    row[x * 3] = uchar(x * 30);
                    row[x * 3 + 1] = uchar(y * 50);
                    row[x * 3 + 2] = uchar(x * y * 7 + 1);
                } else {
                    SetDibIndexAt(row, x, bits, unsigned(x * 3 + y * 5) % unsigned(colors));
                }
            }
        }
        const TPackedDib turnedCw = RotateDib(dib, 9000, 0);
        const TPackedDib turnedCcw = RotateDib(dib, 27000, 0);
        const TPackedDib expected[] = {
            MirrorDib(dib, false, true),       // 2
            RotateDib(dib, 18000, 0),          // 3
            MirrorDib(dib, true, false),       // 4
            MirrorDib(turnedCw, false, true),  // 5
            turnedCw,                          // 6
            MirrorDib(turnedCcw, false, true), // 7
            turnedCcw,                         // 8
        };
        for (int o = 2; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << bits << " bits, orientation " << o);
            const TPackedDib got = UprightDib(dib, o);
            ASSERT_FALSE(got.IsNull());
            EXPECT_EQ(got.BitCount(), bits);
            EXPECT_EQ(got.Palette(), dib.Palette());
            const QImage a = DibToQImage(got).convertToFormat(QImage::Format_RGB32);
            const QImage b = DibToQImage(expected[o - 2]).convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(a, b);
        }
        // 1 and values out of range leave the picture as it is.
        for (int o : {1, 0, 9, -3})
            EXPECT_EQ(UprightDib(dib, o).Bytes(), dib.Bytes()) << "orientation " << o;
    }
}

TEST_F(ExifOrientationTest, SavedPicturesAreUprightWithoutAnOrientation)
{
    const QByteArray jpeg = OrientedJpeg(kW, kH, 6);
    THandle loaded(ImgOpenMem(jpeg, QStringLiteral("jpg")));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(ImgLoad(loaded.get()));
    const TPackedDib upright = DibOf(loaded.get());
    ASSERT_FALSE(upright.IsNull());
    for (const char *format : {"jpg", "tif"}) {
        SCOPED_TRACE(format);
        TImgWriterPtr writer = ImgXBeginWriteMem(QString::fromLatin1(format), upright.Header());
        ASSERT_TRUE(writer);
        ASSERT_TRUE(ImgXWriteBlock(writer.get(), upright.Height(), upright.Bits()));
        QByteArray saved;
        ASSERT_TRUE(ImgXEndWriteMem(std::move(writer), saved));
        EXPECT_EQ(PictureOrientation(saved, DetectImageFormat(saved)), 1);

        THandle again(ImgOpenMem(saved, QString::fromLatin1(format)));
        ASSERT_TRUE(again);
        ASSERT_TRUE(ImgLoad(again.get()));
        ExpectUpright(DibOf(again.get()), kUprightQuadrants[5], kW, kH, 4);
    }
}

} // namespace
