#include "imagekit/ImageKit.h"

#include "imagekit/DibEffects.h"
#include "tests/imagekit/ImageFixtures.h"

#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Copies, drawing, the editing operations and the writers of the toolkit.
namespace {

using namespace fixtures;

// A 24-bit picture coloured by `colour(x, y)`.
TImgPtr TrueColour(int w, int h, const std::function<QRgb(int, int)> &colour)
{
    TPackedDib dib = TPackedDib::Create(w, h, 24);
    for (int y = 0; y < h; ++y) {
        uchar *row = dib.Row(y);
        for (int x = 0; x < w; ++x) {
            const QRgb c = colour(x, y);
            row[x * 3] = uchar(qBlue(c));
            row[x * 3 + 1] = uchar(qGreen(c));
            row[x * 3 + 2] = uchar(qRed(c));
        }
    }
    return ImgFromDIB(dib.Bytes());
}

// A palette picture of `bits` whose pixel (x, y) has index `index(x, y)`.
TImgPtr Indexed(int w, int h, int bits, const QVector<QRgb> &palette, const std::function<int(int, int)> &index)
{
    TPackedDib dib = TPackedDib::Create(w, h, bits, int(palette.size()));
    dib.SetPalette(palette);
    for (int y = 0; y < h; ++y) {
        uchar *row = dib.Row(y);
        for (int x = 0; x < w; ++x)
            SetDibIndexAt(row, x, bits, unsigned(index(x, y)));
    }
    return ImgFromDIB(dib.Bytes());
}

const QVector<QRgb> kQuadrantTable = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};

TImgPtr IndexedQuadrants(int w, int h, int bits)
{
    return Indexed(w, h, bits, kQuadrantTable, [w, h](int x, int y) {
        return int(kQuadrantTable.indexOf(QuadrantColour(x, y, w, h)));
    });
}

TImgPtr TrueQuadrants(int w, int h)
{
    return TrueColour(w, h, [w, h](int x, int y) { return QuadrantColour(x, y, w, h); });
}

int Bits(TImgHandle h)
{
    return ImgGetDIBPtr(h)->biBitCount;
}

bool SamePixels(TImgHandle a, TImgHandle b, int tolerance = 0)
{
    const TBitmapInfoHeader *ha = ImgGetDIBPtr(a), *hb = ImgGetDIBPtr(b);
    if (ha->biWidth != hb->biWidth || ha->biHeight != hb->biHeight)
        return false;
    for (int y = 0; y < ha->biHeight; ++y) {
        for (int x = 0; x < ha->biWidth; ++x) {
            if (!Near(DibPixel(ha, x, y), DibPixel(hb, x, y), tolerance))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- copies

TEST(ImageKitCopy, RectangleAtItsOwnSizeIsExactForEveryDepth)
{
    for (int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        TImgPtr h = bits == 24 ? TrueColour(37, 23, [](int x, int y) { return qRgb(x * 6, y * 10, x ^ y); })
                               : Indexed(37, 23, bits, {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(9, 99, 199)},
                                         [bits](int x, int y) { return bits == 1 ? (x + y) % 2 : (x * y) % 3; });
        ASSERT_TRUE(h);
        const QRect rect(3, 5, 17, 11); // odd left edge: bits inside a byte
        TImgPtr copy(ImgCopy(h.get(), rect.width(), rect.height(), &rect, 0));
        ASSERT_TRUE(copy);
        EXPECT_EQ(Bits(copy.get()), bits);
        bool same = true;
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x)
                same = same && Pixel(copy.get(), x, y) == Pixel(h.get(), rect.left() + x, rect.top() + y);
        }
        EXPECT_TRUE(same);
    }
}

TEST(ImageKitCopy, ScaledCopiesSampleOrSmooth)
{
    // Stripes one pixel wide: halving by sampling keeps pure colours, by
    // smoothing averages them.
    TImgPtr stripes = TrueColour(8, 2, [](int x, int) { return x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); });
    TImgPtr sampled(ImgCopy(stripes.get(), 4, 1, nullptr, 0));
    TImgPtr smooth(ImgCopy(stripes.get(), 4, 1, nullptr, kImgCopySmooth));
    ASSERT_TRUE(sampled);
    ASSERT_TRUE(smooth);
    const QRgb s = Pixel(sampled.get(), 1, 0);
    EXPECT_TRUE(s == qRgb(0, 0, 0) || s == qRgb(255, 255, 255));
    EXPECT_TRUE(Near(Pixel(smooth.get(), 1, 0), qRgb(128, 128, 128), 2));

    // Enlarged quadrants stay in their places; a palette keeps its table.
    for (int bits : {4, 8, 24}) {
        SCOPED_TRACE(bits);
        TImgPtr h = bits == 24 ? TrueQuadrants(10, 6) : IndexedQuadrants(10, 6, bits);
        TImgPtr big(ImgCopy(h.get(), 100, 60, nullptr, kImgCopySmooth));
        ASSERT_TRUE(big);
        EXPECT_EQ(Bits(big.get()), bits);
        EXPECT_TRUE(HasQuadrants(big.get(), bits == 24 ? 1 : 0));
    }

    TImgPtr h = TrueQuadrants(10, 6);
    const QRect outside(5, 0, 6, 6);
    EXPECT_FALSE(ImgCopy(h.get(), 6, 6, &outside, 0));
    EXPECT_FALSE(ImgCopy(h.get(), 0, 6, nullptr, 0));
}

