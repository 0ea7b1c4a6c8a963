/*
 * Checks the password encryption against recorded vectors and against altered input. Vectors reads
 * the tab-separated data file into salt, plain text, key and stored text. TFixedSalt pins the salt
 * source while it lives, so encryption gives the recorded output. Tampered flips one bit of the
 * decoded stored bytes. The tests cover exact reproduction, an "Invalid data" exception for
 * altered bytes or other keys, blanks inside the stored text, how the stored length grows, and
 * fresh salts when no source is pinned.
 */
#include "config/StoredPassword.h"

#include "support/TestData.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

struct TVector
{
    QByteArray Salt;
    QString Plain;
    QString Key;
    QString Stored;
};

QList<TVector> Vectors()
{
    QList<TVector> vectors;
    const QList<QByteArray> lines = ReadTestData(QStringLiteral("password-vectors.tsv")).split('\n');
    // Reading starts at index 1, so the first line of the file is never taken as a vector; the
    // first field is hex and becomes the salt bytes.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const QList<QByteArray> f = lines[i].split('\t');
        if (f.size() < 4)
            continue;
        vectors.append(
            {QByteArray::fromHex(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]), QString::fromUtf8(f[3])});
    }
    return vectors;
}

// Installs a salt source for the lifetime of the object.
class TFixedSalt final
{
public:
    explicit TFixedSalt(const QByteArray &salt)
    {
        // The lambda holds its own copy of the salt and hands out its first count bytes;
        // QByteArray::left returns the whole array when count is larger.
        SetSaltSource([salt](int count) { return salt.left(count); });
    }
    // Clearing the source keeps the pinned salt out of later encryptions, such as the two in
    // SaltsComeFreshFromTheSystemSource that must differ.
    ~TFixedSalt() { SetSaltSource(nullptr); }
    TFixedSalt(const TFixedSalt &) = delete;
    TFixedSalt &operator=(const TFixedSalt &) = delete;
};

// Decodes from base64, flips the lowest bit of one byte and encodes again; a negative index counts
// from the end, so -1 becomes bytes.size() - 1.
QString Tampered(const QString &stored, qsizetype byteIndex)
{
    QByteArray bytes = QByteArray::fromBase64(stored.toLatin1());
    if (byteIndex < 0)
        byteIndex += bytes.size();
    bytes[byteIndex] = static_cast<char>(bytes[byteIndex] ^ 0x01);
    return QString::fromLatin1(bytes.toBase64());
}

TEST(CryptUtilsTest, ReproducesEveryVectorAndDecryptsItBack)
{
    const auto vectors = Vectors();
    ASSERT_EQ(vectors.size(), 11);
    for (const TVector &v : vectors) {
        SCOPED_TRACE((v.Plain + QStringLiteral(" / ") + v.Key).toStdString());
        const TFixedSalt salt(v.Salt);
        // Empty plain text is encrypted only when the stored text is empty too, and must then give
        // an empty string; otherwise such a vector is checked by decryption alone.
        if (!v.Plain.isEmpty()) {
            EXPECT_EQ(EncryptPassword(v.Plain, v.Key), v.Stored);
        } else if (v.Stored.isEmpty()) {
            EXPECT_EQ(EncryptPassword(v.Plain, v.Key), QString());
        }
        EXPECT_EQ(DecryptPassword(v.Stored, v.Key), v.Plain);
    }
}

TEST(CryptUtilsTest, TamperingOrAnotherKeyGivesInvalidData)
{
    const TVector v = Vectors().at(10); // 17 characters: two blocks and a tail
    ASSERT_EQ(v.Plain.size(), 17);
    // Two cipher bytes per character: 17 characters give 34, so total is 16 + 34 + 16 = 66; the
    // loop keeps i below 16 and i from 34 on, 48 altered copies in all.
    const qsizetype cipherLength = 2 * v.Plain.size();
    struct TCase
    {
        const char *What;
        QString Stored;
        QString Key;
    };
    const TCase cases[] = {
        {"another key text", v.Stored, v.Key + u'x'},
        {"key text in another case", v.Stored, v.Key.toUpper()},
        {"31 bytes", QString::fromLatin1(QByteArray(31, 'a').toBase64()), v.Key},
    };
    std::vector<TCase> all(std::begin(cases), std::end(cases));
    // Every byte of the salt, of the last 16 cipher bytes and of the check value.
    const qsizetype total = 16 + cipherLength + 16;
    for (qsizetype i = 0; i < total; ++i) {
        if (i < 16 || i >= total - 32)
            all.push_back({"changed byte", Tampered(v.Stored, i), v.Key});
    }
    ASSERT_EQ(all.size(), std::size(cases) + 48);
    for (const TCase &c : all) {
        SCOPED_TRACE(c.What + std::string(" ") + c.Stored.toStdString());
        // Returning without a throw is a failure; only Exception is caught, so any other exception
        // type also fails the test.
        try {
            DecryptPassword(c.Stored, c.Key);
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid data"));
        }
    }
}

TEST(CryptUtilsTest, BlanksAndLineBreaksInsideTheStoredTextChangeNothing)
{
    const TVector v = Vectors().at(6);
    QString spaced = v.Stored;
    // Inserting from the highest position down keeps each position pointing into the unchanged
    // original text.
    spaced.insert(40, QStringLiteral("\r\n"));
    spaced.insert(20, QStringLiteral("  "));
    spaced.insert(3, u'\n');
    spaced.prepend(u' ');
    EXPECT_EQ(DecryptPassword(spaced, v.Key), v.Plain);
}

TEST(CryptUtilsTest, StoredLengthFollowsThePlainLength)
{
    const struct
    {
        int Characters;
        qsizetype Length;
    } cases[] = {{1, 48}, {8, 64}, {9, 68}, {16, 88}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Characters);
        const QString plain(c.Characters, u'\u0416');
        const QString stored = EncryptPassword(plain, QStringLiteral("user"));
        EXPECT_EQ(stored.size(), c.Length);
        EXPECT_EQ(DecryptPassword(stored, QStringLiteral("user")), plain);
    }
}

TEST(CryptUtilsTest, SaltsComeFreshFromTheSystemSource)
{
    // No TFixedSalt is alive, so equal input must still give different stored texts whose first 16
    // decoded bytes, the salts, differ.
    const QString a = EncryptPassword(QStringLiteral("secret"), QStringLiteral("admin"));
    const QString b = EncryptPassword(QStringLiteral("secret"), QStringLiteral("admin"));
    EXPECT_NE(a, b);
    EXPECT_NE(QByteArray::fromBase64(a.toLatin1()).left(16), QByteArray::fromBase64(b.toLatin1()).left(16));
    EXPECT_EQ(DecryptPassword(a, QStringLiteral("admin")), QStringLiteral("secret"));
    EXPECT_EQ(DecryptPassword(b, QStringLiteral("admin")), QStringLiteral("secret"));
}

} // namespace
