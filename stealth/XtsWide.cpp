#include "stealth/XtsWide.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GLIMORA_XTS_WIDE 1
// GCC 12's AVX-512 headers start some intrinsics from a deliberately
// undefined register and warn about it wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <cpuid.h>
#include <immintrin.h>
// Only these functions use the wide instructions; the rest of the program
// stays runnable on any x86-64, and Available() decides at run time.
#define WIDE __attribute__((target("aes,avx512f,avx512bw,vaes,vpclmulqdq")))
#endif

#if GLIMORA_XTS_WIDE

namespace {

// AES-256 key expansion with the processor's key-schedule helper: round keys
// 2i and 2i+1 come from the previous two, `Rcon` being the round constant.
template <int Rcon>
WIDE inline void ExpandPair(__m128i &a, __m128i &b, __m128i *out)
{
    __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, Rcon), 0xff);
    a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
    a = _mm_xor_si128(a, _mm_slli_si128(a, 8));
    a = _mm_xor_si128(a, assist);
    out[0] = a;
    if constexpr (Rcon != 0x40) {
        assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xaa);
        b = _mm_xor_si128(b, _mm_slli_si128(b, 4));
        b = _mm_xor_si128(b, _mm_slli_si128(b, 8));
        b = _mm_xor_si128(b, assist);
        out[1] = b;
    }
}

WIDE void ExpandKey(const quint8 *key, quint8 (*rounds)[16])
{
    __m128i k[15];
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key + 16));
    k[0] = a;
    k[1] = b;
    ExpandPair<0x01>(a, b, k + 2);
    ExpandPair<0x02>(a, b, k + 4);
    ExpandPair<0x04>(a, b, k + 6);
    ExpandPair<0x08>(a, b, k + 8);
    ExpandPair<0x10>(a, b, k + 10);
    ExpandPair<0x20>(a, b, k + 12);
    ExpandPair<0x40>(a, b, k + 14);
    for (int i = 0; i < 15; ++i)
        _mm_store_si128(reinterpret_cast<__m128i *>(rounds[i]), k[i]);
    OPENSSL_cleanse(k, sizeof k);
}

// The inverse cipher's round keys, in the order the decryption uses them.
WIDE void InverseKeys(const quint8 (*enc)[16], quint8 (*dec)[16])
{
    const auto load = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i *>(enc[i])); };
    _mm_store_si128(reinterpret_cast<__m128i *>(dec[0]), load(14));
    for (int i = 1; i < 14; ++i)
        _mm_store_si128(reinterpret_cast<__m128i *>(dec[i]), _mm_aesimc_si128(load(14 - i)));
    _mm_store_si128(reinterpret_cast<__m128i *>(dec[14]), load(0));
}

// Each 128-bit lane of `t` times x^cnt in GF(2^128) (XTS's little-endian
// convention), cnt being given per 64-bit half (both halves of a lane the
// same, below 57): shift left across the lane, and fold the bits that leave
// the top back in with the polynomial x^7 + x^2 + x + 1.
WIDE inline __m512i MulX(__m512i t, __m512i cnt)
{
    const __m512i poly = _mm512_set_epi64(0, 0x87, 0, 0x87, 0, 0x87, 0, 0x87);
    const __m512i inv = _mm512_sub_epi64(_mm512_set1_epi64(64), cnt);
    const __m512i shifted = _mm512_sllv_epi64(t, cnt);
    const __m512i carry = _mm512_srlv_epi64(_mm512_bslli_epi128(t, 8), inv);
    const __m512i top = _mm512_srlv_epi64(_mm512_bsrli_epi128(t, 8), inv);
    return _mm512_ternarylogic_epi64(shifted, carry, _mm512_clmulepi64_epi128(top, poly, 0x00), 0x96);
}

WIDE inline __m512i Broadcast(const quint8 *block)
{
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block)));
}

