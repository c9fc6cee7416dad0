/*
 * Exercises the browser window's folder list against a small tree that init creates afresh for
 * every test: three JPEGs of distinct sizes, a text file and a subfolder. Each test opens a
 * browser on a folder and drives it through menu actions, toolbar buttons, key clicks, tree
 * selection or emitted signals. It then reads back names, selection, status panel texts, enabled
 * states and saved preferences. Asynchronous work, such as the selection refresh, the tree's
 * listing delay and the metadata loader, is awaited with QTRY macros or paused through the shared
 * FileOpInProgress flag.
 */
#include "pictures/QvImage.h"
#include "pictures/Keywords.h"
#include "pictures/MetaManager.h"
#include "pictures/QvMeta.h"
#include "base/Formatting.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/Browser.h"
#include "browser/BrowserListCommands.h"
#include "browser/BrowserLoader.h"
#include "browser/BrowserNavigation.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FindDialog.h"
#include "platform/NativeNames.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "widgets/QvPreview.h"
#include "viewing/SlideShow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QToolBar>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace BrowserTest;

// Folders listed in the browser: the tree's debounce, the file list and its
// status texts, the buttons that follow the selection, sorting, the type
// filter, finding, and the loader pump that fills in the thumbnails.
class TestBrowserList : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Points into services and is valid only between init and cleanup, because cleanup destroys
    // what it points to.
    TTestHome *home = nullptr;
    // Message boxes recorded by services; tests clear it right before the step whose boxes they
    // count.
    TRecordingMessageProvider *boxes = nullptr;
    QString root;

    // Buttons View, Edit, Print, Properties, Rename, Delete, Cut, Copy, Send as x/-.
    static QString Buttons(TfrmBrowser &b)
    {
        const TBrowserToolbars &t = b.Toolbars();
        QString s;
        // The order of this list fixes each character's position, so the row strings below index
        // View at 0, Properties at 3, Delete at 5 and Send at 8.
        for (QAction *a : {t.btnViewer, t.btnEditor, t.btnPrint, t.btnProperties, t.btnRename, t.btnDelete, t.btnCut,
                           t.btnCopy, t.btnSend})
            s += a->isEnabled() ? 'x' : '-';
        return s;
    }
    // Both ends are included; when from is greater than to, the loop does not run and the result
    // is true.
    static bool AllHaveMeta(TfrmBrowser &b, int from, int to)
    {
        for (int i = from; i <= to; ++i)
            if (!b.List()->Item(i)->GetMeta())
                return false;
        return true;
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        home = &services->home;
        boxes = services->boxes.get();

        // Sizes of 3000, 1000 and 2000 for a, b and c, plus 500 bytes for notes.txt, give the size
        // order notes, b, c, a that the sort tests rely on.
        root = home->Path() + "/Pictures";
        QDir().mkpath(root + "/Sub");
        WriteJpeg(root + "/a.jpg", 32, 24, Qt::red, 3000);
        WriteJpeg(root + "/b.jpg", 24, 32, Qt::green, 1000);
        WriteJpeg(root + "/c.jpg", 40, 20, Qt::blue, 2000);
        WriteFile(root + "/notes.txt", QByteArray(500, 'x'));
    }

    void cleanup() { services.reset(); }

    void listsTheFolderWithItsCounts()
    {
        auto b = Open(root);
        QCOMPARE(b->List()->Count(), 5);
        QCOMPARE(Names(*b), (QStringList{"Sub", "a.jpg", "b.jpg", "c.jpg", "notes.txt"}));
        // The first picture is selected; the counts follow once the refresh ran.
        QCOMPARE(Selected(*b), QStringList{"a.jpg"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        // The expected total is formatted by the same FormatSize the window uses, so the check
        // does not depend on how sizes are rounded.
        const qint64 total = b->List()->TotalSize();
        QCOMPARE(b->StatusPanelText(0),
                 QStringLiteral("5 Items (%1), 1 Selected (3KB)").arg(FormatSize(total)));
        QCOMPARE(b->StatusPanelText(1), QStringLiteral("a.jpg"));
        QCOMPARE(b->StatusPanelText(2), root);
        for (QAction *act : {b->Toolbars().btnFirst, b->Toolbars().btnNext, b->Toolbars().btnSlideShow})
            QVERIFY(act->isEnabled());
        Select(*b, {"b.jpg", "notes.txt"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        // b.jpg plus notes.txt is 1000 + 500 bytes, shown as 1KB; with two items selected, the
        // name panel is empty.
        QCOMPARE(b->StatusPanelText(0), QStringLiteral("5 Items (%1), 2 Selected (1KB)").arg(FormatSize(total)));
        QCOMPARE(b->StatusPanelText(1), QString());
        // Back to one, then none: no name stays beside "0 Selected".
        Select(*b, {"c.jpg"});
        QTRY_COMPARE(b->StatusPanelText(1), QStringLiteral("c.jpg"));
        b->List()->ClearSelection();
        // An empty selection still reports a size, written as 0K.
        QTRY_COMPARE(b->StatusPanelText(0), QStringLiteral("5 Items (%1), 0 Selected (0K)").arg(FormatSize(total)));
        QCOMPARE(b->StatusPanelText(1), QString());
    }

    // Names that are no UTF-8: two names differing in one byte are two items,
    // each shown with its byte visible and each loaded from its own file.
    void namesThatAreNoUtf8AreShownAndReadByTheirBytes()
    {
        const QByteArray dir = QFile::encodeName(root);
        WriteJpeg(root + "/wide.tmp", 32, 24, Qt::red, 3000);
        WriteJpeg(root + "/tall.tmp", 24, 32, Qt::green, 1000);
        // POSIX calls on the encoded folder path put the raw bytes into the names; the two names
        // differ in one byte only.
        QCOMPARE(::rename(dir + "/wide.tmp", dir + "/p\xe9.jpg"), 0);
        QCOMPARE(::rename(dir + "/tall.tmp", dir + "/p\xe8.jpg"), 0);
        QCOMPARE(::mkdir(dir + "/d\xe9", 0755), 0);
        const QString e9 = NativeNames::Decode("p\xe9.jpg"), e8 = NativeNames::Decode("p\xe8.jpg");

        auto b = Open(root);
        QVERIFY(IndexOf(*b, e9) >= 0);
        QVERIFY(IndexOf(*b, e8) >= 0);
        // Eight items: the five from init, the two renamed pictures and the new folder.
        QCOMPARE(b->List()->Count(), 8);
        const struct {
            QString name;
            QString shown;
            int width;
        } cases[] = {{e9, "p\\xE9.jpg", 32}, {e8, "p\\xE8.jpg", 24}};
        for (const auto &c : cases) {
            const int i = IndexOf(*b, c.name);
            // The name column shows the non-UTF-8 byte escaped as a backslash, x and two hex
            // digits.
            QCOMPARE(b->List()->ActiveView()->model()->index(i, lcName).data(Qt::DisplayRole).toString(), c.shown);
            Select(*b, {c.name});
            QTRY_COMPARE(b->StatusPanelText(1), c.shown);
            QTRY_VERIFY(b->List()->Item(i)->GetMeta());
            QCOMPARE(b->List()->Item(i)->GetMeta()->GetWidth(), c.width);
        }
        TQvTreeNode *folder = b->Tree()->Selected();
        QVERIFY(folder);
        // The tree may add the child only later, hence QTRY before its text is read.
        QTRY_VERIFY(TreeChild(folder, NativeNames::Decode("d\xe9")));
        QCOMPARE(TreeChild(folder, NativeNames::Decode("d\xe9"))->Text(), QStringLiteral("d\\xE9"));

        // Qt's own clean-up cannot reach these names.
        b.reset();
        ::unlink(dir + "/p\xe9.jpg");
        ::unlink(dir + "/p\xe8.jpg");
        ::rmdir(dir + "/d\xe9");
    }

    void aFolderWithoutPicturesDisablesTheSorterButtons()
    {
        QDir().mkpath(root + "/Sub/Empty");
        auto b = Open(root + "/Sub");
        // Sub holds only the folder Empty, so the list has one item and nothing is selected.
        QCOMPARE(b->List()->Count(), 1);
        QCOMPARE(b->List()->SelectedCount(), 0);
        // The slide show button stays enabled even though no picture is listed; only the four
        // stepping buttons turn off.
        QVERIFY(b->Toolbars().btnSlideShow->isEnabled());
        for (QAction *act : {b->Toolbars().btnFirst, b->Toolbars().btnPrevious, b->Toolbars().btnNext, b->Toolbars().btnLast})
            QVERIFY(!act->isEnabled());
        QCOMPARE(b->StatusPanelText(0), QStringLiteral("One Item (0KB), 0 Selected (0K)"));
        // Nothing to load: the pump asks for nothing.
        QTest::qWait(200);
        // A fixed wait, because the check is that no request ever appears.
        QCOMPARE(b->Loader()->MetaRequests(), 0);
    }

    void buttonsFollowTheSelection_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("buttons"); // View Edit Print Props Rename Delete Cut Copy Send
        QTest::newRow("none") << QStringList{} << "---------";
        // One picture enables all nine buttons; another file loses View, Edit and Print; a folder
        // also loses Properties.
        QTest::newRow("one picture") << QStringList{"b.jpg"} << "xxxxxxxxx";
        QTest::newRow("one other file") << QStringList{"notes.txt"} << "---xxxxxx";
        QTest::newRow("one folder") << QStringList{"Sub"} << "----xxxxx";
        // Two pictures also disable Rename, which leaves only Delete, Cut, Copy and Send.
        QTest::newRow("pictures") << QStringList{"a.jpg", "c.jpg"} << "-----xxxx";
        // Rename keeps the state the one picture gave it.
        QTest::newRow("picture and file") << QStringList{"a.jpg", "notes.txt"} << "----xxxx-";
    }
    void buttonsFollowTheSelection()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, buttons);
        auto b = Open(root);
        b->activateWindow();
        b->List()->ActiveView()->setFocus();
        QTRY_VERIFY(b->List()->ActiveView()->hasFocus());
        // From one picture, so that every button starts in a known state.
        Select(*b, {"a.jpg"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        Select(*b, selection);
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        b->Navigation()->SelectionRefresh();
        QCOMPARE(Buttons(*b), buttons);
        // The list's popup and the Image menu follow the buttons.
        b->Navigation()->BrowserPopupOpening();
        // The positions follow Buttons: 0 is View, 5 is Delete, 3 is Properties and 8 is Send;
        // Copy to Clipboard needs only a non-empty selection.
        QCOMPARE(b->Actions().popBrowser_View->isEnabled(), buttons[0] == 'x');
        QCOMPARE(b->Actions().popBrowser_Delete->isEnabled(), buttons[5] == 'x');
        QCOMPARE(b->Actions().popBrowser_CopyToClipboard->isEnabled(), !selection.isEmpty());
        b->Navigation()->ImageMenuOpening();
        QCOMPARE(b->Actions().mnuImage_Properties->isEnabled(), buttons[3] == 'x');
        QCOMPARE(b->Actions().mnuImage_Send->isEnabled(), buttons[8] == 'x');
    }

    void withoutAPrinterPicturesCannotBePrinted()
    {
        // The static printer probe is replaced before Open, so the window is built seeing no
        // printer.
        TBrowserNavigation::HasPrinter = [] { return false; };
        auto b = Open(root);
        Select(*b, {"c.jpg"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        QVERIFY(b->Toolbars().btnViewer->isEnabled());
        QVERIFY(!b->Toolbars().btnPrint->isEnabled());
    }

    void arrangeMenuAndHeadersSort()
    {
        auto b = Open(root);
        auto files = [&] {
            QStringList n = Names(*b);
            n.removeAll("Sub");
            return n;
        };
        QCOMPARE(files(), (QStringList{"a.jpg", "b.jpg", "c.jpg", "notes.txt"}));
        // Key 1 sorts by size: 500, 1000, 2000 and 3000 bytes give notes.txt, b, c, a.
        b->Actions().mnuView_Arrange_Keys.at(1)->trigger(); // By Size
        QCOMPARE(b->Context().State().SortKey, 1);
        QCOMPARE(files(), (QStringList{"notes.txt", "b.jpg", "c.jpg", "a.jpg"}));
        // Backward reverses the file order; files() drops Sub, so only the files are compared.
        b->Actions().mnuView_Arrange_Backward->trigger();
        QVERIFY(!b->Context().State().SortForward);
        QCOMPARE(files(), (QStringList{"a.jpg", "c.jpg", "b.jpg", "notes.txt"}));
        // Emitting aboutToShow runs the update that sets the menu's check marks before they are
        // read.
        emit b->Actions().mnuView_Arrange->aboutToShow();
        QVERIFY(b->Actions().mnuView_Arrange_Keys.at(1)->isChecked());
        QVERIFY(b->Actions().mnuView_Arrange_Backward->isChecked());
        // The header of the sorted column turns the direction round.
        emit b->List()->columnClicked(lcSize);
        QVERIFY(b->Context().State().SortForward);
        QCOMPARE(files(), (QStringList{"notes.txt", "b.jpg", "c.jpg", "a.jpg"}));
        // Another header sorts by its key, keeping the direction.
        emit b->List()->columnClicked(lcName);
        QCOMPARE(b->Context().State().SortKey, 0);
        QCOMPARE(files(), (QStringList{"a.jpg", "b.jpg", "c.jpg", "notes.txt"}));
        // Items without metadata come first under dimensions; the name decides among them.
        b->Actions().mnuView_Arrange_Keys.at(4)->trigger();
        QCOMPARE(files(), (QStringList{"a.jpg", "b.jpg", "c.jpg", "notes.txt"}));
    }

    void aNewFolderIsListedByName()
    {
        WriteJpeg(root + "/Sub/z.jpg", 8, 8, Qt::gray, 1500);
        WriteJpeg(root + "/Sub/y.jpg", 8, 8, Qt::gray, 900);
        auto b = Open(root);
        // Size key, forward, then backward: this is the state in which the next folder is opened.
        b->Actions().mnuView_Arrange_Keys.at(1)->trigger();
        b->Actions().mnuView_Arrange_Forward->trigger();
        b->Actions().mnuView_Arrange_Backward->trigger();
        QSignalSpy listed(b.get(), &TfrmBrowser::FolderListed);
        b->Tree()->SetSelected(TreeChild(b->Tree()->Selected(), "Sub"));
        QTRY_COMPARE(listed.count(), 1);
        // The new folder is sorted by name again, but keeps the backward direction, so z.jpg comes
        // before y.jpg.
        QCOMPARE(b->Context().State().SortKey, 0);
        QVERIFY(!b->Context().State().SortForward);
        QCOMPARE(Names(*b), (QStringList{"z.jpg", "y.jpg"}));
    }

    void typeFilterThroughTheShowMenu()
    {
        auto b = Open(root);
        emit b->Actions().mnuView_Show->aboutToShow();
        // JPG starts checked; unchecking it hides the three JPEGs and clears the bpShowJpg
        // preference.
        QVERIFY(b->Actions().Action("JPG1")->isChecked());
        b->Actions().Action("JPG1")->trigger();
        QCOMPARE(Names(*b), (QStringList{"Sub", "notes.txt"}));
        QVERIFY(!Preferences().Browser->Option(bpShowJpg));
        emit b->Actions().mnuView_Show->aboutToShow();
        QVERIFY(!b->Actions().Action("JPG1")->isChecked());
        // Every type off, the other files too: only the folders stay.
        for (int bit = 0; bit < 14; ++bit)
            if (b->Actions().mnuView_Show_Types.at(bit)->isChecked())
                b->Actions().mnuView_Show_Types.at(bit)->trigger();
        // The loop triggered only the checked types, because triggering toggles a checkable
        // action; this action then turns off the non-image files as well.
        b->Actions().Action("NonImageFiles1")->trigger();
        QCOMPARE(Names(*b), QStringList{"Sub"});
        QVERIFY(!Preferences().Browser->Option(bpShowOther));
        // With JPG alone back on, the pictures return while notes.txt stays hidden by the
        // other-files switch.
        b->Actions().Action("JPG1")->trigger();
        QCOMPARE(Names(*b), (QStringList{"Sub", "a.jpg", "b.jpg", "c.jpg"}));
        // The status text is polled because it may update after the list does.
        QTRY_COMPARE(b->StatusPanelText(0).left(8), QStringLiteral("4 Items "));
    }

    void quickTreeChangesListTheLastFolderOnce()
    {
        QDir().mkpath(root + "/Sub2");
        WriteJpeg(root + "/Sub2/x.jpg", 8, 8, Qt::gray);
        auto b = Open(root);
        QSignalSpy listed(b.get(), &TfrmBrowser::FolderListed);
        TQvTreeNode *pictures = b->Tree()->Selected();
        QElapsedTimer between;
        between.start();
        b->Tree()->SetSelected(TreeChild(pictures, "Sub"));
        // The two selections are 60 ms apart, inside the tree's listing delay, so only the second
        // one should be listed.
        QTest::qWait(60);
        b->Tree()->SetSelected(TreeChild(pictures, "Sub2"));
        // The timer covers both selections; if they took longer than 200 ms, the delay could have
        // run out between them and the test would prove nothing.
        if (between.elapsed() > 200)
            QSKIP("the machine was too busy to select twice within the debounce");
        QTRY_COMPARE(listed.count(), 1);
        // A further half second checks that Sub is not listed late.
        QTest::qWait(500);
        QCOMPARE(listed.count(), 1);
        QCOMPARE(listed.first().first().toString(), root + "/Sub2");
        QCOMPARE(Names(*b), QStringList{"x.jpg"});
        QCOMPARE(b->StatusPanelText(2), root + "/Sub2");
        // The same folder again is not listed again; Refresh lists it.
        b->Tree()->SetSelected(TreeChild(pictures, "Sub2"));
        QTest::qWait(400);
        // Selecting the folder already shown causes no listing within 400 ms.
        QCOMPARE(listed.count(), 1);
        WriteJpeg(root + "/Sub2/w.jpg", 8, 8, Qt::gray);
        b->Actions().mnuView_Refresh->trigger();
        // Refresh lists at once, without QTRY or the tree's delay, and picks up w.jpg.
        QCOMPARE(listed.count(), 2);
        QCOMPARE(Names(*b), (QStringList{"w.jpg", "x.jpg"}));
    }

    void enterOpensAFolderAndBackspaceGoesUp()
    {
        WriteJpeg(root + "/Sub/inner.jpg", 8, 8, Qt::gray);
        auto b = Open(root);
        QSignalSpy listed(b.get(), &TfrmBrowser::FolderListed);
        Select(*b, {"Sub"});
        // Sub is both selected and focused in the view that receives Return.
        b->List()->SetFocused(IndexOf(*b, "Sub"));
        QAbstractItemView *view = b->List()->ActiveView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_COMPARE(listed.count(), 1);
        QCOMPARE(b->Tree()->Selected()->Item()->GetPath(), root + "/Sub");
        QCOMPARE(Names(*b), QStringList{"inner.jpg"});
        QTest::keyClick(b->List()->ActiveView(), Qt::Key_Backspace);
        QTRY_COMPARE(listed.count(), 2);
        QCOMPARE(b->Tree()->Selected()->Item()->GetPath(), root);
        // A picture opens the viewer on it.
        boxes->shown.clear();
        Select(*b, {"a.jpg"});
        // The signal is emitted by hand with the picture's list index.
        emit b->List()->itemActivated(IndexOf(*b, "a.jpg"));
        QVERIFY(boxes->shown.isEmpty());
        TfrmSlideShow *viewer = TfrmSlideShow::Instance();
        QVERIFY(viewer);
        QVERIFY(viewer->List().PlayList().contains(root + "/a.jpg"));
        // Up to ten seconds are allowed for the viewer to load the picture, which must be shown
        // paused.
        QTRY_VERIFY_WITH_TIMEOUT(viewer->ShownPath() == root + "/a.jpg", 10000);
        QVERIFY(viewer->IsPaused());
        delete viewer;
    }

    void findByNameAndFindNext()
    {
        WriteJpeg(root + "/cat1.jpg", 8, 8, Qt::gray);
        WriteJpeg(root + "/Cat2.jpg", 8, 8, Qt::gray);
        auto b = Open(root);
        boxes->shown.clear();
        // Find Next before any search finds nothing.
        b->Actions().mnuImage_FindNext->trigger();
        // With no search made yet, Find Next gives exactly one box.
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().text, QStringLiteral("No image found."));
        QString typed = "CAT";
        QStringList captions;
        // The hook answers every dialog: a Find dialog records its title and label, gets the
        // current text of typed and is accepted; any other dialog is rejected.
        SetDialogHook([&](QDialog &d) {
            auto *find = qobject_cast<TfrmFind *>(&d);
            if (!find)
                return int(QDialog::Rejected);
            captions << find->windowTitle() + "|" + find->lblFind->text();
            find->txtFind->setText(typed);
            return int(QDialog::Accepted);
        });
        b->Actions().mnuImage_FindByName->trigger();
        QCOMPARE(captions, QStringList{"Find Image|Image Name to Find:"});
        // CAT finds cat1.jpg and then Cat2.jpg, so the name search ignores letter case; FindMode 1
        // marks a search by name.
        QCOMPARE(Selected(*b), QStringList{"cat1.jpg"});
        QCOMPARE(b->Context().State().FindMode, 1);
        b->Actions().mnuImage_FindNext->trigger();
        QCOMPARE(Selected(*b), QStringList{"Cat2.jpg"});
        b->Actions().popFind_FindNext->trigger();
        QCOMPARE(Selected(*b), QStringList{"cat1.jpg"}); // wrapped round
        typed = "dog";
        boxes->shown.clear();
        // The popup's By Name opens the dialog again, now filled with dog, which no name begins
        // with.
        b->Actions().popFind_ByName->trigger();
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().text, QStringLiteral("No image with a name beginning with dog was found."));
        // Changing folders forgets the search.
        b->Tree()->SetSelected(TreeChild(b->Tree()->Selected(), "Sub"));
        // Polled because the folder change only takes effect after the tree's delay.
        QTRY_COMPARE(b->Context().State().FindMode, 0);
    }

    void findByDescriptionAsksInItsOwnWords()
    {
        auto b = Open(root);
        QStringList captions;
        SetDialogHook([&](QDialog &d) {
            auto *find = qobject_cast<TfrmFind *>(&d);
            if (!find)
                return int(QDialog::Rejected);
            captions << find->windowTitle() + "|" + find->lblFind->text();
            return int(QDialog::Rejected);
        });
        boxes->shown.clear();
        b->Actions().mnuImage_FindByDescription->trigger();
        // Find by description opens the same dialog text whether it comes from the menu or the
        // popup; find by name opens its own text.
        b->Actions().popFind_ByDescription->trigger();
        b->Actions().mnuImage_FindByName->trigger();
        QCOMPARE(captions, (QStringList{"Find Image By Description|Image description to find:",
                                        "Find Image By Description|Image description to find:",
                                        "Find Image|Image Name to Find:"}));
        // Cancel ends the search without a word.
        QVERIFY(boxes->shown.isEmpty());
        QCOMPARE(b->Context().State().FindMode, 0);
    }

    void refreshShowsTextsAnotherProgramWrote()
    {
        auto b = Open(root);
        // Items 1 to 3 are the JPEGs, since index 0 is Sub; their records must exist before the
        // cache file is edited.
        QTRY_VERIFY(AllHaveMeta(*b, 1, 3));
        const int bIndex = Names(*b).indexOf("b.jpg");
        const TIntf<IQvMeta> meta = b->List()->Item(bIndex)->GetMeta();
        QVERIFY(meta->GetDescription().isEmpty());
        QVERIFY(!b->ListCommands()->FindDescription("harbour"));

        // What glimora-tool meta does from its own process: the record's file
        // gets a description and keywords 0 and 3 behind the browser's back.
        QFile tcc(MetaManager()->CacheFilePath(meta->GetKeyCrc(), meta->GetKeySize()));
        // The record's cache file is located from its key CRC and size, then read and rewritten in
        // place as one raw TQvMetaBlock.
        QVERIFY(tcc.open(QIODevice::ReadWrite));
        TQvMetaBlock block{};
        QCOMPARE(tcc.read(reinterpret_cast<char *>(&block), sizeof block), qint64(sizeof block));
        block.Keywords[0] = 0x9;
        // harbour in lower case is later found in this text, so FindDescription ignores letter
        // case.
        qstrcpy(block.Description, "Harbour at dusk");
        QVERIFY(tcc.seek(0));
        QCOMPARE(tcc.write(reinterpret_cast<const char *>(&block), sizeof block), qint64(sizeof block));
        tcc.close();

        boxes->shown.clear();
        b->Actions().mnuView_Refresh->trigger();
        const int after = Names(*b).indexOf("b.jpg");
        // After Refresh, the description column shows the text written to the file, and the
        // keyword column shows the names of keywords 0 and 3 joined by a comma and a space.
        QTRY_COMPARE(b->List()->ItemText(after, lcDescription), QStringLiteral("Harbour at dusk"));
        QCOMPARE(b->List()->ItemText(after, lcKeywords),
                 KeywordName(0) + QStringLiteral(", ") + KeywordName(3));
        QVERIFY(b->ListCommands()->FindDescription("harbour"));
        // The selection made before Refresh is kept across it.
        QCOMPARE(Selected(*b), QStringList{"b.jpg"});
        QVERIFY(boxes->shown.isEmpty());
    }

    void loaderServesWhatIsVisibleFirst()
    {
        // One loader: records arrive in the order they are asked for.
        TTaskForm::Instance()->SetLoaderCount(1);
        const QString many = root + "/Many";
        QDir().mkpath(many);
        // Zero-padded names p00 to p59 keep name order equal to number order; each picture gets
        // its own hue, i * 6, from 0 to 354.
        for (int i = 0; i < 60; ++i)
            WriteJpeg(many + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 48, 36,
                      QColor::fromHsv(i * 6, 200, 200));
        // With true passed, the test expects that no metadata request has been made yet.
        auto b = Open(many, true);
        TQvListView *list = b->List();
        QCOMPARE(list->Count(), 60);
        QCOMPARE(b->Loader()->MetaRequests(), 0);
        QCOMPARE(list->TopIndex(), 0);

        // The order in which records reach the items.
        QStringList order;
        for (int i = 0; i < list->Count(); ++i) {
            IFSItem *item = list->Item(i);
            // The listener records an item only on its first metadata-and-thumbnail event, so
            // order holds arrival order without repeats; &order is also the key used to remove the
            // listeners.
            item->AddListener(&order, [&order, item](quint8 event, IFSItem *) {
                if (event == feMetaThumbChanged && !order.contains(item->GetFileName()))
                    order << item->GetFileName();
            });
        }
        auto name = [](int i) { return QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')); };
        // From the top of the list, in list order.
        b->Context().State().FileOpInProgress = false;
        b->Loader()->Pump();
        QTRY_VERIFY_WITH_TIMEOUT(order.size() >= 3, 20000);
        b->Context().State().FileOpInProgress = true; // pauses after the load in flight
        QTRY_VERIFY_WITH_TIMEOUT(!b->Context().State().LoaderBusy, 5000);
        // With one loader, the first arrivals must be p00, p01, p02 and so on, exactly in list
        // order.
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order.at(i), name(i));
        // Scrolled to the end, the loader goes on from the new top.
        list->ScrollIntoView(59);
        // Scrolling to the last item moves the top past everything loaded so far.
        QTRY_VERIFY(list->TopIndex() > order.size());
        const int top = list->TopIndex();
        const int before = int(order.size());
        b->Context().State().FileOpInProgress = false;
        b->Loader()->Pump();
        // The visible part runs from top to 59; with top 45, for example, the fifteen items p45 to
        // p59 must arrive next, in that order.
        const int visible = list->Count() - top;
        QTRY_VERIFY_WITH_TIMEOUT(order.size() >= before + visible, 20000);
        for (int i = 0; i < visible; ++i)
            QCOMPARE(order.at(before + i), name(top + i));
        QTRY_VERIFY_WITH_TIMEOUT(AllHaveMeta(*b, 0, 59), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!b->Context().State().LoaderBusy, 5000);
        // Each item is requested once and decoded once: 60 requests and 60 thumbnails.
        QCOMPARE(b->Loader()->MetaRequests(), 60);
        QCOMPARE(b->Loader()->ThumbnailsMade(), 60);
        for (int i = 0; i < list->Count(); ++i) {
            QVERIFY(list->Item(i)->GetMeta()->HasThumbnail());
            list->Item(i)->RemoveListener(&order);
        }

        // Nothing is decoded twice: after a refresh and after coming back the
        // thumbnails come from the cache.
        b->Actions().mnuView_Refresh->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(AllHaveMeta(*b, 0, 59) && !b->Context().State().LoaderBusy
                                     && b->List()->Item(0)->GetMeta()->HasThumbnail(),
                                 10000);
        // Still 60 after Refresh, so the thumbnails came from the cache.
        QCOMPARE(b->Loader()->ThumbnailsMade(), 60);
        // Going to the parent and back lists Many anew, and the parent's three pictures are loaded
        // on the way.
        b->Tree()->SetSelected(b->Tree()->Selected()->ParentNode());
        QTRY_COMPARE(list->Folder()->GetPath(), root);
        b->Tree()->SetSelected(TreeChild(b->Tree()->Selected(), "Many"));
        QTRY_COMPARE(list->Folder()->GetPath(), many);
        QTRY_VERIFY_WITH_TIMEOUT(!b->Context().State().LoaderBusy && AllHaveMeta(*b, 0, 59), 10000);
        for (int i = 0; i < list->Count(); ++i)
            QTRY_VERIFY(list->Item(i)->GetMeta()->HasThumbnail());
        // Only the three pictures of the parent folder were new.
        QCOMPARE(b->Loader()->ThumbnailsMade(), 63);
    }

    // With several loaders each is kept busy, asked in list order from the
    // top: the k-th record to arrive is one of the first k + loaders asked.
    void everyLoaderIsKeptBusyInTheOrderOfTheList()
    {
        constexpr int kLoaders = 3;
        TTaskForm::Instance()->SetLoaderCount(kLoaders);
        const QString many = root + "/Many";
        QDir().mkpath(many);
        for (int i = 0; i < 40; ++i)
            WriteJpeg(many + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 48, 36,
                      QColor::fromHsv(i * 9, 200, 200));
        // The same content twice: one record, decoded once.
        QFile::copy(many + "/p00.jpg", many + "/p40.jpg");
        auto b = Open(many, true);
        TQvListView *list = b->List();
        // 40 pictures plus the copy p40 make 41 items.
        QCOMPARE(list->Count(), 41);
        QStringList order;
        for (int i = 0; i < list->Count(); ++i) {
            IFSItem *item = list->Item(i);
            item->AddListener(&order, [&order, item](quint8 event, IFSItem *) {
                if (event == feMetaThumbChanged && !order.contains(item->GetFileName()))
                    order << item->GetFileName();
            });
        }
        QCOMPARE(b->Loader()->MetaRequests(), 0);
        int most = 0;
        b->Context().State().FileOpInProgress = false;
        b->Loader()->Pump();
        // Every loader has a request at once (the preview's picture among them).
        QCOMPARE(b->Loader()->MetaInFlight() + (b->Loader()->ImageInFlight() ? 1 : 0), kLoaders);
        QVERIFY(b->Loader()->MetaInFlight() >= kLoaders - 1);
        QElapsedTimer timer;
        timer.start();
        // Polls every millisecond, for at most 30 s, to catch the largest number of loads running
        // at once.
        while (!AllHaveMeta(*b, 0, 40) && timer.elapsed() < 30000) {
            most = std::max(most, TTaskForm::Instance()->RunningLoads());
            QTest::qWait(1);
        }
        QVERIFY(AllHaveMeta(*b, 0, 40));
        QTRY_VERIFY_WITH_TIMEOUT(!b->Context().State().LoaderBusy, 5000);
        QVERIFY(most <= kLoaders);
        for (int k = 0; k < order.size(); ++k) {
            // The digits in the name give the list index, so p07.jpg gives 7; the k-th arrival may
            // be at most index k + 2, so the first is at most p02.
            const int index = order.at(k).mid(1, 2).toInt();
            QVERIFY2(index <= k + kLoaders - 1, qPrintable(order.at(k) + QStringLiteral(" arrived as %1").arg(k)));
        }
        // 41 requests but only 40 thumbnails, and p00 and p40 share one record object.
        QCOMPARE(b->Loader()->MetaRequests(), 41);
        QCOMPARE(b->Loader()->ThumbnailsMade(), 40);
        QCOMPARE(list->Item(0)->GetMeta(), list->Item(40)->GetMeta());
        for (int i = 0; i < list->Count(); ++i) {
            QVERIFY(list->Item(i)->GetMeta()->HasThumbnail());
            list->Item(i)->RemoveListener(&order);
        }
    }

    void thePreviewShowsTheOneSelectedPicture()
    {
        auto b = Open(root);
        QVERIFY(b->PreviewVisible());
        Select(*b, {"c.jpg"});
        // c.jpg is 40 pixels wide, so this width shows that the preview loaded the selected
        // picture.
        QTRY_VERIFY_WITH_TIMEOUT(b->PreviewControl()->Image() != nullptr, 10000);
        QCOMPARE(b->PreviewControl()->Image()->Width(), 40);
        QVERIFY(b->Loader()->ImageRequests() >= 1);
        Select(*b, {"a.jpg", "c.jpg"});
        // Two selected pictures clear the preview, and a file that is not a picture leaves it
        // empty.
        QTRY_VERIFY(b->PreviewControl()->Image() == nullptr);
        Select(*b, {"notes.txt"});
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        QVERIFY(b->PreviewControl()->Image() == nullptr);
    }

    void sorterButtonsStepThroughThePictures()
    {
        auto b = Open(root);
        QCOMPARE(Selected(*b), QStringList{"a.jpg"});
        b->Toolbars().btnNext->trigger();
        QCOMPARE(Selected(*b), QStringList{"b.jpg"});
        b->Toolbars().btnLast->trigger();
        QCOMPARE(Selected(*b), QStringList{"c.jpg"});
        b->Toolbars().btnNext->trigger();
        QCOMPARE(Selected(*b), QStringList{"a.jpg"}); // past the end: the first picture
        b->Toolbars().btnPrevious->trigger();
        QCOMPARE(Selected(*b), QStringList{"c.jpg"}); // before the first: the last picture
        b->Toolbars().btnFirst->trigger();
        QCOMPARE(Selected(*b), QStringList{"a.jpg"});
        Select(*b, {"notes.txt"});
        // From notes.txt, which is not a picture, Previous selects c.jpg.
        b->Toolbars().btnPrevious->trigger();
        QCOMPARE(Selected(*b), QStringList{"c.jpg"});
    }

    void viewsAndSelectAll()
    {
        auto b = Open(root);
        QCOMPARE(b->List()->ViewStyle(), vsThumbnail);
        // The report view is saved in the browser preferences and gives the views button the
        // tooltip Details.
        b->Actions().popViews_Views.at(vsReport)->trigger();
        QCOMPARE(b->List()->ViewStyle(), vsReport);
        QCOMPARE(int(Preferences().Browser->ListviewView), int(vsReport));
        QCOMPARE(b->Toolbars().tbViews->toolTip(), QStringLiteral("Details"));
        emit b->Actions().mnuView_FileList->aboutToShow();
        QVERIFY(b->Actions().mnuView_FileList_Views.at(vsReport)->isChecked());
        // The button itself steps on: details, thumbnails, large icons.
        b->Toolbars().tbViews->trigger();
        QCOMPARE(b->List()->ViewStyle(), vsThumbnail);
        b->Toolbars().tbViews->trigger();
        QCOMPARE(b->List()->ViewStyle(), vsIcon);
        QCOMPARE(b->Toolbars().tbViews->toolTip(), QStringLiteral("Large Icons"));

        b->Actions().mnuView_SelectAll->trigger();
        // Select All counts all five items, including the folder Sub.
        QCOMPARE(b->List()->SelectedCount(), 5);
        b->Actions().mnuView_DeselectAll->trigger();
        QCOMPARE(b->List()->SelectedCount(), 0);
        b->Actions().popBrowser_SelectAll->trigger();
        QCOMPARE(b->List()->SelectedCount(), 5);
    }

    void treeExpandAndCollapseCommands()
    {
        QDir().mkpath(root + "/Sub/Deeper");
        auto b = Open(root);
        TQvTreeNode *pictures = b->Tree()->Selected();
        b->Tree()->SetSelected(TreeChild(pictures, "Sub"));
        TQvTreeNode *sub = b->Tree()->Selected();
        QVERIFY(!sub->isExpanded());
        b->Actions().mnuFolder_Expand->trigger();
        QVERIFY(sub->isExpanded());
        QVERIFY(TreeChild(sub, "Deeper"));
        b->Tree()->SetSelected(pictures);
        // Collapsing Pictures also leaves Sub collapsed; Collapse All keeps the first top-level
        // node open.
        b->Actions().popDirectory_Collapse->trigger();
        QVERIFY(!pictures->isExpanded());
        QVERIFY(!sub->isExpanded());
        b->Actions().mnuFolder_CollapseAll->trigger();
        QVERIFY(b->Tree()->topLevelItem(0)->isExpanded());
        // The folder menu: no stealth drive, so no properties.
        b->Navigation()->FolderMenuOpening();
        QVERIFY(!b->Actions().mnuFolder_Properties->isEnabled());
    }

    void anUnreadableFolderShowsAnEmptyListAndWhy()
    {
        // Clearing the permissions does not stop the superuser from reading, so the listing would
        // not fail.
        if (geteuid() == 0)
            QSKIP("the superuser reads every folder");
        QDir().mkpath(root + "/Locked");
        WriteJpeg(root + "/Locked/x.jpg", 8, 8, Qt::gray);
        auto b = Open(root);
        // Permissions are cleared after Open, so the tree already shows Locked, but listing it
        // then fails.
        QFile::setPermissions(root + "/Locked", QFileDevice::Permissions());
        b->Tree()->SetSelected(TreeChild(b->Tree()->Selected(), "Locked"));
        // A fourth status panel appears and the list stays empty.
        QTRY_COMPARE(b->StatusPanelCount(), 4);
        QCOMPARE(b->List()->Count(), 0);
        QFile::setPermissions(root + "/Locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void aStartFolderInHomeOpensUnderHome()
    {
        const QString pictures = home->Home() + "/Pictures";
        QDir().mkpath(pictures + "/Trips");
        auto b = Open(pictures + "/Trips");
        TDirTreeView *tree = b->Tree();
        QCOMPARE(tree->RootNode(0)->Text(), QString("Home"));
        QCOMPARE(tree->RootNode(1)->Text(), QString("File System"));
        TQvTreeNode *trips = tree->Selected();
        QVERIFY(trips);
        QCOMPARE(trips->Item()->GetPath(), pictures + "/Trips");
        // Trips sits under Pictures, which sits directly under the Home root; Pictures is expanded
        // and the File System root is not.
        QCOMPARE(trips->ParentNode()->ParentNode(), tree->HomeNode());
        QVERIFY(trips->ParentNode()->isExpanded());
        QVERIFY(!tree->RootNode(1)->isExpanded());
        // The folder below Home can be deleted from the tree, Home itself not.
        b->Navigation()->FolderMenuOpening();
        QVERIFY(b->Actions().mnuFolder_Delete->isEnabled());
        tree->SetSelected(tree->HomeNode());
        b->Navigation()->FolderMenuOpening();
        QVERIFY(!b->Actions().mnuFolder_Delete->isEnabled());
        b->Navigation()->DirectoryPopupOpening();
        QVERIFY(!b->Actions().popDirectory_DeleteFolder->isEnabled());
        tree->SetSelected(trips);

        // Backspace climbs to Home, then out of it under File System.
        QAbstractItemView *view = b->List()->ActiveView();
        // Two Backspaces: Trips to Pictures, then Pictures to Home.
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClick(view, Qt::Key_Backspace);
        QCOMPARE(tree->Selected(), tree->HomeNode());
        // The third Backspace leaves Home for the folder at home->Path(), which is found under the
        // File System root and expanded there; the list follows later, hence QTRY.
        QTest::keyClick(view, Qt::Key_Backspace);
        TQvTreeNode *up = tree->Selected();
        QCOMPARE(up->Item()->GetPath(), home->Path());
        QCOMPARE(tree->TopNodeFor(up->Item()), tree->RootNode(1));
        QVERIFY(tree->RootNode(1)->isExpanded());
        QTRY_VERIFY(b->List()->Folder() && b->List()->Folder()->GetPath() == home->Path());
    }

    void hiddenFilesFollowTheViewMenu()
    {
        WriteJpeg(root + "/.hidden.jpg", 8, 8, Qt::gray);
        QDir().mkpath(root + "/.dotdir");
        // Where a dot sorts depends on the locale: the names, in any order.
        auto names = [](TfrmBrowser &b) {
            QStringList n = Names(b);
            n.sort();
            return n;
        };
        const QStringList shown{".dotdir", ".hidden.jpg", "Sub", "a.jpg", "b.jpg", "c.jpg", "notes.txt"};
        const QStringList plain{"Sub", "a.jpg", "b.jpg", "c.jpg", "notes.txt"};
        {
            auto b = Open(root, false, TShow::Active);
            QAction *act = b->Actions().Action("mnuMain_View_ShowHidden");
            QVERIFY(act);
            QCOMPARE(act->text(), QString("Show &Hidden Files"));
            // Checkable and unchecked by default, with Alt+. as its shortcut.
            QCOMPARE(act->shortcut(), QKeySequence("Alt+."));
            QVERIFY(act->isCheckable());
            QVERIFY(!act->isChecked());
            QCOMPARE(names(*b), plain);
            TQvTreeNode *folder = b->Tree()->Selected();
            QVERIFY(!TreeChild(folder, ".dotdir"));
            QVERIFY(TreeChild(folder, "Sub"));

            // Alt+. from the list shows them in the list and the tree at once.
            QVERIFY(b->isActiveWindow());
            b->List()->ActiveView()->setFocus();
            // The key is clicked on the focused list view of the active window.
            QTest::keyClick(b->List()->ActiveView(), Qt::Key_Period, Qt::AltModifier);
            QVERIFY(act->isChecked());
            QCOMPARE(names(*b), shown);
            QVERIFY(TreeChild(folder, ".dotdir"));
            QVERIFY(ReadSettingBool("Browser\\", "Show Hidden Files", false));
        }
        {
            // The next window starts with them shown.
            auto b = Open(root);
            QAction *act = b->Actions().Action("mnuMain_View_ShowHidden");
            QVERIFY(act->isChecked());
            QCOMPARE(names(*b), shown);
            QVERIFY(TreeChild(b->Tree()->Selected(), ".dotdir"));
            // Unchecking hides the items in both the list and the tree and stores false; the
            // default of true given to ReadSettingBool makes a missing key fail the check.
            act->trigger();
            QVERIFY(!act->isChecked());
            QCOMPARE(names(*b), plain);
            QVERIFY(!TreeChild(b->Tree()->Selected(), ".dotdir"));
            QVERIFY(!ReadSettingBool("Browser\\", "Show Hidden Files", true));
        }
    }

    // The current folder removed on disk takes its tree node along: once the
    // change watcher has told, the browser no longer holds the node, and a
    // selection refresh runs without it.
    void theCurrentFolderRemovedOnDisk()
    {
        const QString gone = root + "/Gone";
        QVERIFY(QDir().mkpath(gone + "/Inner"));
        WriteJpeg(gone + "/g.jpg", 8, 8, Qt::yellow);
        auto b = Open(gone);
        // Gone becomes the current node, and the list holds Inner and g.jpg.
        QVERIFY(b->Context().State().CurrentNode);
        QCOMPARE(b->Context().State().CurrentNode->Item()->GetPath(), gone);
        QCOMPARE(b->List()->Count(), 2);
        TQvTreeNode *pictures = b->Context().State().CurrentNode->ParentNode();
        QVERIFY(pictures);
        // No other folder is listed while the test looks.
        b->Tree()->SetChangeDelay(600000);
        QVERIFY(QDir(gone).removeRecursively());
        // Waits for the change watcher to drop the node and for the list to lose its folder; after
        // that CurrentNode must be null.
        QTRY_VERIFY_WITH_TIMEOUT(!TreeChild(pictures, "Gone"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!b->List()->Folder(), 10000);
        QVERIFY(b->Context().State().CurrentNode == nullptr);
        // The refresh runs with no current node and no folder: the status reads No Items and
        // Delete is disabled.
        b->Navigation()->SelectionRefresh();
        QCOMPARE(b->StatusPanelText(0), QStringLiteral("No Items"));
        QVERIFY(!b->Toolbars().btnDelete->isEnabled());
    }
};

GLIMORA_QTEST_MAIN(TestBrowserList)
#include "tst_BrowserList.moc"