// ---------------------------------------------------------------- drawing

QImage Canvas(int w, int h)
{
    QImage canvas(w, h, QImage::Format_RGB32);
    canvas.fill(qRgb(1, 2, 3));
    return canvas;
}

TEST(ImageKitDraw, DrawsUprightIntoTheRectangle)
{
    for (int bits : {4, 8, 24}) {
        SCOPED_TRACE(bits);
        TImgPtr h = bits == 24 ? TrueQuadrants(20, 10) : IndexedQuadrants(20, 10, bits);
        QImage canvas = Canvas(100, 60);
        {
            QPainter p(&canvas);
            ASSERT_TRUE(ImgDrawImage(h.get(), p, QRect(10, 20, 40, 20), nullptr));
        }
        EXPECT_EQ(canvas.pixel(15, 24), kTopLeft);
        EXPECT_EQ(canvas.pixel(45, 24), kTopRight);
        EXPECT_EQ(canvas.pixel(15, 36), kBottomLeft);
        EXPECT_EQ(canvas.pixel(45, 36), kBottomRight);
        EXPECT_EQ(canvas.pixel(9, 24), qRgb(1, 2, 3)) << "nothing outside the rectangle";
        EXPECT_EQ(canvas.pixel(15, 40), qRgb(1, 2, 3));

        // Only the top right quadrant, stretched over the whole rectangle.
        QImage part = Canvas(40, 40);
        {
            QPainter p(&part);
            const QRect source(10, 0, 10, 5);
            ImgDrawImage(h.get(), p, QRect(0, 0, 40, 40), &source);
        }
        EXPECT_EQ(part.pixel(1, 1), kTopRight);
        EXPECT_EQ(part.pixel(38, 38), kTopRight);
    }
}

// ---------------------------------------------------------------- editing

TEST(ImageKitEdit, RotationIsClockwiseExactForQuarterTurnsAndFillsCorners)
{
    for (int bits : {4, 24}) {
        SCOPED_TRACE(bits);
        TImgPtr h = bits == 24 ? TrueQuadrants(40, 30) : IndexedQuadrants(40, 30, bits);
        TImgPtr quarter(ImgRotate(h.get(), 9000, qRgb(0, 0, 0)));
        ASSERT_TRUE(quarter);
        EXPECT_EQ(ImgGetDIBPtr(quarter.get())->biWidth, 30);
        EXPECT_EQ(ImgGetDIBPtr(quarter.get())->biHeight, 40);
        EXPECT_EQ(Bits(quarter.get()), bits) << "a quarter turn keeps the colour table";
        EXPECT_EQ(Pixel(quarter.get(), 5, 5), kBottomLeft);
        EXPECT_EQ(Pixel(quarter.get(), 25, 5), kTopLeft);
        EXPECT_EQ(Pixel(quarter.get(), 5, 35), kBottomRight);
        EXPECT_EQ(Pixel(quarter.get(), 25, 35), kTopRight);

        TImgPtr half(ImgRotate(h.get(), 18000, qRgb(0, 0, 0)));
        ASSERT_TRUE(half);
        EXPECT_EQ(Pixel(half.get(), 5, 5), kBottomRight);
        TImgPtr none(ImgRotate(h.get(), 0, qRgb(0, 0, 0)));
        ASSERT_TRUE(none);
        EXPECT_TRUE(SamePixels(none.get(), h.get()));
    }
    TImgPtr h = TrueQuadrants(40, 40);
    TImgPtr oblique(ImgRotate(h.get(), 4500, qRgb(255, 0, 255)));
    ASSERT_TRUE(oblique);
    EXPECT_GT(ImgGetDIBPtr(oblique.get())->biWidth, 55);
    EXPECT_EQ(Bits(oblique.get()), 24);
    EXPECT_TRUE(Near(Pixel(oblique.get(), 0, 0), qRgb(255, 0, 255), 1));
    EXPECT_FALSE(ImgRotate(h.get(), 36000, 0));
    EXPECT_FALSE(ImgRotate(h.get(), -1, 0));
}

