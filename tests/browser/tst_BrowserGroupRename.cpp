/*
 * Drives Group Rename and Group Keyword on real files in the test home: each test writes files
 * into Pictures, opens the browser there, selects them and answers the dialog through a hook
 * installed in place of showing it. The hook fills the TfrmGroupRename fields and clicks a button,
 * and the result it returns stands for the dialog's modal result. Each test then checks the folder
 * listing, file contents, message boxes and the undo button. init() turns off the file-operation
 * confirmations and installs a scripted file-operation UI, and cleanup() clears the hook before
 * the services go.
 */
#include "base/FileNames.h"
#include "browser/Browser.h"
#include "dialogs/GroupKeywordDialog.h"
#include "dialogs/GroupRenameDialog.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ScriptedFileOpUI.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

using namespace BrowserTest;

// "&Group Rename..." on real files: the window's preview, the renames and
// their undo, the checks before anything is renamed, and the kept choices.
class TestBrowserGroupRename : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Answers file-operation questions from a script and records each one in Questions; made new
    // for every test after the services.
    std::unique_ptr<TScriptedFileOpUI> fileOpUI;
    TRecordingMessageProvider *boxes = nullptr;
    QString root;

    QStringList Files() const
    {
        // Plain files only, hidden ones included, sorted by name, so any leftover file from an
        // overlapping rename shows in the comparisons.
        return QDir(root).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    static QByteArray Content(const QString &path)
    {
        QFile f(path);
        // Empty for a file that cannot be opened, so a vanished file fails a comparison with real
        // contents.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Opens the window on the selection; `fill` sets it and presses a button.
    static bool RunGroupRename(TfrmBrowser &b, const std::function<void(TfrmGroupRename &)> &fill)
    {
        // Returns whether a TfrmGroupRename was actually shown; any other dialog gets Rejected.
        // After fill the hook returns the dialog's own result, which the clicked button has set.
        bool opened = false;
        SetDialogHook([&](QDialog &d) -> int {
            auto *w = qobject_cast<TfrmGroupRename *>(&d);
            if (!w)
                return QDialog::Rejected;
            opened = true;
            fill(*w);
            return d.result();
        });
        b.Actions().mnuImage_GroupRename->trigger();
        // The hook is cleared at once, so it does not catch later dialogs in the test.
        SetDialogHook(nullptr);
        return opened;
    }
    static void Set(TfrmGroupRename &w, const QString &prefix, int start, int format)
    {
        w.txtFilename->setText(prefix);
        w.seInc->setValue(start);
        // The format is the button id in the increment group: id 2 gives Trip007 from start 7, and
        // id 0 gives 2.jpg from start 2 with an empty prefix.
        w.rgIncrementButtons->button(format)->click();
    }
    static QStringList Column(TfrmGroupRename &w, int column)
    {
        QStringList texts;
        for (int i = 0; i < w.lvFiles->topLevelItemCount(); ++i)
            texts << w.lvFiles->topLevelItem(i)->text(column);
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        TGeneralPreferences &g = *Preferences().General;
        // Confirmations off, so the renames run without questions; the one test that checks the
        // question turns rename confirmation back on.
        for (TGeneralOption o : {gpConfirmFileMove, gpConfirmFileCopy, gpConfirmFileRename, gpConfirmFileDeletions})
            g.SetOption(o, false);
        fileOpUI = std::make_unique<TScriptedFileOpUI>();
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root);
    }
    void cleanup()
    {
        SetDialogHook(nullptr);
        fileOpUI.reset();
        services.reset();
    }

    void prefixStartAndDigitsThenUndo()
    {
        for (const char *n : {"a.jpg", "b.jpg", "c.jpg"})
            WriteJpeg(root + "/" + n, 8, 8, Qt::red);
        auto b = Open(root);
        // The list fills after Open() returns; waiting for the last file lets Select find every
        // name.
        QTRY_VERIFY(IndexOf(*b, "c.jpg") >= 0);
        Select(*b, {"a.jpg", "b.jpg", "c.jpg"});
        // The command turns on only once the selection has been taken in.
        QTRY_VERIFY(b->Actions().mnuImage_GroupRename->isEnabled());

        QVERIFY(RunGroupRename(*b, [](TfrmGroupRename &w) {
            // Start 7 with three digits gives 007, 008 and 009 to a, b and c in list order,
            // extension kept.
            Set(w, "Trip", 7, 2);
            QCOMPARE(Column(w, 0), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
            QCOMPARE(Column(w, 1), QStringList({"Trip007.jpg", "Trip008.jpg", "Trip009.jpg"}));
            w.btnOK->click();
            QCOMPARE(w.result(), int(QDialog::Accepted));
        }));
        QCOMPARE(Files(), QStringList({"Trip007.jpg", "Trip008.jpg", "Trip009.jpg"}));
        QVERIFY(boxes->shown.isEmpty());
        QTRY_VERIFY(IndexOf(*b, "Trip009.jpg") >= 0);

        // One undo step reverses the whole group of renames.
        QVERIFY(b->Toolbars().btnUndo->isEnabled());
        b->Toolbars().btnUndo->trigger();
        QCOMPARE(Files(), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
    }

    void targetsOverlappingSourcesLoseNothing()
    {
        QMap<QString, QByteArray> contents;
        for (const char *n : {"1.jpg", "2.jpg", "3.jpg"}) {
            WriteFile(root + "/" + n, QByteArray("picture ") + n);
            // Distinct contents per file let the checks below prove each file took its own bytes
            // to its new name.
            contents[n] = Content(root + "/" + n);
        }
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "3.jpg") >= 0);
        Select(*b, {"1.jpg", "2.jpg", "3.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_GroupRename->isEnabled());
        QVERIFY(RunGroupRename(*b, [](TfrmGroupRename &w) {
            // Empty prefix, start 2, plain numbers: 1.jpg goes to 2.jpg, which already exists in
            // the selection.
            Set(w, "", 2, 0);
            w.btnOK->click();
        }));
        QCOMPARE(Files(), QStringList({"2.jpg", "3.jpg", "4.jpg"}));
        QCOMPARE(Content(root + "/2.jpg"), contents["1.jpg"]);
        QCOMPARE(Content(root + "/3.jpg"), contents["2.jpg"]);
        QCOMPARE(Content(root + "/4.jpg"), contents["3.jpg"]);
        QVERIFY(boxes->shown.isEmpty());

        // Undo has to untangle the same overlap in reverse and restore each name with its original
        // bytes.
        b->Toolbars().btnUndo->trigger();
        QCOMPARE(Files(), QStringList({"1.jpg", "2.jpg", "3.jpg"}));
        for (const QString &n : contents.keys())
            QCOMPARE(Content(root + "/" + n), contents[n]);
    }

    void theQuestionNamesTheFirstRenameNotATemporaryStep()
    {
        for (const char *n : {"1.jpg", "2.jpg", "3.jpg"})
            WriteFile(root + "/" + n, QByteArray("picture ") + n);
        Preferences().General->SetOption(gpConfirmFileRename, true);
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "3.jpg") >= 0);
        Select(*b, {"1.jpg", "2.jpg", "3.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_GroupRename->isEnabled());
        // One yes queued; exactly one question may be asked for the whole group.
        fileOpUI->Answer(foYes);
        QVERIFY(RunGroupRename(*b, [](TfrmGroupRename &w) {
            Set(w, "", 2, 0);
            w.btnOK->click();
        }));
        QCOMPARE(Files(), QStringList({"2.jpg", "3.jpg", "4.jpg"}));
        QCOMPARE(fileOpUI->Questions.size(), size_t(1));
        QCOMPARE(fileOpUI->Questions[0].kind, QStringLiteral("Confirm Rename"));
        // The question names 1.jpg and its target 2.jpg, the rename as the user sees it.
        QCOMPARE(fileOpUI->Questions[0].args, QStringList({root + "/1.jpg", root + "/2.jpg"}));
    }

    void refusedPrefixesAndClashesRenameNothing_data()
    {
        // An empty message means the expected text is FileNameError(prefix); with prefix keep and
        // start 1, a.jpg would become keep1.jpg, which exists outside the selection.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("message");
        QTest::newRow("slash") << "a/b" << "";
        QTest::newRow("question mark") << "a?" << "";
        QTest::newRow("dot dot") << ".." << "";
        QTest::newRow("control character") << "a\tb" << "A file name cannot contain control characters.";
        QTest::newRow("name outside the batch") << "keep" << "A file named keep1.jpg already exists.";
    }
    void refusedPrefixesAndClashesRenameNothing()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, message);
        WriteFile(root + "/a.jpg", "a");
        WriteFile(root + "/b.jpg", "b");
        WriteFile(root + "/keep1.jpg", "outside");
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "b.jpg") >= 0);
        Select(*b, {"a.jpg", "b.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_GroupRename->isEnabled());
        QVERIFY(RunGroupRename(*b, [&](TfrmGroupRename &w) {
            Set(w, prefix, 1, 0);
            w.btnOK->click();
            // Clicking OK on a refused prefix or a clash leaves the dialog rejected and every file
            // untouched.
            QCOMPARE(w.result(), int(QDialog::Rejected));
        }));
        QCOMPARE(Files(), QStringList({"a.jpg", "b.jpg", "keep1.jpg"}));
        QCOMPARE(Content(root + "/keep1.jpg"), QByteArray("outside"));
        QVERIFY(!boxes->shown.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(boxes->shown.first().text, message);
        else
            QCOMPARE(boxes->shown.first().text, FileNameError(prefix));
        // The clash ends with a second box saying the group rename failed.
        if (prefix == "keep")
            QCOMPARE(boxes->shown.last().text, QStringLiteral("The group rename was not successfull."));
    }

    void theChoicesAreKeptEvenAfterCancel()
    {
        WriteFile(root + "/a.jpg", "a");
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "a.jpg") >= 0);
        Select(*b, {"a.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_GroupRename->isEnabled());
        QVERIFY(RunGroupRename(*b, [](TfrmGroupRename &w) {
            // The % stays literal in the preview name Holiday%1000.jpg.
            Set(w, "Holiday%", 1000, 1);
            QCOMPARE(Column(w, 1), QStringList{"Holiday%1000.jpg"});
            w.btnCancel->click();
        }));
        QCOMPARE(Files(), QStringList{"a.jpg"});
        // The second opening shows the prefix, start and format from the cancelled one.
        QVERIFY(RunGroupRename(*b, [](TfrmGroupRename &w) {
            QCOMPARE(w.txtFilename->text(), QStringLiteral("Holiday%"));
            QCOMPARE(w.seInc->value(), 1000);
            QCOMPARE(w.IncrementFormat(), 1);
            w.btnCancel->click();
        }));
    }

    void groupKeywordAssignForSelectedPicturesOnly()
    {
        WriteJpeg(root + "/a.jpg", 8, 8, Qt::red);
        WriteJpeg(root + "/b.jpg", 8, 8, Qt::blue);
        QDir().mkpath(root + "/Sub");
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, "b.jpg") >= 0 && IndexOf(*b, "Sub") >= 0);
        const auto meta = [&](const char *n) { return b->List()->Item(IndexOf(*b, n))->GetMeta(); };
        // Keywords are stored in the pictures' metadata, so the test waits until both have it and
        // loading has ended.
        QTRY_VERIFY(meta("a.jpg") && meta("b.jpg") && !b->Context().State().MetaLoading);

        // A folder in the selection leaves the command off.
        Select(*b, {"a.jpg", "Sub"});
        // Waits for the posted selection refresh, so the enabled state read next belongs to this
        // selection.
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        QVERIFY(!b->Actions().mnuImage_GroupKeyword->isEnabled());

        Select(*b, {"a.jpg", "b.jpg"});
        QTRY_VERIFY(b->Actions().mnuImage_GroupKeyword->isEnabled());
        bool opened = false;
        SetDialogHook([&](QDialog &d) -> int {
            auto *w = qobject_cast<TfrmGroupKeywordAssign *>(&d);
            if (!w)
                return QDialog::Rejected;
            opened = true;
            // Checking keyword 3 and accepting must give both selected pictures a keyword set with
            // only index 3 set.
            w->cklstKeywords->item(3)->setCheckState(Qt::Checked);
            return QDialog::Accepted;
        });
        b->Actions().mnuImage_GroupKeyword->trigger();
        SetDialogHook(nullptr);
        QVERIFY(opened);
        QVERIFY(boxes->shown.isEmpty());
        TKeywordSet three;
        three.Set(3);
        QCOMPARE(meta("a.jpg")->GetKeywords(), three);
        QCOMPARE(meta("b.jpg")->GetKeywords(), three);
    }
};

// Program entry for this test class; the .moc include supplies the meta-object code for Q_OBJECT
// in this .cpp file.
GLIMORA_QTEST_MAIN(TestBrowserGroupRename)
#include "tst_BrowserGroupRename.moc"
