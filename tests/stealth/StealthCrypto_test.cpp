/*
 * Checks the stealth drive's cryptography against published test vectors and against OpenSSL's own
 * XTS. It covers XTS with both engines, runs of units spaced by a stride, the wide-vector engine
 * against the portable one, split parallel runs against a single cipher, AES key wrap, scrypt and
 * HKDF-SHA256. It also covers deriving the XTS key from a master key and the layout and range
 * checks of the password field. The helpers convert between QByteArray and raw byte pointers so
 * results compare as byte arrays and print readably on failure.
 */
#include "stealth/StealthCrypto.h"
#include "stealth/StealthErrors.h"

#include "stealth/ParallelXts.h"
#include "stealth/XtsWide.h"

#include "stealth/CompoundFormat.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace {

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

const quint8 *U(const QByteArray &bytes)
{
    // A view of the same bytes without copying; it stays valid only while the QByteArray does.
    return reinterpret_cast<const quint8 *>(bytes.constData());
}

QByteArray Bytes(const quint8 *data, size_t size)
{
    // Copies size bytes into a QByteArray so they can be compared and shown on failure.
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// 00 01 .. ff twice: the plaintext of the IEEE 1619 XTS-AES-256 vectors.
QByteArray Counting512()
{
    QByteArray out(512, Qt::Uninitialized);
    // Byte i holds i & 0xff, so index 256 starts over at 0.
    for (int i = 0; i < 512; ++i)
        out[i] = char(i & 0xff);
    return out;
}

} // namespace

// IEEE P1619 Annex B, vector 10: XTS-AES-256, data unit sequence number 0xff,
// which also pins the tweak down as a little-endian number.
TEST(StealthCrypto, XtsMatchesTheIeee1619Vector)
{
    const QByteArray key = Hex("2718281828459045235360287471352662497757247093699959574966967627"
                               "3141592653589793238462643383279502884197169399375105820974944592");
    const QByteArray expected = Hex(
        "1c3b3a102f770386e4836c99e370cf9bea00803f5e482357a4ae12d414a3e63b5d31e276f8fe4a8d66b317f9ac683f44"
        "680a86ac35adfc3345befecb4bb188fd5776926c49a3095eb108fd1098baec70aaa66999a72a82f27d848b21d4a741b0"
        "c5cd4d5fff9dac89aeba122961d03a757123e9870f8acf1000020887891429ca2a3e7a7d7df7b10355165c8b9a6d0a7d"
        "e8b062c4500dc4cd120c0f7418dae3d0b5781c34803fa75421c790dfe1de1834f280d7667b327f6c8cd7557e12ac3a0f"
        "93ec05c52e0493ef31a12d3d9260f79a289d6a379bc70c50841473d1a8cc81ec583e9645e07b8d9670655ba5bbcfecc6"
        "dc3966380ad8fecb17b6ba02469a020a84e18e8f84252070c13e9f1f289be54fbc481457778f616015e1327a02b140f1"
        "505eb309326d68378f8374595c849d84f4c333ec4423885143cb47bd71c5edae9be69a2ffeceb1bec9de244fbe15992b"
        "11b77c040f12bd8f6a975a44a0f90c29a9abc3d4d893927284c58754cce294529f8614dcd2aba991925fedc4ae74ffac"
        "6e333b93eb4aff0479da9a410e4450e0dd7ae4c6e2910900575da401fc07059f645e8b7e9bfdef33943054ff84011493"
        "c27b3429eaedb4ed5376441a77ed43851ad77f16f541dfd269d50d6a5f14fb0aab1cbb4c1550be97f7ab4066193c4caa"
        "773dad38014bd2092fa755c824bb5e54c4f36ffda9fcea70b9c6e693e148c151");
    // The hex key must match kXtsKeySize before it is copied into the fixed-size TXtsKey.
    ASSERT_EQ(key.size(), kXtsKeySize);
    ASSERT_EQ(expected.size(), 512);
    TXtsKey xtsKey;
    std::memcpy(xtsKey.data(), key.constData(), size_t(kXtsKeySize));
    // Both engines must produce the same published ciphertext.
    for (TXtsEngine engine : {TXtsEngine::Fastest, TXtsEngine::Portable}) {
        SCOPED_TRACE(engine == TXtsEngine::Fastest ? "fastest engine" : "portable engine");
        TXtsCipher cipher(xtsKey, engine);

        const QByteArray plain = Counting512();
        std::vector<quint8> out(512);
        // The unit number 0xff acts as the tweak.
        cipher.Encrypt(0xff, U(plain), out.data(), out.size());
        EXPECT_EQ(Bytes(out.data(), out.size()).toHex(), expected.toHex());

        std::vector<quint8> back(512);
        cipher.Decrypt(0xff, out.data(), back.data(), back.size());
        EXPECT_EQ(Bytes(back.data(), back.size()), plain);

        // In place, as the drive decrypts a block it has read.
        std::vector<quint8> inPlace(expected.begin(), expected.end());
        // Input and output point at the same buffer.
        cipher.Decrypt(0xff, inPlace.data(), inPlace.data(), inPlace.size());
        EXPECT_EQ(Bytes(inPlace.data(), inPlace.size()), plain);
    }
}

