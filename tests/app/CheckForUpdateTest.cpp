/*
 * Tests the update check: how a version is read from the update page, how versions compare, the
 * hint texts, how the page address is built, whole checks against a local HTTP server, and the
 * settings dialog's switch and "Check now" button. TPageServer answers each complete request
 * header with a fixed page and records the requests. RunCheck starts a TCheckForUpdate and spins
 * the event loop until the check frees itself, collecting its ShowHint and Finished signals. Each
 * network case checks that a failed check ends with Finished, no hint and no second request.
 */
#include "app/CheckForUpdate.h"

#include "app/ui/SettingsDialog.h"
#include "app/ui/UpdateDialog.h"
#include "config/MainConfig.h"
#include "support/FakeMessageBox.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A one-page HTTP server on 127.0.0.1: answers every request with Status and Body, or never answers.
class TPageServer
{
public:
    // With Answer false the server reads requests but never replies, which the timeout test needs;
    // Headers go in before the fixed header lines.
    TPageServer(QByteArray Body, int Status = 200, bool Answer = true, QByteArray Headers = {})
        : FBody(std::move(Body)), FStatus(Status), FAnswer(Answer), FHeaders(std::move(Headers))
    {
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several pending connections, so all of them
            // are drained.
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                ++Connections;
                // The socket is the context object, so the handler goes away with the socket.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    FRequest += socket->readAll();
                    // A request is collected until the blank line that ends the HTTP header, so a
                    // header split over several reads is joined; any request body is not awaited.
                    if (!FAnswer || !FRequest.contains("\r\n\r\n"))
                        return;
                    // The tests count these to prove that a check sends exactly one GET.
                    Requests << FRequest;
                    FRequest.clear();
                    // Status 404, for example, gives "HTTP/1.1 404 Status"; Content-Length and
                    // Connection: close let the client know the page is complete.
                    socket->write("HTTP/1.1 " + QByteArray::number(FStatus) + " Status\r\n" + FHeaders +
                                  "Content-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(FBody.size()) + "\r\n\r\n" + FBody);
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port, which Url reads back.
        FServer.listen(QHostAddress::LocalHost, 0);
    }
    QString Url() const { return u"http://127.0.0.1:%1/sentrel/"_s.arg(FServer.serverPort()); }

    int Connections = 0;
    QList<QByteArray> Requests;

private:
    QTcpServer FServer;
    QByteArray FBody;
    int FStatus;
    bool FAnswer;
    QByteArray FHeaders; // extra header lines, each ending in CR LF
    QByteArray FRequest;
};

QByteArray Page(const QByteArray &MetaLine)
{
    // A meta line for another name comes first, so the parser has to pass over it; an empty
    // MetaLine gives a page that names no version.
    return "<HTML>\r\n<HEAD>\r\n<META NAME=\"Author\" CONTENT=\"Karvel\">\r\n" + MetaLine +
           "\r\n<TITLE>Sentrel</TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n</HTML>\r\n";
}

struct TOutcome
{
    bool Finished = false;
    QList<QStringList> Hints;
};

// Runs one check against Url and waits until it has finished and freed itself.
TOutcome RunCheck(const QString &Url, bool Force = false, int TimeoutMs = 5000)
{
    // Made on the heap because the check frees itself; the QPointer below turns null when it has.
    auto *check = new TCheckForUpdate(Force, TimeoutMs);
    check->SetUpdateUrl(Url);
    // All the cases compare their announcements against this local version.
    check->SetLocalVersion(u"0.1.9"_s);
    QPointer<TCheckForUpdate> alive(check);
    TOutcome outcome;
    // The handlers capture outcome by reference; RunCheck returns only after the check is
    // destroyed, and its connections go with it.
    QObject::connect(check, &TCheckForUpdate::ShowHint, [&](const QString &Version, const QString &Local) {
        outcome.Hints << QStringList{Version, Local};
    });
    QObject::connect(check, &TCheckForUpdate::Finished, [&] { outcome.Finished = true; });
    check->Start();
    // Start must return before any answer, with Finished coming later from the event loop.
    EXPECT_FALSE(outcome.Finished) << "Start must not wait for the page";
    // qWaitFor runs the event loop, so the server and the check both make progress; 15 s is well
    // above the check's default 5 s limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 15000));
    return outcome;
}

} // namespace

