#include "base/Crc32.h"

#include <QtEndian>

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#define GLIMORA_CRC32_X86 1
#include <immintrin.h>
#endif

// The CRC register is kept inverted inside ("state"); the public functions
// invert on the way in and out, which gives the all-ones start, the final
// inversion and zlib's chaining in one place.

namespace {

using Crc32Detail::TCrc32Path;

constexpr quint32 kPoly = 0xEDB88320u;  // reflected 0x04C11DB7

// ------------------------------------------------------------- portable path

// kTable[k][b]: the register after byte b followed by k zero bytes, so eight
// bytes can be folded with eight independent look-ups.
using TTables = std::array<std::array<quint32, 256>, 8>;

constexpr TTables MakeTables()
{
    TTables t{};
    for (quint32 b = 0; b < 256; ++b) {
        quint32 c = b;
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr TTables kTable = MakeTables();
static_assert(kTable[0][1] == 0x77073096u && kTable[0][255] == 0x2D02EF8Du);

quint32 PortableUpdate(quint32 state, const uchar *p, qint64 n)
{
    while (n >= 8) {
        const quint32 lo = qFromLittleEndian<quint32>(p) ^ state;
        const quint32 hi = qFromLittleEndian<quint32>(p + 4);
        // Grouped so the eight look-ups combine as a tree, not a chain.
        state = ((kTable[7][lo & 0xFF] ^ kTable[6][(lo >> 8) & 0xFF])
                 ^ (kTable[5][(lo >> 16) & 0xFF] ^ kTable[4][lo >> 24]))
              ^ ((kTable[3][hi & 0xFF] ^ kTable[2][(hi >> 8) & 0xFF])
                 ^ (kTable[1][(hi >> 16) & 0xFF] ^ kTable[0][hi >> 24]));
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        state = kTable[0][(state ^ *p++) & 0xFF] ^ (state >> 8);
    return state;
}

#ifdef GLIMORA_CRC32_X86

// ------------------------------------------------------- folding constants
// Folding a 128-bit lane forward by D bits multiplies its two 64-bit halves by
// x^(D+32) and x^(D-32) mod P, taken in the bit-reflected domain and shifted
// left by one (the reflected product comes out one bit short).

constexpr quint64 Reflect32(quint32 v)
{
    quint32 r = 0;
    for (int i = 0; i < 32; ++i)
        r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

// x^n mod P with P = 0x104C11DB7, in the normal (unreflected) form.
constexpr quint32 XPowModP(int n)
{
    quint64 r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ull)
            r ^= 0x104C11DB7ull;
    }
    return quint32(r);
}

constexpr quint64 FoldK(int exponent) { return Reflect32(XPowModP(exponent)) << 1; }

struct TFoldPair {
    quint64 lo;  // multiplies the lane's low half (its earlier bytes)
    quint64 hi;  // multiplies its high half
};
constexpr TFoldPair FoldBy(int bits) { return {FoldK(bits + 32), FoldK(bits - 32)}; }

constexpr TFoldPair kFold128 = FoldBy(128);
constexpr TFoldPair kFold256 = FoldBy(256);
constexpr TFoldPair kFold384 = FoldBy(384);
constexpr TFoldPair kFold512 = FoldBy(512);
constexpr TFoldPair kFold2048 = FoldBy(2048);
// The well-known constants of the 4 x 128-bit fold check the derivation.
static_assert(kFold512.lo == 0x154442BD4ull && kFold512.hi == 0x1C6E41596ull);
static_assert(kFold128.lo == 0x1751997D0ull && kFold128.hi == 0x0CCAA009Eull);

// ------------------------------------------------------------- 128-bit path

__attribute__((target("sse2"))) inline __m128i Load128(const uchar *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold128(__m128i acc, __m128i k,
                                                                __m128i next)
{
    const __m128i a = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i b = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

// Folds the remaining whole 16-byte blocks into `acc`, then finishes with the
// table: the 16 bytes of the accumulator have the same CRC from a zero
// register as everything folded into them, and the tail follows.
__attribute__((target("pclmul,sse2"))) quint32 FinishFold128(__m128i acc, const uchar *p,
                                                              qint64 n)
{
    const __m128i k = _mm_set_epi64x(qint64(kFold128.hi), qint64(kFold128.lo));
    while (n >= 16) {
        acc = Fold128(acc, k, Load128(p));
        p += 16;
        n -= 16;
    }
    alignas(16) uchar bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), acc);
    return PortableUpdate(PortableUpdate(0, bytes, 16), p, n);
}

__attribute__((target("pclmul,sse2"))) quint32 Clmul128Update(quint32 state, const uchar *p,
                                                               qint64 n)
{
    // Below four blocks the set-up costs more than the table.
    if (n < 64)
        return PortableUpdate(state, p, n);

    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(state)));
    __m128i x1 = Load128(p + 16);
    __m128i x2 = Load128(p + 32);
    __m128i x3 = Load128(p + 48);
    p += 64;
    n -= 64;

    // Four independent accumulators hide the multiplier's latency.
    const __m128i k512 = _mm_set_epi64x(qint64(kFold512.hi), qint64(kFold512.lo));
    while (n >= 64) {
        x0 = Fold128(x0, k512, Load128(p));
        x1 = Fold128(x1, k512, Load128(p + 16));
        x2 = Fold128(x2, k512, Load128(p + 32));
        x3 = Fold128(x3, k512, Load128(p + 48));
        p += 64;
        n -= 64;
    }

    const __m128i k128 = _mm_set_epi64x(qint64(kFold128.hi), qint64(kFold128.lo));
    x1 = Fold128(x0, k128, x1);
    x2 = Fold128(x1, k128, x2);
    x3 = Fold128(x2, k128, x3);
    return FinishFold128(x3, p, n);
}

// ------------------------------------------------------------- 512-bit path

__attribute__((target("avx512f"))) inline __m512i Load512(const uchar *p)
{
    return _mm512_loadu_si512(p);
}

// The same fold constants in all four lanes.
__attribute__((target("avx512f"))) inline __m512i Repeat512(TFoldPair k)
{
    return _mm512_set_epi64(qint64(k.hi), qint64(k.lo), qint64(k.hi), qint64(k.lo),
                            qint64(k.hi), qint64(k.lo), qint64(k.hi), qint64(k.lo));
}

__attribute__((target("avx512f,vpclmulqdq,pclmul"))) inline __m512i Fold512(__m512i acc,
                                                                              __m512i k,
                                                                              __m512i next)
{
    const __m512i a = _mm512_clmulepi64_epi128(acc, k, 0x00);
    const __m512i b = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(a, b, next, 0x96);  // a ^ b ^ next
}

__attribute__((target("avx512f,vpclmulqdq,pclmul"))) quint32 Clmul512Update(quint32 state,
                                                                             const uchar *p,
                                                                             qint64 n)
{
    if (n < 256)
        return Clmul128Update(state, p, n);

    __m512i x0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(state))));
    __m512i x1 = Load512(p + 64);
    __m512i x2 = Load512(p + 128);
    __m512i x3 = Load512(p + 192);
    p += 256;
    n -= 256;

    const __m512i k2048 = Repeat512(kFold2048);
    while (n >= 256) {
        x0 = Fold512(x0, k2048, Load512(p));
        x1 = Fold512(x1, k2048, Load512(p + 64));
        x2 = Fold512(x2, k2048, Load512(p + 128));
        x3 = Fold512(x3, k2048, Load512(p + 192));
        p += 256;
        n -= 256;
    }

    const __m512i k512 = Repeat512(kFold512);
    x1 = Fold512(x0, k512, x1);
    x2 = Fold512(x1, k512, x2);
    x3 = Fold512(x2, k512, x3);
    while (n >= 64) {
        x3 = Fold512(x3, k512, Load512(p));
        p += 64;
        n -= 64;
    }

    // Lanes 0, 1 and 2 lie 384, 256 and 128 bits before lane 3: fold all three
    // onto it at once (lane 3's own constants are zero).
    const __m512i kLanes = _mm512_set_epi64(0, 0,
                                            qint64(kFold128.hi), qint64(kFold128.lo),
                                            qint64(kFold256.hi), qint64(kFold256.lo),
                                            qint64(kFold384.hi), qint64(kFold384.lo));
    const __m512i f = _mm512_xor_si512(_mm512_clmulepi64_epi128(x3, kLanes, 0x00),
                                       _mm512_clmulepi64_epi128(x3, kLanes, 0x11));
    // The zero-masked forms of extract: GCC 12 warns about the plain ones.
    __m128i acc = _mm512_maskz_extracti32x4_epi32(0xF, x3, 3);
    acc = _mm_xor_si128(acc, _mm512_maskz_extracti32x4_epi32(0xF, f, 0));
    acc = _mm_xor_si128(acc, _mm512_maskz_extracti32x4_epi32(0xF, f, 1));
    acc = _mm_xor_si128(acc, _mm512_maskz_extracti32x4_epi32(0xF, f, 2));
    return FinishFold128(acc, p, n);
}

