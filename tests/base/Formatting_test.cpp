/*
 * Checks the text and geometry helpers: FormatSize under two locales, the long and short file-time
 * forms, ShortPathName, FitPathToWidth and three ways of placing a picture in a panel.
 * FitPathToWidth takes its width measure as a callable. Most shortening cases therefore count
 * characters, and only one test depends on a real font. Tests that change the default locale
 * restore it before comparing, so a failure does not carry the locale into later tests.
 */
#include "base/Formatting.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

// Binary units: one KB is 1024 bytes.
constexpr qint64 KB = 1024;
constexpr qint64 MB = KB * 1024;
constexpr qint64 GB = MB * 1024;
constexpr qint64 TB = GB * 1024;

struct TSizeCase {
    qint64 bytes;
    const char *english;
    const char *german;
};

TEST(FormatSize, FollowsTheUnitsRoundingAndLocale)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // Below one MB the size is shown in whole KB, rounded half up. For example, 1535 bytes is
    // 1.499 KB and shows "1KB", while 1536 is 1.5 KB and shows "2KB". Any positive size under 1024
    // still shows 1KB, and zero or negative shows 0KB. From MB up, one decimal is shown, switching
    // to GB at exactly GB. The unit is chosen from the bytes before rounding, which is why MB - 1
    // (1023.999 KB) shows as "1,024KB".
    const TSizeCase cases[] = {
        {0, "0KB", "0KB"},
        {-1, "0KB", "0KB"},
        {-3 * GB, "0KB", "0KB"},
        {std::numeric_limits<qint64>::min(), "0KB", "0KB"},
        {1, "1KB", "1KB"},
        {1023, "1KB", "1KB"},
        {1024, "1KB", "1KB"},
        {1535, "1KB", "1KB"},
        {1536, "2KB", "2KB"},
        {999 * KB, "999KB", "999KB"},
        {1000 * KB, "1,000KB", "1.000KB"},
        {MB - 1, "1,024KB", "1.024KB"},             // rounds up to the next KB, still shown in KB
        {MB, "1.0MB", "1,0MB"},
        {MB + MB / 2, "1.5MB", "1,5MB"},
        {MB + MB / 20, "1.0MB", "1,0MB"},            // 1.04999... MB
        {MB + MB / 20 + 1, "1.1MB", "1,1MB"},        // 1.05000... MB rounds half up
        {1000 * MB, "1,000.0MB", "1.000,0MB"},
        {GB - 1, "1,024.0MB", "1.024,0MB"},
        {GB, "1.0GB", "1,0GB"},
        {2 * GB, "2.0GB", "2,0GB"},                  // past the 32-bit range: never "0KB"
        {3 * GB, "3.0GB", "3,0GB"},
        {5 * TB, "5,120.0GB", "5.120,0GB"},
        {std::numeric_limits<qint64>::max(), "8,589,934,592.0GB", "8.589.934.592,0GB"},
    };
    for (const TSizeCase &c : cases) {
        // Digit grouping and the decimal sign follow the locale passed in: comma and point in US
        // English, point and comma in German. The largest case, 2^63 - 1 bytes, is just under 2^33
        // GB.
        EXPECT_EQ(FormatSize(c.bytes, en), QString::fromLatin1(c.english)) << "bytes " << c.bytes;
        EXPECT_EQ(FormatSize(c.bytes, de), QString::fromLatin1(c.german)) << "bytes " << c.bytes;
    }
}

TEST(FormatSize, UsesTheDefaultLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With no locale argument FormatSize uses QLocale's default, so the German decimal comma
    // appears.
    const QString s = FormatSize(MB + MB / 2);
    QLocale::setDefault(saved);
    EXPECT_EQ(s, QStringLiteral("1,5MB"));
}

struct TTimeCase {
    QTime time;
    const char *longText;
    const char *shortText;
};

