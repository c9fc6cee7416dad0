/*
 * Tests the browser's file operations: copy, move, delete to the trash, rename, new folder,
 * clipboard paste and the undo record. The operations run against a host that counts what is asked
 * of it, a scripted question UI and a recording message-box provider. One fixture works on the
 * real disk inside a temporary home whose trash is the test's own. The other mounts an in-memory
 * file system so that failures can be injected at chosen operations and paths. Both fixtures start
 * with confirmations off, the recycle bin on, and a status handler that collects each status text
 * with its beep.
 */
#include "filesys/FileOperations.h"

#include "filesys/FSErrors.h"
#include "filesys/IconManager.h"
#include "filesys/NSFileSystem.h"
#include "services/ErrorLog.h"
#include "base/FileNames.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "platform/Trash.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/ScriptedFileOpUI.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

void SetConfirmations(bool on)
{
    // Turns the four confirmation preferences on or off together.
    for (int option : {gpConfirmFileCopy, gpConfirmFileMove, gpConfirmFileRename, gpConfirmFileDeletions})
        Preferences().General->SetOption(option, on);
}

// The browser as the operations see it, recording what they ask of it.
class TRecordingHost : public IFileOpHost {
public:
    QString CurrentFolderPath() override { return current; }
    QStringList SelectedPaths() override { return selected; }
    // pumpsWhileInProgress counts pumps made while an operation runs; the tests expect none, so
    // the pump runs only after the operation has ended.
    void RunLoaderPump() override
    {
        ++pumps;
        if (ops && ops->FileOpInProgress())
            ++pumpsWhileInProgress;
    }
    void SuspendListPainting() override { ++suspended; }
    void ResumeListPainting() override { ++resumed; }
    void ResortViews() override { ++resorts; }
    void EnableEmptyRecycleBin() override { ++binEnabled; }
    void UndoChanged() override { ++undoChanges; }
    void ClipboardChanged() override { ++clipboardChanges; }

    // The fixture sets this after the operations object exists and clears it before that object is
    // destroyed, so RunLoaderPump never reads a dangling pointer.
    TFileOperations *ops = nullptr;
    QString current;
    QStringList selected;
    int pumps = 0, pumpsWhileInProgress = 0, suspended = 0, resumed = 0, resorts = 0, binEnabled = 0,
        undoChanges = 0, clipboardChanges = 0;
};

struct TStatus {
    QString text;
    // The beep code passed with the text: mbDefaultBeep on success and mbExclamationBeep on
    // failure in these tests.
    int beep;
    bool operator==(const TStatus &o) const { return text == o.text && beep == o.beep; }
};

// Lets gtest print a TStatus when an EXPECT_EQ on it fails.
void PrintTo(const TStatus &s, std::ostream *os) { *os << '"' << s.text.toStdString() << "\" beep " << s.beep; }

// Common parts of both fixtures: answers, boxes and status messages.
class TOperationsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With these off, the scripted UI is asked only where a test turns a confirmation back on,
        // or where an overwrite or an error needs a question.
        SetConfirmations(false);
        Preferences().General->SetOption(gpUseRecycleBin, true);
        // The preferences and the status handler are global, so TearDown must reset both.
        SetStatusHandler([this](const QString &text, int beep) { statuses.push_back({text, beep}); });
    }
    void TearDown() override
    {
        SetStatusHandler(nullptr);
        SetConfirmations(true);
    }
    // The texts of the message boxes shown so far.
    QStringList Boxes() const
    {
        QStringList out;
        for (const TMessageRequest &r : boxes.shown)
            out << r.text;
        return out;
    }
    // A sentinel that no real status matches, returned when nothing was reported.
    TStatus LastStatus() const { return statuses.empty() ? TStatus{"<none>", -2} : statuses.back(); }

    TScriptedFileOpUI ui;
    TRecordingMessageProvider boxes;
    std::vector<TStatus> statuses;
};

// On the real disk, through the disk file system, in a temporary home whose
// trash is the test's own.
class FileOperationsDisk : public TOperationsFixture {
protected:
    void SetUp() override
    {
        TOperationsFixture::SetUp();
        // The icon manager may already exist; the fixture creates it only when it does not, and
        // then owns its destruction.
        if (!TIconManager::Instance()) {
            TIconManager::Create();
            m_ownIcons = true;
        }
        root = home.Path() + QStringLiteral("/tree");
        ASSERT_TRUE(QDir().mkpath(root + "/src"));
        ASSERT_TRUE(QDir().mkpath(root + "/dst"));
        // The disk file system is created for each test and destroyed in TearDown after the
        // operations object.
        TNSFileSystem::Create();
        ops = std::make_unique<TFileOperations>(host);
        host.ops = ops.get();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the host forgets ops, ops goes, then the file system it used.
        host.ops = nullptr;
        ops.reset();
        TNSFileSystem::Destroy();
        if (m_ownIcons)
            TIconManager::Destroy();
        TOperationsFixture::TearDown();
    }