TEST(AnnouncedVersion, PageLines)
{
    const struct
    {
        const char *Title;
        QString Page;
        QString Version;
    } cases[] = {
        {"upper case", u"<META NAME=\"Version\" CONTENT=\"0.2.0\">"_s, u"0.2.0"_s},
        {"lower-case meta name", u"<meta name=\"Version\" content=\"0.2.0\">"_s, u""_s},
        {"lower-case content", u"<META NAME=\"Version\" content=\"0.2.0\">"_s, u"0.2.0"_s},
        {"mixed-case content", u"<META NAME=\"Version\" Content=\"0.2.0\">"_s, u"0.2.0"_s},
        {"name in lower case", u"<META NAME=\"version\" CONTENT=\"0.2.0\">"_s, u""_s},
        {"blanks around the name's equals sign", u"<META NAME = \"Version\" CONTENT=\"0.2.0\">"_s, u""_s},
        {"blank before the content's quote", u"<META NAME=\"Version\" CONTENT= \"0.2.0\">"_s, u""_s},
        {"no content", u"<META NAME=\"Version\">"_s, u""_s},
        {"unclosed name", u"<META NAME=\"Version CONTENT=\"0.2.0\">"_s, u""_s},
        {"unclosed content", u"<META NAME=\"Version\" CONTENT=\"0.2.0>"_s, u""_s},
        {"other names passed over",
         u"<META NAME=\"Author\" CONTENT=\"9\">\n<META NAME=\"Version\" CONTENT=\"0.2.0\">\n<META NAME=\"X\" "
         "CONTENT=\"8\">"_s,
         u"0.2.0"_s},
        {"later line replaces earlier",
         u"<META NAME=\"Version\" CONTENT=\"0.2.0\">\r<META NAME=\"Version\" CONTENT=\"0.3.0\">"_s, u"0.3.0"_s},
        {"later line without content empties it",
         u"<META NAME=\"Version\" CONTENT=\"0.2.0\">\r\n<META NAME=\"Version\">"_s, u""_s},
        {"two tags on one line: first of each",
         u"<META NAME=\"Version\" CONTENT=\"1\"><META NAME=\"Version\" "
         "CONTENT=\"2\">"_s,
         u"1"_s},
        {"content on the next line", u"<META NAME=\"Version\"\r\nCONTENT=\"0.2.0\">"_s, u""_s},
        {"line break inside the value", u"<META NAME=\"Version\" CONTENT=\"0.2.0\n\r\">"_s, u""_s},
        {"LF CR ends two lines",
         u"<META NAME=\"Version\" CONTENT=\"0.2.0\">\n\r<META NAME=\"Version\" CONTENT=\"0.3.0\">"_s, u"0.3.0"_s},
        {"no meta at all", u"<html><body>0.2.0</body></html>"_s, u""_s},
        {"empty page", u""_s, u""_s},
        {"value of 254 characters", u"<META NAME=\"Version\" CONTENT=\""_s + QString(254, u'9') + u"\">"_s,
         QString(254, u'9')},
        {"value of 255 characters", u"<META NAME=\"Version\" CONTENT=\""_s + QString(255, u'9') + u"\">"_s, u""_s},
    };
    // The cases pin down the parsing rules: NAME and "Version" must match case exactly, the
    // CONTENT keyword matches in any case, no blanks are allowed around the equals signs, both
    // attributes must be on one line, a later line replaces an earlier one, the first tag on a
    // line wins, CR, LF and LF CR all end lines, and values longer than 254 characters are
    // rejected.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(AnnouncedVersion(c.Page), c.Version);
    }
}

