#pragma once

#include "common/Ansi.h"
#include "common/Font.h"
#include "console/ConsoleLine.h"
#include "console/LineStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QTimer;
class TRegex;
class TRotatingLogFile;

// The lines of one console and all that is done with a line as it comes in: its control characters are made
// visible, its channel numbers rewritten (GlobalChannelNames), it is written to the log file, and the lock, the
// filter and the highlight rules of GlobalConfig decide how it is displayed, as "<origin>: <text>" or
// "<origin>(filtered): <text>".
//
// Every line taken in is kept in the store, up to the line limit, whatever the lock and the filter say: they decide
// only which lines are displayed (the store's rows), and a change of the filter or the end of the lock decides
// the kept lines again by the new rule, in slices across turns of the event loop. An invalid filter pattern
// displays every line until it is fixed. The line limit is applied once per turn of the event loop (or at Flush).
//
// The look (font, background, line limit) and the log files follow GlobalConfig when TSettingsChanges says that
// their section changed. Views display the store and follow the signals. Main thread only; owned by its parent.
class TConsoleModel final : public QObject
{
    Q_OBJECT

public:
    explicit TConsoleModel(QObject *Parent = nullptr);
    ~TConsoleModel() override;

    // A highlight rule's pattern that gave up on this many lines (the match limit of common/Regex.h, or more than
    // RuleTimeBudgetMs on a line of at least RuleTimedLength bytes) is passed over from then on, costing nothing,
    // until the rules change: no pattern a user types can keep the window busy line after line.
    static constexpr int RuleFailureLimit = 3;
    static constexpr int RuleTimeBudgetMs = 10;
    // Shorter lines are not timed: a match on them is bounded by the match limit alone.
    static constexpr qsizetype RuleTimedLength = 512;
    // The time a user's pattern (rule, filter, search) may take on a line of Utf8Length bytes: on a long line a
    // match gives up after RuleTimeBudgetMs, on a shorter one the match limit bounds it (0: no budget).
    static int PatternBudgetMs(qsizetype Utf8Length) { return Utf8Length >= RuleTimedLength ? RuleTimeBudgetMs : 0; }

    // Takes one line into the console; Origin is shown before it. Control characters in either are made visible,
    // so one call gives one line in the view and in the log file. A channel number that does not convert leaves
    // the line unchanged; a log file that cannot be written is reported once ("cannot write <file>: <reason>"),
    // tried again after LogRetryInterval, and reported once more when writing works again; the line is kept
    // either way and nothing is raised. Encoding is how Text was received; the log file stores the line so
    // (TextToStoredBytes, common/Ansi.h). True when the log file took the line.
    bool AddLine(const QString &Origin, const QString &Text, TTextEncoding Encoding = TTextEncoding::Windows1252);
    // Writes one marker line of the program's own (not a server's) to the log file and the store: not subject to
    // lock, filter or highlight rules, shown bold in Colour.
    void AddMarker(const QString &Line, qint32 Colour);
    // Keeps a line of the console itself ("Monitor: <text>"), past the lock, the filter and the rules, not logged.
    void AddNotice(const QString &Text);
    // Keeps the echo of a command the user sent from this console, "> <command>", flagged Muted (and Raw: no
    // origin), past the lock, the filter and the rules, not logged.
    void AddEcho(const QString &Command);
    // Keeps a line as it is given (its text as UTF-8; Origin empty for a line shown as it is); Displayed adds it to
    // the rows in Font. The building block of the calls above.
    void AppendLine(const QString &Origin, QByteArrayView Utf8Text, const TFont &Font, TLineStore::TFlags Flags,
                    bool Displayed);
    // Writes Text to the log file when logging is on, with the retry described at AddLine; true when the file took
    // it.
    bool WriteLogLine(const QString &Text, TTextEncoding Encoding = TTextEncoding::Windows1252);
    // Lines the log file took since the model was made (a write that failed or was not tried counts nothing).
    quint64 LinesLogged() const { return FLinesLogged; }