#endif // GLIMORA_CRC32_X86

// ---------------------------------------------------------------- dispatch

struct TCpuCaps {
    bool clmul128 = false;
    bool clmul512 = false;
};

TCpuCaps DetectCaps()
{
    TCpuCaps caps;
#ifdef GLIMORA_CRC32_X86
    __builtin_cpu_init();
    caps.clmul128 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("pclmul");
    // libgcc's avx512f answer already includes the OS saving the zmm state.
    caps.clmul512 = caps.clmul128 && __builtin_cpu_supports("avx512f")
                 && __builtin_cpu_supports("vpclmulqdq");
#endif
    return caps;
}

const TCpuCaps &Caps()
{
    static const TCpuCaps caps = DetectCaps();  // initialised once, thread-safe
    return caps;
}

using TUpdateFn = quint32 (*)(quint32, const uchar *, qint64);

TUpdateFn FunctionFor(TCrc32Path path)
{
#ifdef GLIMORA_CRC32_X86
    if (path == TCrc32Path::Clmul512 && Caps().clmul512)
        return Clmul512Update;
    if (path == TCrc32Path::Clmul128 && Caps().clmul128)
        return Clmul128Update;
#endif
    return PortableUpdate;
}

quint32 RunUpdate(TUpdateFn fn, quint32 crc, const void *data, qint64 length)
{
    if (!data || length <= 0)
        return crc;
    return ~fn(~crc, static_cast<const uchar *>(data), length);
}

} // namespace

