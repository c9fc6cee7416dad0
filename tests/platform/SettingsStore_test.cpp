/*
 * Checks TSettingsStore, which keeps typed integer and string values under keys, stored as JSON in
 * one file. Key names accept backslash or slash and ignore case, as value names do. Each Write
 * saves at once, and reads see what another store on the same path has saved since. Tests
 * therefore open a fresh store on the path to see what reached the disk. Damaged or unwritable
 * files leave values in memory and report through TakeProblem, which hands each problem out once.
 */
#include "platform/SettingsStore.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    TTestHome home;
    // The settings file sits in a cfg folder below the test home; the store's writes make that
    // folder.
    QString path = home.Path() + "/cfg/Settings.json";
};

TEST_F(SettingsStoreTest, KeepsTypesAndComparesNamesWithoutCase)
{
    TSettingsStore store(path);
    EXPECT_TRUE(store.WriteInt("General", "Font Size", 8));
    EXPECT_TRUE(store.WriteString("General\\Mail", "Port", "25"));

    TSettingsStore reopened(path);
    // Both the key and the value name are matched without case, and "/" and "\" separate keys
    // alike.
    EXPECT_EQ(reopened.ReadInt("general", "FONT SIZE"), 8);
    EXPECT_EQ(reopened.ReadString("GENERAL/mail", "port"), QString("25"));
    // A value of the other type reads as missing, as a registry read of the wrong type fails.
    EXPECT_FALSE(reopened.ReadString("General", "Font Size").has_value());
    EXPECT_FALSE(reopened.ReadInt("General\\Mail", "Port").has_value());
    // An existing value reports its type; a missing name reports None rather than failing.
    EXPECT_EQ(reopened.ValueType("General", "font size"), TSettingsStore::TValueType::Integer);
    EXPECT_EQ(reopened.ValueType("General", "nothing"), TSettingsStore::TValueType::None);

    // Rewriting under another case keeps one value with the first spelling.
    EXPECT_TRUE(reopened.WriteInt("GENERAL", "font size", 10));
    // The value written under "font size" replaced the old one but kept the name "Font Size".
    EXPECT_EQ(reopened.ValueNames("General"), QStringList{"Font Size"});
    EXPECT_EQ(TSettingsStore(path).ReadInt("General", "Font Size"), 10);
}

TEST_F(SettingsStoreTest, LargeAndNegativeIntegersSurvive)
{
    TSettingsStore store(path);
    // Both values read back unchanged: 4294967295 is beyond a signed 32-bit int, and ReadInt
    // returns a qint64.
    store.WriteInt("K", "neg", -2147483640);
    store.WriteInt("K", "big", 4294967295LL);
    TSettingsStore reopened(path);
    EXPECT_EQ(reopened.ReadInt("K", "neg"), -2147483640);
    EXPECT_EQ(reopened.ReadInt("K", "big"), 4294967295LL);
}

TEST_F(SettingsStoreTest, DamagedFilesGiveAnEmptyTreeAndAreKept)
{
    const QByteArray good = R"({"keys":{"General":{"values":{"Font Size":12}}}})";
    // Well-formed, but beyond any settings file the program writes.
    const QByteArray huge = R"({"keys":{"General":{"values":{"Font Size":12,"Edit With":")" +
                            QByteArray(16 << 20, 'a') + R"("}}}})";
    // The cases are an empty file, the first half of a good file, binary bytes, an array where an
    // integer belongs, and a top-level array. The last is valid JSON padded with one string of 16
    // << 20 = 16777216 bytes, so only a size limit rejects it.
    const struct {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.left(good.size() / 2)},
        {"not json", "\x01\x02garbage"},
        {"wrong shape", R"({"keys":{"General":{"values":{"Font Size":[1,2]}}}})"},
        {"not an object", "[1,2,3]"},
        {"larger than 16 MiB", huge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Removes the previous case's copy, so .broken below holds this case's content.
        QFile::remove(path + ".broken");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        TSettingsStore store(path);
        // A damaged file reads as an empty tree. Its problem text says "damaged", and a second
        // TakeProblem returns nothing.
        EXPECT_FALSE(store.ReadInt("General", "Font Size").has_value());
        const QString problem = store.TakeProblem();
        EXPECT_TRUE(problem.contains("damaged")) << problem.toStdString();
        EXPECT_TRUE(store.TakeProblem().isEmpty()) << "reported once only";
        // Reading never rewrites the damaged file.
        EXPECT_EQ(TTestHome::ReadFile(path), c.content);
        // The first save keeps the damaged file aside and writes a sound one.
        ASSERT_TRUE(store.WriteInt("General", "Font Size", 9));
        // After the first save, .broken holds the damaged bytes unchanged, and the file at path
        // reads back as 9.
        EXPECT_EQ(TTestHome::ReadFile(path + ".broken"), c.content);
        EXPECT_EQ(TSettingsStore(path).ReadInt("General", "Font Size"), 9);
    }
}

TEST_F(SettingsStoreTest, EachDamagedFileIsKeptUnderTheFirstFreeName)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const struct {
        QByteArray content;
        const char *keptAs;
    } cases[] = {
        {"first damage", ".broken"},
        {"second damage", ".broken.1"},
        {"third damage", ".broken.2"},
    };
    // Each round damages the file again. The copy goes to the first name not yet taken: .broken,
    // then .broken.1, then .broken.2. The problem text ends with that name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keptAs);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        TSettingsStore store(path);
        EXPECT_FALSE(store.ReadInt("General", "Font Size").has_value());
        const QString problem = store.TakeProblem();
        EXPECT_TRUE(problem.endsWith("kept as " + path + c.keptAs + ".")) << problem.toStdString();
        ASSERT_TRUE(store.WriteInt("General", "Font Size", 9));
        EXPECT_EQ(TTestHome::ReadFile(path + c.keptAs), c.content);
        // Kept copies are not readable by group or others.
        EXPECT_FALSE(QFileInfo(path + c.keptAs).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            << "kept private";
    }
    // The earlier copies are still as they were kept.
    EXPECT_EQ(TTestHome::ReadFile(path + ".broken"), QByteArray("first damage"));
    EXPECT_EQ(TTestHome::ReadFile(path + ".broken.1"), QByteArray("second damage"));
}

