#include "browser/Browser.h"
#include "dialogs/PreferencesDialog.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>

using namespace BrowserTest;

// Tools > Preferences from the browser: Cancel leaves the window as it was,
// OK changes it at once.
class TestBrowserPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    QString root;

    // Opens the dialog from the menu; `edit` fills it in, then OK or Cancel.
    void RunDialog(TfrmBrowser &b, const std::function<void(TfrmPreferences &)> &edit, bool ok)
    {
        int opened = 0;
        SetDialogHook([&](QDialog &d) -> int {
            auto *dlg = qobject_cast<TfrmPreferences *>(&d);
            if (!dlg)
                return QDialog::Rejected;
            ++opened;
            edit(*dlg);
            (ok ? dlg->btnOK : dlg->btnCancel)->click();
            return dlg->result();
        });
        b.Actions().mnuTools_Preferences->trigger();
        SetDialogHook(nullptr);
        QCOMPARE(opened, 1);
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root);
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red);
        QImage(8, 8, QImage::Format_RGB32).save(root + "/b.bmp", "BMP");
    }
    void cleanup()
    {
        SetDialogHook(nullptr);
        services.reset();
    }

    void cancelChangesNothingOkRebuildsTheList()
    {
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "b.bmp") >= 0);
        const int width = b->List()->ThumbnailWidth();
        const int newWidth = width == 48 ? 64 : 48;
        auto edit = [&](TfrmPreferences &d) {
            d.tbThumbWidth->setValue(newWidth);
            d.chkShowFiles[0]->setChecked(false);   // BMP
        };
        RunDialog(*b, edit, false);
        QCOMPARE(b->List()->ThumbnailWidth(), width);
        QVERIFY(IndexOf(*b, "b.bmp") >= 0);
        QVERIFY(services->boxes->shown.isEmpty());

        RunDialog(*b, edit, true);
        QCOMPARE(b->List()->ThumbnailWidth(), newWidth);
        QTRY_VERIFY(IndexOf(*b, "b.bmp") < 0);
        QVERIFY(IndexOf(*b, "a.jpg") >= 0);
        QVERIFY(services->boxes->shown.isEmpty());
    }

    void okShowsAndHidesTheBars()
    {
        auto b = Open(root);
        QVERIFY(!b->statusBar()->isHidden());
        RunDialog(*b, [](TfrmPreferences &d) { d.chkBrowser[bpShowStatusbar]->setChecked(false); }, true);
        QVERIFY(b->statusBar()->isHidden());
        QVERIFY(!Preferences().Browser->Option(bpShowStatusbar));
    }
};

GLIMORA_QTEST_MAIN(TestBrowserPreferences)
#include "tst_BrowserPreferences.moc"
