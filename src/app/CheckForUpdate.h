#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The page that announces the newest version: the default page of the /sentrel/ folder on the update server
// (a build setting), and the maker's home page (a build setting).
QString SentrelUpdateUrl();
QString SentrelHomeUrl();

// The update page's address on Server ("http://host" or "http://host:port", a trailing "/" is allowed).
QString UpdatePageUrl(const QString &Server);

// The quoted value after "CONTENT=" (any letter case) in one page line; empty when there is no "CONTENT=" or
// no closing double quote within the 255 characters after the opening one.
QString ExtractMetaContent(const QString &Line);

// The version a page announces: the value of the last line holding "META NAME" (upper case) whose quoted name,
// directly behind it, is "Version" (exact case); empty when there is none.
QString AnnouncedVersion(const QString &Page);

// Compares the dotted numbers as numbers (0.1.10 is newer than 0.1.9, 0.2 and 0.2.0 are the same); with the same
// numbers, a text after them ("0.1.9a") is newer than none. An announcement that does not start with a number is
// never newer.
bool IsNewerVersion(const QString &Announced, const QString &Local);

// What the update dialog shows for an announced version and the program's own.
struct TUpdateHintTexts
{
    QString Version;      // "The new version %s is available." or "No newer version available"
    QString LocalVersion; // "Your version is: %s"
    QString Download;     // "Would you like to download the new version now?"
    bool OfferDownload;   // false when the versions are equal: the download text and "Yes" are hidden
    QString NoCaption;    // "No", or "Ok" when the versions are equal
};
TUpdateHintTexts UpdateHintTexts(const QString &Version, const QString &LocalVersion);

// One update check: fetches UpdateUrl with one HTTP GET and, when the page announces a version greater than
// LocalVersion (or Force is set), raises ShowHint on the main thread; a page that announces no newer version
// raises UpToDate. Every failure (no network, refused connection, no answer within ConnectTimeoutMs, HTTP status
// other than success, a page above 1 MiB, no version) raises Failed with the reason, which the check at the start
// ignores and "Check now" shows. Start() returns at once; Finished is raised when the check ends, after the other
// signals, and the object then deletes itself. The receiver of ShowHint shows the dialog; the check does not
// wait for it.
class TCheckForUpdate final : public QObject
{
    Q_OBJECT

public:
    // UpdateUrl starts as SentrelUpdateUrl(), LocalVersion as the program's version.
    explicit TCheckForUpdate(bool Force, int ConnectTimeoutMs = 20000, QObject *Parent = nullptr);
    ~TCheckForUpdate() override;

    QString UpdateUrl() const { return FUpdateUrl; }
    void SetUpdateUrl(const QString &Value) { FUpdateUrl = Value; }
    QString LocalVersion() const { return FLocalVersion; }
    void SetLocalVersion(const QString &Value) { FLocalVersion = Value; }

    // Starts the check once; later calls do nothing.
    void Start();

    // Largest page read, in bytes.
    static constexpr qint64 MaxPageBytes = 1024 * 1024;

Q_SIGNALS:
    void ShowHint(const QString &Version, const QString &LocalVersion);
    // The page announces LocalVersion or an older one (and Force is not set).
    void UpToDate(const QString &LocalVersion);
    // Why the check found no version, in words for the user ("the update server answered HTTP 404").
    void Failed(const QString &Reason);
    void Finished();

private:
    void ReplyFinished();
    void Finish();

    bool FForce;
    int FConnectTimeoutMs;
    QString FUpdateUrl;
    QString FLocalVersion;
    QNetworkAccessManager *FHttp = nullptr;
    QNetworkReply *FReply = nullptr;
    bool FStarted = false;
    bool FTooLarge = false;
};
