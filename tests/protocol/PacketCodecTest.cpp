/*
 * Pins the packet codec and its helper routines to known values: CRC-32, upper-case MD5 hex of
 * wire-code-page bytes, hex parsing, AES-128 in ECB mode and whole packets. Packets made by
 * Encrypt are checked for length by block count, their fixed lead byte and the user CRC after it,
 * round trips through the text form the link uses, and the order in which Decrypt reports
 * failures. MakeCodec builds a codec from user and password, and CodecError turns a raised
 * EPacketCodec into its message, so each failure case is one comparison.
 */
#include "protocol/PacketCodec.h"

#include "common/Ansi.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray Hex(const char *Text)
{
    // Expected values are written as hex and parsed here into bytes.
    return QByteArray::fromHex(QByteArray(Text));
}

TPacketCodec MakeCodec(const QString &User, const QString &Pass)
{
    TPacketCodec Codec;
    Codec.SetUser(User);
    Codec.SetPass(Pass);
    return Codec;
}

// The message of the EPacketCodec that Action raises, or "(nothing)".
QString CodecError(const std::function<void()> &Action)
{
    // Only EPacketCodec is caught; any other exception escapes and fails the test.
    try {
        Action();
    } catch (const EPacketCodec &E) {
        return E.Message();
    }
    return QStringLiteral("(nothing)");
}

} // namespace

TEST(SentrelCryptRoutines, CrcOfCheckStringIsKnownValue)
{
    // The standard CRC-32 check value for these nine digits; no bytes still give four bytes.
    EXPECT_EQ(CRC32Bytes(QByteArray("123456789")), Hex("CBF43926"));
    EXPECT_EQ(CRC32Bytes(QByteArray()), Hex("00000000"));
}

