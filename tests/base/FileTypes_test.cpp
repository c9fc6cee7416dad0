/*
 * Pins down the file-type table and the lookups built on it. All 21 rows are compared field by
 * field: extension, description, icon resource and icon position. The lookups tested are extension
 * to row, the image checks, the shown type names, and the parsing of "/Reg" arguments into a row
 * set plus option bits. Row 0 is the non-image row and row 1 is the container type; the tests
 * expect both to stay outside the image checks and the type names.
 */
#include "base/FileTypes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct TRowCase {
    int Index;
    const char *Ext;
    const char *Description;
    int IconResource;
    // For example, resource 109 holds JPEG. The groups run 100, 103, 104, … so 103 is position 2
    // and 109 is position 8.
    int IconIndex; // position of the group in MAINICON, 100, 103, 104, ... 116
};

// Rows for one format (TIF/TIFF, the five JPEG spellings) share a description and an icon, so
// several rows can map to the same icon.
const TRowCase kRows[] = {
    {0, ":::", "Non Image", 999, 0},   {1, "SPF", "Stealth", 100, 1},     {2, "BMP", "Windows BMP", 116, 15},
    {3, "DIB", "Windows DIB", 105, 4}, {4, "RLE", "Windows RLE", 113, 12}, {5, "PCX", "PCX", 111, 10},
    {6, "DCX", "MultiPage PCX", 104, 3}, {7, "TIF", "TIFF", 115, 14},     {8, "TIFF", "TIFF", 115, 14},
    {9, "GIF", "GIF", 107, 6},         {10, "FPX", "FlashPix", 106, 5},   {11, "TGA", "Targa", 114, 13},
    {12, "IMG", "IMG", 108, 7},        {13, "JPG", "JPEG", 109, 8},       {14, "JPE", "JPEG", 109, 8},
    {15, "JPEG", "JPEG", 109, 8},      {16, "JIF", "JPEG", 109, 8},       {17, "JFIF", "JPEG", 109, 8},
    {18, "WPG", "WPG", 103, 2},        {19, "PCD", "PhotoCD", 110, 9},    {20, "PNG", "PNG", 112, 11},
};

TEST(FileTypes, TableRowsAndIconIndexes)
{
    // The count is checked at compile time and against this table, so a new row fails here until
    // its case is added.
    static_assert(kFileTypeCount == 21);
    ASSERT_EQ(std::size(kRows), std::size_t(kFileTypeCount));
    for (const TRowCase &r : kRows) {
        SCOPED_TRACE(r.Index);
        const TFileExtentionInfo &info = FileExtentionInfo(r.Index);
        EXPECT_STREQ(info.Extention, r.Ext);
        EXPECT_STREQ(info.Description, r.Description);
        EXPECT_EQ(info.IconResource, r.IconResource);
        EXPECT_EQ(info.IconIndex, r.IconIndex);
    }
}

TEST(FileTypes, IconIndexOfResourceFollowsGroupOrder)
{
    // 101 and 102 are not icon groups, so 103 follows 100 directly.
    const std::pair<int, int> cases[] = {{100, 1}, {101, 0}, {102, 0}, {103, 2}, {110, 9},
                                         {116, 15}, {117, 0}, {999, 0}, {0, 0},   {-1, 0}};
    // Any number that is not a group gives 0, whether below, between or above the groups.
    for (const auto &[resource, index] : cases)
        EXPECT_EQ(IconIndexOfResource(resource), index) << resource;
}

TEST(FileTypes, OutOfRangeRowIsNonImageRow)
{
    // An index before 0 or from kFileTypeCount on returns row 0 instead of reading outside the
    // table.
    EXPECT_STREQ(FileExtentionInfo(-1).Extention, ":::");
    EXPECT_STREQ(FileExtentionInfo(kFileTypeCount).Extention, ":::");
}

TEST(FileTypes, TypeNamesOfImageRowsOnly)
{
    EXPECT_EQ(FileTypeName(2), QStringLiteral("Glimora Windows BMP Image"));
    EXPECT_EQ(FileTypeName(6), QStringLiteral("Glimora MultiPage PCX Image"));
    EXPECT_EQ(FileTypeName(13), QStringLiteral("Glimora JPEG Image"));
    EXPECT_EQ(FileTypeName(17), QStringLiteral("Glimora JPEG Image"));
    EXPECT_EQ(FileTypeName(19), QStringLiteral("Glimora PhotoCD Image"));
    EXPECT_EQ(FileTypeName(20), QStringLiteral("Glimora PNG Image"));
    // Every row from 2 to 20 builds its name from its description, so rows with the same
    // description, such as 13 and 17, give the same text. Rows 0 and 1 and indexes past the end
    // give an empty string.
    for (int i = 2; i <= 20; ++i)
        EXPECT_EQ(FileTypeName(i), QStringLiteral("Glimora ") + QLatin1String(FileExtentionInfo(i).Description) +
                                       QStringLiteral(" Image"));
    EXPECT_TRUE(FileTypeName(0).isEmpty());
    EXPECT_TRUE(FileTypeName(1).isEmpty());
    EXPECT_TRUE(FileTypeName(21).isEmpty());
}

