/*
 * Runs the tool on file names whose bytes are not valid UTF-8 and compares the whole tree before
 * and after using POSIX calls, so names are created and read back byte for byte. A TTree maps a
 * relative path to file content or kDir. Make creates such a tree, Read collects the real one
 * recursively, and tests build the expected tree by erasing and adding entries from kFixture.
 * TearDownTree wipes and recreates the tree before each case, Tool passes raw byte arguments with
 * the tree as working folder, and Show prints a tree percent-encoded for failure messages.
 */
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QFile>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

// glimora-tool on names that are not UTF-8: every command acts on the exact
// bytes it was given and never on a name that only looks alike.
namespace {

using TTree = std::map<QByteArray, QByteArray>; // relative path -> content ("<dir>" for folders)

const QByteArray kDir = "<dir>";

// A 24-bit bitmap of w x h, so `image info` tells two files apart.
QByteArray Bitmap(int w, int h)
{
    // Each pixel row is padded up to a multiple of 4 bytes: w=3 gives 9 rounded to 12, w=5 gives
    // 15 rounded to 16. With the 54-byte header a 3x2 file is 54+24=78 bytes and a 5x4 file is
    // 54+64=118, the lengths the listing test expects.
    const int row = (w * 3 + 3) & ~3;
    const quint32 pixels = quint32(row * h);
    QByteArray b(54 + int(pixels), '\0');
    // Writes v little-endian, least significant byte first.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    // Standard BMP header fields: file size at 2, pixel data offset at 10, info header size 40 at
    // 14, width and height at 18 and 22, one plane at 26, 24 bits per pixel at 28 and pixel data
    // size at 34.
    put32(2, quint32(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(w));
    put32(22, quint32(h));
    b[26] = 1;
    b[28] = 24;
    put32(34, pixels);
    return b;
}

class ToolNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // encodeName turns the home path into local 8-bit bytes, so every path below is joined as
        // bytes and never passes through QString.
        root = QFile::encodeName(home.Path()) + "/tree";
        scratch = QFile::encodeName(home.Path());
        // The tree must not exist yet; an existing folder fails the test here.
        ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
    }
    void Make(const TTree &tree)
    {
        // std::map sorts keys byte by byte, so a folder such as "d\xe9" always comes before
        // "d\xe9/f\xe9.jpg" and exists before its file is created.
        for (const auto &[rel, content] : tree) {
            const QByteArray path = root + '/' + rel;
            if (content == kDir) {
                ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << rel.toHex().constData();
                continue;
            }
            // O_EXCL makes a leftover or duplicate file fail the assertion instead of being
            // silently overwritten.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << rel.toHex().constData();
            // A short write fails because the count must equal the full content size.
            ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
            ::close(fd);
        }
    }
    // Qt's own clean-up cannot reach names that are no UTF-8: gone by bytes.
    void TearDown() override
    {
        const QByteArray top = QFile::encodeName(home.Path());
        // After removal by bytes the home folder is recreated empty; the result of that mkdir is
        // not checked.
        Remove(top);
        ::mkdir(top.constData(), 0700);
    }
    // Everything below the tree, by bytes.
    TTree Read(const QByteArray &rel = QByteArray()) const
    {
        TTree out;
        // An empty rel stands for the tree's root itself.
        const QByteArray dir = rel.isEmpty() ? root : root + '/' + rel;
        DIR *d = ::opendir(dir.constData());
        if (!d)
            return out;
        while (const dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray child = rel.isEmpty() ? name : rel + '/' + name;
            struct stat st;
            ::lstat((root + '/' + child).constData(), &st);
            if (S_ISDIR(st.st_mode)) {
                out[child] = kDir;
                // Keys from the subfolder all start with child + '/', so merge never meets a key
                // already in out.
                out.merge(Read(child));
            } else {
                QByteArray all;
                const int fd = ::open((root + '/' + child).constData(), O_RDONLY | O_CLOEXEC);
                char buf[4096];
                // If open fails the loop never reads and the entry is recorded with empty content.
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                    all.append(buf, n);
                ::close(fd);
                out[child] = all;
            }
        }
        ::closedir(d);
        return out;
    }
    // A fresh, empty tree for the next case.
    void TearDownTree()
    {
        Remove(root);
        ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
    }
    // Removes depth first: names are collected before any deletion so readdir is not disturbed,
    // then each child goes before its folder. A path that does not exist returns quietly.
    static void Remove(const QByteArray &path)
    {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            if (DIR *d = ::opendir(path.constData())) {
                QList<QByteArray> names;
                while (const dirent *e = ::readdir(d))
                    if (QByteArray(e->d_name) != "." && QByteArray(e->d_name) != "..")
                        names << QByteArray(e->d_name);
                ::closedir(d);
                for (const QByteArray &n : names)
                    Remove(path + '/' + n);
            }
            ::rmdir(path.constData());
        } else {
            ::unlink(path.constData());
        }
    }
    TToolRun Tool(const QList<QByteArray> &args, const QByteArray &input = QByteArray())
    {
        // The home's path bytes go to RunToolBytes as its extra argument next to the tree.
        return RunToolBytes(root, args, scratch, input);
    }

    static std::string Show(const TTree &t)
    {
        std::string s;
        // Only "/" and "." stay unescaped, so "p\xe9.jpg" shows as "p%E9.jpg"; content is cut to
        // 12 bytes to keep bitmaps short.
        for (const auto &[k, v] : t)
            s += QByteArray(k).toPercentEncoding("/.").toStdString() + " = " + v.left(12).toStdString() + "\n";
        return s;
    }

    TTestHome home;
    QByteArray root;
    QByteArray scratch;
};

