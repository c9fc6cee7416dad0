#pragma once

#include "imagekit/PackedDib.h"

#include <cstddef>
#include <cstdint>

// A sequential Huffman JPEG at an eighth of its size, read from the DC
// coefficients alone. At that scale libjpeg keeps only the DC term of luma
// blocks as well, but it still decodes every AC coefficient into a block and
// (at 4:2:0) reads chroma through a 2x2 transform; skipping the AC terms, a
// group per table lookup, made thumbnails of camera photos about a third
// cheaper when measured. Chroma comes from
// its own DC terms, repeated over the luma pixels it covers.
//
// The caller (JpegDecoder.cpp) reads the headers with libjpeg and describes
// the first scan; anything this path does not handle exactly (progressive or
// arithmetic coding, a scan without every component, bad codes, a misplaced
// restart marker, data that runs out) makes it give up, and libjpeg decodes
// the picture instead.

enum class TJpegDcColor { Grey, YCbCr, Rgb };

struct TJpegDcComponent {
    int frameIndex = 0;           // 0..2: where its samples go (Y/R, Cb/G, Cr/B)
    int h = 1, v = 1;             // sampling factors, 1..4
    int dcQuant = 1;              // the quantizer of the DC term
    const uint8_t *dcBits = nullptr;   // code counts per length, [1..16] used
    const uint8_t *dcValues = nullptr; // symbols in code order (up to 256)
    const uint8_t *acBits = nullptr;
    const uint8_t *acValues = nullptr;
};

struct TJpegDcScan {
    int width = 0, height = 0;
    TJpegDcColor color = TJpegDcColor::YCbCr;
    int components = 0;           // 1 or 3, in scan order
    TJpegDcComponent comp[3];
    int restartInterval = 0;      // MCUs between restart markers, 0 for none
    const uint8_t *data = nullptr; // the entropy-coded data, to the end of the file
    size_t size = 0;
};

// 24-bit BGR (8-bit with a grey table for Grey) of ceil(width/8) x
// ceil(height/8). False when the scan is not decoded here; `out` is then
// untouched.
bool DecodeJpegDc(const TJpegDcScan &scan, TPackedDib &out);
