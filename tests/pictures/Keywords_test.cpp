/*
 * Checks the keyword list: 256 names kept one per line with CR LF ends in Keywords.qv in the data
 * folder. LoadKeywords and ReloadKeywords read the file into memory, and KeywordName looks names
 * up. A missing file is written with the default names. An existing file within the size limit is
 * read and left untouched whatever its line ends, and the names it lacks fall back to defaults. A
 * larger file, or one that is not regular, is renamed with .broken and replaced by the defaults,
 * and the problem is reported once through TakeKeywordsProblem.
 */
#include "pictures/Keywords.h"

#include "tests/support/FifoGuard.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray ReadKeywordsBytes() { return TTestHome::ReadFile(KeywordsFilePath()); }

// Writes bytes straight to the keywords file, creating its folder first, so a test can set up a
// file the program did not write.
void WriteKeywordsBytes(const QByteArray &content)
{
    QDir().mkpath(QFileInfo(KeywordsFilePath()).absolutePath());
    QFile file(KeywordsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// A keyword set with each listed number set.
TKeywordSet SetOf(std::initializer_list<int> numbers)
{
    TKeywordSet set;
    for (int n : numbers)
        set.Set(n);
    return set;
}

} // namespace

TEST(Keywords, FirstStartWritesTheDefaultNamesWithCrLf)
{
    TTestHome home;
    ASSERT_FALSE(QFile::exists(KeywordsFilePath()));
    LoadKeywords();
    const QByteArray bytes = ReadKeywordsBytes();
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.startsWith("Keyword 0\r\nKeyword 1\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\nKeyword 255\r\n"));
    // 256 CR LF pairs and 256 LF bytes together leave no room for a bare LF: one line per name.
    EXPECT_EQ(bytes.count("\r\n"), 256);
    EXPECT_EQ(bytes.count('\n'), 256) << "every line end is CR LF";
    EXPECT_EQ(KeywordsFilePath(), home.DataDir() + QStringLiteral("/Keywords.qv"));
    EXPECT_EQ(KeywordName(0), QStringLiteral("Keyword 0"));
    EXPECT_EQ(KeywordName(255), QStringLiteral("Keyword 255"));
    EXPECT_EQ(KeywordCount(), 256);
}

TEST(Keywords, AnExistingFileIsReadAndNotRewritten)
{
    TTestHome home;
    QByteArray content;
    // Non-ASCII names check that the file is read as UTF-8.
    for (int i = 0; i < 256; ++i)
        content += QStringLiteral("Näme %1\r\n").arg(i).toUtf8();
    content.replace("Näme 7\r\n", "\r\n"); // an empty name is a name too
    WriteKeywordsBytes(content);
    ASSERT_TRUE(QFile::exists(KeywordsFilePath()));
    LoadKeywords();
    EXPECT_EQ(KeywordName(3), QStringLiteral("Näme 3"));
    EXPECT_EQ(KeywordName(7), QString());
    EXPECT_EQ(KeywordName(8), QStringLiteral("Näme 8"));
    // Byte equality after loading shows that reading an existing file never rewrites it.
    EXPECT_EQ(ReadKeywordsBytes(), content);
}