TEST(IsNewerVersion, NumbersCompareAsNumbers)
{
    const struct
    {
        QString Announced;
        QString Local;
        bool Newer;
    } cases[] = {
        {u"0.2.0"_s, u"0.1.9"_s, true},   {u"0.1.9"_s, u"0.1.9"_s, false}, {u"0.1.10"_s, u"0.1.9"_s, true},
        {u"0.1.9"_s, u"0.1.10"_s, false}, {u"0.2"_s, u"0.2.0"_s, false},   {u"0.2.0"_s, u"0.2"_s, false},
        {u""_s, u"0.1.9"_s, false},       {u"1.0.0"_s, u"0.1.9"_s, true},  {u"0.1.9a"_s, u"0.1.9"_s, true},
        {u"0.1.8"_s, u"0.1.9"_s, false},  {u"10.0"_s, u"9.9.9"_s, true},   {u"new"_s, u"0.1.9"_s, false},
        {u"0.1.9"_s, u"0.1.9a"_s, false},
    };
    // Fields compare as numbers, so 0.1.10 beats 0.1.9; "0.2" and "0.2.0" count as equal; an empty
    // or non-numeric announcement is never newer; a trailing "a" makes a version newer.
    for (const auto &c : cases) {
        SCOPED_TRACE((c.Announced + u" vs "_s + c.Local).toStdString());
        EXPECT_EQ(IsNewerVersion(c.Announced, c.Local), c.Newer);
    }
}

TEST(UpdateHintTexts, NewerAndEqual)
{
    // Only a newer version offers the download; otherwise the No button reads "Ok".
    const TUpdateHintTexts newer = UpdateHintTexts(u"0.2.0"_s, u"0.1.9"_s);
    EXPECT_EQ(newer.Version, u"The new version 0.2.0 is available."_s);
    EXPECT_EQ(newer.LocalVersion, u"Your version is: 0.1.9"_s);
    EXPECT_EQ(newer.Download, u"Would you like to download the new version now?"_s);
    EXPECT_TRUE(newer.OfferDownload);
    EXPECT_EQ(newer.NoCaption, u"No"_s);

    const TUpdateHintTexts equal = UpdateHintTexts(u"0.1.9"_s, u"0.1.9"_s);
    EXPECT_EQ(equal.Version, u"No newer version available"_s);
    EXPECT_EQ(equal.LocalVersion, u"Your version is: 0.1.9"_s);
    EXPECT_FALSE(equal.OfferDownload);
    EXPECT_EQ(equal.NoCaption, u"Ok"_s);

    // a check asked for by hand shows an older announcement as what it is
    const TUpdateHintTexts older = UpdateHintTexts(u"0.1.9"_s, u"0.1.10"_s);
    EXPECT_EQ(older.Version, u"No newer version available"_s);
    EXPECT_FALSE(older.OfferDownload);
}

TEST(CheckForUpdate, UpdatePageIsTheSentrelFoldersDefaultPage)
{
    const struct
    {
        QString Server;
        QString Page;
    } cases[] = {
        {u"http://www.karvel.example"_s, u"http://www.karvel.example/sentrel/"_s},
        {u"http://www.karvel.example/"_s, u"http://www.karvel.example/sentrel/"_s},
        {u"http://127.0.0.1:8080"_s, u"http://127.0.0.1:8080/sentrel/"_s},
    };
    // One "sentrel/" folder is appended, with a slash added only when the server address lacks
    // one.
    for (const auto &c : cases)
        EXPECT_EQ(UpdatePageUrl(c.Server), c.Page) << c.Server.toStdString();
    // The built-in address is checked by its shape, not by its value.
    const QUrl page(SentrelUpdateUrl());
    EXPECT_EQ(page.scheme(), u"http"_s);
    EXPECT_FALSE(page.host().isEmpty());
    EXPECT_EQ(page.path(), u"/sentrel/"_s);
    EXPECT_TRUE(page.query().isEmpty());
}

TEST(CheckForUpdate, BuildSettingsAreHttpAddresses)
{
    EXPECT_TRUE(SentrelUpdateUrl().startsWith(u"http"_s));
    EXPECT_TRUE(SentrelHomeUrl().startsWith(u"http"_s));
    // A default check takes its address from the build settings; the test expects the built-in
    // local version to be 0.1.9, the version the other cases set by hand.
    TCheckForUpdate check(false);
    EXPECT_EQ(check.UpdateUrl(), SentrelUpdateUrl());
    EXPECT_EQ(check.LocalVersion(), u"0.1.9"_s);
}

