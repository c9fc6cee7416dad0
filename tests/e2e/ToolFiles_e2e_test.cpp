/*
 * Runs the tool's ls, cp, mv, rename, mkdir and rm on a tree inside a fresh test home and checks
 * exit codes, messages and the files left behind. Tool turns a run into text, Make writes a file
 * under tree, and Listing gives sorted names for before-and-after comparisons. The first test is
 * one sequence whose steps build on each other, so their order matters.
 */
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// glimora-tool's file commands on a temporary tree, as a script would use them.
namespace {

class ToolFiles : public ::testing::Test {
protected:
    struct TRun {
        int code = -1;
        QString out;
        QString err;
    };
    TRun Tool(const QStringList &args)
    {
        const TToolRun r = RunTool(root, args);
        // Output and errors decoded from UTF-8.
        return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
    }
    QString Make(const QString &rel, const QByteArray &content)
    {
        return home.WriteFile("tree/" + rel, content);
    }
    static QStringList Listing(const QString &dir)
    {
        QStringList out;
        // Hidden names included, sorted by name, so two listings compare with ==.
        const QFileInfoList all = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &fi : all)
            out << fi.fileName();
        return out;
    }

    TTestHome home;
    QString root = home.Path() + "/tree";
};

TEST_F(ToolFiles, ListCopyMoveRenameMakeAndRemove)
{
    Make("A/one.jpg", "first picture");
    Make("A/B/two.png", "second");
    Make("A/.hidden", "h");
    Make("A/a.txt", "lower");
    // a.txt and A.TXT side by side, which only a case-sensitive file system keeps apart.
    Make("A/A.TXT", "upper");
    QDir().mkpath(root + "/Dest");

    TRun ls = Tool({"ls", "A"});
    EXPECT_EQ(ls.code, 0) << ls.err.toStdString();
    // Folders first, then files in byte order (upper case before lower), with sizes 1, 5, 5 and
    // 13.
    EXPECT_EQ(ls.out, "d\tB\nf\t1\t.hidden\nf\t5\tA.TXT\nf\t5\ta.txt\nf\t13\tone.jpg\n") << ls.out.toStdString();

    // Several sources; the last argument is the target folder, and folders are copied whole.
    TRun cp = Tool({"cp", "A/one.jpg", "A/B", "Dest"});
    EXPECT_EQ(cp.code, 0) << cp.err.toStdString();
    EXPECT_EQ(TTestHome::ReadFile(root + "/Dest/one.jpg"), "first picture");
    EXPECT_EQ(TTestHome::ReadFile(root + "/Dest/B/two.png"), "second");
    EXPECT_TRUE(QFileInfo::exists(root + "/A/one.jpg"));

    // An existing target is an error unless --overwrite.
    Make("A/one.jpg", "changed picture");
    TRun again = Tool({"cp", "A/one.jpg", "Dest"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains("already exists")) << again.err.toStdString();
    EXPECT_EQ(TTestHome::ReadFile(root + "/Dest/one.jpg"), "first picture");
    TRun over = Tool({"cp", "--overwrite", "A/one.jpg", "Dest"});
    EXPECT_EQ(over.code, 0) << over.err.toStdString();
    EXPECT_EQ(TTestHome::ReadFile(root + "/Dest/one.jpg"), "changed picture");
    // No temporary file is left beside the overwritten target.
    EXPECT_FALSE(Listing(root + "/Dest").join(' ').contains(".tmp")) << Listing(root + "/Dest").join(' ').toStdString();

    TRun mv = Tool({"mv", "A/a.txt", "Dest"});
    EXPECT_EQ(mv.code, 0) << mv.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/A/a.txt"));
    EXPECT_EQ(TTestHome::ReadFile(root + "/Dest/a.txt"), "lower");
    // Moving a.txt must not touch A.TXT.
    EXPECT_EQ(TTestHome::ReadFile(root + "/A/A.TXT"), "upper") << "names on disk compare exactly";

    TRun ren = Tool({"rename", "Dest/a.txt", "b.txt"});
    EXPECT_EQ(ren.code, 0) << ren.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + "/Dest/b.txt"));
    // A rename never replaces an existing name.
    TRun clash = Tool({"rename", "Dest/b.txt", "one.jpg"});
    EXPECT_EQ(clash.code, 1);
    EXPECT_TRUE(clash.err.contains("Unable to rename one.jpg.")) << clash.err.toStdString();
    EXPECT_EQ(TTestHome::ReadFile(root + "/Dest/one.jpg"), "changed picture");
    // A name holding a slash is refused.
    TRun badName = Tool({"rename", "Dest/b.txt", "x/y"});
    EXPECT_EQ(badName.code, 1);
    EXPECT_TRUE(badName.err.contains("A file name can not contain")) << badName.err.toStdString();

    TRun mk = Tool({"mkdir", "Dest/New Folder"});
    EXPECT_EQ(mk.code, 0) << mk.err.toStdString();
    EXPECT_TRUE(QFileInfo(root + "/Dest/New Folder").isDir());
    // Making an existing folder is an error.
    TRun mk2 = Tool({"mkdir", "Dest/New Folder"});
    EXPECT_EQ(mk2.code, 1);
    EXPECT_TRUE(mk2.err.contains("Unable to create folder")) << mk2.err.toStdString();

    // rm sends to the home trash with its .trashinfo; --permanent deletes.
    TRun rm = Tool({"rm", "Dest/b.txt"});
    EXPECT_EQ(rm.code, 0) << rm.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/Dest/b.txt"));
    // The trash lives under DataHome, in files and info.
    const QString trash = home.DataHome() + "/Trash";
    EXPECT_EQ(TTestHome::ReadFile(trash + "/files/b.txt"), "lower");
    const QByteArray info = TTestHome::ReadFile(trash + "/info/b.txt.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]")) << info.constData();
    EXPECT_TRUE(info.contains("Path=")) << info.constData();
    // B was copied to Dest earlier; a permanent delete must not reach the trash.
    TRun rmp = Tool({"rm", "--permanent", "Dest/B"});
    EXPECT_EQ(rmp.code, 0) << rmp.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/Dest/B"));
    EXPECT_FALSE(QFileInfo::exists(trash + "/files/B"));
}

