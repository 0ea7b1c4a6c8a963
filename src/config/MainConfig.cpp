/*
 * Holds the program's settings and moves them to and from config.xml through a TXmlStore. Scalar
 * settings are driven by the table in Settings: ReadSettings and WriteSettings walk it in order
 * and dispatch on the field kind with std::visit, while connections and highlight rules are read
 * and written as lists of elements. One instance is reached through GlobalConfig;
 * CreateGlobalConfig builds and loads it, FreeGlobalConfig saves and frees it, and
 * DiscardGlobalConfig frees it without any write.
 */
#include "config/MainConfig.h"

#include "common/ConfigFolder.h"
#include "common/MessageBox.h"
#include "config/XmlStore.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

// Points at the instance held by GlobalConfigOwner; the routines below clear it before freeing the
// instance.
TMainConfig *GlobalConfig = nullptr;

namespace {

// Owns the instance GlobalConfig points at.
std::unique_ptr<TMainConfig> GlobalConfigOwner;

// Only A to Z are folded, so names differing in case of non-ASCII letters stay different.
QChar AsciiLower(QChar c)
{
    return (c >= u'A' && c <= u'Z') ? QChar(static_cast<char16_t>(c.unicode() + 32)) : c;
}

const QString kConnections = QStringLiteral("Connections");
const QString kConnection = QStringLiteral("Connection");
const QString kRegularExpressions = QStringLiteral("RegularExpressions");
const QString kRegularExpression = QStringLiteral("RegularExpression");
// The words of TConsoleColorSource in the file.
const QString kDesktop = QStringLiteral("desktop");
const QString kCustom = QStringLiteral("custom");
const QString kServers = QStringLiteral("Servers");
const QString kServer = QStringLiteral("Server");

// Each current value is passed as the default, so an element missing from the file leaves that
// field as it was.
void ReadConnection(const TXmlStore &store, const QString &path, TConnection &c)
{
    const QString base = path + u'\\';
    c.Active = store.ReadBoolean(base + QStringLiteral("Active"), c.Active);
    c.Name = store.ReadString(base + QStringLiteral("Name"), c.Name);
    c.Host = store.ReadString(base + QStringLiteral("Host"), c.Host);
    c.MonitorPort = store.ReadString(base + QStringLiteral("MonitorPort"), c.MonitorPort);
    c.MonitorUser = store.ReadString(base + QStringLiteral("MonitorUser"), c.MonitorUser);
    c.MonitorPass = store.ReadString(base + QStringLiteral("MonitorPass"), c.MonitorPass);
    c.MonitorCrypted = store.ReadBoolean(base + QStringLiteral("MonitorCrypted"), c.MonitorCrypted);
    c.Syslog = store.ReadBoolean(base + QStringLiteral("Syslog"), c.Syslog);
}

// Element names must match those in ReadConnection for a saved file to read back.
void WriteConnection(TXmlStore &store, const QString &path, const TConnection &c)
{
    const QString base = path + u'\\';
    store.WriteBoolean(base + QStringLiteral("Active"), c.Active);
    store.WriteString(base + QStringLiteral("Name"), c.Name);
    store.WriteString(base + QStringLiteral("Host"), c.Host);
    store.WriteString(base + QStringLiteral("MonitorPort"), c.MonitorPort);
    store.WriteString(base + QStringLiteral("MonitorUser"), c.MonitorUser);
    store.WriteString(base + QStringLiteral("MonitorPass"), c.MonitorPass);
    store.WriteBoolean(base + QStringLiteral("MonitorCrypted"), c.MonitorCrypted);
    store.WriteBoolean(base + QStringLiteral("Syslog"), c.Syslog);
}

// The sound goes through SetSound, so a stored path that is no longer a regular file reads as no
// sound.
void ReadRule(const TXmlStore &store, const QString &path, THighlightRule &r)
{
    const QString base = path + u'\\';
    r.Name = store.ReadString(base + QStringLiteral("Name"), r.Name);
    r.RegularExpression = store.ReadString(base + QStringLiteral("RegularExpression"), r.RegularExpression);
    store.ReadFont(base + QStringLiteral("Font"), r.Font);
    r.Hide = store.ReadBoolean(base + QStringLiteral("Hide"), r.Hide);
    r.SetSound(store.ReadString(base + QStringLiteral("Sound"), r.Sound()));
    // elements of later versions: a file without them reads a rule of every server in the console's font
    r.OwnFont = store.ReadBoolean(base + QStringLiteral("OwnFont"), r.OwnFont);
    r.Notify = store.ReadBoolean(base + QStringLiteral("Notify"), r.Notify);
    store.ReadList(
        base + kServers, kServer, [&r] { r.Servers.clear(); },
        [&](const QString &itemPath, int) { r.Servers << store.ReadString(itemPath, QString()); });
}

void WriteRule(TXmlStore &store, const QString &path, const THighlightRule &r)
{
    const QString base = path + u'\\';
    store.WriteString(base + QStringLiteral("Name"), r.Name);
    store.WriteString(base + QStringLiteral("RegularExpression"), r.RegularExpression);
    store.WriteFont(base + QStringLiteral("Font"), r.Font);
    store.WriteBoolean(base + QStringLiteral("Hide"), r.Hide);
    store.WriteString(base + QStringLiteral("Sound"), r.Sound());
    store.WriteBoolean(base + QStringLiteral("OwnFont"), r.OwnFont);
    store.WriteBoolean(base + QStringLiteral("Notify"), r.Notify);
    // The list holds one element per server name, in order.
    store.WriteList(base + kServers, kServer, static_cast<int>(r.Servers.size()),
                    [&](const QString &itemPath, int index) { store.WriteString(itemPath, r.Servers.at(index)); });
}

template <class V> using TRef = TSettingField::TRef<V>;

} // namespace

