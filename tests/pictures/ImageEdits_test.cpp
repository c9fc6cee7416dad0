/*
 * Runs the editor's stages (gamma, brightness and contrast, orientation, effect and crop) on
 * pictures written as BMP files into a temporary home. Each picture is loaded through the file
 * system registry, and the tests then check its size and sampled pixels. Pure functions are
 * checked without images: the gamma step mapping, the rotation label, and the save-type table of
 * captions, extensions and file-name rewriting. The fixture initialises the image library and
 * creates the file system before each test, and destroys the file system afterwards.
 */
#include "pictures/ImageEdits.h"
#include "pictures/QvImage.h"
#include "pictures/SaveImageTypes.h"

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

// The editor's adjustments on real pixels, and its save-type table.
namespace {

using namespace fixtures;

class ImageEditsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ImgInit());
        TNSFileSystem::Create();
    }
    void TearDown() override { TNSFileSystem::Destroy(); }

    // Writes the bytes under pics/ in the test home and loads the picture from the item the
    // registry finds for that path.
    std::unique_ptr<TQvImage> Load(const QString &name, const QByteArray &bytes)
    {
        auto image = std::make_unique<TQvImage>();
        TIntf<IFSItem> item = registry->FindItem(home.WriteFile("pics/" + name, bytes));
        image->LoadFromItem(item.get());
        return image;
    }
    // Four coloured quadrants, 40 by 30 by default, saved as true-colour BMP3 so each quadrant's
    // fixture colour can be sampled after a stage.
    std::unique_ptr<TQvImage> Quadrants24(int w = 40, int h = 30)
    {
        return Load(QStringLiteral("q%1x%2.bmp").arg(w).arg(h),
                    Encode(Quadrants(w, h), "BMP3", [](Magick::Image &i) { i.type(MagickLib::TrueColorType); }));
    }
    // A 16 by 12 picture of a single grey level, so any pixel stands for the whole picture and its
    // three channels start equal.
    std::unique_ptr<TQvImage> Grey(int level)
    {
        return Load(QStringLiteral("grey%1.bmp").arg(level),
                    Encode(Picture(16, 12, [level](int, int) { return qRgb(level, level, level); }), "BMP3",
                           [](Magick::Image &i) { i.type(MagickLib::TrueColorType); }));
    }
    // The raw DIB bytes, compared whole to show that a stage changed nothing.
    static QByteArray Pixels(const TQvImage &image) { return DibBytes(image.Handle()); }

    TTestHome home;
    TFileSystemUse registry;
};

TEST(ImageEditValues, GammaStepAndRotationLabel)
{
    // The rest position stands for an inverted gamma of 1.0.
    EXPECT_EQ(GammaValue(0), -10);
    // Steps skip the span between -10 and 10: step 1 gives 11, step -1 gives -11, and the ends 20
    // and -20 give 30 and -30.
    EXPECT_EQ(GammaValue(1), 11);
    EXPECT_EQ(GammaValue(20), 30);
    EXPECT_EQ(GammaValue(-1), -11);
    EXPECT_EQ(GammaValue(-20), -30);

    const struct {
        int hundredths;
        const char *label;
    } cases[] = {{1, "0.00"}, {2, "0.02"}, {4550, "45.50"}, {9000, "90.00"}, {35998, "359.98"}, {35999, "360.00"}};
    for (const auto &c : cases)
        EXPECT_EQ(RotationLabel(c.hundredths), QString::fromLatin1(c.label)) << c.hundredths;
}

TEST_F(ImageEditsTest, GammaAtRestLeavesThePictureAsItIs)
{
    auto image = Grey(90);
    // A fresh recipe sits at the rest position, so the gamma stage must leave every byte as it
    // was.
    const QByteArray before = Pixels(*image);
    TEditRecipe recipe;
    ApplyEditStage(*image, recipe, esGamma);
    EXPECT_EQ(Pixels(*image), before);
    recipe.GammaStep = 10; // 2.0 brightens mid-tones
    ApplyEditStage(*image, recipe, esGamma);
    // At step 10 the grey level 90 must rise by more than 20.
    EXPECT_GT(qRed(DibPixel(image->DIBHeader(), 3, 3)), 90 + 20);
}

TEST_F(ImageEditsTest, BrightnessThenContrastOnEveryChannel)
{
    const struct {
        int brightness, contrast;
        bool lighter, darker;
    } cases[] = {{0, 0, false, false}, {60, 0, true, false}, {-60, 0, false, true}, {0, -100, true, false}};
    for (const auto &c : cases) {
        auto image = Grey(40);
        TEditRecipe recipe;
        recipe.Brightness = c.brightness;
        recipe.Contrast = c.contrast;
        ApplyEditStage(*image, recipe, esBrightnessContrast);
        const QRgb p = DibPixel(image->DIBHeader(), 5, 5);
        // Equal channels show that the adjustment treats red, green and blue alike.
        EXPECT_EQ(qRed(p), qGreen(p)) << c.brightness << " " << c.contrast;
        EXPECT_EQ(qRed(p), qBlue(p));
        if (c.lighter)
            EXPECT_GT(qRed(p), 40 + 20) << c.brightness << " " << c.contrast;
        else if (c.darker)
            EXPECT_LT(qRed(p), 40 - 20) << c.brightness;
        else
            EXPECT_NEAR(qRed(p), 40, 1);
    }
}

