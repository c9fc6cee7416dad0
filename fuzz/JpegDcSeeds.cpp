// Writes seed inputs for the JPEG DC fuzz target into the folder given: small
// files with every sampling the DC path reads, restart markers, optimized
// tables, RGB storage, and one progressive file for the libjpeg side.

#include "fuzz/FuzzTargets.h"
#include "tests/support/JpegFixtures.h"

#include <functional>

void JpegDc::WriteSeeds(const QString &folder)
{
    const QString dir = folder + u'/';
    using fixtures::TJpegOptions;
    auto make = [&](const char *name, int w, int h, const std::function<void(TJpegOptions &)> &change) {
        TJpegOptions o;
        o.width = w;
        o.height = h;
        change(o);
        SaveSeed(dir + QLatin1String(name), fixtures::MakeJpeg(o));
    };
    make("420.jpg", 40, 24, [](TJpegOptions &) {});
    make("422-restarts.jpg", 33, 17, [](TJpegOptions &o) { o.lumaV = 1; o.restartMcus = 2; });
    make("444-optimized.jpg", 24, 16, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.optimize = true; o.quality = 100; });
    make("grey-rows.jpg", 30, 20, [](TJpegOptions &o) { o.grey = true; o.restartRows = 1; });
    make("rgb.jpg", 16, 16, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.rgb = true; });
    make("440.jpg", 9, 31, [](TJpegOptions &o) { o.lumaH = 1; });
    make("progressive.jpg", 20, 12, [](TJpegOptions &o) { o.progressive = true; });
}
