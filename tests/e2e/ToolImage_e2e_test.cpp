/*
 * Runs the tool's image info and convert commands on pictures built in memory by fixture helpers,
 * writing them under tree and comparing the single info line of width, height, bits and pages. One
 * test builds a large PNG row by row with zlib and starts the tool with posix_spawn and wait4 to
 * read that child's peak memory. Other tests cover orientation tags, output format chosen by
 * extension, unreadable inputs and usage errors (code 2), and pictures stored in a stealth drive
 * opened with a password on stdin.
 */
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/FlashPixFixtures.h"
#include "tests/support/GemImgFixtures.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

// The process environment, handed to posix_spawn so the child gets the same one.
extern char **environ;

// glimora-tool's picture commands on files of every type, on the disk and
// inside a stealth drive, as a script would use them.
namespace {

using namespace fixtures;

class ToolImage : public ::testing::Test {
protected:
    struct TRun {
        int code = -1;
        std::string out;
        std::string err;
    };
    // Output as std::string so it streams into gtest messages.
    TRun Tool(const QStringList &args, const QByteArray &input = QByteArray())
    {
        const TToolRun r = RunTool(root, args, input);
        return {r.code, r.out.toStdString(), r.err.toStdString()};
    }
    QString Make(const QString &name, const QByteArray &content) { return home.WriteFile("tree/" + name, content); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root)); }

    TTestHome home;
    QString root = home.Path() + "/tree";
};

QByteArray GemColour()
{
    // Pixel i takes index i % 16, so all 16 palette entries are used.
    std::vector<quint8> pixels(40 * 30);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = quint8(i % 16);
    std::vector<TGemRgb> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back({quint16(i * 60), quint16(1000 - i * 60), 500});
    return GemImgHeader(4, 2, 40, 30, palette) + GemImgEncode(pixels, 40, 30, 4, 2);
}

QByteArray FlashPix()
{
    TFpxPicture p;
    TFpxTile tile;
    tile.Kind = TFpxTile::Single;
    tile.Colour = 0x00FF00;
    // One 100 × 50 resolution made of two single-colour tiles.
    p.Resolutions.push_back({100, 50, {tile, tile}});
    return MakeFlashPix(p);
}

