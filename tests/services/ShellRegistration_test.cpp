/*
 * Tests registering the program as handler for picture types and folders on a freedesktop system.
 * Registration writes desktop entries into the applications folder, defaults and added
 * associations into mimeapps.list, and a record of the defaults it replaced so that unregistering
 * restores the list. Each test creates its own TTestHome, so these paths point into a temporary
 * folder. Register turns a letter string into a type set and options through ParseRegLetters, then
 * calls RegisterFileTypes. The checks read the files back with Value, a small key-file reader, and
 * Snapshot compares whole folder trees to show that nothing was touched.
 */
#include "services/ShellRegistration.h"

#include "platform/XdgAssociations.h"
#include "tests/support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMimeDatabase>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral("/usr/bin/glimora");

// Prefixing /Reg: lets the letters go through the same parser as the command-line switch, which
// also fills options by reference.
TFileTypeSet Types(const char *letters, int &options)
{
    TFileTypeSet types;
    ParseRegLetters(QStringLiteral("/Reg:") + QLatin1String(letters), types, options);
    return types;
}

void Register(const char *letters, const QString &program = kProgram)
{
    int options = 0;
    const TFileTypeSet types = Types(letters, options);
    RegisterFileTypes(types, options, program);
}

QString MimeApps() { return XdgAssociations::MimeAppsListPath(); }
QString Entry(const QString &id) { return XdgAssociations::ApplicationsFolder() + QLatin1Char('/') + id; }
QByteArray Read(const QString &path) { return TTestHome::ReadFile(path); }

void Write(const QString &path, const QByteArray &data)
{
    // Parent folders are created first because a fresh test home may not have the config or
    // applications folder yet. A failing ASSERT here returns only from this helper.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// Value of the first `key` in the first group named `group` of a key file.
QString Value(const QByteArray &text, const QString &group, const QString &key)
{
    // Holds the name of the group whose header was seen last. A key matches only inside the
    // requested group, and spaces around '=' are ignored, so "key = value" is found as well.
    QString current;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            current = line.mid(1, line.size() - 2);
        else if (current == group && line.section(QLatin1Char('='), 0, 0).trimmed() == key)
            return line.section(QLatin1Char('='), 1).trimmed();
    }
    // A marker distinct from an empty value, so a missing key and an empty key cannot be confused.
    return QStringLiteral("<none>");
}

QString DefaultOf(const QString &mime) { return Value(Read(MimeApps()), QStringLiteral("Default Applications"), mime); }

// Every file and folder below the test home with its content and time.
QMap<QString, QString> Snapshot(const TTestHome &home)
{
    // Each entry maps a full path to "<dir>" or to the file's bytes in hex plus its modification
    // time in milliseconds. A rewrite is therefore seen even when it leaves the bytes unchanged.
    QMap<QString, QString> out;
    QDirIterator it(home.Path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        out.insert(path, fi.isDir() ? QStringLiteral("<dir>")
                                    : QString::fromLatin1(Read(path).toHex()) + QLatin1Char(' ') +
                                          QString::number(fi.lastModified().toMSecsSinceEpoch()));
    }
    return out;
}

TEST(ShellRegistration, DesktopIds)
{
    // Rows map to fixed desktop ids, and row 1 has none.
    EXPECT_EQ(DesktopIdOfFileType(13), QStringLiteral("glimora-jpeg-image.desktop"));
    EXPECT_EQ(DesktopIdOfFileType(6), QStringLiteral("glimora-multipage-pcx-image.desktop"));
    EXPECT_EQ(DesktopIdOfFileType(2), QStringLiteral("glimora-windows-bmp-image.desktop"));
    EXPECT_TRUE(DesktopIdOfFileType(1).isEmpty());
    const QStringList ids = GlimoraDesktopIds();
    // 19 rows share 14 type names; plus the two folder entries.
    EXPECT_EQ(ids.size(), 16);
    EXPECT_TRUE(ids.contains(BrowseDesktopId()));
    EXPECT_TRUE(ids.contains(SlideShowDesktopId()));
}

