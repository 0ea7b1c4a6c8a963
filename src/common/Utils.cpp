/*
 * Text helpers for trimming, showing control characters and splitting tokens, plus the writing and
 * reading of XDG autostart entries. An entry is a ".desktop" file named from a filtered form of
 * Name inside a folder chosen by Kind: 0 and 1 give the user's config folder, 2 to 5 the first
 * system config folder. AddToAutostart writes the entry with escaped Name and Exec values,
 * IsInAutostart reads it and honours Hidden=true, and RemoveFromAutostart deletes it.
 */
#include "common/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

bool IsBlank(QChar c)
{
    // Blank means any code unit up to and including space, so tabs, line breaks and other C0
    // controls are trimmed too.
    return c.unicode() <= 0x20;
}

// The folder of the kind's entries, without a trailing "/"; empty for a kind without one.
QString AutostartFolder(int Kind)
{
    if (Kind == 0 || Kind == 1) {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A relative or unset XDG_CONFIG_HOME is ignored in favour of ~/.config.
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::homePath() + u"/.config"_s;
        return base + u"/autostart"_s;
    }
    if (Kind >= 2 && Kind <= 5) {
        QString base;
        // The first absolute entry wins: "rel:/opt/xdg:/etc/xdg" gives "/opt/xdg/autostart"; none
        // gives "/etc/xdg/autostart".
        const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
        for (const QString &dir : dirs) {
            if (!QDir::isRelativePath(dir)) {
                base = dir;
                break;
            }
        }
        if (base.isEmpty())
            base = u"/etc/xdg"_s;
        return base + u"/autostart"_s;
    }
    return {};
}

// A value of type string or localestring in desktop-file form.
QString EscapeDesktopString(const QString &Value)
{
    QString result;
    result.reserve(Value.size());
    for (const QChar c : Value) {
        // Only backslash, newline, carriage return and tab are escaped: "a\b" becomes "a\\b".
        switch (c.unicode()) {
        case u'\\':
            result += u"\\\\"_s;
            break;
        case u'\n':
            result += u"\\n"_s;
            break;
        case u'\r':
            result += u"\\r"_s;
            break;
        case u'\t':
            result += u"\\t"_s;
            break;
        default:
            result += c;
        }
    }
    return result;
}

// True when the file's "[Desktop Entry]" group holds "Hidden=true".
bool IsHiddenEntry(const QByteArray &Content)
{
    bool inEntry = false;
    const QList<QByteArray> lines = Content.split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Every group header switches the state, so a Hidden key in another group does not
            // count.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        // Key and value are trimmed and compared exactly, so "Hidden = true" counts and
        // "Hidden=True" does not.
        if (eq > 0 && line.left(eq).trimmed() == "Hidden" && line.mid(eq + 1).trimmed() == "true")
            return true;
    }
    return false;
}

} // namespace

QStringView TrimBlanks(QStringView S)
{
    qsizetype first = 0;
    qsizetype last = S.size();
    while (first < last && IsBlank(S.at(first)))
        ++first;
    while (last > first && IsBlank(S.at(last - 1)))
        --last;
    return S.mid(first, last - first);
}

QString TrimBlanks(const QString &S)
{
    const QStringView trimmed = TrimBlanks(QStringView(S));
    // Returns S itself when nothing was trimmed, so no new string is built.
    return trimmed.size() == S.size() ? S : trimmed.toString();
}

namespace {

bool IsShownEscaped(char16_t C)
{
    // C0 controls except tab, DEL and the C1 range, and the line and paragraph separators U+2028
    // and U+2029.
    return (C < 0x20 && C != u'\t') || (C >= 0x7F && C <= 0x9F) || C == 0x2028 || C == 0x2029;
}

} // namespace

