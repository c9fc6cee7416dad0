/*
 * Tests reading pictures of many formats from memory through ImageKit, mostly on files built in
 * memory by the fixture encoders. One table of cases drives three checks: full decoding (DIB size,
 * depth, page count and quadrant colours), header-only pinging that must agree with decoding, and
 * damage tests that must end in refusal or a well-formed DIB. Further tests cover page selection,
 * GIF frame composition, transparency laid on white, the direct JPEG-to-DIB path with its reduced
 * sizes and error codes, resource limits, checks on caller-supplied DIBs, null and unloaded
 * handles, and the optional error text each failing call fills in.
 */
#include "imagekit/ImageKit.h"

#include "imagekit/DibEffects.h"
#include "imagekit/ResourceLimits.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/FlashPixFixtures.h"
#include "tests/support/GemImgFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

// Reading every picture type from memory: size, depth, pages and pixels, and
// the refusal of broken and hostile files.
namespace {

using namespace fixtures;

// One row of the read table. bytes builds the file anew on each call, so every loop and every
// damage round starts from an untouched copy. extension is the name hint handed to the reader;
// width, height, bits and pages are what decoding must report.
struct TReadCase {
    const char *name;
    std::function<QByteArray()> bytes;
    const char *extension;
    int width;
    int height;
    int bits;
    int pages;
    int tolerance; // for the quadrant colours; -1: not a quadrant picture
};

// Two-colour picture for the 1-bit cases: columns left of w / 2 are black, the rest white, so for
// w = 40 columns 0 to 19 are black.
Magick::Image BlackAndWhite(int w, int h)
{
    return Picture(w, h, [w](int x, int) { return x < w / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255); });
}

// Builds a GEM IMG file of the given plane count. Each pixel value is (x / 4 + y) mod 2^planes, so
// a row holds runs of four equal values and each row starts one value higher than the row above.
// With planes = 4, (0,0) and (3,0) are 0, while (4,0) and (0,1) are both 1.
QByteArray Gem(int planes, int w, int h)
{
    std::vector<quint8> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            pixels[size_t(y * w + x)] = quint8((x / 4 + y) % (1 << planes));
    }
    std::vector<TGemRgb> palette;
    // A palette is written only for colour files; the one-plane file has none.
    if (planes > 1) {
        for (int i = 0; i < (1 << planes); ++i)
            palette.push_back({quint16(i * 60 % 1001), quint16(i * 130 % 1001), quint16(i * 200 % 1001)});
    }
    // The header and the encoded rows are given the same plane count and the same second argument,
    // so the two parts agree.
    return GemImgHeader(planes, 2, w, h, palette) + GemImgEncode(pixels, w, h, planes, 2);
}

// Builds a one-resolution FlashPix file of 64-pixel tiles, each a Single tile of one colour. The
// tile counts round up: 100 × 70 needs 2 × 2 tiles, and the last tile covers only 36 × 6 picture
// pixels.
QByteArray FlashPix(int w, int h)
{
    TFpxPicture p;
    p.TileSide = 64;
    TFpxResolution r{quint32(w), quint32(h), {}};
    // Tiles are pushed row by row, the inner loop running across a row.
    for (int ty = 0; ty < (h + 63) / 64; ++ty) {
        for (int tx = 0; tx < (w + 63) / 64; ++tx) {
            TFpxTile tile;
            tile.Kind = TFpxTile::Single;
            tile.Colour = 0x0000FF; // red
            r.Tiles.push_back(tile);
        }
    }
    p.Resolutions.push_back(r);
    return MakeFlashPix(p);
}