// Many units in one call, spread like the data areas of blocks, against
// OpenSSL's own XTS one unit at a time: across several passes, with unit
// numbers beyond 32 bits, and decrypted back in place.
class XtsEngines : public ::testing::TestWithParam<TXtsEngine> {};

INSTANTIATE_TEST_SUITE_P(StealthCrypto, XtsEngines, ::testing::Values(TXtsEngine::Fastest, TXtsEngine::Portable),
                         [](const auto &info) {
                             return std::string(info.param == TXtsEngine::Fastest ? "Fastest" : "Portable");
                         });

TEST_P(XtsEngines, XtsUnitRunsMatchOpenSslUnitByUnit)
{
    TXtsKey key;
    ASSERT_EQ(RAND_bytes(key.data(), kXtsKeySize), 1);
    TXtsCipher cipher(key, GetParam());
    // 70 units of 1024 bytes, each starting 1036 bytes after the previous one, leave 12 untouched
    // bytes after each unit. Starting at 0xFFFFFFF0, unit 16 is numbered 0x100000000, so units 16
    // to 69 need more than 32 bits.
    constexpr size_t kUnits = 70, kSize = 1024, kStride = 1036;
    constexpr quint64 kFirst = 0xFFFFFFF0ull;
    std::vector<quint8> plain(kUnits * kStride);
    ASSERT_EQ(RAND_bytes(plain.data(), int(plain.size())), 1);

    std::vector<quint8> stored(plain);
    // Encrypts in place, reading and writing with the same stride.
    cipher.EncryptUnits(kFirst, kUnits, kSize, stored.data(), kStride, stored.data(), kStride);

    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_NE(ctx, nullptr);
    for (size_t k = 0; k < kUnits; ++k) {
        // The unit number goes little-endian into the first 8 bytes of the 16-byte tweak, and the
        // upper 8 bytes stay zero.
        unsigned char iv[16] = {};
        for (int i = 0; i < 8; ++i)
            iv[i] = static_cast<unsigned char>((kFirst + k) >> (8 * i));
        std::vector<quint8> expected(kSize);
        int len = 0;
        // OpenSSL is re-initialised for every unit because each unit has its own tweak.
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_xts(), nullptr, key.data(), iv), 1);
        ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &len, plain.data() + k * kStride, int(kSize)), 1);
        EXPECT_EQ(Bytes(stored.data() + k * kStride, kSize), Bytes(expected.data(), kSize)) << "unit " << k;
        // The bytes between the units are not touched.
        EXPECT_EQ(Bytes(stored.data() + k * kStride + kSize, kStride - kSize),
                  Bytes(plain.data() + k * kStride + kSize, kStride - kSize));
    }
    EVP_CIPHER_CTX_free(ctx);

    // Decrypting in place must restore every byte, the gaps included.
    cipher.DecryptUnits(kFirst, kUnits, kSize, stored.data(), kStride, stored.data(), kStride);
    EXPECT_EQ(stored, plain);

    // Packed output from spread input, as reads hand data to the caller.
    std::vector<quint8> packed(kUnits * kSize);
    // Encrypts from the untouched plain copy into the spaced buffer, then decrypts into a packed
    // buffer whose stride equals the unit size.
    cipher.EncryptUnits(kFirst, kUnits, kSize, plain.data(), kStride, stored.data(), kStride);
    cipher.DecryptUnits(kFirst, kUnits, kSize, stored.data(), kStride, packed.data(), kSize);
    for (size_t k = 0; k < kUnits; ++k)
        EXPECT_EQ(Bytes(packed.data() + k * kSize, kSize), Bytes(plain.data() + k * kStride, kSize));
}

