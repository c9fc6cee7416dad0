#pragma once

#include "stealth/StealthCrypto.h"

#include <QtGlobal>

#include <cstddef>
#include <type_traits>

// A file's content tag: GMAC (AES-256-GCM over the content as authenticated
// data only) under the drive's tag key and a random nonce of the file's own.
// GHASH runs at several gigabytes a second on processors with carry-less
// multiplication, so tagging stays a small part of a copy; HMAC-SHA-256 would
// have been the slowest step of it. The tag covers the length as well (GCM
// hashes it), so a cut or grown file fails too.
constexpr int kTagNonceSize = 12;
constexpr int kTagSize = 16;

#pragma pack(push, 1)
// One record of the drive's tag file, keyed by the first block of the file's
// chain: a block is the first of at most one chain, a rename keeps it, and a
// new content always gets a new chain. FirstBlock 0 marks a free record.
struct TContentTag {
    qint32 FirstBlock = 0;
    qint32 Size = 0;
    quint8 Nonce[kTagNonceSize] = {};
    quint8 Tag[kTagSize] = {};
};
#pragma pack(pop)
static_assert(sizeof(TContentTag) == 36);
static_assert(std::is_trivially_copyable_v<TContentTag>);

// The tag of one content fed in order. Not for two threads at once.
class TContentMac {
public:
    // ECryptoError when the cipher cannot be set up.
    TContentMac(const TTagKey &key, const quint8 *nonce);
    ~TContentMac();
    TContentMac(const TContentMac &) = delete;
    TContentMac &operator=(const TContentMac &) = delete;

    void Update(const void *data, size_t size);
    // The tag of everything fed; the object takes nothing after it.
    void Final(quint8 *tag);

private:
    void *m_ctx;
};

// Compares two tags in constant time.
bool SameTag(const quint8 *a, const quint8 *b);
