/*
 * Runs Tools > Preferences against a live browser window through a dialog hook. RunDialog lets the
 * test edit the dialog's controls, clicks OK or Cancel, and hands the dialog's result back as if
 * from exec. The tests then check the thumbnail width, the file-type filter, the status bar and
 * the favourite buttons, and that no message box appeared.
 */
#include "browser/Browser.h"
#include "dialogs/PreferencesDialog.h"
#include "platform/Paths.h"
#include "services/FavoriteDirectories.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTableWidget>

using namespace BrowserTest;

// Tools > Preferences from the browser: Cancel leaves the window as it was,
// OK changes it at once.
class TestBrowserPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    QString root;

    // Opens the dialog from the menu (or `from`); `edit` fills it in, then OK or Cancel.
    void RunDialog(TfrmBrowser &b, const std::function<void(TfrmPreferences &)> &edit, bool ok,
                   QAction *from = nullptr)
    {
        // Only preferences dialogs are counted, and the count must be 1 after the trigger, so the
        // dialog has to run and end inside the trigger call.
        int opened = 0;
        // The hook captures locals by reference, so it is cleared before RunDialog returns.
        SetDialogHook([&](QDialog &d) -> int {
            auto *dlg = qobject_cast<TfrmPreferences *>(&d);
            if (!dlg)
                return QDialog::Rejected;
            ++opened;
            edit(*dlg);
            (ok ? dlg->btnOK : dlg->btnCancel)->click();
            return dlg->result();
        });
        (from ? from : b.Actions().mnuTools_Preferences)->trigger();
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
        // This always differs from the current width: 48 becomes 64, and anything else becomes 48.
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
        // QTRY is used because the list is rebuilt after OK without blocking; the JPEG stays and
        // the unchecked BMP goes.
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

    void theToolbarButtonOpensItToo()
    {
        auto b = Open(root);
        RunDialog(*b, [](TfrmPreferences &d) { d.chkBrowser[bpShowStatusbar]->setChecked(false); }, true,
                  b->Toolbars().btnPreferences);
        QVERIFY(b->statusBar()->isHidden());
        QVERIFY(services->boxes->shown.isEmpty());
    }

    void deletingAFavouriteUnbindsItsButtonsEvenOnCancel()
    {
        const QString key = QStringLiteral("General\\Favorites\\");
        // btnFav2 and btnFav7 are both bound to Trips, and btnFav3 to Other, each with tag 1.
        for (const char *button : {"btnFav2", "btnFav7"}) {
            WriteSettingString(key, QString::fromLatin1(button) + " Hint", root);
            WriteSettingInt(key, QString::fromLatin1(button) + " Tag", 1);
            WriteSettingString(key, QString::fromLatin1(button) + " Caption", QStringLiteral("Trips"));
        }
        WriteSettingString(key, "btnFav3 Hint", root);
        WriteSettingInt(key, "btnFav3 Tag", 1);
        WriteSettingString(key, "btnFav3 Caption", QStringLiteral("Other"));
        // The data folder must exist before the favourite list is saved into it.
        QVERIFY(!Paths::EnsureDataFolder().isEmpty());
        QVERIFY(SaveFavoriteLines({"Trips\t" + root, "Other\t" + root}));
        auto b = Open(root);
        QList<QAction *> &fav = b->Toolbars().btnFav;
        QCOMPARE(fav[1]->text(), QStringLiteral("Trips"));
        // This is the queued answer for the confirmation box that the delete button raises.
        services->boxes->answers << mbYes;
        RunDialog(*b, [](TfrmPreferences &d) {
            d.ShowPage(TfrmPreferences::pgFavorites);
            // Row 0 is Trips, the first saved line.
            d.grdFavorites->setCurrentCell(0, 0);
            d.btnFavDelete->click();
        }, false);
        // Indices 1 and 6 are btnFav2 and btnFav7, which fall back to the default caption and tag
        // -1; for example, index 1 shows Favorite 2.
        for (int i : {1, 6}) {
            QCOMPARE(fav[i]->text(), QStringLiteral("Favorite %1").arg(i + 1));
            QCOMPARE(fav[i]->data().toInt(), -1);
        }
        // btnFav3, bound to the favourite that was kept, is left untouched.
        QCOMPARE(fav[2]->text(), QStringLiteral("Other"));
        QCOMPARE(fav[2]->data().toInt(), 1);
        // The list itself comes back after Cancel.
        QCOMPARE(ReadFavoriteLines(), (QStringList{"Trips\t" + root, "Other\t" + root}));
    }
};

GLIMORA_QTEST_MAIN(TestBrowserPreferences)
#include "tst_BrowserPreferences.moc"