QString VisibleControls(const QString &S)
{
    qsizetype first = 0;
    // Finds the first character to escape; a string without one is returned unchanged.
    while (first < S.size() && !IsShownEscaped(S.at(first).unicode()))
        ++first;
    if (first == S.size())
        return S;
    static const char16_t Hex[] = u"0123456789ABCDEF";
    QString out;
    out.reserve(S.size() + 16);
    out.append(QStringView(S).left(first));
    for (qsizetype i = first; i < S.size(); ++i) {
        const char16_t c = S.at(i).unicode();
        if (!IsShownEscaped(c)) {
            out.append(QChar(c));
        } else if (c == u'\r') {
            out.append(u"\\r");
        } else if (c == u'\n') {
            out.append(u"\\n");
        } else if (c > 0xFF) {
            out.append(u"\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(QChar(Hex[(c >> shift) & 0xF]));
        } else {
            out.append(u"\\x");
            out.append(QChar(Hex[c >> 4]));
            out.append(QChar(Hex[c & 0xF]));
        }
    }
    return out;
}

bool ExtractToken(QString &S, QString &Token, const QString &Delim)
{
    if (S.isEmpty()) {
        Token.clear();
        return false;
    }
    // The token before the delimiter is kept as is and the rest is trimmed: "a, b, c" with ","
    // gives Token "a" and S "b, c", then "b" and "c", then "c" with S empty, then false.
    const qsizetype pos = Delim.isEmpty() ? -1 : S.indexOf(Delim, 0, Qt::CaseSensitive);
    // An empty delimiter, or one not found, makes the whole trimmed string the last token.
    if (pos < 0) {
        Token = TrimBlanks(S);
        S.clear();
        return true;
    }
    Token = S.left(pos);
    S = TrimBlanks(S.mid(pos + Delim.size()));
    return true;
}

QString AutostartFilePath(const QString &Name, int Kind)
{
    const QString folder = AutostartFolder(Kind);
    if (folder.isEmpty())
        return {};
    QString fileName;
    // Only ASCII letters, digits, '-', '_' and '.' are kept: "My App!" gives "MyApp.desktop".
    for (const QChar c : Name) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
            u == u'_' || u == u'.')
            fileName += c;
    }
    // Only dots would name the folder itself or its parent.
    if (fileName.isEmpty() || fileName.count(u'.') == fileName.size())
        return {};
    return folder + u'/' + fileName + u".desktop"_s;
}

QString DesktopExecValue(const QString &Path)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#`()"_s;
    // Any reserved character, such as a space, makes the whole argument quoted.
    bool needsQuotes = false;
    for (const QChar c : Path) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    QString argument;
    if (needsQuotes) {
        argument += u'"';
        for (const QChar c : Path) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                argument += u'\\';
            argument += c;
        }
        argument += u'"';
    } else {
        argument = Path;
    }
    argument.replace(u"%"_s, u"%%"_s);
    return EscapeDesktopString(argument);
}

bool AddToAutostart(const QString &Name, const QString &Data, int Kind, const QStringList &Arguments)
{
    const QString path = AutostartFilePath(Name, Kind);
    if (path.isEmpty())
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    // Only the user's folder is created; a system folder must already exist.
    if (Kind <= 1 && !QDir().mkpath(folder))
        return false;
    if (!QFileInfo(folder).isDir())
        return false;

    QString exec = DesktopExecValue(Data);
    for (const QString &argument : Arguments)
        exec += u' ' + DesktopExecValue(argument);
    const QString text = u"[Desktop Entry]\n"
                         u"Type=Application\n"
                         u"Name="_s +
                         EscapeDesktopString(Name) + u"\nExec="_s + exec + u"\nTerminal=false\n"_s;
    // QSaveFile writes to a temporary file and replaces the entry only on commit; a short write
    // cancels it and leaves any old entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool IsInAutostart(const QString &Name, int Kind)
{
    const QString path = AutostartFilePath(Name, Kind);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // At most 1 MiB is read; an existing entry counts unless its Desktop Entry group says
    // Hidden=true.
    return !IsHiddenEntry(file.read(1024 * 1024));
}

bool RemoveFromAutostart(const QString &Name, int Kind)
{
    const QString path = AutostartFilePath(Name, Kind);
    // A missing file gives false rather than success.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return QFile::remove(path);
}
