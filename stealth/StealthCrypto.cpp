/*
 * Handles the cryptography of a stealth drive: the password field that stores the master key, the
 * keys derived from that master key, and AES-256-XTS over data units. MakePasswordField gets a
 * salt from RandomBytes, turns the password into a key with Scrypt, and wraps the master key under
 * it. OpenPasswordField repeats the Scrypt step and treats a failed unwrap integrity check as a
 * wrong password. TXtsCipher keeps its OpenSSL contexts and scratch buffers in TContexts, and
 * hands whole calls to TXtsWide when the processor allows. Every library failure goes through
 * Fail, which throws ECryptoError with OpenSSL's error text.
 */
#include "stealth/StealthCrypto.h"

#include "stealth/CompoundFormat.h"
#include "stealth/StealthErrors.h"
#include "stealth/XtsWide.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing runs thousands of opens a second; a mutated field must not slow it.
constexpr quint64 kMaxScryptMemory = quint64(1) << 20;
constexpr quint64 kMaxScryptWork = quint64(1) << 10;
#else
// scrypt needs about 128 * N * r bytes. The cap allows LogN 20 with r 2 (exactly 256 MiB) but
// refuses r 3 (384 MiB).
constexpr quint64 kMaxScryptMemory = quint64(256) << 20;
// N * r * p: sixteen times the default.
constexpr quint64 kMaxScryptWork = quint64(1) << 22;
#endif
// Caps N at 2^20. With R and P at most 255, the products in KdfParamsAllowed stay far below 2^64.
constexpr int kMaxLogN = 20;

// Byte offsets into the 64-byte password field. Each must match the layout that the field's
// readers expect.
constexpr int kFieldLayout = 0;
constexpr int kFieldLogN = 1;
constexpr int kFieldR = 2;
constexpr int kFieldP = 3;
constexpr int kFieldSalt = 4;
constexpr int kFieldWrapped = kFieldSalt + kKdfSaltSize;    // 20
constexpr int kFieldTail = kFieldWrapped + kWrappedKeySize; // 60
// 60 + 4 = 64: the tail is exactly the field's last four bytes.
static_assert(kFieldTail + 4 == kPasswordFieldSize);

// HKDF info strings that separate the derived keys. Changing any of them changes that key for
// every existing drive.
const char kXtsKeyInfo[] = "Glimora stealth drive: block data key";
const char kTagKeyInfo[] = "Glimora stealth drive: content tag key";
const char kXtsTweakKeyInfo[] = "Glimora stealth drive: block tweak key";

// ERR_get_error returns the oldest queued error. The rest of the queue is cleared so stale entries
// do not attach to a later failure.
[[noreturn]] void Fail(const char *what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    QString text = QString::fromLatin1(what);
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += QStringLiteral(": ") + QString::fromLatin1(buf);
    }
    throw ECryptoError(text);
}

struct TCipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

// The unique_ptr frees the context on every exit, including when Fail throws partway through a
// caller.
TCipherCtx NewCipherCtx()
{
    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        Fail("EVP_CIPHER_CTX_new");
    return ctx;
}

// Example: unit 0x0102 gives iv[0] = 0x02, iv[1] = 0x01, and the other 14 bytes zero.
void UnitTweak(quint64 unit, unsigned char *iv)
{
    std::memset(iv, 0, 16);
    for (int i = 0; i < 8; ++i)
        iv[i] = static_cast<unsigned char>(unit >> (8 * i));
}

// The key made from the password for the field's parameters and salt.
void PasswordKey(const QString &password, const quint8 *field, TSecretBytes<32> &kek)
{
    // The UTF-8 copy is wiped on both paths, including when Scrypt throws.
    QByteArray utf8 = password.toUtf8();
    const TKdfParams params = PasswordFieldParams(field);
    try {
        // There is no bounds check here: MakePasswordField checks params first, and
        // OpenPasswordField expects a field already accepted by PasswordFieldValid. LogN 14 gives
        // N = 16384.
        Scrypt(utf8, QByteArrayView(field + kFieldSalt, kKdfSaltSize), quint64(1) << params.LogN, params.R,
               params.P, kek.data(), kek.size());
    } catch (...) {
        WipeBytes(utf8);
        throw;
    }
    WipeBytes(utf8);
}

} // namespace

