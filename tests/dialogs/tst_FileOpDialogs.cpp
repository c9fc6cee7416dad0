/*
 * Tests the file operation dialogs: the question dialog that TQtFileOpUI shows for confirmations,
 * errors and overwrites, the rename window it can open, and the progress window. Modal runs are
 * replaced by a dialog hook. AnswerWith installs one that stores what Look sees into the shared
 * `seen` field and then clicks a button or presses Escape; some tests install their own hooks
 * instead. init builds src and dst folders in a fake tree, each holding a notes.txt, and resets
 * settings and preferences for every test. The layout and rename tests build dialogs directly and
 * drive them with key and mouse events.
 */
#include "filesys/FSErrors.h"
#include "filesys/FSItemBase.h"
#include "filesys/FileSystem.h"
#include "base/Formatting.h"
#include "services/Preferences.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FORenameDialog.h"
#include "dialogs/FileOpAnimation.h"
#include "dialogs/FileOpDialog.h"
#include "dialogs/FileOpProgress.h"
#include "dialogs/QtFileOpUI.h"
#include "platform/SettingsStore.h"
#include "tests/support/FakeItems.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/QtTestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

// Lets TConfirmKind be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(TConfirmKind)

namespace {

// A file time from a local date and time.
TFileTime FileTimeOf(const QDateTime &t)
{
    // Splits milliseconds into whole seconds and the nanoseconds left over; for example 1500 ms
    // gives 1 s and 500000000 ns.
    const qint64 ms = t.toMSecsSinceEpoch();
    return FileTimeFromUnixNs(ms / 1000, (ms % 1000) * 1000000);
}

// What a person sees of a question dialog.
struct TSeen {
    QString caption;
    QString message;
    QStringList buttons; // "Button6=&Cancel" for each shown button, Button1 first
    QStringList disabled;
    bool checkBox = false;
    bool images = false;
    bool rowAtTheRight = false; // shown buttons side by side, Button6 at the right edge
    // Counts hook calls; AnswerWith carries the count over, because Look always returns it as 0.
    int calls = 0;
};

// Expects Button1 to Button6 all to exist, and reports only those that are not hidden.
TSeen Look(TFileOpDialog &dlg)
{
    TSeen s;
    s.caption = dlg.windowTitle();
    s.message = dlg.lblOperation->text();
    s.checkBox = !dlg.chkDontShowAgain->isHidden();
    s.images = !dlg.pnlImages->isHidden();
    QList<QPushButton *> shown;
    for (int i = 1; i <= 6; ++i) {
        auto *b = dlg.findChild<QPushButton *>(QStringLiteral("Button%1").arg(i));
        if (b->isHidden())
            continue;
        shown << b;
        s.buttons << b->objectName() + QLatin1Char('=') + b->text();
        if (!b->isEnabled())
            s.disabled << b->objectName();
    }
    // True at first only when the last shown button is Button6 and its right edge sits 10 px
    // inside the window: geometry().right() is inclusive, so a width of 500 with right() at 489
    // gives 500 - 489 - 1 = 10.
    s.rowAtTheRight = !shown.isEmpty() && shown.last() == dlg.Button6
                      && dlg.width() - dlg.Button6->geometry().right() - 1 == 10;
    // Each shown button must then end before the next one starts and share its y, otherwise the
    // row is not side by side.
    for (int i = 1; i < shown.size(); ++i)
        if (shown[i - 1]->geometry().right() >= shown[i]->x() || shown[i - 1]->y() != shown[i]->y())
            s.rowAtTheRight = false;
    return s;
}

} // namespace

