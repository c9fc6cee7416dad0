/*
 * Tests a folder tree widget over the real disk file system and over stealth drives that the test
 * mounts. initTestCase builds the file-system registry, creates the icon manager only if none
 * exists yet, and then creates the disk file system; cleanupTestCase tears them down in the
 * reverse order. Each test makes a temporary home with TTestHome and a fresh TDirTreeView, then
 * drives it through paths, items and signals. The checks cover: the two fixed top nodes, lazy
 * loading, hidden folders, disk changes merged by notification or Refresh, the delayed change
 * signal, roots that follow mounts, rename requests, cut marks and sorting.
 */
#include "filesys/FileSystem.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "widgets/DirTreeView.h"
#include "stealth/CFileSystem.h"
#include "tests/stealth/StealthTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>

namespace {

// Reads only the children already loaded under the node, in display order, so a node that was
// never expanded gives an empty list.
QStringList ChildNames(TQvTreeNode *node)
{
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i)
        out << node->ChildNode(i)->Text();
    return out;
}

// Returns the message of an Exception thrown by fn, or the marker "<no error>" when fn returns
// normally; exceptions of any other type pass through to the test.
QString ErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// The folder tree over the real disk file system in a temporary folder, and
// over stealth drives mounted by the test.
class TestDirTreeView : public QObject {
    Q_OBJECT

    std::unique_ptr<TFileSystemUse> m_registry;
    // Set only when initTestCase had to create the icon manager, so that cleanup destroys that
    // instance and leaves an existing one alone.
    bool m_ownIcons = false;

    // mkpath creates every missing level, so an entry such as "Pictures/Trips/2024" makes three
    // folders; a failed creation is reported through QVERIFY.
    static void Mkdirs(const QString &root, const QStringList &rel)
    {
        for (const QString &r : rel)
            QVERIFY(QDir().mkpath(root + '/' + r));
    }

private Q_SLOTS:
    // The registry exists before the disk file system is created, and cleanupTestCase destroys
    // them in the reverse order.
    void initTestCase()
    {
        m_registry = std::make_unique<TFileSystemUse>();
        if (!TIconManager::Instance()) {
            TIconManager::Create();
            m_ownIcons = true;
        }
        TNSFileSystem::Create();
    }
    void cleanupTestCase()
    {
        TNSFileSystem::Destroy();
        if (m_ownIcons)
            TIconManager::Destroy();
        m_registry.reset();
    }

    // With no change delay the tree reports each selection at once. Home is root 0 and File System
    // is root 1, and that order survives sorting.
    void diskTopNodesAreHomeAndFileSystem()
    {
        TTestHome home;
        TDirTreeView tree;
        QCOMPARE(tree.ChangeDelay(), 0);
        QCOMPARE(tree.RootCount(), 2);
        TQvTreeNode *homeNode = tree.RootNode(0);
        QCOMPARE(homeNode->Text(), QString("Home"));
        QCOMPARE(homeNode->data(0, Qt::DisplayRole).toString(), QString("Home"));
        QCOMPARE(homeNode->Item()->GetPath(), home.Home());
        QCOMPARE(tree.HomeNode(), homeNode);
        TQvTreeNode *root = tree.RootNode(1);
        QCOMPARE(root->Text(), QString("File System"));
        // File system id 0 is the disk; the stealth test later checks mounted drives against ids
        // other than this.
        QCOMPARE(root->Item()->GetFileSystemId(), 0);
        QCOMPARE(root->Item()->GetPath(), QString("/"));
        QVERIFY(root->HasButton());
        QCOMPARE(tree.RootOfFileSystem(0), root);
        // Neither is renamed through the caption editor.
        QVERIFY(!tree.StartRename(homeNode));
        QVERIFY(!tree.StartRename(root));
        // The disk's nodes stay first whatever the order asked for.
        tree.SortAll([](TQvTreeNode *x, TQvTreeNode *y) { return -QString::compare(x->Text(), y->Text()); });
        QCOMPARE(tree.RootNode(0), homeNode);
        QCOMPARE(tree.RootNode(1), root);
    }

