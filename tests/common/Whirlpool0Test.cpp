/*
 * Checks the Whirlpool0 digest against a table of known results, and checks that feeding a message
 * to TWhirlpool0 in pieces gives the same digest as hashing it in one go. MessageOf rebuilds each
 * message from its textual description, so the data file holds descriptions and hex digests rather
 * than raw bytes.
 */
#include "common/Whirlpool0.h"

#include "support/TestData.h"

#include <QList>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The message bytes of a described row; false for a description this reader does not know.
bool MessageOf(const QString &description, QByteArray &message)
{
    // A count, with optional thousands commas, followed by " x " and a quoted text that is
    // repeated that many times, such as 3 x "ab" for "ababab".
    static const QRegularExpression repeated(QStringLiteral("^([0-9,]+) x \"([^\"]*)\""));
    // A quoted text, optionally followed by a note in brackets that is not part of the message.
    static const QRegularExpression quoted(QStringLiteral("^\"([^\"]*)\"( \\(.*\\))?$"));
    // The fixed descriptions come first, because the 62-character one would otherwise match the
    // quoted pattern and yield only its shorthand with the dots.
    if (description == u"\"A...Za...z0...9\" (62 chars)") {
        message = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        return true;
    }
    if (description == u"one byte 0x00") {
        message = QByteArray(1, '\0');
        return true;
    }
    if (description.startsWith(u"0x80 then 63 zero bytes")) {
        message = QByteArray(64, '\0');
        message[0] = '\x80';
        return true;
    }
    if (const auto m = repeated.match(description); m.hasMatch()) {
        // Commas are removed before the number is read, so "1,000" counts as 1000.
        const int count = m.captured(1).remove(u',').toInt();
        message = m.captured(2).toLatin1().repeated(count);
        return true;
    }
    if (const auto m = quoted.match(description); m.hasMatch()) {
        message = m.captured(1).toLatin1();
        return true;
    }
    return false;
}

TEST(Whirlpool0Test, ReproducesEveryVector)
{
    const QList<QByteArray> lines = ReadTestData(QStringLiteral("whirlpool0-vectors.tsv")).split('\n');
    int rows = 0;
    // Row 0 is the header. Blank lines, such as the empty piece after the final newline, are
    // skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = lines[i].split('\t');
        ASSERT_EQ(fields.size(), 2) << lines[i].constData();
        const QString description = QString::fromUtf8(fields[0]);
        SCOPED_TRACE(description.toStdString());
        QByteArray message;
        ASSERT_TRUE(MessageOf(description, message));
        // toHex gives lower-case hex, and the stored field is trimmed to drop a trailing carriage
        // return or blanks.
        EXPECT_EQ(Whirlpool0(message).toHex(), fields[1].trimmed());
        ++rows;
    }
    // A row that vanished from the table, or one left unread, changes this count and fails the
    // test.
    EXPECT_EQ(rows, 13);
}

TEST(Whirlpool0Test, PiecewiseUpdatesEqualOneUpdate)
{
    QByteArray message;
    // Each byte is i * 7 cut to 8 bits, so the values wrap: i = 37 gives 259, stored as 3.
    for (int i = 0; i < 300; ++i)
        message.append(static_cast<char>(i * 7));
    const QByteArray whole = Whirlpool0(message);
    // Sizes below, at and just past 32 and 64 bytes make the pieces both split and straddle the
    // 64-byte blocks the hash works on.
    for (const int piece : {1, 3, 31, 32, 33, 63, 64, 65}) {
        SCOPED_TRACE(piece);
        TWhirlpool0 hash;
        for (qsizetype pos = 0; pos < message.size(); pos += piece)
            hash.Update(message.mid(pos, piece));
        EXPECT_EQ(hash.Final(), whole);
        // The object starts over after Final.
        hash.Update(message);
        EXPECT_EQ(hash.Final(), whole);
    }
}

} // namespace
