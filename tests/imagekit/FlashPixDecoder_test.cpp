#include "imagekit/FlashPixDecoder.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/FlashPixFixtures.h"
#include "tests/support/GemImgFixtures.h"

#include <QPoint>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

using TSample = std::function<std::vector<quint8>(int x, int y)>; // channel values at a picture pixel

// The samples of tile (tx, ty), taken from a whole-picture function.
QByteArray TileSamples(const TFpxPicture &p, int tx, int ty, const TSample &f)
{
    QByteArray out;
    for (quint32 y = 0; y < p.TileSide; ++y) {
        for (quint32 x = 0; x < p.TileSide; ++x) {
            for (quint8 v : f(int(tx * p.TileSide + x), int(ty * p.TileSide + y)))
                out.append(char(v));
        }
    }
    return out;
}

// A resolution whose tiles all have the kind given, sampled from f.
TFpxResolution Resolution(const TFpxPicture &p, quint32 w, quint32 h, TFpxTile model, const TSample &f)
{
    TFpxResolution r{w, h, {}};
    for (quint32 ty = 0; ty * p.TileSide < h; ++ty) {
        for (quint32 tx = 0; tx * p.TileSide < w; ++tx) {
            TFpxTile t = model;
            t.Samples = TileSamples(p, int(tx), int(ty), f);
            r.Tiles.push_back(t);
        }
    }
    return r;
}

TFpxTile Tile(TFpxTile::TKind kind, bool ycbcr = false, quint8 selector = 1)
{
    TFpxTile t;
    t.Kind = kind;
    t.JpegYcbcr = ycbcr;
    t.JpegSubsampled = ycbcr;
    t.TableSelector = selector;
    return t;
}

quint8 Clip(double v)
{
    return quint8(std::lround(std::clamp(v, 0.0, 255.0)));
}

QRgb FromPhotoYcc(int y, int c1, int c2)
{
    const double l = 1.3584 * y, a = 2.2179 * (c1 - 156), b = 1.8215 * (c2 - 137);
    return qRgb(Clip(l + b), Clip(l - 0.194 * a - 0.509 * b), Clip(l + a));
}

// A stored channel value laid on white with its opacity.
int OnWhite(double v, int opacity, bool premultiplied)
{
    return Clip(premultiplied ? v + 255 - opacity : (v * opacity + 255.0 * (255 - opacity)) / 255);
}

int Distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The picture of the task: two resolutions; the larger one (150 x 40, three
// tiles across) has an uncompressed, a single-colour and a JPEG tile.
TFpxPicture ThreeTilePicture(bool largeFirst)
{
    TFpxPicture p;
    TFpxResolution small{40, 20, {Tile(TFpxTile::Single)}};
    small.Tiles[0].Colour = 0x00FF00; // green: shows which resolution was read
    TFpxResolution large{150, 40, {}};
    TFpxTile raw = Tile(TFpxTile::Raw);
    raw.Samples = TileSamples(p, 0, 0, [](int x, int y) {
        return std::vector<quint8>{quint8(x * 3), quint8(y * 5), 77};
    });
    TFpxTile single = Tile(TFpxTile::Single);
    single.Colour = 10 | 200 << 8 | 30 << 16;
    TFpxTile jpeg = Tile(TFpxTile::Jpeg, true, 1);
    jpeg.Samples = FpxFlatSamples(p.TileSide, {200, 100, 50});
    large.Tiles = {raw, single, jpeg};
    p.Resolutions = largeFirst ? std::vector<TFpxResolution>{large, small} : std::vector<TFpxResolution>{small, large};
    return p;
}

class FlashPixResolutionOrder : public ::testing::TestWithParam<bool> {};

TEST_P(FlashPixResolutionOrder, DecodesTheLargestResolutionWithAllThreeTileKinds)
{
    const QByteArray file = MakeFlashPix(ThreeTilePicture(GetParam()));
    ASSERT_TRUE(LooksLikeFlashPix(file));
    QImage image;
    QString error;
    ASSERT_TRUE(DecodeFlashPix(file, image, error)) << error.toStdString();
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    ASSERT_EQ(image.size(), QSize(150, 40));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(x * 3, y * 5, 77)) << x << "," << y;
        for (int x = 64; x < 128; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(10, 200, 30)) << x << "," << y;
        for (int x = 128; x < 150; ++x)
            ASSERT_LE(Distance(image.pixel(x, y), qRgb(200, 100, 50)), 3) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(LargeFirstOrLast, FlashPixResolutionOrder, ::testing::Bool());

// One picture per variant: 70 x 70 (two by two tiles, the outer ones cut),
// compared with the expected colour of every pixel.
struct TVariant {
    const char *Name;
    std::function<TFpxPicture()> Make;
    std::function<QRgb(int x, int y)> Expected;
    int Tolerance;
    bool Grey;
    int CfbVersion = 3;
};

TFpxPicture Variant(quint32 channels, quint32 space, bool opacity, TFpxTile model, const TSample &f)
{
    TFpxPicture p;
    p.Channels = channels;
    p.ColourSpace = space;
    p.Opacity = opacity;
    p.Resolutions = {Resolution(p, 70, 70, model, f)};
    return p;
}

std::vector<quint8> Rgb(int x, int y)
{
    return {quint8(40 + x), quint8(20 + 2 * y), quint8(200 - x - y)};
}

QRgb RgbExpected(int x, int y)
{
    const auto v = Rgb(x, y);
    return qRgb(v[0], v[1], v[2]);
}

std::vector<quint8> Ycc(int x, int y)
{
    return {quint8(60 + x), quint8(140 + y / 4), quint8(120 + x / 4)};
}

QRgb YccExpected(int x, int y)
{
    const auto v = Ycc(x, y);
    return FromPhotoYcc(v[0], v[1], v[2]);
}

QRgb GreyExpected(int x, int y)
{
    return qRgb(x + 2 * y, x + 2 * y, x + 2 * y);
}

const TVariant kVariants[] = {
    {"rgb_uncompressed", [] { return Variant(3, 3, false, Tile(TFpxTile::Raw), Rgb); }, RgbExpected, 0, false},
    {"rgb_uncompressed_version4_file",
     [] { return Variant(3, 3, false, Tile(TFpxTile::Raw), Rgb); }, RgbExpected, 0, false, 4},
    {"rgb_with_opacity",
     [] {
         return Variant(4, 3, true, Tile(TFpxTile::Raw), [](int x, int y) {
             auto v = Rgb(x, y);
             v.push_back(quint8(x * 3));
             return v;
         });
     },
     [](int x, int y) {
         const auto v = Rgb(x, y);
         return qRgb(OnWhite(v[0], x * 3, true), OnWhite(v[1], x * 3, true), OnWhite(v[2], x * 3, true));
     },
     0, false},
    {"photoycc_uncompressed", [] { return Variant(3, 2, false, Tile(TFpxTile::Raw), Ycc); }, YccExpected, 1, false},
    {"monochrome_uncompressed",
     [] {
         return Variant(1, 1, false, Tile(TFpxTile::Raw), [](int x, int y) {
             return std::vector<quint8>{quint8(x + 2 * y)};
         });
     },
     GreyExpected, 0, true},
    {"monochrome_with_opacity",
     [] {
         return Variant(2, 1, true, Tile(TFpxTile::Raw), [](int x, int y) {
             return std::vector<quint8>{quint8(x + 2 * y), 9};
         });
     },
     [](int x, int y) {
         const int v = OnWhite(x + 2 * y, 9, true);
         return qRgb(v, v, v);
     },
     0, true},
    {"no_colour_property_three_channels_are_rgb",
     [] {
         TFpxPicture p = Variant(3, 2, false, Tile(TFpxTile::Raw), Rgb);
         p.ColourProperty = false;
         return p;
     },
     RgbExpected, 0, false},
    {"no_colour_property_four_channels_have_premultiplied_opacity",
     [] {
         TFpxPicture p = Variant(4, 3, true, Tile(TFpxTile::Raw), [](int x, int y) {
             auto v = Rgb(x, y);
             v.push_back(quint8(255 - x));
             return v;
         });
         p.ColourProperty = false;
         return p;
     },
     [](int x, int y) {
         const auto v = Rgb(x, y);
         return qRgb(OnWhite(v[0], 255 - x, true), OnWhite(v[1], 255 - x, true), OnWhite(v[2], 255 - x, true));
     },
     0, false},
    {"picture_in_the_root_storage",
     [] {
         TFpxPicture p = Variant(3, 3, false, Tile(TFpxTile::Raw), Rgb);
         p.Storage.clear();
         return p;
     },
     RgbExpected, 0, false},
    {"jpeg_rgb_tables_in_the_tiles",
     [] { return Variant(3, 3, false, Tile(TFpxTile::Jpeg, false, 0), Rgb); }, RgbExpected, 6, false},
    {"jpeg_ycbcr_shared_tables",
     [] { return Variant(3, 3, false, Tile(TFpxTile::Jpeg, true, 1), Rgb); }, RgbExpected, 6, false},
    {"jpeg_shared_tables_of_index_five",
     [] { return Variant(3, 3, false, Tile(TFpxTile::Jpeg, true, 5), Rgb); }, RgbExpected, 6, false},
    {"jpeg_photoycc", [] { return Variant(3, 2, false, Tile(TFpxTile::Jpeg, false, 1), Ycc); }, YccExpected, 8, false},
    {"jpeg_monochrome",
     [] {
         return Variant(1, 1, false, Tile(TFpxTile::Jpeg, false, 1), [](int x, int y) {
             return std::vector<quint8>{quint8(x + 2 * y)};
         });
     },
     GreyExpected, 4, true},
    {"jpeg_rgb_with_opacity",
     [] {
         return Variant(4, 3, true, Tile(TFpxTile::Jpeg, false, 1), [](int x, int y) {
             auto v = Rgb(x, y);
             v.push_back(255);
             return v;
         });
     },
     RgbExpected, 6, false},
};

void PrintTo(const TVariant &v, std::ostream *os)
{
    *os << v.Name;
}

class FlashPixVariants : public ::testing::TestWithParam<TVariant> {};

TEST_P(FlashPixVariants, DecodeToTheExpectedColours)
{
    const TVariant &v = GetParam();
    const QByteArray file = MakeFlashPix(v.Make(), v.CfbVersion);
    QImage image;
    QString error;
    ASSERT_TRUE(DecodeFlashPix(file, image, error)) << error.toStdString();
    ASSERT_EQ(image.size(), QSize(70, 70));
    EXPECT_EQ(image.format(), v.Grey ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    int worst = 0;
    for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 70; ++x)
            worst = std::max(worst, Distance(image.pixel(x, y), v.Expected(x, y)));
    }
    EXPECT_LE(worst, v.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashPixVariants, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<TVariant> &info) { return std::string(info.param.Name); });

