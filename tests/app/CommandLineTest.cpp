/*
 * Tests the command-line parser and the preparation of the settings folder. ParseCommandLine takes
 * the full argument list, program path first, and returns a TCommandLineResult. Its Run flag says
 * whether the program goes on. When it does not, ExitCode and either Output (help or version, exit
 * 0) or Error (one line, exit 2) say what to print. ParseMetricsEndpoint and PrepareConfigFolder
 * are each checked on their own.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds the list the parser expects: a program path in front, then each item converted from
// UTF-8, so the tables below list only the options.
QStringList Args(std::initializer_list<const char *> Items)
{
    QStringList result{QStringLiteral("/usr/bin/sentrel")};
    for (const char *item : Items)
        result << QString::fromUtf8(item);
    return result;
}

} // namespace

TEST(CommandLine, OptionsForARun)
{
    struct TCase
    {
        std::initializer_list<const char *> Arguments;
        bool Minimized;
        bool NewInstance;
        const char *ConfigDir;
    };
    // An empty ConfigDir means no folder was given. The repeated --config-dir row shows that the
    // last value wins. The last row shows that -platform, -style and -reverse, with their values,
    // are passed over without being reported as unknown or stray.
    const TCase cases[] = {
        {{}, false, false, ""},
        {{"--minimized"}, true, false, ""},
        {{"--new-instance", "--config-dir", "rel/dir"}, false, true, "rel/dir"},
        {{"--config-dir=/a b/c", "--minimized"}, true, false, "/a b/c"},
        {{"--config-dir", "/first", "--config-dir", "/second"}, false, false, "/second"},
        // Qt's own options are left for the application object.
        {{"-platform", "offscreen", "-style", "Fusion", "-reverse", "--minimized"}, true, false, ""},
    };
    for (const TCase &c : cases) {
        const QStringList arguments = Args(c.Arguments);
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const TCommandLineResult result = ParseCommandLine(arguments);
        // A result that runs has exit code zero and no text to print, so only Options carries
        // information.
        EXPECT_TRUE(result.Run);
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_TRUE(result.Output.isEmpty());
        EXPECT_TRUE(result.Error.isEmpty());
        EXPECT_EQ(result.Options.Minimized, c.Minimized);
        EXPECT_EQ(result.Options.NewInstance, c.NewInstance);
        EXPECT_EQ(result.Options.ConfigDir, QString::fromUtf8(c.ConfigDir));
    }
}

TEST(CommandLine, HeadlessAndMetricsOptions)
{
    // 'OFF' comes back as 'off'. The second parse starts fresh, so Headless is false again.
    TCommandLineResult result = ParseCommandLine(Args({"--headless", "--metrics", "OFF"}));
    ASSERT_TRUE(result.Run);
    EXPECT_TRUE(result.Options.Headless);
    EXPECT_EQ(result.Options.Metrics, QStringLiteral("off"));
    // The '=' form carries the value in the same argument, and the bracketed IPv6 endpoint is kept
    // as written.
    result = ParseCommandLine(Args({"--metrics=[::1]:9100"}));
    ASSERT_TRUE(result.Run);
    EXPECT_FALSE(result.Options.Headless);
    EXPECT_EQ(result.Options.Metrics, QStringLiteral("[::1]:9100"));
}

TEST(CommandLine, MetricsEndpoints)
{
    struct TCase
    {
        const char *Text;
        bool Ok;
        const char *Address;
        quint16 Port;
    };
    // Addresses must be numeric, IPv6 ones in brackets, and surrounding spaces are trimmed. Port 0
    // is accepted, while 65536 exceeds quint16 and is refused, as are a missing port, a missing
    // address and an empty port.
    const TCase cases[] = {
        {"127.0.0.1:9788", true, "127.0.0.1", 9788},
        {" 0.0.0.0:1 ", true, "0.0.0.0", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"::1:9788", false, "", 0},            // IPv6 without brackets
        {"localhost:9788", false, "", 0},      // an address, not a name
        {"127.0.0.1:0", true, "127.0.0.1", 0}, // a free port
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {":9788", false, "", 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        QString address, error;
        quint16 port = 0;
        EXPECT_EQ(ParseMetricsEndpoint(QString::fromUtf8(c.Text), address, port, error), c.Ok);
        // The error text is set exactly when the parse fails.
        EXPECT_EQ(error.isEmpty(), c.Ok);
        // Address and port are compared only on success, since nothing is expected of them after a
        // failure.
        if (c.Ok) {
            EXPECT_EQ(address, QString::fromUtf8(c.Address));
            EXPECT_EQ(port, c.Port);
        }
    }
}

TEST(CommandLine, HelpAndVersionEndAtOnceWithTheirText)
{
    // Version ends parsing with its text even when a run option follows it.
    for (const char *option : {"--version", "-v"}) {
        const TCommandLineResult result = ParseCommandLine(Args({option, "--minimized"}));
        EXPECT_FALSE(result.Run);
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Output, QStringLiteral("Sentrel 0.1.9\n"));
        EXPECT_TRUE(result.Error.isEmpty());
    }
    for (const char *option : {"--help", "-h", "-?"}) {
        const TCommandLineResult result = ParseCommandLine(Args({option}));
        EXPECT_FALSE(result.Run);
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_TRUE(result.Output.startsWith(QStringLiteral("Usage: sentrel [options]\n")))
            << result.Output.toStdString();
        for (const char *name : {"--version", "--minimized", "--config-dir <DIR>", "--new-instance"})
            EXPECT_TRUE(result.Output.contains(QString::fromUtf8(name))) << name;
        // Qt's options are accepted but not advertised.
        EXPECT_FALSE(result.Output.contains(QStringLiteral("platform")));
    }
}

TEST(CommandLine, MistakesGiveOneLineAndExitCodeTwo)
{
    struct TCase
    {
        std::initializer_list<const char *> Arguments;
        const char *Error;
    };
    // Each error starts with the program name and ends by pointing at --help. A missing value and
    // an empty value after '=' get different messages, and a bad --metrics value quotes the text
    // it got.
    const TCase cases[] = {
        {{"--frobnicate"}, "sentrel: Unknown option 'frobnicate'. Try 'sentrel --help'."},
        {{"-x"}, "sentrel: Unknown option 'x'. Try 'sentrel --help'."},
        {{"--config-dir"}, "sentrel: Missing value after '--config-dir'. Try 'sentrel --help'."},
        {{"--config-dir="}, "sentrel: --config-dir needs a folder. Try 'sentrel --help'."},
        {{"stray"}, "sentrel: Unexpected argument 'stray'. Try 'sentrel --help'."},
        // A mistake wins over --version: nothing runs on a command line that was not understood.
        {{"--version", "--frobnicate"}, "sentrel: Unknown option 'frobnicate'. Try 'sentrel --help'."},
        {{"--metrics", "9788"},
         "sentrel: --metrics: \"9788\" is not ADDRESS:PORT (such as 127.0.0.1:9788) or off. Try 'sentrel --help'."},
    };
    for (const TCase &c : cases) {
        const QStringList arguments = Args(c.Arguments);
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const TCommandLineResult result = ParseCommandLine(arguments);
        EXPECT_FALSE(result.Run);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_TRUE(result.Output.isEmpty());
        EXPECT_EQ(result.Error, QString::fromUtf8(c.Error));
    }
}

TEST(CommandLine, ConfigFolderIsCreatedPrivateOrRefusedWithoutLeavingAnything)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString oldCurrent = QDir::currentPath();
    // Relative paths are resolved against the current folder, so it is moved into the temporary
    // folder and put back at the end.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QString error;

    // Missing folders, relative to the current folder, are made private to the user.
    const QString made = PrepareConfigFolder(QStringLiteral("a/b/"), error);
    EXPECT_TRUE(error.isEmpty());
    // The result is absolute with a trailing slash: 'a/b/' becomes <temp>/a/b/.
    EXPECT_EQ(made, dir.filePath(QStringLiteral("a/b/")));
    for (const char *folder : {"a", "a/b"}) {
        const QFileInfo info(dir.filePath(QString::fromUtf8(folder)));
        EXPECT_TRUE(info.isDir()) << folder;
        // The mask covers Qt's group and other permission bits, so zero means only the owner has
        // access.
        EXPECT_EQ(info.permissions().toInt() & 0x0077, 0) << folder;
    }
    // An existing folder is used as it is.
    EXPECT_EQ(PrepareConfigFolder(dir.path(), error), dir.path() + QStringLiteral("/"));
    EXPECT_TRUE(error.isEmpty());

    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // This listing, taken before the refused cases, shows afterwards that none of them created
    // anything, not even the 'x' below the file.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    struct TCase
    {
        QString Dir;
        QString Error;
    };
    // A relative 'file' is reported by its absolute path. For a deeper path the message names the
    // first part that is not a folder. An empty path gets the --config-dir message without the
    // help hint.
    const TCase cases[] = {
        {QStringLiteral("file"),
         QStringLiteral("sentrel: cannot use \"%1/file\" as the settings folder: it is not a folder.").arg(dir.path())},
        {dir.filePath(QStringLiteral("file/x/y")),
         QStringLiteral("sentrel: cannot use \"%1/file/x/y\" as the settings folder: \"%1/file\" is not a folder.")
             .arg(dir.path())},
        {QString(), QStringLiteral("sentrel: --config-dir needs a folder.")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Dir.toStdString());
        EXPECT_TRUE(PrepareConfigFolder(c.Dir, error).isEmpty());
        EXPECT_EQ(error, c.Error);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QDir::setCurrent(oldCurrent);
}