TEST(ImageKitEdit, MirrorKeepsDepthAndFlipsTheWayAsked)
{
    struct TCase {
        bool rows, columns;
        QRgb topLeft;
    } cases[] = {{false, true, kTopRight}, {true, false, kBottomLeft}, {true, true, kBottomRight}};
    for (int bits : {4, 8, 24}) {
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << bits << " rows " << c.rows << " columns " << c.columns);
            TImgPtr h = bits == 24 ? TrueQuadrants(40, 30) : IndexedQuadrants(40, 30, bits);
            ASSERT_TRUE(ImgMirror(h.get(), c.rows, c.columns));
            EXPECT_EQ(Bits(h.get()), bits);
            EXPECT_EQ(Pixel(h.get(), 5, 5), c.topLeft);
        }
    }
}

TEST(ImageKitEdit, ColourOperationsOnTrueColourAndOnTheColourTable)
{
    struct TCase {
        const char *name;
        std::function<bool(TImgHandle)> apply;
        QRgb in, out;
    };
    const std::vector<TCase> cases = {
        {"brighter", [](TImgHandle h) { return ImgBrightness(h, 50); }, qRgb(100, 150, 250), qRgb(150, 200, 255)},
        {"darker", [](TImgHandle h) { return ImgBrightness(h, -255); }, qRgb(100, 150, 250), qRgb(0, 0, 0)},
        {"contrast 0", [](TImgHandle h) { return ImgContrast(h, 0, 7); }, qRgb(100, 150, 250), qRgb(100, 150, 250)},
        {"contrast -100", [](TImgHandle h) { return ImgContrast(h, -100, 7); }, qRgb(10, 150, 250),
         qRgb(128, 128, 128)},
        {"contrast 100", [](TImgHandle h) { return ImgContrast(h, 100, 7); }, qRgb(100, 150, 250),
         qRgb(0, 255, 255)},
        {"contrast red only", [](TImgHandle h) { return ImgContrast(h, -100, 4); }, qRgb(10, 150, 250),
         qRgb(128, 150, 250)},
        {"gamma 1.0", [](TImgHandle h) { return ImgGamma(h, 10); }, qRgb(64, 128, 200), qRgb(64, 128, 200)},
        {"gamma 2.0", [](TImgHandle h) { return ImgGamma(h, 20); }, qRgb(64, 0, 255), qRgb(128, 0, 255)},
        {"invert", [](TImgHandle h) { return ImgInvert(h); }, qRgb(0, 100, 255), qRgb(255, 155, 0)},
    };
    for (const TCase &c : cases) {
        for (int bits : {8, 24}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << bits << " bits");
            TImgPtr h = bits == 24 ? TrueColour(6, 4, [&](int x, int) { return x < 3 ? c.in : qRgb(0, 0, 0); })
                                   : Indexed(6, 4, 8, {c.in, qRgb(0, 0, 0)}, [](int x, int) { return x < 3 ? 0 : 1; });
            ASSERT_TRUE(h);
            ASSERT_TRUE(c.apply(h.get()));
            EXPECT_EQ(Bits(h.get()), bits);
            EXPECT_TRUE(Near(Pixel(h.get(), 1, 1), c.out, 1)) << std::hex << Pixel(h.get(), 1, 1);
        }
    }
    TImgPtr h = TrueQuadrants(4, 4);
    EXPECT_FALSE(ImgGamma(h.get(), 9));
    EXPECT_FALSE(ImgGamma(h.get(), 51));
    EXPECT_FALSE(ImgBrightness(h.get(), 256));
    EXPECT_FALSE(ImgContrast(h.get(), -101, 7));
}