// A true-colour PNG of side × side pixels of one colour, its rows deflated
// one at a time, so neither the test nor the file holds the pixels (11585²
// is 402 MB of rows in a file of about 400 KB).
QByteArray OneColourPng(quint32 side)
{
    // PNG stores its integers big-endian.
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    // Length, type, data, then a CRC over type and data.
    auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type) + data;
        return be32(quint32(data.size())) + body +
               be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    };
    const QByteArray ihdr = be32(side) + be32(side) + QByteArray("\x08\x02\x00\x00\x00", 5);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_SPEED), Z_OK);
    // 1 + 3 × side bytes: 34756 for side 11585, and 11585 such rows make about 402 MB.
    const QByteArray row(qsizetype(1 + 3 * side), '\0'); // filter byte, then black pixels
    QByteArray idat;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    // Drains deflate while it fills the whole buffer, since more output may be waiting; with
    // Z_FINISH it goes on until Z_STREAM_END.
    auto pump = [&](int flush) {
        int r = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            r = deflate(&z, flush);
            idat.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
    };
    for (quint32 y = 0; y < side; ++y) {
        // zlib's next_in is not const; deflate only reads the row.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    // Flushes what deflate still holds and writes the stream's end.
    pump(Z_FINISH);
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

// Runs the tool in `dir` with its output in `outFile`; its exit code, and its
// own peak resident memory in KiB (ru_maxrss of that one child).
int RunMeasured(const QString &dir, const QStringList &args, const QString &outFile, long &peakKiB)
{
    // argv[0] is the tool's path, then each argument in the local encoding.
    std::vector<QByteArray> words{QByteArray(GLIMORA_TOOL_BIN)};
    for (const QString &a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    // argv points into `words`, which stays alive until the spawn is done.
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray where = QFile::encodeName(dir), out = QFile::encodeName(outFile);
    // addchdir_np is a glibc extension that sets the child's working folder.
    posix_spawn_file_actions_addchdir_np(&actions, where.constData());
    // The child's stdout goes to `outFile`.
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, unlike getrusage for all children together.
    if (::wait4(pid, &status, 0, &usage) != pid)
        return -1;
    // ru_maxrss is in KiB on Linux.
    peakKiB = usage.ru_maxrss;
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ToolImage, InfoReadsTheHeadersOfAHugePictureOnly)
{
    Make("huge.png", OneColourPng(11585));
    long peakKiB = 0;
    const QString out = home.Path() + "/info.txt";
    ASSERT_EQ(RunMeasured(root, {"image", "info", "huge.png"}, out, peakKiB), 0);
    EXPECT_EQ(TTestHome::ReadFile(out), "width=11585 height=11585 bits=24 pages=1\n");
    // Decoding its pixels would take gigabytes (a 402 MB DIB and more).
    EXPECT_LT(peakKiB, 256 * 1024) << "peak " << peakKiB << " KiB";
}

TEST_F(ToolImage, InfoForEveryPictureType)
{
    // Forces a true-colour image, so BMP and TIFF are saved with 24 bits.
    auto truecolour = [](Magick::Image &i) { i.type(MagickLib::TrueColorType); };
    const QByteArray bmp = Encode(Quadrants(40, 30), "BMP3", truecolour);
    const QByteArray jpeg = Encode(Quadrants(64, 48), "JPEG");
    // Matched to `expected` by index: a new file needs its line at the same place there.
    const std::vector<std::pair<QString, QByteArray>> files = {
        {"a.bmp", bmp},
        {"b.dib", bmp.mid(14)},
        {"c.rle", RleBitmap(40, 30, 8)},
        {"d.pcx", Encode(Quadrants(40, 30), "PCX")},
        {"e.dcx", EncodePages({Quadrants(40, 30), Quadrants(20, 10), Quadrants(8, 6)}, "DCX")},
        {"f.tif", Encode(Quadrants(40, 30), "TIFF", truecolour)},
        {"g.tiff", EncodePages({Quadrants(40, 30), Quadrants(20, 10)}, "TIFF")},
        {"h.gif", EncodePages({AsPalette(Quadrants(40, 30)), AsPalette(Quadrants(40, 30))}, "GIF")},
        {"i.fpx", FlashPix()},
        {"j.tga", Targa(40, 30, kTgaMapped, true, true, false)},
        {"k.img", GemColour()},
        {"l.jpg", jpeg},
        {"m.jpe", jpeg},
        {"n.jpeg", jpeg},
        {"o.jif", jpeg},
        {"p.jfif", jpeg},
        {"q.wpg", Wpg(40, 30)},
        {"r.pcd", Encode(Quadrants(768, 512), "PCD")},
        {"s.png", Encode(AsPalette(Quadrants(40, 30)), "PNG")},
    };
    const char *expected[] = {
        "width=40 height=30 bits=24 pages=1\n", "width=40 height=30 bits=24 pages=1\n",
        "width=40 height=30 bits=8 pages=1\n",  "width=40 height=30 bits=24 pages=1\n",
        "width=40 height=30 bits=24 pages=3\n", "width=40 height=30 bits=24 pages=1\n",
        "width=40 height=30 bits=24 pages=2\n", "width=40 height=30 bits=4 pages=2\n",
        "width=100 height=50 bits=24 pages=1\n", "width=40 height=30 bits=8 pages=1\n",
        "width=40 height=30 bits=4 pages=1\n",  "width=64 height=48 bits=24 pages=1\n",
        "width=64 height=48 bits=24 pages=1\n", "width=64 height=48 bits=24 pages=1\n",
        "width=64 height=48 bits=24 pages=1\n", "width=64 height=48 bits=24 pages=1\n",
        "width=40 height=30 bits=8 pages=1\n",  "width=768 height=512 bits=24 pages=1\n",
        "width=40 height=30 bits=4 pages=1\n",
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first.toStdString());
        Make(files[i].first, files[i].second);
        TRun info = Tool({"image", "info", files[i].first});
        EXPECT_EQ(info.code, 0) << info.err;
        EXPECT_EQ(info.out, expected[i]);
    }
}

TEST_F(ToolImage, UnreadablePicturesAndMisuse)
{
    const QByteArray png = Encode(Gradient(64, 48), "PNG");
    Make("cut.png", png.left(png.size() / 2));
    Make("cut in the header.png", png.left(20));
    Make("words.gif", "no picture here");
    // Info reads headers only: a picture cut in its pixels still tells its
    // size, and fails when its pixels are wanted.
    TRun cut = Tool({"image", "info", "cut in the header.png"});
    EXPECT_EQ(cut.code, 1);
    EXPECT_EQ(cut.err, "Failed load\n");
    TRun half = Tool({"image", "info", "cut.png"});
    // Cut in its pixels, info still prints the size from the header.
    EXPECT_EQ(half.out, "width=64 height=48 bits=24 pages=1\n") << half.err;
    TRun convertHalf = Tool({"image", "convert", "cut.png", "whole.bmp"});
    EXPECT_EQ(convertHalf.code, 1);
    EXPECT_EQ(convertHalf.err, "Failed load\n");
    // A failed convert leaves no output file.
    EXPECT_FALSE(QFileInfo::exists(root + "/whole.bmp"));
    TRun words = Tool({"image", "info", "words.gif"});
    EXPECT_EQ(words.code, 1);
    // A file that is not a picture fails to open, not to load.
    EXPECT_EQ(words.err, "Failed open\n");
    TRun missing = Tool({"image", "info", "absent.png"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.out.empty());

    // Each of these is misuse and exits with code 2.
    for (const QStringList &args : {QStringList{"image"}, QStringList{"image", "info"},
                                    QStringList{"image", "convert", "cut.png"}, QStringList{"image", "rotate", "x"},
                                    QStringList{"image", "info", "--frob", "cut.png"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(Tool(args).code, 2);
    }
}

TEST_F(ToolImage, ConvertWritesTheFormatOfTheExtension)
{
    Make("in.tga", Targa(40, 30, kTgaTrue, true, false, false));
    // Expected leading bytes per output; upper-case extensions pick the same formats.
    const std::pair<const char *, QByteArray> outputs[] = {
        {"out.bmp", "BM"},      {"out.dcx", "\xB1\x68\xDE\x3A"}, {"out.gif", "GIF8"}, {"out.jpg", "\xFF\xD8\xFF"},
        {"out.JPEG", "\xFF\xD8\xFF"}, {"out.png", "\x89PNG"},    {"out.tif", "II*"},  {"out.TIFF", "II*"},
    };
    for (const auto &[name, signature] : outputs) {
        SCOPED_TRACE(name);
        TRun convert = Tool({"image", "convert", "in.tga", name});
        EXPECT_EQ(convert.code, 0) << convert.err;
        EXPECT_TRUE(TTestHome::ReadFile(root + '/' + name).startsWith(signature));
        TRun info = Tool({"image", "info", name});
        // Four colours make a 4-bit GIF.
        const bool gif = QByteArray(name).endsWith(".gif");
        EXPECT_EQ(info.out, gif ? "width=40 height=30 bits=4 pages=1\n" : "width=40 height=30 bits=24 pages=1\n")
            << info.err;
    }
    // fmf is refused as an output and no file is made.
    TRun fax = Tool({"image", "convert", "in.tga", "out.fmf"});
    EXPECT_EQ(fax.code, 1);
    EXPECT_EQ(fax.err, "Can not save image.\n");
    EXPECT_FALSE(QFileInfo::exists(root + "/out.fmf"));
    // out.fmf was never made, so converting from it fails.
    TRun bad = Tool({"image", "convert", "out.fmf", "x.png"});
    EXPECT_EQ(bad.code, 1);
}

TEST_F(ToolImage, CameraPicturesTurnedAQuarterReportTheirUprightSize)
{
    // Stored 64 × 32, shown turned a quarter clockwise.
    Make("turned.jpg", OrientedJpeg(64, 32, 6));
    Make("plain.jpg", OrientedJpeg(64, 32, 1));
    // An Exif block cut to 20 bytes is not used, so the stored 64 × 32 stands.
    Make("damaged.jpg", WithApp1(Encode(Quadrants(64, 32), "JPEG"), ExifBlock(6).left(20)));
    Make("turned.tif", Encode(Quadrants(64, 32), "TIFF", [](Magick::Image &i) {
        i.orientation(MagickLib::RightTopOrientation);
    }));
    const std::pair<const char *, const char *> infos[] = {
        {"turned.jpg", "width=32 height=64 bits=24 pages=1\n"},
        {"plain.jpg", "width=64 height=32 bits=24 pages=1\n"},
        {"damaged.jpg", "width=64 height=32 bits=24 pages=1\n"},
        {"turned.tif", "width=32 height=64 bits=24 pages=1\n"},
    };
    for (const auto &[name, printed] : infos) {
        TRun info = Tool({"image", "info", name});
        EXPECT_EQ(info.code, 0) << name << ": " << info.err;
        EXPECT_EQ(info.out, printed) << name;
    }

    // Saved upright, without the orientation: read back it is not turned again.
    for (const char *out : {"saved.jpg", "saved.tif"}) {
        TRun convert = Tool({"image", "convert", "turned.jpg", out});
        ASSERT_EQ(convert.code, 0) << convert.err;
        TRun info = Tool({"image", "info", out});
        EXPECT_EQ(info.out, "width=32 height=64 bits=24 pages=1\n") << out;
    }

    // The record of the picture holds the upright size.
    TRun thumbs = Tool({"thumbs", "."});
    ASSERT_EQ(thumbs.code, 0) << thumbs.err;
    TRun meta = Tool({"meta", "turned.jpg"});
    ASSERT_EQ(meta.code, 0) << meta.err;
    // The newlines around it make width=32 match a whole line, not "width=320".
    EXPECT_NE(meta.out.find("\nwidth=32\nheight=64\n"), std::string::npos) << meta.out;
}

TEST_F(ToolImage, PicturesInsideAStealthDrive)
{
    Make("beach.png", Encode(AsPalette(Quadrants(40, 30)), "PNG"));
    ASSERT_EQ(Tool({"spf", "create", "--password-stdin", "Private.spf"}, "pw\n").code, 0);
    ASSERT_EQ(Tool({"cp", "--password-stdin", "beach.png", "Private.spf?/"}, "pw\n").code, 0);

    TRun info = Tool({"image", "info", "--password-stdin", "Private.spf?/beach.png"}, "pw\n");
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.out, "width=40 height=30 bits=4 pages=1\n");

    // Converts from the disk into the drive, then back out to BMP.
    TRun in = Tool({"image", "convert", "--password-stdin", "beach.png", "Private.spf?/beach.gif"}, "pw\n");
    EXPECT_EQ(in.code, 0) << in.err;
    TRun out = Tool({"image", "convert", "--password-stdin", "Private.spf?/beach.gif", "back.bmp"}, "pw\n");
    EXPECT_EQ(out.code, 0) << out.err;
    // Checks the pixels came through, not only the size.
    TImgPtr back(OpenAndLoad(TTestHome::ReadFile(root + "/back.bmp")));
    ASSERT_TRUE(back);
    EXPECT_TRUE(HasQuadrants(back.get()));
}

} // namespace
