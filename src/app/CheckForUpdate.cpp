/*
 * Checks once for a newer program version by fetching an update page over HTTP and reading the
 * version out of its meta lines. Start sends one GET through FHttp and watches the download size,
 * and ReplyFinished picks the announced version with AnnouncedVersion. It then compares that
 * version with IsNewerVersion and emits one of ShowHint, UpToDate or Failed. Every path ends in
 * Finish, which releases the reply, emits Finished and schedules the object's own deletion.
 */
#include "app/CheckForUpdate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

using namespace Qt::StringLiterals;

namespace {

// Upper case of the ASCII letters only, so that positions stay those of the line.
QString AsciiUpper(const QString &Text)
{
    QString result = Text;
    for (QChar &c : result) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}

// The text from Start up to the next double quote within the 255 characters that follow; empty when none.
QString QuotedFrom(const QString &Line, qsizetype Start)
{
    // A Start equal to the size still passes this check but yields an empty window, so no quote is
    // found and the result is empty.
    if (Start > Line.size())
        return {};
    const QString window = Line.mid(Start, 255);
    const qsizetype quote = window.indexOf(u'"');
    return quote < 0 ? QString() : window.left(quote);
}

// The lines of a page, split at every line break: CR LF, CR or LF.
QStringList PageLines(const QString &Page)
{
    QStringList lines;
    qsizetype start = 0;
    // For example, "a\r\nb\rc\n" gives "a", "b", "c" and a last empty line, because CR LF counts
    // as one break.
    for (qsizetype i = 0; i < Page.size(); ++i) {
        const QChar c = Page.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(Page.mid(start, i - start));
        if (c == u'\r' && i + 1 < Page.size() && Page.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(Page.mid(start));
    return lines;
}

} // namespace

QString UpdatePageUrl(const QString &Server)
{
    QString server = Server;
    while (server.endsWith(u'/'))
        server.chop(1);
    return server + u"/sentrel/"_s;
}

QString SentrelUpdateUrl()
{
    return UpdatePageUrl(QStringLiteral(SENTREL_UPDATE_SERVER));
}

QString SentrelHomeUrl()
{
    return QStringLiteral(SENTREL_HOME_URL);
}

QString ExtractMetaContent(const QString &Line)
{
    // The search runs on the upper-cased copy so that any letter case matches, and the value is
    // then cut from the original line at the same position.
    const qsizetype pos = AsciiUpper(Line).indexOf(u"CONTENT="_s);
    if (pos < 0)
        return {};
    // The 9 skips the eight characters of "CONTENT=" and the opening quote: in CONTENT="0.2", pos
    // + 9 points at "0".
    return QuotedFrom(Line, pos + 9);
}

QString AnnouncedVersion(const QString &Page)
{
    QString version;
    const QStringList lines = PageLines(Page);
    for (const QString &line : lines) {
        const qsizetype pos = line.indexOf(u"META NAME"_s, 0, Qt::CaseSensitive);
        if (pos < 0)
            continue;
        // The 11 skips "META NAME" (9 characters), the "=" and the opening quote; a later matching
        // line overwrites an earlier one.
        if (QuotedFrom(line, pos + 11) == u"Version"_s)
            version = ExtractMetaContent(line);
    }
    return version;
}

bool IsNewerVersion(const QString &Announced, const QString &Local)
{
    qsizetype announcedSuffix = 0;
    qsizetype localSuffix = 0;
    // fromString reports where the numbers end, for the suffix comparison below; normalized drops
    // trailing zeros, so 0.2 and 0.2.0 compare equal.
    const QVersionNumber announced = QVersionNumber::fromString(Announced, &announcedSuffix).normalized();
    const QVersionNumber local = QVersionNumber::fromString(Local, &localSuffix).normalized();
    // An empty or non-numeric announcement parses to a null version.
    if (announced.isNull())
        return false;
    const int order = QVersionNumber::compare(announced, local);
    if (order != 0)
        return order > 0;
    // the same numbers: a letter after them ("0.1.9a") marks a later release of that version
    return QString::compare(Announced.mid(announcedSuffix), Local.mid(localSuffix), Qt::CaseSensitive) > 0;
}

TUpdateHintTexts UpdateHintTexts(const QString &Version, const QString &LocalVersion)
{
    TUpdateHintTexts texts;
    const bool differs = IsNewerVersion(Version, LocalVersion);
    texts.Version = differs ? u"The new version %1 is available."_s.arg(Version) : u"No newer version available"_s;
    texts.LocalVersion = u"Your version is: %1"_s.arg(LocalVersion);
    texts.Download = u"Would you like to download the new version now?"_s;
    texts.OfferDownload = differs;
    texts.NoCaption = differs ? u"No"_s : u"Ok"_s;
    return texts;
}

TCheckForUpdate::TCheckForUpdate(bool Force, int ConnectTimeoutMs, QObject *Parent)
    : QObject(Parent), FForce(Force), FConnectTimeoutMs(ConnectTimeoutMs), FUpdateUrl(SentrelUpdateUrl()),
      FLocalVersion(QStringLiteral(SENTREL_VERSION)), FHttp(new QNetworkAccessManager(this))
{}

TCheckForUpdate::~TCheckForUpdate() = default;

void TCheckForUpdate::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    const QUrl url(FUpdateUrl);
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s) || url.host().isEmpty()) {
        // Finish from the event loop, as every other ending does.
        QTimer::singleShot(0, this, [this] {
            Q_EMIT Failed(u"no usable address for the update page (\"%1\")"_s.arg(FUpdateUrl));
            Finish();
        });
        return;
    }
    QNetworkRequest request(url);
    // Qt limits idle time rather than the connect alone: the same limit also ends a server that accepts the
    // connection and never answers.
    request.setTransferTimeout(FConnectTimeoutMs);
    // One GET: a redirect ends the check like any other status than success.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    FReply = FHttp->get(request);
    connect(FReply, &QNetworkReply::downloadProgress, this, [this](qint64 Received, qint64) {
        // abort makes the reply finish with a cancel error, so ReplyFinished tests FTooLarge first
        // to report the size instead of that error.
        if (Received > MaxPageBytes) {
            FTooLarge = true;
            FReply->abort();
        }
    });
    connect(FReply, &QNetworkReply::finished, this, &TCheckForUpdate::ReplyFinished);
}

