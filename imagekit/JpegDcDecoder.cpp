#include "imagekit/JpegDcDecoder.h"

#include "imagekit/ResourceLimits.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Codes up to this long are found with one lookup; longer ones are rare.
constexpr int kLookahead = 10;
// AC terms are skipped a group at a time: every whole term within the next
// kGroupBits bits in one lookup. At photo qualities that is about two.
constexpr int kGroupBits = 12;
// An AC entry's advance that ends the block.
constexpr int kEndOfBlock = 64;
// A group entry's `need` that sends the decoder to the one-term path.
constexpr uint32_t kNoGroup = 0xFF;

// A Huffman table in two forms: a lookup on the next kLookahead bits, and
// the canonical limits per length for the longer codes.
struct THuffman {
    // AC: bits to skip (code and the value's bits) | positions to advance << 8.
    // DC: code length | value size << 8. Zero: not a short code.
    uint16_t fast[1 << kLookahead];
    // AC only: bits to skip | positions to advance << 8 | need << 16, where
    // need is how far the group reaches into the block before any end of
    // block; it only stands when k + need <= 64.
    uint32_t group[1 << kGroupBits];
    int32_t maxCode[18];
    int32_t valueOffset[18];
    int count;              // symbols in `values`
    uint8_t values[256];
};

uint16_t AcEntry(int length, int symbol)
{
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0) // only ZRL goes on; any other run with no value ends the block
        return uint16_t(length | (run == 15 ? 16 : kEndOfBlock) << 8);
    return uint16_t((length + size) | (run + 1) << 8);
}

// Each group entry from the one-term entries: a term belongs to the group
// only when its code and value bits are all within the window.
void BuildGroups(THuffman &t)
{
    constexpr int kShift = kGroupBits - kLookahead;
    constexpr uint32_t kMask = (1u << kGroupBits) - 1;
    for (uint32_t i = 0; i <= kMask; ++i) {
        const uint16_t first = t.fast[i >> kShift];
        if (!first) {
            t.group[i] = kNoGroup << 16;
            continue;
        }
        int used = first & 0xFF, advance = first >> 8;
        int need = advance == kEndOfBlock ? 1 : advance;
        while (advance < kEndOfBlock && used < kGroupBits) {
            const uint16_t next = t.fast[((i << used) & kMask) >> kShift];
            if (!next || (next & 0xFF) > kGroupBits - used)
                break;
            used += next & 0xFF;
            need = next >> 8 == kEndOfBlock ? advance + 1 : advance + (next >> 8);
            advance += next >> 8;
        }
        t.group[i] = uint32_t(used) | uint32_t(advance) << 8 | uint32_t(need) << 16;
    }
}

bool BuildHuffman(const uint8_t *bits, const uint8_t *values, bool dc, THuffman &t)
{
    if (!bits || !values)
        return false;
    std::memset(t.fast, 0, sizeof t.fast);
    std::memset(t.values, 0, sizeof t.values);
    int total = 0;
    for (int l = 1; l <= 16; ++l)
        total += bits[l];
    if (total > 256)
        return false;
    std::memcpy(t.values, values, size_t(total));
    t.count = total;
    int32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        // libjpeg refuses a table whose codes of a length include the one of
        // all ones (or more codes than the length has room for); so do we,
        // before any of them is written to the lookup
        if (code + bits[l] >= (1 << l))
            return false;
        t.valueOffset[l] = k - code;
        for (int i = 0; i < bits[l]; ++i, ++k, ++code) {
            const int symbol = values[k];
            if (dc && symbol > 15)
                return false;
            if (l <= kLookahead) {
                const uint16_t entry = dc ? uint16_t(l | symbol << 8) : AcEntry(l, symbol);
                const int shift = kLookahead - l;
                std::fill(t.fast + (code << shift), t.fast + ((code + 1) << shift), entry);
            }
        }
        t.maxCode[l] = bits[l] ? code - 1 : -1;
        code <<= 1;
    }
    t.maxCode[17] = INT32_MAX;
    if (!dc)
        BuildGroups(t);
    return true;
}

// The entropy-coded bytes as a bit stream, most significant bit first.
// Past a marker or the end, zero bits are fed and counted.
struct TBitReader {
    const uint8_t *p;
    const uint8_t *end;
    uint64_t acc = 0;     // the next `bits` bits, left-aligned
    int bits = 0;
    int fed = 0;          // zero bits fed past the data
    bool atMarker = false;