namespace Crc32Detail {

bool IsSupported(TCrc32Path path)
{
    switch (path) {
    case TCrc32Path::Portable: return true;
    case TCrc32Path::Clmul128: return Caps().clmul128;
    case TCrc32Path::Clmul512: return Caps().clmul512;
    }
    return false;
}

TCrc32Path SelectedPath()
{
    if (Caps().clmul512)
        return TCrc32Path::Clmul512;
    if (Caps().clmul128)
        return TCrc32Path::Clmul128;
    return TCrc32Path::Portable;
}

const char *PathName(TCrc32Path path)
{
    switch (path) {
    case TCrc32Path::Portable: return "portable";
    case TCrc32Path::Clmul128: return "clmul128";
    case TCrc32Path::Clmul512: return "clmul512";
    }
    return "unknown";
}

quint32 UpdateWith(TCrc32Path path, quint32 crc, const void *data, qint64 length)
{
    return RunUpdate(FunctionFor(path), crc, data, length);
}

} // namespace Crc32Detail

quint32 Crc32Update(quint32 crc, const void *data, qint64 length)
{
    static const TUpdateFn selected = FunctionFor(Crc32Detail::SelectedPath());
    return RunUpdate(selected, crc, data, length);
}

quint32 Crc32(const void *data, qint64 length)
{
    return Crc32Update(0, data, length);
}

quint32 Crc32(const QByteArray &bytes)
{
    return Crc32Update(0, bytes.constData(), bytes.size());
}
