/*
 * Checks that pictures carrying an EXIF or TIFF orientation come out upright, both in records and
 * in the viewer. RecordOrientationTest builds TQvMeta records keyed by the content's CRC and
 * length, under a meta manager created in the test home. It makes thumbnails and inspects the
 * sizes, the thumbnail pixels and the raw cache file. PictureOrientationTest loads files through
 * the native file system registry into TQvImage and paints them to a QImage to check corner
 * colours. It covers whole and reduced reads, and checks that a saved picture carries orientation
 * 1. Each fixture creates its services in SetUp and releases them in TearDown, so every test
 * starts with a fresh manager or file system.
 */
#include "pictures/MetaManager.h"
#include "pictures/QvImage.h"
#include "pictures/QvMeta.h"

#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "imagekit/DibImage.h"
#include "imagekit/ExifOrientation.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/FakeItems.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>


// Camera pictures with an EXIF orientation: the viewer's picture, the
// record's size and its thumbnail are the upright picture's, records made
// before that are made again, and a saved picture is never turned twice.
namespace {

using namespace fixtures;

// Landscape 2:1, so a quarter turn shows plainly: stored 320 × 160, upright 160 × 320.
constexpr int kW = 320, kH = 160; // stored size of the fixtures

// The upright corner colours of `want`, sampled `inset` pixels in.
void ExpectCorners(const QImage &image, const TUprightQuadrants &want, int inset)
{
    // An ASSERT in this helper returns only from the helper, so a null picture skips the corner
    // check while the calling test goes on.
    ASSERT_FALSE(image.isNull());
    // CornerMismatches reports differences as text; an empty string means every corner matched.
    EXPECT_EQ(CornerMismatches(image, want, inset), "");
}

// ------------------------------------------------------------------ records

class RecordOrientationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ImgInit must succeed before anything is decoded; the manager is created over the test
        // home's data folder, so records and their cache files live there.
        ASSERT_TRUE(ImgInit());
        CreateMetaManager(home.DataDir());
        // The fake items give MakeThumbnail an item for the JPEG cases and one for the TIFF case.
        jpg = tree.root->AddFakeFile(QStringLiteral("photo.jpg"));
        tif = tree.root->AddFakeFile(QStringLiteral("scan.tif"));
    }
    // Frees the manager so the next test gets a new one over its own home.
    void TearDown() override { FreeMetaManager(); }

    static TIntf<TQvMeta> Record(const QByteArray &content)
    {
        // The key comes from the bytes alone, so two calls with the same content make records for
        // the same cache entry; the re-made record test relies on this to read back what an
        // earlier record saved.
        const TQvMetaKey key = MetaKeyOf(content);
        return TIntf<TQvMeta>(new TQvMeta(key.Crc, key.Length));
    }
    static QString CacheFile(const QByteArray &content)
    {
        // The path of the file holding that key's record, used to read and rewrite it directly.
        const TQvMetaKey key = MetaKeyOf(content);
        return MetaManager()->CacheFilePath(key.Crc, key.Length);
    }

    TTestHome home;
    TFakeTree tree;
    TIntf<TFakeItem> jpg;
    TIntf<TFakeItem> tif;
};

TEST_F(RecordOrientationTest, ThumbnailAndSizeOfEveryJpegOrientationAreUpright)
{
    for (const TUprightQuadrants &c : kUprightQuadrants) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const QByteArray jpeg = OrientedJpeg(kW, kH, c.orientation);
        TIntf<TQvMeta> meta = Record(jpeg);
        // Fit into 40 × 40: upright 320 × 160 gives 40 × 20, while a quarter-turned picture is 160
        // × 320 upright and gives 20 × 40.
        meta->MakeThumbnail(jpg.get(), jpeg, 40, 40, isFit);
        // The record's size is the upright one, so turned orientations report the sides swapped.
        EXPECT_EQ(meta->GetWidth(), c.swapped ? kH : kW);
        EXPECT_EQ(meta->GetHeight(), c.swapped ? kW : kH);
        EXPECT_EQ(meta->GetThumbWidth(), c.swapped ? 20 : 40);
        EXPECT_EQ(meta->GetThumbHeight(), c.swapped ? 40 : 20);
        // The packed thumbnail DIB is unpacked and converted to a QImage so its corners can be
        // sampled, 2 pixels in to suit the small thumbnail.
        ExpectCorners(DibToQImage(TPackedDib::FromBytes(meta->ThumbnailDib())), c, 2);
    }
}

