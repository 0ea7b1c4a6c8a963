// The simulator's replies against the shapes of a real server's (OSCam 2.26.05 at monlevel 4), over a plain UDP
// socket on 127.0.0.1: the status table, "setuser ... disabled 1|0" and a local reader's details.
#include "support/MonitorSim.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A plain monitor client that collects the datagrams of one reply.
class TPlainClient
{
public:
    explicit TPlainClient(quint16 Port) : FPort(Port) { FSocket.bind(QHostAddress(QHostAddress::LocalHost), 0); }

    void Send(const QString &Command)
    {
        FSocket.writeDatagram(Command.toLatin1(), QHostAddress(QHostAddress::LocalHost), FPort);
    }

    // Sends Command and returns the lines of its reply of Kind ("I", "D", "S"...): from its first line to the one
    // marked "E" or "S". Empty when none came within 5 s. The lines of other kinds that came meanwhile are added to
    // Others.
    QStringList Ask(const QString &Command, const QString &Kind)
    {
        Send(Command);
        QStringList Lines;
        const bool Done = QTest::qWaitFor(
            [&] {
                while (FSocket.hasPendingDatagrams()) {
                    const QString Text = QString::fromLatin1(FSocket.receiveDatagram().data());
                    if (Text.startsWith(u'[' + Kind))
                        Lines << Text;
                    else
                        Others << Text;
                }
                return !Lines.isEmpty() && (Lines.last().at(2) == u'E' || Lines.last().at(2) == u'S');
            },
            5000);
        return Done ? Lines : QStringList();
    }

    bool Login() { return Ask(u"login mon secret"_s, u"A"_s) == QStringList{u"[AS0000]1|mon logged in\n"_s}; }

    QStringList Others;

private:
    QUdpSocket FSocket;
    quint16 FPort;
};

// The text after the "[XX....]" prefix, without the line end.
QString Body(const QString &Line)
{
    QString Text = Line.mid(8);
    if (Text.endsWith(u'\n'))
        Text.chop(1);
    return Text;
}

QList<QStringList> Rows(const QStringList &Lines)
{
    QList<QStringList> Result;
    for (const QString &Line : Lines)
        Result << Body(Line).split(u'|');
    return Result;
}

const QStringList *Find(const QList<QStringList> &Rows, const QString &Label)
{
    const auto It = std::find_if(Rows.cbegin(), Rows.cend(), [&](const QStringList &R) { return R.value(3) == Label; });
    return It == Rows.cend() ? nullptr : &*It;
}

// The shape of every field of a status line, as a real server writes them.
const char *const FieldShapes[24] = {
    "^( {7}0| *[1-9A-F][0-9A-F]*)$", // thread id, 8 characters, blank-padded hex
    "^[srpcmh]$",
    "^\\d+$",
    "^\\S+$",
    "^(-1|0|1)$",
    "^[01]$",
    "^\\d+\\.\\d+\\.\\d+\\.\\d+$",
    "^\\d+$",
    "^[a-z_0-9]+$",
    "^ \\d\\d\\.\\d\\d\\.\\d\\d$", // login date " DD.MM.YY"
    "^\\d\\d:\\d\\d:\\d\\d$",
    "^\\d+$",
    "^[0-9A-F]{4}@[0-9A-F]{6}:[0-9A-F]{4}$", // CAID@PROVID:SRVID
    "^.*$",                                  // channel name, may be empty
    "^\\d+$",
    "^[012]$",
    "^\\d+$",
    "^\\d+$",
    "^\\d+$",
    "^\\d+$",
    "^\\d+$",
    "^\\d+$",
    "^\\d+$",
    "^\\d+$",
};

// Empty when Line has the shape of a real status line, otherwise what differs.
QString ShapeError(const QString &Line)
{
    const QStringList Fields = Body(Line).split(u'|');
    if (Fields.size() != 24)
        return u"%1 fields in %2"_s.arg(Fields.size()).arg(Line);
    if (Fields.at(0).size() != 8)
        return u"thread id not 8 characters in "_s + Line;
    for (int I = 0; I < 24; ++I) {
        if (!QRegularExpression(QString::fromLatin1(FieldShapes[I])).match(Fields.at(I)).hasMatch())
            return u"field %1 \"%2\" in %3"_s.arg(I).arg(Fields.at(I), Line);
    }
    return {};
}

const QRegularExpression CardLine(u"^Cardsystem: (\\S+) Reader: (\\S+) ValidTo: (\\d{4}-\\d\\d-\\d\\d|n/a) "
                                  u"HexSerial: ((?:[0-9A-F]{2} )*) ATR: ((?:[0-9A-F]{2} )*)$"_s);
