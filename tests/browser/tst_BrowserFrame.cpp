/*
 * Checks the browser window through Qt Test: each slot opens a fresh window, drives it through its
 * actions, toolbars and status bar, and compares what shows against fixed captions, sizes and
 * stored settings. init() builds a new TServices for every slot. It also creates a Pictures folder
 * holding one small JPEG and makes that folder the start folder. cleanup() drops the services, so
 * preferences and settings written in one slot do not reach the next. Several slots close the
 * window and open another to see what the settings store kept. The _data slots feed table rows to
 * FirstStartGeometry, ListCountsText and SelectionButtons, which are called without any window.
 */
#include "browser/MailCommands.h"
#include "pictures/Keywords.h"
#include "pictures/QvMeta.h"
#include "services/ErrorLog.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/Browser.h"
#include "widgets/BrowserIcons.h"
#include "browser/BrowserStatus.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "browser/TrayIcon.h"
#include "platform/SettingsStore.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QApplication>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QStatusTipEvent>

#include <memory>

using namespace BrowserTest;

// The browser window as a person meets it: its bars, menus and status bar,
// and what it keeps in the settings store from one run to the next.
class TestBrowserFrame : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Both pointers point into the current services object and are set again by every init();
    // after cleanup() they dangle until the next init().
    TTestHome *home = nullptr;
    TRecordingMessageProvider *boxes = nullptr;
    // Absolute path of the Pictures folder under the test home; init() puts only a.jpg there, so a
    // window opened on it lists exactly one item.
    QString pictures;

    // Closes as the user would (no question: Confirm Exit is off) and destroys.
    void CloseAndDestroy(std::unique_ptr<TfrmBrowser> &b)
    {
        // close() runs the window's own closing path before destruction; the settings test reads
        // the store right after this call and finds the form state, columns and flags written by
        // it.
        b->close();
        b.reset();
    }

    // Qt shows tool tips in a top-level widget of the internal class QTipLabel; the first visible
    // one is the tip on screen, and null means no tip shows.
    static QWidget *VisibleToolTip()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                return w;
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        // A new services object per slot gives each test its own home, preferences, settings store
        // and recording message provider.
        services = std::make_unique<TServices>();
        home = &services->home;
        boxes = services->boxes.get();
        pictures = home->Path() + "/Pictures";
        // The folder must exist before Open(), or the window falls back to home as in
        // aMissingStartFolderFallsBackToHome.
        QDir().mkpath(pictures);
        WriteJpeg(pictures + "/a.jpg", 40, 30, Qt::red);
        // Set after the file exists; slots that need another start folder overwrite it before
        // calling Open().
        Preferences().General->StartFolder = pictures;
    }

    // Windows held in a slot's local pointer are already destroyed when the slot returns, so
    // dropping the services here comes after them.
    void cleanup() { services.reset(); }

    void firstShowShowsTheStartFolder()
    {
        // The list holds one item because init() wrote only a.jpg, and status panel 2 carries the
        // path of the selected folder.
        auto b = Open();
        QCOMPARE(b->windowTitle(), QStringLiteral("Glimora - Browser"));
        QCOMPARE(b->minimumSize(), QSize(425, 200));
        QVERIFY(b->Tree()->Selected());
        QCOMPARE(b->Tree()->Selected()->Item()->GetPath(), pictures);
        QCOMPARE(b->List()->Count(), 1);
        QCOMPARE(b->StatusPanelText(2), pictures);
        // Before any status message has been shown, the last-message text is the fixed "No
        // Message".
        QCOMPARE(b->LastStatusMessage(), QStringLiteral("No Message"));
        QCOMPARE(b->TrayIcon()->Hint(), QStringLiteral("Raviriv Uraruzo"));
        // The first-show work has run once Open() returns, so the flag is already cleared.
        QVERIFY(!b->FirstShowPending());
    }

    void aMissingStartFolderFallsBackToHome()
    {
        Preferences().General->StartFolder = home->Path() + "/gone";
        auto b = Open();
        QVERIFY(b->Tree()->Selected());
        // The missing folder is not created; the tree selects the home folder instead.
        QCOMPARE(b->Tree()->Selected()->Item()->GetPath(), home->Home());
        // "Start in Last Folder" off: the default start folder counts instead.
        CloseAndDestroy(b);
        // The close above wrote the folder then shown (home) back into StartFolder, as
        // confirmExitNoKeepsTheWindow also checks, so selecting pictures here shows that
        // DefaultStartFolder is the one read.
        Preferences().General->SetOption(gpStartInLastFolder, false);
        Preferences().General->DefaultStartFolder = pictures;
        b = Open();
        QCOMPARE(b->Tree()->Selected()->Item()->GetPath(), pictures);
    }

    void theBrowseSwitchOpensItsFolder()
    {
        // Intro, splash and tips are turned off in the store before startup, so only the browser
        // is opened by Run().
        WriteSettingBool("Browser\\", "Show Intro", false);
        WriteSettingBool("Browser\\", "Show Splash", false);
        WriteSettingBool("General\\Tip Of The Day\\", "Show Tips", false);
        QDir().mkpath(pictures + "/Other");
        // "/b" followed by a folder is the command line given to TStartup; Run(false) must return
        // 0 and leave the browser on that folder rather than on the start folder.
        TStartup s({"/b", pictures + "/Other"});
        QCOMPARE(s.Run(false), 0);
        TfrmBrowser *b = s.Browser();
        QVERIFY(b);
        QVERIFY(b->isEnabled());
        QVERIFY(b->Tree()->Selected());
        QCOMPARE(b->Tree()->Selected()->Item()->GetPath(), pictures + "/Other");
        QCOMPARE(b->StatusPanelText(2), pictures + "/Other");
        // Shutdown() ends what Run() started; the browser pointer is not used after it.
        s.Shutdown();
    }

    void everyToolbarButtonHasAGlyphAndHint()
    {
        auto b = Open();
        const QList<QToolBar *> bars = b->Toolbars().All();
        // Seven bars, compared one by one in the order Toolbars().All() returns them against the
        // captions list.
        QCOMPARE(bars.size(), 7);
        const QStringList captions = {"Main Toolbar", "Image Toolbar", "Sorter", "Favorites", "Favorites 2",
                                      "Favorites 3", "Compact Disk Player"};
        for (int i = 0; i < bars.size(); ++i) {
            QCOMPARE(bars.at(i)->windowTitle(), captions.at(i));
            for (QAction *act : bars.at(i)->actions()) {
                // Only actions shown as tool buttons need a glyph and a hint; separators and
                // actions shown by any other widget are skipped.
                if (act->isSeparator() || !qobject_cast<QToolButton *>(bars.at(i)->widgetForAction(act)))
                    continue;
                QVERIFY2(!act->icon().isNull(), qPrintable(act->objectName()));
                QVERIFY2(!act->toolTip().isEmpty(), qPrintable(act->objectName()));
            }
        }
        QCOMPARE(b->Toolbars().btnViewer->toolTip(), QStringLiteral("View Image"));
        QCOMPARE(b->Toolbars().btnEmptyTrashcan->toolTip(), QStringLiteral("Empty Recycle Bin"));
        // btnFav holds fifteen favourite buttons; index 14 is the last and carries its 1-based
        // number in its text.
        QCOMPARE(b->Toolbars().btnFav.size(), 15);
        QCOMPARE(b->Toolbars().btnFav.at(14)->text(), QStringLiteral("Favorite 15"));
        // The bars stand where they were designed: main, image and CD on top,
        // the sorter above the favourites at the bottom.
        QCOMPARE(b->toolBarArea(b->Toolbars().tbMain), Qt::TopToolBarArea);
        QCOMPARE(b->toolBarArea(b->Toolbars().tbCD), Qt::TopToolBarArea);
        QCOMPARE(b->toolBarArea(b->Toolbars().tbSorter), Qt::BottomToolBarArea);
        // Both bars sit in the bottom area, so the sorter's smaller y puts it above Favorites 1.
        QVERIFY(b->Toolbars().tbSorter->y() < b->Toolbars().tbFavorites1->y());
        // Favourites 2 and 3 are off by default.
        QVERIFY(b->Toolbars().tbFavorites2->isHidden());
        QVERIFY(!b->Toolbars().tbFavorites1->isHidden());
    }

    void theProgramsOwnGlyphsAreDrawn()
    {
        // Walks the glyphs through the enum's integer values from App to Exit, so every value in
        // between is drawn; a glyph passes as soon as one pixel of its 32x32 pixmap has nonzero
        // alpha, and both loops stop there.
        for (int g = int(TBrowserGlyph::App); g <= int(TBrowserGlyph::Exit); ++g) {
            const QImage img = FallbackBrowserIcon(TBrowserGlyph(g)).pixmap(32, 32).toImage();
            bool painted = false;
            for (int y = 0; y < img.height() && !painted; ++y)
                for (int x = 0; x < img.width() && !painted; ++x)
                    painted = qAlpha(img.pixel(x, y)) > 0;
            // The failure message names the glyph by its integer value.
            QVERIFY2(painted, qPrintable(QString::number(g)));
        }
    }

    void menuItemsHaveTheirCaptionsAndKeys_data()
    {
        // Each row names an action by its object name, gives its caption with the & mnemonic marks
        // and its key as QKeySequence::toString() writes it; an empty key means no shortcut is
        // set.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("key");
        QTest::newRow("exit") << "mnuMain_File_Exit" << "E&xit" << "Alt+X";
        QTest::newRow("refresh") << "mnuMain_View_Refresh" << "&Refresh" << "F5";
        QTest::newRow("by name") << "mnuMain_Image_Find_ByName" << "By Name..." << "Ctrl+F";
        QTest::newRow("find next") << "mnuMain_Image_FindNext" << "Find &Next" << "F3";
        QTest::newRow("select all") << "mnuMain_View_SelectAll" << "&Select All" << "Ctrl+A";
        QTest::newRow("setting 10") << "mnuMain_Image_SlideShow_Setting10" << "Setting 1&0" << "Ctrl+0";
        QTest::newRow("original size") << "mnuMain_File_PreviewStyle_0" << "&Original Size" << "Ctrl+N";
        QTest::newRow("best fit") << "mnuMain_File_PreviewStyle_4" << "Best &Fit" << "Ctrl+T";
        QTest::newRow("undo") << "mnuMain_Edit_Undo" << "&Undo" << "Ctrl+Z";
        QTest::newRow("print") << "mnuMain_Image_Print" << "&Print..." << "Ctrl+P";
        QTest::newRow("contents") << "mnuMain_Help_Contents" << "&Contents and Index..." << "F1";
        QTest::newRow("boss") << "mnuMain_Tools_Boss" << "Boss" << "F12";
        QTest::newRow("non-image") << "NonImageFiles1" << "&Non-Image Files" << "";
        QTest::newRow("fav 2") << "mnuMain_File_Show_Favorites2" << "Favorites &2 Toolbar" << "";
        QTest::newRow("by bit depth") << "mnuMain_View_Arrange_5" << "By &Bit-Depth" << "";
        QTest::newRow("popup select all") << "popBrowser_SelectAll" << "Select &All" << "";
        QTest::newRow("popup add folder") << "popBrowser_NewFolder" << "Add New F&older" << "";
        QTest::newRow("tree collapse") << "popDirectory_Collapse" << "Co&llapse" << "";
        QTest::newRow("status") << "popStatusBar_ViewLast" << "&View Last Status Message..." << "";
        QTest::newRow("tray") << "popTray_Restore" << "&Restore" << "";
        QTest::newRow("text labels") << "popToolbars_TextLabels" << "&Show Text Labels" << "";
        QTest::newRow("layout") << "popLayout_3" << "  3 x 2&..." << "";
        QTest::newRow("drop") << "popListViewDrop_Cancel" << "Cancel" << "";
    }
    void menuItemsHaveTheirCaptionsAndKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, key);
        auto b = Open();
        // The action is looked up by object name in the window's action registry; a null result
        // fails with that name.
        QAction *act = b->Actions().Action(name);
        QVERIFY2(act, qPrintable(name));
        QCOMPARE(act->text(), caption);
        QCOMPARE(act->shortcut().toString(), key);
    }

    void mainMenuAndHelpCaptions()
    {
        auto b = Open();
        QStringList titles;
        for (QAction *act : b->menuBar()->actions())
            titles << act->text();
        // Top-level menus in their order on the bar, with their mnemonic marks.
        QCOMPARE(titles, (QStringList{"&File", "F&older", "&Image", "&View", "&Tools", "&Help"}));
        // The help menu names the program when it opens.
        emit b->Actions().mnuHelp->aboutToShow();
        QCOMPARE(b->Actions().mnuHelp_About->text(), QStringLiteral("About Glimora..."));
        QCOMPARE(b->Actions().mnuHelp_HomePage->text(), QStringLiteral("&Glimora Home Page..."));
        QCOMPARE(b->Actions().mnuHelp_WhatIs->text(), QStringLiteral("&What Is Glimora..."));
        // Cleared so that only boxes raised by the trigger below are counted.
        boxes->shown.clear();
        // A command that arrives takes the item over; the notice goes.
        int ran = 0;
        QAction *send = b->Toolbars().btnSend;
        // The mail window's command is set aside: the notice is what is tested here.
        QObject::disconnect(send, nullptr, b->findChild<TMailCommands *>(), nullptr);
        // TakeOverCommand removes the "not yet implemented" notice from send; the counting slot
        // connected next stands for the command that replaces it.
        TakeOverCommand(send);
        QObject::connect(send, &QAction::triggered, [&ran] { ++ran; });
        send->setEnabled(true);
        send->trigger();
        QCOMPARE(ran, 1);
        // ran == 1 shows the new slot fired once, and the empty box list shows the notice no
        // longer fires.
        QCOMPARE(BoxTexts(*boxes), QStringList());
    }

    // Every item does something when chosen: its command, or the notice of
    // a command still to come. (Read by taking the connections away, so the
    // window is not used afterwards.)
    void noMenuItemIsASilentNoOp()
    {
        auto b = Open();
        QStringList silent, notYet;
        // byName maps each menu and popup item's object name to its action, so the keys name the
        // failing items.
        for (auto it = b->Actions().byName.cbegin(); it != b->Actions().byName.cend(); ++it) {
            QAction *act = it.value();
            // A submenu's item opens it; the drop menus' "Cancel" only closes them.
            if (act->menu() || act->isSeparator() || act->text() == QStringLiteral("Cancel"))
                continue;
            // The "not yet implemented" notice is the one connection made with
            // the item itself as context; a command group takes it away.
            if (QObject::disconnect(act, &QAction::triggered, act, nullptr)) {
                notYet << it.key();
                continue;
            }
            // disconnect() returns true only when at least one connection was removed, so it
            // doubles as the test for any receiver; triggered and toggled are both tried so a
            // checkable item wired only through toggled is not counted as silent.
            const bool triggered = QObject::disconnect(act, &QAction::triggered, nullptr, nullptr);
            const bool toggled = QObject::disconnect(act, &QAction::toggled, nullptr, nullptr);
            // Neither signal has a receiver, so choosing the item would do nothing at all.
            if (!triggered && !toggled)
                silent << it.key();
        }
        silent.sort();
        // Sorted lists compared with an empty list print every offending name when the check
        // fails.
        QCOMPARE(silent, QStringList());
        notYet.sort();
        QCOMPARE(notYet, QStringList());

        // The toolbars' buttons and every other action of the window too.
        QStringList notYetElsewhere;
        // findChildren also reaches actions that byName does not hold, such as those of the
        // toolbar buttons; only the notice connection is looked for among them.
        for (QAction *act : b->findChildren<QAction *>())
            if (QObject::disconnect(act, &QAction::triggered, act, nullptr))
                notYetElsewhere << act->objectName();
        notYetElsewhere.sort();
        QCOMPARE(notYetElsewhere, QStringList());
    }

    void keywordsFileIsCreatedWithDefaultNames()
    {
        // Removed first, so Open() has to write the file afresh.
        QFile::remove(KeywordsFilePath());
        auto b = Open();
        QFile f(KeywordsFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Lines end in CR LF; splitting on that with empty parts skipped drops the piece after the
        // last line break, leaving one entry per keyword, numbered 0 to 255.
        const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 256);
        QCOMPARE(lines.first(), QStringLiteral("Keyword 0"));
        QCOMPARE(lines.last(), QStringLiteral("Keyword 255"));
    }

    void transientStatusPanelComesAndGoes()
    {
        auto b = Open();
        // Three panels at rest; a status message adds a fourth at index 3 and starts a 5000 ms
        // timer that removes it again.
        QCOMPARE(b->StatusPanelCount(), 3);
        ShowStatus(QStringLiteral("3 Files Copied"));
        QCOMPARE(b->StatusPanelCount(), 4);
        QCOMPARE(b->StatusPanelText(3), QStringLiteral("3 Files Copied"));
        QCOMPARE(b->LastStatusMessage(), QStringLiteral("3 Files Copied"));
        QCOMPARE(b->StatusTimer()->interval(), 5000);
        QVERIFY(b->StatusTimer()->isActive());
        // Shortening the interval to 1 ms and restarting the timer lets QTRY_COMPARE see the panel
        // go without waiting five seconds.
        b->StatusTimer()->setInterval(1);
        b->StatusTimer()->start();
        QTRY_COMPARE(b->StatusPanelCount(), 3);
        // The last message stays available from the bar's popup.
        boxes->shown.clear();
        // The popup item shows the last message in a box, even though its panel is already gone.
        b->Actions().popStatusBar_ViewLast->trigger();
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().text, QStringLiteral("3 Files Copied"));
        // An empty message right after a non-empty one leaves three panels, so it removes the
        // transient panel rather than showing an empty fourth one.
        ShowStatus(QStringLiteral("x"));
        ShowStatus(QString());
        QCOMPARE(b->StatusPanelCount(), 3);
    }

    // A toolbar hint covers the panels while it shows; a status message that
    // arrives meanwhile must not bring a panel back under the hint's text.
    void hintOverPanelsHidesEveryPanel()
    {
        auto b = Open();
        // The window is shown and exposed because the panels' visibility is checked, and
        // isVisible() is false for any child of a hidden window.
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.get()));
        // QStatusTipEvent is the event Qt sends when the pointer enters an item that has a status
        // tip; sent by hand it puts the hint up as the bar's temporary message.
        QStatusTipEvent hint(QStringLiteral("Edit Image"));
        QApplication::sendEvent(b.get(), &hint);
        QCOMPARE(b->statusBar()->currentMessage(), QStringLiteral("Edit Image"));
        // A new transient message and a change to panel 0 both arrive while the hint shows;
        // neither may make a panel visible.
        ShowStatus(QStringLiteral("3 items sucessfully copied"));
        b->Context().SetStatusPanel(0, QStringLiteral("3 Items"));
        // Panels are found by the object-name prefix stbPanel; at least four must exist, the three
        // fixed ones plus the message panel.
        const auto panels = b->statusBar()->findChildren<QLabel *>(QRegularExpression("^stbPanel"));
        QVERIFY(panels.size() >= 4);
        for (QLabel *panel : panels)
            QVERIFY2(!panel->isVisible(), qPrintable(panel->objectName()));
        // The hint goes: every panel is back, the message among them.
        QStatusTipEvent gone{QString()};
        // An empty status tip ends the hint, which must bring back every panel found above.
        QApplication::sendEvent(b.get(), &gone);
        for (QLabel *panel : panels)
            QVERIFY2(panel->isVisible(), qPrintable(panel->objectName()));
    }

    void showMenuTogglesBarsAndStoresFlags()
    {
        auto b = Open();
        QVERIFY(!b->Toolbars().tbImage->isHidden());
        // aboutToShow updates the check marks from the bars before the item is read, as it does
        // for the toolbar popup below.
        emit b->Actions().mnuFile_Show->aboutToShow();
        QVERIFY(b->Actions().mnuFile_Show_ImageToolbar->isChecked());
        b->Actions().mnuFile_Show_ImageToolbar->trigger();
        QVERIFY(b->Toolbars().tbImage->isHidden());
        // Hiding a bar writes its flag to the browser preferences at once, not only when the
        // window closes.
        QVERIFY(!Preferences().Browser->Option(bpShowImageToolbar));
        b->Actions().popToolbars_StatusBar->trigger();
        QVERIFY(b->statusBar()->isHidden());
        QVERIFY(!Preferences().Browser->Option(bpShowStatusbar));
        emit b->Actions().popToolbars->aboutToShow();
        QVERIFY(!b->Actions().popToolbars_Image->isChecked());
        QVERIFY(!b->Actions().popToolbars_StatusBar->isChecked());
        QVERIFY(b->Actions().popToolbars_Main->isChecked());
        // The favourites and CD items follow the bar itself.
        b->Actions().popToolbars_Favorites2->trigger();
        QVERIFY(!b->Toolbars().tbFavorites2->isHidden());
        QVERIFY(Preferences().Browser->Option(bpShowFavorites2Toolbar));
    }

    void textLabelsResizeTheButtons()
    {
        auto b = Open();
        QToolButton *prefs = b->Toolbars().Button(b->Toolbars().btnPreferences);
        QToolButton *views = b->Toolbars().Button(b->Toolbars().tbViews);
        QToolButton *props = b->Toolbars().Button(b->Toolbars().btnProperties);
        // Sizes without text labels: preferences 30x30, the views button 40 wide, properties 26
        // wide.
        QCOMPARE(prefs->size(), QSize(30, 30));
        QCOMPARE(views->width(), 40);
        QCOMPARE(props->width(), 26);
        QVERIFY(!b->TextLabels());
        b->Actions().mnuFile_Show_TextLabels->trigger();
        QVERIFY(b->TextLabels());
        QCOMPARE(prefs->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // With text under the icons the buttons grow to at least 55x40; turning labels off again
        // from the toolbar popup must give back exactly 30x30.
        QVERIFY(prefs->minimumWidth() >= 55 && prefs->minimumHeight() >= 40);
        emit b->Actions().mnuFile->aboutToShow();
        QVERIFY(b->Actions().mnuFile_Show_TextLabels->isChecked());
        // Menu item and popup item share one state, so the popup item turns off what the menu item
        // turned on.
        b->Actions().popToolbars_TextLabels->trigger();
        QVERIFY(!b->TextLabels());
        QCOMPARE(prefs->size(), QSize(30, 30));
    }

    void previewButtonShowsAndHidesThePane()
    {
        auto b = Open();
        QVERIFY(b->PreviewVisible());
        QVERIFY(b->Toolbars().btnPreview->isChecked());
        // The button and the menu item act on the same pane and the same bpShowPreview flag, so
        // each one undoes the other.
        b->Toolbars().btnPreview->trigger();
        QVERIFY(!b->PreviewVisible());
        QVERIFY(!Preferences().Browser->Option(bpShowPreview));
        b->Actions().mnuFile_DisplayPreview->trigger();
        QVERIFY(b->PreviewVisible());
        QVERIFY(Preferences().Browser->Option(bpShowPreview));
    }

    void settingsAreKeptFromOneRunToTheNext()
    {
        auto b = Open();
        b->resize(900, 640);
        b->move(33, 44);
        b->List()->SetColumnWidth(lcSize, 77);
        // The view menu's items are indexed by view style, so index vsReport picks the report
        // view.
        b->Actions().mnuView_FileList_Views.at(vsReport)->trigger();
        b->Actions().mnuFile_Show_TextLabels->trigger();
        b->Actions().mnuFile_Show_SorterToolbar->trigger();
        // The CD player moved by the user to the left dock.
        b->addToolBar(Qt::LeftToolBarArea, b->Toolbars().tbCD);
        // A sort key other than 0 is chosen here; after reopening, the sort is back at key 0
        // ascending, so the sort is not carried over to a new run.
        b->Actions().mnuView_Arrange_Keys.at(1)->trigger();
        // Triggering PNG1 turns off the PNG kind, leaving bpShowPNG false while bpShowJpg stays
        // true.
        b->Actions().Action("PNG1")->trigger();
        CloseAndDestroy(b);

        // The defaults passed to the reads (0, true, -9999, empty) are chosen so that a value
        // missing from the store fails the check.
        QCOMPARE(ReadSettingInt("Browser\\Form State\\", "Width", 0), 900);
        QCOMPARE(ReadSettingInt("Browser\\Form State\\", "Height", 0), 640);
        QVERIFY(!ReadSettingBool("Browser\\Form State\\", "Form Maximized", true));
        QCOMPARE(ReadSettingInt("Browser\\Column\\", "Column 1 Width", 0), 77);
        // Column 0 was not resized in this run, so its stored width is the 200 it already had.
        QCOMPARE(ReadSettingInt("Browser\\Column\\", "Column 0 Width", 0), 200);
        QVERIFY(ReadSettingBool("Browser\\", "Show Toolbar Captions", false));
        QVERIFY(ReadSettingInt("Browser\\", "Vertical Splitter", -9999) > 0);
        QVERIFY(!ReadSettingString("Browser\\Toolbars\\", "Layout", QString()).isEmpty());
        QCOMPARE(int(Preferences().Browser->ListviewView), int(vsReport));
        QVERIFY(!Preferences().Browser->Option(bpShowSorterToolbar));
        QVERIFY(!Preferences().Browser->Option(bpShowPNG));
        QVERIFY(Preferences().Browser->Option(bpShowJpg));
        // Closing wrote the folder on show back into StartFolder, which here is pictures again.
        QCOMPARE(Preferences().General->StartFolder, pictures);

        b = Open();
        QCOMPARE(b->size(), QSize(900, 640));
        QCOMPARE(b->List()->ColumnWidth(lcSize), 77);
        QCOMPARE(b->List()->ViewStyle(), vsReport);
        // The views button's tool tip names the current view, "Details" for the report view.
        QCOMPARE(b->Toolbars().tbViews->toolTip(), QStringLiteral("Details"));
        QVERIFY(b->TextLabels());
        QVERIFY(b->Toolbars().tbSorter->isHidden());
        QCOMPARE(b->toolBarArea(b->Toolbars().tbCD), Qt::LeftToolBarArea);
        QVERIFY(!(b->List()->KindFilter() & (1u << 13)));
        // A new run lists by name, ascending.
        QCOMPARE(b->Context().State().SortKey, 0);
        QVERIFY(b->Context().State().SortForward);
    }

    void maximizedStateWinsOverThePosition()
    {
        WriteSettingBool("Browser\\Form State\\", "Form Maximized", true);
        WriteSettingInt("Browser\\Form State\\", "Width", 500);
        auto b = Open();
        // Either test accepts a window that is maximized or only has the maximized state set.
        QVERIFY(b->isMaximized() || (b->windowState() & Qt::WindowMaximized));
        CloseAndDestroy(b);
        // A stored width without a top keeps the designed top.
        WriteSettingBool("Browser\\Form State\\", "Form Maximized", false);
        WriteSettingInt("Browser\\Form State\\", "Width", 700);
        // With Top and Height deleted only Width is stored, so the window takes width 700 and
        // height 452.
        TSettingsStore::Instance().DeleteValue("Browser\\Form State", "Top");
        TSettingsStore::Instance().DeleteValue("Browser\\Form State", "Height");
        // Built directly rather than through Open(), so the size read comes from what the
        // constructor takes from the store.
        b = std::make_unique<TfrmBrowser>();
        QCOMPARE(b->width(), 700);
        QCOMPARE(b->height(), 452);
    }

    void firstStartGeometry_data()
    {
        // Expected rects follow three quarters of the free area, centred and kept between the
        // minimum and the screen: 1400x900 gives 1050x675 at (175, 112), the .5 of (900-675)/2
        // dropped; the panel row gives 1440x787 at (240, 30+131=161); 500x240 gives 375x180,
        // raised to 425x200 at (37, 20); 400x180 cannot hold 425x200, so the whole free area is
        // used.
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // A large screen: three quarters each way, centred.
        QTest::newRow("1400x900") << QRect(0, 0, 1400, 900) << QRect(175, 112, 1050, 675);
        // A panel at the top moves the free area; the window stays inside it.
        QTest::newRow("panel") << QRect(0, 30, 1920, 1050) << QRect(240, 161, 1440, 787);
        // A small screen never gives less than the minimum.
        QTest::newRow("small") << QRect(0, 0, 500, 240) << QRect(37, 20, 425, 200);
        // Nor more than the screen.
        QTest::newRow("tiny") << QRect(0, 0, 400, 180) << QRect(0, 0, 400, 180);
    }

    void firstStartGeometry()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        // The minimum passed is the window's own 425x200 from firstShowShowsTheStartFolder.
        QCOMPARE(FirstStartGeometry(available, QSize(425, 200)), expected);
    }

    void firstStartFillsMostOfTheScreen()
    {
        // No place of the window is stored yet.
        auto b = Open();
        QVERIFY(b->screen());
        // Compared with the same helper fed the window's own screen, so the test holds on any
        // display size.
        QCOMPARE(b->geometry(), FirstStartGeometry(b->screen()->availableGeometry(), b->minimumSize()));
        QVERIFY(b->width() != 682);
    }

    void toolTipsOfTheBottomBarLeaveTheStatusBarFree()
    {
        // Opened as the active window, since Qt shows tool tips only for widgets of an active
        // window by default.
        auto b = Open(QString(), false, TShow::Active);
        // The sorter bar right above the status bar.
        for (QToolBar *bar : {b->Toolbars().tbFavorites1, b->Toolbars().tbFavorites2, b->Toolbars().tbFavorites3})
            b->SetToolbarVisible(bar, false);
        // Favourites hidden and sorter shown, so the sorter is the bar right above the status bar.
        b->SetToolbarVisible(b->Toolbars().tbSorter, true);
        QVERIFY(b->toolBarArea(b->Toolbars().tbSorter) == Qt::BottomToolBarArea);
        // Processing events lets the layout settle, so mapToGlobal gives the final places of the
        // bars.
        QApplication::processEvents();
        const QRect statusBar(b->statusBar()->mapToGlobal(QPoint(0, 0)), b->statusBar()->size());
        for (QAction *act : {b->Toolbars().btnFirst, b->Toolbars().btnCut, b->Toolbars().btnDelete}) {
            auto *button = qobject_cast<QToolButton *>(b->Toolbars().tbSorter->widgetForAction(act));
            QVERIFY(button);
            const QPoint local = button->rect().center();
            // A ToolTip help event at the button's centre is the event Qt sends when the pointer
            // rests on it.
            QHelpEvent help(QEvent::ToolTip, local, button->mapToGlobal(local));
            QApplication::sendEvent(button, &help);
            QWidget *tip = nullptr;
            // The tip label may appear only after events are processed, so QTRY keeps polling
            // until one is visible.
            QTRY_VERIFY((tip = VisibleToolTip()) != nullptr);
            QVERIFY2(!tip->geometry().intersects(statusBar), qPrintable(act->toolTip()));
            // Tips of these bottom buttons must lie wholly above the button, not just clear of the
            // status bar.
            QVERIFY(tip->geometry().bottom() < button->mapToGlobal(QPoint(0, 0)).y());
            QToolTip::hideText();
            // Waiting for the tip to go keeps the next button's check from finding this one.
            QTRY_VERIFY(!VisibleToolTip());
        }
        // A bar at the top keeps its tips below the pointer, as everywhere else.
        auto *top = b->Toolbars().tbMain->widgetForAction(b->Toolbars().tbMain->actions().first());
        QHelpEvent help(QEvent::ToolTip, top->rect().center(), top->mapToGlobal(top->rect().center()));
        QApplication::sendEvent(top, &help);
        QWidget *tip = nullptr;
        QTRY_VERIFY((tip = VisibleToolTip()) != nullptr);
        // For the top bar the tip's top edge must lie below the pointer position.
        QVERIFY(tip->geometry().top() > top->mapToGlobal(top->rect().center()).y());
        QToolTip::hideText();
    }

    void aSmallStoredPreviewHeightGivesThirtyPixels()
    {
        WriteSettingInt("Browser\\", "Horiz Splitter", 10);
        auto b = Open();
        // A stored preview height of 10 is raised to 30 for the second splitter part.
        QCOMPARE(b->PreviewSplitter()->sizes().value(1), 30);
        QVERIFY(b->Context().PreviewPane()->height() >= 30);
    }

    void confirmExitNoKeepsTheWindow()
    {
        Preferences().General->SetOption(gpConfirmExit, true);
        Preferences().General->StartFolder = QStringLiteral("/unchanged");
        // The start folder falls back to home; its path must not be written on a refused close.
        auto b = Open();
        boxes->shown.clear();
        // Answers are queued for the recording message provider; mbNo makes close() return false
        // and the window stays.
        boxes->answers = {mbNo};
        QVERIFY(!b->close());
        QVERIFY(b->isVisible());
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().text, QStringLiteral("Exit Glimora?"));
        // A refused close writes nothing: StartFolder still holds the missing path that made the
        // window fall back to home.
        QCOMPARE(Preferences().General->StartFolder, QStringLiteral("/unchanged"));
        boxes->answers = {mbYes};
        QVERIFY(b->close());
        // The accepted close writes the folder shown, home, into StartFolder.
        QCOMPARE(Preferences().General->StartFolder, home->Home());
        // Asked to end by the slide show, it closes without a question.
        b.reset();
        b = Open();
        boxes->shown.clear();
        // wmUserExitApp is posted, so the window closes only when the event loop delivers it,
        // hence QTRY; no box is shown although Confirm Exit is on.
        b->PostBrowserMessage(wmUserExitApp);
        QTRY_VERIFY(!b->isVisible());
        QVERIFY(boxes->shown.isEmpty());
    }

    void thumbnailSizeChangeRebuildsTheList()
    {
        auto b = Open();
        QCOMPARE(b->List()->ThumbnailWidth(), 96);
        QCOMPARE(b->Context().State().MetaList->AreaWidth(), 96);
        // Assign on the shared browser preferences notifies the listeners, and the window's
        // listener resizes both the list and the metadata list, then relists the same folder,
        // still one item.
        TBrowserPreferences changed(*Preferences().Browser);
        changed.SetThumbnailWidth(120);
        changed.SetThumbnailHeight(80);
        Preferences().Browser->Assign(changed);
        QCOMPARE(b->List()->ThumbnailWidth(), 120);
        QCOMPARE(b->List()->ThumbnailHeight(), 80);
        QCOMPARE(b->Context().State().MetaList->AreaWidth(), 120);
        QCOMPARE(b->Context().State().MetaList->AreaHeight(), 80);
        QCOMPARE(b->List()->Count(), 1);
        QCOMPARE(b->List()->Folder()->GetPath(), pictures);
        // The listener goes with the window: a third one fits again afterwards.
        b.reset();
        struct TNull : IBrowserPreferencesListener {
            void BrowserPreferencesChanged(TBrowserPreferences &, int) override {}
        } one, two;
        Preferences().Browser->AddListener(&one);
        Preferences().Browser->AddListener(&two);
        Preferences().Browser->RemoveListener(&one);
        Preferences().Browser->RemoveListener(&two);
    }

    void countsTexts_data()
    {
        // Sizes go in bytes: whole KB, or MB with one decimal (5 MiB shows 5.0MB); 1 byte already
        // shows as 1KB, a zero selection shows 0K, a count of one reads "One Item" and zero items
        // reads "No Items".
        QTest::addColumn<int>("n");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("k");
        QTest::addColumn<qint64>("selected");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << 0 << qint64(0) << 0 << qint64(0) << "No Items";
        QTest::newRow("one, none selected") << 1 << qint64(2048) << 0 << qint64(0) << "One Item (2KB), 0 Selected (0K)";
        QTest::newRow("one selected") << 1 << qint64(2048) << 1 << qint64(2048) << "One Item (2KB), 1 Selected (2KB)";
        QTest::newRow("many") << 2500 << qint64(5) * 1024 * 1024 << 0 << qint64(0)
                              << "2,500 Items (5.0MB), 0 Selected (0K)";
        QTest::newRow("many selected") << 3 << qint64(3072) << 2 << qint64(2048) << "3 Items (3KB), 2 Selected (2KB)";
        QTest::newRow("thousands selected") << 1200 << qint64(1) << 1100 << qint64(1)
                                            << "1,200 Items (1KB), 1,100 Selected (1KB)";
    }
    void countsTexts()
    {
        QFETCH(int, n);
        QFETCH(qint64, total);
        QFETCH(int, k);
        QFETCH(qint64, selected);
        QFETCH(QString, text);
        // The US English locale fixes a comma as thousands separator, as in 2,500.
        QCOMPARE(ListCountsText(n, total, k, selected, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    }

    void buttonSets_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("attributes");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("stealth");
        // view print props rename delete cutcopy send; 'x' on, '-' off, '.' unchanged
        QTest::addColumn<QString>("states");
        QTest::newRow("none") << int(TSelectionKind::None) << 0 << true << false << "-------";
        QTest::newRow("one image, focused") << int(TSelectionKind::OneImage) << int(faCanRename | faCanDelete) << true
                                            << false << "xxxxxxx";
        QTest::newRow("one image, read-only, stealth") << int(TSelectionKind::OneImage) << 0 << false << true
                                                       << "xxx--.-";
        QTest::newRow("one file") << int(TSelectionKind::OneFile) << int(faCanDelete) << true << false << "--x-xxx";
        QTest::newRow("one folder") << int(TSelectionKind::OneFolder) << int(faCanRename) << false << false
                                    << "---x-.x";
        QTest::newRow("several images") << int(TSelectionKind::SeveralImages) << 0 << true << false << "----xxx";
        QTest::newRow("several mixed") << int(TSelectionKind::SeveralMixed) << 0 << false << false << "---.x.-";
    }
    void buttonSets()
    {
        QFETCH(int, kind);
        QFETCH(int, attributes);
        QFETCH(bool, focused);
        QFETCH(bool, stealth);
        QFETCH(QString, states);
        // The third argument says a printer is present; it is true for every row and false only in
        // the extra check below.
        const TSelectionButtons s = SelectionButtons(TSelectionKind(kind), quint16(attributes), true, focused, stealth);
        const std::optional<bool> got[] = {s.View, s.Print, s.Properties, s.Rename, s.Delete, s.CutCopy, s.Send};
        QString text;
        for (const auto &g : got)
            text += !g ? '.' : (*g ? 'x' : '-');
        QCOMPARE(text, states);
        // Without a printer a picture cannot be printed.
        QVERIFY(!SelectionButtons(TSelectionKind::OneImage, 0, false, true, false).Print.value());
    }
};

// Expands to the program entry that runs this test class; the .moc include supplies the
// meta-object code, since Q_OBJECT is used in a .cpp file.
GLIMORA_QTEST_MAIN(TestBrowserFrame)
#include "tst_BrowserFrame.moc"
