/*
 * Exercises TQvImage from end to end: loading from files on the disk and on an in-memory drive
 * mounted into the file system registry, reduced reads, copies, drawing, pages, edits and saving.
 * Each test writes fixture pictures into the test home, finds them through the registry and loads
 * them, then checks results against raw DIB bytes or pixels. Failures are caught by Raised, which
 * returns the message and tells an EImageError from another Exception. Many edit tests also count
 * the calls to the change listener. SetUp mounts the drive after creating the native file system,
 * and TearDown unmounts it before destroying that file system.
 */
#include "pictures/PictureErrors.h"
#include "pictures/QvImage.h"

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/TestHome.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

// The picture object over items of the disk and of a stealth drive.
namespace {

using namespace fixtures;

// The drive's root path; the loads below find items under it in the memory drive, not on the disk.
const QString kDrive = QStringLiteral("/home/ann/Private.spf?");

class QvImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ImgInit());
        TNSFileSystem::Create();
        // The memory drive is mounted into the registry, so FindItem resolves paths under kDrive
        // to its files.
        drive = TIntf<TMemFileSystem>(new TMemFileSystem(kDrive, 1));
        registry->Mount(drive.get());
    }
    void TearDown() override
    {
        registry->Unmount(drive.get());
        TNSFileSystem::Destroy();
    }

    // A file on the disk, in the test's own folder.
    QString DiskFile(const QString &name, const QByteArray &content) { return home.WriteFile("pics/" + name, content); }

    // Loads the picture at a path of the disk or the drive.
    std::unique_ptr<TQvImage> Load(const QString &path)
    {
        auto image = std::make_unique<TQvImage>();
        TIntf<IFSItem> item = registry->FindItem(path);
        image->LoadFromItem(item.get());
        return image;
    }
    std::unique_ptr<TQvImage> Quadrants24(int w = 40, int h = 30)
    {
        // Encoded as BMP with a true-colour type, so the loaded picture has 24 bits, the depth the
        // edit tests start from.
        const QByteArray bmp =
            Encode(Quadrants(w, h), "BMP3", [](Magick::Image &i) { i.type(MagickLib::TrueColorType); });
        // The file name carries the size, so pictures of different sizes never share a file.
        return Load(DiskFile(QStringLiteral("q%1x%2.bmp").arg(w).arg(h), bmp));
    }

    // The message of the exception `f` throws, and whether it is an EImageError.
    template <typename F>
    static std::pair<std::string, bool> Raised(F f)
    {
        // When f throws nothing, the result is an empty message and false; exceptions of other
        // types pass on to the caller.
        try {
            f();
        } catch (const EImageError &e) {
            return {e.Message().toStdString(), true};
        } catch (const Exception &e) {
            return {e.Message().toStdString(), false};
        }
        return {};
    }

    TTestHome home;
    TFileSystemUse registry;
    TIntf<TMemFileSystem> drive;
};

TEST_F(QvImageTest, LoadsFromDiskItemsWithSizeDepthPagesAndName)
{
    struct TCase {
        const char *name;
        QByteArray content;
        int w, h, bits, pages;
    } cases[] = {
        {"a.jpg", Encode(Quadrants(64, 48), "JPEG"), 64, 48, 24, 1},
        {"b.JPEG", Encode(Quadrants(64, 48), "JPEG", [](Magick::Image &i) { i.type(MagickLib::GrayscaleType); }),
         64, 48, 8, 1},
        {"c.png", Encode(AsPalette(Quadrants(40, 30)), "PNG"), 40, 30, 4, 1},
        {"d.tif", EncodePages({Quadrants(40, 30), Quadrants(20, 10)}, "TIFF"), 40, 30, 24, 2},
        {"e.tga", Targa(40, 30, kTgaMapped, true, true, false), 40, 30, 8, 1},
        // A PNG saved under a JPEG name is read by its content.
        {"f.jpg", Encode(Quadrants(40, 30), "PNG"), 40, 30, 24, 1},
    };
    // The grey JPEG loads at 8 bits and the palette PNG at 4; the two-page TIFF opens on page 0
    // with that page's 40 × 30 size.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = DiskFile(QString::fromLatin1(c.name), c.content);
        auto image = Load(path);
        EXPECT_NE(image->Handle(), nullptr);
        EXPECT_EQ(image->Width(), c.w);
        EXPECT_EQ(image->Height(), c.h);
        EXPECT_EQ(image->BitCount(), c.bits);
        EXPECT_EQ(image->PageCount(), c.pages);
        EXPECT_EQ(image->Page(), 0);
        // FileName gives back the path exactly as it was found.
        EXPECT_EQ(image->FileName(), path);
    }
}