const QString Stamp = u"(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d [+-]\\d{4})"_s;
const QRegularExpression EntitlementLine(u"^(active |expired) Type: (\\S*) CAID: ([0-9A-F]{4}) Provid: ([0-9A-F]{6}) "
                                         u"ID: ([0-9A-F]{16}) Class: ([0-9A-F]{8}) StartDate: "_s +
                                         Stamp + u" ExpireDate: "_s + Stamp + u" Name: (.*)$"_s);

// "2026-12-26 00:00 +0100" as a point in time.
QDateTime ReadStamp(const QString &Text)
{
    const QDateTime Local = QDateTime::fromString(Text.left(16), u"yyyy-MM-dd hh:mm"_s);
    const int Sign = Text.at(17) == u'-' ? -1 : 1;
    const int Offset = Sign * (Text.mid(18, 2).toInt() * 3600 + Text.mid(20, 2).toInt() * 60);
    return QDateTime(Local.date(), Local.time(), Qt::OffsetFromUTC, Offset);
}

} // namespace

TEST(MonitorSimReplies, RealStatusLinesHaveTheShapesTheTestChecks)
{
    // Lines of a real server's replies: the shape table must accept them, or it proves nothing about the simulator.
    const QString Real[] = {
        u"[IB1000]       0|s|0|root|0|0|127.0.0.1|0|server| 16.12.26|06:29:15|12|0000@000000:0000||0|0|0|0|0|0|0|0|0|0\n"_s,
        u"[I-1002]4B1FA6B2|p|2|loopcccam|-1|1|127.0.0.1|41807|cccam_ext| 16.12.26|06:29:16|11|FFFE@FFFFFE:FFFE||11|0|0|"
        "0|0|0|0|0|0|0\n"_s,
        u"[I-1005] 2C850DB|c|2|client1|0|1|127.0.0.1|51758|cccam_ext| "
        u"16.12.26|06:29:16|11|FFFE@FFFFFE:FFFE||11|0|0|0|0|"
        "0|0|0|0|0\n"_s,
        u"[I-2002]4B1FA6B2|p|2|loopcccam|-1|1|127.0.0.1|41807|cccam| "
        u"16.12.26|06:29:42|10|FFFE@FFFFFE:FFFE||1797402592|0|"
        "0|0|0|0|0|0|0|0\n"_s,
    };
    for (const QString &Line : Real)
        EXPECT_EQ(ShapeError(Line), QString());
    // and it refuses what a broken line would look like
    const QString Broken[] = {
        u"[I-1005]2C850DB|c|2|client1|0|1|127.0.0.1|51758|cccam_ext| 16.12.26|06:29:16|11|FFFE@FFFFFE:FFFE||11|0|0|0|0|"
        "0|0|0|0|0\n"_s, // tid not padded
        u"[I-1005] 2C850DB|c|2|client1|0|1|127.0.0.1|51758|cccam_ext|16.12.26|06:29:16|11|FFFE@FFFFFE:FFFE||11|0|0|0|0|"
        "0|0|0|0|0\n"_s, // date without its blank
        u"[I-1005] 2C850DB|c|2|client1|0|1|127.0.0.1|51758|cccam_ext| "
        u"16.12.26|06:29:16|11|FFFE:FFFFFE@FFFE||11|0|0|0|0|"
        "0|0|0|0|0\n"_s, // CAID:PROVID@SRVID
        u"[I-1005] 2C850DB|c|2|client1|0|1|127.0.0.1|51758|cccam_ext| "
        u"16.12.26|06:29:16|11|FFFE@FFFFFE:FFFE||11|0|0|0|0|"
        "0|0|0|0\n"_s, // 23 fields
    };
    for (const QString &Line : Broken)
        EXPECT_NE(ShapeError(Line), QString()) << Line.toStdString();
}

