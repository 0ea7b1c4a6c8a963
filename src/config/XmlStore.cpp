/*
 * Keeps a configuration as a tree of TXmlElement nodes and moves it between memory and one XML
 * file. SetFileName reads the file through ParseText, which finds the encoding, protects carriage
 * returns and mends character references before QXmlStreamReader builds the tree. A file that
 * fails to parse is moved aside. Paths split at backslashes address elements, each part passed
 * through SanitizeName. Writes go through Changed, which flushes at once unless AutoFlush is off
 * or a BeginUpdate bracket is open. Flush writes DocumentText to a temporary file beside the
 * target and renames it over.
 */
#include "config/XmlStore.h"

#include "common/Ansi.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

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

// These names are written for known charset numbers. ReadFont accepts a name in any case or a bare
// number, and numbers not listed are written as digits.
constexpr TNamedValue kCharsets[] = {
    {"ANSI_CHARSET", 0},          {"DEFAULT_CHARSET", 1},   {"SYMBOL_CHARSET", 2},    {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},    {"HANGEUL_CHARSET", 129}, {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162}, {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},      {"BALTIC_CHARSET", 186},  {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},
    {"EASTEUROPE_CHARSET", 238},  {"OEM_CHARSET", 255},
};

// The position in each list is the stored enum value. EnumIndex maps back by position, so the
// order must match the enum's values.
constexpr const char *kPitchNames[] = {"fpDefault", "fpVariable", "fpFixed"};
constexpr const char *kQualityNames[] = {"fqDefault",     "fqDraft",     "fqProof",           "fqNonAntialiased",
                                         "fqAntialiased", "fqClearType", "fqClearTypeNatural"};
// kStyleNames and kStyles are read in parallel by index, so they must keep the same length and
// order.
constexpr const char *kStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
constexpr TFontStyle kStyles[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};

