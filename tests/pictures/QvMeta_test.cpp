/*
 * Checks the picture metadata record end to end with gtest. A content key made of a CRC-32 and a
 * length names a cache file under the data directory. Each TQvMeta reads that file when it is made
 * and writes it back on SetInfo and MakeThumbnail. The fixture starts the image library and a
 * metadata manager before every test, frees the manager afterwards, and builds a fake tree whose
 * items are passed as the owners of picture bytes. Thumbnails stay in memory only while locked,
 * and lock counts, change listeners and TQvMetaList lookups are checked both alone and with a
 * second thread running. The byte offsets in the assertions pin the persisted layout, so a format
 * change must be mirrored here.
 */
#include "filesys/FSErrors.h"
#include "pictures/QvMeta.h"

#include "filesys/NSFileStream.h"
#include "pictures/MetaManager.h"
#include "pictures/ThumbnailFilter.h"
#include "imagekit/DibImage.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/FakeItems.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/file.h>

// The metadata record: key, persisted layout, texts, keywords, thumbnails,
// listeners, rekeying, and the list that keeps one record per key.
namespace {

using namespace fixtures;

// Runs fn and returns the message of any Exception it raises, or the text <no error> when fn
// returns normally. Exceptions of other types are not caught and pass on to gtest.
QString ErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// Reads a little-endian 32-bit value of the file bytes.
qint32 I32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// A NUL-terminated text field of the file bytes.
QByteArray Text(const QByteArray &bytes, int offset)
{
    // Stops at the first NUL, so it is used only on fields known to hold one, such as files the
    // record itself wrote.
    return QByteArray(bytes.constData() + offset);
}

// Each test gets its own home directory, a fresh manager and two fake file items, pic.jpg and
// pic.bmp.
class QvMetaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // MakeThumbnail decodes through the image library, and CacheFile asks the manager for
        // paths, so both must exist before a test body runs.
        ASSERT_TRUE(ImgInit());
        CreateMetaManager(home.DataDir());
        jpg = tree.root->AddFakeFile(QStringLiteral("pic.jpg"));
        bmp = tree.root->AddFakeFile(QStringLiteral("pic.bmp"));
    }
    void TearDown() override { FreeMetaManager(); }

    // Goes through the live manager, so it works only between SetUp and TearDown, or after a
    // manager is created again.
    QString CacheFile(qint32 crc, qint32 length) const { return MetaManager()->CacheFilePath(crc, length); }
    QByteArray CacheBytes(qint32 crc, qint32 length) const { return TTestHome::ReadFile(CacheFile(crc, length)); }
    // Replaces the cache file whole, letting a test plant a damaged or foreign record before a
    // record reads it.
    void WriteCache(qint32 crc, qint32 length, const QByteArray &bytes) const
    {
        QFile f(CacheFile(crc, length));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Uses the two-argument constructor, whose records read and write the cache file under Data/
    // in the home data directory, as the name test shows.
    static TIntf<TQvMeta> Record(qint32 crc, qint32 length) { return TIntf<TQvMeta>(new TQvMeta(crc, length)); }

    static QByteArray Bmp24(int w, int h, const std::function<QRgb(int, int)> &colour)
    {
        // BMP3 with the true-colour type gives a 24-bit picture, so a reduction of it takes the
        // 24-bit box-filter path.
        return Encode(Picture(w, h, colour), "BMP3", [](Magick::Image &i) { i.type(MagickLib::TrueColorType); });
    }

    TTestHome home;
    // jpg and bmp are handed to MakeThumbnail as the item that owns the picture bytes.
    TFakeTree tree;
    TIntf<TFakeItem> jpg;
    TIntf<TFakeItem> bmp;
};

} // namespace

// ------------------------------------------------------------------ key

TEST_F(QvMetaTest, KeyIsTheCrc32AndLengthOfTheWholeContent)
{
    const QByteArray check("123456789"); // the CRC-32 check value is CBF43926
    const TQvMetaKey key = MetaKeyOf(check);
    EXPECT_EQ(quint32(key.Crc), 0xCBF43926u);
    EXPECT_EQ(key.Length, 9);

    // The stream form reads from the start, whatever its position, and in
    // blocks (3 MB spans several).
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // A linear congruential step fills the buffer with varied bytes, taking the top byte of each
    // state, so equal keys cannot come from repeated patterns across block borders.
    quint32 x = 1;
    for (char &c : big) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    const QString path = home.WriteFile(QStringLiteral("big.bin"), big);
    TNSFileStream stream(path, smRead);
    // Starting the stream at 12345 shows that MetaKeyOf rewinds and hashes the whole content
    // rather than reading from the current position.
    stream.SetPosition(12345);
    const TQvMetaKey streamed = MetaKeyOf(stream);
    EXPECT_EQ(streamed, MetaKeyOf(big));
    EXPECT_EQ(streamed.Length, big.size());

    // No bytes give CRC 0 and length 0, since the CRC-32 of empty input is zero.
    EXPECT_EQ(MetaKeyOf(QByteArray()), (TQvMetaKey{0, 0}));
}

