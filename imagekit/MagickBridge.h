#pragma once

#include "imagekit/ImageFormats.h"
#include "imagekit/PackedDib.h"

#include <Magick++.h>

#include <QByteArrayView>

// GraphicsMagick on our side of the boundary: its initialisation, decoding a
// page of a file into a packed DIB, and moving pictures between DIBs and
// Magick images for the transforms and encoders.

// Initialises GraphicsMagick once for the process, from any thread, without
// its signal handlers (the program has its own) and with our resource limits.
void EnsureMagick();

// Number of pages, from the headers only. False when GraphicsMagick cannot
// make sense of the data.
bool MagickCountPages(QByteArrayView data, TImgFormat format, int &pages);

// Size, bits per pixel and pages from the headers alone (GraphicsMagick's
// ping): no pixel is decoded. The bits are those the headers promise for
// MagickDecodePage's DIB of the first page: a colour table of up to 256
// colours gives 1, 4 or 8, grey 8 (1 when its depth is 1), anything else 24.
// False when GraphicsMagick cannot make sense of the headers.
bool MagickPingInfo(QByteArrayView data, TImgFormat format, int &width, int &height, int &bits, int &pages);

// Decodes page `page` (0-based). Transparent parts are laid on white, other
// colour spaces converted to RGB; GIF pages are composed as they are shown.
// A page beyond the picture limits, or a file GraphicsMagick reports an error
// for, gives false.
bool MagickDecodePage(QByteArrayView data, TImgFormat format, int page, TPackedDib &out);

// The picture as a Magick image: a palette image for 1, 4 and 8 bits, its
// table padded to 2^bits entries with `fullTable` (encoders choose the depth
// they write by the table's size).
Magick::Image DibToMagick(const TPackedDib &dib, bool fullTable = false);

// The Magick image as a DIB. With `targetBits` 0, a palette image of at most
// 256 colours keeps its colour table at the fewest of 1, 4 or 8 bits that
// hold it, a grey image becomes 8 bits with a grey table and anything else
// 24 bits. A `targetBits` of 1, 4 or 8 asks for that many bits where the
// colour table fits; 24 asks for 24 bits whatever the image. Null when it is
// beyond the limits or cannot be read.
TPackedDib MagickToDib(const Magick::Image &image, int targetBits = 0);
