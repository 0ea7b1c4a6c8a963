#pragma once

#include "common/Exception.h"

#include <QByteArray>
#include <QString>

// Packet codec of the encrypted monitor link. Text on the wire is Windows-1252 (common/Ansi.h).
//
// Packet (both directions): "&", the 4-byte user CRC, then b AES-128-ECB blocks holding the CRC-32 of the
// padded text (most significant byte first), the text length n (0..255), the text bytes and zero filling;
// b = ceil((n + 5) / 16), so a packet is 5 + 16b bytes (21 for 0..11 characters, 277 for 255).

// Raised by TPacketCodec::Decrypt with one of "message not crypted", "user crc failed", "message crc failed".
class EPacketCodec final : public Exception
{
public:
    using Exception::Exception;
};

// Hexadecimal text to bytes, two digits per byte, first pair first; the result holds Hex.size() / 2 bytes.
// A pair that is not two hexadecimal digits gives a zero byte.
QByteArray HexToBytes(const QString &Hex);

// Appends Source to the end of Dest.
void AppendBytes(QByteArray &Dest, const QByteArray &Source);

// MD5 of the Windows-1252 bytes of Text as 32 upper-case hexadecimal digits.
QString MD5Hex(const QString &Text);

// CRC-32 (zlib/PKZIP) of Data as 4 bytes, most significant first.
QByteArray CRC32Bytes(const QByteArray &Data);

// AES-128 in ECB mode over the whole of Data, in place. KeyHex is an MD5Hex text (32 hexadecimal digits);
// its 16 decoded bytes are the key. Data.size() must be a multiple of 16 (std::invalid_argument otherwise).
void AESEncryptECB(QByteArray &Data, const QString &KeyHex);
void AESDecryptECB(QByteArray &Data, const QString &KeyHex);

// Builds packets from command texts and takes received packets apart, for one user and password.
// The key (MD5 of the password) is derived anew at every Encrypt and Decrypt. Not thread-safe.
class TPacketCodec final
{
public:
    TPacketCodec() = default;
    ~TPacketCodec();
    TPacketCodec(const TPacketCodec &) = default;
    TPacketCodec &operator=(const TPacketCodec &) = default;

    // Stores the user name and computes its user CRC: CRC32Bytes of the MD5 digest of the name.
    void SetUser(const QString &Value);
    // Stores the password (clear text; the key is its MD5 digest).
    void SetPass(const QString &Value);

    // The packet for one command text. Never fails. A text longer than 255 characters is cut to its first 255
    // characters, because the length byte cannot describe more.
    QByteArray Encrypt(const QString &Text) const;

    // The text bytes of a received packet, given in its text form (Windows-1252, one character per byte).
    // Only the first 288 bytes are looked at. Raises EPacketCodec: "message not crypted" when Text does not
    // begin with "&", "user crc failed" when the user CRC differs from this codec's (or no user is set),
    // "message crc failed" when the deciphered checksum does not match (wrong password, damaged or cut packet).
    QByteArray Decrypt(const QString &Text) const;

    // The user CRC: 4 bytes once a user is set, empty before.
    QByteArray UserCrc() const { return FUCRC; }

private:
    QString FUser;
    QString FPass;
    QByteArray FUCRC;
};