bool KdfParamsAllowed(const TKdfParams &params)
{
    // Example with the defaults {14, 8, 2}: memory is 128 * 16384 * 8 = 16 MiB, under 256 MiB, and
    // work is 16384 * 8 * 2 = 2^18, under 2^22.
    if (params.LogN < 1 || params.LogN > kMaxLogN || params.R < 1 || params.P < 1)
        return false;
    const quint64 n = quint64(1) << params.LogN;
    return 128 * n * params.R <= kMaxScryptMemory && n * params.R * params.P <= kMaxScryptWork;
}

void WipeBytes(void *data, size_t size) noexcept
{
    // A null pointer or zero size is a no-op.
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void WipeBytes(QByteArray &bytes) noexcept
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    // The array is cleared even when it was empty, so callers always get an empty array back.
    bytes.clear();
}

void RandomBytes(void *out, size_t size)
{
    // A zero request never reaches OpenSSL.
    if (size == 0)
        return;
    if (RAND_bytes(static_cast<unsigned char *>(out), int(size)) != 1)
        Fail("RAND_bytes");
}

void Scrypt(QByteArrayView password, QByteArrayView salt, quint64 n, quint32 r, quint32 p, quint8 *out,
            size_t outSize)
{
    // The bound is what the caller checked; OpenSSL's own default is lower
    // than the memory the parameters need.
    const quint64 maxMem = 128 * n * r + 128 * quint64(r) * p + (quint64(1) << 20);
    // Empty views may carry a null pointer. Pointing at a static byte gives OpenSSL a non-null
    // pointer while the length passed stays zero.
    static const char empty[1] = {0};
    const char *pass = password.isEmpty() ? empty : password.data();
    const auto *saltBytes = reinterpret_cast<const unsigned char *>(salt.isEmpty() ? empty : salt.data());
    if (EVP_PBE_scrypt(pass, size_t(password.size()), saltBytes, size_t(salt.size()), n, r, p, maxMem, out,
                       outSize) != 1)
        Fail("scrypt");
}

void HkdfSha256(QByteArrayView key, QByteArrayView salt, QByteArrayView info, quint8 *out, size_t outSize)
{
    // The context holds its own reference to the fetched KDF, so the fetch is released right after
    // the context is made.
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        Fail("HKDF");
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!ctx)
        Fail("HKDF");

    // The digest name must be a writable array because OSSL_PARAM_construct_utf8_string takes a
    // non-const pointer.
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(key.data()),
                                                    size_t(key.size()));
    // An empty salt or info is left out entirely, so HKDF falls back to its RFC 5869 default of no
    // salt.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()),
                                                        size_t(salt.size()));
    if (!info.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()),
                                                        size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();
    const int ok = EVP_KDF_derive(ctx, out, outSize, params);
    // The context is freed before the result is checked, so a failed derive does not leak it.
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        Fail("HKDF");
}

void AesKeyWrap(const quint8 *kek, const quint8 *key, size_t keySize, quint8 *out)
{
    TCipherCtx ctx = NewCipherCtx();
    // OpenSSL refuses to set up the wrap modes without this flag.
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    int len = 0;
    int fin = 0;
    // With a null IV, RFC 3394's default IV is used. The output must be keySize + 8 bytes, e.g. 32
    // bytes in and 40 out.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_wrap(), nullptr, kek, nullptr) != 1
        || EVP_EncryptUpdate(ctx.get(), out, &len, key, int(keySize)) != 1
        || EVP_EncryptFinal_ex(ctx.get(), out + len, &fin) != 1 || size_t(len + fin) != keySize + 8)
        Fail("AES key wrap");
}

bool AesKeyUnwrap(const quint8 *kek, const quint8 *wrapped, size_t wrappedSize, quint8 *out)
{
    // An RFC 3394 ciphertext is at least three 8-byte blocks. Other sizes are refused without
    // calling OpenSSL.
    if (wrappedSize < 24 || wrappedSize % 8 != 0)
        return false;
    TCipherCtx ctx = NewCipherCtx();
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // A failed setup is a library fault and throws. Only a failed integrity check returns false.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_wrap(), nullptr, kek, nullptr) != 1)
        Fail("AES key unwrap");
    int len = 0;
    int fin = 0;
    const bool ok = EVP_DecryptUpdate(ctx.get(), out, &len, wrapped, int(wrappedSize)) == 1
                    && EVP_DecryptFinal_ex(ctx.get(), out + len, &fin) == 1
                    && size_t(len + fin) == wrappedSize - 8;
    ERR_clear_error(); // a failed check is an answer, not an error
    if (!ok)
        WipeBytes(out, wrappedSize - 8);
    return ok;
}

// ------------------------------------------------------------------ XTS

