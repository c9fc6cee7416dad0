/*
 * Checks that reading PNG, TIFF and GIF files in row bands straight into the box filter
 * (ImgReduceMem) gives the same 24-bit thumbnail as decoding the whole picture, widening it to 24
 * bits and box-filtering it. Fixtures are built row by row through TRowFill callbacks handed to
 * the PNG and TIFF writers, or through ImageMagick encoding for GIF. Each test reads
 * ImgDecodeCounts before and after a call, so it can tell whether the reduced or the whole path
 * ran. SetUp starts the image kit and a meta manager in a test home, and TearDown frees the
 * manager.
 */
#include "pictures/MetaManager.h"
#include "pictures/QvMeta.h"
#include "pictures/ThumbnailFilter.h"
#include "imagekit/DibImage.h"
#include "imagekit/ImageKit.h"
#include "imagekit/ResourceLimits.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/imagekit/RowWriters.h"
#include "tests/support/FakeItems.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

// Thumbnails of PNG, TIFF and GIF files read in row bands into the box filter:
// the same picture as the whole decode gives, and the path large pictures take.
namespace {

using namespace fixtures;

// A busy picture: every channel changes from pixel to pixel.
uchar Channel(int x, int y, int c)
{
    // Each channel mixes x and y with different multipliers and wraps to 0..255, so neighbouring
    // pixels differ and a box that took the wrong rows or columns would show. For x = 2, y = 1:
    // red (74 + 11) = 85, green (4 + 7) = 11, blue (3 + 10) = 13.
    switch (c) {
    case 0:
        return uchar((x * 37 + y * 11) & 255);
    case 1:
        return uchar((x * x + y * 7) & 255);
    default:
        return uchar((y * y * 3 + x * 5) & 255);
    }
}

// Rows of that picture for `samples` 8-bit samples a pixel: grey, grey and
// opacity, RGB, RGB and opacity (the opacity runs across the picture).
TRowFill Busy8(int w, int samples)
{
    // The lambda captures w and samples by value, so it stays usable after Busy8 returns; the row
    // buffer must hold w * samples bytes.
    return [w, samples](int y, uchar *row) {
        for (int x = 0; x < w; ++x) {
            uchar *p = row + x * samples;
            if (samples == 1 || samples == 2) {
                p[0] = Channel(x, y, 0);
            } else {
                for (int c = 0; c < 3; ++c)
                    p[c] = Channel(x, y, c);
            }
            // Opacity ramps from 0 at the left edge to 255 at the right, and qMax(1, w - 1) keeps
            // a one-pixel-wide picture from dividing by zero. With w = 101, x = 50 gives 50 * 255
            // / 100 = 127.
            if (samples == 2 || samples == 4)
                p[samples - 1] = uchar((x * 255) / qMax(1, w - 1));
        }
    };
}

TRowFill Busy16(int w)
{
    return [w](int y, uchar *row) {
        // Three 16-bit samples a pixel, so the buffer needs 6 * w bytes; multiplying by 257
        // spreads the 8-bit value over the 16-bit range, and the added term varies with x, y and
        // c.
        auto *p = reinterpret_cast<quint16 *>(row);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                p[x * 3 + c] = quint16(Channel(x, y, c) * 257 + ((x + y + c) * 97) % 257);
    };
}

// Indexes into a 16-colour table, packed 4 bits a pixel.
TRowFill Indexed4(int w)
{
    return [w](int y, uchar *row) {
        // The row is cleared first because the loop below ORs nibbles into it; (w + 1) / 2 bytes
        // hold w 4-bit pixels, e.g. 101 pixels in 51 bytes.
        std::memset(row, 0, size_t((w + 1) / 2));
        // Even x goes in the high nibble and odd x in the low one, the PNG order for 4-bit
        // samples; (x * 3 + y) & 15 cycles through all 16 entries.
        for (int x = 0; x < w; ++x)
            row[x / 2] |= uchar(((x * 3 + y) & 15) << ((x & 1) ? 0 : 4));
    };
}

std::vector<png_color> SixteenColours()
{
    std::vector<png_color> table;
    // Sixteen entries, one for each 4-bit index Indexed4 writes.
    for (int i = 0; i < 16; ++i)
        table.push_back(png_color{png_byte(i * 16), png_byte(255 - i * 9), png_byte((i * 53) & 255)});
    return table;
}

// A GIF of 200 colours changing from pixel to pixel; with `transparent`, the
// pixels of one of them are see-through.
QByteArray BusyGif(int w, int h, bool interlaced, bool transparent)
{
    const auto colour = [](int x, int y) {
        // Red equals the index, so the 200 indexes give 200 distinct colours, within the 256 a GIF
        // palette can hold.
        const int i = (x * 3 + y * 7) % 200;
        return qRgb(i, 255 - i, (i * 53) & 255);
    };
    return Encode(AsPalette(Picture(w, h, colour)), "GIF", [&](Magick::Image &image) {
        if (interlaced)
            image.interlaceType(Magick::LineInterlace);
        // colour(5, 0) has index 15; every pixel of that colour is made transparent, which the end
        // of the first test checks at (5, 0).
        if (transparent)
            image.transparent(ToMagick(colour(5, 0)));
    });
}

// The whole decode as the thumbnail code reduces it: 24 bits, box filter.
TPackedDib WholeThenBoxFilter(const QByteArray &file, const QString &extension, int w, int h)
{
    // Returns an empty DIB on any failure, which the caller asserts against.
    TImgPtr image = ImgOpenMem(file, extension);
    if (!image || !ImgLoad(image.get()))
        return {};
    // Grey, palette and alpha pictures are widened first so the box filter sees 24-bit rows; a
    // failed widening leaves image null and falls through to an empty TPackedDib below.
    if (ImgGetDIBPtr(image.get())->biBitCount != 24)
        image = ImgIncreaseColors(image.get(), 24);
    return image ? BoxFilterDib(ImgGetDIBPtr(image.get()), w, h) : TPackedDib();
}

TPackedDib Reduced(const QByteArray &file, const QString &extension, int w, int h)
{
    // ImgReduceMem returns null when it refuses the file, and that comes back here as an empty
    // DIB.
    const TImgPtr image = ImgReduceMem(file, extension, w, h);
    if (!image)
        return {};
    // The header pointer starts a packed DIB whose whole length SizeFor computes from the header;
    // QByteArray copies those bytes, so the result outlives image.
    const TBitmapInfoHeader *header = ImgGetDIBPtr(image.get());
    return TPackedDib::FromBytes(
        QByteArray(reinterpret_cast<const char *>(header), qsizetype(TPackedDib::SizeFor(*header))));
}

class ThumbnailBandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assert stops the test if the image kit cannot start; CreateMetaManager needs the
        // home's data directory, and TearDown's FreeMetaManager pairs with it.
        ASSERT_TRUE(ImgInit());
        CreateMetaManager(home.DataDir());
    }
    void TearDown() override { FreeMetaManager(); }

    // Every call writes to the same fixture.tif in the test home and returns the file's bytes.
    QByteArray Tiff(int w, int h, const TTiffShape &shape, const TRowFill &fill) const
    {
        return WriteTiffRows(home.Path() + QStringLiteral("/fixture.tif"), w, h, shape, fill);
    }

    TTestHome home;
    // Gives MakeThumbnail an item to attach to in the large-pictures test.
    TFakeTree tree;
};

} // namespace