TEST_F(RecordOrientationTest, TiffTurnedAQuarterIsReducedUpright)
{
    // The orientation is set on the encoder here, since this picture is a TIFF rather than the
    // JPEG fixture.
    const QByteArray tiff = Encode(Quadrants(kW, kH), "TIFF", [](Magick::Image &i) {
        i.orientation(MagickLib::RightTopOrientation); // 6
    });
    // Confirms the orientation really landed in the file before testing what the reader does with
    // it.
    ASSERT_EQ(TiffOrientation(tiff), 6);
    // Decode counts are compared before and after, so only this thumbnail's reads are counted.
    const TImgDecodeCounts before = ImgDecodeCounts();
    TIntf<TQvMeta> meta = Record(tiff);
    meta->MakeThumbnail(tif.get(), tiff, 40, 40, isFit);
    EXPECT_EQ(ImgDecodeCounts().reduced, before.reduced + 1) << "read reduced, not whole";
    EXPECT_EQ(meta->GetWidth(), kH);
    EXPECT_EQ(meta->GetHeight(), kW);
    EXPECT_EQ(meta->GetThumbWidth(), 20);
    EXPECT_EQ(meta->GetThumbHeight(), 40);
    ExpectCorners(DibToQImage(TPackedDib::FromBytes(meta->ThumbnailDib())), kUprightQuadrants[5], 2);
}

TEST_F(RecordOrientationTest, RecordsMadeBeforePicturesWereTurnedAreMadeAgain)
{
    const QByteArray jpeg = OrientedJpeg(kW, kH, 6);
    {
        // The block ends the record's use before its cache file is opened and rewritten below.
        TIntf<TQvMeta> meta = Record(jpeg);
        meta->SetInfo(TKeywordSet(), QStringLiteral("Harbour"), QString(), QString());
        meta->MakeThumbnail(jpg.get(), jpeg, 40, 40, isFit);
    }
    QFile file(CacheFile(jpeg));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The file must be longer than the bytes rewritten below, which reach offset 827.
    ASSERT_GT(bytes.size(), 844);
    // A fresh record starts with the upright mark in its first four bytes, little-endian.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData()), kQvMetaUpright);

    // The same file as an older program left it: no mark, the stored size.
    qToLittleEndian<quint32>(0, bytes.data());
    // The unturned width and height go back into the stored size, as a record from before turning
    // would hold them.
    qToLittleEndian<qint32>(kW, bytes.data() + 820);
    qToLittleEndian<qint32>(kH, bytes.data() + 824);
    // Written from the start over the same length, so the rest of the record, its texts included,
    // is untouched.
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    // A new record with the same key reads the altered file.
    TIntf<TQvMeta> old = Record(jpeg);
    EXPECT_EQ(old->GetDescription(), QStringLiteral("Harbour")) << "the texts stay";
    EXPECT_EQ(old->GetWidth(), 0) << "the size is not trusted";
    EXPECT_EQ(old->GetThumbWidth(), 0) << "so the loader makes the thumbnail again";
    EXPECT_TRUE(old->NeedsThumbnail());

    // Making the thumbnail again on the old record rewrites the file; the next record then reads
    // the upright size and the kept description.
    old->MakeThumbnail(jpg.get(), jpeg, 40, 40, isFit);
    TIntf<TQvMeta> again = Record(jpeg);
    EXPECT_EQ(again->GetWidth(), kH);
    EXPECT_EQ(again->GetHeight(), kW);
    EXPECT_EQ(again->GetThumbWidth(), 20);
    EXPECT_EQ(again->GetDescription(), QStringLiteral("Harbour"));

}