struct TXtsCipher::TContexts {
    // The mode built on the block cipher: the tweak key (encrypting unit
    // numbers) and the data key both ways.
    TCipherCtx TweakEnc;
    // DataEnc and DataDec share the data key. TweakEnc only ever encrypts unit numbers.
    TCipherCtx DataEnc;
    TCipherCtx DataDec;
    std::unique_ptr<TXtsWide> Wide; // where the processor has wide vector AES
    // Tweaks and Work only ever grow. They hold n * size bytes for the largest pass so far.
    std::vector<quint8> Tweaks; // one 16-byte tweak for every 16 data bytes
    std::vector<quint8> Work;
    // Only wipes the buffers; their memory stays allocated.
    void Cleanse()
    {
        OPENSSL_cleanse(Work.data(), Work.size());
        OPENSSL_cleanse(Tweaks.data(), Tweaks.size());
    }
    ~TContexts() { Cleanse(); }
};

namespace {

const EVP_CIPHER *EcbCipher()
{
    // The fetched cipher is cached in a function-local static for the life of the program.
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    if (!cipher)
        Fail("AES-ECB");
    return cipher;
}

TCipherCtx EcbContext(const quint8 *key, bool encrypt)
{
    TCipherCtx ctx = NewCipherCtx();
    const int ok = encrypt ? EVP_EncryptInit_ex2(ctx.get(), EcbCipher(), key, nullptr, nullptr)
                           : EVP_DecryptInit_ex2(ctx.get(), EcbCipher(), key, nullptr, nullptr);
    // Padding is off, so each update returns exactly as many bytes as it is given, which Units
    // checks. ECB is used because XTS is assembled by hand, one 16-byte block at a time.
    if (ok != 1 || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        Fail("AES-ECB");
    return ctx;
}

// Units handled per pass: their data and tweaks stay in the core's cache.
constexpr size_t kUnitsPerPass = 16;

// For every 16 bytes of N units side by side (unit u's first tweak at
// seeds + 16u, its input at in[u], its work and tweaks at u * size): the
// tweak is kept in `tweaks`, the input xor the tweak goes to `work`, and the
// tweak is multiplied by the primitive element of GF(2^128) for the next 16
// bytes. Units side by side keep that multiplication's dependency chain from
// setting the pace.
#if defined(__SSE2__)
inline __m128i NextTweak(__m128i t)
{
    // Each 32-bit lane's top bit carries into the next lane; the top lane's
    // wraps around as the reduction polynomial.
    const __m128i poly = _mm_set_epi32(1, 1, 1, 0x87);
    // srai turns each lane's top bit into an all-ones mask. Shuffle 0x93 moves lane i's mask into
    // lane i+1 and lane 3's into lane 0. The AND then makes it 1, or 0x87 for lane 0.
    const __m128i carry = _mm_and_si128(_mm_shuffle_epi32(_mm_srai_epi32(t, 31), 0x93), poly);
    return _mm_xor_si128(_mm_slli_epi32(t, 1), carry);
}

template <int N>
inline void Whiten(const quint8 *seeds, const quint8 *const *in, quint8 *work, quint8 *tweaks, size_t size)
{
    // Each unit's tweak stays in a register. The inner loop over units interleaves N independent
    // multiplication chains.
    __m128i t[N];
    for (int u = 0; u < N; ++u)
        t[u] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(seeds + 16 * u));
    for (size_t i = 0; i < size; i += 16) {
        for (int u = 0; u < N; ++u) {
            const size_t at = size_t(u) * size + i;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(tweaks + at), t[u]);
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in[u] + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(work + at), _mm_xor_si128(p, t[u]));
            t[u] = NextTweak(t[u]);
        }
    }
}
#else
template <int N>
inline void Whiten(const quint8 *seeds, const quint8 *const *in, quint8 *work, quint8 *tweaks, size_t size)
{
    for (int u = 0; u < N; ++u) {
        // The tweak is held as two little-endian 64-bit halves.
        quint64 lo = qFromLittleEndian<quint64>(seeds + 16 * u);
        quint64 hi = qFromLittleEndian<quint64>(seeds + 16 * u + 8);
        for (size_t i = 0; i < size; i += 16) {
            const size_t at = size_t(u) * size + i;
            qToLittleEndian(lo, tweaks + at);
            qToLittleEndian(hi, tweaks + at + 8);
            for (size_t b = 0; b < 16; ++b)
                work[at + b] = quint8(in[u][i + b] ^ tweaks[at + b]);
            // This is a 128-bit shift left by one. When the top bit falls out, 0 - carry is all
            // ones, so lo gets 0x87 xored in: hi with its top bit set and lo = 0 give lo = 0x87.
            const quint64 carry = hi >> 63;
            hi = (hi << 1) | (lo >> 63);
            lo = (lo << 1) ^ (0x87 & (quint64(0) - carry));
        }
    }
}
#endif

