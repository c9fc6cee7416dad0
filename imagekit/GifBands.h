#pragma once

#include "imagekit/PackedDib.h"

#include <QByteArrayView>

// The first frame of a GIF file reduced to width × height (TBoxReducer).
// There is no GIF reader in the stack that hands over rows, so GraphicsMagick
// decodes the frame with its pixel cache in a file of the private folder
// (TMagickCacheOnDisk), and the rows are read back one at a time: the cost in
// memory is one row and the reduced picture's sums, the whole frame costs disk
// space (10 bytes a pixel) while it is read. Transparency is laid on white.
// Null when GraphicsMagick cannot read the frame, the size is beyond the
// picture limits or not a reduction in both directions, or there is no
// private folder to put the cache in.
TPackedDib ReduceGif(QByteArrayView data, int width, int height);
