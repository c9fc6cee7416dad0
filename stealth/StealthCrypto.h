#pragma once

#include "stealth/StealthErrors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>

// The cryptography of a stealth drive, all of it done by OpenSSL's libcrypto.
//
// Every drive has a random 256-bit master key. The 1024-byte data area of
// each block is encrypted with AES-256-XTS under two keys derived from the
// master key with HKDF-SHA256; the tweak is the block index as a 128-bit
// little-endian number. The master key itself is stored only wrapped (AES key
// wrap, RFC 3394) under a key made from the password with scrypt, in the
// header's 64-byte password field:
//
//   [0]       layout version, 1
//   [1]       log2 of the scrypt cost N
//   [2]       scrypt block size r
//   [3]       scrypt parallelism p
//   [4..19]   salt, 16 random bytes
//   [20..59]  the wrapped master key, 40 bytes
//   [60..63]  zero
//
// The password is the UTF-8 bytes of its text, case-sensitive. A password is
// right when the wrapped key unwraps (the wrap's integrity check holds).

constexpr int kMasterKeySize = 32;
constexpr int kXtsKeySize = 64; // two AES-256 keys
constexpr int kKdfSaltSize = 16;
constexpr int kWrappedKeySize = kMasterKeySize + 8;
constexpr quint8 kPasswordFieldLayout = 1;

struct TKdfParams {
    quint8 LogN = 0;
    quint8 R = 0;
    quint8 P = 0;
    friend bool operator==(const TKdfParams &, const TKdfParams &) = default;
};

// About 0.1 s for an open on the machine this was tuned on (16 MiB of memory).
constexpr TKdfParams kDefaultKdfParams{14, 8, 2};

// Whether parameters read from a file may be used: bounded so that a crafted
// container cannot make an open exhaust memory or take minutes.
bool KdfParamsAllowed(const TKdfParams &params);

// Key material that is wiped when it goes.
template <size_t N>
class TSecretBytes {
public:
    TSecretBytes() = default;
    TSecretBytes(const TSecretBytes &other);
    TSecretBytes &operator=(const TSecretBytes &other);
    ~TSecretBytes() { Wipe(); }
    quint8 *data() noexcept { return m_bytes; }
    const quint8 *data() const noexcept { return m_bytes; }
    static constexpr size_t size() noexcept { return N; }
    void Wipe() noexcept;

private:
    quint8 m_bytes[N] = {};
};

using TMasterKey = TSecretBytes<kMasterKeySize>;
using TXtsKey = TSecretBytes<kXtsKeySize>;

// Wipes memory that held key material or a password.
void WipeBytes(void *data, size_t size) noexcept;
void WipeBytes(QByteArray &bytes) noexcept;

template <size_t N>
TSecretBytes<N>::TSecretBytes(const TSecretBytes &other)
{
    for (size_t i = 0; i < N; ++i)
        m_bytes[i] = other.m_bytes[i];
}

template <size_t N>
TSecretBytes<N> &TSecretBytes<N>::operator=(const TSecretBytes &other)
{
    for (size_t i = 0; i < N; ++i)
        m_bytes[i] = other.m_bytes[i];
    return *this;
}

template <size_t N>
void TSecretBytes<N>::Wipe() noexcept
{
    WipeBytes(m_bytes, N);
}

// Cryptographically strong random bytes. Throws ECryptoError.
void RandomBytes(void *out, size_t size);

// scrypt (RFC 7914). Throws ECryptoError when the parameters are refused.
void Scrypt(QByteArrayView password, QByteArrayView salt, quint64 n, quint32 r, quint32 p,
            quint8 *out, size_t outSize);

// HKDF-SHA256 (RFC 5869). Throws ECryptoError.
void HkdfSha256(QByteArrayView key, QByteArrayView salt, QByteArrayView info, quint8 *out, size_t outSize);

// AES-256 key wrap (RFC 3394) of `keySize` bytes (a multiple of 8, at least
// 16) into keySize + 8 bytes. Throws ECryptoError.
void AesKeyWrap(const quint8 *kek, const quint8 *key, size_t keySize, quint8 *out);
// False when the wrapped bytes do not unwrap under `kek` (wrong key or damage).
bool AesKeyUnwrap(const quint8 *kek, const quint8 *wrapped, size_t wrappedSize, quint8 *out);

// Which code does the work: the fastest this processor allows, or the
// portable one built on the crypto library's block cipher. Both give the same
// bytes.
enum class TXtsEngine { Fastest, Portable };

// AES-256-XTS over whole data units, the tweak being the unit number as a
// 128-bit little-endian value. The key schedules are kept for the life of the
// object; not for use by two threads at once.
class TXtsCipher {
public:
    explicit TXtsCipher(const TXtsKey &key, TXtsEngine engine = TXtsEngine::Fastest);
    ~TXtsCipher();
    TXtsCipher(const TXtsCipher &) = delete;
    TXtsCipher &operator=(const TXtsCipher &) = delete;

    // One unit; `size` is a multiple of 16 (a block's data area). Throws
    // ECryptoError.
    void Encrypt(quint64 unit, const quint8 *in, quint8 *out, size_t size);
    void Decrypt(quint64 unit, const quint8 *in, quint8 *out, size_t size);

    // `count` consecutive units of `size` bytes (a multiple of 16): unit
    // first + k is read at in + k * inStride and written at out + k * outStride
    // (in place allowed). The same bytes as one call per unit, without setting
    // up the cipher for every unit, which costs more than the unit itself.
    void EncryptUnits(quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride, quint8 *out,
                      size_t outStride);
    void DecryptUnits(quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride, quint8 *out,
                      size_t outStride);
    // Whether runs of `size`-byte units go through the processor's wide
    // vector AES (several gigabytes a second on one core).
    bool Wide(size_t size) const;

private:
    void Units(bool encrypt, quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride,
               quint8 *out, size_t outStride);

    struct TContexts;
    TContexts *m_ctx;
};

// The data keys of a drive from its master key.
TXtsKey DeriveXtsKey(const TMasterKey &master);

// The key of the content tags of a drive's files (see ContentTag.h), from its
// master key with an info string of its own.
using TTagKey = TSecretBytes<32>;
TTagKey DeriveTagKey(const TMasterKey &master);

// ---- the password field

// A fresh field for `password`: a new salt, `params`, and `master` wrapped
// under the key made from the password. Throws ECryptoError.
void MakePasswordField(const QString &password, const TMasterKey &master, const TKdfParams &params,
                       quint8 *field);
// Whether the field has the layout above with allowed parameters.
bool PasswordFieldValid(const quint8 *field);
TKdfParams PasswordFieldParams(const quint8 *field);
// Unwraps the master key with `password`; false when the password is wrong.
// The field must be valid.
bool OpenPasswordField(const QString &password, const quint8 *field, TMasterKey &master);