// Expected results per case. "without file header" cases drop the 14-byte BMP file header, leaving
// a bare DIB that must still be read. A tolerance of 40 or 60 allows for lossy JPEG and PhotoCD
// colours. -1 marks pictures whose colours are not the quadrants: grey, black and white, GEM and
// FlashPix.
std::vector<TReadCase> ReadCases()
{
    // Forces 24-bit output. Otherwise the encoder may store a four-colour picture with a palette,
    // and the expected depth of 24 would not hold.
    auto truecolour = [](Magick::Image &i) { i.type(MagickLib::TrueColorType); };
    return {
        {"bmp 24", [=] { return Encode(Quadrants(40, 30), "BMP3", truecolour); }, "bmp", 40, 30, 24, 1, 0},
        {"bmp 4", [] { return Encode(AsPalette(Quadrants(40, 30)), "BMP3"); }, "bmp", 40, 30, 4, 1, 0},
        {"bmp 1", [] { return Encode(AsPalette(BlackAndWhite(40, 30)), "BMP3"); }, "bmp", 40, 30, 1, 1, -1},
        {"dib", [=] { return Encode(Quadrants(40, 30), "BMP3", truecolour); }, "dib", 40, 30, 24, 1, 0},
        {"dib without file header", [=] { return Encode(Quadrants(40, 30), "BMP3", truecolour).mid(14); }, "dib",
         40, 30, 24, 1, 0},
        {"rle8", [] { return RleBitmap(40, 30, 8); }, "rle", 40, 30, 8, 1, 0},
        {"rle4", [] { return RleBitmap(40, 30, 4); }, "rle", 40, 30, 4, 1, 0},
        {"rle4 without file header", [] { return RleBitmap(40, 30, 4).mid(14); }, "dib", 40, 30, 4, 1, 0},
        {"pcx 24", [] { return Encode(Quadrants(40, 30), "PCX"); }, "pcx", 40, 30, 24, 1, 0},
        {"pcx 8", [] { return Encode(AsPalette(Quadrants(40, 30)), "PCX"); }, "pcx", 40, 30, 8, 1, 0},
        {"dcx", [] { return EncodePages({Quadrants(40, 30), Quadrants(20, 10), Quadrants(8, 6)}, "DCX"); }, "dcx",
         40, 30, 24, 3, 0},
        {"tiff", [=] { return Encode(Quadrants(40, 30), "TIFF", truecolour); }, "tif", 40, 30, 24, 1, 0},
        {"tiff pages", [] { return EncodePages({Quadrants(40, 30), Quadrants(20, 10), Quadrants(8, 6)}, "TIFF"); },
         "tiff", 40, 30, 24, 3, 0},
        {"gif", [] { return Encode(AsPalette(Quadrants(40, 30)), "GIF"); }, "gif", 40, 30, 4, 1, 0},
        {"gif frames", [] { return EncodePages({Quadrants(40, 30), Quadrants(40, 30), Quadrants(40, 30)}, "GIF"); },
         "gif", 40, 30, 4, 3, 0},
        {"tga mapped", [] { return Targa(40, 30, kTgaMapped, false, false, false); }, "tga", 40, 30, 8, 1, 0},
        {"tga mapped rle top", [] { return Targa(40, 30, kTgaMapped, true, true, false); }, "tga", 40, 30, 8, 1, 0},
        {"tga true right", [] { return Targa(40, 30, kTgaTrue, false, false, true); }, "tga", 40, 30, 24, 1, 0},
        {"tga true rle top right", [] { return Targa(40, 30, kTgaTrue, true, true, true); }, "TGA", 40, 30, 24, 1,
         0},
        {"tga grey rle", [] { return Targa(40, 30, kTgaGrey, true, false, false); }, "tga", 40, 30, 8, 1, -1},
        {"jpg", [] { return Encode(Quadrants(64, 48), "JPEG"); }, "jpg", 64, 48, 24, 1, 40},
        {"jpeg grey", [] { return Encode(Quadrants(64, 48), "JPEG", [](Magick::Image &i) {
             i.type(MagickLib::GrayscaleType);
         }); },
         "jpeg", 64, 48, 8, 1, -1},
        {"jpeg cmyk", [] { return Encode(Quadrants(64, 48), "JPEG", [](Magick::Image &i) {
             i.colorSpace(MagickLib::CMYKColorspace);
         }); },
         "jpe", 64, 48, 24, 1, 40},
        {"jpeg progressive", [] { return Encode(Quadrants(64, 48), "JPEG", [](Magick::Image &i) {
             i.interlaceType(MagickLib::LineInterlace);
         }); },
         "jif", 64, 48, 24, 1, 40},
        {"png", [=] { return Encode(Quadrants(40, 30), "PNG", truecolour); }, "png", 40, 30, 24, 1, 0},
        {"png palette", [] { return Encode(AsPalette(Quadrants(40, 30)), "PNG"); }, "png", 40, 30, 4, 1, 0},
        {"wpg", [] { return Wpg(40, 30); }, "wpg", 40, 30, 8, 1, 0},
        {"photocd", [] { return Encode(Quadrants(768, 512), "PCD"); }, "pcd", 768, 512, 24, 1, 60},
        {"gem img mono", [] { return Gem(1, 40, 30); }, "img", 40, 30, 1, 1, -1},
        {"gem img colour", [] { return Gem(4, 40, 30); }, "img", 40, 30, 4, 1, -1},
        {"flashpix", [] { return FlashPix(100, 70); }, "fpx", 100, 70, 24, 1, -1},
    };
}

TEST(ImageKitRead, EveryTypeReadsFromMemoryWithItsSizeDepthAndPages)
{
    ASSERT_TRUE(ImgInit());
    for (const TReadCase &c : ReadCases()) {
        SCOPED_TRACE(c.name);
        // The extension is only a hint; c.bytes() runs here, so the file is freshly built for this
        // case.
        TImgPtr h(OpenAndLoad(c.bytes(), QString::fromLatin1(c.extension)));
        ASSERT_TRUE(h);
        const TBitmapInfoHeader *dib = ImgGetDIBPtr(h.get());
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(dib->biWidth, c.width);
        EXPECT_EQ(dib->biHeight, c.height);
        EXPECT_EQ(dib->biBitCount, c.bits);
        int pages = 0;
        ASSERT_TRUE(ImgPageCount(h.get(), pages));
        EXPECT_EQ(pages, c.pages);
        // Only quadrant pictures have their colours checked, within the case's tolerance.
        if (c.tolerance >= 0) {
            EXPECT_TRUE(HasQuadrants(h.get(), c.tolerance));
        }
    }
}

