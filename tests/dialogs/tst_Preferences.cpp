/*
 * Drives the preferences dialog through its widgets and checks what reaches the program's
 * preferences, the settings store, the keywords and favourites files, the desktop and the stealth
 * drives. init() gives each test a fresh test home, settings store, preference set, file-system
 * use and message recorder. cleanup() clears the dialog hooks, the app password and any mounted
 * drives before dropping them. Modal dialogs never wait for a person: SetDialogHook takes the
 * place of running them and plays the user's part. TRecordingMessageProvider records each message
 * box and replies with the answers queued before the click that asks.
 */
#include "base/Messages.h"
#include "dialogs/CheckPasswordDialog.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FavoriteFolderDialog.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"
#include "widgets/DirTreeView.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/SelectDirDialog.h"
#include "filesys/FileSystem.h"
#include "pictures/Keywords.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "services/AppPassword.h"
#include "services/FavoriteDirectories.h"
#include "services/Preferences.h"
#include "stealth/CompoundDisk.h"
#include "stealth/DriveLifeCycle.h"
#include "tests/support/QtTestMain.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

// Lets TUpdatePasswordsAnswer travel through QTest's data columns and QFETCH in the password test.
Q_DECLARE_METATYPE(TUpdatePasswordsAnswer)

namespace {

// Key-derivation parameters passed to TCFileSystem::Create for the password test's drive files.
constexpr TKdfParams kCheapKdf{4, 1, 1};

// Reports whether the drive file at path opens with password. Only a wrong-password error turns
// into false; any other exception from Open reaches the caller. A disk that opens is closed again
// at once.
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

// The preferences dialog as a person uses it: what it shows, what OK and
// Cancel keep, the password and the slide-show launcher.
class TestPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home;
    // Unmounting in CloseDrives goes through this object, so cleanup must call CloseDrives before
    // resetting it.
    std::unique_ptr<TFileSystemUse> registry;
    // Holds every message box shown, in order, and the answers queued for boxes still to come.
    std::unique_ptr<TRecordingMessageProvider> boxes;