// The wide vector code against the portable one (held to OpenSSL above) at
// the edges of its steps: unit counts around its groups of sixteen, unit
// sizes from one step to many, in place and between different strides.
TEST(StealthCrypto, WideVectorXtsMatchesThePortableCode)
{
    // Without the wide instructions there is nothing to compare, so the test is skipped instead of
    // failing.
    if (!TXtsWide::Available())
        GTEST_SKIP() << "this processor has no 512-bit vector AES";
    TXtsKey key;
    ASSERT_EQ(RAND_bytes(key.data(), kXtsKeySize), 1);
    TXtsCipher portable(key, TXtsEngine::Portable);
    TXtsCipher fastest(key, TXtsEngine::Fastest);
    for (size_t size : {size_t(256), size_t(512), size_t(1024), size_t(4096)}) {
        // Every size tested here must take the wide path, or the comparison would only test the
        // portable code against itself.
        ASSERT_TRUE(fastest.Wide(size));
        // Counts around sixteen: 15, 16 and 17 sit at one group's edge, and 35 is two full groups
        // plus 3.
        for (size_t units : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(35)}) {
            SCOPED_TRACE(testing::Message() << units << " units of " << size);
            // Input units are 12 bytes apart while output is packed, so input and output strides
            // differ.
            const size_t stride = size + 12;
            std::vector<quint8> plain(units * stride);
            ASSERT_EQ(RAND_bytes(plain.data(), int(plain.size())), 1);
            std::vector<quint8> expected(units * size), got(units * size);
            // Starting at 0xFFFFFFF5, unit 11 gets number 0x100000000, so runs of 17 and 35 cross
            // 32 bits.
            portable.EncryptUnits(0xFFFFFFF5ull, units, size, plain.data(), stride, expected.data(), size);
            fastest.EncryptUnits(0xFFFFFFF5ull, units, size, plain.data(), stride, got.data(), size);
            ASSERT_EQ(got, expected);

            std::vector<quint8> back(plain);
            // Packed ciphertext is decrypted into the spaced layout and must give back plain, gap
            // bytes included.
            fastest.DecryptUnits(0xFFFFFFF5ull, units, size, got.data(), size, back.data(), stride);
            EXPECT_EQ(back, plain);
            fastest.DecryptUnits(0xFFFFFFF5ull, units, size, got.data(), size, got.data(), size);
            for (size_t k = 0; k < units; ++k)
                EXPECT_EQ(std::memcmp(got.data() + k * size, plain.data() + k * stride, size), 0) << "unit " << k;
        }
    }
    // Other sizes take the portable way and still agree.
    EXPECT_FALSE(fastest.Wide(16));
    EXPECT_FALSE(fastest.Wide(272));
}

// Long encryption runs are shared out between two threads (decryption runs
// stay on the caller); the bytes must be exactly those of one cipher, for runs just below, at and above the split, again and
// again on the same object (the worker is reused), in place and packed. The
// portable engine, since runs through the wide one are never split.
TEST(StealthCrypto, ParallelRunsGiveTheSameBytes)
{
    TXtsKey key;
    ASSERT_EQ(RAND_bytes(key.data(), kXtsKeySize), 1);
    // The reference cipher uses the default engine and is never split.
    TXtsCipher single(key);
    TParallelXts parallel(key, TXtsEngine::Portable);
    constexpr size_t kSize = 1024, kStride = 1036;
    // 63, 64 and 65 sit around the split the comment above describes; 257 and 1000 give longer
    // runs. The same parallel object is reused across all of them.
    for (const size_t units : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(257), size_t(1000)}) {
        SCOPED_TRACE(units);
        std::vector<quint8> plain(units * kStride);
        ASSERT_EQ(RAND_bytes(plain.data(), int(plain.size())), 1);
        std::vector<quint8> expected(plain), got(plain);
        single.EncryptUnits(7, units, kSize, expected.data(), kStride, expected.data(), kStride);
        parallel.EncryptUnits(7, units, kSize, got.data(), kStride, got.data(), kStride);
        EXPECT_EQ(got, expected);

        std::vector<quint8> packed(units * kSize);
        // Packed decryption of the parallel output must match the plain data unit by unit.
        parallel.DecryptUnits(7, units, kSize, got.data(), kStride, packed.data(), kSize);
        for (size_t k = 0; k < units; ++k)
            ASSERT_EQ(Bytes(packed.data() + k * kSize, kSize), Bytes(plain.data() + k * kStride, kSize));
    }
}