// Reading headers only tells what decoding gives: the table above, and grey,
// bilevel and transparent pictures whose headers GraphicsMagick's ping
// misreports.
TEST(ImageKitRead, HeadersAloneTellTheSizeDepthAndPagesOfADecode)
{
    ASSERT_TRUE(ImgInit());
    for (const TReadCase &c : ReadCases()) {
        SCOPED_TRACE(c.name);
        TImgInfo info;
        // Pinging reads headers only, yet must report the same size, depth and page count as the
        // table's full decode.
        ASSERT_EQ(ImgPingMem(c.bytes(), QString::fromLatin1(c.extension), info), TImgPing::Ok);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.bits, c.bits);
        EXPECT_EQ(info.pages, c.pages);
    }

    // Makes an encoder callback that sets the stored picture type, such as grey or bilevel.
    auto as = [](MagickLib::ImageType type) { return [type](Magick::Image &i) { i.type(type); }; };
    Magick::Image seeThrough = Quadrants(20, 20);
    seeThrough.matte(true);
    // With matte on, opacity MaxRGB makes pixel (2,2) fully transparent, so the PNG is written
    // with an alpha channel.
    seeThrough.pixelColor(2, 2, Magick::Color(0, 0, 0, MaxRGB));
    const struct {
        const char *name;
        QByteArray bytes;
    } more[] = {
        {"png grey", Encode(Gradient(40, 30), "PNG", as(MagickLib::GrayscaleType))},
        {"png bilevel", Encode(BlackAndWhite(40, 30), "PNG", as(MagickLib::BilevelType))},
        {"png transparent", Encode(seeThrough, "PNG")},
        {"tiff grey", Encode(Gradient(40, 30), "TIFF", as(MagickLib::GrayscaleType))},
        {"tiff bilevel", Encode(BlackAndWhite(40, 30), "TIFF", as(MagickLib::BilevelType))},
        {"tiff palette", Encode(AsPalette(Quadrants(40, 30)), "TIFF")},
        {"tiff big-endian", Encode(Quadrants(40, 30), "TIFF", [](Magick::Image &i) {
             i.type(MagickLib::TrueColorType);
             i.endian(MagickLib::MSBEndian);
         })},
        {"bmp grey", Encode(Gradient(40, 30), "BMP3", as(MagickLib::GrayscaleType))},
        {"gif grey", Encode(Gradient(40, 30), "GIF", as(MagickLib::GrayscaleType))},
    };
    for (const auto &m : more) {
        SCOPED_TRACE(m.name);
        // No extension: the format must be found from the content alone.
        TImgPtr h(OpenAndLoad(m.bytes));
        ASSERT_TRUE(h);
        const TBitmapInfoHeader *dib = ImgGetDIBPtr(h.get());
        TImgInfo info;
        // The ping is compared with this picture's own decoded DIB rather than fixed numbers,
        // because the depth each of these files decodes to is left to the reader.
        ASSERT_EQ(ImgPingMem(m.bytes, QString(), info), TImgPing::Ok);
        EXPECT_EQ(info.width, dib->biWidth);
        EXPECT_EQ(info.height, dib->biHeight);
        EXPECT_EQ(info.bits, dib->biBitCount);
        EXPECT_EQ(info.pages, 1);
    }

    TImgInfo info;
    // Text that matches no signature is NotPicture.
    EXPECT_EQ(ImgPingMem("no picture here", "gif", info), TImgPing::NotPicture);
    // A PNG cut to 20 bytes keeps its 8-byte signature but not a whole header, so it counts as
    // Unreadable rather than NotPicture.
    EXPECT_EQ(ImgPingMem(Encode(Quadrants(40, 30), "PNG").left(20), "png", info), TImgPing::Unreadable);
}

