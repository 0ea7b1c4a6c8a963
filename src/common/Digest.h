#pragma once

#include <QByteArray>
#include <QtGlobal>

// Thin wrappers over OpenSSL libcrypto (MD5, AES) and zlib (CRC-32). Every function works on raw bytes.

// The 16-byte MD5 digest.
QByteArray Md5Digest(const QByteArray &data);

// CRC-32 (the zlib/PKZIP one: reflected, init and final XOR 0xFFFFFFFF).
quint32 Crc32(const QByteArray &data);

// AES in ECB mode without padding. The key is 16, 24 or 32 bytes (AES-128/192/256); the data length must be a
// multiple of 16 bytes, else std::invalid_argument is thrown. Returns the transformed bytes, same length.
QByteArray AesEcbEncrypt(const QByteArray &key, const QByteArray &data);
QByteArray AesEcbDecrypt(const QByteArray &key, const QByteArray &data);

// Overwrites the bytes in place so that key material does not linger in memory.
void WipeBytes(QByteArray &data);
void WipeBytes(void *data, std::size_t size);
