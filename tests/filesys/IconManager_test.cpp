/*
 * Tests TIconManager, which maps an item to a key (a folder or drive tag, or the upper-cased
 * extension) and caches one TFileTypeData per key. A fresh manager holds only the <Drive> and
 * <Folder> entries, and each new extension key adds one entry. Entries point at icon slots that
 * types with the same theme icons share. Icon gives real icons only on the GUI thread and null
 * elsewhere, and lookups may run on several threads at once. Create, Instance and Destroy manage
 * an optional process-wide instance.
 */
#include "filesys/IconManager.h"

#include <gtest/gtest.h>

#include <QMimeDatabase>

#include <thread>
#include <vector>

TEST(IconManager, StartsWithTheFolderAndDriveEntries)
{
    // A new manager holds only the two built-in keys, returned in this order.
    TIconManager icons;
    EXPECT_EQ(icons.Keys(), QStringList({"<Drive>", "<Folder>"}));

    // The arguments are isFolder, onStealth, isRoot and the path; the root of a stealth container
    // is a drive with FileType 0 and the disk icon.
    const TFileTypeData drive = icons.TypeInfo(true, true, true, QStringLiteral("Private:/"));
    EXPECT_EQ(drive.TypeName, QStringLiteral("Stealth Drive"));
    EXPECT_EQ(drive.FileType, 0);
    EXPECT_EQ(icons.IconThemeNames(drive.IconIndex).value(0), QStringLiteral("drive-harddisk"));

    const TFileTypeData folder = icons.TypeInfo(true, false, false, QStringLiteral("/home"));
    EXPECT_EQ(folder.FileType, 0);
    EXPECT_FALSE(folder.TypeName.isEmpty());
    // The exact folder name comes from the system and is not checked, only that it is non-empty
    // and starts with a capital.
    EXPECT_TRUE(folder.TypeName[0].isUpper()) << folder.TypeName.toStdString();
    EXPECT_EQ(icons.IconThemeNames(folder.IconIndex), QStringList({"folder"}));
    // The open-folder slot lists its theme names in fallback order: "folder-open" first, then
    // "folder".
    EXPECT_EQ(icons.IconThemeNames(folder.OpenIconIndex), QStringList({"folder-open", "folder"}));
    EXPECT_EQ(icons.EntryCount(), 2); // folders never add entries
}

