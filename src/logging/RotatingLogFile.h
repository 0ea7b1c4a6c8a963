#pragma once

#include "common/Ansi.h"
#include "common/Exception.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Raised before and after a line is written: the text, the empty lines before and after it and the full file name.
using TBeforeWriteToLogEvent =
    std::function<void(const QString &NewText, int SpaceBefore, int SpaceAfter, const QString &FileName)>;
using TAfterWriteToLogEvent = TBeforeWriteToLogEvent;

// Raised by TRotatingLogFile::WriteToLogFile when a line cannot be written (a full disk or quota, a device error): the
// full file name and the system's reason. The message reads "Cannot write to "<file>". <reason>".
class ELogFileWrite final : public Exception
{
public:
    ELogFileWrite(const QString &FileName, const QString &Reason)
        : Exception(QStringLiteral("Cannot write to \"%1\". %2").arg(FileName, Reason)), FFileName(FileName),
          FReason(Reason)
    {}
    QString FileName() const { return FFileName; }
    QString Reason() const { return FReason; }

private:
    QString FFileName;
    QString FReason;
};

// One file open in a TRotatingLogFile: its full name, the open file and which file it is (device and inode, to
// tell whether the name still leads to it). With write-behind also the bytes waiting for the end of the event loop's
// turn, the file's size counted with them, and whether a line has reached the file since it was opened.
struct TLogFileObj
{
    QString LogFileName;
    std::unique_ptr<QFile> File;
    quint64 Device = 0;
    quint64 Inode = 0;
    QByteArray Pending;
    qint64 Size = 0;
    bool Written = false;
};

// Formats a date and time with a date-time pattern of the stored settings ("c" = short date and long time of the
// locale; d dd ddd dddd, m mm mmm mmmm (minutes right after h/hh), yy yyyy, h hh, n nn, s ss, z zzz, t tt, am/pm,
// ampm, "/" and ":" and quoted text).
QString FormatDateTime(const QString &Format, const QDateTime &When);

// Appends lines to log files (each line in the encoding its text was received in, see TextToStoredBytes in
// common/Ansi.h: Windows-1252 unless the line came as UTF-8; each line ended by CR LF) and keeps each file at most
// MaxSize bytes by rotating it into numbered history files ("Server.log" -> "Server1.log" -> "Server2.log" ...). A
// relative name is taken relative to the configuration folder (ConfigFolder(), "$HOME/.Karvel/Sentrel/" by default); a
// name starting with "/" is used as it is. Main thread only; owned by its QObject parent.
class TRotatingLogFile final : public QObject
{
    Q_OBJECT

public:
    explicit TRotatingLogFile(QObject *AOwner = nullptr);
    ~TRotatingLogFile() override;

    // Run after the properties were set from a stored description: with ClearonCreate, empties the default file.
    void Loaded();

    // Opens the file (empty name: the default file) or finds it among the open files; its position in the list of
    // open files, or -1 when it cannot be opened (no error is raised).
    int CreateLogFile(const QString &FileName = QString());
    // Closes the file when it is open in this writer.
    void CloseLogFile(const QString &FileName = QString());
    // Writes Prefix, date-time stamp, Separator, NewText and Suffix (each part only when switched on) as one line
    // stored as Encoding says (TextToStoredBytes: no character becomes "?"), framed by SpaceBefore and SpaceAfter
    // empty lines, to FileName (empty: LogFileName); then closes the file
    // unless KeepOpen, and rotates it when it grew past MaxSize. Does nothing when LoggingActive is false, when
    // LogTag is not "All" (any case) and not in LogTags (any case), or when the file cannot be opened. A write
    // error raises ELogFileWrite after closing the file, so that the next write opens it afresh.
    void WriteToLogFile(const QString &NewText, int SpaceBefore = 0, int SpaceAfter = 0, bool KeepOpen = false,
                        const QString &LogTag = QStringLiteral("All"), const QString &FileName = QString(),
                        TTextEncoding Encoding = TTextEncoding::Windows1252);
    // Rotates the file when rotation is on, MaxSize > 0, MaxHistory > 0 and the file is larger than MaxSize.
    // Failures to delete or move files are ignored. A file held open by this writer is closed first. The work
    // grows with the history files that exist, not with MaxHistory; a MaxHistory above kMaxHistoryFiles counts
    // as kMaxHistoryFiles.
    void ArchiveLogFiles(const QString &FileName = QString());
    static constexpr int kMaxHistoryFiles = 1000000;
    // Not open here: empties the file (creates it empty when missing). Open here: closes it, content untouched.
    void ClearLogFile(const QString &FileName = QString());
    // Closes every open file.
    void ClearLogFileList();