TEST_F(QvMetaTest, CacheFileNamesAreEightUpperHexDigitsHyphenLength)
{
    // The expected name is the CRC's unsigned value as eight uppercase hex digits, a hyphen, then
    // the length in signed decimal, so a length of -2 yields two hyphens in a row.
    const struct {
        qint32 crc, length;
        const char *name;
    } cases[] = {
        {0x0000ABCD, 1000, "0000ABCD-1000.TCC"},
        {qint32(0xFFFFFFFF), 5, "FFFFFFFF-5.TCC"},
        {qint32(0x80000000), 2147483647, "80000000-2147483647.TCC"},
        {0x7FFFFFFF, 0, "7FFFFFFF-0.TCC"},
        {0x00000001, -2, "00000001--2.TCC"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CacheFileName(c.crc, c.length), QLatin1String(c.name));

    // A record of CRC -1, length 5 writes exactly that file in Data/.
    TIntf<TQvMeta> meta = Record(-1, 5);
    // The SetInfo call is what writes the file; merely making a record creates none, as the next
    // test checks.
    meta->SetInfo({}, QStringLiteral("x"), {}, {});
    EXPECT_TRUE(QFile::exists(home.DataDir() + QStringLiteral("/Data/FFFFFFFF-5.TCC")));
}

// ------------------------------------------------------------------ persisted record

TEST_F(QvMetaTest, RecordBytesSitAtTheirOffsetsLittleEndianWithNulTerminatedTexts)
{
    // A 40 × 30 picture fitted into 20 × 20 scales by 20 / 40, giving a 20 × 15 thumbnail.
    const QByteArray picture = Bmp24(40, 30, [](int x, int y) { return qRgb(x * 6, y * 8, 90); });
    const TQvMetaKey key = MetaKeyOf(picture);
    TIntf<TQvMeta> meta = Record(key.Crc, key.Length);
    TKeywordSet keywords;
    // Keywords 0, 33 and 255 hit the first bit, a bit inside a middle word and the very last bit
    // of the eight 32-bit words held at offsets 4 to 35.
    keywords.Set(0);
    keywords.Set(33);
    keywords.Set(255);
    meta->SetInfo(keywords, QStringLiteral("Beach"), QStringLiteral("Trips"), QStringLiteral("Summer 2019"));
    meta->MakeThumbnail(bmp.get(), picture, 20, 20, isFit);

    // Layout traced by the offsets below: a word at 0, keyword words at 4 to 35, three 261-byte
    // text fields at 36, 297 and 558, one byte at 819, six 32-bit values at 820 to 843, then the
    // DIB at 844.
    const QByteArray file = CacheBytes(key.Crc, key.Length);
    ASSERT_GT(file.size(), 844);
    EXPECT_EQ(I32(file, 0), qint32(kQvMetaUpright)); // the size and thumbnail are upright
    EXPECT_EQ(quint32(I32(file, 4)), 0x00000001u);  // keyword 0
    EXPECT_EQ(quint32(I32(file, 8)), 0x00000002u);  // keyword 33: bit 1 of word 1
    // Keyword 255 lies in word 255 / 32 = 7, which is at offset 4 + 7 × 4 = 32, and uses bit 255 %
    // 32 = 31.
    EXPECT_EQ(quint32(I32(file, 32)), 0x80000000u); // keyword 255
    EXPECT_EQ(Text(file, 36), "Beach");
    EXPECT_EQ(Text(file, 297), "Trips");
    EXPECT_EQ(Text(file, 558), "Summer 2019");
    EXPECT_EQ(file.at(819), '\0');
    EXPECT_EQ(I32(file, 820), 40);
    EXPECT_EQ(I32(file, 824), 30);
    EXPECT_EQ(I32(file, 828), 24);
    EXPECT_EQ(I32(file, 832), 1);
    EXPECT_EQ(I32(file, 836), 20);
    EXPECT_EQ(I32(file, 840), 15);
    // Then the thumbnail as a packed DIB: header, rows of 20 × 3 = 60 bytes.
    EXPECT_EQ(I32(file, 844), 40);
    EXPECT_EQ(I32(file, 848), 20);
    EXPECT_EQ(I32(file, 852), 15);
    // 844 record bytes + 40 header bytes + 15 rows × 60 bytes = 1784. 60 is already a multiple of
    // four, so the rows carry no padding.
    EXPECT_EQ(file.size(), 844 + 40 + 15 * 60);

    // A record made later reads all of it back.
    meta.reset();
    TIntf<TQvMeta> again = Record(key.Crc, key.Length);
    EXPECT_EQ(again->GetKeywords(), keywords);
    EXPECT_EQ(again->GetDescription(), QStringLiteral("Beach"));
    EXPECT_EQ(again->GetCollection(), QStringLiteral("Trips"));
    EXPECT_EQ(again->GetCollectionName(), QStringLiteral("Summer 2019"));
    EXPECT_EQ(again->GetWidth(), 40);
    EXPECT_EQ(again->GetHeight(), 30);
    EXPECT_EQ(again->GetBitCount(), 24);
    EXPECT_EQ(again->GetPageCount(), 1);
    EXPECT_EQ(again->GetThumbWidth(), 20);
    EXPECT_EQ(again->GetThumbHeight(), 15);
    EXPECT_FALSE(again->HasThumbnail()); // only read when locked
}

TEST_F(QvMetaTest, MissingFileAndShortFileBothGiveAZeroRecord)
{
    // No cache file exists for this key, so every field reads as zero or empty.
    TIntf<TQvMeta> none = Record(0x1234, 77);
    EXPECT_EQ(none->GetKeywords(), TKeywordSet{});
    EXPECT_EQ(none->GetDescription(), QString());
    EXPECT_EQ(none->GetWidth(), 0);
    EXPECT_FALSE(QFile::exists(CacheFile(0x1234, 77))) << "reading makes no file";

    // 40 bytes: the reserved word, the keywords and 4 bytes of description.
    QByteArray shortFile(40, '\0');
    qToLittleEndian<quint32>(0x10, shortFile.data() + 4); // keyword 4
    std::memcpy(shortFile.data() + 36, "Dune", 4);
    // 40 bytes fall far short of the 844-byte fixed part, so the record keeps nothing, not even
    // the keyword and text it could have parsed.
    WriteCache(0x5678, 99, shortFile);
    TIntf<TQvMeta> part = Record(0x5678, 99);
    EXPECT_EQ(part->GetKeywords(), TKeywordSet{}) << "nothing of a record cut short is kept";
    EXPECT_EQ(part->GetDescription(), QString());
    EXPECT_EQ(part->GetWidth(), 0);
    EXPECT_EQ(part->ReadFailure(), QString()) << "damage is not a read failure";
}

TEST_F(QvMetaTest, KeywordThirtyThreeIsBitOneOfTheSecondWord)
{
    TKeywordSet set;
    set.Set(33);
    // 33 / 32 = 1 picks word 1 and 33 % 32 = 1 picks bit 1, so that word holds 2.
    EXPECT_EQ(set.words[1], 2u);
    TIntf<TQvMeta> meta = Record(33, 33);
    meta->SetInfo(set, {}, {}, {});
    const QByteArray file = CacheBytes(33, 33);
    // Word 1 sits at file offset 8; in little-endian its low byte is index 4 of the 32-byte
    // keyword slice taken from offset 4.
    QByteArray words(32, '\0');
    words[4] = '\x02';
    EXPECT_EQ(file.mid(4, 32), words);
}

// ------------------------------------------------------------------ texts

TEST_F(QvMetaTest, TextsAreLimitedBy259BytesOfUtf8CheckedInOrderBeforeAnythingIsStored)
{
    // Known values are stored first, so each rejected case can show that nothing changed.
    TIntf<TQvMeta> meta = Record(1, 1);
    TKeywordSet before;
    before.Set(7);
    meta->SetInfo(before, QStringLiteral("kept"), QStringLiteral("c"), QStringLiteral("n"));

    // The limit counts UTF-8 bytes, not characters. é takes two bytes and € three, so 256 a's plus
    // € make 259 bytes and are accepted, while 257 a's plus € make 260 and are rejected.
    const QString a259(259, QLatin1Char('a'));
    const QString a260(260, QLatin1Char('a'));
    const QString e129 = QString(129, QChar(0x00E9)); // 258 bytes
    const QString e130 = QString(130, QChar(0x00E9)); // 260 bytes in 130 characters
    const QString euroEdge = QString(256, QLatin1Char('a')) + QChar(0x20AC);   // 259 bytes
    const QString euroOver = QString(257, QLatin1Char('a')) + QChar(0x20AC);   // 260 bytes
    // When several texts are too long, only the first one in the order description, collection,
    // collection name is reported, as the fifth and sixth cases show.
    const struct {
        QString description, collection, collectionName;
        const char *error; // nullptr: accepted
    } cases[] = {
        {a259, a259, a259, nullptr},
        {a260, {}, {}, "Description to long."},
        {{}, a260, {}, "Collection to long."},
        {{}, {}, a260, "CollectionName to long."},
        {a260, a260, a260, "Description to long."},
        {{}, a260, a260, "Collection to long."},
        {e129, {}, {}, nullptr},
        {e130, {}, {}, "Description to long."},
        {euroEdge, {}, {}, nullptr},
        {{}, euroOver, {}, "Collection to long."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error ? c.error : "accepted");
        TKeywordSet next;
        // Keyword 99 marks each attempt. An accepted call shows it in the reread file, and a
        // rejected one leaves the keywords at before.
        next.Set(99);
        const QString error = ErrorOf([&] { meta->SetInfo(next, c.description, c.collection, c.collectionName); });
        if (c.error) {
            EXPECT_EQ(error, QLatin1String(c.error));
            EXPECT_EQ(meta->GetKeywords(), before) << "nothing stored";
            EXPECT_EQ(meta->GetDescription(), QStringLiteral("kept"));
        } else {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            // Accepted texts come back whole from a fresh read of the file.
            TIntf<TQvMeta> reread = Record(1, 1);
            EXPECT_EQ(reread->GetDescription(), c.description);
            EXPECT_EQ(reread->GetCollection(), c.collection);
            EXPECT_EQ(reread->GetCollectionName(), c.collectionName);
            EXPECT_TRUE(reread->GetKeywords().Has(99));
            // Restoring the starting values lets every later rejected case compare against the
            // same state.
            meta->SetInfo(before, QStringLiteral("kept"), QStringLiteral("c"), QStringLiteral("n"));
        }
    }
}

TEST_F(QvMetaTest, SetInfoTellsListenersTextMostRecentFirstAndAThrowingListenerStopsNoOne)
{
    TIntf<TQvMeta> meta = Record(2, 2);
    QStringList heard;
    int a = 0, b = 0, c = 0;
    // Listeners are keyed by an address; the ints a, b and c serve only as distinct owner keys.
    meta->AddChangeListener(&a, [&](int change) { heard << QStringLiteral("a%1").arg(change); });
    meta->AddChangeListener(&b, [&](int change) {
        heard << QStringLiteral("b%1").arg(change);
        throw Exception(QStringLiteral("listener trouble"));
    });
    meta->AddChangeListener(&c, [&](int change) { heard << QStringLiteral("c%1").arg(change); });
    // Hearing c, b, a is the reverse of the order added. b throws after recording itself, yet a
    // still runs and SetInfo raises nothing out of the test.
    meta->SetInfo({}, QStringLiteral("x"), {}, {});
    EXPECT_EQ(heard, (QStringList{"c1", "b1", "a1"}));

    // Added again, a listener is the most recent; removed, it hears nothing.
    heard.clear();
    // Adding again under an owner already present replaces its callback and makes it the most
    // recent, so A is heard before c.
    meta->AddChangeListener(&a, [&](int change) { heard << QStringLiteral("A%1").arg(change); });
    meta->RemoveChangeListener(&b);
    meta->SetInfo({}, QStringLiteral("y"), {}, {});
    EXPECT_EQ(heard, (QStringList{"A1", "c1"}));
}

TEST_F(QvMetaTest, TwoByteIdenticalFilesShareOneRecordThroughTheList)
{
    const QByteArray content = Bmp24(8, 8, [](int, int) { return qRgb(1, 2, 3); });
    TIntf<TFakeItem> one = tree.root->AddFakeFolder(QStringLiteral("one"))->AddFakeFile(QStringLiteral("x.bmp"));
    TIntf<TFakeItem> two = tree.root->AddFakeFolder(QStringLiteral("two"))->AddFakeFile(QStringLiteral("y.bmp"));
    TQvMetaList list(100, 100);

    // What the metadata loader does for each item.
    auto attach = [&](IFSItem *item) {
        // Both items hold the same bytes and so get the same key. The second call finds the record
        // the first call inserted and makes none.
        const TQvMetaKey key = MetaKeyOf(content);
        TIntf<IQvMeta> meta = list.Find(key.Crc, key.Length);
        if (!meta) {
            // A record made for an item gets the store that MetaStoreForItem picks for that item,
            // unlike the fixture's Record.
            TIntf<TQvMeta> made(new TQvMeta(MetaStoreForItem(item), key.Crc, key.Length));
            list.Insert(made.get());
            meta = TIntf<IQvMeta>(made.get());
        }
        item->SetMeta(meta);
    };
    attach(one.get());
    attach(two.get());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(one->GetMeta(), two->GetMeta());

    int told = 0;
    // told counts only the feMetaTextChanged events reaching the second item, so a change made
    // through one item is shown to reach the listeners of the other item that shares the record.
    two->AddListener(&told, [&](quint8 event, IFSItem *) { told += event == feMetaTextChanged; });
    one->GetMeta()->SetInfo({}, QStringLiteral("Both of us"), {}, {});
    EXPECT_EQ(two->GetMeta()->GetDescription(), QStringLiteral("Both of us"));
    EXPECT_EQ(told, 1);
    two->RemoveListener(&told);
}

// ------------------------------------------------------------------ thumbnails

TEST(ThumbnailFilter, EachDestinationPixelIsTheTruncatedMeanOfItsBlock)
{
    // 5 × 4 to 2 × 3: columns {0,1,2} {3,4}; stored rows {0,1} {2} {3}.
    TPackedDib src = TPackedDib::Create(5, 4, 24);
    ASSERT_FALSE(src.IsNull());
    // Blue varies along both axes, green only across and red only down, so each channel checks one
    // direction of the block split.
    for (int j = 0; j < 4; ++j) { // stored row j (bottom-up)
        uchar *row = src.Bits() + j * src.Stride();
        for (int i = 0; i < 5; ++i) {
            row[i * 3 + 0] = uchar(i + 10 * j);  // blue
            row[i * 3 + 1] = uchar(7 * i + 3);   // green
            row[i * 3 + 2] = uchar(250 - 13 * j); // red
        }
    }
    // The 5 columns split 3 + 2 and the 4 rows 2 + 1 + 1. Blue in the first block is
    // (0+1+2+10+11+12) / 6 = 6, and in the second (3+4+13+14) / 4 = 8.5, truncated to 8.
    const TPackedDib out = BoxFilterDib(src, 2, 3);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out.Width(), 2);
    EXPECT_EQ(out.Height(), 3);
    EXPECT_EQ(out.BitCount(), 24);
    // Two 24-bit pixels take 6 bytes, padded to 8 per row, so the three rows make 24 bytes of
    // image after the 40-byte header.
    EXPECT_EQ(out.Header()->biSizeImage, 3u * 8u);
    EXPECT_EQ(out.Bytes().size(), 40 + 3 * 8);
    // {blue, green, red} per stored row and column, worked out by hand.
    const int expected[3][2][3] = {
        {{6, 10, 243}, {8, 27, 243}},
        {{21, 10, 224}, {23, 27, 224}},
        {{31, 10, 211}, {33, 27, 211}},
    };
    for (int j = 0; j < 3; ++j) {
        const uchar *row = out.Bits() + j * out.Stride();
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(row[i * 3 + c], expected[j][i][c]) << "row " << j << " column " << i << " byte " << c;
        // The two bytes after each row's six pixel bytes are padding and must be zero.
        EXPECT_EQ(row[6], 0);
        EXPECT_EQ(row[7], 0);
    }

    // Only reductions in both directions of 24-bit pictures.
    EXPECT_TRUE(BoxFilterDib(src, 5, 3).IsNull());
    EXPECT_TRUE(BoxFilterDib(src, 2, 4).IsNull());
    EXPECT_TRUE(BoxFilterDib(src, 0, 2).IsNull());
    EXPECT_TRUE(BoxFilterDib(TPackedDib::Create(5, 4, 8, 256), 2, 2).IsNull());
}