TEST_F(ThumbnailBandsTest, BandedReadGivesTheWholeDecodesBoxFilteredPicture)
{
    struct TCase {
        const char *name;
        QByteArray file;
        const char *extension;
        int w, h;       // the picture
        int tw, th;     // reduced to
        int tolerance;  // transparency and 16-bit samples round apart by one
    };
    TPngShape rgb, rgba, rgb16, interlaced, grey, greyAlpha, palette;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgb16.bitDepth = 16;
    interlaced.interlaced = true;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.bitDepth = 4;
    palette.palette = SixteenColours();
    TPngShape interlacedPalette = palette;
    interlacedPalette.interlaced = true;
    TTiffShape strips, alpha, tiles, greyTiff, pages;
    alpha.samples = 4;
    tiles.tileSide = 16;
    greyTiff.samples = 1;
    pages.pages = 2;
    // Neither 101 nor 67 divides evenly by 13 or 9 (about 7.8 and 7.4 pixels a box), so box edges
    // fall inside pixels; "png fill" shrinks by a single pixel each way, and at 3 × 3 some Adam7
    // passes are empty.
    const TCase cases[] = {
        {"png rgb", WritePngRows(101, 67, rgb, Busy8(101, 3)), "png", 101, 67, 13, 9, 0},
        {"png rgba", WritePngRows(101, 67, rgba, Busy8(101, 4)), "png", 101, 67, 13, 9, 1},
        {"png 16 bits", WritePngRows(101, 67, rgb16, Busy16(101)), "png", 101, 67, 13, 9, 1},
        {"png interlaced", WritePngRows(101, 67, interlaced, Busy8(101, 3)), "png", 101, 67, 13, 9, 0},
        {"png interlaced 3x3", WritePngRows(3, 3, interlaced, Busy8(3, 3)), "png", 3, 3, 2, 2, 0},
        {"png grey", WritePngRows(101, 67, grey, Busy8(101, 1)), "png", 101, 67, 13, 9, 0},
        {"png grey alpha", WritePngRows(101, 67, greyAlpha, Busy8(101, 2)), "png", 101, 67, 13, 9, 1},
        {"png palette", WritePngRows(101, 67, palette, Indexed4(101)), "png", 101, 67, 13, 9, 0},
        {"png interlaced palette", WritePngRows(101, 67, interlacedPalette, Indexed4(101)), "png", 101, 67, 13, 9,
         0},
        {"png fill", WritePngRows(101, 67, rgb, Busy8(101, 3)), "png", 101, 67, 100, 66, 0},
        {"tiff strips", Tiff(101, 67, strips, Busy8(101, 3)), "tif", 101, 67, 13, 9, 0},
        {"tiff alpha", Tiff(101, 67, alpha, Busy8(101, 4)), "tif", 101, 67, 13, 9, 1},
        {"tiff tiles", Tiff(101, 67, tiles, Busy8(101, 3)), "tif", 101, 67, 13, 9, 0},
        {"tiff grey", Tiff(101, 67, greyTiff, Busy8(101, 1)), "tif", 101, 67, 13, 9, 0},
        {"tiff first of two pages", Tiff(101, 67, pages, Busy8(101, 3)), "tif", 101, 67, 13, 9, 0},
        {"gif", BusyGif(101, 67, false, false), "gif", 101, 67, 13, 9, 0},
        {"gif interlaced", BusyGif(101, 67, true, false), "gif", 101, 67, 13, 9, 0},
        {"gif transparent", BusyGif(101, 67, false, true), "gif", 101, 67, 13, 9, 0},
        {"gif first of two frames",
         EncodePages({AsPalette(Quadrants(101, 67)), AsPalette(Picture(101, 67, [](int, int) { return kTopRight; }))},
                     "GIF"),
         "gif", 101, 67, 13, 9, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.isEmpty());
        const QString extension = QString::fromLatin1(c.extension);
        // The expected picture is built before the counts are read, so its whole decode is not
        // counted against Reduced.
        const TPackedDib want = WholeThenBoxFilter(c.file, extension, c.tw, c.th);
        ASSERT_FALSE(want.IsNull());
        const TImgDecodeCounts before = ImgDecodeCounts();
        const TPackedDib got = Reduced(c.file, extension, c.tw, c.th);
        ASSERT_FALSE(got.IsNull());
        // Exactly one reduced decode and no whole one show that Reduced took the banded path.
        EXPECT_EQ(ImgDecodeCounts().reduced, before.reduced + 1);
        EXPECT_EQ(ImgDecodeCounts().whole, before.whole) << "the banded read decodes no whole page";
        ASSERT_EQ(got.Width(), c.tw);
        ASSERT_EQ(got.Height(), c.th);
        ASSERT_EQ(got.BitCount(), 24);
        int worst = 0;
        // Only tw * 3 bytes of each row are compared, so any row padding is ignored; worst keeps
        // the largest difference over all samples.
        for (int y = 0; y < c.th; ++y)
            for (int i = 0; i < c.tw * 3; ++i)
                worst = qMax(worst, qAbs(int(got.Row(y)[i]) - int(want.Row(y)[i])));
        EXPECT_LE(worst, c.tolerance);
    }
    // The see-through GIF is one: the pixels of its see-through colour show white.
    const TImgPtr seeThrough = OpenAndLoad(BusyGif(101, 67, false, true), QStringLiteral("gif"));
    ASSERT_NE(seeThrough, nullptr);
    // (5, 0) has the colour made transparent in BusyGif; (6, 0) has index 18 and keeps its own
    // colour.
    EXPECT_EQ(Pixel(seeThrough.get(), 5, 0) & 0xffffff, 0xffffffu);
    EXPECT_NE(Pixel(seeThrough.get(), 6, 0) & 0xffffff, 0xffffffu);
}