    // A path under the home folder opens beneath the Home node, and only the folders along the way
    // get expanded.
    void aFolderInsideHomeOpensUnderHome()
    {
        TTestHome home;
        Mkdirs(home.Home(), {"Pictures/Trips/2024"});
        Mkdirs(home.Path(), {"elsewhere"});
        TDirTreeView tree;
        TQvTreeNode *homeNode = tree.HomeNode();
        TQvTreeNode *root = tree.RootOfFileSystem(0);
        tree.SelectPath(home.Home() + "/Pictures/Trips");
        TQvTreeNode *trips = tree.Selected();
        QVERIFY(trips);
        QCOMPARE(trips->Item()->GetPath(), home.Home() + "/Pictures/Trips");
        QCOMPARE(trips->ParentNode()->Text(), QString("Pictures"));
        QCOMPARE(trips->ParentNode()->ParentNode(), homeNode);
        QVERIFY(homeNode->isExpanded());
        QVERIFY(trips->ParentNode()->isExpanded());
        // The path was reached through Home, so the File System root stays collapsed.
        QVERIFY(!root->isExpanded());
        // TopNodeFor names the top node that holds the item's node, which here is Home.
        QCOMPARE(tree.TopNodeFor(trips->Item()), homeNode);

        // The home folder itself is the Home node.
        tree.SelectPath(home.Home());
        QCOMPARE(tree.Selected(), homeNode);

        // A folder outside home is under File System.
        tree.SelectPath(home.Path() + "/elsewhere");
        TQvTreeNode *elsewhere = tree.Selected();
        QCOMPARE(elsewhere->Item()->GetPath(), home.Path() + "/elsewhere");
        TQvTreeNode *top = elsewhere;
        while (top->ParentNode())
            top = top->ParentNode();
        QCOMPARE(top, root);

        // Up from Home: the home folder's parent, under File System.
        QVERIFY(tree.SelectParentOf(homeNode));
        QCOMPARE(tree.Selected(), elsewhere->ParentNode());
        QCOMPARE(tree.Selected()->Item()->GetPath(), home.Path());
        QVERIFY(!tree.SelectParentOf(root));
    }

    // The home folder can appear twice, once as Home and once below File System. Both nodes list
    // the same children and follow changes made through the item.
    void bothTopNodesFollowTheHomeFolder()
    {
        TTestHome home;
        Mkdirs(home.Home(), {"a"});
        TDirTreeView tree;
        TQvTreeNode *homeNode = tree.HomeNode();
        QVERIFY(homeNode);
        tree.SelectPath(home.Home());
        // The same folder opened under File System.
        tree.SelectPath(home.Path());
        // The selected node is home.Path() under File System; FindChildNode looks among its
        // children for the node of the home folder's own item.
        TQvTreeNode *homeBelowRoot = tree.FindChildNode(tree.Selected(), homeNode->Item());
        QVERIFY(homeBelowRoot);
        tree.Open(homeBelowRoot);
        QCOMPARE(ChildNames(homeNode), QStringList{"a"});
        QCOMPARE(ChildNames(homeBelowRoot), QStringList{"a"});
        // FindNodes returns every node showing the item, here both copies of the home folder.
        QCOMPARE(tree.FindNodes(homeNode->Item()).size(), 2);
        // The shallower node stands for the folder.
        QCOMPARE(tree.FindNode(homeNode->Item()), homeNode);

        // The folder is made through the item, with no Refresh, and both nodes gain "b" straight
        // away.
        TIntf<IFSItem> made = homeNode->Item()->CreateFolder("b");
        QVERIFY(made);
        QCOMPARE(ChildNames(homeNode), (QStringList{"a", "b"}));
        QCOMPARE(ChildNames(homeBelowRoot), (QStringList{"a", "b"}));
        QCOMPARE(tree.FindNodes(made.get()).size(), 2);
        // Deleting through the item removes the child from both nodes and leaves no node for the
        // deleted item.
        made->Delete(false);
        QCOMPARE(ChildNames(homeNode), QStringList{"a"});
        QCOMPARE(ChildNames(homeBelowRoot), QStringList{"a"});
        QVERIFY(tree.FindNodes(made.get()).isEmpty());
    }