TEST(IconManager, KeysOfItems)
{
    struct Case {
        bool isFolder, onStealth, isRoot;
        const char *path;
        const char *key;
    };
    // Every folder maps to <Folder>, including the disk root and one named "pics.jpg"; only a
    // stealth root maps to <Drive>. Files use the last dot of the file name alone, so the dot in
    // "ann.d" gives no key, ".profile" keys as ".PROFILE", and upper-casing also covers non-ASCII
    // letters.
    const Case cases[] = {
        {true, false, true, "/", "<Folder>"}, // the disk root is a plain folder
        {true, false, false, "/home/ann", "<Folder>"},
        {true, true, true, "/home/ann/Private.spf?/", "<Drive>"},
        {true, true, false, "/home/ann/Private.spf?/Trips", "<Folder>"},
        {true, false, false, "/home/ann/pics.jpg", "<Folder>"},
        {false, false, false, "/home/ann/Beach.jpg", ".JPG"},
        {false, false, false, "/home/ann/archive.tar.gz", ".GZ"},
        {false, false, false, "/home/ann.d/README", ""},
        {false, false, false, "/home/ann/.profile", ".PROFILE"},
        {false, true, false, "/home/ann/Private.spf?/Trips/Sea.Png", ".PNG"},
        {false, false, false, "/tmp/\u00e9t\u00e9.\u00e9x", ".\u00c9X"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIconManager::KeyOf(c.isFolder, c.onStealth, c.isRoot, QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.key))
            << c.path;
}

TEST(IconManager, ExtensionsInAnyCaseShareOneEntry)
{
    TIconManager icons;
    const TFileTypeData lower = icons.TypeInfo(false, false, false, QStringLiteral("/a/beach.jpg"));
    // Three entries: the two built-in ones plus ".JPG".
    EXPECT_EQ(icons.EntryCount(), 3);
    // A different case, a stealth flag and a different folder still give the key ".JPG", so no
    // entry is added and the data is identical.
    const TFileTypeData upper = icons.TypeInfo(false, true, false, QStringLiteral("/b/P.spf?/SEA.JPG"));
    EXPECT_EQ(icons.EntryCount(), 3);
    EXPECT_EQ(lower, upper);
    EXPECT_TRUE(icons.Keys().contains(QStringLiteral(".JPG")));
    EXPECT_EQ(lower.FileType, 13);
}

TEST(IconManager, FileTypeIsTheTableRow)
{
    struct Case {
        const char *path;
        int fileType;
    };
    // FileType is a row of a fixed extension table, matched without regard to case; an unknown or
    // missing extension gives 0, and "a.jpg.txt" counts only ".txt", so it is 0 as well.
    const Case cases[] = {
        {"/p/a.xyz", 0},  {"/p/noextension", 0}, {"/p/a.spf", 1},   {"/p/a.Bmp", 2},
        {"/p/a.dib", 3},  {"/p/a.tif", 7},       {"/p/a.TIFF", 8},  {"/p/a.jpe", 14},
        {"/p/a.jpeg", 15}, {"/p/a.JFIF", 17},    {"/p/a.pcd", 19},  {"/p/a.png", 20},
        {"/p/a.jpg.txt", 0},
    };
    TIconManager icons;
    for (const Case &c : cases)
        EXPECT_EQ(icons.TypeInfo(false, false, false, QString::fromUtf8(c.path)).FileType, c.fileType)
            << c.path;
}

TEST(IconManager, TypeNamesComeFromTheMimeDatabase)
{
    TIconManager icons;
    // Whether the desktop's MIME database knows "image/png" depends on the system, so the exact
    // name and icon are only compared when it does.
    const QMimeType png = QMimeDatabase().mimeTypeForName(QStringLiteral("image/png"));
    const TFileTypeData data = icons.TypeInfo(false, false, false, QStringLiteral("/x/a.png"));
    if (png.isValid()) {
        // Case is ignored because the manager may change the first letter's capitalisation, as the
        // folder test shows.
        EXPECT_EQ(data.TypeName.toLower(), png.comment().toLower());
        EXPECT_EQ(icons.IconThemeNames(data.IconIndex).value(0), png.iconName());
    }
    EXPECT_FALSE(data.TypeName.isEmpty());

    // Unknown to the desktop: named after the extension.
    EXPECT_EQ(icons.TypeInfo(false, false, false, QStringLiteral("/x/a.xyz")).TypeName,
              QStringLiteral("XYZ File"));
    EXPECT_EQ(icons.TypeInfo(false, false, false, QStringLiteral("/x/README")).TypeName,
              QStringLiteral("File"));
}

TEST(IconManager, TypesWithTheSameIconsShareAnIconSlot)
{
    TIconManager icons;
    // The count before includes the slots used by the two built-in entries.
    const int before = icons.IconCount();
    const TFileTypeData jpg = icons.TypeInfo(false, false, false, QStringLiteral("/a.jpg"));
    const TFileTypeData jpeg = icons.TypeInfo(false, false, false, QStringLiteral("/a.jpeg"));
    EXPECT_EQ(jpg.IconIndex, jpeg.IconIndex);
    EXPECT_EQ(jpg.OpenIconIndex, jpg.IconIndex);
    // TFileTypeData equality also covers FileType, so two different table rows differ even with
    // identical icon slots.
    EXPECT_NE(jpg, jpeg); // different rows of the table
    const TFileTypeData a = icons.TypeInfo(false, false, false, QStringLiteral("/a.qqq1"));
    const TFileTypeData b = icons.TypeInfo(false, false, false, QStringLiteral("/a.qqq2"));
    EXPECT_EQ(a.IconIndex, b.IconIndex); // both unknown
    // The four lookups add at most two slots: one shared by jpg and jpeg, and one shared by the
    // two unknown extensions.
    EXPECT_LE(icons.IconCount(), before + 2);
}

TEST(IconManager, EveryIconIndexGivesAnIconOnTheGuiThread)
{
    TIconManager icons;
    for (const char *path : {"/a.png", "/a.xyz", "/a.spf", "/a"})
        icons.TypeInfo(false, false, false, QString::fromUtf8(path));
    // Runs on the test's main thread, so every slot must give a non-null icon that can draw a
    // 16x16 pixmap.
    for (int i = 0; i < icons.IconCount(); ++i) {
        const QIcon icon = icons.Icon(i);
        EXPECT_FALSE(icon.isNull()) << i;
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << i;
    }
    // Indices outside 0..IconCount()-1 give a null icon rather than failing.
    EXPECT_TRUE(icons.Icon(-1).isNull());
    EXPECT_TRUE(icons.Icon(icons.IconCount()).isNull());
}

TEST(IconManager, LookupsFromSeveralThreadsAgree)
{
    TIconManager icons;
    const QStringList exts = {"jpg", "JPG", "png", "bmp", "xyz", "gif", "Gif", "spf", "txt", "pcx"};
    constexpr int kThreads = 4;
    // Each thread records only its first round; the later 49 rounds exist to hit the shared cache
    // concurrently.
    std::vector<std::vector<TFileTypeData>> results(kThreads);
    std::vector<char> iconsNull(kThreads, 0); // not vector<bool>: threads write neighbours
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop variable changes before the threads read it.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (const QString &e : exts) {
                    const TFileTypeData d = icons.TypeInfo(false, false, false, QStringLiteral("/f.") + e);
                    if (round == 0)
                        results[t].push_back(d);
                }
            // No pixmaps off the GUI thread.
            iconsNull[t] = icons.Icon(0).isNull();
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(results[t], results[0]);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(iconsNull[t]);
    // Case folding merges jpg with JPG and gif with Gif, so the ten strings give eight keys on top
    // of the two built-in ones.
    EXPECT_EQ(icons.EntryCount(), 2 + 8); // eight distinct upper-cased extensions
    // Back on the main thread after the joins, the same slot yields a real icon again.
    EXPECT_FALSE(icons.Icon(0).isNull());
}

TEST(IconManager, ProcessWideInstance)
{
    // A leftover instance would be kept by Create, so the first/second checks below could not tell
    // the two calls apart.
    if (TIconManager::Instance())
        GTEST_SKIP() << "another test left the process-wide instance";
    TIconManager::Create();
    TIconManager *first = TIconManager::Instance();
    ASSERT_NE(first, nullptr);
    // Create does nothing while an instance exists, so the pointer stays the same.
    TIconManager::Create(); // a second create keeps the first
    EXPECT_EQ(TIconManager::Instance(), first);
    TIconManager::Destroy();
    EXPECT_EQ(TIconManager::Instance(), nullptr);
    // Destroy with no instance is a no-op.
    TIconManager::Destroy(); // harmless
}
