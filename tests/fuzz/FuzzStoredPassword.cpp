// Stored password texts: any text decrypts or is refused as invalid data; a password of our own decrypts to
// itself.
#include "FuzzSupport.h"
#include "config/StoredPassword.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const QString text = QString::fromUtf8(bytes);
    try {
        DecryptPassword(text, QStringLiteral("monitor"));
    } catch (const EInvalidData &) {
    }
    QString plain = text.left(64);
    if (!plain.isEmpty() && plain.back().isHighSurrogate())
        plain.chop(1);
    FuzzCheck(DecryptPassword(EncryptPassword(plain, QStringLiteral("monitor")), QStringLiteral("monitor")) == plain);
    return 0;
}