TEST(SentrelCryptRoutines, Md5HexIsUpperCaseOfAnsiBytes)
{
    EXPECT_EQ(MD5Hex(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // "é" is one byte (0xE9) in the wire code page, not two as in UTF-8.
    EXPECT_EQ(MD5Hex(QString(QChar(0xE9))),
              QString::fromLatin1(QCryptographicHash::hash(QByteArray(1, '\xE9'), QCryptographicHash::Md5).toHex())
                  .toUpper());
}

TEST(SentrelCryptRoutines, HexToBytesTakesPairsFirstFirst)
{
    EXPECT_EQ(HexToBytes(QStringLiteral("00FFa17f")), Hex("00FFA17F"));
    EXPECT_EQ(HexToBytes(QStringLiteral("ABC")), Hex("AB")); // half the length, the odd digit is ignored
    EXPECT_EQ(HexToBytes(QString()), QByteArray());
    // Characters that are not hex digits become zero rather than failing.
    EXPECT_EQ(HexToBytes(QStringLiteral("zz01")), Hex("0001"));
}

TEST(SentrelCryptRoutines, AppendBytesAppendsAtEnd)
{
    QByteArray Dest = Hex("0102");
    AppendBytes(Dest, Hex("0300FF"));
    EXPECT_EQ(Dest, Hex("01020300FF"));
}

TEST(SentrelCryptRoutines, AesEcbMatchesPublishedVectorAndRoundTrips)
{
    // FIPS-197 appendix C.1 (AES-128).
    QByteArray Data = Hex("00112233445566778899aabbccddeeff");
    const QString Key = QStringLiteral("000102030405060708090A0B0C0D0E0F");
    AESEncryptECB(Data, Key);
    EXPECT_EQ(Data, Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    AESDecryptECB(Data, Key);
    EXPECT_EQ(Data, Hex("00112233445566778899aabbccddeeff"));
}

TEST(SentrelCrypt, UserCrcOfAbcIsKnownValue)
{
    TPacketCodec Codec;
    // UserCrc stays empty until a user is set.
    EXPECT_TRUE(Codec.UserCrc().isEmpty());
    Codec.SetUser(QStringLiteral("abc"));
    EXPECT_EQ(Codec.UserCrc(), Hex("84348B51"));
}

TEST(SentrelCrypt, EncryptGivesKnownPackets)
{
    // Computed independently (hashlib, zlib and the openssl command line).
    EXPECT_EQ(MakeCodec(QStringLiteral("mon"), QStringLiteral("secret")).Encrypt(QStringLiteral("keepalive")),
              Hex("26B28B3EAC35CF69C5549C1FCDD41E7489D7B132C8"));
    EXPECT_EQ(MakeCodec(QStringLiteral("abc"), QStringLiteral("pw")).Encrypt(QString()),
              Hex("2684348B5177E92360590C75EBE455DC1902EF3728"));
}

TEST(SentrelCrypt, PacketLengthFollowsBlockCount)
{
    const struct
    {
        int Chars;
        int Bytes;
    } Cases[] = {{0, 21}, {11, 21}, {12, 37}, {27, 37}, {28, 53}, {255, 277}, {256, 277}, {600, 277}};
    const TPacketCodec Codec = MakeCodec(QStringLiteral("u"), QStringLiteral("p"));
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Chars);
        // 21 bytes is the 5-byte head (lead byte and user CRC, checked below) plus one 16-byte
        // block; the body holds the text plus 5 bytes, so 11 characters fit one block and 12 need
        // two. 255 characters take 17 blocks, 5 + 272 = 277, and longer text gives the same size
        // because it is cut.
        const QByteArray Packet = Codec.Encrypt(QString(Case.Chars, QLatin1Char('x')));
        EXPECT_EQ(Packet.size(), Case.Bytes);
        EXPECT_EQ(static_cast<quint8>(Packet.at(0)), 0x26);
        EXPECT_EQ(Packet.mid(1, 4), Codec.UserCrc());
    }
}

TEST(SentrelCrypt, RoundTripReturnsTextBytes)
{
    const TPacketCodec Codec = MakeCodec(QStringLiteral("mon"), QStringLiteral("secret"));
    const QString Texts[] = {QString(), QStringLiteral("keepalive"), QStringLiteral("details  78E894D"),
                             QStringLiteral("Gr\u00FC\u00DFe \u20AC"), QString(255, QLatin1Char('z'))};
    for (const QString &Text : Texts) {
        SCOPED_TRACE(Text.toStdString());
        // Decrypt returns wire-code-page bytes, so the expected value is the text encoded the same
        // way.
        EXPECT_EQ(Codec.Decrypt(AnsiToText(Codec.Encrypt(Text))), TextToAnsi(Text));
    }
}

TEST(SentrelCrypt, LongTextIsCutTo255Characters)
{
    const TPacketCodec Codec = MakeCodec(QStringLiteral("mon"), QStringLiteral("secret"));
    const QString Text = QString(255, QLatin1Char('a')) + QStringLiteral("bcd");
    // The three characters past 255 are dropped before encryption.
    EXPECT_EQ(Codec.Decrypt(AnsiToText(Codec.Encrypt(Text))), QByteArray(255, 'a'));
}

TEST(SentrelCrypt, AllByteValuesSurviveTheTextForm)
{
    const TPacketCodec Codec = MakeCodec(QStringLiteral("mon"), QStringLiteral("secret"));
    // Two runs of 128 cover every byte value; each must survive bytes to text to bytes, and
    // encryption.
    for (int Start = 0; Start < 256; Start += 128) {
        QByteArray Bytes;
        for (int V = Start; V < Start + 128; ++V)
            Bytes.append(static_cast<char>(V));
        const QString Text = AnsiToText(Bytes);
        ASSERT_EQ(TextToAnsi(Text), Bytes);
        const QByteArray Packet = Codec.Encrypt(Text);
        EXPECT_EQ(TextToAnsi(AnsiToText(Packet)), Packet);
        EXPECT_EQ(Codec.Decrypt(AnsiToText(Packet)), Bytes);
    }
}

TEST(SentrelCrypt, DecryptFailuresComeInFixedOrder)
{
    const TPacketCodec Receiver = MakeCodec(QStringLiteral("mon"), QStringLiteral("secret"));
    const QString Good = AnsiToText(Receiver.Encrypt(QStringLiteral("status")));
    const QString OtherUser =
        AnsiToText(MakeCodec(QStringLiteral("other"), QStringLiteral("secret")).Encrypt(QStringLiteral("status")));
    const QString OtherPass =
        AnsiToText(MakeCodec(QStringLiteral("mon"), QStringLiteral("wrong")).Encrypt(QStringLiteral("status")));
    QString Flipped = Good;
    // Flipping one bit of a character inside the body leaves the head intact, so only the message
    // check can catch it.
    Flipped[12] = QChar(Flipped.at(12).unicode() ^ 0x01);

    const struct
    {
        const char *Name;
        QString Text;
        const char *Message;
    } Cases[] = {
        {"plain text", QStringLiteral("[AS0000]1|mon logged in\n"), "message not crypted"},
        {"empty", QString(), "message not crypted"},
        {"plain text of another user's packet", OtherUser.mid(1), "message not crypted"},
        {"other user", OtherUser, "user crc failed"},
        {"other user and a cut packet", OtherUser.left(5), "user crc failed"},
        {"other password", OtherPass, "message crc failed"},
        {"flipped body byte", Flipped, "message crc failed"},
        {"cut after its prefix", Good.left(5), "message crc failed"},
        {"cut inside the body", Good.left(20), "message crc failed"},
    };
    // The cases fix the order of checks: the packet's form, then the user CRC, then the message
    // CRC; a cut packet fails at the first check it no longer passes.
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(CodecError([&] { Receiver.Decrypt(Case.Text); }), QString::fromLatin1(Case.Message));
    }
}

TEST(SentrelCrypt, CodecWithoutUserRejectsEveryPacket)
{
    TPacketCodec NoUser;
    NoUser.SetPass(QStringLiteral("secret"));
    const QString Packet =
        AnsiToText(MakeCodec(QStringLiteral("mon"), QStringLiteral("secret")).Encrypt(QStringLiteral("x")));
    // A codec without a user has no CRC to match, so even a well-formed packet fails the user
    // check.
    EXPECT_EQ(CodecError([&] { NoUser.Decrypt(Packet); }), QStringLiteral("user crc failed"));
}

TEST(SentrelCrypt, TrailingBytesBeyond288AreIgnored)
{
    const TPacketCodec Codec = MakeCodec(QStringLiteral("mon"), QStringLiteral("secret"));
    const QString Packet = AnsiToText(Codec.Encrypt(QString(255, QLatin1Char('q'))));
    // Text appended after a full-length packet does not change what Decrypt returns.
    EXPECT_EQ(Codec.Decrypt(Packet + QString(40, QLatin1Char('!'))), QByteArray(255, 'q'));
}