TEST_F(SettingsStoreTest, AFifoInPlaceOfTheFileIsNeitherWaitedOnNorReplaced)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(MakeFifo(path));
    // value starts at 1 and saved at true, so the checks can see that the calls inside the lambda
    // replaced them.
    std::optional<qint64> value = 1;
    QString problem;
    bool saved = true;
    EXPECT_TRUE(EndsWithoutWaitingOnFifos(
        [&] {
            // The store is made inside the lambda, so its reads and its write all run while the
            // FIFO is watched.
            TSettingsStore store(path);
            value = store.ReadInt("General", "Font Size");
            problem = store.TakeProblem();
            saved = store.WriteInt("General", "Font Size", 9);
            // Values still serve the run from memory.
            EXPECT_EQ(store.ReadInt("General", "Font Size"), 9);
        },
        {path}));
    EXPECT_FALSE(value.has_value()) << "the defaults";
    // The problem carries the text of RegularFile's refusal.
    EXPECT_TRUE(problem.contains("It is not a regular file.")) << problem.toStdString();
    EXPECT_FALSE(saved) << "what cannot be kept is not replaced";
    // The FIFO is still at the path: nothing replaced it, and nothing was kept as .broken.
    EXPECT_EQ(QFileInfo(path).isFile(), false);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + ".broken"));
}

TEST_F(SettingsStoreTest, SeesChangesOfAnotherWriterAndMergesItsOwn)
{
    TSettingsStore a(path);
    TSettingsStore b(path);
    ASSERT_TRUE(a.WriteInt("Browser", "Show Intro", 0));
    // b was made before a's write, yet reads a's value.
    EXPECT_EQ(b.ReadInt("Browser", "Show Intro"), 0);
    // b writes another value: a's value must not be lost by b's save.
    ASSERT_TRUE(b.WriteString("General", "Edit With", "gimp"));
    TSettingsStore c(path);
    // b's save merged its own value into what a had saved, instead of writing back an older view
    // without a's value.
    EXPECT_EQ(c.ReadInt("Browser", "Show Intro"), 0);
    EXPECT_EQ(c.ReadString("General", "Edit With"), QString("gimp"));
}

TEST_F(SettingsStoreTest, UnwritableFolderKeepsValuesInMemoryAndReportsOnce)
{
    if (::geteuid() == 0) {
        // Root writes through permission bits; use a path below a file instead.
        home.WriteFile("blocker", "x");
        path = home.Path() + "/blocker/Settings.json";
    } else {
        // The folder is made read-only for its owner, so the store cannot create sub or the file.
        QDir().mkpath(home.Path() + "/ro");
        QFile::setPermissions(home.Path() + "/ro", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        path = home.Path() + "/ro/sub/Settings.json";
    }
    TSettingsStore store(path);
    // The write returns false, yet the value serves reads for the rest of the run. After two
    // failed writes there is one problem to take, then none.
    EXPECT_FALSE(store.WriteInt("General", "Font Size", 11));
    EXPECT_EQ(store.ReadInt("General", "Font Size"), 11);
    EXPECT_FALSE(store.WriteInt("General", "Font Size", 12));
    EXPECT_FALSE(store.TakeProblem().isEmpty());
    EXPECT_TRUE(store.TakeProblem().isEmpty());
}

TEST_F(SettingsStoreTest, DeleteKeyAndDeleteAll)
{
    TSettingsStore store(path);
    store.WriteInt("SlideShow\\1", "Delay", 1000);
    store.WriteInt("SlideShow\\2", "Delay", 2000);
    // "slideshow/1" matches "SlideShow\1" despite case and separator, and only that key goes;
    // SubKeys lists the one left.
    ASSERT_TRUE(store.DeleteKey("slideshow/1"));
    EXPECT_FALSE(store.KeyExists("SlideShow\\1"));
    EXPECT_TRUE(store.KeyExists("SlideShow\\2"));
    EXPECT_EQ(store.SubKeys("SlideShow"), QStringList{"2"});
    // DeleteAll removes the file itself, and afterwards no key exists in memory either.
    ASSERT_TRUE(store.DeleteAll());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(store.KeyExists("SlideShow"));
}

TEST_F(SettingsStoreTest, DeleteAllRemovesOnlyOurOwnFolders)
{
    // Another program's folder sits beside ours under the same parent.
    const QString maker = home.Path() + "/cfg2/Ostrevo";
    const QString ours = maker + "/Glimora/Settings.json";
    home.WriteFile("cfg2/Ostrevo/OtherProduct/keep.txt", "other program");
    TSettingsStore store(ours);
    store.WriteInt("General", "Font Size", 8);
    ASSERT_TRUE(store.DeleteAll());
    // DeleteAll removes our folder with the file, but keeps the shared parent and the other
    // program's files.
    EXPECT_FALSE(QFileInfo::exists(maker + "/Glimora"));
    EXPECT_TRUE(QFileInfo::exists(maker + "/OtherProduct/keep.txt"));
}

} // namespace
