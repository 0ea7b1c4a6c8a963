/*
 * Builds and checks the encrypted link's packets. Encrypt clips the text, pads it to whole AES
 * blocks after a 4-byte CRC and a length byte, encrypts with the MD5 of the password as key, and
 * prefixes "&" and the user CRC. Decrypt checks the prefix and user CRC, decrypts a fixed 288-byte
 * window, and uses the length byte to find the text and check its CRC.
 */
#include "protocol/PacketCodec.h"

#include "common/Ansi.h"
#include "common/Digest.h"

namespace {

constexpr int MaxTextLength = 255;
constexpr int DecryptBlocks = 18;
constexpr int DecryptSize = DecryptBlocks * 16; // 288 bytes: the longest packet (277) always fits

int HexDigit(QChar C)
{
    const char16_t U = C.unicode();
    if (U >= u'0' && U <= u'9')
        return U - u'0';
    if (U >= u'A' && U <= u'F')
        return U - u'A' + 10;
    if (U >= u'a' && U <= u'f')
        return U - u'a' + 10;
    return -1;
}

int BlockCount(int N)
{
    // Header of 4 CRC bytes and 1 length byte plus the text, rounded up to 16: n=11 gives 1 block,
    // n=12 gives 2, n=255 gives 17.
    return (N + 5 + 15) / 16;
}

QByteArray KeyFromHex(const QString &KeyHex)
{
    return HexToBytes(KeyHex);
}

} // namespace

QByteArray HexToBytes(const QString &Hex)
{
    QByteArray Result(Hex.size() / 2, '\0');
    for (qsizetype I = 0; I < Result.size(); ++I) {
        const int Hi = HexDigit(Hex.at(2 * I));
        const int Lo = HexDigit(Hex.at(2 * I + 1));
        Result[I] = (Hi < 0 || Lo < 0) ? '\0' : static_cast<char>(Hi * 16 + Lo);
    }
    return Result;
}

void AppendBytes(QByteArray &Dest, const QByteArray &Source)
{
    Dest.append(Source);
}

QString MD5Hex(const QString &Text)
{
    return QString::fromLatin1(Md5Digest(TextToAnsi(Text)).toHex()).toUpper();
}

QByteArray CRC32Bytes(const QByteArray &Data)
{
    // The value is written as 8 zero-padded hex digits and parsed back, giving 4 bytes, most
    // significant first: 0x1A2B becomes 00 00 1A 2B.
    return HexToBytes(QStringLiteral("%1").arg(Crc32(Data), 8, 16, QLatin1Char('0')).toUpper());
}

void AESEncryptECB(QByteArray &Data, const QString &KeyHex)
{
    QByteArray Key = KeyFromHex(KeyHex);
    Data = AesEcbEncrypt(Key, Data);
    WipeBytes(Key);
}

void AESDecryptECB(QByteArray &Data, const QString &KeyHex)
{
    QByteArray Key = KeyFromHex(KeyHex);
    Data = AesEcbDecrypt(Key, Data);
    WipeBytes(Key);
}

TPacketCodec::~TPacketCodec()
{
    // The password characters are overwritten before the string is released; SetPass does the same
    // before replacing it.
    FPass.fill(QChar(u'\0'));
}

void TPacketCodec::SetUser(const QString &Value)
{
    FUser = Value;
    FUCRC = CRC32Bytes(HexToBytes(MD5Hex(FUser)));
}

void TPacketCodec::SetPass(const QString &Value)
{
    FPass.fill(QChar(u'\0'));
    FPass = Value;
}

QByteArray TPacketCodec::Encrypt(const QString &Text) const
{
    const QString Clipped = Text.left(MaxTextLength);
    const int N = static_cast<int>(Clipped.size());
    const int B = BlockCount(N);

    QByteArray D = TextToAnsi(Clipped);
    // Padding to 16B-5 bytes makes CRC, length and text fill exactly B blocks: n=3 gives B=1, D of
    // 11 bytes, a 16-byte body.
    D.resize(16 * B - 5, '\0');

    QByteArray Body = CRC32Bytes(D);
    Body.append(static_cast<char>(N & 0xFF));
    AppendBytes(Body, D);
    AESEncryptECB(Body, MD5Hex(FPass));

    QByteArray Result(1, '&');
    AppendBytes(Result, FUCRC);
    AppendBytes(Result, Body);
    return Result;
}

QByteArray TPacketCodec::Decrypt(const QString &Text) const
{
    if (Text.isEmpty() || Text.at(0) != QLatin1Char('&'))
        throw EPacketCodec(QStringLiteral("message not crypted"));

    QByteArray P = TextToAnsi(Text);
    // Short packets are zero-filled and longer ones cut, so the cipher part is 283+5 = 288 bytes,
    // 18 whole blocks.
    P.resize(DecryptSize, '\0');
    // With no user set, FUCRC is empty and every packet fails here.
    if (FUCRC.size() != 4 || P.mid(1, 4) != FUCRC)
        throw EPacketCodec(QStringLiteral("user crc failed"));

    QByteArray C = P.mid(5);
    C.append(5, '\0');
    AESDecryptECB(C, MD5Hex(FPass));

    const QByteArray Checksum = C.left(4);
    const int N = static_cast<quint8>(C.at(4));
    // The CRC covers the padded text, as in Encrypt, so the decrypted length byte decides how many
    // bytes are checked.
    const QByteArray D = C.mid(5, 16 * BlockCount(N) - 5);
    if (CRC32Bytes(D) != Checksum)
        throw EPacketCodec(QStringLiteral("message crc failed"));
    return D.left(N);
}