    // Leaves at least 57 bits.
    void Refill()
    {
        if (!atMarker && end - p >= 8) {
            uint64_t x;
            std::memcpy(&x, p, 8);
            x = __builtin_bswap64(x);
            if (HasNoFF(x)) {
                // whole bytes only, so the next refill starts on a byte
                const int n = (64 - bits) >> 3;
                const int keep = 8 * n;
                acc |= (keep == 64 ? x : x >> (64 - keep)) << (64 - keep - bits);
                p += n;
                bits += keep;
                return;
            }
        }
        while (bits <= 56) {
            uint64_t b = 0;
            bool real = false;
            if (!atMarker && p < end) {
                if (*p != 0xFF) {
                    b = *p++;
                    real = true;
                } else {
                    // FF, any fill FFs, then 00 is a data byte FF; anything else is a marker
                    const uint8_t *q = p + 1;
                    while (q < end && *q == 0xFF)
                        ++q;
                    if (q < end && *q == 0) {
                        b = 0xFF;
                        p = q + 1;
                        real = true;
                    } else {
                        atMarker = true;
                    }
                }
            }
            if (!real)
                fed += 8;
            acc |= b << (56 - bits);
            bits += 8;
        }
    }

    static bool HasNoFF(uint64_t x)
    {
        const uint64_t y = ~x; // an FF byte is a zero byte here
        return ((y - 0x0101010101010101ull) & ~y & 0x8080808080808080ull) == 0;
    }

    uint32_t Peek(int n) const { return uint32_t(acc >> (64 - n)); }
    void Skip(int n)
    {
        acc <<= n;
        bits -= n;
    }
    // True while no bit fed past the data has been used.
    bool Sound() const { return bits >= fed; }
};

// Slow path for codes longer than the lookup: the symbol and its length, or
// -1 for a code the table does not have.
int DecodeLong(const THuffman &t, const TBitReader &in, int &length)
{
    const int32_t code16 = int32_t(in.Peek(16));
    for (int l = kLookahead + 1; l <= 16; ++l) {
        const int32_t code = code16 >> (16 - l);
        if (code <= t.maxCode[l]) {
            const int32_t index = code + t.valueOffset[l];
            if (index < 0 || index >= t.count)
                return -1;
            length = l;
            return t.values[index];
        }
    }
    return -1;
}

// One block: adds its DC difference to `pred` and skips the AC terms.
bool DecodeBlock(TBitReader &in, const THuffman &dc, const THuffman &ac, uint32_t &pred)
{
    if (in.bits < 32)
        in.Refill();
    int length, size;
    if (const uint16_t e = dc.fast[in.Peek(kLookahead)]) {
        length = e & 0xFF;
        size = e >> 8;
    } else {
        size = DecodeLong(dc, in, length);
        if (size < 0)
            return false;
    }
    in.Skip(length);
    if (size) {
        const int32_t raw = int32_t(in.Peek(size));
        in.Skip(size);
        // wraps like libjpeg's int sum (a damaged file can keep adding)
        pred += uint32_t(raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw);
    }

    for (int k = 1; k < 64;) {
        if (in.bits < 32)
            in.Refill();
        const uint32_t g = ac.group[in.Peek(kGroupBits)];
        if (k + int(g >> 16) <= 64) {
            in.Skip(int(g & 0xFF));
            k += int(g >> 8) & 0xFF;
            continue;
        }
        // the group would run past this block, or a long code
        uint16_t e = ac.fast[in.Peek(kLookahead)];
        if (!e) {
            int l;
            const int symbol = DecodeLong(ac, in, l);
            if (symbol < 0)
                return false;
            e = AcEntry(l, symbol);
        }
        in.Skip(e & 0xFF);
        k += e >> 8;
    }
    return true;
}

struct TPlane {
    int width = 0, height = 0; // in blocks, dummy blocks of partial MCUs included
    std::vector<uint8_t> samples;
};

// libjpeg's 1x1 inverse transform, overflows included, so that even a
// damaged file's samples come out as libjpeg's: the coefficient and the
// quantizer are 16-bit there, and the result goes through its range table,
// which is indexed modulo 1024.
uint8_t Sample(uint32_t dc, int quant)
{
    const int coefficient = int16_t(uint16_t(dc));
    const int quantizer = int16_t(uint16_t(quant));
    const int v = (coefficient * quantizer + 4) >> 3;
    const int i = v & 1023;
    if (i < 128)
        return uint8_t(i + 128);
    if (i < 512)
        return 255;
    if (i < 896)
        return 0;
    return uint8_t(i - 896);
}

