/*
 * Turns a password into a salt, a cipher text and a check value, and turns them back.
 * EncryptPassword draws a salt from RandomBytes or from an installed source, then derives a
 * 32-byte key from the UTF-16LE key text with Kdfx. It starts the register by encrypting a filler
 * block, runs CbcxEncrypt, and encrypts the final register to get the check value. DecryptPassword
 * repeats these steps on the decoded text and compares the check values. Burn, driven by TBurner,
 * overwrites every working buffer when a call ends, including when EInvalidData is thrown.
 */
#include "config/StoredPassword.h"

#include "common/Digest.h"
#include "common/Whirlpool0.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>

namespace {

// These sizes fix the stored layout: a stored text decodes to 16 salt bytes, n cipher bytes and 16
// check bytes. DecryptPassword splits on the same constants, so texts stored under other values
// would no longer split correctly.
constexpr int kSaltLength = 16;
constexpr int kKeyLength = 32;
constexpr int kBlockLength = 16;
constexpr quint32 kKdfIndex = 1;
constexpr char kIvFiller = '\xFF';

TSaltSource &InstalledSaltSource()
{
    // Built on first use and shared by every call. It stays empty until SetSaltSource installs a
    // function.
    static TSaltSource source;
    return source;
}

QByteArray RandomBytes(int count)
{
    // An installed source may return any number of bytes. EncryptPassword pads the result with
    // zeros or cuts it to kSaltLength.
    if (const TSaltSource &source = InstalledSaltSource())
        return source(count);
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(QRandomGenerator::system()->generate() & 0xFF);
    return bytes;
}

// Overwrites the bytes with 0x55, 0xAA, 0xFF and 0x00 in turn, then wipes them in a way the compiler keeps.
void Burn(QByteArray &data)
{
    if (data.isEmpty())
        return;
    // Writing through a volatile pointer makes every pass real stores, so they are not dropped as
    // dead writes.
    volatile char *p = data.data();
    for (const char fill : {'\x55', '\xAA', '\xFF', '\x00'}) {
        for (qsizetype i = 0; i < data.size(); ++i)
            p[i] = fill;
    }
    WipeBytes(data);
}

// Burns every byte string it holds when it goes out of scope, on every path.
class TBurner final
{
public:
    // The burner keeps only pointers, so the buffers must be declared before it. That way they are
    // destroyed after the burner has overwritten them.
    explicit TBurner(std::initializer_list<QByteArray *> buffers) : FBuffers(buffers) {}
    ~TBurner()
    {
        for (QByteArray *buffer : FBuffers)
            Burn(*buffer);
    }
    TBurner(const TBurner &) = delete;
    TBurner &operator=(const TBurner &) = delete;

private:
    std::vector<QByteArray *> FBuffers;
};

QByteArray Utf16Le(const QString &text)
{
    // Two bytes per UTF-16 code unit, low byte first; a surrogate pair passes as its two units.
    // Example: "Ab" gives 41 00 62 00.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), bytes.data() + 2 * i);
    return bytes;
}

QByteArray BigEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray Kdfx(const QByteArray &data, const QByteArray &seed, int maskSize, quint32 index)
{
    QByteArray mask;
    mask.reserve(maskSize);
    TWhirlpool0 hash;
    // Each round adds one mask byte. It hashes the round number, all mask bytes so far, the index,
    // the seed length, the seed, the data length and the data, with numbers as 4-byte big-endian.
    // With maskSize 32, round 0 hashes an empty mask and round 31 hashes the 31 earlier bytes.
    for (int i = 0; i < maskSize; ++i) {
        hash.Update(BigEndian32(static_cast<quint32>(i)));
        hash.Update(mask);
        hash.Update(BigEndian32(index));
        hash.Update(BigEndian32(static_cast<quint32>(seed.size())));
        hash.Update(seed);
        hash.Update(BigEndian32(static_cast<quint32>(data.size())));
        hash.Update(data);
        QByteArray digest = hash.Final();
        // The whole digest is XOR-folded down to a single byte.
        char folded = 0;
        for (const char b : digest)
            folded = static_cast<char>(folded ^ b);
        Burn(digest);
        mask.append(folded);
    }
    return mask;
}

// Shifts the register left by one byte and puts Byte at its end (8-bit cipher feedback), in place.
void ShiftIn(QByteArray &reg, char byte)
{
    std::memmove(reg.data(), reg.constData() + 1, kBlockLength - 1);
    reg[kBlockLength - 1] = byte;
}

// The chained cipher: full blocks in CBC from the register, a shorter tail in 8-bit cipher feedback.
// Register holds the final feedback afterwards. Every intermediate buffer is burnt before it is dropped, so no
// copy of plain bytes outlives the call.
QByteArray CbcxEncrypt(const QByteArray &key, QByteArray &reg, const QByteArray &plain)
{
    QByteArray out(plain.size(), '\0');
    QByteArray block(kBlockLength, '\0');
    qsizetype pos = 0;
    // The loop runs on remaining length. A 20-byte plain text (10 characters) takes one full block
    // at pos 0 and leaves a 4-byte tail from pos 16.
    for (; plain.size() - pos >= kBlockLength; pos += kBlockLength) {
        for (int j = 0; j < kBlockLength; ++j)
            block[j] = static_cast<char>(plain[pos + j] ^ reg[j]);
        QByteArray encrypted = AesEcbEncrypt(key, block);
        // The cipher block becomes the next register, which chains each block to the one before.
        std::memcpy(reg.data(), encrypted.constData(), kBlockLength);
        std::memcpy(out.data() + pos, encrypted.constData(), kBlockLength);
        Burn(encrypted);
    }
    for (; pos < plain.size(); ++pos) {
        // Each tail byte costs one block encryption of the register, and only its first byte is
        // used. The cipher byte shifted in makes the next stream byte depend on it.
        QByteArray stream = AesEcbEncrypt(key, reg);
        const char c = static_cast<char>(plain[pos] ^ stream[0]);
        ShiftIn(reg, c);
        out[pos] = c;
        Burn(stream);
    }
    Burn(block);
    return out;
}

QByteArray CbcxDecrypt(const QByteArray &key, QByteArray &reg, const QByteArray &cipher)
{
    QByteArray out(cipher.size(), '\0');
    qsizetype pos = 0;
    for (; cipher.size() - pos >= kBlockLength; pos += kBlockLength) {
        const QByteArray c = cipher.mid(pos, kBlockLength);
        QByteArray decrypted = AesEcbDecrypt(key, c);
        for (int j = 0; j < kBlockLength; ++j)
            out[pos + j] = static_cast<char>(decrypted[j] ^ reg[j]);
        // The register takes the cipher block c, as in CbcxEncrypt, so both sides end with the
        // same register and therefore the same check value.
        std::memcpy(reg.data(), c.constData(), kBlockLength);
        Burn(decrypted);
    }
    for (; pos < cipher.size(); ++pos) {
        // The tail still encrypts the register: cipher feedback uses the block cipher in the
        // encrypting direction only.
        QByteArray stream = AesEcbEncrypt(key, reg);
        const char c = cipher[pos];
        // The cipher byte is shifted in exactly as on the encrypting side, keeping both registers
        // in step.
        ShiftIn(reg, c);
        out[pos] = static_cast<char>(c ^ stream[0]);
        Burn(stream);
    }
    return out;
}

// Base64 with the standard alphabet: other characters are skipped, the first "=" ends the data, and a
// single character left over at the end gives no byte.
QByteArray DecodeBase64(const QString &text)
{
    QByteArray out;
    quint32 bits = 0;
    int count = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        int v;
        if (c >= u'A' && c <= u'Z')
            v = c - u'A';
        else if (c >= u'a' && c <= u'z')
            v = c - u'a' + 26;
        else if (c >= u'0' && c <= u'9')
            v = c - u'0' + 52;
        else if (c == u'+')
            v = 62;
        else if (c == u'/')
            v = 63;
        else if (c == u'=')
            break;
        else
            continue;
        // Each character adds 6 bits; four characters fill 24 bits and give three bytes.
        bits = (bits << 6) | static_cast<quint32>(v);
        if (++count == 4) {
            out.append(static_cast<char>(bits >> 16));
            out.append(static_cast<char>(bits >> 8));
            out.append(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Example: "QQ" leaves count 2 with bits = 16 * 64 + 16 = 1040, and 1040 >> 4 = 65 gives one
    // byte 0x41. With count 3 the 18 bits give two bytes, and the char cast keeps the low 8 bits
    // of each shift.
    if (count == 2) {
        out.append(static_cast<char>(bits >> 4));
    } else if (count == 3) {
        out.append(static_cast<char>(bits >> 10));
        out.append(static_cast<char>(bits >> 2));
    }
    return out;
}

} // namespace

void SetSaltSource(TSaltSource Source)
{
    InstalledSaltSource() = std::move(Source);
}

QString EncryptPassword(const QString &PlainText, const QString &KeyText)
{
    // The empty password is stored without a salt, and DecryptPassword's empty-input branch gives
    // it back as empty.
    if (PlainText.isEmpty())
        return QString();
    QByteArray salt, keyBytes, plain, key, reg, cipher, mac, all;
    const TBurner burner({&salt, &keyBytes, &plain, &key, &reg, &cipher, &mac, &all});
    salt = RandomBytes(kSaltLength);
    // A source that returns the wrong length is padded with zeros or cut, so the stored layout
    // keeps exactly 16 salt bytes.
    if (salt.size() != kSaltLength)
        salt = salt.leftJustified(kSaltLength, '\0', true);
    keyBytes = Utf16Le(KeyText);
    plain = Utf16Le(PlainText);
    key = Kdfx(keyBytes, salt, kKeyLength, kKdfIndex);
    // The starting register is the filler block encrypted under the derived key. It therefore
    // depends on the salt and the key text without being stored.
    reg = AesEcbEncrypt(key, QByteArray(kBlockLength, kIvFiller));
    cipher = CbcxEncrypt(key, reg, plain);
    // One more encryption of the register after the last byte gives the check value. It depends on
    // every cipher byte, the salt and the key text.
    mac = AesEcbEncrypt(key, reg);
    all = salt + cipher + mac;
    return QString::fromLatin1(all.toBase64());
}

QString DecryptPassword(const QString &StoredText, const QString &KeyText)
{
    if (StoredText.isEmpty())
        return QString();
    QByteArray stored, salt, keyBytes, cipher, key, reg, plain, mac;
    const TBurner burner({&stored, &salt, &keyBytes, &cipher, &key, &reg, &plain, &mac});
    stored = DecodeBase64(StoredText);
    // The cipher length is what remains after the salt and check bytes. Fewer than 32 decoded
    // bytes cannot hold both.
    const qsizetype length = stored.size() - kSaltLength - kBlockLength;
    if (length < 0)
        throw EInvalidData();
    salt = stored.left(kSaltLength);
    cipher = stored.mid(kSaltLength, length);
    keyBytes = Utf16Le(KeyText);
    key = Kdfx(keyBytes, salt, kKeyLength, kKdfIndex);
    reg = AesEcbEncrypt(key, QByteArray(kBlockLength, kIvFiller));
    plain = CbcxDecrypt(key, reg, cipher);
    mac = AesEcbEncrypt(key, reg);
    // A mismatch throws before any text is built, so no plain text leaves the call.
    if (mac != stored.mid(kSaltLength + length, kBlockLength))
        throw EInvalidData();
    // Two bytes per character, low byte first, undoing Utf16Le.
    QString text(length / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(plain.constData() + 2 * i));
    return text;
}
