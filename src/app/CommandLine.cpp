/*
 * Turns the program's argument list into a TCommandLineResult with QCommandLineParser. It also
 * checks the --metrics value through ParseMetricsEndpoint. ParseCommandLine writes nothing and
 * touches no files: help and version text come back in Output, and every rejection goes through
 * Failure, which sets exit code 2 and a one-line message. Qt's own window-system options are
 * registered but hidden, so the parser accepts them. PrepareConfigFolder is called separately,
 * after parsing, and is the only part that creates folders on disk.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace {

// Used in every message and in the usage line, whatever name the program was started under.
const QString ProgramName = u"sentrel"_s;

// Options that Qt's application object reads and removes itself; accepted here so that they are not "unknown".
const char *const QtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "style",    "stylesheet",         "display",       "session", "geometry"};
// Value options are declared with a value so that "-style fusion" takes "fusion" with it instead
// of leaving it as a stray positional argument; these flags take none.
const char *const QtFlagOptions[] = {"reverse", "nograb", "dograb", "widgetcount", "sync"};

// Example: Failure("Unexpected argument 'x'.") gives Run false, ExitCode 2 and Error "sentrel:
// Unexpected argument 'x'. Try 'sentrel --help'.".
TCommandLineResult Failure(const QString &Message)
{
    TCommandLineResult result;
    result.Run = false;
    result.ExitCode = 2;
    result.Error = u"%1: %2 Try '%1 --help'."_s.arg(ProgramName, Message);
    return result;
}

} // namespace

QString VersionText()
{
    // Adjacent string literals are joined before the _s suffix applies, so SENTREL_VERSION must
    // expand to a string literal.
    return u"Sentrel " SENTREL_VERSION ""_s;
}

TCommandLineResult ParseCommandLine(const QStringList &Arguments)
{
    // parse() is used rather than process(), so the parser never prints or exits; help, version
    // and errors all come back in the result.
    QCommandLineParser parser;
    // Qt's own options are single-dash words ("-platform offscreen"), so single-dash words are long options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(u"Watches OSCam servers through their UDP monitor port: live log consoles,\n"
                                     "a status table per server and a syslog relay."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s, u"?"_s}, u"Show this help and exit."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Show the version and exit."_s);
    const QCommandLineOption minimized(u"minimized"_s, u"Start hidden in the tray, for this start only."_s);
    const QCommandLineOption configDir(
        u"config-dir"_s, u"Keep the settings (and relative log files) in DIR instead of ~/.Karvel/Sentrel/."_s,
        u"DIR"_s);
    const QCommandLineOption newInstance(u"new-instance"_s,
                                         u"Start even when Sentrel already runs with the same settings folder."_s);
    const QCommandLineOption headless(
        u"headless"_s, u"Run without a window: connect, write the log files, relay syslog and serve metrics."_s);
    const QCommandLineOption metrics(
        u"metrics"_s, u"Serve Prometheus metrics at ADDRESS:PORT (127.0.0.1:9788 unless set), or 'off'."_s,
        u"ADDRESS:PORT"_s);
    // Options appear in the help text in the order they are added here.
    for (const QCommandLineOption &option : {help, version, minimized, configDir, newInstance, headless, metrics})
        parser.addOption(option);
    for (const char *name : QtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), u"value"_s);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : QtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // parse() fails on an unknown option or a missing value, and errorText() carries Qt's
    // description of it.
    if (!parser.parse(Arguments))
        return Failure(parser.errorText());
    // Only the first stray argument is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return Failure(u"Unexpected argument '%1'."_s.arg(parser.positionalArguments().constFirst()));

    TCommandLineResult result;
    // Help is checked before version and before any value is validated, so "--help --metrics bad"
    // still prints the help.
    if (parser.isSet(help)) {
        result.Run = false;
        // The usage line names the program, however it was started.
        const QString text = parser.helpText();
        // Qt's help text starts with its own usage line. Everything from the first newline on is
        // kept, and that first line is replaced.
        result.Output = u"Usage: %1 [options]"_s.arg(ProgramName) + text.mid(text.indexOf(u'\n'));
        return result;
    }
    if (parser.isSet(version)) {
        result.Run = false;
        result.Output = VersionText() + u'\n';
        return result;
    }
    result.Options.Minimized = parser.isSet(minimized);
    result.Options.NewInstance = parser.isSet(newInstance);
    if (parser.isSet(configDir)) {
        // The last one counts when the option is given twice.
        result.Options.ConfigDir = parser.values(configDir).constLast();
        if (result.Options.ConfigDir.isEmpty())
            return Failure(u"--config-dir needs a folder."_s);
    }
    result.Options.Headless = parser.isSet(headless);
    if (parser.isSet(metrics)) {
        // The trimmed text is kept as given. Any spelling of "off", such as "OFF", is stored as
        // "off".
        result.Options.Metrics = parser.values(metrics).constLast().trimmed();
        if (result.Options.Metrics.compare(u"off"_s, Qt::CaseInsensitive) == 0) {
            result.Options.Metrics = u"off"_s;
        } else {
            QString address, error;
            quint16 port = 0;
            // The parsed address and port are thrown away; this call only validates the text, and
            // the caller parses the stored text again.
            if (!ParseMetricsEndpoint(result.Options.Metrics, address, port, error))
                return Failure(u"--metrics: %1"_s.arg(error));
        }
    }
    return result;
}

bool ParseMetricsEndpoint(const QString &Text, QString &Address, quint16 &Port, QString &Error)
{
    // Error is cleared even on success. Address and Port are written only on success.
    Error.clear();
    const QString text = Text.trimmed();
    const qsizetype colon = text.lastIndexOf(u':');
    QString host = colon < 0 ? QString() : text.left(colon);
    const QString portText = colon < 0 ? QString() : text.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        host.clear(); // an IPv6 address needs its brackets
    bool ok = false;
    // toUInt leaves ok false for empty, signed or non-digit text. Port 0 passes, while "70000" is
    // rejected by the range test.
    const uint port = portText.toUInt(&ok);
    // QHostAddress accepts only numeric addresses, so a host name such as "localhost" gives a null
    // address and fails.
    const QHostAddress address(host);
    if (host.isEmpty() || address.isNull() || portText.isEmpty() || !ok || port > 65535) {
        Error = u"\"%1\" is not ADDRESS:PORT (such as 127.0.0.1:9788) or off."_s.arg(text);
        return false;
    }
    // The address is rewritten in QHostAddress's own form, not as typed.
    Address = address.toString();
    Port = quint16(port);
    return true;
}

// Example: "cfg" run from /home/u gives "/home/u/cfg/", with any missing levels created.
QString PrepareConfigFolder(const QString &Dir, QString &Error)
{
    Error.clear();
    if (Dir.isEmpty()) {
        Error = u"%1: --config-dir needs a folder."_s.arg(ProgramName);
        return {};
    }
    // Relative paths resolve against the current folder. cleanPath drops "." and ".." parts and a
    // trailing slash, except for "/" itself.
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(Dir));
    const auto fail = [&](const QString &Reason) {
        Error = u"%1: cannot use \"%2\" as the settings folder: %3."_s.arg(ProgramName, folder, Reason);
        return QString();
    };
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return fail(u"it is not a folder"_s);
    if (!info.exists()) {
        // Find the nearest existing parent first, so that a folder that cannot be made leaves nothing behind.
        QString parent = folder;
        QStringList missing;
        // The walk climbs until something exists. For /a/b/c with only /a present, missing becomes
        // [/a/b, /a/b/c], outermost first, and parent becomes /a.
        while (!QFileInfo::exists(parent)) {
            missing.prepend(parent);
            parent = QFileInfo(parent).path();
        }
        const QFileInfo parentInfo(parent);
        if (!parentInfo.isDir())
            return fail(u"\"%1\" is not a folder"_s.arg(parent));
        // Permission is checked before anything is made, so the common refusal creates nothing at
        // all.
        if (!parentInfo.isWritable())
            return fail(u"no permission to create a folder in \"%1\""_s.arg(parent));
        for (qsizetype i = 0; i < missing.size(); ++i) {
            // Folders are made one level at a time. If one fails, the levels already made are
            // removed innermost first, because rmdir removes only empty folders.
            if (!QDir().mkdir(missing[i])) {
                for (qsizetype j = i - 1; j >= 0; --j)
                    QDir().rmdir(missing[j]);
                return fail(u"\"%1\" cannot be created"_s.arg(missing[i]));
            }
            // Only folders created here are set to owner-only; existing folders keep their
            // permissions.
            const QString &path = missing[i];
            // The settings file holds reversible passwords.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    // The trailing slash is added only when missing, which covers "/" after cleanPath.
    return folder.endsWith(u'/') ? folder : folder + u'/';
}