TEST_F(ToolFiles, FolderIntoItsOwnSubfolderIsRefusedAndCreatesNothing)
{
    Make("A/B/x.jpg", "x");
    const QStringList before = Listing(root + "/A/B");
    // A folder into its own subfolder would copy into itself.
    TRun r = Tool({"cp", "A", "A/B"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), "Can not copy file into a subfolder of its self.");
    EXPECT_EQ(Listing(root + "/A/B"), before);
    // The move is refused too; x.jpg stays where it was.
    TRun m = Tool({"mv", "A", "A/B"});
    EXPECT_EQ(m.code, 1);
    EXPECT_EQ(Listing(root + "/A/B"), before);
    EXPECT_TRUE(QFileInfo::exists(root + "/A/B/x.jpg"));
}

TEST_F(ToolFiles, UsageAndMissingPaths)
{
    const struct {
        QStringList args;
        // 2 for usage errors, 1 for a missing path.
        int code;
    } cases[] = {
        {{"ls"}, 2},
        {{"cp", "only-one"}, 2},
        {{"rm"}, 2},
        {{"rename", "a"}, 2},
        {{"cp", "--frobnicate", "a", "b"}, 2},
        {{"ls", "no-such-folder"}, 1},
        {{"cp", "no-such-file", "."}, 1},
        {{"rm", "--permanent", "no-such-file"}, 1},
    };
    // The fixture has no SetUp, so tree is made here.
    QDir().mkpath(root);
    for (const auto &c : cases) {
        TRun r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        // Every failure writes something to stderr.
        EXPECT_FALSE(r.err.isEmpty()) << c.args.join(' ').toStdString();
    }
}

} // namespace