// ------------------------------------------------------------------ pictures

class PictureOrientationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ImgInit());
        // Each test gets its own native file system; registry is the member used to find items in
        // it.
        TNSFileSystem::Create();
    }
    void TearDown() override { TNSFileSystem::Destroy(); }

    std::unique_ptr<TQvImage> Load(const QString &path)
    {
        auto image = std::make_unique<TQvImage>();
        // FindItem resolves a disk path to an item, which LoadFromItem reads with no wanted size.
        TIntf<IFSItem> item = registry->FindItem(path);
        image->LoadFromItem(item.get());
        return image;
    }
    static QImage Pixels(const TQvImage &image)
    {
        // Paints the picture onto a canvas of its own size, so the corner checks see what Draw
        // produces.
        QImage canvas(image.Width(), image.Height(), QImage::Format_RGB32);
        QPainter painter(&canvas);
        image.Draw(painter, canvas.rect());
        return canvas;
    }

    TTestHome home;
    TFileSystemUse registry;
};

TEST_F(PictureOrientationTest, ViewerPictureOfEveryOrientationIsUpright)
{
    for (const TUprightQuadrants &c : kUprightQuadrants) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        // Each orientation gets its own file name, so no load sees an earlier case's file.
        const QString path =
            home.WriteFile(QStringLiteral("pics/o%1.jpg").arg(c.orientation), OrientedJpeg(kW, kH, c.orientation));
        auto image = Load(path);
        EXPECT_EQ(image->Width(), c.swapped ? kH : kW);
        EXPECT_EQ(image->Height(), c.swapped ? kW : kH);
        ExpectCorners(Pixels(*image), c, 4);
    }
}

TEST_F(PictureOrientationTest, ReducedPictureIsUprightAtTheSizeItCovers)
{
    for (const TUprightQuadrants &c : kUprightQuadrants) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const QString path =
            home.WriteFile(QStringLiteral("pics/r%1.jpg").arg(c.orientation), OrientedJpeg(kW, kH, c.orientation));
        auto image = std::make_unique<TQvImage>();
        TIntf<IFSItem> item = registry->FindItem(path);
        // Fit into 30 × 30 shows 30 × 15 (15 × 30 upright when turned a
        // quarter): 1/8 of 320 × 160 covers it.
        image->LoadFromItem(item.get(), TImageWant{30, 30, isFit, 1.0});
        // The held pixels are the 1/8 read, 40 × 20 or 20 × 40 upright, while the source size
        // stays that of the whole upright picture.
        EXPECT_EQ(image->Width(), c.swapped ? kH / 8 : kW / 8);
        EXPECT_EQ(image->Height(), c.swapped ? kW / 8 : kH / 8);
        EXPECT_EQ(image->SourceWidth(), c.swapped ? kH : kW);
        EXPECT_EQ(image->SourceHeight(), c.swapped ? kW : kH);
        ExpectCorners(Pixels(*image), c, 2);
    }
}

TEST_F(PictureOrientationTest, SavedPictureIsUprightWithoutAnOrientation)
{
    // Loaded from a JPEG with orientation 6, so the held picture is already turned to 160 × 320
    // before it is saved.
    auto image = Load(home.WriteFile(QStringLiteral("pics/turned.jpg"), OrientedJpeg(kW, kH, 6)));
    for (const char *name : {"saved.jpg", "saved.tif"}) {
        SCOPED_TRACE(name);
        const QString path = home.Path() + "/pics/" + QString::fromLatin1(name);
        image->SaveToFile(path);
        const QByteArray saved = TTestHome::ReadFile(path);
        // Both the JPEG and the TIFF written carry orientation 1, so a reader applies no further
        // turn.
        EXPECT_EQ(PictureOrientation(saved, DetectImageFormat(saved)), 1);
        auto back = Load(path);
        EXPECT_EQ(back->Width(), kH) << "turned once, not twice";
        EXPECT_EQ(back->Height(), kW);
        ExpectCorners(Pixels(*back), kUprightQuadrants[5], 4);
    }
}

} // namespace
