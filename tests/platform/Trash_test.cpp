/*
 * Checks Trash, which moves paths into the home trash under XDG_DATA_HOME, or into a volume's own
 * trash. Each entry goes into files, with a .trashinfo in info holding the percent-encoded
 * original Path. Each move also adds a line to a record file. OwnEntryCount, OwnEntriesFor and
 * EmptyOwnEntries work only from that record. They treat an entry as theirs while its info still
 * holds the recorded text, and they drop lines whose entries are gone or changed. The helpers
 * below write and read names as raw bytes, so names that are not UTF-8 can be set up and checked.
 */
#include "platform/Trash.h"
#include "platform/NativeNames.h"

#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

QStringList TreeOf(const QString &root)
{
    QStringList out;
    // Lists every entry below root, hidden ones included, as sorted paths relative to root; mid
    // drops root and its slash.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

void Symlink(const QString &target, const QString &link)
{
    // Uses ::symlink directly so the link holds exactly the encoded target bytes.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Files by their name bytes, which need not be UTF-8.
void WriteBytes(const QByteArray &path, const QByteArray &content)
{
    std::error_code ec;
    // The error code is not checked here; a failure to make the folder shows up in the stream
    // check below.
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path(), ec);
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(content.constData(), content.size());
    ASSERT_TRUE(out.good()) << path.constData();
}

QByteArray ReadBytes(const QByteArray &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    // A missing file reads as "<missing>", which no content here equals, so a failed comparison
    // prints something readable.
    if (!in)
        return QByteArray("<missing>");
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

bool Exists(const QByteArray &path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return std::filesystem::symlink_status(path.toStdString(), ec).type() != std::filesystem::file_type::not_found;
}

// Runs in a folder of its own, to see what lands in the current folder.
class TInFolder {
public:
    // The destructor restores the previous folder, so later tests run where they began.
    explicit TInFolder(const QString &dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~TInFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

} // namespace

TEST(Trash, TheHomeTrashFollowsXdgDataHome)
{
    TTestHome home;
    // TTestHome sets the data home, and the home trash is its Trash folder.
    EXPECT_EQ(Trash::HomeTrashPath(), home.DataHome() + QStringLiteral("/Trash"));
}

TEST(Trash, MovesFilesAndFoldersWithTheirTrashInfo)
{
    TTestHome home;
    const QString file = home.WriteFile(QStringLiteral("pics/beach one.jpg"), "sand");
    home.WriteFile(QStringLiteral("pics/Album/a.jpg"), "a");
    const QString trash = Trash::HomeTrashPath();

    ASSERT_TRUE(Trash::MoveToTrash(file));
    ASSERT_TRUE(Trash::MoveToTrash(home.Path() + QStringLiteral("/pics/Album")));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/pics")), QStringList());

    // Entry names in files need not equal the originals. Each entry is matched to its source by
    // its prefix: only the folder's name starts with "Album".
    const QStringList trashed = QDir(trash + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(trashed.size(), 2);
    for (const QString &name : trashed) {
        const QString info = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        ASSERT_TRUE(QFileInfo::exists(info)) << name.toStdString();
        QFile f(info);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        const QString original = name.startsWith(QStringLiteral("Album")) ? home.Path() + QStringLiteral("/pics/Album") : file;
        const qsizetype at = text.indexOf("\nPath=");
        ASSERT_GE(at, 0) << text.constData();
        // The Path value runs from after "\nPath=" (six bytes) to the next newline.
        // Percent-decoded, it must be the absolute original path.
        const QByteArray value = text.mid(at + 6, text.indexOf('\n', at + 1) - at - 6);
        EXPECT_EQ(QUrl::fromPercentEncoding(value), original) << text.constData();
    }
    // A path already moved away, or an empty path, gives false.
    EXPECT_FALSE(Trash::MoveToTrash(file)) << "nothing left to move";
    EXPECT_FALSE(Trash::MoveToTrash(QString()));
}

// An entry put in the home trash by another program, written as it would.
QString OtherProgramsEntry(const QByteArray &name, const QByteArray &originalPath)
{
    // Writes only the entry and its info, with the Path percent-encoded except for slashes. No
    // record line is written, so Trash must never treat this entry as its own.
    const QByteArray trash = QFile::encodeName(Trash::HomeTrashPath());
    EXPECT_TRUE(QDir().mkpath(Trash::HomeTrashPath() + QStringLiteral("/files")));
    EXPECT_TRUE(QDir().mkpath(Trash::HomeTrashPath() + QStringLiteral("/info")));
    WriteBytes(trash + "/files/" + name, "theirs");
    WriteBytes(trash + "/info/" + name + ".trashinfo",
               "[Trash Info]\nPath=" + originalPath.toPercentEncoding("/") + "\nDeletionDate=2024-01-02T03:04:05\n");
    return QFile::decodeName(trash + "/files/" + name);
}

QString OwnEntryFor(const QString &path)
{
    // Expects exactly one result for the one path given, and returns it, or an empty string when
    // the result is empty.
    const QStringList found = Trash::OwnEntriesFor({path});
    EXPECT_EQ(found.size(), 1);
    return found.value(0);
}

QStringList RecordLines()
{
    // The record is read as Latin-1 lines, skipping empty ones. A missing record gives an empty
    // list.
    QFile f(Trash::RecordPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << QString::fromLatin1(line);
    return out;
}

TEST(Trash, EmptyingRemovesOnlyOurOwnEntries)
{
    TTestHome home;
    const QString trash = Trash::HomeTrashPath();
    const QString outside = home.WriteFile(QStringLiteral("outside/keep.jpg"), "keep");
    const QString file = home.WriteFile(QStringLiteral("pics/a.jpg"), "a");
    home.WriteFile(QStringLiteral("pics/Album/deep/b.jpg"), "b");
    // Links inside the trashed folder, and a trashed link itself, point at outside. Emptying must
    // delete the links, not what they point to.
    Symlink(home.Path() + QStringLiteral("/outside"), home.Path() + QStringLiteral("/pics/Album/deep/link"));
    Symlink(home.Path() + QStringLiteral("/outside"), home.Path() + QStringLiteral("/pics/link"));
    OtherProgramsEntry("report.odt", QFile::encodeName(home.Path()) + "/docs/report.odt");
    // A name that is no UTF-8 at all.
    OtherProgramsEntry("caf\xe9.txt", QFile::encodeName(home.Path()) + "/docs/caf\xe9.txt");

    ASSERT_TRUE(Trash::MoveToTrash(file));
    ASSERT_TRUE(Trash::MoveToTrash(home.Path() + QStringLiteral("/pics/Album")));
    ASSERT_TRUE(Trash::MoveToTrash(home.Path() + QStringLiteral("/pics/link")));
    // Three moves give three record lines, and all three count as ours.
    EXPECT_EQ(RecordLines().size(), 3);
    EXPECT_EQ(Trash::OwnEntryCount(), 3);

    EXPECT_TRUE(Trash::EmptyOwnEntries());
    EXPECT_EQ(Trash::OwnEntryCount(), 0);
    // (QDirIterator does not list names that are no UTF-8.)
    QStringList left = TreeOf(trash);
    // A directorysizes file may appear in the trash; it belongs to neither side and is ignored.
    left.removeAll(QStringLiteral("directorysizes"));
    EXPECT_EQ(left, QStringList({"files", "files/report.odt", "info", "info/report.odt.trashinfo"}));
    // The entry whose name is not UTF-8 is checked by its bytes, since TreeOf cannot list it.
    EXPECT_EQ(ReadBytes(QFile::encodeName(trash) + "/files/caf\xe9.txt"), QByteArray("theirs"));
    EXPECT_TRUE(Exists(QFile::encodeName(trash) + "/info/caf\xe9.txt.trashinfo"));
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/outside")), QStringList({"keep.jpg"})) << "no link followed";
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(RecordLines(), QStringList());

    // Nothing of ours left: emptying again touches nothing.
    EXPECT_TRUE(Trash::EmptyOwnEntries());
    EXPECT_EQ(TreeOf(trash + QStringLiteral("/files")), QStringList{"report.odt"});
    EXPECT_TRUE(Exists(QFile::encodeName(trash) + "/files/caf\xe9.txt"));
}

TEST(Trash, AnEntryWhoseInfoIsNoLongerOursIsLeftAlone)
{
    TTestHome home;
    const QString file = home.WriteFile(QStringLiteral("pics/a.jpg"), "ours");
    QString inTrash;
    // The second argument receives the entry's path inside the trash.
    ASSERT_TRUE(Trash::MoveToTrash(file, &inTrash));
    EXPECT_EQ(TTestHome::ReadFile(inTrash), QByteArray("ours"));
    EXPECT_TRUE(inTrash.startsWith(Trash::HomeTrashPath() + QStringLiteral("/files/")));

    // The user empties the trash elsewhere; another program then trashes a
    // file under the very same entry name.
    const QString name = QFileInfo(inTrash).fileName();
    ASSERT_TRUE(QFile::remove(inTrash));
    ASSERT_TRUE(QFile::remove(Trash::HomeTrashPath() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")));
    // A new info under the same entry name no longer holds the recorded text. The entry is
    // therefore not counted or found, emptying keeps it, and its record line is dropped.
    OtherProgramsEntry(QFile::encodeName(name), QFile::encodeName(file));

    EXPECT_EQ(Trash::OwnEntryCount(), 0);
    EXPECT_EQ(OwnEntryFor(file), QString());
    EXPECT_TRUE(Trash::EmptyOwnEntries());
    EXPECT_EQ(TTestHome::ReadFile(inTrash), QByteArray("theirs"));
    EXPECT_EQ(RecordLines(), QStringList()) << "dropped from the record";
}

TEST(Trash, RestoredEntriesLeaveTheRecord)
{
    TTestHome home;
    const QString a = home.WriteFile(QStringLiteral("pics/a.jpg"), "a");
    const QString b = home.WriteFile(QStringLiteral("pics/b.jpg"), "b");
    const QString c = home.WriteFile(QStringLiteral("pics/c.jpg"), "c");
    QString aIn, bIn, cIn;
    ASSERT_TRUE(Trash::MoveToTrash(a, &aIn));
    ASSERT_TRUE(Trash::MoveToTrash(b, &bIn));
    ASSERT_TRUE(Trash::MoveToTrash(c, &cIn));
    ASSERT_EQ(RecordLines().size(), 3);

    // A file manager restores a.jpg: item and info both leave the trash.
    ASSERT_TRUE(QFile::rename(aIn, a));
    ASSERT_TRUE(QFile::remove(Trash::HomeTrashPath() + QStringLiteral("/info/a.jpg.trashinfo")));
    // b.jpg is moved back out by itself (as our undo does): its info is left.
    ASSERT_TRUE(QFile::rename(bIn, b));

    // Only c is still ours. Both stale record lines go, and the info that b left behind is removed
    // with its line.
    EXPECT_EQ(Trash::OwnEntryCount(), 1);
    EXPECT_EQ(RecordLines().size(), 1);
    EXPECT_EQ(TreeOf(Trash::HomeTrashPath() + QStringLiteral("/info")), QStringList{"c.jpg.trashinfo"})
        << "the leftover info of b.jpg goes too";
    EXPECT_EQ(OwnEntryFor(c), cIn);
    EXPECT_EQ(OwnEntryFor(a), QString());
}

TEST(Trash, TheLatestMoveOfAPathIsFound)
{
    TTestHome home;
    // The name holds a space, a literal "%20" and "é". The info must encode the "%" itself, or the
    // path would read back differently.
    const QString file = home.WriteFile(QStringLiteral("pics/a b%20é.jpg"), "first");
    QString first, second;
    ASSERT_TRUE(Trash::MoveToTrash(file, &first));
    home.WriteFile(QStringLiteral("pics/a b%20é.jpg"), "second");
    ASSERT_TRUE(Trash::MoveToTrash(file, &second));
    // A second move of the same path gets a different entry name.
    ASSERT_NE(first, second);
    // Another program's entry of the same path is never ours.
    OtherProgramsEntry("zzz.jpg", QFile::encodeName(file));

    // The latest move wins, and a path with ".." in it is matched after it is cleaned. Once the
    // latest entry is deleted, the earlier one is found; an unrelated path finds nothing.
    EXPECT_EQ(OwnEntryFor(file), second);
    EXPECT_EQ(OwnEntryFor(home.Path() + QStringLiteral("/pics/../pics/a b%20é.jpg")), second);
    ASSERT_TRUE(QFile::remove(second));
    EXPECT_EQ(OwnEntryFor(file), first);
    EXPECT_EQ(OwnEntryFor(home.Path() + QStringLiteral("/pics/other.jpg")), QString());
}

// A volume's own trash ($topdir/.Trash-$uid), and names that are no UTF-8:
// the record keeps every name byte for byte.
TEST(Trash, AVolumeTrashAndNamesThatAreNoUtf8)
{
    TTestHome home;
    const QByteArray top = QFile::encodeName(home.Path()) + "/vol";
    const QByteArray trash = top + "/.Trash-1000";
    // In a volume trash, the info Path is relative to the volume's top folder.
    WriteBytes(trash + "/files/\xff.jpg", "ours");
    const QByteArray info = "[Trash Info]\nPath=pics/%FF.jpg\nDeletionDate=2024-01-02T03:04:05\n";
    WriteBytes(trash + "/info/\xff.jpg.trashinfo", info);
    WriteBytes(trash + "/files/\xfe.jpg", "theirs");
    WriteBytes(trash + "/info/\xfe.jpg.trashinfo", "[Trash Info]\nPath=pics/%FE.jpg\n");
    // The record file lives in the data folder, so that folder must exist before the line is
    // written.
    ASSERT_TRUE(QDir().mkpath(home.DataDir()));
    const QByteArray original = top + "/pics/\xff.jpg";
    // One record line holds four percent-encoded fields separated by spaces: the trash folder, the
    // entry name, the original path, and the full info text. Only the 0xFF entry gets a line; the
    // 0xFE entry has none and must stay.
    WriteBytes(QFile::encodeName(Trash::RecordPath()),
               trash.toPercentEncoding() + ' ' + QByteArray("\xff.jpg").toPercentEncoding() + ' '
                   + original.toPercentEncoding() + ' ' + info.toPercentEncoding() + '\n');

    EXPECT_EQ(Trash::OwnEntryCount(), 1);
    EXPECT_EQ(OwnEntryFor(NativeNames::Decode(original)), NativeNames::Decode(trash + "/files/\xff.jpg"));
    EXPECT_TRUE(Trash::EmptyOwnEntries());
    EXPECT_FALSE(Exists(trash + "/files/\xff.jpg"));
    EXPECT_FALSE(Exists(trash + "/info/\xff.jpg.trashinfo"));
    EXPECT_EQ(ReadBytes(trash + "/files/\xfe.jpg"), QByteArray("theirs"));
    EXPECT_TRUE(Exists(trash + "/info/\xfe.jpg.trashinfo"));
}

TEST(Trash, AFilesFolderThatIsALinkIsLeftAlone)
{
    TTestHome home;
    const QString trash = Trash::HomeTrashPath();
    const QString file = home.WriteFile(QStringLiteral("pics/precious.jpg"), "p");
    QString inTrash;
    ASSERT_TRUE(Trash::MoveToTrash(file, &inTrash));
    // "files" becomes a link to a folder holding the same name.
    ASSERT_TRUE(QDir(trash + QStringLiteral("/files")).removeRecursively());
    home.WriteFile(QStringLiteral("elsewhere/precious.jpg"), "p");
    Symlink(home.Path() + QStringLiteral("/elsewhere"), trash + QStringLiteral("/files"));

    // When files is a link, EmptyOwnEntries returns false and removes nothing through it. The
    // same-named file elsewhere and our info both remain.
    EXPECT_FALSE(Trash::EmptyOwnEntries());
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/elsewhere")), QStringList({"precious.jpg"}));
    EXPECT_EQ(TreeOf(trash + QStringLiteral("/info")), QStringList({"precious.jpg.trashinfo"}));
}

TEST(Trash, AMissingTrashHasNothingOfOurs)
{
    TTestHome home;
    ASSERT_FALSE(QFileInfo::exists(Trash::HomeTrashPath()));
    EXPECT_EQ(Trash::OwnEntryCount(), 0);
    // A trash that does not exist holds nothing to remove, so emptying it succeeds.
    EXPECT_TRUE(Trash::EmptyOwnEntries());
}

TEST(Trash, AMissingDataFolderIsMadeForTheTrash)
{
    TTestHome home;
    const QString dataHome = home.Path() + QStringLiteral("/fresh/share");
    // XDG_DATA_HOME names a folder not yet made, so MoveToTrash must create Trash below it. 0x0077
    // covers every group and other permission bit.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const QString file = home.WriteFile(QStringLiteral("pics/a.jpg"), "a");
    ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/cwd")));
    // Running in an empty folder shows whether anything was written to a relative path by mistake.
    TInFolder cwd(home.Path() + QStringLiteral("/cwd"));

    EXPECT_TRUE(Trash::MoveToTrash(file));
    EXPECT_EQ(TreeOf(dataHome + QStringLiteral("/Trash/files")).size(), 1);
    EXPECT_EQ(QFileInfo(dataHome + QStringLiteral("/Trash")).permissions() & 0x0077, 0) << "made private";
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/cwd")), QStringList());
}

TEST(Trash, WithoutAnyTrashTheFileStaysAndTheMoveFails)
{
    TTestHome home;
    // A data folder that cannot exist: its parent is a file.
    const QString blocker = home.WriteFile(QStringLiteral("blocker"), "");
    // The data home lies below a regular file, so no trash can be made, and the file must stay
    // where it is.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/share")));
    const QString file = home.WriteFile(QStringLiteral("pics/a.jpg"), "keep me");
    ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/cwd")));
    TInFolder cwd(home.Path() + QStringLiteral("/cwd"));

    EXPECT_FALSE(Trash::MoveToTrash(file));
    EXPECT_EQ(TTestHome::ReadFile(file), QByteArray("keep me"));
    EXPECT_EQ(TreeOf(home.Path() + QStringLiteral("/cwd")), QStringList()) << "nothing strayed into the current folder";
}

TEST(Trash, ANameThatIsNotUtf8IsTrashedWithItsBytesInTheTrashInfo)
{
    TTestHome home;
    QDir().mkpath(home.Path() + QStringLiteral("/pics"));
    const QByteArray name = "caf\xe9 \xff%.jpg"; // Latin-1 bytes, a stray byte and a percent sign
    const QByteArray path = QFile::encodeName(home.Path()) + "/pics/" + name;
    // The file is made by its raw bytes, with O_EXCL, so each round starts from a new file of
    // exactly this name.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "beans", 5), 5);
    ::close(fd);
    // Twice: the second entry of the same name takes a name of its own.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second round makes the name again. Its entry cannot reuse the first one's name and
        // becomes name + ".2".
        if (round == 1) {
            const int again = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(again, 0);
            ::close(again);
        }
        ASSERT_TRUE(Trash::MoveToTrash(path));
        EXPECT_NE(::access(path.constData(), F_OK), 0) << "moved away";
    }

    const QByteArray trash = QFile::encodeName(Trash::HomeTrashPath());
    const QByteArray entries[] = {name, name + ".2"};
    for (const QByteArray &entry : entries) {
        SCOPED_TRACE(entry.toPercentEncoding().toStdString());
        EXPECT_EQ(::access((trash + "/files/" + entry).constData(), F_OK), 0);
        const QByteArray infoPath = trash + "/info/" + entry + ".trashinfo";
        const int in = ::open(infoPath.constData(), O_RDONLY);
        ASSERT_GE(in, 0);
        char buf[4096];
        const ssize_t n = ::read(in, buf, sizeof buf);
        ::close(in);
        // A failed read gives a negative n, which is clamped to 0 so the text is empty rather than
        // invalid.
        const QByteArray text(buf, int(qMax<ssize_t>(n, 0)));
        EXPECT_TRUE(text.startsWith("[Trash Info]\nPath=/")) << text.constData();
        const qsizetype at = text.indexOf("\nPath=") + 6;
        const QByteArray value = text.mid(at, text.indexOf('\n', at) - at);
        // Decoding the Path value must give back the exact bytes of the original path.
        EXPECT_EQ(QByteArray::fromPercentEncoding(value), path) << value.constData();
        EXPECT_FALSE(value.contains(' ')) << "every byte outside the unreserved set is encoded";
        EXPECT_TRUE(text.contains("\nDeletionDate=")) << text.constData();
    }
    EXPECT_FALSE(Trash::MoveToTrash(path)) << "nothing left to move";

    // Both moves are ours: emptying takes them and nothing else.
    EXPECT_EQ(Trash::OwnEntryCount(), 2);
    // Emptying removes both entries and both infos, which the record names by their raw bytes.
    EXPECT_TRUE(Trash::EmptyOwnEntries());
    for (const QByteArray &entry : entries) {
        EXPECT_NE(::access((trash + "/files/" + entry).constData(), F_OK), 0);
        EXPECT_NE(::access((trash + "/info/" + entry + ".trashinfo").constData(), F_OK), 0);
    }
}
