/*
 * Tests TMainConfig: defaults on a fresh start, saving to config.xml in the configuration folder,
 * reading older and hand-edited files, and how a save behaves when the file is broken, read-only
 * or cannot be written. The fixture owns a TTempHome, so each test starts in an empty home. Its
 * helpers read and write the settings file directly, to set up a case or to compare its bytes with
 * reference files from ReadTestData. TNonDefault and TSameNonDefault walk the table from
 * TMainConfig::Settings, so a setting added there is covered by the round trip without changing
 * the test.
 */
#include "config/MainConfig.h"

#include "common/ConfigFolder.h"
#include "config/XmlStore.h"
#include "support/FakeMessageBox.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

namespace {

class MainConfigTest : public ::testing::Test
{
protected:
    // ConfigDir ends with a slash, so the file name is appended directly; some tests chop that
    // slash off to get the folder's own path.
    QString ConfigFile() const { return Home.ConfigDir() + QStringLiteral("config.xml"); }

    QByteArray FileBytes() const
    {
        QFile file(ConfigFile());
        // An empty array means the file is missing or unreadable.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void WriteFile(const QByteArray &bytes) const
    {
        // The folder is created first, because a test may write before any Load has made it.
        // Truncate drops longer earlier content, so the file holds exactly these bytes.
        QDir().mkpath(Home.ConfigDir());
        QFile file(ConfigFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A file whose root holds the given elements.
    void WriteBody(const QByteArray &body) const
    {
        // The declaration and CRLF endings match those a save writes, so only the body differs
        // from a saved file.
        WriteFile(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n"
                                    "<Configuration>\r\n") +
                  body + QByteArrayLiteral("</Configuration>\r\n"));
    }

    TTempHome Home;
};

TEST_F(MainConfigTest, FreshStartHasDefaultsAndItsFirstSaveWritesEveryElement)
{
    {
        TMainConfig config;
        // Load creates the configuration folder even though there is no file to read.
        config.Load();
        EXPECT_TRUE(QFileInfo(Home.ConfigDir()).isDir());
        EXPECT_FALSE(config.StartMinimized);
        EXPECT_FALSE(config.ConnectAtStartup);
        EXPECT_FALSE(config.ConsolePerConnection);
        EXPECT_EQ(config.ConsoleBackground, clWhite);
        EXPECT_EQ(config.ConsoleFont, TFont());
        EXPECT_EQ(config.ConsoleColors, TConsoleColorSource::Desktop);
        EXPECT_EQ(config.ConsoleMaxLine, 10000);
        EXPECT_FALSE(config.ConsoleDateOnEveryLine);
        EXPECT_TRUE(config.CheckForUpdate);
        EXPECT_EQ(config.Connections.Count(), 0);
        EXPECT_EQ(config.RegularExpressions.Count(), 0);
        EXPECT_FALSE(config.SyslogServer.Active);
        EXPECT_EQ(config.SyslogServer.Port, 514);
        EXPECT_FALSE(config.SyslogServer.ResolveIp);
        EXPECT_TRUE(config.SyslogServer.Processes.isEmpty());
        EXPECT_TRUE(config.SyslogServer.BindAddress.isEmpty());
        EXPECT_TRUE(config.SyslogServer.AllowedSenders.isEmpty());
        EXPECT_TRUE(config.CCcamChannelInfoFile.isEmpty());
        EXPECT_FALSE(config.LogToFile);
        EXPECT_TRUE(config.LogToFilePath.isEmpty());
        EXPECT_EQ(config.LogToFileMaxSize, 5120);
        EXPECT_EQ(config.LogToFileMaxHistory, 5);
        EXPECT_EQ(config.StatusPollInterval, 5);
        EXPECT_EQ(config.ExpiryWarningDays, 14);
        EXPECT_EQ(config.NotFoundThreshold, 20);
        EXPECT_EQ(config.NotFoundMinimum, 20);
        EXPECT_FALSE(config.ClientAlerts);
        EXPECT_TRUE(config.DesktopNotifications);
        // No file existed, so nothing counted as broken or was moved aside.
        EXPECT_FALSE(config.BrokenFile().has_value());
        config.Save();
        EXPECT_EQ(FileBytes(), ReadTestData(QStringLiteral("config/fresh-save.xml")));
    }
    // Releasing the configuration writes the same text once more.
    EXPECT_EQ(FileBytes(), ReadTestData(QStringLiteral("config/fresh-save.xml")));
    // Owner, group and other bits; the "current user" bits repeat the owner's.
    const int mask = 0x7077;
    // The file must be readable and writable by its owner only, and the folder also enterable by
    // its owner only.
    EXPECT_EQ(QFileInfo(ConfigFile()).permissions() & mask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto folder = QFileInfo(Home.ConfigDir()).permissions();
    EXPECT_EQ(folder & mask, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A save writes a temporary file that replaces config.xml, so afterwards config.xml must be
    // the only file.
    EXPECT_TRUE(QDir(Home.ConfigDir()).entryList(QDir::Files).size() == 1) << "no temporary file is left";
}

TEST_F(MainConfigTest, AFolderChosenAtStartUpHoldsTheSettingsFileInsteadOfHome)
{
    const QString chosen = Home.Path() + QStringLiteral("/portable/settings");
    // SetConfigFolder changes shared state. TRestore clears it on any exit from the test,
    // including an early return from a failed ASSERT, so later tests use the home folder again.
    SetConfigFolder(chosen);
    struct TRestore
    {
        ~TRestore() { SetConfigFolder(QString()); }
    } restore;
    // Path reports the chosen folder with a trailing slash, the same form as ConfigDir.
    EXPECT_EQ(TMainConfig::Path(), chosen + QStringLiteral("/"));
    {
        TMainConfig config;
        config.Load();
        config.ConsoleMaxLine = 77;
        config.Save();
    }
    // Cleared before the checks, so the last one sees Path fall back to the home's folder.
    SetConfigFolder(QString());
    QFile file(chosen + QStringLiteral("/config.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<ConsoleMaxLine>77</ConsoleMaxLine>"));
    // The folder is private, and nothing is made under HOME.
    EXPECT_EQ(QFileInfo(chosen).permissions().toInt() & 0x0077, 0);
    EXPECT_FALSE(QFileInfo::exists(Home.Path() + QStringLiteral("/.Karvel")));
    EXPECT_EQ(TMainConfig::Path(), Home.ConfigDir());
}

TEST_F(MainConfigTest, MarkupAndNonAsciiTextsAreEscapedAndReadBack)
{
    {
        TMainConfig config;
        config.Load();
        // The names and texts carry markup characters, an already-escaped entity and non-ASCII
        // letters. The save must escape all of them and read them back unchanged, so "a&amp;b"
        // returns literally rather than as "a&b".
        TConnection *c0 = config.Connections.Add();
        c0->Active = true;
        c0->Name = QStringLiteral("Srv <1> & \"Co\"");
        c0->Host = QStringLiteral("a&amp;b");
        c0->MonitorPort = QStringLiteral("988");
        c0->MonitorUser = QStringLiteral("\u00E9");
        c0->MonitorPass = QStringLiteral("\u0416");
        c0->MonitorCrypted = true;
        TConnection *c1 = config.Connections.Add();
        c1->Name = QStringLiteral("it's");
        c1->Host = QStringLiteral("::1");
        c1->Syslog = true;
        THighlightRule *r0 = config.RegularExpressions.Add();
        r0->Name = QStringLiteral("a<b");
        r0->RegularExpression = QStringLiteral("\\[(\\d+)\\] \"x\" & 'y'");
        r0->Font.Color = clRed;
        r0->Font.Style = fsBold | fsUnderline;
        r0->Hide = true;
        THighlightRule *r1 = config.RegularExpressions.Add();
        r1->Name = QStringLiteral("\u0416\u00E9&amp;");
        r1->RegularExpression = QStringLiteral("\tx\x01");
        r1->Font.Charset = ANSI_CHARSET;
        r1->Font.Color = 0x00123456;
        r1->Font.Name = QStringLiteral("Courier New");
        r1->Font.Pitch = TFontPitch::fpFixed;
        r1->Font.Size = 10;
        r1->Font.Style = fsItalic | fsStrikeOut;
        r1->Font.Quality = TFontQuality::fqClearType;
        r1->OwnFont = true;
        r1->Notify = true;
        r1->Servers = {QStringLiteral("Srv <1> & \"Co\""), QStringLiteral("it's")};
        config.Save();
        // The exact bytes, escapes included, must match config/escaped-lists.xml.
        EXPECT_EQ(FileBytes(), ReadTestData(QStringLiteral("config/escaped-lists.xml")));
    }
    // A new object reads the saved file, so the checks see what reached the disk rather than the
    // lists in memory.
    TMainConfig config;
    config.Load();
    ASSERT_EQ(config.Connections.Count(), 2);
    ASSERT_EQ(config.RegularExpressions.Count(), 2);
    EXPECT_EQ(config.Connections.Items(0)->Name, QStringLiteral("Srv <1> & \"Co\""));
    EXPECT_EQ(config.Connections.Items(0)->Host, QStringLiteral("a&amp;b"));
    EXPECT_EQ(config.Connections.Items(0)->MonitorUser, QStringLiteral("\u00E9"));
    EXPECT_EQ(config.Connections.Items(0)->MonitorPass, QStringLiteral("\u0416"));
    EXPECT_EQ(config.Connections.Items(1)->Name, QStringLiteral("it's"));
    EXPECT_EQ(config.RegularExpressions.Items(0)->RegularExpression, QStringLiteral("\\[(\\d+)\\] \"x\" & 'y'"));
    EXPECT_EQ(config.RegularExpressions.Items(1)->Name, QStringLiteral("\u0416\u00E9&amp;"));
    EXPECT_EQ(config.RegularExpressions.Items(1)->RegularExpression, QStringLiteral("\tx\x01"));
    EXPECT_EQ(config.RegularExpressions.Items(1)->Font.Color, 0x00123456);
    EXPECT_EQ(config.RegularExpressions.Items(1)->Font.Quality, TFontQuality::fqClearType);
    EXPECT_EQ(config.RegularExpressions.Items(1)->Servers,
              (QStringList{QStringLiteral("Srv <1> & \"Co\""), QStringLiteral("it's")}));
    EXPECT_FALSE(config.BrokenFile().has_value());
}

TEST_F(MainConfigTest, SavingTwoConnectionsOverThreeRemovesTheThird)
{
    TMainConfig config;
    config.Load();
    for (const char *name : {"A", "B", "C"}) {
        TConnection *c = config.Connections.Add();
        c->Active = true;
        c->Name = QString::fromLatin1(name);
        c->Host = u'h' + c->Name;
        c->MonitorPort = QStringLiteral("988");
    }
    config.Save();
    EXPECT_TRUE(FileBytes().contains("<Connection2>"));
    // Deleting the last connection and saving must remove its Connection2 element, not just lower
    // Count.
    config.Connections.Delete(2);
    config.Save();
    EXPECT_EQ(FileBytes(), ReadTestData(QStringLiteral("config/two-over-three.xml")));
}

// Sets a value that differs from the default of its kind.
struct TNonDefault
{
    // Each overload picks a value that differs from the default: booleans are negated, a qint32
    // becomes d * 3 + 7 (5 becomes 22), a quint16 gains 1000 (514 becomes 1514), colours are XORed
    // with a non-zero mask, and the colour source flips. Strings gain markup and non-ASCII
    // characters, so the round trip also checks escaping.
    TMainConfig &Config;
    void operator()(const TSettingField::TRef<bool> &f) const { f.Get(Config) = !f.Default; }
    void operator()(const TSettingField::TRef<qint32> &f) const { f.Get(Config) = f.Default * 3 + 7; }
    void operator()(const TSettingField::TRef<quint16> &f) const { f.Get(Config) = f.Default + 1000; }
    void operator()(const TSettingField::TRef<QString> &f) const
    {
        f.Get(Config) = f.Default + QStringLiteral("v\u00E9\u0416<&>\"'");
    }
    void operator()(const TSettingField::TColorRef &f) const { f.Get(Config) = f.Default ^ 0x00123456; }
    void operator()(const TSettingField::TColorSourceRef &f) const
    {
        f.Get(Config) =
            f.Default == TConsoleColorSource::Desktop ? TConsoleColorSource::Custom : TConsoleColorSource::Desktop;
    }
    void operator()(const TSettingField::TRef<TFont> &f) const
    {
        // Every font field is set, so a field the save leaves out comes back different from the
        // expected font.
        TFont &font = f.Get(Config);
        font.Charset = 204;
        font.Color = 0x00123456;
        font.Name = QStringLiteral("DejaVu Sans Mono");
        font.Orientation = 900;
        font.Pitch = TFontPitch::fpVariable;
        font.Size = 13;
        font.Style = fsBold | fsItalic | fsUnderline | fsStrikeOut;
        font.Quality = TFontQuality::fqNonAntialiased;
    }
};

// True when the value differs from the default and equals the same field of the other configuration.
struct TSameNonDefault
{
    TMainConfig &A;
    TMainConfig &B;
    // A setting that is not saved at all loads as its default and fails the second condition, even
    // though it would pass the first if the expected value were also the default.
    template <class F> bool operator()(const F &f) const { return f.Get(A) == f.Get(B) && !(f.Get(A) == f.Default); }
};

TEST_F(MainConfigTest, EverySettingSurvivesARoundTrip)
{
    TFont ruleFont;
    ruleFont.Color = clNavy;
    ruleFont.Style = fsUnderline;
    ruleFont.Name = QStringLiteral("Arial");
    const QString sound = Home.Path() + QStringLiteral("/ding.wav");
    // SetSound keeps only a path to an existing file, so the file is created first; the temporary
    // QFile closes it again at once.
    QFile(sound).open(QIODevice::WriteOnly);
    {
        TMainConfig config;
        config.Load();
        for (const TSettingField &setting : TMainConfig::Settings())
            std::visit(TNonDefault{config}, setting.Field);
        TConnection *c = config.Connections.Add();
        *c = TConnection{true,
                         QStringLiteral("n"),
                         QStringLiteral("h"),
                         QStringLiteral("1"),
                         QStringLiteral("u"),
                         QStringLiteral("p"),
                         true,
                         true};
        THighlightRule *r = config.RegularExpressions.Add();
        r->Name = QStringLiteral("rule");
        r->RegularExpression = QStringLiteral("x+");
        r->Font = ruleFont;
        r->Hide = true;
        r->SetSound(sound);
        ASSERT_EQ(r->Sound(), sound);
        r->OwnFont = true;
        r->Notify = true;
        // "gone" names no connection and is kept anyway, so the list stores plain names.
        r->Servers = {QStringLiteral("n"), QStringLiteral("gone")};
        config.Save();
    }
    // expected gets the same visitor without any Load or Save, so it holds exactly the values the
    // save should have kept.
    TMainConfig expected;
    for (const TSettingField &setting : TMainConfig::Settings())
        std::visit(TNonDefault{expected}, setting.Field);
    TMainConfig loaded;
    loaded.Load();
    for (const TSettingField &setting : TMainConfig::Settings()) {
        SCOPED_TRACE(setting.Path);
        EXPECT_TRUE(std::visit(TSameNonDefault{loaded, expected}, setting.Field));
    }
    ASSERT_EQ(loaded.Connections.Count(), 1);
    const TConnection *c = loaded.Connections.Items(0);
    EXPECT_TRUE(c->Active);
    EXPECT_EQ(c->Name, QStringLiteral("n"));
    EXPECT_EQ(c->Host, QStringLiteral("h"));
    EXPECT_EQ(c->MonitorPort, QStringLiteral("1"));
    EXPECT_EQ(c->MonitorUser, QStringLiteral("u"));
    EXPECT_EQ(c->MonitorPass, QStringLiteral("p"));
    EXPECT_TRUE(c->MonitorCrypted);
    EXPECT_TRUE(c->Syslog);
    ASSERT_EQ(loaded.RegularExpressions.Count(), 1);
    const THighlightRule *r = loaded.RegularExpressions.Items(0);
    EXPECT_EQ(r->Name, QStringLiteral("rule"));
    EXPECT_EQ(r->RegularExpression, QStringLiteral("x+"));
    EXPECT_EQ(r->Font, ruleFont);
    EXPECT_TRUE(r->Hide);
    EXPECT_EQ(r->Sound(), sound);
    EXPECT_TRUE(r->OwnFont);
    EXPECT_TRUE(r->Notify);
    EXPECT_EQ(r->Servers, (QStringList{QStringLiteral("n"), QStringLiteral("gone")}));
}

TEST_F(MainConfigTest, ARuleOfAnEarlierVersionAppliesToAllServersInTheConsolesFontWithoutNotifying)
{
    WriteBody(QByteArrayLiteral("  <RegularExpressions>\r\n"
                                "    <RegularExpression0>\r\n"
                                "      <Name>old</Name>\r\n"
                                "      <RegularExpression>error</RegularExpression>\r\n"
                                "      <Font>\r\n"
                                "        <Color>clRed</Color>\r\n"
                                "        <Name>Courier New</Name>\r\n"
                                "        <Size>10</Size>\r\n"
                                "      </Font>\r\n"
                                "      <Hide>FALSE</Hide>\r\n"
                                "      <Sound/>\r\n"
                                "    </RegularExpression0>\r\n"
                                "    <Count>1</Count>\r\n"
                                "  </RegularExpressions>\r\n"));
    TMainConfig config;
    config.Load();
    ASSERT_EQ(config.RegularExpressions.Count(), 1);
    const THighlightRule *r = config.RegularExpressions.Items(0);
    // The rule has no OwnFont, Notify or Servers elements, so they read as false, false and an
    // empty list, which means every server.
    EXPECT_FALSE(r->OwnFont);
    EXPECT_FALSE(r->Notify);
    EXPECT_TRUE(r->Servers.isEmpty());
    EXPECT_TRUE(r->AppliesTo(QStringLiteral("any server")));
    // its stored font is kept whole; only the line's format leaves family and size to the console
    EXPECT_EQ(r->Font.Name, QStringLiteral("Courier New"));
    EXPECT_EQ(r->Font.Size, 10);
    // With OwnFont false, LineFont is the stored font with the name cleared and the size set to 0.
    TFont expected = r->Font;
    expected.Name.clear();
    expected.Size = 0;
    EXPECT_EQ(r->LineFont(), expected);
}

TEST_F(MainConfigTest, ARuleLimitedToServersAppliesToTheirLinesOnly)
{
    THighlightRule rule;
    rule.Servers = {QStringLiteral("Alpha"), QStringLiteral("Beta")};
    // Matching compares whole server names and ignores case, so "alpha" matches, while the prefix
    // "Alph", an address, "Monitor" and an empty origin do not.
    const struct
    {
        const char *Origin;
        bool Applies;
    } cases[] = {
        {"Alpha", true}, {"alpha", true},      {"Beta", true},     {"Gamma", false},
        {"Alph", false}, {"192.0.2.7", false}, {"Monitor", false}, {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Origin);
        EXPECT_EQ(rule.AppliesTo(QString::fromLatin1(c.Origin)), c.Applies);
    }
    rule.Servers.clear(); // all servers, syslog senders too
    EXPECT_TRUE(rule.AppliesTo(QStringLiteral("192.0.2.7")));
}

TEST_F(MainConfigTest, ARuleWithItsOwnFontKeepsItAndEveryRuleHasAnIdentityOfItsOwnThatACopyKeeps)
{
    THighlightRule a;
    a.Font.Name = QStringLiteral("Courier New");
    a.Font.Size = 12;
    a.Font.Style = fsBold;
    a.OwnFont = true;
    // With OwnFont set, the rule's own font is used unchanged, name and size included.
    EXPECT_EQ(a.LineFont(), a.Font);
    THighlightRule b;
    // Each new rule gets a distinct Id, and a copy carries the same Id as its source.
    EXPECT_NE(a.Id(), b.Id());
    const THighlightRule copy = a;
    EXPECT_EQ(copy.Id(), a.Id());
}

TEST_F(MainConfigTest, AFileOfAnEarlierVersionReadsTheWatchSettingsAsDefaultsAndKeepsItsElementsInOrder)
{
    WriteBody(QByteArrayLiteral("  <ProductVersion>0.1.0</ProductVersion>\r\n"
                                "  <ConsoleMaxLine>77</ConsoleMaxLine>\r\n"
                                "  <SyslogServer>\r\n"
                                "    <Port>1514</Port>\r\n"
                                "  </SyslogServer>\r\n"));
    {
        TMainConfig config;
        config.Load();
        // Elements the old file has are read; the ones it lacks take their defaults.
        EXPECT_EQ(config.ConsoleMaxLine, 77);
        EXPECT_FALSE(config.ConsoleDateOnEveryLine);
        EXPECT_EQ(config.SyslogServer.Port, 1514);
        EXPECT_EQ(config.StatusPollInterval, 5);
        EXPECT_EQ(config.ExpiryWarningDays, 14);
        EXPECT_EQ(config.NotFoundThreshold, 20);
        EXPECT_EQ(config.NotFoundMinimum, 20);
        EXPECT_FALSE(config.ClientAlerts);
        EXPECT_TRUE(config.DesktopNotifications);
        config.NotFoundThreshold = 35;
        config.Save();
    }
    const QByteArray bytes = FileBytes();
    // The file's own elements keep their order. The ones it lacked follow in save order: Monitor
    // before NotFoundThreshold, and both before Connections.
    const qsizetype maxLine = bytes.indexOf("<ConsoleMaxLine>77</ConsoleMaxLine>");
    const qsizetype syslog = bytes.indexOf("<SyslogServer>");
    const qsizetype monitor = bytes.indexOf("<Monitor>");
    const qsizetype threshold = bytes.indexOf("<NotFoundThreshold>35</NotFoundThreshold>");
    ASSERT_GE(maxLine, 0);
    EXPECT_LT(maxLine, syslog);
    EXPECT_LT(syslog, monitor);
    EXPECT_LT(monitor, threshold);
    EXPECT_LT(threshold, bytes.indexOf("<Connections>"));
}

TEST_F(MainConfigTest, ReadsEveryValueForm)
{
    struct TCase
    {
        const char *Body;
        std::function<void(const TMainConfig &)> Check;
    };
    // Booleans read yes, Y, 1 and true as on; no, 0 and N as off; an unknown word such as "maybe"
    // as off; and -5 as on. A colour reads a name in any case or a $ hex value, and falls back to
    // white when it is empty or unknown.
    const TCase cases[] = {
        {"<StartMinimized>yes</StartMinimized><ConnectAtStartup>Y</ConnectAtStartup>"
         "<ConsolePerConnection>1</ConsolePerConnection><LogToFile>true</LogToFile>",
         [](const TMainConfig &c) {
             EXPECT_TRUE(c.StartMinimized);
             EXPECT_TRUE(c.ConnectAtStartup);
             EXPECT_TRUE(c.ConsolePerConnection);
             EXPECT_TRUE(c.LogToFile);
         }},
        {"<StartMinimized>no</StartMinimized><ConnectAtStartup>0</ConnectAtStartup>"
         "<ConsolePerConnection>maybe</ConsolePerConnection><SyslogServer><Active>N</Active>"
         "<ResolveIp>-5</ResolveIp></SyslogServer>",
         [](const TMainConfig &c) {
             EXPECT_FALSE(c.StartMinimized);
             EXPECT_FALSE(c.ConnectAtStartup);
             EXPECT_FALSE(c.ConsolePerConnection);
             EXPECT_FALSE(c.SyslogServer.Active);
             EXPECT_TRUE(c.SyslogServer.ResolveIp);
         }},
        {"<ConsoleMaxLine/><LogToFileMaxSize>$10</LogToFileMaxSize><LogToFileMaxHistory>x</LogToFileMaxHistory>",
         [](const TMainConfig &c) {
             // An empty element and a word both read as -1 for integers, and a $ prefix means
             // hexadecimal, so $10 is 16.
             EXPECT_EQ(c.ConsoleMaxLine, -1);
             EXPECT_EQ(c.LogToFileMaxSize, 16);
             EXPECT_EQ(c.LogToFileMaxHistory, -1);
         }},
        {"<SyslogServer><Port>65550</Port></SyslogServer>",
         [](const TMainConfig &c) {
             EXPECT_EQ(c.ConsoleMaxLine, 10000);
             // 65550 is 65536 + 14, so the port keeps the low 16 bits and reads 14. ConsoleMaxLine
             // is absent from this body and keeps its default.
             EXPECT_EQ(c.SyslogServer.Port, 14);
         }},
        {"<ConsoleBackground>clred</ConsoleBackground>",
         [](const TMainConfig &c) { EXPECT_EQ(c.ConsoleBackground, clRed); }},
        {"<ConsoleBackground>$00FF0000</ConsoleBackground>",
         [](const TMainConfig &c) { EXPECT_EQ(c.ConsoleBackground, clBlue); }},
        {"<ConsoleBackground/>", [](const TMainConfig &c) { EXPECT_EQ(c.ConsoleBackground, clWhite); }},
        {"<ConsoleBackground>purple-ish</ConsoleBackground>",
         [](const TMainConfig &c) { EXPECT_EQ(c.ConsoleBackground, clWhite); }},
        {"<ConsoleFont><Color>1193046</Color><Height>-16</Height><Pitch>FPFIXED</Pitch><Quality>2</Quality>"
         "<Charset>RUSSIAN_CHARSET</Charset><Style><fsItalic>TRUE</fsItalic></Style></ConsoleFont>",
         [](const TMainConfig &c) {
             // Height -16 without Size gives size 12, and a missing Name takes the default font
             // name. Pitch and Charset read their names in any case, Quality reads a number (2 is
             // fqProof), and Style sets only the flags listed.
             EXPECT_EQ(c.ConsoleFont.Color, 0x00123456);
             EXPECT_EQ(c.ConsoleFont.Size, 12);
             EXPECT_EQ(c.ConsoleFont.Name, QStringLiteral("Tahoma"));
             EXPECT_EQ(c.ConsoleFont.Pitch, TFontPitch::fpFixed);
             EXPECT_EQ(c.ConsoleFont.Quality, TFontQuality::fqProof);
             EXPECT_EQ(c.ConsoleFont.Charset, 204);
             EXPECT_EQ(c.ConsoleFont.Style, fsItalic);
         }},
        // The later Size decides over Height.
        {"<ConsoleFont><Height>-16</Height><Size>20</Size><Pitch>wide</Pitch></ConsoleFont>",
         [](const TMainConfig &c) {
             EXPECT_EQ(c.ConsoleFont.Size, 20);
             // A Pitch word it does not know falls back to fpDefault.
             EXPECT_EQ(c.ConsoleFont.Pitch, TFontPitch::fpDefault);
         }},
        {"<Connections><Count>2</Count><Connection1><Name>second</Name></Connection1></Connections>",
         [](const TMainConfig &c) {
             // Count decides how many connections exist, and a missing ConnectionN leaves a blank
             // connection in its slot. Without Count, no connection is read at all.
             ASSERT_EQ(c.Connections.Count(), 2);
             EXPECT_TRUE(c.Connections.Items(0)->Name.isEmpty());
             EXPECT_EQ(c.Connections.Items(1)->Name, QStringLiteral("second"));
         }},
        {"<Connections><Connection0><Name>no count</Name></Connection0></Connections>",
         [](const TMainConfig &c) { EXPECT_EQ(c.Connections.Count(), 0); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Body);
        WriteBody(QByteArray(c.Body));
        TMainConfig config;
        config.Load();
        c.Check(config);
        // None of these odd values makes the file count as broken.
        EXPECT_FALSE(config.BrokenFile().has_value());
    }
}

// Files from before the choice of the console's colours: a background or font other than a fresh file's was
// chosen by the user, and keeps the console as it was; a fresh file's white and Tahoma follow the desktop.
TEST_F(MainConfigTest, ConsoleColoursFollowTheDesktopUnlessAnOlderFileHasColoursOrAFontOfItsOwn)
{
    // The font exactly as a fresh file writes it. Together with a white background it reads as
    // untouched and so follows the desktop.
    const char *const freshFont = "<ConsoleFont><Charset>DEFAULT_CHARSET</Charset><Color>clBlack</Color>"
                                  "<Height>-11</Height><Name>Tahoma</Name><Orientation>0</Orientation>"
                                  "<Pitch>fpDefault</Pitch><Size>8</Size><Quality>fqDefault</Quality></ConsoleFont>";
    struct TCase
    {
        QByteArray Body;
        TConsoleColorSource Expected;
    };
    const TCase cases[] = {
        {"", TConsoleColorSource::Desktop},
        {QByteArray("<ConsoleBackground>clWhite</ConsoleBackground>") + freshFont, TConsoleColorSource::Desktop},
        {QByteArray("<ConsoleBackground>clBlack</ConsoleBackground>") + freshFont, TConsoleColorSource::Custom},
        {"<ConsoleBackground>$00202020</ConsoleBackground>", TConsoleColorSource::Custom},
        {"<ConsoleFont><Color>clLime</Color></ConsoleFont>", TConsoleColorSource::Custom},
        {"<ConsoleFont><Name>DejaVu Sans Mono</Name></ConsoleFont>", TConsoleColorSource::Custom},
        {"<ConsoleFont><Size>10</Size></ConsoleFont>", TConsoleColorSource::Custom},
        // the element, once there, decides
        {"<ConsoleBackground>clBlack</ConsoleBackground><ConsoleColors>desktop</ConsoleColors>",
         TConsoleColorSource::Desktop},
        {"<ConsoleColors>custom</ConsoleColors>", TConsoleColorSource::Custom},
        {"<ConsoleColors>Custom</ConsoleColors>", TConsoleColorSource::Custom},
        {"<ConsoleBackground>clNavy</ConsoleBackground><ConsoleColors>DESKTOP</ConsoleColors>",
         TConsoleColorSource::Desktop},
        // a value it does not know counts as missing
        {"<ConsoleBackground>clNavy</ConsoleBackground><ConsoleColors>purple</ConsoleColors>",
         TConsoleColorSource::Custom},
        {"<ConsoleColors/>", TConsoleColorSource::Desktop},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Body.toStdString());
        WriteBody(c.Body);
        {
            TMainConfig config;
            config.Load();
            EXPECT_EQ(config.ConsoleColors, c.Expected);
            config.Save();
        }
        // and is written as a word
        const char *const stored = c.Expected == TConsoleColorSource::Desktop ? "<ConsoleColors>desktop</ConsoleColors>"
                                                                              : "<ConsoleColors>custom</ConsoleColors>";
        // Each case saves, so a choice inferred from an older file is written as the element and
        // decides from then on.
        EXPECT_TRUE(FileBytes().contains(stored));
    }
}

TEST_F(MainConfigTest, TwelveConnectionsLoadAsTenAndSaveAsTen)
{
    QByteArray body = "<Connections>";
    for (int k = 0; k < 12; ++k)
        body += "<Connection" + QByteArray::number(k) + "><Name>s" + QByteArray::number(k) + "</Name></Connection" +
                QByteArray::number(k) + ">";
    body += "<Count>12</Count></Connections>";
    WriteBody(body);
    TMainConfig config;
    config.Load();
    // At most ten connections are read, so Connection10 and Connection11 are dropped although
    // Count says 12.
    ASSERT_EQ(config.Connections.Count(), 10);
    EXPECT_EQ(config.Connections.Items(9)->Name, QStringLiteral("s9"));
    config.Connections.Add()->Name = QStringLiteral("eleventh");
    config.Save();
    const QByteArray saved = FileBytes();
    // The eleventh connection added is not written either: Count stays 10, and no eleventh name
    // appears.
    EXPECT_TRUE(saved.contains("<Count>10</Count>"));
    EXPECT_TRUE(saved.contains("<Connection9>"));
    EXPECT_FALSE(saved.contains("<Connection10>"));
    EXPECT_FALSE(saved.contains("<Connection11>"));
    EXPECT_FALSE(saved.contains("eleventh"));
}

TEST_F(MainConfigTest, ReadsUtf8AndWindows1252FilesAndKeepsTheirDeclaration)
{
    struct TCase
    {
        QByteArray Declaration;
        QByteArray Text; // the processes text in the file's own encoding
        QByteArray WrittenDeclaration;
    };
    // In Windows-1252 the byte 0x80 is the euro sign, and &#x416; names a character that encoding
    // lacks, so both files hold the same text.
    const TCase cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "caf\xC3\xA9 \xE2\x82\xAC \xD0\x96",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"},
        {"<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"yes\"?>", "caf\xE9 \x80 &#x416;",
         "<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"yes\"?>"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Declaration.constData());
        WriteFile(c.Declaration + "\n<Configuration><SyslogServer><Processes>" + c.Text +
                  "</Processes></SyslogServer></Configuration>\n");
        TMainConfig config;
        config.Load();
        EXPECT_EQ(config.SyslogServer.Processes, QStringLiteral("caf\u00E9 \u20AC \u0416"));
        config.Save();
        const QByteArray saved = FileBytes();
        // The declaration keeps the file's encoding and standalone value; the UTF-8 file had none
        // and gets standalone="no".
        EXPECT_TRUE(saved.startsWith(c.WrittenDeclaration + "\r\n"));
        // Non-ASCII characters are written as hexadecimal character references, U+00E9 as &#xE9;
        // and U+0416 as &#x0416;.
        EXPECT_TRUE(saved.contains("<Processes>caf&#xE9; &#x20AC; &#x0416;</Processes>"));
    }
}

TEST_F(MainConfigTest, AnotherRootNameIsRenamedAndUnknownElementsKeepTheirPlace)
{
    WriteFile("<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n<Old><Extra>kept</Extra>"
              "<frmMain><FormVersion>0</FormVersion></frmMain></Old>\r\n");
    TMainConfig config;
    config.Load();
    config.Save();
    const QByteArray saved = FileBytes();
    // The root is renamed to Configuration, and the unknown Extra keeps its first place, ahead of
    // the known frmMain.
    EXPECT_TRUE(saved.contains("\r\n<Configuration>\r\n  <Extra>kept</Extra>\r\n  <frmMain>\r\n"));
    // The save also adds the product version element, which the loaded file lacked.
    EXPECT_TRUE(saved.contains("  <ProductVersion>0.1.9</ProductVersion>\r\n"));
}

TEST_F(MainConfigTest, ExistsFoldsOnlyAsciiLetters)
{
    TMainConfig config;
    config.Connections.Add()->Name = QStringLiteral("SERVER1");
    config.Connections.Add()->Name = QStringLiteral("\u00E4");
    config.RegularExpressions.Add()->Name = QStringLiteral("Errors");
    EXPECT_TRUE(config.Connections.Exists(QStringLiteral("server1")));
    EXPECT_EQ(config.Connections.GetConnection(QStringLiteral("Server1")), config.Connections.Items(0));
    // Only ASCII letters are folded, so U+00C4 does not match U+00E4, while U+00E4 matches itself.
    EXPECT_FALSE(config.Connections.Exists(QStringLiteral("\u00C4")));
    EXPECT_TRUE(config.Connections.Exists(QStringLiteral("\u00E4")));
    // Names match whole, so "server" finds nothing and GetConnection gives nullptr.
    EXPECT_EQ(config.Connections.GetConnection(QStringLiteral("server")), nullptr);
    EXPECT_TRUE(config.RegularExpressions.Exists(QStringLiteral("eRRORS")));
    EXPECT_FALSE(config.RegularExpressions.Exists(QStringLiteral("Error")));
}

TEST_F(MainConfigTest, SoundIsKeptOnlyForAnExistingFileAndPlayedThroughThePlayer)
{
    const QString wave = Home.Path() + QStringLiteral("/alarm.wav");
    QFile(wave).open(QIODevice::WriteOnly);
    const QString link = Home.Path() + QStringLiteral("/link.wav");
    QFile::link(wave, link);
    const QString dangling = Home.Path() + QStringLiteral("/dangling.wav");
    QFile::link(Home.Path() + QStringLiteral("/gone.wav"), dangling);

    // Played lists the sounds handed to the player. Only the first PlaySound, made while an
    // existing file is set, may add one.
    TRecordingPlayer player;
    THighlightRule rule;
    rule.SetSound(wave);
    EXPECT_EQ(rule.Sound(), wave);
    rule.PlaySound();
    rule.SetSound(link);
    // A link to an existing file counts as that file and is kept; a link whose target is missing
    // clears the sound.
    EXPECT_EQ(rule.Sound(), link);
    rule.SetSound(dangling);
    EXPECT_TRUE(rule.Sound().isEmpty());
    // The sound is now empty, so this call plays nothing, as the final Played check shows.
    rule.PlaySound();
    rule.SetSound(QStringLiteral("/no/such/file.wav"));
    EXPECT_TRUE(rule.Sound().isEmpty());
    // A folder is not a file, also behind a link.
    const QString folderLink = Home.Path() + QStringLiteral("/folder.wav");
    QFile::link(Home.Path(), folderLink);
    for (const QString &folder : {Home.Path(), folderLink}) {
        rule.SetSound(wave);
        // Setting wave first makes each check prove that a folder clears a sound already set, not
        // merely that it leaves one empty.
        rule.SetSound(folder);
        EXPECT_TRUE(rule.Sound().isEmpty()) << folder.toStdString();
    }
    EXPECT_EQ(player.Played, QStringList{wave});

    // A rule whose sound file has gone since the save loads with an empty sound.
    {
        TMainConfig config;
        THighlightRule *r = config.RegularExpressions.Add();
        r->SetSound(wave);
        config.Save();
    }
    QFile::remove(wave);
    TMainConfig config;
    config.Load();
    ASSERT_EQ(config.RegularExpressions.Count(), 1);
    // A sound whose file has gone since the save is dropped while loading.
    EXPECT_TRUE(config.RegularExpressions.Items(0)->Sound().isEmpty());
}

TEST_F(MainConfigTest, ABrokenFileIsMovedAsideAndNeverOverwritten)
{
    // The element is cut off mid-tag, so the document cannot be parsed.
    const QByteArray broken = "<?xml version=\"1.0\"?>\r\n<Configuration><StartMinimized>TRUE</Start";
    WriteFile(broken);
    {
        TMainConfig config;
        config.Load();
        // The half-read TRUE is not taken; every setting stays at its default.
        EXPECT_FALSE(config.StartMinimized);
        const auto moved = config.BrokenFile();
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(moved->OldName, ConfigFile());
        EXPECT_TRUE(moved->NewName.startsWith(ConfigFile() + QStringLiteral(".broken-")));
        // The new name is config.xml, then ".broken-" (8 characters), then a 15-character suffix.
        EXPECT_EQ(moved->NewName.size(), ConfigFile().size() + 8 + 15);
        QFile aside(moved->NewName);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), broken);
        // The save writes a fresh file under the old name and leaves the moved copy as it is.
        config.Save();
    }
    EXPECT_EQ(FileBytes(), ReadTestData(QStringLiteral("config/fresh-save.xml")));
}

TEST_F(MainConfigTest, AReadOnlyFileIsNeverWritten)
{
    WriteBody("<StartMinimized>TRUE</StartMinimized>\r\n");
    const QByteArray before = FileBytes();
    // Only the owner's read bit is left, so the test's user cannot write the file.
    QFile::setPermissions(ConfigFile(), QFileDevice::ReadOwner);
    {
        TMainConfig config;
        config.Load();
        EXPECT_TRUE(config.StartMinimized);
        // Storage reports the file as read-only, and the Save that follows writes nothing.
        EXPECT_TRUE(config.Storage().ReadOnly());
        config.StartMinimized = false;
        config.ConsoleMaxLine = 5;
        config.Save();
        // The document is not changed either.
        config.Load();
        EXPECT_TRUE(config.StartMinimized);
        // The reloaded values are the file's TRUE and the default 10000, not the changes made
        // before the save.
        EXPECT_EQ(config.ConsoleMaxLine, 10000);
    }
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(MainConfigTest, AFailedWriteLeavesTheOldFileAndTheNextWriteTriesAgain)
{
    {
        TMainConfig config;
        config.Load();
        config.Save();
    }
    const QByteArray before = FileBytes();
    ASSERT_FALSE(before.isEmpty());
    TMainConfig config;
    config.Load();
    QString tempName;
    // BeforeRename gets the temporary file's name just before that file would replace config.xml;
    // returning false stops the save at that point.
    config.Storage().BeforeRename = [&](const QString &name) {
        tempName = name;
        return false;
    };
    config.ConsoleMaxLine = 77;
    config.Save();
    EXPECT_EQ(FileBytes(), before);
    EXPECT_FALSE(tempName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tempName)) << "the temporary file is removed";
    // With the hook cleared, the next save goes through and writes both the 77 still held in
    // memory from the failed save and the new background.
    config.Storage().BeforeRename = nullptr;
    config.ConsoleBackground = clRed;
    config.Save();
    const QByteArray after = FileBytes();
    EXPECT_TRUE(after.contains("<ConsoleMaxLine>77</ConsoleMaxLine>"));
    EXPECT_TRUE(after.contains("<ConsoleBackground>clRed</ConsoleBackground>"));
}

// A save that cannot reach the disk keeps the old file and says why, in a message box, or on standard error when the
// program ends by a signal. Root writes into a folder without write permission, so a folder that became a regular
// file stands in for it there.
TEST_F(MainConfigTest, ASaveThatCannotBeWrittenSaysSoWithTheReason)
{
    // Each case makes the configuration folder unwritable and names the system's reason text the
    // message must carry. Break returns false when the case cannot be set up.
    const struct
    {
        const char *Case;
        std::function<bool(const QString &Folder)> Break;
        QString Reason;
    } cases[] = {
        {"read-only folder",
         [](const QString &Folder) {
             // The owner keeps the rights to read and enter the folder but not to write to it;
             // root is skipped because it could still write.
             return ::geteuid() != 0 && QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         },
         QStringLiteral("Permission denied")},
        {"folder replaced by a file",
         [](const QString &Folder) {
             // The folder is removed and a regular file is made at its path without the trailing
             // slash, so the save's path runs through a file.
             QDir(Folder).removeRecursively();
             QFile file(Folder.chopped(1));
             return file.open(QIODevice::WriteOnly);
         },
         QStringLiteral("Not a directory")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        // Resets whatever the previous case left behind: the folder itself, or the file standing
        // in for it.
        QDir(Home.ConfigDir()).removeRecursively();
        QFile::remove(Home.ConfigDir().chopped(1));
        {
            TMainConfig config;
            config.Load();
            // A first save, made while the folder is fine, makes sure an old file exists to be
            // kept.
            ASSERT_TRUE(config.Save());
        }
        TFakeMessageBox box;
        TMainConfig config;
        config.Load();
        if (!c.Break(Home.ConfigDir()))
            continue; // running as root: the folder stays writable
        config.ConsoleMaxLine = 77;
        EXPECT_FALSE(config.Save());
        // Exactly one error box appears, and its text names the file and the reason.
        ASSERT_EQ(box.Shown.size(), 1u);
        EXPECT_EQ(box.Shown[0].Kind, QStringLiteral("error"));
        EXPECT_EQ(box.Shown[0].Text,
                  QStringLiteral("The settings cannot be saved to \"%1\": %2. The changes made since they were last "
                                 "saved are lost when Sentrel ends.")
                      .arg(ConfigFile(), c.Reason));

        // at the end by a signal no box is shown
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config.Save(TMainConfig::TSaveReport::StdErr));
        const std::string err = testing::internal::GetCapturedStderr();
        // Still one box: the StdErr report sends the message only to standard error.
        EXPECT_EQ(box.Shown.size(), 1u);
        EXPECT_NE(err.find("The settings cannot be saved to"), std::string::npos) << err;
        EXPECT_NE(err.find(c.Reason.toStdString()), std::string::npos) << err;
        // Full owner rights are restored so the next case can remove the folder.
        QFile::setPermissions(Home.ConfigDir(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(MainConfigTest, GlobalConfigIsCreatedLoadedAndSavedAtTheEnd)
{
    // CreateGlobalConfig makes the shared object and loads it, so defaults such as ConsoleMaxLine
    // are already set.
    CreateGlobalConfig();
    ASSERT_NE(GlobalConfig, nullptr);
    EXPECT_EQ(GlobalConfig->ConsoleMaxLine, 10000);
    GlobalConfig->LogToFile = true;
    // FreeGlobalConfig saves before releasing and clears the pointer, so the change made just
    // before reaches the file.
    FreeGlobalConfig();
    EXPECT_EQ(GlobalConfig, nullptr);
    EXPECT_TRUE(FileBytes().contains("<LogToFile>TRUE</LogToFile>"));
}

} // namespace

// "Don't ask again" before Connect: stored only while it is ticked, so a file that never had it stays as it was.
TEST_F(MainConfigTest, ConfirmConnectIsStoredOnlyWhileTheUserTurnedItOff)
{
    {
        TMainConfig config;
        config.Load();
        EXPECT_TRUE(config.ConfirmConnect);
        config.ConfirmConnect = false;
        config.Save();
        // Turned off, the setting is stored as FALSE.
        EXPECT_TRUE(FileBytes().contains("<ConfirmConnect>FALSE</ConfirmConnect>")) << FileBytes().toStdString();
    }
    {
        TMainConfig config;
        config.Load();
        EXPECT_FALSE(config.ConfirmConnect);
        config.ConfirmConnect = true;
        config.Save();
    }
    // Back at its default, the element is removed rather than written as TRUE.
    EXPECT_FALSE(FileBytes().contains("ConfirmConnect"));
    TMainConfig config;
    config.Load();
    // With the element missing, the setting reads as on.
    EXPECT_TRUE(config.ConfirmConnect);
}

// The update check at the start is on unless the user turned it off; files of older versions, without the
// element, keep it on.
TEST_F(MainConfigTest, UpdateCheckIsOnUnlessTurnedOff)
{
    WriteBody("<ConsoleMaxLine>77</ConsoleMaxLine>");
    {
        TMainConfig config;
        config.Load();
        EXPECT_TRUE(config.CheckForUpdate);
        config.CheckForUpdate = false;
        config.Save();
    }
    // Once turned off, the setting is written as FALSE and reads back off.
    EXPECT_TRUE(FileBytes().contains("<CheckForUpdate>FALSE</CheckForUpdate>")) << FileBytes().toStdString();
    TMainConfig config;
    config.Load();
    EXPECT_FALSE(config.CheckForUpdate);
}