QString Hex(uint value, int width)
{
    // Upper-case hexadecimal, padded with zeros to width digits. Example: Hex(0xE9, 2) gives "E9"
    // and Hex(0x3B1, 4) gives "03B1".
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
    // A number names the member by position, so "2" and "fpFixed" give the same index.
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
    // Every occurrence is tried in turn, so a hit inside another attribute's value does not stop
    // the search.
    for (qsizetype at = declaration.indexOf(name); at >= 0; at = declaration.indexOf(name, at + 1)) {
        // A word character before the match means it is the tail of a longer name, such as
        // "version" inside "xversion".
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
    // "<?xml" is five characters. A blank must follow, so a processing instruction such as
    // "<?xml-stylesheet" is not taken for the declaration.
    i += 5;
    if (i >= text.size() || !text[i].isSpace())
        return std::nullopt;
    ++i;
    // The first "?" must be directly followed by ">". A "?" inside an attribute value makes the
    // text count as having no declaration.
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
    // The index of the "&".
    qsizetype Start = -1;
    // The index just past the ";".
    qsizetype End = -1;
    QStringView Body; // "x" and the hexadecimal digits, or the decimal digits
};

// The first character reference at or after From.
std::optional<TCharacterReference> NextCharacterReference(QStringView text, qsizetype from)
{
    const qsizetype size = text.size();
    // A "&#" without digits or without a closing ";" is passed over, and the search goes on from
    // the next position. Example: in "&#x;&#65;" the first has no digits, and the second gives
    // Start 4, End 9 and Body "65".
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
    // Gives the index just past close, or the text end when close is missing. An unclosed comment
    // or section therefore runs to the end unchanged.
    const auto endOf = [&](qsizetype from, QStringView close) {
        const qsizetype at = view.indexOf(close, from);
        return at < 0 ? size : at + close.size();
    };
    QString result;
    result.reserve(size);
    // The depth of open elements. Raw carriage returns are rewritten only while it is above zero.
    int depth = 0;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        // Example: "<a>x\r\ny</a>" becomes "<a>x&#xD;\ny</a>", and the reader then turns the
        // reference back into a carriage return.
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
            // A start tag without a closing ">" runs to the end and opens nothing. "/>" marks an
            // empty element, which leaves the depth as it was.
            if (end < size) {
                if (text[end - 1] != u'/')
                    ++depth;
                ++end;
            }
        }
        // Markup is copied as it is, so carriage returns inside tags or comments stay raw.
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
    // The end of the high surrogate's reference. A low half is paired only when it starts exactly
    // there.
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
        // Digits that overflow make ok false, and the reference is then kept as written.
        const uint code = body.startsWith(u'x') ? body.mid(1).toUInt(&ok, 16) : body.toUInt(&ok, 10);
        // Any text between the two references breaks the pair, and the waiting high half becomes
        // U+FFFD.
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
                // Example: "&#xD83D;&#xDE00;" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
                // written as "&#x1f600;".
                const uint full = 0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00);
                result += QStringLiteral("&#x%1;").arg(full, 0, 16);
                pendingHigh = 0;
            } else {
                result += QStringLiteral("&#xFFFD;");
            }
        } else {
            flushHigh();
            // Example: "&#1;" becomes "&#xfdd1;". Tab, line feed and carriage return stay as
            // written.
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

void RestoreControls(QString &text)
{
    // Every character from U+FDD0 to U+FDEF maps back to 0..31, including one the file held
    // literally.
    for (QChar &c : text) {
        if (c.unicode() >= kControlBase && c.unicode() < kControlBase + 32)
            c = QChar(static_cast<char16_t>(c.unicode() - kControlBase));
    }
}

// The document below Root as file text, without a recursion per level.
void WriteElements(const TXmlElement &root, QString &out)
{
    // An element with children gets only its start tag here, and its end tag comes when the stack
    // returns to it. A childless element is written on one line, or self-closing when its Text is
    // empty. The Text of an element with children is not written.
    const auto open = [&out](const TXmlElement &element, int depth) {
        const QString indent(depth * 2, u' ');
        if (!element.Children().empty())
            out += indent + u'<' + element.Name + QStringLiteral(">\r\n");
        else if (element.Text.isEmpty())
            out += indent + u'<' + element.Name + QStringLiteral("/>\r\n");
        else
            out += indent + u'<' + element.Name + u'>' + TXmlStore::EscapeText(element.Text) + QStringLiteral("</") +
                   element.Name + QStringLiteral(">\r\n");
    };
    // Elements with children whose end tag is still to be written, with the index of their next child.
    std::vector<std::pair<const TXmlElement *, std::size_t>> stack;
    open(root, 0);
    if (!root.Children().empty())
        stack.emplace_back(&root, 0);
    while (!stack.empty()) {
        auto &[element, next] = stack.back();
        // The stack size is the depth of the element's children. The root's children are indented
        // by 2 spaces, and the root's end tag by none.
        const int depth = static_cast<int>(stack.size());
        if (next == element->Children().size()) {
            out += QString((depth - 1) * 2, u' ') + QStringLiteral("</") + element->Name + QStringLiteral(">\r\n");
            stack.pop_back();
            continue;
        }
        // next is advanced before emplace_back. Pushing may move the stack's storage, which leaves
        // the structured binding dangling, and it is not used afterwards.
        const TXmlElement &child = *element->Children()[next++];
        open(child, depth);
        if (!child.Children().empty())
            stack.emplace_back(&child, 0);
    }
}

// The character encodings the store reads and writes; any other declared name is read as Windows-1252.
enum class TEncoding
{
    Ansi,
    Utf8,
    Latin1,
    Utf16LE,
    Utf16BE
};

TEncoding EncodingOf(const QString &name)
{
    const QString lower = name.toLower();
    // An empty name, meaning no encoding attribute, counts as UTF-8. Names compare in lower case,
    // and "utf-16" without a byte order counts as little-endian.
    if (lower.isEmpty() || lower == u"utf-8" || lower == u"utf8")
        return TEncoding::Utf8;
    if (lower == u"iso-8859-1" || lower == u"iso8859-1" || lower == u"latin1" || lower == u"latin-1")
        return TEncoding::Latin1;
    if (lower == u"utf-16be")
        return TEncoding::Utf16BE;
    if (lower == u"utf-16" || lower == u"utf-16le" || lower == u"utf16" || lower == u"ucs-2")
        return TEncoding::Utf16LE;
    return TEncoding::Ansi;
}

// Decodes bytes strictly: nothing when they are not valid in that encoding.
std::optional<QString> Decode(const QByteArray &bytes, TEncoding encoding)
{
    switch (encoding) {
    case TEncoding::Ansi:
        return AnsiToText(bytes);
    case TEncoding::Latin1:
        return QString::fromLatin1(bytes);
    case TEncoding::Utf8:
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE: {
        const auto kind = encoding == TEncoding::Utf8      ? QStringConverter::Utf8
                          : encoding == TEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                           : QStringConverter::Utf16BE;
        auto decoder = QStringDecoder(kind, QStringConverter::Flag::Stateless);
        QString text = decoder(bytes);
        // An odd byte count is rejected for UTF-16 on top of any decoding error.
        if (decoder.hasError() || (encoding != TEncoding::Utf8 && bytes.size() % 2 != 0))
            return std::nullopt;
        return text;
    }
    }
    return std::nullopt;
}

// Encodes text that reads back unchanged with Decode; nothing when the encoding lacks one of its characters.
std::optional<QByteArray> Encode(const QString &text, TEncoding encoding)
{
    switch (encoding) {
    case TEncoding::Ansi: {
        QByteArray bytes = TextToAnsi(text);
        // A round trip tests the result: any character the ANSI code page turns into something
        // else makes the encoding unusable.
        if (AnsiToText(bytes) != text)
            return std::nullopt;
        return bytes;
    }
    case TEncoding::Latin1:
        for (const QChar c : text) {
            if (c.unicode() > 0xFF)
                return std::nullopt;
        }
        return text.toLatin1();
    case TEncoding::Utf8:
        // UTF-8 is written without a byte-order mark.
        return text.toUtf8();
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE: {
        auto encoder =
            QStringEncoder(encoding == TEncoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::WriteBom);
        QByteArray bytes = encoder(text);
        if (encoder.hasError())
            return std::nullopt;
        return bytes;
    }
    }
    return std::nullopt;
}

// The encoding of text that starts with a byte-order mark or, without one, with a "<" in UTF-16; the length of
// the mark.
std::optional<std::pair<TEncoding, int>> Utf16Signature(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return std::make_pair(TEncoding::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return std::make_pair(TEncoding::Utf16BE, 2);
    // Without a mark, the first character is taken to be ASCII such as "<": bytes 3C 00 mean
    // little-endian and 00 3C mean big-endian.
    if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0)
        return std::make_pair(TEncoding::Utf16LE, 0);
    if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0)
        return std::make_pair(TEncoding::Utf16BE, 0);
    return std::nullopt;
}

