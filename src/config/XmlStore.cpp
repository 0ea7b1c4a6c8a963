#include "config/XmlStore.h"

#include "common/Ansi.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <unistd.h>

#include <cstdio>

namespace {

// Lists longer than this are not believed: a damaged count must not make the reader allocate without end.
constexpr int kMaxListItems = 100000;

// Characters 0..31 that XML cannot carry are read through these noncharacters (U+FDD0 + c).
constexpr char16_t kControlBase = 0xFDD0;

struct TNamedValue
{
    const char *Name;
    int Value;
};

constexpr TNamedValue kCharsets[] = {
    {"ANSI_CHARSET", 0},          {"DEFAULT_CHARSET", 1},   {"SYMBOL_CHARSET", 2},    {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},    {"HANGEUL_CHARSET", 129}, {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162}, {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},      {"BALTIC_CHARSET", 186},  {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},
    {"EASTEUROPE_CHARSET", 238},  {"OEM_CHARSET", 255},
};

constexpr const char *kPitchNames[] = {"fpDefault", "fpVariable", "fpFixed"};
constexpr const char *kQualityNames[] = {"fqDefault",     "fqDraft",     "fqProof",           "fqNonAntialiased",
                                         "fqAntialiased", "fqClearType", "fqClearTypeNatural"};
constexpr const char *kStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
constexpr TFontStyle kStyles[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};

QString Hex(uint value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

QString Latin1(const char *text)
{
    return QString::fromLatin1(text);
}

// Index of a member name (any case) or of a whole number in range; -1 for anything else.
template <std::size_t N> int EnumIndex(const char *const (&names)[N], const QString &text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text.compare(QLatin1StringView(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    qint32 value = 0;
    if (TryStrToInt(text, value) && value >= 0 && static_cast<std::size_t>(value) < N)
        return value;
    return -1;
}

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The value of the attribute `name` in the attribute text of a declaration (quoted with " or '); empty when it
// is missing.
QString Attribute(const QString &declaration, const QString &name)
{
    const qsizetype size = declaration.size();
    for (qsizetype at = declaration.indexOf(name); at >= 0; at = declaration.indexOf(name, at + 1)) {
        if (at > 0 && IsWordChar(declaration[at - 1]))
            continue;
        qsizetype i = at + name.size();
        while (i < size && declaration[i].isSpace())
            ++i;
        if (i >= size || declaration[i] != u'=')
            continue;
        ++i;
        while (i < size && declaration[i].isSpace())
            ++i;
        if (i >= size || (declaration[i] != u'"' && declaration[i] != u'\''))
            continue;
        const QChar quote = declaration[i];
        const qsizetype start = ++i;
        while (i < size && declaration[i] != u'"' && declaration[i] != u'\'')
            ++i;
        if (i < size && declaration[i] == quote)
            return declaration.mid(start, i - start);
    }
    return {};
}

// The attribute text of an XML declaration at the start of the text ("<?xml", a blank, the attributes up to the
// first "?", which must close the declaration); nothing when the text does not start with one.
std::optional<QString> DeclarationAttributes(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (!QStringView(text).mid(i).startsWith(u"<?xml"))
        return std::nullopt;
    i += 5;
    if (i >= text.size() || !text[i].isSpace())
        return std::nullopt;
    ++i;
    const qsizetype close = text.indexOf(u'?', i);
    if (close < 0 || close + 1 >= text.size() || text[close + 1] != u'>')
        return std::nullopt;
    return text.mid(i, close - i);
}

bool IsDecimalDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(QChar c)
{
    return IsDecimalDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// A character reference "&#x<hex digits>;" or "&#<decimal digits>;" in a text.
struct TCharacterReference
{
    qsizetype Start = -1;
    qsizetype End = -1;
    QStringView Body; // "x" and the hexadecimal digits, or the decimal digits
};

// The first character reference at or after From.
std::optional<TCharacterReference> NextCharacterReference(QStringView text, qsizetype from)
{
    const qsizetype size = text.size();
    for (qsizetype at = text.indexOf(u"&#", from); at >= 0; at = text.indexOf(u"&#", at + 1)) {
        qsizetype i = at + 2;
        const bool hex = i < size && text[i] == u'x';
        if (hex)
            ++i;
        const qsizetype digits = i;
        while (i < size && (hex ? IsHexDigit(text[i]) : IsDecimalDigit(text[i])))
            ++i;
        if (i > digits && i < size && text[i] == u';')
            return TCharacterReference{at, i + 1, text.mid(at + 2, i - at - 2)};
    }
    return std::nullopt;
}

// The text with every carriage return inside the root element's character data written as a character
// reference: an XML reader turns a raw carriage return into a line feed, while the file carries texts with
// their carriage returns as they are. Markup (tags, comments, processing instructions, CDATA sections, the
// document type) and the text outside the root element stay unchanged.
QString ProtectCarriageReturns(const QString &text)
{
    const QStringView view(text);
    const qsizetype size = text.size();
    const auto endOf = [&](qsizetype from, QStringView close) {
        const qsizetype at = view.indexOf(close, from);
        return at < 0 ? size : at + close.size();
    };
    QString result;
    result.reserve(size);
    int depth = 0;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (c == u'\r' && depth > 0) {
            result += QStringLiteral("&#xD;");
            ++i;
            continue;
        }
        if (c != u'<') {
            result += c;
            ++i;
            continue;
        }
        const QStringView rest = view.mid(i);
        qsizetype end;
        if (rest.startsWith(u"<!--")) {
            end = endOf(i + 4, u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            end = endOf(i + 9, u"]]>");
        } else if (rest.startsWith(u"<?")) {
            end = endOf(i + 2, u"?>");
        } else if (rest.startsWith(u"<!")) {
            end = endOf(i + 2, u">");
        } else if (rest.startsWith(u"</")) {
            end = endOf(i + 2, u">");
            --depth;
        } else {
            // A start tag: up to its ">", passing over quoted attribute values.
            QChar quote;
            end = i + 1;
            while (end < size && (!quote.isNull() || text[end] != u'>')) {
                if (text[end] == quote)
                    quote = QChar();
                else if (quote.isNull() && (text[end] == u'"' || text[end] == u'\''))
                    quote = text[end];
                ++end;
            }
            if (end < size) {
                if (text[end - 1] != u'/')
                    ++depth;
                ++end;
            }
        }
        result += view.mid(i, end - i);
        i = end;
    }
    return result;
}

// Rewrites character references that XML cannot carry: a UTF-16 surrogate pair written as two references
// becomes one reference to its code point, a lone surrogate becomes U+FFFD and the controls 0..31 (other
// than tab, line feed and carriage return) become the noncharacters U+FDD0 + c, mapped back after parsing.
QString MendCharacterReferences(const QString &text)
{
    QString result;
    result.reserve(text.size());
    qsizetype last = 0;
    // A high surrogate waiting for its low half (0: none).
    uint pendingHigh = 0;
    qsizetype pendingEnd = -1;
    auto flushHigh = [&] {
        if (pendingHigh) {
            result += QStringLiteral("&#xFFFD;");
            pendingHigh = 0;
        }
    };
    for (auto m = NextCharacterReference(text, 0); m; m = NextCharacterReference(text, m->End)) {
        const QStringView body = m->Body;
        const QStringView whole = QStringView(text).mid(m->Start, m->End - m->Start);
        bool ok = false;
        const uint code = body.startsWith(u'x') ? body.mid(1).toUInt(&ok, 16) : body.toUInt(&ok, 10);
        if (pendingHigh && m->Start != pendingEnd)
            flushHigh();
        result += QStringView(text).mid(last, m->Start - last);
        last = m->End;
        if (!ok) {
            flushHigh();
            result += whole;
        } else if (code >= 0xD800 && code <= 0xDBFF) {
            flushHigh();
            pendingHigh = code;
            pendingEnd = m->End;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            if (pendingHigh) {
                const uint full = 0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00);
                result += QStringLiteral("&#x%1;").arg(full, 0, 16);
                pendingHigh = 0;
            } else {
                result += QStringLiteral("&#xFFFD;");
            }
        } else {
            flushHigh();
            if (code < 32 && code != 9 && code != 10 && code != 13)
                result += QStringLiteral("&#x%1;").arg(kControlBase + code, 0, 16);
            else
                result += whole;
        }
    }
    flushHigh();
    result += QStringView(text).mid(last);
    return result;
}

void RestoreControls(TXmlElement &element)
{
    for (QChar &c : element.Text) {
        if (c.unicode() >= kControlBase && c.unicode() < kControlBase + 32)
            c = QChar(static_cast<char16_t>(c.unicode() - kControlBase));
    }
    for (auto &child : element.Children)
        RestoreControls(*child);
}

void WriteElement(const TXmlElement &element, int depth, QString &out)
{
    const QString indent(depth * 2, u' ');
    if (!element.Children.empty()) {
        out += indent + u'<' + element.Name + QStringLiteral(">\r\n");
        for (const auto &child : element.Children)
            WriteElement(*child, depth + 1, out);
        out += indent + QStringLiteral("</") + element.Name + QStringLiteral(">\r\n");
    } else if (element.Text.isEmpty()) {
        out += indent + u'<' + element.Name + QStringLiteral("/>\r\n");
    } else {
        out += indent + u'<' + element.Name + u'>' + TXmlStore::EscapeText(element.Text) + QStringLiteral("</") +
               element.Name + QStringLiteral(">\r\n");
    }
}

} // namespace

TXmlElement *TXmlElement::Child(const QString &ChildName) const
{
    for (const auto &child : Children) {
        if (child->Name == ChildName)
            return child.get();
    }
    return nullptr;
}

TXmlElement *TXmlElement::EnsureChild(const QString &ChildName)
{
    if (TXmlElement *existing = Child(ChildName))
        return existing;
    auto element = std::make_unique<TXmlElement>();
    element->Name = ChildName;
    Children.push_back(std::move(element));
    return Children.back().get();
}

void TXmlElement::RemoveChild(const QString &ChildName)
{
    std::erase_if(Children, [&](const auto &child) { return child->Name == ChildName; });
}

TXmlStore::TXmlStore() : FRoot(std::make_unique<TXmlElement>())
{
    FRoot->Name = QStringLiteral("Configuration");
}

TXmlStore::~TXmlStore()
{
    if (FlushOnDestroy)
        Flush();
}

QString TXmlStore::SanitizeName(const QString &Name)
{
    QString result = Name;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        const bool keep = u == u'-' || u == u'.' || (u >= u'0' && u <= u':') || (u >= u'A' && u <= u'Z') || u == u'_' ||
                          (u >= u'a' && u <= u'z');
        if (!keep)
            c = u'_';
    }
    return result;
}

QString TXmlStore::EscapeText(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QStringLiteral("&quot;");
            continue;
        case u'&':
            out += QStringLiteral("&amp;");
            continue;
        case u'\'':
            out += QStringLiteral("&apos;");
            continue;
        case u'<':
            out += QStringLiteral("&lt;");
            continue;
        case u'>':
            out += QStringLiteral("&gt;");
            continue;
        default:
            break;
        }
        if (u > 255)
            out += QStringLiteral("&#x") + Hex(u, 4) + u';';
        else if ((u < 32 && u != 9 && u != 10 && u != 13) || u >= 128)
            out += QStringLiteral("&#x") + Hex(u, 2) + u';';
        else
            out += c;
    }
    return out;
}

QByteArray TXmlStore::DocumentText() const
{
    QString out = QStringLiteral("<?xml version=\"%1\" encoding=\"%2\" standalone=\"%3\"?>\r\n")
                      .arg(FVersion, FEncoding, FStandalone);
    WriteElement(*FRoot, 0, out);
    // Every character outside ASCII is escaped, so the bytes are the same in every code page.
    return out.toLatin1();
}

bool TXmlStore::ParseText(const QByteArray &Bytes)
{
    QByteArray bytes = Bytes;
    bool utf8 = false;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        utf8 = true;
    }
    QString version = QStringLiteral("1.0");
    QString encoding;
    QString standalone = QStringLiteral("no");
    bool hasDeclaration = false;
    {
        if (const auto declaration = DeclarationAttributes(QString::fromLatin1(bytes.left(512)))) {
            hasDeclaration = true;
            const QString &attributes = *declaration;
            const QString v = Attribute(attributes, QStringLiteral("version"));
            if (!v.isEmpty())
                version = v;
            encoding = Attribute(attributes, QStringLiteral("encoding"));
            const QString s = Attribute(attributes, QStringLiteral("standalone"));
            if (!s.isEmpty())
                standalone = s;
        }
    }
    QString text;
    const QString lower = encoding.toLower();
    if (utf8 || encoding.isEmpty() || lower == u"utf-8" || lower == u"utf8") {
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        text = decoder(bytes);
        if (decoder.hasError())
            return false;
    } else if (lower == u"windows-1252" || lower == u"cp1252" || lower == u"us-ascii") {
        text = AnsiToText(bytes);
    } else {
        auto decoder = QStringDecoder(encoding.toLatin1().constData());
        text = decoder.isValid() ? QString(decoder(bytes)) : AnsiToText(bytes);
    }

