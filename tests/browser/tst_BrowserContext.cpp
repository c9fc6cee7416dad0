/*
 * Runs the browser's navigation, list-command and drag-drop groups on TRecordingContext instead of
 * the browser window. TRecordingContext is a QMainWindow implementing IBrowserContext with real
 * list, tree and preview widgets, but it turns every request meant for another group into a line
 * of text. Tests then check the list contents, the shared TBrowserState, the status panels and the
 * recorded requests, including their order. init builds a fresh folder of pictures and a text file
 * under the test home. The context acquires the file-system registry for its own lifetime.
 */
#include "filesys/FileSystem.h"
#include "pictures/QvMeta.h"
#include "services/Preferences.h"
#include "browser/BrowserActions.h"
#include "browser/BrowserContext.h"
#include "browser/BrowserDragDrop.h"
#include "browser/BrowserListCommands.h"
#include "browser/BrowserNavigation.h"
#include "browser/BrowserToolbars.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "widgets/QvPreview.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"

#include <QDir>
#include <QMainWindow>
#include <QSplitter>
#include <QUrl>

#include <array>
#include <memory>

using namespace BrowserTest;

namespace {

// A context that is not the browser window: the views and bars of its own,
// and every request another group would carry out written down instead.
// A command group that runs here needs its context and nothing else.
class TRecordingContext : public QMainWindow, public IBrowserContext {
public:
    // Every cross-group call in call order, as a name followed by its arguments. Tests compare,
    // search and join these strings.
    QStringList requests;
    // Panel texts by index 0 to 2. at() throws for any other index.
    std::array<QString, 3> panels;
    // Current suspend depth: up on each suspend, down on each resume, so 0 means every suspend was
    // resumed.
    int paintingSuspended = 0;
    // Total suspends, never decremented, so a test can tell painting was suspended at all.
    int paintingSuspends = 0;

    TRecordingContext()
    {
        // The registry is acquired before the views are built and released in the destructor after
        // they are gone.
        TFileSystem::Acquire();
        TNSFileSystem::Create();
        // Actions first: the toolbars are built from them.
        BuildBrowserActions(m_actions, this);
        BuildBrowserToolbars(m_toolbars, this, m_actions);
        auto *split = new QSplitter(this);
        m_previewPane = new QWidget(split);
        m_tree = new TDirTreeView(split);
        m_tree->SetChangeDelay(50);
        m_listPane = new QWidget(split);
        // The list lives inside its own pane widget, which ListPane hands out separately from the
        // list.
        m_list = new TQvListView(m_listPane);
        m_list->SetMultiSelect(true);
        m_preview = new TQvPreview(m_previewPane);
        setCentralWidget(split);
        // The meta list takes the list's thumbnail size, so it is made after the list.
        m_state.MetaList = std::make_shared<TQvMetaList>(m_list->ThumbnailWidth(), m_list->ThumbnailHeight());
    }
    ~TRecordingContext() override
    {
        // The views go before the registry they listen to.
        delete takeCentralWidget();
        TFileSystem::Release();
    }

