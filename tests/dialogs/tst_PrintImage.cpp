/*
 * Exercises the print dialog: its captions and defaults, the sample that scales with the chosen
 * stretch style, and the page it prints. Pages go to a PDF at 72 dpi, which pdftoppm renders back
 * to a PNG. The box of red pixels and any dark name text are then measured against CalcStretch and
 * the printable area. Dialog hooks take the place of the printer setup dialog and of Execute's
 * modal run. The file system is acquired once for all tests, and a 300 × 200 red picture is loaded
 * through it.
 */
#include "dialogs/DialogProvider.h"
#include "dialogs/PrintImageDialog.h"
#include "dialogs/SharedPrinter.h"
#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "imagekit/ImageKit.h"
#include "imagekit/ImageStretch.h"
#include "pictures/QvImage.h"
#include "services/Help.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TestHome.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <memory>

// The print window: its controls and sample, and the page it prints, read
// back by rendering the PDF it wrote.
class TestPrintImage : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    // The 300 × 200 red picture shared by the tests that need any picture.
    std::unique_ptr<TQvImage> picture;

    // A solid red picture of w × h, read through the registry like any other.
    std::unique_ptr<TQvImage> Red(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(255, 0, 0));
        const QString path = home->Path() + QStringLiteral("/red%1x%2.bmp").arg(w).arg(h);
        // Null when the BMP cannot be written; callers check it with QVERIFY.
        if (!img.save(path, "BMP"))
            return nullptr;
        auto image = std::make_unique<TQvImage>();
        // Loading goes through TFileSystem's item lookup, so the file system must already be
        // acquired, as initTestCase does.
        TIntf<IFSItem> item = TFileSystem::Instance()->FindItem(path);
        image->LoadFromItem(item.get());
        return image;
    }

    // The page rendered at the printer's own 72 dpi, so that one device
    // pixel is one rendered pixel.
    static QImage Render(const QString &pdf)
    {
        const QString out = QFileInfo(pdf).absolutePath() + "/page";
        // Writes the single page as "page.png" beside the PDF. A non-zero exit, including a
        // pdftoppm that cannot be found, gives a null image.
        if (QProcess::execute(QStandardPaths::findExecutable("pdftoppm"), {"-r", "72", "-png", "-singlefile", pdf, out}) != 0)
            return QImage();
        return QImage(out + ".png");
    }

    // The box of the red pixels.
    static QRect RedBox(const QImage &page)
    {
        // Starts empty and unites in each pixel with strong red and little green or blue, so a
        // page with no red gives an empty rect.
        QRect box;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    }
    static bool HasDark(const QImage &page, const QRect &area)
    {
        // Pixels of the area that fall outside the image are skipped; a pixel is dark when all
        // three channels are below 90.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (page.valid(x, y)) {
                    const QRgb c = page.pixel(x, y);
                    if (qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90)
                        return true;
                }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The native file system is created and acquired before Red, which loads through it.
        QVERIFY(ImgInit());
        home = std::make_unique<TTestHome>();
        TFileSystem::Acquire();
        TNSFileSystem::Create();
        picture = Red(300, 200);
        QVERIFY(picture);
    }
    void cleanupTestCase()
    {
        // The picture is freed before the file system it was loaded through.
        picture.reset();
        TFileSystem::Release();
        home.reset();
    }
    // A hook left set would take over the next test's dialogs.
    void cleanup() { SetDialogHook(nullptr); }

    void controlsStartAtTheirDefaults()
    {
        TfrmPrintImage f;
        f.SetImage(picture.get());
        f.SetName("beach.jpg");
        QCOMPARE(f.windowTitle(), QStringLiteral("Print beach.jpg"));
        const QStringList captions = {"Original Size", "Enlarge to Fit", "Shrink to Fit", "Best Fit", "Fill"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.rbStretch[i]->text(), captions.at(i));
        // Best Fit, the fourth button, starts checked, and Style reports isFit.
        QVERIFY(f.rbStretch[3]->isChecked());
        QCOMPARE(f.Style(), isFit);
        QVERIFY(!f.chkFilename->isChecked() && !f.chkOverlay->isChecked());
        QCOMPARE(f.chkFilename->text(), QStringLiteral("Include &Filename"));
        QCOMPARE(f.chkOverlay->text(), QStringLiteral("&Overlay Image"));
        QCOMPARE(f.btnPrint->text(), QStringLiteral("&Print"));
        QCOMPARE(f.btnPrintSetup->text(), QStringLiteral("Print &Setup"));
        QVERIFY(f.btnPrint->isDefault());

        TRecordingMessageProvider boxes;
        TFakeOpener opener;
        // Help opens the print topic's page, with fragment "topic-45", through the opener and
        // shows no message box.
        f.btnHelp->click();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(opener.opened, QList<QUrl>{HelpTopicUrl(HelpTopic::Print)});
        QCOMPARE(opener.opened.first().fragment(), QStringLiteral("topic-45"));
    }

    void theSampleShowsTheStyle()
    {
        TfrmPrintImage f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QSize panel = f.pnlPrint->size();
        const QSize natural = f.imgPrint->pixmap().size();
        // The fit styles fill the panel's width and keep the aspect. For example, a 300 × 200
        // sample in a panel 240 wide is 240 × 160, centred vertically.
        const int fitH = panel.width() * natural.height() / natural.width();
        const QRect expected[] = {
            QRect((panel.width() - natural.width()) / 2, (panel.height() - natural.height()) / 2, natural.width(),
                  natural.height()),
            QRect(0, (panel.height() - fitH) / 2, panel.width(), fitH),
            QRect(0, (panel.height() - fitH) / 2, panel.width(), fitH),
            QRect(0, (panel.height() - fitH) / 2, panel.width(), fitH),
            QRect(QPoint(0, 0), panel),
        };
        // Before any click the sample sits at Best Fit.
        QCOMPARE(f.imgPrint->geometry(), expected[3]);
        for (int i = 0; i < 5; ++i) {
            f.rbStretch[i]->click();
            QCOMPARE(f.imgPrint->geometry(), expected[i]);
        }
    }

    void eachStylePrintsItsBox_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("filename");
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<QSize>("size");
        // Button index s is stretch style TImageStretch(s + 1), as the test computes below.
        const char *names[] = {"original", "enlarge", "shrink", "best fit", "fill"};
        for (int s = 0; s < 5; ++s) {
            QTest::addRow("%s", names[s]) << s << false << false << QSize(300, 200);
            QTest::addRow("%s, name line", names[s]) << s << true << false << QSize(300, 200);
            QTest::addRow("%s, name over the picture", names[s]) << s << true << true << QSize(300, 200);
            // Wider than the page: clipped, kept or shrunk by the style.
            QTest::addRow("%s, wider than the page", names[s]) << s << false << false << QSize(900, 150);
        }
        // Overlay without a name prints no text, so the picture keeps the whole top.
        QTest::addRow("best fit, overlay without a name") << 3 << false << true << QSize(300, 200);
    }
    void eachStylePrintsItsBox()
    {
        QFETCH(int, style);
        QFETCH(bool, filename);
        QFETCH(bool, overlay);
        QFETCH(QSize, size);
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed: the printed page cannot be read back");
        const QString pdf = home->Path() + "/print.pdf";
        QFile::remove(pdf);
        // A4 at 72 dpi, so one device pixel is one pixel of the rendered page.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(72);
        printer.setPageSize(QPageSize(QPageSize::A4));

        const std::unique_ptr<TQvImage> red = Red(size.width(), size.height());
        QVERIFY(red);
        TfrmPrintImage f;
        f.SetImage(red.get());
        f.SetName("Red Square");
        f.rbStretch[style]->click();
        f.chkFilename->setChecked(filename);
        f.chkOverlay->setChecked(overlay);
        f.PrintOn(printer);
        const QImage page = Render(pdf);
        QVERIFY2(!page.isNull(), "the PDF could not be rendered");

        // What the page should show: the printable area's corner, the
        // style's size there, and the name's line taken from its top.
        const QRect area = printer.pageLayout().paintRectPixels(72);
        int w = 0, h = 0;
        // Index 0, Original Size, is TImageStretch 1; w and h come back as the style's size for
        // this picture and area.
        CalcStretch(TImageStretch(style + 1), size.width(), size.height(), area.width(), area.height(), w, h);
        // The name line's height in printer pixels.
        const int line = QFontMetrics(f.font(), &printer).height();
        const int top = overlay ? 0 : line;
        // With a 20-pixel line and no overlay, the picture's top moves down 20 and its height
        // shrinks by 20, so its bottom stays where the style put it; width and height are clipped
        // to the printable area.
        const QRect want(area.left(), area.top() + top, qMin(w, area.width()), qMin(h, area.height()) - top);
        const QRect got = RedBox(page);
        // One pixel of slack on each edge allows for rounding in the PDF and its rendering.
        const auto near = [](int a, int b) { return qAbs(a - b) <= 1; };
        QVERIFY2(near(got.left(), want.left()) && near(got.top(), want.top()) && near(got.right(), want.right()) &&
                     near(got.bottom(), want.bottom()),
                 qPrintable(QStringLiteral("printed %1,%2 %3x%4, expected %5,%6 %7x%8")
                                .arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())
                                .arg(want.x()).arg(want.y()).arg(want.width()).arg(want.height())));
        // The name stands centred in the top line only when asked for.
        const QRect nameArea(area.left() + area.width() / 2 - 40, area.top(), 80, line);
        QCOMPARE(HasDark(page, nameArea), filename);
    }

    void printWithoutAPictureClosesAndPrintsNothing()
    {
        TfrmPrintImage f;
        const QString pdf = home->Path() + "/none.pdf";
        // The shared printer is pointed at a PDF that must not appear, then reset so later tests
        // do not write there.
        SharedPrinter().setOutputFormat(QPrinter::PdfFormat);
        SharedPrinter().setOutputFileName(pdf);
        f.show();
        f.btnPrint->click();
        // With no picture, Print still closes the dialog as accepted.
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QVERIFY(!QFile::exists(pdf));
        SharedPrinter().setOutputFileName(QString());
    }

    void printAndSetupThroughTheSharedPrinter()
    {
        // Print Setup is the system's printer dialog on the shared printer; a
        // PDF file chosen there is where Print then writes.
        const QString pdf = home->Path() + "/shared.pdf";
        QStringList opened;
        // Records every caption. For QPrintDialog it chooses PDF output into the test's file and
        // accepts; anything else is rejected.
        SetDialogHook([&](QDialog &d) -> int {
            opened << d.windowTitle();
            auto *setup = qobject_cast<QPrintDialog *>(&d);
            if (!setup)
                return QDialog::Rejected;
            setup->printer()->setOutputFormat(QPrinter::PdfFormat);
            setup->printer()->setOutputFileName(pdf);
            return QDialog::Accepted;
        });
        TfrmPrintImage f;
        f.SetImage(picture.get());
        f.SetName("x");
        f.btnPrintSetup->click();
        QCOMPARE(opened, QStringList{"Print Setup"});
        f.btnPrint->click();
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo(pdf).size() > 0);
        SharedPrinter().setOutputFileName(QString());

        // The browser's open: caption, modal, reachable while open.
        QString title;
        bool reachable = false;
        SetDialogHook([&](QDialog &d) -> int {
            title = d.windowTitle();
            // Instance points at the dialog while it runs, and is null again once Execute returns.
            reachable = TfrmPrintImage::Instance() == &d;
            return QDialog::Rejected;
        });
        QCOMPARE(TfrmPrintImage::Execute(picture.get(), "beach.jpg", nullptr), int(QDialog::Rejected));
        QCOMPARE(title, QStringLiteral("Print beach.jpg"));
        QVERIFY(reachable);
        QVERIFY(TfrmPrintImage::Instance() == nullptr);
    }
};

GLIMORA_QTEST_MAIN(TestPrintImage)
#include "tst_PrintImage.moc"
