#include "console/ConsoleModel.h"

#include "common/Colors.h"
#include "common/Regex.h"
#include "common/Utils.h"
#include "config/MainConfig.h"
#include "config/SettingsChanges.h"
#include "console/ChannelNames.h"
#include "console/RuleHits.h"
#include "logging/LogNames.h"
#include "logging/RotatingLogFile.h"

#include <QTimer>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds of work over the lines held per turn of the event loop (deciding them again).
constexpr int SliceMs = 8;
// Lines decided again between two looks at the clock.
constexpr qsizetype RedisplayStep = 16;

} // namespace

TConsoleModel::TConsoleModel(QObject *Parent) : QObject(Parent)
{
    FLogFile = new TRotatingLogFile(this);
    // lines reach the file once per turn of the event loop, not one system call (and look) per line
    FLogFile->SetWriteBehind(true);
    // the next slice of work once the events waiting (input, painting) are handled
    FWorkTimer = new QTimer(this);
    FWorkTimer->setSingleShot(true);
    FWorkTimer->setInterval(0);
    connect(FWorkTimer, &QTimer::timeout, this, &TConsoleModel::DoWork);
    ApplyConsoleSettings();
    ApplyLogSettings();
    connect(&SettingsChanges(), &TSettingsChanges::ConsoleChanged, this, &TConsoleModel::ApplyConsoleSettings);
    connect(&SettingsChanges(), &TSettingsChanges::LogFilesChanged, this, &TConsoleModel::ApplyLogSettings);
    // a connection added, renamed or deleted may give this console's file another name
    connect(&SettingsChanges(), &TSettingsChanges::ConnectionsChanged, this, &TConsoleModel::ApplyLogName);
    // changed rules get a fresh chance
    connect(&SettingsChanges(), &TSettingsChanges::RulesChanged, this, [this] { FRuleFailures.clear(); });
}

TConsoleModel::~TConsoleModel() = default;

void TConsoleModel::ApplyConsoleSettings()
{
    FStore.SetLimit(GlobalConfig->ConsoleMaxLine);
    const bool desktop = GlobalConfig->ConsoleColors == TConsoleColorSource::Desktop;
    TFont font = GlobalConfig->ConsoleFont;
    if (desktop) {
        // a console reads best in a fixed-width font: the desktop's, unless the user chose a font
        if (font == TFont()) {
            font.Name.clear();
            font.Size = 0;
        }
        font.Color = clDefault;
    }
    const bool changed =
        !(FBaseFont == font) || FBackground != GlobalConfig->ConsoleBackground || FDesktopColors != desktop;
    FBaseFont = font;
    FBackground = GlobalConfig->ConsoleBackground;
    FDesktopColors = desktop;
    if (changed)
        Q_EMIT LookChanged();
    ScheduleFlush();
}

void TConsoleModel::ApplyLogSettings()
{
    FLogging = GlobalConfig->LogToFile;
    FLogFile->SetMaxSize(qint64(GlobalConfig->LogToFileMaxSize) * 1024);
    FLogFile->SetMaxHistory(GlobalConfig->LogToFileMaxHistory);
    ApplyLogName();
}

void TConsoleModel::SetLogName(const QString &Name)
{
    FLogName = Name;
    ApplyLogName();
}

void TConsoleModel::SetShared(bool Value)
{
    FShared = Value;
    ApplyLogName();
}

void TConsoleModel::ApplyLogName()
{
    if (!FShared && FLogName.isEmpty())
        return;
    // An empty folder is stored as a single backslash.
    const QString folder = GlobalConfig->LogToFilePath == u"\\"_s ? QString() : GlobalConfig->LogToFilePath;
    QStringList names = GlobalConfig->Connections.Names();
    QString name;
    if (FShared) {
        name = SharedLogName(names);
    } else {
        // named among all connections, so that no other connection's rotation takes this console's files; a
        // connection no longer in the settings is named as if it were the last
        qsizetype index = names.indexOf(FLogName);
        if (index < 0) {
            names << FLogName;
            index = names.size() - 1;
        }
        name = ConnectionLogNames(names).at(index);
    }
    FLogFile->SetLogFileName(folder + name + u".log"_s);
}

QString TConsoleModel::LogFileName() const
{
    return FLogFile->LogFileName();
}

