/*
 * Wraps OpenSSL and zlib for MD5 digests, CRC-32 checksums, raw AES in ECB mode and the wiping of
 * memory. Encryption and decryption share AesEcb. AesEcb picks the cipher from the key length and
 * throws std::invalid_argument or std::runtime_error rather than return a partial result.
 */
#include "common/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace {

// The key length selects AES-128, -192 or -256; any other length throws.
const EVP_CIPHER *EcbCipher(qsizetype keySize)
{
    switch (keySize) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    case 32:
        return EVP_aes_256_ecb();
    default:
        throw std::invalid_argument("AES key must be 16, 24 or 32 bytes");
    }
}

QByteArray AesEcb(const QByteArray &key, const QByteArray &data, bool encrypt)
{
    if (data.size() % 16 != 0)
        throw std::invalid_argument("AES ECB data must be a multiple of 16 bytes");
    const EVP_CIPHER *cipher = EcbCipher(key.size());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("EVP_CipherInit_ex failed");
    // Padding is off, so the output is exactly as long as the input and the final step adds no
    // bytes. This is why the input must be whole 16-byte blocks; empty input gives empty output.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray out(data.size(), Qt::Uninitialized);
    int outLen = 0;
    int finalLen = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &outLen, reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + outLen, &finalLen) != 1)
        throw std::runtime_error("AES ECB failed");
    return out;
}

} // namespace

QByteArray Md5Digest(const QByteArray &data)
{
    // An MD5 digest is always 16 bytes.
    QByteArray digest(MD5_DIGEST_LENGTH, Qt::Uninitialized);
    unsigned int len = 0;
    EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()),
               reinterpret_cast<unsigned char *>(digest.data()), &len, EVP_md5(), nullptr);
    return digest;
}

quint32 Crc32(const QByteArray &data)
{
    // crc32 with a null buffer gives zlib's starting value; crc32_z then takes the length as
    // z_size_t.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data.constData()), static_cast<z_size_t>(data.size()));
    return static_cast<quint32>(crc);
}

QByteArray AesEcbEncrypt(const QByteArray &key, const QByteArray &data)
{
    return AesEcb(key, data, true);
}

QByteArray AesEcbDecrypt(const QByteArray &key, const QByteArray &data)
{
    return AesEcb(key, data, false);
}

void WipeBytes(void *data, std::size_t size)
{
    // Unlike a plain memset, OPENSSL_cleanse is not removed by optimisation; a null pointer or a
    // zero size does nothing.
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void WipeBytes(QByteArray &data)
{
    if (!data.isEmpty())
        WipeBytes(data.data(), static_cast<std::size_t>(data.size()));
}