TEST(MonitorSimReplies, StatusListsTheServersThreadsInTheRealShape)
{
    TMonitorSim::TOptions Options;
    Options.Threads = 3;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TPlainClient Client(Sim.Port());
    ASSERT_TRUE(Client.Login());

    const QStringList Lines = Client.Ask(u"status"_s, u"I"_s);
    ASSERT_EQ(Lines.size(), 10);
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        // one datagram per line: "[IB1000]", "[I-1001]" ... "[IE1009]", the reply's number after the login's 0
        const QChar Mark = I == 0 ? u'B' : I == Lines.size() - 1 ? u'E' : u'-';
        EXPECT_TRUE(Lines.at(I).startsWith(u"[I%1%2]"_s.arg(Mark).arg(1000 + I))) << Lines.at(I).toStdString();
        EXPECT_EQ(ShapeError(Lines.at(I)), QString());
    }
    QStringList Kinds, Labels;
    for (const QStringList &Row : Rows(Lines)) {
        Kinds << Row.at(1);
        Labels << Row.at(3);
    }
    EXPECT_EQ(Kinds.join(QString()), u"srppccc"_s + u"ccm"_s);
    EXPECT_EQ(Labels.mid(0, 6),
              (QStringList{u"root"_s, u"cardrdr"_s, u"loopcccam"_s, u"loopnewcamd"_s, u"client2"_s, u"client1"_s}));
    EXPECT_EQ(Labels.last(), u"mon"_s);

    const QList<QStringList> All = Rows(Lines);
    const QStringList *Reader = Find(All, u"cardrdr"_s);
    ASSERT_TRUE(Reader);
    EXPECT_EQ(Reader->at(23), u"12"_s); // 10 + card inserted
    EXPECT_EQ(Find(All, u"loopcccam"_s)->at(8), u"cccam_ext"_s);
    EXPECT_EQ(Find(All, u"loopnewcamd"_s)->at(8), u"newcamd"_s);
    // the monitor row is this client's session
    EXPECT_EQ(All.last().at(8), u"monitor"_s);
    EXPECT_EQ(All.last().at(5), u"0"_s);

    ASSERT_TRUE(Sim.SetCard(u"cardrdr"_s, 4));
    EXPECT_EQ(Find(Rows(Client.Ask(u"status"_s, u"I"_s)), u"cardrdr"_s)->at(23), u"14"_s);
    EXPECT_FALSE(Sim.SetCard(u"loopcccam"_s, 4)); // a proxy has no card
}

TEST(MonitorSimReplies, DisablingAnAccountTakesTheProxysLoginAndItsClientAway)
{
    TMonitorSim Sim;
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TPlainClient Client(Sim.Port());
    ASSERT_TRUE(Client.Login());
    const QList<QStringList> Before = Rows(Client.Ask(u"status"_s, u"I"_s));
    ASSERT_TRUE(Find(Before, u"client1"_s));
    const QString Client1Tid = Find(Before, u"client1"_s)->at(0);

    const QStringList Off = Client.Ask(u"setuser client1 disabled 1"_s, u"S"_s);
    ASSERT_EQ(Off.size(), 2);
    EXPECT_EQ(Off.at(0).mid(0, 3) + Off.at(0).mid(4), u"[SB000]setuser: client1 disabled 1 check\n"_s);
    EXPECT_EQ(Off.at(1).mid(0, 3) + Off.at(1).mid(4),
              u"[SE001]setuser: client1 disabled 1 done - param disabled set to 1\n"_s);

    const QStringList Disabled = Client.Ask(u"status"_s, u"I"_s);
    const QList<QStringList> During = Rows(Disabled);
    EXPECT_EQ(During.size(), Before.size() - 1);
    EXPECT_FALSE(Find(During, u"client1"_s));
    const QStringList *Proxy = Find(During, u"loopcccam"_s);
    ASSERT_TRUE(Proxy);
    EXPECT_EQ(Proxy->at(8), u"cccam"_s);
    // no exchange since its new login: the idle time is the clock itself
    EXPECT_GE(Proxy->at(14).toLongLong(), QDateTime::currentSecsSinceEpoch() - 60);
    EXPECT_EQ(Find(During, u"loopnewcamd"_s)->at(8), u"newcamd"_s); // another account's proxy keeps its login
    for (const QString &Line : Disabled)
        EXPECT_EQ(ShapeError(Line), QString());

    const QStringList On = Client.Ask(u"setuser client1 disabled 0"_s, u"S"_s);
    ASSERT_EQ(On.size(), 2);
    EXPECT_TRUE(On.at(1).endsWith(u"]setuser: client1 disabled 0 done - param disabled set to 0\n"_s));
    const QList<QStringList> After = Rows(Client.Ask(u"status"_s, u"I"_s));
    EXPECT_EQ(After.size(), Before.size());
    // client1 comes back as a new thread, after the monitor rows
    EXPECT_EQ(After.last().at(3), u"client1"_s);
    EXPECT_EQ(After.last().at(1), u"c"_s);
    EXPECT_NE(After.last().at(0), Client1Tid);
    EXPECT_EQ(Find(After, u"loopcccam"_s)->at(8), u"cccam_ext"_s);
    EXPECT_LT(Find(After, u"loopcccam"_s)->at(14).toLongLong(), 1000000);

    // the server's answers to what it cannot do
    const QStringList Unknown = Client.Ask(u"setuser nobody disabled 1"_s, u"S"_s);
    ASSERT_EQ(Unknown.size(), 3);
    EXPECT_EQ(Body(Unknown.at(1)), u"setuser: nobody disabled 1 failed - user nobody not found"_s);
    EXPECT_EQ(Body(Unknown.at(2)), u"setuser: nobody disabled 1 end"_s);
}

