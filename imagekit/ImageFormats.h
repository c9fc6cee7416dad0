#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What kind of picture a block of bytes holds. Content decides wherever the
// format has a signature; the item's extension decides only for Targa, which
// has none.
enum class TImgFormat {
    Unknown,
    Bmp,          // "BM" file, also RLE4/RLE8 and ".rle"/".dib" files holding one
    HeaderlessDib,// a BITMAPINFOHEADER (or older core header) without the file header
    Pcx,
    Dcx,
    Tiff,
    Gif,
    Jpeg,
    Png,
    Targa,
    Wpg,
    PhotoCd,
    UtahRle,
    GemImg,
    FlashPix,
};

// `extension` is the item's extension with or without its dot, any case.
TImgFormat DetectImageFormat(QByteArrayView data, const QString &extension = QString());

// GraphicsMagick's coder for a format it reads; null for the formats it does
// not read (headerless DIBs are given a file header first, GEM IMG and
// FlashPix have their own decoders).
const char *MagickReaderName(TImgFormat format);

// The bits per pixel a colour-mapped BMP, PCX or Targa file declares (1, 4
// or 8), which its colour table may not show (an 8-bit file of four
// colours); 0 for other files and formats.
int DeclaredIndexBits(TImgFormat format, QByteArrayView data);

// Whether a PCX file holds every byte of pixel data its header promises.
// GraphicsMagick reads a truncated PCX without complaint, filling the rest.
bool PcxPixelsComplete(QByteArrayView data);
// Page `page` of a DCX file (a PCX file); empty when there is no such page.
QByteArrayView DcxPage(QByteArrayView data, int page);

// The photometric interpretation of a classic TIFF file's first page (0 and
// 1 grey, 2 RGB, 3 palette, 5 CMYK, 6 YCbCr, ...), read from its first
// directory with every offset checked; -1 when there is none to read.
int TiffPhotometric(QByteArrayView data);

// Whether the format can hold more than one page.
bool IsMultiPageFormat(TImgFormat format);

// A headerless DIB with the 14-byte BITMAPFILEHEADER in front, so it reads as
// a BMP file; empty when the header does not describe a sound bitmap.
QByteArray WrapHeaderlessDib(QByteArrayView data);

// Whether the bytes begin with a plausible Targa header; Targa has no magic
// number, so this is used only with the extension or the TGA 2.0 footer.
bool LooksLikeTarga(QByteArrayView data);