// RFC 3394 section 4.6: 256 bits of key data with a 256-bit KEK.
TEST(StealthCrypto, KeyWrapMatchesRfc3394AndRefusesTampering)
{
    const QByteArray kek = Hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const QByteArray key = Hex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
    const QByteArray expected = Hex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");

    // Wrapping 32 bytes of key data gives 40 bytes, 8 more than its input.
    quint8 wrapped[40];
    AesKeyWrap(U(kek), U(key), 32, wrapped);
    EXPECT_EQ(Bytes(wrapped, 40), expected);

    quint8 unwrapped[32];
    ASSERT_TRUE(AesKeyUnwrap(U(kek), wrapped, 40, unwrapped));
    EXPECT_EQ(Bytes(unwrapped, 32), key);

    quint8 tampered[40];
    std::memcpy(tampered, wrapped, 40);
    // Flipping one bit of the wrapped data must make the unwrap fail.
    tampered[17] ^= 0x01;
    EXPECT_FALSE(AesKeyUnwrap(U(kek), tampered, 40, unwrapped));

    QByteArray otherKek = kek;
    // A key-encryption key that differs in a single bit must also fail.
    otherKek[0] = char(otherKek[0] ^ 0x80);
    EXPECT_FALSE(AesKeyUnwrap(U(otherKek), wrapped, 40, unwrapped));
    // A length of 12 is refused; the message calls it shorter than a wrap.
    EXPECT_FALSE(AesKeyUnwrap(U(kek), wrapped, 12, unwrapped)) << "shorter than a wrap";
}