// "debug N" sets the level the server's details show (read as atoi reads it; "debug" alone does nothing) and is
// logged to the sessions whose log is on; a command the server does not know, or one it answers with nothing,
// gets nothing back.
TEST(MonitorSimReplies, DebugLevelAndCommandsWithoutAnswer)
{
    TMonitorSim::TOptions Options;
    Options.Count = 1;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TPlainClient Client(Sim.Port());
    ASSERT_TRUE(Client.Login());
    const auto Level = [&] {
        for (const QString &Line : Client.Ask(u"details 0"_s, u"D"_s)) {
            if (Body(Line).startsWith(u"       0|DebugLevel="_s))
                return Body(Line).mid(20);
        }
        return u"none"_s;
    };
    const struct
    {
        QString Command;
        QString Level;
    } Cases[] = {
        {u"debug 300"_s, u"300"_s}, {u"debug"_s, u"300"_s},  {u"debug abc"_s, u"0"_s}, {u"debug 12x"_s, u"12"_s},
        {u"foo 7"_s, u"12"_s},      {u"log off"_s, u"12"_s}, {u"reload"_s, u"12"_s},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Command.toStdString());
        Client.Send(C.Command);
        EXPECT_EQ(Level(), C.Level);
        EXPECT_EQ(Client.Others, QStringList()); // the log is off
    }

    // the one log line of --count 1 comes before the version
    Client.Send(u"log on"_s);
    Client.Ask(u"version"_s, u"V"_s);
    ASSERT_EQ(Client.Others.size(), 1);
    Client.Others.clear();
    Client.Send(u"debug 8"_s);
    ASSERT_EQ(Client.Ask(u"version"_s, u"V"_s).size(), 1);
    ASSERT_EQ(Client.Others.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^\\[LOG\\d{3}\\]\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d [ 0-9A-F]{8} m  "
                                   u"\\(monitor\\) all debug_level=8\\n$"_s)
                    .match(Client.Others.at(0))
                    .hasMatch())
        << Client.Others.at(0).toStdString();

    EXPECT_EQ(Body(Client.Ask(u"reread"_s, u"S"_s).value(0)), u"reread"_s);
    EXPECT_EQ(Body(Client.Ask(u"setserver sleep=0"_s, u"S"_s).value(0)), u"setserver done - param sleep set to 0"_s);
    EXPECT_EQ(Body(Client.Ask(u"setserver nothing=1"_s, u"S"_s).value(0)),
              u"setserver failed - parameter nothing not exist"_s);
    EXPECT_EQ(Body(Client.Ask(u"setserver"_s, u"S"_s).value(0)),
              u"setserver failed - wrong number of parameters (0)"_s);
}

