/*
 * Works out the size a grid pane shows a picture at, and shrinks a loaded picture to that size, so
 * grid layouts keep only small copies.
 */
#include "viewing/SlideShowSizes.h"

#include "pictures/QvImage.h"
#include "viewing/SlideShowRules.h"

TImageWant SlideShowWant(int layout, const QSize &canvas, TImageStretch style)
{
    if (PaneLayoutOf(layout).panes <= 1)
        return {};
    // Every pane of a grid has the size of the first.
    const QSize pane = PaneGeometry(layout, 0, canvas).size();
    if (pane.isEmpty())
        return {};
    return TImageWant{pane.width(), pane.height(), style, 1.0};
}

std::unique_ptr<TQvImage> FitToWant(std::unique_ptr<TQvImage> image, const TImageWant &want)
{
    if (!image || want.Whole())
        return image;
    const QSize size = WantedPictureSize(want, image->SourceWidth(), image->SourceHeight());
    // A picture no larger than the wanted size in both directions is kept as it is, with no copy
    // made.
    if (size.width() >= image->Width() && size.height() >= image->Height())
        return image;
    return std::make_unique<TQvImage>(*image, kImgCopySmooth, size, QRect(0, 0, image->Width(), image->Height()));
}