TEST(ImageKitRead, PixelsOfTheHandmadeAndOwnFormats)
{
    // Grey Targa: the quadrants' grey levels.
    TImgPtr grey(OpenAndLoad(Targa(40, 30, kTgaGrey, true, false, false), "tga"));
    ASSERT_TRUE(grey);
    // A grey picture decodes with equal channels, so the red channel alone carries the grey level
    // of each quadrant colour.
    EXPECT_EQ(qRed(Pixel(grey.get(), 5, 5)), qGray(kTopLeft));
    EXPECT_EQ(qRed(Pixel(grey.get(), 35, 25)), qGray(kBottomRight));

    TImgPtr mono(OpenAndLoad(Encode(AsPalette(BlackAndWhite(40, 30)), "BMP3"), "bmp"));
    ASSERT_TRUE(mono);
    EXPECT_EQ(Pixel(mono.get(), 3, 3), qRgb(0, 0, 0));
    EXPECT_EQ(Pixel(mono.get(), 36, 3), qRgb(255, 255, 255));

    TImgPtr fpx(OpenAndLoad(FlashPix(100, 70), "fpx"));
    ASSERT_TRUE(fpx);
    // (99,69) lies in the last, partly covered tile, so the check also shows that edge tiles are
    // cut to the picture size.
    EXPECT_TRUE(Near(Pixel(fpx.get(), 99, 69), qRgb(255, 0, 0), 2));

    // GEM: pixel values run along the rows; two pixels of different value
    // must come out in different colours, equal values in equal ones.
    TImgPtr gem(OpenAndLoad(Gem(4, 40, 30), "img"));
    ASSERT_TRUE(gem);
    // Per the Gem formula, (0,0) and (3,0) both hold value 0, (4,0) holds 1, and (0,1) also holds
    // 1.
    EXPECT_EQ(Pixel(gem.get(), 0, 0), Pixel(gem.get(), 3, 0));
    EXPECT_NE(Pixel(gem.get(), 0, 0), Pixel(gem.get(), 4, 0));
    EXPECT_EQ(Pixel(gem.get(), 4, 0), Pixel(gem.get(), 0, 1));
}

// Pages count from 0. Page 2 is the third picture (8 × 6) and page 1 is the second (20 × 10).
TEST(ImageKitRead, PagesAreDecodedWhenAskedFor)
{
    for (const char *coder : {"DCX", "TIFF"}) {
        SCOPED_TRACE(coder);
        TImgPtr h(OpenAndLoad(EncodePages({Quadrants(40, 30), Quadrants(20, 10), Quadrants(8, 6)}, coder)));
        ASSERT_TRUE(h);
        int page = -1;
        // Selecting a page decodes it, so the DIB and the quadrant colours change with it.
        ASSERT_TRUE(ImgSetPage(h.get(), 2));
        ImgGetPage(h.get(), page);
        EXPECT_EQ(page, 2);
        EXPECT_EQ(ImgGetDIBPtr(h.get())->biWidth, 8);
        EXPECT_EQ(ImgGetDIBPtr(h.get())->biHeight, 6);
        EXPECT_TRUE(HasQuadrants(h.get()));
        ASSERT_TRUE(ImgSetPage(h.get(), 1));
        EXPECT_EQ(ImgGetDIBPtr(h.get())->biWidth, 20);
        // No such page: the current one stays.
        EXPECT_FALSE(ImgSetPage(h.get(), 3));
        // Indices past either end are refused, and the page chosen before stays current.
        EXPECT_FALSE(ImgSetPage(h.get(), -1));
        ImgGetPage(h.get(), page);
        EXPECT_EQ(page, 1);
        EXPECT_EQ(ImgGetDIBPtr(h.get())->biWidth, 20);
    }
}