TEST_F(QvMetaTest, LargeTrueColourJpegGivesAFittedThumbnailWithTheFullSizeRecorded)
{
    // Fitting 2000 × 1500 into 100 × 100 keeps the ratio and gives 100 × 75; isFill covers the
    // whole area at 100 × 100.
    const QByteArray jpeg = Encode(Quadrants(2000, 1500), "JPEG");
    const TQvMetaKey key = MetaKeyOf(jpeg);
    struct TCase {
        TImageStretch style;
        int w, h;
    } cases[] = {{isFit, 100, 75}, {isFill, 100, 100}};
    for (const TCase &c : cases) {
        TIntf<TQvMeta> meta = Record(key.Crc, key.Length);
        int thumbs = 0;
        meta->AddChangeListener(&thumbs, [&](int change) { thumbs += change == mcThumbnail; });
        meta->MakeThumbnail(jpg.get(), jpeg, 100, 100, c.style);
        EXPECT_EQ(meta->GetWidth(), 2000) << "the full size, not the reduced decode";
        EXPECT_EQ(meta->GetHeight(), 1500);
        EXPECT_EQ(meta->GetBitCount(), 24);
        EXPECT_EQ(meta->GetPageCount(), 1);
        EXPECT_EQ(meta->GetThumbWidth(), c.w);
        EXPECT_EQ(meta->GetThumbHeight(), c.h);
        EXPECT_TRUE(meta->HasThumbnail());
        // MakeThumbnail leaves the new thumbnail locked, so a caller must unlock it to free the
        // pixels, as the lock test does.
        EXPECT_EQ(meta->UseCount(), 1) << "left locked once";
        EXPECT_EQ(thumbs, 1);

        // Upright and in its colours: the quadrants are where they belong.
        const TPackedDib dib = TPackedDib::FromBytes(meta->ThumbnailDib());
        ASSERT_FALSE(dib.IsNull());
        const QImage image = DibToQImage(dib);
        // Each sample is three pixels in from a corner, away from the blurred quadrant borders,
        // and the tolerance of 12 allows for JPEG loss and filtering.
        const QRgb corners[] = {image.pixel(2, 2), image.pixel(c.w - 3, 2), image.pixel(2, c.h - 3),
                                image.pixel(c.w - 3, c.h - 3)};
        const QRgb want[] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(qRed(corners[k]), qRed(want[k]), 12) << k;
            EXPECT_NEAR(qGreen(corners[k]), qGreen(want[k]), 12) << k;
            EXPECT_NEAR(qBlue(corners[k]), qBlue(want[k]), 12) << k;
        }
        meta->RemoveChangeListener(&thumbs);
    }
}

