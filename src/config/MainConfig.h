#pragma once

#include "common/Colors.h"
#include "common/Font.h"
#include "common/SoundPlayer.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class TXmlStore;

// An ordered list that owns its entries; removing an entry frees it.
template <class T> class TOwningList
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    T *Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
    // Appends a new entry with default values and returns it.
    T *Add() { return Add(std::make_unique<T>()); }
    T *Add(std::unique_ptr<T> Item)
    {
        FItems.push_back(std::move(Item));
        return FItems.back().get();
    }
    T *Insert(int Index, std::unique_ptr<T> Item)
    {
        return FItems.insert(FItems.begin() + Index, std::move(Item))->get();
    }
    void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
    // Moves the entry at From so that it ends up at index To.
    void Move(int From, int To)
    {
        auto item = std::move(FItems.at(static_cast<std::size_t>(From)));
        FItems.erase(FItems.begin() + From);
        FItems.insert(FItems.begin() + To, std::move(item));
    }
    int IndexOf(const T *Item) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (FItems[static_cast<std::size_t>(i)].get() == Item)
                return i;
        }
        return -1;
    }
    // Frees every entry and empties the list.
    void Clear() { FItems.clear(); }
    // Frees every entry from index Count on.
    void Truncate(int NewCount)
    {
        if (NewCount < Count())
            FItems.resize(static_cast<std::size_t>(NewCount));
    }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

// True when both names are equal after lower-casing "A" to "Z" only (other letters compare exactly).
bool SameNameAscii(const QString &A, const QString &B);

// One server connection. A new one has false and empty values in every field.
class TConnection final
{
public:
    bool Active = false;
    QString Name;        // display name; also the log file name of the connection
    QString Host;        // host name or IP address
    QString MonitorPort; // UDP monitor port, decimal text
    QString MonitorUser;
    QString MonitorPass; // the stored text of EncryptPassword, keyed by MonitorUser
    bool MonitorCrypted = false;
    bool Syslog = false;
};

// The server connections in their order; at most MaxConnections are kept by Load and Save.
class TConnections final : public TOwningList<TConnection>
{
public:
    static constexpr int MaxConnections = 10;
    // True when an entry's Name equals AName with ASCII letters compared without regard to case.
    bool Exists(const QString &AName) const;
    // The first entry whose Name equals AName by the same comparison, or nullptr.
    TConnection *GetConnection(const QString &AName) const;
    // The names of the entries in their order.
    QStringList Names() const;
};

// One highlight rule: lines matching RegularExpression are shown in Font (with its colour), hidden when Hide
// is set, and Sound is played; with Notify the line also goes to the desktop. Servers limits the rule to the lines
// of some connections.
class THighlightRule final
{
public:
    QString Name;
    QString RegularExpression; // the pattern
    TFont Font;                // "Tahoma", 8 points, clBlack, no style for a new rule
    bool Hide = false;
    // Font's name and size are used only when set; otherwise the lines take the console's family and size (and
    // follow it when it changes), keeping the rule's colour and style.
    bool OwnFont = false;
    // A matching line is shown as a desktop notification (the main window keeps them few).
    bool Notify = false;
    // The connection names whose lines the rule applies to; empty: every line (all servers).
    QStringList Servers;

    // Who the rule is while the program runs (not stored): new for each rule created, kept by a copy, so that what
    // is counted for a rule (TRuleHits) follows it through renames, moves and edits.
    quint64 Id() const { return FId; }
    // True when the rule applies to a line from Origin: Servers is empty, or names Origin (ASCII letters compared
    // without regard to case, as connection names are). Syslog lines have their sender as origin, so a rule
    // limited to servers passes them over.
    bool AppliesTo(const QString &Origin) const { return InScope(Servers, Origin); }
    // The same for a list of servers that is not a rule's yet (the rule editor's preview).
    static bool InScope(const QStringList &Servers, const QString &Origin);
    // The format of a matching line: Font, or with OwnFont off Font with an empty Name and Size 0, which the
    // console draws in its own family and size.
    TFont LineFont() const;