// Names come in pairs that differ in a single non-UTF-8 byte, so a command that mistakes one for
// the other changes the wrong entry; "p?.jpg" holds a literal question mark, and "Dest" is an
// empty target folder.
const TTree kFixture = {
    {"p\xe9.jpg", "e9"},
    {"p\xe8.jpg", "e8"},
    {"p?.jpg", "question"},
    {"d\xe9", kDir},
    {"d\xe9/f\xe9.jpg", "inner e9"},
    {"d\xe8", kDir},
    {"d\xe8/f\xe8.jpg", "inner e8"},
    {"Dest", kDir},
};

TEST_F(ToolNames, FileCommandsActOnTheExactBytesOnly)
{
    const struct {
        const char *what;
        QList<QByteArray> args;
        TTree removed;
        TTree added;
    } cases[] = {
        {"rm --permanent", {"rm", "--permanent", "p\xe9.jpg"}, {{"p\xe9.jpg", "e9"}}, {}},
        {"rm --permanent of a folder",
         {"rm", "--permanent", "d\xe8"},
         {{"d\xe8", kDir}, {"d\xe8/f\xe8.jpg", "inner e8"}},
         {}},
        {"rm to the trash", {"rm", "p\xe8.jpg"}, {{"p\xe8.jpg", "e8"}}, {}},
        {"cp", {"cp", "p\xe9.jpg", "Dest"}, {}, {{"Dest/p\xe9.jpg", "e9"}}},
        {"cp of a folder",
         {"cp", "d\xe9", "Dest"},
         {},
         {{"Dest/d\xe9", kDir}, {"Dest/d\xe9/f\xe9.jpg", "inner e9"}}},
        {"cp into a folder named by bytes", {"cp", "p\xe8.jpg", "d\xe9"}, {}, {{"d\xe9/p\xe8.jpg", "e8"}}},
        {"mv", {"mv", "p\xe8.jpg", "Dest"}, {{"p\xe8.jpg", "e8"}}, {{"Dest/p\xe8.jpg", "e8"}}},
        {"mv of a file inside such a folder",
         {"mv", "d\xe9/f\xe9.jpg", "Dest"},
         {{"d\xe9/f\xe9.jpg", "inner e9"}},
         {{"Dest/f\xe9.jpg", "inner e9"}}},
        {"rename", {"rename", "p\xe9.jpg", "q\xe9.jpg"}, {{"p\xe9.jpg", "e9"}}, {{"q\xe9.jpg", "e9"}}},
        {"mkdir", {"mkdir", "n\xe9w"}, {}, {{"n\xe9w", kDir}}},
    };
    // Every case starts from a fresh fixture, and the whole tree is compared, so touching a
    // look-alike name fails just as missing the right one does.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDownTree();
        Make(kFixture);
        const TToolRun r = Tool(c.args);
        EXPECT_EQ(r.code, 0) << r.err.constData();
        // Expected tree = fixture minus the case's removed entries plus its added ones.
        TTree expected = kFixture;
        for (const auto &[k, v] : c.removed)
            expected.erase(k);
        for (const auto &[k, v] : c.added)
            expected[k] = v;
        EXPECT_EQ(Read(), expected) << Show(Read());
    }
}

TEST_F(ToolNames, ANameThatIsNotThereIsRefusedAndNothingIsTouched)
{
    // The text Qt would make of both "p\xe9" and "p\xe8", as UTF-8 bytes;
    // a byte no file has; a folder that is not there.
    const QList<QList<QByteArray>> cases = {
        {"rm", "--permanent", "p\xef\xbf\xbd.jpg"},
        {"rm", "p\xef\xbf\xbd.jpg"},
        {"rm", "--permanent", "p\xea.jpg"},
        {"cp", "p\xef\xbf\xbd.jpg", "Dest"},
        {"mv", "p\xea.jpg", "Dest"},
        {"cp", "p\xe9.jpg", "d\xea"},
        {"rename", "p\xef\xbf\xbd.jpg", "x.jpg"},
        {"image", "info", "p\xef\xbf\xbd.jpg"},
        {"meta", "p\xef\xbf\xbd.jpg"},
        {"thumbs", "d\xef\xbf\xbd"},
    };
    // Each call must exit with 1 and leave every entry of the fixture untouched.
    for (const QList<QByteArray> &args : cases) {
        // The arguments are joined and percent-encoded with spaces kept, so the trace stays
        // readable text.
        SCOPED_TRACE(args.join(' ').toPercentEncoding(" ").constData());
        TearDownTree();
        Make(kFixture);
        const TToolRun r = Tool(args);
        EXPECT_EQ(r.code, 1) << r.err.constData();
        EXPECT_EQ(Read(), kFixture) << Show(Read());
    }
}

