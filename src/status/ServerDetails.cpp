/*
 * Parses the text replies a monitor link receives for "details <tid>" and "version" into
 * structured values. ParseDetailsReply removes each line's bracketed prefix and "<tid>|", drops
 * control characters, then picks the kind of reply from its first line: one of two error messages,
 * a reader's "Cardsystem:" line followed by entitlement lines, a thread's status line with at
 * least 23 bars, key=value lines, or other text. CutByKeys splits the reader and entitlement lines
 * by looking for each expected key in a fixed order. ParseVersionReply reads a single
 * "version=..., system=..." line.
 */
#include "status/ServerDetails.h"

#include "common/Utils.h"
#include "status/StatusParser.h"

using namespace Qt::StringLiterals;

namespace {

// The text of a line without control characters (the server ends its lines with a line feed, and a client's
// status line may hold a 0x01).
QString WithoutControls(QStringView Text)
{
    // The input's size is an upper bound on the result, since characters are only dropped: those
    // below 0x20 and 0x7f.
    QString result;
    result.reserve(Text.size());
    for (const QChar c : Text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            result.append(c);
    return result;
}

// Cuts "<key0>: v0 <key1>: v1 ..." by its keys in their order into Fields; a key that is missing ends it.
void CutByKeys(QStringView Text, const QList<QString> &Keys, QList<QPair<QString, QString>> &Fields)
{
    // start stays -1 until the first key is found, then holds where the current key's value
    // begins. For "Cardsystem: X Reader: r1 ATR: 3B" the value of Cardsystem starts at 12. "
    // Reader: " is found at 13, which gives Cardsystem "X" and a start of 22. ValidTo is missing,
    // so the loop stops and Reader keeps the rest, "r1 ATR: 3B".
    qsizetype start = -1;
    QString key;
    for (const QString &next : Keys) {
        const QString marker = next + u": "_s;
        // The first key may stand anywhere. Each later key must follow a blank and is searched for
        // only from the current value onwards, so a key word earlier in the text is not matched.
        const qsizetype at = start < 0 ? Text.indexOf(marker) : Text.indexOf(u' ' + marker, start);
        if (at < 0)
            break;
        if (start >= 0)
            Fields.append({key, TrimBlanks(Text.mid(start, at - start)).toString()});
        // The extra 1 skips the blank that only later keys are searched with.
        start = at + (start < 0 ? 0 : 1) + marker.size();
        key = next;
    }
    if (start >= 0)
        Fields.append({key, TrimBlanks(Text.mid(start)).toString()});
}

// "active  Type: ... Name: ..." (or "expired Type: ..."); false for another text.
bool ParseEntitlement(QStringView Text, TEntitlement &Item)
{
    // The server pads "active" to the width of "expired", so both prefixes end in a blank.
    const bool active = Text.startsWith(u"active "_s);
    if (!active && !Text.startsWith(u"expired "_s))
        return false;
    static const QList<QString> keys = {u"Type"_s,  u"CAID"_s,      u"Provid"_s,     u"ID"_s,
                                        u"Class"_s, u"StartDate"_s, u"ExpireDate"_s, u"Name"_s};
    QList<QPair<QString, QString>> fields;
    CutByKeys(Text, keys, fields);
    // A line whose first found key is not Type is not an entitlement, and Item is left untouched.
    if (fields.isEmpty() || fields.first().first != u"Type"_s)
        return false;
    Item.Active = active;
    for (const auto &[key, value] : fields) {
        if (key == u"Type"_s)
            Item.Type = value;
        else if (key == u"CAID"_s)
            Item.Caid = value;
        else if (key == u"Provid"_s)
            Item.Provid = value;
        else if (key == u"ID"_s)
            Item.Id = value;
        else if (key == u"Class"_s)
            Item.Class = value;
        else if (key == u"StartDate"_s)
            Item.Start = value;
        else if (key == u"ExpireDate"_s)
            Item.Expire = value;
        else if (key == u"Name"_s)
            Item.Name = value;
    }
    // Only the leading "yyyy-MM-dd" of Expire is read. Any other form leaves ExpireDate invalid,
    // and entitlement alerts skip invalid dates.
    Item.ExpireDate = QDate::fromString(Item.Expire.left(10), u"yyyy-MM-dd"_s);
    return true;
}

// "key=value" with a key of no blanks.
bool IsKeyValue(QStringView Text)
{
    // eq > 0 rejects an empty key, as in "=x".
    const qsizetype eq = Text.indexOf(u'=');
    return eq > 0 && !Text.left(eq).contains(u' ');
}

} // namespace

QString TThreadDetails::Field(const QString &Key) const
{
    // The first pair with the key wins when a key repeats.
    for (const auto &field : Fields)
        if (field.first == Key)
            return field.second;
    return {};
}

TThreadDetails ParseDetailsReply(const QStringList &Lines)
{
    TThreadDetails details;
    for (const QString &line : Lines) {
        // The tid is read from the first line that has a bar. Later lines' tids are dropped
        // without being compared.
        QStringView rest(line);
        const qsizetype bracket = rest.indexOf(u']');
        if (bracket >= 0)
            rest = rest.mid(bracket + 1);
        const qsizetype bar = rest.indexOf(u'|');
        if (bar >= 0) {
            if (details.Tid.isEmpty())
                details.Tid = TrimBlanks(rest.left(bar)).toString();
            rest = rest.mid(bar + 1);
        }
        details.Lines.append(WithoutControls(rest));
    }
    // With no lines the kind stays Empty.
    if (details.Lines.isEmpty())
        return details;

    const QString &first = details.Lines.first();
    if (first == u"Invalid TID"_s || first == u"Reader do not exist or it is not started."_s) {
        details.Kind = TThreadDetails::TKind::Error;
        details.Error = first;
    } else if (first.startsWith(u"Cardsystem: "_s)) {
        details.Kind = TThreadDetails::TKind::Reader;
        static const QList<QString> keys = {u"Cardsystem"_s, u"Reader"_s, u"ValidTo"_s, u"HexSerial"_s, u"ATR"_s};
        CutByKeys(first, keys, details.Fields);
        for (qsizetype i = 1; i < details.Lines.size(); ++i) {
            const QString &text = details.Lines.at(i);
            TEntitlement item;
            if (text == u"No entitlements for the reader."_s)
                details.NoEntitlements = true;
            else if (ParseEntitlement(text, item))
                details.Entitlements.append(item);
        }
    } else if (first.startsWith(u'[') && first.count(u'|') >= 23) {
        details.Kind = TThreadDetails::TKind::Thread;
        const QStringList titles = StatusColumnTitles();
        const QStringList texts = StatusRowTexts(ParseStatusLine(first));
        for (qsizetype i = 0; i < titles.size() && i < texts.size(); ++i)
            details.Fields.append({titles.at(i), texts.at(i)});
    } else if (IsKeyValue(first)) {
        details.Kind = TThreadDetails::TKind::Server;
        // Each line is split at its first '=', so a value may hold further '=' signs. Lines
        // without a key are skipped.
        for (const QString &text : details.Lines) {
            const qsizetype eq = text.indexOf(u'=');
            if (eq > 0)
                details.Fields.append({text.left(eq), text.mid(eq + 1)});
        }
    } else {
        details.Kind = TThreadDetails::TKind::Other;
    }
    return details;
}

bool ParseVersionReply(QStringView Line, QString &Version, QString &System)
{
    // The bracketed prefix is removed only when the line starts with '['.
    const qsizetype bracket = Line.indexOf(u']');
    QStringView rest = bracket >= 0 && Line.startsWith(u'[') ? Line.mid(bracket + 1) : Line;
    rest = TrimBlanks(rest);
    // A trailing line feed or other control character would otherwise end up in System or Version.
    while (!rest.isEmpty() && rest.back().unicode() < 0x20)
        rest.chop(1);
    if (!rest.startsWith(u"version="_s))
        return false;
    // "version=" is 8 characters and ", system=" is 9. For "version=2.26.05-11960,
    // system=x86_64-linux-gnu" the comma is at 21, so Version is mid(8, 13) and System is
    // everything from 30 on.
    const qsizetype comma = rest.indexOf(u", system="_s);
    if (comma < 0) {
        Version = rest.mid(8).toString();
        System.clear();
    } else {
        Version = rest.mid(8, comma - 8).toString();
        System = rest.mid(comma + 9).toString();
    }
    return true;
}