TEST(FormatFileTime, LongAndShortFormsInLocalTime)
{
    const QDate day(2024, 3, 5);
    // The long form spells out weekday and month and pads the day to two digits. The short form
    // uses an unpadded month/day and a two-digit year, and drops the seconds. Both use a 12-hour
    // clock where hour 0 reads 12 AM and hour 12 reads 12 PM.
    const TTimeCase cases[] = {
        {QTime(15, 7, 9), "Tuesday, March 05, 2024 3:07:09 PM", "3/5/24 3:07 PM"},
        {QTime(0, 5, 0), "Tuesday, March 05, 2024 12:05:00 AM", "3/5/24 12:05 AM"},
        {QTime(12, 0, 59), "Tuesday, March 05, 2024 12:00:59 PM", "3/5/24 12:00 PM"},
        {QTime(23, 59, 59), "Tuesday, March 05, 2024 11:59:59 PM", "3/5/24 11:59 PM"},
    };
    for (const TTimeCase &c : cases) {
        // Built as local time, so the expected texts hold in whatever time zone the tests run.
        const QDateTime local(day, c.time, Qt::LocalTime);
        EXPECT_EQ(FormatFileTimeLong(local), QString::fromLatin1(c.longText));
        EXPECT_EQ(FormatFileTimeShort(local), QString::fromLatin1(c.shortText));
        // The same moment given in UTC is shown in local time.
        EXPECT_EQ(FormatFileTimeLong(local.toUTC()), QString::fromLatin1(c.longText));
        EXPECT_EQ(FormatFileTimeShort(local.toUTC()), QString::fromLatin1(c.shortText));
    }
    const QDateTime december(QDate(2009, 12, 31), QTime(9, 0, 0), Qt::LocalTime);
    EXPECT_EQ(FormatFileTimeLong(december), QStringLiteral("Thursday, December 31, 2009 9:00:00 AM"));
    EXPECT_EQ(FormatFileTimeShort(december), QStringLiteral("12/31/09 9:00 AM"));
}

TEST(FormatFileTime, EnglishNamesWhateverTheLocale)
{
    const QLocale saved;
    // The default locale is German here, yet the expected texts keep English names and US order,
    // so these forms do not follow QLocale's default.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime t(QDate(2024, 3, 5), QTime(15, 7, 9), Qt::LocalTime);
    const QString longText = FormatFileTimeLong(t);
    const QString shortText = FormatFileTimeShort(t);
    QLocale::setDefault(saved);
    EXPECT_EQ(longText, QStringLiteral("Tuesday, March 05, 2024 3:07:09 PM"));
    EXPECT_EQ(shortText, QStringLiteral("3/5/24 3:07 PM"));
}

TEST(FormatFileTime, NullOrInvalidTimeIsEmpty)
{
    EXPECT_EQ(FormatFileTimeLong(QDateTime()), QString());
    EXPECT_EQ(FormatFileTimeShort(QDateTime()), QString());
    // February 30 does not exist, so this QDateTime is invalid. Both forms give an empty string,
    // as for a null time.
    const QDateTime invalid(QDate(2024, 2, 30), QTime(1, 2, 3));
    EXPECT_EQ(FormatFileTimeLong(invalid), QString());
    EXPECT_EQ(FormatFileTimeShort(invalid), QString());
}

TEST(ShortPathName, IsThePathItself)
{
    // The path comes back unchanged, spaces and long names included.
    EXPECT_EQ(ShortPathName(QStringLiteral("/home/ann/Long Picture Name.jpeg")),
              QStringLiteral("/home/ann/Long Picture Name.jpeg"));
}

// Width = number of characters; a shortening loop that never ends turns
// into a failure instead of a hang.
class TCharWidth {
public:
    // Returns the length in QChars, so every width in these tests is a character count. Callers
    // pass std::ref so the counter they read afterwards is the one that was used.
    int operator()(const QString &s)
    {
        if (++calls > 1000)
            throw std::runtime_error("FitPathToWidth does not terminate");
        return int(s.size());
    }
    int calls = 0;
};

