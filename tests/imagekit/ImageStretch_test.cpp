/*
 * Table-driven checks of CalcStretch. Each case gives a stretch style, the picture and area sizes
 * and a starting zoom, then expects the output sides, the zoom left in the in/out argument and the
 * return value. A second test calls the overload that takes no zoom.
 */
#include "imagekit/ImageStretch.h"

#include <gtest/gtest.h>

namespace {

// One table row: zoomIn is passed by reference and zoomOut is what it must hold afterwards, outW
// and outH are the expected sides, and result is the expected return value.
struct TStretchCase {
    const char *name;
    TImageStretch style;
    int imageW, imageH, areaW, areaH;
    double zoomIn;
    int outW, outH;
    double zoomOut;
    bool result;
};

TEST(CalcStretch, EveryStyle)
{
    const TStretchCase cases[] = {
        // A 200 × 100 picture in a 400 × 400 area.
        {"enlarge grows a smaller picture", isEnlarge, 200, 100, 400, 400, 1.0, 400, 200, 2.0, false},
        {"shrink leaves a smaller picture", isShrink, 200, 100, 400, 400, 3.0, 200, 100, 1.0, true},
        {"fit grows a smaller picture", isFit, 200, 100, 400, 400, 1.0, 400, 200, 2.0, false},
        {"none keeps the size", isNone, 200, 100, 400, 400, 3.0, 200, 100, 1.0, true},
        {"fill takes the area", isFill, 200, 100, 400, 400, 3.0, 400, 400, 3.0, false},
        {"custom zooms", isCustom, 200, 100, 400, 400, 1.5, 300, 150, 1.5, true},
        // Larger than the area.
        {"enlarge leaves a larger picture", isEnlarge, 1000, 500, 400, 400, 7.0, 1000, 500, 1.0, true},
        {"enlarge needs room both ways", isEnlarge, 300, 500, 400, 400, 7.0, 300, 500, 1.0, true},
        {"shrink shrinks when one side is larger", isShrink, 300, 500, 400, 400, 1.0, 240, 400, 0.8, false},
        {"fit shrinks", isFit, 1000, 500, 400, 400, 1.0, 400, 200, 0.4, false},
        {"equal size counts as enlarging", isEnlarge, 400, 200, 400, 400, 1.0, 400, 200, 1.0, false},
        // Sides are truncated, not rounded; the side that fits the area
        // exactly stays exact although 100 × (113 / 100) is 112.99999999999999
        // in doubles.
        {"truncated toward zero", isFit, 100, 7, 113, 200, 1.0, 113, 7, 1.13, false},
        {"custom truncates", isCustom, 3, 3, 10, 10, 0.9, 2, 2, 0.9, true},
        {"empty area", isFit, 200, 100, 0, 0, 1.0, 0, 0, 0.0, false},
        {"no picture", isFit, 0, 100, 400, 400, 1.0, 0, 0, 1.0, false},
    };
    for (const TStretchCase &c : cases) {
        SCOPED_TRACE(c.name);
        double zoom = c.zoomIn;
        // Both sides start at -1, so every case proves CalcStretch writes w and h, even when it
        // returns false or keeps the size.
        int w = -1, h = -1;
        EXPECT_EQ(CalcStretch(c.style, c.imageW, c.imageH, c.areaW, c.areaH, zoom, w, h), c.result);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
        // EXPECT_DOUBLE_EQ allows a few ULPs, so a zoom of 113 / 100 computed in doubles matches
        // the literal 1.13.
        EXPECT_DOUBLE_EQ(zoom, c.zoomOut);
    }
}

TEST(CalcStretch, WithoutZoom)
{
    int w = 0, h = 0;
    // Fit scales 1000 × 500 by 100 / 1000 = 0.1, giving 100 × 50 and false, like the fit cases in
    // the table.
    EXPECT_FALSE(CalcStretch(isFit, 1000, 500, 100, 100, w, h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
}

} // namespace
