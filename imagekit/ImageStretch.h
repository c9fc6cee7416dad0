#pragma once

// How a picture is fitted into an area: the display styles of the preview
// control, and the fit computation the thumbnail makers, the properties
// dialog and the print dialog share with it.
enum TImageStretch { isCustom, isNone, isEnlarge, isShrink, isFit, isFill };

// The size of a picture of imageW × imageH shown in an area of areaW × areaH
// with `style`, and the zoom (picture pixel to screen pixel) in use. `zoom` is
// read for isCustom and left as it is for isCustom and isFill. The result is
// true when the picture keeps its own size (isNone, and isEnlarge or isShrink
// when they leave it alone) or is zoomed (isCustom); false when it was fitted.
// Sides are truncated toward zero. A picture without pixels gives 0 × 0.
bool CalcStretch(TImageStretch style, int imageW, int imageH, int areaW, int areaH, double &zoom, int &outW,
                 int &outH);
// The same when the caller has no use for the zoom.
bool CalcStretch(TImageStretch style, int imageW, int imageH, int areaW, int areaH, int &outW, int &outH);
