#pragma once

#include "imagekit/ImageStretch.h"

#include <QSize>

// How large a picture is wanted: the area it will be shown in, the display
// style and zoom it is shown with. An empty area wants the whole picture
// (a view that pans and zooms it). A loader decodes no more than the size
// shown, and never less.
struct TImageWant {
    int areaWidth = 0;
    int areaHeight = 0;
    TImageStretch style = isFit;
    double zoom = 1.0;

    bool Whole() const { return areaWidth <= 0 || areaHeight <= 0; }
    bool operator==(const TImageWant &other) const = default;
};

// The size a picture of width × height is shown at with `want`: the whole
// picture when it wants the whole, else what CalcStretch gives (at most the
// picture's own size in either side, at least 1 × 1).
QSize WantedPictureSize(const TImageWant &want, int width, int height);
