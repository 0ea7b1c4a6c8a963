#include "console/CommandWatch.h"

#include "console/LinkHub.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The verb as the server reads it: the text up to the first blank.
QStringView VerbOf(const QString &Command)
{
    const qsizetype blank = Command.indexOf(u' ');
    return blank < 0 ? QStringView(Command) : QStringView(Command).left(blank);
}

// The letter of a reply line ("[I-1001]..." gives 'I'); null for a log line and anything that is not a reply.
QChar ReplyKind(QStringView Line)
{
    if (Line.size() < 3 || Line.at(0) != u'[' || !Line.at(1).isLetter() || Line.startsWith(u"[LOG"))
        return {};
    return Line.at(1);
}

// The letter of the reply the server answers Verb with; null for "debug" and for verbs it does not know.
QChar ReplyKindOf(QStringView Verb)
{
    static const struct
    {
        QStringView Verb;
        char16_t Kind;
    } kinds[] = {
        {u"login", u'A'},   {u"status", u'I'},    {u"details", u'D'},  {u"version", u'V'}, {u"getuser", u'U'},
        {u"setuser", u'S'}, {u"setserver", u'S'}, {u"commands", u'S'}, {u"reread", u'S'},
    };
    for (const auto &k : kinds) {
        if (k.Verb == Verb)
            return QChar(k.Kind);
    }
    return {};
}

} // namespace

bool CommandAnswersNothing(const QString &Command)
{
    const QStringView verb = VerbOf(Command);
    for (const QStringView silent : {u"log", u"exit", u"shutdown", u"restart", u"reload", u"keepalive"}) {
        if (verb == silent)
            return true;
    }
    return false;
}

bool AnswersCommand(const QString &Command, QStringView Line)
{
    const QStringView verb = VerbOf(Command);
    if (verb == u"debug") {
        if (Line.startsWith(u"[LOG"))
            return Line.contains(u"(monitor) all debug_level=") ||
                   Line.contains(u"Debug Support not compiled in"); // a server built without debugging
        // the details of the server thread the console asks for after a level it sent
        return verb.size() < Command.size() && Line.startsWith(u"[D") && ReadDebugLevel(Line) >= 0;
    }
    const QChar kind = ReplyKind(Line);
    if (kind.isNull())
        return false;
    const QChar expected = ReplyKindOf(verb);
    if (!expected.isNull())
        return kind == expected;
    // a command this program does not know: the first line of a reply (marked B, or S for a reply of one line) of a
    // kind the program does not ask for on its own
    const QChar mark = Line.at(2);
    return (mark == u'B' || mark == u'S') && !QStringView(u"AKIDV").contains(kind);
}

namespace {

// True when the reply to Command is known by its kind (or for "debug" by its lines).
bool KnownVerb(const QString &Command)
{
    const QStringView verb = VerbOf(Command);
    return verb == u"debug" || !ReplyKindOf(verb).isNull();
}

} // namespace

struct TCommandWatch::TWaiting
{
    TMonitorLink *Link = nullptr;
    QString Command;
    QTimer *Timer = nullptr;
};

TCommandWatch::TCommandWatch(QObject *Parent) : QObject(Parent) {}

TCommandWatch::~TCommandWatch() = default;

QString TCommandWatch::NoReplyText(const QString &Server, const QString &Command, int WaitMs)
{
    return u"no reply from %1 to '%2' within %3 s"_s.arg(Server, Command, QString::number(WaitMs / 1000.0));
}

void TCommandWatch::Watch(TMonitorLink *Link, const QString &Command)
{
    if (!Link || !Link->Connected() || Command.isEmpty() || CommandAnswersNothing(Command))
        return;
    auto waiting = std::make_unique<TWaiting>();
    waiting->Link = Link;
    waiting->Command = Command;
    waiting->Timer = new QTimer(this);
    waiting->Timer->setSingleShot(true);
    TWaiting *raw = waiting.get();
    connect(waiting->Timer, &QTimer::timeout, this, [this, raw] { WaitOver(raw); });
    waiting->Timer->start(ReplyWait);
    FWaiting.push_back(std::move(waiting));
    FollowLink(Link);
}

void TCommandWatch::FollowLink(TMonitorLink *Link)
{
    const bool waits =
        std::any_of(FWaiting.cbegin(), FWaiting.cend(), [Link](const auto &w) { return w->Link == Link; });
    // one connection per link while a command of it waits: the lines of a quiet console cost nothing here
    disconnect(Link, nullptr, this, nullptr);
    if (!waits)
        return;
    connect(Link, &TMonitorLink::DataReceived, this, [this, Link](const QString &Text) { LineReceived(Link, Text); });
    connect(Link, &QObject::destroyed, this, [this, Link] { Forget(Link); });
}

void TCommandWatch::LineReceived(TMonitorLink *Link, const QString &Text)
{
    // a reply that answers a command of a known verb is that command's, not one of a command the server may not know
    const bool known = std::any_of(FWaiting.cbegin(), FWaiting.cend(), [&](const std::unique_ptr<TWaiting> &w) {
        return w->Link == Link && KnownVerb(w->Command) && AnswersCommand(w->Command, Text);
    });
    const auto answered = [&](const std::unique_ptr<TWaiting> &w) {
        if (w->Link != Link || (known && !KnownVerb(w->Command)) || !AnswersCommand(w->Command, Text))
            return false;
        w->Timer->stop();
        w->Timer->deleteLater();
        return true;
    };
    const auto end = std::remove_if(FWaiting.begin(), FWaiting.end(), answered);
    if (end == FWaiting.end())
        return;
    FWaiting.erase(end, FWaiting.end());
    FollowLink(Link);
}

void TCommandWatch::WaitOver(TWaiting *Waiting)
{
    const auto it =
        std::find_if(FWaiting.begin(), FWaiting.end(), [Waiting](const auto &w) { return w.get() == Waiting; });
    if (it == FWaiting.end())
        return;
    const std::unique_ptr<TWaiting> over = std::move(*it);
    FWaiting.erase(it);
    over->Timer->deleteLater();
    FollowLink(over->Link);
    Q_EMIT NoReply(over->Link, over->Command);
}

void TCommandWatch::Forget(TMonitorLink *Link)
{
    std::erase_if(FWaiting, [Link](const std::unique_ptr<TWaiting> &w) {
        if (w->Link != Link)
            return false;
        w->Timer->deleteLater();
        return true;
    });
}
