/*
 * Tests how stealth drives ask for and change passwords: the update-password window, which drives
 * a new application password reaches, and the two-step change dialog. Each test gets a fresh home,
 * a file-system registry and a message recorder, and installs the stealth password dialogs.
 * Cleanup clears every hook, forgets the application password and unmounts the drives before
 * releasing the rest in reverse order. Modal dialogs are answered through SetDialogHook. Outcomes
 * are checked by unmounting the drives and reopening each drive file with Opens under a candidate
 * password.
 */
#include "filesys/FileSystem.h"
#include "services/AppPassword.h"
#include "services/ErrorLog.h"
#include "base/Messages.h"
#include "dialogs/CheckPasswordDialog.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/UpdateStealthPasswordDialog.h"
#include "stealth/CompoundDisk.h"
#include "stealth/DriveLifeCycle.h"
#include "tests/support/QtTestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

Q_DECLARE_METATYPE(TUpdatePasswordsAnswer)

namespace {

// Key-derivation parameters passed to TCFileSystem::Create for every drive this file makes.
constexpr TKdfParams kCheapKdf{4, 1, 1};

// Only EFSysInvalidPassword counts as a wrong password and returns false. Any other exception from
// Open propagates and fails the calling test.
bool Opens(const QString &path, const QString &password)
{
    try {
        TIntf<TCompoundDisk> disk(new TCompoundDisk);
        disk->Open(path, password);
        disk->Close();
        return true;
    } catch (const EFSysInvalidPassword &) {
        return false;
    }
}

} // namespace