TEST(ShellRegistration, FreshHomeGetsDefaultsEntriesAndBrowseVerb)
{
    TTestHome home;
    // H, K and 1 give JPEG, PNG and the browse verb. GIF is not included, so it gets no default.
    Register("HK1");

    EXPECT_EQ(DefaultOf(QStringLiteral("image/jpeg")), QStringLiteral("glimora-jpeg-image.desktop"));
    EXPECT_EQ(DefaultOf(QStringLiteral("image/png")), QStringLiteral("glimora-png-image.desktop"));
    EXPECT_EQ(DefaultOf(QStringLiteral("image/gif")), QStringLiteral("<none>"));
    EXPECT_EQ(Value(Read(MimeApps()), QStringLiteral("Added Associations"), QStringLiteral("inode/directory")),
              QStringLiteral("glimora-browse.desktop;"));

    const QByteArray jpeg = Read(Entry(QStringLiteral("glimora-jpeg-image.desktop")));
    EXPECT_EQ(Value(jpeg, QStringLiteral("Desktop Entry"), QStringLiteral("Name")), QStringLiteral("Glimora JPEG Image"));
    EXPECT_EQ(Value(jpeg, QStringLiteral("Desktop Entry"), QStringLiteral("MimeType")), QStringLiteral("image/jpeg;"));
    EXPECT_EQ(Value(jpeg, QStringLiteral("Desktop Entry"), QStringLiteral("Exec")),
              QStringLiteral(R"("/usr/bin/glimora" /v %f)"));
    EXPECT_EQ(Value(jpeg, QStringLiteral("Desktop Entry"), QStringLiteral("Actions")), QStringLiteral("View;Open;"));
    EXPECT_EQ(Value(jpeg, QStringLiteral("Desktop Action View"), QStringLiteral("Name")), QStringLiteral("View with Glimora"));
    EXPECT_EQ(Value(jpeg, QStringLiteral("Desktop Action Open"), QStringLiteral("Name")), QStringLiteral("Open with Glimora"));
    EXPECT_EQ(Value(jpeg, QStringLiteral("Desktop Action Open"), QStringLiteral("Exec")),
              QStringLiteral(R"("/usr/bin/glimora" /v %f)"));

    const QByteArray browse = Read(Entry(BrowseDesktopId()));
    EXPECT_EQ(Value(browse, QStringLiteral("Desktop Entry"), QStringLiteral("Name")), QStringLiteral("Browse with Glimora"));
    EXPECT_EQ(Value(browse, QStringLiteral("Desktop Entry"), QStringLiteral("Exec")),
              QStringLiteral(R"("/usr/bin/glimora" /b %f)"));
    EXPECT_EQ(Value(browse, QStringLiteral("Desktop Entry"), QStringLiteral("MimeType")), QStringLiteral("inode/directory;"));
    // The browse entry is hidden from menus and opens folders with /b. The slide-show entry is not
    // created unless its letter is given.
    EXPECT_EQ(Value(browse, QStringLiteral("Desktop Entry"), QStringLiteral("NoDisplay")), QStringLiteral("true"));
    EXPECT_FALSE(QFileInfo::exists(Entry(SlideShowDesktopId())));

    // Nothing of ours is left afterwards, and the list we created is gone.
    UnregisterFileTypes();
    EXPECT_FALSE(QFileInfo::exists(MimeApps()));
    EXPECT_FALSE(QFileInfo::exists(XdgAssociations::RecordPath()));
    for (const QString &id : GlimoraDesktopIds())
        EXPECT_FALSE(QFileInfo::exists(Entry(id))) << id.toStdString();
}

TEST(ShellRegistration, FolderVerbsAloneRegisterNoFileType)
{
    TTestHome home;
    // Both folder verbs go into the inode/directory list in this order. Since no picture type is
    // chosen, no Default Applications group and no per-type entry are written.
    Register("12");
    const QByteArray list = Read(MimeApps());
    EXPECT_EQ(Value(list, QStringLiteral("Added Associations"), QStringLiteral("inode/directory")),
              QStringLiteral("glimora-browse.desktop;glimora-slideshow.desktop;"));
    EXPECT_FALSE(list.contains("[Default Applications]"));
    EXPECT_EQ(Value(Read(Entry(SlideShowDesktopId())), QStringLiteral("Desktop Entry"), QStringLiteral("Exec")),
              QStringLiteral(R"("/usr/bin/glimora" /s %f)"));
    EXPECT_EQ(Value(Read(Entry(SlideShowDesktopId())), QStringLiteral("Desktop Entry"), QStringLiteral("Name")),
              QStringLiteral("Start Glimora SlideShow"));
    for (int row = kFirstImageFileType; row <= kLastImageFileType; ++row)
        EXPECT_FALSE(QFileInfo::exists(Entry(DesktopIdOfFileType(row)))) << row;
}

// The JPEG default of another program is replaced while registered and then restored byte for
// byte.
TEST(ShellRegistration, ForeignDefaultIsRestoredByUnregister)
{
    TTestHome home;
    const QByteArray original = "[Default Applications]\nimage/jpeg=org.gnome.eog.desktop\n";
    Write(MimeApps(), original);
    Register("H");
    EXPECT_EQ(DefaultOf(QStringLiteral("image/jpeg")), QStringLiteral("glimora-jpeg-image.desktop"));
    UnregisterFileTypes();
    EXPECT_EQ(Read(MimeApps()), original);
}

