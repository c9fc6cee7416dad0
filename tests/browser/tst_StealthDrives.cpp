#include "base/Messages.h"
#include "browser/Browser.h"
#include "browser/BrowserNavigation.h"
#include "browser/StealthCommands.h"
#include "dialogs/CheckPasswordDialog.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/DrivePropertiesDialog.h"
#include "dialogs/UpdateStealthPasswordDialog.h"
#include "filesys/FileSystem.h"
#include "filesys/QvMetaIntf.h"
#include "services/AppPassword.h"
#include "services/Preferences.h"
#include "stealth/CFileSystem.h"
#include "stealth/CompoundFormat.h"
#include "stealth/DriveLifeCycle.h"
#include "stealth/DriveOpening.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ReportWindow.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <cstddef>
#include <memory>

using namespace BrowserTest;

namespace {

constexpr TKdfParams kCheapKdf{4, 1, 1};

QByteArray Bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A closed container with the given password.
void MakeContainer(const QString &path, const QString &password)
{
    TIntf<TCFileSystem> fs = TCFileSystem::Create(path, password, false, kCheapKdf);
    fs->Close();
}

QStringList ActionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    return texts;
}

} // namespace

// The stealth drive commands of the browser on real containers in a
// temporary folder; the file and password windows are answered by a person
// stand-in that records what each window showed.
class TestStealthDrives : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    TRecordingMessageProvider *boxes = nullptr;
    QString dir;
    // What the stand-in answers: file dialogs take `files` in order, the
    // password window `passwords` ("-" cancels).
    QStringList files;
    QStringList passwords;
    // What the windows showed.
    QStringList fileDialogTitles;
    QStringList passwordCaptions;
    QStringList passwordPrefills;
    std::function<void(TfrmProperties_Drives &)> onProperties;
    QList<TShownReport> reports;

    QString Spf(const QString &name) const { return dir + QLatin1Char('/') + name; }

    static QAction *Item(TfrmBrowser &b, const char *name) { return b.Actions().Action(QString::fromLatin1(name)); }
    static QStringList CloseItems(TfrmBrowser &b) { return ActionTexts(b.Actions().mnuFile_CloseStealth); }
    static QStringList DrivePaths()
    {
        QStringList paths;
        for (const TIntf<TCFileSystem> &d : MountedStealthDrives())
            paths << d->ContainerPath();
        return paths;
    }
    static bool IsOpen(const QString &path) { return bool(FindStealthDriveOf(path)); }
    // What the browser shows once the window was first shown.
    std::unique_ptr<TfrmBrowser> OpenBrowser() { return BrowserTest::Open(dir); }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        dir = services->home.Path() + QStringLiteral("/Drives");
        QVERIFY(QDir().mkpath(dir));
        files.clear();
        passwords.clear();
        fileDialogTitles.clear();
        passwordCaptions.clear();
        passwordPrefills.clear();
        onProperties = nullptr;
        reports.clear();
        InstallStealthPasswordDialogs();
        SetDialogHook([this](QDialog &dlg) -> int {
            if (auto *fd = qobject_cast<QFileDialog *>(&dlg)) {
                fileDialogTitles << fd->windowTitle();
                if (files.isEmpty())
                    return QDialog::Rejected;
                fd->selectFile(files.takeFirst());
                return QDialog::Accepted;
            }
            if (auto *pw = qobject_cast<TfrmCheckPassword *>(&dlg)) {
                passwordCaptions << pw->windowTitle();
                passwordPrefills << pw->txtPassword->text();
                const QString answer = passwords.isEmpty() ? QStringLiteral("-") : passwords.takeFirst();
                if (answer == QLatin1String("-"))
                    return QDialog::Rejected;
                pw->txtPassword->setText(answer);
                return QDialog::Accepted;
            }
            if (auto *props = qobject_cast<TfrmProperties_Drives *>(&dlg)) {
                if (onProperties)
                    onProperties(*props);
                return QDialog::Accepted;
            }
            if (auto report = ReadReport(dlg)) {
                reports << *report;
                return QDialog::Accepted;
            }
            return QDialog::Rejected;
        });
    }

    void cleanup()
    {
        SetDialogHook(nullptr);
        SetDrivePasswordPrompt(nullptr);
        SetUpdatePasswordsQuestion(nullptr);
        ForgetAppPassword();
        services.reset();
        // The registry went with the last browser, and with it every drive.
        QVERIFY(!TFileSystem::Instance());
    }

    // New Stealth Drive with the same password twice: the container is made,
    // its root is selected in the tree, Close and Recent name it.
    void newDriveWithTwoEqualPasswords()
    {
        auto b = OpenBrowser();
        files << Spf("Trips.spf");
        passwords << "secret" << "secret";
        Item(*b, "mnuMain_File_NewStealth")->trigger();

        QCOMPARE(BoxTexts(*boxes).value(0),
                 QStringLiteral("It is recommended that you back up your files prior to using the Stealth Drive"));
        QCOMPARE(fileDialogTitles, QStringList{"New Stealth Drive"});
        QCOMPARE(passwordCaptions, (QStringList{"Password", "Verify Password"}));
        QCOMPARE(passwordPrefills, (QStringList{"", ""}));
        QVERIFY(QFile::exists(Spf("Trips.spf")));
        TIntf<TCFileSystem> drive = FindStealthDriveOf(Spf("Trips.spf"));
        QVERIFY(drive);
        TQvTreeNode *root = b->Tree()->RootOfFileSystem(drive->GetDriveId());
        QVERIFY(root);
        QCOMPARE(b->Tree()->Selected(), root);
        // After the disk's top nodes.
        QCOMPARE(b->Tree()->indexOfTopLevelItem(root), b->Tree()->topLevelItemCount() - 1);
        QCOMPARE(b->StatusMessage(), QStringLiteral("Stealth drive created"));
        QCOMPARE(CloseItems(*b), QStringList{"Trips.spf"});
        QCOMPARE(b->StealthCommands()->RecentFiles(), QStringList{Spf("Trips.spf")});
        QCOMPARE(ReadSettingString("Browser\\", "Stealth Dir Location", QString()), dir);
        // The password is nowhere in the settings.
        QVERIFY(!Bytes(TSettingsStore::Instance().FilePath()).contains("secret"));

        // Close: the drive goes, so do its node and its Close item.
        b->Actions().mnuFile_CloseStealth->actions().first()->trigger();
        QVERIFY(!IsOpen(Spf("Trips.spf")));
        QVERIFY(!b->Tree()->RootOfFileSystem(drive->GetDriveId()));
        QCOMPARE(CloseItems(*b), QStringList());
        QCOMPARE(b->StatusMessage(), QStringLiteral("Stealth Drive Closed"));
        // Closed properly: it opens with its password again.
        TCFileSystem::Open(Spf("Trips.spf"), "secret", false)->Close();
    }

    void newDriveWithTwoDifferentPasswordsMakesNothing()
    {
        auto b = OpenBrowser();
        files << Spf("Trips.spf");
        passwords << "secret" << "secreT";
        Item(*b, "mnuMain_File_NewStealth")->trigger();
        QCOMPARE(BoxTexts(*boxes).value(boxes->shown.size() - 1), QStringLiteral("The passwords do not match.\r\rAborting new stealth drive."));
        QVERIFY(!QFile::exists(Spf("Trips.spf")));
        QCOMPARE(DrivePaths(), QStringList());
        QCOMPARE(CloseItems(*b), QStringList());
        QCOMPARE(b->StealthCommands()->RecentFiles(), QStringList());
    }

    // Replacing a container asks a second time; No keeps it byte for byte,
    // and one that is open is never replaced.
    void newDriveOverAnExistingContainer()
    {
        MakeContainer(Spf("Old.spf"), "pw");
        const QByteArray before = Bytes(Spf("Old.spf"));
        auto b = OpenBrowser();
        const QString question = Spf("Old.spf") + " already exists. Replacing it destroys every picture stored in it.";

        files << Spf("Old.spf");
        boxes->answers << mbOK << mbNo;
        Item(*b, "mnuMain_File_NewStealth")->trigger();
        QCOMPARE(BoxTexts(*boxes).value(boxes->shown.size() - 1), question);
        QCOMPARE(passwordCaptions, QStringList());
        QCOMPARE(Bytes(Spf("Old.spf")), before);

        // Open in this program: refused before any question.
        files << Spf("Open.spf");
        MakeContainer(Spf("Open.spf"), "");
        TCFileSystem::Open(Spf("Open.spf"), "", true);
        boxes->shown.clear();
        Item(*b, "mnuMain_File_NewStealth")->trigger();
        QCOMPARE(BoxTexts(*boxes).value(boxes->shown.size() - 1),
                 "The stealth drive '" + Spf("Open.spf") + "' is in use.\r\rClose it before replacing it.");
        QVERIFY(IsOpen(Spf("Open.spf")));

        // Yes: a new, empty drive with the new password.
        files << Spf("Old.spf");
        boxes->answers << mbOK << mbYes;
        passwords << "new" << "new";
        Item(*b, "mnuMain_File_NewStealth")->trigger();
        QVERIFY(IsOpen(Spf("Old.spf")));
        QVERIFY(Bytes(Spf("Old.spf")) != before);
    }

    void openingAnOpenDriveSaysSo()
    {
        MakeContainer(Spf("A.spf"), "");
        auto b = OpenBrowser();
        files << Spf("A.spf") << Spf("A.spf");
        Item(*b, "mnuMain_File_OpenStealth")->trigger();
        QVERIFY(IsOpen(Spf("A.spf")));
        QCOMPARE(b->StatusMessage(), QStringLiteral("Stealth drive opened"));
        QCOMPARE(fileDialogTitles.value(0), QStringLiteral("Open Stealth Drive"));
        // No password: no window asked for one.
        QCOMPARE(passwordCaptions, QStringList());
        Item(*b, "mnuMain_File_OpenStealth")->trigger();
        QCOMPARE(BoxTexts(*boxes).value(boxes->shown.size() - 1), QStringLiteral("This stealth drive is already open."));
        QCOMPARE(DrivePaths(), QStringList{Spf("A.spf")});
        QCOMPARE(CloseItems(*b), QStringList{"A.spf"});
    }

    void theProgramPasswordOpensWithoutAPrompt()
    {
        MakeContainer(Spf("P.spf"), "program");
        SetAppPassword("program");
        auto b = OpenBrowser();
        files << Spf("P.spf");
        Item(*b, "mnuMain_File_OpenStealth")->trigger();
        QVERIFY(IsOpen(Spf("P.spf")));
        QCOMPARE(passwordCaptions, QStringList());
        const TIntf<TCFileSystem> drive = FindStealthDriveOf(Spf("P.spf"));
        QCOMPARE(b->Tree()->Selected(), b->Tree()->RootOfFileSystem(drive->GetDriveId()));
    }

    // A wrong answer in the prompt: the error box, nothing mounted, nothing
    // remembered and the container untouched.
    void aWrongPasswordInThePrompt()
    {
        MakeContainer(Spf("W.spf"), "right");
        const QByteArray before = Bytes(Spf("W.spf"));
        auto b = OpenBrowser();
        files << Spf("W.spf");
        passwords << "wrong";
        Item(*b, "mnuMain_File_OpenStealth")->trigger();
        QCOMPARE(passwordCaptions, QStringList{"Stealth Drive: " + Spf("W.spf")});
        QCOMPARE(BoxTexts(*boxes).value(boxes->shown.size() - 1), QStringLiteral("Invalid Stealth Password"));
        QCOMPARE(boxes->shown.last().kind, TMsgKind::Error);
        QCOMPARE(DrivePaths(), QStringList());
        QCOMPARE(CloseItems(*b), QStringList());
        QCOMPARE(b->StealthCommands()->RecentFiles(), QStringList());
        QCOMPARE(Bytes(Spf("W.spf")), before);

        // Cancel in the prompt: nothing at all.
        boxes->shown.clear();
        files << Spf("W.spf");
        Item(*b, "mnuMain_File_OpenStealth")->trigger();
        QCOMPARE(BoxTexts(*boxes), QStringList());
        QCOMPARE(DrivePaths(), QStringList());
    }

    // The recent list is kept across runs; a damaged container opened from
    // it reports its own error and never asks for a password; a missing one
    // says it cannot be found; a wrong password ends in the status line.
    void recentDrives()
    {
        MakeContainer(Spf("R.spf"), "pw");
        {
            auto b = OpenBrowser();
            files << Spf("R.spf");
            passwords << "pw";
            Item(*b, "mnuMain_File_OpenStealth")->trigger();
            QVERIFY(IsOpen(Spf("R.spf")));
        }
        QVERIFY(!IsOpen(Spf("R.spf")));
        QCOMPARE(Bytes(Spf("R.spf")).at(offsetof(TCompoundHeader, OpenFlag)), '\0');
        QFile::copy(Spf("R.spf"), Spf("Damaged.spf"));
        {
            QFile f(Spf("Damaged.spf"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write("garbage!");
        }
        const QByteArray damaged = Bytes(Spf("Damaged.spf"));
        WriteSettingString("Browser\\Recent Stealth Files\\", "2", Spf("Damaged.spf"));
        WriteSettingString("Browser\\Recent Stealth Files\\", "3", Spf("Gone.spf"));

        auto b = OpenBrowser();
        QMenu *recent = b->Actions().mnuFile_RecentStealth;
        QCOMPARE(ActionTexts(recent), (QStringList{"&1 " + Spf("R.spf"), "&2 " + Spf("Damaged.spf"), "&3 " + Spf("Gone.spf")}));

        passwordCaptions.clear();
        boxes->shown.clear();
        recent->actions().at(1)->trigger();
        QCOMPARE(passwordCaptions, QStringList());
        // A damaged container is an error of the program, in the error report window.
        QCOMPARE(BoxTexts(*boxes), QStringList());
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].summary, QStringLiteral("An error has occurred in module Global."));
        QVERIFY2(reports[0].Section("Error Message").contains("Invalid File"), qPrintable(reports[0].text));
        QVERIFY(b->StatusMessage() != QStringLiteral("Incorrect password. Stealth file not loaded."));
        QCOMPARE(Bytes(Spf("Damaged.spf")), damaged);

        recent->actions().at(2)->trigger();
        QCOMPARE(BoxTexts(*boxes).value(boxes->shown.size() - 1),
                 "I cannot find the file '" + Spf("Gone.spf") + "'.\r\rThe stealth drive was not loaded.");

        passwords << "wrong";
        recent->actions().at(0)->trigger();
        QCOMPARE(b->StatusMessage(), QStringLiteral("Incorrect password. Stealth file not loaded."));
        QVERIFY(!IsOpen(Spf("R.spf")));

        passwords << "pw";
        recent->actions().at(0)->trigger();
        QVERIFY(IsOpen(Spf("R.spf")));
        QCOMPARE(b->StatusMessage(), QStringLiteral("Stealth drive opened"));
    }

    // At exit the open drives are written to Stealth.Dir, and the next start
    // opens them again; a first line naming a missing container opens none.
    void drivesOpenAtExitReopenAtStart()
    {
        MakeContainer(Spf("One.spf"), "");
        MakeContainer(Spf("Two.spf"), "two");
        {
            auto b = OpenBrowser();
            files << Spf("One.spf") << Spf("Two.spf");
            passwords << "two";
            Item(*b, "mnuMain_File_OpenStealth")->trigger();
            Item(*b, "mnuMain_File_OpenStealth")->trigger();
            QCOMPARE(DrivePaths(), (QStringList{Spf("One.spf"), Spf("Two.spf")}));
        }
        // Both closed properly at exit.
        for (const QString &name : {"One.spf", "Two.spf"})
            QCOMPARE(Bytes(Spf(name)).at(offsetof(TCompoundHeader, OpenFlag)), '\0');
        QCOMPARE(Bytes(TStealthCommands::StealthDirFile()), (Spf("One.spf") + "?\n" + Spf("Two.spf") + "?\n").toUtf8());
        QVERIFY(!Bytes(TStealthCommands::StealthDirFile()).contains("two\n"));

        {
            passwordCaptions.clear();
            passwords << "two";
            auto b = std::make_unique<TfrmBrowser>();
            b->LoadStealthDrives();
            QCOMPARE(DrivePaths(), (QStringList{Spf("One.spf"), Spf("Two.spf")}));
            QCOMPARE(passwordCaptions, QStringList{"Stealth Drive: " + Spf("Two.spf")});
            QCOMPARE(CloseItems(*b), (QStringList{"One.spf", "Two.spf"}));
            // Before the first show: no status line.
            QCOMPARE(b->StatusMessage(), QString());
        }
        {
            // A wrong password at start: said, and the drive stays shut.
            passwords << "bad";
            auto b = std::make_unique<TfrmBrowser>();
            b->LoadStealthDrives();
            QCOMPARE(DrivePaths(), QStringList{Spf("One.spf")});
        }
        QCOMPARE(BoxTexts(*boxes).value(boxes->shown.size() - 1), "Invalid stealth drive password.\r\rStealth drive '" + Spf("Two.spf")
                                              + "' will not be loaded.");

        WriteFile(TStealthCommands::StealthDirFile(), (Spf("Missing.spf") + "?\n" + Spf("One.spf") + "?\n").toUtf8());
        {
            auto b = std::make_unique<TfrmBrowser>();
            b->LoadStealthDrives();
            QCOMPARE(DrivePaths(), QStringList());
        }
        // Nothing open at exit: the file is emptied.
        QCOMPARE(Bytes(TStealthCommands::StealthDirFile()), QByteArray());
    }

    // The drive properties window on a drive's root: its caption, the
    // container path and Change Password; afterwards the old password is
    // refused and the new one opens the drive.
    void drivePropertiesChangeThePassword()
    {
        MakeContainer(Spf("Props.spf"), "old");
        auto b = OpenBrowser();
        files << Spf("Props.spf");
        passwords << "old";
        Item(*b, "mnuMain_File_OpenStealth")->trigger();
        TIntf<TCFileSystem> drive = FindStealthDriveOf(Spf("Props.spf"));
        QVERIFY(drive);
        TQvTreeNode *root = b->Tree()->RootOfFileSystem(drive->GetDriveId());
        QCOMPARE(b->Tree()->Selected(), root);
        b->Navigation()->DirectoryPopupOpening();
        QVERIFY(b->Actions().popDirectory_Properties->isEnabled());

        QString caption, shownPath;
        onProperties = [&](TfrmProperties_Drives &dlg) {
            caption = dlg.windowTitle();
            shownPath = dlg.FullPath();
            passwords << "new" << "new";
            dlg.btnChangePassword->click();
        };
        b->Actions().popDirectory_Properties->trigger();
        QCOMPARE(caption, root->text(0) + " Properties");
        QCOMPARE(shownPath, Spf("Props.spf"));
        QCOMPARE(b->StatusMessage(), QStringLiteral("Stealth Drive Password Changed"));

        b->Actions().mnuFile_CloseStealth->actions().first()->trigger();
        QVERIFY_THROWS_EXCEPTION(EFSysInvalidPassword, TCFileSystem::Open(Spf("Props.spf"), "old", false));
        files << Spf("Props.spf");
        passwords << "new";
        Item(*b, "mnuMain_File_OpenStealth")->trigger();
        QVERIFY(IsOpen(Spf("Props.spf")));
    }

    // Enter or a double click on a container in the list opens it as a drive.
    void aContainerInTheListOpensAsADrive()
    {
        MakeContainer(Spf("List.spf"), "pw");
        auto b = OpenBrowser();
        QTRY_VERIFY(IndexOf(*b, "List.spf") >= 0);
        Select(*b, {"List.spf"});
        passwords << "pw";
        b->Navigation()->ActivateItem(IndexOf(*b, "List.spf"));
        QVERIFY(IsOpen(Spf("List.spf")));
        QCOMPARE(passwordCaptions, QStringList{"Stealth Drive: " + Spf("List.spf")});
        QVERIFY(b->StatusMessage() != QStringLiteral("An error occurred while launching the file."));
    }

    // The entry point of the windows below the browser: a path on a closed
    // drive opens that drive (with its menu item), one on the disk is left be.
    void aPathOnAClosedDriveOpensItsDrive()
    {
        MakeContainer(Spf("Show.spf"), "");
        auto b = OpenBrowser();
        QVERIFY(OpenDriveOfPath(dir + "/plain"));
        QCOMPARE(DrivePaths(), QStringList());
        QVERIFY(OpenDriveOfPath(Spf("Show.spf") + "?/Trips"));
        QCOMPARE(DrivePaths(), QStringList{Spf("Show.spf")});
        QCOMPARE(CloseItems(*b), QStringList{"Show.spf"});
        QVERIFY(OpenDriveOfPath(Spf("Show.spf") + "?/"));
        QCOMPARE(DrivePaths(), QStringList{Spf("Show.spf")});
    }

    // A drive is used like a folder: three photos dropped onto its node are
    // copied in and get thumbnails, a description set inside stays, and after
    // closing it and reopening it from the recent list everything is there.
    void aDriveWorksLikeAFolder()
    {
        TGeneralPreferences &g = *Preferences().General;
        for (TGeneralOption o : {gpConfirmFileMove, gpConfirmFileCopy, gpConfirmFileRename, gpConfirmFileDeletions})
            g.SetOption(o, false);
        const QString photos = services->home.Path() + "/Photos";
        QVERIFY(QDir().mkpath(photos));
        const QStringList names{"beach.jpg", "dunes.jpg", "sea.jpg"};
        const QColor colors[] = {Qt::yellow, Qt::darkYellow, Qt::blue};
        QList<QUrl> urls;
        for (int i = 0; i < names.size(); ++i) {
            WriteJpeg(photos + "/" + names.at(i), 64, 48, colors[i]);
            urls << QUrl::fromLocalFile(photos + "/" + names.at(i));
        }

        auto b = BrowserTest::Open(dir, false, TShow::Raised, QSize(900, 600));
        files << Spf("Holiday.spf");
        passwords << "sun" << "sun";
        Item(*b, "mnuMain_File_NewStealth")->trigger();
        TIntf<TCFileSystem> drive = FindStealthDriveOf(Spf("Holiday.spf"));
        QVERIFY(drive);
        const int id = drive->GetDriveId();
        TQvTreeNode *root = b->Tree()->RootOfFileSystem(id);
        QVERIFY(root);

        QMimeData data;
        data.setUrls(urls);
        b->Tree()->scrollToItem(root);
        const QPoint at = b->Tree()->visualItemRect(root).center();
        QWidget *viewport = b->Tree()->viewport();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        QVERIFY(drop.isAccepted());

        const QString rootPath = Spf("Holiday.spf") + "?/";
        QTRY_COMPARE(b->List()->Folder() ? b->List()->Folder()->GetPath() : QString(), rootPath);
        QTRY_COMPARE(Names(*b), names);
        auto thumbnails = [&] {
            for (int i = 0; i < b->List()->Count(); ++i) {
                TIntf<IQvMeta> meta = b->List()->Item(i)->GetMeta();
                if (!meta || !meta->HasThumbnail())
                    return false;
            }
            return b->List()->Count() == 3;
        };
        QTRY_VERIFY_WITH_TIMEOUT(thumbnails(), 20000);
        b->List()->Item(IndexOf(*b, "beach.jpg"))->GetMeta()->SetInfo({}, "Beach at dawn", {}, {});
        if (const QByteArray shot = qgetenv("GLIMORA_STEALTH_SCREENSHOT"); !shot.isEmpty())
            b->grab().save(QString::fromLocal8Bit(shot));

        b->Actions().mnuFile_CloseStealth->actions().first()->trigger();
        QVERIFY(!IsOpen(Spf("Holiday.spf")));
        QCOMPARE(Bytes(Spf("Holiday.spf")).at(offsetof(TCompoundHeader, OpenFlag)), '\0');
        QTRY_VERIFY(!b->List()->Folder() || b->List()->Folder()->GetFileSystemId() == 0);
        // Nothing of the pictures reached the shared cache in the clear.
        for (QDirIterator it(services->home.DataDir(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString f = it.next();
            QVERIFY2(!Bytes(f).contains("Beach at dawn"), qPrintable(f));
        }

        passwords << "sun";
        b->Actions().mnuFile_RecentStealth->actions().first()->trigger();
        drive = FindStealthDriveOf(Spf("Holiday.spf"));
        QVERIFY(drive);
        QTRY_COMPARE(b->List()->Folder() ? b->List()->Folder()->GetPath() : QString(), rootPath);
        QTRY_COMPARE(Names(*b), names);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnails(), 20000);
        QCOMPARE(b->List()->Item(IndexOf(*b, "beach.jpg"))->GetMeta()->GetDescription(), QStringLiteral("Beach at dawn"));
    }

    // Closing the drive whose folder the list shows empties the list.
    void closingTheShownDriveEmptiesTheList()
    {
        MakeContainer(Spf("Shown.spf"), "");
        auto b = OpenBrowser();
        files << Spf("Shown.spf");
        Item(*b, "mnuMain_File_OpenStealth")->trigger();
        const QString rootPath = Spf("Shown.spf") + "?/";
        QTRY_COMPARE(b->List()->Folder() ? b->List()->Folder()->GetPath() : QString(), rootPath);
        b->Actions().mnuFile_CloseStealth->actions().first()->trigger();
        QTRY_VERIFY(!b->List()->Folder() || b->List()->Folder()->GetFileSystemId() == 0);
        QVERIFY(b->Tree()->Selected());
        QCOMPARE(b->Tree()->Selected()->Item()->GetFileSystemId(), 0);
    }
};

GLIMORA_QTEST_MAIN(TestStealthDrives)
#include "tst_StealthDrives.moc"
