/*
 * Checks that truecolour PNG files decoded by ImgOpenMem and ImgLoad match GraphicsMagick's decode
 * of the same bytes, and that a palette file is decoded by GraphicsMagick. Fill functions give
 * deterministic rows to WritePngRows. Each case first gets a reference from MagickDecodePage, then
 * compares ImgDecodeCounts before and after ImgLoad to tell which path ran. Header fields and then
 * pixel bytes are compared within a tolerance set for each case.
 */
#include "imagekit/ImageKit.h"
#include "imagekit/MagickBridge.h"
#include "tests/imagekit/RowWriters.h"

#include <gtest/gtest.h>

#include <cstring>

// Truecolour PNG files decode straight into the DIB through libpng, as
// GraphicsMagick decodes them but without its pixel cache; every other PNG
// is still GraphicsMagick's.
namespace {

using namespace fixtures;

// Each channel uses its own multipliers, so R, G and B differ at one pixel, and the mask keeps the
// value in 0..255; for example, (1, 0, 0) gives 31.
uchar Sample(int x, int y, int c)
{
    return uchar((x * (31 + c * 6) + y * (7 + c * 13) + c * 50) & 255);
}

// With grey set, every channel uses channel 0's formula, so R = G = B. With four samples, alpha
// ramps from 0 at x = 0 to 255 at the last column, and qMax keeps w = 1 from dividing by zero.
TRowFill Rows(int w, int samples, bool grey = false)
{
    return [w, samples, grey](int y, uchar *row) {
        for (int x = 0; x < w; ++x) {
            uchar *p = row + x * samples;
            for (int c = 0; c < 3; ++c)
                p[c] = Sample(x, y, grey ? 0 : c);
            if (samples == 4)
                p[3] = uchar(x * 255 / qMax(1, w - 1));
        }
    };
}

// Sixteen-bit rows are filled as native quint16 values. Sample * 257 spans the full range for
// 8-bit input, and the added term makes the low byte vary with x, y and c.
TRowFill Rows16(int w)
{
    return [w](int y, uchar *row) {
        auto *p = reinterpret_cast<quint16 *>(row);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                p[x * 3 + c] = quint16(Sample(x, y, c) * 257 + (x * 11 + y * 5 + c) % 257);
    };
}

// Indexes cycle 0..3 along diagonals, one for each entry of the four-colour palette the test sets.
TRowFill Indexes(int w)
{
    return [w](int y, uchar *row) {
        for (int x = 0; x < w; ++x)
            row[x] = uchar((x + y) & 3);
    };
}

} // namespace

TEST(PngRows, TrueColourFilesDecodeStraightIntoTheDibAsGraphicsMagickDoes)
{
    ASSERT_TRUE(ImgInit());
    TPngShape rgb, rgba, rgb16, interlaced, palette;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgb16.bitDepth = 16;
    interlaced.interlaced = true;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    // Exactly four entries, so every index Indexes writes has a colour.
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    struct TCase {
        const char *name;
        QByteArray file;
        int tolerance; // transparency and 16-bit samples round apart by one
        bool straight; // else GraphicsMagick decodes it
    } cases[] = {
        {"rgb", WritePngRows(37, 23, rgb, Rows(37, 3)), 0, true},
        {"rgb of grey pixels", WritePngRows(37, 23, rgb, Rows(37, 3, true)), 0, true},
        {"rgba", WritePngRows(37, 23, rgba, Rows(37, 4)), 1, true},
        {"16 bits", WritePngRows(37, 23, rgb16, Rows16(37)), 1, true},
        {"interlaced", WritePngRows(37, 23, interlaced, Rows(37, 3)), 0, true},
        {"palette", WritePngRows(37, 23, palette, Indexes(37)), 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.isEmpty());
        TPackedDib want;
        ASSERT_TRUE(MagickDecodePage(c.file, TImgFormat::Png, 0, want));

        // whole must rise by one for each load, while magick rises only when GraphicsMagick
        // decoded the file, so straight cases must leave it unchanged.
        const TImgDecodeCounts before = ImgDecodeCounts();
        const TImgPtr image = ImgOpenMem(c.file, QStringLiteral("png"));
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(ImgLoad(image.get()));
        EXPECT_EQ(ImgDecodeCounts().whole, before.whole + 1);
        EXPECT_EQ(ImgDecodeCounts().magick, before.magick + (c.straight ? 0 : 1));
        const TBitmapInfoHeader *got = ImgGetDIBPtr(image.get());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->biWidth, want.Width());
        EXPECT_EQ(got->biHeight, want.Height());
        EXPECT_EQ(int(got->biBitCount), want.BitCount());
        // Pixels are compared only when size and depth match, since otherwise the byte loop would
        // index past the smaller image.
        if (got->biBitCount == want.BitCount() && got->biWidth == want.Width() && got->biHeight == want.Height()) {
            // got's pixel bits are taken to lie at the same byte offset from its header as want's
            // bits lie from want's header.
            const auto *bits = reinterpret_cast<const uchar *>(got) + (want.Bits() - reinterpret_cast<const uchar *>(
                                                                                          want.Header()));
            int worst = 0;
            // Stride * Height bytes are compared, so row padding counts as well as pixels.
            for (qsizetype i = 0; i < want.Stride() * want.Height(); ++i)
                worst = qMax(worst, qAbs(int(bits[i]) - int(want.Bits()[i])));
            EXPECT_LE(worst, c.tolerance);
        }
    }
}