    // Full name of the wave file played on a match; empty for none.
    QString Sound() const { return FSound; }
    // Keeps the text only when it is not empty and names an existing file (links followed), else empty.
    void SetSound(const QString &Value);
    // Plays Sound through the installed player without waiting; nothing when Sound is empty.
    void PlaySound() const;

private:
    QString FSound;
    quint64 FId = NewId();

    static quint64 NewId();
};

// What a rule import took: Taken of the Read records of the file.
struct TRuleImport
{
    int Taken = 0;
    int Read = 0;

    // "<Taken> of <Read> regular expressions have been successfully imported."
    QString Text() const;
};

// The highlight rules; their order is their priority.
class THighlightRules final : public TOwningList<THighlightRule>
{
public:
    bool Exists(const QString &AName) const;
    // Writes every rule to the exchange file (".rex"); an existing file is replaced, an empty name does
    // nothing. Throws Exception when the file cannot be written.
    void ExportToFile(const QString &FileName) const;
    // Appends the rules of an exchange file whose names are not in the list yet and tells how many it took of
    // how many it read; nothing for an empty name. Neither saves nor shows anything: the caller keeps the list
    // and shows the result. Throws Exception when the file cannot be read and for a bad tag or version ("The file
    // can not be imported. Bad header." / "... Bad file version.", the list unchanged), EConvertError for a font
    // text it rejects (rules taken before stay).
    std::optional<TRuleImport> ImportFromFile(const QString &FileName);
};

// Settings of the syslog receiver.
struct TSyslogServer
{
    bool Active = false;
    quint16 Port = 0;
    bool ResolveIp = false;
    QString Processes;
    // The local address the receiver listens on; empty: every local address (IPv4 and IPv6).
    QString BindAddress;
    // The addresses whose datagrams are taken, separated by blanks, commas or semicolons; empty: every sender.
    QString AllowedSenders;
};

// Where a console's background and text colours come from: the desktop's palette (following it as it changes),
// or the colours the user chose (ConsoleBackground and the colour of ConsoleFont). Stored as "desktop" or
// "custom".
enum class TConsoleColorSource
{
    Desktop,
    Custom
};

class TMainConfig;

// One persisted scalar setting of TMainConfig: its element path and where it lives. The table of them
// (TMainConfig::Settings) drives reading and writing in file order.
struct TSettingField
{
    template <class V> struct TRef
    {
        V &(*Get)(TMainConfig &);
        V Default;
    };
    // Colours are read as text: empty or unreadable gives the default.
    struct TColorRef
    {
        TColor &(*Get)(TMainConfig &);
        TColor Default;
    };
    // Read after ConsoleBackground and ConsoleFont: a file without it (or with a value it does not know) gives
    // Custom when either of those differs from a fresh file's (clWhite, TFont()), the user's choice of old,
    // else Default.
    struct TColorSourceRef
    {
        TConsoleColorSource &(*Get)(TMainConfig &);
        TConsoleColorSource Default;
    };
    const char *Path;
    std::variant<TRef<bool>, TRef<qint32>, TRef<quint16>, TRef<QString>, TColorRef, TColorSourceRef, TRef<TFont>> Field;
};

// Every setting of the program, kept in config.xml (folder Path()). Only the main thread uses it.
class TMainConfig
{
public:
    // Creates the folder, reads config.xml into the store and gives the fields their zero values (Load gives
    // them their defaults).
    TMainConfig();
    // Writes the file once more.
    virtual ~TMainConfig();
    TMainConfig(const TMainConfig &) = delete;
    TMainConfig &operator=(const TMainConfig &) = delete;