    QXmlStreamReader reader(MendCharacterReferences(ProtectCarriageReturns(text)));
    std::unique_ptr<TXmlElement> root;
    std::vector<TXmlElement *> stack;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (stack.empty()) {
                root = std::make_unique<TXmlElement>();
                root->Name = reader.name().toString();
                stack.push_back(root.get());
            } else {
                auto element = std::make_unique<TXmlElement>();
                element->Name = reader.name().toString();
                stack.back()->Children.push_back(std::move(element));
                stack.push_back(stack.back()->Children.back().get());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.back()->Children.empty())
                stack.back()->Text.clear();
            stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                stack.back()->Text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !root)
        return false;
    RestoreControls(*root);
    FRoot = std::move(root);
    if (hasDeclaration) {
        FVersion = version;
        FEncoding = encoding.isEmpty() ? QStringLiteral("UTF-8") : encoding;
        FStandalone = standalone;
    }
    return true;
}

void TXmlStore::SetFileName(const QString &FileName)
{
    FFileName = FileName;
    FBlocked = false;
    FBrokenFile.reset();
    const QString rootName = FRoot->Name;
    FRoot = std::make_unique<TXmlElement>();
    FRoot->Name = rootName;
    QFile file(FileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        FBlocked = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (ParseText(bytes))
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = FileName + QStringLiteral(".broken-") + stamp;
    for (int n = 1; QFile::exists(aside); ++n)
        aside = FileName + QStringLiteral(".broken-") + stamp + QStringLiteral("-%1").arg(n);
    if (QFile::rename(FileName, aside))
        FBrokenFile = std::make_pair(FileName, aside);
    else
        FBlocked = true;
}

void TXmlStore::SetRootName(const QString &Name)
{
    FRoot->Name = SanitizeName(Name);
}

bool TXmlStore::ReadOnly() const
{
    if (FBlocked)
        return true;
    const QFileInfo info(FFileName);
    return !FFileName.isEmpty() && info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

bool TXmlStore::CanWrite() const
{
    return !ReadOnly();
}

TXmlElement *TXmlStore::Find(const QString &Path) const
{
    TXmlElement *element = FRoot.get();
    const auto parts = Path.split(u'\\', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        element = element->Child(SanitizeName(part));
        if (element == nullptr)
            return nullptr;
    }
    return element;
}

TXmlElement *TXmlStore::Ensure(const QString &Path)
{
    TXmlElement *element = FRoot.get();
    const auto parts = Path.split(u'\\', Qt::SkipEmptyParts);
    for (const QString &part : parts)
        element = element->EnsureChild(SanitizeName(part));
    return element;
}

void TXmlStore::Changed()
{
    FPending = true;
    if (FUpdateDepth == 0 && AutoFlush)
        Flush();
}

void TXmlStore::BeginUpdate()
{
    ++FUpdateDepth;
}

void TXmlStore::EndUpdate()
{
    if (FUpdateDepth > 0 && --FUpdateDepth == 0 && FPending && AutoFlush)
        Flush();
}

bool TXmlStore::Flush()
{
    if (FFileName.isEmpty() || !CanWrite())
        return false;
    const QByteArray text = DocumentText();
    const QFileInfo info(FFileName);
    QTemporaryFile temp(info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return false;
    const bool written = temp.write(text) == text.size() && temp.flush() && ::fsync(temp.handle()) == 0;
    if (!written || (BeforeRename && !BeforeRename(temp.fileName())))
        return false;
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(FFileName).constData()) != 0)
        return false;
    temp.setAutoRemove(false);
    FPending = false;
    return true;
}

bool TXmlStore::ValueExists(const QString &Path) const
{
    return Find(Path) != nullptr;
}

QString TXmlStore::ReadString(const QString &Path, const QString &Default) const
{
    const TXmlElement *element = Find(Path);
    return element ? element->Text : Default;
}

void TXmlStore::WriteString(const QString &Path, const QString &Value)
{
    if (!CanWrite())
        return;
    Ensure(Path)->Text = Value;
    Changed();
}

bool TXmlStore::ReadBoolean(const QString &Path, bool Default) const
{
    const TXmlElement *element = Find(Path);
    if (element == nullptr)
        return Default;
    const QString text = element->Text.toUpper();
    if (text == u"TRUE" || text == u"YES" || text == u"Y")
        return true;
    if (text == u"FALSE" || text == u"NO" || text == u"N")
        return false;
    qint32 value = 0;
    return TryStrToInt(text, value) && value != 0;
}

void TXmlStore::WriteBoolean(const QString &Path, bool Value)
{
    WriteString(Path, Value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

qint32 TXmlStore::ReadInteger(const QString &Path, qint32 Default) const
{
    const TXmlElement *element = Find(Path);
    if (element == nullptr)
        return Default;
    qint32 value = 0;
    return TryStrToInt(element->Text, value) ? value : -1;
}

void TXmlStore::WriteInteger(const QString &Path, qint32 Value)
{
    WriteString(Path, QString::number(Value));
}

void TXmlStore::DeleteValue(const QString &Path)
{
    if (!CanWrite())
        return;
    const qsizetype cut = Path.lastIndexOf(u'\\');
    TXmlElement *parent = cut < 0 ? FRoot.get() : Find(Path.left(cut));
    if (parent == nullptr)
        return;
    parent->RemoveChild(SanitizeName(Path.mid(cut + 1)));
    Changed();
}

void TXmlStore::ReadFont(const QString &Path, TFont &Font) const
{
    const QString base = Path + u'\\';
    if (const TXmlElement *e = Find(base + QStringLiteral("Charset"))) {
        bool named = false;
        for (const auto &entry : kCharsets) {
            if (e->Text.compare(QLatin1StringView(entry.Name), Qt::CaseInsensitive) == 0) {
                Font.Charset = entry.Value;
                named = true;
            }
        }
        qint32 value = 0;
        if (!named && TryStrToInt(e->Text, value))
            Font.Charset = value & 0xFF;
    }
    if (const TXmlElement *e = Find(base + QStringLiteral("Color"))) {
        TColor color = 0;
        if (IdentToColor(e->Text, color) || TryStrToInt(e->Text, color))
            Font.Color = color;
    }
    if (ValueExists(base + QStringLiteral("Height")))
        Font.SetHeight(ReadInteger(base + QStringLiteral("Height"), 0));
    Font.Name = ReadString(base + QStringLiteral("Name"), Font.Name);
    Font.Orientation = ReadInteger(base + QStringLiteral("Orientation"), Font.Orientation);
    if (const TXmlElement *e = Find(base + QStringLiteral("Pitch"))) {
        const int index = EnumIndex(kPitchNames, e->Text);
        if (index >= 0)
            Font.Pitch = static_cast<TFontPitch>(index);
    }
    Font.Size = ReadInteger(base + QStringLiteral("Size"), Font.Size);
    if (ValueExists(base + QStringLiteral("Style"))) {
        for (std::size_t i = 0; i < std::size(kStyles); ++i) {
            const QString member = base + QStringLiteral("Style\\") + Latin1(kStyleNames[i]);
            Font.SetStyle(kStyles[i], ReadBoolean(member, Font.HasStyle(kStyles[i])));
        }
    }
    if (const TXmlElement *e = Find(base + QStringLiteral("Quality"))) {
        const int index = EnumIndex(kQualityNames, e->Text);
        if (index >= 0)
            Font.Quality = static_cast<TFontQuality>(index);
    }
}

void TXmlStore::WriteFont(const QString &Path, const TFont &Font)
{
    const QString base = Path + u'\\';
    BeginUpdate();
    QString charset = QString::number(Font.Charset);
    for (const auto &entry : kCharsets) {
        if (entry.Value == Font.Charset)
            charset = Latin1(entry.Name);
    }
    WriteString(base + QStringLiteral("Charset"), charset);
    QString color;
    if (!ColorToIdent(Font.Color, color))
        color = QString::number(Font.Color);
    WriteString(base + QStringLiteral("Color"), color);
    WriteInteger(base + QStringLiteral("Height"), Font.Height());
    WriteString(base + QStringLiteral("Name"), Font.Name);
    WriteInteger(base + QStringLiteral("Orientation"), Font.Orientation);
    const auto pitch = static_cast<std::size_t>(Font.Pitch);
    WriteString(base + QStringLiteral("Pitch"),
                pitch < std::size(kPitchNames) ? Latin1(kPitchNames[pitch]) : QString::number(pitch));
    WriteInteger(base + QStringLiteral("Size"), Font.Size);
    for (std::size_t i = 0; i < std::size(kStyles); ++i)
        WriteBoolean(base + QStringLiteral("Style\\") + Latin1(kStyleNames[i]), Font.HasStyle(kStyles[i]));
    const auto quality = static_cast<std::size_t>(Font.Quality);
    WriteString(base + QStringLiteral("Quality"),
                quality < std::size(kQualityNames) ? Latin1(kQualityNames[quality]) : QString::number(quality));
    EndUpdate();
}

bool TXmlStore::ReadList(const QString &Path, const QString &ItemName, const std::function<void()> &Clear,
                         const std::function<void(const QString &ItemPath, int Index)> &ReadItem) const
{
    const QString countPath = Path + QStringLiteral("\\Count");
    if (!ValueExists(countPath))
        return false;
    const int count = std::min(ReadInteger(countPath, 0), kMaxListItems);
    Clear();
    for (int k = 0; k < count; ++k)
        ReadItem(Path + u'\\' + ItemName + QString::number(k), k);
    return true;
}

void TXmlStore::WriteList(const QString &Path, const QString &ItemName, int Count,
                          const std::function<void(const QString &ItemPath, int Index)> &WriteItem)
{
    if (!CanWrite())
        return;
    BeginUpdate();
    const QString countPath = Path + QStringLiteral("\\Count");
    const int oldCount = std::min(ReadInteger(countPath, 0), kMaxListItems);
    for (int k = 0; k < Count; ++k)
        WriteItem(Path + u'\\' + ItemName + QString::number(k), k);
    for (int k = Count; k < oldCount; ++k)
        DeleteValue(Path + u'\\' + ItemName + QString::number(k));
    WriteInteger(countPath, Count);
    EndUpdate();
}