    QWidget *Window() override { return this; }
    TQvListView *List() override { return m_list; }
    TDirTreeView *Tree() override { return m_tree; }
    TQvPreview *PreviewControl() override { return m_preview; }
    QWidget *PreviewPane() override { return m_previewPane; }
    QWidget *ListPane() override { return m_listPane; }
    TBrowserActions &Actions() override { return m_actions; }
    TBrowserToolbars &Toolbars() override { return m_toolbars; }
    // isHidden, not isVisible, so the answer does not depend on the window being shown.
    bool PreviewVisible() const override { return !m_preview->isHidden(); }
    // Commands are always ready and no first show is pending, so a group never waits on window
    // start-up here.
    bool CommandsReady() const override { return true; }
    bool FirstShowPending() const override { return false; }
    TBrowserState &State() override { return m_state; }
    // Stored per panel index, so a test reads what the groups last wrote to each panel.
    void SetStatusPanel(int panel, const QString &text) override { panels.at(panel) = text; }
    void SuspendListPainting() override
    {
        ++paintingSuspended;
        ++paintingSuspends;
    }
    void ResumeListPainting(const char *) override { --paintingSuspended; }
    void PostBrowserMessage(int message) override { requests << QStringLiteral("Post %1").arg(message); }
    void NotifyFolderListed(const QString &path) override { requests << "FolderListed " + path; }
    void PumpLoader() override { requests << QStringLiteral("PumpLoader"); }
    void ForgetLoads() override { requests << QStringLiteral("ForgetLoads"); }
    void SortList() override { requests << QStringLiteral("SortList"); }
    // Read straight from the shared state, so SetSortKey and SetSortForward show through here.
    TQvSortOrder ListOrder() const override { return {m_state.SortKey, m_state.SortForward}; }
    void ApplyListView(int value) override { requests << QStringLiteral("ApplyListView %1").arg(value); }
    void CheckViewItems() override { requests << QStringLiteral("CheckViewItems"); }
    void LeaveFullView() override { requests << QStringLiteral("LeaveFullView"); }
    void ShowFolder(const QString &path) override { requests << "ShowFolder " + path; }
    void ListFolderNow(const QString &path) override { requests << "ListFolderNow " + path; }
    void ViewDroppedPicture(const QString &path) override { requests << "ViewDroppedPicture " + path; }
    void StartSlideShow(int set, bool fromSelection, bool singleImage) override
    {
        requests << QStringLiteral("StartSlideShow %1 %2 %3").arg(set).arg(fromSelection).arg(singleImage);
    }
    void ShowFile(const QString &path) override { requests << "ShowFile " + path; }
    void QueuePreview() override { requests << QStringLiteral("QueuePreview"); }
    // Fixed answers: no image counts as listed and sorter buttons are never enabled.
    bool AnyImageListed() const override { return false; }
    bool EnableSorterButtons() override { return false; }
    void SelectFirstImage() override { requests << QStringLiteral("SelectFirstImage"); }
    void NextImage() override { requests << QStringLiteral("NextImage"); }
    void BrowserPopupOpening() override { requests << QStringLiteral("BrowserPopupOpening"); }
    void ViewPictures() override { requests << QStringLiteral("ViewPictures"); }
    void StartPreviewDrag() override { requests << QStringLiteral("StartPreviewDrag"); }
    // No selection is ever reported.
    QStringList SelectedPaths() override { return {}; }
    // File operations are only recorded and report success; nothing on disk changes.
    bool CopySelectionTo(const QString &folder) override { return Record("CopySelectionTo " + folder); }
    bool MoveSelectionTo(const QString &folder) override { return Record("MoveSelectionTo " + folder); }
    bool DropListItems(const QStringList &sources, const QString &folder, bool copy) override
    {
        return Record(QStringLiteral("DropListItems %1 -> %2 %3").arg(sources.join('|'), folder).arg(copy));
    }
    bool DropOutsideFiles(const QStringList &sources, const QString &folder, bool move) override
    {
        return Record(QStringLiteral("DropOutsideFiles %1 -> %2 %3").arg(sources.join('|'), folder).arg(move));
    }
    void OpenStealthFile(const QString &containerPath) override { requests << "OpenStealthFile " + containerPath; }
    bool DeleteOnePath(const QString &path) override { return Record(QStringLiteral("DeleteOnePath ") + path); }
    void ApplyPreferences() override { Record(QStringLiteral("ApplyPreferences")); }
    // Only the old paths are recorded; the new names are dropped.
    bool RenameGroup(const QStringList &oldPaths, const QStringList &) override
    {
        return Record(QStringLiteral("RenameGroup ") + oldPaths.join(QLatin1Char(' ')));
    }
    bool DropTreeFolder(const QString &folderPath, const QString &targetFolder, bool copy) override
    {
        return Record(QStringLiteral("DropTreeFolder %1 -> %2 %3").arg(folderPath, targetFolder).arg(copy));
    }

    // File names of the list's items in list order, for checking what a listing produced.
    QStringList ListedNames() const
    {
        QStringList names;
        for (int i = 0; i < m_list->Count(); ++i)
            names << m_list->Item(i)->GetFileName();
        return names;
    }

private:
    // Records the request and returns true for every operation that reports a result.
    bool Record(const QString &request)
    {
        requests << request;
        return true;
    }

    TBrowserActions m_actions;
    TBrowserToolbars m_toolbars;
    TBrowserState m_state;
    QWidget *m_previewPane = nullptr;
    QWidget *m_listPane = nullptr;
    TDirTreeView *m_tree = nullptr;
    TQvListView *m_list = nullptr;
    TQvPreview *m_preview = nullptr;
};

} // namespace

