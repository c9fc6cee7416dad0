#pragma once

#include "imagekit/PackedDib.h"

// Reduces a 24-bit picture of W × H to width × height (width < W and
// height < H) with a box filter: source column i goes to destination column
// i·width/W (rows alike, in stored bottom-up order), and each destination
// pixel is, per colour byte, the truncated mean of its block. Each source
// pixel is read once. The result keeps the source's header fields other than
// width, height and image size, and the bottom-up rows. Null when the source
// is not a bottom-up 24-bit picture or the sizes are not a reduction in both
// directions.
TPackedDib BoxFilterDib(const TPackedDib &source, int width, int height);
// The same over a packed DIB in place (the toolkit's picture): `header` is
// followed by the pixel rows.
TPackedDib BoxFilterDib(const TBitmapInfoHeader *header, int width, int height);
