// Writes seed inputs for the FlashPix fuzz target into the folder given:
// small pictures with every tile kind (uncompressed, one colour, JPEG with
// shared or own tables, with and without colour conversion and subsampling,
// one scan or a scan per channel) in the colour spaces read, in version 3 and
// version 4 compound files.

#include "tests/support/FlashPixFixtures.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

void Save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::exit(1);
}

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

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_flashpix_seeds FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + u'/';
    Save(dir + "rgb.fpx", MakeFlashPix(Picture(3, 3, false, false)));
    Save(dir + "rgb-ycbcr.fpx", MakeFlashPix(Picture(3, 3, false, true)));
    Save(dir + "photoycc.fpx", MakeFlashPix(Picture(3, 2, false, false)));
    Save(dir + "mono.fpx", MakeFlashPix(Picture(1, 1, false, false)));
    Save(dir + "mono-opacity.fpx", MakeFlashPix(Picture(2, 1, true, false)));
    Save(dir + "rgb-opacity-v4.fpx", MakeFlashPix(Picture(4, 3, true, false), 4));
    Save(dir + "rgb-opacity-ycck.fpx", MakeFlashPix(Picture(4, 3, true, true)));
    TFpxPicture root = Picture(3, 3, false, true);
    root.Storage.clear();
    root.ColourProperty = false;
    Save(dir + "root.fpx", MakeFlashPix(root));
    return 0;
}
