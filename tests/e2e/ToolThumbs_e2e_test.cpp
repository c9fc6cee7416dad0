/*
 * Runs the tool's thumbs command as a child process over folders in a temporary home, then reads
 * the cache folder directly. Each record file is checked field by field at fixed little-endian
 * offsets, with the expected file name and thumbnail size computed here, apart from the program.
 * The summary line "made= found= failed=" is compared exactly; it tells decoded, reused and failed
 * pictures apart. The last tests do the same inside a drive opened with a password and check that
 * its records stay inside the container file.
 */
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include <map>

// glimora-tool thumbs as a script would run it, with the cache files checked
// by a reader of their own: names from the content's CRC-32 and length, the
// record's fields at their offsets, and the thumbnail's DIB header.
namespace {

using namespace fixtures;

// The common CRC-32 computed bit by bit, apart from the program's own code.
quint32 ReferenceCrc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only after a 1 bit is shifted out, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The register starts at all ones and is inverted at the end.
    return ~crc;
}

QString ExpectedCacheName(const QByteArray &content)
{
    // Eight uppercase hex digits, a dash and the byte length in decimal: a CRC of 0x0000ABCD over
    // 1234 bytes gives "0000ABCD-1234.TCC". Byte-identical files therefore share one name,
    // whatever the files are called.
    return QString::asprintf("%08X-%d.TCC", ReferenceCrc32(content), int(content.size()));
}

qint32 Int32At(const QByteArray &bytes, int offset)
{
    // Reads four bytes at offset as a little-endian signed integer, whatever the host's byte
    // order; the caller keeps offset + 4 within the bytes.
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// The thumbnail size a fit of W x H into the area gives, where the sides
// divide exactly (the tests pick such sizes).
QSize Fit(int w, int h, int areaW, int areaH)
{
    // Cross-multiplies in 64 bits to compare aspect ratios without rounding. For 400x300 into
    // 100x80, 32000 >= 30000, so the width fills and the result is 100x75. For 120x200 into
    // 100x80, 9600 < 20000, so the height fills at 48x80.
    if (qint64(w) * areaH >= qint64(h) * areaW)
        return QSize(areaW, int(qint64(h) * areaW / w));
    return QSize(int(qint64(w) * areaH / h), areaH);
}

class ToolThumbs : public ::testing::Test {
protected:
    struct TRun {
        int code = -1;
        std::string out;
        std::string err;
    };
    TRun Tool(const QStringList &args, const QByteArray &input = QByteArray())
    {
        const TToolRun r = RunTool(root, args, input, 120000);
        return {r.code, r.out.toStdString(), r.err.toStdString()};
    }
    // The name is relative to the home, so "pics/a.png" lands under root.
    QString Make(const QString &name, const QByteArray &content) { return home.WriteFile("tree/" + name, content); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root)); }

    // The shared cache lives in the home's data folder, outside the tree that the tool scans.
    QString CacheFolder() const { return home.DataDir() + "/Data"; }
    QStringList CacheFiles() const
    {
        // Hidden and system entries are included and the list is sorted by name, so any stray file
        // in the cache shows up against a sorted expectation.
        return QDir(CacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Checks one cache file against the picture it was made from.
    void CheckRecord(const QByteArray &content, int w, int h, int areaW, int areaH,
                     const QByteArray &description = QByteArray())
    {
        const QString name = ExpectedCacheName(content);
        SCOPED_TRACE(name.toStdString());
        const QByteArray file = TTestHome::ReadFile(CacheFolder() + "/" + name);
        // A record of 844 bytes, then at least the 40-byte DIB header, must be present before any
        // offset below is read.
        ASSERT_GT(file.size(), 844 + 40) << "the record and a thumbnail";
        EXPECT_EQ(Int32At(file, 0), 1) << "marks: the size and thumbnail are upright";
        EXPECT_EQ(file.mid(4, 32), QByteArray(32, '\0')) << "no keywords";
        // With no description this checks only the single NUL at offset 36. With "Beach at noon"
        // it checks the 13 characters and their terminating NUL.
        EXPECT_EQ(file.mid(36, description.size() + 1), description + '\0');
        EXPECT_EQ(file.at(819), '\0') << "reserved";
        EXPECT_EQ(Int32At(file, 820), w);
        EXPECT_EQ(Int32At(file, 824), h);
        EXPECT_EQ(Int32At(file, 828), 24);
        EXPECT_EQ(Int32At(file, 832), 1);
        // The same expected size is checked again in the DIB header below, so the record and the
        // header must agree.
        const QSize thumb = Fit(w, h, areaW, areaH);
        EXPECT_EQ(Int32At(file, 836), thumb.width());
        EXPECT_EQ(Int32At(file, 840), thumb.height());
        // The packed DIB after the record.
        EXPECT_EQ(Int32At(file, 844), 40);
        EXPECT_EQ(Int32At(file, 848), thumb.width());
        EXPECT_EQ(Int32At(file, 852), thumb.height());
        // Offset 858 is 844 + 14, the bit-count field of the DIB header: 24 bits per pixel.
        EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 858), 24);
        // DIB rows are padded to a multiple of four bytes. A row 75 pixels wide is 225 bytes,
        // padded to 228; a row 100 wide is 300 bytes, already aligned.
        const int stride = (thumb.width() * 3 + 3) / 4 * 4;
        // GE rather than EQ, so extra bytes after the pixel rows do not fail the check.
        EXPECT_GE(file.size(), 844 + 40 + stride * thumb.height());
    }

    TTestHome home;
    QString root = home.Path() + "/tree";
};