// This is the final XTS step: the cipher output xor the same tweak.
inline void XorInto(quint8 *out, const quint8 *a, const quint8 *b, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        out[i] = quint8(a[i] ^ b[i]);
}

} // namespace

TXtsCipher::TXtsCipher(const TXtsKey &key, TXtsEngine engine) : m_ctx(new TContexts)
{
    // If any step throws, the destructor will not run for an unfinished object, so m_ctx is freed
    // here.
    try {
        // The XTS key is the data key followed by the tweak key.
        m_ctx->DataEnc = EcbContext(key.data(), true);
        m_ctx->DataDec = EcbContext(key.data(), false);
        m_ctx->TweakEnc = EcbContext(key.data() + kMasterKeySize, true);
        // The Portable engine always takes the ECB path, even on a processor with wide AES.
        if (engine == TXtsEngine::Fastest && TXtsWide::Available())
            m_ctx->Wide = std::make_unique<TXtsWide>(key.data());
    } catch (...) {
        delete m_ctx;
        throw;
    }
}

TXtsCipher::~TXtsCipher()
{
    delete m_ctx; // freeing a context cleanses its key schedule
}

void TXtsCipher::Encrypt(quint64 unit, const quint8 *in, quint8 *out, size_t size)
{
    // With a count of 1 the strides are never used to move on.
    Units(true, unit, 1, size, in, size, out, size);
}

void TXtsCipher::Decrypt(quint64 unit, const quint8 *in, quint8 *out, size_t size)
{
    Units(false, unit, 1, size, in, size, out, size);
}

bool TXtsCipher::Wide(size_t size) const
{
    // True only when a wide engine was made and TXtsWide accepts this unit size.
    return m_ctx->Wide && TXtsWide::Handles(size);
}

void TXtsCipher::EncryptUnits(quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride,
                              quint8 *out, size_t outStride)
{
    Units(true, first, count, size, in, inStride, out, outStride);
}

void TXtsCipher::DecryptUnits(quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride,
                              quint8 *out, size_t outStride)
{
    Units(false, first, count, size, in, inStride, out, outStride);
}

// XTS as IEEE 1619 defines it, over the block cipher: the tweak of unit i is
// E2(i), multiplied by the primitive element for every further 16 bytes, and
// each 16 bytes become E1(P xor T) xor T. Done for many units per call to the
// cipher, so the cipher's setup is paid once per pass instead of per unit.
void TXtsCipher::Units(bool encrypt, quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride,
                       quint8 *out, size_t outStride)
{
    // Sizes must be positive multiples of 16 because there is no ciphertext stealing: 1024 passes,
    // 1000 throws.
    if (size < 16 || size % 16 != 0)
        Fail(encrypt ? "AES-XTS encryption" : "AES-XTS decryption");
    // The wide path takes the whole call, however many units it has.
    if (Wide(size)) {
        m_ctx->Wide->Units(encrypt, first, count, size, in, inStride, out, outStride);
        return;
    }
    while (count > 0) {
        // Example: a count of 37 runs as passes of 16, 16 and 5.
        const size_t n = std::min(count, kUnitsPerPass);
        if (m_ctx->Work.size() < n * size) {
            // Old contents are wiped before assign reallocates, so freed memory keeps no plaintext
            // or tweaks.
            m_ctx->Cleanse();
            m_ctx->Work.assign(n * size, 0);
            m_ctx->Tweaks.assign(n * size, 0);
        }
        quint8 *tweaks = m_ctx->Tweaks.data();
        quint8 *work = m_ctx->Work.data();

        // First tweak of each unit: the unit number under the tweak key.
        unsigned char numbers[kUnitsPerPass * 16];
        for (size_t k = 0; k < n; ++k)
            UnitTweak(first + k, numbers + 16 * k);
        int len = 0;
        // One ECB call encrypts all n unit numbers in place.
        if (EVP_EncryptUpdate(m_ctx->TweakEnc.get(), numbers, &len, numbers, int(16 * n)) != 1
            || size_t(len) != 16 * n)
            Fail("AES-XTS tweak");

        size_t k = 0;
        // Units go four at a time, then one at a time: n = 5 gives one Whiten<4> and one
        // Whiten<1>.
        for (; k + 4 <= n; k += 4) {
            const quint8 *const from[4] = {in + k * inStride, in + (k + 1) * inStride, in + (k + 2) * inStride,
                                           in + (k + 3) * inStride};
            Whiten<4>(numbers + 16 * k, from, work + k * size, tweaks + k * size, size);
        }
        for (; k < n; ++k) {
            const quint8 *const from[1] = {in + k * inStride};
            Whiten<1>(numbers + 16 * k, from, work + k * size, tweaks + k * size, size);
        }
        EVP_CIPHER_CTX *data = encrypt ? m_ctx->DataEnc.get() : m_ctx->DataDec.get();
        // One ECB call covers every unit of the pass in place. Working in place is possible
        // because Whiten has already read all of this pass's input before anything is written to
        // `out`.
        if (EVP_CipherUpdate(data, work, &len, work, int(n * size)) != 1 || size_t(len) != n * size)
            Fail(encrypt ? "AES-XTS encryption" : "AES-XTS decryption");
        for (size_t k = 0; k < n; ++k)
            XorInto(out + k * outStride, work + k * size, tweaks + k * size, size);

        // The next pass starts at the next unit number and at the next input and output positions.
        first += n;
        count -= n;
        in += n * inStride;
        out += n * outStride;
    }
}

