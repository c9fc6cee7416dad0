#pragma once

#include <QByteArray>

#include <vector>

// JPEG files written with libjpeg itself, with the choices a camera or an
// editor makes (sampling, restart markers, optimized or progressive coding),
// and libjpeg's own reading of them for comparison.
namespace fixtures {

struct TJpegOptions {
    int width = 64;
    int height = 48;
    bool grey = false;
    int lumaH = 2, lumaV = 2;   // chroma is 1x1; 1x1 here means 4:4:4
    int restartRows = 0;        // restart interval in MCU rows
    int restartMcus = 0;        // restart interval in MCUs
    bool optimize = false;      // tables made for the picture, longer codes
    bool progressive = false;
    bool arithmetic = false;
    bool rgb = false;           // stored as RGB, no colour transform
    bool separateScans = false; // one scan per component
    int quality = 90;
};

// A photograph-like picture (light, texture, grain) encoded as `options` say.
QByteArray MakeJpeg(const TJpegOptions &options, unsigned seed = 1);

// libjpeg's picture at 1/8 scale with plain chroma upsampling: rows top
// down, 3 bytes per pixel in B, G, R order (1 for grey), no padding.
struct TEighth {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
};
TEighth LibjpegEighth(const QByteArray &jpeg);

} // namespace fixtures