TEST_F(ThumbnailBandsTest, ReducedReadRefusesWhatItCannotTake)
{
    // A 40 × 30 RGB PNG is the base for most cases.
    const QByteArray png = WritePngRows(40, 30, TPngShape(), Busy8(40, 3));
    // Together the cases expect a refusal unless the target is non-zero and smaller than the
    // picture both across and down, the data hold all the pixels, and the format is one read in
    // bands; png.left(png.size() - 40) drops the last 40 bytes.
    struct TCase {
        const char *name;
        QByteArray file;
        int tw, th;
    } cases[] = {
        {"not smaller across", png, 40, 10},
        {"not smaller down", png, 10, 30},
        {"nothing wanted", png, 0, 10},
        {"cut in its pixels", png.left(png.size() - 40), 10, 10},
        {"no picture", QByteArray("\x89PNG\r\n\x1a\n but nothing more"), 10, 10},
        {"a gif not smaller", QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13), 1, 1},
        {"a gif cut in its pixels", BusyGif(40, 30, false, false).left(200), 10, 10},
        {"a format read whole", Encode(Quadrants(40, 30), "BMP3"), 10, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case passes the extension png, the GIF and BMP3 ones included, and each must
        // return null.
        EXPECT_EQ(ImgReduceMem(c.file, QStringLiteral("png"), c.tw, c.th), nullptr);
    }
}

