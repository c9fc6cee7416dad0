#include "pictures/ImageWant.h"

#include <algorithm>

QSize WantedPictureSize(const TImageWant &want, int width, int height)
{
    if (want.Whole() || width <= 0 || height <= 0)
        return QSize(width, height);
    double zoom = want.zoom;
    int w = 0, h = 0;
    CalcStretch(want.style, width, height, want.areaWidth, want.areaHeight, zoom, w, h);
    // Shown larger than its own size, a picture needs all of its pixels and
    // no more: enlarging is the view's work.
    return QSize(std::clamp(w, 1, width), std::clamp(h, 1, height));
}