    // Write-behind (off by default; the console switches it on): the file stays open between lines, lines are
    // collected in memory and written once at the end of the event loop's turn (or as soon as kMaxPending bytes
    // wait), and the size that decides rotation is counted in memory instead of asked of the file system per
    // line; the file bytes are the same as line by line. The first line after a file was opened is written at
    // once, so that a file that cannot be written raises ELogFileWrite in the call that logs that line; a write
    // that fails later, at the end of a turn, closes the file and raises ELogFileWrite in the next call for that
    // file (that call's line is not written). At the end of each turn with lines to write, a file that was moved
    // away or deleted by someone else (log rotation by another program) is closed and opened afresh under its name
    // before the lines are written. With OverwriteExistingFile the writer works line by line as without
    // write-behind.
    bool WriteBehind() const { return FWriteBehind; }
    void SetWriteBehind(bool Value);
    // Writes the lines waiting in every open file now. Errors are kept for the next WriteToLogFile of the file.
    void Flush();
    static constexpr qsizetype kMaxPending = 256 * 1024;
    // True when FileName, taken as it stands, is a full name in the list of open files.
    bool LogFileAlreadyOpen(const QString &FileName) const;
    // Closes and removes the entry at Index (nothing when Index is out of range).
    void CloseOpenLogFile(int Index);
    // Position of FileName, taken as it stands, in the list of open files, or -1.
    int GetFileObjIndex(const QString &FileName) const;
    static bool FileIsOpen(const TLogFileObj &Obj);
    int OpenFileCount() const { return int(FFiles.size()); }

    // The full name a file name stands for: empty gives LogFileName; a relative name is put below the
    // configuration folder.
    QString ExpandLogFileName(const QString &FileName) const;
    // The configuration folder (ConfigFolder()), with the trailing "/".
    static QString ConfigFolder();

    const QString &LogFileName() const { return FLogFileName; }
    // With write-behind, the file of the previous name is closed (what waits for it written first): it gets no
    // more lines through the default name.
    void SetLogFileName(const QString &Value);
    bool OverwriteExistingFile() const { return FOverwriteExistingFile; }
    void SetOverwriteExistingFile(bool Value) { FOverwriteExistingFile = Value; }
    bool ClearonCreate() const { return FClearonCreate; }
    void SetClearonCreate(bool Value) { FClearonCreate = Value; }
    bool IncDateTime() const { return FIncDateTime; }
    void SetIncDateTime(bool Value) { FIncDateTime = Value; }
    bool IncPrefix() const { return FIncPrefix; }
    void SetIncPrefix(bool Value) { FIncPrefix = Value; }
    bool IncSeparator() const { return FIncSeparator; }
    void SetIncSeparator(bool Value) { FIncSeparator = Value; }
    bool IncSuffix() const { return FIncSuffix; }
    void SetIncSuffix(bool Value) { FIncSuffix = Value; }
    const QString &Prefix() const { return FPrefix; }
    void SetPrefix(const QString &Value) { FPrefix = Value; }
    const QString &Separator() const { return FSeparator; }
    void SetSeparator(const QString &Value) { FSeparator = Value; }
    const QString &Suffix() const { return FSuffix; }
    void SetSuffix(const QString &Value) { FSuffix = Value; }
    // Size limit in bytes; 0 or less switches rotation off.
    qint64 MaxSize() const { return FMaxSize; }
    void SetMaxSize(qint64 Value) { FMaxSize = Value; }
    int MaxHistory() const { return FMaxHistory; }
    void SetMaxHistory(int Value) { FMaxHistory = Value; }
    const QString &DateTimeFormatStr() const { return FDateTimeFormatStr; }
    void SetDateTimeFormatStr(const QString &Value) { FDateTimeFormatStr = Value; }
    bool LoggingActive() const { return FLoggingActive; }
    void SetLoggingActive(bool Value) { FLoggingActive = Value; }
    QStringList &LogTags() { return FLogTags; }
    const QStringList &LogTags() const { return FLogTags; }
    void SetLogTags(const QStringList &Value) { FLogTags = Value; }
    bool ArchiveActive() const { return FArchiveActive; }
    void SetArchiveActive(bool Value) { FArchiveActive = Value; }

    TAfterWriteToLogEvent OnAfterWriteToLog;
    TBeforeWriteToLogEvent OnBeforeWriteToLog;

    // The clock of the date-time stamp; tests may replace it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    int OpenExpanded(const QString &FullName, bool Overwrite);
    // Writes the waiting bytes of the file at Index (reopening it first when it was moved away); false, with the
    // reason, when the write failed (the file is then closed and removed from the list).
    bool FlushFile(int Index, QString &Reason);
    // Flush at the end of the event loop's turn.
    void ScheduleFlush();
    void WriteBehindLine(int Index, const QString &FullName, const QByteArray &Bytes);
    static qint64 GetLogFileSize(const QString &FullName);

    QString FLogFileName = QStringLiteral("LogFile.Txt");
    // The last name ExpandLogFileName expanded, the folder it took, and the full name.
    mutable QString FExpandedFrom;
    mutable QString FExpandedFolder;
    mutable QString FExpanded;
    bool FOverwriteExistingFile = false;
    bool FClearonCreate = false;
    bool FIncDateTime = false;
    bool FIncPrefix = false;
    bool FIncSeparator = false;
    bool FIncSuffix = false;
    QString FPrefix;
    QString FSeparator;
    QString FSuffix;
    qint64 FMaxSize = 0;
    int FMaxHistory = 0;
    QString FDateTimeFormatStr = QStringLiteral("c");
    bool FLoggingActive = true;
    QStringList FLogTags;
    bool FArchiveActive = true;
    std::vector<TLogFileObj> FFiles;
    bool FWriteBehind = false;
    bool FFlushScheduled = false;
    // Files whose write at the end of a turn failed, with the reason, until the next write to them.
    QHash<QString, QString> FFailed;
};