    // Names starting with a dot get no node while hidden folders are off. One exception is the
    // path to the selected folder, which survives hiding.
    void hiddenFoldersHaveNoNodeUntilShown()
    {
        TTestHome home; // its home holds .cache, .config and .local
        Mkdirs(home.Home(), {"Pictures", ".secret/inner"});
        TDirTreeView tree;
        QVERIFY(!tree.ShowHidden());
        tree.SelectPath(home.Home());
        TQvTreeNode *homeNode = tree.HomeNode();
        QVERIFY(homeNode);
        QCOMPARE(ChildNames(homeNode), QStringList{"Pictures"});

        tree.SetShowHidden(true);
        // Dot names sort ahead of "Pictures" in this order.
        QCOMPARE(ChildNames(homeNode), (QStringList{".cache", ".config", ".local", ".secret", "Pictures"}));
        tree.SelectPath(home.Home() + "/.secret/inner");
        TQvTreeNode *inner = tree.Selected();

        // Hiding again keeps the way to the selected folder, nothing else.
        tree.SetShowHidden(false);
        // ".secret" stays because the selected folder "inner" lies under it; the other hidden
        // folders are dropped.
        QCOMPARE(ChildNames(homeNode), (QStringList{".secret", "Pictures"}));
        QCOMPARE(tree.Selected(), inner);
        // Moving the selection off the hidden branch and toggling again removes ".secret" as well.
        tree.SetSelected(homeNode);
        tree.SetShowHidden(true);
        tree.SetShowHidden(false);
        QCOMPARE(ChildNames(homeNode), QStringList{"Pictures"});

        // A hidden folder asked for by its path is reached all the same.
        tree.SelectPath(home.Home() + "/.secret/inner");
        QCOMPARE(tree.Selected()->Item()->GetPath(), home.Home() + "/.secret/inner");

        // New hidden folders get no node; others do.
        tree.SetSelected(homeNode);
        tree.SetShowHidden(true);
        tree.SetShowHidden(false);
        Mkdirs(home.Home(), {".new", "new"});
        // Refresh brings in "new" but leaves out ".new", because hidden folders are off.
        tree.Refresh();
        QCOMPARE(ChildNames(homeNode), (QStringList{"new", "Pictures"}));
        // A hidden folder created through the item also gets no node while hidden folders are off.
        homeNode->Item()->CreateFolder(".made");
        QCOMPARE(ChildNames(homeNode), (QStringList{"new", "Pictures"}));
    }

    // Children load only when their parent expands. "B" lands between "a" and "c", so the order
    // ignores case.
    void lazyExpansionInIdentifierOrder()
    {
        TTestHome home;
        const QString t = home.Path() + "/t";
        Mkdirs(t, {"c", "a/x", "a/y", "B"});
        TDirTreeView tree;
        tree.SelectPath(t);
        TQvTreeNode *node = tree.Selected();
        QVERIFY(node);
        QCOMPARE(node->Item()->GetPath(), t);
        QVERIFY(node->isExpanded());
        QCOMPARE(ChildNames(node), (QStringList{"a", "B", "c"}));
        TQvTreeNode *a = node->ChildNode(0);
        TQvTreeNode *b = node->ChildNode(1);
        // "a" shows an expand button before any of its children are loaded, because it has
        // subfolders.
        QVERIFY(a->HasButton()); // has subfolders, not yet loaded
        QCOMPARE(a->childCount(), 0);
        QVERIFY(!a->Item()->GetFoldersLoaded());
        // "B" has no subfolders, so it shows no button at all.
        QVERIFY(!b->HasButton());

        // Expanding "a" loads its children and emits expanding exactly once.
        QSignalSpy expanding(&tree, &TQvTreeView::expanding);
        a->setExpanded(true);
        QCOMPARE(ChildNames(a), (QStringList{"x", "y"}));
        QCOMPARE(expanding.count(), 1);
        // A node that turns out empty loses its button.
        TQvTreeNode *x = a->ChildNode(0);
        QVERIFY(!x->HasButton());
        x->setExpanded(true);
        QCOMPARE(x->childCount(), 0);
        QVERIFY(!x->HasButton());
    }