TEST_F(ThumbnailBandsTest, ABlockOfMillionsOfPixelsKeepsItsMean)
{
    // 5000 × 4000 into one pixel: 20 million samples of 255 overflow 32 bits.
    const int w = 5000, h = 4000;
    const QByteArray png = WritePngRows(w, h, TPngShape(), [w](int, uchar *row) {
        for (int x = 0; x < w; ++x) {
            row[x * 3] = 255;
            row[x * 3 + 1] = 128;
            row[x * 3 + 2] = 1;
        }
    });
    // Reducing to 1 × 1 puts all 5000 × 4000 pixels in one box: red sums to 20,000,000 × 255 =
    // 5,100,000,000, past 2^32 = 4,294,967,296, so a wrapped sum would not give back 255.
    const TPackedDib one = Reduced(png, QStringLiteral("png"), 1, 1);
    ASSERT_FALSE(one.IsNull());
    ASSERT_EQ(one.Width(), 1);
    EXPECT_EQ(int(one.Row(0)[2]), 255); // stored blue, green, red
    EXPECT_EQ(int(one.Row(0)[1]), 128);
    EXPECT_EQ(int(one.Row(0)[0]), 1);
}

TEST_F(ThumbnailBandsTest, LargePicturesAreThumbnailedFromBandsWithTheirHeadersRecorded)
{
    // Top half red, bottom half blue: a 96-pixel thumbnail shows both, in place.
    auto halves = [](int w, int h, int samples) -> TRowFill {
        return [w, h, samples](int y, uchar *row) {
            for (int x = 0; x < w; ++x) {
                uchar *p = row + x * samples;
                p[0] = y < h / 2 ? 255 : 0;
                p[1] = 0;
                p[2] = y < h / 2 ? 0 : 255;
            }
        };
    };
    // Two colours of a table: index 0 red above, 1 blue below.
    auto indexedHalves = [](int w, int h) -> TRowFill {
        // 0x00 and 0x11 set both nibbles of each byte to index 0 or 1, so every pixel in the row
        // takes that index.
        return [w, h](int y, uchar *row) { std::memset(row, y < h / 2 ? 0x00 : 0x11, size_t((w + 1) / 2)); };
    };
    auto halvesColour = [](int h) {
        return [h](int, int y) { return y < h / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255); };
    };
    TPngShape rgb, interlaced, palette;
    interlaced.interlaced = true;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.bitDepth = 4;
    palette.palette = {{255, 0, 0}, {0, 0, 255}};
    TTiffShape strips, tiles, pages;
    tiles.tileSide = 256;
    pages.pages = 3;
    struct TCase {
        const char *name;
        QByteArray file;
        const char *fileName;
        int w, h;
        // bits is the depth recorded for the whole picture: 24 for RGB, 1 for the two-colour
        // palettes; banded says whether one reduced or one whole decode is expected.
        int bits, pages;
        bool banded;
    } cases[] = {
        {"png", WritePngRows(4000, 3000, rgb, halves(4000, 3000, 3)), "big.png", 4000, 3000, 24, 1, true},
        {"interlaced png", WritePngRows(3000, 2000, interlaced, halves(3000, 2000, 3)), "interlaced.png", 3000, 2000,
         24, 1, true},
        {"palette png", WritePngRows(3000, 2000, palette, indexedHalves(3000, 2000)), "palette.png", 3000, 2000, 1, 1,
         true},
        {"tiff", Tiff(4000, 3000, strips, halves(4000, 3000, 3)), "big.tif", 4000, 3000, 24, 1, true},
        {"tiled tiff", Tiff(3000, 2000, tiles, halves(3000, 2000, 3)), "tiled.tif", 3000, 2000, 24, 1, true},
        {"tiff of pages", Tiff(2000, 1500, pages, halves(2000, 1500, 3)), "pages.tif", 2000, 1500, 24, 3, true},
        {"gif", Encode(AsPalette(Picture(3000, 2000, halvesColour(2000))), "GIF"), "big.gif", 3000, 2000, 1, 1, true},
        // Small and of few colours: decoded whole, its colour table kept.
        {"small palette png", WritePngRows(300, 200, palette, indexedHalves(300, 200)), "small.png", 300, 200, 1, 1,
         false},
        {"small gif", Encode(AsPalette(Picture(300, 200, halvesColour(200))), "GIF"), "small.gif", 300, 200, 1, 1,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.isEmpty());
        TIntf<TFakeItem> item = tree.root->AddFakeFile(QString::fromLatin1(c.fileName));
        const TQvMetaKey key = MetaKeyOf(c.file);
        // TQvMeta is keyed by the CRC and length MetaKeyOf derives from the file bytes.
        TIntf<TQvMeta> meta(new TQvMeta(key.Crc, key.Length));
        const TImgDecodeCounts before = ImgDecodeCounts();
        meta->MakeThumbnail(item.get(), c.file, 96, 96, isFit);
        const TImgDecodeCounts after = ImgDecodeCounts();
        // Exactly one of the two counts rises by one, depending on the path taken.
        EXPECT_EQ(after.reduced - before.reduced, c.banded ? 1 : 0);
        EXPECT_EQ(after.whole - before.whole, c.banded ? 0 : 1);

        EXPECT_EQ(meta->GetWidth(), c.w);
        EXPECT_EQ(meta->GetHeight(), c.h);
        EXPECT_EQ(meta->GetBitCount(), c.bits) << "the bits of the whole picture, not of the thumbnail";
        EXPECT_EQ(meta->GetPageCount(), c.pages);
        // The thumbnail keeps the aspect in integer arithmetic: 4000 × 3000 and 2000 × 1500 give
        // 96 × 72, and 3000 × 2000 and 300 × 200 give 96 × 64.
        const int tw = 96, th = 96 * c.h / c.w;
        ASSERT_EQ(meta->GetThumbWidth(), tw);
        ASSERT_EQ(meta->GetThumbHeight(), th);
        const QImage thumb = DibToQImage(TPackedDib::FromBytes(meta->ThumbnailDib()));
        ASSERT_EQ(thumb.size(), QSize(tw, th));
        // Rows th / 2 - 2 and th / 2 + 1 sit either side of the colour change, leaving room for
        // the rows a box may straddle; with th = 72 they are 34 and 37.
        for (int x : {0, tw / 2, tw - 1}) {
            EXPECT_EQ(thumb.pixel(x, 0) & 0xffffff, 0xff0000u) << x;
            EXPECT_EQ(thumb.pixel(x, th / 2 - 2) & 0xffffff, 0xff0000u) << x;
            EXPECT_EQ(thumb.pixel(x, th / 2 + 1) & 0xffffff, 0x0000ffu) << x;
            EXPECT_EQ(thumb.pixel(x, th - 1) & 0xffffff, 0x0000ffu) << x;
        }
    }
}