struct TFitCase {
    const char *path;
    int width;
    const char *expected;
};

TEST(FitPathToWidth, ShortensStepByStep)
{
    // The shortening order, traced with "/alpha/beta/gamma/name.jpg" (26 characters). First the
    // leading folders are replaced one at a time by "...", giving 24, 19 and then 13 characters.
    // Then the root "/" goes (12), then the "..." (8). A step is taken only while the previous
    // form is still too wide, so widths 25 and 24 give the same result.
    const TFitCase cases[] = {
        // Fits: unchanged, even with doubled separators.
        {"/alpha/beta/gamma/name.jpg", 26, "/alpha/beta/gamma/name.jpg"},
        {"/alpha//beta/name.jpg", 100, "/alpha//beta/name.jpg"},
        {"", 0, ""},
        // The sequence of a plain path.
        {"/alpha/beta/gamma/name.jpg", 25, "/.../beta/gamma/name.jpg"},
        {"/alpha/beta/gamma/name.jpg", 24, "/.../beta/gamma/name.jpg"},
        {"/alpha/beta/gamma/name.jpg", 23, "/.../gamma/name.jpg"},
        {"/alpha/beta/gamma/name.jpg", 18, "/.../name.jpg"},
        {"/alpha/beta/gamma/name.jpg", 13, "/.../name.jpg"},
        {"/alpha/beta/gamma/name.jpg", 12, ".../name.jpg"},
        {"/alpha/beta/gamma/name.jpg", 11, "name.jpg"},
        {"/alpha/beta/gamma/name.jpg", 3, "name.jpg"},      // the name alone even when it does not fit
        {"/alpha/beta/gamma/name.jpg", 0, "name.jpg"},
        // The shown form of a stealth path keeps its drive until the root goes.
        {"Private:/Trips/Beach/name.jpg", 28, "Private:/.../Beach/name.jpg"},
        {"Private:/Trips/Beach/name.jpg", 26, "Private:/.../name.jpg"},
        {"Private:/Trips/Beach/name.jpg", 20, ".../name.jpg"},
        {"Private:/Trips/Beach/name.jpg", 11, "name.jpg"},
        // A file right below the root or the drive: no "..." to show.
        {"/name.jpg", 5, "name.jpg"},
        {"Private:/name.jpg", 10, "name.jpg"},
        // A relative path.
        {"alpha/beta/name.jpg", 18, ".../beta/name.jpg"},
        {"alpha/beta/name.jpg", 11, "name.jpg"},
        // A ':' after the first '/' belongs to a name, not a drive.
        {"/pics/a:b/name.jpg", 17, "/.../a:b/name.jpg"},
        {"/pics/a:b/name.jpg", 12, ".../name.jpg"},
        // Without a '/' there is nothing to shorten.
        {"C:name.jpg", 3, "C:name.jpg"},
        // A real folder called "..." is shortened like any other.
        {"/.../.../name.jpg", 13, "/.../name.jpg"},
        {"/.../.../name.jpg", 0, "name.jpg"},
        // Doubled separators are read as one.
        {"/alpha//beta//name.jpg", 16, "/.../name.jpg"},
        // Folder paths never shrink to nothing.
        {"/", 0, "/"},
        {"Private:/", 0, "Private:/"},
        {"/home/ann/", 5, "/.../"},
        {"/home/ann/", 4, ".../"},
    };
    // A drive such as "Private:" before the first '/' stays with the root. "Private:/.../name.jpg"
    // is 21 characters, so at width 20 both drop together, leaving ".../name.jpg".
    for (const TFitCase &c : cases) {
        // A fresh measure for each case, so the call limit applies to one call of FitPathToWidth
        // at a time.
        TCharWidth measure;
        EXPECT_EQ(FitPathToWidth(QString::fromUtf8(c.path), std::ref(measure), c.width), QString::fromUtf8(c.expected))
            << c.path << " in " << c.width;
    }
}

