/*
 * Checks the update hint end to end. A local TCP server plays the web page that announces a
 * version, and StartUpdateCheck fetches it and compares it with the local version 0.1.9. The tests
 * then inspect whichever TUpdateDialog windows are visible. Each test swaps in a URL opener that
 * only records what it is given, so "Yes" opens nothing. TearDown closes any hint left open and
 * clears the opener, so every test starts with no hint showing. The cases cover which versions are
 * offered, markup in the version, a forced check with equal versions, the Yes button, a silent or
 * closed server, and the dialog's size and order.
 */
#include "app/ui/UpdateDialog.h"

#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An HTTP server on 127.0.0.1 that answers every request with one page, or never answers.
class THintPageServer final
{
public:
    // Port 0 lets the system pick a free port, which Url() reads back. With Answer false the
    // server reads requests but never replies, so a check can only end by its own timeout.
    explicit THintPageServer(QByteArray Page, bool Answer = true) : FPage(std::move(Page)), FAnswer(Answer)
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them all.
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several pieces, so the bytes build up until the
                    // blank line that ends the HTTP header has come. Only then is the reply
                    // written.
                    FRequest += socket->readAll();
                    if (!FAnswer || !FRequest.contains("\r\n\r\n"))
                        return;
                    // The Content-Length and "Connection: close" headers tell the client where the
                    // body ends. For example, a 90-byte page is sent as "Content-Length: 90"
                    // followed by those 90 bytes.
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(FPage.size()) + "\r\n\r\n" + FPage);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    // The server never reads the request line, so every path gets the same page.
    QString Url() const { return u"http://127.0.0.1:%1/sentrel/"_s.arg(FServer.serverPort()); }

private:
    QTcpServer FServer;
    QByteArray FPage;
    bool FAnswer;
    QByteArray FRequest;
};

// Wraps one META line in a minimal HTML page with CRLF line ends, so that each case differs only
// in that line.
QByteArray VersionPage(const QByteArray &MetaLine)
{
    return "<HTML>\r\n<HEAD>\r\n" + MetaLine + "\r\n</HEAD>\r\n<BODY></BODY>\r\n</HTML>\r\n";
}

// Only visible hints count, so a hint that was closed but not yet deleted is left out.
QList<TUpdateDialog *> OpenHints()
{
    QList<TUpdateDialog *> hints;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *hint = qobject_cast<TUpdateDialog *>(widget); hint && hint->isVisible())
            hints << hint;
    }
    return hints;
}

// Runs one check through the program's start routine and waits until it has ended.
void RunCheck(const QString &Url, bool Force, int TimeoutMs = 20000)
{
    // The spy is attached only after the call returns, so this relies on Finished being emitted
    // later from the event loop. qWaitFor runs that loop, which also lets the server answer. The
    // 30-second wait covers the default 20-second check timeout.
    TCheckForUpdate *check = StartUpdateCheck(nullptr, Url, Force, u"0.1.9"_s, TimeoutMs);
    QSignalSpy finished(check, &TCheckForUpdate::Finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
}

class UpdateHint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clicking Yes now only appends the URL to Opened.
        SetUrlOpener([this](const QUrl &Url) { Opened << Url; });
    }
    void TearDown() override
    {
        for (TUpdateDialog *hint : OpenHints())
            hint->close();
        SetUrlOpener({});
    }
    QList<QUrl> Opened;
};