    // Selecting a path expands every ancestor and the selected node one level, and emits changed
    // once with that node.
    void selectPathExpandsAndRefusesFiles()
    {
        TTestHome home;
        const QString t = home.Path() + "/t";
        Mkdirs(t, {"one/two/three"});
        home.WriteFile("t/one/file.jpg", "x");
        TDirTreeView tree;
        QSignalSpy changed(&tree, &TQvTreeView::changed);
        tree.SelectPath(t + "/one/two");
        TQvTreeNode *two = tree.Selected();
        QVERIFY(two);
        QCOMPARE(two->Item()->GetPath(), t + "/one/two");
        QVERIFY(two->ParentNode()->isExpanded());
        // The path lies outside home, so it is reached through the File System root, which
        // therefore expands.
        QVERIFY(tree.RootOfFileSystem(0)->isExpanded());
        QCOMPARE(ChildNames(two), QStringList{"three"}); // expanded one level
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<TQvTreeNode *>(), two);

        // A file path throws with this message and leaves the earlier selection in place. A
        // missing path throws too, with a message the test does not pin down.
        QCOMPARE(ErrorOf([&] { tree.SelectPath(t + "/one/file.jpg"); }), QString("Unable to change tree to path"));
        QCOMPARE(tree.Selected(), two);
        QVERIFY(ErrorOf([&] { tree.SelectPath(t + "/missing"); }) != QString("<no error>"));
    }

    // Folders created or removed by another program reach the tree asynchronously, so each check
    // polls for up to 10 seconds.
    void diskChangesArriveThroughNotifications()
    {
        TTestHome home;
        const QString t = home.Path() + "/t";
        Mkdirs(t, {"a", "c", "only/child"});
        TDirTreeView tree;
        tree.SelectPath(t);
        TQvTreeNode *node = tree.Selected();
        QCOMPARE(ChildNames(node), (QStringList{"a", "c", "only"}));

        // A folder made by another program lands between its neighbours.
        QVERIFY(QDir().mkdir(t + "/b"));
        QTRY_COMPARE_WITH_TIMEOUT(ChildNames(node), (QStringList{"a", "b", "c", "only"}), 10000);

        // Removing it takes its node away.
        QVERIFY(QDir().rmdir(t + "/c"));
        QTRY_COMPARE_WITH_TIMEOUT(ChildNames(node), (QStringList{"a", "b", "only"}), 10000);

        // The only subfolder of a node goes: the node loses its button.
        TQvTreeNode *only = tree.FindNode(node->ChildNode(2)->Item());
        only->setExpanded(true);
        QCOMPARE(ChildNames(only), QStringList{"child"});
        QVERIFY(QDir().rmdir(t + "/only/child"));
        // Once the last subfolder goes, the node is left empty, loses its button and collapses.
        QTRY_COMPARE_WITH_TIMEOUT(only->childCount(), 0, 10000);
        QVERIFY(!only->HasButton());
        QVERIFY(!only->isExpanded());
    }

    // Refresh applies disk changes at once. That includes changes in the expanded child "a", which
    // was opened one level when it was selected.
    void refreshMergesWithoutWaiting()
    {
        TTestHome home;
        const QString t = home.Path() + "/t";
        Mkdirs(t, {"a/deep", "m"});
        TDirTreeView tree;
        tree.SelectPath(t + "/a");
        TQvTreeNode *node = tree.Selected()->ParentNode();
        QVERIFY(QDir().mkdir(t + "/k"));
        QVERIFY(QDir().rmdir(t + "/m"));
        QVERIFY(QDir().mkdir(t + "/a/new"));
        tree.Refresh();
        QCOMPARE(ChildNames(node), (QStringList{"a", "k"}));
        QCOMPARE(ChildNames(node->ChildNode(0)), (QStringList{"deep", "new"}));
        // Nothing arrives twice when the watcher catches up.
        QTest::qWait(400);
        QCOMPARE(ChildNames(node), (QStringList{"a", "k"}));
    }

    // With a 50 ms delay, quick selections collapse into one changed signal that carries the last
    // node selected.
    void changeDelayCoalescesQuickSelections()
    {
        TTestHome home;
        const QString t = home.Path() + "/t";
        Mkdirs(t, {"a", "b", "c", "d"});
        TDirTreeView tree;
        tree.SelectPath(t);
        TQvTreeNode *node = tree.Selected();
        tree.SetChangeDelay(50);
        QSignalSpy changed(&tree, &TQvTreeView::changed);
        tree.SetSelected(node->ChildNode(0));
        tree.SetSelected(node->ChildNode(1));
        tree.SetSelected(node->ChildNode(2));
        QCOMPARE(changed.count(), 0);
        QVERIFY(tree.ChangePending());
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<TQvTreeNode *>(), node->ChildNode(2));
        // 120 ms is more than twice the delay, long enough for any second signal to have shown up.
        QTest::qWait(120);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!tree.ChangePending());

        // A node inserted meanwhile does not swallow the pending change.
        QVERIFY(QDir().mkdir(t + "/a/sub"));
        tree.SetSelected(node->ChildNode(3));
        TFileSystem::Instance()->FindItem(t + "/a/sub"); // loads a's subfolders: a node is inserted
        QCOMPARE(ChildNames(node->ChildNode(0)), QStringList{"sub"});
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).value<TQvTreeNode *>(), node->ChildNode(3));

        // Without a delay every change is told at once.
        tree.SetChangeDelay(0);
        tree.SetSelected(node->ChildNode(1));
        QCOMPARE(changed.count(), 3);
    }

    // Creating each stealth drive here adds one root after Home and File System, in mount order.
    void stealthRootsFollowMounts()
    {
        TTestHome home;
        TDirTreeView tree;
        QCOMPARE(tree.RootCount(), 2); // Home and File System
        TIntf<TCFileSystem> one =
            TCFileSystem::Create(home.Path() + "/One.spf", "pw", true, StealthTest::kCheapKdf);
        TIntf<TCFileSystem> two =
            TCFileSystem::Create(home.Path() + "/Two.spf", "pw", true, StealthTest::kCheapKdf);
        // Folders are created through the drive's root item; the tree builds their nodes once the
        // path is selected.
        two->GetRoot()->CreateFolder("Trips")->CreateFolder("Beach");
        QCOMPARE(tree.RootCount(), 4);
        TQvTreeNode *r1 = tree.RootNode(2);
        TQvTreeNode *r2 = tree.RootNode(3);
        QCOMPARE(r1->Item(), one->GetRoot().get());
        QCOMPARE(r1->Text(), one->GetRoot()->GetDisplayName());
        QVERIFY(!r1->Text().isEmpty());
        QCOMPARE(tree.RootOfFileSystem(two->GetDriveId()), r2);

        // A stealth path selects inside its drive.
        tree.SelectPath(two->GetRoot()->GetPath() + "Trips/Beach");
        QCOMPARE(tree.Selected()->Text(), QString("Beach"));
        QCOMPARE(tree.Selected()->ParentNode()->ParentNode(), r2);

        // Closing the first removes exactly its root.
        TFileSystem::Instance()->Unmount(one.get());
        QCOMPARE(tree.RootCount(), 3);
        QCOMPARE(tree.RootNode(0)->Item()->GetFileSystemId(), 0);
        QCOMPARE(tree.RootNode(1)->Item()->GetFileSystemId(), 0);
        QCOMPARE(tree.RootNode(2), r2);
        IFSItem *beach = tree.Selected()->Item();
        TFileSystem::Instance()->Unmount(two.get());
        QCOMPARE(tree.RootCount(), 2);
        // After the last unmount no node is left for the selected item. The selection is either
        // gone or on a disk node.
        QCOMPARE(tree.FindNode(beach), nullptr);
        QVERIFY(!tree.Selected() || tree.Selected()->Item()->GetFileSystemId() == 0);
    }

    // Renaming needs a shown window, because F2 opens a line editor that takes the focus.
    void renameRequestAndCutMark()
    {
        TTestHome home;
        const QString t = home.Path() + "/t";
        Mkdirs(t, {"old"});
        TDirTreeView tree;
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        tree.SelectPath(t + "/old");
        TQvTreeNode *node = tree.Selected();
        QList<QPair<TQvTreeNode *, QString>> asked;
        connect(&tree, &TQvTreeView::renameRequested, this,
                [&](TQvTreeNode *n, const QString &name) { asked.append({n, name}); });
        tree.setFocus();
        QTest::keyClick(&tree, Qt::Key_F2);
        QVERIFY(tree.IsEditing());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString("old"));
        editor->setText("new");
        // Return commits the edit as a renameRequested signal with the node and the new text; the
        // caption itself stays unchanged.
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!tree.IsEditing());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].first, node);
        QCOMPARE(asked[0].second, QString("new"));
        QCOMPARE(node->Text(), QString("old")); // captions change only with the item

        // In read-only mode StartRename refuses to open the editor.
        tree.SetReadOnly(true);
        QVERIFY(!tree.StartRename(node));

        // Storing a caption directly is refused.
        TRecordingMessageProvider boxes;
        node->setText(0, "forced");
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].caption, QString("TVN_SETDISPINFO"));
        QCOMPARE(boxes.shown[0].text, QString("Invalid Function Call"));
        QCOMPARE(node->Text(), QString("old"));
        QCOMPARE(asked.size(), 1);

        // A cut node takes the palette's disabled text colour, and clearing the mark restores the
        // original brush.
        const QBrush normal = node->data(0, Qt::ForegroundRole).value<QBrush>();
        node->SetCut(true);
        QVERIFY(node->Cut());
        QCOMPARE(node->data(0, Qt::ForegroundRole).value<QBrush>().color(),
                 QApplication::palette().color(QPalette::Disabled, QPalette::Text));
        node->SetCut(false);
        QCOMPARE(node->data(0, Qt::ForegroundRole).value<QBrush>(), normal);
    }

    // SortAll with no argument uses OnCompare, sorts every loaded level, and keeps the selection
    // and the expanded state.
    void sortAllUsesTheComparison()
    {
        TTestHome home;
        const QString t = home.Path() + "/t";
        Mkdirs(t, {"a/3", "a/1", "b", "c"});
        TDirTreeView tree;
        tree.SelectPath(t + "/a");
        TQvTreeNode *node = tree.Selected()->ParentNode();
        TQvTreeNode *a = tree.Selected();
        tree.OnCompare = [](TQvTreeNode *x, TQvTreeNode *y) { return -QString::compare(x->Text(), y->Text()); };
        tree.SortAll();
        QCOMPARE(ChildNames(node), (QStringList{"c", "b", "a"}));
        QCOMPARE(ChildNames(a), (QStringList{"3", "1"}));
        QCOMPARE(tree.Selected(), a);
        QVERIFY(a->isExpanded());
        // Passing a comparison to SortAll uses that comparison in place of OnCompare.
        tree.SortAll([](TQvTreeNode *x, TQvTreeNode *y) { return QString::compare(x->Text(), y->Text()); });
        QCOMPARE(ChildNames(node), (QStringList{"a", "b", "c"}));
        QCOMPARE(ChildNames(a), (QStringList{"1", "3"}));
    }
};

GLIMORA_QTEST_MAIN(TestDirTreeView)
#include "tst_DirTreeView.moc"