// RFC 7914 section 12.
TEST(StealthCrypto, ScryptMatchesRfc7914)
{
    struct TCase {
        const char *password;
        const char *salt;
        quint64 n;
        quint32 r, p;
        const char *expected;
    };
    const TCase cases[] = {
        {"", "", 16, 1, 1,
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
         "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
        {"password", "NaCl", 1024, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
         "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
    };
    for (const TCase &c : cases) {
        quint8 out[64];
        // Asks for 64 bytes of output, the length of each expected value.
        Scrypt(QByteArrayView(c.password), QByteArrayView(c.salt), c.n, c.r, c.p, out, sizeof out);
        EXPECT_EQ(Bytes(out, sizeof out).toHex(), QByteArray(c.expected)) << c.password;
    }
}

// RFC 5869 appendix A.1.
TEST(StealthCrypto, HkdfMatchesRfc5869)
{
    const QByteArray ikm(22, char(0x0b));
    const QByteArray salt = Hex("000102030405060708090a0b0c");
    const QByteArray info = Hex("f0f1f2f3f4f5f6f7f8f9");
    // Asks for 42 bytes of output, the length of the expected value.
    quint8 okm[42];
    HkdfSha256(ikm, salt, info, okm, sizeof okm);
    EXPECT_EQ(Bytes(okm, sizeof okm).toHex(),
              QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

TEST(StealthCrypto, DataKeysComeFromTheMasterKeyAndDiffer)
{
    TMasterKey master;
    // A fixed, predictable master key, so the derivation can be compared between calls.
    for (size_t i = 0; i < master.size(); ++i)
        master.data()[i] = quint8(i * 7 + 3);
    const TXtsKey a = DeriveXtsKey(master);
    const TXtsKey b = DeriveXtsKey(master);
    // The derivation is deterministic: the same master key always gives the same XTS key.
    EXPECT_EQ(Bytes(a.data(), a.size()), Bytes(b.data(), b.size()));
    EXPECT_NE(Bytes(a.data(), 32), Bytes(a.data() + 32, 32)) << "XTS refuses equal halves";
    // The first half of the derived key does not simply repeat the master key.
    EXPECT_NE(Bytes(a.data(), 32), Bytes(master.data(), 32));

    // Changing one bit of the master key changes the derived key.
    master.data()[0] ^= 1;
    const TXtsKey c = DeriveXtsKey(master);
    EXPECT_NE(Bytes(a.data(), a.size()), Bytes(c.data(), c.size()));
}

TEST(StealthCrypto, PasswordFieldHoldsParametersSaltAndTheWrappedKey)
{
    TMasterKey master;
    RandomBytes(master.data(), master.size());
    // The values 5, 2 and 3 must show up unchanged in bytes 1 to 3 of the field and be read back
    // by PasswordFieldParams.
    const TKdfParams params{5, 2, 3};
    quint8 field[kPasswordFieldSize];
    MakePasswordField(QStringLiteral("Geheim ä"), master, params, field);

    EXPECT_EQ(field[0], kPasswordFieldLayout);
    EXPECT_EQ(field[1], 5);
    EXPECT_EQ(field[2], 2);
    EXPECT_EQ(field[3], 3);
    // The last four bytes of the 64-byte field must be zero.
    for (int i = 60; i < 64; ++i)
        EXPECT_EQ(field[i], 0) << i;
    EXPECT_TRUE(PasswordFieldValid(field));
    EXPECT_EQ(PasswordFieldParams(field), params);

    // The key is stored wrapped, never as it is.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(field), 64).indexOf(Bytes(master.data(), 16)), -1);

    TMasterKey opened;
    ASSERT_TRUE(OpenPasswordField(QStringLiteral("Geheim ä"), field, opened));
    EXPECT_EQ(Bytes(opened.data(), 32), Bytes(master.data(), 32));
    // The check keeps case, as the scrambled form did.
    EXPECT_FALSE(OpenPasswordField(QStringLiteral("geheim ä"), field, opened));
    EXPECT_FALSE(OpenPasswordField(QStringLiteral("Geheim a"), field, opened));
    EXPECT_FALSE(OpenPasswordField(QString(), field, opened));

    // A new field for the same password has a new salt.
    quint8 again[kPasswordFieldSize];
    MakePasswordField(QStringLiteral("Geheim ä"), master, params, again);
    // Bytes 4 to 19 differ between two fields made for the same password, yet both open to the
    // same master key.
    EXPECT_NE(QByteArray(reinterpret_cast<const char *>(field + 4), 16),
              QByteArray(reinterpret_cast<const char *>(again + 4), 16));
    ASSERT_TRUE(OpenPasswordField(QStringLiteral("Geheim ä"), again, opened));
    EXPECT_EQ(Bytes(opened.data(), 32), Bytes(master.data(), 32));
}

TEST(StealthCrypto, FieldsWithParametersOutOfRangeAreRefused)
{
    TMasterKey master;
    quint8 good[kPasswordFieldSize];
    // A valid field to copy, so each case changes exactly one byte.
    MakePasswordField(QStringLiteral("x"), master, TKdfParams{4, 1, 1}, good);
    ASSERT_TRUE(PasswordFieldValid(good));

    struct TCase {
        const char *what;
        int offset;
        quint8 value;
    };
    const TCase cases[] = {
        {"layout version 0", 0, 0},
        {"layout version 2", 0, 2},
        {"log2 N of 0", 1, 0},
        {"log2 N of 21", 1, 21},
        {"log2 N of 200 (N would overflow)", 1, 200},
        {"r of 0", 2, 0},
        {"p of 0", 3, 0},
        {"2^20 x r 255: gigabytes", 2, 255},
        {"a byte in the zero tail", 62, 1},
    };
    for (const TCase &c : cases) {
        quint8 field[kPasswordFieldSize];
        std::memcpy(field, good, sizeof field);
        field[c.offset] = c.value;
        // Changes to r also set byte 1 to 20, the highest log2 N the cases accept. This way "r of
        // 255" checks the combined memory cost and not r alone.
        if (c.offset == 2)
            field[1] = 20;
        EXPECT_FALSE(PasswordFieldValid(field)) << c.what;
    }

    EXPECT_TRUE(KdfParamsAllowed(kDefaultKdfParams));
    // With scrypt's memory of 128 x r x N bytes, 128 x 8 x 2^20 comes to 2^30, or 1 GiB.
    EXPECT_FALSE(KdfParamsAllowed(TKdfParams{20, 8, 1})) << "1 GiB of memory";
    EXPECT_FALSE(KdfParamsAllowed(TKdfParams{18, 1, 255})) << "too much work";
    // Parameters that are not allowed make MakePasswordField throw ECryptoError instead of writing
    // a field.
    EXPECT_THROW(MakePasswordField(QStringLiteral("x"), master, TKdfParams{30, 8, 1}, good), ECryptoError);
}