TEST(ImageKitRead, GifPagesShowTheAnimationAsComposed)
{
    // Frame 0 fills the canvas red, frame 1 paints a green square into it.
    Magick::Image first = AsPalette(Picture(20, 20, [](int, int) { return qRgb(255, 0, 0); }));
    Magick::Image second = AsPalette(Picture(6, 6, [](int, int) { return qRgb(0, 255, 0); }));
    // Frame 1 is 6 × 6 placed at (10,10), so it covers (10,10) to (15,15). (12,12) falls inside it
    // and (2,2) does not.
    second.page(Magick::Geometry(6, 6, 10, 10));
    second.gifDisposeMethod(1); // leave in place
    TImgPtr h(OpenAndLoad(EncodePages({first, second}, "GIF")));
    ASSERT_TRUE(h);
    ASSERT_TRUE(ImgSetPage(h.get(), 1));
    // A GIF page comes out at the size of the whole 20-pixel canvas, not of the 6-pixel frame.
    EXPECT_EQ(ImgGetDIBPtr(h.get())->biWidth, 20);
    EXPECT_EQ(Pixel(h.get(), 2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(Pixel(h.get(), 12, 12), qRgb(0, 255, 0));
    ASSERT_TRUE(ImgSetPage(h.get(), 0));
    // Going back to page 0 shows the canvas before the square was painted, so earlier pages are
    // not left composed with later frames.
    EXPECT_EQ(Pixel(h.get(), 12, 12), qRgb(255, 0, 0));
}

TEST(ImageKitRead, TransparencyIsLaidOnWhite)
{
    Magick::Image image = Quadrants(20, 20);
    image.matte(true);
    image.pixelColor(2, 2, Magick::Color(0, 0, 0, MaxRGB)); // fully transparent
    TImgPtr h(OpenAndLoad(Encode(image, "PNG")));
    ASSERT_TRUE(h);
    // The alpha channel is dropped: the result is a plain 24-bit DIB.
    EXPECT_EQ(ImgGetDIBPtr(h.get())->biBitCount, 24);
    EXPECT_EQ(Pixel(h.get(), 2, 2), qRgb(255, 255, 255));
    // A neighbouring opaque pixel keeps its colour; only the transparent one turns white.
    EXPECT_EQ(Pixel(h.get(), 3, 3), kTopLeft);
}

TEST(ImageKitRead, JpegDecodesStraightToADib)
{
    const QByteArray jpeg = Encode(Gradient(640, 480), "JPEG");
    QByteArray dib;
    // The JPEG is decoded into a QByteArray holding a packed DIB, and ImgFromDIB then wraps that
    // DIB as a handle.
    ASSERT_TRUE(JPEG_from_mem_to_dib(dib, jpeg.constData(), jpeg.size()));
    TImgPtr full(ImgFromDIB(dib));
    ASSERT_TRUE(full);
    EXPECT_EQ(ImgGetDIBPtr(full.get())->biWidth, 640);
    // The expected blue value, 639 * 127 / 1118, is 72 in integer arithmetic, checked within 12.
    EXPECT_TRUE(Near(Pixel(full.get(), 639, 0), qRgb(255, 0, 639 * 127 / 1118), 12));

    // A wanted size picks the smallest reduction that still covers it:
    // 1/8 (80 × 60) is too small for 100 × 100, 1/4 (160 × 120) is not.
    ASSERT_TRUE(JPEG_from_mem_to_dib(dib, jpeg.constData(), jpeg.size(), 100, 100));
    TImgPtr quarter(ImgFromDIB(dib));
    ASSERT_TRUE(quarter);
    EXPECT_EQ(ImgGetDIBPtr(quarter.get())->biWidth, 160);
    EXPECT_EQ(ImgGetDIBPtr(quarter.get())->biHeight, 120);

    // A file that lacks only its end marker has all its rows.
    const QByteArray noEnd = jpeg.left(jpeg.size() - 2);
    // The last two bytes of a JPEG are its end marker.
    EXPECT_TRUE(JPEG_from_mem_to_dib(dib, noEnd.constData(), noEnd.size()));
    // One that ends inside its picture data does not.
    const QByteArray cut = jpeg.left(jpeg.size() / 2);
    // Starting from 0 shows that the call itself stored the reason.
    TJpegDibError why = TJpegDibError(0);
    EXPECT_FALSE(JPEG_from_mem_to_dib(dib, cut.constData(), cut.size(), 0, 0, &why));
    EXPECT_EQ(why, kJpegCorrupt);
    const QByteArray png = Encode(Quadrants(8, 8), "PNG");
    why = TJpegDibError(0);
    EXPECT_FALSE(JPEG_from_mem_to_dib(dib, png.constData(), png.size(), 0, 0, &why));
    EXPECT_EQ(why, kJpegNotJpeg);
    why = TJpegDibError(0);
    // No data at all counts as not a JPEG rather than as a damaged one.
    EXPECT_FALSE(JPEG_from_mem_to_dib(dib, nullptr, 0, 0, 0, &why));
    EXPECT_EQ(why, kJpegNotJpeg);
}

// Files of every type whose pixel data is most of the file, so that a cut
// surely takes some of it (a small picture of four flat quadrants would
// leave trailers such as a PCX colour table to cut).
std::vector<std::pair<const char *, QByteArray>> DataHeavyFiles()
{
    // Forces 24-bit storage for the formats that would otherwise pick a palette.
    auto truecolour = [](Magick::Image &i) { i.type(MagickLib::TrueColorType); };
    // A 64 × 48 gradient has many distinct colours, so the pixel data fills most of each file. An
    // upper-case key labels a second variant of the same type and is passed to the reader as it
    // stands.
    const Magick::Image photo = Gradient(64, 48);
    return {
        {"bmp", Encode(photo, "BMP3", truecolour)},
        {"dib", Encode(photo, "BMP3", truecolour).mid(14)},
        {"rle", RleBitmap(64, 48, 8)},
        {"RLE", RleBitmap(64, 48, 4)},
        {"pcx", Encode(photo, "PCX")},
        {"PCX", Encode(AsPalette(photo), "PCX")},
        {"dcx", EncodePages({photo, photo}, "DCX")},
        {"tif", Encode(photo, "TIFF", truecolour)},
        {"tiff", EncodePages({photo, photo}, "TIFF")},
        {"gif", Encode(AsPalette(photo), "GIF")},
        {"GIF", EncodePages({AsPalette(photo), AsPalette(photo)}, "GIF")},
        {"tga", Targa(64, 48, kTgaTrue, false, false, false)},
        {"TGA", Targa(64, 48, kTgaMapped, true, true, true)},
        {"jpg", Encode(photo, "JPEG")},
        {"jpeg", Encode(photo, "JPEG", [](Magick::Image &i) { i.interlaceType(MagickLib::LineInterlace); })},
        {"png", Encode(photo, "PNG")},
        {"wpg", Wpg(64, 48)},
        {"pcd", Encode(Quadrants(768, 512), "PCD")},
        {"img", Gem(4, 64, 48)},
        {"fpx", FlashPix(100, 70)},
    };
}

// Names the keys in DataHeavyFiles whose files hold two pages: "dcx", "tiff" and "GIF". "tif" and
// "gif" are single-page.
bool IsMultiPage(const char *ext)
{
    const QByteArray e(ext);
    return e == "dcx" || e == "tiff" || e == "GIF";
}

// Truncations and damaged headers of every type: refused, never a crash.
TEST(ImageKitRead, TruncatedAndCorruptedFilesAreRefused)
{
    for (const auto &[ext, good] : DataHeavyFiles()) {
        SCOPED_TRACE(ext);
        // Each whole file must load, or its cut copies would prove nothing.
        ASSERT_TRUE(OpenAndLoad(good, QString::fromLatin1(ext))) << "the whole file reads";
        for (double part : {0.6, 0.3}) {
            SCOPED_TRACE(part);
            // Keeps the first 60 % or 30 % of the file.
            TImgPtr cut(OpenAndLoad(good.left(qsizetype(good.size() * part)), QString::fromLatin1(ext)));
            // Only a 60 % cut of a two-page file may load, since with two equal pages that cut
            // ends inside the second page. Every other cut must be refused.
            if (cut && part > 0.5 && IsMultiPage(ext)) {
                // A two-page file cut in its second page may still show its
                // first page, whole; the cut page never.
                TImgPtr whole(OpenAndLoad(good, QString::fromLatin1(ext)));
                int pages = 0;
                ImgPageCount(cut.get(), pages);
                EXPECT_EQ(pages, 1);
                // The one page kept must match the whole file's first page byte for byte.
                EXPECT_EQ(DibBytes(cut.get()), DibBytes(whole.get()));
            } else {
                EXPECT_FALSE(cut);
            }
        }
        // Twelve bytes are never a readable file of any type.
        EXPECT_FALSE(OpenAndLoad(good.left(12), QString::fromLatin1(ext)));
    }
    for (const TReadCase &c : ReadCases()) {
        SCOPED_TRACE(c.name);
        // The signature or header overwritten (a PhotoCD keeps its own 2 KB
        // into the file).
        QByteArray damaged = c.bytes();
        // PhotoCD is damaged at byte 2048 instead of byte 0.
        const int at = QByteArray(c.name) == "photocd" ? 2048 : 0;
        // Twelve bytes are set to 0xEE. The size test keeps the loop within short files.
        for (int i = at; i < at + 12 && i < damaged.size(); ++i)
            damaged[i] = char(0xEE);
        EXPECT_FALSE(OpenAndLoad(damaged, QString::fromLatin1(c.extension)));
    }
}

// Random damage anywhere: whatever the outcome, no crash, no hang, and a
// picture that does load has a well-formed DIB.
TEST(ImageKitRead, RandomDamageNeverCrashes)
{
    // A fixed seed makes any failing damage pattern repeat on every run.
    std::mt19937 random(20240611);
    for (const TReadCase &c : ReadCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray good = c.bytes();
        if (good.size() > 200000)
            continue; // the PhotoCD: too slow to decode many times
        for (int round = 0; round < 25; ++round) {
            QByteArray bad = good;
            // Between 1 and 8 bytes are changed in each round.
            const int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips; ++i)
                bad[qsizetype(random() % quint32(bad.size()))] = char(random() & 0xFF);
            TImgPtr h(OpenAndLoad(bad, QString::fromLatin1(c.extension)));
            // A damaged file may still load, but only as a DIB with a positive size.
            if (h) {
                const TBitmapInfoHeader *dib = ImgGetDIBPtr(h.get());
                ASSERT_NE(dib, nullptr);
                EXPECT_GT(dib->biWidth, 0);
                EXPECT_GT(dib->biHeight, 0);
            }
        }
    }
}

// Restores the picture limits at the end of a test.
struct TLimitsGuard {
    // The limits are captured when the guard is built, so it must be declared before SetImgLimits
    // changes them.
    TImgLimits saved = CurrentImgLimits();
    ~TLimitsGuard() { SetImgLimits(saved); }
};

TEST(ImageKitRead, PicturesBeyondTheLimitsAreRefused)
{
    // Headers that claim far more than the file holds: a 30000 × 30000 BMP
    // and PNG of a few hundred bytes. Refused from the header, without
    // taking the memory (the limit is 128 megapixels).
    QByteArray bmp = Encode(Quadrants(8, 8), "BMP3", [](Magick::Image &i) { i.type(MagickLib::TrueColorType); });
    // Offsets 18 and 22 are the width and height of the BMP info header; 30000 × 30000 is 900
    // megapixels.
    qToLittleEndian<qint32>(30000, bmp.data() + 18);
    qToLittleEndian<qint32>(30000, bmp.data() + 22);
    EXPECT_FALSE(OpenAndLoad(bmp, "bmp"));
    QByteArray tga = Targa(8, 8, kTgaTrue, true, false, false);
    // Offsets 12 and 14 are the Targa width and height; 65000 × 65000 is about 4.2 billion pixels,
    // all in a file of a few hundred bytes.
    qToLittleEndian<quint16>(65000, tga.data() + 12);
    qToLittleEndian<quint16>(65000, tga.data() + 14);
    EXPECT_FALSE(OpenAndLoad(tga, "tga"));

    const QByteArray png = Encode(Quadrants(40, 30), "PNG");
    const QByteArray jpeg = Encode(Quadrants(40, 30), "JPEG");
    // Decoded before the limit is lowered, so later operations on it are refused by the limit and
    // not by loading.
    TImgPtr fits(OpenAndLoad(Encode(Quadrants(30, 30), "PNG")));
    ASSERT_TRUE(fits);
    // Restores the limits when the test ends, even if an assertion returns early.
    TLimitsGuard guard;
    TImgLimits small = CurrentImgLimits();
    small.maxPixels = 1000; // 40 × 30 = 1200 is beyond
    SetImgLimits(small);
    EXPECT_FALSE(OpenAndLoad(png));
    EXPECT_FALSE(OpenAndLoad(Targa(40, 30, kTgaTrue, false, false, false), "tga"));
    QByteArray dib;
    TJpegDibError why = TJpegDibError(0);
    // The direct JPEG path honours the same pixel limit and gives its own reason code.
    EXPECT_FALSE(JPEG_from_mem_to_dib(dib, jpeg.constData(), jpeg.size(), 0, 0, &why));
    EXPECT_EQ(why, kJpegTooLarge);
    // The copy's target size of 40 × 30 is beyond the limit, although the 30 × 30 source is within
    // it.
    EXPECT_FALSE(ImgCopy(fits.get(), 40, 30, nullptr, 0));
    EXPECT_FALSE(ImgRotate(fits.get(), 9000 + 1, 0)) << "an oblique turn of 30 × 30 needs more";
}

TEST(ImageKitRead, ForeignDibsAreCheckedBeforeUse)
{
    TImgPtr good(OpenAndLoad(Encode(AsPalette(Quadrants(8, 6)), "BMP3")));
    ASSERT_TRUE(good);
    const TBitmapInfoHeader *h = ImgGetDIBPtr(good.get());
    // The bytes are the info header, then biClrUsed four-byte colour entries, then six rows of the
    // 8-wide 4-bit picture, so ImgFromDIB gets just what it needs and nothing more.
    const QByteArray packed(reinterpret_cast<const char *>(h),
                            qsizetype(sizeof *h + 4 * h->biClrUsed + TPackedDib::StrideFor(8, 4) * 6));
    EXPECT_TRUE(ImgFromDIB(packed));

    // Copies the good DIB and changes one header field in the copy.
    auto with = [&](const std::function<void(TBitmapInfoHeader &)> &change) {
        QByteArray b = packed;
        change(*reinterpret_cast<TBitmapInfoHeader *>(b.data()));
        return b;
    };
    EXPECT_FALSE(ImgFromDIB(packed.left(packed.size() - 1))) << "a row cut short";
    // A negative height, which marks a top-down DIB, is refused.
    EXPECT_FALSE(ImgFromDIB(with([](TBitmapInfoHeader &x) { x.biHeight = -6; })));
    EXPECT_FALSE(ImgFromDIB(with([](TBitmapInfoHeader &x) { x.biBitCount = 16; })));
    // A biSize of 12 is smaller than the info header this code reads.
    EXPECT_FALSE(ImgFromDIB(with([](TBitmapInfoHeader &x) { x.biSize = 12; })));
    // 17 colours is more than a 4-bit picture can index.
    EXPECT_FALSE(ImgFromDIB(with([](TBitmapInfoHeader &x) { x.biClrUsed = 17; })));
    // Compression 2 is BI_RLE4; only uncompressed rows are taken.
    EXPECT_FALSE(ImgFromDIB(with([](TBitmapInfoHeader &x) { x.biCompression = 2; })));
    // A width this large would make the row size overflow.
    EXPECT_FALSE(ImgFromDIB(with([](TBitmapInfoHeader &x) { x.biWidth = 0x7fffffff; })));
    // Ten bytes are too short to hold even the header.
    EXPECT_FALSE(ImgFromDIB(QByteArray(10, '\0')));
}

TEST(ImageKitRead, ClosedAndEmptyHandlesAnswerFailure)
{
    // Empty data opens nothing.
    EXPECT_EQ(ImgOpenMem(QByteArray()), nullptr);
    EXPECT_FALSE(ImgLoad(nullptr));
    int n = 0;
    EXPECT_FALSE(ImgPageCount(nullptr, n));
    EXPECT_FALSE(ImgSetPage(nullptr, 0));
    EXPECT_EQ(ImgGetDIBPtr(nullptr), nullptr);
    EXPECT_EQ(ImgCopy(nullptr, 1, 1, nullptr, 0), nullptr);
    EXPECT_EQ(ImgRotate(nullptr, 9000, 0), nullptr);
    EXPECT_FALSE(ImgMirror(nullptr, true, false));
    EXPECT_FALSE(ImgFilter(nullptr, kFilterBlur));
    // Closing a null handle must be a no-op.
    TImgCloser()(nullptr);
    // Opened but not yet loaded: no pixels to work on.
    TImgPtr opened(ImgOpenMem(Encode(Quadrants(8, 6), "PNG")));
    ASSERT_TRUE(opened);
    // Opening reads only the header; pixels exist only after ImgLoad.
    EXPECT_EQ(ImgGetDIBPtr(opened.get()), nullptr);
    EXPECT_FALSE(ImgBrightness(opened.get(), 10));
}

// A failure gives its reason to a caller who asks; the reason is optional,
// and a success leaves the caller's text alone.
TEST(ImageKitRead, FailuresGiveTheirReason)
{
    ASSERT_TRUE(ImgInit());
    const QByteArray png = Encode(Quadrants(8, 6), "PNG");
    // One handle only opened and one fully loaded, so calls can be tested both before and after
    // decoding.
    const TImgPtr opened = ImgOpenMem(png);
    const TImgPtr loaded = OpenAndLoad(png);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(loaded);
    // The loaded picture's header is used to start the writers below.
    const TBitmapInfoHeader *header = ImgGetDIBPtr(loaded.get());
    const struct {
        const char *what;
        std::function<bool(QString *)> call;
        const char *reason;
    } cases[] = {
        {"not a picture", [](QString *e) { return bool(ImgOpenMem("no picture here", "gif", e)); },
         "Not a picture format we read"},
        {"load of none", [](QString *e) { return ImgLoad(nullptr, e); }, "No picture"},
        {"page count of none", [](QString *e) { int n = 0; return ImgPageCount(nullptr, n, e); }, "No picture"},
        {"no such page", [&](QString *e) { return ImgSetPage(loaded.get(), 1, e); }, "No such page"},
        {"edit before decoding", [&](QString *e) { return ImgBrightness(opened.get(), 10, e); },
         "The picture is not decoded"},
        {"gamma out of range", [&](QString *e) { return ImgGamma(loaded.get(), 9, e); }, "Value out of range"},
        {"contrast out of range", [&](QString *e) { return ImgContrast(loaded.get(), 101, 7, e); },
         "Value out of range"},
        {"no such filter", [&](QString *e) { return ImgFilter(loaded.get(), 5, e); },
         "No such filter, or the filter failed"},
        {"copy to nothing", [&](QString *e) { return bool(ImgCopy(loaded.get(), 0, 6, nullptr, 0, e)); },
         "The picture cannot be copied at that size"},
        {"turn out of range", [&](QString *e) { return bool(ImgRotate(loaded.get(), 36000, 0, e)); },
         "The picture cannot be turned"},
        {"fewer colours than one bit", [&](QString *e) { return bool(ImgIncreaseColors(loaded.get(), 1, e)); },
         "The colours cannot be increased to that depth"},
        {"broken DIB", [](QString *e) { return bool(ImgFromDIB(QByteArray(10, '\0'), e)); }, "Not a well-formed DIB"},
        {"JPEG that is none",
         [](QString *e) {
             QByteArray dib;
             return JPEG_from_mem_to_dib(dib, "x", 1, 0, 0, nullptr, e);
         },
         "Not a JPEG file"},
        {"reduced read of a bitmap",
         [](QString *e) { return bool(ImgReduceMem(Encode(Quadrants(40, 30), "BMP3"), "bmp", 4, 3, e)); },
         "The format is not read reduced"},
        {"no writer", [&](QString *e) { return bool(ImgXBeginWriteMem("fmf", header, e)); },
         "No writer for the format"},
        {"rows missing",
         [&](QString *e) {
             QByteArray file;
             // The write is started and then ended with no rows given.
             return ImgXEndWriteMem(ImgXBeginWriteMem("png", header), file, e);
         },
         "Rows missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        // Each call runs twice, once with text to fill and once with nullptr, to show the reason
        // is optional and failure is reported either way.
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error, QString::fromLatin1(c.reason));
        EXPECT_FALSE(c.call(nullptr));
    }
    // Successful calls must leave the caller's text untouched rather than clearing it.
    QString error = QStringLiteral("untouched");
    EXPECT_TRUE(ImgBrightness(loaded.get(), 10, &error));
    EXPECT_TRUE(ImgSetPage(loaded.get(), 0, &error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
}

} // namespace
