// Writes seed inputs for the JPEG DC fuzz target into the folder given:
// small files with every sampling, restart markers, optimized tables and
// the colour layouts the DC path reads.

#include "tests/support/JpegFixtures.h"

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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_jpegdc_seeds FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + u'/';
    using fixtures::TJpegOptions;
    auto make = [&](const char *name, int w, int h, auto change) {
        TJpegOptions o;
        o.width = w;
        o.height = h;
        change(o);
        Save(dir + QLatin1String(name), fixtures::MakeJpeg(o));
    };
    make("420.jpg", 40, 24, [](TJpegOptions &) {});
    make("422-restarts.jpg", 33, 17, [](TJpegOptions &o) { o.lumaV = 1; o.restartMcus = 2; });
    make("444-optimized.jpg", 24, 16, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.optimize = true; o.quality = 100; });
    make("grey-rows.jpg", 30, 20, [](TJpegOptions &o) { o.grey = true; o.restartRows = 1; });
    make("rgb.jpg", 16, 16, [](TJpegOptions &o) { o.lumaH = o.lumaV = 1; o.rgb = true; });
    make("440.jpg", 9, 31, [](TJpegOptions &o) { o.lumaH = 1; });
    return 0;
}
