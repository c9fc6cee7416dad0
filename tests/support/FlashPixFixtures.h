#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// FlashPix pictures made in code for tests and fuzz seeds: the compound file
// with the "\005Image Contents" property set and, per resolution, the
// subimage header and data streams with their tiles. Both streams open with
// the 28-byte property set header, as the format has them; offsets inside
// them count from its end.

struct TFpxTile {
    enum TKind { Raw, Single, Jpeg, Invalid };
    TKind Kind = Raw;
    QByteArray Samples;       // Raw, Jpeg: tile side x tile side x channels, pixel-interleaved
    quint32 Colour = 0;       // Single: channel c in byte c
    bool JpegYcbcr = false;   // Jpeg: the three colour channels turned into YCbCr inside the JPEG (with
                              // an opacity channel, of their inverse: the JPEG is YCCK)
    bool JpegSubsampled = false;     // Jpeg: channels 1 and 2 at half width and height
    bool JpegScanPerChannel = false; // Jpeg: one scan per channel in place of one interleaved scan
    quint8 TableSelector = 1; // Jpeg: shared tables in the property set; 0 keeps the tables in the tile
};

struct TFpxResolution {
    quint32 Width = 0;
    quint32 Height = 0;
    std::vector<TFpxTile> Tiles; // row by row
};

struct TFpxPicture {
    quint32 Channels = 3;
    quint32 ColourSpace = 3;      // 1 monochrome, 2 PhotoYCC, 3 NIF RGB
    bool Opacity = false;         // the last channel is opacity
    bool Premultiplied = true;    // with opacity: the colour channels are flagged premultiplied
    bool ColourProperty = true;   // write the "Subimage color" property
    QString Storage = QStringLiteral("Data Object Store 000001"); // empty: the root holds the picture
    quint32 TileSide = 64;
    int JpegQuality = 92;
    std::vector<TFpxResolution> Resolutions; // stored as "Resolution 0000", "Resolution 0001", ...
};

// The storages and streams of the file, by path, before they are packed:
// tests change a stream and pack again to make damaged files.
struct TFpxParts {
    std::vector<QString> Storages;
    std::vector<std::pair<QString, QByteArray>> Streams;
    QByteArray &Stream(const QString &path);
};

TFpxParts FlashPixParts(const TFpxPicture &picture);
QByteArray PackCompound(const TFpxParts &parts, int cfbVersion = 3);
QByteArray MakeFlashPix(const TFpxPicture &picture, int cfbVersion = 3);

// The 28 bytes that open a subimage header or data stream.
QByteArray FpxStreamPrefix();

// A tile's samples: every pixel the same channel values.
QByteArray FpxFlatSamples(quint32 side, const std::vector<quint8> &channels);

// The path of a resolution's stream ("Header" or "Data").
QString FpxSubimagePath(const TFpxPicture &picture, int resolution, const char *which);