TEST(CheckForUpdate, AnnouncedVersionsFromALocalServer)
{
    const struct
    {
        const char *Title;
        QByteArray MetaLine;
        bool Force;
        QStringList Hint; // empty: no hint
    } cases[] = {
        {"newer", "<META NAME=\"Version\" CONTENT=\"0.2.0\">", false, {u"0.2.0"_s, u"0.1.9"_s}},
        {"equal", "<META NAME=\"Version\" CONTENT=\"0.1.9\">", false, {}},
        {"newer by number, smaller as text",
         "<META NAME=\"Version\" CONTENT=\"0.1.10\">",
         false,
         {u"0.1.10"_s, u"0.1.9"_s}},
        {"older", "<META NAME=\"Version\" CONTENT=\"0.1.8\">", false, {}},
        {"lower-case meta name", "<meta name=\"Version\" content=\"0.2.0\">", false, {}},
        {"lower-case content", "<META NAME=\"Version\" content=\"0.2.0\">", false, {u"0.2.0"_s, u"0.1.9"_s}},
        {"forced with equal versions", "<META NAME=\"Version\" CONTENT=\"0.1.9\">", true, {u"0.1.9"_s, u"0.1.9"_s}},
        {"no version entry", "", false, {}},
    };
    // Each case gets a fresh server; only the forced case hints at an equal version, and the check
    // sends exactly one GET for the folder's default page.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        TPageServer server(Page(c.MetaLine));
        const TOutcome outcome = RunCheck(server.Url(), c.Force);
        EXPECT_TRUE(outcome.Finished);
        // ASSERT_EQ ends the whole test, not just this case, when the request count differs.
        ASSERT_EQ(server.Requests.size(), 1);
        EXPECT_TRUE(server.Requests.at(0).startsWith("GET /sentrel/ HTTP/1.1\r\n"));
        if (c.Hint.isEmpty())
            EXPECT_TRUE(outcome.Hints.isEmpty());
        else
            EXPECT_EQ(outcome.Hints, QList<QStringList>{c.Hint});
    }
}

TEST(CheckForUpdate, HttpErrorStatusEndsSilently)
{
    // A 404 page that announces a newer version still gives no hint, even when the check is
    // forced.
    TPageServer server(Page("<META NAME=\"Version\" CONTENT=\"0.2.0\">"), 404);
    const TOutcome outcome = RunCheck(server.Url(), true);
    EXPECT_TRUE(outcome.Finished);
    EXPECT_EQ(server.Requests.size(), 1);
    EXPECT_TRUE(outcome.Hints.isEmpty());
}

TEST(CheckForUpdate, RedirectIsNotFollowed)
{
    // one GET only: a redirect is a status other than success, even towards a page that announces more
    TPageServer target(Page("<META NAME=\"Version\" CONTENT=\"0.2.0\">"));
    // Each redirect points its Location at target; target's request count of zero shows that no
    // redirect was followed.
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        TPageServer server(Page("<META NAME=\"Version\" CONTENT=\"0.2.0\">"), status, true,
                           "Location: " + target.Url().toLatin1() + "\r\n");
        const TOutcome outcome = RunCheck(server.Url(), true);
        EXPECT_TRUE(outcome.Finished);
        EXPECT_EQ(server.Requests.size(), 1);
        EXPECT_TRUE(outcome.Hints.isEmpty());
    }
    EXPECT_EQ(target.Requests.size(), 0);
}

TEST(CheckForUpdate, OversizedPageEndsSilently)
{
    // The page is 1024 bytes over MaxPageBytes and its version line comes after the limit, so no
    // hint may appear.
    TPageServer server(QByteArray(TCheckForUpdate::MaxPageBytes + 1024, ' ') +
                       "\n<META NAME=\"Version\" CONTENT=\"0.2.0\">\n");
    const TOutcome outcome = RunCheck(server.Url());
    EXPECT_TRUE(outcome.Finished);
    EXPECT_TRUE(outcome.Hints.isEmpty());
}

TEST(CheckForUpdate, NeverAnsweringServerEndsSilentlyAfterTheLimit)
{
    // The server accepts the connection but never answers; with a 300 ms limit the check must give
    // up after its single connection.
    TPageServer server("", 200, false);
    const TOutcome outcome = RunCheck(server.Url(), true, 300);
    EXPECT_TRUE(outcome.Finished);
    EXPECT_EQ(server.Connections, 1);
    EXPECT_TRUE(outcome.Hints.isEmpty());
}

