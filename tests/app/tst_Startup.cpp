/*
 * Runs the start-up sequence the way a person meets it, under Qt Test, with a fresh TTestHome, a
 * reset settings store and reloaded preferences for each test. A dialog hook answers every modal
 * dialog in place of a person and records what appeared, while a recording provider collects the
 * message boxes. Each test sets settings first, builds a TStartup from its argument list, calls
 * Run, and then inspects Stopped(), the browser window, the recorded boxes and the files left on
 * disk. The second-start tests run the probe on a worker thread so that the first instance's event
 * loop, spun by QTRY or qWaitFor on this thread, can answer it.
 */
#include "services/AppPassword.h"
#include "services/ErrorLog.h"
#include "base/Exceptions.h"
#include "app/IntroWindow.h"
#include "services/Preferences.h"
#include "app/SplashWindow.h"
#include "dialogs/TipOfTheDayDialog.h"
#include "app/Startup.h"
#include "browser/Browser.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "dialogs/CheckPasswordDialog.h"
#include "dialogs/DialogProvider.h"
#include "pictures/Keywords.h"
#include "stealth/CFileSystem.h"
#include "stealth/CompoundFormat.h"
#include "stealth/DriveLifeCycle.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ReportWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtConcurrent>

#include <cstddef>
#include <memory>

// Start-up as a person meets it: password, welcome window, splash, a second start.
class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    // Collects the message boxes the program shows; tests read them back through shown, with their
    // text and kind.
    std::unique_ptr<TRecordingMessageProvider> boxes;
    // Object names, or titles and labels, recorded by whichever dialog hook is set; tests compare
    // it as a whole list, so its order matters.
    QStringList dialogsSeen;

    // Turns off the welcome window and the splash so Run goes straight to an enabled browser;
    // tests that need one of them set it back after calling this.
    void Quiet()
    {
        WriteSettingBool("Browser\\", "Show Intro", false);
        WriteSettingBool("Browser\\", "Show Splash", false);
    }

