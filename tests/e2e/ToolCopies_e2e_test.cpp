/*
 * Runs the tool's cp and mv commands as a child process against trees built in a fresh test home,
 * then checks exit codes, the exact "was not copied" lines on stderr, drive listings from ls, and
 * what is left on disk. Each case table is walked in order under SCOPED_TRACE, so a failure names
 * its case. The drive is made once per test and unlocked by a password line on stdin; later cases
 * add folders beside earlier ones. Deep trees are made and removed through folder descriptors, and
 * running out of room is forced with a per-process file-size limit instead of a real full disk.
 */
#include "tests/support/FifoGuard.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

// glimora-tool cp of trees that hold links, FIFOs and very deep folders,
// into a stealth drive and from one disk folder to another; and copies that
// run out of room on the disk.
namespace {

// Long enough for a busy machine; a copy that loops or waits never ends.
constexpr int kPatienceMs = 120000;

// Fills `size` bytes from a linear congruential sequence started from `seed`, so one seed gives
// the same bytes on every call and a cut or mixed-up copy compares unequal. A size of zero gives
// an empty array.
QByteArray Content(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    // The seed is mixed and offset so a seed of 0 still starts from a nonzero state: 0 × k + 7
    // gives 7.
    quint32 x = seed * 2654435761u + 7;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // Keeps the top byte of each step, because the low bits of a power-of-two-modulus
        // recurrence repeat with short periods.
        out[i] = char(x >> 24);
    }
    return out;
}

// Makes `at` a symbolic link holding `target` exactly as written; a relative target such as ".."
// is resolved later from the link's own folder, not from the working folder. Returns false if `at`
// is already taken or its folder is missing.
bool Link(const QString &target, const QString &at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// Uses lstat so the link itself is examined; stat would follow it and report its target, and a
// dangling link would not count at all.
bool IsLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every name in `dir`, hidden ones too.
QStringList Names(const QString &dir)
{
    // System is needed for FIFOs and device entries to be listed; sorting by name lets two
    // listings be compared with ==.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Fixture giving each test a fresh home with tree/out made; every drive command sends the same
// password line on stdin.
class ToolCopies : public ::testing::Test {
protected:
    // mkpath makes tree as well as out, so tests may write into tree straight away.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root + "/out")); }

    TToolTextRun Tool(const QStringList &args, const QByteArray &input = QByteArray())
    {
        // Input defaults to empty for commands that read no password.
        return RunToolText(root, args, input, kPatienceMs);
    }
    // An ASSERT inside this void helper only ends the helper; the calling test goes on after a
    // failed create unless it checks for fatal failures.
    void MakeDrive() { ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "pw\n").code, 0); }
    // Lists one folder inside the drive; an empty `inner` gives "Private.spf?/", the drive's top.
    TToolTextRun DriveLs(const QString &inner) { return Tool({"ls", "--password-stdin", "Private.spf?/" + inner}, "pw\n"); }

    TTestHome home;
    // Built after `home` because members are initialised in declaration order; swapping the two
    // would call Path() on an unbuilt home.
    QString root = home.Path() + "/tree";
};

// ---------------------------------------------------------------- trees

// What a source tree holds, and what each copy of it must give.
struct TTreeCase {
    const char *what;
    // Adds the case's special entries to a source folder that already holds the 3-byte plain.jpg.
    std::function<void(const QString &src)> make;
    // Into a drive: the exit code, the entries left out (named in the errors),
    // and what `ls` shows in the copied folder.
    int driveCode;
    QStringList driveLeftOut;
    // Tab-separated lines of type, size and name, as ls prints them, e.g. "f\t3\tplain.jpg" for
    // plain.jpg.
    QString driveListing;
    // Disk to disk: the exit code, the entries left out.
    int diskCode;
    QStringList diskLeftOut;
};