    // The lock holds back log and syslog lines ("[LOG", "[SYSLOG") until it ends; then they are displayed in their
    // place (decided in slices across turns of the event loop, like a filter change), "Console unlocked" follows,
    // and once all are decided HeldLinesShown tells how many of them are displayed.
    bool Locked() const { return FLocked; }
    void SetLocked(bool Value);
    // The filter (a PCRE2 pattern; empty: none). A new filter decides the kept lines again.
    const QString &Filter() const { return FFilter; }
    void SetFilter(const QString &Pattern);
    // What is wrong with the filter: Error the details ("<message> (at <offset>)" for a pattern that does not
    // compile, the reason a match gave up), Message what to say ("Invalid pattern: <message>", or the reason); both
    // empty when nothing is.
    void FilterState(QString &Error, QString &Message) const;

    // The log file of the connection Name: <folder of the settings><log name>.log, where the log name is the
    // connection's among all connections of the settings (ConnectionLogNames: the connection's name unless another
    // name would share its files). Follows the log file and connection sections of the settings.
    void SetLogName(const QString &Name);
    // The console that shows every connection: its file is <folder of the settings><SharedLogName>.log, and each
    // line goes there as "<origin>: <text>".
    void SetShared(bool Value);
    bool Shared() const { return FShared; }
    QString LogFileName() const;
    // Milliseconds after a failed log-file write before the file is tried again; the lines in between are kept but
    // not logged.
    int LogRetryInterval = 5000;

    // False: the console keeps no line (a console nobody sees): a line is only written to the log file, and the
    // lock, the filter and the highlight rules (with their sounds and counts) are passed over. True by default.
    bool KeepsLines() const { return FKeepLines; }
    void SetKeepLines(bool Value);

    // The lines.
    TLineStore &Store() { return FStore; }
    const TLineStore &Store() const { return FStore; }
    // The displayed text of a line the store holds.
    QString LineText(std::uint64_t Seq) const;
    // The table of line formats: the index of a font (with its colour), added when new. A format whose font has
    // an empty Name and Size 0 is drawn in the console's family and size (so a change of the console font applies
    // to the lines held at once), and one whose Color is clDefault in the console's text colour.
    std::uint16_t FormatIndex(const TFont &Font);
    // The format of an ordinary line (no rule, a notice): the console's family, size and text colour, whatever they
    // are when the line is drawn.
    static TFont PlainFormat();
    const TFont &FormatFont(std::uint16_t Index) const { return FFormats.at(Index); }
    qsizetype FormatCount() const { return qsizetype(FFormats.size()); }
    // The console's font and background colour. With the desktop's colours (DesktopColors) the views take the
    // background and text colour of their palette, and the font's colour is clDefault (the text colour); a font
    // left as a fresh settings file has it (TFont()) then has an empty Name and Size 0: the views draw it in the
    // desktop's fixed-width font. With the user's colours, the font as chosen and Background.
    const TFont &BaseFont() const { return FBaseFont; }
    qint32 Background() const { return FBackground; }
    bool DesktopColors() const { return FDesktopColors; }
    // Applies the line limit now (otherwise at the next turn of the event loop).
    void Flush();
    // Drops every line.
    void Clear();