// The browser's command groups built on a context that is not the browser
// window: each works with the views and state the context gives, and what
// belongs to another group comes out as a request of the context.
class TestBrowserContext : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    QString root;

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        root = services->home.Path() + "/pictures";
        // A subfolder, two pictures written in reverse name order and a text file.
        QVERIFY(QDir().mkpath(root + "/sub"));
        WriteJpeg(root + "/b.jpg", 8, 8, Qt::red);
        WriteJpeg(root + "/a.jpg", 8, 8, Qt::blue);
        WriteFile(root + "/c.txt", "text");
    }
    void cleanup() { services.reset(); }

    void navigationListsTheTreesFolderOnItsContext()
    {
        TRecordingContext ctx;
        TBrowserNavigation nav(ctx);
        ctx.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ctx));
        // Set non-zero to show that going to a new folder resets them.
        ctx.State().SortKey = 3;
        ctx.State().FindMode = 1;

        nav.GoToFolder(root);
        // Called directly so the listing is finished before the checks.
        nav.TreeChangeWork(false);

        // The folder comes first, then files by name, although b.jpg was written first; the text
        // file is listed too.
        QCOMPARE(ctx.ListedNames(), (QStringList{"sub", "a.jpg", "b.jpg", "c.txt"}));
        QVERIFY(ctx.State().CurrentNode);
        QCOMPARE(ctx.State().CurrentNode->Item()->GetPath(), root);
        // A new folder starts unsorted and without a search.
        QCOMPARE(ctx.State().SortKey, 0);
        QCOMPARE(ctx.State().FindMode, 0);
        // Panel 2 holds the path. Panel 0 starts with the count: 4 for sub, a.jpg, b.jpg and
        // c.txt.
        QCOMPARE(ctx.panels[2], root);
        QVERIFY(ctx.panels[0].startsWith("4 Items"));
        // The loader's part and the window's notice are asked for, in order.
        const int forget = ctx.requests.indexOf("ForgetLoads");
        const int listed = ctx.requests.indexOf("FolderListed " + root);
        const int pump = ctx.requests.indexOf("PumpLoader");
        // The joined requests are the failure message, so a broken order shows what was actually
        // asked.
        QVERIFY2(forget >= 0 && forget < listed && listed < pump, qPrintable(ctx.requests.join(", ")));
        QVERIFY(ctx.paintingSuspends > 0);
        // Back to 0: every suspend during the listing was resumed.
        QCOMPARE(ctx.paintingSuspended, 0);
    }

    void listCommandsAskTheContextForWhatOthersDo()
    {
        TRecordingContext ctx;
        TBrowserNavigation nav(ctx);
        TBrowserListCommands commands(ctx);
        ctx.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ctx));
        nav.GoToFolder(root);
        nav.TreeChangeWork(false);
        // Cleared so the checks below see only requests caused by the commands.
        ctx.requests.clear();

        // A view command in full view has the preview's group leave it first.
        ctx.State().FullView = true;
        // With FullView set, LeaveFullView must be the very first request.
        commands.SetView(int(vsReport));
        QCOMPARE(ctx.requests.value(0), QStringLiteral("LeaveFullView"));
        QCOMPARE(commands.View(), int(vsReport));

        // The type filter changes the list itself and has the window refresh
        // the selection afterwards.
        ctx.requests.clear();
        const int suspends = ctx.paintingSuspends;
        // Hiding the other-kind filter removes c.txt and yields exactly one request, a
        // wmUserRefreshList post, plus one balanced painting suspend.
        commands.ToggleType(kQvOtherKind);
        QVERIFY(!ctx.ListedNames().contains("c.txt"));
        QCOMPARE(ctx.requests, QStringList{QStringLiteral("Post %1").arg(int(wmUserRefreshList))});
        QCOMPARE(ctx.paintingSuspends, suspends + 1);
        QCOMPARE(ctx.paintingSuspended, 0);

        // Sorting keeps its key and direction in the shared state.
        commands.SetSortKey(1);
        commands.SetSortForward(false);
        QCOMPARE(ctx.State().SortKey, 1);
        QVERIFY(!ctx.State().SortForward);
    }

    // The request column is the "|"-joined request list; each %1 stands for root.
    void dropsFromOtherProgramsGoToTheContext_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("request");
        // The web URL is missing from the expected request: only the two local files pass, and the
        // move flag appears as 0 or 1.
        QTest::newRow("into a folder") << "/target" << false << "DropOutsideFiles %1/a.jpg|%1/c.txt -> /target 0";
        QTest::newRow("moved into a folder") << "/target" << true << "DropOutsideFiles %1/a.jpg|%1/c.txt -> /target 1";
        // A picture also opens in the show.
        QTest::newRow("onto the list") << "" << false << "ViewDroppedPicture %1/a.jpg|ShowFile %1/a.jpg";
    }
    void dropsFromOtherProgramsGoToTheContext()
    {
        QFETCH(QString, folder);
        QFETCH(bool, move);
        QFETCH(QString, request);
        TRecordingContext ctx;
        TBrowserDragDrop drops(ctx);
        // Only local files count.
        drops.OutsideDrop({QUrl::fromLocalFile(root + "/a.jpg"), QUrl("https://example.org/x.jpg"),
                           QUrl::fromLocalFile(root + "/c.txt")},
                          folder, move);
        // arg(root) fills every %1 in the expected text with the test folder.
        QCOMPARE(ctx.requests.join('|'), request.arg(root));
    }
};

GLIMORA_QTEST_MAIN(TestBrowserContext)
#include "tst_BrowserContext.moc"