TEST_F(QvMetaTest, TrueColourReductionsUseTheBoxFilterAndEverythingElseTheToolkit)
{
    // 9 × 9 into 3 × 3: blocks of 3 × 3 pixels. Blue grows with x², which a
    // resampler reaching over block edges would not average to these values.
    const QByteArray picture = Bmp24(9, 9, [](int x, int y) { return qRgb(20 * y, 100, 3 * x * x); });
    TIntf<TQvMeta> meta = Record(9, 9);
    meta->MakeThumbnail(bmp.get(), picture, 3, 3, isFit);
    const TPackedDib dib = TPackedDib::FromBytes(meta->ThumbnailDib());
    ASSERT_FALSE(dib.IsNull());
    ASSERT_EQ(dib.Width(), 3);
    ASSERT_EQ(dib.Height(), 3);
    // The means of each 3-pixel block by integer division: blue from 3·x² gives 5, 50 and 149, and
    // red from 20·y gives 20, 80 and 140.
    const int blue[3] = {(0 + 3 + 12) / 3, (27 + 48 + 75) / 3, (108 + 147 + 192) / 3};
    const int red[3] = {(0 + 20 + 40) / 3, (60 + 80 + 100) / 3, (120 + 140 + 160) / 3};
    for (int y = 0; y < 3; ++y) {
        const uchar *row = dib.Row(y);
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(row[x * 3 + 0], blue[x]) << x << "," << y;
            EXPECT_EQ(row[x * 3 + 1], 100);
            EXPECT_EQ(row[x * 3 + 2], red[y]) << x << "," << y;
        }
    }

    // 80 × 60 in 100 × 100: an enlarged copy by the toolkit.
    const QByteArray small = Encode(Quadrants(80, 60), "JPEG");
    TIntf<TQvMeta> enlarged = Record(80, 60);
    enlarged->MakeThumbnail(jpg.get(), small, 100, 100, isFit);
    EXPECT_EQ(enlarged->GetThumbWidth(), 100);
    // Fitting scales 80 × 60 by 100 / 80, giving a height of 75, while the recorded picture size
    // stays 80 wide.
    EXPECT_EQ(enlarged->GetThumbHeight(), 75);
    EXPECT_EQ(enlarged->GetWidth(), 80);
    const QImage big = DibToQImage(TPackedDib::FromBytes(enlarged->ThumbnailDib()));
    EXPECT_NEAR(qRed(big.pixel(5, 5)), 255, 12);
    EXPECT_NEAR(qBlue(big.pixel(5, 70)), 255, 12);

    // A palette picture reduced: the toolkit too, colours kept.
    const QByteArray gif = Encode(AsPalette(Quadrants(60, 40)), "GIF");
    TIntf<IFSItem> gifItem(tree.root->AddFakeFile(QStringLiteral("q.gif")).get());
    TIntf<TQvMeta> paletted = Record(60, 40);
    // 60 × 40 fitted into 30 × 30 gives 30 × 20, and the recorded bit count is that of the palette
    // picture, not 24.
    paletted->MakeThumbnail(gifItem.get(), gif, 30, 30, isFit);
    EXPECT_EQ(paletted->GetThumbWidth(), 30);
    EXPECT_EQ(paletted->GetThumbHeight(), 20);
    EXPECT_EQ(paletted->GetBitCount(), 4) << "four colours";
    const QImage p = DibToQImage(TPackedDib::FromBytes(paletted->ThumbnailDib()));
    EXPECT_EQ(p.pixel(1, 1) & 0xffffff, kTopLeft & 0xffffff);

    // A picture far wider than high still gets a one-line thumbnail.
    TIntf<TQvMeta> strip = Record(500, 1);
    // 500 × 2 scaled to a width of 100 gives a height of 0.4, which is raised to one line rather
    // than zero.
    strip->MakeThumbnail(bmp.get(), Bmp24(500, 2, [](int, int) { return qRgb(9, 9, 9); }), 100, 100, isFit);
    EXPECT_EQ(strip->GetThumbWidth(), 100);
    EXPECT_EQ(strip->GetThumbHeight(), 1);
}

TEST_F(QvMetaTest, ThumbnailFailuresRaiseTheirTextsAndMarkTheRecord)
{
    const QByteArray picture = Bmp24(20, 20, [](int, int) { return qRgb(5, 5, 5); });
    TIntf<TQvMeta> style = Record(3, 3);
    // Each of these four styles is rejected before any decoding or storing, so the record is not
    // marked failed and still needs a thumbnail.
    for (TImageStretch s : {isCustom, isNone, isEnlarge, isShrink}) {
        EXPECT_EQ(ErrorOf([&] { style->MakeThumbnail(bmp.get(), picture, 10, 10, s); }),
                  QStringLiteral("Invalid stretch option"));
    }
    EXPECT_FALSE(style->ThumbnailFailed()) << "nothing changed";
    EXPECT_TRUE(style->NeedsThumbnail());

    TIntf<TQvMeta> garbage = Record(4, 4);
    // Bytes that cannot be decoded mark the record as failed, and that mark also stops it from
    // asking for a thumbnail again.
    EXPECT_EQ(ErrorOf([&] { garbage->MakeThumbnail(bmp.get(), QByteArray("not a picture at all"), 10, 10, isFit); }),
              QStringLiteral("Unable to open image for thumbnail creation"));
    EXPECT_TRUE(garbage->ThumbnailFailed());
    EXPECT_FALSE(garbage->NeedsThumbnail());
    EXPECT_FALSE(garbage->HasThumbnail());

    // A JPEG that breaks off after its header cannot be decoded either.
    const QByteArray jpeg = Encode(Quadrants(64, 64), "JPEG");
    TIntf<TQvMeta> broken = Record(5, 5);
    // Keeping only the first third leaves the JPEG header but drops most of the scan data.
    EXPECT_EQ(ErrorOf([&] { broken->MakeThumbnail(jpg.get(), jpeg.left(jpeg.size() / 3), 10, 10, isFit); }),
              QStringLiteral("Unable to open image for thumbnail creation"));
    EXPECT_TRUE(broken->ThumbnailFailed());
}