private Q_SLOTS:
    // Each test starts from the same ground: a new home, an empty settings store, preferences
    // loaded again, no password set, and a hook that accepts every dialog.
    void init()
    {
        home = std::make_unique<TTestHome>();
        TSettingsStore::ResetInstance();
        InitializePreferences();
        ForgetAppPassword();
        // The tip window at start has its own test; the others start without it.
        WriteSettingBool("General\\Tip Of The Day\\", "Show Tips", false);
        boxes = std::make_unique<TRecordingMessageProvider>();
        dialogsSeen.clear();
        // The default hook accepts every dialog and logs its objectName, so a test can see which
        // dialogs showed even when it did not expect any.
        SetDialogHook([this](QDialog &d) {
            dialogsSeen << d.objectName();
            return int(QDialog::Accepted);
        });
    }

    // Undoes init in reverse order, clearing the hook before the objects the tests used are
    // released.
    void cleanup()
    {
        SetDialogHook(nullptr);
        boxes.reset();
        TSettingsStore::ResetInstance();
        home.reset();
    }

    // The right row types one wrong password and then "kiwi" against a verifier made from "KIWI",
    // and still expects the window, so this test holds the check to ignore case. The cancel row
    // types nothing, and three wrong answers end with PasswordFailed.
    void passwordGateStopsOrLetsThrough_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("windowCreated");
        QTest::addColumn<int>("stop");
        QTest::newRow("right") << QStringList{"wrong", "kiwi"} << true << int(TStartup::TStop::None);
        QTest::newRow("cancel") << QStringList{} << false << int(TStartup::TStop::PasswordCancelled);
        QTest::newRow("three wrong") << QStringList{"a", "b", "c"} << false << int(TStartup::TStop::PasswordFailed);
    }
    void passwordGateStopsOrLetsThrough()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, windowCreated);
        QFETCH(int, stop);
        Quiet();
        Preferences().General->SetOption(gpUsePassword, true);
        Preferences().General->Password = MakePasswordVerifier("KIWI");
        TStartup s({});
        // Hands out the typed answers in order; once they run out it returns "-", the value Ask
        // gives for a rejected dialog (see passwordWindowAsTheUserSeesIt), which the sequence
        // takes as a cancel.
        s.passwordPrompt = [&typed] { return typed.isEmpty() ? QStringLiteral("-") : typed.takeFirst(); };
        // Run returns 0 in every row, stops included; how it ended is read only from Stopped().
        QCOMPARE(s.Run(false), 0);
        QCOMPARE(int(s.Stopped()), stop);
        QCOMPARE(s.Browser() != nullptr, windowCreated);
        if (windowCreated) {
            QVERIFY(s.Browser()->isVisible());
            QCOMPARE(s.Browser()->windowTitle(), QStringLiteral("Glimora - Browser"));
            QVERIFY(s.Browser()->isEnabled());
        }
    }

    // The hook checks the password field before filling it: masked echo, a 60-character limit and
    // an empty start. Any difference rejects the dialog, so Ask would return "-" and the first
    // compare fails.
    void passwordWindowAsTheUserSeesIt()
    {
        SetDialogHook([this](QDialog &d) {
            auto *dlg = qobject_cast<TfrmCheckPassword *>(&d);
            if (!dlg)
                return int(QDialog::Rejected);
            dialogsSeen << d.windowTitle() << dlg->lblEnterPassword->text();
            if (dlg->txtPassword->echoMode() != QLineEdit::Password || dlg->txtPassword->maxLength() != 60 ||
                !dlg->txtPassword->text().isEmpty())
                return int(QDialog::Rejected);
            dlg->txtPassword->setText("typed");
            return int(QDialog::Accepted);
        });
        QCOMPARE(TfrmCheckPassword::Ask(), QStringLiteral("typed"));
        QCOMPARE(dialogsSeen, (QStringList{"Password", "Enter Password"}));
        // A rejected dialog makes Ask return "-" rather than an empty string.
        SetDialogHook([](QDialog &) { return int(QDialog::Rejected); });
        QCOMPARE(TfrmCheckPassword::Ask(), QStringLiteral("-"));
    }

    // The hook unticks "show at startup" and clicks the program panel, which is expected to close
    // the dialog; returning d.result() passes on whatever that click set.
    void introductionCanBeTurnedOff()
    {
        WriteSettingBool("Browser\\", "Show Splash", false);
        SetDialogHook([this](QDialog &d) {
            dialogsSeen << d.objectName();
            auto *intro = qobject_cast<TfrmIntro *>(&d);
            if (!intro)
                return int(QDialog::Rejected);
            dialogsSeen << d.windowTitle();
            intro->chkShowAtStartup->setChecked(false);
            QTest::mouseClick(intro->pnlProgram, Qt::LeftButton);
            return d.result();
        });
        {
            TStartup s({});
            s.Run(false);
            QVERIFY(s.Browser());
        }
        // Exactly one dialog appeared (its object name, then its title); the splash is off here
        // and tips are off from init.
        QCOMPARE(dialogsSeen, (QStringList{"frmIntro", "Welcome to the Glimora Image Razividad"}));
        // The setting is read with a default of true, so false proves the unticked box was
        // written.
        QCOMPARE(ReadSettingBool("Browser\\", "Show Intro", true), false);
        dialogsSeen.clear();
        {
            TStartup s({});
            s.Run(false);
        }
        // The second start reads the stored false and skips the window.
        QVERIFY(dialogsSeen.isEmpty()); // not shown again
    }

    // The drives open at the last exit open again at start, before the window
    // shows; at the end they are written back and closed properly.
    void drivesOfTheLastRunOpenAgain()
    {
        Quiet();
        const QString a = home->Path() + "/A.spf", b = home->Path() + "/B.spf";
        for (const QString &path : {a, b})
            TCFileSystem::Create(path, QString(), false, TKdfParams{4, 1, 1})->Close();
        QVERIFY(QDir().mkpath(home->DataDir()));
        QFile dir(home->DataDir() + "/Stealth.Dir");
        QVERIFY(dir.open(QIODevice::WriteOnly));
        // The list of drives to reopen sits in the data directory; the same bytes must come back
        // after Shutdown.
        dir.write((a + "?\n" + b + "?\n").toUtf8());
        dir.close();
        {
            TStartup s({});
            s.Run(false);
            QStringList open;
            for (const TIntf<TCFileSystem> &d : MountedStealthDrives())
                open << d->ContainerPath();
            // Mounted in the order the list gives them.
            QCOMPARE(open, (QStringList{a, b}));
            // The File menu holds one close entry for each mounted drive.
            QCOMPARE(s.Browser()->Actions().mnuFile_CloseStealth->actions().size(), 2);
            // Shutdown writes the list back and closes the drives, and the checks below read the
            // files after this.
            s.Shutdown();
        }
        QVERIFY(dir.open(QIODevice::ReadOnly));
        QCOMPARE(dir.readAll(), (a + "?\n" + b + "?\n").toUtf8());
        for (const QString &path : {a, b}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // A zero OpenFlag byte in each container header shows it was closed properly rather
            // than left marked open.
            QCOMPARE(f.readAll().at(offsetof(TCompoundHeader, OpenFlag)), '\0');
        }
    }

    // "Show Tips" set: the tip window comes up over the browser, which waits
    // for it (the splash makes way); not set: the browser is free at once.
    void tipOfTheDayAtStartWhenSet_data()
    {
        QTest::addColumn<bool>("showTips");
        QTest::addColumn<bool>("splash");
        QTest::newRow("tips") << true << false;
        QTest::newRow("tips after the splash") << true << true;
        QTest::newRow("no tips") << false << false;
    }
    void tipOfTheDayAtStartWhenSet()
    {
        QFETCH(bool, showTips);
        QFETCH(bool, splash);
        Quiet();
        WriteSettingBool("Browser\\", "Show Splash", splash);
        WriteSettingBool("General\\Tip Of The Day\\", "Show Tips", showTips);
        TStartup s({});
        // A short splash keeps the run with the splash quick.
        s.splashDelayMs = 100;
        QCOMPARE(s.Run(false), 0);
        TfrmTipOfTheDay *tip = TfrmTipOfTheDay::Instance();
        QCOMPARE(tip != nullptr, showTips);
        if (!showTips) {
            // Without tips the browser is enabled, unless the splash still holds it disabled.
            QVERIFY(s.Browser()->isEnabled() || splash);
            return;
        }
        QVERIFY(tip->isVisible());
        // The tip window shows only after the splash has gone, and the browser stays disabled
        // until the tip is closed.
        QVERIFY(!TfrmSplash::Current());
        QVERIFY(!s.Browser()->isEnabled());
        tip->btnClose->click();
        QVERIFY(s.Browser()->isEnabled());
        s.Shutdown();
    }

    void splashEnablesTheWindowWhenItCloses()
    {
        WriteSettingBool("Browser\\", "Show Intro", false);
        TStartup s({});
        // 200 ms of splash; the wait below allows up to 5 s for it to close itself.
        s.splashDelayMs = 200;
        s.Run(false);
        QVERIFY(TfrmSplash::Current());
        QCOMPARE(TfrmSplash::Current()->lblVersion->text(), QStringLiteral("Version 3.2"));
        // The splash holds the browser disabled while it shows, and closing it enables the
        // browser.
        QVERIFY(!s.Browser()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(TfrmSplash::Current() == nullptr, 5000);
        QVERIFY(s.Browser()->isEnabled());
    }

    void aKeywordsFileTooLargeIsToldOnceAndKeptAside()
    {
        Quiet();
        QDir().mkpath(home->DataDir());
        const QString path = KeywordsFilePath();
        // A readable first line followed by 300 KiB of filler; the size alone makes the file count
        // as damaged.
        const QByteArray huge = "Beach\r\n" + QByteArray(300 * 1024, 'x');
        // WriteFile takes a path relative to the home, so the absolute keywords path is made
        // relative first.
        home->WriteFile(QDir(home->Path()).relativeFilePath(path), huge);
        {
            TStartup s({});
            s.Run(false);
            QVERIFY(s.Browser());
        }
        // Told once, in a message that starts with the damaged file's path.
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY2(boxes->shown.first().text.startsWith(QStringLiteral("The keywords file %1 is damaged.").arg(path)),
                 qPrintable(boxes->shown.first().text));
        // Default names replace the file's contents, and the file itself is kept beside it with
        // ".broken" appended.
        QCOMPARE(KeywordName(0), QStringLiteral("Keyword 0"));
        QCOMPARE(TTestHome::ReadFile(path + QStringLiteral(".broken")), huge);
        boxes->shown.clear();
        {
            TStartup s({});
            s.Run(false);
        }
        // The second start finds the default file written by the first, so no message comes up.
        QVERIFY(boxes->shown.isEmpty()); // the default names written then are read now
    }

    void startFolderSwitchIsStored()
    {
        Quiet();
        {
            // "/b" with a path stores that path as the start folder, and "-B" with no path clears
            // it, so the letter's case and the leading sign do not matter here.
            TStartup s({"/b", "/srv/Photos 2024"});
            s.Run(false);
        }
        QCOMPARE(Preferences().General->StartFolder, QStringLiteral("/srv/Photos 2024"));
        {
            TStartup s({"-B"});
            s.Run(false);
        }
        QCOMPARE(Preferences().General->StartFolder, QString());
    }

    // The first run holds the single-instance lock. A probe on a worker thread must fail to take
    // it, and must get the first to answer within 5 s while QTRY spins this thread's loop.
    void secondStartIsRefusedAndRaisesTheFirst()
    {
        Quiet();
        TStartup first({});
        first.Run(false);
        QVERIFY(first.Browser());
        QSignalSpy raised(first.Instance(), &TSingleInstance::ActivateRequested);

        // The second start runs while the first one's event loop serves it.
        TStartup second({});
        QFuture<int> run = QtConcurrent::run([&second] {
            TSingleInstance probe(qEnvironmentVariable("XDG_RUNTIME_DIR"));
            // 1 means the lock was free (no first instance seen), 0 that the first answered, and 2
            // that it did not answer in time.
            return probe.TryAcquire() ? 1 : (probe.AskRunningToActivate(5000) ? 0 : 2);
        });
        QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 10000);
        QCOMPARE(run.result(), 0);
        QCOMPARE(raised.count(), 1);

        // The refusal itself, with its message, from the start-up sequence.
        QCOMPARE(second.Run(false), 0);
        // Run on this thread finds the lock taken and stops with an information box, and no window
        // is created.
        QCOMPARE(int(second.Stopped()), int(TStartup::TStop::AlreadyRunning));
        QVERIFY(!second.Browser());
        QVERIFY(!boxes->shown.isEmpty());
        QCOMPARE(boxes->shown.first().text, QStringLiteral("Glimora is currently running."));
        QCOMPARE(int(boxes->shown.first().kind), int(TMsgKind::Information));
    }

    void aSecondStartHandsItsFolderOrPictureToTheFirst()
    {
        Quiet();
        const QString trip = home->Path() + "/Trip";
        QVERIFY(QDir().mkpath(trip));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // Two names that differ only in case, so selecting just "b.png" shows the match is exact.
        for (const char *name : {"a.png", "b.png", "B.png"})
            QVERIFY(picture.save(trip + "/" + name));
        TStartup first({});
        first.Run(false);
        TfrmBrowser *b = first.Browser();
        QVERIFY(b);
        QSignalSpy raised(first.Instance(), &TSingleInstance::ActivateRequested);
        // Another process's request, served by this one's event loop.
        const auto ask = [](const QStringList &arguments) {
            // True only when the lock is taken and the running instance accepted the forwarded
            // arguments.
            QFuture<bool> asked = QtConcurrent::run([arguments] {
                TSingleInstance probe(qEnvironmentVariable("XDG_RUNTIME_DIR"));
                return !probe.TryAcquire() && probe.AskRunningToActivate(5000, arguments);
            });
            // qWaitFor keeps this thread's event loop turning, so the first instance can serve the
            // request while the probe waits.
            return QTest::qWaitFor([&asked] { return asked.isFinished(); }, 10000) && asked.result();
        };
        const auto current = [b] {
            // Path of the browser's current tree node, or an empty string when there is none.
            TQvTreeNode *node = b->Context().State().CurrentNode;
            return node ? node->Item()->GetPath() : QString();
        };
        const auto selected = [b] {
            QStringList names;
            for (const auto &item : b->List()->SelectedItems())
                names << item->GetFileName();
            return names;
        };

        // A picture: its folder opens and exactly that picture is selected.
        QVERIFY(ask({"/v", trip + "/b.png"}));
        // The request is handled in the loop after the reply, so the folder and selection are
        // polled until they match.
        QTRY_COMPARE(current(), trip);
        QTRY_COMPARE(selected(), QStringList{"b.png"});
        QCOMPARE(raised.count(), 1);

        // A folder, with a space and a non-Latin letter in its name.
        const QString other = home->Path() + "/Über Land";
        QVERIFY(QDir().mkpath(other));
        QVERIFY(ask({"/b", other}));
        QTRY_COMPARE(current(), other);
        QCOMPARE(raised.count(), 2);
        QVERIFY(boxes->shown.isEmpty());

        // When the running window cannot answer (its loop is busy here), the
        // second start says that Glimora runs.
        TStartup second({"/b", trip});
        // While Run blocks this thread the first instance's loop does not turn, so nothing
        // answers, and the second start falls back to the refusal box, exactly one.
        QCOMPARE(second.Run(false), 0);
        QCOMPARE(int(second.Stopped()), int(TStartup::TStop::AlreadyRunning));
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().text, QStringLiteral("Glimora is currently running."));
    }

    // Registration switches end the run before any window or dialog. "/Reg:K" writes an image/png
    // association to mimeapps.list, and "/Unreg" removes it and sets UnregisterRequested.
    void registrationSwitchesStopBeforeAnyWindow()
    {
        {
            TStartup s({"/Reg:K"});
            QCOMPARE(s.Run(false), 0);
            QCOMPARE(int(s.Stopped()), int(TStartup::TStop::Registration));
            QVERIFY(!s.Browser());
            QVERIFY(!s.UnregisterRequested());
        }
        QVERIFY(dialogsSeen.isEmpty());
        QVERIFY(TTestHome::ReadFile(home->ConfigHome() + "/mimeapps.list").contains("image/png="));
        TStartup u({"/Unreg"});
        u.Run(false);
        QCOMPARE(int(u.Stopped()), int(TStartup::TStop::Registration));
        QVERIFY(u.UnregisterRequested());
        QVERIFY(!TTestHome::ReadFile(home->ConfigHome() + "/mimeapps.list").contains("image/png="));
    }

    void statusMessagesUseAFourthPanel()
    {
        Quiet();
        TStartup s({});
        s.Run(false);
        TfrmBrowser *b = s.Browser();
        // Three panels normally; an empty message with none showing changes nothing.
        QCOMPARE(b->StatusPanelCount(), 3);
        ShowStatus(QString()); // nothing to remove
        QCOMPARE(b->StatusPanelCount(), 3);
        ShowStatus("2 Files Deleted", -1);
        QCOMPARE(b->StatusPanelCount(), 4);
        QCOMPARE(b->StatusMessage(), QStringLiteral("2 Files Deleted"));
        QVERIFY(b->StatusTimer()->isActive());
        // A message adds a fourth panel and starts a 5000 ms timer that removes it.
        QCOMPARE(b->StatusTimer()->interval(), 5000);
        // The interval is shortened and the message shown again, so the fourth panel must go
        // within the 3 s wait; that requires the second ShowStatus to restart the timer and keep
        // the 50 ms interval.
        b->StatusTimer()->setInterval(50);
        ShowStatus("again", -1);
        QTRY_COMPARE_WITH_TIMEOUT(b->StatusPanelCount(), 3, 3000);
    }

    // The Qt provider turns each "\r" in the program's text into "\n", titles the box with the
    // program's name, and maps QMessageBox::Ok to mbOK.
    void messageBoxesShowTheProgramsLineBreaks()
    {
        TQtMessageProvider qt;
        QString shownText;
        QString title;
        SetDialogHook([&](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                shownText = box->text();
                title = box->windowTitle();
            }
            return int(QMessageBox::Ok);
        });
        TMessageRequest r;
        r.text = "Incorrect password.\r\rYou have 2 tries remaining.";
        QCOMPARE(qt.ShowMessage(r), int(mbOK));
        QCOMPARE(shownText, QStringLiteral("Incorrect password.\n\nYou have 2 tries remaining."));
        QCOMPARE(title, QStringLiteral("Glimora"));
    }

    // An exception thrown from an event handler, delivered with sendEvent, must reach the
    // start-up's global handler. It must show an error report window, not a message box, and add a
    // line to ErrorLog.txt.
    void globalHandlerReportsEscapedExceptions()
    {
        Quiet();
        TStartup s({});
        s.Run(false);
        struct TThrower : QObject {
            bool event(QEvent *e) override
            {
                if (e->type() == QEvent::User)
                    throw EAssertionFailed(QStringLiteral("methods full"));
                return QObject::event(e);
            }
        } thrower;
        QList<TShownReport> reports;
        SetDialogHook([&](QDialog &d) {
            // ReadReport yields a report only for the error report window, so other dialogs are
            // accepted and ignored.
            if (auto report = ReadReport(d))
                reports << *report;
            return int(QDialog::Accepted);
        });
        QEvent ev(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &ev);
        // The error report window, not a message box.
        QVERIFY(boxes->shown.isEmpty());
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].summary, QStringLiteral("An error has occurred in module Global."));
        QCOMPARE(reports[0].Section("Error Message"), QStringLiteral("methods full"));
        QVERIFY(reports[0].Section("Where").contains("    Module: \tGlobal"));
        QVERIFY(reports[0].Section("Where").contains("    Exception: \tEAssertionFailed"));
        const QByteArray log = TTestHome::ReadFile(home->DataDir() + "/ErrorLog.txt");
        // The log line names the module, the message and the exception type, separated by commas.
        QVERIFY(log.contains(" Module: Global,  Error: methods full,  Exception: EAssertionFailed"));
    }
};

GLIMORA_QTEST_MAIN(TestStartup)
#include "tst_Startup.moc"