// The second registration finds its own ids as current defaults and must not record them as
// previous ones. The record keeps the original ids, so unregistering restores the first list.
TEST(ShellRegistration, RegisteringTwiceKeepsTheFirstRecordedDefault)
{
    TTestHome home;
    const QByteArray original = "[Default Applications]\nimage/jpeg=org.gnome.eog.desktop\nimage/png=gimp.desktop\n";
    Write(MimeApps(), original);
    Register("HK");
    Register("HK");
    const QByteArray record = Read(XdgAssociations::RecordPath());
    EXPECT_EQ(Value(record, QStringLiteral("Previous Defaults"), QStringLiteral("image/jpeg")),
              QStringLiteral("org.gnome.eog.desktop"));
    EXPECT_EQ(Value(record, QStringLiteral("Previous Defaults"), QStringLiteral("image/png")), QStringLiteral("gimp.desktop"));
    EXPECT_EQ(DefaultOf(QStringLiteral("image/jpeg")), QStringLiteral("glimora-jpeg-image.desktop"));
    UnregisterFileTypes();
    EXPECT_EQ(Read(MimeApps()), original);
}

// Registering only H afterwards restores the earlier PNG default, deletes the PNG and browse
// entries, and removes the folder association entirely.
TEST(ShellRegistration, ReRegisteringFewerTypesDropsTheOthers)
{
    TTestHome home;
    Write(MimeApps(), "[Default Applications]\nimage/png=gimp.desktop\n");
    Register("HK12");
    Register("H");
    EXPECT_EQ(DefaultOf(QStringLiteral("image/png")), QStringLiteral("gimp.desktop"));
    EXPECT_EQ(DefaultOf(QStringLiteral("image/jpeg")), QStringLiteral("glimora-jpeg-image.desktop"));
    EXPECT_FALSE(QFileInfo::exists(Entry(QStringLiteral("glimora-png-image.desktop"))));
    EXPECT_FALSE(QFileInfo::exists(Entry(BrowseDesktopId())));
    EXPECT_FALSE(Read(MimeApps()).contains("inode/directory"));
}

// With a fresh home, unregistering creates no file or folder at all.
TEST(ShellRegistration, UnregisterWithNothingRegisteredChangesNothing)
{
    {
        TTestHome home;
        const auto before = Snapshot(home);
        UnregisterFileTypes();
        EXPECT_EQ(Snapshot(home), before); // no file or folder created
    }
    {
        TTestHome home;
        // A foreign entry whose name merely looks like ours is not ours.
        Write(MimeApps(), "[Default Applications]\nimage/jpeg=eog.desktop\ntext/plain=glimora-notes.desktop\n"
                          "[Added Associations]\ninode/directory=org.gnome.Nautilus.desktop;\n");
        Write(Entry(QStringLiteral("glimora-notes.desktop")), "[Desktop Entry]\nName=Notes\n");
        const auto before = Snapshot(home);
        UnregisterFileTypes();
        EXPECT_EQ(Snapshot(home), before);
    }
}

TEST(ShellRegistration, ForeignContentOfMimeAppsListIsKeptIntact)
{
    // Cases: a full file with comments, blank lines and both of our groups; a file without our
    // groups or a final newline; an empty file; and one with spaced keys, CRLF endings and a
    // folder list without a trailing ';'.
    const QByteArray originals[] = {
        // groups, comments, blank lines and keys of others, our groups already there
        "# my associations\n"
        "[Default Applications]\n"
        "text/plain=org.gnome.gedit.desktop\n"
        "image/jpeg=org.gnome.eog.desktop\n"
        "\n"
        "# folders\n"
        "[Added Associations]\n"
        "inode/directory=org.gnome.Nautilus.desktop;\n"
        "image/png=gimp.desktop;\n"
        "\n"
        "[Removed Associations]\n"
        "image/gif=firefox.desktop;\n",
        // none of our groups, no final newline
        "[Removed Associations]\nimage/gif=firefox.desktop;",
        // an empty file
        "",
        // spacing, CRLF, a folder list without trailing ';'
        "[Added Associations]\r\ninode/directory = nemo.desktop\r\n[Default Applications]\r\nimage/png = gimp.desktop\r\n",
    };
    for (const QByteArray &original : originals) {
        SCOPED_TRACE(original.toStdString());
        TTestHome home;
        Write(MimeApps(), original);
        Register("AHK12");
        const QByteArray during = Read(MimeApps());
        // Every foreign line is still there, unchanged.
        for (const QByteArray &line : original.split('\n')) {
            // Lines naming one of the registered types may be rewritten while registered, so only
            // the other lines are compared.
            if (!line.contains("image/jpeg") && !line.contains("image/png") && !line.contains("inode/directory")) {
                EXPECT_TRUE(during.contains(line)) << line.toStdString();
            }
        }
        EXPECT_EQ(DefaultOf(QStringLiteral("image/jpeg")), QStringLiteral("glimora-jpeg-image.desktop"));
        EXPECT_EQ(DefaultOf(QStringLiteral("image/png")), QStringLiteral("glimora-png-image.desktop"));
        const QString folders =
            Value(during, QStringLiteral("Added Associations"), QStringLiteral("inode/directory"));
        EXPECT_TRUE(folders.contains(QStringLiteral("glimora-browse.desktop")));
        EXPECT_TRUE(folders.contains(QStringLiteral("glimora-slideshow.desktop")));
        UnregisterFileTypes();
        // After unregistering, the file must match the original exactly, including a missing final
        // newline and CRLF endings.
        EXPECT_EQ(Read(MimeApps()), original);
    }
}