// The file a name leads to through symbolic links (relative targets taken from the link's folder); the name
// itself when it is no link. A loop of links gives the last name reached.
QString ResolveLinks(const QString &name)
{
    QString path = QFileInfo(name).absoluteFilePath();
    // At most 40 hops, so a loop of links ends.
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st = {};
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t size = ::readlink(encoded.constData(), target.data(), static_cast<std::size_t>(target.size()));
        // A target that fills the whole buffer may be cut off, so resolving stops there.
        if (size <= 0 || size >= target.size())
            break;
        target.truncate(size);
        const QString decoded = QFile::decodeName(target);
        // Example: the link /etc/app/conf.xml pointing to ../data/c.xml resolves to
        // /etc/data/c.xml.
        path =
            QDir::cleanPath(QDir::isAbsolutePath(decoded) ? decoded : QFileInfo(path).absolutePath() + u'/' + decoded);
    }
    return path;
}

void SyncFolder(const QString &folder)
{
    // The folder is opened itself so fsync can reach its entries. A folder that cannot be opened
    // is skipped silently.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

TXmlElement *TXmlElement::Child(const QString &ChildName) const
{
    // FIndex holds the first child of each name, so with duplicate names the first one answers.
    return FIndex.value(ChildName, nullptr);
}

TXmlElement *TXmlElement::EnsureChild(const QString &ChildName)
{
    if (TXmlElement *existing = Child(ChildName))
        return existing;
    return AppendChild(ChildName);
}

TXmlElement *TXmlElement::AppendChild(const QString &ChildName)
{
    auto element = std::make_unique<TXmlElement>();
    element->Name = ChildName;
    TXmlElement *added = element.get();
    FChildren.push_back(std::move(element));
    // Only the first child with a name enters the index; later ones are reachable only through
    // Children().
    if (!FIndex.contains(ChildName))
        FIndex.insert(ChildName, added);
    return added;
}

void TXmlElement::RemoveChild(const QString &ChildName)
{
    // Every child of that name is removed, not just the indexed one. Nothing happens when the name
    // is not indexed.
    if (FIndex.remove(ChildName))
        std::erase_if(FChildren, [&](const auto &child) { return child->Name == ChildName; });
}

void TXmlElement::RemoveChildren(const QSet<QString> &ChildNames)
{
    bool any = false;
    for (const QString &name : ChildNames)
        any = FIndex.remove(name) || any;
    if (any)
        std::erase_if(FChildren, [&](const auto &child) { return ChildNames.contains(child->Name); });
}

TXmlStore::TXmlStore() : FRoot(std::make_unique<TXmlElement>())
{
    FRoot->Name = QStringLiteral("Configuration");
}

TXmlStore::~TXmlStore()
{
    // Flush writes whether or not anything is pending.
    if (FlushOnDestroy)
        Flush();
}

QString TXmlStore::SanitizeName(const QString &Name)
{
    QString result = Name;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        // Kept characters are "-", ".", the digits and ":", A-Z, "_" and a-z. Every other
        // character, non-ASCII letters included, becomes "_".
        const bool keep = u == u'-' || u == u'.' || (u >= u'0' && u <= u':') || (u >= u'A' && u <= u'Z') || u == u'_' ||
                          (u >= u'a' && u <= u'z');
        if (!keep)
            c = u'_';
    }
    // A name starts with a letter or "_"; one ":" may join two names (a prefix and a local name).
    const auto startsName = [](QChar c) { return c.isLetter() || c == u'_'; };
    const qsizetype colon = result.indexOf(u':');
    // Example: "a:b" keeps its colon. In ":b", "a:", "a:1b" and "a:b:c" every colon becomes "_".
    const bool colonOk = colon < 0 || (colon > 0 && colon + 1 < result.size() && startsName(result[colon + 1]) &&
                                       result.indexOf(u':', colon + 1) < 0);
    if (!colonOk)
        result.replace(u':', u'_');
    // Example: "1st" becomes "_1st" and the empty name becomes "_".
    if (result.isEmpty() || !startsName(result[0]))
        result.prepend(u'_');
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
        // Characters above 255 take four hex digits; controls and 128..255 take two. Example: "é"
        // gives "&#xE9;" and "α" gives "&#x03B1;". Tab, line feed and carriage return pass raw,
        // and ProtectCarriageReturns keeps the carriage return when the file is read.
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
    const auto text = [this](const QString &encoding) {
        QString out = QStringLiteral("<?xml version=\"%1\" encoding=\"%2\" standalone=\"%3\"?>\r\n")
                          .arg(FVersion, encoding, FStandalone);
        WriteElements(*FRoot, out);
        return out;
    };
    // Texts are escaped to ASCII; only an element name can hold a character the declared encoding lacks.
    if (const auto bytes = Encode(text(FEncoding), EncodingOf(FEncoding)))
        return *bytes;
    // The fallback writes the whole document again, declared and encoded as UTF-8.
    return text(QStringLiteral("UTF-8")).toUtf8();
}

