#include "filesys/PathUtils.h"

#include <gtest/gtest.h>

namespace {

struct TPathCase {
    const char *in;
    const char *out;
};

TEST(PathUtils, NormalizePath)
{
    const TPathCase cases[] = {
        {"", ""},
        {"/pictures//trips/", "/pictures/trips"},
        {"/pictures/trips", "/pictures/trips"},
        // No network paths: a leading double slash is one slash.
        {"//server/share", "/server/share"},
        {"/", "/"},
        {"///", "/"},
        // A stealth drive root keeps its final slash, its folders do not.
        {"/home/ann/Private.spf?/", "/home/ann/Private.spf?/"},
        {"/home/ann/Private.spf?//", "/home/ann/Private.spf?/"},
        {"/home/ann/Private.spf?/Trips//", "/home/ann/Private.spf?/Trips"},
        // A colon is an ordinary character: no drive root here.
        {"/media/a:/", "/media/a:"},
        // A backslash is part of a name on Linux.
        {"/a\\\\b//c\\", "/a\\\\b/c\\"},
        {"trips//2024/", "trips/2024"},
    };
    for (const TPathCase &c : cases)
        EXPECT_EQ(NormalizePath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PathUtils, NormalizePathListKeepsFinalSlash)
{
    QStringList paths{"/a//b/", "//x", "", "/P.spf?//", "/"};
    NormalizePathList(paths);
    EXPECT_EQ(paths, (QStringList{"/a/b/", "/x", "", "/P.spf?/", "/"}));
}

TEST(PathUtils, StealthDisplayPath)
{
    const TPathCase cases[] = {
        {"/home/ann/Private.spf?/Trips/Beach.jpg", "Private:/Trips/Beach.jpg"},
        {"/home/ann/Private.spf?/", "Private:/"},
        {"/home/ann/Private.spf?", "Private:/"},
        {"/home/ann/Vault?/a.jpg", "Vault:/a.jpg"},
        // Only the container's own name loses its extension.
        {"/home/my.pics/Vault?/a.jpg", "Vault:/a.jpg"},
        {"/home/ann/a.b.spf?/x", "a.b:/x"},
        // Inner names never hold '?': the last one ends the drive name.
        {"/home/wh?t/P.spf?/x.jpg", "P:/x.jpg"},
        {"/home/ann/Beach.jpg", "/home/ann/Beach.jpg"},
        {"", ""},
    };
    for (const TPathCase &c : cases)
        EXPECT_EQ(StealthDisplayPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PathUtils, PathParts)
{
    struct TCase {
        const char *path, *filePath, *fileDir, *fileName;
    };
    const TCase cases[] = {
        {"/a/b.jpg", "/a/", "/a", "b.jpg"},
        {"/b.jpg", "/", "/", "b.jpg"},
        {"/", "/", "/", ""},
        {"b.jpg", "", "", "b.jpg"},
        {"", "", "", ""},
        {"/x/P.spf?/b.jpg", "/x/P.spf?/", "/x/P.spf?/", "b.jpg"},
        {"/x/P.spf?/", "/x/P.spf?/", "/x/P.spf?/", ""},
        {"/x/P.spf?/T/b.jpg", "/x/P.spf?/T/", "/x/P.spf?/T", "b.jpg"},
        {"Trips/a.jpg", "Trips/", "Trips", "a.jpg"},
    };
    for (const TCase &c : cases) {
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(ExtractFilePath(p), QString::fromUtf8(c.filePath)) << c.path;
        EXPECT_EQ(ExtractFileDir(p), QString::fromUtf8(c.fileDir)) << c.path;
        EXPECT_EQ(ExtractFileName(p), QString::fromUtf8(c.fileName)) << c.path;
    }
}

TEST(PathUtils, JoinPath)
{
    EXPECT_EQ(JoinPath("/", "a.jpg"), "/a.jpg");
    EXPECT_EQ(JoinPath("/x", "a.jpg"), "/x/a.jpg");
    EXPECT_EQ(JoinPath("/x/P.spf?/", "a.jpg"), "/x/P.spf?/a.jpg");
    EXPECT_EQ(JoinPath("", "a.jpg"), "a.jpg");
}

} // namespace