// Example: "Box1" and "box1" match; "É" and "é" do not.
bool SameNameAscii(const QString &A, const QString &B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        if (AsciiLower(A[i]) != AsciiLower(B[i]))
            return false;
    }
    return true;
}

bool TConnections::Exists(const QString &AName) const
{
    return GetConnection(AName) != nullptr;
}

// The first connection in list order whose name matches wins; the pointer belongs to the
// collection.
TConnection *TConnections::GetConnection(const QString &AName) const
{
    for (int i = 0; i < Count(); ++i) {
        if (SameNameAscii(Items(i)->Name, AName))
            return Items(i);
    }
    return nullptr;
}

QStringList TConnections::Names() const
{
    QStringList names;
    names.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        names << Items(i)->Name;
    return names;
}

void THighlightRule::SetSound(const QString &Value)
{
    // A regular file, links followed; a folder or a dangling link gives no sound.
    FSound = (!Value.isEmpty() && QFileInfo(Value).isFile()) ? Value : QString();
}

void THighlightRule::PlaySound() const
{
    if (FSound.isEmpty())
        return;
    SoundPlayer().Play(FSound);
}

// Ids start at 1 in each run and only grow.
quint64 THighlightRule::NewId()
{
    static quint64 last = 0;
    return ++last;
}

// An empty server list puts the rule in scope for every origin.
bool THighlightRule::InScope(const QStringList &Servers, const QString &Origin)
{
    if (Servers.isEmpty())
        return true;
    for (const QString &server : Servers) {
        if (SameNameAscii(server, Origin))
            return true;
    }
    return false;
}

// Without its own font the rule keeps the other attributes of Font but gives an empty name and
// size 0.
TFont THighlightRule::LineFont() const
{
    if (OwnFont)
        return Font;
    TFont font = Font;
    font.Name.clear();
    font.Size = 0;
    return font;
}

bool THighlightRules::Exists(const QString &AName) const
{
    for (int i = 0; i < Count(); ++i) {
        if (SameNameAscii(Items(i)->Name, AName))
            return true;
    }
    return false;
}

// Empty or "\" means the configuration folder; a path starting with "/" is taken as is, any other
// is appended to the configuration folder, so "logs/" gives that folder plus "logs/".
QString LogFolderPath(const QString &Stored)
{
    if (Stored.isEmpty() || Stored == QStringLiteral("\\"))
        return ConfigFolder();
    return Stored.startsWith(u'/') ? Stored : ConfigFolder() + Stored;
}