std::uint16_t TConsoleModel::FormatIndex(const TFont &Font)
{
    if (FLastFormat < FFormats.size() && FFormats[FLastFormat] == Font)
        return FLastFormat;
    for (std::size_t i = 0; i < FFormats.size(); ++i) {
        if (FFormats[i] == Font) {
            FLastFormat = std::uint16_t(i);
            return FLastFormat;
        }
    }
    if (FFormats.size() >= 0xFFFF)
        return 0; // fonts past the table's end take the first one
    FFormats.push_back(Font);
    FLastFormat = std::uint16_t(FFormats.size() - 1);
    Q_EMIT FormatAdded(FLastFormat);
    return FLastFormat;
}

TFont TConsoleModel::PlainFormat()
{
    TFont font;
    font.Name.clear();
    font.Size = 0;
    font.Color = clDefault;
    return font;
}

QString TConsoleModel::LineText(std::uint64_t Seq) const
{
    const QByteArrayView text = FStore.Text(Seq);
    if (FStore.Flags(Seq) & (ConsoleLine::Raw | ConsoleLine::Muted))
        return QString::fromUtf8(text);
    const QString &origin = FStore.OriginName(FStore.Origin(Seq));
    const bool filtered = FStore.Flags(Seq) & ConsoleLine::Filtered;
    QString line;
    line.reserve(origin.size() + text.size() + 12);
    line += origin;
    line += filtered ? u"(filtered): "_s : u": "_s;
    line += QString::fromUtf8(text);
    return line;
}

void TConsoleModel::SetKeepLines(bool Value)
{
    FKeepLines = Value;
    if (!FKeepLines)
        Clear();
}

bool TConsoleModel::AddLine(const QString &Origin, const QString &Text, TTextEncoding Encoding)
{
    // one received message is one line, in the view and in the log file, whatever it holds
    const QString origin = VisibleControls(Origin);
    QString text = VisibleControls(Text);
    if (GlobalChannelNames) {
        try {
            GlobalChannelNames->ChannelInfo(text);
        } catch (const EConvertError &) {
            // a channel number that does not convert leaves the line as it came; it is still logged and shown
        }
    }
    // the shared console's file holds the lines of every server: each says whose it is
    const bool logged = WriteLogLine(FShared ? origin + u": "_s + text : text, Encoding);
    if (!FKeepLines)
        return logged;
    // Every line is kept; the lock and the filter decide only whether it is displayed.
    TLineStore::TFlags flags = 0;
    bool displayed = true;
    bool filtered = false;
    const TUtf8Text utf8(text);
    if (FLocked && (text.contains(u"[LOG"_s) || text.contains(u"[SYSLOG"_s))) {
        flags = ConsoleLine::Held;
        displayed = false;
    } else if (!FFilter.isEmpty()) {
        // the box shows an error; every line is displayed until the pattern is fixed
        if (const TRegex *compiled = CompiledFilter(FFilter)) {
            try {
                filtered = !text.isEmpty() && compiled->Matches(utf8, PatternBudgetMs(utf8.Bytes().size()));
            } catch (const ERegex &e) {
                filtered = false; // the filter box shows the error; the line is not displayed
                if (e.ErrorOffset() < 0 && GlobalRegexCache().MatchError(FFilter) != e.Message()) {
                    GlobalRegexCache().NoteMatchError(FFilter, e.Message());
                    Q_EMIT FilterStateChanged();
                }
            }
            displayed = filtered;
        }
    }

    if (displayed) {
        const QString line = origin + (filtered ? u"(filtered): "_s : u": "_s) + text;
        TFont font = PlainFormat();
        bool hide = false;
        MatchHighlightRule(origin, line, font, hide);
        if (hide)
            return logged;
        flags |= ConsoleLine::FormatKnown | (filtered ? ConsoleLine::Filtered : 0);
        AppendLine(origin, utf8.Bytes(), font, flags, true);
    } else {
        AppendLine(origin, utf8.Bytes(), PlainFormat(), flags, false);
    }
    return logged;
}

void TConsoleModel::AddMarker(const QString &Line, qint32 Colour)
{
    if (FLogging)
        FLogFile->WriteToLogFile(Line, 0, 0, false, u"All"_s, QString());
    TFont font = PlainFormat();
    font.SetStyle(fsBold, true);
    font.Color = Colour;
    // a marker is displayed as it is, whatever the lock and the filter say
    AppendLine(QString(), Line.toUtf8(), font, ConsoleLine::Raw, true);
}

