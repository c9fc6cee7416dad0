/*
 * Tests three dialogs under Qt Test: the overwrite question's picture previews, the rename window
 * and the folder picker. Each test gets a fresh test home with tree/src and tree/dst folders,
 * reset settings and preferences, an icon manager if none exists yet, and a created TNSFileSystem;
 * cleanup undoes these in reverse order. Modal dialogs are driven through SetDialogHook: the hook
 * receives the dialog instead of it running, works its controls, and returns the result code that
 * the caller then sees. Files are written to disk and given modification times with the helpers
 * below, then looked up as IFSItem objects through the global file system.
 */
#include "filesys/FileSystem.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"
#include "base/FileNames.h"
#include "base/Formatting.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "widgets/DirTreeView.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FileOpDialog.h"
#include "dialogs/QtFileOpUI.h"
#include "dialogs/RenameFileDialog.h"
#include "dialogs/SelectDirDialog.h"
#include "platform/SettingsStore.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/QtTestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// Parent folders are created first so a test can write into a new subfolder. A failed QVERIFY here
// returns only from this helper, though Qt Test still records the failure.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

// The file must be opened before setFileTime can be applied, and ReadWrite leaves its content
// untouched.
void SetModified(const QString &path, const QDateTime &time)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
}

// Whether a pixmap shows a picture of w × h scaled without distortion
// (within a pixel of rounding).
bool KeepsAspect(const QPixmap &pixmap, int w, int h)
{
    // A picture that never arrived counts as a failure rather than a match.
    if (pixmap.isNull())
        return false;
    // Example: a 400 × 200 source gives 2.0, so a 160 × 80 pixmap passes with a difference of 0,
    // while 160 × 90 misses by 20.
    const double expected = double(w) / h;
    return std::abs(pixmap.width() - expected * pixmap.height()) <= 1.0;
}

} // namespace