TEST_F(ImageEditsTest, RotationThenFlips)
{
    // A quarter turn clockwise brings the bottom-left quadrant to the top left;
    // the flips come after the turn.
    const struct {
        int rotation;
        bool horiz, vert;
        int w, h;
        QRgb topLeft;
    } cases[] = {
        {9000, false, false, 30, 40, kBottomLeft},
        {9000, true, false, 30, 40, kTopLeft},
        {9000, false, true, 30, 40, kBottomRight},
        {18000, false, false, 40, 30, kBottomRight},
        {18000, true, true, 40, 30, kTopLeft},
    };
    // Rotation 9000 is a quarter turn and swaps 40 by 30 into 30 by 40, while 18000 keeps the
    // size. A horizontal flip after the quarter turn brings the top-left colour back to the
    // corner, and so do both flips after a half turn.
    for (const auto &c : cases) {
        auto image = Quadrants24();
        TEditRecipe recipe;
        recipe.Rotation = c.rotation;
        recipe.FlipHoriz = c.horiz;
        recipe.FlipVert = c.vert;
        ApplyEditStage(*image, recipe, esOrientation);
        EXPECT_EQ(image->Width(), c.w) << c.rotation;
        EXPECT_EQ(image->Height(), c.h);
        EXPECT_TRUE(Near(DibPixel(image->DIBHeader(), 3, 3), c.topLeft, 2)) << c.rotation << c.horiz << c.vert;
    }
}

TEST_F(ImageEditsTest, EffectOnlyWhenOneIsChosen)
{
    auto plain = Quadrants24();
    const QByteArray before = Pixels(*plain);
    TEditRecipe recipe;
    ApplyEditStage(*plain, recipe, esEffect);
    EXPECT_EQ(Pixels(*plain), before);

    // Blur mixes the colours across the quadrants' border, emboss turns flat
    // areas grey.
    auto blurred = Quadrants24();
    recipe.Effect = eeBlur;
    ApplyEditStage(*blurred, recipe, esEffect);
    // Column 19 lies beside the vertical quadrant border at 20, so blur must move it more than 8
    // from its colour; column 5 lies deep inside and stays within 2.
    EXPECT_FALSE(Near(DibPixel(blurred->DIBHeader(), 19, 5), kTopLeft, 8));
    EXPECT_TRUE(Near(DibPixel(blurred->DIBHeader(), 5, 5), kTopLeft, 2));

    auto embossed = Quadrants24();
    recipe.Effect = eeEmboss;
    ApplyEditStage(*embossed, recipe, esEffect);
    // Emboss moves even a pixel deep inside the flat top-left quadrant away from its colour.
    EXPECT_FALSE(Near(DibPixel(embossed->DIBHeader(), 5, 5), kTopLeft, 8));
}

TEST_F(ImageEditsTest, CropKeepsTheRectangleAndSkipsOneThatNoLongerFits)
{
    TEditRecipe recipe;
    auto image = Quadrants24();
    ApplyEditStage(*image, recipe, esCrop);
    EXPECT_EQ(image->Width(), 40) << "not cropped: whole";

    recipe.Cropped = true;
    // The rectangle starts at the centre of the 40 by 30 picture, so its first pixel comes from
    // the bottom-right quadrant, matched with no tolerance at all.
    recipe.CropRect = QRect(20, 15, 12, 9);
    ApplyEditStages(*image, recipe, {esCrop});
    EXPECT_EQ(image->Width(), 12);
    EXPECT_EQ(image->Height(), 9);
    EXPECT_TRUE(Near(DibPixel(image->DIBHeader(), 0, 0), kBottomRight, 0));

    // The picture is now smaller than the rectangle: it stays as it is.
    ApplyEditStage(*image, recipe, esCrop);
    // The rectangle reaches to 32 by 24, past the 12 by 9 picture, so the crop is skipped rather
    // than clipped.
    EXPECT_EQ(image->Width(), 12);
}

TEST(SaveImageTypes, CaptionsExtensionsAndTheExactPreselection)
{
    // The index is the save type number; captions keep their own letter case, as the GIF entry
    // shows.
    EXPECT_EQ(SaveTypeCaption(0), QStringLiteral("Windows Bitmap (*.bmp)"));
    EXPECT_EQ(SaveTypeCaption(3), QStringLiteral("CompuServe Gif (*.GIF)"));
    EXPECT_EQ(SaveTypeCaption(7), QStringLiteral("Tag Image File Format (*.tif)"));

    const struct {
        const char *extension;
        int type;
    } cases[] = {{".bmp", 0}, {".dcx", 1}, {".fmf", 2}, {".gif", 3}, {".jpeg", 4}, {".jpg", 5}, {".png", 6},
                 {".tif", 7}, {".JPG", 5}, {".GIF", 5}, {".Bmp", 5}, {".tiff", 5}, {"", 5}, {"bmp", 5}};
    // Only the exact lower-case extensions listed map to their own type. Any other case, spelling,
    // an empty extension or one without its dot gives type 5, the .jpg entry.
    for (const auto &c : cases)
        EXPECT_EQ(SaveTypeForExtension(QString::fromLatin1(c.extension)), c.type) << c.extension;

    const struct {
        const char *name;
        int type;
        const char *result;
    } names[] = {{"a.bmp", 5, "a.jpg"},       {"Copy of x.JPG", 6, "Copy of x.png"}, {"a", 0, "a.bmp"},
                 {"a.b.c", 7, "a.b.tif"},     {".hidden", 3, ".hidden.gif"},     {"x.jpg", 4, "x.jpeg"}};
    // The part after the last dot is replaced by the type's extension; a name with no dot, or
    // whose only dot leads it, gets the extension appended instead.
    for (const auto &n : names)
        EXPECT_EQ(WithSaveTypeExtension(QString::fromLatin1(n.name), n.type), QString::fromLatin1(n.result)) << n.name;
}

} // namespace