TEST_F(QvImageTest, ReadsNoLargerThanTheSizeShownAndNeverSmaller)
{
    // 333 × 175: no side a multiple of 8, so a DCT scale rounds up.
    const QByteArray jpeg = Encode(Gradient(333, 175), "JPEG");
    const QByteArray png = Encode(Gradient(333, 175), "PNG");
    const QByteArray bmp = Encode(Gradient(333, 175), "BMP3");
    struct TCase {
        const char *name;
        const QByteArray *content;
        TImageWant want;
        int w, h;      // the pixels held
        bool reduced;  // the source size is kept beside them
    } cases[] = {
        // Fit 40 × 40 shows 40 × 21: 1/8 covers it, ceil(333 / 8) × ceil(175 / 8).
        {"a.jpg", &jpeg, {40, 40, isFit, 1.0}, 42, 22, true},
        // Fit 100 × 100 shows 100 × 52: 1/4 gives 84 × 44, too small; 1/2 covers it.
        {"b.jpg", &jpeg, {100, 100, isFit, 1.0}, 167, 88, true},
        // Fill stretches to the area: 50 × 50 needs 1/2 (1/4 is 44 high).
        {"c.jpg", &jpeg, {50, 50, isFill, 1.0}, 167, 88, true},
        // A picture shown at its own size, or wanted whole, is read whole.
        {"d.jpg", &jpeg, {40, 40, isNone, 1.0}, 333, 175, false},
        {"e.jpg", &jpeg, {}, 333, 175, false},
        {"f.jpg", &jpeg, {400, 400, isShrink, 1.0}, 333, 175, false},
        // PNG is reduced to the very size shown while it is read.
        {"g.png", &png, {40, 40, isFit, 1.0}, 40, 21, true},
        // BMP has no reduced read: whole.
        {"h.bmp", &bmp, {40, 40, isFit, 1.0}, 333, 175, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // WholePictureCount is a class-wide count, so each case compares it with its value before
        // the load.
        const int wholeBefore = TQvImage::WholePictureCount();
        auto image = std::make_unique<TQvImage>();
        TIntf<IFSItem> item = registry->FindItem(DiskFile(QString::fromLatin1(c.name), *c.content));
        image->LoadFromItem(item.get(), c.want);
        EXPECT_EQ(image->Width(), c.w);
        EXPECT_EQ(image->Height(), c.h);
        EXPECT_EQ(image->SourceWidth(), 333);
        EXPECT_EQ(image->SourceHeight(), 175);
        // Every load covers what was asked; only a whole read also covers the empty want.
        EXPECT_TRUE(image->Covers(c.want));
        EXPECT_EQ(image->Covers(TImageWant()), !c.reduced);
        // Only the cases read whole add one to the count; reduced reads leave it unchanged.
        EXPECT_EQ(TQvImage::WholePictureCount(), wholeBefore + (c.reduced ? 0 : 1));
        // A smaller copy still knows the picture's own size.
        const auto copy = image->StretchCopy(20, 20, 1.0, isFit);
        EXPECT_EQ(copy->SourceWidth(), 333);
        EXPECT_FALSE(copy->Covers(TImageWant()));
    }
}

TEST_F(QvImageTest, UnreadableFilesFailToOpenOrToLoad)
{
    const QByteArray jpeg = Encode(Gradient(64, 48), "JPEG");
    const QByteArray png = Encode(Gradient(64, 48), "PNG");
    struct TCase {
        const char *name;
        QByteArray content;
        const char *message;
    } cases[] = {
        {"text.png", "not a picture", "Failed open"},
        {"empty.bmp", "", "Failed open"},
        // A JPEG is decoded as it is opened.
        {"cut.jpg", jpeg.left(jpeg.size() / 2), "Failed open"},
        {"cut.png", png.left(png.size() / 2), "Failed load"},
        {"cut.tga", Targa(40, 30, kTgaTrue, false, false, false).left(1000), "Failed load"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TQvImage image;
        TIntf<IFSItem> item = registry->FindItem(DiskFile(QString::fromLatin1(c.name), c.content));
        // The load's exception is caught, and the picture is then checked to hold nothing.
        const auto [message, imageError] = Raised([&] { image.LoadFromItem(item.get()); });
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(imageError) << "a plain exception";
        // A failed load leaves no handle and zero width, whichever stage failed.
        EXPECT_EQ(image.Handle(), nullptr);
        EXPECT_EQ(image.Width(), 0);
    }
}

TEST_F(QvImageTest, StealthDrivePicturesLoadAndSave)
{
    // The GIF is placed straight into the drive's memory, with no disk file behind it.
    drive->AddFile(kDrive + "/Trips/Beach.gif", Encode(AsPalette(Quadrants(40, 30)), "GIF"));
    auto image = Load(kDrive + "/Trips/Beach.gif");
    EXPECT_EQ(image->Width(), 40);
    EXPECT_EQ(image->FileName(), kDrive + "/Trips/Beach.gif");
    image->SaveToFile(kDrive + "/Trips/Beach.png");
    // The PNG is read back from the drive's memory, which shows the save went through the drive.
    const QByteArray saved = drive->Content(kDrive + "/Trips/Beach.png");
    ASSERT_TRUE(saved.startsWith("\x89PNG"));
    // OpenAndLoad decodes the bytes without TQvImage, and HasQuadrants checks that the four
    // colours survived the round trip.
    TImgPtr back(OpenAndLoad(saved));
    EXPECT_TRUE(HasQuadrants(back.get()));
}

TEST_F(QvImageTest, CopiesScaleAndSmoothOnlyTrueColour)
{
    auto image = Quadrants24(40, 30);
    // The source rectangle is the top-right quadrant of 40 × 30 (x 20 to 39, y 0 to 14), smoothed
    // down to 20 × 10, so its middle pixel keeps that quadrant's colour within 1.
    TQvImage copy(*image, kImgCopySmooth, QSize(20, 10), QRect(20, 0, 20, 15));
    EXPECT_EQ(copy.Width(), 20);
    EXPECT_EQ(copy.Height(), 10);
    EXPECT_EQ(copy.PageCount(), 1);
    EXPECT_TRUE(Near(DibPixel(copy.DIBHeader(), 10, 5), kTopRight, 1));

    auto clone = image->Clone();
    // Clone copies the DIB byte for byte.
    EXPECT_EQ(DibBytes(clone->Handle()), DibBytes(image->Handle()));

    // Fitting 40 × 30 into 400 × 400 scales it by 10, to 400 × 300.
    auto stretched = image->StretchCopy(400, 400, 1.0, isFit);
    EXPECT_EQ(stretched->Width(), 400);
    EXPECT_EQ(stretched->Height(), 300);
    // With isNone, neither the 10 × 10 box nor the scale 3.0 changes the width of 40.
    auto none = image->StretchCopy(10, 10, 3.0, isNone);
    EXPECT_EQ(none->Width(), 40);

    // A palette picture is copied by sampling whatever option is asked: its
    // colour table stays.
    auto palette = Load(DiskFile("p.bmp", Encode(AsPalette(Quadrants(40, 30)), "BMP3")));
    TQvImage sampled(*palette, kImgCopySmooth, QSize(80, 60), QRect(0, 0, 40, 30));
    // The depth is unchanged, so smoothing did not turn the palette picture into true colour.
    EXPECT_EQ(sampled.BitCount(), palette->BitCount());

    TQvImage empty;
    // Copying an empty picture fails with a plain exception.
    const auto [message, imageError] = Raised([&] { TQvImage c(empty, 0, QSize(1, 1), QRect(0, 0, 1, 1)); });
    EXPECT_EQ(message, "Unable to copy image");
    EXPECT_FALSE(imageError);
}

TEST_F(QvImageTest, DrawsWholeAndPart)
{
    auto image = Quadrants24(40, 30);
    QImage canvas(80, 60, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        // Drawn at twice its size, each quadrant covers a 40 × 30 block of the canvas, so (10, 10)
        // and (70, 50) fall in the top-left and bottom-right blocks.
        image->Draw(p, QRect(0, 0, 80, 60));
    }
    EXPECT_EQ(canvas.pixel(10, 10), kTopLeft);
    EXPECT_EQ(canvas.pixel(70, 50), kBottomRight);
    {
        QPainter p(&canvas);
        // The source part QRect(0, 15, 20, 15) is the bottom-left quadrant stretched over the
        // whole canvas, so both samples show its colour.
        image->DrawPart(p, QRect(0, 0, 80, 60), QRect(0, 15, 20, 15));
    }
    EXPECT_EQ(canvas.pixel(10, 10), kBottomLeft);
    EXPECT_EQ(canvas.pixel(70, 50), kBottomLeft);
}

TEST_F(QvImageTest, PagesChangeOnlyWithinTheCount)
{
    auto image = Load(DiskFile("pages.tif", EncodePages({Quadrants(40, 30), Quadrants(20, 10)}, "TIFF")));
    ASSERT_EQ(image->PageCount(), 2);
    image->SetPage(2); // PageCount: nothing
    EXPECT_EQ(image->Page(), 0);
    EXPECT_EQ(image->Width(), 40);
    // Width and height follow the chosen page: page 1 is 20 × 10, and page 0 brings back 40 × 30.
    image->SetPage(1);
    EXPECT_EQ(image->Page(), 1);
    EXPECT_EQ(image->Width(), 20);
    EXPECT_EQ(image->Height(), 10);
    image->SetPage(0);
    EXPECT_EQ(image->Width(), 40);
}

TEST_F(QvImageTest, RotationRangeAndNegativeAngles)
{
    auto a = Quadrants24();
    auto b = Quadrants24();
    int calls = 0;
    // Only a gets a listener, so calls counts a's edits alone; b is rotated only for the
    // comparison.
    a->SetChangeListener([&](TQvImage *changed) {
        EXPECT_EQ(changed, a.get());
        ++calls;
    });
    // -9000 and 27000 differ by 36000, a full turn, so both give the same 30 × 40 picture, byte
    // for byte.
    a->Rotate(-9000, Qt::black);
    b->Rotate(27000, Qt::black);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a->Width(), 30);
    EXPECT_EQ(a->Height(), 40);
    EXPECT_EQ(DibBytes(a->Handle()), DibBytes(b->Handle()));

    TImgHandle before = a->Handle();
    // Exactly 36000 and -36000 are refused while -35999 below is accepted, so the allowed values
    // lie strictly inside a full turn in either direction.
    for (int angle : {36000, -36000}) {
        const auto [message, imageError] = Raised([&] { a->Rotate(angle, Qt::black); });
        EXPECT_EQ(message, "Invalid rotate value.");
        EXPECT_TRUE(imageError);
    }
    EXPECT_EQ(a->Handle(), before) << "a failed edit keeps the picture";
    EXPECT_EQ(calls, 1);
    a->Rotate(-35999, Qt::white);
    EXPECT_EQ(calls, 2);

    TQvImage empty;
    // Rotating an empty picture fails with its own message.
    EXPECT_EQ(Raised([&] { empty.Rotate(9000, Qt::black); }).first, "Unable to rotate image.");
}

TEST_F(QvImageTest, MirrorModes)
{
    // Mode 0 brings the top-right colour to the top-left corner, mode 1 the bottom-left and mode 2
    // the bottom-right; the last entry is the unflipped corner, expected for mode 7.
    const QRgb topLeftAfter[] = {kTopRight, kBottomLeft, kBottomRight, kTopLeft};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        auto image = Quadrants24();
        int calls = 0;
        image->SetChangeListener([&](TQvImage *) { ++calls; });
        image->Mirror(mode == 3 ? 7 : mode); // any other mode flips nothing
        EXPECT_EQ(DibPixel(image->DIBHeader(), 5, 5), topLeftAfter[mode]);
        // Even the mode that flips nothing calls the listener once.
        EXPECT_EQ(calls, 1);
    }
    TQvImage empty;
    EXPECT_EQ(Raised([&] { empty.Mirror(0); }).first, "Unable to mirror image.");
}