TEST_F(ToolNames, ListingAndPictureCommandsShowAndReadTheirOwnFile)
{
    Make({{"p\xe9.bmp", Bitmap(3, 2)}, {"p\xe8.bmp", Bitmap(5, 4)}, {"d\xe9", kDir}, {"d\xe9/x\xff.bmp", Bitmap(2, 2)}});
    const TToolRun ls = Tool({"ls", "."});
    EXPECT_EQ(ls.code, 0) << ls.err.constData();
    // Non-UTF-8 bytes are listed as uppercase \x escapes; entries follow byte order, so "p\xe8"
    // precedes "p\xe9", and a folder line carries no size. The sizes 118 and 78 come from Bitmap.
    EXPECT_EQ(ls.out, QByteArray("d\td\\xE9\nf\t118\tp\\xE8.bmp\nf\t78\tp\\xE9.bmp\n"));

    const struct {
        QByteArray name;
        QByteArray info;
        QByteArray length;
    } pictures[] = {{"p\xe9.bmp", "width=3 height=2", "length=78\n"}, {"p\xe8.bmp", "width=5 height=4", "length=118\n"}};
    for (const auto &p : pictures) {
        const TToolRun info = Tool({"image", "info", p.name});
        EXPECT_EQ(info.code, 0) << info.err.constData();
        EXPECT_TRUE(info.out.startsWith(p.info)) << info.out.constData();
        const TToolRun meta = Tool({"meta", p.name});
        EXPECT_EQ(meta.code, 0) << meta.err.constData();
        EXPECT_TRUE(meta.out.contains(p.length)) << meta.out.constData();
    }
    const TToolRun thumbs = Tool({"thumbs", "d\xe9"});
    EXPECT_EQ(thumbs.code, 0) << thumbs.err.constData();
    // The folder holds a single bitmap under a non-UTF-8 name, and exactly one thumbnail must be
    // made.
    EXPECT_EQ(thumbs.out, QByteArray("made=1 found=0 failed=0\n"));

    // A message names the file as it is shown.
    const TToolRun missing = Tool({"rm", "--permanent", "n\xe9.jpg"});
    EXPECT_EQ(missing.code, 1);
    // The error message escapes the name the same way ls does.
    EXPECT_TRUE(missing.err.contains("n\\xE9.jpg")) << missing.err.constData();
}

// Names inside a drive are UTF-8: a disk name that is not is refused with the
// drive's own name error, never stored in another form.
TEST_F(ToolNames, ADriveRefusesNamesThatAreNotUtf8)
{
    Make({{"p\xe9.jpg", "e9"}, {"ok.jpg", "fine"}, {"d\xe9", kDir}, {"d\xe9/in.jpg", "inner"}});
    // The drive is created one level up, outside the tree, so later listings and cases do not see
    // it.
    const TToolRun create = Tool({"spf", "create", "--password-stdin", "../Private.spf"}, "secret\n");
    ASSERT_EQ(create.code, 0) << create.err.constData();
    const QByteArray drive = "../Private.spf?/";
    const struct {
        QList<QByteArray> sources;
        QByteArray error;
    } cases[] = {
        {{"p\xe9.jpg"}, "Invalid File Name \"p\\xE9.jpg\""},
        {{"d\xe9"}, "Invalid File Name \"d\\xE9\""},
    };
    for (const auto &c : cases) {
        const TToolRun cp = Tool(QList<QByteArray>{"cp", "--password-stdin"} + c.sources + QList<QByteArray>{drive},
                                 "secret\n");
        EXPECT_EQ(cp.code, 1) << cp.err.constData();
        EXPECT_TRUE(cp.err.contains(c.error)) << cp.err.constData();
    }
    const TToolRun ok = Tool({"cp", "--password-stdin", "ok.jpg", drive}, "secret\n");
    EXPECT_EQ(ok.code, 0) << ok.err.constData();
    const TToolRun ls = Tool({"ls", "--password-stdin", drive}, "secret\n");
    EXPECT_EQ(ls.code, 0) << ls.err.constData();
    // Only ok.jpg is in the drive: the refused file and the refused folder, with its in.jpg, left
    // nothing behind.
    EXPECT_EQ(ls.out, QByteArray("f\t4\tok.jpg\n"));
}

} // namespace
