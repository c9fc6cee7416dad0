/*
 * Runs the tool's meta and cache commands inside a temporary tree and checks the printed record
 * and the files in the cache folder. Bytes produces repeatable content, so equal size and seed
 * yield identical files that share one record. Printed rebuilds the exact text meta prints from
 * the content's CRC-32 and length, and CacheName rebuilds a cache file's name from the same two
 * values. Tool runs the tool with the tree as working folder and decodes both streams as UTF-8;
 * SetUp has to create that tree first.
 */
#include "base/Crc32.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// glimora-tool meta and cache compact, as a script would use them.
namespace {

// Each byte is the top 8 bits of a linear congruential step; the seed is mixed in first, so
// different seeds give different streams while the same size and seed always give the same bytes.
QByteArray Bytes(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 11;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

class ToolMeta : public ::testing::Test {
protected:
    struct TRun {
        int code = -1;
        QString out;
        QString err;
    };
    TRun Tool(const QStringList &args, const QByteArray &input = QByteArray())
    {
        const TToolRun r = RunTool(root, args, input);
        return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
    }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root)); }

    // What `meta` prints for a record with only a key, a description and keywords.
    static QString Printed(const QByteArray &content, const QString &description, const QString &keywords)
    {
        // The CRC is printed as eight zero-padded uppercase hex digits, e.g. 0x1A2B becomes
        // "00001A2B".
        const QString crc = QStringLiteral("%1").arg(Crc32(content), 8, 16, QLatin1Char('0')).toUpper();
        // Tests compare whole strings, so the order and spelling of these lines must match the
        // tool's output exactly.
        return QStringLiteral("crc=%1\nlength=%2\nwidth=0\nheight=0\nbits=0\npages=0\nthumb=0x0\n"
                              "description=%3\nkeywords=%4\n")
            .arg(crc)
            .arg(content.size())
            .arg(description, keywords);
    }
    QStringList CacheFiles() const
    {
        // Hidden files are included and names are sorted, so a result can be compared directly
        // against a sorted list.
        return QDir(home.DataDir() + QStringLiteral("/Data")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    static QString CacheName(const QByteArray &content)
    {
        // The first arg() fills %1 and leaves "%2", which toUpper does not change, so a CRC of
        // 0xABCD and length 5000 gives "0000ABCD-5000.TCC".
        return QStringLiteral("%1-%2.TCC").arg(Crc32(content), 8, 16, QLatin1Char('0')).toUpper().arg(content.size());
    }

    TTestHome home;
    QString root = home.Path() + "/tree";
};

} // namespace

TEST_F(ToolMeta, SetsAndReadsBackADiskPicturesRecordSharedByItsCopies)
{
    const QByteArray content = Bytes(5000, 1);
    home.WriteFile("tree/a/beach.jpg", content);
    home.WriteFile("tree/b/copy of beach.jpg", content);

    // Both files hold the same bytes, so the description set through a/ must also be read back
    // through b/.
    TRun fresh = Tool({"meta", "a/beach.jpg"});
    ASSERT_EQ(fresh.code, 0) << fresh.err.toStdString();
    EXPECT_EQ(fresh.out, Printed(content, {}, {}));

    TRun set = Tool({"meta", "a/beach.jpg", "--set-description", "Dune at noon, été", "--set-keywords", "9,1,5"});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    // Keywords come back sorted: "9,1,5" is printed as "1,5,9".
    EXPECT_EQ(set.out, Printed(content, QStringLiteral("Dune at noon, été"), QStringLiteral("1,5,9")));

    TRun copy = Tool({"meta", "b/copy of beach.jpg"});
    EXPECT_EQ(copy.out, Printed(content, QStringLiteral("Dune at noon, été"), QStringLiteral("1,5,9")));
    // Both copies share a single cache file, named by content CRC and length rather than by path.
    EXPECT_EQ(CacheFiles(), QStringList{CacheName(content)});
    EXPECT_EQ(QFileInfo(home.DataDir() + "/Data/" + CacheName(content)).size(), 844);

    // Keywords alone keep the description.
    TRun keywords = Tool({"meta", "a/beach.jpg", "--set-keywords", "255"});
    EXPECT_EQ(keywords.out, Printed(content, QStringLiteral("Dune at noon, été"), QStringLiteral("255")));
}