// The password questions of the stealth drives as a person meets them.
class TestStealthPassword : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    // Held through a pointer so it can be built after the home and released before it.
    std::unique_ptr<TFileSystemUse> registry;
    std::unique_ptr<TRecordingMessageProvider> boxes;

    // The tests call FindStealthDriveOf on the returned path right after creating it, relying on
    // the new drive being known to the program.
    QString NewDrive(const QString &name, const QString &password)
    {
        const QString path = home->Path() + QLatin1Char('/') + name;
        TCFileSystem::Create(path, password, true, kCheapKdf);
        return path;
    }
    void CloseDrives()
    {
        // Unmounts each drive MountedStealthDrives lists. Tests call this before Opens, so each
        // file is reopened only after its mounted drive is gone.
        for (const TIntf<TCFileSystem> &d : MountedStealthDrives())
            (*registry)->Unmount(d.get());
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TTestHome>();
        registry = std::make_unique<TFileSystemUse>();
        boxes = std::make_unique<TRecordingMessageProvider>();
        InstallStealthPasswordDialogs();
    }

    void cleanup()
    {
        // Hooks are cleared first, and drives are unmounted while the registry still exists; the
        // registry is then released before the home.
        SetDialogHook(nullptr);
        SetStatusHandler(nullptr);
        SetDrivePasswordPrompt(nullptr);
        SetUpdatePasswordsQuestion(nullptr);
        ForgetAppPassword();
        CloseDrives();
        boxes.reset();
        registry.reset();
        home.reset();
    }

    void updateWindowShowsItsTextAndThreeFullWidthButtons()
    {
        TfrmUpdateStealthPassword dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Update Stealth Drive Password"));
        QCOMPARE(dlg.lblMessage->text(), QStringLiteral("Would you like to update the passwords in your open stealth "
                                                        "files to match the new application password?"));
        QVERIFY(dlg.lblMessage->wordWrap());
        QVERIFY(dlg.lblMessage->alignment() & Qt::AlignHCenter);
        QCOMPARE(dlg.btnAll->text(), QStringLiteral("Update all stealth files"));
        QCOMPARE(dlg.btnYes->text(),
                 QStringLiteral("Update only stealth files that were using the previous application password"));
        QCOMPARE(dlg.btnNo->text(), QStringLiteral("Don't update any stealth file passwords"));
        // A bottom edge above the next top edge means the buttons stack vertically in the order
        // All, Yes, No.
        QVERIFY(dlg.btnAll->geometry().bottom() < dlg.btnYes->geometry().top());
        QVERIFY(dlg.btnYes->geometry().bottom() < dlg.btnNo->geometry().top());
        QCOMPARE(dlg.btnAll->width(), dlg.btnNo->width());
        QCOMPARE(dlg.btnYes->width(), dlg.btnNo->width());
        QVERIFY(dlg.btnNo->isDefault());
        QVERIFY(!dlg.btnAll->isDefault() && !dlg.btnYes->isDefault());
        // With no close button in the title bar, the three buttons are the only way out of the
        // window.
        QVERIFY(!(dlg.windowFlags() & Qt::WindowCloseButtonHint));
        QTest::keyClick(&dlg, Qt::Key_Return);
        // Enter triggers the default button, which is No, so result() is mrNo.
        QCOMPARE(dlg.result(), int(TfrmUpdateStealthPassword::mrNo)); // Enter takes the default
    }

    void updateAnswerDecidesWhichDrivesChange_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<bool>>("newPassword");
        // Three drives use "old", "other" and "old", and the password changes from "old" to "new".
        // With btnYes only drives 0 and 2 match the previous password, giving {true, false, true}.
        // The "closed" row answers Rejected without a click and must change nothing, like No.
        QTest::newRow("all") << "btnAll" << QList<bool>{true, true, true};
        QTest::newRow("previous") << "btnYes" << QList<bool>{true, false, true};
        QTest::newRow("none") << "btnNo" << QList<bool>{false, false, false};
        QTest::newRow("closed") << "" << QList<bool>{false, false, false};
    }
    void updateAnswerDecidesWhichDrivesChange()
    {
        QFETCH(QString, button);
        QFETCH(QList<bool>, newPassword);
        const QStringList own{"old", "other", "old"};
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << NewDrive(QStringLiteral("D%1.spf").arg(i), own[i]);
        QStringList seen;
        SetDialogHook([&](QDialog &d) {
            seen << d.objectName();
            if (button.isEmpty())
                return int(QDialog::Rejected);
            // The button is found by object name, so the row names must match the window's
            // children.
            d.findChild<QPushButton *>(button)->click();
            return d.result();
        });
        UpdateDrivePasswords(QStringLiteral("old"), QStringLiteral("new"));
        // The window is shown exactly once for all three drives, not once per drive.
        QCOMPARE(seen, QStringList{"frmUpdateStealthPassword"});
        CloseDrives();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Opens(paths[i], QStringLiteral("new")), newPassword[i]);
            // Each drive must open with exactly one of "new" or its own old password.
            QCOMPARE(Opens(paths[i], own[i]), !newPassword[i]);
        }
    }

    void changePasswordAsksTwiceInThePasswordWindowNeverFilledIn()
    {
        SetAppPassword(QStringLiteral("program")); // typed in this run, still never filled in
        const QString path = NewDrive(QStringLiteral("Mine.spf"), QStringLiteral("old"));
        const int id = FindStealthDriveOf(path)->GetDriveId();
        QStringList captions, texts, labels;
        QList<int> echo;
        // Records the title, prefilled text, label and echo mode of each password window, then
        // types "new" and accepts.
        SetDialogHook([&](QDialog &d) {
            auto *dlg = qobject_cast<TfrmCheckPassword *>(&d);
            if (!dlg)
                return int(QDialog::Rejected);
            captions << dlg->windowTitle();
            texts << dlg->txtPassword->text();
            labels << dlg->lblEnterPassword->text();
            echo << int(dlg->txtPassword->echoMode());
            dlg->txtPassword->setText(QStringLiteral("new"));
            return int(QDialog::Accepted);
        });
        QStringList status;
        SetStatusHandler([&](const QString &text, int) { status << text; });
        QVERIFY(ChangeDrivePassword(id));
        QCOMPARE(captions, (QStringList{"Password", "Verify Password"}));
        // Both entries start empty even though an application password is set.
        QCOMPARE(texts, (QStringList{"", ""}));
        QCOMPARE(labels, (QStringList{"Enter Password", "Enter Password"}));
        QCOMPARE(echo, (QList<int>{int(QLineEdit::Password), int(QLineEdit::Password)}));
        // A successful change reports this single status line through the status handler.
        QCOMPARE(status, QStringList{"Stealth Drive Password Changed"});
        CloseDrives();
        QVERIFY(Opens(path, QStringLiteral("new")));
        QVERIFY(!Opens(path, QStringLiteral("old")));
    }

    void changePasswordWithTwoDifferentEntriesChangesNothing()
    {
        const QString path = NewDrive(QStringLiteral("Mine.spf"), QStringLiteral("old"));
        QStringList typed{"first", "second"};
        SetDialogHook([&](QDialog &d) {
            // takeFirst answers the first window with "first" and the second with "second", so the
            // two entries differ.
            qobject_cast<TfrmCheckPassword *>(&d)->txtPassword->setText(typed.takeFirst());
            return int(QDialog::Accepted);
        });
        QVERIFY(!ChangeDrivePassword(FindStealthDriveOf(path)->GetDriveId()));
        // A mismatch shows exactly one message box and returns false, leaving the old password in
        // place.
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].text, QStringLiteral("The passwords do not match.\r\rPassword not changed."));
        CloseDrives();
        QVERIFY(Opens(path, QStringLiteral("old")));
    }

    void cancelInThePasswordWindowChangesNothing()
    {
        const QString path = NewDrive(QStringLiteral("Mine.spf"), QStringLiteral("old"));
        int shown = 0;
        SetDialogHook([&](QDialog &d) {
            ++shown;
            qobject_cast<TfrmCheckPassword *>(&d)->txtPassword->setText(QStringLiteral("typed"));
            return int(QDialog::Rejected);
        });
        QVERIFY(!ChangeDrivePassword(FindStealthDriveOf(path)->GetDriveId()));
        // Cancelling the first window ends the change, so the verify window is never shown and no
        // box appears.
        QCOMPARE(shown, 1);
        QVERIFY(boxes->shown.isEmpty());
        CloseDrives();
        QVERIFY(Opens(path, QStringLiteral("old")));
    }
};

GLIMORA_QTEST_MAIN(TestStealthPassword)
#include "tst_StealthPassword.moc"