bool DecodeScan(const TJpegDcScan &scan, int hMax, int vMax, TPlane *planes)
{
    // about 18 KB each: kept off the stack of the loader thread
    const std::unique_ptr<THuffman[]> tables = std::make_unique<THuffman[]>(6);
    for (int c = 0; c < scan.components; ++c) {
        const TJpegDcComponent &comp = scan.comp[c];
        if (!BuildHuffman(comp.dcBits, comp.dcValues, true, tables[2 * c]) ||
            !BuildHuffman(comp.acBits, comp.acValues, false, tables[2 * c + 1]))
            return false;
    }

    // A lone component is coded block by block over its own size; several
    // go in MCUs of h x v blocks each, partial MCUs coded whole.
    const bool interleaved = scan.components > 1;
    int mcusX, mcusY;
    if (interleaved) {
        mcusX = (scan.width + 8 * hMax - 1) / (8 * hMax);
        mcusY = (scan.height + 8 * vMax - 1) / (8 * vMax);
    } else {
        const TJpegDcComponent &comp = scan.comp[0];
        const int64_t w = (int64_t(scan.width) * comp.h + hMax - 1) / hMax;
        const int64_t h = (int64_t(scan.height) * comp.v + vMax - 1) / vMax;
        mcusX = int((w + 7) / 8);
        mcusY = int((h + 7) / 8);
    }
    // Every block takes at least two bits (a DC code and an AC code), so a
    // header that promises more blocks than the data can hold is refused
    // before the planes are made.
    int64_t blocks = 0;
    for (int c = 0; c < scan.components; ++c)
        blocks += int64_t(mcusX) * mcusY * (interleaved ? scan.comp[c].h * scan.comp[c].v : 1);
    if (blocks * 2 > int64_t(scan.size) * 8)
        return false;
    for (int c = 0; c < scan.components; ++c) {
        const TJpegDcComponent &comp = scan.comp[c];
        TPlane &plane = planes[comp.frameIndex];
        plane.width = interleaved ? mcusX * comp.h : mcusX;
        plane.height = interleaved ? mcusY * comp.v : mcusY;
        plane.samples.resize(size_t(plane.width) * size_t(plane.height));
    }

    TBitReader in{scan.data, scan.data + scan.size};
    uint32_t pred[3] = {0, 0, 0};
    int untilRestart = scan.restartInterval;
    int restarts = 0;
    for (int my = 0; my < mcusY; ++my) {
        for (int mx = 0; mx < mcusX; ++mx) {
            if (scan.restartInterval) {
                if (untilRestart == 0) {
                    // the interval's data must end at the next restart marker:
                    // no bit fed past it used, and no whole byte left over
                    // (stray bytes are libjpeg's to skip, with its warning)
                    if (!in.Sound() || in.bits - in.fed >= 8)
                        return false;
                    const uint8_t *q = in.p;
                    while (in.end - q >= 2 && q[0] == 0xFF && q[1] == 0xFF)
                        ++q;
                    if (in.end - q < 2 || q[0] != 0xFF || q[1] != 0xD0 + (restarts & 7))
                        return false;
                    in = TBitReader{q + 2, in.end};
                    pred[0] = pred[1] = pred[2] = 0;
                    untilRestart = scan.restartInterval;
                    ++restarts;
                }
                --untilRestart;
            }
            for (int c = 0; c < scan.components; ++c) {
                const TJpegDcComponent &comp = scan.comp[c];
                TPlane &plane = planes[comp.frameIndex];
                const int bh = interleaved ? comp.h : 1, bv = interleaved ? comp.v : 1;
                for (int by = 0; by < bv; ++by) {
                    uint8_t *row = plane.samples.data() + size_t(my * bv + by) * size_t(plane.width) + size_t(mx * bh);
                    for (int bx = 0; bx < bh; ++bx) {
                        if (!DecodeBlock(in, tables[2 * c], tables[2 * c + 1], pred[c]))
                            return false;
                        row[bx] = Sample(pred[c], comp.dcQuant);
                    }
                }
            }
        }
        // data that ran out shows as zero bits; stop at once rather than at the end
        if (!in.Sound())
            return false;
    }
    return true;
}