TEST(FileTypes, FileTypeOfExtension)
{
    const std::pair<const char *, int> cases[] = {
        {"jpg", 13}, {"JPG", 13}, {"Jpe", 14}, {"jpeg", 15}, {"jif", 16},  {"JFIF", 17}, {".png", 20},
        {"bmp", 2},  {"tif", 7},  {"tiff", 8}, {"spf", 1},   {"SPF", 1},   {"pcd", 19},  {"wpg", 18},
        {":::", 0},  {"", 0},     {".", 0},    {"xyz", 0},   {"jp", 0},    {"jpgg", 0},  {"..jpg", 0},
    };
    // Lookup ignores case and one leading dot but needs the whole extension. "jp", "jpgg" and
    // "..jpg" all give row 0, and so does the non-image marker ":::" itself.
    for (const auto &[ext, row] : cases)
        EXPECT_EQ(FileTypeOfExtension(QString::fromLatin1(ext)), row) << ext;
}

TEST(FileTypes, ImageExtensionAndFileName)
{
    EXPECT_TRUE(IsImageExtension(QStringLiteral("gif")));
    EXPECT_TRUE(IsImageExtension(QStringLiteral(".PNG")));
    EXPECT_FALSE(IsImageExtension(QStringLiteral("spf"))); // the container is no picture
    EXPECT_FALSE(IsImageExtension(QString()));
    EXPECT_FALSE(IsImageExtension(QStringLiteral("txt")));

    EXPECT_TRUE(IsImageFileName(QStringLiteral("/home/ann/Beach.JPG")));
    EXPECT_TRUE(IsImageFileName(QStringLiteral("a.b.tiff")));
    // Only the text after the last dot of the final path part counts. A folder named like a
    // picture does not make its contents one, and a name ending in a dot has no extension.
    EXPECT_FALSE(IsImageFileName(QStringLiteral("/home/ann/pics.jpg/readme")));
    EXPECT_FALSE(IsImageFileName(QStringLiteral("/home/ann/Private.spf")));
    EXPECT_FALSE(IsImageFileName(QStringLiteral("noext")));
    EXPECT_FALSE(IsImageFileName(QStringLiteral("trailing.")));
}

struct TLetterCase {
    const char *Arg;
    std::set<int> Rows; // row 1 is added by the check
    int Options;
};

TEST(FileTypes, ParseRegLetters)
{
    // No case uses H alone, but "hk1" together with the full string shows what it sets: rows 13 to
    // 17, the JPEG spellings. K sets row 20.
    const std::set<int> jpeg = {13, 14, 15, 16, 17};
    std::set<int> all;
    for (int i = 2; i <= 20; ++i)
        all.insert(i);
    std::set<int> jpegPng = jpeg;
    jpegPng.insert(20);
    // Letters are read case-insensitively from the sixth character on. Each letter adds its group
    // of rows and repeats add nothing. The digit 1 sets kRegBrowseVerb, 2 sets kRegSlideShowVerb,
    // and any other character is skipped.
    const TLetterCase cases[] = {
        {"/REG:hk1", jpegPng, kRegBrowseVerb},
        {"/Reg:KH1", jpegPng, kRegBrowseVerb},
        {"/reg:1", {}, kRegBrowseVerb},
        {"/Reg:2", {}, kRegSlideShowVerb},
        {"/Reg:21", {}, kRegBrowseVerb | kRegSlideShowVerb},
        {"/Reg:", {}, 0},
        {"/Reg", {}, 0},
        {"/Reg:A", {2, 3, 4}, 0},
        {"/Reg:aaAa", {2, 3, 4}, 0},
        {"/Reg:B", {5, 6}, 0},
        {"/Reg:C", {7, 8}, 0},
        {"/Reg:DEFG", {9, 10, 11, 12}, 0},
        {"/Reg:IJ", {18, 19}, 0},
        {"/Reg:KJIHGFEDCBA21", all, kRegBrowseVerb | kRegSlideShowVerb},
        {"/Reg:LZ3 -0;x", {}, 0},     // other characters are ignored
        {"/RegKD", {9}, 0},           // the fifth character is never a letter
        {"/Reg:k k", {20}, 0},
    };
    for (const TLetterCase &c : cases) {
        SCOPED_TRACE(c.Arg);
        TFileTypeSet types;
        // Starting with bit 7 set and options at 99 checks that the call replaces both outputs
        // instead of adding to them. For example, "/Reg:" must end with rows {1} and options 0.
        types.set(7); // previous contents are replaced
        int options = 99;
        ParseRegLetters(QString::fromLatin1(c.Arg), types, options);
        std::set<int> expected = c.Rows;
        // Row 1 is expected in every result, even when no letter is given.
        expected.insert(1);
        std::set<int> got;
        for (int i = 0; i < kFileTypeCount; ++i)
            if (types.test(i))
                got.insert(i);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(options, c.Options);
    }
}

} // namespace