TEST_F(QvMetaTest, LockReadsTheThumbnailBackAndTheLastUnlockFreesIt)
{
    const QByteArray picture = Bmp24(40, 20, [](int x, int) { return qRgb(x * 5, 50, 60); });
    const TQvMetaKey key = MetaKeyOf(picture);
    TIntf<TQvMeta> meta = Record(key.Crc, key.Length);
    QList<int> heard;
    meta->AddChangeListener(&heard, [&](int change) { heard << change; });
    // Making the thumbnail locks it once and notifies mcThumbnail once.
    meta->MakeThumbnail(bmp.get(), picture, 20, 20, isFit);
    const QByteArray made = meta->ThumbnailDib();
    ASSERT_FALSE(made.isEmpty());

    // This single unlock brings the count to zero, which frees the pixels and notifies again,
    // giving the two mcThumbnail entries.
    meta->UnlockThumbnail();
    EXPECT_FALSE(meta->HasThumbnail());
    EXPECT_TRUE(meta->NeedsThumbnail());
    EXPECT_EQ(meta->GetThumbWidth(), 20) << "the size stays: the file holds it";
    EXPECT_EQ(heard, (QList<int>{mcThumbnail, mcThumbnail}));

    // The first lock reads the DIB back from the cache file and notifies; the second only raises
    // the count.
    meta->LockThumbnail();
    meta->LockThumbnail();
    EXPECT_EQ(meta->UseCount(), 2);
    EXPECT_EQ(meta->ThumbnailDib(), made);
    EXPECT_EQ(heard.size(), 3) << "told once, when it appeared";
    meta->UnlockThumbnail();
    EXPECT_TRUE(meta->HasThumbnail());
    meta->UnlockThumbnail();
    EXPECT_FALSE(meta->HasThumbnail());
    meta->UnlockThumbnail(); // one too many stays at zero
    EXPECT_EQ(meta->UseCount(), 0);

    // Drawing needs a thumbnail in memory.
    QImage canvas(40, 20, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        // Without a locked thumbnail, DrawThumbnail draws nothing and returns false.
        EXPECT_FALSE(meta->DrawThumbnail(painter, QRect(0, 0, 40, 20)));
        meta->LockThumbnail();
        EXPECT_TRUE(meta->DrawThumbnail(painter, QRect(0, 0, 40, 20)));
    }
    // The 20 × 10 thumbnail is stretched over the 40 × 20 canvas, so canvas x = 38 shows picture x
    // near 38, whose red is 5 × 38 = 190. Green was 50 everywhere.
    EXPECT_NEAR(qRed(canvas.pixel(38, 10)), 190, 12);
    EXPECT_EQ(qGreen(canvas.pixel(20, 10)), 50);
    meta->RemoveChangeListener(&heard);

    // With no file at all, Lock raises the open error.
    TIntf<TQvMeta> none = Record(0x0BAD, 1);
    // This key never had a cache file, so there is nothing to read, and the failed lock leaves the
    // count at zero.
    EXPECT_THROW(none->LockThumbnail(), EFOpenError);
    EXPECT_EQ(none->UseCount(), 0);
}

TEST_F(QvMetaTest, DamagedCacheFilesGiveNoThumbnailAndNoCrash)
{
    // A record of a 10 × 10 picture with a 10 × 10 thumbnail, followed by `dib`.
    auto fileWith = [](const QByteArray &dib) {
        // The fixed part claims a 10 × 10, 24-bit, one-page picture with a 10 × 10 thumbnail, so
        // the cases differ only in the DIB that follows.
        QByteArray record(844, '\0');
        qToLittleEndian<quint32>(kQvMetaUpright, record.data());
        qToLittleEndian<qint32>(10, record.data() + 820);
        qToLittleEndian<qint32>(10, record.data() + 824);
        qToLittleEndian<qint32>(24, record.data() + 828);
        qToLittleEndian<qint32>(1, record.data() + 832);
        qToLittleEndian<qint32>(10, record.data() + 836);
        qToLittleEndian<qint32>(10, record.data() + 840);
        return record + dib;
    };
    auto header = [](qint32 w, qint32 h, quint16 bits, quint32 clrUsed = 0, quint32 size = 40,
                     quint32 compression = 0) {
        // Builds a bitmap info header whose size, compression and colour count can be set to
        // values that disagree with the bytes after it.
        TBitmapInfoHeader hd{};
        hd.biSize = size;
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biPlanes = 1;
        hd.biBitCount = bits;
        hd.biCompression = compression;
        hd.biClrUsed = clrUsed;
        return QByteArray(reinterpret_cast<const char *>(&hd), sizeof hd);
    };
    // Ten 24-bit pixels take 30 bytes, padded to 32, so ten rows make 320 bytes.
    const QByteArray rows24(10 * 32, '\x40');
    const struct {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"only the record", fileWith({})},
        {"a few stray bytes", fileWith("junk")},
        {"half a header", fileWith(header(10, 10, 24).left(20))},
        {"rows cut short", fileWith(header(10, 10, 24) + rows24.left(100))},
        {"huge width", fileWith(header(2000000000, 10, 24) + rows24)},
        {"huge height", fileWith(header(10, 2000000000, 24) + rows24)},
        {"negative width", fileWith(header(-10, 10, 24) + rows24)},
        {"top-down rows", fileWith(header(10, -10, 24) + rows24)},
        {"zero size", fileWith(header(0, 0, 24) + rows24)},
        {"header size lies", fileWith(header(10, 10, 24, 0, 12) + rows24)},
        {"header size huge", fileWith(header(10, 10, 24, 0, 0x7fffffff) + rows24)},
        {"16 bits", fileWith(header(10, 10, 16) + rows24)},
        {"compressed", fileWith(header(10, 10, 8, 0, 40, 1) + rows24)},
        {"colour table count too big", fileWith(header(10, 10, 8, 1000) + QByteArray(5000, '\0'))},
        {"colour table cut short", fileWith(header(10, 10, 8, 256) + QByteArray(600, '\0'))},
    };
    // For every malformed tail, the record must report a thumbnail size of zero from the start,
    // and LockThumbnail must return quietly with no thumbnail.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteCache(0x0DA4A6ED, 1, c.file);
        TIntf<TQvMeta> meta = Record(0x0DA4A6ED, 1);
        EXPECT_EQ(meta->GetThumbWidth(), 0) << "a thumbnail the file does not hold is damage from the start";
        EXPECT_NO_THROW(meta->LockThumbnail());
        EXPECT_FALSE(meta->HasThumbnail());
        EXPECT_EQ(meta->GetThumbWidth(), 0) << "forgotten, so that the next pass makes one";
        EXPECT_EQ(meta->GetThumbHeight(), 0);
        meta->UnlockThumbnail();
    }

    // The same file with a sound thumbnail reads, and a longer tail left from
    // an earlier, bigger thumbnail does no harm.
    WriteCache(0x0DA4A6ED, 1, fileWith(header(10, 10, 24) + rows24 + QByteArray(500, '\x7f')));
    // The 500 trailing bytes are ignored: ThumbnailDib holds just the 40-byte header and 10 rows
    // of 32 bytes, 360 bytes in all.
    TIntf<TQvMeta> sound = Record(0x0DA4A6ED, 1);
    EXPECT_EQ(sound->GetThumbWidth(), 10);
    sound->LockThumbnail();
    EXPECT_TRUE(sound->HasThumbnail());
    EXPECT_EQ(sound->ThumbnailDib().size(), 40 + 10 * 32);

    // Texts that fill their fields without a NUL are damage: none is shown.
    QByteArray record(844, '\0');
    // Each 261-byte field is filled to its end, leaving no terminator inside it.
    std::memset(record.data() + 36, 'D', 261);
    std::memset(record.data() + 297, 'C', 261);
    std::memset(record.data() + 558, 'N', 261);
    WriteCache(0x7E47, 2, record);
    TIntf<TQvMeta> texts = Record(0x7E47, 2);
    EXPECT_EQ(texts->GetDescription(), QString());
    EXPECT_EQ(texts->GetCollection(), QString());
    EXPECT_EQ(texts->GetCollectionName(), QString());
    // Writing a new text replaces the whole field, so SetInfo mends a record damaged this way.
    texts->SetInfo({}, QStringLiteral("mended"), {}, {});
    EXPECT_EQ(Text(CacheBytes(0x7E47, 2), 36), "mended");
}

