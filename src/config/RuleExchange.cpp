// The highlight rule exchange file (".rex"): an 8-byte header ("REX", version "001", each a length-prefixed
// text of 3) and one 1025-byte record per rule: Name, RegularExpression, the font text form and Sound, each a
// 256-byte length-prefixed text in the ANSI code page, then Hide as one byte.
#include "common/Ansi.h"
#include "common/Exception.h"
#include "config/MainConfig.h"

#include <QFile>

namespace {

constexpr qsizetype kFieldSize = 256;
constexpr qsizetype kRecordSize = 4 * kFieldSize + 1;
const QByteArray kTag = QByteArrayLiteral("\x03REX");
const QByteArray kVersion = QByteArrayLiteral("001");

// At most 255 characters, converted, at most 255 bytes, behind their length byte; the rest is zero.
QByteArray Field(const QString &text)
{
    const QByteArray bytes = TextToAnsi(text.left(255)).left(255);
    QByteArray field(kFieldSize, '\0');
    field[0] = static_cast<char>(bytes.size());
    field.replace(1, bytes.size(), bytes);
    return field;
}

QString FieldText(const QByteArray &record, qsizetype offset)
{
    const auto length = static_cast<quint8>(record[offset]);
    return AnsiToText(record.constData() + offset + 1, length);
}

} // namespace

void THighlightRules::ExportToFile(const QString &FileName) const
{
    if (FileName.isEmpty())
        return;
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    QByteArray data = kTag + char(3) + kVersion;
    for (int i = 0; i < Count(); ++i) {
        const THighlightRule *rule = Items(i);
        data += Field(rule->Name);
        data += Field(rule->RegularExpression);
        data += Field(FontToText(rule->Font));
        data += Field(rule->Sound());
        data += rule->Hide ? '\x01' : '\x00';
    }
    if (file.write(data) != data.size() || !file.flush())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, file.errorString()));
}

QString TRuleImport::Text() const
{
    return QStringLiteral("%1 of %2 regular expressions have been successfully imported.").arg(Taken).arg(Read);
}

std::optional<TRuleImport> THighlightRules::ImportFromFile(const QString &FileName)
{
    if (FileName.isEmpty())
        return std::nullopt;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    const QByteArray header = file.read(8);
    if (header.left(4) != kTag)
        throw Exception(QStringLiteral("The file can not be imported. Bad header."));
    const QByteArray version = header.mid(5, std::min<int>(header.size() > 4 ? static_cast<quint8>(header[4]) : 0, 3));
    if (version > kVersion)
        throw Exception(QStringLiteral("The file can not be imported. Bad file version."));
    TRuleImport result;
    // A short last piece fills only the bytes present; the rest keeps the previous record's bytes.
    QByteArray record(kRecordSize, '\0');
    while (!file.atEnd()) {
        ++result.Read;
        const QByteArray piece = file.read(kRecordSize);
        if (piece.isEmpty())
            break;
        record.replace(0, piece.size(), piece);
        const QString name = FieldText(record, 0);
        if (Exists(name))
            continue;
        auto rule = std::make_unique<THighlightRule>();
        rule->Name = name;
        rule->RegularExpression = FieldText(record, kFieldSize);
        TextToFont(FieldText(record, 2 * kFieldSize), rule->Font);
        rule->SetSound(FieldText(record, 3 * kFieldSize));
        rule->Hide = record[4 * kFieldSize] != '\0';
        Add(std::move(rule));
        ++result.Taken;
    }
    return result;
}