// Built once on first use. The order of the entries is the order of reads and writes and matters:
// ConsoleColors must come after ConsoleBackground and ConsoleFont, whose values its fallback
// reads. A new field kind needs a branch in both ReadSettings and WriteSettings, as the last
// branch treats any other kind as a font.
const std::vector<TSettingField> &TMainConfig::Settings()
{
    static const std::vector<TSettingField> settings = {
        {"StartMinimized", TRef<bool>{[](TMainConfig &c) -> bool & { return c.StartMinimized; }, false}},
        {"ConnectAtStartup", TRef<bool>{[](TMainConfig &c) -> bool & { return c.ConnectAtStartup; }, false}},
        {"ConsolePerConnection", TRef<bool>{[](TMainConfig &c) -> bool & { return c.ConsolePerConnection; }, false}},
        {"ConsoleBackground",
         TSettingField::TColorRef{[](TMainConfig &c) -> TColor & { return c.ConsoleBackground; }, clWhite}},
        {"ConsoleFont", TRef<TFont>{[](TMainConfig &c) -> TFont & { return c.ConsoleFont; }, TFont()}},
        {"ConsoleColors",
         TSettingField::TColorSourceRef{[](TMainConfig &c) -> TConsoleColorSource & { return c.ConsoleColors; },
                                        TConsoleColorSource::Desktop}},
        {"CCcamChannelInfo", TRef<QString>{[](TMainConfig &c) -> QString & { return c.CCcamChannelInfoFile; }, {}}},
        {"LogToFile", TRef<bool>{[](TMainConfig &c) -> bool & { return c.LogToFile; }, false}},
        {"LogToFilePath", TRef<QString>{[](TMainConfig &c) -> QString & { return c.LogToFilePath; }, {}}},
        {"LogToFileMaxSize", TRef<qint32>{[](TMainConfig &c) -> qint32 & { return c.LogToFileMaxSize; }, 5120}},
        {"LogToFileMaxHistory", TRef<qint32>{[](TMainConfig &c) -> qint32 & { return c.LogToFileMaxHistory; }, 5}},
        {"ConsoleMaxLine", TRef<qint32>{[](TMainConfig &c) -> qint32 & { return c.ConsoleMaxLine; }, 10000}},
        {"ConsoleDateOnEveryLine",
         TRef<bool>{[](TMainConfig &c) -> bool & { return c.ConsoleDateOnEveryLine; }, false}},
        {"CheckForUpdate", TRef<bool>{[](TMainConfig &c) -> bool & { return c.CheckForUpdate; }, true}},
        {"SyslogServer\\Active", TRef<bool>{[](TMainConfig &c) -> bool & { return c.SyslogServer.Active; }, false}},
        {"SyslogServer\\Port", TRef<quint16>{[](TMainConfig &c) -> quint16 & { return c.SyslogServer.Port; }, 514}},
        {"SyslogServer\\ResolveIp",
         TRef<bool>{[](TMainConfig &c) -> bool & { return c.SyslogServer.ResolveIp; }, false}},
        {"SyslogServer\\Processes",
         TRef<QString>{[](TMainConfig &c) -> QString & { return c.SyslogServer.Processes; }, {}}},
        {"SyslogServer\\BindAddress",
         TRef<QString>{[](TMainConfig &c) -> QString & { return c.SyslogServer.BindAddress; }, {}}},
        {"SyslogServer\\AllowedSenders",
         TRef<QString>{[](TMainConfig &c) -> QString & { return c.SyslogServer.AllowedSenders; }, {}}},
        {"Monitor\\StatusPollInterval",
         TRef<qint32>{[](TMainConfig &c) -> qint32 & { return c.StatusPollInterval; }, 5}},
        {"Monitor\\ExpiryWarningDays",
         TRef<qint32>{[](TMainConfig &c) -> qint32 & { return c.ExpiryWarningDays; }, 14}},
        {"Monitor\\NotFoundThreshold",
         TRef<qint32>{[](TMainConfig &c) -> qint32 & { return c.NotFoundThreshold; }, 20}},
        {"Monitor\\NotFoundMinimum", TRef<qint32>{[](TMainConfig &c) -> qint32 & { return c.NotFoundMinimum; }, 20}},
        {"Monitor\\ClientAlerts", TRef<bool>{[](TMainConfig &c) -> bool & { return c.ClientAlerts; }, false}},
        {"Monitor\\DesktopNotifications",
         TRef<bool>{[](TMainConfig &c) -> bool & { return c.DesktopNotifications; }, true}},
        {"Metrics\\Active", TRef<bool>{[](TMainConfig &c) -> bool & { return c.MetricsActive; }, false}},
        {"Metrics\\Address",
         TRef<QString>{[](TMainConfig &c) -> QString & { return c.MetricsAddress; }, QStringLiteral("127.0.0.1:9788")}},
    };
    return settings;
}

