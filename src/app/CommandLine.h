#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of this start.
struct TCommandLine
{
    // Start hidden in the tray (minimized without a tray), as the StartMinimized setting does, for this start only.
    bool Minimized = false;
    // Start even when another instance runs for the same configuration folder.
    bool NewInstance = false;
    // The configuration folder to use instead of the default, as given (possibly relative); empty: the default.
    QString ConfigDir;
    // Run without a window (--headless): the monitor core, log files, syslog relay and metrics only.
    bool Headless = false;
    // --metrics ADDRESS:PORT or "off", as given (checked by ParseMetricsEndpoint); empty: the setting's.
    QString Metrics;
};

// The outcome of reading the command line: run the program with Options, or end at once with ExitCode after
// writing Output to standard output (--help, --version) or the one-line Error to standard error.
struct TCommandLineResult
{
    bool Run = true;
    int ExitCode = 0;
    QString Output;
    QString Error;
    TCommandLine Options;
};

// Reads the program's arguments (Arguments[0] is the program itself): --help, --version, --minimized,
// --config-dir DIR, --new-instance, and Qt's own options (-platform, -style, ...), which are left for the
// application object. An unknown option, a missing value or a stray argument gives exit code 2 and one line for
// standard error. Touches nothing; needs no application object.
TCommandLineResult ParseCommandLine(const QStringList &Arguments);

// A metrics endpoint "ADDRESS:PORT" (an IPv4 or IPv6 address, IPv6 in brackets: "[::1]:9788"; port 0-65535, 0 for a
// free one)
// taken apart. False with a one-line reason in Error for anything else.
bool ParseMetricsEndpoint(const QString &Text, QString &Address, quint16 &Port, QString &Error);

// The text --version prints: "Sentrel 0.1.9".
QString VersionText();

// Makes sure Dir (a --config-dir value; relative to the current folder) exists as a folder. Missing folders are
// created, private to the user (0700). Returns the absolute folder with a trailing "/", or an empty text and a
// one-line reason in Error when Dir is empty, is not a folder or cannot be created; nothing is created then.
QString PrepareConfigFolder(const QString &Dir, QString &Error);
