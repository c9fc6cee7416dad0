/*
 * Exercises the browser's slide-show commands against a temporary tree of three pictures, a text
 * file and two nested subfolders, plus a folder that holds only a text file. Each test starts a
 * show from a menu, the toolbar or a command-line switch, then inspects the single TfrmSlideShow
 * instance: its play list, the picture it shows, its settings index and its layout. init resets
 * every settings set so that subfolder search is off unless a test turns it on. cleanup deletes
 * any show still open before the services are reset.
 */
#include "base/CommandLine.h"
#include "base/Messages.h"
#include "browser/Browser.h"
#include "browser/SlideShowCommands.h"
#include "filesys/FileOperations.h"
#include "services/AppPassword.h"
#include "services/Preferences.h"
#include "stealth/CFileSystem.h"
#include "stealth/DriveLifeCycle.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ScriptedFileOpUI.h"
#include "viewing/SlideShow.h"
#include "viewing/SlideShowProgress.h"
#include "widgets/QvListView.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <memory>

using namespace BrowserTest;

// The browser's slide-show commands: what goes into the play list, where the
// show starts, the settings sets of the menu, the folder search with its
// progress window, and what the show asks back of the browser.
class TestBrowserSlideShow : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Owned by services; set and reset together with it.
    TRecordingMessageProvider *boxes = nullptr;
    // Answers file-operation confirmations in the order they are queued; only the drive test
    // queues an answer.
    std::unique_ptr<TScriptedFileOpUI> fileOpUI;
    QString root;
    QString empty;

    // Turns names relative to root into absolute paths, in the given order, so they can be
    // compared with play lists.
    QStringList Files(const QStringList &names) const
    {
        QStringList paths;
        for (const QString &n : names)
            paths << root + "/" + n;
        return paths;
    }

    // The show exists as one instance found through TfrmSlideShow::Instance; this returns null
    // when no show is open.
    static TfrmSlideShow *Show() { return TfrmSlideShow::Instance(); }

    static void FreeShow()
    {
        // Used by cleanup and the drive test so that no show outlives a test; it does nothing when
        // no show is open.
        if (TfrmSlideShow *s = Show())
            delete s;
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        TGeneralPreferences &g = *Preferences().General;
        // Deletions go to the recycle bin without a confirmation box; the delete test depends on
        // this.
        g.SetOption(gpUseRecycleBin, true);
        g.SetOption(gpConfirmFileDeletions, false);
        fileOpUI = std::make_unique<TScriptedFileOpUI>();
        // Every settings set starts with sequencing 0, layout 0 and no subfolder search, so play
        // lists hold only the chosen folder's own pictures.
        for (int i = 0; i < TPreferences::kSlideShowCount; ++i) {
            Preferences().SlideShow(i).ImageSequencing = 0;
            Preferences().SlideShow(i).PaneLayout = 0;
            Preferences().SlideShow(i).SetOption(spUseSubdirectories, false);
        }
        root = services->home.Path() + "/Pictures";
        empty = services->home.Path() + "/Empty";
        // The resulting tree: Pictures holds a.jpg, b.jpg, c.jpg and notes.txt, Sub holds d.jpg,
        // and Sub/Deeper holds e.jpg; Empty holds only readme.txt.
        QDir().mkpath(root + "/Sub/Deeper");
        QDir().mkpath(empty);
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red);
        WriteJpeg(root + "/b.jpg", 24, 32, Qt::green);
        WriteJpeg(root + "/c.jpg", 40, 20, Qt::blue);
        WriteFile(root + "/notes.txt", "notes");
        WriteJpeg(root + "/Sub/d.jpg", 16, 16, Qt::yellow);
        WriteJpeg(root + "/Sub/Deeper/e.jpg", 16, 16, Qt::cyan);
        WriteFile(empty + "/readme.txt", "none");
    }
    void cleanup()
    {
        // The show is freed first, then the file-operation answers, then the services.
        FreeShow();
        fileOpUI.reset();
        services.reset();
    }

    void selectionPicksPicturesAndTheStart_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("played");
        QTest::addColumn<QString>("first");
        // One picture selected: the whole folder, starting at it.
        QTest::newRow("one") << QStringList{"b.jpg"} << QStringList{"a.jpg", "b.jpg", "c.jpg"} << "b.jpg";
        // With several items selected, only those that are pictures play, and the first of them is
        // shown first; notes.txt is dropped.
        QTest::newRow("several") << QStringList{"a.jpg", "c.jpg", "notes.txt"} << QStringList{"a.jpg", "c.jpg"}
                                 << "a.jpg";
    }
    void selectionPicksPicturesAndTheStart()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, played);
        QFETCH(QString, first);
        auto b = Open(root);
        QTRY_VERIFY(b->List()->Count() > 0);
        Select(*b, selected, true);
        b->Toolbars().btnSlideShow->trigger();
        QVERIFY(Show());
        QVERIFY(Show()->isVisible());
        QCOMPARE(Show()->List().PlayList(), Files(played));
        // The shown picture is polled for up to ten seconds before the start position is judged.
        QTRY_VERIFY_WITH_TIMEOUT(Show()->ShownPath() == root + "/" + first, 10000);
        QVERIFY(boxes->shown.isEmpty());
    }

    void subfoldersAreSearchedWithProgress()
    {
        Preferences().SlideShow(0).SetOption(spUseSubdirectories, true);
        auto b = Open(root);
        QTRY_VERIFY(b->List()->Count() > 0);
        Select(*b, {"b.jpg"});
        QStringList titles;
        // The progress window is up while the folders are searched.
        QTimer::singleShot(0, b.get(), [&] {
            if (auto *p = b->findChild<TfrmSlideShowProgress *>()) {
                titles << p->windowTitle();
                QVERIFY(!b->isEnabled());
            }
        });
        b->Actions().mnuImage_SlideShow_Default->trigger();
        QVERIFY(Show());
        QCOMPARE(titles, QStringList{"Creating Slideshow"});
        // With subfolders on, the folder's own pictures come first, then Sub, then Sub/Deeper:
        // five pictures in all, and notes.txt is still left out.
        QCOMPARE(Show()->List().PlayList(),
                 Files({"a.jpg", "b.jpg", "c.jpg", "Sub/d.jpg", "Sub/Deeper/e.jpg"}));
        // After the search the browser is enabled again and the progress window is gone.
        QVERIFY(b->isEnabled());
        QVERIFY(!b->findChild<TfrmSlideShowProgress *>());
    }

    void cancellingTheSearchLeavesNoShow()
    {
        Preferences().SlideShow(0).SetOption(spUseSubdirectories, true);
        auto b = Open(root);
        QTRY_VERIFY(b->List()->Count() > 0);
        // Clicks Cancel on the progress window as soon as the event loop runs during the search.
        QTimer::singleShot(0, b.get(), [&] {
            if (auto *p = b->findChild<TfrmSlideShowProgress *>())
                p->CancelButton()->click();
        });
        b->Toolbars().btnSlideShow->trigger();
        QVERIFY(!Show());
        QVERIFY(b->isEnabled());
        QVERIFY(!b->findChild<TfrmSlideShowProgress *>());
        QVERIFY(boxes->shown.isEmpty());
    }

    void settingTenFromCtrl0UsesItsFolder()
    {
        Preferences().SlideShow(10).Directory = root + "/Sub";
        auto b = Open(root);
        QTRY_VERIFY(b->List()->Count() > 0);
        // Settings actions are numbered from set 1, so index 9 is set 10, the one bound to Ctrl+0.
        QAction *setting10 = b->Actions().mnuImage_SlideShow_Settings.at(9);
        QCOMPARE(setting10->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
        setting10->trigger();
        QVERIFY(Show());
        QCOMPARE(Show()->SettingsIndex(), 10);
        // Subfolder search is off, so Sub/Deeper/e.jpg is not played.
        QCOMPARE(Show()->List().PlayList(), QStringList{root + "/Sub/d.jpg"});
    }

    // A set whose folder lies in a closed drive opens the drive (its
    // password is the program's, so no prompt) and shows the drive's pictures.
    void settingOnAClosedDriveOpensItFirst()
    {
        auto b = Open(root);
        const QString spf = root + "/Trip.spf";
        // Any exception raised while building the container becomes a test failure.
        try {
            // The container's password is the same one that is set as the program password below.
            TIntf<TCFileSystem> drive = TCFileSystem::Create(spf, QStringLiteral("program"), true, TKdfParams{4, 1, 1});
            QStringList sources{root + "/a.jpg"}, targets{drive->DriveName() + "/a.jpg"};
            // The copy into the drive asks for confirmation once, and it is answered Yes.
            fileOpUI->Answer(foYes); // the copy's confirmation
            TFileSystem::Instance()->CopyFiles(sources, targets);
            // Unmounting leaves the container closed, which the next check confirms before the
            // show is started.
            TFileSystem::Instance()->Unmount(drive.get());
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QVERIFY(!FindStealthDriveOf(spf));
        SetAppPassword(QStringLiteral("program"));
        // A trailing '?' names the root inside the container, the same form the expected play-list
        // path uses.
        Preferences().SlideShow(3).Directory = spf + "?";
        QTRY_VERIFY(b->List()->Count() > 0);
        // Index 2 is settings set 3.
        b->Actions().mnuImage_SlideShow_Settings.at(2)->trigger();
        QVERIFY(FindStealthDriveOf(spf));
        // No message box appeared while the drive was being opened.
        QCOMPARE(BoxTexts(*boxes), QStringList());
        QVERIFY(Show());
        QCOMPARE(Show()->List().PlayList(), QStringList{spf + "?/a.jpg"});
        // cleanup frees the show but does not forget the program password, so both are done here.
        FreeShow();
        ForgetAppPassword();
    }

    void missingFolderFallsBackToTheCurrentOne()
    {
        Preferences().SlideShow(2).Directory = root + "/Gone";
        auto b = Open(root);
        QTRY_VERIFY(b->List()->Count() > 0);
        // Index 1 is set 2, whose Gone folder was never made; the box names that folder, and the
        // show falls back to the browser's own folder.
        b->Actions().mnuImage_SlideShow_Settings.at(1)->trigger();
        QCOMPARE(BoxTexts(*boxes), QStringList{"The directory " + root +
                                               "/Gone could not be found.\r\rShowing images in current directory."});
        QVERIFY(Show());
        // Only the top-level pictures play, because subfolder search is off.
        QCOMPARE(Show()->List().PlayList(), Files({"a.jpg", "b.jpg", "c.jpg"}));
    }

    void nothingToShow()
    {
        auto b = Open(empty);
        // The list is not empty because readme.txt is shown, yet it holds no picture, so the show
        // is cancelled with a box and never created.
        QTRY_VERIFY(b->List()->Count() > 0);
        b->Actions().mnuImage_SlideShow_Default->trigger();
        QCOMPARE(BoxTexts(*boxes), QStringList{"There are no images to show.\r\rCanceling slideshow."});
        QVERIFY(!Show());
    }

    void settingTitlesInTheSubmenu()
    {
        Preferences().SlideShow(3).Title = QStringLiteral("Beach");
        auto b = Open(root);
        // Emitting aboutToShow makes the menu refresh its item texts from the settings sets, as
        // opening it would.
        emit b->Actions().mnuImage_SlideShow->aboutToShow();
        QCOMPARE(b->Actions().mnuImage_SlideShow_Settings.at(2)->text(), QStringLiteral("Beach"));
        // Set 4 was not retitled, so its item shows whatever title that set already holds.
        QCOMPARE(b->Actions().mnuImage_SlideShow_Settings.at(3)->text(), Preferences().SlideShow(4).Title);
    }

    void layoutDropDownSetsTheDefaultLayout()
    {
        auto b = Open(root);
        QTRY_VERIFY(b->List()->Count() > 0);
        // The layout drop-down's fifth action both stores layout 4 in the default set and starts a
        // show that uses it.
        QAction *grid = b->Actions().popLayout->actions().at(4);
        grid->trigger();
        QCOMPARE(Preferences().SlideShow(0).PaneLayout, quint8(4));
        QVERIFY(Show());
        QCOMPARE(Show()->Layout(), 4);
    }

    void deleteAndCloseGoBackToTheBrowser()
    {
        auto b = Open(root);
        QTRY_VERIFY(b->List()->Count() > 0);
        Select(*b, {"c.jpg"}, true);
        b->Toolbars().btnSlideShow->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Show() && Show()->ShownPath() == root + "/c.jpg", 10000);
        // Paused so the show stays on c.jpg while the file below is deleted.
        Show()->Pause();
        // The browser's delete moves the file to the trash.
        QVERIFY(b->SlideShowCommands()->DeleteShownFile(root + "/b.jpg"));
        QVERIFY(!QFile::exists(root + "/b.jpg"));
        // Closing selects the picture shown last.
        Show()->close();
        // The selection is polled because it may change only after further events.
        QTRY_COMPARE(Selected(*b), QStringList{"c.jpg"});
        // Posted deferred deletions are run so that the closed show's instance is gone before
        // Show() is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Show());
    }

    // ------------------------------------------------ the command line's starts

    void viewFileKeepsTheBrowserHidden()
    {
        // The browser is created but never shown, as at a command-line start.
        auto b = std::make_unique<TfrmBrowser>();
        QVERIFY(b->StartFromSwitch(TViewingSwitch::ViewFile, root + "/b.jpg", 0));
        QVERIFY(!b->isVisible());
        QVERIFY(Show() && Show()->isVisible());
        QCOMPARE(Show()->List().PlayList(), Files({"a.jpg", "b.jpg", "c.jpg"}));
        QTRY_VERIFY_WITH_TIMEOUT(Show()->ShownPath() == root + "/b.jpg", 10000);
        // A show started from a file begins paused on that file, and the file's folder becomes the
        // start folder.
        QVERIFY(Show()->IsPaused());
        QCOMPARE(Preferences().General->StartFolder, root);
        // Esc is "Exit Application" here: the program ends, the browser never shows.
        QTest::keyClick(Show(), Qt::Key_Escape);
        // Events are processed so the Escape handling finishes before visibility is checked.
        QCoreApplication::processEvents();
        QVERIFY(!b->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Show());
    }

    void showFolderWithAndWithoutPictures()
    {
        Preferences().SlideShow(0).SetOption(spUseSubdirectories, true);
        auto b = std::make_unique<TfrmBrowser>();
        // Empty has no picture, so the start reports failure and no show is made.
        QVERIFY(!b->StartFromSwitch(TViewingSwitch::SlideShowFolder, empty, 0));
        QVERIFY(!Show());
        QVERIFY(b->StartFromSwitch(TViewingSwitch::SlideShowFolder, root + "/Sub", 0));
        // Subfolder search is on, so Deeper's e.jpg follows d.jpg; nothing from above Sub is
        // included.
        QCOMPARE(Show()->List().PlayList(), (QStringList{root + "/Sub/d.jpg", root + "/Sub/Deeper/e.jpg"}));
        QCOMPARE(Preferences().General->StartFolder, root + "/Sub");
        QTRY_VERIFY_WITH_TIMEOUT(Show()->ShownPath() == root + "/Sub/d.jpg", 10000);
        // Closing the show (not the program) brings the browser back.
        Show()->close();
        QVERIFY(b->isVisible());
    }

    void settingsSetSwitch()
    {
        Preferences().SlideShow(10).Directory = root + "/Sub";
        auto b = std::make_unique<TfrmBrowser>();
        const bool started = b->StartFromSwitch(TViewingSwitch::SlideShowSet, QString(), 10);
        // On failure, the recorded box texts are printed, joined by '|', to show why the start was
        // refused.
        QVERIFY2(started, qPrintable(BoxTexts(*boxes).join('|')));
        QCOMPARE(Show()->SettingsIndex(), 10);
        QCOMPARE(Show()->List().PlayList(), QStringList{root + "/Sub/d.jpg"});
        // The browser stays hidden while the set plays.
        QVERIFY(!b->isVisible());
    }
};

GLIMORA_QTEST_MAIN(TestBrowserSlideShow)
#include "tst_BrowserSlideShow.moc"