void TConsoleModel::AddNotice(const QString &Text)
{
    AppendLine(QString(), (u"Monitor: "_s + Text).toUtf8(), PlainFormat(), ConsoleLine::Raw, true);
    Q_EMIT NoticeAdded(Text);
}

void TConsoleModel::AddEcho(const QString &Command)
{
    AppendLine(QString(), (u"> "_s + VisibleControls(Command)).toUtf8(), FBaseFont,
               ConsoleLine::Raw | ConsoleLine::Muted, true);
}

void TConsoleModel::AppendLine(const QString &Origin, QByteArrayView Utf8Text, const TFont &Font,
                               TLineStore::TFlags Flags, bool Displayed)
{
    if (!FKeepLines)
        return;
    const std::uint16_t format = Displayed ? FormatIndex(Font) : 0;
    const std::uint64_t seq =
        FStore.Append(Utf8Text, FStore.OriginIndex(Origin), format,
                      Displayed ? TLineStore::TFlags(Flags | ConsoleLine::FormatKnown) : Flags, Displayed);
    ++FAppendedSinceWork;
    Q_EMIT LineAppended(seq, Displayed);
    ScheduleFlush();
}

bool TConsoleModel::WriteLogLine(const QString &Text, TTextEncoding Encoding)
{
    if (!FLogging)
        return false;
    if (FLogFailing && FLogFailedAt.isValid() && FLogFailedAt.elapsed() < LogRetryInterval)
        return false; // not yet time to try the failing file again
    try {
        FLogFile->WriteToLogFile(Text, 0, 0, false, u"All"_s, QString(), Encoding);
    } catch (const ELogFileWrite &e) {
        FLogFailedAt.start();
        if (!FLogFailing) {
            FLogFailing = true;
            AddNotice(u"cannot write %1: %2"_s.arg(e.FileName(), e.Reason()));
        }
        return false;
    }
    ++FLinesLogged;
    if (FLogFailing) {
        FLogFailing = false;
        AddNotice(u"writing %1 again"_s.arg(FLogFile->ExpandLogFileName(QString())));
    }
    return true;
}

bool TConsoleModel::MatchHighlightRule(const QString &Origin, const QString &Text, TFont &Font, bool &Hide,
                                       bool AtIntake)
{
    Hide = false;
    if (Text.isEmpty())
        return false;
    const TUtf8Text subject(Text);
    const bool timed = subject.Bytes().size() >= RuleTimedLength;
    const THighlightRules &rules = GlobalConfig->RegularExpressions;
    for (int i = 0; i < rules.Count(); ++i) {
        const THighlightRule *rule = rules.Items(i);
        if (!rule->AppliesTo(Origin))
            continue; // limited to other servers
        if (!FRuleFailures.isEmpty() && FRuleFailures.value(rule->RegularExpression) >= RuleFailureLimit)
            continue; // gave up too often: passed over until the rules change
        bool matched = false;
        QString failure;
        try {
            // the compiled rules of the last line, as long as their patterns stay the same
            if (std::size_t(i) >= FRuleRegex.size())
                FRuleRegex.resize(std::size_t(i) + 1);
            auto &[pattern, regex] = FRuleRegex[std::size_t(i)];
            if (!regex || pattern != rule->RegularExpression) {
                regex.reset();
                pattern = rule->RegularExpression;
                regex = GlobalRegexCache().Get(pattern);
            }
            if (timed) {
                QElapsedTimer clock;
                clock.start();
                matched = regex->Matches(subject, RuleTimeBudgetMs);
                const qint64 ms = clock.elapsed();
                if (ms > RuleTimeBudgetMs)
                    failure = u"took %1 ms on a line of %2 characters"_s.arg(ms).arg(Text.size());
            } else {
                matched = regex->Matches(subject);
            }
        } catch (const ERegex &e) {
            // a rule that does not compile is passed over; the rule editor shows why
            if (e.ErrorOffset() >= 0)
                continue;
            failure = e.Message();
        }
        if (!failure.isEmpty()) {
            // a rule that gives up on a line is passed over for it; the first time the console says so, and when
            // it keeps giving up it is passed over from then on
            const bool first = GlobalRegexCache().MatchError(rule->RegularExpression).isEmpty();
            GlobalRegexCache().NoteMatchError(rule->RegularExpression, failure);
            if (first && AtIntake)
                AddMarker(u"*** Highlight rule \"%1\" is passed over: %2"_s.arg(rule->Name, failure), clRed);
            if (++FRuleFailures[rule->RegularExpression] == RuleFailureLimit)
                AddMarker(u"*** Highlight rule \"%1\" is passed over from now on: it gave up on %2 lines (%3)"_s
                              .arg(rule->Name)
                              .arg(RuleFailureLimit)
                              .arg(failure),
                          clRed);
            if (!matched)
                continue;
        }
        if (matched) {
            Font = rule->LineFont();
            Hide = rule->Hide;
            if (AtIntake) {
                rule->PlaySound();
                RuleHits().Record(*rule, Origin, Text);
            }
            return true;
        }
    }
    return false;
}