TEST_F(ToolCopies, TreesWithLinksAndSpecialFilesAreCopiedWithoutLoopsAndLeftOutsAreNamed)
{
    // Beside every srcN folder, not inside it, so links into it lead out of the folder being
    // copied.
    const QString outside = root + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside + "/inner"));
    home.WriteFile("tree/outside/photo.jpg", "photo");
    home.WriteFile("tree/outside/inner/deep.jpg", "deep");

    // Each case gets its own srcN folder, so cases never collide inside the drive or in out.
    const TTreeCase cases[] = {
        {"a link to a file brings the file's content",
         [&](const QString &src) { ASSERT_TRUE(Link(outside + "/photo.jpg", src + "/linked.jpg")); }, 0, {},
         "f\t5\tlinked.jpg\nf\t3\tplain.jpg\n", 0, {}},
        {"a link to a folder is left out of a drive",
         [&](const QString &src) { ASSERT_TRUE(Link(outside, src + "/folder")); }, 1,
         {"folder was not copied: it is a link to a folder."}, "f\t3\tplain.jpg\n", 0, {}},
        {"two links to the parent end",
         [&](const QString &src) {
             // ".." resolves from srcN to tree, which holds srcN itself; following it while
             // copying would descend without end.
             ASSERT_TRUE(Link("..", src + "/up"));
             ASSERT_TRUE(Link("..", src + "/up2"));
         },
         1,
         {"up was not copied: it is a link to a folder.", "up2 was not copied: it is a link to a folder."},
         "f\t3\tplain.jpg\n", 0, {}},
        {"a link that leads nowhere",
         [&](const QString &src) { ASSERT_TRUE(Link(outside + "/gone.jpg", src + "/gone.jpg")); }, 1,
         {"gone.jpg was not copied: it is a link that leads nowhere."}, "f\t3\tplain.jpg\n", 0, {}},
        {"a FIFO in the folder",
         [&](const QString &src) {
             // Named .jpg so a picture extension alone does not let it through; opening a FIFO to
             // read waits for a writer, and kPatienceMs bounds such a wait.
             ASSERT_TRUE(MakeFifo(src + "/y.jpg"));
             ASSERT_TRUE(QDir().mkpath(src + "/sub"));
             // Nested so a left-out is named by its path below the source ("sub/pipe"); the drive
             // listing still shows sub, kept though its only entry is left out.
             ASSERT_TRUE(MakeFifo(src + "/sub/pipe"));
         },
         1, {"y.jpg was not copied: it is not a regular file.", "sub/pipe was not copied: it is not a regular file."},
         "d\tsub\nf\t3\tplain.jpg\n", 1,
         {"y.jpg was not copied: it is not a regular file.", "sub/pipe was not copied: it is not a regular file."}},
        {"a link to a device in the folder",
         [&](const QString &src) { ASSERT_TRUE(Link("/dev/zero", src + "/z.jpg")); }, 1,
         {"z.jpg was not copied: it is not a regular file."}, "f\t3\tplain.jpg\n", 0, {}},
    };
    MakeDrive();
    // Numbers sources from 1; the checks after the loop rely on src1 being the file link, src2 the
    // folder link and src3 the parent links.
    int n = 0;
    for (const TTreeCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("src%1").arg(++n);
        const QString src = root + '/' + name;
        ASSERT_TRUE(QDir().mkpath(src));
        // Every source holds plain.jpg, so every copy has one ordinary file that must arrive.
        home.WriteFile("tree/" + name + "/plain.jpg", "abc");
        c.make(src);

        const TToolTextRun in = Tool({"cp", "--password-stdin", name, "Private.spf?/"}, "pw\n");
        EXPECT_EQ(in.code, c.driveCode) << in.err.toStdString();
        for (const QString &left : c.driveLeftOut)
            EXPECT_TRUE(in.err.contains(src + '/' + left)) << in.err.toStdString();
        // Counting the phrase catches extra left-outs that the per-name checks above would not
        // see.
        EXPECT_EQ(in.err.count(QStringLiteral("was not copied")), c.driveLeftOut.size()) << in.err.toStdString();
        const TToolTextRun ls = DriveLs(name);
        EXPECT_EQ(ls.code, 0) << ls.err.toStdString();
        EXPECT_EQ(ls.out, c.driveListing);

        // Copies srcN into out, giving out/srcN; no password is sent, since no drive is involved.
        const TToolTextRun disk = Tool({"cp", name, "out"});
        EXPECT_EQ(disk.code, c.diskCode) << disk.err.toStdString();
        for (const QString &left : c.diskLeftOut) {
            EXPECT_TRUE(disk.err.contains(src + '/' + left)) << disk.err.toStdString();
            // The skipped entry must be absent from the disk copy, not made empty.
            EXPECT_FALSE(QFileInfo::exists(root + "/out/" + name + '/' + left)) << left.toStdString();
        }
        EXPECT_EQ(disk.err.count(QStringLiteral("was not copied")), c.diskLeftOut.size()) << disk.err.toStdString();
        EXPECT_EQ(TTestHome::ReadFile(root + "/out/" + name + "/plain.jpg"), "abc");
    }

    // Into the drive, the content of the linked file arrived.
    const QString back = root + "/back";
    ASSERT_TRUE(QDir().mkpath(back));
    // Copies the linked file back out of the drive to see what was stored for it.
    const TToolTextRun out = Tool({"cp", "--password-stdin", "Private.spf?/src1/linked.jpg", "back"}, "pw\n");
    EXPECT_EQ(out.code, 0) << out.err.toStdString();
    EXPECT_EQ(TTestHome::ReadFile(back + "/linked.jpg"), "photo");
    // The drive held the linked file's content, so it comes back as an ordinary file.
    EXPECT_FALSE(IsLink(back + "/linked.jpg"));
    // On the disk, links stay links (and lead where they led).
    EXPECT_TRUE(IsLink(root + "/out/src1/linked.jpg"));
    EXPECT_TRUE(IsLink(root + "/out/src2/folder"));
    EXPECT_TRUE(IsLink(root + "/out/src3/up"));

    // After every copy in the loop, the drive must still pass its own check.
    const TToolTextRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"}, "pw\n");
    EXPECT_EQ(check.out, "sound\n") << check.err.toStdString();
}