// Maps output columns (or rows) to a plane's, repeating subsampled samples.
std::vector<int> SampleMap(int count, int factor, int maxFactor)
{
    std::vector<int> map(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        map[size_t(i)] = int(int64_t(i) * factor / maxFactor);
    return map;
}

void YccToBgr(int y, int cb, int cr, uint8_t *out)
{
    // libjpeg's fixed-point conversion, 16 fraction bits
    cb -= 128;
    cr -= 128;
    const int r = y + ((91881 * cr + 32768) >> 16);
    const int g = y + ((-22554 * cb - 46802 * cr + 32768) >> 16);
    const int b = y + ((116130 * cb + 32768) >> 16);
    out[0] = uint8_t(std::clamp(b, 0, 255));
    out[1] = uint8_t(std::clamp(g, 0, 255));
    out[2] = uint8_t(std::clamp(r, 0, 255));
}

} // namespace

bool DecodeJpegDc(const TJpegDcScan &scan, TPackedDib &out)
{
    if ((scan.components != 1 && scan.components != 3) || scan.width <= 0 || scan.height <= 0 ||
        !scan.data || scan.restartInterval < 0)
        return false;
    if ((scan.components == 1) != (scan.color == TJpegDcColor::Grey))
        return false;
    int hMax = 1, vMax = 1, blocksPerMcu = 0;
    bool seen[3] = {false, false, false};
    for (int c = 0; c < scan.components; ++c) {
        const TJpegDcComponent &comp = scan.comp[c];
        if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4 || comp.dcQuant < 1 || comp.frameIndex < 0 ||
            comp.frameIndex >= scan.components || seen[comp.frameIndex])
            return false;
        seen[comp.frameIndex] = true;
        hMax = std::max(hMax, comp.h);
        vMax = std::max(vMax, comp.v);
        blocksPerMcu += comp.h * comp.v;
    }
    if (scan.components > 1 && blocksPerMcu > 10)
        return false;
    for (int c = 0; c < scan.components; ++c) {
        // only whole-number subsampling repeats samples
        if (hMax % scan.comp[c].h || vMax % scan.comp[c].v)
            return false;
    }
    const int outW = int((int64_t(scan.width) + 7) / 8), outH = int((int64_t(scan.height) + 7) / 8);
    if (!ImgSizeAllowed(outW, outH))
        return false;

    TPlane planes[3];
    TPackedDib dib;
    try {
        if (!DecodeScan(scan, hMax, vMax, planes))
            return false;
        const bool grey = scan.color == TJpegDcColor::Grey;
        dib = TPackedDib::Create(outW, outH, grey ? 8 : 24, grey ? 256 : 0);
        if (dib.IsNull())
            return false;
        std::vector<int> xs[3], ys[3];
        for (int c = 0; c < scan.components; ++c) {
            const TJpegDcComponent &comp = scan.comp[c];
            xs[comp.frameIndex] = SampleMap(outW, comp.h, hMax);
            ys[comp.frameIndex] = SampleMap(outH, comp.v, vMax);
        }
        if (grey) {
            for (int i = 0; i < 256; ++i)
                dib.SetColor(i, qRgb(i, i, i));
            for (int y = 0; y < outH; ++y)
                std::memcpy(dib.Row(y), planes[0].samples.data() + size_t(ys[0][size_t(y)]) * size_t(planes[0].width),
                            size_t(outW));
        } else {
            const bool ycc = scan.color == TJpegDcColor::YCbCr;
            for (int y = 0; y < outH; ++y) {
                const uint8_t *rows[3];
                for (int c = 0; c < 3; ++c)
                    rows[c] = planes[c].samples.data() + size_t(ys[c][size_t(y)]) * size_t(planes[c].width);
                uint8_t *o = dib.Row(y);
                for (int x = 0; x < outW; ++x, o += 3) {
                    const int a = rows[0][xs[0][size_t(x)]], b = rows[1][xs[1][size_t(x)]],
                              c = rows[2][xs[2][size_t(x)]];
                    if (ycc) {
                        YccToBgr(a, b, c, o);
                    } else {
                        o[0] = uint8_t(c);
                        o[1] = uint8_t(b);
                        o[2] = uint8_t(a);
                    }
                }
            }
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    out = std::move(dib);
    return true;
}