// The overwrite dialog's pictures, the sorter's rename window and the folder picker.
class TestFileOpDialogs2 : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    QString root;
    // Set only when this test created the icon manager, so cleanup never destroys one that existed
    // before.
    bool ownIcons = false;

    // Resolves a path under root; this works only once init has created TNSFileSystem.
    TIntf<IFSItem> Item(const QString &rel) { return TFileSystem::Instance()->FindItem(root + '/' + rel); }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TTestHome>();
        TSettingsStore::ResetInstance();
        InitializePreferences();
        if (!TIconManager::Instance()) {
            TIconManager::Create();
            ownIcons = true;
        }
        root = home->Path() + "/tree";
        QVERIFY(QDir().mkpath(root + "/src"));
        QVERIFY(QDir().mkpath(root + "/dst"));
        TNSFileSystem::Create();
    }

    void cleanup()
    {
        // The hook is cleared first because test lambdas capture locals of a test function that
        // has already returned.
        SetDialogHook(nullptr);
        TNSFileSystem::Destroy();
        if (ownIcons)
            TIconManager::Destroy();
        ownIcons = false;
        TSettingsStore::ResetInstance();
        home.reset();
    }

    // ---------------------------------------------------------------- overwrite pictures

    void overwriteShowsBothPicturesWithTheirSizesAndDates()
    {
        // A wide JPEG replaces a tall picture (a PNG inside, whatever its name says).
        const QByteArray wide = fixtures::Encode(fixtures::Quadrants(400, 200), "JPEG");
        const QByteArray tall = fixtures::Encode(fixtures::Quadrants(60, 80), "PNG");
        WriteFile(root + "/src/Beach.jpg", wide);
        WriteFile(root + "/dst/Beach.jpg", tall);
        // Distinct times keep the two date labels from matching by accident.
        const QDateTime srcTime(QDate(2022, 6, 1), QTime(10, 15));
        const QDateTime dstTime(QDate(2019, 1, 31), QTime(23, 5));
        SetModified(root + "/src/Beach.jpg", srcTime);
        SetModified(root + "/dst/Beach.jpg", dstTime);
        TIntf<IFSItem> from = Item("src/Beach.jpg");
        TIntf<IFSItem> onto = Item("dst/Beach.jpg");
        // Confirms the destination is judged a picture by its content before the dialog opens, so
        // a missing panel points at the dialog itself.
        QVERIFY(onto->GetAttributes(faImage));

        bool panel = false, arrived = false;
        QPixmap left, right;
        QStringList texts;
        SetDialogHook([&](QDialog &d) {
            auto *dlg = qobject_cast<TFileOpDialog *>(&d);
            // Any other dialog is refused so it cannot block the test.
            if (!dlg)
                return int(QDialog::Rejected);
            dlg->show();
            panel = !dlg->pnlImages->isHidden();
            // The pictures are decoded off the user-interface thread.
            arrived = QTest::qWaitFor(
                [&] { return !dlg->imgTransferred->pixmap().isNull() && !dlg->imgDestination->pixmap().isNull(); },
                10000);
            left = dlg->imgTransferred->pixmap();
            right = dlg->imgDestination->pixmap();
            texts = QStringList{dlg->lblTransferredSize->text(), dlg->lblTransferredModified->text(),
                                dlg->lblDestinationSize->text(), dlg->lblDestinationModified->text()};
            // Cancel closes the dialog, and Overwrite must report its result as foCancel.
            dlg->Button6->click(); // Cancel
            return dlg->result();
        });
        TQtFileOpUI ui;
        QString name = "Beach.jpg";
        QCOMPARE(ui.Overwrite(from.get(), onto.get(), true, name), int(foCancel));

        QVERIFY(panel);
        QVERIFY2(arrived, "both previews got their pictures");
        QVERIFY2(KeepsAspect(left, 400, 200), qPrintable(QString("%1x%2").arg(left.width()).arg(left.height())));
        QVERIFY2(KeepsAspect(right, 60, 80), qPrintable(QString("%1x%2").arg(right.width()).arg(right.height())));
        // Fitted into the 160 × 120 preview.
        QCOMPARE(left.width(), 160);
        // The fit follows whichever side is the limit: 400 × 200 becomes 160 × 80 because width
        // limits it, and 60 × 80 becomes 90 × 120 because height limits it.
        QCOMPARE(right.height(), 120);
        // The left side shows the picture being transferred: red at its top left.
        QVERIFY(QColor(left.toImage().pixel(5, 5)).red() > 200);
        // The expected sizes come from the encoded byte counts, which equal the sizes of the
        // written files.
        QCOMPARE(texts, (QStringList{FormatSize(wide.size()), FormatFileTimeShort(srcTime), FormatSize(tall.size()),
                                     FormatFileTimeShort(dstTime)}));
    }

    void previewOfAFileThatIsNoPictureIsItsIconAndABrokenPictureStaysEmpty()
    {
        WriteFile(root + "/src/notes.txt", "just text");
        WriteFile(root + "/dst/Broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 not really a JPEG", 24));
        WriteFile(root + "/dst/Good.png", fixtures::Encode(fixtures::Quadrants(32, 32), "PNG"));

        // The dialog is used directly, without the hook, so ShowImages can be called and its
        // results polled.
        TFileOpDialog dlg;
        dlg.SetOverwriteItems(Item("src/notes.txt").get(), Item("dst/Good.png").get(), "notes.txt");
        dlg.ShowImages();
        QVERIFY(!dlg.imgTransferred->pixmap().isNull()); // the icon, at once
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.imgDestination->pixmap().isNull(), 10000);
        // A 32 × 32 square fitted into 160 × 120 is limited by height, so it is enlarged to 120 ×
        // 120.
        QCOMPARE(dlg.imgDestination->pixmap().size(), QSize(120, 120));

        TFileOpDialog broken;
        broken.SetOverwriteItems(Item("dst/Good.png").get(), Item("dst/Broken.jpg").get(), "Broken.jpg");
        broken.ShowImages();
        QTRY_VERIFY_WITH_TIMEOUT(!broken.imgTransferred->pixmap().isNull(), 10000);
        // Once the transferred side has arrived, this extra wait gives the broken file's decode
        // time to finish, so an empty destination means it produced nothing rather than that it
        // was late.
        QTest::qWait(200);
        QVERIFY(broken.imgDestination->pixmap().isNull());
    }

    // ---------------------------------------------------------------- rename window

    void renameWindowTextsAndItsAnswer()
    {
        TfrmRenameFile dlg;
        QCOMPARE(dlg.windowTitle(), QString("Rename File"));
        QCOMPARE(dlg.lblRename->text(), QString("Rename File"));
        QCOMPARE(dlg.btnOK->text(), QString("OK"));
        QCOMPARE(dlg.btnCancel->text(), QString("Cancel"));
        QVERIFY(dlg.btnOK->isDefault());
        dlg.SetFileName("Beach.jpg");
        QCOMPARE(dlg.txtRename->text(), QString("Beach.jpg"));
        // The whole name is selected from the start, so typing replaces it.
        QCOMPARE(dlg.txtRename->selectedText(), QString("Beach.jpg"));

        SetDialogHook([](QDialog &d) {
            auto *r = qobject_cast<TfrmRenameFile *>(&d);
            r->show();
            // Ctrl+A selects everything, so the typed text replaces the old name rather than being
            // appended.
            QTest::keyClick(r->txtRename, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(r->txtRename, "Sunset.jpg");
            // Return triggers the default OK button, which accepts the dialog.
            QTest::keyClick(r->txtRename, Qt::Key_Return);
            return r->result();
        });
        QVERIFY(dlg.Execute());
        QCOMPARE(dlg.FileName(), QString("Sunset.jpg"));

        SetDialogHook([](QDialog &d) {
            auto *r = qobject_cast<TfrmRenameFile *>(&d);
            r->show();
            // Escape rejects the dialog, so Execute must return false.
            QTest::keyClick(r, Qt::Key_Escape);
            return r->result();
        });
        QVERIFY(!dlg.Execute());
    }

    // Each row holds one name that the window must refuse.
    void renameWindowRefusesANameThatCannotBeOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("question mark") << "Sun?set.jpg";
        QTest::newRow("slash") << "a/b.jpg";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("empty") << "";
    }
    void renameWindowRefusesANameThatCannotBeOne()
    {
        QFETCH(QString, name);
        // While this object lives, it collects message boxes in shown instead of displaying them.
        TRecordingMessageProvider boxes;
        TfrmRenameFile dlg;
        dlg.SetFileName("Beach.jpg");
        bool stillOpen = false;
        SetDialogHook([&](QDialog &d) {
            auto *r = qobject_cast<TfrmRenameFile *>(&d);
            r->show();
            r->txtRename->setText(name);
            // With an invalid name, OK must leave the window open and show exactly one message;
            // the hook then rejects the window itself.
            r->btnOK->click();
            stillOpen = r->isVisible();
            r->reject();
            return r->result();
        });
        QVERIFY(!dlg.Execute());
        QVERIFY(stillOpen);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, FileNameError(name));
    }

    // ---------------------------------------------------------------- folder picker

    void folderPickerSizeAndButtons()
    {
        TfrmSelectDir dlg;
        QCOMPARE(dlg.windowTitle(), QString("Select Directory"));
        QCOMPARE(dlg.size(), QSize(347, 394));
        QCOMPARE(dlg.minimumSize(), QSize(200, 200));
        QCOMPARE(dlg.btnOK->text(), QString("OK"));
        QCOMPARE(dlg.btnCancel->text(), QString("&Cancel"));
        QVERIFY(dlg.btnOK->isDefault());
        // OK stays disabled until a folder is chosen.
        QVERIFY2(!dlg.btnOK->isEnabled(), "nothing chosen yet");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // At each width the buttons stay anchored to the right of the bottom panel.
        for (const int width : {347, 520, 200}) {
            dlg.resize(width, 300);
            // Layout is applied after the resize, so the width is polled.
            QTRY_COMPARE(dlg.pnlSelectDir->width(), width);
            const QRect ok = dlg.btnOK->geometry(), cancel = dlg.btnCancel->geometry();
            // right() is the last pixel column, so adding 1 gives the edge; for example, a
            // 347-wide panel with Cancel ending at column 343 leaves 347 − 344 = 3.
            QCOMPARE(dlg.pnlSelectDir->width() - (cancel.right() + 1), 3);
            QCOMPARE(cancel.left() - (ok.right() + 1), 5);
            QCOMPARE(ok.top(), cancel.top());
        }
        // The tree fills the rest.
        QCOMPARE(dlg.dtree->geometry().bottom() + 1, dlg.pnlSelectDir->y());
        // The tree is as wide as the window and ends where the button panel begins.
        QCOMPARE(dlg.dtree->width(), dlg.width());

        // A resize below the minimum size is clamped to 200 × 200.
        dlg.resize(120, 90);
        QCOMPARE(dlg.size(), QSize(200, 200));
    }

    void folderPickerGoesToThePathAndNamesTheChoice()
    {
        QVERIFY(QDir().mkpath(root + "/src/Trips/2024"));
        TfrmSelectDir dlg;
        QVERIFY(dlg.SetPath(root + "/src/Trips/2024"));
        QCOMPARE(dlg.SelectedPath(), root + "/src/Trips/2024");
        // The title follows the choice later, so it is polled.
        QTRY_COMPARE(dlg.windowTitle(), "Select Directory - " + root + "/src/Trips/2024");
        QVERIFY(dlg.btnOK->isEnabled());

        // An unknown path returns false and keeps the previous choice.
        QVERIFY(!dlg.SetPath(root + "/no/such/folder"));
        QCOMPARE(dlg.SelectedPath(), root + "/src/Trips/2024");

        SetDialogHook([](QDialog &d) {
            auto *s = qobject_cast<TfrmSelectDir *>(&d);
            s->show();
            s->btnOK->click();
            return s->result();
        });
        // Accepting does not change the chosen path.
        QVERIFY(dlg.Execute());
        QCOMPARE(dlg.SelectedPath(), root + "/src/Trips/2024");
    }

    void folderPickerShowsStealthFoldersInTheirDisplayForm()
    {
        const QString drive = "/home/ann/Private.spf?";
        // An in-memory file system numbered 3 is mounted with one folder chain, so the tree gets a
        // root for it.
        TIntf<TMemFileSystem> stealth(new TMemFileSystem(drive, 3));
        stealth->AddFolders(drive + "/Trips/Beach");
        TFileSystem::Instance()->Mount(stealth.get());
        {
            // The inner scope destroys the dialog before its file system is unmounted.
            TfrmSelectDir dlg;
            QVERIFY(dlg.dtree->RootOfFileSystem(3));
            QVERIFY(dlg.SetPath(drive + "/Trips/Beach"));
            QCOMPARE(dlg.SelectedPath(), drive + "/Trips/Beach");
            // The title shows the folder in its display form, not the raw mounted path.
            QTRY_COMPARE(dlg.windowTitle(), QString("Select Directory - Private:/Trips/Beach"));
        }
        TFileSystem::Instance()->Unmount(stealth.get());
    }
};

// Runs this test class through the project's Qt test entry point.
GLIMORA_QTEST_MAIN(TestFileOpDialogs2)
#include "tst_FileOpDialogs2.moc"
