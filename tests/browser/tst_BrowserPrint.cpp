/*
 * Qt tests for the browser's Print and Print Setup commands. Each test gets a fresh TServices
 * whose pictures folder holds two JPEGs and one unreadable file. A test opens a browser there,
 * hides the preview, selects a file and waits for the selection refresh before triggering print. A
 * dialog hook records each dialog's title and rejects it, so no window blocks and the tests can
 * check when the print window appears relative to the picture loading.
 */
#include "browser/Browser.h"
#include "browser/PrintCommands.h"
#include "dialogs/PrintImageDialog.h"
#include "pictures/QvImage.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "widgets/QvPreview.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QPrintDialog>

using namespace BrowserTest;

// The browser's Print and Print Setup: the print window opens once the
// selected picture has loaded, without waiting in a loop.
class TestBrowserPrint : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Points into services and is set again by each init, so it is only valid until cleanup resets
    // services.
    TRecordingMessageProvider *boxes = nullptr;
    QString root;
    QStringList opened;

    void RecordDialogs()
    {
        // Rejecting at once keeps every dialog from blocking, while opened keeps the titles in the
        // order they appeared.
        SetDialogHook([this](QDialog &d) -> int {
            opened << d.windowTitle();
            return QDialog::Rejected;
        });
    }
    static TPrintCommands *Commands(TfrmBrowser &b) { return b.findChild<TPrintCommands *>(); }
    // With the preview off, selecting a file does not load it, so the picture is still missing
    // when print is triggered, as the first test checks.
    static void HidePreview(TfrmBrowser &b)
    {
        if (b.Toolbars().btnPreview->isChecked())
            b.Toolbars().btnPreview->trigger();
        QVERIFY(!b.Toolbars().btnPreview->isChecked());
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root);
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red);
        WriteJpeg(root + "/b.jpg", 24, 32, Qt::green);
        WriteFile(root + "/bad.jpg", "not a picture");
        opened.clear();
    }
    void cleanup()
    {
        // The hook is cleared before services go, so a later test cannot write into this test's
        // list.
        SetDialogHook(nullptr);
        services.reset();
    }

    void printOpensOnceThePictureHasLoaded()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "b.jpg") >= 0);
        HidePreview(*b);
        Select(*b, {"b.jpg"});
        // Print is only triggered once the posted selection refresh has been handled and the
        // selection is in place.
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        QVERIFY(b->PreviewControl()->Image() == nullptr);
        RecordDialogs();
        b->Actions().mnuImage_Print->trigger();
        // Nothing waits: the command returned before the picture is there.
        QVERIFY(opened.isEmpty());
        QVERIFY(Commands(*b)->Waiting());
        // Polls the event loop until the load ends and the waiting command opens its window.
        QTRY_COMPARE(opened, QStringList{"Print b.jpg"});
        QVERIFY(!Commands(*b)->Waiting());
        QCOMPARE(b->PreviewControl()->Image()->Width(), 24);

        // With the picture there the window opens at once, from every entry.
        b->Toolbars().btnPrint->trigger();
        b->Actions().popBrowser_Print->trigger();
        // One title from the deferred menu print, then one each from the toolbar button and the
        // popup entry, which open at once.
        QCOMPARE(opened.size(), 3);
        QVERIFY(boxes->shown.isEmpty());
    }

    void aPictureThatCannotBeLoadedOpensNothing()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "bad.jpg") >= 0);
        HidePreview(*b);
        Select(*b, {"bad.jpg"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        RecordDialogs();
        b->Actions().mnuImage_Print->trigger();
        // A failed load also ends the wait, and the status line reports it instead.
        QTRY_VERIFY(!Commands(*b)->Waiting());
        QCOMPARE(b->LastStatusMessage(), QStringLiteral("Unable to load image"));
        QVERIFY(opened.isEmpty());
    }

    void closingTheBrowserWhileAPrintWaits()
    {
        // The loader is held, so the print is still waiting when the window goes.
        auto b = Open(root, true);
        QTRY_VERIFY(IndexOf(*b, "a.jpg") >= 0);
        HidePreview(*b);
        Select(*b, {"a.jpg"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        RecordDialogs();
        b->Actions().mnuImage_Print->trigger();
        QVERIFY(Commands(*b)->Waiting());
        // The browser is destroyed mid-wait, and the 100 ms pause lets queued events run; none may
        // open a print window.
        b.reset();
        QTest::qWait(100);
        QVERIFY(opened.isEmpty());
    }

    void printSetupIsTheSystemPrinterDialog()
    {
        auto b = Open(root);
        QString kind;
        SetDialogHook([&](QDialog &d) -> int {
            opened << d.windowTitle();
            // Any other dialog class reports its class name, so a failure shows which dialog
            // opened instead.
            kind = qobject_cast<QPrintDialog *>(&d) ? "print dialog" : d.metaObject()->className();
            return QDialog::Rejected;
        });
        auto *setup = b->findChild<QAction *>("mnuMain_File_PrintSetup");
        QVERIFY(setup);
        setup->trigger();
        QCOMPARE(opened, QStringList{"Print Setup"});
        QCOMPARE(kind, QStringLiteral("print dialog"));
        QVERIFY(boxes->shown.isEmpty());
    }
};

GLIMORA_QTEST_MAIN(TestBrowserPrint)
#include "tst_BrowserPrint.moc"