TEST_F(QvMetaTest, ReadingTextsAgainTakesASoundFileAndNothingOfADamagedOne)
{
    TKeywordSet seven;
    seven.Set(7);
    TIntf<TQvMeta> meta = Record(0x4E10, 3);
    meta->SetInfo(seven, QStringLiteral("Harbour"), {}, {});
    QByteArray quay = CacheBytes(0x4E10, 3);
    // Five bytes are copied so the NUL ends the new text inside the old one.
    std::memcpy(quay.data() + 36, "Quay", 5);
    WriteCache(0x4E10, 3, quay);
    // ReloadTexts rereads the file and returns true when it took the values.
    EXPECT_TRUE(meta->ReloadTexts()) << "another writer's change is taken";
    EXPECT_EQ(meta->GetDescription(), QStringLiteral("Quay"));

    auto with = [&](int offset, const QByteArray &part) {
        QByteArray b = quay;
        b.replace(offset, part.size(), part);
        return b;
    };
    QByteArray pages = quay;
    // A page count of 2147483647 is out of range, so the file counts as damaged even though its
    // texts are sound.
    qToLittleEndian<qint32>(2147483647, pages.data() + 832);
    const struct {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"cut short", quay.left(300)},
        {"pages out of range", pages},
        {"description without NUL", with(36, QByteArray(261, 'x'))},
        {"description not UTF-8", with(36, QByteArray("Qu\xff\0", 4))},
    };
    // Each damaged file must make ReloadTexts return false and leave the texts and keywords loaded
    // earlier untouched.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteCache(0x4E10, 3, c.file);
        EXPECT_FALSE(meta->ReloadTexts());
        EXPECT_EQ(meta->GetDescription(), QStringLiteral("Quay"));
        EXPECT_EQ(meta->GetKeywords(), seven);
    }
}

TEST_F(QvMetaTest, ARecordWhoseFileCannotBeReadSaysSoAndNeverOverwritesIt)
{
    Record(0x10C4, 9)->SetInfo({}, QStringLiteral("Harbour"), {}, {});
    const QByteArray stored = CacheBytes(0x10C4, 9);

    // Another program holds the file alone for longer than a record waits.
    QFile held(CacheFile(0x10C4, 9));
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    // LOCK_NB makes flock fail at once instead of waiting. The exclusive lock is held while the
    // record is made, so that record cannot read its file.
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    TIntf<TQvMeta> meta = Record(0x10C4, 9);
    ::flock(held.handle(), LOCK_UN);
    held.close();

    // The failure text names the cache file.
    EXPECT_TRUE(meta->ReadFailure().contains(CacheFileName(0x10C4, 9))) << meta->ReadFailure().toStdString();
    EXPECT_EQ(meta->GetDescription(), QString());
    // After the failed read, saving raises EFOpenError, and the check below shows the texts on
    // disk survive.
    EXPECT_THROW(meta->SetInfo({}, QStringLiteral("Other"), {}, {}), EFOpenError);
    EXPECT_THROW(meta->MakeThumbnail(bmp.get(), Bmp24(8, 8, [](int, int) { return qRgb(1, 2, 3); }), 4, 4, isFit),
                 EFOpenError);
    EXPECT_TRUE(meta->ThumbnailFailed());
    EXPECT_EQ(CacheBytes(0x10C4, 9), stored) << "the texts it could not read are still there";
    // Read again once the holder let go: the texts are back, and with them
    // the record may save again.
    EXPECT_TRUE(meta->ReloadTexts());
    // A successful reload clears ReadFailure, which lets the next SetInfo write again.
    EXPECT_EQ(meta->GetDescription(), QStringLiteral("Harbour"));
    EXPECT_EQ(meta->ReadFailure(), QString());
    meta->SetInfo({}, QStringLiteral("Harbour at night"), {}, {});
    EXPECT_EQ(Text(CacheBytes(0x10C4, 9), 36), "Harbour at night");

    // A name taken by a folder cannot be read either; a missing file is no failure.
    ASSERT_TRUE(QDir().mkdir(CacheFile(0x10C4, 10)));
    // A directory at the file's path counts as a read failure, while length 11 has no file at all
    // and reports none.
    EXPECT_FALSE(Record(0x10C4, 10)->ReadFailure().isEmpty());
    EXPECT_EQ(Record(0x10C4, 11)->ReadFailure(), QString());
}

// No thumbnail is made larger than a record may hold, so what is made is
// always read back as sound.
TEST_F(QvMetaTest, ThumbnailsOfAnAreaBeyondTheBoundStayWithinItAndReadBack)
{
    // 400 × 4 fitted into 10000 × 10000 would be 10000 × 100. The width is capped at
    // kQvMetaMaxThumbSide, 4096 here, and the height follows the ratio: 4096 × 4 / 400 = 40.96,
    // truncated to 40.
    const QByteArray picture = Bmp24(400, 4, [](int x, int) { return qRgb(x % 256, 0, 0); });
    const TQvMetaKey key = MetaKeyOf(picture);
    EXPECT_EQ(ThumbnailSizeFor(isFit, 400, 4, 10000, 10000), QSize(kQvMetaMaxThumbSide, 40));
    TIntf<TQvMeta> meta = Record(key.Crc, key.Length);
    meta->MakeThumbnail(bmp.get(), picture, 10000, 10000, isFit);
    EXPECT_EQ(meta->GetThumbWidth(), 4096);
    EXPECT_EQ(meta->GetThumbHeight(), 40);
    meta.reset();
    TIntf<TQvMeta> again = Record(key.Crc, key.Length);
    EXPECT_EQ(again->GetThumbWidth(), 4096);
    // A fresh record accepts the capped thumbnail when it reads it back.
    again->LockThumbnail();
    EXPECT_TRUE(again->HasThumbnail());
}