bool TXmlStore::ParseText(const QByteArray &Bytes)
{
    QString version = QStringLiteral("1.0");
    QString encoding;
    QString standalone = QStringLiteral("no");
    bool hasDeclaration = false;
    const auto readDeclaration = [&](const QString &start) {
        if (const auto declaration = DeclarationAttributes(start)) {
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
    };
    std::optional<QString> decoded;
    // A UTF-8 mark decides the decoding. The declared encoding name is still read and kept for
    // writing back.
    if (Bytes.startsWith("\xEF\xBB\xBF")) {
        decoded = Decode(Bytes.mid(3), TEncoding::Utf8);
        if (decoded)
            readDeclaration(decoded->left(512));
    } else if (const auto signature = Utf16Signature(Bytes)) {
        decoded = Decode(Bytes.mid(signature->second), signature->first);
        if (decoded)
            readDeclaration(decoded->left(512));
    } else {
        // Without a mark, the first 512 bytes are read as Latin-1 only to find the declaration.
        // Its encoding then decodes the whole file.
        readDeclaration(QString::fromLatin1(Bytes.left(512)));
        decoded = Decode(Bytes, EncodingOf(encoding));
    }
    if (!decoded)
        return false;
    // What the declaration says is written back, so it has to be what the reader accepts.
    if (version != u"1.0" || (standalone != u"yes" && standalone != u"no"))
        return false;

    // Carriage returns are protected first, and the "&#xD;" references this adds pass through
    // mending unchanged.
    QXmlStreamReader reader(MendCharacterReferences(ProtectCarriageReturns(*decoded)));
    // Element names are kept as written, prefixes included, without asking for their namespaces.
    reader.setNamespaceProcessing(false);
    std::unique_ptr<TXmlElement> root;
    std::vector<TXmlElement *> stack;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Nesting deeper than kMaxDepth fails the whole parse.
            if (stack.size() >= static_cast<std::size_t>(kMaxDepth))
                return false;
            if (stack.empty()) {
                root = std::make_unique<TXmlElement>();
                root->Name = reader.qualifiedName().toString();
                stack.push_back(root.get());
            } else {
                stack.push_back(stack.back()->AppendChild(reader.qualifiedName().toString()));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // An element that got children drops its text, so mixed content keeps only the
            // elements. A leaf has its noncharacters turned back into controls.
            if (!stack.back()->Children().empty())
                stack.back()->Text.clear();
            else
                RestoreControls(stack.back()->Text);
            stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty() && stack.back()->Children().empty())
                stack.back()->Text += reader.text();
            break;
        default:
            break;
        }
    }
    // On failure FRoot keeps its previous tree.
    if (reader.hasError() || !root)
        return false;
    FRoot = std::move(root);
    // Without a declaration, the store keeps its previous version, encoding and standalone values.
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
    // Each call starts over with an empty tree under the current root name, so values from an
    // earlier file never carry over.
    FBlocked = false;
    FBrokenFile.reset();
    const QString rootName = FRoot->Name;
    FRoot = std::make_unique<TXmlElement>();
    FRoot->Name = rootName;
    // A symbolic link to a file that does not exist yet counts as a missing file.
    QFile file(ResolveLinks(FileName));
    // A missing file is not an error: the store starts empty and the first Flush creates it.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file makes ReadOnly true, so Flush will not overwrite a file whose content
        // was never read.
        FBlocked = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (ParseText(bytes))
        return;
    // Behind a symbolic link the file it leads to is moved aside; the link stays for the next write.
    const QString broken = QFileInfo(FileName).isSymLink() ? ResolveLinks(FileName) : FileName;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The aside name is the file name, ".broken-" and the time stamp, with "-1", "-2" and so on
    // added while the name is taken.
    QString aside = broken + QStringLiteral(".broken-") + stamp;
    for (int n = 1; QFile::exists(aside); ++n)
        aside = broken + QStringLiteral(".broken-") + stamp + QStringLiteral("-%1").arg(n);
    // When the file cannot be moved aside, the store is blocked so the damaged file is kept.
    if (QFile::rename(broken, aside))
        FBrokenFile = std::make_pair(broken, aside);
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
    // A file that does not exist yet is writable. An existing file is read-only when its owner
    // lacks write permission.
    return !FFileName.isEmpty() && info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

