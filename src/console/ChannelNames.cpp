#include "console/ChannelNames.h"

#include "common/Ansi.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

TChannelNames *GlobalChannelNames = nullptr;

namespace {

// Servers before 2015 join caid and ident with "&", later ones with "@". The "&" forms are tried first, so a
// line that has one behaves as if the "@" forms did not exist.
const QString Shape1Pattern =
    QStringLiteral(R"(([0-9]|[A-F]){4}&([0-9]|[A-F]){6}\/([0-9]|[A-F]){4}\/([0-9]|[A-F]){4})");
const QString Shape2Pattern = QStringLiteral(R"(([0-9]|[A-F]){4}&([0-9]|[A-F]){6}\/([0-9]|[A-F]){4})");
const QString Shape1AtPattern =
    QStringLiteral(R"(([0-9]|[A-F]){4}@([0-9]|[A-F]){6}\/([0-9]|[A-F]){4}\/([0-9]|[A-F]){4})");
const QString Shape2AtPattern = QStringLiteral(R"(([0-9]|[A-F]){4}@([0-9]|[A-F]){6}\/([0-9]|[A-F]){4})");
const QString Shape3Pattern = QStringLiteral(R"(\b0x[a-f_1-9](?:[a-f_0-9]|[a-f_0-9]{2}|[a-f_0-9]{3})?\(.*sid.)"
                                             R"(0x[a-f_1-9](?:[a-f_0-9]|[a-f_0-9]{2}|[a-f_0-9]{3})?\b)");

// The pieces of the shape-3 pattern, on UTF-8 bytes. Word characters are ASCII only, as in the patterns.
bool IsWordByte(char C)
{
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_';
}

// [a-f_1-9]
bool IsLeadDigit(char C)
{
    return (C >= 'a' && C <= 'f') || C == '_' || (C >= '1' && C <= '9');
}

// [a-f_0-9]
bool IsDigitByte(char C)
{
    return (C >= 'a' && C <= 'f') || C == '_' || (C >= '0' && C <= '9');
}

// Length of the line end (newline convention ANY) that starts at I, 0 when none does.
qsizetype LineEndAt(const QByteArray &S, qsizetype I)
{
    const auto b = static_cast<unsigned char>(S.at(I));
    if (b >= 0x0A && b <= 0x0D)
        return 1;
    if (b == 0xC2 && I + 1 < S.size() && static_cast<unsigned char>(S.at(I + 1)) == 0x85)
        return 2; // U+0085
    if (b == 0xE2 && I + 2 < S.size() && static_cast<unsigned char>(S.at(I + 1)) == 0x80 &&
        (static_cast<unsigned char>(S.at(I + 2)) == 0xA8 || static_cast<unsigned char>(S.at(I + 2)) == 0xA9))
        return 3; // U+2028, U+2029
    return 0;
}

bool IsWordAt(const QByteArray &S, qsizetype I)
{
    return I >= 0 && I < S.size() && IsWordByte(S.at(I));
}

// "\b0x[a-f_1-9](?:[a-f_0-9]|[a-f_0-9]{2}|[a-f_0-9]{3})?\(" at I: the end of the match, or -1.
qsizetype Shape3HeadAt(const QByteArray &S, qsizetype I)
{
    const qsizetype n = S.size();
    if (I + 3 >= n || S.at(I) != '0' || S.at(I + 1) != 'x' || !IsLeadDigit(S.at(I + 2)) || IsWordAt(S, I - 1))
        return -1;
    // The digits that follow are no "(", so exactly one of the four lengths can be followed by one.
    qsizetype j = I + 3;
    while (j < n && j < I + 6 && IsDigitByte(S.at(j)))
        ++j;
    return j < n && S.at(j) == '(' ? j + 1 : -1;
}

// "sid.0x[a-f_1-9](?:[a-f_0-9]|[a-f_0-9]{2}|[a-f_0-9]{3})?\b" at I, within the line that ends at LineEnd: the
// end of the match, or -1. The alternatives are tried in the pattern's order: one, two, three digits, none.
qsizetype Shape3TailAt(const QByteArray &S, qsizetype I, qsizetype LineEnd)
{
    if (I + 3 >= LineEnd || S.at(I) != 's' || S.at(I + 1) != 'i' || S.at(I + 2) != 'd')
        return -1;
    // one character, which is no line end (the line ends at LineEnd)
    const auto lead = static_cast<unsigned char>(S.at(I + 3));
    const qsizetype width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const qsizetype x = I + 3 + width;
    if (x + 2 >= LineEnd || S.at(x) != '0' || S.at(x + 1) != 'x' || !IsLeadDigit(S.at(x + 2)))
        return -1;
    const qsizetype digits = x + 3;
    for (qsizetype k = 1; k <= 3; ++k) {
        if (digits + k > S.size() || !IsDigitByte(S.at(digits + k - 1)))
            break;
        if (!IsWordAt(S, digits + k))
            return digits + k;
    }
    return IsWordAt(S, digits) ? -1 : digits;
}

QString LowerAscii(const QString &S)
{
    QString result = S;
    for (QChar &c : result) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return result;
}

QString TrimControl(const QString &S)
{
    qsizetype begin = 0;
    qsizetype end = S.size();
    while (begin < end && S.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && S.at(end - 1).unicode() <= 32)
        --end;
    return S.mid(begin, end - begin);
}

// From the first blank onward when the text contains one, else unchanged.
QString FromFirstBlank(const QString &S)
{
    const qsizetype blank = S.indexOf(u' ');
    return blank >= 0 ? S.mid(blank) : S;
}

QString Hex(qint32 Value, int Digits)
{
    return QString::number(quint32(Value), 16).rightJustified(Digits, u'0');
}

// Shapes 1 and 2: "CCCC&IIIIII/PPPP/SSSS" and "CCCC&IIIIII/SSSS" ("@" in place of "&" in the newer form).
void SplitShape12(const QString &M, QChar Separator, bool WithPid, QString &Caid, QString &Ident, QString &Pid,
                  QString &Sid)
{
    const qsizetype sep = M.indexOf(Separator);
    Caid = M.left(sep);
    const qsizetype slash1 = M.indexOf(u'/', sep + 1);
    Ident = M.mid(sep + 1, slash1 - sep - 1);
    if (WithPid) {
        const qsizetype slash2 = M.indexOf(u'/', slash1 + 1);
        Pid = M.mid(slash1 + 1, slash2 - slash1 - 1);
        Sid = M.mid(slash2 + 1);
    } else {
        Pid = QStringLiteral("0000");
        Sid = M.mid(slash1 + 1);
    }
}

// Shape 3: "0x500(4) ... sid 0x64"; the values are read as integers and written as lower-case hexadecimal.
void SplitShape3(const QString &M, QString &Caid, QString &Ident, QString &Pid, QString &Sid)
{
    const qsizetype open = M.indexOf(u'(');
    const QString caidText = FromFirstBlank(M.left(open));
    const qsizetype close = M.indexOf(u')', open + 1);
    const QString identText = close >= 0 ? M.mid(open + 1, close - open - 1) : QString();
    const qsizetype sidPos = M.indexOf(QStringLiteral("sid"));
    const QString sidText = FromFirstBlank(M.mid(sidPos + 4));
    const qint32 caid = ChannelStrToInt(caidText);
    const qint32 ident = ChannelStrToInt(identText);
    const qint32 sid = ChannelStrToInt(sidText);
    Caid = Hex(caid, 4);
    Ident = Hex(ident, 6);
    Sid = Hex(sid, 4);
    Pid.clear();
}

// The text between the first two double quotes of an entry; without a second quote everything after the
// first, without any quote the whole entry.
QString ChannelName(const QString &Entry)
{
    QString name = Entry.mid(Entry.indexOf(u'"') + 1);
    const qsizetype quote = name.indexOf(u'"');
    if (quote >= 0)
        name.truncate(quote);
    return name;
}

} // namespace

