#include "services/FavoriteDirectories.h"

#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QByteArray FileBytes() { return TTestHome::ReadFile(FavoritesFilePath()); }

} // namespace

// Appending keeps what the file holds byte for byte, broken lines too, and
// ends a last line that had no line end before adding the new one.
TEST(FavoriteDirectories, AppendKeepsTheFileAndAddsOneLine)
{
    const struct {
        const char *before; // null: no file
        const char *after;
    } cases[] = {
        {nullptr, "Trips\t/home/ann/Trips\r\n"},
        {"", "Trips\t/home/ann/Trips\r\n"},
        {"Old\t/old\r\n", "Old\t/old\r\nTrips\t/home/ann/Trips\r\n"},
        {"no tab here\r\nOld\t/old", "no tab here\r\nOld\t/old\r\nTrips\t/home/ann/Trips\r\n"},
        {"Old\t/old\n", "Old\t/old\nTrips\t/home/ann/Trips\r\n"},
    };
    for (const auto &c : cases) {
        TTestHome home;
        if (c.before) {
            QFile f(FavoritesFilePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        ASSERT_TRUE(AppendFavoriteLine(QStringLiteral("Trips"), QStringLiteral("/home/ann/Trips")));
        EXPECT_EQ(FileBytes(), QByteArray(c.after)) << (c.before ? c.before : "(no file)");
        EXPECT_EQ(ReadFavoriteLines().last(), QStringLiteral("Trips\t/home/ann/Trips"));
    }
}

TEST(FavoriteDirectories, AppendedNamesAreUtf8)
{
    TTestHome home;
    ASSERT_TRUE(AppendFavoriteLine(QStringLiteral("Été"), QStringLiteral("/home/ann/Été")));
    EXPECT_EQ(FileBytes(), QByteArray("\xc3\x89t\xc3\xa9\t/home/ann/\xc3\x89t\xc3\xa9\r\n"));
}