bool TXmlStore::CanWrite() const
{
    return !ReadOnly();
}

TXmlElement *TXmlStore::Find(const QString &Path) const
{
    TXmlElement *element = FRoot.get();
    // Empty parts are skipped, so A\B, \A\B and A\\B address the same element, and an empty path
    // gives the root.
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
    // Missing levels are created on the way down, using the same sanitized names as Find.
    for (const QString &part : parts)
        element = element->EnsureChild(SanitizeName(part));
    return element;
}

void TXmlStore::Changed()
{
    FPending = true;
    // Inside a BeginUpdate/EndUpdate bracket only the pending flag is set. EndUpdate flushes once
    // when the outermost bracket closes.
    if (FUpdateDepth == 0 && AutoFlush)
        Flush();
}

void TXmlStore::BeginUpdate()
{
    ++FUpdateDepth;
}

bool TXmlStore::EndUpdate()
{
    // An EndUpdate at depth 0 does nothing and reports success.
    if (FUpdateDepth > 0 && --FUpdateDepth == 0 && FPending && AutoFlush)
        return Flush();
    return true;
}

bool TXmlStore::FlushFailed(const QString &Reason)
{
    FFlushError = Reason;
    return false;
}

bool TXmlStore::Flush()
{
    if (FFileName.isEmpty() || !CanWrite())
        return false;
    const QByteArray text = DocumentText();
    // A symbolic link stays a link: the file it leads to is replaced, in that file's own folder.
    const QFileInfo info(ResolveLinks(FFileName));
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system and replaces the target in one step.
    QTemporaryFile temp(info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".XXXXXX"));
    // the reasons in the system's words: QTemporaryFile's own texts hide errno
    errno = 0;
    if (!temp.open())
        return FlushFailed(QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO)));
    errno = 0;
    if (temp.write(text) != text.size() || !temp.flush())
        return FlushFailed(temp.errorString());
    // The content is forced to disk before it replaces the old file.
    if (::fsync(temp.handle()) != 0)
        return FlushFailed(QString::fromLocal8Bit(std::strerror(errno)));
    // BeforeRename gets the finished temporary file's name. Returning false leaves the old file
    // untouched, and the temporary file is removed when temp goes out of scope.
    if (BeforeRename && !BeforeRename(temp.fileName()))
        return FlushFailed(QStringLiteral("The write was abandoned"));
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                    QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        return FlushFailed(QString::fromLocal8Bit(std::strerror(errno)));
    // After the rename the temporary name no longer exists, so auto-removal is turned off.
    temp.setAutoRemove(false);
    // The rename itself lasts only once the folder is on disk.
    SyncFolder(info.absolutePath());
    FPending = false;
    FFlushError.clear();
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
    // A blocked or read-only store ignores the write and leaves the tree unchanged.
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
    // Case does not matter. Any other text is true only when it parses as a nonzero integer: "2"
    // is true, "abc" is false.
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
    // The last part names the child to remove. Its parent is looked up without creating levels, so
    // Font\Style removes Style under Font.
    const qsizetype cut = Path.lastIndexOf(u'\\');
    TXmlElement *parent = cut < 0 ? FRoot.get() : Find(Path.left(cut));
    if (parent == nullptr)
        return;
    // Every child with that name goes.
    parent->RemoveChild(SanitizeName(Path.mid(cut + 1)));
    Changed();
}

