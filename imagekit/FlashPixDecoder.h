#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

// FlashPix pictures (.fpx): a compound file holding the picture at several
// resolutions, each cut into tiles that are stored uncompressed, as one
// colour, or JPEG-compressed. GraphicsMagick has no reader for them.

// True when the data is a compound file that holds a FlashPix picture.
bool LooksLikeFlashPix(QByteArrayView data);

// Decodes the highest resolution: Format_RGB888 for colour pictures (NIF RGB
// or PhotoYCC), Format_Indexed8 with a grey palette for monochrome ones; a
// picture with an opacity channel is laid on white. False with a short error
// text for damaged, truncated or unsupported data; out is then left null.
bool DecodeFlashPix(QByteArrayView data, QImage &out, QString &error);
