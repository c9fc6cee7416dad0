/*
 * Drives the error report window through a dialog hook instead of a modal run. Each test calls
 * ReportError. The hook that Report installs catches the TfrmException before it would run
 * modally, shows it, runs the test's checks on the live window, and returns the result a modal run
 * would give. init creates a fresh test home, settings and preferences, plus an error report
 * handler that sends every ReportError to TfrmException::Report. cleanup removes the handler and
 * hook first, then drops the settings and home in the reverse order. Other dialogs the report
 * opens, such as the save file dialog, go to the optional second callback.
 */
#include "dialogs/ExceptionDialog.h"
#include "base/Messages.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/SharedPrinter.h"
#include "platform/SettingsStore.h"
#include "services/ErrorLog.h"
#include "services/ErrorReport.h"
#include "services/Help.h"
#include "services/Preferences.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/TestHome.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>

#include <functional>
#include <memory>

// The error report window as ReportError opens it.
class TestExceptionDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    // Records every message box shown while it exists; the email test counts these boxes and reads
    // their text.
    std::unique_ptr<TRecordingMessageProvider> boxes;

    // Returns the child push button with that object name, or null when there is none; callers
    // click the result directly.
    static QPushButton *Button(QDialog &d, const char *name) { return d.findChild<QPushButton *>(QLatin1String(name)); }

    // Reports an error; `inside` runs while the window is open (shown).
    void Report(const std::function<void(TfrmException &)> &inside,
                const std::function<int(QDialog &)> &other = {})
    {
        // Set only once the hook has handled a report window, so a report that never opens fails
        // the final check instead of passing silently.
        bool ran = false;
        // The hook sees each dialog that would be executed while it is set: report windows get the
        // checks, and anything else goes to `other` or is rejected.
        SetDialogHook([&](QDialog &d) -> int {
            auto *report = qobject_cast<TfrmException *>(&d);
            if (!report)
                return other ? other(d) : int(QDialog::Rejected);
            // Shown and exposed so that visibility, geometry and key clicks act as they would on
            // screen, even though no modal loop runs.
            d.show();
            if (!QTest::qWaitForWindowExposed(&d))
                qWarning("report not exposed");
            inside(*report);
            ran = true;
            // If `inside` closed the window, for example with Escape, its own result is returned;
            // a window still visible counts as Accepted, as if OK had been pressed.
            return d.isVisible() ? int(QDialog::Accepted) : d.result();
        });
        // Module, message and exception class name, which the tests look for in the label and the
        // report text; the two-line message checks that each line appears on its own.
        ReportError("Browser.Delete", "Unable to delete\nthe file.", "EFSysDeleteError");
        // Cleared before the check, so the next Report call or test does not inherit the hook.
        SetDialogHook(nullptr);
        QVERIFY(ran);
    }