WIDE inline __m512i Xor3(__m512i a, __m512i b, __m512i c)
{
    return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

// The first tweak of units first .. first + count - 1 (count at most 16),
// four at a time: each unit number, as a little-endian 128-bit value, under
// the tweak key.
WIDE void Seeds(const quint8 (*tweakKey)[16], quint64 first, size_t count, quint8 *seeds)
{
    const int groups = int((count + 3) / 4);
    __m512i x[4];
    for (int g = 0; g < groups; ++g) {
        const quint64 u = first + quint64(4 * g);
        x[g] = _mm512_xor_si512(_mm512_set_epi64(0, qint64(u + 3), 0, qint64(u + 2), 0, qint64(u + 1), 0, qint64(u)),
                                Broadcast(tweakKey[0]));
    }
    for (int r = 1; r < 14; ++r) {
        const __m512i k = Broadcast(tweakKey[r]);
        for (int g = 0; g < groups; ++g)
            x[g] = _mm512_aesenc_epi128(x[g], k);
    }
    const __m512i last = Broadcast(tweakKey[14]);
    for (int g = 0; g < groups; ++g)
        _mm512_storeu_si512(seeds + 64 * g, _mm512_aesenclast_epi128(x[g], last));
}

template <bool Encrypt>
WIDE void Run(const quint8 (*keys)[16], const quint8 (*tweakKey)[16], quint64 first, size_t count, size_t size,
              const quint8 *in, size_t inStride, quint8 *out, size_t outStride)
{
    __m512i rk[15];
    for (int r = 0; r < 15; ++r)
        rk[r] = Broadcast(keys[r]);
    // Lane j of the first register holds the tweak of block j; every step
    // moves all four registers 16 blocks on.
    const __m512i lanes = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i four = _mm512_set1_epi64(4);
    const __m512i sixteen = _mm512_set1_epi64(16);
    alignas(64) quint8 seeds[16 * 16];

    while (count > 0) {
        const size_t n = std::min<size_t>(count, 16);
        Seeds(tweakKey, first, n, seeds);
        for (size_t k = 0; k < n; ++k) {
            __m512i t0 = MulX(Broadcast(seeds + 16 * k), lanes);
            __m512i t1 = MulX(t0, four);
            __m512i t2 = MulX(t1, four);
            __m512i t3 = MulX(t2, four);
            const quint8 *src = in + k * inStride;
            quint8 *dst = out + k * outStride;
            for (size_t at = 0; at < size; at += TXtsWide::kChunk) {
                const quint8 *s = src + at;
                __m512i x0 = Xor3(_mm512_loadu_si512(s), t0, rk[0]);
                __m512i x1 = Xor3(_mm512_loadu_si512(s + 64), t1, rk[0]);
                __m512i x2 = Xor3(_mm512_loadu_si512(s + 128), t2, rk[0]);
                __m512i x3 = Xor3(_mm512_loadu_si512(s + 192), t3, rk[0]);
                for (int r = 1; r < 14; ++r) {
                    if constexpr (Encrypt) {
                        x0 = _mm512_aesenc_epi128(x0, rk[r]);
                        x1 = _mm512_aesenc_epi128(x1, rk[r]);
                        x2 = _mm512_aesenc_epi128(x2, rk[r]);
                        x3 = _mm512_aesenc_epi128(x3, rk[r]);
                    } else {
                        x0 = _mm512_aesdec_epi128(x0, rk[r]);
                        x1 = _mm512_aesdec_epi128(x1, rk[r]);
                        x2 = _mm512_aesdec_epi128(x2, rk[r]);
                        x3 = _mm512_aesdec_epi128(x3, rk[r]);
                    }
                }
                // The last round key and the tweak in one: the last round
                // adds both.
                if constexpr (Encrypt) {
                    x0 = _mm512_aesenclast_epi128(x0, _mm512_xor_si512(rk[14], t0));
                    x1 = _mm512_aesenclast_epi128(x1, _mm512_xor_si512(rk[14], t1));
                    x2 = _mm512_aesenclast_epi128(x2, _mm512_xor_si512(rk[14], t2));
                    x3 = _mm512_aesenclast_epi128(x3, _mm512_xor_si512(rk[14], t3));
                } else {
                    x0 = _mm512_aesdeclast_epi128(x0, _mm512_xor_si512(rk[14], t0));
                    x1 = _mm512_aesdeclast_epi128(x1, _mm512_xor_si512(rk[14], t1));
                    x2 = _mm512_aesdeclast_epi128(x2, _mm512_xor_si512(rk[14], t2));
                    x3 = _mm512_aesdeclast_epi128(x3, _mm512_xor_si512(rk[14], t3));
                }
                quint8 *d = dst + at;
                _mm512_storeu_si512(d, x0);
                _mm512_storeu_si512(d + 64, x1);
                _mm512_storeu_si512(d + 128, x2);
                _mm512_storeu_si512(d + 192, x3);
                t0 = MulX(t0, sixteen);
                t1 = MulX(t1, sixteen);
                t2 = MulX(t2, sixteen);
                t3 = MulX(t3, sixteen);
            }
        }
        first += n;
        count -= n;
        in += n * inStride;
        out += n * outStride;
    }
    OPENSSL_cleanse(seeds, sizeof seeds);
}

} // namespace

bool TXtsWide::Available()
{
    // From the processor's own feature bits: not every compiler's feature
    // test knows the vector AES names.
    static const bool available = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d))
            return false;
        const bool aes = c & (1u << 25);
        const bool osxsave = c & (1u << 27);
        if (!aes || !osxsave || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
            return false;
        const bool avx512f = b & (1u << 16), avx512bw = b & (1u << 30);
        const bool vaes = c & (1u << 9), vpclmulqdq = c & (1u << 10);
        if (!avx512f || !avx512bw || !vaes || !vpclmulqdq)
            return false;
        // The system must save the vector, mask and upper register state.
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        return (lo & 0xE6u) == 0xE6u;
    }();
    return available;
}

TXtsWide::TXtsWide(const quint8 *key)
{
    ExpandKey(key, m_enc);
    InverseKeys(m_enc, m_dec);
    ExpandKey(key + 32, m_tweak);
}

void TXtsWide::Units(bool encrypt, quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride,
                     quint8 *out, size_t outStride) const
{
    if (encrypt)
        Run<true>(m_enc, m_tweak, first, count, size, in, inStride, out, outStride);
    else
        Run<false>(m_dec, m_tweak, first, count, size, in, inStride, out, outStride);
}

#else // not x86-64: never available, never made

bool TXtsWide::Available()
{
    return false;
}

TXtsWide::TXtsWide(const quint8 *) {}

void TXtsWide::Units(bool, quint64, size_t, size_t, const quint8 *, size_t, quint8 *, size_t) const {}

#endif

TXtsWide::~TXtsWide()
{
    OPENSSL_cleanse(m_enc, sizeof m_enc);
    OPENSSL_cleanse(m_dec, sizeof m_dec);
    OPENSSL_cleanse(m_tweak, sizeof m_tweak);
}