TEST(CheckForUpdate, RefusedPortEndsSilently)
{
    // The probe frees its port when it goes out of scope, so a connection to that port is expected
    // to be refused.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const TOutcome outcome = RunCheck(u"http://127.0.0.1:%1/sentrel/"_s.arg(port), true);
    EXPECT_TRUE(outcome.Finished);
    EXPECT_TRUE(outcome.Hints.isEmpty());
}

TEST(CheckForUpdate, UnusableAddressEndsSilently)
{
    // An empty address, a malformed one and a non-HTTP scheme each end the check with no hint and
    // no server involved.
    for (const QString &url : {u""_s, u"not a url"_s, u"file:///etc/passwd"_s}) {
        SCOPED_TRACE(url.toStdString());
        const TOutcome outcome = RunCheck(url, true);
        EXPECT_TRUE(outcome.Finished);
        EXPECT_TRUE(outcome.Hints.isEmpty());
    }
}

// The settings' switch is stored; "Check now" asks the update page at once and says what it found: the update
// dialog for a newer version, the newest version, or why the check failed.
TEST(CheckForUpdate, SettingsSwitchAndCheckNow)
{
    TTempHome home;
    TFakeMessageBox box;
    // The configuration is created before the dialog reads it and freed at the end of the test.
    CreateGlobalConfig();
    {
        TSettingsDialog dialog;
        dialog.FormShow();
        EXPECT_TRUE(dialog.chkCheckForUpdate->isChecked());
        // Unchecking the box and pressing OK must store false in GlobalConfig.
        dialog.chkCheckForUpdate->setChecked(false);
        dialog.btnOkClick();
        EXPECT_FALSE(GlobalConfig->CheckForUpdate);
    }
    quint16 refused = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        refused = probe.serverPort();
    }
    const struct
    {
        const char *Title;
        QByteArray Body;
        int Status;
        QString Shown;     // "kind: text" from the message box, empty for none
        bool UpdateDialog; // the update dialog opened
    } cases[] = {
        {"newer", Page("<META NAME=\"Version\" CONTENT=\"0.2.0\">"), 200, {}, true},
        {"equal", Page("<META NAME=\"Version\" CONTENT=\"0.1.9\">"), 200,
         u"info: Sentrel 0.1.9 is the newest version."_s, false},
        {"older", Page("<META NAME=\"Version\" CONTENT=\"0.1.2\">"), 200,
         u"info: Sentrel 0.1.9 is the newest version."_s, false},
        {"no version", Page(""), 200, u"error: The update check failed: the update page names no version."_s, false},
        {"missing page", Page(""), 404, u"error: The update check failed: the update server answered HTTP 404."_s,
         false},
        {"refused", {}, 0, u"error: The update check failed: "_s, false},
    };
    // Status 0 marks the refused case: a server is still built, but the dialog is pointed at the
    // refused port.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        TPageServer server(c.Body, c.Status ? c.Status : 200);
        TSettingsDialog dialog;
        dialog.FormShow();
        dialog.UpdateUrl = c.Status ? server.Url() : u"http://127.0.0.1:%1/sentrel/"_s.arg(refused);
        dialog.LocalVersion = u"0.1.9"_s;
        box.Shown.clear();
        dialog.btnCheckNow->click();
        // The button stays disabled while the check runs; being enabled again marks the end of the
        // check.
        EXPECT_FALSE(dialog.btnCheckNow->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.btnCheckNow->isEnabled(); }, 15000));
        QStringList shown;
        for (const auto &entry : box.Shown)
            shown << entry.Kind + u": "_s + entry.Text;
        TUpdateDialog *hint = nullptr;
        // Only a visible update dialog among the top-level windows counts as a hint.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<TUpdateDialog *>(w); d && d->isVisible())
                hint = d;
        }
        EXPECT_EQ(hint != nullptr, c.UpdateDialog);
        if (hint) {
            EXPECT_TRUE(hint->lblVersion->text().contains(u"0.2.0"_s));
            // Closed so that the next case does not find it.
            hint->close();
        }
        if (c.Shown.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(shown.size(), 1);
            // startsWith is used because the refused case's message goes on after the colon with
            // the reason the check reports.
            EXPECT_TRUE(shown.first().startsWith(c.Shown)) << shown.first().toStdString();
        }
        // In the refused case no request reaches this server, so its count is not checked.
        if (c.Status) {
            EXPECT_EQ(server.Requests.size(), 1);
        }
    }
    FreeGlobalConfig();
}