TEST_F(ToolThumbs, OneRecordPerDistinctContentWithTheFieldsAReaderExpects)
{
    const QByteArray wide = Encode(Gradient(400, 300), "JPEG");
    const QByteArray tall = Encode(Gradient(120, 200), "PNG");
    Make("pics/wide.jpg", wide);
    Make("pics/tall.png", tall);
    Make("pics/copy of wide.jpg", wide);
    Make("pics/notes.txt", "not a picture, and not a picture type either");

    // The text file is neither counted nor failed: the three counts add up to the three pictures
    // only.
    TRun first = Tool({"thumbs", "--size", "100x80", "pics"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "made=2 found=1 failed=0\n") << "identical files share one record";
    // Sorted to match CacheFiles, which lists by name.
    const QStringList expected = [&] {
        QStringList l{ExpectedCacheName(wide), ExpectedCacheName(tall)};
        l.sort();
        return l;
    }();
    EXPECT_EQ(CacheFiles(), expected);
    CheckRecord(wide, 400, 300, 100, 80);
    CheckRecord(tall, 120, 200, 100, 80);

    // Again with the cache filled: nothing is decoded.
    TRun second = Tool({"thumbs", "--size=100x80", "pics"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "made=0 found=3 failed=0\n");

    // Another size makes them again, into the same files.
    TRun resized = Tool({"thumbs", "--size", "50x50", "pics"});
    EXPECT_EQ(resized.code, 0) << resized.err;
    EXPECT_EQ(resized.out, "made=2 found=1 failed=0\n");
    EXPECT_EQ(CacheFiles(), expected);
    CheckRecord(wide, 400, 300, 50, 50);
    CheckRecord(tall, 120, 200, 50, 50);
}

TEST_F(ToolThumbs, ADescriptionSetOnOneFileShowsOnItsByteIdenticalCopy)
{
    const QByteArray wide = Encode(Gradient(400, 300), "JPEG");
    Make("one/wide.jpg", wide);
    Make("two/copy.jpg", wide);
    // Only folder one is scanned; the copy in two gets no thumbnail run before meta reads it.
    ASSERT_EQ(Tool({"thumbs", "--size", "100x80", "one"}).out, "made=1 found=0 failed=0\n");
    TRun set = Tool({"meta", "one/wide.jpg", "--set-description", "Beach at noon"});
    ASSERT_EQ(set.code, 0) << set.err;
    TRun copy = Tool({"meta", "two/copy.jpg"});
    EXPECT_EQ(copy.code, 0) << copy.err;
    // The copy has the same CRC and length as the described file, so it reads the same record.
    EXPECT_NE(copy.out.find("description=Beach at noon\n"), std::string::npos) << copy.out;
    const QByteArray file = TTestHome::ReadFile(CacheFolder() + "/" + ExpectedCacheName(wide));
    // 14 bytes: the 13 characters of the description and its NUL at offset 36.
    EXPECT_EQ(file.mid(36, 14), QByteArray("Beach at noon\0", 14));
    // Making thumbnails again keeps the description.
    EXPECT_EQ(Tool({"thumbs", "--size", "100x80", "two"}).out, "made=0 found=1 failed=0\n");
    CheckRecord(wide, 400, 300, 100, 80, "Beach at noon");
}

TEST_F(ToolThumbs, DefaultSizeIsTheListViewsThumbnailSize)
{
    const QByteArray wide = Encode(Gradient(400, 300), "JPEG");
    Make("pics/wide.jpg", wide);
    TRun run = Tool({"thumbs", "pics"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "made=1 found=0 failed=0\n");
    // 400x300 fitted into 96x96 fills the width and gives 96x72.
    CheckRecord(wide, 400, 300, 96, 96);
}

TEST_F(ToolThumbs, PicturesThatCannotBeDecodedAreCountedAsFailed)
{
    Make("pics/good.png", Encode(Gradient(40, 30), "PNG"));
    // A short byte string that the decoder cannot read as a picture.
    Make("pics/broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 truncated", 15));
    TRun run = Tool({"thumbs", "pics"});
    // One failure makes the exit code 1 even though the other picture succeeded.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "made=1 found=0 failed=1\n");
    TRun again = Tool({"thumbs", "pics"});
    // No record is kept for the failure: the broken file is tried and fails again, while the good
    // one is now found.
    EXPECT_EQ(again.out, "made=0 found=1 failed=1\n");
}

TEST_F(ToolThumbs, MisuseAndMissingFolders)
{
    Make("pics/a.png", Encode(Gradient(10, 10), "PNG"));
    struct TCase {
        QStringList args;
        int code;
    };
    // Exit code 2 marks misuse of the command line. Exit code 1 marks a folder that is missing or
    // a path that is a file. No case prints anything on standard output.
    const TCase cases[] = {
        {{"thumbs"}, 2},
        {{"thumbs", "pics", "more"}, 2},
        {{"thumbs", "--size", "96", "pics"}, 2},
        {{"thumbs", "--size", "0x96", "pics"}, 2},
        {{"thumbs", "--size"}, 2},
        {{"thumbs", "--fast", "pics"}, 2},
        {{"thumbs", "--jobs", "0", "pics"}, 2},
        {{"thumbs", "--jobs", "-1", "pics"}, 2},
        {{"thumbs", "--jobs", "two", "pics"}, 2},
        {{"thumbs", "--jobs", "1.5", "pics"}, 2},
        {{"thumbs", "--jobs=257", "pics"}, 2},
        {{"thumbs", "--jobs=", "pics"}, 2},
        {{"thumbs", "pics", "--jobs"}, 2},
        {{"thumbs", "missing"}, 1},
        {{"thumbs", "pics/a.png"}, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        TRun run = Tool(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    // No case got as far as writing a record.
    EXPECT_TRUE(CacheFiles().isEmpty());
}

// Any number of loaders leaves the same records: copies share one, made once.
TEST_F(ToolThumbs, EveryNumberOfJobsLeavesTheSameRecords)
{
    std::vector<QByteArray> pictures;
    // Widths 200, 208 up to 240 give six distinct contents, alternating JPEG and PNG.
    for (int i = 0; i < 6; ++i)
        pictures.push_back(Encode(Gradient(200 + 8 * i, 120), i % 2 ? "PNG" : "JPEG"));
    for (size_t i = 0; i < pictures.size(); ++i) {
        Make(QStringLiteral("pics/p%1").arg(i) + (i % 2 ? ".png" : ".jpg"), pictures[i]);
        Make(QStringLiteral("pics/copy %1").arg(i) + (i % 2 ? ".png" : ".jpg"), pictures[i]);
    }
    for (const char *jobs : {"1", "3", "16"}) {
        SCOPED_TRACE(jobs);
        // Each job count starts from an empty cache, so the counts can be compared.
        QDir(CacheFolder()).removeRecursively();
        TRun run = Tool({"thumbs", "--jobs", jobs, "--size", "100x80", "pics"});
        EXPECT_EQ(run.code, 0) << run.err;
        // Of the twelve files, six are decoded and six copies find the record of their twin,
        // whichever loader got there first.
        EXPECT_EQ(run.out, "made=6 found=6 failed=0\n") << "each content decoded once";
        EXPECT_EQ(CacheFiles().size(), 6);
        for (size_t i = 0; i < pictures.size(); ++i)
            CheckRecord(pictures[i], 200 + 8 * int(i), 120, 100, 80);
    }
    TRun again = Tool({"thumbs", "--jobs=2", "--size", "100x80", "pics"});
    // A further run with two jobs finds all twelve.
    EXPECT_EQ(again.out, "made=0 found=12 failed=0\n");
}

// Several loaders inside one drive take its lock in turn: the container
// stays sound and holds every record.
TEST_F(ToolThumbs, SeveralJobsInsideAStealthDriveKeepItSound)
{
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        // i % 3 gives the widths 160, 176 and 192, each used twice.
        Make(name, Encode(Gradient(160 + 16 * (i % 3), 120), "JPEG")); // three contents, each twice
        names << name;
    }
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "pw\n").code, 0);
    ASSERT_EQ(Tool({"mkdir", "--password-stdin", "Private.spf?/Trip"}, "pw\n").code, 0);
    // All six files are copied into Trip in one command.
    TRun cp = Tool(QStringList{"cp", "--password-stdin"} + names + QStringList{"Private.spf?/Trip"}, "pw\n");
    ASSERT_EQ(cp.code, 0) << cp.err;

    TRun first = Tool({"thumbs", "--password-stdin", "--jobs", "4", "Private.spf?/Trip"}, "pw\n");
    EXPECT_EQ(first.code, 0) << first.err;
    // Three contents are decoded and their three twins found, so four jobs still decode no content
    // twice.
    EXPECT_EQ(first.out, "made=3 found=3 failed=0\n");
    TRun check = Tool({"spf", "check", "--password-stdin", "Private.spf"}, "pw\n");
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out, "sound\n");
    TRun second = Tool({"thumbs", "--password-stdin", "--jobs", "4", "Private.spf?/Trip"}, "pw\n");
    EXPECT_EQ(second.out, "made=0 found=6 failed=0\n");
    // Both runs kept their records inside the drive, and the shared cache folder was never
    // created.
    EXPECT_FALSE(QFileInfo::exists(CacheFolder()));
}

// Nothing about a picture inside a stealth drive reaches the shared cache:
// its records stay inside the drive and serve the next run from there.
TEST_F(ToolThumbs, AFolderInsideAStealthDriveWritesNothingToTheSharedCache)
{
    const QByteArray wide = Encode(Gradient(400, 300), "JPEG");
    Make("beach.jpg", wide);
    Make("again.jpg", wide);
    Make("dunes.png", Encode(Gradient(64, 32), "PNG"));
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "pw\n").code, 0);
    ASSERT_EQ(Tool({"mkdir", "--password-stdin", "Private.spf?/Trip"}, "pw\n").code, 0);
    TRun cp = Tool({"cp", "--password-stdin", "beach.jpg", "again.jpg", "dunes.png", "Private.spf?/Trip"}, "pw\n");
    ASSERT_EQ(cp.code, 0) << cp.err;
    // The container's size before the thumbnails, compared after the first run.
    const qint64 before = QFileInfo(root + "/Private.spf").size();

    TRun first = Tool({"thumbs", "--password-stdin", "--size", "100x80", "Private.spf?/Trip"}, "pw\n");
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "made=2 found=1 failed=0\n");
    EXPECT_TRUE(CacheFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(CacheFolder())) << "the shared cache is not even made";
    EXPECT_GT(QFileInfo(root + "/Private.spf").size(), before) << "the records went into the drive";

    TRun second = Tool({"thumbs", "--password-stdin", "--size", "100x80", "Private.spf?/Trip"}, "pw\n");
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "made=0 found=3 failed=0\n");
    EXPECT_TRUE(CacheFiles().isEmpty());

    // The hidden folder is not among the drive's folders.
    TRun ls = Tool({"ls", "--password-stdin", "Private.spf?/"}, "pw\n");
    EXPECT_EQ(ls.code, 0) << ls.err;
    EXPECT_EQ(ls.out, "d\tTrip\n");

    // The same pictures on the disk get records of their own in the shared cache.
    Make("disk/beach.jpg", wide);
    TRun disk = Tool({"thumbs", "--size", "100x80", "disk"});
    EXPECT_EQ(disk.out, "made=1 found=0 failed=0\n");
    // made=1 shows that the records inside the drive were not used for a file on the disk.
    EXPECT_EQ(CacheFiles(), QStringList{ExpectedCacheName(wide)});
}

} // namespace
