/*
 * Tests the find dialog and the folder picker that SelectDirectoryFor opens, by driving each modal
 * dialog through SetDialogHook. The hook receives the dialog in place of a normal modal run, acts
 * on it with QTest key clicks and button clicks, and returns the result code that the caller then
 * sees. Each test starts from a fresh TTestHome with a reset settings store, initialized
 * preferences and a Pictures/Trips/2024 tree. Cleanup tears this down in reverse order. Tests that
 * need the file-system registry create the icon manager and the NS file system, and destroy them
 * again before returning.
 */
#include "dialogs/DialogProvider.h"
#include "dialogs/FindDialog.h"
#include "dialogs/SelectDirDialog.h"
#include "filesys/FileSystem.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"
#include "platform/SettingsStore.h"
#include "services/Preferences.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TestHome.h"
#include "widgets/DirTreeView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>

// The find dialog as the browser's find commands open it, and the folder
// picker as a field's "Select Folder" button opens it.
class TestSmallDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    std::unique_ptr<TRecordingMessageProvider> boxes;
    // The home's Pictures folder, made anew for every test. In selectDirectoryForAField each "@"
    // in a row is replaced with this path.
    QString root;

    // Asks through the window; `person` acts on it while it is shown.
    static bool AskWith(const std::function<void(TfrmFind &)> &person, QString &text, const QString &caption = {},
                        const QString &label = {}, QStringList *seen = nullptr)
    {
        // The hook shows the window and waits for it to become active. When `seen` is given it
        // records the title and the label, then lets `person` act before turning the outcome into
        // a result code.
        SetDialogHook([&](QDialog &d) -> int {
            auto *find = qobject_cast<TfrmFind *>(&d);
            // Any other dialog opened during the call is answered with Rejected and never shown.
            if (!find)
                return QDialog::Rejected;
            find->show();
            // Only a warning, so a desktop that does not activate the window still lets `person`
            // run, and the test checks the outcome.
            if (!QTest::qWaitForWindowActive(find))
                qWarning("find window not active");
            if (seen)
                *seen << find->windowTitle() << find->lblFind->text();
            person(*find);
            // If `person` left the window open, having neither accepted nor rejected it, the call
            // counts as Rejected whatever result() holds.
            return find->isVisible() ? int(QDialog::Rejected) : find->result();
        });
        const bool ok = TfrmFind::Ask(nullptr, caption, label, text);
        // The lambda captures `person` and `seen` by reference, so it is cleared before those
        // references go out of scope.
        SetDialogHook(nullptr);
        return ok;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TTestHome>();
        // The store is reset after the new home exists and before preferences are initialized, so
        // no setting carries over from the previous test.
        TSettingsStore::ResetInstance();
        InitializePreferences();
        boxes = std::make_unique<TRecordingMessageProvider>();
        root = home->Path() + "/Pictures";
        QVERIFY(QDir().mkpath(root + "/Trips/2024"));
    }
    void cleanup()
    {
        // The hook is cleared first, so no lambda from the finished test stays installed.
        SetDialogHook(nullptr);
        boxes.reset();
        TSettingsStore::ResetInstance();
        home.reset();
    }

    void findWindowAsItOpens()
    {
        TfrmFind dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Find Image"));
        QCOMPARE(dlg.lblFind->text(), QStringLiteral("Image Name to Find:"));
        auto *picture = dlg.findChild<QLabel *>("imgFind");
        QVERIFY(picture);
        QVERIFY(!picture->pixmap().isNull());
        QCOMPARE(dlg.btnOK->text(), QStringLiteral("OK"));
        QCOMPARE(dlg.btnCancel->text(), QStringLiteral("Cancel"));
        QVERIFY(dlg.btnOK->isDefault());
        QCOMPARE(dlg.lblFind->buddy(), dlg.txtFind);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // Focus must land in the text field once the window is shown, so typing goes straight into
        // it.
        QCOMPARE(QApplication::focusWidget(), dlg.txtFind);
    }

    void findAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("accepted");
        // Enter and OK must accept; Escape and Cancel must reject.
        QTest::newRow("Enter") << "Enter" << true;
        QTest::newRow("OK") << "OK" << true;
        QTest::newRow("Escape") << "Escape" << false;
        QTest::newRow("Cancel") << "Cancel" << false;
    }
    void findAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, accepted);
        // A rejected answer must leave this seed untouched, while an accepted one replaces it with
        // the typed "Beach".
        QString text = "unchanged";
        const bool ok = AskWith(
            [&](TfrmFind &w) {
                QTest::keyClicks(w.txtFind, "Beach");
                if (how == "Enter")
                    QTest::keyClick(w.txtFind, Qt::Key_Return);
                else if (how == "Escape")
                    QTest::keyClick(w.txtFind, Qt::Key_Escape);
                else if (how == "OK")
                    w.btnOK->click();
                else
                    w.btnCancel->click();
            },
            text);
        QCOMPARE(ok, accepted);
        QCOMPARE(text, accepted ? QStringLiteral("Beach") : QStringLiteral("unchanged"));
    }

    void callersChangeCaptionAndLabel()
    {
        QStringList seen;
        QString text;
        QVERIFY(AskWith([](TfrmFind &w) { w.btnOK->click(); }, text, "Find Image By Description",
                        "Image description to find:", &seen));
        QVERIFY(AskWith([](TfrmFind &w) { w.btnOK->click(); }, text, {}, {}, &seen));
        // The second call passes empty caption and label and must show the defaults. This proves
        // that empty strings fall back to them and that the first call's custom text does not
        // stick.
        QCOMPARE(seen, (QStringList{"Find Image By Description", "Image description to find:", "Find Image",
                                    "Image Name to Find:"}));
    }

    // Where a field's "Select Folder" opens the picker, and what OK and
    // Cancel leave in the field.
    void selectDirectoryForAField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("whenEmpty");
        QTest::addColumn<QString>("opensAt");
        QTest::addColumn<QString>("answer"); // folder to choose, or "" for Cancel
        const QString disk = "@/Trips/2024", stealth = "/home/ann/Private.spf?/Beach";
        // Rows list the typed text, the start used when the field is empty, the folder the picker
        // must open at, and the folder to choose. A typed path that is a file or is missing opens
        // at "/" even with a start for empty; that start applies only when the field is empty.
        QTest::newRow("disk folder") << disk << "" << disk << "@/Trips";
        QTest::newRow("stealth folder") << stealth << "" << stealth << "@";
        QTest::newRow("a file is no folder") << "@/Trips/note.txt" << "" << "/" << "@/Trips";
        QTest::newRow("missing folder") << "@/Gone" << "" << "/" << "@/Trips";
        QTest::newRow("missing, with a start for empty") << "@/Gone" << "@" << "/" << "@/Trips";
        QTest::newRow("empty") << "" << "" << "/" << "@/Trips/2024";
        QTest::newRow("empty, with a start for empty") << "" << "@/Trips" << "@/Trips" << "@/Trips/2024";
        QTest::newRow("Cancel") << disk << "" << disk << "";
    }
    void selectDirectoryForAField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, whenEmpty);
        QFETCH(QString, opensAt);
        QFETCH(QString, answer);
        // "@" stands for the test's own folder.
        for (QString *s : {&typed, &whenEmpty, &opensAt, &answer})
            s->replace("@", root);
        // Creates note.txt so the "a file is no folder" row names a file that exists. The
        // temporary QFile closes it at the end of the statement.
        QVERIFY(QFile(root + "/Trips/note.txt").open(QIODevice::WriteOnly));
        TFileSystemUse registry;
        TIconManager::Create();
        TNSFileSystem::Create();
        const QString drive = "/home/ann/Private.spf?";
        TIntf<TMemFileSystem> stealth(new TMemFileSystem(drive, 3));
        stealth->AddFolders(drive + "/Beach");
        // Mounting the memory file system lets the stealth-style path in the rows resolve as a
        // folder.
        registry->Mount(stealth.get());
        {
            QStringList seen;
            SetDialogHook([&](QDialog &d) {
                auto *picker = qobject_cast<TfrmSelectDir *>(&d);
                if (!picker)
                    return int(QDialog::Rejected);
                // The path is read before the window is shown, so `seen` records where the picker
                // opens, not what is chosen.
                seen << picker->SelectedPath();
                picker->show();
                if (answer.isEmpty()) {
                    QTest::keyClick(picker, Qt::Key_Escape);
                } else {
                    picker->dtree->SelectPath(answer);
                    picker->btnOK->click();
                }
                return picker->result();
            });
            QLineEdit field;
            field.setText(typed);
            // The call returns true only when a folder was chosen. On Cancel the field keeps what
            // was typed.
            QCOMPARE(SelectDirectoryFor(&field, nullptr, whenEmpty), !answer.isEmpty());
            QCOMPARE(seen, QStringList{opensAt});
            QCOMPARE(field.text(), answer.isEmpty() ? typed : answer);
        }
        // Unmounting comes before the NS file system and the icon manager are destroyed, the
        // reverse of the setup.
        registry->Unmount(stealth.get());
        TNSFileSystem::Destroy();
        TIconManager::Destroy();
    }

    // Dialogs take the General font, except those that keep the desktop's.
    void generalFontRule()
    {
        TFileSystemUse registry;
        TIconManager::Create();
        TNSFileSystem::Create();
        const QFont desktop = QApplication::font("QDialog");
        Preferences().General->FontName = "DejaVu Serif";
        // Adding 7 points makes the preferred size differ from the desktop's for any desktop size,
        // so the two checks below can tell the rules apart.
        Preferences().General->FontSize = desktop.pointSize() + 7;
        {
            TfrmFind find;
            find.show();
            // The find dialog keeps the desktop's QDialog font despite the changed preference.
            QCOMPARE(find.font().pointSize(), desktop.pointSize());
            QCOMPARE(find.font().family(), desktop.family());

            TfrmSelectDir picker;
            picker.show();
            // The picker takes the General size and family instead.
            QCOMPARE(picker.font().pointSize(), desktop.pointSize() + 7);
            QCOMPARE(picker.font().family(), QStringLiteral("DejaVu Serif"));
        }
        TNSFileSystem::Destroy();
        TIconManager::Destroy();
    }
};

GLIMORA_QTEST_MAIN(TestSmallDialogs)
#include "tst_SmallDialogs.moc"
