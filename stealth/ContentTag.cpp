/*
 * Computes content tags with OpenSSL AES-256-GCM used as a MAC: the context takes the key and a
 * kTagNonceSize-byte nonce, every byte goes in as authenticated data only, and Final yields the
 * kTagSize-byte tag. SameTag compares two tags. Any OpenSSL failure becomes ECryptoError.
 */
#include "stealth/ContentTag.h"
#include "stealth/StealthErrors.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <limits>

namespace {

[[noreturn]] void Fail()
{
    throw ECryptoError(QStringLiteral("Content tag failed"));
}

EVP_CIPHER_CTX *Ctx(void *p)
{
    return static_cast<EVP_CIPHER_CTX *>(p);
}

} // namespace

// The IV length is set between two init calls, before the key and nonce are given.
TContentMac::TContentMac(const TTagKey &key, const quint8 *nonce) : m_ctx(EVP_CIPHER_CTX_new())
{
    if (!m_ctx)
        Fail();
    if (EVP_EncryptInit_ex(Ctx(m_ctx), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(Ctx(m_ctx), EVP_CTRL_GCM_SET_IVLEN, kTagNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(Ctx(m_ctx), nullptr, nullptr, key.data(), nonce) != 1) {
        EVP_CIPHER_CTX_free(Ctx(m_ctx));
        Fail();
    }
}

TContentMac::~TContentMac()
{
    EVP_CIPHER_CTX_free(Ctx(m_ctx));
}

void TContentMac::Update(const void *data, size_t size)
{
    const auto *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        // Fed in pieces of at most INT_MAX/2 bytes, because EVP_EncryptUpdate takes an int length.
        const int n = int(std::min<size_t>(size, size_t(std::numeric_limits<int>::max() / 2)));
        int out = 0;
        // No output buffer: the bytes are authenticated data only.
        if (EVP_EncryptUpdate(Ctx(m_ctx), nullptr, &out, p, n) != 1)
            Fail();
        p += n;
        size -= size_t(n);
    }
}

void TContentMac::Final(quint8 *tag)
{
    int out = 0;
    // With no plaintext fed, finalising produces no output; the buffer only gives the call
    // somewhere to write.
    unsigned char none[16];
    if (EVP_EncryptFinal_ex(Ctx(m_ctx), none, &out) != 1
        || EVP_CIPHER_CTX_ctrl(Ctx(m_ctx), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
        Fail();
}

bool SameTag(const quint8 *a, const quint8 *b)
{
    return CRYPTO_memcmp(a, b, kTagSize) == 0;
}