TEST_F(QvMetaTest, ASmallerThumbnailLeavesTheFileLengthAndTheHeaderTellsTheSize)
{
    const QByteArray picture = Bmp24(60, 60, [](int x, int y) { return qRgb(x * 4, y * 4, 0); });
    const TQvMetaKey key = MetaKeyOf(picture);
    TIntf<TQvMeta> meta = Record(key.Crc, key.Length);
    // The 40 × 40 thumbnail makes the longer file; the 10 × 10 one written after it overwrites
    // only the front of the old DIB.
    meta->MakeThumbnail(bmp.get(), picture, 40, 40, isFit);
    const qint64 bigger = CacheBytes(key.Crc, key.Length).size();
    meta->MakeThumbnail(bmp.get(), picture, 10, 10, isFit);
    EXPECT_EQ(CacheBytes(key.Crc, key.Length).size(), bigger);
    meta.reset();
    TIntf<TQvMeta> again = Record(key.Crc, key.Length);
    again->LockThumbnail();
    // The new header gives the size, so the old bytes past it are not read: 40 + 10 × 32 = 360.
    const TPackedDib dib = TPackedDib::FromBytes(again->ThumbnailDib());
    EXPECT_EQ(dib.Width(), 10);
    EXPECT_EQ(again->ThumbnailDib().size(), 40 + 10 * 32);
}

// ------------------------------------------------------------------ rekey

TEST_F(QvMetaTest, RekeyMovesTextsAndKeywordsToTheNewContentAndClearsTheThumbnailSize)
{
    // Same size but different colours, so the two contents have different keys.
    const QByteArray before = Bmp24(30, 30, [](int, int) { return qRgb(10, 20, 30); });
    const QByteArray after = Bmp24(30, 30, [](int, int) { return qRgb(30, 20, 10); });
    const TQvMetaKey oldKey = MetaKeyOf(before);
    const TQvMetaKey newKey = MetaKeyOf(after);
    TIntf<TQvMeta> meta = Record(oldKey.Crc, oldKey.Length);
    TKeywordSet keywords;
    keywords.Set(12);
    meta->SetInfo(keywords, QStringLiteral("Edited"), QStringLiteral("Col"), QStringLiteral("Name"));
    meta->MakeThumbnail(bmp.get(), before, 15, 15, isFit);
    QList<int> heard;
    meta->AddChangeListener(&heard, [&](int change) { heard << change; });

    // The same content: the same record, nothing told.
    const QString samePath = home.WriteFile(QStringLiteral("same.bmp"), before);
    TNSFileStream same(samePath, smRead);
    // Rekeying to identical content returns the record itself and notifies nothing.
    EXPECT_EQ(meta->Rekey(same).get(), static_cast<IQvMeta *>(meta.get()));
    EXPECT_TRUE(heard.isEmpty());

    const QString editedPath = home.WriteFile(QStringLiteral("edited.bmp"), after);
    TNSFileStream edited(editedPath, smRead);
    // The position is moved on to show that Rekey hashes the stream from its start.
    edited.SetPosition(100);
    // The new record carries over the keywords, the texts and the picture size but has a zero
    // thumbnail size, and the old record's thumbnail is unlocked once, which notifies mcThumbnail.
    TIntf<IQvMeta> moved = meta->Rekey(edited);
    ASSERT_NE(moved.get(), static_cast<IQvMeta *>(meta.get()));
    EXPECT_EQ(moved->GetKeyCrc(), newKey.Crc);
    EXPECT_EQ(moved->GetKeySize(), newKey.Length);
    EXPECT_EQ(moved->GetDescription(), QStringLiteral("Edited"));
    EXPECT_EQ(moved->GetKeywords(), keywords);
    EXPECT_EQ(moved->GetCollectionName(), QStringLiteral("Name"));
    EXPECT_EQ(moved->GetWidth(), 30);
    EXPECT_EQ(moved->GetThumbWidth(), 0);
    EXPECT_EQ(moved->GetThumbHeight(), 0);
    EXPECT_FALSE(meta->HasThumbnail()) << "unlocked once";
    EXPECT_TRUE(heard.contains(mcThumbnail));
    // Saved under the new key.
    const QByteArray file = CacheBytes(newKey.Crc, newKey.Length);
    // Only the 844-byte fixed part is written under the new key, with a thumbnail width of zero at
    // offset 836.
    ASSERT_EQ(file.size(), 844);
    EXPECT_EQ(Text(file, 36), "Edited");
    EXPECT_EQ(I32(file, 836), 0);
    meta->RemoveChangeListener(&heard);
}

// A file copied over a described one: the content that arrives has its own
// record with its own texts, which stay; those of the content that is gone
// do not overwrite them.
TEST_F(QvMetaTest, RekeyOntoContentWithTextsOfItsOwnKeepsThem)
{
    const QByteArray gone = Bmp24(20, 20, [](int, int) { return qRgb(1, 2, 3); });
    const QByteArray arrived = Bmp24(20, 20, [](int, int) { return qRgb(3, 2, 1); });
    const TQvMetaKey goneKey = MetaKeyOf(gone), arrivedKey = MetaKeyOf(arrived);
    TKeywordSet mine, theirs;
    mine.Set(3);
    theirs.Set(40);
    // The arriving content already has its own record on disk, holding keyword 40 and Sunset.
    Record(arrivedKey.Crc, arrivedKey.Length)->SetInfo(theirs, QStringLiteral("Sunset"), QString(), QString());
    const QByteArray stored = CacheBytes(arrivedKey.Crc, arrivedKey.Length);
    TIntf<TQvMeta> meta = Record(goneKey.Crc, goneKey.Length);
    meta->SetInfo(mine, QStringLiteral("Beach"), QString(), QString());

    const QString path = home.WriteFile(QStringLiteral("over.bmp"), arrived);
    TNSFileStream content(path, smRead);
    // Rekey returns the record of the arriving content with its own texts, and its file keeps the
    // same bytes.
    TIntf<IQvMeta> result = meta->Rekey(content);
    EXPECT_EQ(result->GetKeyCrc(), arrivedKey.Crc);
    EXPECT_EQ(result->GetDescription(), QStringLiteral("Sunset"));
    EXPECT_EQ(result->GetKeywords(), theirs);
    EXPECT_EQ(CacheBytes(arrivedKey.Crc, arrivedKey.Length), stored);
}

// ------------------------------------------------------------------ list