TEST(FlashPixDecoder, InvalidTilesStayWhite)
{
    TFpxPicture p = Variant(3, 3, false, Tile(TFpxTile::Raw), Rgb);
    p.Resolutions[0].Tiles[1] = Tile(TFpxTile::Invalid); // top right
    QImage image;
    QString error;
    ASSERT_TRUE(DecodeFlashPix(MakeFlashPix(p), image, error)) << error.toStdString();
    EXPECT_EQ(image.pixel(69, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(64, 63), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(63, 0), RgbExpected(63, 0));
    EXPECT_EQ(image.pixel(69, 69), RgbExpected(69, 69));
}

TEST(FlashPixDecoder, DamagedPropertySetFallsBackToTheChannelCount)
{
    TFpxPicture p = Variant(3, 2, false, Tile(TFpxTile::Raw), Rgb);
    TFpxParts parts = FlashPixParts(p);
    QByteArray &props = parts.Stream(p.Storage + QStringLiteral("/\u0005Image Contents"));
    props = props.left(60) + QByteArray(40, '\xEE');
    QImage image;
    QString error;
    ASSERT_TRUE(DecodeFlashPix(PackCompound(parts), image, error)) << error.toStdString();
    EXPECT_EQ(image.pixel(10, 20), RgbExpected(10, 20));
}

// Damage applied to the parts of the three-tile picture (large resolution
// stored second, as "Resolution 0001").
struct TFpxDamage {
    const char *Name;
    std::function<void(TFpxParts &)> Apply;
};

QByteArray &Header(TFpxParts &parts)
{
    return parts.Stream(FpxSubimagePath(ThreeTilePicture(false), 1, "Header"));
}

QByteArray &Data(TFpxParts &parts)
{
    return parts.Stream(FpxSubimagePath(ThreeTilePicture(false), 1, "Data"));
}

void Put32(QByteArray &b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// Header fields and tile table entries follow the 28-byte stream prefix.
constexpr qsizetype kPrefix = 28;

// Fields of the tile table entry of tile t in the header stream.
constexpr qsizetype TileField(int tile, int field)
{
    return kPrefix + 36 + 16 * tile + 4 * field;
}

const TFpxDamage kFpxDamages[] = {
    {"header_cut_short", [](TFpxParts &p) { Header(p).truncate(kPrefix + 30); }},
    {"header_without_its_stream_prefix", [](TFpxParts &p) { Header(p).remove(0, kPrefix); }},
    {"header_prefix_of_the_other_byte_order", [](TFpxParts &p) { Header(p).replace(0, 2, "\xFF\xFE"); }},
    {"header_width_zero", [](TFpxParts &p) { Put32(Header(p), kPrefix + 4, 0); }},
    {"too_few_tiles", [](TFpxParts &p) { Put32(Header(p), kPrefix + 12, 2); }},
    {"tile_width_zero", [](TFpxParts &p) { Put32(Header(p), kPrefix + 16, 0); }},
    {"tile_side_too_large", [](TFpxParts &p) { Put32(Header(p), kPrefix + 20, 5000); }},
    {"no_channels", [](TFpxParts &p) { Put32(Header(p), kPrefix + 24, 0); }},
    {"five_channels", [](TFpxParts &p) { Put32(Header(p), kPrefix + 24, 5); }},
    {"tile_table_past_the_header", [](TFpxParts &p) { Put32(Header(p), kPrefix + 28, 1000); }},
    {"tile_entries_too_short", [](TFpxParts &p) { Put32(Header(p), kPrefix + 32, 8); }},
    {"picture_too_large",
     [](TFpxParts &p) {
         QByteArray &h = Header(p);
         Put32(h, kPrefix + 4, 100000);
         Put32(h, kPrefix + 8, 100000);
         Put32(h, kPrefix + 16, 1024);
         Put32(h, kPrefix + 20, 1024);
         Put32(h, kPrefix + 12, 100 * 100);
         h.append(QByteArray(16 * 100 * 100, '\0'));
     }},
    {"tall_strip_of_large_one_colour_tiles", // little to read, far too much to fill
     [](TFpxParts &p) {
         QByteArray &h = Header(p);
         const quint32 tiles = 60000000 / 1024 + 1;
         h.truncate(kPrefix + 36);
         Put32(h, kPrefix + 4, 1);
         Put32(h, kPrefix + 8, 60000000);
         Put32(h, kPrefix + 12, tiles);
         Put32(h, kPrefix + 16, 1024);
         Put32(h, kPrefix + 20, 1024);
         for (quint32 t = 0; t < tiles; ++t) {
             h.append(QByteArray(8, '\0'));
             h.append(QByteArray("\x01\0\0\0\xFF\xFF\xFF\0", 8));
         }
     }},
    {"uncompressed_tile_outside_the_data", [](TFpxParts &p) { Put32(Header(p), TileField(0, 0), 0x7FFFFFF0); }},
    {"uncompressed_tile_size_short", [](TFpxParts &p) { Put32(Header(p), TileField(0, 1), 100); }},
    {"jpeg_tile_outside_the_data", [](TFpxParts &p) { Put32(Header(p), TileField(2, 1), 0x7FFFFFF0); }},
    {"jpeg_tile_garbage",
     [](TFpxParts &p) {
         const quint32 at = kPrefix + qFromLittleEndian<quint32>(Header(p).constData() + TileField(2, 0));
         Data(p).replace(at, 200, QByteArray(200, 'x'));
     }},
    {"jpeg_tile_cut_to_nothing", [](TFpxParts &p) { Put32(Header(p), TileField(2, 1), 0); }},
    {"jpeg_tables_missing", [](TFpxParts &p) { Put32(Header(p), TileField(2, 3), 0x07011100); }},
    {"unknown_compression", [](TFpxParts &p) { Put32(Header(p), TileField(1, 2), 9); }},
    {"data_stream_missing",
     [](TFpxParts &p) {
         for (auto &s : p.Streams) {
             if (s.first.endsWith("Resolution 0001/Subimage 0000 Data"))
                 s.first.chop(1);
         }
     }},
    {"no_resolution_storages",
     [](TFpxParts &p) {
         p = TFpxParts{};
         p.Streams.emplace_back("WordDocument", QByteArray(600, 'w'));
     }},
};

void PrintTo(const TFpxDamage &d, std::ostream *os)
{
    *os << d.Name;
}

class FlashPixDamage : public ::testing::TestWithParam<TFpxDamage> {};

TEST_P(FlashPixDamage, IsRefusedWithAnError)
{
    TFpxParts parts = FlashPixParts(ThreeTilePicture(false));
    GetParam().Apply(parts);
    QImage image(2, 2, QImage::Format_RGB888);
    QString error;
    EXPECT_FALSE(DecodeFlashPix(PackCompound(parts), image, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(image.isNull());
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashPixDamage, ::testing::ValuesIn(kFpxDamages),
                         [](const ::testing::TestParamInfo<TFpxDamage> &info) { return std::string(info.param.Name); });

// Pictures as other FlashPix writers store them: two resolutions, the
// larger 70 x 46 in 64 x 64 tiles (the right and bottom ones cut), in every
// colour model and tile compression of still pictures.
struct TColourModel {
    const char *Name;
    quint32 Channels;
    quint32 Space; // 1 monochrome, 2 PhotoYCC, 3 NIF RGB
    bool Opacity;
    bool Premultiplied;
};

const TColourModel kModels[] = {
    {"mono", 1, 1, false, false},
    {"mono_opacity", 2, 1, true, true},
    {"mono_straight_opacity", 2, 1, true, false},
    {"rgb", 3, 3, false, false},
    {"photoycc", 3, 2, false, false},
    {"rgb_opacity", 4, 3, true, true},
    {"rgb_straight_opacity", 4, 3, true, false},
    {"photoycc_opacity", 4, 2, true, true},
};

struct TCompression {
    const char *Name;
    TFpxTile Model;
    bool ColourOnly; // turns NIF RGB into YCbCr, so needs the three RGB channels
};

TFpxTile JpegTile(bool ycbcr, bool subsampled, bool scanPerChannel, quint8 selector)
{
    TFpxTile t;
    t.Kind = TFpxTile::Jpeg;
    t.JpegYcbcr = ycbcr;
    t.JpegSubsampled = subsampled;
    t.JpegScanPerChannel = scanPerChannel;
    t.TableSelector = selector;
    return t;
}

const TCompression kCompressions[] = {
    {"uncompressed", Tile(TFpxTile::Raw), false},
    {"single_colour", Tile(TFpxTile::Single), false},
    {"jpeg_shared_tables", JpegTile(false, false, false, 1), false},
    {"jpeg_scan_per_channel_own_tables", JpegTile(false, false, true, 0), false},
    {"jpeg_subsampled_tables_three", JpegTile(false, true, false, 3), false},
    {"jpeg_ycbcr_subsampled", JpegTile(true, true, false, 1), true},
    {"jpeg_ycbcr_scan_per_channel_own_tables", JpegTile(true, false, true, 0), true},
};

struct TCombination {
    TColourModel Model;
    TCompression Compression;
    std::string Name;
};

std::vector<TCombination> Combinations()
{
    std::vector<TCombination> all;
    for (const TColourModel &m : kModels) {
        for (const TCompression &c : kCompressions) {
            const bool subsampled = c.Model.Kind == TFpxTile::Jpeg && c.Model.JpegSubsampled;
            if ((c.ColourOnly && (m.Channels < 3 || m.Space != 3)) || (subsampled && m.Channels < 3))
                continue;
            all.push_back({m, c, std::string(m.Name) + "_" + c.Name});
        }
    }
    return all;
}

// The stored channel values at a pixel: smooth, so JPEG keeps them close.
std::vector<quint8> Stored(const TColourModel &m, int x, int y)
{
    std::vector<quint8> v;
    if (m.Space == 1)
        v = {quint8(20 + x + 2 * y)};
    else if (m.Space == 2)
        v = {quint8(60 + x), quint8(140 + y / 4), quint8(120 + x / 4)};
    else
        v = {quint8(40 + x), quint8(20 + 2 * y), quint8(200 - x - y)};
    if (m.Opacity) {
        const int opacity = 255 - x - y; // 141 ... 255
        if (m.Premultiplied) {
            for (quint8 &c : v)
                c = quint8(std::lround(c * opacity / 255.0));
        }
        v.push_back(quint8(opacity));
    }
    return v;
}

// The picture expected from stored values, laid on white.
QRgb Expected(const TColourModel &m, const std::vector<quint8> &v)
{
    const int opacity = m.Opacity ? v.back() : 255;
    const bool premultiplied = m.Opacity && m.Premultiplied;
    if (m.Space == 1) {
        const int g = OnWhite(v[0], opacity, premultiplied);
        return qRgb(g, g, g);
    }
    if (m.Space == 3) {
        return qRgb(OnWhite(v[0], opacity, premultiplied), OnWhite(v[1], opacity, premultiplied),
                    OnWhite(v[2], opacity, premultiplied));
    }
    const double k = premultiplied ? 255.0 / opacity : 1.0;
    const QRgb c = FromPhotoYcc(Clip(v[0] * k), Clip(v[1] * k), Clip(v[2] * k));
    return qRgb(OnWhite(qRed(c), opacity, false), OnWhite(qGreen(c), opacity, false),
                OnWhite(qBlue(c), opacity, false));
}

// A single-colour tile holds the values at its top left corner.
QPoint ValueSource(const TCombination &c, int x, int y)
{
    return c.Compression.Model.Kind == TFpxTile::Single ? QPoint(x / 64 * 64, y / 64 * 64) : QPoint(x, y);
}

TFpxPicture Picture(const TCombination &c)
{
    TFpxPicture p;
    p.Channels = c.Model.Channels;
    p.ColourSpace = c.Model.Space;
    p.Opacity = c.Model.Opacity;
    p.Premultiplied = c.Model.Premultiplied;
    const auto f = [&](int x, int y) {
        const QPoint at = ValueSource(c, x, y);
        return Stored(c.Model, std::min(at.x(), 69), std::min(at.y(), 45));
    };
    TFpxTile model = c.Compression.Model;
    TFpxResolution small{35, 23, {}}, large{70, 46, {}};
    for (TFpxResolution *r : {&small, &large}) {
        *r = Resolution(p, r->Width, r->Height, model, f);
        if (model.Kind == TFpxTile::Single) {
            const size_t across = (r->Width + 63) / 64;
            for (size_t i = 0; i < r->Tiles.size(); ++i) {
                const auto v = f(int(i % across) * 64, int(i / across) * 64);
                r->Tiles[i].Colour = 0;
                for (size_t b = 0; b < v.size(); ++b)
                    r->Tiles[i].Colour |= quint32(v[b]) << (8 * b);
            }
        }
    }
    // As other writers number them: the smallest resolution first.
    p.Resolutions = {small, large};
    return p;
}

int Tolerance(const TCombination &c)
{
    if (c.Compression.Model.Kind != TFpxTile::Jpeg)
        return c.Model.Space == 2 ? 2 : 0; // PhotoYCC: rounding of the conversion
    return c.Model.Opacity ? 8 : 5;         // opacity adds its own JPEG error
}

void PrintTo(const TCombination &c, std::ostream *os)
{
    *os << c.Name;
}

class FlashPixCombinations : public ::testing::TestWithParam<TCombination> {};

TEST_P(FlashPixCombinations, DecodeTheLargestResolutionToTheExpectedPicture)
{
    const TCombination &c = GetParam();
    QImage image;
    QString error;
    ASSERT_TRUE(DecodeFlashPix(MakeFlashPix(Picture(c)), image, error)) << error.toStdString();
    ASSERT_EQ(image.size(), QSize(70, 46));
    EXPECT_EQ(image.format(), c.Model.Space == 1 ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    int worst = 0;
    for (int y = 0; y < 46; ++y) {
        for (int x = 0; x < 70; ++x) {
            const QPoint at = ValueSource(c, x, y);
            const int d = Distance(image.pixel(x, y), Expected(c.Model, Stored(c.Model, at.x(), at.y())));
            worst = std::max(worst, d);
        }
    }
    EXPECT_LE(worst, Tolerance(c));
}

// Damage to the larger resolution ("Resolution 0001") of each combination.
TEST_P(FlashPixCombinations, DamagedVariantsAreRefused)
{
    const TCombination &c = GetParam();
    const TFpxPicture picture = Picture(c);
    const QString headerPath = FpxSubimagePath(picture, 1, "Header");
    const QString dataPath = FpxSubimagePath(picture, 1, "Data");
    const auto lastTileSize = [](const QByteArray &h) {
        return qFromLittleEndian<quint32>(h.constData() + TileField(1, 1));
    };
    using TDamage = std::function<void(QByteArray & header, QByteArray & data)>;
    const std::vector<std::pair<const char *, TDamage>> damages = {
        {"tile table cut short", [](QByteArray &h, QByteArray &) { h.chop(1); }},
        {"one tile counted for two", [](QByteArray &h, QByteArray &) { Put32(h, kPrefix + 12, 1); }},
        {"no tile table entries", [](QByteArray &h, QByteArray &) { Put32(h, kPrefix + 32, 0); }},
        {"another channel count than the colour property's",
         [&](QByteArray &h, QByteArray &) { Put32(h, kPrefix + 24, c.Model.Channels == 3 ? 4 : 3); }},
        {"last tile cut to half its size",
         [&](QByteArray &h, QByteArray &) { Put32(h, TileField(1, 1), lastTileSize(h) / 2); }},
        {"data stream ending inside the last tile",
         [&](QByteArray &h, QByteArray &d) { d.chop(lastTileSize(h) / 2); }},
        {"last tile placed past the data", [](QByteArray &h, QByteArray &) { Put32(h, TileField(1, 0), 0xFFFFFF00u); }},
    };
    for (const auto &[name, apply] : damages) {
        const std::string what = name;
        const bool tileData = what.starts_with("last tile") || what.starts_with("data stream");
        if (c.Compression.Model.Kind == TFpxTile::Single && tileData)
            continue; // a single-colour tile has no data to cut or misplace
        SCOPED_TRACE(what);
        TFpxParts parts = FlashPixParts(picture);
        apply(parts.Stream(headerPath), parts.Stream(dataPath));
        QImage image(2, 2, QImage::Format_RGB888);
        QString error;
        EXPECT_FALSE(DecodeFlashPix(PackCompound(parts), image, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(image.isNull());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashPixCombinations, ::testing::ValuesIn(Combinations()),
                         [](const ::testing::TestParamInfo<TCombination> &info) { return info.param.Name; });

TEST(FlashPixDecoder, RefusesFilesThatAreNotFlashPix)
{
    TCfbWriter writer;
    writer.AddStream("WordDocument", QByteArray(700, 'w'));
    const QByteArray document = writer.Build();
    const QByteArray gem = GemImgHeader(1, 1, 8, 1) + QByteArray(1, '\x81');
    for (const QByteArray &data : {document, gem, QByteArray(), QByteArray(600, '\0')}) {
        EXPECT_FALSE(LooksLikeFlashPix(data));
        QImage image;
        QString error;
        EXPECT_FALSE(DecodeFlashPix(data, image, error));
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