    // Unmounts every drive that MountedStealthDrives lists, so a drive file can then be opened
    // afresh, as the password test does through Opens.
    void CloseDrives()
    {
        for (const TIntf<TCFileSystem> &d : MountedStealthDrives())
            (*registry)->Unmount(d.get());
    }
    // The texts of the recorded boxes in the order shown, so a whole exchange is compared at once.
    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TMessageRequest &r : boxes->shown)
            texts << r.text;
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        // The home comes first, then the store is reset and the preferences rebuilt, so no test
        // sees another's settings.
        home = std::make_unique<TTestHome>();
        TSettingsStore::ResetInstance();
        InitializePreferences();
        registry = std::make_unique<TFileSystemUse>();
        boxes = std::make_unique<TRecordingMessageProvider>();
    }
    void cleanup()
    {
        // Runs roughly in the reverse order of init: hooks and the app password go first, and the
        // drives are unmounted while registry still exists.
        SetDialogHook(nullptr);
        SetUpdatePasswordsQuestion(nullptr);
        ForgetAppPassword();
        CloseDrives();
        boxes.reset();
        registry.reset();
        TSettingsStore::ResetInstance();
        home.reset();
    }

    // With no keywords file the list shows 256 generated names, "Keyword 0" to "Keyword 255", and
    // OK without an edit must not create the file.
    void keywordsWithoutFileShow256AndOkWritesNothing()
    {
        QVERIFY(!QFile::exists(KeywordsFilePath()));
        TfrmPreferences dlg;
        QCOMPARE(dlg.lstKeywords->count(), 256);
        QCOMPARE(dlg.lstKeywords->item(0)->text(), QStringLiteral("Keyword 0"));
        QCOMPARE(dlg.lstKeywords->item(255)->text(), QStringLiteral("Keyword 255"));
        dlg.btnOK->click();
        QVERIFY(!QFile::exists(KeywordsFilePath()));

        // A renamed keyword is written, one a line, and the program's names follow.
        TfrmPreferences again;
        again.lstKeywords->item(3)->setText(QStringLiteral("Beach"));
        // Renaming item 3 is what makes KeywordsChanged true, and only then does OK write the
        // file; KeywordName reads the program's own table.
        QVERIFY(again.KeywordsChanged());
        again.btnOK->click();
        QVERIFY(QFile::exists(KeywordsFilePath()));
        QCOMPARE(ReadKeywordsFile().value(3), QStringLiteral("Beach"));
        QCOMPARE(KeywordName(3), QStringLiteral("Beach"));
    }

    void slideShowDelayAndSets()
    {
        // 3540000 ms is 59 minutes, which the slider should show as 118 and the group title as "59
        // Minutes".
        Preferences().SlideShow(2).Delay = 3540000;
        Preferences().SlideShow(2).Title = QStringLiteral("Trip");
        TfrmPreferences dlg;
        dlg.ShowPage(TfrmPreferences::pgSlideShow);
        // Eleven rows: the fixed "Default" at row 0, which cannot be renamed and has no shortcut
        // or folder, and ten editable sets.
        QCOMPARE(dlg.lstSettings->count(), 11);
        QCOMPARE(dlg.lstSettings->item(0)->text(), QStringLiteral("Default"));
        QVERIFY(!(dlg.lstSettings->item(0)->flags() & Qt::ItemIsEditable));
        QVERIFY(!dlg.btnCreateShortcut->isEnabled());   // the default set has none
        QVERIFY(!dlg.txtDirectory->isEnabled());
        // Choosing row 2 loads set 2 into the controls, and SlideShowSet reports the row as the
        // set number.
        dlg.lstSettings->setCurrentRow(2);
        QCOMPARE(dlg.SlideShowSet(), 2);
        QCOMPARE(dlg.tbDelay->value(), 118);
        QCOMPARE(dlg.grpDelay->title(), QStringLiteral("Delay:  59 Minutes"));
        QVERIFY(dlg.btnCreateShortcut->isEnabled());
        // Edits stay with their set when another is chosen.
        dlg.tbDelay->setValue(5);
        QCOMPARE(dlg.grpDelay->title(), QStringLiteral("Delay:  5 Seconds"));
        // Layout button 3 goes to set 2. Moving to row 1 before OK checks that set 1 keeps set 0's
        // layout, and renaming the list item becomes set 2's title.
        dlg.grpLayout->button(3)->click();
        dlg.lstSettings->setCurrentRow(1);
        dlg.lstSettings->item(2)->setText(QStringLiteral("Holiday"));
        dlg.btnOK->click();
        QCOMPARE(Preferences().SlideShow(2).Delay, 5000);
        QCOMPARE(int(Preferences().SlideShow(2).PaneLayout), 3);
        QCOMPARE(Preferences().SlideShow(2).Title, QStringLiteral("Holiday"));
        QCOMPARE(int(Preferences().SlideShow(1).PaneLayout), int(Preferences().SlideShow(0).PaneLayout));
    }

    void cancelKeepsEverythingOkAssigns()
    {
        // The current values are read first, so every edit below is a real change.
        const int width = Preferences().Browser->ThumbnailWidth();
        const bool tips = Preferences().General->Option(gpShowToolTips);
        {
            TfrmPreferences dlg;
            // 40, or 50 when the width already is 40.
            dlg.tbThumbWidth->setValue(width == 40 ? 50 : 40);
            dlg.chkGeneral[gpShowToolTips]->setChecked(!tips);
            // chkShowFiles[0] is the box behind bpShowBMP, checked after each dialog.
            dlg.chkShowFiles[0]->setChecked(false);
            // These are written at once, whatever the dialog's end.
            dlg.chkShowSplash->setChecked(false);
            dlg.chkShowTips->setChecked(false);
            dlg.btnCancel->click();
        }
        // A default of true makes a key that was never written fail the check.
        QCOMPARE(ReadSettingBool(QStringLiteral("Browser\\"), QStringLiteral("Show Splash"), true), false);
        QCOMPARE(ReadSettingBool(QStringLiteral("General\\Tip Of The Day\\"), QStringLiteral("Show Tips"), true), false);
        QCOMPARE(Preferences().Browser->ThumbnailWidth(), width);
        QCOMPARE(Preferences().General->Option(gpShowToolTips), tips);
        QVERIFY(Preferences().Browser->Option(bpShowBMP));
        {
            TfrmPreferences dlg;
            dlg.tbThumbWidth->setValue(40);
            // The height slider holds 160 minus the height, so 60 here stands for 100.
            dlg.tbThumbHeight->setValue(160 - 100);
            dlg.chkGeneral[gpShowToolTips]->setChecked(!tips);
            dlg.chkShowFiles[0]->setChecked(false);
            dlg.btnOK->click();
        }
        QCOMPARE(Preferences().Browser->ThumbnailWidth(), 40);
        QCOMPARE(Preferences().Browser->ThumbnailHeight(), 100);
        QCOMPARE(Preferences().General->Option(gpShowToolTips), !tips);
        QVERIFY(!Preferences().Browser->Option(bpShowBMP));
    }

    void resetDefaultsAsksFirst()
    {
        Preferences().Browser->SetThumbnailWidth(40);
        TfrmPreferences dlg;
        // The first answer, mbNo, leaves the width at 40. The second, mbYes, loads
        // TBrowserPreferences' defaults into the controls.
        boxes->answers << mbNo;
        dlg.btnReset->click();
        QCOMPARE(dlg.tbThumbWidth->value(), 40);
        QCOMPARE(boxes->shown.size(), 1);
        // Only the start of the message is compared; its first line ends in "\r".
        QVERIFY(boxes->shown[0].text.startsWith(QStringLiteral("This will reset all Settings back to their defaults and\r")));
        boxes->answers << mbYes;
        dlg.btnReset->click();
        TBrowserPreferences defaults;
        QCOMPARE(dlg.tbThumbWidth->value(), defaults.ThumbnailWidth());
        // Nothing reaches the program's settings before OK.
        QCOMPARE(Preferences().Browser->ThumbnailWidth(), 40);
    }

    void remembersTheFirstThreePages()
    {
        QStringList pages;
        // The hook takes the place of showing the dialog. It notes the open tab, moves to the
        // slide-show page and cancels, so the page shown last is stored even on Cancel.
        SetDialogHook([&](QDialog &d) {
            auto &dlg = static_cast<TfrmPreferences &>(d);
            pages << dlg.pcPreferences->tabText(dlg.pcPreferences->currentIndex());
            dlg.ShowPage(TfrmPreferences::pgSlideShow);
            dlg.btnCancel->click();
            return int(QDialog::Rejected);
        });
        // Execute(1) opens on the Browser page. Execute(0) then opens where the previous dialog
        // was left, the Slide Show page, stored as page 2.
        TfrmPreferences::Execute(1, nullptr);
        TfrmPreferences::Execute(0, nullptr);
        QCOMPARE(pages, (QStringList{"Browser", "Slide Show"}));
        QCOMPARE(ReadSettingInt(QStringLiteral("General\\"), QStringLiteral("Preferences Page"), -1), 2);
    }

    // Drive 0 shares the old program password and drive 1 has its own. The update answer decides
    // which drives take the new one: Yes only drive 0, which had the previous password; All both;
    // No neither.
    void passwordFieldStartsEmptyAndChangesOnlyWhenVerified_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("verify");       // "-" cancels
        QTest::addColumn<TUpdatePasswordsAnswer>("answer");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("password");     // what matches afterwards
        QTest::addColumn<QList<bool>>("drivesNew"); // drives that take the new one
        // A differing verification, or a cancelled one, shows its box and leaves "old" in force
        // everywhere.
        QTest::newRow("mismatch") << "new" << "nwe" << TUpdatePasswordsAnswer::All
                                  << "The re-entered password is not the same.\r\rPassword not changed." << "old"
                                  << QList<bool>{false, false};
        QTest::newRow("cancel") << "new" << "-" << TUpdatePasswordsAnswer::All
                                << "Change cancelled.\r\rPassword not changed." << "old" << QList<bool>{false, false};
        QTest::newRow("change, previous") << "new" << "new" << TUpdatePasswordsAnswer::Yes << "" << "new"
                                          << QList<bool>{true, false};
        QTest::newRow("change, all") << "new" << "new" << TUpdatePasswordsAnswer::All << "" << "new"
                                     << QList<bool>{true, true};
        QTest::newRow("change, none") << "new" << "new" << TUpdatePasswordsAnswer::No << "" << "new"
                                      << QList<bool>{false, false};
        // An emptied field verified as empty removes the password, so the empty string matches
        // afterwards and no drive changes.
        QTest::newRow("removed") << "" << "" << TUpdatePasswordsAnswer::No << "" << "" << QList<bool>{false, false};
    }
    void passwordFieldStartsEmptyAndChangesOnlyWhenVerified()
    {
        QFETCH(QString, typed);
        QFETCH(QString, verify);
        QFETCH(TUpdatePasswordsAnswer, answer);
        QFETCH(QString, box);
        QFETCH(QString, password);
        QFETCH(QList<bool>, drivesNew);

        // The program password is "old" and in use, so the field can be edited.
        SetAppPassword(QStringLiteral("old"));
        Preferences().General->SetOption(gpUsePassword, true);
        const QStringList own{"old", "other"};
        QStringList drives;
        for (int i = 0; i < 2; ++i) {
            drives << home->Path() + QStringLiteral("/D%1.spf").arg(i);
            // D0 is created with the program's password "old", D1 with "other".
            TCFileSystem::Create(drives.last(), own[i], true, kCheapKdf);
        }
        // Only the verify dialog is played; any other dialog is rejected, and a verify of "-"
        // cancels.
        SetUpdatePasswordsQuestion([&] { return answer; });
        QStringList captions, prefilled;
        SetDialogHook([&](QDialog &d) {
            auto *ask = qobject_cast<TfrmCheckPassword *>(&d);
            if (!ask)
                return int(QDialog::Rejected);
            captions << ask->windowTitle();
            prefilled << ask->txtPassword->text();
            if (verify == QLatin1String("-"))
                return int(QDialog::Rejected);
            ask->txtPassword->setText(verify);
            return int(QDialog::Accepted);
        });

        TfrmPreferences dlg;
        QCOMPARE(dlg.txtPassword->text(), QString());   // never shows the password
        QVERIFY(dlg.txtPassword->isEnabled());
        dlg.txtPassword->setFocus();
        // An empty entry still needs an edit, so one letter is typed and erased.
        if (typed.isEmpty()) {
            QTest::keyClicks(dlg.txtPassword, QStringLiteral("x"));
            QTest::keyClick(dlg.txtPassword, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(dlg.txtPassword, typed);
        }
        // Called directly, to run verification as finishing the edit would.
        dlg.PasswordEditDone();
        // One verify dialog, opened with an empty field.
        QCOMPARE(captions, QStringList{"Verify Password"});
        QCOMPARE(prefilled, QStringList{QString()});
        QCOMPARE(BoxTexts(), box.isEmpty() ? QStringList() : QStringList{box});
        // The drives change at once; the program password on OK.
        QVERIFY(PasswordMatches(QStringLiteral("old"), Preferences().General->Password));
        dlg.btnOK->click();
        // OK asks for no second verification.
        QCOMPARE(captions.size(), 1);
        QVERIFY(PasswordMatches(password, Preferences().General->Password));
        // Only the verifier is kept, in memory and in the settings file.
        const QString stored = ReadSettingString(QStringLiteral("General\\"), QStringLiteral("Password"), QStringLiteral("?"));
        QCOMPARE(stored, Preferences().General->Password);
        // The empty password is skipped, since every string contains it.
        if (!password.isEmpty())
            QVERIFY(!stored.contains(password, Qt::CaseInsensitive));
        // Unmounting first lets Opens open each drive afresh from its file with "new".
        CloseDrives();
        for (int i = 0; i < 2; ++i)
            QCOMPARE(Opens(drives[i], QStringLiteral("new")), drivesNew[i]);
    }

    void slideShowShortcutStaysInTheDesktopFolder()
    {
        // The title "../x/Trip" must not lead the shortcut out of the desktop. The file is named
        // "-x-Trip SlideShow.desktop", its command passes "/1" for set 1, and no x folder appears
        // beside the desktop.
        Preferences().SlideShow(1).Title = QStringLiteral("../x/Trip");
        const QString desktop = Paths::DesktopFolder();
        TfrmPreferences dlg;
        dlg.lstSettings->setCurrentRow(1);
        dlg.btnCreateShortcut->click();
        QVERIFY(BoxTexts().isEmpty());
        const QStringList made = QDir(desktop).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(made, QStringList{"-x-Trip SlideShow.desktop"});
        const QByteArray text = TTestHome::ReadFile(desktop + QStringLiteral("/") + made[0]);
        QVERIFY(text.contains("\"/1\"\n"));
        QVERIFY(text.contains("Name=-x-Trip SlideShow\n"));
        // QFileInfo(desktop).path() is the desktop's parent, where "../x" would have led.
        QVERIFY(!QFileInfo::exists(QFileInfo(desktop).path() + QStringLiteral("/x")));
    }

    void favouritesGridLoadsGoodLinesAndDeleteKeepsOnlyOnOk()
    {
        QVERIFY(!Paths::EnsureDataFolder().isEmpty());
        QFile f(FavoritesFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Lines end in CR LF, and the middle one has no tab; the dialog should load only the two
        // tab-separated ones.
        f.write("Photos\t/p\r\nbroken line\r\nTrips\t/t\r\n");
        f.close();
        {
            TfrmPreferences dlg;
            QCOMPARE(dlg.FavoriteLines(), (QStringList{"Photos\t/p", "Trips\t/t"}));
            // The grid has 200 rows, however many favourites are loaded.
            QCOMPARE(dlg.grdFavorites->rowCount(), 200);
            QCOMPARE(dlg.grdFavorites->item(1, 0)->text(), QStringLiteral("Trips"));
            dlg.grdFavorites->setCurrentCell(0, 0);
            boxes->answers << mbYes;
            // The delete asks by name, and on mbYes the row leaves the dialog's list.
            dlg.btnFavDelete->click();
            QCOMPARE(BoxTexts(), QStringList{"Delete Photos?"});
            QCOMPARE(dlg.FavoriteLines(), QStringList{"Trips\t/t"});
            // Cancel brings back the lines read from the file.
            dlg.btnCancel->click();
            QCOMPARE(dlg.FavoriteLines(), (QStringList{"Photos\t/p", "Trips\t/t"}));
        }
        {
            TfrmPreferences dlg;
            // This time Trips is deleted, and OK writes the file, leaving Photos.
            dlg.grdFavorites->setCurrentCell(1, 0);
            boxes->answers << mbYes;
            dlg.btnFavDelete->click();
            dlg.btnOK->click();
        }
        QCOMPARE(ReadFavoriteLines(), QStringList{"Photos\t/p"});
    }

    void addAndEditFavouritesThroughTheFolderDialog()
    {
        // The folder tree in the favourite dialog needs the icon manager and the native file
        // system; both are destroyed at the end.
        TIconManager::Create();
        TNSFileSystem::Create();
        const QString pics = home->Path() + QStringLiteral("/Pics");
        QVERIFY(QDir().mkpath(pics + QStringLiteral("/Beach")));
        QVERIFY(!Paths::EnsureDataFolder().isEmpty());
        const QString old = home->Path() + QStringLiteral("/Old");
        QVERIFY(QDir().mkpath(old));
        QVERIFY(SaveFavoriteLines({QStringLiteral("Photos\t") + old}));
        // A folder that does not exist yet, created when the second mbYes below is answered.
        const QString missing = home->Path() + QStringLiteral("/New/Folder");

        QStringList seen;
        // Only the favourite folder dialog is played; its caption tells whether it adds or edits.
        SetDialogHook([&](QDialog &d) {
            auto *f = qobject_cast<TfrmSelectFavoriteDirectory *>(&d);
            if (!f)
                return int(QDialog::Rejected);
            seen << f->windowTitle() << f->txtDirectory->text();
            if (f->windowTitle() == QStringLiteral("Edit Favorite Directory")) {
                // Its own name is no duplicate.
                f->btnOK->click();
                return f->result();
            }
            // The tree names the favourite until a name is typed.
            f->AutoName = true;
            // With AutoName set, choosing Beach in the tree names the favourite "Beach".
            f->dtPath->SelectPath(pics + QStringLiteral("/Beach"));
            seen << f->txtName->text();
            f->txtName->selectAll();
            // Typing turns AutoName off, so choosing pics afterwards changes the directory and
            // keeps "Photos".
            QTest::keyClicks(f->txtName, QStringLiteral("Photos"));
            seen << (f->AutoName ? "auto" : "typed");
            f->dtPath->SelectPath(pics);
            seen << f->txtName->text() << f->txtDirectory->text();
            f->txtDirectory->clear();
            // An empty directory disables OK.
            seen << (f->btnOK->isEnabled() ? "enabled" : "disabled");
            f->txtDirectory->setText(pics);
            f->btnOK->click();   // a name already in the list
            f->txtName->setText(QStringLiteral("Later"));
            f->txtDirectory->setText(missing);
            boxes->answers << mbNo;
            f->btnOK->click();   // stays open
            // After mbNo the dialog is not accepted and its result stays 0.
            seen << QString::number(f->result());
            boxes->answers << mbYes;
            // mbYes creates the folder and accepts the dialog.
            f->btnOK->click();
            return f->result();
        });
        {
            TfrmPreferences dlg;
            // The add dialog opens with this folder as its directory.
            dlg.SetCurrentFolder(pics);
            dlg.btnFavAdd->click();
            QCOMPARE(dlg.FavoriteLines(), (QStringList{"Photos\t" + old, "Later\t" + missing}));
            QVERIFY(QFileInfo(missing).isDir());
            dlg.grdFavorites->setCurrentCell(0, 0);
            dlg.btnFavEdit->click();
            dlg.btnOK->click();
        }
        // The edit dialog opens with the favourite's old directory, and accepting it with its own
        // name raises no duplicate box.
        QCOMPARE(seen, (QStringList{"Add Favorite Directory", pics, "Beach", "typed", "Photos", pics, "disabled",
                                    "0", "Edit Favorite Directory", old}));
        QCOMPARE(BoxTexts(), (QStringList{"A favorite with the name 'Photos' already exists.\r\rPlease choose another name.",
                                          "This directory does not exist - create directory?",
                                          "This directory does not exist - create directory?"}));
        QCOMPARE(ReadFavoriteLines(), (QStringList{"Photos\t" + old, "Later\t" + missing}));
        TNSFileSystem::Destroy();
        TIconManager::Destroy();
    }

    // "Select Folder" of the start folder and of a slide-show set: the picker
    // opens at the field's folder when it exists, at the disk root otherwise
    // (at the program's folder for an empty start folder); OK writes the
    // choice back, Cancel leaves the field alone.
    void selectFolderButtonsOpenThePicker_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opensAt");
        QTest::addColumn<bool>("ok");
        QTest::newRow("start, existing, OK") << "start" << "existing" << "typed" << true;
        QTest::newRow("start, existing, Cancel") << "start" << "existing" << "typed" << false;
        QTest::newRow("start, empty") << "start" << "empty" << "program" << true;
        QTest::newRow("start, missing") << "start" << "missing" << "root" << true;
        QTest::newRow("slide, existing") << "slide" << "existing" << "typed" << true;
        QTest::newRow("slide, empty, Cancel") << "slide" << "empty" << "root" << false;
        QTest::newRow("slide, missing") << "slide" << "missing" << "root" << true;
    }
    void selectFolderButtonsOpenThePicker()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, opensAt);
        QFETCH(bool, ok);
        TIconManager::Create();
        TNSFileSystem::Create();
        const QString pics = home->Path() + QStringLiteral("/Pics");
        QVERIFY(QDir().mkpath(pics + QStringLiteral("/Beach")));
        const QString text = typed == "existing" ? pics + QStringLiteral("/Beach")
                             : typed == "missing" ? home->Path() + QStringLiteral("/Gone/Away")
                                                  : QString();
        // The folder the picker should open at for this row.
        const QString start = opensAt == "typed"     ? pics + QStringLiteral("/Beach")
                              : opensAt == "program" ? QCoreApplication::applicationDirPath()
                                                     : QStringLiteral("/");
        QStringList seen;
        SetDialogHook([&](QDialog &d) {
            // The picker reports where it opened and names that folder in its title. It then picks
            // pics and confirms, or cancels.
            auto *picker = qobject_cast<TfrmSelectDir *>(&d);
            if (!picker)
                return int(QDialog::Rejected);
            seen << picker->SelectedPath() << picker->windowTitle();
            picker->show();
            if (ok) {
                picker->dtree->SelectPath(pics);
                picker->btnOK->click();
            } else {
                picker->btnCancel->click();
            }
            return picker->result();
        });
        {
            TfrmPreferences dlg;
            // Unticking "start in last folder" makes the start folder and its button usable.
            dlg.chkGeneral[gpStartInLastFolder]->setChecked(false);
            QLineEdit *edit = dlg.txtStartFolder;
            QPushButton *button = dlg.btnSelectFolder;
            if (field == "slide") {
                dlg.ShowPage(TfrmPreferences::pgSlideShow);
                // Set 1 is chosen because the Default set's folder controls are disabled.
                dlg.lstSettings->setCurrentRow(1);
                edit = dlg.txtDirectory;
                button = dlg.btnSlideFolder;
            }
            QVERIFY(button->isEnabled());
            edit->setText(text);
            button->click();
            QCOMPARE(seen, (QStringList{start, QStringLiteral("Select Directory - ") + start}));
            // OK writes pics back; Cancel leaves the typed text.
            QCOMPARE(edit->text(), ok ? pics : text);
        }
        TNSFileSystem::Destroy();
        TIconManager::Destroy();
    }
};

GLIMORA_QTEST_MAIN(TestPreferences)
#include "tst_Preferences.moc"
