#include "pictures/PictureErrors.h"
#include "pictures/QvImage.h"
#include "imagekit/ImageKit.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/QtTestMain.h"
#include "widgets/QvPreview.h"

#include <QBuffer>
#include <QImage>

// The picture display as its owners use it: layout by style and zoom, panning,
// the selection band, and drawing without erasing the picture.
class TestQvPreview : public QObject {
    Q_OBJECT

    TIntf<TMemFileSystem> fs;

    // A picture of w × h whose left half is red and right half blue.
    std::unique_ptr<TQvImage> Picture(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(Qt::red);
        for (int y = 0; y < h; ++y)
            for (int x = w / 2; x < w; ++x)
                img.setPixelColor(x, y, Qt::blue);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "BMP");
        const QString path = QStringLiteral("/p%1x%2.bmp").arg(w).arg(h);
        TIntf<IFSItem> item = fs->AddFile(path, bytes);
        auto pic = std::make_unique<TQvImage>();
        pic->LoadFromItem(item.get());
        return pic;
    }

    static void Check(const TRectI &r, int l, int t, int rr, int b)
    {
        QCOMPARE(r.Left, l);
        QCOMPARE(r.Top, t);
        QCOMPARE(r.Right, rr);
        QCOMPARE(r.Bottom, b);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(ImgInit());
        fs = TIntf<TMemFileSystem>(new TMemFileSystem());
    }
    void cleanupTestCase()
    {
        fs->Close();
        ImgShutdown();
    }

    void newControlDefaults()
    {
        TQvPreview p;
        QCOMPARE(p.size(), QSize(100, 100));
        QCOMPARE(p.Stretch(), isFit);
        QCOMPARE(p.Quality(), pqHigh);
        QCOMPARE(p.Zoom(), 1.0);
        QVERIFY(!p.Image());
    }

    void stylesOfASmallPicture_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRect>("dest");
        QTest::newRow("enlarge") << int(isEnlarge) << 2.0 << QRect(0, 100, 400, 200);
        QTest::newRow("shrink") << int(isShrink) << 1.0 << QRect(100, 150, 200, 100);
        QTest::newRow("fit") << int(isFit) << 2.0 << QRect(0, 100, 400, 200);
        QTest::newRow("none") << int(isNone) << 1.0 << QRect(100, 150, 200, 100);
        QTest::newRow("fill") << int(isFill) << 1.0 << QRect(0, 0, 400, 400);
    }
    void stylesOfASmallPicture()
    {
        QFETCH(int, style);
        QFETCH(double, zoom);
        QFETCH(QRect, dest);
        TQvPreview p;
        p.resize(400, 400);
        p.SetStretch(TImageStretch(style));
        p.SetImage(Picture(200, 100));
        QCOMPARE(p.Zoom(), zoom);
        QCOMPARE(p.DestRect().ToQRect(), dest);
        QVERIFY(!p.CanPan());
        QVERIFY(p.HasDisplayCopy());
    }

    void panningKeepsTheCentre()
    {
        TQvPreview p;
        p.resize(400, 400);
        p.show(); // resizes reach a shown control at once
        p.SetStretch(isNone);
        // A fresh control opens a large picture at its left and top edges.
        p.SetImage(Picture(1000, 500));
        QCOMPARE(p.PanRange(), QPoint(600, 100));
        Check(p.SourceRect(), 1, 1, 400, 400);
        Check(p.DestRect(), 0, 0, 399, 399);
        QVERIFY(p.CanPan());

        // A negative delta shows more of the right and bottom; centred at
        // (500, 250), a relayout keeps that centre.
        p.Pan(-299, -49);
        QCOMPARE(p.PanPos(), QPoint(300, 50));
        Check(p.SourceRect(), 300, 50, 699, 449);
        p.Relayout();
        QCOMPARE(p.PanPos(), QPoint(300, 50));
        Check(p.SourceRect(), 300, 50, 699, 449);

        // A resize keeps the same picture point in the middle where the range allows.
        p.resize(200, 200);
        Check(p.SourceRect(), 400, 150, 599, 349);

        // Panning past the range stops at its ends.
        p.Pan(100000, -100000);
        QCOMPARE(p.PanPos(), QPoint(p.PanRange().x() - 1, 0));
        const TRectI before = p.SourceRect();
        p.Pan(5, -5); // nothing moves: no change
        QCOMPARE(p.SourceRect(), before);
    }

    void zoomAndQuality()
    {
        TQvPreview p;
        p.resize(300, 300);
        p.show();
        p.SetImage(Picture(100, 100));
        QCOMPARE(p.Stretch(), isFit);
        QCOMPARE(p.Zoom(), 3.0);
        p.SetZoom(3.0); // the value in use: nothing changes
        QCOMPARE(p.Stretch(), isFit);
        p.SetZoom(0.5);
        QCOMPARE(p.Stretch(), isCustom);
        Check(p.DestRect(), 125, 125, 174, 174);
        p.SetQuality(pqNone);
        QVERIFY(!p.HasDisplayCopy());
        p.SetQuality(pqLow);
        QVERIFY(p.HasDisplayCopy());
        // Zero zoom or size draws nothing instead of dividing by zero.
        p.SetZoom(0.0);
        QVERIFY(!p.HasDisplayCopy());
        p.resize(0, 0);
        p.SetZoom(1.0);
        QVERIFY(!p.HasDisplayCopy());
    }

    void selectionIsClampedAndClearedByLayout()
    {
        TQvPreview p;
        p.resize(400, 400);
        p.SetImage(Picture(200, 100)); // fit: zoom 2, dest (0,100)-(399,299)
        QVERIFY(!p.BeginSelection(10, 50)); // above the picture
        QVERIFY(p.BeginSelection(20, 120));
        QCOMPARE(p.SelectionRect(), TRectI()); // nothing dragged yet
        p.ExtendSelection(1000, 1000);
        Check(p.SelectionRect(), 10, 10, 199, 99);
        p.Relayout();
        QCOMPARE(p.SelectionRect(), TRectI());
    }

    void imageEditsRelayoutAndSecondControlRefused()
    {
        TQvPreview p;
        p.resize(400, 400);
        p.SetImage(Picture(200, 100));
        QCOMPARE(p.DestRect().ToQRect(), QRect(0, 100, 400, 200));
        p.Image()->Rotate(9000, Qt::black); // now 100 × 200
        QCOMPARE(p.DestRect().ToQRect(), QRect(100, 0, 200, 400));

        auto pic = Picture(10, 10);
        pic->SetChangeListener([](TQvImage *) {});
        TQvPreview other;
        QVERIFY_EXCEPTION_THROWN(other.SetImage(std::move(pic)), EImageError);
    }

    void paintsThePictureAndTheColourAround()
    {
        TQvPreview p;
        p.resize(400, 400);
        p.SetColor(QColor(0, 255, 0));
        p.SetImage(Picture(200, 100));
        const QImage shot = p.grab().toImage();
        QCOMPARE(shot.pixelColor(5, 5), QColor(0, 255, 0));      // outside the picture
        QCOMPARE(shot.pixelColor(5, 200), QColor(255, 0, 0));     // left half
        QCOMPARE(shot.pixelColor(395, 200), QColor(0, 0, 255));   // right half
        p.SetQuality(pqNone);
        const QImage plain = p.grab().toImage();
        QCOMPARE(plain.pixelColor(5, 200), QColor(255, 0, 0));
        QCOMPARE(plain.pixelColor(395, 200), QColor(0, 0, 255));
    }

    void aReleasedPictureIsFreedAndStillPaintedFromTheScreenCopy()
    {
        TQvPreview p;
        p.resize(400, 400);
        p.SetColor(QColor(0, 255, 0));
        const int before = TQvImage::WholePictureCount();
        p.SetImage(Picture(200, 100));
        QCOMPARE(TQvImage::WholePictureCount(), before + 1);
        p.SetZoom(4.0); // larger than the control: it pans
        QVERIFY(p.CanPan());
        QVERIFY(p.HasDisplayCopy());

        p.ReleaseImage();
        QCOMPARE(TQvImage::WholePictureCount(), before);
        QVERIFY(p.Image() == nullptr);
        QVERIFY(!p.CanPan());
        QVERIFY(!p.BeginSelection(200, 200));
        const QImage shot = p.grab().toImage();
        // The part shown stays until the next picture comes.
        QCOMPARE(shot.pixelColor(5, 200), QColor(255, 0, 0));
        QCOMPARE(shot.pixelColor(395, 200), QColor(0, 0, 255));

        // Without a screen copy nothing is painted but the colour.
        p.SetQuality(pqNone);
        p.SetImage(Picture(200, 100));
        p.ReleaseImage();
        QCOMPARE(p.grab().toImage().pixelColor(200, 200), QColor(0, 255, 0));
        QCOMPARE(TQvImage::WholePictureCount(), before);
    }
};

GLIMORA_QTEST_MAIN(TestQvPreview)
#include "tst_QvPreview.moc"