private Q_SLOTS:
    // Order matters: the home comes first so settings land under it, and the settings are reset
    // before the preferences are initialized so that each test starts from defaults.
    void init()
    {
        home = std::make_unique<TTestHome>();
        TSettingsStore::ResetInstance();
        InitializePreferences();
        boxes = std::make_unique<TRecordingMessageProvider>();
        // Forwards module, message and class to the report window with a null last argument, so
        // ReportError opens the window under test.
        SetErrorReportHandler([](const QString &m, const QString &e, const QString &c) {
            TfrmException::Report(m, e, c, nullptr);
        });
    }
    // Undoes init in reverse order, dropping the handler and hook before the settings and home
    // they might touch.
    void cleanup()
    {
        SetErrorReportHandler(nullptr);
        SetDialogHook(nullptr);
        boxes.reset();
        TSettingsStore::ResetInstance();
        home.reset();
    }

    void opensCollapsedAndShowsDetailsOnRequest()
    {
        Report([](TfrmException &w) {
            QVERIFY(ErrorReportOpen());
            QCOMPARE(TfrmException::Instance(), &w);
            QCOMPARE(w.windowTitle(), QString("Glimora"));
            QCOMPARE(w.findChild<QLabel *>("lblErrorLocation")->text(),
                     QString("An error has occurred in module Browser.Delete."));
            // The window opens collapsed at its fixed height of 89; Details expands it to 432 and
            // collapses it back.
            QCOMPARE(w.height(), TfrmException::kCollapsedHeight);
            QCOMPARE(w.height(), 89);
            QPushButton *details = Button(w, "btnDetails");
            QCOMPARE(details->text(), QString("Details >>"));
            details->click();
            QCOMPARE(w.height(), 432);
            QCOMPARE(details->text(), QString("Details <<"));
            QVERIFY(w.findChild<QPlainTextEdit *>("memError")->isVisible());
            details->click();
            QCOMPARE(w.height(), 89);
            QCOMPARE(details->text(), QString("Details >>"));
            // The report text starts with a "What" heading underlined by 78 underscores, and each
            // line of the message becomes its own line.
            const QStringList lines = w.ReportText().split('\n');
            QCOMPARE(lines.mid(0, 2), (QStringList{"What", QString(78, '_')}));
            QVERIFY(lines.contains("Unable to delete"));
            QVERIFY(lines.contains("the file."));
            QVERIFY(lines.contains("    Exception: \tEFSysDeleteError"));
            // Escape closes like OK.
            details->click();
            QTest::keyClick(&w, Qt::Key_Escape);
            QVERIFY(!w.isVisible());
            // Escape gives Accepted, the same as OK, not Rejected.
            QCOMPARE(w.result(), int(QDialog::Accepted));
        });
        // Once the report has closed, no report counts as open and Instance is cleared.
        QVERIFY(!ErrorReportOpen());
        QCOMPARE(TfrmException::Instance(), nullptr);
        // Logged as before.
        QVERIFY(TTestHome::ReadFile(home->DataDir() + "/ErrorLog.txt").contains("Module: Browser.Delete"));
    }

    // The hook never shows the windows. On the first report it raises a second error while the
    // first is still open, then records what Instance and ErrorReportOpen say once that inner
    // report has returned.
    void aReportOverAnOpenReportLeavesTheOuterOneOpen()
    {
        QList<TfrmException *> opened;
        TfrmException *afterInner = nullptr;
        bool openAfterInner = false;
        SetDialogHook([&](QDialog &d) -> int {
            auto *w = qobject_cast<TfrmException *>(&d);
            if (!w)
                return QDialog::Rejected;
            opened << w;
            if (opened.size() == 1) {
                // An error while the first report is open.
                ReportError("Inner", "second", "Exception");
                afterInner = TfrmException::Instance();
                openAfterInner = ErrorReportOpen();
            }
            return QDialog::Accepted;
        });
        ReportError("Outer", "first", "Exception");
        SetDialogHook(nullptr);
        QCOMPARE(opened.size(), 2);
        // The inner report hands Instance back to the outer window and leaves the open flag set;
        // both are cleared only after the outer one closes.
        QCOMPARE(afterInner, opened[0]);
        QVERIFY(openAfterInner);
        QVERIFY(!ErrorReportOpen());
        QCOMPARE(TfrmException::Instance(), nullptr);
    }

    void saveProposesANameAndRemembersTheFolder()
    {
        const QString folder = home->Path() + "/reports";
        QVERIFY(QDir().mkpath(folder));
        QString proposed;
        QString report;
        // Taken before the report and again after saving, because the proposed name has minute
        // resolution and the minute may turn in between.
        const QString nameBefore = ErrorReportFileName(QDateTime::currentDateTime());
        Report(
            [&](TfrmException &w) {
                report = w.ReportText();
                Button(w, "btnSaveToFile")->click();
            },
            [&](QDialog &d) -> int {
                auto *save = qobject_cast<QFileDialog *>(&d);
                if (!save)
                    return QDialog::Rejected;
                // Reads the name the save dialog proposes before the hook redirects it to a chosen
                // file in the test folder.
                proposed = save->selectedFiles().value(0);
                save->setDirectory(folder);
                save->selectFile(folder + "/report.txt");
                return QDialog::Accepted;
            });
        // The name is "Error Message " followed by three one- or two-digit numbers joined by
        // hyphens, hour and minute joined by a semicolon, and am or pm.
        QVERIFY2(QFileInfo(proposed).fileName().contains(
                     QRegularExpression("^Error Message \\d{1,2}-\\d{1,2}-\\d{1,2} \\d{1,2};\\d{1,2} (am|pm)\\.txt$")),
                 qPrintable(proposed));
        // The name of the moment the report was saved (the minute may turn meanwhile).
        const QString nameAfter = ErrorReportFileName(QDateTime::currentDateTime());
        QVERIFY2(QFileInfo(proposed).fileName() == nameBefore || QFileInfo(proposed).fileName() == nameAfter,
                 qPrintable(proposed));
        // The saved file holds the report text followed by one trailing newline.
        QCOMPARE(QString::fromUtf8(TTestHome::ReadFile(folder + "/report.txt")), report + "\n");
        // The chosen folder is remembered and offered as the start folder of the next save.
        QCOMPARE(ErrorReportDirectory(), folder);

        // The next save starts in that folder.
        QString start;
        Report([&](TfrmException &w) { Button(w, "btnSaveToFile")->click(); },
               [&](QDialog &d) -> int {
                   // The cast holds because this report opens no other dialog; returning Rejected
                   // means nothing is saved.
                   start = static_cast<QFileDialog &>(d).directory().absolutePath();
                   return QDialog::Rejected;
               });
        QCOMPARE(start, folder);
    }

    void emailOpensAMailtoAddressAndCopiesTheReport()
    {
        // The support address comes from the "Support EMail" key in the "Error Report" settings
        // section.
        WriteSettingString("Error Report", "Support EMail", "desk@example.org");
        // Captures the URLs it is asked to open instead of starting programs; its `accept` flag
        // decides whether opening succeeds.
        TFakeOpener opener;
        QString report;
        Report([&](TfrmException &w) {
            report = w.ReportText();
            Button(w, "btnEMail")->click();
        });
        QCOMPARE(opener.opened, QList<QUrl>{QUrl("mailto:desk@example.org?subject=Glimora%20Error")});
        // The space in the subject is sent percent-encoded as %20.
        QCOMPARE(opener.opened[0].toString(QUrl::FullyEncoded), QString("mailto:desk@example.org?subject=Glimora%20Error"));
        QCOMPARE(QApplication::clipboard()->text(), report);
        // Exactly one message box, which announces the mail program, appears before the mail
        // program opens.
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY(boxes->shown[0].text.startsWith("I will now bring up your email program."));

        // A mail program that does not start: the error box, the report still copied.
        opener.accept = false;
        // Cleared so that the check below proves the report is copied again even though sending
        // fails.
        QApplication::clipboard()->clear();
        Report([&](TfrmException &w) { Button(w, "btnEMail")->click(); });
        QCOMPARE(boxes->shown.last().text, QString("An Error occurred while sending mail!"));
        QVERIFY(QApplication::clipboard()->text().startsWith("What\n"));
    }

    // The shared printer writes to a PDF file, so printing produces a file without a real printer;
    // Help opens the error report help topic through the fake opener.
    void printTextAndHelp()
    {
        const QString pdf = home->Path() + "/report.pdf";
        SharedPrinter().setOutputFormat(QPrinter::PdfFormat);
        SharedPrinter().setOutputFileName(pdf);
        TFakeOpener opener;
        Report([&](TfrmException &w) {
            Button(w, "btnPrint")->click();
            Button(w, "btnHelp")->click();
        });
        QVERIFY(QFileInfo(pdf).size() > 0);
        QCOMPARE(SharedPrinter().docName(), QString("Glimora Error"));
        QCOMPARE(opener.opened, QList<QUrl>{HelpTopicUrl(HelpTopic::ErrorReport)});
    }
};

// Expands to the test program's main function for this test class.
GLIMORA_QTEST_MAIN(TestExceptionDialog)
#include "tst_ExceptionDialog.moc"