TEST_F(QvImageTest, ColourAdjustmentsAndTheirErrors)
{
    auto image = Quadrants24();
    // -255 darkens every channel to 0, while 300 is refused.
    image->Brightness(-255);
    EXPECT_EQ(DibPixel(image->DIBHeader(), 5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(Raised([&] { image->Brightness(300); }).first, "Unable to Bright/Darken image.");

    auto contrast = Quadrants24();
    contrast->Contrast(-100, 0); // red only
    EXPECT_TRUE(Near(DibPixel(contrast->DIBHeader(), 5, 5), qRgb(128, 0, 0), 1));
    // A second argument of 5 and a contrast of 101 are both refused, with the gamma message.
    EXPECT_EQ(Raised([&] { contrast->Contrast(0, 5); }).first, "Unable to Gamma Correct image.");
    EXPECT_EQ(Raised([&] { contrast->Contrast(101, 3); }).first, "Unable to Gamma Correct image.");

    // Gamma -10: invert, gamma 1.0, invert: the picture as it was.
    auto rest = Quadrants24();
    const QByteArray before = DibBytes(rest->Handle());
    rest->Gamma(-10);
    EXPECT_EQ(DibBytes(rest->Handle()), before);

    // A negative gamma brightens the inverse: dark parts get darker.
    auto grey = Load(DiskFile("grey.bmp", Encode(Picture(8, 8, [](int, int) { return qRgb(64, 64, 64); }), "BMP3",
                                                 [](Magick::Image &i) { i.type(MagickLib::TrueColorType); })));
    // 64 inverts to 191, which the gamma brightens to about 222; inverting back gives about 33,
    // within 2.
    grey->Gamma(-20);
    EXPECT_TRUE(Near(DibPixel(grey->DIBHeader(), 1, 1), qRgb(255 - 222, 255 - 222, 255 - 222), 2));

    // Out of the toolkit's range: refused, and the picture is as it was
    // (also after the inversion a negative value starts with).
    for (int value : {5, -5, 51, -51}) {
        SCOPED_TRACE(value);
        auto image2 = Quadrants24();
        const QByteArray was = DibBytes(image2->Handle());
        const auto [message, imageError] = Raised([&] { image2->Gamma(value); });
        EXPECT_EQ(message, "Unable to Gamma Correct image.");
        EXPECT_TRUE(imageError);
        // Each refused value leaves the DIB bytes exactly as they were.
        EXPECT_EQ(DibBytes(image2->Handle()), was);
    }
}

TEST_F(QvImageTest, FiltersByIndex)
{
    // Indexes 0 to 4 each apply one filter, call the listener once and keep 24 bits; 5 and -1 are
    // refused.
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        auto image = Quadrants24();
        int calls = 0;
        image->SetChangeListener([&](TQvImage *) { ++calls; });
        image->Filter(index);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(image->BitCount(), 24);
    }
    auto image = Quadrants24();
    EXPECT_EQ(Raised([&] { image->Filter(5); }).first, "Unable to Filter image.");
    EXPECT_EQ(Raised([&] { image->Filter(-1); }).first, "Unable to Filter image.");
}

TEST_F(QvImageTest, ColourDepth)
{
    auto image = Quadrants24();
    int calls = 0;
    image->SetChangeListener([&](TQvImage *) { ++calls; });
    image->SetColorDepth(2); // 24 bits already
    EXPECT_EQ(calls, 0);
    // 1 gives 8 bits, 0 gives 4 and 2 brings back 24; each of these three calls is a change, and 3
    // is refused.
    image->SetColorDepth(1);
    EXPECT_EQ(image->BitCount(), 8);
    EXPECT_EQ(calls, 1);
    image->SetColorDepth(0);
    EXPECT_EQ(image->BitCount(), 4);
    image->SetColorDepth(2);
    EXPECT_EQ(image->BitCount(), 24);
    EXPECT_EQ(calls, 3);
    // After the round trip through 8 and 4 bits, the bottom-right quadrant keeps its colour with
    // no tolerance.
    EXPECT_TRUE(Near(DibPixel(image->DIBHeader(), 35, 25), kBottomRight, 0));
    EXPECT_EQ(Raised([&] { image->SetColorDepth(3); }).first, "Unable to change bit-depth of image.");
    TQvImage empty;
    EXPECT_EQ(Raised([&] { empty.SetColorDepth(0); }).first, "Unable to change bit-depth of image.");
}

TEST_F(QvImageTest, CropRectangles)
{
    auto image = Quadrants24(40, 30);
    // A QRect made from two points includes both of them, so the first two reach x 40 or y 30, one
    // past the 40 × 30 picture; the third starts at -1, and the fourth ends left of where it
    // starts.
    for (const QRect &bad : {QRect(QPoint(0, 0), QPoint(40, 29)), QRect(QPoint(0, 0), QPoint(39, 30)),
                             QRect(QPoint(-1, 0), QPoint(5, 5)), QRect(QPoint(5, 5), QPoint(4, 5))}) {
        const auto [message, imageError] = Raised([&] { image->Crop(bad); });
        EXPECT_EQ(message, "Invalid Crop Rect.");
        EXPECT_TRUE(imageError);
    }
    // The refused crops leave the picture unchanged.
    EXPECT_EQ(image->Width(), 40);
    image->Crop(QRect(QPoint(25, 20), QPoint(25, 20))); // one pixel
    EXPECT_EQ(image->Width(), 1);
    EXPECT_EQ(image->Height(), 1);
    // (25, 20) lies in the bottom-right quadrant (x ≥ 20, y ≥ 15), so the one pixel left has that
    // quadrant's colour.
    EXPECT_EQ(DibPixel(image->DIBHeader(), 0, 0), kBottomRight);
}

TEST_F(QvImageTest, SavesByTheExtensionThroughTheRegistry)
{
    auto image = Quadrants24();
    struct TCase {
        const char *name;
        QByteArray signature;
    } cases[] = {
        {"out.JPEG", "\xFF\xD8\xFF"}, {"out.jpg", "\xFF\xD8\xFF"}, {"out.TIFF", "II*"}, {"out.tif", "II*"},
        {"out.bmp", "BM"}, {"out.gif", "GIF8"}, {"out.png", "\x89PNG"}, {"out.dcx", "\xB1\x68\xDE\x3A"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.Path() + "/pics/" + QString::fromLatin1(c.name);
        image->SaveToFile(path);
        const QByteArray file = TTestHome::ReadFile(path);
        EXPECT_TRUE(file.startsWith(c.signature));
        // Each saved file must also decode again, with its own extension as a hint.
        EXPECT_TRUE(OpenAndLoad(file, QFileInfo(path).suffix()));
    }
    // Saving over a file replaces it.
    const QString existing = DiskFile("old.png", "old content");
    // An existing file that is not a picture is overwritten by the PNG.
    image->SaveToFile(existing);
    EXPECT_TRUE(TTestHome::ReadFile(existing).startsWith("\x89PNG"));

    // An unknown extension, no extension or a missing folder each fail with an EImageError, and no
    // file is left at the path.
    for (const QString &path : {home.Path() + "/pics/out.fmf", home.Path() + "/pics/noextension",
                                home.Path() + "/no/such/folder/out.png"}) {
        SCOPED_TRACE(path.toStdString());
        const auto [message, imageError] = Raised([&] { image->SaveToFile(path); });
        EXPECT_EQ(message, "Can not save image.");
        EXPECT_TRUE(imageError);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    TQvImage empty;
    EXPECT_EQ(Raised([&] { empty.SaveToFile(home.Path() + "/pics/e.png"); }).first, "Can not save image.");
}

TEST_F(QvImageTest, OneChangeListenerAtATime)
{
    auto image = Quadrants24();
    int first = 0, second = 0;
    image->SetChangeListener([&](TQvImage *) { ++first; });
    // A second listener while one is set is refused with an EImageError, and the first stays in
    // place.
    const auto [message, imageError] = Raised([&] { image->SetChangeListener([&](TQvImage *) { ++second; }); });
    EXPECT_EQ(message, "Image already has a control.");
    EXPECT_TRUE(imageError);
    image->Mirror(0);
    EXPECT_EQ(first, 1);
    image->SetChangeListener(nullptr); // clearing is always allowed
    image->SetChangeListener(nullptr);
    // Once the listener is cleared, a new one may be set, and only it hears the next edit.
    image->SetChangeListener([&](TQvImage *) { ++second; });
    image->Mirror(0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(QvImageTest, DibBitsFollowTheColourTable)
{
    auto palette = Load(DiskFile("p8.bmp", Encode(AsPalette(Gradient(40, 30)), "BMP3")));
    const TBitmapInfoHeader *h = palette->DIBHeader();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->biBitCount, 8);
    // biClrUsed 0 stands for the full 256 entries of an 8-bit table.
    const int colors = h->biClrUsed ? int(h->biClrUsed) : 256;
    // The bits follow the 40-byte header and 4 bytes per table entry; with 256 colours they start
    // at 40 + 1024 = 1064.
    EXPECT_EQ(palette->DIBBits(), reinterpret_cast<const uchar *>(h) + 40 + 4 * colors);
    auto truecolour = Quadrants24();
    // A true-colour DIB has no colour table, so its bits start right after the header.
    EXPECT_EQ(truecolour->DIBBits(), reinterpret_cast<const uchar *>(truecolour->DIBHeader()) + 40);
    TQvImage empty;
    // An empty picture gives null for both the header and the bits.
    EXPECT_EQ(empty.DIBHeader(), nullptr);
    EXPECT_EQ(empty.DIBBits(), nullptr);
}

} // namespace