    QString P(const QString &rel) const { return root + '/' + rel; }
    QStringList Ps(const QStringList &rels) const
    {
        QStringList out;
        for (const QString &r : rels)
            out << P(r);
        return out;
    }
    void Write(const QString &rel, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(P(rel)).absolutePath());
        QFile f(P(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(content), content.size());
    }
    QByteArray Read(const QString &rel) const
    {
        QFile f(P(rel));
        // A marker text instead of an empty array, so a missing file never equals the expected
        // content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool Exists(const QString &rel) const { return QFileInfo::exists(P(rel)); }
    // Names in the trash's files folder, sorted.
    QStringList Trashed() const
    {
        // QStringList::sort is case-sensitive by default, so "Album" sorts before "a.jpg".
        QStringList names = QDir(Trash::HomeTrashPath() + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    TTestHome home;
    QString root;
    TRecordingHost host;
    std::unique_ptr<TFileOperations> ops;

private:
    // True only when this fixture created the icon manager.
    bool m_ownIcons = false;
};

// ------------------------------------------------------------------ the undo record

TEST(Undo, HintTextsFollowTheRecord)
{
    TUndo undo;
    EXPECT_FALSE(undo.Enabled());
    EXPECT_EQ(undo.Hint(), "Undo");

    // Hint separates the parts with "\r" and ends each path with "\r\n"; ToolTip uses "\n"
    // throughout.
    undo.Record(foCopy, {"/a/x.jpg", "/a/y.jpg"}, {"/b/x.jpg", "/b/y.jpg"});
    EXPECT_TRUE(undo.Enabled());
    EXPECT_EQ(undo.Hint(), "Last Action:\rCopy\r/a/x.jpg\r\n/a/y.jpg\r\nto\r/b/x.jpg\r\n/b/y.jpg\r\n");
    EXPECT_EQ(undo.ToolTip(), "Last Action:\nCopy\n/a/x.jpg\n/a/y.jpg\nto\n/b/x.jpg\n/b/y.jpg\n");

    const struct {
        TUndoAction action;
        const char *word;
    } words[] = {{foMove, "Move"}, {foRename, "Rename"}, {foDelete, "Delete"}};
    // Each action puts its own word into the hint.
    for (const auto &w : words) {
        undo.Record(w.action, {"/s"}, {"/d"});
        EXPECT_EQ(undo.Hint(), QStringLiteral("Last Action:\r%1\r/s\r\nto\r/d\r\n").arg(w.word)) << w.word;
    }

    // A reset of the button leaves the record alone.
    undo.ResetButton();
    EXPECT_FALSE(undo.Enabled());
    EXPECT_EQ(undo.Hint(), "Undo");
    EXPECT_EQ(undo.Action, foDelete);
    EXPECT_EQ(undo.Sources, QStringList{"/s"});
    undo.RestoreButton();
    EXPECT_TRUE(undo.Enabled());

    // Either list empty: nothing to undo.
    undo.Record(foCopy, {"/a/x.jpg"}, {});
    // An empty destination list clears the whole record, not just the button.
    EXPECT_EQ(undo.Action, foNone);
    EXPECT_TRUE(undo.Sources.isEmpty());
    EXPECT_FALSE(undo.Enabled());
    undo.Record(foMove, {}, {"/b/x.jpg"});
    EXPECT_EQ(undo.Action, foNone);
    undo.RestoreButton();
    EXPECT_FALSE(undo.Enabled()) << "an empty record never enables the button";
}

// ------------------------------------------------------------------ rules

TEST(FileOperationsRules, ResultMessagesByRowAndCount)
{
    const struct {
        TResultMessages row;
        const char *one;
        const char *three;
        const char *failure;
    } cases[] = {
        {rmMoveItems, "One item sucessfully moved", "3 items sucessfully moved", "Items not sucessfully moved"},
        {rmCopyItems, "One item sucessfully copied", "3 items sucessfully copied", "Items not sucessfully copied"},
        {rmDeleteItems, "One item sucessfully deleted", "3 items sucessfully deleted", "Items not sucessfully deleted"},
        {rmRenameItems, "One item sucessfully renamed", "3 items sucessfully renamed", "Items not sucessfully renamed"},
        {rmMoveToFolder, "One folder sucessfully moved", "3 folders sucessfully moved", "Folder not sucessfully moved"},
        {rmCopyToFolder, "One folder sucessfully copied", "3 folders sucessfully copied",
         "Folder not sucessfully copied"},
        {rmMoveTreeFolder, "One folder sucessfully moved", "3 folder sucessfully moved",
         "Folder not sucessfully moved"},
        {rmCopyTreeFolder, "One folder sucessfully copied", "3 folders sucessfully copied",
         "Folder not sucessfully copied"},
        {rmDeleteFolder, "One folder sucessfully deleted", "3 folders sucessfully deleted",
         "Folder not sucessfully deleted"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TFileOperations::ResultMessage(c.row, true, 1), c.one);
        EXPECT_EQ(TFileOperations::ResultMessage(c.row, true, 3), c.three);
        // Zero uses the plural text with "0" in place of "3".
        EXPECT_EQ(TFileOperations::ResultMessage(c.row, true, 0), QString(c.three).replace("3", "0"));
        // A failure text ignores the count.
        EXPECT_EQ(TFileOperations::ResultMessage(c.row, false, 1), c.failure);
    }
}

TEST(FileOperationsRules, TypedNameKeepsTheOldExtensionOnlyWhenItHasNone)
{
    const struct {
        const char *oldName, *typed, *expected;
    } cases[] = {
        {"Beach.JPG", "Sunset", "Sunset.JPG"},
        {"Beach.JPG", "Sunset.png", "Sunset.png"},
        {"Beach.JPG", "Sunset.jpg", "Sunset.jpg"},
        {"Beach.JPG", "Sunset.", "Sunset."},       // a bare dot is an extension of its own
        {"archive.tar.gz", "backup", "backup.gz"}, // the last extension only
        {"README", "notes", "notes"},              // nothing to keep
        {".bashrc", "profile", "profile"},         // a hidden name has no extension
        {"Beach.JPG", ".hidden", ".hidden.JPG"},
        {"v1.2.jpg", "v2", "v2.jpg"},
    };
    // The typed name gets the old last extension only when it has none of its own. A leading dot,
    // as in ".hidden", does not count as an extension.
    for (const auto &c : cases)
        EXPECT_EQ(TFileOperations::NameKeepingExtension(c.oldName, c.typed), c.expected)
            << c.oldName << " + " << c.typed;
}

TEST(FileOperationsRules, DestinationIsTheFolderAndTheFileName)
{
    EXPECT_EQ(TFileOperations::DestinationFor("/dst", "/src/a.jpg"), "/dst/a.jpg");
    EXPECT_EQ(TFileOperations::DestinationFor("/", "/src/a.jpg"), "/a.jpg");
    // A trailing slash on the source is dropped before its last part is taken, so "/src/Album/"
    // still gives "Album".
    EXPECT_EQ(TFileOperations::DestinationFor("/dst", "/src/Album/"), "/dst/Album");
    // A folder path that already ends in "/" is not given a second slash.
    EXPECT_EQ(TFileOperations::DestinationFor("/home/ann/P.spf?/", "/src/a.jpg"), "/home/ann/P.spf?/a.jpg");
}

// ------------------------------------------------------------------ copy

TEST_F(FileOperationsDisk, CopyToCopiesTheSelectionAndUndoSendsTheCopiesToTheTrash)
{
    Write("src/a.jpg", "A");
    Write("src/b.jpg", "B");
    host.selected = Ps({"src/a.jpg", "src/b.jpg"});
    // Undo of a copy uses the trash even when deletes do not.
    Preferences().General->SetOption(gpUseRecycleBin, false);

    // CopyTo takes the host's selection as the sources.
    ASSERT_TRUE(ops->CopyTo(P("dst")));
    EXPECT_EQ(Read("dst/a.jpg"), "A");
    EXPECT_EQ(Read("dst/b.jpg"), "B");
    EXPECT_EQ(Read("src/a.jpg"), "A");
    // Two files give the plural message and the default beep.
    EXPECT_EQ(LastStatus(), (TStatus{"2 items sucessfully copied", mbDefaultBeep}));
    EXPECT_EQ(ops->Undo().Action, foCopy);
    EXPECT_EQ(ops->Undo().Sources, Ps({"src/a.jpg", "src/b.jpg"}));
    EXPECT_EQ(ops->Undo().Destinations, Ps({"dst/a.jpg", "dst/b.jpg"}));
    EXPECT_TRUE(ops->Undo().Enabled());
    EXPECT_FALSE(ops->FileOpInProgress());
    EXPECT_GE(host.pumps, 1);
    EXPECT_EQ(host.pumpsWhileInProgress, 0);
    // The record is reset before the copy starts and recorded again when it ends, and the host is
    // told each time.
    EXPECT_GE(host.undoChanges, 2) << "reset, then recorded";

    ops->UndoLast();
    EXPECT_FALSE(Exists("dst/a.jpg"));
    EXPECT_FALSE(Exists("dst/b.jpg"));
    EXPECT_EQ(Read("src/a.jpg"), "A") << "the originals stay";
    EXPECT_EQ(Trashed(), (QStringList{"a.jpg", "b.jpg"}));
    // What undo did is a delete to the trash.
    EXPECT_EQ(ops->Undo().Action, foDelete);
    EXPECT_EQ(ops->Undo().Sources, Ps({"dst/a.jpg", "dst/b.jpg"}));
    EXPECT_EQ(ops->Undo().Destinations, Ps({"src/a.jpg", "src/b.jpg"}));
    EXPECT_TRUE(ops->Undo().Hint().startsWith("Last Action:\rDelete\r"));

    // Undoing that puts the copies back from the trash.
    boxes.shown.clear();
    // Undo of that delete restores from the trash without asking, since nothing took those names
    // in the meantime.
    ops->UndoLast();
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(Read("dst/a.jpg"), "A");
    EXPECT_EQ(Read("dst/b.jpg"), "B");
    EXPECT_TRUE(Trashed().isEmpty());
    EXPECT_EQ(ops->Undo().Action, foNone) << "nothing is left in the trash to undo";
    EXPECT_FALSE(ops->Undo().Enabled());
    EXPECT_EQ(Read("src/a.jpg"), "A");
}

TEST_F(FileOperationsDisk, NothingSelectedIsToldInTheStatusBar)
{
    // An empty selection fails at once with a status message and no box.
    EXPECT_FALSE(ops->CopyTo(P("dst")));
    EXPECT_EQ(LastStatus(), (TStatus{"Cannot copy: no files selected", mbExclamationBeep}));
    EXPECT_FALSE(ops->MoveTo(P("dst")));
    EXPECT_EQ(LastStatus(), (TStatus{"Cannot move: no files selected", mbExclamationBeep}));
    EXPECT_FALSE(ops->DeleteSelected());
    // DeleteSelected with nothing selected asks no question either.
    EXPECT_TRUE(ui.Questions.empty());
}

TEST_F(FileOperationsDisk, CancelledCopyThenUndoLeavesFilesThatWereThereAlone)
{
    // Cancel comes once the first file is done, in the progress window or in
    // the overwrite question of a file already at the target.
    for (const bool inOverwrite : {false, true}) {
        SCOPED_TRACE(inOverwrite ? "overwrite question" : "progress window");
        Write("src/a.jpg", "A");
        Write("src/b.jpg", "new B");
        Write("src/c.jpg", "C");
        Write("dst/b.jpg", "old B");
        Write("dst/c.jpg", "old C");
        host.selected = Ps({"src/a.jpg", "src/b.jpg", "src/c.jpg"});
        // In the overwrite case the progress window does not cancel, and the scripted foCancel
        // answers the question about b.jpg. Otherwise the progress window cancels after one step.
        if (inOverwrite) {
            ui.CancelAfterSteps = -1;
            ui.Answer(foCancel);
        } else {
            ui.CancelAfterSteps = 1;
        }

        // Either way a.jpg was copied, and the copy stops before c.jpg.
        EXPECT_FALSE(ops->CopyTo(P("dst")));
        EXPECT_EQ(LastStatus(), (TStatus{"Items not sucessfully copied", mbExclamationBeep}));
        EXPECT_EQ(Read("dst/a.jpg"), "A");
        EXPECT_EQ(Read("dst/b.jpg"), "old B");
        // Only a.jpg, the one file that the copy created, is recorded for undo.
        EXPECT_EQ(ops->Undo().Destinations, Ps({"dst/a.jpg"}));

        // Undo removes a.jpg and leaves the old b and c, and the sources, as they were.
        ops->UndoLast();
        EXPECT_FALSE(Exists("dst/a.jpg"));
        EXPECT_EQ(Read("dst/b.jpg"), "old B");
        EXPECT_EQ(Read("dst/c.jpg"), "old C");
        EXPECT_EQ(Read("src/b.jpg"), "new B");
    }
}

TEST_F(FileOperationsDisk, UndoNeverTakesAwayANameThatWasAtTheTarget)
{
    Write("src/a.jpg", "A");
    Write("src/b.jpg", "new B");
    Write("dst/b.jpg", "old B");
    host.selected = Ps({"src/a.jpg", "src/b.jpg"});
    // The scripted yes answers the overwrite question for b.jpg.
    ui.Answer(foYes); // replace b

    ASSERT_TRUE(ops->CopyTo(P("dst")));
    EXPECT_EQ(Read("dst/b.jpg"), "new B");
    EXPECT_EQ(LastStatus().text, "2 items sucessfully copied");
    // b.jpg replaced a file that was already there, so it is left out of what undo removes.
    EXPECT_EQ(ops->Undo().Destinations, Ps({"dst/a.jpg"}));

    ops->UndoLast();
    EXPECT_FALSE(Exists("dst/a.jpg"));
    EXPECT_EQ(Read("dst/b.jpg"), "new B") << "the replaced name stays taken";

    // Only replacements: nothing left to undo.
    Write("src/b.jpg", "newer B");
    host.selected = Ps({"src/b.jpg"});
    ui.Answer(foYes);
    ASSERT_TRUE(ops->CopyTo(P("dst")));
    EXPECT_EQ(Read("dst/b.jpg"), "newer B");
    // A copy that only replaced files records nothing and disables undo.
    EXPECT_EQ(ops->Undo().Action, foNone);
    EXPECT_FALSE(ops->Undo().Enabled());

    // The same for a move over an existing file.
    Write("src/c.jpg", "new C");
    Write("src/d.jpg", "D");
    Write("dst/c.jpg", "old C");
    host.selected = Ps({"src/c.jpg", "src/d.jpg"});
    ui.Answer(foYes);
    ASSERT_TRUE(ops->MoveTo(P("dst")));
    // Only d.jpg is recorded; c.jpg replaced a file, so it stays at the target after undo.
    EXPECT_EQ(ops->Undo().Sources, Ps({"src/d.jpg"}));
    ops->UndoLast();
    EXPECT_EQ(Read("src/d.jpg"), "D");
    EXPECT_EQ(Read("dst/c.jpg"), "new C");
    EXPECT_FALSE(Exists("src/c.jpg"));
}

TEST_F(FileOperationsDisk, RenameInTheOverwriteQuestionIsWhatUndoRemoves)
{
    Write("src/b.jpg", "new B");
    Write("dst/b.jpg", "old B");
    host.selected = Ps({"src/b.jpg"});
    // The overwrite question is answered with a new name, so the copy lands beside the old file.
    ui.AnswerRename("b2.jpg");

    ASSERT_TRUE(ops->CopyTo(P("dst")));
    EXPECT_EQ(Read("dst/b2.jpg"), "new B");
    EXPECT_EQ(ops->Undo().Destinations, Ps({"dst/b2.jpg"}));
    ops->UndoLast();
    EXPECT_FALSE(Exists("dst/b2.jpg"));
    EXPECT_EQ(Read("dst/b.jpg"), "old B");
}

// ------------------------------------------------------------------ move

TEST_F(FileOperationsDisk, MoveToAndUndoBackAndForth)
{
    Write("src/a.jpg", "A");
    Write("src/b.jpg", "B");
    Write("src/c.txt", "C");
    host.selected = Ps({"src/a.jpg", "src/b.jpg", "src/c.txt"});

    ASSERT_TRUE(ops->MoveTo(P("dst")));
    EXPECT_EQ(LastStatus(), (TStatus{"3 items sucessfully moved", mbDefaultBeep}));
    EXPECT_FALSE(Exists("src/a.jpg"));
    EXPECT_EQ(Read("dst/c.txt"), "C");
    // A move suspends and resumes list painting once each.
    EXPECT_EQ(host.suspended, 1);
    EXPECT_EQ(host.resumed, 1);
    EXPECT_EQ(ops->Undo().Action, foMove);
    EXPECT_EQ(ops->Undo().Hint(), QStringLiteral("Last Action:\rMove\r%1\r\n%2\r\n%3\r\nto\r%4\r\n%5\r\n%6\r\n")
                                      .arg(P("src/a.jpg"), P("src/b.jpg"), P("src/c.txt"), P("dst/a.jpg"),
                                           P("dst/b.jpg"), P("dst/c.txt")));

    // Undo moves the three files back and records that as a move in the other direction.
    ops->UndoLast();
    EXPECT_EQ(Read("src/a.jpg"), "A");
    EXPECT_EQ(Read("src/c.txt"), "C");
    EXPECT_FALSE(Exists("dst/a.jpg"));
    EXPECT_EQ(ops->Undo().Action, foMove);
    EXPECT_EQ(ops->Undo().Sources, Ps({"dst/a.jpg", "dst/b.jpg", "dst/c.txt"}));

    ops->UndoLast();
    EXPECT_FALSE(Exists("src/a.jpg"));
    EXPECT_EQ(Read("dst/b.jpg"), "B") << "a second undo moves them forward again";
}

TEST_F(FileOperationsDisk, AFolderNeverGoesIntoItselfOrItsSubfolders)
{
    Write("src/Album/a.jpg", "A");
    Write("src/Album/Inner/b.jpg", "B");
    Write("dst/x.jpg", "X");
    // A previous action to undo, which a refusal must keep.
    host.selected = Ps({"dst/x.jpg"});
    // An action to undo, made before the refusals.
    ASSERT_TRUE(ops->CopyTo(P("src")));
    ASSERT_EQ(ops->Undo().Action, foCopy);
    boxes.shown.clear();

    const QString intoItself = "Cannot copy or move a folder into itself or into one of its own subfolders.";
    host.selected = Ps({"src/Album"});
    EXPECT_FALSE(ops->CopyTo(P("src/Album")));
    EXPECT_FALSE(ops->MoveTo(P("src/Album/Inner")));
    // Also refused through TransferInto, which reports with a drop's message row.
    EXPECT_FALSE(ops->TransferInto(Ps({"src/Album"}), P("src/Album/Inner"), true, rmMoveTreeFolder));
    EXPECT_EQ(LastStatus(), (TStatus{"Folder not sucessfully moved", mbExclamationBeep}));
    // Paste of a cut folder while its own subfolder is the current one.
    ops->Cut(Ps({"src/Album"}));
    host.current = P("src/Album/Inner");
    EXPECT_FALSE(ops->Paste());
    EXPECT_EQ(ops->ClipboardPaths(), Ps({"src/Album"})) << "a refused paste keeps the clipboard";

    // Four refusals give four boxes: CopyTo, MoveTo, TransferInto and Paste.
    EXPECT_EQ(Boxes(), QStringList(4, intoItself));
    EXPECT_TRUE(ui.Questions.empty()) << "refused before anything was asked";
    EXPECT_EQ(Read("src/Album/Inner/b.jpg"), "B");
    EXPECT_FALSE(Exists("src/Album/Album"));
    EXPECT_FALSE(Exists("src/Album/Inner/Album"));
    // The refusals leave the earlier copy as the thing to undo.
    EXPECT_EQ(ops->Undo().Action, foCopy);
    EXPECT_TRUE(ops->Undo().Enabled());

    // Beside itself is fine.
    EXPECT_TRUE(ops->CopyTo(P("dst")));
    EXPECT_EQ(Read("dst/Album/Inner/b.jpg"), "B");
}

// ------------------------------------------------------------------ delete

TEST_F(FileOperationsDisk, DeleteSelectedGoesToTheTrashAndUndoPutsItBack)
{
    Write("src/a.jpg", "A");
    Write("src/Album/b.jpg", "B");
    host.selected = Ps({"src/a.jpg"});
    ASSERT_TRUE(ops->CopyTo(P("dst"))); // something to undo before
    ASSERT_TRUE(ops->Undo().Enabled());

    host.selected = Ps({"src/a.jpg", "src/Album"});
    ASSERT_TRUE(ops->DeleteSelected());
    EXPECT_FALSE(Exists("src/a.jpg"));
    EXPECT_FALSE(Exists("src/Album"));
    // Sorted case-sensitively, so "Album" comes before "a.jpg".
    EXPECT_EQ(Trashed(), (QStringList{"Album", "a.jpg"}));
    EXPECT_EQ(LastStatus(), (TStatus{"2 items sucessfully deleted", mbDefaultBeep}));
    // The host is told once that the recycle bin has something in it.
    EXPECT_EQ(host.binEnabled, 1);
    EXPECT_EQ(host.suspended, host.resumed);
    // Undo is offered, from the originals to where the trash keeps them.
    const QString files = Trash::HomeTrashPath() + "/files/";
    EXPECT_EQ(ops->Undo().Action, foDelete);
    EXPECT_TRUE(ops->Undo().Enabled());
    EXPECT_EQ(ops->Undo().Sources, Ps({"src/a.jpg", "src/Album"}));
    // The destinations are where the trash holds each item, in the order of the sources.
    EXPECT_EQ(ops->Undo().Destinations, (QStringList{files + "a.jpg", files + "Album"}));
    EXPECT_EQ(ops->Undo().Hint(), QStringLiteral("Last Action:\rDelete\r%1\r\n%2\r\nto\r%3a.jpg\r\n%3Album\r\n")
                                      .arg(P("src/a.jpg"), P("src/Album"), files));

    boxes.shown.clear();
    // Undo puts both items back and removes their info entries, with no question, since the names
    // are free.
    ops->UndoLast();
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(Read("src/a.jpg"), "A");
    EXPECT_EQ(Read("src/Album/b.jpg"), "B");
    EXPECT_TRUE(Trashed().isEmpty());
    EXPECT_TRUE(QDir(Trash::HomeTrashPath() + "/info").isEmpty()) << "no info is left behind";
    EXPECT_EQ(Trash::OwnEntryCount(), 0);
    EXPECT_EQ(ops->Undo().Action, foNone);
    EXPECT_FALSE(ops->Undo().Enabled());
    EXPECT_EQ(host.suspended, host.resumed);

    // Nothing left to undo.
    ops->UndoLast();
    // With no record, UndoLast shows an error box instead of doing anything.
    EXPECT_EQ(Boxes(), QStringList{"Assert Error - foNone passed in Undo"});
    EXPECT_EQ(boxes.shown.value(0).kind, TMsgKind::Error);
}

TEST_F(FileOperationsDisk, UndoOfADeleteAsksWhenTheNameIsTakenMeanwhile)
{
    struct TCase {
        const char *name;
        int answer;
        QByteArray after;   // what src/a.jpg then holds
        bool stillUndoable; // the trashed file is still in the trash
    };
    // Overwrite restores the trashed "old" over the new file and ends the undo. Skip and cancel
    // keep "new" and leave the trashed file there, so it can still be undone later.
    const TCase cases[] = {
        {"overwrite", foYes, "old", false},
        {"skip", foSkip, "new", true},
        {"cancel", foCancel, "new", true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Write("src/a.jpg", "old");
        // DeleteOnePath sends the file to the trash, because the fixture turns the recycle bin on.
        ASSERT_TRUE(ops->DeleteOnePath(P("src/a.jpg")));
        ASSERT_TRUE(ops->Undo().Enabled());
        Write("src/a.jpg", "new");

        ui.Questions.clear();
        ui.Answer(c.answer);
        ops->UndoLast();
        // Exactly one question, the overwrite confirmation, for the name that was taken after the
        // delete.
        EXPECT_EQ(ui.Kinds(), QStringList{"Confirm Overwrite"});
        EXPECT_EQ(Read("src/a.jpg"), c.after);
        EXPECT_EQ(Trashed().size(), c.stillUndoable ? 1 : 0);
        EXPECT_EQ(ops->Undo().Enabled(), c.stillUndoable);
        if (c.stillUndoable) {
            EXPECT_EQ(ops->Undo().Sources, Ps({"src/a.jpg"}));
        }

        // Clean slate for the next case.
        Trash::EmptyOwnEntries();
        // Also removes the file written in the meantime, so the next case starts with src/a.jpg
        // absent.
        QFile::remove(P("src/a.jpg"));
    }
}

TEST_F(FileOperationsDisk, UndoAfterTheTrashWasEmptiedSaysSo)
{
    Write("src/a.jpg", "A");
    ASSERT_TRUE(ops->DeleteOnePath(P("src/a.jpg")));
    ASSERT_TRUE(ops->Undo().Enabled());
    // Removes the entry that this delete put in the trash, while the undo record still points at
    // it.
    ASSERT_TRUE(Trash::EmptyOwnEntries());

    ops->UndoLast();
    // The record points at a trash entry that is gone, so undo says so and restores nothing.
    EXPECT_EQ(Boxes(), QStringList{"The deleted items are no longer in the Recycle Bin."});
    EXPECT_FALSE(Exists("src/a.jpg"));
    // The stale record is dropped.
    EXPECT_FALSE(ops->Undo().Enabled());
}

TEST_F(FileOperationsDisk, DeletesWithoutTheRecycleBinAreGone)
{
    Preferences().General->SetOption(gpUseRecycleBin, false);
    Write("src/Old/a.jpg", "A");
    Write("src/one.jpg", "1");

    // With the recycle bin off, the folder is removed outright instead of being moved to the
    // trash.
    ASSERT_TRUE(ops->DeleteFolder(P("src/Old")));
    EXPECT_EQ(LastStatus(), (TStatus{"One folder sucessfully deleted", mbDefaultBeep}));
    EXPECT_FALSE(Exists("src/Old"));

    EXPECT_TRUE(ops->DeleteOnePath(P("src/one.jpg")));
    EXPECT_FALSE(Exists("src/one.jpg"));
    // DeleteOnePath sets no status, so the folder's message from before is still the last one.
    EXPECT_EQ(LastStatus().text, "One folder sucessfully deleted") << "one path is deleted without messages";
    EXPECT_TRUE(Trashed().isEmpty());
    EXPECT_FALSE(ops->Undo().Enabled()) << "what is gone for good cannot be undone";
    EXPECT_EQ(ops->Undo().Action, foNone);

    // A path that is not there: the delete error question, answered Cancel.
    EXPECT_FALSE(ops->DeleteOnePath(P("src/one.jpg")));
    // One question of that kind, and one box.
    EXPECT_EQ(ui.Kinds(), QStringList{"Delete Error"});
    EXPECT_EQ(Boxes().size(), 1);
}

// A file another program put in the home trash, as it would.
void PutInTrashByAnotherProgram(const QString &name)
{
    // Follows the trash layout: a files folder beside an info folder holding one ".trashinfo" file
    // per item.
    const QString trash = Trash::HomeTrashPath();
    QDir().mkpath(trash + "/files");
    QDir().mkpath(trash + "/info");
    QFile file(trash + "/files/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("theirs");
    QFile info(trash + "/info/" + name + ".trashinfo");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // Written straight into the trash folders, not through this program's delete, so it is not one
    // of the entries the program counts as its own.
    info.write("[Trash Info]\nPath=/home/ann/" + QFile::encodeName(name) + "\nDeletionDate=2024-01-02T03:04:05\n");
}

TEST_F(FileOperationsDisk, EmptyRecycleBinAsksAndRemovesOnlyOurOwnItems)
{
    Preferences().General->SetOption(gpConfirmEmptyRecycleBin, true);
    PutInTrashByAnotherProgram("report.odt");
    Write("src/a.jpg", "A");
    Write("src/b.jpg", "B");
    host.selected = Ps({"src/a.jpg", "src/b.jpg"});
    ASSERT_TRUE(ops->DeleteSelected());
    // All three names are in the files folder: the two deleted here and the other program's.
    ASSERT_EQ(Trashed(), (QStringList{"a.jpg", "b.jpg", "report.odt"}));

    // The question names the count and defaults to No.
    boxes.shown.clear();
    // The question counts only the two own items. With no scripted answer the box returns its
    // default No, and nothing is removed.
    EXPECT_FALSE(ops->EmptyRecycleBin());
    ASSERT_EQ(Boxes(), QStringList{"Delete these 2 items for good?"});
    EXPECT_EQ(boxes.shown[0].kind, TMsgKind::Question);
    EXPECT_EQ(boxes.shown[0].buttons, mbYes | mbNo);
    EXPECT_EQ(boxes.shown[0].defaultButton, mbNo);
    EXPECT_EQ(Trashed(), (QStringList{"a.jpg", "b.jpg", "report.odt"}));

    // The next box is answered Yes.
    boxes.answers = {mbYes};
    EXPECT_TRUE(ops->EmptyRecycleBin());
    // Only the own items go; the other program's file and its info stay.
    EXPECT_EQ(Trashed(), QStringList{"report.odt"});
    EXPECT_EQ(TTestHome::ReadFile(Trash::HomeTrashPath() + "/files/report.odt"), QByteArray("theirs"));
    EXPECT_TRUE(QFileInfo::exists(Trash::HomeTrashPath() + "/info/report.odt.trashinfo"));

    // Nothing of ours is left: no question, a word in the status bar.
    boxes.shown.clear();
    // With nothing of ours left, the call returns false and gives only a status message.
    EXPECT_FALSE(ops->EmptyRecycleBin());
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(LastStatus(), (TStatus{"Nothing to delete in the Recycle Bin", mbDefaultBeep}));

    // One item, without the confirmation: emptied at once.
    Write("src/c.jpg", "C");
    ASSERT_TRUE(ops->DeleteOnePath(P("src/c.jpg")));
    // One item gives the singular question text.
    EXPECT_EQ(TFileOperations::EmptyQuestion(1), "Delete this item for good?");
    Preferences().General->SetOption(gpConfirmEmptyRecycleBin, false);
    // Without the confirmation preference no box appears, and the single own item is removed.
    EXPECT_TRUE(ops->EmptyRecycleBin());
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(Trashed(), QStringList{"report.odt"});
}

TEST_F(FileOperationsDisk, EmptyRecycleBinOnExitDefaultsToNo)
{
    TGeneralPreferences &g = *Preferences().General;
    g.SetOption(gpConfirmEmptyRecycleBin, true);
    g.SetOption(gpEmptyRecycleBinOnExit, true);
    PutInTrashByAnotherProgram("report.odt");

    // Nothing of ours in the trash: no pointless question.
    EXPECT_FALSE(ops->EmptyRecycleBinOnExit());
    // No box at all while the trash holds only the other program's item.
    EXPECT_EQ(Boxes(), QStringList());

    Write("src/a.jpg", "A");
    ASSERT_TRUE(ops->DeleteOnePath(P("src/a.jpg")));
    // The box answered with its default button.
    EXPECT_FALSE(ops->EmptyRecycleBinOnExit());
    // The exit question has its own text and also defaults to No.
    ASSERT_EQ(Boxes(), QStringList{"Empty Recycle Bin?"});
    EXPECT_EQ(boxes.shown[0].defaultButton, mbNo);
    EXPECT_EQ(Trashed(), (QStringList{"a.jpg", "report.odt"}));

    // Answered Yes, the exit path removes the own item and keeps the other.
    boxes.answers = {mbYes};
    EXPECT_TRUE(ops->EmptyRecycleBinOnExit());
    EXPECT_EQ(Trashed(), QStringList{"report.odt"});
}

// ------------------------------------------------------------------ rename

TEST_F(FileOperationsDisk, RenameWithTheDialogsNameAndUndo)
{
    Write("src/a.jpg", "A");
    // RenameWithName takes the full new name as typed in the dialog; no extension is added.
    ASSERT_TRUE(ops->RenameWithName(P("src/a.jpg"), "Beach.jpg"));
    EXPECT_EQ(Read("src/Beach.jpg"), "A");
    EXPECT_EQ(LastStatus(), (TStatus{"One item sucessfully renamed", mbDefaultBeep}));
    // The host resorts its views once after a rename.
    EXPECT_EQ(host.resorts, 1);
    EXPECT_EQ(ops->Undo().Hint(),
              QStringLiteral("Last Action:\rRename\r%1\r\nto\r%2\r\n").arg(P("src/a.jpg"), P("src/Beach.jpg")));

    ops->UndoLast();
    EXPECT_EQ(Read("src/a.jpg"), "A");
    EXPECT_FALSE(Exists("src/Beach.jpg"));
    // The undone rename is itself recorded as a rename, from the new name back.
    EXPECT_EQ(ops->Undo().Sources, Ps({"src/Beach.jpg"}));

    // A name the check refuses never becomes a path.
    const QStringList refusedNames{"a?b.jpg", "x/y.jpg", "..", ""};
    // Each refused name shows the name check's message and changes nothing; the empty name is
    // refused too.
    for (const QString &name : refusedNames) {
        boxes.shown.clear();
        EXPECT_FALSE(ops->RenameWithName(P("src/a.jpg"), name)) << name.toStdString();
        EXPECT_EQ(Boxes(), QStringList{FileNameError(name)}) << name.toStdString();
    }
    // After the loop only a.jpg is in src, so no refused name was partly applied.
    EXPECT_EQ(QDir(P("src")).entryList(QDir::Files), QStringList{"a.jpg"});
}

TEST_F(FileOperationsDisk, RenameInPlaceKeepsTheExtensionAndChecksTheName)
{
    Write("src/Beach.JPG", "B");
    Write("src/taken.JPG", "T");

    // A name without extension keeps ".JPG"; undo renames back.
    ASSERT_TRUE(ops->RenameItemInPlace(P("src/Beach.JPG"), "Beach.JPG", "Sunset"));
    // The typed "Sunset" had no extension, so the old ".JPG" was added.
    EXPECT_EQ(Read("src/Sunset.JPG"), "B");
    EXPECT_EQ(ops->Undo().Destinations, Ps({"src/Sunset.JPG"}));
    EXPECT_EQ(host.resorts, 1);
    ops->UndoLast();
    EXPECT_EQ(Read("src/Beach.JPG"), "B");

    // Its own extension is kept as typed.
    ASSERT_TRUE(ops->RenameItemInPlace(P("src/Beach.JPG"), "Beach.JPG", "Sunset.png"));
    EXPECT_EQ(Read("src/Sunset.png"), "B");
    // Back to the old name, so the later checks start from Beach.JPG.
    ASSERT_TRUE(ops->RenameItemInPlace(P("src/Sunset.png"), "Sunset.png", "Beach.JPG"));

    // Nothing happens for an empty or unchanged text, or for the old name
    // reached through the extension rule.
    const int undoChanges = host.undoChanges;
    EXPECT_FALSE(ops->RenameItemInPlace(P("src/Beach.JPG"), "Beach.JPG", ""));
    EXPECT_FALSE(ops->RenameItemInPlace(P("src/Beach.JPG"), "Beach.JPG", "Beach.JPG"));
    // "Beach" gains ".JPG" and becomes the old name again, so it is no rename.
    EXPECT_FALSE(ops->RenameItemInPlace(P("src/Beach.JPG"), "Beach.JPG", "Beach"));
    EXPECT_EQ(host.undoChanges, undoChanges);
    EXPECT_TRUE(boxes.shown.isEmpty());

    // A name with '?' shows the check's message and changes nothing.
    EXPECT_FALSE(ops->RenameItemInPlace(P("src/Beach.JPG"), "Beach.JPG", "Sun?set"));
    // The message names the text as typed, without the added extension.
    EXPECT_EQ(Boxes(), QStringList{FileNameError("Sun?set")});
    EXPECT_EQ(Read("src/Beach.JPG"), "B");

    // A taken name: "Can not rename" and the caption, without a sound; no undo entry.
    boxes.shown.clear();
    const TUndoAction before = ops->Undo().Action;
    const QStringList beforeSources = ops->Undo().Sources;
    // "taken" becomes "taken.JPG", which already exists.
    EXPECT_FALSE(ops->RenameItemInPlace(P("src/Beach.JPG"), "Beach.JPG", "taken"));
    EXPECT_EQ(Boxes(), QStringList{"Can not rename Beach.JPG."});
    // The box is shown without a sound.
    EXPECT_EQ(boxes.shown.value(0).beep, int(mbNoBeep));
    EXPECT_EQ(Read("src/taken.JPG"), "T");
    EXPECT_EQ(ops->Undo().Action, before);
    EXPECT_EQ(ops->Undo().Sources, beforeSources);
    // The refused rename still ends the operation.
    EXPECT_FALSE(ops->FileOpInProgress());

    // On the disk a change of case is a rename of its own.
    ASSERT_TRUE(ops->RenameItemInPlace(P("src/Beach.JPG"), "Beach.JPG", "beach.JPG"));
    // A name that differs only in case is a real rename on the disk.
    EXPECT_EQ(Read("src/beach.JPG"), "B");
    EXPECT_FALSE(Exists("src/Beach.JPG"));
}

TEST_F(FileOperationsDisk, RenameFolderInPlaceHasNoExtensionRule)
{
    Write("src/Album/a.jpg", "A");
    ASSERT_TRUE(ops->RenameFolderInPlace(P("src/Album"), "Album", "Trips 2024"));
    EXPECT_EQ(Read("src/Trips 2024/a.jpg"), "A");
    EXPECT_EQ(ops->Undo().Action, foRename);
    // A folder name with ':' fails the check, and undo still targets the earlier rename.
    EXPECT_FALSE(ops->RenameFolderInPlace(P("src/Trips 2024"), "Trips 2024", "a:b"));
    EXPECT_EQ(Boxes(), QStringList{FileNameError("a:b")});
    ops->UndoLast();
    EXPECT_EQ(Read("src/Album/a.jpg"), "A");
}

// ------------------------------------------------------------------ new folder

TEST_F(FileOperationsDisk, NewFolderTakesTheFirstFreeName)
{
    EXPECT_EQ(ops->CreateNewFolder(P("src")), "New Folder");
    // Each call takes the next free number after "New Folder".
    EXPECT_EQ(ops->CreateNewFolder(P("src")), "New Folder1");
    EXPECT_EQ(ops->CreateNewFolder(P("src")), "New Folder2");
    EXPECT_TRUE(QFileInfo(P("src/New Folder2")).isDir());

    // A file of that name counts as taken too.
    Write("dst/New Folder", "not a folder");
    // NewFolderName only reports the name; CreateNewFolder then creates it.
    EXPECT_EQ(ops->NewFolderName(P("dst")), "New Folder1");
    EXPECT_EQ(ops->CreateNewFolder(P("dst")), "New Folder1");
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// ------------------------------------------------------------------ clipboard and paste

TEST_F(FileOperationsDisk, PasteOfACopyKeepsTheClipboardAndAPasteHereIsRefused)
{
    Write("src/a.jpg", "A");
    ops->Copy(Ps({"src/a.jpg"}));
    EXPECT_EQ(ops->ClipboardMode(), int(cmCopy));
    EXPECT_TRUE(ops->PasteEnabled());
    // Copy tells the host once that the clipboard changed.
    EXPECT_EQ(host.clipboardChanges, 1);

    host.current = P("src");
    // The current folder is where the copied file already is, so the paste is refused before any
    // question.
    EXPECT_FALSE(ops->Paste());
    EXPECT_EQ(Boxes(), QStringList{"Cannot paste here. The source and destination are the same."});
    EXPECT_EQ(boxes.shown.value(0).kind, TMsgKind::Information);
    EXPECT_TRUE(ui.Questions.empty());
    // A refused paste keeps the clipboard usable.
    EXPECT_TRUE(ops->PasteEnabled());

    host.current = P("dst");
    ASSERT_TRUE(ops->Paste());
    EXPECT_EQ(Read("dst/a.jpg"), "A");
    EXPECT_EQ(LastStatus(), (TStatus{"One item sucessfully copied", mbDefaultBeep}));
    EXPECT_TRUE(ops->PasteEnabled()) << "a pasted copy stays on the clipboard";
    EXPECT_EQ(ops->ClipboardMode(), int(cmCopy));
    EXPECT_EQ(ops->Undo().Action, foCopy);

    // An empty list leaves the clipboard as it is.
    ops->Cut({});
    // An empty Cut changes nothing, so the copy mode remains.
    EXPECT_EQ(ops->ClipboardMode(), int(cmCopy));
}

TEST_F(FileOperationsDisk, PasteOfACutMovesAndEmptiesTheClipboard)
{
    Write("src/a.jpg", "A");
    Write("src/b.jpg", "B");
    ops->Cut(Ps({"src/a.jpg", "src/b.jpg"}));
    EXPECT_EQ(ops->ClipboardMode(), int(cmCut));

    host.current = P("dst");
    // The paste moves the files from src into the current folder.
    ASSERT_TRUE(ops->Paste());
    EXPECT_EQ(Read("dst/b.jpg"), "B");
    EXPECT_FALSE(Exists("src/a.jpg"));
    EXPECT_EQ(LastStatus().text, "2 items sucessfully moved");
    EXPECT_FALSE(ops->PasteEnabled());
    // Once a cut is pasted the clipboard is emptied, so a second paste fails.
    EXPECT_EQ(ops->ClipboardMode(), int(cmNone));
    EXPECT_FALSE(ops->Paste());

    ops->UndoLast();
    // Undo of a pasted cut moves the files back like any move.
    EXPECT_EQ(Read("src/a.jpg"), "A");
}

TEST_F(FileOperationsDisk, PasteIntoTheRootFolderItCameFromIsRefusedToo)
{
    // The root keeps its single '/': "/" and the folder part of "/a.jpg" meet.
    ops->Copy({"/etc"});
    // The folder part of "/etc" is "/", so pasting into "/" is pasting where it came from.
    host.current = "/";
    EXPECT_FALSE(ops->Paste());
    EXPECT_EQ(Boxes(), QStringList{"Cannot paste here. The source and destination are the same."});
}

// ------------------------------------------------------------------ drops

TEST_F(FileOperationsDisk, DropsUseTheirOwnMessages)
{
    Write("src/Album/a.jpg", "A");
    Write("src/Trips/b.jpg", "B");
    // A drop names its own message row: rmCopyTreeFolder reports folders.
    ASSERT_TRUE(ops->TransferInto(Ps({"src/Album"}), P("dst"), false, rmCopyTreeFolder));
    EXPECT_EQ(LastStatus().text, "One folder sucessfully copied");
    ASSERT_TRUE(ops->TransferInto(Ps({"src/Album", "src/Trips"}), P("dst/Album"), true, rmMoveToFolder));
    EXPECT_EQ(LastStatus().text, "2 folders sucessfully moved");
    EXPECT_EQ(Read("dst/Album/Trips/b.jpg"), "B");
    // Album was copied into dst before, and the move puts the source Album inside that copy, so
    // both folders end up under dst/Album.
    EXPECT_EQ(Read("dst/Album/Album/a.jpg"), "A");
}

// ------------------------------------------------------------------ errors, on the in-memory file system

class FileOperationsMem : public TOperationsFixture {
protected:
    void SetUp() override
    {
        TOperationsFixture::SetUp();
        disk = TIntf<TMemFileSystem>(new TMemFileSystem());
        // Mounted in the registry so that paths such as "/src/a.jpg" resolve to the in-memory
        // disk.
        registry->Mount(disk.get());
        ops = std::make_unique<TFileOperations>(host);
        host.ops = ops.get();
    }
    void TearDown() override
    {
        host.ops = nullptr;
        ops.reset();
        // Unmounted after the operations object is gone, in the reverse order of SetUp.
        registry->Unmount(disk.get());
        TOperationsFixture::TearDown();
    }

    TFileSystemUse registry;
    TIntf<TMemFileSystem> disk;
    TRecordingHost host;
    std::unique_ptr<TFileOperations> ops;
};

TEST_F(FileOperationsMem, CopyErrorShowsItsMessageAndRecordsWhatWasDone)
{
    disk->AddFile("/src/a.jpg", "A");
    disk->AddFile("/src/b.jpg", "B");
    disk->AddFolders("/dst");
    // The commit of b.jpg fails with a copy error that carries its own message.
    disk->FailOn(TMemOp::Commit, "/dst/b.jpg", [] { throw EFSysCopyError("Unable to Copy /src/b.jpg"); });
    // The scripted Cancel answers the copy error question that follows.
    ui.Answer(foCancel); // the copy error question

    // CopyItems pairs the sources with full target paths by position.
    EXPECT_FALSE(ops->CopyItems({"/src/a.jpg", "/src/b.jpg"}, {"/dst/a.jpg", "/dst/b.jpg"}));
    EXPECT_EQ(ui.Kinds(), QStringList{"Copy Error"});
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].kind, TMsgKind::Error);
    // The box shows the exception's own message.
    EXPECT_EQ(boxes.shown[0].text, "Unable to Copy /src/b.jpg");
    EXPECT_EQ(LastStatus(), (TStatus{"Items not sucessfully copied", mbExclamationBeep}));
    EXPECT_EQ(disk->Content("/dst/a.jpg"), "A");
    EXPECT_TRUE(disk->Content("/dst/b.jpg").isNull()) << "no half-written file";
    // Undo covers only a.jpg, the file that arrived.
    EXPECT_EQ(ops->Undo().Destinations, QStringList{"/dst/a.jpg"});
    EXPECT_FALSE(ops->FileOpInProgress());
}

TEST_F(FileOperationsMem, AMoveWhoseSourceStaysShowsTheAccessMessage)
{
    disk->AddFile("/src/a.jpg", "A");
    disk->AddFolders("/dst");
    // The copy succeeds but removing the source fails, so the move is left incomplete.
    disk->FailOn(TMemOp::Delete, "/src/a.jpg");

    EXPECT_FALSE(ops->MoveItems({"/src/a.jpg"}, {"/dst/a.jpg"}));
    EXPECT_EQ(Boxes(), QStringList{"Cannot move item. Access is denied.\r\rMake sure the disk is not full or "
                                   "write-protected\rand that the item is not currently in use."});
    EXPECT_EQ(LastStatus(), (TStatus{"Items not sucessfully moved", mbExclamationBeep}));
    // Painting is resumed even though the move failed.
    EXPECT_EQ(host.suspended, 1);
    EXPECT_EQ(host.resumed, 1);
}

TEST_F(FileOperationsMem, CancelledConfirmationIsSilentAndLeavesNothingToUndo)
{
    Preferences().General->SetOption(gpConfirmFileDeletions, true);
    disk->AddFile("/src/a.jpg", "A");
    // With the delete confirmation on, the scripted Cancel answers it.
    ui.Answer(foCancel);
    EXPECT_FALSE(ops->DeleteItems({"/src/a.jpg"}));
    EXPECT_EQ(ui.Kinds(), QStringList{"Confirm Delete"});
    // A cancelled confirmation shows no box, only the failure status.
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(LastStatus().text, "Items not sucessfully deleted");
    EXPECT_EQ(disk->Content("/src/a.jpg"), "A");
    // Nothing reached the bin, so the host is not told to enable emptying it.
    EXPECT_EQ(host.binEnabled, 0);
}

TEST_F(FileOperationsMem, OtherErrorsPassOnWithTheOperationEndedAndNothingToUndo)
{
    disk->AddFile("/src/a.jpg", "A");
    disk->AddFolders("/dst");
    ASSERT_TRUE(ops->CopyItems({"/src/a.jpg"}, {"/dst/a.jpg"}));
    ASSERT_TRUE(ops->Undo().Enabled());
    const int pumps = host.pumps;

    // Lists of different length are a program error, not the user's.
    EXPECT_THROW(ops->CopyItems({"/src/a.jpg", "/src/b.jpg"}, {"/dst/a.jpg"}), EAssertionFailed);
    // The operation is marked as ended even though an exception left it.
    EXPECT_FALSE(ops->FileOpInProgress());
    // The loader pump still runs once on the way out.
    EXPECT_EQ(host.pumps, pumps + 1);
    // The earlier copy's record is cleared too.
    EXPECT_EQ(ops->Undo().Action, foNone);
    EXPECT_FALSE(ops->Undo().Enabled());

    EXPECT_THROW(ops->RenameItems({"/src/a.jpg"}, {"/dst/a.jpg"}), EAssertionFailed);
    EXPECT_FALSE(ops->FileOpInProgress());

    // A stream that cannot be written is no copy error the step knows.
    disk->AddFile("/src/b.jpg", "B");
    // A failure set with no handler throws a write error from the commit.
    disk->FailOn(TMemOp::Commit, "/dst/b.jpg");
    // This copy to c.jpg is not affected and gives undo a record again.
    ASSERT_TRUE(ops->CopyItems({"/src/a.jpg"}, {"/dst/c.jpg"}));
    EXPECT_THROW(ops->CopyItems({"/src/b.jpg"}, {"/dst/b.jpg"}), EWriteError);
    EXPECT_FALSE(ops->FileOpInProgress());
    EXPECT_EQ(ops->Undo().Action, foNone);
    // The failed target is not left behind.
    EXPECT_TRUE(disk->Content("/dst/b.jpg").isNull());

    // A delete error is the move's to explain; from a copy it passes on too.
    ASSERT_TRUE(ops->CopyItems({"/src/a.jpg"}, {"/dst/d.jpg"}));
    // The commit throws a delete error, which a copy does not handle.
    disk->FailOn(TMemOp::Commit, "/dst/e.jpg", [] { throw EFSysDeleteError("Unable to delete"); });
    EXPECT_THROW(ops->CopyItems({"/src/a.jpg"}, {"/dst/e.jpg"}), EFSysDeleteError);
    EXPECT_EQ(ops->Undo().Action, foNone);
    EXPECT_FALSE(ops->Undo().Enabled());
}

TEST_F(FileOperationsMem, NewFolderRetriesAfterInputOutputErrorsAndNamesOtherFailures)
{
    disk->AddFolders("/dst");
    const auto ioError = [] { throw EInOutError("I/O error 5"); };

    // An input/output error: the next "NewFolder" name.
    disk->FailOn(TMemOp::CreateFolder, "/dst/New Folder", ioError);
    // After an I/O error on "New Folder", the next name tried is "NewFolder1", without the space.
    EXPECT_EQ(ops->CreateNewFolder("/dst"), "NewFolder1");
    EXPECT_TRUE(disk->Exists("/dst/NewFolder1"));
    EXPECT_TRUE(boxes.shown.isEmpty());

    // Not for ever: after ten more names the error is shown.
    disk->ClearFailures();
    disk->Remove("/dst/NewFolder1");
    disk->FailOn(TMemOp::CreateFolder, "/dst/New Folder", ioError);
    // "New Folder" and "NewFolder1" to "NewFolder10" all fail, eleven tries in all.
    for (int i = 1; i <= 10; ++i)
        disk->FailOn(TMemOp::CreateFolder, QStringLiteral("/dst/NewFolder%1").arg(i), ioError);
    // Giving up returns an empty name and shows the error's message.
    EXPECT_EQ(ops->CreateNewFolder("/dst"), QString());
    EXPECT_EQ(Boxes(), QStringList{"I/O error 5"});

    // Someone took the name meanwhile: the name is called taken.
    disk->ClearFailures();
    boxes.shown.clear();
    bool racing = false;
    // The hook creates the folder itself, then throws as if this creation had lost a race for the
    // name.
    disk->FailOn(TMemOp::CreateFolder, "/dst/New Folder", [this, &racing] {
        // The nested AddFolders reaches the same hook; the flag lets it through instead of
        // recursing.
        if (racing)
            return; // the other one's creation goes through
        racing = true;
        disk->AddFolders("/dst/New Folder");
        racing = false;
        throw EFSysMkDirError("Unable to create folder /dst/New Folder.");
    });
    // The name is now taken, so the failure is reported as such and no folder name is returned.
    EXPECT_EQ(ops->CreateNewFolder("/dst"), QString());
    disk->ClearFailures();
    EXPECT_EQ(Boxes(), QStringList{"A directory with that name already exists. Please choose another name."});
    EXPECT_EQ(boxes.shown.value(0).kind, TMsgKind::Information);

    // Any other refusal says what it is.
    boxes.shown.clear();
    // "New Folder" now exists, so the next candidate "New Folder1" is the one that fails, with the
    // default failure.
    disk->FailOn(TMemOp::CreateFolder, "/dst/New Folder1");
    EXPECT_EQ(ops->CreateNewFolder("/dst"), QString());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].kind, TMsgKind::Error);
    EXPECT_NE(boxes.shown[0].text, "A directory with that name already exists. Please choose another name.");
}

TEST_F(FileOperationsMem, UndoOfACopyIntoAStealthDriveDeletesTheCopiesThere)
{
    const QString drive = QStringLiteral("/home/ann/Private.spf?");
    // A second in-memory file system, mounted under the drive path beside the disk.
    TIntf<TMemFileSystem> stealth(new TMemFileSystem(drive, 1));
    registry->Mount(stealth.get());
    disk->AddFile("/src/a.jpg", "A");

    ASSERT_TRUE(ops->CopyItems({"/src/a.jpg"}, {drive + "/a.jpg"}));
    EXPECT_EQ(stealth->Content(drive + "/a.jpg"), "A");
    ops->UndoLast();
    EXPECT_TRUE(stealth->Content(drive + "/a.jpg").isNull());
    // Undo made one delete inside the drive, through the drive's own file system.
    ASSERT_EQ(stealth->Deleted.size(), 1u);
    EXPECT_TRUE(stealth->Deleted[0].second) << "asked for the recycle bin";
    EXPECT_EQ(disk->Content("/src/a.jpg"), "A");

    // Inside a drive names compare without case: a folder into its own
    // subfolder is caught however it is spelled.
    stealth->AddFolders(drive + "/Trips/Inner");
    // "trips/inner" matches "Trips/Inner" inside the drive, so the copy is refused as a copy into
    // its own subfolder.
    EXPECT_FALSE(ops->TransferInto({drive + "/Trips"}, drive + "/trips/inner", false, rmCopyItems));
    EXPECT_EQ(Boxes().last(), "Cannot copy or move a folder into itself or into one of its own subfolders.");
    // Unmounted here, because TearDown unmounts only the disk.
    registry->Unmount(stealth.get());
}

} // namespace