// FlushOnDestroy is what DiscardGlobalConfig turns off to leave the file untouched.
TMainConfig::TMainConfig() : FStorage(std::make_unique<TXmlStore>())
{
    FStorage->SetFileName(FileName());
    FStorage->SetRootName(QStringLiteral("Configuration"));
    FStorage->AutoFlush = true;
    FStorage->FlushOnDestroy = true;
}

TMainConfig::~TMainConfig()
{
    Connections.Clear();
    RegularExpressions.Clear();
}

QString TMainConfig::Path()
{
    return ConfigFolder();
}

// Permissions owner-only (read, write, search). Without a folder chosen at start-up, "~/.Karvel"
// is created first and then the configuration folder; a folder that already exists keeps its
// permissions. The stored path is expected to end with a separator, as "config.xml" is appended
// directly.
QString TMainConfig::FileName()
{
    const QString path = Path();
    if (!QFileInfo::exists(path)) {
        // Create each missing folder and keep it private: the file holds reversible passwords. A folder chosen
        // at start-up gets the same treatment, without touching its parents.
        const QStringList folders =
            ConfigFolderIsSet() ? QStringList{path} : QStringList{QDir::homePath() + QStringLiteral("/.Karvel"), path};
        for (const QString &folder : folders) {
            if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    return path + QStringLiteral("config.xml");
}

void TMainConfig::Load()
{
    ReadSettings(*FStorage, QString());
}

// On failure the text goes to standard error when Report asks for it, otherwise to a message box;
// either way false is returned.
bool TMainConfig::Save(TSaveReport Report)
{
    // One write of the file per save: a crash never leaves half of a save behind.
    FStorage->BeginUpdate();
    WriteSettings(*FStorage, QString());
    if (FStorage->EndUpdate())
        return true;
    // the old file is intact and the next save tries again; until one works, the changes live only in memory
    const QString text = QStringLiteral("The settings cannot be saved to \"%1\": %2. The changes made since they were "
                                        "last saved are lost when Sentrel ends.")
                             .arg(FStorage->FileName(), FStorage->FlushError());
    if (Report == TSaveReport::StdErr)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    else
        MessageBox().Error(text);
    return false;
}

// Passes on the pair the store reports for a file it could not read.
std::optional<TMainConfig::TBrokenFile> TMainConfig::BrokenFile() const
{
    const auto broken = FStorage->BrokenFile();
    if (!broken)
        return std::nullopt;
    return TBrokenFile{broken->first, broken->second};
}

void TMainConfig::ReadSettings(TXmlStore &Storage, const QString & /*BasePath*/)
{
    // The stored version is read and ignored.
    Storage.ReadString(QStringLiteral("ProductVersion"), QString());
    for (const TSettingField &setting : Settings()) {
        const QString path = QString::fromLatin1(setting.Path);
        std::visit(
            [&](const auto &field) {
                using F = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<F, TRef<bool>>) {
                    field.Get(*this) = Storage.ReadBoolean(path, field.Default);
                } else if constexpr (std::is_same_v<F, TRef<qint32>>) {
                    field.Get(*this) = Storage.ReadInteger(path, field.Default);
                } else if constexpr (std::is_same_v<F, TRef<quint16>>) {
                    // The stored integer is cast without a range check: 70000 gives 4464.
                    field.Get(*this) = static_cast<quint16>(Storage.ReadInteger(path, field.Default));
                } else if constexpr (std::is_same_v<F, TRef<QString>>) {
                    field.Get(*this) = Storage.ReadString(path, field.Default);
                } else if constexpr (std::is_same_v<F, TSettingField::TColorRef>) {
                    // An empty or unreadable colour text keeps the default.
                    const QString text = Storage.ReadString(path, QString());
                    TColor color = field.Default;
                    // A colour name is tried before a number.
                    if (!text.isEmpty() && !IdentToColor(text, color) && !TryStrToInt(text, color))
                        color = field.Default;
                    field.Get(*this) = color;
                } else if constexpr (std::is_same_v<F, TSettingField::TColorSourceRef>) {
                    const QString text = Storage.ReadString(path, QString());
                    if (text.compare(kDesktop, Qt::CaseInsensitive) == 0)
                        field.Get(*this) = TConsoleColorSource::Desktop;
                    else if (text.compare(kCustom, Qt::CaseInsensitive) == 0)
                        field.Get(*this) = TConsoleColorSource::Custom;
                    else // chosen before there was a choice
                        field.Get(*this) = ConsoleBackground != clWhite || !(ConsoleFont == TFont())
                                               ? TConsoleColorSource::Custom
                                               : field.Default;
                } else {
                    Storage.ReadFont(path, field.Get(*this));
                }
            },
            setting.Field);
    }
    // Written only once the user ticked "Don't ask again", so that files of earlier versions and of users who
    // never did read and write as before.
    ConfirmConnect = Storage.ReadBoolean(QStringLiteral("ConfirmConnect"), true);
    Storage.ReadList(
        kConnections, kConnection, [this] { Connections.Clear(); },
        [&](const QString &itemPath, int) { ReadConnection(Storage, itemPath, *Connections.Add()); });
    // Any connections beyond MaxConnections in the file are dropped.
    Connections.Truncate(TConnections::MaxConnections);
    Storage.ReadList(
        kRegularExpressions, kRegularExpression, [this] { RegularExpressions.Clear(); },
        [&](const QString &itemPath, int) { ReadRule(Storage, itemPath, *RegularExpressions.Add()); });
}

void TMainConfig::WriteSettings(TXmlStore &Storage, const QString & /*BasePath*/)
{
    // The running version is always written, replacing whatever the file held.
    Storage.WriteString(QStringLiteral("ProductVersion"), QStringLiteral(SENTREL_VERSION));
    for (const TSettingField &setting : Settings()) {
        const QString path = QString::fromLatin1(setting.Path);
        std::visit(
            [&](const auto &field) {
                using F = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<F, TRef<bool>>) {
                    Storage.WriteBoolean(path, field.Get(*this));
                } else if constexpr (std::is_same_v<F, TRef<qint32>> || std::is_same_v<F, TRef<quint16>>) {
                    Storage.WriteInteger(path, field.Get(*this));
                } else if constexpr (std::is_same_v<F, TRef<QString>>) {
                    Storage.WriteString(path, field.Get(*this));
                } else if constexpr (std::is_same_v<F, TSettingField::TColorRef>) {
                    Storage.WriteString(path, ColorToString(field.Get(*this)));
                } else if constexpr (std::is_same_v<F, TSettingField::TColorSourceRef>) {
                    Storage.WriteString(path, field.Get(*this) == TConsoleColorSource::Desktop ? kDesktop : kCustom);
                } else {
                    Storage.WriteFont(path, field.Get(*this));
                }
            },
            setting.Field);
    }
    // True is the default, so it is removed rather than written, leaving files of users who never
    // ticked the box as before.
    if (ConfirmConnect)
        Storage.DeleteValue(QStringLiteral("ConfirmConnect"));
    else
        Storage.WriteBoolean(QStringLiteral("ConfirmConnect"), false);
    // Truncates again so that connections added since loading never exceed the limit in the file.
    Connections.Truncate(TConnections::MaxConnections);
    Storage.WriteList(kConnections, kConnection, Connections.Count(), [&](const QString &itemPath, int index) {
        WriteConnection(Storage, itemPath, *Connections.Items(index));
    });
    Storage.WriteList(
        kRegularExpressions, kRegularExpression, RegularExpressions.Count(),
        [&](const QString &itemPath, int index) { WriteRule(Storage, itemPath, *RegularExpressions.Items(index)); });
}

// Repeated calls do nothing; the pointer is set before Load, so code run during loading already
// sees GlobalConfig.
void CreateGlobalConfig()
{
    if (GlobalConfig != nullptr)
        return;
    GlobalConfigOwner = std::make_unique<TMainConfig>();
    GlobalConfig = GlobalConfigOwner.get();
    GlobalConfig->Load();
}

// Turning off FlushOnDestroy first keeps the store's destructor from writing the file.
void DiscardGlobalConfig()
{
    if (GlobalConfig == nullptr)
        return;
    GlobalConfig->Storage().FlushOnDestroy = false;
    GlobalConfig = nullptr;
    GlobalConfigOwner.reset();
}

void FreeGlobalConfig(TMainConfig::TSaveReport Report)
{
    if (GlobalConfig == nullptr)
        return;
    // The instance is freed whether or not the save worked; Save has already reported a failure.
    GlobalConfig->Save(Report);
    GlobalConfig = nullptr;
    GlobalConfigOwner.reset();
}
