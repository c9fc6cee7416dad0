#include "filesys/FileOpUI.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/Browser.h"
#include "browser/BrowserFileCommands.h"
#include "browser/BrowserNavigation.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/RenameFileDialog.h"
#include "dialogs/SelectDirDialog.h"
#include "platform/NativeNames.h"
#include "platform/Trash.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ScriptedFileOpUI.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QToolBar>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace BrowserTest;

// The file commands as a person uses them in the browser: the keys, menus
// and buttons over a temporary folder of small pictures, with what the list,
// the tree, the status bar and the Undo button show after each step.
class TestBrowserFileOps : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    TTestHome *home = nullptr;
    TRecordingMessageProvider *boxes = nullptr;
    std::unique_ptr<TScriptedFileOpUI> fileOpUI;
    QString root;
    QString dest;

    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The keys go to the active window.
    static std::unique_ptr<TfrmBrowser> Open(const QString &folder)
    {
        return BrowserTest::Open(folder, false, TShow::Active);
    }
    static TBrowserFileCommands *Commands(TfrmBrowser &b) { return b.FileCommands(); }
    static QString Folder(TfrmBrowser &b) { return b.List()->Folder() ? b.List()->Folder()->GetPath() : QString(); }
    // The key commands act on the focused item.
    static void Select(TfrmBrowser &b, const QStringList &names) { BrowserTest::Select(b, names, true); }
    static void GoTo(TfrmBrowser &b, const QString &folder)
    {
        b.Navigation()->GoToFolder(folder);
        QTRY_COMPARE(Folder(b), folder);
    }
    static QWidget *ListView(TfrmBrowser &b)
    {
        QAbstractItemView *view = b.List()->ActiveView();
        view->setFocus();
        return view;
    }
    QStringList TrashNames() const
    {
        QStringList names = QDir(Trash::HomeTrashPath() + "/files").entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        home = &services->home;
        boxes = services->boxes.get();
        TGeneralPreferences &g = *Preferences().General;
        g.SetOption(gpUseRecycleBin, true);
        for (TGeneralOption o : {gpConfirmFileMove, gpConfirmFileCopy, gpConfirmFileRename, gpConfirmFileDeletions})
            g.SetOption(o, false);
        fileOpUI = std::make_unique<TScriptedFileOpUI>();

        root = home->Path() + "/Pictures";
        dest = root + "/Dest";
        QDir().mkpath(dest);
        WriteJpeg(root + "/a.jpg", 24, 16, Qt::red);
        WriteJpeg(root + "/b.jpg", 24, 16, Qt::green);
        WriteJpeg(root + "/c.jpg", 24, 16, Qt::blue);
        WriteFile(root + "/notes.txt", "notes");
    }

    void cleanup()
    {
        fileOpUI.reset();
        services.reset();
    }

    // Ctrl+C, another folder, Ctrl+V, Ctrl+Z: the copies come and go in the
    // list, the status bar counts them and the Undo button follows.
    void copyPasteAndUndoWithTheKeys()
    {
        auto b = Open(root);
        QVERIFY(!b->Toolbars().btnUndo->isEnabled());
        QCOMPARE(b->Toolbars().btnUndo->toolTip(), QStringLiteral("Undo"));
        QVERIFY(!b->Toolbars().btnPaste->isEnabled());
        Select(*b, {"a.jpg", "b.jpg"});
        QTest::keyClick(ListView(*b), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(b->Context().State().ClipboardPaths, (QStringList{root + "/a.jpg", root + "/b.jpg"}));
        QCOMPARE(b->Context().State().ClipboardMode, 2);
        QVERIFY(b->Toolbars().btnPaste->isEnabled());
        QVERIFY(!b->List()->IsCut(b->List()->Item(IndexOf(*b, "a.jpg"))));

        GoTo(*b, dest);
        QTest::keyClick(ListView(*b), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(QFile::exists(dest + "/a.jpg"));
        QCOMPARE(Read(dest + "/b.jpg"), Read(root + "/b.jpg"));
        QTRY_COMPARE(Names(*b), (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(b->StatusMessage(), QStringLiteral("2 items sucessfully copied"));
        QVERIFY(b->Context().State().FileOpInProgress == false);
        // A copy's clipboard stays.
        QVERIFY(b->Toolbars().btnPaste->isEnabled());
        QVERIFY(b->Toolbars().btnUndo->isEnabled());
        QVERIFY(b->Actions().mnuImage_Undo->isEnabled());
        QCOMPARE(b->Toolbars().btnUndo->toolTip(),
                 QStringLiteral("Last Action:\nCopy\n%1/a.jpg\n%1/b.jpg\nto\n%2/a.jpg\n%2/b.jpg\n").arg(root, dest));

        // Undo sends the copies to the trash; the originals stay.
        QTest::keyClick(ListView(*b), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!QFile::exists(dest + "/a.jpg"));
        QVERIFY(!QFile::exists(dest + "/b.jpg"));
        QVERIFY(QFile::exists(root + "/a.jpg"));
        QCOMPARE(TrashNames(), (QStringList{"a.jpg", "b.jpg"}));
        QTRY_COMPARE(Names(*b), QStringList());
        QVERIFY(b->Toolbars().btnEmptyTrashcan->isEnabled());
        // The record is now the delete; undoing it brings the copies back.
        QVERIFY(b->Toolbars().btnUndo->toolTip().startsWith(QStringLiteral("Last Action:\nDelete\n")));
        boxes->shown.clear();
        b->Toolbars().btnUndo->trigger();
        QCOMPARE(BoxTexts(*boxes), QStringList());
        QVERIFY(QFile::exists(dest + "/a.jpg"));
        QVERIFY(QFile::exists(dest + "/b.jpg"));
        QVERIFY(QFile::exists(root + "/a.jpg"));
        QCOMPARE(TrashNames(), QStringList());
        QTRY_COMPARE(Names(*b), (QStringList{"a.jpg", "b.jpg"}));
        QVERIFY(!b->Toolbars().btnUndo->isEnabled());
    }

    // Pasting where the items come from is refused; the clipboard stays.
    void pasteIntoTheSameFolderIsRefused()
    {
        auto b = Open(root);
        Select(*b, {"a.jpg"});
        b->Actions().popBrowser_Copy->trigger();
        b->Actions().mnuImage_Paste->trigger();
        QCOMPARE(BoxTexts(*boxes), QStringList{"Cannot paste here. The source and destination are the same."});
        QCOMPARE(QDir(root).entryList(QDir::Files).size(), 4);
        QVERIFY(b->Toolbars().btnPaste->isEnabled());
        QVERIFY(!b->Toolbars().btnUndo->isEnabled());
    }

    // Cut greys the items; the paste moves them, empties the clipboard and
    // Undo moves them back and forward again.
    void cutPasteMovesAndUndoGoesBothWays()
    {
        auto b = Open(root);
        Select(*b, {"a.jpg", "c.jpg"});
        QTest::keyClick(ListView(*b), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(b->Context().State().ClipboardMode, 1);
        QVERIFY(b->List()->IsCut(b->List()->Item(IndexOf(*b, "a.jpg"))));
        QVERIFY(!b->List()->IsCut(b->List()->Item(IndexOf(*b, "b.jpg"))));

        GoTo(*b, dest);
        b->Toolbars().btnPaste->trigger();
        QVERIFY(QFile::exists(dest + "/a.jpg"));
        QVERIFY(!QFile::exists(root + "/a.jpg"));
        QTRY_COMPARE(Names(*b), (QStringList{"a.jpg", "c.jpg"}));
        QCOMPARE(b->StatusMessage(), QStringLiteral("2 items sucessfully moved"));
        QVERIFY(b->Context().State().ClipboardPaths.isEmpty());
        QCOMPARE(b->Context().State().ClipboardMode, 0);
        QVERIFY(!b->Toolbars().btnPaste->isEnabled());

        b->Actions().mnuImage_Undo->trigger();
        QVERIFY(QFile::exists(root + "/a.jpg"));
        QVERIFY(QFile::exists(root + "/c.jpg"));
        QTRY_COMPARE(Names(*b), QStringList());
        QVERIFY(b->Toolbars().btnUndo->toolTip().startsWith(QStringLiteral("Last Action:\nMove\n%1/a.jpg").arg(dest)));
        b->Actions().mnuImage_Undo->trigger();
        QVERIFY(QFile::exists(dest + "/a.jpg"));
        QVERIFY(!QFile::exists(root + "/c.jpg"));
        QTRY_COMPARE(Names(*b), (QStringList{"a.jpg", "c.jpg"}));
    }

    // The Delete key sends the selection to the trash and Ctrl+Z brings it
    // back; deletes for good cannot be undone.
    // Two names that differ in a byte that is no UTF-8: copy, paste, delete
    // and undo act on the file chosen, never on its neighbour.
    void namesThatAreNoUtf8AreActedOnByTheirBytes()
    {
        const QByteArray dir = QFile::encodeName(root);
        auto make = [&](const QByteArray &name, const QByteArray &content) {
            const int fd = ::open(dir + '/' + name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, content.constData(), size_t(content.size())), content.size());
            ::close(fd);
        };
        auto bytes = [](const QByteArray &path) {
            QByteArray all;
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            char buf[256];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                all.append(buf, n);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0 ? all : QByteArray("<none>");
        };
        make("p\xe9.txt", "e9");
        make("p\xe8.txt", "e8");
        const QString e9 = NativeNames::Decode("p\xe9.txt"), e8 = NativeNames::Decode("p\xe8.txt");
        auto b = Open(root);
        QTRY_VERIFY(IndexOf(*b, e9) >= 0 && IndexOf(*b, e8) >= 0);

        Select(*b, {e9});
        QTest::keyClick(ListView(*b), Qt::Key_C, Qt::ControlModifier);
        GoTo(*b, dest);
        QTest::keyClick(ListView(*b), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(bytes(QFile::encodeName(dest) + "/p\xe9.txt"), QByteArray("e9"));
        QCOMPARE(bytes(QFile::encodeName(dest) + "/p\xe8.txt"), QByteArray("<none>"));
        QTRY_COMPARE(Names(*b), QStringList{e9});

        GoTo(*b, root);
        Select(*b, {e8});
        QTest::keyClick(ListView(*b), Qt::Key_Delete); // to the trash
        QCOMPARE(bytes(dir + "/p\xe8.txt"), QByteArray("<none>"));
        QCOMPARE(bytes(dir + "/p\xe9.txt"), QByteArray("e9"));
        QCOMPARE(bytes(QFile::encodeName(Trash::HomeTrashPath()) + "/files/p\xe8.txt"), QByteArray("e8"));
        QTest::keyClick(ListView(*b), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bytes(dir + "/p\xe8.txt"), QByteArray("e8"));

        Preferences().General->SetOption(gpUseRecycleBin, false);
        QTRY_VERIFY(IndexOf(*b, e9) >= 0);
        Select(*b, {e9});
        QTest::keyClick(ListView(*b), Qt::Key_Delete);
        QCOMPARE(bytes(dir + "/p\xe9.txt"), QByteArray("<none>"));
        QCOMPARE(bytes(dir + "/p\xe8.txt"), QByteArray("e8"));

        // Qt's own clean-up cannot reach these names.
        b.reset();
        for (const QByteArray &left : {dir + "/p\xe8.txt", QFile::encodeName(dest) + "/p\xe9.txt"})
            ::unlink(left.constData());
    }

    void deleteKeySendsToTheTrashAndCtrlZBringsItBack()
    {
        const QByteArray b0 = Read(root + "/b.jpg");
        auto b = Open(root);
        Select(*b, {"notes.txt", "b.jpg"});
        QTest::keyClick(ListView(*b), Qt::Key_Delete);
        QVERIFY(!QFile::exists(root + "/notes.txt"));
        QVERIFY(!QFile::exists(root + "/b.jpg"));
        QCOMPARE(TrashNames(), (QStringList{"b.jpg", "notes.txt"}));
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "a.jpg", "c.jpg"}));
        QCOMPARE(b->StatusMessage(), QStringLiteral("2 items sucessfully deleted"));
        QVERIFY(b->Toolbars().btnUndo->isEnabled());
        QVERIFY(b->Actions().mnuImage_Undo->isEnabled());
        QVERIFY(b->Toolbars().btnUndo->toolTip().startsWith(QStringLiteral("Last Action:\nDelete\n%1/").arg(root)));
        QVERIFY(b->Toolbars().btnEmptyTrashcan->isEnabled());
        // The panels follow once the selection refresh ran.
        QTRY_VERIFY(!b->Context().State().SelectionRefreshPosted);
        QVERIFY(b->StatusPanelText(0).startsWith(QStringLiteral("3 Items")));

        QTest::keyClick(ListView(*b), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Read(root + "/b.jpg"), b0);
        QCOMPARE(Read(root + "/notes.txt"), QByteArray("notes"));
        QCOMPARE(TrashNames(), QStringList());
        // The list shows them again (new items join at its end).
        const auto sortedNames = [&] {
            QStringList names = Names(*b);
            names.sort();
            return names;
        };
        QTRY_COMPARE(sortedNames(), (QStringList{"Dest", "a.jpg", "b.jpg", "c.jpg", "notes.txt"}));
        QVERIFY(!b->Toolbars().btnUndo->isEnabled());

        // Without the recycle bin the files are gone for good.
        Preferences().General->SetOption(gpUseRecycleBin, false);
        Select(*b, {"a.jpg"});
        QTest::keyClick(ListView(*b), Qt::Key_Delete);
        QVERIFY(!QFile::exists(root + "/a.jpg"));
        QCOMPARE(TrashNames(), QStringList());
        QCOMPARE(b->StatusMessage(), QStringLiteral("One item sucessfully deleted"));
        QVERIFY(!b->Toolbars().btnUndo->isEnabled());
    }

    // Emptying the trash asks first, naming the count, and removes only what
    // the browser put there: another program's file stays.
    void emptyRecycleBinLeavesOtherProgramsFiles()
    {
        const QString trash = Trash::HomeTrashPath();
        QVERIFY(QDir().mkpath(trash + "/files"));
        QVERIFY(QDir().mkpath(trash + "/info"));
        WriteFile(trash + "/files/report.odt", "theirs");
        WriteFile(trash + "/info/report.odt.trashinfo", "[Trash Info]\nPath=/home/ann/report.odt\n");
        Preferences().General->SetOption(gpConfirmEmptyRecycleBin, true);
        auto b = Open(root);
        Select(*b, {"a.jpg", "b.jpg"});
        QTest::keyClick(ListView(*b), Qt::Key_Delete);
        QCOMPARE(TrashNames(), (QStringList{"a.jpg", "b.jpg", "report.odt"}));

        boxes->shown.clear();
        boxes->answers = {mbNo};
        b->Toolbars().btnEmptyTrashcan->trigger();
        QCOMPARE(BoxTexts(*boxes), QStringList{"Delete these 2 items for good?"});
        QCOMPARE(boxes->shown.first().defaultButton, int(mbNo));
        QCOMPARE(TrashNames(), (QStringList{"a.jpg", "b.jpg", "report.odt"}));

        boxes->answers = {mbYes};
        b->Actions().mnuFile_EmptyRecycleBin->trigger();
        QCOMPARE(TrashNames(), QStringList{"report.odt"});
        QCOMPARE(Read(trash + "/files/report.odt"), QByteArray("theirs"));
        QVERIFY(QFile::exists(trash + "/info/report.odt.trashinfo"));
    }

    // At exit the question "Empty Recycle Bin?" has No as its default answer.
    void exitQuestionDefaultsToNo()
    {
        TGeneralPreferences &g = *Preferences().General;
        g.SetOption(gpConfirmExit, false);
        g.SetOption(gpEmptyRecycleBinOnExit, true);
        g.SetOption(gpConfirmEmptyRecycleBin, true);
        auto b = Open(root);
        Select(*b, {"c.jpg"});
        QTest::keyClick(ListView(*b), Qt::Key_Delete);
        QCOMPARE(TrashNames(), QStringList{"c.jpg"});

        boxes->shown.clear();
        QVERIFY(b->close());
        QCOMPARE(BoxTexts(*boxes), QStringList{"Empty Recycle Bin?"});
        QCOMPARE(boxes->shown.first().defaultButton, int(mbNo));
        // The default answer keeps the trash.
        QCOMPARE(TrashNames(), QStringList{"c.jpg"});
    }

    // F2, typing and Enter rename in place; a name without an extension
    // keeps the old one; Undo renames back; a name the check refuses does nothing.
    void renameInPlaceWithF2()
    {
        auto b = Open(root);
        Select(*b, {"b.jpg"});
        QTest::keyClick(ListView(*b), Qt::Key_F2);
        QTRY_VERIFY(b->List()->IsEditing());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "beach");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(QFile::exists(root + "/beach.jpg"));
        QVERIFY(!QFile::exists(root + "/b.jpg"));
        QTRY_VERIFY(IndexOf(*b, "beach.jpg") >= 0);
        QVERIFY(b->Toolbars().btnUndo->toolTip().startsWith(QStringLiteral("Last Action:\nRename\n%1/b.jpg").arg(root)));

        b->Toolbars().btnUndo->trigger();
        QVERIFY(QFile::exists(root + "/b.jpg"));
        QTRY_VERIFY(IndexOf(*b, "b.jpg") >= 0);

        // "?" is refused by the name check with its own message.
        boxes->shown.clear();
        Select(*b, {"c.jpg"});
        QTest::keyClick(ListView(*b), Qt::Key_F2);
        QTRY_VERIFY(b->List()->IsEditing());
        editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "wh?t");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(boxes->shown.size(), 1);
        QVERIFY(QFile::exists(root + "/c.jpg"));
        QCOMPARE(QDir(root).entryList(QDir::Files).size(), 4);
    }

    // In the sorter the rename dialog asks for the name.
    void renameThroughTheDialogInTheSorter()
    {
        auto b = Open(root);
        Select(*b, {"a.jpg"});
        b->Toolbars().btnSorter->setChecked(true);
        SetDialogHook([](QDialog &dialog) {
            auto *rename = qobject_cast<TfrmRenameFile *>(&dialog);
            if (!rename)
                return int(QDialog::Rejected);
            rename->txtRename->setText(QStringLiteral("first.jpg"));
            return int(QDialog::Accepted);
        });
        b->Actions().popBrowser_Rename->trigger();
        QVERIFY(QFile::exists(root + "/first.jpg"));
        QCOMPARE(b->StatusMessage(), QStringLiteral("One item sucessfully renamed"));
        b->Toolbars().btnSorter->setChecked(false);
    }

    // New folders in the list: the next free name, then its caption edit.
    void newFolderInTheListThenNamed()
    {
        QDir().mkpath(root + "/New Folder");
        QDir().mkpath(root + "/New Folder1");
        auto b = Open(root);
        ListView(*b);
        b->Actions().popBrowser_NewFolder->trigger();
        QVERIFY(QFileInfo(root + "/New Folder2").isDir());
        QTRY_VERIFY(b->List()->IsEditing());
        QCOMPARE(b->List()->Selected()->GetFileName(), QStringLiteral("New Folder2"));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "Trips");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(QFileInfo(root + "/Trips").isDir());
        QTRY_VERIFY(IndexOf(*b, "Trips") >= 0);
        // The tree follows.
        TQvTreeNode *node = b->Tree()->Selected();
        QVERIFY(node);
        QTRY_VERIFY(TreeChild(node, "Trips"));
        b->Actions().mnuImage_Undo->trigger();
        QVERIFY(QFileInfo(root + "/New Folder2").isDir());
        QVERIFY(!QFileInfo(root + "/Trips").exists());
    }

    // New folder from the tree: made, selected in the tree and edited there;
    // F2 renames the folder, Delete in the tree sends it to the trash.
    void newFolderInTheTreeRenamedAndDeleted()
    {
        auto b = Open(root);
        b->Tree()->setFocus();
        b->Actions().popDirectory_NewFolder->trigger();
        QVERIFY(QFileInfo(root + "/New Folder").isDir());
        QTRY_VERIFY(b->Tree()->IsEditing());
        QCOMPARE(b->Tree()->Selected()->Item()->GetPath(), root + "/New Folder");
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "Album");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(QFileInfo(root + "/Album").isDir());
        QVERIFY(!QFileInfo(root + "/New Folder").exists());
        QCOMPARE(Commands(*b)->Ops().Undo().Action, foRename);

        // Undo renames the folder back.
        b->Toolbars().btnUndo->trigger();
        QTRY_VERIFY(QFileInfo(root + "/New Folder").isDir());

        // Delete in the tree: the selected folder goes to the trash.
        QTRY_COMPARE(b->Tree()->Selected()->Item()->GetFileName(), QStringLiteral("New Folder"));
        b->Tree()->setFocus();
        QTest::keyClick(b->Tree(), Qt::Key_Delete);
        QVERIFY(!QFileInfo(root + "/New Folder").exists());
        QCOMPARE(b->StatusMessage(), QStringLiteral("One folder sucessfully deleted"));
        QCOMPARE(TrashNames(), QStringList{"New Folder"});
    }

    // A copy cancelled at the overwrite question copied only what came
    // before; Undo takes away only those copies, never the file that was there.
    void cancelledCopyThenUndoLeavesPreexistingFiles()
    {
        QFile old(dest + "/b.jpg");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old picture");
        old.close();
        auto b = Open(root);
        Select(*b, {"a.jpg", "b.jpg", "c.jpg"});
        ListView(*b);
        QTRY_VERIFY(b->Toolbars().btnCopy->isEnabled());
        b->Toolbars().btnCopy->trigger();
        GoTo(*b, dest);
        fileOpUI->Answer(foCancel);
        QVERIFY(b->Toolbars().btnPaste->isEnabled());
        b->Toolbars().btnPaste->trigger();
        QVERIFY2(fileOpUI->Kinds() == QStringList{"Confirm Overwrite"},
                 qPrintable(fileOpUI->Kinds().join(',') + '|' + BoxTexts(*boxes).join(',') + '|' + b->StatusMessage()));
        QVERIFY(QFile::exists(dest + "/a.jpg"));
        QCOMPARE(Read(dest + "/b.jpg"), QByteArray("old picture"));
        QVERIFY(!QFile::exists(dest + "/c.jpg"));
        QVERIFY(b->Toolbars().btnUndo->isEnabled());

        b->Toolbars().btnUndo->trigger();
        QVERIFY(!QFile::exists(dest + "/a.jpg"));
        QCOMPARE(Read(dest + "/b.jpg"), QByteArray("old picture"));
        QCOMPARE(TrashNames(), QStringList{"a.jpg"});
        QTRY_COMPARE(Names(*b), QStringList{"b.jpg"});
    }

    // Move To through the folder picker, with the count in the status bar.
    void moveToThroughTheFolderPicker()
    {
        auto b = Open(root);
        Select(*b, {"a.jpg", "b.jpg", "notes.txt"});
        QString shownAt;
        SetDialogHook([&](QDialog &dialog) {
            auto *picker = qobject_cast<TfrmSelectDir *>(&dialog);
            if (!picker)
                return int(QDialog::Rejected);
            shownAt = picker->SelectedPath();
            picker->SetPath(dest);
            return int(QDialog::Accepted);
        });
        b->Actions().Action("mnuMain_Image_MoveTo_SelectDirectory")->trigger();
        QCOMPARE(shownAt, root);
        for (const char *name : {"a.jpg", "b.jpg", "notes.txt"}) {
            QVERIFY(QFile::exists(dest + "/" + name));
            QVERIFY(!QFile::exists(root + "/" + name));
        }
        QCOMPARE(b->StatusMessage(), QStringLiteral("3 items sucessfully moved"));
        QTRY_COMPARE(Names(*b), (QStringList{"Dest", "c.jpg"}));
        QVERIFY(b->Toolbars().btnNext->isEnabled());

        // Copy To with nothing selected only says so.
        b->List()->ClearSelection();
        b->Actions().Action("popBrowser_CopyTo_SelectDirectory")->trigger();
        QCOMPARE(b->StatusMessage(), QStringLiteral("Cannot copy: no files selected"));
    }

    // A folder never goes into itself, whichever way it is asked.
    void aFolderIsNotPastedIntoItself()
    {
        QDir().mkpath(dest + "/Inner");
        auto b = Open(root);
        TQvTreeNode *rootNode = b->Tree()->Selected();
        b->Tree()->LoadChildren(rootNode);
        b->Tree()->SetSelected(TreeChild(rootNode, "Dest"));
        b->Tree()->setFocus();
        QTRY_COMPARE(Folder(*b), dest);
        // A cut greys the node; a copy afterwards takes the mark away.
        b->Actions().popDirectory_Cut->trigger();
        QCOMPARE(b->Context().State().ClipboardMode, 1);
        QVERIFY(TreeChild(rootNode, "Dest")->Cut());
        b->Actions().popDirectory_Copy->trigger();
        QVERIFY(!TreeChild(rootNode, "Dest")->Cut());
        QCOMPARE(b->Context().State().ClipboardPaths, QStringList{dest});
        GoTo(*b, dest + "/Inner");
        b->Actions().popDirectory_Paste->trigger();
        QCOMPARE(BoxTexts(*boxes), QStringList{"Cannot copy or move a folder into itself or into one of its own subfolders."});
        QVERIFY(!QFileInfo(dest + "/Inner/Dest").exists());
    }
};

GLIMORA_QTEST_MAIN(TestBrowserFileOps)
#include "tst_BrowserFileOps.moc"