    // A redisplay of the kept lines under way (in slices across turns of the event loop).
    bool Redisplaying() const { return FStore.Redisplaying(); }
    // Finishes a redisplay under way at once.
    void FinishRedisplay();
    // The line a redisplay decides first (the others follow newest first); views set it on AboutToRedisplay. Past
    // the newest line: the newest lines first.
    void SetRedisplayPivot(std::uint64_t Seq) { FPivot = Seq; }
    // At most Lines lines decided per slice (0: as many as fit in a few milliseconds). For tests and benchmarks.
    void SetSliceLines(qsizetype Lines) { FSliceLines = std::max<qsizetype>(0, Lines); }

Q_SIGNALS:
    // A line was appended to the store (Displayed: to its rows too).
    void LineAppended(std::uint64_t Seq, bool Displayed);
    // A new format is in the table.
    void FormatAdded(std::uint16_t Index);
    // The lines before First are about to go (the line limit).
    void LinesDropping(std::uint64_t First);
    // The store is up to date for this turn of the event loop (the line limit applied).
    void Flushed();
    // A redisplay is about to begin: the time to set its pivot.
    void AboutToRedisplay();
    // The rows were decided anew (all of them, or the first slice of a redisplay): what referred to rows is gone.
    void RowsReset();
    // A slice of a redisplay was done (Redisplaying() says whether more follow).
    void RedisplayStepDone();
    // Every line was dropped.
    void Cleared();
    // The filter's error or message changed (FilterState).
    void FilterStateChanged();
    // The end of the lock displayed Count of the lines held back, the first of them FirstSeq.
    void HeldLinesShown(qsizetype Count, std::uint64_t FirstSeq);
    // The font, the background colour or where the colours come from changed.
    void LookChanged();
    // A line of the console itself was added (AddNotice; also when no line is kept), Text without "Monitor: ".
    void NoticeAdded(const QString &Text);

private:
    // The first highlight rule that applies to Origin and matches Text gives Font (its LineFont) and Hide. At
    // intake it plays the rule's sound, counts the match (RuleHits) and says when a rule gives up on a line; when
    // kept lines are decided again it does none of these.
    bool MatchHighlightRule(const QString &Origin, const QString &Text, TFont &Font, bool &Hide, bool AtIntake = true);
    // Decides whether the kept line Seq is displayed under the current lock and filter, and gives it the format
    // of the first matching rule (without its sound) when its form changed.
    bool LineDisplayed(std::uint64_t Seq);
    // The filter (not empty) compiled, again only when its text changed; null while it does not compile.
    const TRegex *CompiledFilter(const QString &Filter);
    void ScheduleFlush();
    void StartRedisplay();
    // Once the lines released by an unlock are all decided: HeldLinesShown for those displayed.
    void ReportReleasedLines();
    void ScheduleWork();
    void DoWork();
    void ApplyConsoleSettings();
    void ApplyLogSettings();
    void ApplyLogName();

    TLineStore FStore;
    std::vector<TFont> FFormats;
    std::uint16_t FLastFormat = 0;
    TFont FBaseFont;
    qint32 FBackground = 0;
    bool FDesktopColors = false;
    bool FFlushQueued = false;
    bool FKeepLines = true;

    TRotatingLogFile *FLogFile = nullptr;
    QString FLogName;
    bool FShared = false;
    bool FLogging = false;
    // Set while the log file cannot be written; FLogFailedAt runs from the last failed attempt.
    bool FLogFailing = false;
    quint64 FLinesLogged = 0;
    QElapsedTimer FLogFailedAt;

    bool FLocked = false;
    QString FFilter;
    // The compiled filter (null when it does not compile) and the text it was compiled from.
    QString FFilterPattern;
    std::shared_ptr<const TRegex> FFilterRegex;
    // Compiled highlight rules by position, with the pattern each was compiled from.
    std::vector<std::pair<QString, std::shared_ptr<const TRegex>>> FRuleRegex;
    // Lines each rule's pattern gave up on (a match limit, or more than RuleTimeBudgetMs on a long line); a
    // pattern at RuleFailureLimit is passed over until the rules change.
    QHash<QString, int> FRuleFailures;

    QTimer *FWorkTimer = nullptr;
    qsizetype FSliceLines = 0;
    // The lines an unlock released, until the redisplay that shows them is done.
    std::vector<std::uint64_t> FReleased;
    qsizetype FAppendedSinceWork = 0; // lines taken in since the last slice
    std::uint64_t FPivot = 0;
};
