#pragma once

#include <QtGlobal>

#include <cstddef>

// AES-256-XTS over whole data units on processors with 512-bit vector AES
// (VAES, VPCLMULQDQ and AVX-512). The tweaks are made and applied in
// registers, four blocks to an instruction, so the data is read and written
// once: several times the speed of the block cipher of the crypto library
// with the tweak work done around it. The bytes are those of IEEE 1619 XTS;
// the tests hold them to OpenSSL's.
class TXtsWide {
public:
    // Whether this processor (and the system, which must save the wide
    // registers) can run it.
    static bool Available();
    // Units of this size go through it; others take the portable way.
    static bool Handles(size_t unitSize) { return unitSize >= kChunk && unitSize % kChunk == 0; }

    // `key`: the 32-byte data key followed by the 32-byte tweak key.
    // Only to be made when Available().
    explicit TXtsWide(const quint8 *key);
    ~TXtsWide();
    TXtsWide(const TXtsWide &) = delete;
    TXtsWide &operator=(const TXtsWide &) = delete;

    // As TXtsCipher::EncryptUnits/DecryptUnits, for sizes Handles() takes.
    void Units(bool encrypt, quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride,
               quint8 *out, size_t outStride) const;

    static constexpr size_t kChunk = 256; // bytes handled per step: 16 blocks

private:
    static constexpr int kRounds = 14;
    // Round keys: data encryption, data decryption (inverse cipher order),
    // tweak encryption.
    alignas(64) quint8 m_enc[kRounds + 1][16];
    alignas(64) quint8 m_dec[kRounds + 1][16];
    alignas(64) quint8 m_tweak[kRounds + 1][16];
};
