/*
 * Known-answer tests for CRC-32, MD5 and AES in ECB mode, plus checks on AES input sizes and on
 * wiping a buffer.
 */
#include "common/Digest.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Digest, Crc32CheckValue)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789". Empty input gives 0.
    EXPECT_EQ(Crc32(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(QByteArray()), 0u);
}

TEST(Digest, Md5KnownAnswers)
{
    EXPECT_EQ(Md5Digest(QByteArray("abc")).toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    // This is the standard MD5 of empty input.
    EXPECT_EQ(Md5Digest(QByteArray()).toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(Digest, AesEcbKnownAnswers)
{
    // FIPS-197 appendix C.1 and C.3.
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray key128 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray key256 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    EXPECT_EQ(AesEcbEncrypt(key128, plain).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_EQ(AesEcbEncrypt(key256, plain).toHex(), QByteArray("8ea2b7ca516745bfeafc49904b496089"));
    EXPECT_EQ(AesEcbDecrypt(key128, QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a")), plain);
    // ECB: two equal blocks give two equal cipher blocks.
    const QByteArray two = AesEcbEncrypt(key128, plain + plain);
    // ECB encrypts each 16-byte block on its own, so equal plain blocks give equal cipher blocks.
    EXPECT_EQ(two.left(16), two.mid(16));
}

TEST(Digest, AesRejectsBadSizes)
{
    // Input that is not a multiple of 16 bytes, or a 15-byte key, throws. Empty input is zero
    // blocks and gives empty output.
    EXPECT_THROW(AesEcbEncrypt(QByteArray(16, 'k'), QByteArray(15, 'x')), std::invalid_argument);
    EXPECT_THROW(AesEcbEncrypt(QByteArray(15, 'k'), QByteArray(16, 'x')), std::invalid_argument);
    EXPECT_TRUE(AesEcbEncrypt(QByteArray(16, 'k'), QByteArray()).isEmpty());
}

TEST(Digest, WipeZeroesTheBytes)
{
    QByteArray secret("secret");
    WipeBytes(secret);
    // Wiping keeps the length and zeroes every byte.
    EXPECT_EQ(secret, QByteArray(6, '\0'));
}