void TConsoleModel::SetLocked(bool Value)
{
    if (Value == FLocked)
        return;
    FLocked = Value;
    if (FLocked) {
        AddLine(u"Monitor"_s, u"Console locked"_s);
        return;
    }
    // what arrived while locked is displayed in its place, in slices like a filter change: a slow rule or filter
    // on many held lines does not hold up the window
    std::vector<std::uint64_t> released;
    for (std::uint64_t seq = FStore.FirstSeq(); seq < FStore.EndSeq(); ++seq) {
        const TLineStore::TFlags flags = FStore.Flags(seq);
        if (flags & ConsoleLine::Held) {
            FStore.SetFormat(seq, FStore.Format(seq), TLineStore::TFlags(flags & ~ConsoleLine::Held));
            released.push_back(seq);
        }
    }
    if (!released.empty()) {
        FReleased = std::move(released);
        if (FStore.Redisplaying()) {
            StartRedisplay(); // a redisplay under way may have passed over them already: all again
        } else {
            // only the lines from the first one released on can change
            Flush();
            FStore.BeginRedisplayFrom(FReleased.front());
            FAppendedSinceWork = 0;
            Q_EMIT RowsReset();
        }
    }
    AddLine(u"Monitor"_s, u"Console unlocked"_s);
    if (!FReleased.empty())
        DoWork(); // the first slice at once, the rest in the next turns
}

void TConsoleModel::ReportReleasedLines()
{
    if (FReleased.empty() || FStore.Redisplaying())
        return;
    std::vector<std::uint64_t> released;
    released.swap(FReleased);
    qsizetype shown = 0;
    std::uint64_t first = FStore.EndSeq();
    for (qsizetype row = FStore.RowOf(released.front()); row < FStore.RowCount(); ++row) {
        const std::uint64_t seq = FStore.RowSeq(row);
        if (std::binary_search(released.begin(), released.end(), seq)) {
            first = std::min(first, seq);
            ++shown;
        }
    }
    if (shown > 0)
        Q_EMIT HeldLinesShown(shown, first);
}

void TConsoleModel::SetFilter(const QString &Pattern)
{
    FFilter = Pattern;
    Q_EMIT FilterStateChanged();
    // the kept lines are displayed again by the new filter
    StartRedisplay();
}

void TConsoleModel::FilterState(QString &Error, QString &Message) const
{
    Error.clear();
    Message.clear();
    if (FFilter.isEmpty())
        return;
    try {
        GlobalRegexCache().Get(FFilter);
        Error = GlobalRegexCache().MatchError(FFilter); // gave up on a line (too long for it)
        Message = Error;
    } catch (const ERegex &e) {
        Error = u"%1 (at %2)"_s.arg(e.Message()).arg(e.ErrorOffset());
        Message = u"Invalid pattern: "_s + e.Message();
    }
}

const TRegex *TConsoleModel::CompiledFilter(const QString &Filter)
{
    if (Filter != FFilterPattern) {
        FFilterPattern = Filter;
        FFilterRegex.reset();
        try {
            FFilterRegex = GlobalRegexCache().Get(Filter);
        } catch (const ERegex &) {
        }
    }
    return FFilterRegex.get();
}

