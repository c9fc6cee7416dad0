#pragma once

#include "pictures/ImageWant.h"

#include <QSize>

#include <memory>

class TQvImage;

// How large the show needs its pictures. In a grid a pane shows a picture
// small, so only what it shows is read and kept; the one-pane layout keeps
// the whole picture for panning and zoom.

// What a pane of `layout` in a canvas of `canvas` needs with `style`.
TImageWant SlideShowWant(int layout, const QSize &canvas, TImageStretch style);

// `image` as a pane showing it with `want` keeps it: a copy at the size
// shown when it holds more pixels than that, else itself.
std::unique_ptr<TQvImage> FitToWant(std::unique_ptr<TQvImage> image, const TImageWant &want);