void TXmlStore::ReadFont(const QString &Path, TFont &Font) const
{
    const QString base = Path + u'\\';
    if (const TXmlElement *e = Find(base + QStringLiteral("Charset"))) {
        bool named = false;
        // The charset name is matched in any case. A number is cut to its low 8 bits, so 300 reads
        // as 44.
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
    // SetHeight is called only when a Height element exists, so a font without one keeps its
    // height.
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
    // Style members are read only when a Style element exists, and a missing member keeps the
    // font's current style.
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
    // One bracket holds all members, so with AutoFlush the file is written once instead of once
    // per member.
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
    // A pitch or quality outside the name list is written as its number.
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
    // Count is capped at kMaxListItems. Clear runs only when a Count exists, so a missing list
    // leaves the caller's items as they are; a negative count yields no items.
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
    // The old count is read before the items are written, so the surplus items of a longer list
    // can still be found.
    const int oldCount = std::min(ReadInteger(countPath, 0), kMaxListItems);
    for (int k = 0; k < Count; ++k)
        WriteItem(Path + u'\\' + ItemName + QString::number(k), k);
    // The surplus items of the old count, removed in one pass over the list's children.
    if (TXmlElement *list = Find(Path); list != nullptr && oldCount > Count) {
        QSet<QString> surplus;
        // Example: old count 5 and new count 3 with item name Item removes Item3 and Item4.
        for (int k = std::max(Count, 0); k < oldCount; ++k)
            surplus.insert(SanitizeName(ItemName + QString::number(k)));
        list->RemoveChildren(surplus);
        Changed();
    }
    // Count is written last, inside the same bracket, so one flush covers the items, the removals
    // and the count.
    WriteInteger(countPath, Count);
    EndUpdate();
}