// Files the program did not write: whatever their length, there are 256
// names, the lines there are kept and the rest get their default names.
TEST(Keywords, FilesOfAnyLengthGiveExactly256Names)
{
    struct TCase {
        const char *name;
        QByteArray content;
        QString at0, at1, at2, at255;
    };
    QByteArray many;
    for (int i = 0; i < 300; ++i)
        many += "k" + QByteArray::number(i) + "\r\n";
    // Short files are filled with defaults, and the 300-line file is cut to its first 256 lines. A
    // leading UTF-8 byte order mark is dropped, and text that is not valid UTF-8 is read one byte
    // per character, so the byte E9 becomes é.
    const TCase cases[] = {
        {"empty file", QByteArray(), "Keyword 0", "Keyword 1", "Keyword 2", "Keyword 255"},
        {"two lines", "Red\r\nBlue\r\n", "Red", "Blue", "Keyword 2", "Keyword 255"},
        {"last line without its end", "Red\r\nBlue", "Red", "Blue", "Keyword 2", "Keyword 255"},
        {"bare LF line ends", "Red\nBlue\n", "Red", "Blue", "Keyword 2", "Keyword 255"},
        {"trailing empty line", "Red\r\n\r\n", "Red", "", "Keyword 2", "Keyword 255"},
        {"300 lines", many, "k0", "k1", "k2", "k255"},
        {"byte order mark", "\xEF\xBB\xBFRed\r\n", "Red", "Keyword 1", "Keyword 2", "Keyword 255"},
        {"single-byte text of an older installation", "Caf\xE9\r\n", QStringLiteral("Café"), "Keyword 1",
         "Keyword 2", "Keyword 255"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TTestHome home;
        WriteKeywordsBytes(c.content);
        bool exists = false;
        // ReadKeywordsFile returns the names and reports through exists whether a file was found
        // at the path.
        const QStringList names = ReadKeywordsFile(&exists);
        EXPECT_TRUE(exists);
        ASSERT_EQ(names.size(), 256);
        LoadKeywords();
        EXPECT_EQ(KeywordName(0), c.at0);
        EXPECT_EQ(KeywordName(1), c.at1);
        EXPECT_EQ(KeywordName(2), c.at2);
        EXPECT_EQ(KeywordName(255), c.at255);
        EXPECT_EQ(ReadKeywordsBytes(), c.content) << "reading never rewrites the file";
    }
}

TEST(Keywords, MissingFileReadsAsNothing)
{
    TTestHome home;
    bool exists = true;
    // With no file the list is empty and exists is false; padding to 256 happens only when a file
    // exists, as the empty-file case above shows.
    EXPECT_TRUE(ReadKeywordsFile(&exists).isEmpty());
    EXPECT_FALSE(exists);
}

TEST(Keywords, AFileThatIsNotRegularGivesTheDefaultsWithoutWaitingAndIsKeptAside)
{
    TTestHome home;
    QDir().mkpath(QFileInfo(KeywordsFilePath()).absolutePath());
    const QString fifo = KeywordsFilePath();
    ASSERT_TRUE(MakeFifo(fifo));
    QStringList names;
    bool exists = false;
    // The reads must return rather than block on the FIFO; opening a FIFO for reading with no
    // writer would otherwise wait.
    EXPECT_TRUE(EndsWithoutWaitingOnFifos(
        [&] {
            names = ReadKeywordsFile(&exists);
            LoadKeywords();
        },
        {fifo}));
    EXPECT_TRUE(exists);
    ASSERT_EQ(names.size(), 256);
    EXPECT_EQ(names.first(), QStringLiteral("Keyword 0"));
    EXPECT_EQ(KeywordName(255), QStringLiteral("Keyword 255"));
    // Kept aside as a damaged file is, never read nor removed; the defaults take its place.
    const QFileInfo kept(fifo + QStringLiteral(".broken"));
    // The .broken entry is still the FIFO, neither a file nor a folder, while a regular file of
    // defaults now stands at the keywords path.
    EXPECT_TRUE(kept.exists() && !kept.isFile() && !kept.isDir());
    EXPECT_TRUE(QFileInfo(fifo).isFile());
    EXPECT_FALSE(TakeKeywordsProblem().isEmpty());
}

TEST(Keywords, ReloadTakesRenamedKeywords)
{
    TTestHome home;
    LoadKeywords();
    QByteArray content = ReadKeywordsBytes();
    content.replace("Keyword 4\r\n", "Holiday\r\n");
    WriteKeywordsBytes(content);
    EXPECT_EQ(KeywordName(4), QStringLiteral("Keyword 4")) << "the list changes only when reloaded";
    // Only ReloadKeywords reads the changed file; names that were not edited keep their defaults.
    ReloadKeywords();
    EXPECT_EQ(KeywordName(4), QStringLiteral("Holiday"));
    EXPECT_EQ(KeywordName(5), QStringLiteral("Keyword 5"));
}

TEST(Keywords, SaveWritesCompleteFileAndTakesTheNames)
{
    TTestHome home;
    LoadKeywords();
    // A list shorter than 256 is padded with defaults, and the CR and the LF inside a name each
    // become a space, so one name cannot split into two lines.
    ASSERT_TRUE(SaveKeywords({QStringLiteral("Beach"), QStringLiteral("Two\r\nLines")}));
    EXPECT_EQ(KeywordName(0), QStringLiteral("Beach"));
    EXPECT_EQ(KeywordName(1), QStringLiteral("Two  Lines"));
    EXPECT_EQ(KeywordName(2), QStringLiteral("Keyword 2"));
    const QByteArray bytes = ReadKeywordsBytes();
    EXPECT_TRUE(bytes.startsWith("Beach\r\nTwo  Lines\r\nKeyword 2\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 256);
}

// The largest file the program writes is 256 names of 1024 bytes; anything
// larger, or anything that is not a plain file, is refused as damaged: the
// default names, the file kept aside, the trouble told once.
TEST(Keywords, FilesBeyondTheLargestKeywordsFileAreRefusedAsDamaged)
{
    {
        TTestHome home;
        QStringList longest;
        for (int i = 0; i < 256; ++i)
            longest << QString::number(i % 10) + QString(1023, QChar(i % 2 ? u'x' : u'y'));
        ASSERT_TRUE(SaveKeywords(longest));
        EXPECT_EQ(ReadKeywordsBytes().size(), 256 * 1026);
        ReloadKeywords();
        EXPECT_EQ(KeywordName(255), longest.at(255));
        EXPECT_EQ(TakeKeywordsProblem(), QString());
        EXPECT_FALSE(SaveKeywords({QString(1025, u'z')})) << "a name the reader would refuse is not written";
        // A refused save leaves the loaded names as they were.
        EXPECT_EQ(KeywordName(0), longest.at(0));
    }

    QByteArray tooLarge = "Red\r\n";
    // Red\r\n and three more bytes push the file 8 bytes past 256 lines of 1026 bytes.
    tooLarge += QByteArray(3 + 256 * 1026, 'x');
    const struct {
        const char *what;
        QByteArray content; // empty: a FIFO
    } cases[] = {
        {"one line past the largest file", tooLarge},
        {"a FIFO", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TTestHome home;
        // Empty content marks the FIFO case: a FIFO is made at the keywords path instead of a
        // file.
        if (c.content.isEmpty()) {
            QDir().mkpath(QFileInfo(KeywordsFilePath()).absolutePath());
            ASSERT_EQ(::mkfifo(QFile::encodeName(KeywordsFilePath()).constData(), 0600), 0);
        } else {
            WriteKeywordsBytes(c.content);
        }
        bool exists = false;
        const QStringList names = ReadKeywordsFile(&exists);
        EXPECT_TRUE(exists);
        ASSERT_EQ(names.size(), 256);
        EXPECT_EQ(names.at(0), QStringLiteral("Keyword 0"));

        LoadKeywords();
        EXPECT_EQ(KeywordName(0), QStringLiteral("Keyword 0"));
        // The problem text names the file and calls it damaged, and the second take below returns
        // nothing.
        const QString problem = TakeKeywordsProblem();
        EXPECT_TRUE(problem.contains(QStringLiteral("damaged")) && problem.contains(KeywordsFilePath()))
            << problem.toStdString();
        EXPECT_EQ(TakeKeywordsProblem(), QString()) << "told once";
        const QString broken = KeywordsFilePath() + QStringLiteral(".broken");
        // For a regular file .broken holds its exact bytes, and for a FIFO it is the FIFO itself;
        // either way defaults are then written at the path.
        if (c.content.isEmpty())
            EXPECT_FALSE(QFileInfo(broken).isFile()) << "the FIFO itself is kept aside";
        else
            EXPECT_EQ(TTestHome::ReadFile(broken), c.content);
        EXPECT_TRUE(QFileInfo::exists(broken));
        EXPECT_TRUE(ReadKeywordsBytes().startsWith("Keyword 0\r\nKeyword 1\r\n"));
    }
}

TEST(Keywords, OutOfRangeNamesAreEmpty)
{
    TTestHome home;
    LoadKeywords();
    // Numbers outside 0 to 255 give an empty name, not a default.
    EXPECT_EQ(KeywordName(-1), QString());
    EXPECT_EQ(KeywordName(256), QString());
}

TEST(Keywords, NamesOfASetInNumberOrder)
{
    TTestHome home;
    WriteKeywordsBytes("Zebra\r\nApple\r\n\r\nMango\r\n");
    LoadKeywords();
    EXPECT_EQ(KeywordNamesOf(TKeywordSet()), QString());
    // Names come in number order, not the order they were set, joined by a comma and a space.
    // Keyword 2 has an empty name, so its entry leaves a leading comma.
    EXPECT_EQ(KeywordNamesOf(SetOf({3, 0, 1})), QStringLiteral("Zebra, Apple, Mango"));
    EXPECT_EQ(KeywordNamesOf(SetOf({2, 33})), QStringLiteral(", Keyword 33"));
    // Numbers past 31 and the last one, 255, still come out in number order.
    EXPECT_EQ(KeywordNamesOf(SetOf({255, 31, 32})), QStringLiteral("Keyword 31, Keyword 32, Keyword 255"));
}

TEST(Keywords, AnyCommonKeywordMatches)
{
    struct TCase {
        const char *name;
        TKeywordSet picture, wanted;
        bool match;
    };
    // A picture matches when it shares at least one keyword with the wanted set, and an empty set
    // on either side never matches. The case of 33 against 1 shows that distinct numbers never
    // count as the same keyword.
    const TCase cases[] = {
        {"find 5 and 9 in a picture with 9 only", SetOf({9}), SetOf({5, 9}), true},
        {"no keyword in common", SetOf({1, 2}), SetOf({3}), false},
        {"nothing wanted", SetOf({1}), TKeywordSet(), false},
        {"picture without keywords", TKeywordSet(), SetOf({1}), false},
        {"common keyword in the last word", SetOf({0, 255}), SetOf({255}), true},
        {"keyword 33 is not keyword 1", SetOf({33}), SetOf({1}), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeywordsMatch(c.picture, c.wanted), c.match);
    }
}