TEST(FitPathToWidth, EndsWhenNothingFitsForEveryShape)
{
    // At width 0 nothing fits, so every shape is driven to its last step. The result must never be
    // empty and must take fewer than 40 measurements. The shapes cover roots, drives, bare names,
    // folders named "..." and a deep path.
    const char *paths[] = {"/", "//", "/name", "name", ".../name", "/.../name", "/.../", ".../", "a/", "a//",
                           "Private:", "Private:/", "Private:/.../", "Private:/a/b/c/d/e/f", "x:/", ":/a/b",
                           "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/name.jpg"};
    for (const char *p : paths) {
        TCharWidth measure;
        const QString result = FitPathToWidth(QString::fromUtf8(p), std::ref(measure), 0);
        EXPECT_FALSE(result.isEmpty()) << p;
        EXPECT_LT(measure.calls, 40) << p;
    }
}

TEST(FitPathToWidth, MeasuresWithFontMetrics)
{
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const QString path = QStringLiteral("/home/ann/Pictures/Holidays/Beach.jpg");
    // If the font reports no advance, every comparison of widths would be meaningless, so the test
    // is skipped.
    if (fm.horizontalAdvance(QStringLiteral("Beach.jpg")) <= 0)
        GTEST_SKIP() << "no font with metrics available";
    const auto advance = [&fm](const QString &s) { return fm.horizontalAdvance(s); };

    // A width exactly equal to the full path's width counts as fitting.
    EXPECT_EQ(FitPathToWidth(path, advance, fm.horizontalAdvance(path)), path);

    // The budget is the width of the one-folder form. Proportional glyphs can change which folders
    // are kept, so only the bound and the two ends of the result are checked.
    const int width = fm.horizontalAdvance(QStringLiteral("/.../Holidays/Beach.jpg"));
    const QString fitted = FitPathToWidth(path, advance, width);
    EXPECT_LE(fm.horizontalAdvance(fitted), width);
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("/Beach.jpg"))) << fitted.toStdString();
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("/.../"))) << fitted.toStdString();

    // When even the name is wider than the budget, the name alone is returned.
    EXPECT_EQ(FitPathToWidth(path, advance, 1), QStringLiteral("Beach.jpg"));
}

struct TPlaceCase {
    QSize picture;
    QSize panel;
    QRect fitWidth;
    QRect centered;
};

TEST(PicturePlacement, FitToWidthCentreAndFill)
{
    // Fit-width scales to the panel width and centres vertically. 200x100 in 400x400 doubles to
    // 400x200 at y = (400-200)/2 = 100. 3x2 in 10x10 gives height 6 (6.67 truncated) at y = 2.
    // Centred keeps the picture size and goes negative when the picture is larger: 100x400 in
    // 200x200 lands at y = -100. A zero-width picture gives an empty fit-width rectangle.
    const TPlaceCase cases[] = {
        {{200, 100}, {400, 400}, {0, 100, 400, 200}, {100, 150, 200, 100}},
        {{100, 400}, {200, 200}, {0, -300, 200, 800}, {50, -100, 100, 400}},   // taller than the panel
        {{3, 2}, {10, 10}, {0, 2, 10, 6}, {3, 4, 3, 2}},                        // height truncated
        {{400, 300}, {400, 300}, {0, 0, 400, 300}, {0, 0, 400, 300}},
        {{0, 100}, {50, 50}, {}, {25, -25, 0, 100}},                             // no width: nothing to fit
    };
    for (const TPlaceCase &c : cases) {
        EXPECT_EQ(PictureRectFitWidth(c.picture, c.panel), c.fitWidth);
        EXPECT_EQ(PictureRectCentered(c.picture, c.panel), c.centered);
        // Fill covers the whole panel whatever the picture size.
        EXPECT_EQ(PictureRectFill(c.panel), QRect(0, 0, c.panel.width(), c.panel.height()));
    }
}

} // namespace
