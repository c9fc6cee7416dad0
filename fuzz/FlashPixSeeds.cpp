// Writes seed inputs for the FlashPix fuzz target into the folder given:
// small pictures with every tile kind (uncompressed, one colour, JPEG with
// shared or own tables, with and without colour conversion and subsampling,
// one scan or a scan per channel) in the colour spaces read, in version 3 and
// version 4 compound files.

#include "fuzz/FuzzTargets.h"
#include "tests/support/FlashPixFixtures.h"

namespace {

QByteArray Samples(quint32 side, quint32 channels, int seed)
{
    QByteArray out;
    for (quint32 y = 0; y < side; ++y) {
        for (quint32 x = 0; x < side; ++x) {
            for (quint32 c = 0; c < channels; ++c)
                out.append(char(x * 7 + y * 3 + c * 50 + quint32(seed)));
        }
    }
    return out;
}

TFpxTile Make(TFpxTile::TKind kind, const TFpxPicture &p, int seed, bool ycbcr = false, quint8 selector = 1)
{
    TFpxTile t;
    t.Kind = kind;
    t.Samples = Samples(p.TileSide, p.Channels, seed);
    t.Colour = 0x10203040u + quint32(seed);
    t.JpegYcbcr = ycbcr;
    t.JpegSubsampled = ycbcr;
    t.JpegScanPerChannel = seed % 2 != 0;
    t.TableSelector = selector;
    return t;
}

// Two resolutions; the larger one has every tile kind.
TFpxPicture Picture(quint32 channels, quint32 space, bool opacity, bool ycbcr)
{
    TFpxPicture p;
    p.Channels = channels;
    p.ColourSpace = space;
    p.Opacity = opacity;
    p.TileSide = 16;
    p.JpegQuality = 75;
    TFpxResolution small{12, 10, {Make(TFpxTile::Single, p, 1)}};
    TFpxResolution large{40, 30, {}};
    large.Tiles = {Make(TFpxTile::Raw, p, 2),       Make(TFpxTile::Single, p, 3),
                   Make(TFpxTile::Jpeg, p, 4, ycbcr, 1), Make(TFpxTile::Jpeg, p, 5, ycbcr, 0),
                   Make(TFpxTile::Invalid, p, 6),   Make(TFpxTile::Raw, p, 7)};
    p.Resolutions = {small, large};
    return p;
}

} // namespace

void FlashPix::WriteSeeds(const QString &folder)
{
    const QString dir = folder + u'/';
    SaveSeed(dir + "rgb.fpx", MakeFlashPix(Picture(3, 3, false, false)));
    SaveSeed(dir + "rgb-ycbcr.fpx", MakeFlashPix(Picture(3, 3, false, true)));
    SaveSeed(dir + "photoycc.fpx", MakeFlashPix(Picture(3, 2, false, false)));
    SaveSeed(dir + "mono.fpx", MakeFlashPix(Picture(1, 1, false, false)));
    SaveSeed(dir + "mono-opacity.fpx", MakeFlashPix(Picture(2, 1, true, false)));
    SaveSeed(dir + "rgb-opacity-v4.fpx", MakeFlashPix(Picture(4, 3, true, false), 4));
    SaveSeed(dir + "rgb-opacity-ycck.fpx", MakeFlashPix(Picture(4, 3, true, true)));
    TFpxPicture root = Picture(3, 3, false, true);
    root.Storage.clear();
    root.ColourProperty = false;
    SaveSeed(dir + "root.fpx", MakeFlashPix(root));
}