TEST_F(QvMetaTest, ListKeepsOneRecordPerKeySortedBySignedLengthThenCrc)
{
    TQvMetaList list(96, 96);
    // The list orders by signed length, then by signed CRC: -1 < 0 < 100, and among length 100,
    // INT_MIN < -5 < 5.
    const qint32 keys[][2] = {{5, 100}, {-5, 100}, {7, -1}, {0, 0}, {qint32(0x80000000), 100}};
    for (const auto &k : keys)
        list.Insert(Record(k[0], k[1]).get());
    ASSERT_EQ(list.Count(), 5);
    const qint32 order[][2] = {{7, -1}, {0, 0}, {qint32(0x80000000), 100}, {-5, 100}, {5, 100}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.At(i)->GetKeyCrc(), order[i][0]) << i;
        EXPECT_EQ(list.At(i)->GetKeySize(), order[i][1]) << i;
    }
    for (const auto &k : keys)
        EXPECT_TRUE(list.Find(k[0], k[1])) << k[0];
    EXPECT_FALSE(list.Find(5, 101));
    EXPECT_FALSE(list.Find(6, 100));

    // A second record with a key already in the same store raises, and the count stays at 5.
    EXPECT_EQ(ErrorOf([&] { list.Insert(Record(-5, 100).get()); }), QStringLiteral("Duplicate Item Inserted"));
    EXPECT_EQ(list.Count(), 5);

    // The same key in another store is another record.
    TIntf<TQvMeta> memoryOnly(new TQvMeta(TIntf<IMetaStore>(), 5, 100));
    list.Insert(memoryOnly.get());
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Find(nullptr, 5, 100).get(), static_cast<IQvMeta *>(memoryOnly.get()));
    EXPECT_NE(list.Find(5, 100).get(), static_cast<IQvMeta *>(memoryOnly.get()));
}

TEST_F(QvMetaTest, ANewThumbnailAreaDiscardsEveryThumbnailAndTheSameAreaNothing)
{
    TQvMetaList list(20, 20);
    std::vector<TIntf<TQvMeta>> records;
    for (int i = 0; i < 3; ++i) {
        const QByteArray picture = Bmp24(40 + i, 30, [i](int, int) { return qRgb(i, i, i); });
        const TQvMetaKey key = MetaKeyOf(picture);
        records.emplace_back(new TQvMeta(key.Crc, key.Length));
        records.back()->MakeThumbnail(bmp.get(), picture, 20, 20, isFit);
        list.Insert(records.back().get());
    }
    int told = 0;
    records[0]->AddChangeListener(&told, [&](int change) { told += change == mcThumbnail; });

    // Setting the area the list already has keeps every thumbnail and notifies nothing.
    list.SetThumbnailArea(20, 20);
    for (const auto &r : records) {
        EXPECT_TRUE(r->HasThumbnail());
        EXPECT_EQ(r->GetThumbWidth(), 20);
    }
    EXPECT_EQ(told, 0);

    // A different area frees every thumbnail, zeroes the thumbnail sizes and leaves each record
    // needing a new one. told counts only record 0, which is notified once.
    list.SetThumbnailArea(64, 48);
    int w = 0, h = 0;
    list.GetThumbnailArea(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    for (const auto &r : records) {
        EXPECT_FALSE(r->HasThumbnail());
        EXPECT_EQ(r->UseCount(), 0);
        EXPECT_EQ(r->GetThumbWidth(), 0);
        EXPECT_EQ(r->GetThumbHeight(), 0);
        EXPECT_TRUE(r->NeedsThumbnail());
    }
    EXPECT_EQ(told, 1);
    records[0]->RemoveChangeListener(&told);
}

TEST_F(QvMetaTest, RecordsRegisterAliveWhileTheyLive)
{
    TMetaManager *manager = MetaManager();
    {
        // The manager reports each record alive while it exists and no longer once the record is
        // destroyed at the end of this scope.
        TIntf<TQvMeta> a = Record(0x11, 1);
        TIntf<TQvMeta> b = Record(0x22, 2);
        EXPECT_TRUE(manager->IsAlive(0x11, 1));
        EXPECT_TRUE(manager->IsAlive(0x22, 2));
    }
    EXPECT_FALSE(manager->IsAlive(0x11, 1));
    EXPECT_FALSE(manager->IsAlive(0x22, 2));

    // A record outlives the manager that made it and still saves.
    TIntf<TQvMeta> late = Record(0x33, 3);
    // Freeing the manager while late still exists shows that the record saves without one.
    FreeMetaManager();
    EXPECT_EQ(MetaManager(), nullptr);
    late->SetInfo({}, QStringLiteral("still saved"), {}, {});
    EXPECT_EQ(Text(TTestHome::ReadFile(home.DataDir() + QStringLiteral("/Data/00000033-3.TCC")), 36), "still saved");
    late.reset();
    // The manager is created again, leaving the fixture as SetUp made it for TearDown to free.
    CreateMetaManager(home.DataDir());
}

// ------------------------------------------------------------------ threads

TEST_F(QvMetaTest, TheLoaderThreadMakesThumbnailsWhileTheUserInterfaceDrawsAndEdits)
{
    const QByteArray picture = Bmp24(64, 48, [](int x, int y) { return qRgb(x * 3, y * 5, 77); });
    const TQvMetaKey key = MetaKeyOf(picture);
    TIntf<TQvMeta> meta = Record(key.Crc, key.Length);
    std::atomic<bool> done{false};
    // The loader makes and then unlocks 20 thumbnails of growing area, while the main thread draws
    // and edits the same record.
    std::thread loader([&] {
        for (int i = 0; i < 20; ++i) {
            meta->MakeThumbnail(bmp.get(), picture, 16 + i, 16 + i, isFit);
            meta->UnlockThumbnail();
        }
        done = true;
    });
    QImage canvas(64, 48, QImage::Format_RGB32);
    int edits = 0;
    while (!done) {
        QPainter painter(&canvas);
        meta->DrawThumbnail(painter, QRect(0, 0, 64, 48));
        // Each pass writes a new description, so edits ends at the number in the last text saved.
        meta->SetInfo({}, QStringLiteral("edit %1").arg(++edits), {}, {});
    }
    loader.join();
    EXPECT_FALSE(meta->ThumbnailFailed());
    meta.reset();
    TIntf<TQvMeta> reread = Record(key.Crc, key.Length);
    EXPECT_EQ(reread->GetDescription(), QStringLiteral("edit %1").arg(edits));
    // The last pass used a 35 × 35 area, and fitting 64 × 48 into it gives width 35 and height 48
    // × 35 / 64 = 26.25, truncated to 26.
    EXPECT_EQ(reread->GetThumbWidth(), 35);
    EXPECT_EQ(reread->GetThumbHeight(), 26);
    reread->LockThumbnail();
    EXPECT_EQ(TPackedDib::FromBytes(reread->ThumbnailDib()).Width(), 35);
}

TEST_F(QvMetaTest, ListFindsOnTheLoaderThreadWhileTheUserInterfaceInserts)
{
    TQvMetaList list(10, 10);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // The loader looks up every seventh key while the main thread inserts, and any record found
    // must carry the key it was looked up by.
    std::thread loader([&] {
        while (!done)
            for (qint32 k = 0; k < 300; k += 7)
                if (TIntf<IQvMeta> found = list.Find(nullptr, k, 1000 - k))
                    wrong += found->GetKeyCrc() != k || found->GetKeySize() != 1000 - k;
    });
    // Key k has length 1000 - k, so the lengths fall as inserts go on and each new record sorts
    // before all earlier ones.
    for (qint32 k = 0; k < 300; ++k)
        list.Insert(TIntf<TQvMeta>(new TQvMeta(TIntf<IMetaStore>(), k, 1000 - k)).get());
    done = true;
    loader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(list.Count(), 300);
    // All lengths differ, so the sorted list must be strictly ascending.
    for (int i = 1; i < list.Count(); ++i)
        EXPECT_LT(list.At(i - 1)->GetKeySize(), list.At(i)->GetKeySize());
}
