/*
 * Drives the browser's favourite folders the way a user does: the toolbar buttons' menu and click
 * zones, drops on those buttons, the Copy To and Move To submenus, the tree's Add To Favorites,
 * and the Help menu's tip and about windows. init builds fresh services with two pictures in
 * Pictures, a Dest folder inside it, and an Other folder beside it, and turns off every copy,
 * move, rename and delete confirmation. Tests stand in for the user with dialog hooks, emitted
 * aboutToShow signals, and synthetic mouse and drag events. They check the files on disk, the
 * status text, the stored settings and the favourites file.
 */
#include "base/Messages.h"
#include "browser/Browser.h"
#include "browser/BrowserDragDrop.h"
#include "browser/FavoriteCommands.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FavoriteFolderDialog.h"
#include "dialogs/TipOfTheDayDialog.h"
#include "platform/SystemInfo.h"
#include "services/FavoriteDirectories.h"
#include "services/Preferences.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ScriptedFileOpUI.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <memory>

using namespace BrowserTest;

// The favourite folders as a person uses them in the browser: the buttons'
// menu and zones, the Copy To and Move To submenus, the tree's "Add To
// Favorites...", and the Help menu's tip and about windows.
class TestBrowserFavorites : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Collects every message box the browser shows. It points into services, so it dangles after
    // cleanup.
    TRecordingMessageProvider *boxes = nullptr;
    // Created after services and reset before them in cleanup.
    std::unique_ptr<TScriptedFileOpUI> fileOpUI;
    QString root;
    // Dest lies inside root, so it lists as the first entry "Dest" ahead of the pictures.
    QString dest;
    // Other lies outside root, so copies there never show up in the browsed folder.
    QString other;

    // Returns nullptr if the browser has no TFavoriteCommands child.
    static TFavoriteCommands *Commands(TfrmBrowser &b) { return b.findChild<TFavoriteCommands *>(); }
    // The index is zero-based, while the stored settings number buttons from 1: index 1 is
    // "btnFav2".
    static QToolButton *Widget(TfrmBrowser &b, int index) { return b.Toolbars().Button(b.Toolbars().btnFav.at(index)); }
    // Separators become "-" so that expected menu layouts can be written as plain string lists.
    static QStringList Captions(QMenu *menu)
    {
        QStringList captions;
        for (QAction *act : menu->actions())
            captions << (act->isSeparator() ? QStringLiteral("-") : act->text());
        return captions;
    }
    // Matches the exact text, accelerator ampersands included, and returns nullptr when no item
    // matches.
    static QAction *Item(QMenu *menu, const QString &caption)
    {
        for (QAction *act : menu->actions())
            if (act->text() == caption)
                return act;
        return nullptr;
    }
    static void WriteFavorites(const QByteArray &text)
    {
        // The fresh home may lack the favourites file's folder, so it is created first.
        QDir().mkpath(QFileInfo(FavoritesFilePath()).path());
        WriteFile(FavoritesFilePath(), text);
    }
    // Clicks at the vertical centre; the zone a click lands in is chosen by x alone.
    static void PressAt(QWidget *w, int x) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(x, w->height() / 2)); }
    // Binds button `index` through its menu to the favourite named `name`.
    static void AssignFromMenu(TfrmBrowser &b, int index, const QString &name)
    {
        // Makes this button the one the popup acts for. It must be set before the menu fills, or
        // the chosen item would bind another button.
        Commands(b)->SetMenuButton(b.Toolbars().btnFav.at(index));
        // Emitting aboutToShow fills the popup as opening it would, without running a modal menu.
        emit b.Actions().popFavorites->aboutToShow();
        QAction *item = Item(b.Actions().popFavorites, name);
        // A failure here returns only from this helper; the test body that called it still goes
        // on.
        QVERIFY2(item, qPrintable(name));
        item->trigger();
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        TGeneralPreferences &g = *Preferences().General;
        // With confirmations off, the file operations run without prompts that no hook answers.
        g.SetOption(gpUseRecycleBin, true);
        for (TGeneralOption o : {gpConfirmFileMove, gpConfirmFileCopy, gpConfirmFileRename, gpConfirmFileDeletions})
            g.SetOption(o, false);
        fileOpUI = std::make_unique<TScriptedFileOpUI>();
        root = services->home.Path() + "/Pictures";
        dest = root + "/Dest";
        other = services->home.Path() + "/Other";
        QDir().mkpath(dest);
        QDir().mkpath(other);
        WriteJpeg(root + "/a.jpg", 24, 16, Qt::red);
        WriteJpeg(root + "/b.jpg", 24, 16, Qt::green);
    }

    void cleanup()
    {
        // The tip window can outlive a test that opened it; deleting a null instance does nothing.
        delete TfrmTipOfTheDay::Instance();
        fileOpUI.reset();
        services.reset();
    }

    // The button's menu binds it; its copy zone copies the selection there,
    // Undo takes the copies back; the binding is stored for the next run.
    void assignedButtonCopiesAndUndoTakesItBack()
    {
        // Each favourite is a name, a tab and a path, ended by CRLF.
        WriteFavorites("Dest\t" + dest.toUtf8() + "\r\n");
        auto b = Open(root);
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "a.jpg", "b.jpg"}));
        AssignFromMenu(*b, 1, "Dest");
        QAction *button = b->Toolbars().btnFav.at(1);
        QCOMPARE(button->text(), QStringLiteral("Dest"));
        QCOMPARE(button->toolTip(), dest);
        // Stored as "Tag" below; a Tag of 1 is what a binding through the menu gives.
        QCOMPARE(button->data().toInt(), 1);
        QCOMPARE(ReadSettingString("General\\Favorites\\", "btnFav2 Hint", {}), dest);
        QCOMPARE(ReadSettingString("General\\Favorites\\", "btnFav2 Caption", {}), QStringLiteral("Dest"));
        QCOMPARE(ReadSettingInt("General\\Favorites\\", "btnFav2 Tag", 0), 1);

        Select(*b, {"a.jpg", "b.jpg"});
        // x = 10 falls in the copy zone, which runs from 5 to 20.
        PressAt(Widget(*b, 1), 10);
        QVERIFY(QFile::exists(dest + "/a.jpg"));
        QVERIFY(QFile::exists(dest + "/b.jpg"));
        QVERIFY(QFile::exists(root + "/a.jpg"));
        // The status text is compared letter for letter, its spelling included.
        QCOMPARE(b->StatusMessage(), QStringLiteral("2 items sucessfully copied"));
        QVERIFY(b->Toolbars().btnUndo->isEnabled());
        // Undo removes only the copies; the originals in root stay.
        b->Actions().mnuImage_Undo->trigger();
        QVERIFY(!QFile::exists(dest + "/a.jpg"));
        QVERIFY(!QFile::exists(dest + "/b.jpg"));
        QVERIFY(QFile::exists(root + "/b.jpg"));
    }

    // The zones of a bound button: copy, move, go to, and the gaps.
    void zonesOfABoundButton_data()
    {
        // x values: 5 and 20 are the copy zone's edges, 23 is the gap after it, 30 to 46 is the
        // move zone, and 80 is the go-to zone.
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("wentThere");
        QTest::newRow("copy") << 5 << true << false << false;
        QTest::newRow("copy edge") << 20 << true << false << false;
        QTest::newRow("gap") << 23 << false << false << false;
        QTest::newRow("move") << 30 << false << true << false;
        QTest::newRow("move edge") << 46 << false << true << false;
        QTest::newRow("go to") << 80 << false << false << true;
    }
    void zonesOfABoundButton()
    {
        QFETCH(int, x);
        QFETCH(bool, copied);
        QFETCH(bool, moved);
        QFETCH(bool, wentThere);
        auto b = Open(root);
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "a.jpg", "b.jpg"}));
        // Binds the button directly instead of going through its menu.
        b->Toolbars().BindFavorite(b->Toolbars().btnFav.at(0), "Other", other);
        Select(*b, {"a.jpg"});
        PressAt(Widget(*b, 0), x);
        // Copy and move both leave a.jpg in Other; only a move removes it from root.
        QCOMPARE(QFile::exists(other + "/a.jpg"), copied || moved);
        QCOMPARE(QFile::exists(root + "/a.jpg"), !moved);
        if (wentThere)
            QTRY_COMPARE(b->List()->Folder() ? b->List()->Folder()->GetPath() : QString(), other);
        else
            QCOMPARE(b->List()->Folder()->GetPath(), root);
        // No zone may raise a message box when the target folder exists.
        QCOMPARE(BoxTexts(*boxes), QStringList());
    }

    // A button stored by an earlier run is bound again at start, a stored
    // Tag of 0 included (it only has no glyph).
    void aStoredButtonIsBoundAtStart()
    {
        // The settings are written before Open, so the browser reads them while starting; button
        // index 2 is "btnFav3".
        WriteSettingString("General\\Favorites\\", "btnFav3 Hint", other);
        WriteSettingInt("General\\Favorites\\", "btnFav3 Tag", 0);
        WriteSettingString("General\\Favorites\\", "btnFav3 Caption", "Other");
        auto b = Open(root);
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "a.jpg", "b.jpg"}));
        QAction *button = b->Toolbars().btnFav.at(2);
        QCOMPARE(button->text(), QStringLiteral("Other"));
        QCOMPARE(button->toolTip(), other);
        Select(*b, {"a.jpg"});
        PressAt(Widget(*b, 2), 5);
        QVERIFY(QFile::exists(other + "/a.jpg"));
        // With one item the status uses "One item" rather than a count.
        QCOMPARE(b->StatusMessage(), QStringLiteral("One item sucessfully copied"));
    }

    // A favourite whose folder is gone is reported and nothing goes elsewhere.
    void aMissingFavoriteFolderIsReported_data()
    {
        // Uses the same x values as the zones test, one for each zone.
        QTest::addColumn<int>("x");
        QTest::newRow("copy") << 5;
        QTest::newRow("move") << 30;
        QTest::newRow("go to") << 80;
    }
    void aMissingFavoriteFolderIsReported()
    {
        QFETCH(int, x);
        const QString gone = services->home.Path() + "/Gone";
        auto b = Open(root);
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "a.jpg", "b.jpg"}));
        b->Toolbars().BindFavorite(b->Toolbars().btnFav.at(0), "Gone", gone);
        Select(*b, {"a.jpg"});
        PressAt(Widget(*b, 0), x);
        // The message quotes the missing path, and the folder is not created.
        QCOMPARE(BoxTexts(*boxes), QStringList{"The favorite directory '" + gone + "' does not exist."});
        QVERIFY(!QFileInfo::exists(gone));
        QVERIFY(QFile::exists(root + "/a.jpg"));
        // Nothing lands in Dest either, the folder stays root, and Undo stays disabled because no
        // operation ran.
        QCOMPARE(QDir(dest).entryList(QDir::Files), QStringList());
        QCOMPARE(b->List()->Folder()->GetPath(), root);
        QVERIFY(!b->Toolbars().btnUndo->isEnabled());
    }

    void withNothingSelectedTheZonesSaySo()
    {
        auto b = Open(root);
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "a.jpg", "b.jpg"}));
        b->Toolbars().BindFavorite(b->Toolbars().btnFav.at(0), "Other", other);
        b->List()->ClearSelection();
        PressAt(Widget(*b, 0), 5);
        // x = 5 is the copy zone, and x = 30 below is the move zone.
        QCOMPARE(b->StatusMessage(), QStringLiteral("Cannot copy: no files selected"));
        PressAt(Widget(*b, 0), 30);
        QCOMPARE(b->StatusMessage(), QStringLiteral("Cannot move: no files selected"));
        // With nothing selected, neither press may copy or move a file.
        QCOMPARE(QDir(other).entryList(QDir::Files), QStringList());
    }

    // An unbound button explains itself, except on its arrow.
    void anUnboundButtonShowsTheNote()
    {
        QStringList seen;
        // Records "objectName:title" for each dialog and accepts it, so a dialog that opens
        // unexpectedly shows up in the list.
        SetDialogHook([&seen](QDialog &d) {
            seen << d.objectName() + ":" + d.windowTitle();
            return int(QDialog::Accepted);
        });
        auto b = Open(root);
        QToolButton *w = Widget(*b, 4);
        PressAt(w, 60);
        QCOMPARE(seen, QStringList{"frmFavoritesNotBinded:Favorites Buttons"});
        // The arrow opens the menu, not the note.
        seen.clear();
        // Pressing the arrow opens popFavorites and blocks. The zero-delay timer closes the menu
        // once the menu's event loop runs, so the press returns.
        QTimer::singleShot(0, b->Actions().popFavorites, &QMenu::close);
        PressAt(w, w->width() - 4);
        QCOMPARE(seen, QStringList());
        // The arrow press makes this button the target for the menu's items.
        QCOMPARE(Commands(*b)->MenuButton(), b->Toolbars().btnFav.at(4));
    }

    void cursorsFollowTheZones_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("shape");
        // 24 is the gap after the copy zone, 49 lies between the move and go-to zones, and 135 is
        // past the go-to zone.
        QTest::newRow("copy") << 10 << int(Qt::DragCopyCursor);
        QTest::newRow("gap") << 24 << int(Qt::ArrowCursor);
        QTest::newRow("move") << 40 << int(Qt::DragMoveCursor);
        QTest::newRow("between") << 49 << int(Qt::ArrowCursor);
        QTest::newRow("go to") << 100 << int(Qt::PointingHandCursor);
        QTest::newRow("beyond") << 135 << int(Qt::ArrowCursor);
    }
    void cursorsFollowTheZones()
    {
        QFETCH(int, x);
        QFETCH(int, shape);
        auto b = Open(root);
        b->Toolbars().BindFavorite(b->Toolbars().btnFav.at(0), "Other", other);
        QToolButton *w = Widget(*b, 0);
        // Sends a move with no button held straight to the button, so the cursor updates without
        // real pointer motion.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 5), w->mapToGlobal(QPointF(x, 5)), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(w, &move);
        QCOMPARE(int(w->cursor().shape()), shape);
        // An unbound button keeps the ordinary cursor.
        QToolButton *unbound = Widget(*b, 1);
        QMouseEvent over(QEvent::MouseMove, QPointF(x, 5), unbound->mapToGlobal(QPointF(x, 5)), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(unbound, &over);
        // x and the event are the same as for the bound button, so only the binding makes the
        // difference.
        QCOMPARE(int(unbound->cursor().shape()), int(Qt::ArrowCursor));
    }

    // The list's selection dropped on a button: copy and move zones only,
    // never into the folder it comes from, never a folder of the tree.
    void dropsOnAButton_data()
    {
        // toCurrent binds the button to root, the folder the files come from; fromTree builds the
        // drag from the tree's Dest folder instead of the list.
        QTest::addColumn<bool>("toCurrent");
        QTest::addColumn<bool>("fromTree");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("moved");
        QTest::newRow("copy zone") << false << false << 10 << true << false;
        QTest::newRow("move zone") << false << false << 35 << true << true;
        QTest::newRow("gap") << false << false << 24 << false << false;
        QTest::newRow("go-to zone") << false << false << 80 << false << false;
        QTest::newRow("into the current folder") << true << false << 10 << false << false;
        QTest::newRow("a tree folder") << false << true << 10 << false << false;
    }
    void dropsOnAButton()
    {
        QFETCH(bool, toCurrent);
        QFETCH(bool, fromTree);
        QFETCH(int, x);
        QFETCH(bool, accepted);
        QFETCH(bool, moved);
        auto b = Open(root);
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "a.jpg", "b.jpg"}));
        b->Toolbars().BindFavorite(b->Toolbars().btnFav.at(0), "Target", toCurrent ? root : other);
        Select(*b, {"a.jpg"});
        // The drag data is built as the list or the tree would build it, and the unique_ptr owns
        // it.
        std::unique_ptr<QMimeData> data(fromTree ? b->DragDrop()->TreeDragData(dest) : b->DragDrop()->ListDragData(false));
        QVERIFY(data);
        QToolButton *w = Widget(*b, 0);
        const QPointF at(x, 5);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w, &enter);
        QDragMoveEvent over(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w, &over);
        // A drag move only counts as accepted when it is accepted with an action other than
        // IgnoreAction.
        QCOMPARE(over.isAccepted() && over.dropAction() != Qt::IgnoreAction, accepted);
        if (accepted)
            QCOMPARE(over.dropAction(), moved ? Qt::MoveAction : Qt::CopyAction);
        // The drop is sent in every row; in rows that must not accept it, nothing may change on
        // disk.
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w, &drop);
        QCOMPARE(QFile::exists(other + "/a.jpg"), accepted);
        QCOMPARE(QFile::exists(root + "/a.jpg"), !moved);
        // A tree folder dropped on the button is never copied into Other.
        QCOMPARE(QFileInfo::exists(other + "/Dest"), false);
    }

    // The favourites stand above the separator in file order; a line
    // without a tab adds nothing; opening again does not add them twice.
    void copyToAndMoveToListTheFavorites_data()
    {
        // With the option on, each item reads "Name  (path)", with two spaces before the bracket.
        QTest::addColumn<bool>("showDirectories");
        QTest::newRow("names") << false;
        QTest::newRow("names and folders") << true;
    }
    void copyToAndMoveToListTheFavorites()
    {
        QFETCH(bool, showDirectories);
        Preferences().General->SetOption(gpFavoritesShowDirectories, showDirectories);
        // The middle line has no tab, so it must not add an item.
        WriteFavorites("Photos\t" + other.toUtf8() + "\r\nbroken line\r\nDest\t" + dest.toUtf8() + "\r\n");
        auto b = Open(root);
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "a.jpg", "b.jpg"}));
        const QString photos = showDirectories ? "Photos  (" + other + ")" : QStringLiteral("Photos");
        const QString destItem = showDirectories ? "Dest  (" + dest + ")" : QStringLiteral("Dest");
        // The menu is filled twice to prove that a second opening does not add the favourites
        // again.
        for (int i = 0; i < 2; ++i)
            emit b->Actions().mnuImage->aboutToShow();
        // The image menu's item is "Select &Directory..." while the browser popup's is "&Select
        // Directory...", so each list is checked separately.
        QCOMPARE(Captions(b->Actions().mnuImage_CopyTo), (QStringList{photos, destItem, "-", "Select &Directory..."}));
        QCOMPARE(Captions(b->Actions().mnuImage_MoveTo), (QStringList{photos, destItem, "-", "Select &Directory..."}));
        emit b->Actions().popBrowser->aboutToShow();
        QCOMPARE(Captions(b->Actions().popBrowser_CopyTo), (QStringList{photos, destItem, "-", "&Select Directory..."}));
        QCOMPARE(Captions(b->Actions().popBrowser_MoveTo), (QStringList{photos, destItem, "-", "&Select Directory..."}));
        // The tooltip carries the favourite's path even when the caption shows only its name.
        QCOMPARE(Item(b->Actions().mnuImage_CopyTo, photos)->toolTip(), other);

        // The items run Copy To and Move To with their folder.
        Select(*b, {"a.jpg"});
        // This selection is copied, while b.jpg below is moved through the popup's own submenu.
        Item(b->Actions().mnuImage_CopyTo, photos)->trigger();
        QVERIFY(QFile::exists(other + "/a.jpg"));
        QVERIFY(QFile::exists(root + "/a.jpg"));
        Select(*b, {"b.jpg"});
        Item(b->Actions().popBrowser_MoveTo, photos)->trigger();
        QVERIFY(QFile::exists(other + "/b.jpg"));
        QVERIFY(!QFile::exists(root + "/b.jpg"));
        // A move reports "moved" in the same "One item" form as a copy.
        QCOMPARE(b->StatusMessage(), QStringLiteral("One item sucessfully moved"));
    }

    void withoutAFavoritesFileTheMenusStayAsTheyAre()
    {
        QFile::remove(FavoritesFilePath());
        auto b = Open(root);
        emit b->Actions().mnuImage->aboutToShow();
        // With no favourites file there are no favourite items and no separator, only the
        // directory item.
        QCOMPARE(Captions(b->Actions().mnuImage_CopyTo), QStringList{"Select &Directory..."});
    }

    // "Add To Favorites..." of the tree: the dialog starts at the current
    // folder; the favourite is appended, empty fields as "{NONE}".
    void addToFavoritesFromTheTree_data()
    {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("line");
        // An empty name is stored as "{NONE}"; %1 takes the folder path.
        QTest::newRow("named") << "Trip" << "Trip\t%1";
        QTest::newRow("nameless") << "" << "{NONE}\t%1";
    }
    void addToFavoritesFromTheTree()
    {
        QFETCH(QString, typedName);
        QFETCH(QString, line);
        // The existing lines, including the one with no tab, must stay exactly as written, and the
        // new favourite is appended after them.
        WriteFavorites("Old\t/old\r\nno tab\r\n");
        QString title, startDir;
        SetDialogHook([&](QDialog &d) {
            auto *f = qobject_cast<TfrmSelectFavoriteDirectory *>(&d);
            if (!f)
                return int(QDialog::Rejected);
            title = f->windowTitle();
            startDir = f->txtDirectory->text();
            f->txtName->setText(typedName);
            return int(QDialog::Accepted);
        });
        // Opening at Dest makes it the current folder, which the dialog should start from.
        auto b = Open(dest);
        QTRY_COMPARE(b->List()->Folder() ? b->List()->Folder()->GetPath() : QString(), dest);
        // The tree's menu is prepared as opening it would, before its item is triggered.
        emit b->Actions().popDirectory->aboutToShow();
        b->Actions().popDirectory_AddToFavorites->trigger();
        QCOMPARE(title, QStringLiteral("Add Directory to Favorites"));
        QCOMPARE(startDir, dest);
        // The expected file is the old text followed by the new line, with CRLF at its end.
        QCOMPARE(TTestHome::ReadFile(FavoritesFilePath()),
                 "Old\t/old\r\nno tab\r\n" + line.arg(dest).toUtf8() + "\r\n");
    }

    // "Select A Directory To Assign To This Button...": the button takes the
    // folder and the favourite joins the list.
    void selectADirectoryForAButton()
    {
        SetDialogHook([&](QDialog &d) {
            auto *f = qobject_cast<TfrmSelectFavoriteDirectory *>(&d);
            // Only the dialog with this title is answered; any other dialog is rejected, so an
            // unexpected one leaves nothing bound.
            if (!f || f->windowTitle() != QStringLiteral("Select Directory"))
                return int(QDialog::Rejected);
            f->SetDirectory(other);
            f->txtName->setText("Elsewhere");
            return int(QDialog::Accepted);
        });
        auto b = Open(root);
        // Index 7 is the eighth button, stored under "btnFav8".
        Commands(*b)->SetMenuButton(b->Toolbars().btnFav.at(7));
        // This action is looked up by its object name.
        b->Actions().Action("popFavorites_SelectDirectory")->trigger();
        QAction *button = b->Toolbars().btnFav.at(7);
        QCOMPARE(button->text(), QStringLiteral("Elsewhere"));
        QCOMPARE(button->toolTip(), other);
        QCOMPARE(button->data().toInt(), 1);
        // No favourites file existed before, so the new favourite is its only line.
        QCOMPARE(ReadFavoriteLines(), QStringList{"Elsewhere\t" + other});
        QCOMPARE(ReadSettingString("General\\Favorites\\", "btnFav8 Hint", {}), other);
    }

    // Help > Tip of the Day: the browser waits until the tip closes.
    void tipOfTheDayFromTheHelpMenu()
    {
        auto b = Open(root);
        b->Actions().mnuHelp_TipOfTheDay->trigger();
        TfrmTipOfTheDay *tip = TfrmTipOfTheDay::Instance();
        QVERIFY(tip);
        QVERIFY(tip->isVisible());
        // The browser stays disabled while the tip is open.
        QVERIFY(!b->isEnabled());
        // The tip shown is entry 1 of the browser's tips, and "Current Browser Tip" below stores
        // that same index.
        QCOMPARE(tip->lblTip->text(), TfrmTipOfTheDay::Tips(tcBrowser).at(1));
        tip->btnClose->click();
        QVERIFY(b->isEnabled());
        // The instance is cleared later than the close click, so the test polls for it.
        QTRY_VERIFY(TfrmTipOfTheDay::Instance() == nullptr);
        QCOMPARE(ReadSettingInt("General\\Tip Of The Day\\", "Current Browser Tip", -1), 1);
    }

    void aboutFromTheHelpMenu()
    {
        QStringList tabs;
        QString version;
        QString description;
        QString system;
        SetDialogHook([&](QDialog &d) {
            auto *about = qobject_cast<TfrmAbout *>(&d);
            if (!about)
                return int(QDialog::Rejected);
            // Collects each tab title in order; the whole list is compared below.
            for (int i = 0; i < about->pcAbout->count(); ++i)
                tabs << about->pcAbout->tabText(i);
            version = about->lblVersion->text();
            description = about->memDescription->toPlainText();
            system = about->Memo1->toPlainText();
            return int(QDialog::Accepted);
        });
        auto b = Open(root);
        b->Actions().mnuHelp_About->trigger();
        QCOMPARE(tabs, (QStringList{"About", "Description", "License Info", "System Info"}));
        QCOMPARE(version, QStringLiteral("Version 3.2"));
        QVERIFY(description.startsWith(QStringLiteral("Glimora is")));
        // The description must have its "[App Name]" placeholder replaced by the program's name.
        QVERIFY(!description.contains(QStringLiteral("[App Name]")));
        // The System Info tab shows SystemInfoLines joined by newlines.
        QCOMPARE(system, SystemInfoLines().join('\n'));
    }
};

GLIMORA_QTEST_MAIN(TestBrowserFavorites)
#include "tst_BrowserFavorites.moc"