TXtsKey DeriveXtsKey(const TMasterKey &master)
{
    TXtsKey key;
    const QByteArrayView ikm(master.data(), qsizetype(master.size()));
    // Two derivations with no salt: bytes 0-31 become the data key and bytes 32-63 the tweak key,
    // the order the TXtsCipher constructor reads them in.
    HkdfSha256(ikm, {}, QByteArrayView(kXtsKeyInfo), key.data(), kMasterKeySize);
    HkdfSha256(ikm, {}, QByteArrayView(kXtsTweakKeyInfo), key.data() + kMasterKeySize, kMasterKeySize);
    return key;
}

TTagKey DeriveTagKey(const TMasterKey &master)
{
    TTagKey key;
    // Its own info string keeps the tag key independent of both XTS keys.
    HkdfSha256(QByteArrayView(master.data(), qsizetype(master.size())), {}, QByteArrayView(kTagKeyInfo), key.data(),
               key.size());
    return key;
}

// ------------------------------------------------------------------ password field

void MakePasswordField(const QString &password, const TMasterKey &master, const TKdfParams &params,
                       quint8 *field)
{
    // Bad parameters are refused before any salt is drawn or any hashing is done.
    if (!KdfParamsAllowed(params))
        throw ECryptoError(QStringLiteral("Invalid key derivation parameters"));
    // The field is built locally so that `field` is untouched if any step throws. Bytes 60-63 stay
    // zero, as PasswordFieldValid requires.
    quint8 fresh[kPasswordFieldSize] = {};
    fresh[kFieldLayout] = kPasswordFieldLayout;
    fresh[kFieldLogN] = params.LogN;
    fresh[kFieldR] = params.R;
    fresh[kFieldP] = params.P;
    // A new salt on every call means the same password and key produce a different field each
    // time.
    RandomBytes(fresh + kFieldSalt, kKdfSaltSize);
    TSecretBytes<32> kek;
    PasswordKey(password, fresh, kek);
    // The 40 wrapped bytes fill offsets 20-59.
    AesKeyWrap(kek.data(), master.data(), master.size(), fresh + kFieldWrapped);
    std::memcpy(field, fresh, kPasswordFieldSize);
}

TKdfParams PasswordFieldParams(const quint8 *field)
{
    // The bytes are read as they stand; only KdfParamsAllowed judges them.
    return TKdfParams{field[kFieldLogN], field[kFieldR], field[kFieldP]};
}

bool PasswordFieldValid(const quint8 *field)
{
    if (field[kFieldLayout] != kPasswordFieldLayout || !KdfParamsAllowed(PasswordFieldParams(field)))
        return false;
    // Bytes 60-63 must all be zero.
    for (int i = kFieldTail; i < kPasswordFieldSize; ++i)
        if (field[i] != 0)
            return false;
    return true;
}

bool OpenPasswordField(const QString &password, const quint8 *field, TMasterKey &master)
{
    TSecretBytes<32> kek;
    PasswordKey(password, field, kek);
    // With a wrong password the integrity check fails, and AesKeyUnwrap wipes `master`, so its
    // earlier contents are lost either way.
    return AesKeyUnwrap(kek.data(), field + kFieldWrapped, kWrappedKeySize, master.data());
}