TEST_F(ToolCopies, AFifoOrALinkToAFolderGivenByNameIsRefused)
{
    const QString src = root + "/pics";
    ASSERT_TRUE(QDir().mkpath(src + "/real"));
    ASSERT_TRUE(MakeFifo(src + "/y.jpg"));
    // A relative link to the sibling folder real, given to cp by its own name below.
    ASSERT_TRUE(Link("real", src + "/folder"));
    MakeDrive();

    const struct {
        const char *what;
        QStringList args;
        QString message;
    } cases[] = {
        {"a FIFO from disk to disk", {"cp", "pics/y.jpg", "out"}, src + "/y.jpg was not copied: it is not a regular file.\n"},
        {"a link to a folder into a drive",
         {"cp", "--password-stdin", "pics/folder", "Private.spf?/"},
         src + "/folder was not copied: it is a link to a folder.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The password line is also sent to the disk-to-disk case, which does not read it.
        const TToolTextRun r = Tool(c.args, "pw\n");
        EXPECT_EQ(r.code, 1);
        // Exact stderr: the one message and nothing else.
        EXPECT_EQ(r.err, c.message);
    }
    // A refused copy makes nothing in out and nothing at the drive's top.
    EXPECT_EQ(Names(root + "/out"), QStringList());
    EXPECT_EQ(DriveLs("").out, QString());
}

// `depth` nested folders named `level` below `top`, with bottom.txt at the
// end; made and removed by descriptors, since their paths are too long to use.
class TDeepTree {
public:
    // Opens top, then at each level makes `level` inside the last opened folder and opens it, so
    // no call sees more than one short name. Any failure stops the descent and leaves Made()
    // false.
    TDeepTree(const QString &top, const QByteArray &level, int depth) : m_level(level)
    {
        m_fds.push_back(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Stops early if the last open failed, leaving -1 at the back.
        for (int i = 0; i < depth && m_fds.back() >= 0; ++i) {
            if (::mkdirat(m_fds.back(), level.constData(), 0700) != 0)
                return;
            m_fds.push_back(::openat(m_fds.back(), level.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (m_fds.back() < 0)
            return;
        // O_EXCL makes an existing bottom.txt a failure instead of a silent reuse.
        const int file = ::openat(m_fds.back(), "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // True only with all levels open: depth 200 gives 201 descriptors, top plus one per level,
        // and all 3 bytes written.
        m_made = file >= 0 && ::write(file, "end", 3) == 3 && int(m_fds.size()) == depth + 1;
        if (file >= 0)
            ::close(file);
    }
    // Removes bottom.txt, then walks up: closes each level and removes it by name through its
    // parent's descriptor, deepest first, since a folder must be empty to go.
    ~TDeepTree()
    {
        if (m_fds.back() >= 0)
            ::unlinkat(m_fds.back(), "bottom.txt", 0);
        for (size_t i = m_fds.size() - 1; i > 0; --i) {
            ::close(m_fds[i]);
            ::unlinkat(m_fds[i - 1], m_level.constData(), AT_REMOVEDIR);
        }
        ::close(m_fds.front());
    }
    bool Made() const { return m_made; }

private:
    QByteArray m_level;
    // m_fds[0] is top; m_fds[i] is the folder i levels below it.
    std::vector<int> m_fds;
    bool m_made = false;
};

TEST_F(ToolCopies, TreesDeeperThanThePathLimitAreCopiedWholeIntoADriveOrTheirLeftOutsNamed)
{
    // 200 folders of 40-byte names: a path far beyond the system's limit.
    const QByteArray level(40, 'd');
    const int kDepth = 200;
    ASSERT_TRUE(QDir().mkpath(root + "/deep"));
    // Lives until the test ends, so the deep folders are removed only then.
    const TDeepTree tree(root + "/deep", level, kDepth);
    ASSERT_TRUE(tree.Made());
    QString inner = QStringLiteral("deep");
    for (int i = 0; i < kDepth; ++i)
        inner += '/' + QString::fromLatin1(level);
    // "deep" plus 200 × 41 characters gives 8204, so the check holds wherever PATH_MAX is below
    // that.
    ASSERT_GT(inner.size(), PATH_MAX);

    MakeDrive();
    const TToolTextRun in = Tool({"cp", "--password-stdin", "deep", "Private.spf?/"}, "pw\n");
    // Output is capped at 2000 characters, as errors here can name very long paths.
    EXPECT_EQ(in.code, 0) << in.err.left(2000).toStdString();
    const TToolTextRun ls = DriveLs(inner);
    EXPECT_EQ(ls.code, 0) << ls.err.left(2000).toStdString();
    // The deepest folder must hold just bottom.txt with its 3 bytes.
    EXPECT_EQ(ls.out, "f\t3\tbottom.txt\n");
    const TToolTextRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"}, "pw\n");
    EXPECT_EQ(check.out, "sound\n") << check.err.toStdString();

    // The disk cannot take such paths: the copy says which folder it left out.
    const TToolTextRun disk = Tool({"cp", "deep", "out"});
    EXPECT_EQ(disk.code, 1);
    // Exactly one left-out: a single message for the too-long folder, not one per level below it.
    EXPECT_EQ(disk.err.count(QStringLiteral("was not copied: File name too long.")), 1)
        << disk.err.left(2000).toStdString();
    // The message begins with a path below the first level of the deep tree.
    EXPECT_TRUE(disk.err.startsWith(root + "/deep/" + QString::fromLatin1(level))) << disk.err.left(300).toStdString();
}

// ---------------------------------------------------------------- full disk

// The tool run with files limited to `limit` bytes: a write past it fails
// (EFBIG) as on a full disk.
TToolTextRun ToolWithFileLimit(const QString &dir, const QStringList &args, rlim_t limit)
{
    // Uses its own QProcess because the limit must be set in the child after fork and before the
    // tool starts.
    QProcess p;
    p.setWorkingDirectory(dir);
    // Runs in the child: with SIGXFSZ ignored, a write past the limit fails with EFBIG instead of
    // killing the tool, so the tool sees an error it can clean up after.
    p.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are both set, so the tool cannot raise its own limit.
        const struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
    });
    p.start(GLIMORA_TOOL_BIN, args);
    // The password line is always written; commands without a drive do not read it.
    p.write("pw\n");
    p.closeWriteChannel();
    // EXPECT records a timeout but still returns whatever output was read.
    EXPECT_TRUE(p.waitForFinished(kPatienceMs));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST_F(ToolCopies, ACopyThatRunsOutOfRoomLeavesNoPartOfItsTarget)
{
    // 3 MiB (3 << 20 = 3145728 bytes), three times the 1 MiB limit used below, so every copy fails
    // part way through.
    const QByteArray big = Content(3 << 20, 5);
    home.WriteFile("tree/big.bin", big);
    home.WriteFile("tree/folder/big.bin", big);
    MakeDrive();
    // One command puts both big.bin and folder at the drive's top.
    ASSERT_EQ(Tool({"cp", "--password-stdin", "big.bin", "folder", "Private.spf?/"}, "pw\n").code, 0);

    const struct {
        const char *what;
        QStringList args;
        QString target; // below out/
        // Empty means the target does not exist before the copy.
        QByteArray before; // the target's content before; empty: none
    } cases[] = {
        {"out of a drive, new", {"cp", "--password-stdin", "Private.spf?/big.bin", "out"}, "big.bin", {}},
        {"out of a drive, a folder", {"cp", "--password-stdin", "Private.spf?/folder", "out"}, "folder/big.bin", {}},
        {"out of a drive, over a file", {"cp", "--password-stdin", "--overwrite", "Private.spf?/big.bin", "out"}, "big.bin", "old"},
        {"disk to disk, new", {"cp", "big.bin", "out"}, "big.bin", {}},
        {"disk to disk, over a file", {"cp", "--overwrite", "big.bin", "out"}, "big.bin", "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each case so leftovers of one case cannot hide those of the next.
        QDir(root + "/out").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/out"));
        const QString target = root + "/out/" + c.target;
        // The overwrite cases start from "old", which a failed copy must leave as it was.
        if (!c.before.isEmpty())
            home.WriteFile("tree/out/" + c.target, c.before);
        // For "folder/big.bin" out/folder does not exist yet, so this listing is empty and must
        // stay empty.
        const QStringList namesBefore = Names(QFileInfo(target).path());

        // Limit of 1 << 20 = 1048576 bytes per file.
        const TToolTextRun r = ToolWithFileLimit(root, c.args, 1 << 20);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        if (c.before.isEmpty())
            EXPECT_FALSE(QFileInfo::exists(target)) << QFileInfo(target).size();
        else
            EXPECT_EQ(TTestHome::ReadFile(target), c.before);
        EXPECT_EQ(Names(QFileInfo(target).path()), namesBefore) << "no temporary file is left";
    }

    // Without the limit the same copy arrives whole.
    QDir(root + "/out").removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root + "/out"));
    // The same copy without a limit succeeds, so the failures above come from the limit alone.
    const TToolTextRun r = Tool({"cp", "--password-stdin", "Private.spf?/big.bin", "out"}, "pw\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(TTestHome::ReadFile(root + "/out/big.bin"), big);
}

TEST_F(ToolCopies, AMoveThatCannotTakeEverythingKeepsItsWholeSource)
{
    // Another file system than the tree's, so a move to the disk copies.
    QTemporaryDir other(QStringLiteral("/dev/shm/glimora-move-XXXXXX"));
    struct statfs a, b;
    // Apart only if both statfs calls succeed and the file system ids differ; f_fsid is a struct,
    // so its bytes are compared.
    const bool apart = other.isValid() && ::statfs(QFile::encodeName(other.path()).constData(), &a) == 0
                       && ::statfs(QFile::encodeName(root).constData(), &b) == 0
                       && std::memcmp(&a.f_fsid, &b.f_fsid, sizeof a.f_fsid) != 0;
    MakeDrive();

    const struct {
        const char *what;
        bool intoDrive; // else to out/ on the disk, from the other file system
        bool fifo;      // the folder holds a FIFO (a.fifo, before b.jpg)
        rlim_t limit;   // 0: none
        QString message;
    } cases[] = {
        {"into a drive, with a FIFO", true, true, 0, "/album/a.fifo was not copied: it is not a regular file.\n"},
        {"across file systems, with a FIFO", false, true, 0, "/album/a.fifo was not copied: it is not a regular file.\n"},
        {"across file systems, out of room", false, false, 1 << 20, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cross-file-system cases need `apart`; their skip is reported once after the loop.
        if (!c.intoDrive && !apart)
            continue; // told below
        const QString from = c.intoDrive ? root + "/from" : other.path();
        const QString album = from + "/album";
        // Clears both the source and the target left by the previous case.
        QDir(album).removeRecursively();
        QDir(root + "/out").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(album));
        ASSERT_TRUE(QDir().mkpath(root + "/out"));
        if (c.fifo)
            ASSERT_TRUE(MakeFifo(album + "/a.fifo"));
        // 2 << 20 = 2 MiB when limited, twice the 1 MiB limit, so the copy must fail; 1000 bytes
        // otherwise.
        const QByteArray picture = Content(c.limit ? 2 << 20 : 1000, 9);
        QFile f(album + "/b.jpg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(picture), picture.size());
        f.close();
        const QStringList before = Names(album);

        const QStringList args = c.intoDrive ? QStringList{"mv", "--password-stdin", album, "Private.spf?/"}
                                             : QStringList{"mv", album, "out"};
        // ToolWithFileLimit writes the password line itself.
        const TToolTextRun r = c.limit ? ToolWithFileLimit(root, args, c.limit) : Tool(args, "pw\n");
        EXPECT_EQ(r.code, 1);
        if (!c.message.isEmpty())
            EXPECT_EQ(r.err, from + c.message);
        // A failed move leaves every source entry and b.jpg's full content in place.
        EXPECT_EQ(Names(album), before);
        EXPECT_EQ(TTestHome::ReadFile(album + "/b.jpg"), picture);
        if (!c.intoDrive)
            EXPECT_FALSE(QFileInfo::exists(root + "/out/album/a.fifo"));
        if (c.limit)
            EXPECT_EQ(Names(root + "/out/album"), QStringList()) << "no part of the file, no temporary";
    }
    // Skipped only after the loop, so the drive case has run even without a second file system.
    if (!apart)
        GTEST_SKIP() << "no second file system at /dev/shm: moves across file systems not tried";
}

} // namespace