    bool StartMinimized = false;
    bool ConnectAtStartup = false;
    // Connect asks before it closes open consoles; false once the user ticked "Don't ask again".
    bool ConfirmConnect = false;
    bool ConsolePerConnection = false;
    TColor ConsoleBackground = clBlack;
    TFont ConsoleFont;
    TConsoleColorSource ConsoleColors = TConsoleColorSource::Desktop;
    qint32 ConsoleMaxLine = 0; // 0 or less: no limit
    // The console shows the date of a server's line on every row, not only where it changes.
    bool ConsoleDateOnEveryLine = false;
    // Look for a newer version at the start (on unless the user turned it off).
    bool CheckForUpdate = false;
    TConnections Connections;
    THighlightRules RegularExpressions;
    TSyslogServer SyslogServer;
    QString CCcamChannelInfoFile;
    bool LogToFile = false;
    QString LogToFilePath;       // with a trailing "/"
    qint32 LogToFileMaxSize = 0; // kilobytes
    qint32 LogToFileMaxHistory = 0;
    // Watching the servers (the server model, its alerts and the desktop notifications).
    qint32 StatusPollInterval = 0;     // seconds between "status" polls of an answering server
    qint32 ExpiryWarningDays = 0;      // entitlements expiring within this many days raise an alert
    qint32 NotFoundThreshold = 0;      // percent of ECMs not found over 5 minutes that raises an alert
    qint32 NotFoundMinimum = 0;        // ECMs in those 5 minutes below which the share raises nothing
    bool ClientAlerts = false;         // a client that vanishes from the status reply raises an alert
    bool DesktopNotifications = false; // alerts are shown as desktop notifications
    // Prometheus metrics over HTTP ("/metrics"): served by the windowed program only when MetricsActive; the
    // headless program serves them unless "--metrics off". MetricsAddress is "ADDRESS:PORT".
    bool MetricsActive = false;
    QString MetricsAddress;

    // The configuration folder (ConfigFolder(): "$HOME/.Karvel/Sentrel/" unless another was chosen at start-up),
    // with the trailing "/".
    static QString Path();
    // Creates Path() (with its parents, 0700) when missing and returns Path() + "config.xml".
    static QString FileName();

    // Fields from the store (missing values give the defaults).
    void Load();
    // Where a save that cannot be written is told: a message box, or standard error (the program ends by a signal).
    enum class TSaveReport
    {
        MessageBox,
        StdErr
    };
    // Fields to the store; the store writes the file. A write that fails leaves the old file as it was and is
    // told, with the system's reason, as Report says ("The settings cannot be saved to "<file>": <reason>. ..."):
    // false then.
    bool Save(TSaveReport Report = TSaveReport::MessageBox);
    // The store, for window-placement values kept in the same file.
    TXmlStore &Storage() const { return *FStorage; }

    // Store to fields and fields to store; BasePath is not used, all paths are absolute.
    virtual void ReadSettings(TXmlStore &Storage, const QString &BasePath);
    virtual void WriteSettings(TXmlStore &Storage, const QString &BasePath);

    // A config.xml that was not well-formed XML when it was read is moved aside and never overwritten: the
    // old and the new full names, for the main window to show at start.
    struct TBrokenFile
    {
        QString OldName;
        QString NewName;
    };
    std::optional<TBrokenFile> BrokenFile() const;

    // The scalar settings in file order (everything but ProductVersion and the two lists).
    static const std::vector<TSettingField> &Settings();

private:
    std::unique_ptr<TXmlStore> FStorage;
};

// The folder a stored log folder (TMainConfig::LogToFilePath) means, as a path to show: the configuration folder
// for an empty or "\" value ("no folder": log files are named relative to it), the configuration folder
// followed by a relative value, an absolute value as it is.
QString LogFolderPath(const QString &Stored);

// The one configuration of the program; created and loaded before the main window by CreateGlobalConfig.
extern TMainConfig *GlobalConfig;

// Creates GlobalConfig and loads it (program start).
void CreateGlobalConfig();
// Saves GlobalConfig and frees it (program end); nothing when there is none. A save that fails is told as Report
// says.
void FreeGlobalConfig(TMainConfig::TSaveReport Report = TMainConfig::TSaveReport::MessageBox);
// Frees GlobalConfig without saving it (the program without a window, which changes no setting).
void DiscardGlobalConfig();
