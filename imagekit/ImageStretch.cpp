/*
 * Computes the shown size of a picture for each stretch style: the area's width and height ratios
 * to the picture become scale factors, the smaller one fits the picture whole, and Scaled turns a
 * zoom into whole pixel sides.
 */
#include "imagekit/ImageStretch.h"

#include <algorithm>
#include <cmath>

namespace {

// Truncates side × z to pixels, clamped to 0..2147483647; the 1e-12 relative nudge lifts products
// that rounding left just under a whole number.
int Scaled(int side, double z)
{
    // The product as real numbers would give it: 301 × (200 / 301) is
    // 199.99999999999997 in doubles and must still truncate to 200.
    const double exact = side * z;
    const double v = std::trunc(exact + exact * 1e-12);
    // A zoom far beyond any screen must not overflow the size.
    return v >= 2147483647.0 ? 2147483647 : v <= 0 ? 0 : int(v);
}

} // namespace

bool CalcStretch(TImageStretch style, int imageW, int imageH, int areaW, int areaH, double &zoom, int &outW,
                 int &outH)
{
    if (imageW <= 0 || imageH <= 0) {
        outW = 0;
        outH = 0;
        return false;
    }
    const double sx = double(areaW) / imageW;
    const double sy = double(areaH) / imageH;
    // The smaller ratio keeps the whole picture inside: 400 × 300 in 200 × 200 gives sx 0.5, sy
    // 0.67, fit 0.5, so 200 × 150.
    const double fit = std::min(sx, sy);
    switch (style) {
    case isCustom:
        outW = Scaled(imageW, zoom);
        outH = Scaled(imageH, zoom);
        return true;
    case isNone:
        outW = imageW;
        outH = imageH;
        zoom = 1.0;
        return true;
    case isEnlarge:
        // Enlarges only when the area is at least as large both ways; otherwise the picture keeps
        // its size.
        if (sx >= 1 && sy >= 1) {
            outW = Scaled(imageW, fit);
            outH = Scaled(imageH, fit);
            zoom = fit;
            return false;
        }
        outW = imageW;
        outH = imageH;
        zoom = 1.0;
        return true;
    case isShrink:
        // An area exactly the picture's size lands here too: zoom 1, same size, but the result is
        // false.
        if (sx <= 1 || sy <= 1) {
            outW = Scaled(imageW, fit);
            outH = Scaled(imageH, fit);
            zoom = fit;
            return false;
        }
        outW = imageW;
        outH = imageH;
        zoom = 1.0;
        return true;
    case isFit:
        outW = Scaled(imageW, fit);
        outH = Scaled(imageH, fit);
        zoom = fit;
        return false;
    // isFill and any other value take the area's size exactly, leaving zoom untouched.
    default:
        outW = areaW;
        outH = areaH;
        return false;
    }
}

bool CalcStretch(TImageStretch style, int imageW, int imageH, int areaW, int areaH, int &outW, int &outH)
{
    double zoom = 1.0;
    return CalcStretch(style, imageW, imageH, areaW, areaH, zoom, outW, outH);
}