TEST(MonitorSimReplies, ReaderDetailsReadLineByLine)
{
    TMonitorSim::TOptions Options;
    Options.ExpiringDays = 5;
    TMonitorSim Sim(Options);
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TPlainClient Client(Sim.Port());
    ASSERT_TRUE(Client.Login());
    const QStringList *Reader = nullptr;
    const QList<QStringList> All = Rows(Client.Ask(u"status"_s, u"I"_s));
    Reader = Find(All, u"cardrdr"_s);
    ASSERT_TRUE(Reader);
    const QString Tid = Reader->at(0);

    const QStringList Lines = Client.Ask(u"details "_s + Tid.trimmed(), u"D"_s);
    ASSERT_EQ(Lines.size(), 4);
    EXPECT_TRUE(Lines.first().startsWith(u"[DB"_s));
    EXPECT_TRUE(Lines.last().startsWith(u"[DE"_s));
    for (const QString &Line : Lines)
        ASSERT_TRUE(Body(Line).startsWith(Tid + u'|')) << Line.toStdString();

    const auto Card = CardLine.match(Body(Lines.at(0)).mid(9));
    ASSERT_TRUE(Card.hasMatch()) << Lines.at(0).toStdString();
    EXPECT_EQ(Card.captured(2), u"cardrdr"_s);
    EXPECT_EQ(Card.captured(4).size(), 8 * 3); // eight serial bytes

    const QDateTime Midnight(QDateTime::currentDateTimeUtc().date(), QTime(0, 0), Qt::UTC);
    int Active = 0, Expired = 0, Soon = 0;
    QDate Latest;
    for (int I = 1; I < 4; ++I) {
        const auto Match = EntitlementLine.match(Body(Lines.at(I)).mid(9));
        ASSERT_TRUE(Match.hasMatch()) << Lines.at(I).toStdString();
        const QDateTime Start = ReadStamp(Match.captured(7));
        const QDateTime End = ReadStamp(Match.captured(8));
        ASSERT_TRUE(Start.isValid() && End.isValid()) << Lines.at(I).toStdString();
        EXPECT_LT(Start, End);
        // "active " for what ends after today, as the server judges it
        EXPECT_EQ(Match.captured(1) == u"active "_s, End > Midnight) << Lines.at(I).toStdString();
        (End > Midnight ? Active : Expired) += 1;
        Soon += End.toUTC().date() == Midnight.date().addDays(5) ? 1 : 0;
        if (!Latest.isValid() || End.date() > Latest)
            Latest = End.date();
    }
    EXPECT_EQ(Active, 2);
    EXPECT_EQ(Expired, 1);
    EXPECT_EQ(Soon, 1);
    EXPECT_EQ(Card.captured(3), Latest.toString(u"yyyy-MM-dd"_s));

    // without a card: no system, no entitlements
    ASSERT_TRUE(Sim.SetCard(u"cardrdr"_s, 4));
    const QStringList NoCard = Client.Ask(u"details "_s + Tid.trimmed(), u"D"_s);
    ASSERT_EQ(NoCard.size(), 2);
    EXPECT_TRUE(CardLine.match(Body(NoCard.at(0)).mid(9)).hasMatch()) << NoCard.at(0).toStdString();
    EXPECT_EQ(Body(NoCard.at(1)), Tid + u"|No entitlements for the reader."_s);
}

TEST(MonitorSimReplies, DetailsOfOtherThreadsAsTheServerSendsThem)
{
    TMonitorSim Sim;
    ASSERT_TRUE(Sim.Running()) << Sim.Error().toStdString();
    TPlainClient Client(Sim.Port());
    ASSERT_TRUE(Client.Login());
    const QList<QStringList> All = Rows(Client.Ask(u"status"_s, u"I"_s));
    const QString Proxy = Find(All, u"loopcccam"_s)->at(0);

    // a proxy: its status line behind its own prefix, with a line end of its own
    const QStringList Thread = Client.Ask(u"details "_s + Proxy.trimmed(), u"D"_s);
    ASSERT_EQ(Thread.size(), 1);
    EXPECT_TRUE(Thread.at(0).startsWith(u"[DS"_s));
    const QString Prefix = Proxy + u"|[\x01--CCC]"_s;
    ASSERT_TRUE(Body(Thread.at(0)).startsWith(Prefix)) << Thread.at(0).toStdString();
    const QString Inner = Body(Thread.at(0)).mid(Prefix.size());
    EXPECT_EQ(ShapeError(u"[I-0000]"_s + Inner), QString());
    EXPECT_TRUE(Inner.startsWith(Proxy + u"|p|"_s));

    const struct
    {
        QString Command;
        QString First;
        QString Last;
    } Cases[] = {
        {u"details 12345678"_s, u"12345678|Invalid TID"_s, u"12345678|Invalid TID"_s},
        {u"details zz"_s, u"       0|Invalid TID"_s, u"       0|Invalid TID"_s},
        {u"details"_s, u"       0|Version=2.26.05-11960"_s, u"       0|Restartmode=no"_s},
        {u"details 0"_s, u"       0|Version=2.26.05-11960"_s, u"       0|Restartmode=no"_s},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Command.toStdString());
        const QStringList Lines = Client.Ask(C.Command, u"D"_s);
        ASSERT_FALSE(Lines.isEmpty());
        EXPECT_EQ(Body(Lines.first()), C.First);
        EXPECT_EQ(Body(Lines.last()), C.Last);
    }
    const QStringList Version = Client.Ask(u"version"_s, u"V"_s);
    ASSERT_EQ(Version.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^\\[VS\\d000\\]version=2\\.26\\.05-\\d+, system=[a-z0-9_]+(-[a-z0-9_]+){2,3}\n$"_s)
                    .match(Version.at(0))
                    .hasMatch())
        << Version.at(0).toStdString();
}