TEST(ImageKitEdit, FiltersOnFlatAndSpeckledPictures)
{
    // A flat picture stays flat under every smoothing or sharpening kernel;
    // the emboss of a flat picture is mid-grey.
    for (int filter : {kFilterSharpen, kFilterLaplacian, kFilterBlur, kFilterDespeckle, kFilterEmboss}) {
        SCOPED_TRACE(filter);
        TImgPtr flat = TrueColour(9, 9, [](int, int) { return qRgb(90, 90, 90); });
        ASSERT_TRUE(ImgFilter(flat.get(), filter));
        const QRgb expected = filter == kFilterEmboss ? qRgb(128, 128, 128) : qRgb(90, 90, 90);
        EXPECT_TRUE(Near(Pixel(flat.get(), 0, 0), expected, 1));
        EXPECT_TRUE(Near(Pixel(flat.get(), 4, 4), expected, 1));
    }
    auto speckle = [] {
        return TrueColour(9, 9, [](int x, int y) { return x == 4 && y == 4 ? qRgb(200, 200, 200) : qRgb(50, 50, 50); });
    };
    TImgPtr median = speckle();
    ASSERT_TRUE(ImgFilter(median.get(), kFilterDespeckle));
    EXPECT_EQ(Pixel(median.get(), 4, 4), qRgb(50, 50, 50)) << "despeckle removes a lone pixel";
    TImgPtr blur = speckle();
    ASSERT_TRUE(ImgFilter(blur.get(), kFilterBlur));
    EXPECT_LT(qRed(Pixel(blur.get(), 4, 4)), 200);
    EXPECT_GT(qRed(Pixel(blur.get(), 5, 4)), 50);
    TImgPtr sharp = speckle();
    ASSERT_TRUE(ImgFilter(sharp.get(), kFilterLaplacian));
    EXPECT_EQ(Pixel(sharp.get(), 4, 4), qRgb(255, 255, 255));
    EXPECT_LT(qRed(Pixel(sharp.get(), 5, 4)), 50);
    TImgPtr sharpen = speckle();
    ASSERT_TRUE(ImgFilter(sharpen.get(), kFilterSharpen));
    EXPECT_GT(qRed(Pixel(sharpen.get(), 4, 4)), 200);
    // Emboss lights edges facing down-right and darkens those facing up-left.
    TImgPtr emboss = speckle();
    ASSERT_TRUE(ImgFilter(emboss.get(), kFilterEmboss));
    EXPECT_LT(qRed(Pixel(emboss.get(), 5, 5)), 128);
    EXPECT_GT(qRed(Pixel(emboss.get(), 3, 3)), 128);

    TImgPtr palette = IndexedQuadrants(8, 8, 8);
    ASSERT_TRUE(ImgFilter(palette.get(), kFilterBlur));
    EXPECT_EQ(Bits(palette.get()), 24);
    EXPECT_FALSE(ImgFilter(palette.get(), 5)) << "no such filter";
}

TEST(ImageKitEdit, ColourDepthGoesUpWithoutChangeAndDownToTheTableSize)
{
    TImgPtr four = IndexedQuadrants(40, 30, 4);
    for (int bits : {8, 24}) {
        TImgPtr up(ImgIncreaseColors(four.get(), bits));
        ASSERT_TRUE(up);
        EXPECT_EQ(Bits(up.get()), bits);
        EXPECT_TRUE(SamePixels(up.get(), four.get()));
    }
    EXPECT_FALSE(ImgIncreaseColors(four.get(), 1));

    TImgPtr photo = TrueColour(64, 64, [](int x, int y) { return qRgb(x * 4, y * 4, (x * y) % 256); });
    for (int bits : {8, 4}) {
        SCOPED_TRACE(bits);
        TImgPtr down(ImgReduceColors(photo.get(), bits, kReduceDither));
        ASSERT_TRUE(down);
        EXPECT_EQ(Bits(down.get()), bits);
        EXPECT_LE(ImgGetDIBPtr(down.get())->biClrUsed, 1u << bits);
        QSet<QRgb> colours;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x)
                colours.insert(Pixel(down.get(), x, y));
        }
        EXPECT_LE(colours.size(), 1 << bits);
        EXPECT_GT(colours.size(), 1);
    }
    // Four colours fit in four bits exactly.
    TImgPtr exact(ImgReduceColors(TrueQuadrants(40, 30).get(), 4, 0));
    ASSERT_TRUE(exact);
    EXPECT_TRUE(HasQuadrants(exact.get()));
}

// ---------------------------------------------------------------- writers

QByteArray Write(TImgHandle h, const QString &format, int blocks = 1)
{
    const TBitmapInfoHeader *header = ImgGetDIBPtr(h);
    TImgWriterPtr w = ImgXBeginWriteMem(format, header);
    if (!w)
        return {};
    const int colors = TPackedDib::ColorsFor(header->biBitCount, header->biClrUsed);
    const uchar *bits = reinterpret_cast<const uchar *>(header) + sizeof *header + 4 * colors;
    const qsizetype stride = TPackedDib::StrideFor(header->biWidth, header->biBitCount);
    int done = 0;
    for (int b = 0; b < blocks; ++b) {
        const int rows = b == blocks - 1 ? header->biHeight - done : header->biHeight / blocks;
        if (!ImgXWriteBlock(w.get(), rows, bits + qsizetype(done) * stride))
            return {};
        done += rows;
    }
    QByteArray file;
    return ImgXEndWriteMem(std::move(w), file) ? file : QByteArray();
}