TEST(ShellRegistration, RowsSharingAMimeTypeDefaultToTheFirstRow)
{
    TTestHome home;
    // A registers both the BMP and DIB rows. Where .dib maps to image/bmp, both rows list the same
    // type and the default goes to the BMP row, which comes first, while the DIB entry still
    // exists.
    Register("A");
    if (XdgAssociations::MimeTypeOfExtension(QStringLiteral("dib")).MimeType != QLatin1String("image/bmp"))
        GTEST_SKIP() << "this system's MIME database does not call .dib image/bmp";
    EXPECT_EQ(DefaultOf(QStringLiteral("image/bmp")), QStringLiteral("glimora-windows-bmp-image.desktop"));
    const QByteArray dib = Read(Entry(QStringLiteral("glimora-windows-dib-image.desktop")));
    EXPECT_EQ(Value(dib, QStringLiteral("Desktop Entry"), QStringLiteral("MimeType")), QStringLiteral("image/bmp;"));
    EXPECT_EQ(Value(dib, QStringLiteral("Desktop Entry"), QStringLiteral("Name")), QStringLiteral("Glimora Windows DIB Image"));
}

TEST(ShellRegistration, NonPictureTypeOfAnExtensionIsNotTakenOver)
{
    // Only runs where the MIME database maps .img to a disk-image type. In that case G writes
    // neither an entry nor a list.
    const QMimeType img = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.img"), QMimeDatabase::MatchExtension);
    if (img.name() != QLatin1String("application/x-raw-disk-image"))
        GTEST_SKIP() << "this system's MIME database has no disk-image type for .img";
    TTestHome home;
    Register("G");
    EXPECT_FALSE(QFileInfo::exists(Entry(QStringLiteral("glimora-img-image.desktop"))));
    EXPECT_FALSE(QFileInfo::exists(MimeApps()));
}

TEST(ShellRegistration, AwkwardProgramPathSurvivesInExec)
{
    TTestHome home;
    // The path holds an apostrophe, double quotes, a dollar sign, a backslash, a space and a
    // percent sign.
    const QString program = QStringLiteral(R"(/opt/Ann's "Apps" $HOME\x 100%/glimora)");
    Register("K1", program);
    const QByteArray png = Read(Entry(QStringLiteral("glimora-png-image.desktop")));
    // quoted, with ", $ and \ escaped, % doubled, and the backslash doubled again as a string value
    const QString expected = QStringLiteral(R"("/opt/Ann's \\"Apps\\" \\$HOME\\\\x 100%%/glimora" /v %f)");
    EXPECT_EQ(Value(png, QStringLiteral("Desktop Entry"), QStringLiteral("Exec")), expected);
    EXPECT_EQ(Value(png, QStringLiteral("Desktop Action View"), QStringLiteral("Exec")), expected);
    // TryExec keeps the bare path, unquoted and unescaped apart from the doubled backslash of a
    // key-file string.
    EXPECT_EQ(Value(png, QStringLiteral("Desktop Entry"), QStringLiteral("TryExec")),
              QStringLiteral(R"(/opt/Ann's "Apps" $HOME\\x 100%/glimora)"));
    // The browse entry quotes the path the same way and only changes the switch to /b.
    EXPECT_EQ(Value(Read(Entry(BrowseDesktopId())), QStringLiteral("Desktop Entry"), QStringLiteral("Exec")),
              QStringLiteral(R"("/opt/Ann's \\"Apps\\" \\$HOME\\\\x 100%%/glimora" /b %f)"));
}

} // namespace
