// Writes seed inputs for the GEM IMG fuzz target into the folder given:
// monochrome and colour pictures, with and without an XIMG palette, using
// every kind of run.

#include "fuzz/FuzzTargets.h"
#include "tests/support/GemImgFixtures.h"

#include <random>

namespace {

QByteArray Picture(int planes, int patternLength, int width, int height, bool ximg, int headerWords)
{
    std::mt19937 random(quint32(planes * 31 + width));
    const int top = (1 << planes) - 1;
    std::vector<quint8> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            quint8 v = quint8(random() % (top + 1));
            if (y % 4 == 1)
                v = pixels[size_t(y - 1) * width + x]; // vertical replication
            else if (y % 4 == 2)
                v = quint8((x / 8) % 2 ? top : 0); // solid and pattern runs
            pixels[size_t(y) * width + x] = v;
        }
    }
    std::vector<TGemRgb> palette;
    if (ximg) {
        for (int i = 0; i <= top; ++i)
            palette.push_back({quint16(i * 37 % 1001), quint16(i * 91 % 1001), quint16(1000 - i * 13 % 1001)});
    }
    return GemImgHeader(planes, patternLength, width, height, palette, headerWords) +
           GemImgEncode(pixels, width, height, planes, patternLength);
}

} // namespace

void GemImg::WriteSeeds(const QString &folder)
{
    const QString dir = folder + u'/';
    SaveSeed(dir + "mono.img", Picture(1, 2, 37, 12, false, 8));
    SaveSeed(dir + "mono9.img", Picture(1, 1, 64, 6, false, 9));
    SaveSeed(dir + "mono-ximg.img", Picture(1, 2, 20, 9, true, 8));
    SaveSeed(dir + "two-planes.img", Picture(2, 2, 24, 8, true, 8));
    SaveSeed(dir + "four-planes.img", Picture(4, 2, 33, 10, true, 8));
    SaveSeed(dir + "four-planes-plain.img", Picture(4, 1, 16, 8, false, 8));
    SaveSeed(dir + "eight-planes.img", Picture(8, 3, 19, 7, true, 8));
}