bool TConsoleModel::LineDisplayed(std::uint64_t Seq)
{
    TLineStore::TFlags flags = FStore.Flags(Seq);
    if (flags & ConsoleLine::Raw)
        return true;
    if (flags & ConsoleLine::Held)
        return false;
    bool filtered = false;
    if (!FFilter.isEmpty()) {
        // an invalid filter displays every line until it is fixed
        if (const TRegex *regex = CompiledFilter(FFilter)) {
            const QByteArrayView text = FStore.Text(Seq);
            bool matches = false;
            try {
                matches = !text.isEmpty() && regex->MatchesUtf8(QByteArray::fromRawData(text.data(), text.size()),
                                                                PatternBudgetMs(text.size()));
            } catch (const ERegex &) {
                matches = false;
            }
            if (!matches)
                return false;
            filtered = true;
        }
    }
    if (!(flags & ConsoleLine::FormatKnown) || bool(flags & ConsoleLine::Filtered) != filtered) {
        flags = TLineStore::TFlags((flags & ~(ConsoleLine::Filtered | ConsoleLine::Hidden)) | ConsoleLine::FormatKnown |
                                   (filtered ? ConsoleLine::Filtered : 0));
        FStore.SetFormat(Seq, FStore.Format(Seq), flags);
        TFont font = PlainFormat();
        bool hide = false;
        MatchHighlightRule(FStore.OriginName(FStore.Origin(Seq)), LineText(Seq), font, hide, false);
        if (hide)
            flags |= ConsoleLine::Hidden;
        FStore.SetFormat(Seq, FormatIndex(font), flags);
    }
    return !(flags & ConsoleLine::Hidden);
}

void TConsoleModel::ScheduleFlush()
{
    if (FFlushQueued)
        return;
    FFlushQueued = true;
    // once control is back in the event loop, after every line of this turn is in
    QMetaObject::invokeMethod(this, &TConsoleModel::Flush, Qt::QueuedConnection);
}

void TConsoleModel::Flush()
{
    FFlushQueued = false;
    const qsizetype limit = FStore.Limit();
    if (limit > 0 && FStore.Count() > limit) {
        Q_EMIT LinesDropping(FStore.EndSeq() - std::uint64_t(limit));
        FStore.Trim();
    }
    Q_EMIT Flushed();
}

void TConsoleModel::Clear()
{
    FReleased.clear();
    FStore.Clear();
    Q_EMIT Cleared();
}

void TConsoleModel::StartRedisplay()
{
    Flush(); // the line limit first
    FPivot = FStore.EndSeq();
    Q_EMIT AboutToRedisplay();
    // from the line at the top of the screen on when scrolled away, so the screen is right at once; the newest
    // lines first when following
    FStore.BeginRedisplay(std::min(FPivot, FStore.EndSeq()));
    DoWork(); // the lines on the screen at once, the rest in the next turns
    Q_EMIT RowsReset();
}

void TConsoleModel::FinishRedisplay()
{
    if (!FStore.Redisplaying())
        return;
    FStore.RedisplaySome(FStore.Count(), [this](std::uint64_t Seq) { return LineDisplayed(Seq); });
    Flush();
    Q_EMIT RedisplayStepDone();
    ReportReleasedLines();
}

void TConsoleModel::ScheduleWork()
{
    if (!FWorkTimer->isActive())
        FWorkTimer->start();
}

void TConsoleModel::DoWork()
{
    QElapsedTimer clock;
    clock.start();
    qsizetype budget = FSliceLines > 0 ? FSliceLines : std::numeric_limits<qsizetype>::max();
    const auto more = [&] { return budget > 0 && (FSliceLines > 0 || clock.elapsed() < SliceMs); };
    // while the lines from the screen on are decided, lines taken in meanwhile wait for their turn: each slice
    // decides at least twice as many lines as came in since the last one, so it catches up under any stream
    const qsizetype owed = 2 * FAppendedSinceWork;
    FAppendedSinceWork = 0;
    if (!FStore.Redisplaying())
        return;
    qsizetype done = 0;
    const auto behind = [this] { return FStore.DecidedEnd() < FStore.EndSeq(); };
    const auto displayed = [this](std::uint64_t Seq) { return LineDisplayed(Seq); };
    while (FStore.Redisplaying() && (more() || (done < owed && behind()))) {
        const qsizetype n = std::min(budget > 0 ? budget : owed - done, RedisplayStep);
        FStore.RedisplaySome(n, displayed);
        budget -= n;
        done += n;
    }
    Flush();
    if (FStore.Redisplaying())
        ScheduleWork();
    Q_EMIT RedisplayStepDone();
    ReportReleasedLines();
}