void TCheckForUpdate::ReplyFinished()
{
    // The status is 0 when no HTTP answer arrived, for example after a refused connection, a
    // timeout or an abort.
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (FTooLarge) {
        Q_EMIT Failed(u"the update page is larger than %1 KB"_s.arg(MaxPageBytes / 1024));
    } else if (FReply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        const QByteArray body = FReply->read(MaxPageBytes);
        const QString announced = AnnouncedVersion(QString::fromUtf8(body));
        // With Force set, the hint shows even for an older or empty announcement.
        if (IsNewerVersion(announced, FLocalVersion) || FForce)
            Q_EMIT ShowHint(announced, FLocalVersion);
        else if (announced.isEmpty())
            Q_EMIT Failed(u"the update page names no version"_s);
        else
            Q_EMIT UpToDate(FLocalVersion);
    } else if (status != 0 && FReply->error() != QNetworkReply::OperationCanceledError) {
        // Any answered status outside 200 to 299, redirects included, is reported by its code.
        Q_EMIT Failed(u"the update server answered HTTP %1"_s.arg(status));
    } else {
        // Connection failures and transfer timeouts have no status, so Qt's own error text is the
        // reason.
        Q_EMIT Failed(FReply->errorString());
    }
    Finish();
}

void TCheckForUpdate::Finish()
{
    if (FReply) {
        // deleteLater is used because this runs inside the reply's own finished signal.
        FReply->deleteLater();
        FReply = nullptr;
    }
    Q_EMIT Finished();
    // Finished is emitted while the object is still whole; the deletion waits for the event loop.
    deleteLater();
}
