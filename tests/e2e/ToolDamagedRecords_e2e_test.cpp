/*
 * Makes one sound cache record for a PNG through the tool, then overwrites the record file with
 * damaged copies and checks that thumbs remakes it from the picture and that meta then shows none
 * of the damaged content. The record's file name is worked out from the picture's CRC-32 and byte
 * size, so tests write straight to the file the tool reads. Two more tests make the record, or its
 * Data folder, unreadable and check that meta fails with code 1 instead of printing an empty
 * record.
 */
#include "base/Crc32.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include <unistd.h>

// Damaged cache files met by glimora-tool: never counted as found, never
// shown, always made again from the picture; and a cache that cannot be read
// is an error, not an empty record.
namespace {

using namespace fixtures;

class ToolDamagedRecords : public ::testing::Test {
protected:
    // Sends no input and allows 120 seconds per run.
    TToolTextRun Tool(const QStringList &args) { return RunToolText(root, args, QByteArray(), 120000); }
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root + "/pics"));
        // A 60 × 40 gradient, whose width and pages the remade record must show.
        picture = Encode(Gradient(60, 40), "PNG");
        home.WriteFile("tree/pics/pic.png", picture);
    }
    QString CacheFile() const
    {
        // Eight upper-case hex digits, zero-padded: a CRC of 0xABC gives "00000ABC".
        const QString crc = QStringLiteral("%1").arg(Crc32(picture), 8, 16, QLatin1Char('0')).toUpper();
        // Then a dash, the picture's byte size and ".TCC", in the Data folder below DataDir.
        return home.DataDir() + QStringLiteral("/Data/%1-%2.TCC").arg(crc).arg(picture.size());
    }
    void WriteCache(const QByteArray &bytes) const
    {
        QFile f(CacheFile());
        // Truncate makes a shorter case replace the whole file; the empty case leaves a zero-byte
        // file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The `meta` line that starts with `key=`.
    QString MetaLine(const QString &key)
    {
        // Runs meta on every call, so each read sees the record as it is now.
        const TToolTextRun r = Tool({"meta", "pics/pic.png"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        for (const QString &line : r.out.split('\n'))
            if (line.startsWith(key + '='))
                return line.mid(key.size() + 1);
        return QStringLiteral("<missing>");
    }

    TTestHome home;
    QString root = home.Path() + "/tree";
    QByteArray picture;
};

// Takes the bytes by value so each case patches its own copy; writes 4 little-endian bytes at
// `offset`, which must leave 4 bytes in the array.
QByteArray WithInt(QByteArray bytes, int offset, qint32 value)
{
    qToLittleEndian<qint32>(value, bytes.data() + offset);
    return bytes;
}

QByteArray WithBytes(QByteArray bytes, int offset, const QByteArray &part)
{
    // Replaces as many bytes as `part` holds, so the size stays the same when the range fits.
    bytes.replace(offset, part.size(), part);
    return bytes;
}

} // namespace

TEST_F(ToolDamagedRecords, EachDamageIsMadeAgainFromThePictureKeepingNothingOfIt)
{
    // A sound record of the picture, with a user's description and keywords.
    TToolTextRun made = Tool({"thumbs", "pics"});
    // The first run makes the record; it is not found.
    ASSERT_EQ(made.out, "made=1 found=0 failed=0\n") << made.err.toStdString();
    // A description and keywords, so "nothing kept" below has something to lose.
    ASSERT_EQ(Tool({"meta", "pics/pic.png", "--set-description", "Trip", "--set-keywords", "3,40"}).code, 0);
    const QByteArray sound = TTestHome::ReadFile(CacheFile());
    // Must reach past 844 + 40 bytes, the largest offset the cases below cut or patch.
    ASSERT_GT(sound.size(), 844 + 40);
    // The fields at 836 and 840 read 96 and 64 in the sound record; the thumbnail cases patch
    // them.
    ASSERT_EQ(qFromLittleEndian<qint32>(sound.constData() + 836), 96) << "a 96 x 64 thumbnail";
    ASSERT_EQ(qFromLittleEndian<qint32>(sound.constData() + 840), 64);

    // 261 bytes with no NUL, written over a text field.
    const QByteArray noNul(261, 'D');
    const struct {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut in the keywords", sound.left(20)},
        {"cut in the texts", sound.left(400)},
        {"cut before the last field", sound.left(843)},
        {"only the record, thumbnail named", sound.left(844)},
        {"half a thumbnail header", sound.left(844 + 20)},
        {"thumbnail rows cut short", sound.left(844 + 40 + 100)},
        {"width 2147483647", WithInt(sound, 820, 2147483647)},
        {"width 0", WithInt(sound, 820, 0)},
        {"height -1", WithInt(sound, 824, -1)},
        {"height 70000", WithInt(sound, 824, 70000)},
        {"bits 99", WithInt(sound, 828, 99)},
        {"bits 0", WithInt(sound, 828, 0)},
        {"pages 2147483647", WithInt(sound, 832, 2147483647)},
        {"pages 0", WithInt(sound, 832, 0)},
        {"thumbnail bigger than any area", WithInt(WithInt(sound, 836, 5000), 844 + 4, 5000)},
        {"thumbnail bigger than the file holds", WithInt(WithInt(sound, 840, 2000), 844 + 8, 2000)},
        {"thumbnail size not the one in the file", WithInt(sound, 836, 48)},
        {"thumbnail width negative", WithInt(sound, 836, -96)},
        {"no picture yet, yet a thumbnail",
         WithInt(WithInt(WithInt(WithInt(sound, 820, 0), 824, 0), 828, 0), 832, 0)},
        {"description without NUL", WithBytes(sound, 36, noNul)},
        {"description not UTF-8", WithBytes(sound, 36, QByteArray("Tr\xff\xfep\0", 6))},
        {"description cut in a character", WithBytes(sound, 36, QByteArray("Tr\xc3\0", 4))},
        {"collection without NUL", WithBytes(sound, 297, noNul)},
        {"collection name not UTF-8", WithBytes(sound, 558, QByteArray("\x80\0", 2))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteCache(c.file);
        const TToolTextRun again = Tool({"thumbs", "pics"});
        EXPECT_EQ(again.code, 0) << again.err.toStdString();
        // A damaged record is remade, never counted as found.
        EXPECT_EQ(again.out, "made=1 found=0 failed=0\n");
        EXPECT_EQ(MetaLine("description"), QString()) << "nothing of the damaged record is kept";
        EXPECT_EQ(MetaLine("keywords"), QString());
        // Width and pages come from the picture again, not from the patched fields.
        EXPECT_EQ(MetaLine("width"), "60");
        EXPECT_EQ(MetaLine("pages"), "1");
        EXPECT_EQ(MetaLine("thumb"), "96x64");
    }

    // The sound record, description and all, is found and kept.
    WriteCache(sound);
    const TToolTextRun found = Tool({"thumbs", "pics"});
    EXPECT_EQ(found.out, "made=0 found=1 failed=0\n") << found.err.toStdString();
    EXPECT_EQ(MetaLine("description"), "Trip");
    EXPECT_EQ(MetaLine("keywords"), "3,40");
    EXPECT_EQ(TTestHome::ReadFile(CacheFile()), sound);
}

TEST_F(ToolDamagedRecords, ACacheThatCannotBeReadIsAnErrorNotAnEmptyRecord)
{
    ASSERT_EQ(Tool({"meta", "pics/pic.png", "--set-description", "Trip"}).code, 0);
    const QString file = CacheFile();

    // The record's name taken by a folder: no one can read it, root included.
    ASSERT_TRUE(QFile::rename(file, file + ".away"));
    ASSERT_TRUE(QDir().mkdir(file));
    TToolTextRun r = Tool({"meta", "pics/pic.png"});
    EXPECT_EQ(r.code, 1);
    // The error names the record's file.
    EXPECT_TRUE(r.err.contains(QFileInfo(file).fileName())) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("description=")) << "no empty record is printed";
    // Setting a field fails as well instead of writing a new record over it.
    r = Tool({"meta", "pics/pic.png", "--set-description", "Other"});
    EXPECT_EQ(r.code, 1);
    ASSERT_TRUE(QDir().rmdir(file));
    ASSERT_TRUE(QFile::rename(file + ".away", file));

    // `Data` a plain file.
    const QString data = home.DataDir() + "/Data";
    ASSERT_TRUE(QDir(data).removeRecursively());
    // WriteFile takes a path below home.Path(), so Data is given relative to it.
    home.WriteFile(QDir(home.Path()).relativeFilePath(data), "not a folder");
    r = Tool({"meta", "pics/pic.png"});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_FALSE(r.out.contains("description="));
}

TEST_F(ToolDamagedRecords, ACacheFolderClosedToItsOwnerIsAnError)
{
    // Root bypasses permission bits, so the folder would still open.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: a folder without permissions is still readable";
    ASSERT_EQ(Tool({"meta", "pics/pic.png", "--set-description", "Trip"}).code, 0);
    const QString file = CacheFile();
    const QByteArray kept = TTestHome::ReadFile(file);
    const QString data = home.DataDir() + "/Data";
    // No permissions at all, not even for the owner.
    ASSERT_TRUE(QFile::setPermissions(data, QFileDevice::Permissions()));
    const TToolTextRun r = Tool({"meta", "pics/pic.png"});
    // Permissions are restored before the checks, so the folder can be removed afterwards whatever
    // they find.
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.out.contains("description="));
    // A failed read leaves the record untouched.
    EXPECT_EQ(TTestHome::ReadFile(file), kept);
}