TEST(ImageKitWrite, RoundTripThroughEveryWriter)
{
    for (const char *format : {"bmp", "dcx", "gif", "jpg", "png", "tif"}) {
        for (int bits : {1, 4, 8, 24}) {
            SCOPED_TRACE(testing::Message() << format << " from " << bits << " bits");
            TImgPtr h = bits == 24 ? TrueQuadrants(40, 30)
                        : bits == 1 ? Indexed(40, 30, 1, {qRgb(0, 0, 0), qRgb(255, 255, 255)},
                                              [](int x, int) { return x < 20 ? 0 : 1; })
                                    : IndexedQuadrants(40, 30, bits);
            const QByteArray file = Write(h.get(), QString::fromLatin1(format), 3);
            ASSERT_FALSE(file.isEmpty());
            TImgPtr back(OpenAndLoad(file, QString::fromLatin1(format)));
            ASSERT_TRUE(back);
            const bool lossy = QByteArray(format) == "jpg";
            EXPECT_TRUE(SamePixels(back.get(), h.get(), lossy ? 40 : 0));
            // GIF keeps at least the colours; GraphicsMagick's PCX writer has
            // only 1, 8 and 24-bit forms.
            const QByteArray f(format);
            const bool keepsDepth = !lossy && f != "gif" && !(f == "dcx" && bits == 4);
            if (keepsDepth) {
                EXPECT_EQ(Bits(back.get()), bits);
            }
        }
    }
}

TEST(ImageKitWrite, OnlyTheEditorsFormatsHaveWriters)
{
    TImgPtr h = TrueQuadrants(8, 6);
    for (const char *format : {"fmf", "pcx", "tga", "jpeg", "tiff", "JPG", ""}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(ImgXBeginWriteMem(QString::fromLatin1(format), ImgGetDIBPtr(h.get())), nullptr);
    }
    TImgWriterPtr w = ImgXBeginWriteMem(QStringLiteral("png"), ImgGetDIBPtr(h.get()));
    ASSERT_NE(w, nullptr);
    QByteArray file;
    EXPECT_FALSE(ImgXEndWriteMem(std::move(w), file)) << "rows missing";
    EXPECT_EQ(ImgXBeginWriteMem(QStringLiteral("png"), nullptr), nullptr);
}

// ---------------------------------------------------------------- threads

TEST(ImageKitThreads, TwoThreadsDecodeWhileTheMainThreadDraws)
{
    const QByteArray files[] = {Encode(Gradient(300, 200), "JPEG"), Encode(Quadrants(200, 150), "PNG"),
                                EncodePages({Quadrants(60, 40), Quadrants(30, 20)}, "TIFF"),
                                EncodePages({AsPalette(Quadrants(50, 50)), AsPalette(Quadrants(50, 50))}, "GIF"),
                                Targa(80, 60, kTgaTrue, true, false, false)};
    const char *extensions[] = {"jpg", "png", "tif", "gif", "tga"};
    std::atomic<int> failures{0};
    std::atomic<int> done{0};
    auto worker = [&](int seed) {
        for (int round = 0; round < 12; ++round) {
            const int i = (round + seed) % 5;
            TImgPtr h(OpenAndLoad(files[i], QString::fromLatin1(extensions[i])));
            int pages = 0;
            if (!h || !ImgPageCount(h.get(), pages) || (pages > 1 && !ImgSetPage(h.get(), 1)))
                ++failures;
            else {
                TImgPtr small(ImgCopy(h.get(), 20, 20, nullptr, kImgCopySmooth));
                TImgPtr turned(ImgRotate(h.get(), 9000, 0));
                if (!small || !turned || !ImgFilter(turned.get(), kFilterBlur))
                    ++failures;
            }
        }
        ++done;
    };
    std::thread a(worker, 0), b(worker, 3);
    TImgPtr shown = TrueQuadrants(200, 100);
    int paints = 0;
    while (done < 2 || paints < 5) {
        QImage canvas = Canvas(200, 100);
        QPainter p(&canvas);
        ImgDrawImage(shown.get(), p, QRect(0, 0, 200, 100), nullptr);
        p.end();
        if (canvas.pixel(10, 10) != kTopLeft || canvas.pixel(190, 90) != kBottomRight)
            ++failures;
        ++paints;
    }
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