QString ChannelShape3Pattern()
{
    return Shape3Pattern;
}

TRegexMatch MatchChannelShape3(const QByteArray &Utf8Line)
{
    // The first "0x..(" of a line is where the match starts if any does on that line: ".*" cannot leave the line,
    // and a later start only narrows the part of the line left for "sid 0x..". ".*" is greedy, so the match ends
    // with the last "sid 0x.." of the line.
    const QByteArray &s = Utf8Line;
    const qsizetype n = s.size();
    qsizetype lineStart = 0;
    while (lineStart < n) {
        qsizetype lineEnd = lineStart;
        qsizetype endLength = 0;
        while (lineEnd < n && (endLength = LineEndAt(s, lineEnd)) == 0)
            ++lineEnd;
        for (qsizetype i = lineStart; i < lineEnd; ++i) {
            const qsizetype head = Shape3HeadAt(s, i);
            if (head < 0)
                continue;
            for (qsizetype t = lineEnd - 1; t >= head; --t) {
                const qsizetype tail = Shape3TailAt(s, t, lineEnd);
                if (tail < 0)
                    continue;
                TRegexMatch m;
                m.Matched = true;
                m.Start = i;
                m.Length = tail - i;
                m.Text = QString::fromUtf8(s.constData() + i, m.Length);
                return m;
            }
            break;
        }
        lineStart = lineEnd + std::max<qsizetype>(endLength, 1);
    }
    return {};
}