TEST_F(UpdateHint, AnnouncedVersionsFromTheStartRoutine)
{
    const struct
    {
        const char *Meta;
        QString Shown; // the version offered, empty for none
    } cases[] = {
        {R"(<META NAME="Version" CONTENT="0.2.0">)", u"0.2.0"_s},
        {R"(<META NAME="Version" content="0.2.0">)", u"0.2.0"_s},
        {R"(<meta name="Version" content="0.2.0">)", {}},
        {R"(<META NAME="Version" CONTENT="0.1.9">)", {}},
        {R"(<META NAME="Version" CONTENT="0.1.10">)", u"0.1.10"_s},
        {R"(<META NAME="Version" CONTENT="0.1.8">)", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Meta);
        // Each case gets a fresh server, with its own port and its own request buffer.
        THintPageServer server(VersionPage(c.Meta));
        RunCheck(server.Url(), false);
        const QList<TUpdateDialog *> hints = OpenHints();
        ASSERT_EQ(hints.size(), c.Shown.isEmpty() ? 0 : 1);
        if (c.Shown.isEmpty())
            continue;
        TUpdateDialog *hint = hints.first();
        EXPECT_EQ(hint->windowTitle(), u"Update"_s);
        EXPECT_EQ(hint->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(hint->lblVersion->text(), u"The new version %1 is available."_s.arg(c.Shown));
        EXPECT_EQ(hint->lblLocalVersion->text(), u"Your version is: 0.1.9"_s);
        EXPECT_EQ(hint->lblDownload->text(), u"Would you like to download the new version now?"_s);
        EXPECT_TRUE(hint->lblDownload->isVisible());
        EXPECT_TRUE(hint->btnYes->isVisible());
        EXPECT_EQ(hint->btnYes->text(), u"Yes"_s);
        EXPECT_TRUE(hint->btnNo->isVisible());
        EXPECT_EQ(hint->btnNo->text(), u"No"_s);
        // No closes the hint at once and opens nothing, as the check on Opened after the loop
        // confirms.
        hint->btnNo->click();
        EXPECT_TRUE(OpenHints().isEmpty());
    }
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(UpdateHint, AnnouncedVersionIsShownAsPlainText)
{
    // The page comes over plain HTTP: markup in the announced version is shown as written, never rendered.
    THintPageServer server(VersionPage(R"(<META NAME="Version" CONTENT="9<b>0</b><img src=x.png><a href=x>y</a>">)"));
    RunCheck(server.Url(), false);
    const QList<TUpdateDialog *> hints = OpenHints();
    ASSERT_EQ(hints.size(), 1);
    TUpdateDialog *hint = hints.first();
    EXPECT_EQ(hint->lblVersion->text(), u"The new version 9<b>0</b><img src=x.png><a href=x>y</a> is available."_s);
    for (const QLabel *label : {hint->lblVersion, hint->lblLocalVersion, hint->lblDownload}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
    }
    // Drawn as plain text, the line is as wide as its characters.
    const QFontMetrics metrics(hint->lblVersion->font());
    // Rendered as rich text, the tags would vanish and the label would be narrower than the
    // advance of the raw text.
    EXPECT_GE(hint->lblVersion->sizeHint().width(), metrics.horizontalAdvance(hint->lblVersion->text()));
}

TEST_F(UpdateHint, ForcedCheckWithEqualVersionsSaysSoWithOneOk)
{
    THintPageServer server(VersionPage(R"(<META NAME="Version" CONTENT="0.1.9">)"));
    RunCheck(server.Url(), true);
    const QList<TUpdateDialog *> hints = OpenHints();
    ASSERT_EQ(hints.size(), 1);
    TUpdateDialog *hint = hints.first();
    EXPECT_EQ(hint->lblVersion->text(), u"No newer version available"_s);
    EXPECT_EQ(hint->lblLocalVersion->text(), u"Your version is: 0.1.9"_s);
    EXPECT_FALSE(hint->lblDownload->isVisible());
    EXPECT_FALSE(hint->btnYes->isVisible());
    EXPECT_EQ(hint->btnNo->text(), u"Ok"_s);
    // The guard turns null only when the dialog is deleted, so this proves Ok deletes the hint
    // rather than just hiding it.
    QPointer<TUpdateDialog> guard(hint);
    hint->btnNo->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
}

TEST_F(UpdateHint, YesOpensTheHomePageAndCloses)
{
    // Shows a hint directly, as new version then local version, without any network check.
    TUpdateDialog *hint = ShowUpdateHint(u"0.2.0"_s, u"0.1.9"_s);
    QPointer<TUpdateDialog> guard(hint);
    EXPECT_TRUE(hint->isVisible());
    QTest::mouseClick(hint->btnYes, Qt::LeftButton);
    EXPECT_EQ(Opened, QList<QUrl>{QUrl(SentrelHomeUrl())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
}

TEST_F(UpdateHint, ServerThatNeverAnswersOrRefusesEndsSilently)
{
    // The silent server with a 300 ms timeout ends the check by timing out. Even forced, no hint
    // appears.
    THintPageServer silent(QByteArray(), false);
    RunCheck(silent.Url(), true, 300);
    EXPECT_TRUE(OpenHints().isEmpty());

    quint16 closedPort = 0;
    {
        // The probe takes a free port and releases it at the end of the block, so a connection to
        // that port is then refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    RunCheck(u"http://127.0.0.1:%1/sentrel/"_s.arg(closedPort), true);
    EXPECT_TRUE(OpenHints().isEmpty());
}

TEST_F(UpdateHint, LayoutFitsItsTexts)
{
    TUpdateDialog *hint = ShowUpdateHint(u"0.2.0"_s, u"0.1.9"_s);
    EXPECT_GE(hint->width(), 314);
    EXPECT_GE(hint->height(), 116);
    // Equal minimum and maximum sizes give a dialog of fixed size.
    EXPECT_EQ(hint->minimumSize(), hint->maximumSize());
    for (QLabel *label : {hint->lblVersion, hint->lblLocalVersion, hint->lblDownload})
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    // Tab moves from Yes to No, and Yes sits to the left of No.
    EXPECT_EQ(hint->btnYes->nextInFocusChain(), hint->btnNo);
    EXPECT_LT(hint->btnYes->x(), hint->btnNo->x());
    hint->close();
}

} // namespace
