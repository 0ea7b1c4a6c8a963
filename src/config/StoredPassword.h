#pragma once

#include "common/Exception.h"

#include <QByteArray>
#include <QString>

#include <functional>

// A stored password text that does not belong to the key text or is damaged: message "Invalid data".
class EInvalidData : public Exception
{
public:
    EInvalidData() : Exception(QStringLiteral("Invalid data")) {}
};

// The stored form of a monitor password: Base64 of salt (16 bytes), the AES-256 cipher text of the password's
// UTF-16LE bytes (same length, 16-byte blocks chained, a shorter tail in 8-bit cipher feedback) and a 16-byte
// check value. The key comes from the key text (always the connection's monitor user name) and the salt
// through a Whirlpool-0 based derivation. An empty password is stored as the empty text.
QString EncryptPassword(const QString &PlainText, const QString &KeyText);

// The password of a stored text. The empty text gives the empty text; characters outside the Base64
// alphabet (blanks, line breaks) are skipped. Throws EInvalidData when the text is too short or the check
// value does not match (another key text, a changed salt, check value or tail of the cipher text).
QString DecryptPassword(const QString &StoredText, const QString &KeyText);

// Where the salts come from: Count bytes per call. By default the operating system's random source; tests
// install a fixed one. nullptr restores the default.
using TSaltSource = std::function<QByteArray(int Count)>;
void SetSaltSource(TSaltSource Source);