TEST_F(ToolMeta, RefusalsLeaveTheRecordAsItWas)
{
    const QByteArray content = Bytes(300, 2);
    home.WriteFile("tree/pic.png", content);
    ASSERT_EQ(Tool({"meta", "pic.png", "--set-description", "kept"}).code, 0);

    // 260 ASCII characters must be refused with exactly this message and nothing else on standard
    // error.
    TRun tooLong = Tool({"meta", "pic.png", "--set-description", QString(260, QLatin1Char('x'))});
    EXPECT_EQ(tooLong.code, 1);
    EXPECT_EQ(tooLong.err, QStringLiteral("Description to long.\n"));
    // The limit counts encoded bytes: 130 characters of two UTF-8 bytes each are refused just like
    // 260 ASCII characters.
    TRun multibyte = Tool({"meta", "pic.png", "--set-description", QString(130, QChar(0x00E9))});
    EXPECT_EQ(multibyte.code, 1) << "260 bytes of UTF-8 do not fit";

    // Usage errors exit with 2 (keyword 256 out of range, a non-number keyword, a missing option
    // value, no path or two paths, an unknown option, cache with no or an unknown subcommand); a
    // missing file exits with 1.
    const struct {
        QStringList args;
        int code;
    } misuse[] = {
        {{"meta", "pic.png", "--set-keywords", "1,256"}, 2},
        {{"meta", "pic.png", "--set-keywords", "x"}, 2},
        {{"meta", "pic.png", "--set-description"}, 2},
        {{"meta"}, 2},
        {{"meta", "pic.png", "other.png"}, 2},
        {{"meta", "pic.png", "--frobnicate"}, 2},
        {{"meta", "missing.png"}, 1},
        {{"cache"}, 2},
        {{"cache", "shrink"}, 2},
    };
    for (const auto &m : misuse)
        EXPECT_EQ(Tool(m.args).code, m.code) << m.args.join(' ').toStdString();
    // None of the refused calls may change the record, so the description is still "kept" and
    // keywords remain empty.
    EXPECT_EQ(Tool({"meta", "pic.png"}).out, Printed(content, QStringLiteral("kept"), {}));
}

TEST_F(ToolMeta, APictureInsideAStealthDriveKeepsItsRecordInsideAndNothingInTheCache)
{
    const QByteArray content = Bytes(3000, 3);
    home.WriteFile("tree/cove.jpg", content);
    // Each call reads the password from standard input, newline included.
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "secret\n").code, 0);
    ASSERT_EQ(Tool({"cp", "--password-stdin", "cove.jpg", "Private.spf?/"}, "secret\n").code, 0);

    TRun set = Tool({"meta", "--password-stdin", "Private.spf?/cove.jpg", "--set-description", "Hidden cove",
                     "--set-keywords", "4"},
                    "secret\n");
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, Printed(content, QStringLiteral("Hidden cove"), QStringLiteral("4")));
    TRun back = Tool({"meta", "--password-stdin", "Private.spf?/cove.jpg"}, "secret\n");
    EXPECT_EQ(back.out, Printed(content, QStringLiteral("Hidden cove"), QStringLiteral("4")));

    // A record for a picture inside the drive leaves the disk cache empty.
    EXPECT_TRUE(CacheFiles().isEmpty());
    QFile container(root + "/Private.spf");
    ASSERT_TRUE(container.open(QIODevice::ReadOnly));
    // The description must not appear as plain bytes anywhere in the container file.
    EXPECT_FALSE(container.readAll().contains("Hidden cove"));

    // The same bytes on the disk have a record of their own.
    TRun disk = Tool({"meta", "cove.jpg"});
    EXPECT_EQ(disk.out, Printed(content, {}, {}));

    TRun ls = Tool({"ls", "--password-stdin", "Private.spf?/"}, "secret\n");
    EXPECT_EQ(ls.code, 0) << ls.err.toStdString();
    // ls prints type, size and name separated by tabs; the record write must not add entries or
    // change the picture's 3000 bytes.
    EXPECT_EQ(ls.out, QStringLiteral("f\t3000\tcove.jpg\n"));
    TRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"}, "secret\n");
    // The container must still pass its own check after the record was written into it.
    EXPECT_EQ(check.code, 0) << check.out.toStdString() << check.err.toStdString();
}

TEST_F(ToolMeta, CacheCompactDeletesRecordsWithoutKeywordsOrDescription)
{
    const QByteArray kept = Bytes(100, 4);
    const QByteArray emptied = Bytes(101, 5);
    home.WriteFile("tree/kept.jpg", kept);
    home.WriteFile("tree/emptied.jpg", emptied);
    ASSERT_EQ(Tool({"meta", "kept.jpg", "--set-keywords", "7"}).code, 0);
    ASSERT_EQ(Tool({"meta", "emptied.jpg", "--set-description", "soon gone"}).code, 0);
    // Clearing the description leaves this record with neither keywords nor description, which is
    // what compact deletes.
    ASSERT_EQ(Tool({"meta", "emptied.jpg", "--set-description", ""}).code, 0);
    // A file too short to judge must be left in place.
    home.WriteFile("data/Data/00000001-1.TCC", QByteArray(10, '\0')); // too short to judge
    // Confirms that the "data/Data" path written just above really is the cache folder that
    // compact scans.
    ASSERT_EQ(home.DataDir(), home.Path() + "/data") << "the fixture writes into the data folder";

    TRun compact = Tool({"cache", "compact"});
    ASSERT_EQ(compact.code, 0) << compact.err.toStdString();
    // Only the emptied record is deleted; the one with keyword 7 and the short file stay.
    EXPECT_EQ(compact.out, QStringLiteral("deleted=1\n"));
    QStringList want{CacheName(kept), QStringLiteral("00000001-1.TCC")};
    want.sort();
    EXPECT_EQ(CacheFiles(), want);
    // A second run finds nothing left to delete.
    EXPECT_EQ(Tool({"cache", "compact"}).out, QStringLiteral("deleted=0\n"));
}
