/*
 * Exercises TBrowserDragDrop in a real browser window by sending hand-built drag-enter, drag-move
 * and drop events to the list and tree viewports. Drags started by the mouse never run a real
 * QDrag loop. The static SetDragRunner installs a lambda that receives the QDrag, may deliver
 * drops itself through DropAt, and returns the resulting action; cleanup clears it. init turns off
 * file-operation confirmations and installs a scripted file-operation UI. It then builds Pictures,
 * holding Dest/Inner, Other and two pictures, and a sibling Elsewhere folder with two more.
 * Results are checked on disk, in the status message, in the tree and in the drag-drop object's
 * public fields and timers.
 */
#include "filesys/FileOpUI.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/Browser.h"
#include "browser/BrowserDragDrop.h"
#include "browser/BrowserFileCommands.h"
#include "browser/BrowserNavigation.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "platform/NativeNames.h"
#include "stealth/CFileSystem.h"
#include "stealth/DriveLifeCycle.h"
#include "tests/support/BrowserTestSupport.h"
#include "viewing/SlideShow.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ScriptedFileOpUI.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace BrowserTest;

// Drag and drop in the browser with constructed drag events: items of the
// list onto folders of the list and the tree, folders of the tree onto other
// nodes, the right-button menu, files from other programs, the files offered
// to other programs, and the tree's auto-expand.
class TestBrowserDragDrop : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    // Points into services and is valid only until cleanup resets it.
    TTestHome *home = nullptr;
    // Message boxes recorded by services, owned there like home.
    TRecordingMessageProvider *boxes = nullptr;
    // Scripted answers for file-operation dialogs, reset in cleanup before services.
    std::unique_ptr<TScriptedFileOpUI> fileOpUI;
    QString root;
    // A folder inside root with a subfolder Inner, so folder drags carry a tree.
    QString dest;
    // A sibling of root, standing in for files owned by another program.
    QString outside;

    // Room for the list and the tree side by side, raised for the mouse.
    static std::unique_ptr<TfrmBrowser> Open(const QString &folder)
    {
        // A 900x600 window, raised so the list and tree sit side by side and mouse events reach
        // them.
        return BrowserTest::Open(folder, false, TShow::Raised, QSize(900, 600));
    }
    static TBrowserDragDrop *Drag(TfrmBrowser &b) { return b.DragDrop(); }
    // Empty when the list has no folder.
    static QString Folder(TfrmBrowser &b) { return b.List()->Folder() ? b.List()->Folder()->GetPath() : QString(); }
    // The tree node of the folder, expanding down to it.
    static TQvTreeNode *Node(TfrmBrowser &b, const QString &path)
    {
        // Climbs from the selected node to the nearest node that is the path or an ancestor of it,
        // then walks down one name at a time, loading and expanding each node. Null when the climb
        // runs out or a child is missing.
        TQvTreeNode *node = b.Tree()->Selected();
        // Adding "/" keeps a sibling like Pictures2 from counting as an ancestor of Pictures/Dest.
        while (node && node->Item()->GetPath() != path && !path.startsWith(node->Item()->GetPath() + "/"))
            node = node->ParentNode();
        while (node && node->Item()->GetPath() != path) {
            b.Tree()->LoadChildren(node);
            b.Tree()->expandItem(node);
            // rest is the path below the node, and its first section names the next child.
            // Example: node .../Pictures and path .../Pictures/Dest/Inner give rest Dest/Inner and
            // the child Dest; the next step gives Inner.
            const QString rest = path.mid(node->Item()->GetPath().size() + 1);
            node = TreeChild(node, rest.section('/', 0, 0));
        }
        return node;
    }
    static QPoint ListPoint(TfrmBrowser &b, const QString &name)
    {
        // Scrolled into view first, so the centre of the item rectangle lies inside the viewport.
        const int i = IndexOf(b, name);
        b.List()->ScrollIntoView(i);
        return b.List()->ItemRect(i).center();
    }
    static QPoint TreePoint(TfrmBrowser &b, TQvTreeNode *node)
    {
        // Likewise for the tree: the node is scrolled to before its rectangle is read.
        b.Tree()->scrollToItem(node);
        return b.Tree()->visualItemRect(node).center();
    }

    // Delivers enter, move and drop at the point; whether the move was accepted.
    static bool DropAt(QWidget *viewport, const QPoint &pos, const QMimeData *data, Qt::KeyboardModifiers mods,
                       Qt::DropAction *action = nullptr)
    {
        // Both actions are offered, so the modifiers and the target decide which happens.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(pos, offered, data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(pos, offered, data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(viewport, &move);
        // A refused move ends the attempt without a drop, and false is returned.
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(pos), offered, data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(viewport, &drop);
        // The action is written only when a drop was actually sent.
        if (action)
            *action = drop.dropAction();
        return drop.isAccepted();
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        home = &services->home;
        boxes = services->boxes.get();
        // Confirmations off, so moves, copies, renames and deletes run without a question.
        for (int o : {gpConfirmFileMove, gpConfirmFileCopy, gpConfirmFileRename, gpConfirmFileDeletions})
            Preferences().General->SetOption(o, false);
        fileOpUI = std::make_unique<TScriptedFileOpUI>();

        root = home->Path() + "/Pictures";
        dest = root + "/Dest";
        outside = home->Path() + "/Elsewhere";
        // mkpath also creates Dest on the way to Inner.
        QDir().mkpath(dest + "/Inner");
        QDir().mkpath(root + "/Other");
        QDir().mkpath(outside);
        WriteJpeg(root + "/a.jpg", 24, 16, Qt::red);
        WriteJpeg(root + "/b.jpg", 24, 16, Qt::green);
        WriteJpeg(outside + "/x.jpg", 24, 16, Qt::yellow);
        WriteJpeg(outside + "/y.jpg", 24, 16, Qt::cyan);
    }

    void cleanup()
    {
        // The runner is static, so it is cleared before the next test.
        TBrowserDragDrop::SetDragRunner(nullptr);
        fileOpUI.reset();
        services.reset();
    }

    // The mouse starts a list drag after 10 pixels with the selection; a drop
    // on a folder of the list moves (Ctrl copies), with the folder messages.
    void listItemsDroppedOnAListFolder()
    {
        auto b = Open(root);
        TBrowserDragDrop *dd = Drag(*b);
        QVERIFY(dd);
        Select(*b, {"a.jpg", "b.jpg"});
        QWidget *viewport = b->List()->ActiveView()->viewport();
        // Both points are taken before the press, since the runner drops at folder while the list
        // still shows Dest.
        const QPoint from = ListPoint(*b, "a.jpg");
        const QPoint folder = ListPoint(*b, "Dest");
        int runs = 0;
        bool accepted = false;
        TBrowserDragDrop::SetDragRunner([&](QDrag &drag, Qt::DropActions) {
            ++runs;
            accepted = DropAt(viewport, folder, drag.mimeData(), Qt::NoModifier);
            // The returned action is what the drag reports as finished.
            return Qt::MoveAction;
        });
        // A 4-pixel move stays below the drag distance, so the runner has not run; the 14-pixel
        // move starts the drag.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport, from + QPoint(4, 0));
        QCOMPARE(runs, 0);
        QTest::mouseMove(viewport, from + QPoint(14, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(14, 0));
        QCOMPARE(runs, 1);
        QVERIFY(accepted);
        // File operations may finish after the drop returns, hence QTRY.
        QTRY_VERIFY(QFile::exists(dest + "/a.jpg"));
        QVERIFY(QFile::exists(dest + "/b.jpg"));
        QVERIFY(!QFile::exists(root + "/a.jpg"));
        QCOMPARE(b->StatusMessage(), QStringLiteral("2 folders sucessfully moved"));
        // The list drops the moved items once it refreshes.
        QTRY_COMPARE(IndexOf(*b, "a.jpg"), -1);

        // Back with Ctrl held from the destination: a copy.
        b->Navigation()->GoToFolder(dest);
        QTRY_COMPARE(Folder(*b), dest);
        QDir().mkpath(dest + "/Copies");
        QTRY_VERIFY(IndexOf(*b, "Copies") >= 0);
        Select(*b, {"a.jpg"});
        // Builds the window's own drag data for the selection without a mouse drag. The argument
        // is true only in the right-button test.
        std::unique_ptr<QMimeData> data(dd->ListDragData(false));
        QVERIFY(data);
        Qt::DropAction action = Qt::IgnoreAction;
        QVERIFY(DropAt(b->List()->ActiveView()->viewport(), ListPoint(*b, "Copies"), data.get(),
                       Qt::ControlModifier, &action));
        // Ctrl turns the drop into a copy, and the drop reports CopyAction.
        QCOMPARE(action, Qt::CopyAction);
        QTRY_VERIFY(QFile::exists(dest + "/Copies/a.jpg"));
        QVERIFY(QFile::exists(dest + "/a.jpg"));
        QCOMPARE(b->StatusMessage(), QStringLiteral("One folder sucessfully copied"));
        // Undo removes the copy.
        b->Toolbars().btnUndo->trigger();
        QVERIFY(!QFile::exists(dest + "/Copies/a.jpg"));
    }

    // Over the list only a folder that is not itself dragged takes a drop.
    void listRefusesFilesAndTheDraggedFolder()
    {
        auto b = Open(root);
        TBrowserDragDrop *dd = Drag(*b);
        // Dest is itself part of the drag, so Dest refuses, and b.jpg refuses as a file. Other
        // accepts, and Ctrl copies both the picture and the whole Dest tree.
        Select(*b, {"a.jpg", "Dest"});
        std::unique_ptr<QMimeData> data(dd->ListDragData(false));
        QVERIFY(data);
        QWidget *viewport = b->List()->ActiveView()->viewport();
        QVERIFY(!DropAt(viewport, ListPoint(*b, "b.jpg"), data.get(), Qt::NoModifier));
        QVERIFY(!DropAt(viewport, ListPoint(*b, "Dest"), data.get(), Qt::NoModifier));
        QVERIFY(DropAt(viewport, ListPoint(*b, "Other"), data.get(), Qt::ControlModifier));
        // Dest arrives together with its Inner subfolder.
        QTRY_VERIFY(QFileInfo(root + "/Other/Dest/Inner").isDir());
        QVERIFY(QFile::exists(root + "/Other/a.jpg"));
    }

    // List items dropped on the tree: Move To or, with Ctrl, Copy To of the
    // node's folder; the current folder's node refuses.
    void listItemsDroppedOnTheTree()
    {
        auto b = Open(root);
        TBrowserDragDrop *dd = Drag(*b);
        Select(*b, {"b.jpg"});
        std::unique_ptr<QMimeData> data(dd->ListDragData(false));
        QWidget *viewport = b->Tree()->viewport();
        // The node of the folder being shown refuses the drop.
        QVERIFY(!DropAt(viewport, TreePoint(*b, Node(*b, root)), data.get(), Qt::NoModifier));
        QVERIFY(DropAt(viewport, TreePoint(*b, Node(*b, dest)), data.get(), Qt::ControlModifier));
        QTRY_VERIFY(QFile::exists(dest + "/b.jpg"));
        QVERIFY(QFile::exists(root + "/b.jpg"));
        QCOMPARE(b->StatusMessage(), QStringLiteral("One item sucessfully copied"));
        // Without a modifier the drop onto a node moves.
        QVERIFY(DropAt(viewport, TreePoint(*b, Node(*b, root + "/Other")), data.get(), Qt::NoModifier));
        QTRY_VERIFY(QFile::exists(root + "/Other/b.jpg"));
        QVERIFY(!QFile::exists(root + "/b.jpg"));
        QCOMPARE(b->StatusMessage(), QStringLiteral("One item sucessfully moved"));
    }

    // A right-button drag asks; the menu's Copy copies to the node's folder.
    void rightButtonDropAsksCopyOrMove()
    {
        auto b = Open(root);
        TBrowserDragDrop *dd = Drag(*b);
        Select(*b, {"a.jpg"});
        // Right-button data: the drop opens a menu instead of acting at once.
        std::unique_ptr<QMimeData> data(dd->ListDragData(true));
        QVERIFY(DropAt(b->Tree()->viewport(), TreePoint(*b, Node(*b, dest)), data.get(), Qt::NoModifier));
        // The target folder is kept in DropFolder for the menu action that follows.
        QCOMPARE(dd->DropFolder, dest);
        QTRY_VERIFY(b->Actions().popFileOp->isVisible());
        // The menu is hidden and its action triggered directly, standing in for a user's choice.
        b->Actions().popFileOp->hide();
        b->Actions().Action("popFileOp_Copy")->trigger();
        QVERIFY(QFile::exists(dest + "/a.jpg"));
        QVERIFY(QFile::exists(root + "/a.jpg"));
        // ListTag is back to 0 once the menu action has run.
        QCOMPARE(dd->ListTag, 0);

        // On a folder of the list, the list's menu; Move moves.
        QVERIFY(DropAt(b->List()->ActiveView()->viewport(), ListPoint(*b, "Other"), data.get(), Qt::NoModifier));
        QTRY_VERIFY(b->Actions().popListViewDrop->isVisible());
        b->Actions().popListViewDrop->hide();
        b->Actions().Action("popListViewDrop_Move")->trigger();
        QVERIFY(QFile::exists(root + "/Other/a.jpg"));
        QVERIFY(!QFile::exists(root + "/a.jpg"));
    }

    // A tree folder moves onto another node; never onto itself, its parent
    // or one of its subfolders.
    void treeFolderDragged()
    {
        auto b = Open(root);
        TBrowserDragDrop *dd = Drag(*b);
        TQvTreeNode *destNode = Node(*b, dest);
        // Selecting Dest makes it the current folder, so the press below starts a tree drag of
        // Dest.
        b->Tree()->SetSelected(destNode);
        QTRY_COMPARE(Folder(*b), dest);
        QWidget *viewport = b->Tree()->viewport();
        int runs = 0;
        bool refusedSelf = false, refusedParent = false, refusedChild = false, accepted = false;
        // All four drops run inside the runner, while the drag of Dest is in progress. Afterwards
        // TreeDragPath is empty.
        TBrowserDragDrop::SetDragRunner([&](QDrag &drag, Qt::DropActions) {
            ++runs;
            const QMimeData *data = drag.mimeData();
            refusedSelf = !DropAt(viewport, TreePoint(*b, Node(*b, dest)), data, Qt::NoModifier);
            refusedParent = !DropAt(viewport, TreePoint(*b, Node(*b, root)), data, Qt::NoModifier);
            refusedChild = !DropAt(viewport, TreePoint(*b, Node(*b, dest + "/Inner")), data, Qt::NoModifier);
            accepted = DropAt(viewport, TreePoint(*b, Node(*b, root + "/Other")), data, Qt::NoModifier);
            return Qt::MoveAction;
        });
        const QPoint from = TreePoint(*b, Node(*b, dest));
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        // 30 pixels is enough to start the tree drag.
        QTest::mouseMove(viewport, from + QPoint(30, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 0));
        QCOMPARE(runs, 1);
        QVERIFY(refusedSelf);
        QVERIFY(refusedParent);
        QVERIFY(refusedChild);
        QVERIFY(accepted);
        QTRY_VERIFY(QFileInfo(root + "/Other/Dest/Inner").isDir());
        QVERIFY(!QFileInfo(dest).exists());
        QCOMPARE(b->StatusMessage(), QStringLiteral("One folder sucessfully moved"));
        QVERIFY(dd->TreeDragPath.isEmpty());
        // The tree follows the move.
        QTRY_VERIFY(TreeChild(Node(*b, root + "/Other"), "Dest"));
        // The tree follows the move after the fact, hence QTRY on both nodes.
        QTRY_VERIFY(!TreeChild(Node(*b, root), "Dest"));
    }

    // Files from another program: onto a node they are copied (Shift moves);
    // onto the list itself the browser goes to the first file and selects it.
    void filesFromAnotherProgram()
    {
        WriteFile(outside + "/notes.txt", "notes");
        auto b = Open(root);
        QMimeData data;
        // The https URL is ignored; only the local x.jpg is copied, giving "One item".
        data.setUrls({QUrl::fromLocalFile(outside + "/x.jpg"), QUrl("https://example.com/z.jpg")});
        Qt::DropAction action = Qt::IgnoreAction;
        // Files from outside dropped on a node with no modifier are copied, where list items would
        // be moved.
        QVERIFY(DropAt(b->Tree()->viewport(), TreePoint(*b, Node(*b, dest)), &data, Qt::NoModifier, &action));
        QCOMPARE(action, Qt::CopyAction);
        QTRY_VERIFY(QFile::exists(dest + "/x.jpg"));
        QVERIFY(QFile::exists(outside + "/x.jpg"));
        QCOMPARE(b->StatusMessage(), QStringLiteral("One item sucessfully copied"));

        QMimeData moved;
        moved.setUrls({QUrl::fromLocalFile(outside + "/y.jpg")});
        // Shift on a list folder moves the outside file.
        QVERIFY(DropAt(b->List()->ActiveView()->viewport(), ListPoint(*b, "Other"), &moved, Qt::ShiftModifier,
                       &action));
        QCOMPARE(action, Qt::MoveAction);
        QTRY_VERIFY(QFile::exists(root + "/Other/y.jpg"));
        QVERIFY(!QFile::exists(outside + "/y.jpg"));

        // Onto the list's empty part: to the file.
        QWidget *viewport = b->List()->ActiveView()->viewport();
        // A point 5 pixels inside the bottom-right corner, checked to hold no item.
        const QPoint empty(viewport->width() - 5, viewport->height() - 5);
        QCOMPARE(b->List()->ItemAt(empty), -1);
        // On the empty list area the browser goes to the folder of the first file and selects it.
        QVERIFY(DropAt(viewport, empty, &data, Qt::NoModifier));
        QTRY_COMPARE(Folder(*b), outside);
        QTRY_COMPARE(b->List()->SelectedCount(), 1);
        QCOMPARE(b->List()->Selected()->GetFileName(), QStringLiteral("x.jpg"));
        // A picture also opens in the paused show, stepping through its folder.
        TfrmSlideShow *show = TfrmSlideShow::Instance();
        QVERIFY(show);
        QCOMPARE(show->List().PlayList(), QStringList{outside + "/x.jpg"});
        // Loading the picture can take time, so the wait is 10000.
        QTRY_VERIFY_WITH_TIMEOUT(show->ShownPath() == outside + "/x.jpg", 10000);
        QVERIFY(show->IsPaused());
        delete show;
        // A first file that is no picture is only gone to.
        QMimeData text;
        text.setUrls({QUrl::fromLocalFile(outside + "/notes.txt"), QUrl::fromLocalFile(outside + "/x.jpg")});
        QVERIFY(DropAt(viewport, empty, &text, Qt::NoModifier));
        QTRY_VERIFY(b->List()->Selected() && b->List()->Selected()->GetFileName() == QStringLiteral("notes.txt"));
        QVERIFY(!TfrmSlideShow::Instance());
    }

    // A dropped URL names the file by its percent-encoded bytes: a name that
    // is no UTF-8 is copied as that file, never as its neighbour; offered
    // files leave the same way.
    void namesThatAreNoUtf8AreDroppedAndOfferedByTheirBytes()
    {
        // Paths as the local 8-bit bytes the system calls below need.
        const QByteArray from = QFile::encodeName(outside);
        const QByteArray to = QFile::encodeName(dest);
        // open with O_EXCL creates each file by its exact bytes, outside Qt's name conversion.
        auto make = [](const QByteArray &path, const QByteArray &content) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, content.constData(), size_t(content.size())), content.size());
            ::close(fd);
        };
        // Two names that differ in a single byte outside ASCII. Their contents tell the files
        // apart.
        make(from + "/p\xe9.txt", "e9");
        make(from + "/p\xe8.txt", "e8");
        auto b = Open(root);
        QMimeData data;
        // fromEncoded keeps the percent-encoded byte exactly. "/" is left unescaped in the folder
        // part.
        data.setUrls({QUrl::fromEncoded("file://" + from.toPercentEncoding("/") + "/p%E9.txt")});
        Qt::DropAction action = Qt::IgnoreAction;
        QVERIFY(DropAt(b->Tree()->viewport(), TreePoint(*b, Node(*b, dest)), &data, Qt::NoModifier, &action));
        QCOMPARE(action, Qt::CopyAction);
        struct stat st;
        // The copy in Dest exists with the two-byte content. The neighbour's name never appears
        // there, and the source stays.
        QTRY_VERIFY(::stat(to + "/p\xe9.txt", &st) == 0);
        QCOMPARE(st.st_size, 2);
        QVERIFY(::stat(to + "/p\xe8.txt", &st) != 0);
        QVERIFY(::stat(from + "/p\xe9.txt", &st) == 0);

        b->Navigation()->GoToFolder(dest);
        QTRY_COMPARE(Folder(*b), dest);
        // NativeNames::Decode gives the name the list shows for those bytes.
        QTRY_VERIFY(IndexOf(*b, NativeNames::Decode("p\xe9.txt")) >= 0);
        Select(*b, {NativeNames::Decode("p\xe9.txt")});
        QList<QUrl> offered;
        TBrowserDragDrop::SetDragRunner([&](QDrag &drag, Qt::DropActions) {
            offered = drag.mimeData()->urls();
            return Qt::CopyAction;
        });
        QWidget *viewport = b->List()->ActiveView()->viewport();
        const QPoint at = ListPoint(*b, NativeNames::Decode("p\xe9.txt"));
        // Alt with the left button offers the file to other programs. Its URL must carry the same
        // bytes back out.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::AltModifier, at);
        QTest::mouseMove(viewport, at + QPoint(20, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::AltModifier, at + QPoint(20, 0));
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().toEncoded(), "file://" + to.toPercentEncoding("/") + "/p%E9.txt");

        // Qt's own clean-up cannot reach these names.
        b.reset();
        for (const QByteArray &left : {from + "/p\xe9.txt", from + "/p\xe8.txt", to + "/p\xe9.txt"})
            ::unlink(left.constData());
    }

    // Alt and the left button offer the selected files to other programs.
    void filesOfferedToOtherPrograms()
    {
        auto b = Open(root);
        TBrowserDragDrop *dd = Drag(*b);
        Select(*b, {"a.jpg", "b.jpg"});
        QList<QUrl> offered;
        Qt::DropActions actions;
        bool ownFormat = true;
        TBrowserDragDrop::SetDragRunner([&](QDrag &drag, Qt::DropActions a) {
            offered = drag.mimeData()->urls();
            actions = a;
            // kMimeType is the window's own format; files offered outward must not carry it.
            ownFormat = drag.mimeData()->hasFormat(TBrowserDragDrop::kMimeType);
            return Qt::CopyAction;
        });
        QWidget *viewport = b->List()->ActiveView()->viewport();
        const QPoint from = ListPoint(*b, "a.jpg");
        QTest::mousePress(viewport, Qt::LeftButton, Qt::AltModifier, from);
        QTest::mouseMove(viewport, from + QPoint(20, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::AltModifier, from + QPoint(20, 0));
        QCOMPARE(offered, (QList<QUrl>{QUrl::fromLocalFile(root + "/a.jpg"), QUrl::fromLocalFile(root + "/b.jpg")}));
        // Only a copy is offered outward.
        QCOMPARE(actions, Qt::DropActions(Qt::CopyAction));
        QVERIFY(!ownFormat);
        // Nothing was moved by offering.
        QVERIFY(QFile::exists(root + "/a.jpg"));
        // The window's own drag data never leaves as files.
        std::unique_ptr<QMimeData> own(dd->ListDragData(false));
        // The inside format carries no URLs, so another program cannot take files from it.
        QVERIFY(!own->hasUrls());
    }

    // Pictures pasted into a stealth drive are never offered to other
    // programs; inside the window they still drag.
    void nothingLeavesAStealthDrive()
    {
        auto b = Open(root);
        const QString container = home->Path() + "/Private.spf";
        // Creates and mounts a container drive with the given password and key-derivation
        // parameters. It is unmounted at the end.
        TIntf<TCFileSystem> drive = TCFileSystem::Create(container, QStringLiteral("pw"), true, TKdfParams{4, 1, 1});
        const QString driveRoot = drive->GetRoot()->GetPath();
        Select(*b, {"a.jpg"});
        // The list needs focus before the Copy button turns enabled.
        b->List()->ActiveView()->setFocus();
        QTRY_VERIFY(b->Toolbars().btnCopy->isEnabled());
        b->Toolbars().btnCopy->trigger();
        // Copy records the path in the shared state's clipboard list.
        QCOMPARE(b->Context().State().ClipboardPaths, QStringList{root + "/a.jpg"});
        b->Navigation()->GoToFolder(driveRoot);
        QTRY_COMPARE(Folder(*b), driveRoot);
        QWidget *view = b->List()->ActiveView();
        view->setFocus();
        // Ctrl+V in the focused list pastes into the drive's root.
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY2(IndexOf(*b, "a.jpg") >= 0, qPrintable(b->StatusMessage()));
        QCOMPARE(b->StatusMessage(), QStringLiteral("One item sucessfully copied"));
        Select(*b, {"a.jpg"});
        TBrowserDragDrop *dd = Drag(*b);
        // A stealth file yields no outside drag data, and StartOutsideDrag fails without calling
        // the runner.
        QVERIFY(!dd->OutsideDragData());
        int runs = 0;
        TBrowserDragDrop::SetDragRunner([&](QDrag &, Qt::DropActions) {
            ++runs;
            return Qt::CopyAction;
        });
        QVERIFY(!dd->StartOutsideDrag());
        QCOMPARE(runs, 0);
        // Inside the window the drag data is still built, without URLs.
        std::unique_ptr<QMimeData> own(dd->ListDragData(false));
        QVERIFY(own);
        QVERIFY(!own->hasUrls());
        b->Navigation()->GoToFolder(root);
        QTRY_COMPARE(Folder(*b), root);
        // Unmounted through the file system after leaving the drive, so the browser no longer
        // shows its folder.
        TFileSystem::Instance()->Unmount(drive.get());
    }

    // Held over a node with subfolders in the middle band, the node opens.
    void autoExpandWhileDragging()
    {
        auto b = Open(root);
        TBrowserDragDrop *dd = Drag(*b);
        TQvTreeNode *destNode = Node(*b, dest);
        b->Tree()->collapseItem(destNode);
        QVERIFY(!destNode->isExpanded());
        // The drag point is in tree coordinates, so the viewport point is mapped.
        const QPoint p = b->Tree()->viewport()->mapTo(b->Tree(), TreePoint(*b, destNode));
        dd->SetTreeDragPoint(p);
        // The timer slots are called directly. The scroll tick over a node's middle band starts
        // the expand timer, and the expand tick opens the node and stops itself.
        dd->tmrScrollTimer();
        QVERIFY(dd->tmrExpand->isActive());
        dd->tmrExpandTimer();
        QVERIFY(destNode->isExpanded());
        QVERIFY(!dd->tmrExpand->isActive());
        // At the top edge the tree scrolls instead, and nothing expands.
        dd->SetTreeDragPoint(QPoint(20, 2));
        dd->tmrScrollTimer();
        QVERIFY(!dd->tmrExpand->isActive());
    }
};

GLIMORA_QTEST_MAIN(TestBrowserDragDrop)
#include "tst_BrowserDragDrop.moc"