// The question, rename and progress windows of the file operations.
class TestFileOpDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    // Fake folder tree rebuilt by init for each test, holding the src and dst folders.
    std::unique_ptr<TFakeTree> tree;
    TIntf<TFakeItem> src, dst;
    // The UI under test; the same object serves every test of this class.
    TQtFileOpUI ui;
    // The question dialog as last seen by the hook, plus the number of hook calls.
    TSeen seen;

    // Answers every question dialog by clicking the named button, or by
    // pressing Escape; `check` ticks "Don't show this message again" first.
    void AnswerWith(const QString &button, bool check = false)
    {
        // Captures the button and the check flag by value, because the hook runs later, inside the
        // dialog call that Ask makes.
        SetDialogHook([this, button, check](QDialog &d) {
            auto *dlg = qobject_cast<TFileOpDialog *>(&d);
            if (!dlg)
                return int(QDialog::Rejected);
            // Saved first, because Look builds a fresh TSeen with its count at 0.
            const int calls = seen.calls;
            seen = Look(*dlg);
            seen.calls = calls + 1;
            // Ticked before the answer, so the dialog reads the check box when it handles the
            // click.
            if (check)
                dlg->chkDontShowAgain->setChecked(true);
            // Shown so that the key click reaches a visible dialog.
            dlg->show();
            if (button == QLatin1String("Escape"))
                QTest::keyClick(dlg, Qt::Key_Escape);
            else
                dlg->findChild<QPushButton *>(button)->click();
            // The click or Escape has already closed the dialog, so its result is the answer.
            return dlg->result();
        });
    }

    // Runs one use of the question dialog with the fixtures below.
    int Ask(const QString &use)
    {
        // Each use string is also a row name of eachUseShowsItsTextsAndAnswers, which passes its
        // data tag here.
        if (use == "confirm copy one")
            return ui.Confirm(TConfirmKind::Copy, {"/src/a.jpg"}, "/dst");
        if (use == "confirm copy several")
            return ui.Confirm(TConfirmKind::Copy, {"/src/a.jpg", "/src/b.jpg"}, "/dst");
        if (use == "confirm move one")
            return ui.Confirm(TConfirmKind::Move, {"/src/a.jpg"}, "/dst");
        if (use == "confirm move several")
            return ui.Confirm(TConfirmKind::Move, {"/src/a.jpg", "/src/b.jpg"}, "/dst");
        if (use == "confirm rename")
            return ui.Confirm(TConfirmKind::Rename, {"/src/a.jpg"}, "/src/c.jpg");
        if (use == "confirm delete one")
            return ui.Confirm(TConfirmKind::Delete, {"/src/a.jpg"}, QString());
        if (use == "confirm delete several")
            return ui.Confirm(TConfirmKind::Delete, {"/src/a.jpg", "/src/b.jpg"}, QString());
        if (use == "copy error")
            return ui.ErrorQuestion(TErrorKind::Copy, "/dst/a.jpg", "/dst", QString());
        if (use == "copy error with reasons")
            return ui.ErrorQuestion(TErrorKind::Copy, "/dst/a", "/dst",
                                    "/src/a/p.jpg was not copied: not a regular file.\n"
                                    "/src/a/up was not copied: a link to a folder.");
        // Twelve reasons, more than the dialog lists, so the expected message ends in "and 2
        // more.".
        if (use == "copy error with a long list") {
            QStringList lines;
            for (int i = 1; i <= 12; ++i)
                lines << QStringLiteral("/src/a/%1 was not copied: not a regular file.").arg(i);
            return ui.ErrorQuestion(TErrorKind::Copy, "/dst/a", "/dst", lines.join('\n'));
        }
        if (use == "move error")
            return ui.ErrorQuestion(TErrorKind::Move, "/dst/a.jpg", "/dst", QString());
        if (use == "rename error")
            return ui.ErrorQuestion(TErrorKind::Rename, "/src/a.jpg", "c.jpg", QString());
        if (use == "delete error")
            return ui.ErrorQuestion(TErrorKind::Delete, "/src/a.jpg", QString(), QString());
        // Overwrite takes the name by reference and may change it; `true` means more entries
        // follow.
        if (use == "overwrite") {
            QString name = "notes.txt";
            return ui.Overwrite(src->FindChild("notes.txt").get(), dst->FindChild("notes.txt").get(), true, name);
        }
        // An unknown use ends the whole test run; the return only satisfies the compiler.
        qFatal("unknown use");
        return 0;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TTestHome>();
        TSettingsStore::ResetInstance();
        InitializePreferences();
        tree = std::make_unique<TFakeTree>();
        src = tree->root->AddFakeFolder("src");
        dst = tree->root->AddFakeFolder("dst");
        // Same name, different sizes (10 and 20), so the overwrite question has an item to
        // transfer and an existing item to replace.
        src->AddFakeFile("notes.txt", 10);
        dst->AddFakeFile("notes.txt", 20);
        // Clears the hook count and texts left over from the previous test.
        seen = TSeen();
    }

    void cleanup()
    {
        SetDialogHook(nullptr);
        // Forgets any main window a progress test set, since that widget lives only for one test.
        TFileOpProgress::SetMainWindow(nullptr);
        src.reset();
        dst.reset();
        tree.reset();
        TSettingsStore::ResetInstance();
        home.reset();
    }

    void eachUseShowsItsTextsAndAnswers_data()
    {
        // The row name is the use (see Ask).
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QList<int>>("answers"); // per button; 0: opens the rename window
        QTest::addColumn<bool>("checkBox");

        // Confirmations answer Yes or Cancel, errors answer Skip or Cancel, and only confirmations
        // show the check box.
        const QStringList yesNo{"Button5=&Yes", "Button6=&Cancel"};
        const QList<int> yesNoAnswers{foYes, foCancel};
        const QStringList skip{"Button5=&Skip", "Button6=&Cancel"};
        const QList<int> skipAnswers{foSkip, foCancel};
        QTest::newRow("confirm copy one") << "Confirm Copy" << "Copy /src/a.jpg to /dst?" << yesNo << yesNoAnswers << true;
        QTest::newRow("confirm copy several") << "Confirm Copy" << "Copy selected files to /dst?" << yesNo << yesNoAnswers << true;
        QTest::newRow("confirm move one") << "Confirm Move" << "Move /src/a.jpg to /dst?" << yesNo << yesNoAnswers << true;
        QTest::newRow("confirm move several") << "Confirm Move" << "Move selected files to /dst?" << yesNo << yesNoAnswers << true;
        QTest::newRow("confirm rename") << "Confirm Rename" << "Rename /src/a.jpg to /src/c.jpg?" << yesNo << yesNoAnswers << true;
        QTest::newRow("confirm delete one") << "Confirm Delete" << "Delete /src/a.jpg?" << yesNo << yesNoAnswers << true;
        QTest::newRow("confirm delete several") << "Confirm Delete" << "Delete selected files?" << yesNo << yesNoAnswers << true;
        QTest::newRow("copy error") << "Copy Error" << "Unable to copy /dst/a.jpg to /dst." << skip << skipAnswers << false;
        QTest::newRow("copy error with reasons")
            << "Copy Error"
            << "Unable to copy /dst/a to /dst.\n\n/src/a/p.jpg was not copied: not a regular file.\n"
               "/src/a/up was not copied: a link to a folder."
            << skip << skipAnswers << false;
        {
            QString shown = "Unable to copy /dst/a to /dst.\n";
            for (int i = 1; i <= 10; ++i)
                shown += QStringLiteral("\n/src/a/%1 was not copied: not a regular file.").arg(i);
            // After a blank line only the first 10 of the 12 reasons are listed, followed by "and
            // 2 more.".
            QTest::newRow("copy error with a long list") << "Copy Error" << shown + "\nand 2 more." << skip
                                                         << skipAnswers << false;
        }
        QTest::newRow("move error") << "Move Error" << "Unable to move /dst/a.jpg to /dst." << skip << skipAnswers << false;
        QTest::newRow("rename error") << "Rename Error" << "Unable to rename /src/a.jpg to c.jpg." << skip << skipAnswers << false;
        QTest::newRow("delete error") << "Delete Error" << "Unable to delete /src/a.jpg." << skip << skipAnswers << false;
        // Overwrite uses all six buttons; the answer 0 marks Rename, which opens another window
        // instead of answering.
        QTest::newRow("overwrite") << "Confirm Overwrite" << "Replace /dst/notes.txt with /src/notes.txt?"
                                   << QStringList{"Button1=Y&es To All", "Button2=&Yes", "Button3=&Skip",
                                                  "Button4=Skip A&ll", "Button5=&Rename", "Button6=&Cancel"}
                                   << QList<int>{foYesToAll, foYes, foSkip, foSkipAll, 0, foCancel} << false;
    }
    // Asks the same question once per button, clicks that button, and checks the mapped answer
    // plus everything the dialog showed.
    void eachUseShowsItsTextsAndAnswers()
    {
        QFETCH(QString, caption);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        QFETCH(QList<int>, answers);
        QFETCH(bool, checkBox);
        const QString use = QTest::currentDataTag();
        for (int i = 0; i < buttons.size(); ++i) {
            if (answers[i] == 0)
                continue;
            // "Button6=&Cancel" gives the object name "Button6".
            const QString button = buttons[i].section('=', 0, 0);
            AnswerWith(button);
            QCOMPARE(Ask(use), answers[i]);
            // Exactly one dialog per question; the count is reset so the next pass counts again.
            QCOMPARE(seen.calls, 1);
            seen.calls = 0;
            QCOMPARE(seen.caption, caption);
            QCOMPARE(seen.message, message);
            QCOMPARE(seen.buttons, buttons);
            QVERIFY(seen.disabled.isEmpty());
            QCOMPARE(seen.checkBox, checkBox);
            QVERIFY(seen.rowAtTheRight);
            QVERIFY(!seen.images);
        }
    }

    void escapeAnswersCancel_data()
    {
        QTest::addColumn<QString>("use");
        QTest::newRow("confirmation") << "confirm delete one";
        QTest::newRow("error") << "copy error";
        QTest::newRow("overwrite") << "overwrite";
    }
    void escapeAnswersCancel()
    {
        QFETCH(QString, use);
        AnswerWith("Escape");
        // For every kind of question, Escape answers foCancel.
        QCOMPARE(Ask(use), int(foCancel));
        QCOMPARE(seen.calls, 1);
    }

    void stealthPathsAreShownInTheirDisplayForm_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("copy out of a drive") << "Copy Private:/Trips/Beach.jpg to /dst?";
        QTest::newRow("copy into a drive") << "Copy /src/Beach.jpg to Private:/Trips?";
        QTest::newRow("copy into a drive root") << "Copy /src/Beach.jpg to Private:/?";
        // A disk folder whose name ends in '?' is not taken for a drive, so its path stays as it
        // is.
        QTest::newRow("disk name with a question mark") << "Delete /data/what?/a.jpg?";
        QTest::newRow("delete error in a drive") << "Unable to delete Private:/Trips/Beach.jpg.";
        QTest::newRow("overwrite in a drive") << "Replace Private:/Trips/Beach.jpg with /src/Beach.jpg?";
    }
    void stealthPathsAreShownInTheirDisplayForm()
    {
        QFETCH(QString, message);
        // A path ending in '?' names a mounted drive file; paths inside it should be shown as
        // "Private:" plus the path inside the drive.
        const QString drivePath = "/home/ann/Private.spf?";
        // Holds the shared file system for the test and releases it when the scope ends, including
        // when a check returns early.
        struct TUse {
            TFileSystem &fs = TFileSystem::Acquire();
            ~TUse() { TFileSystem::Release(); }
        } registry;
        TIntf<TMemFileSystem> disk(new TMemFileSystem());
        TIntf<TMemFileSystem> drive(new TMemFileSystem(drivePath, 1));
        registry.fs.Mount(disk.get());
        registry.fs.Mount(drive.get());
        TIntf<IFSItem> inDrive = drive->AddFile(drivePath + "/Trips/Beach.jpg", "drive");
        TIntf<IFSItem> onDisk = disk->AddFile("/src/Beach.jpg", "disk");
        // Every use here is answered with Button6; only the message matters.
        AnswerWith("Button6");

        const QString use = QTest::currentDataTag();
        QString name = "Beach.jpg";
        if (use == "copy out of a drive")
            ui.Confirm(TConfirmKind::Copy, {drivePath + "/Trips/Beach.jpg"}, "/dst");
        else if (use == "copy into a drive")
            ui.Confirm(TConfirmKind::Copy, {"/src/Beach.jpg"}, drivePath + "/Trips");
        else if (use == "copy into a drive root")
            ui.Confirm(TConfirmKind::Copy, {"/src/Beach.jpg"}, drivePath + "/");
        else if (use == "disk name with a question mark")
            ui.Confirm(TConfirmKind::Delete, {"/data/what?/a.jpg"}, QString());
        else if (use == "delete error in a drive")
            ui.ErrorQuestion(TErrorKind::Delete, drivePath + "/Trips/Beach.jpg", QString(), QString());
        else
            ui.Overwrite(onDisk.get(), inDrive.get(), true, name);
        // Each use must have opened exactly one question.
        QCOMPARE(seen.calls, 1);
        QCOMPARE(seen.message, message);
    }

    void tooManyButtonsIsRefused()
    {
        TFileOpDialog dlg;
        // Six buttons, one for each place, are accepted.
        dlg.SetButtons({fbCancel, fbRename, fbSkipAll, fbSkip, fbYes, fbYesToAll});
        TFileOpDialog more;
        try {
            // A seventh button throws an Exception with the message "Too many buttons" instead of
            // being placed.
            more.SetButtons({fbCancel, fbRename, fbSkipAll, fbSkip, fbYes, fbYesToAll, fbYes});
            QFAIL("seven buttons were placed");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("Too many buttons"));
        }
    }

    void dontShowAgainDecidesTheSetting_data()
    {
        QTest::addColumn<TConfirmKind>("kind");
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("settingAfter");
        QTest::newRow("copy checked yes") << TConfirmKind::Copy << int(gpConfirmFileCopy) << true << "Button5" << int(foYes) << false;
        QTest::newRow("copy unchecked yes") << TConfirmKind::Copy << int(gpConfirmFileCopy) << false << "Button5" << int(foYes) << true;
        QTest::newRow("move checked yes") << TConfirmKind::Move << int(gpConfirmFileMove) << true << "Button5" << int(foYes) << false;
        QTest::newRow("rename checked yes") << TConfirmKind::Rename << int(gpConfirmFileRename) << true << "Button5" << int(foYes) << false;
        QTest::newRow("delete checked yes") << TConfirmKind::Delete << int(gpConfirmFileDeletions) << true << "Button5" << int(foYes) << false;
        QTest::newRow("delete checked cancel") << TConfirmKind::Delete << int(gpConfirmFileDeletions) << true << "Button6" << int(foCancel) << false;
        QTest::newRow("delete unchecked cancel") << TConfirmKind::Delete << int(gpConfirmFileDeletions) << false << "Button6" << int(foCancel) << true;
    }
    void dontShowAgainDecidesTheSetting()
    {
        QFETCH(TConfirmKind, kind);
        QFETCH(int, setting);
        QFETCH(bool, check);
        QFETCH(QString, button);
        QFETCH(int, answer);
        QFETCH(bool, settingAfter);
        // All four confirmations are switched on first, so the test can see that only the one
        // belonging to `kind` changes.
        const int all[] = {gpConfirmFileCopy, gpConfirmFileMove, gpConfirmFileRename, gpConfirmFileDeletions};
        for (int bit : all)
            Preferences().General->SetOption(bit, true);
        AnswerWith(button, check);
        // A ticked box clears the setting whether the answer is Yes or Cancel; an unticked box
        // leaves it on.
        QCOMPARE(ui.Confirm(kind, {"/src/a.jpg"}, "/dst/a.jpg"), answer);
        QCOMPARE(Preferences().General->Option(setting), settingAfter);
        for (int bit : all)
            if (bit != setting)
                QVERIFY2(Preferences().General->Option(bit), "another confirmation changed");
    }

    void overwriteOnTheLastEntryOffersNoAllButtons_data()
    {
        QTest::addColumn<bool>("more");
        QTest::addColumn<QStringList>("disabled");
        QTest::newRow("more follow") << true << QStringList{};
        // On the last entry Button1 and Button4 (Yes To All and Skip All) stay shown but are
        // disabled, so all six buttons remain.
        QTest::newRow("last entry") << false << QStringList{"Button1", "Button4"};
    }
    void overwriteOnTheLastEntryOffersNoAllButtons()
    {
        QFETCH(bool, more);
        QFETCH(QStringList, disabled);
        AnswerWith("Button2");
        QString name = "notes.txt";
        QCOMPARE(ui.Overwrite(src->FindChild("notes.txt").get(), dst->FindChild("notes.txt").get(), more, name),
                 int(foYes));
        QCOMPARE(seen.disabled, disabled);
        QCOMPARE(seen.buttons.size(), 6);
        // Answering Yes leaves the name unchanged.
        QCOMPARE(name, QStringLiteral("notes.txt"));
    }

    // A file is "Replace X with Y?", while a folder names its parent folder, which is "/" when it
    // sits in the root.
    void overwriteNamesWhatItReplaces_data()
    {
        QTest::addColumn<QString>("existingFolder"); // the folder that holds the existing item
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("message");
        QTest::newRow("file") << "dst" << false << "Replace /dst/Trips with /src/Trips?";
        QTest::newRow("folder") << "dst" << true << "/dst already contains a folder Trips, replace?";
        QTest::newRow("folder in the root") << "" << true << "/ already contains a folder Trips, replace?";
    }
    void overwriteNamesWhatItReplaces()
    {
        QFETCH(QString, existingFolder);
        QFETCH(bool, isFolder);
        QFETCH(QString, message);
        // An empty folder name puts the existing item in the root instead of dst.
        TIntf<TFakeItem> into = existingFolder.isEmpty() ? tree->root : dst;
        TIntf<TFakeItem> existing = isFolder ? into->AddFakeFolder("Trips") : into->AddFakeFile("Trips");
        TIntf<TFakeItem> transferred = isFolder ? src->AddFakeFolder("Trips") : src->AddFakeFile("Trips");
        AnswerWith("Button6");
        QString name = "Trips";
        QCOMPARE(ui.Overwrite(transferred.get(), existing.get(), true, name), int(foCancel));
        QCOMPARE(seen.message, message);
        QVERIFY(!seen.images);
    }

    void imageOverwriteShowsBothFiles()
    {
        const QDateTime created(QDate(2021, 4, 5), QTime(9, 30));
        const QDateTime modified(QDate(2023, 11, 20), QTime(17, 45));
        // Arguments after the size are the modified time and the created time; the created time of
        // 0 is shown as "N/A".
        TIntf<TFakeItem> from = src->AddFakeFile("Beach.JPG", 2048, FileTimeOf(modified), 0);
        // 5 * 1024 * 1024 = 5242880 bytes, so the formatted size differs visibly from the 2048 of
        // the transferred file.
        TIntf<TFakeItem> onto = dst->AddFakeFile("Beach.JPG", 5 * 1024 * 1024, FileTimeOf(modified), FileTimeOf(created));

        QStringList values;
        QStringList accessed;
        int imageHeight = 0;
        bool previewsEmpty = false;
        SetDialogHook([&](QDialog &d) {
            auto *dlg = qobject_cast<TFileOpDialog *>(&d);
            if (!dlg)
                return int(QDialog::Rejected);
            seen = Look(*dlg);
            // Size, created and modified of the transferred file first, then the same three for
            // the destination.
            values = QStringList{dlg->lblTransferredSize->text(), dlg->lblTransferredCreated->text(),
                                 dlg->lblTransferredModified->text(), dlg->lblDestinationSize->text(),
                                 dlg->lblDestinationCreated->text(), dlg->lblDestinationModified->text()};
            // The accessed labels must show the current time in long form; it is read before and
            // after in case the time turns between the two readings.
            accessed = QStringList{dlg->lblTransferredAccessed->text(), dlg->lblDestinationAccessed->text()};
            imageHeight = dlg->height();
            previewsEmpty = dlg->imgTransferred->pixmap().isNull() && dlg->imgDestination->pixmap().isNull();
            dlg->Button6->click();
            return dlg->result();
        });
        const QString before = FormatFileTimeLong(QDateTime::currentDateTime());
        QString name = "Beach.JPG";
        QCOMPARE(ui.Overwrite(from.get(), onto.get(), true, name), int(foCancel));
        const QString after = FormatFileTimeLong(QDateTime::currentDateTime());

        // The .JPG name, here in upper case, gets the image panel, while notes.txt below does not.
        QVERIFY(seen.images);
        QVERIFY(seen.rowAtTheRight);
        QCOMPARE(values, (QStringList{FormatSize(2048), "N/A", FormatFileTimeShort(modified),
                                      FormatSize(5 * 1024 * 1024), FormatFileTimeShort(created),
                                      FormatFileTimeShort(modified)}));
        for (const QString &a : accessed)
            QVERIFY2(a == before || a == after, qPrintable(a));
        QVERIFY(previewsEmpty);

        // The same question about a file that is no picture has no panel and a shorter window.
        int plainHeight = 0;
        // Returns foCancel without clicking; only the height and the panel state are wanted here.
        SetDialogHook([&](QDialog &d) {
            auto *dlg = qobject_cast<TFileOpDialog *>(&d);
            seen = Look(*dlg);
            plainHeight = dlg->height();
            return int(foCancel);
        });
        name = "notes.txt";
        ui.Overwrite(src->FindChild("notes.txt").get(), dst->FindChild("notes.txt").get(), true, name);
        QVERIFY(!seen.images);
        // Without the panel the window is more than 100 px shorter.
        QVERIFY2(plainHeight + 100 < imageHeight, qPrintable(QString("%1 vs %2").arg(plainHeight).arg(imageHeight)));
    }

    void layoutFollowsTheRules_data()
    {
        QTest::addColumn<bool>("checkBox");
        QTest::addColumn<bool>("images");
        QTest::addColumn<bool>("longMessage");
        QTest::newRow("plain") << false << false << false;
        QTest::newRow("check box") << true << false << false;
        QTest::newRow("long message with check box") << true << false << true;
        QTest::newRow("image panel") << false << true << false;
    }
    void layoutFollowsTheRules()
    {
        QFETCH(bool, checkBox);
        QFETCH(bool, images);
        QFETCH(bool, longMessage);
        TFileOpDialog dlg;
        QString text = "Replace /dst/Beach.jpg with /src/Beach.jpg?";
        // Forty repetitions of "Holiday " make a message that wraps past three lines at the fixed
        // label width.
        if (longMessage)
            text = QString("Copy /home/ann/Pictures/%1/Beach.jpg to /media/backup?").arg(QString("Holiday ").repeated(40));
        dlg.SetMessage(text);
        dlg.SetButtons({fbCancel, fbYes});
        dlg.chkDontShowAgain->setVisible(checkBox);
        if (images) {
            dlg.SetOverwriteItems(src->FindChild("notes.txt").get(), dst->FindChild("notes.txt").get(), "notes.txt");
            dlg.ShowImages();
        }
        dlg.show(); // arranges itself when shown
        const QRect label = dlg.lblOperation->geometry();
        // The label always has width 415 and is tall enough for its text at that width.
        QCOMPARE(label.width(), 415);
        QVERIFY(label.height() >= dlg.lblOperation->heightForWidth(415));
        if (longMessage)
            QVERIFY(label.height() > 3 * dlg.fontMetrics().height());
        // Spacing below the label: the check box is 5 px lower, the buttons 10 px below the last
        // of these, and the panel 10 px below the buttons with a 25 px bottom margin, or a 30 px
        // margin without the panel. For example, a label bottom of 60 puts the check box at y 66.
        int below = label.bottom() + 1;
        if (checkBox) {
            QCOMPARE(dlg.chkDontShowAgain->y(), below + 5);
            below = dlg.chkDontShowAgain->geometry().bottom() + 1;
        }
        QCOMPARE(dlg.Button6->y(), below + 10);
        const int buttonsBottom = dlg.Button6->geometry().bottom() + 1;
        if (images) {
            QCOMPARE(dlg.pnlImages->y(), buttonsBottom + 10);
            QCOMPARE(dlg.height(), dlg.pnlImages->geometry().bottom() + 1 + 25);
        } else {
            QCOMPARE(dlg.height(), buttonsBottom + 30);
        }
        // Every widget that is shown lies fully inside the window.
        for (QWidget *w : {static_cast<QWidget *>(dlg.lblOperation), static_cast<QWidget *>(dlg.Button6),
                           static_cast<QWidget *>(dlg.pnlImages)})
            QVERIFY(dlg.rect().contains(w->geometry()) || w->isHidden());
    }

    void renameWindowAllowsOnlyAFreeValidName_data()
    {
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::newRow("free") << false << "b.jpg" << true;
        QTest::newRow("existing file") << false << "a.jpg" << false;
        QTest::newRow("existing folder") << false << "Trips" << false;
        // On a case-sensitive tree "A.JPG" is free, but a tree that ignores case, as a stealth
        // drive does, treats it as taken.
        QTest::newRow("other case on the disk") << false << "A.JPG" << true;
        QTest::newRow("other case in a stealth drive") << true << "A.JPG" << false;
        QTest::newRow("empty") << false << "" << false;
        QTest::newRow("dot") << false << "." << false;
        QTest::newRow("dot dot") << false << ".." << false;
        // Each forbidden character gets its own row, named "holds" followed by that character.
        const QString bad = "/\\?:*\"><|";
        for (QChar c : bad)
            QTest::addRow("holds %c", c.toLatin1()) << false << QString("b%1.jpg").arg(c) << false;
    }
    void renameWindowAllowsOnlyAFreeValidName()
    {
        QFETCH(bool, ignoreCase);
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        TFakeTree t("/", ignoreCase);
        TIntf<TFakeItem> folder = t.root->AddFakeFolder("dst");
        folder->AddFakeFile("a.jpg");
        folder->AddFakeFolder("Trips");
        TfrmFORename dlg;
        dlg.SetTarget(folder.get(), "a.jpg");
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Rename File"));
        QCOMPARE(dlg.lblCurrentName->text(), QStringLiteral("a.jpg"));
        QCOMPARE(dlg.edtNewName->text(), QStringLiteral("a.jpg"));
        QVERIFY(!dlg.btnOK->isEnabled()); // the name it starts with is taken
        dlg.show();
        // Select all, Delete, then typing, so the name is checked after each keystroke as it is
        // when a person edits it.
        dlg.edtNewName->selectAll();
        QTest::keyClick(dlg.edtNewName, Qt::Key_Delete);
        QTest::keyClicks(dlg.edtNewName, typed);
        QCOMPARE(dlg.edtNewName->text(), typed);
        QCOMPARE(dlg.btnOK->isEnabled(), ok);
        // Return accepts only while OK is enabled, so the result is Accepted exactly when the name
        // is valid.
        QTest::keyClick(dlg.edtNewName, Qt::Key_Return);
        QCOMPARE(dlg.result() == QDialog::Accepted, ok);
    }

    void renameWindowChecksAgainOnOk()
    {
        TfrmFORename dlg;
        dlg.SetTarget(dst.get(), "notes.txt");
        dlg.show();
        dlg.edtNewName->setText("notes (2).txt");
        QVERIFY(dlg.btnOK->isEnabled());
        // Taken after OK was enabled: clicking OK checks the name again, keeps the window open and
        // disables OK.
        dst->AddFakeFile("notes (2).txt"); // taken meanwhile
        dlg.btnOK->click();
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.btnOK->isEnabled());
        dlg.edtNewName->setText("notes (3).txt");
        dlg.btnOK->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The next free name is accepted and returned by NewName.
        QCOMPARE(dlg.NewName(), QStringLiteral("notes (3).txt"));
    }

    void renameButtonAnswersYesWithTheNewName_data()
    {
        QTest::addColumn<bool>("renameOk");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("name");
        QTest::newRow("renamed") << true << int(foYes) << "notes (2).txt";
        QTest::newRow("rename cancelled, then cancel") << false << int(foCancel) << "notes.txt";
    }
    void renameButtonAnswersYesWithTheNewName()
    {
        QFETCH(bool, renameOk);
        QFETCH(int, answer);
        QFETCH(QString, name);
        QStringList steps;
        // The rename window opens from inside the question dialog, so one hook handles both and
        // logs the order of events.
        SetDialogHook([&](QDialog &d) {
            if (auto *rename = qobject_cast<TfrmFORename *>(&d)) {
                steps << "rename:" + rename->lblCurrentName->text() + ":" + rename->edtNewName->text();
                rename->edtNewName->setText("notes (2).txt");
                (renameOk ? rename->btnOK : rename->btnCancel)->click();
                return rename->result();
            }
            auto *dlg = qobject_cast<TFileOpDialog *>(&d);
            steps << "question";
            dlg->ButtonOfKind(fbRename)->click();
            // If the rename window was cancelled, the question stays open with no result, and the
            // person then picks Cancel.
            if (dlg->isVisible() || dlg->result() == 0) {
                // Still open after the rename window went away: the person cancels.
                steps << "still open";
                dlg->Button6->click();
            }
            return dlg->result();
        });
        QString chosen = "notes.txt";
        // `false` means this is the last entry; the chosen name changes only when the rename is
        // confirmed.
        QCOMPARE(ui.Overwrite(src->FindChild("notes.txt").get(), dst->FindChild("notes.txt").get(), false, chosen),
                 answer);
        QCOMPARE(chosen, name);
        // The question comes first; the rename window opens with the current name shown in both
        // the label and the edit field.
        QStringList expected{"question", "rename:notes.txt:notes.txt"};
        if (!renameOk)
            expected << "still open";
        QCOMPARE(steps, expected);
    }

    void renameLookupErrorIsPassedOn_data()
    {
        QTest::addColumn<bool>("failAtOnce");
        QTest::newRow("when the window opens") << true;
        QTest::newRow("while typing") << false;
    }
    void renameLookupErrorIsPassedOn()
    {
        QFETCH(bool, failAtOnce);
        // Fails the lookup before anything opens, so the error comes when the rename window checks
        // its starting name and the window is never shown.
        if (failAtOnce)
            dst->FailFindChild("Drive gone");
        bool renameShown = false;
        SetDialogHook([&](QDialog &d) {
            if (auto *rename = qobject_cast<TfrmFORename *>(&d)) {
                renameShown = true;
                // Fails the lookup while the window is open; setting the text triggers a check,
                // and the error must leave Overwrite unchanged.
                dst->FailFindChild("Drive gone");
                rename->edtNewName->setText("other.txt");
                return rename->result();
            }
            auto *dlg = qobject_cast<TFileOpDialog *>(&d);
            dlg->ButtonOfKind(fbRename)->click();
            return dlg->result();
        });
        // The question needs the existing item before its folder fails.
        TIntf<IFSItem> transferred = src->FindChild("notes.txt");
        // Fetched by index instead of FindChild, because FindChild already fails in the first row.
        TIntf<IFSItem> existing(dst->GetFiles()->Item(dst->GetFiles()->IndexOf("notes.txt")));
        QString name = "notes.txt";
        try {
            ui.Overwrite(transferred.get(), existing.get(), true, name);
            QFAIL("the lookup error was swallowed");
        } catch (const EFSysError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Drive gone"));
        }
        // The rename window is reached only when the failure starts after it opens, and the name
        // stays unchanged in both cases.
        QCOMPARE(renameShown, !failAtOnce);
        QCOMPARE(name, QStringLiteral("notes.txt"));
    }

    void progressIsCurrentWhileItLives()
    {
        QVERIFY(!CurrentFileOpProgress());
        {
            // Arguments are the mode, the title, whether the "To" row shows, the "From" label and
            // the bar maximum.
            std::unique_ptr<IFileOpProgress> p = ui.CreateProgress(fmCopy, "Copying Files...", true, "From:", 5);
            auto *w = dynamic_cast<TFileOpProgress *>(p.get());
            QVERIFY(w);
            // The window is the current progress for as long as it lives, and stops being current
            // once it is destroyed at the end of the scope.
            QCOMPARE(CurrentFileOpProgress(), p.get());
            QVERIFY(w->isVisible());
            QCOMPARE(w->windowTitle(), QStringLiteral("Copying Files..."));
            QVERIFY(!w->Cancelled());
        }
        QVERIFY(!CurrentFileOpProgress());
        // A progress window built directly also becomes current, with the default title
        // "Progress".
        TFileOpProgress plain;
        QCOMPARE(plain.windowTitle(), QStringLiteral("Progress"));
        QCOMPARE(CurrentFileOpProgress(), static_cast<IFileOpProgress *>(&plain));
    }

    void progressCancelSetsTheFlag_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("escape") << "escape";
        QTest::newRow("window closed") << "close";
    }
    void progressCancelSetsTheFlag()
    {
        QFETCH(QString, how);
        std::unique_ptr<IFileOpProgress> p = ui.CreateProgress(fmMove, "Moving Files...", true, "From:", 3);
        auto *w = dynamic_cast<TFileOpProgress *>(p.get());
        QVERIFY(!p->Cancelled());
        if (how == "button")
            QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
        // The button, Escape and closing the window all set the cancel flag.
        QVERIFY(p->Cancelled());
        // The operation notices it between entries and frees the window itself.
        QVERIFY(w->isVisible());
        // Cancelling neither frees the window nor stops it being current.
        QCOMPARE(CurrentFileOpProgress(), p.get());
    }

    void progressDisablesTheMainWindowWhileShown_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("enabledBefore");
        QTest::newRow("named main window") << true << true;
        QTest::newRow("active window") << false << true;
        QTest::newRow("already disabled") << true << false;
    }
    void progressDisablesTheMainWindowWhileShown()
    {
        QFETCH(bool, named);
        QFETCH(bool, enabledBefore);
        QWidget main;
        main.resize(300, 200);
        main.show();
        if (named) {
            // Disables either the main window named here or, when none is named, the window that
            // is active.
            TFileOpProgress::SetMainWindow(&main);
        } else {
            main.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&main));
            QCOMPARE(QApplication::activeWindow(), &main);
        }
        // A window that was already disabled must stay disabled afterwards, so its earlier state
        // is restored rather than simply re-enabled.
        main.setEnabled(enabledBefore);
        {
            std::unique_ptr<IFileOpProgress> p = ui.CreateProgress(fmDelete, "Deleting Files...", false, "Delete:", 2);
            QVERIFY(!main.isEnabled());
            auto *w = dynamic_cast<TFileOpProgress *>(p.get());
            // The progress window itself stays enabled, so its Cancel button still works.
            QVERIFY(w->isEnabled());
            QVERIFY(w->btnCancel->isEnabled());
        }
        QCOMPARE(main.isEnabled(), enabledBefore);
    }

    void progressWindowTitlesAndBar_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("toVisible");
        QTest::addColumn<QString>("fromTitle");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("startValue");
        QTest::addColumn<bool>("animated");
        QTest::newRow("copy several") << int(fmCopy) << true << "From:" << 5 << 0 << true;
        // Moving a single entry starts the bar at 1 of 1.
        QTest::newRow("move one") << int(fmMove) << true << "From:" << 1 << 1 << true;
        QTest::newRow("delete") << int(fmDelete) << false << "Delete:" << 3 << 0 << true;
        // fmNone shows the window without the animation.
        QTest::newRow("no mode") << int(fmNone) << true << "From:" << 2 << 0 << false;
    }
    void progressWindowTitlesAndBar()
    {
        QFETCH(int, mode);
        QFETCH(bool, toVisible);
        QFETCH(QString, fromTitle);
        QFETCH(int, maximum);
        QFETCH(int, startValue);
        QFETCH(bool, animated);
        std::unique_ptr<IFileOpProgress> p = ui.CreateProgress(TFileOpMode(mode), "Working...", toVisible, fromTitle, maximum);
        auto *w = dynamic_cast<TFileOpProgress *>(p.get());
        QCOMPARE(w->lblFrom->text(), fromTitle);
        QCOMPARE(w->lblTo->isVisible(), toVisible);
        QCOMPARE(w->lblToPath->isVisible(), toVisible);
        QCOMPARE(w->lblTo->text(), QStringLiteral("To:"));
        QCOMPARE(w->btnCancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(w->ProgressBar1->minimum(), 0);
        QCOMPARE(w->ProgressBar1->maximum(), maximum);
        QCOMPARE(w->ProgressBar1->value(), startValue);
        QCOMPARE(w->aniFileOp->IsRunning(), animated);
        // Extra steps stop at the maximum; for example, with a maximum of 5 there are 7 steps and
        // the value ends at 5.
        for (int i = 0; i < maximum + 2; ++i)
            p->StepIt();
        QCOMPARE(w->ProgressBar1->value(), maximum);
        // Hiding the window stops the animation.
        w->hide();
        QVERIFY(!w->aniFileOp->IsRunning());
    }

    void progressPathsAreShortenedToTheirLabels()
    {
        std::unique_ptr<IFileOpProgress> p = ui.CreateProgress(fmCopy, "Copying Files...", true, "From:", 2);
        auto *w = dynamic_cast<TFileOpProgress *>(p.get());
        const QString longFrom = "/home/ann/" + QString("Holiday Pictures/").repeated(12) + "Beach.jpg";
        const QString shortTo = "/dst/Beach.jpg";
        p->SetPaths(longFrom, shortTo);
        // A path too wide for its label is shortened but keeps the file name at its end; a path
        // that fits is shown unchanged.
        const QString shown = w->lblFromPath->text();
        QVERIFY(shown != longFrom);
        QVERIFY(shown.endsWith("Beach.jpg"));
        QVERIFY(w->lblFromPath->fontMetrics().horizontalAdvance(shown) <= w->lblFromPath->width());
        QCOMPARE(w->lblToPath->text(), shortTo);
    }
};

// Expands to the test program's main function for this test class.
GLIMORA_QTEST_MAIN(TestFileOpDialogs)
#include "tst_FileOpDialogs.moc"