TEST_F(ThumbnailBandsTest, AGifFrameIsCachedOnDiskInAPrivateFolderEmptiedAfterwards)
{
    using namespace MagickLib;
    // MAGICK_TMPDIR must name an existing directory that is not a symlink, has no group or other
    // permissions, lies outside the home directory and is empty before the test starts.
    const QString folder = QFile::decodeName(qgetenv("MAGICK_TMPDIR"));
    ASSERT_FALSE(folder.isEmpty());
    const QFileInfo info(folder);
    ASSERT_TRUE(info.isDir());
    EXPECT_FALSE(info.isSymLink());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_FALSE(folder.startsWith(QDir::homePath() + QLatin1Char('/')));
    const auto cacheFiles = [&folder] {
        return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    };
    ASSERT_TRUE(cacheFiles().isEmpty());

    // 20 MB of pixel cache, more than the memory left beside it.
    const int w = 2000, h = 1000;
    const QByteArray gif = Encode(AsPalette(Quadrants(w, h)), "GIF");
    ImageInfo *imageInfo = CloneImageInfo(nullptr);
    // The magick field tells BlobToImage to read the blob as GIF; snprintf bounds the copy to the
    // field's size.
    std::snprintf(imageInfo->magick, sizeof imageInfo->magick, "GIF");
    ExceptionInfo errors;
    GetExceptionInfo(&errors);
    Image *image = nullptr;
    {
        // The guard lasts only for the decode; once it is destroyed, the limits checked below must
        // be back to CurrentImgLimits.
        TMagickCacheOnDisk onDisk;
        ASSERT_TRUE(onDisk.Ready());
        image = BlobToImage(imageInfo, gif.constData(), size_t(gif.size()), &errors);
    }
    ASSERT_NE(image, nullptr);
    // The cache file outlives the guard and stays while the image lives.
    const QFileInfoList files = cacheFiles();
    ASSERT_EQ(files.size(), 1);
    // At least 8 bytes a pixel: 2000 × 1000 × 8 = 16,000,000 bytes.
    EXPECT_GE(files.first().size(), qint64(w) * h * 8);
    EXPECT_EQ(GetMagickResourceLimit(DiskResource), CurrentImgLimits().magickDisk) << "the limits are restored";
    EXPECT_EQ(GetMagickResourceLimit(MemoryResource), CurrentImgLimits().magickMemory);
    DestroyImage(image);
    DestroyExceptionInfo(&errors);
    DestroyImageInfo(imageInfo);
    // An empty folder after DestroyImage shows that destroying the image removed its cache file.
    EXPECT_TRUE(cacheFiles().isEmpty());

    // The reduced read takes the same way and leaves nothing behind.
    const TPackedDib reduced = Reduced(gif, QStringLiteral("gif"), 20, 10);
    ASSERT_FALSE(reduced.IsNull());
    // 2000 × 1000 into 20 × 10 gives 100 × 100 boxes, each wholly inside one 1000 × 500 quadrant,
    // so the corners match the quadrant colours exactly.
    EXPECT_EQ(DibToQImage(reduced).pixel(0, 0) & 0xffffff, kTopLeft & 0xffffff);
    EXPECT_EQ(DibToQImage(reduced).pixel(19, 9) & 0xffffff, kBottomRight & 0xffffff);
    EXPECT_TRUE(cacheFiles().isEmpty());
}