qint32 ChannelStrToInt(const QString &S)
{
    const auto fail = [&S]() -> qint32 {
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
    };
    qsizetype i = 0;
    const qsizetype n = S.size();
    while (i < n && S.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (S.at(i) == u'-' || S.at(i) == u'+')) {
        negative = S.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && S.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (S.at(i) == u'x' || S.at(i) == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && S.at(i) == u'0' && (S.at(i + 1) == u'x' || S.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return fail();
    quint64 value = 0;
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        const char16_t c = S.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return fail();
        value = value * quint64(base) + quint64(digit);
        if (value > limit)
            return fail();
    }
    const quint32 bits = quint32(value);
    return negative ? qint32(0u - bits) : qint32(bits);
}

TChannelNames::TChannelNames()
    : FShape1(std::make_unique<TRegex>(Shape1Pattern)), FShape2(std::make_unique<TRegex>(Shape2Pattern)),
      FShape1At(std::make_unique<TRegex>(Shape1AtPattern)), FShape2At(std::make_unique<TRegex>(Shape2AtPattern))
{
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
}

TChannelNames::~TChannelNames() = default;

int TChannelNames::CompareText(const QString &A, const QString &B) const
{
    return FCollator.compare(A, B);
}

void TChannelNames::Clear()
{
    FEntries.clear();
    FLowerEntries.clear();
    FFound.clear();
    FRecent.clear();
    FRewrites.clear();
    FJoinedDirty = true;
}

bool TChannelNames::Add(const QString &S)
{
    qsizetype low = 0;
    qsizetype high = FEntries.size();
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        const int c = CompareText(FEntries.at(mid), S);
        if (c == 0)
            return false;
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    FEntries.insert(low, S);
    FLowerEntries.insert(low, LowerAscii(S));
    FFound.clear();
    FRecent.clear();
    FRewrites.clear();
    FJoinedDirty = true;
    return true;
}

void TChannelNames::LoadFromFile(const QString &FileName)
{
    const quint64 generation = ++FLoadGeneration;
    Clear();
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    for (;;) {
        QCoreApplication::processEvents();
        if (generation != FLoadGeneration)
            return; // a newer load replaced this one
        if (file.atEnd())
            break;
        const QByteArray bytes = file.readLine();
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("Read error in \"%1\". %2").arg(FileName, file.errorString()));
        const QString line = TrimControl(AnsiToText(bytes));
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        Add(line);
    }
}

int TChannelNames::FindLiteral(const QString &LowerKey) const
{
    for (qsizetype i = 0; i < FEntries.size(); ++i) {
        if (LowerAscii(FEntries.at(i)).contains(LowerKey))
            return int(i);
    }
    return -1;
}

void TChannelNames::RebuildJoined()
{
    FJoined.clear();
    FStarts.clear();
    FBetweenColons.clear();
    FStarts.reserve(FLowerEntries.size());
    for (qsizetype i = 0; i < FLowerEntries.size(); ++i) {
        const QString &e = FLowerEntries.at(i);
        FStarts.append(FJoined.size());
        FJoined += e;
        FJoined += u'\n';
        for (qsizetype colon = e.indexOf(u':'); colon >= 0;) {
            const qsizetype next = e.indexOf(u':', colon + 1);
            if (next < 0)
                break;
            QList<int> &holders = FBetweenColons[e.sliced(colon + 1, next - colon - 1)];
            if (holders.isEmpty() || holders.constLast() != int(i))
                holders.append(int(i));
            colon = next;
        }
    }
    FJoinedDirty = false;
}

bool TChannelNames::LookupCached(const QString &S) const
{
    return FFound.contains(LowerAscii(S));
}

void TChannelNames::SetLookupCacheCapacity(int Value)
{
    FLookupCacheCapacity = std::max(Value, 1);
    if (FRewrites.size() > FLookupCacheCapacity)
        FRewrites.clear();
    while (FFound.size() > FLookupCacheCapacity) {
        FFound.remove(FRecent.back().first);
        FRecent.pop_back();
    }
}

int TChannelNames::FindIndexed(const QString &LowerKey)
{
    const auto found = FFound.constFind(LowerKey);
    if (found != FFound.constEnd()) {
        FRecent.splice(FRecent.begin(), FRecent, *found);
        return (*found)->second;
    }
    int index = -1;
    const qsizetype colon1 = LowerKey.indexOf(u':');
    const qsizetype colon2 = colon1 < 0 ? -1 : LowerKey.indexOf(u':', colon1 + 1);
    if (colon2 >= 0) {
        if (FJoinedDirty)
            RebuildJoined();
        const auto holders = FBetweenColons.constFind(LowerKey.sliced(colon1 + 1, colon2 - colon1 - 1));
        if (holders != FBetweenColons.constEnd()) {
            for (const int i : *holders) {
                if (FLowerEntries.at(i).contains(LowerKey)) {
                    index = i;
                    break;
                }
            }
        }
    } else if (LowerKey.contains(u'\n')) {
        for (qsizetype i = 0; i < FLowerEntries.size(); ++i) {
            if (FLowerEntries.at(i).contains(LowerKey)) {
                index = int(i);
                break;
            }
        }
    } else {
        if (FJoinedDirty)
            RebuildJoined();
        // Entries are separated by a line feed that the key lacks, so a hit lies inside one entry, and the
        // first hit lies in the first entry that contains the key.
        const qsizetype at = FJoined.indexOf(LowerKey);
        if (at >= 0)
            index = int(std::upper_bound(FStarts.cbegin(), FStarts.cend(), at) - FStarts.cbegin() - 1);
    }
    if (FFound.size() >= FLookupCacheCapacity) {
        FFound.remove(FRecent.back().first);
        FRecent.pop_back();
    }
    FRecent.emplace_front(LowerKey, index);
    FFound.insert(LowerKey, FRecent.begin());
    return index;
}

bool TChannelNames::MyFind(const QString &S, int &Index)
{
    Index = -1;
    if (S.isEmpty())
        return false;
    const QString key = LowerAscii(S);
    Index = FLiteral ? FindLiteral(key) : FindIndexed(key);
    return Index >= 0;
}

void TChannelNames::ChannelInfo(QString &ALine)
{
    if (ALine.isEmpty() || FEntries.isEmpty())
        return;
    const TUtf8Text subject(ALine);
    // the first two shapes need their separator in the line: a line without it is not searched for them
    const bool ampersand = FLiteral || subject.Bytes().contains('&');
    const bool at = FLiteral || subject.Bytes().contains('@');
    const auto match = [this, &subject](const std::unique_ptr<TRegex> &Compiled, const QString &Pattern) {
        if (FLiteral)
            return TRegex(Pattern).Match(subject);
        return Compiled->Match(subject);
    };
    QString caid, ident, pid, sid;
    TRegexMatch m;
    char16_t shape = 0;
    if (ampersand && (m = match(FShape1, Shape1Pattern)).Matched)
        shape = u'1';
    else if (ampersand && (m = match(FShape2, Shape2Pattern)).Matched)
        shape = u'2';
    else if (at && (m = match(FShape1At, Shape1AtPattern)).Matched)
        shape = u'3';
    else if (at && (m = match(FShape2At, Shape2AtPattern)).Matched)
        shape = u'4';
    else if ((m = FLiteral ? TRegex(Shape3Pattern).Match(subject) : MatchChannelShape3(subject.Bytes())).Matched)
        shape = u'5';
    else
        return;
    // what the same channel number of the same shape gave last time, until the list changes
    const QString rewriteKey = QChar(shape) + m.Text;
    if (!FLiteral) {
        const auto known = FRewrites.constFind(rewriteKey);
        if (known != FRewrites.constEnd()) {
            ALine += *known;
            return;
        }
    }
    // shapes 1 and 3 carry a pid, 3 and 4 are the "@" form of 1 and 2
    if (shape == u'5')
        SplitShape3(m.Text, caid, ident, pid, sid);
    else
        SplitShape12(m.Text, shape <= u'2' ? u'&' : u'@', shape == u'1' || shape == u'3', caid, ident, pid, sid);
    QString suffix; // empty: the line stays as it is
    if (!caid.isEmpty() && !ident.isEmpty() && !sid.isEmpty()) {
        const QString key = caid + u':' + ident + u':' + sid;
        int index = -1;
        suffix = QStringLiteral(" - ") +
                 (MyFind(key, index) ? ChannelName(FEntries.at(index))
                                     : QStringLiteral("caid: %1 ident: %2 pid: %3 sid: %4").arg(caid, ident, pid, sid));
    }
    if (!FLiteral) {
        if (FRewrites.size() >= FLookupCacheCapacity)
            FRewrites.clear();
        FRewrites.insert(rewriteKey, suffix);
    }
    ALine += suffix;
}
