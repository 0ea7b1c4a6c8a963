#include "logging/RotatingLogFile.h"

#include "common/Ansi.h"
#include "common/ConfigFolder.h"
#include "common/Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

const QByteArray LineEnd("\r\n");
// A new log file is readable by its owner only, like the settings: it holds user names and addresses. An existing
// file keeps the mode it has.
constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes all of Bytes; after a short write the rest is tried once more, so that the reason is the system's
// ("File too large", "No space left on device") rather than none.
bool WriteAll(QFile &File, const QByteArray &Bytes, QString &Reason)
{
    const qint64 written = File.write(Bytes);
    if (written == Bytes.size())
        return true;
    if (written >= 0 && File.write(Bytes.constData() + written, Bytes.size() - written) == Bytes.size() - written)
        return true;
    Reason = File.errorString();
    return false;
}

// The locale's long time format without its time-zone part.
QString LongTimeFormat(const QLocale &Locale)
{
    const QString format = Locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result += c;
    }
    return result.trimmed();
}

int RunLength(const QString &S, qsizetype At, QChar Lower)
{
    int n = 0;
    while (At + n < S.size() && S.at(At + n).toLower() == Lower)
        ++n;
    return n;
}

bool StartsWithNoCase(const QString &S, qsizetype At, const QString &What)
{
    return QStringView(S).mid(At).startsWith(What, Qt::CaseInsensitive);
}

// Takes the device, inode and size of an open file from the file itself; false when the system cannot tell.
bool Identify(TLogFileObj &Obj)
{
    struct stat opened
    {};
    if (::fstat(Obj.File->handle(), &opened) != 0)
        return false;
    Obj.Device = quint64(opened.st_dev);
    Obj.Inode = quint64(opened.st_ino);
    Obj.Size = qint64(opened.st_size);
    return true;
}

} // namespace

QString FormatDateTime(const QString &Format, const QDateTime &When)
{
    const QLocale locale = QLocale::system();
    const QDate date = When.date();
    const QTime time = When.time();
    const bool twelveHour = Format.contains(QStringLiteral("am/pm"), Qt::CaseInsensitive) ||
                            Format.contains(QStringLiteral("a/p"), Qt::CaseInsensitive) ||
                            Format.contains(QStringLiteral("ampm"), Qt::CaseInsensitive);
    QString out;
    bool afterHour = false;
    for (qsizetype i = 0; i < Format.size();) {
        const QChar c = Format.at(i);
        const QChar lower = c.toLower();
        if (c == u'\'' || c == u'"') {
            const qsizetype end = Format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? Format.size() : end;
            out += Format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (StartsWithNoCase(Format, i, QStringLiteral("am/pm"))) {
            const QString text = time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            out += c.isUpper() ? text.toUpper() : text;
            i += 5;
            continue;
        }
        if (StartsWithNoCase(Format, i, QStringLiteral("a/p"))) {
            const QString text = time.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
            out += c.isUpper() ? text.toUpper() : text;
            i += 3;
            continue;
        }
        if (StartsWithNoCase(Format, i, QStringLiteral("ampm"))) {
            out += time.hour() < 12 ? locale.amText() : locale.pmText();
            i += 4;
            continue;
        }
        const int n = RunLength(Format, i, lower);
        bool hour = false;
        if (lower == u'c') {
            out += locale.toString(date, QLocale::ShortFormat);
            if (time != QTime(0, 0))
                out += u' ' + locale.toString(time, LongTimeFormat(locale));
            i += 1;
            continue;
        } else if (lower == u'd') {
            static const char *const formats[] = {"d", "dd", "ddd", "dddd"};
            if (n <= 4)
                out += locale.toString(date, QString::fromLatin1(formats[n - 1]));
            else if (n == 5)
                out += locale.toString(date, QLocale::ShortFormat);
            else
                out += locale.toString(date, QLocale::LongFormat);
        } else if (lower == u'm') {
            if (afterHour && n <= 2)
                out += locale.toString(time, n == 1 ? QStringLiteral("m") : QStringLiteral("mm"));
            else {
                static const char *const formats[] = {"M", "MM", "MMM", "MMMM"};
                out += locale.toString(date, QString::fromLatin1(formats[qMin(n, 4) - 1]));
            }
        } else if (lower == u'y') {
            out += locale.toString(date, n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"));
        } else if (lower == u'h') {
            const int h = twelveHour ? (time.hour() % 12 == 0 ? 12 : time.hour() % 12) : time.hour();
            out += n == 1 ? QString::number(h) : QString::number(h).rightJustified(2, u'0');
            hour = true;
        } else if (lower == u'n') {
            out += n == 1 ? QString::number(time.minute()) : QString::number(time.minute()).rightJustified(2, u'0');
        } else if (lower == u's') {
            out += n == 1 ? QString::number(time.second()) : QString::number(time.second()).rightJustified(2, u'0');
        } else if (lower == u'z') {
            out += n < 3 ? QString::number(time.msec()) : QString::number(time.msec()).rightJustified(3, u'0');
        } else if (lower == u't') {
            out += n == 1 ? locale.toString(time, QLocale::ShortFormat) : locale.toString(time, LongTimeFormat(locale));
        } else {
            out += QString(n, c);
        }
        if (QStringLiteral("dmyhnszt").contains(lower))
            afterHour = hour;
        i += n;
    }
    return out;
}

TRotatingLogFile::TRotatingLogFile(QObject *AOwner) : QObject(AOwner) {}

TRotatingLogFile::~TRotatingLogFile()
{
    ClearLogFileList();
}

void TRotatingLogFile::SetLogFileName(const QString &Value)
{
    if (FWriteBehind && Value != FLogFileName)
        CloseLogFile(QString());
    FLogFileName = Value;
}

void TRotatingLogFile::SetWriteBehind(bool Value)
{
    if (!Value)
        Flush();
    FWriteBehind = Value;
}

void TRotatingLogFile::ScheduleFlush()
{
    if (FFlushScheduled)
        return;
    FFlushScheduled = true;
    // posted: runs once the events of this turn have been handled
    QMetaObject::invokeMethod(
        this,
        [this] {
            FFlushScheduled = false;
            Flush();
        },
        Qt::QueuedConnection);
}

void TRotatingLogFile::Flush()
{
    for (int i = int(FFiles.size()) - 1; i >= 0; --i) {
        if (FFiles[std::size_t(i)].Pending.isEmpty())
            continue;
        QString reason;
        const QString name = FFiles[std::size_t(i)].LogFileName;
        if (!FlushFile(i, reason))
            FFailed.insert(name, reason);
    }
}

bool TRotatingLogFile::FlushFile(int Index, QString &Reason)
{
    TLogFileObj &obj = FFiles[std::size_t(Index)];
    if (obj.Pending.isEmpty())
        return true;
    // Moved away or deleted by someone else: the lines go to a new file under the name, as a line-by-line
    // writer would have done. One look at the name tells both that and the size.
    struct stat byName
    {};
    const QByteArray encoded = QFile::encodeName(obj.LogFileName);
    const bool same = ::stat(encoded.constData(), &byName) == 0 && quint64(byName.st_dev) == obj.Device &&
                      quint64(byName.st_ino) == obj.Inode;
    qint64 size = qint64(byName.st_size);
    if (!same) {
        obj.File->close();
        if (!obj.File->open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append, PrivateFile)) {
            Reason = obj.File->errorString();
            FFiles.erase(FFiles.begin() + Index);
            return false;
        }
        size = Identify(obj) ? obj.Size : 0;
    }
    // counted from the file itself once per turn, so that a file emptied in place (copy and truncate) is not
    // rotated early
    obj.Size = size + obj.Pending.size();
    if (!WriteAll(*obj.File, obj.Pending, Reason)) {
        obj.Pending.clear();
        CloseOpenLogFile(Index);
        return false;
    }
    obj.Pending.clear();
    return true;
}

QString TRotatingLogFile::ConfigFolder()
{
    return ::ConfigFolder();
}

QString TRotatingLogFile::ExpandLogFileName(const QString &FileName) const
{
    const QString &name = FileName.isEmpty() ? FLogFileName : FileName;
    if (name.startsWith(u'/'))
        return name;
    // asked for every line written: the full name of the last call is kept while name and folder are the same
    const QString folder = ConfigFolder();
    if (name != FExpandedFrom || folder != FExpandedFolder) {
        FExpandedFrom = name;
        FExpandedFolder = folder;
        FExpanded = folder + name;
    }
    return FExpanded;
}

bool TRotatingLogFile::FileIsOpen(const TLogFileObj &Obj)
{
    return Obj.File && Obj.File->isOpen();
}

int TRotatingLogFile::GetFileObjIndex(const QString &FileName) const
{
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
        if (FFiles[i].LogFileName == FileName)
            return int(i);
    }
    return -1;
}

bool TRotatingLogFile::LogFileAlreadyOpen(const QString &FileName) const
{
    return GetFileObjIndex(FileName) >= 0;
}

void TRotatingLogFile::CloseOpenLogFile(int Index)
{
    if (Index < 0 || std::size_t(Index) >= FFiles.size())
        return;
    TLogFileObj &obj = FFiles[std::size_t(Index)];
    if (!obj.Pending.isEmpty() && FileIsOpen(obj)) {
        // waiting lines go out before the file closes; a failure is kept for the next write to the file
        const QString name = obj.LogFileName;
        QString reason;
        if (!WriteAll(*obj.File, obj.Pending, reason))
            FFailed.insert(name, reason);
        obj.Pending.clear();
    }
    if (FileIsOpen(obj))
        obj.File->close();
    FFiles.erase(FFiles.begin() + Index);
}

void TRotatingLogFile::ClearLogFileList()
{
    while (!FFiles.empty())
        CloseOpenLogFile(int(FFiles.size()) - 1);
}

int TRotatingLogFile::OpenExpanded(const QString &FullName, bool Overwrite)
{
    const int index = GetFileObjIndex(FullName);
    if (index >= 0)
        return index;
    TLogFileObj obj;
    obj.LogFileName = FullName;
    obj.File = std::make_unique<QFile>(FullName);
    // Append creates a missing file, so only overwriting needs its own mode.
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Unbuffered | (Overwrite ? QIODevice::Truncate : QIODevice::Append);
    if (!obj.File->open(mode, PrivateFile)) {
        // The configuration folder, where relative names live, may not exist before the first save.
        if (!FullName.startsWith(ConfigFolder()) || !QDir().mkpath(ConfigFolder()) ||
            !obj.File->open(mode, PrivateFile))
            return -1;
    }
    if (!Identify(obj))
        obj.Size = obj.File->size();
    FFiles.push_back(std::move(obj));
    return int(FFiles.size()) - 1;
}

int TRotatingLogFile::CreateLogFile(const QString &FileName)
{
    return OpenExpanded(ExpandLogFileName(FileName), FOverwriteExistingFile);
}

void TRotatingLogFile::CloseLogFile(const QString &FileName)
{
    CloseOpenLogFile(GetFileObjIndex(ExpandLogFileName(FileName)));
}

void TRotatingLogFile::Loaded()
{
    if (!FClearonCreate)
        return;
    const QString full = ExpandLogFileName(QString());
    CloseOpenLogFile(OpenExpanded(full, true));
}

void TRotatingLogFile::ClearLogFile(const QString &FileName)
{
    const QString full = ExpandLogFileName(FileName);
    const int index = GetFileObjIndex(full);
    if (index >= 0) {
        CloseOpenLogFile(index);
        return;
    }
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, PrivateFile))
        file.close();
}

void TRotatingLogFile::WriteToLogFile(const QString &NewText, int SpaceBefore, int SpaceAfter, bool KeepOpen,
                                      const QString &LogTag, const QString &FileName, TTextEncoding Encoding)
{
    if (!FLoggingActive)
        return;
    const QString full = ExpandLogFileName(FileName);
    if (LogTag.compare(u"ALL", Qt::CaseInsensitive) != 0 && !FLogTags.contains(LogTag, Qt::CaseInsensitive))
        return;
    if (const auto failed = FFailed.constFind(full); failed != FFailed.constEnd()) {
        // a write at the end of an earlier turn failed: said now, and the file is opened afresh next time
        const QString reason = failed.value();
        FFailed.erase(failed);
        throw ELogFileWrite(full, reason);
    }
    const int index = OpenExpanded(full, FOverwriteExistingFile);
    if (index < 0)
        return;
    if (OnBeforeWriteToLog)
        OnBeforeWriteToLog(NewText, SpaceBefore, SpaceAfter, full);

    QString line;
    if (FIncPrefix)
        line += FPrefix;
    if (FIncDateTime) {
        if (FDateTimeFormatStr.isEmpty())
            FDateTimeFormatStr = QStringLiteral("c");
        line += FormatDateTime(FDateTimeFormatStr, Now());
    }
    if (FIncSeparator)
        line += FSeparator;
    line += NewText;
    if (FIncSuffix)
        line += FSuffix;
    QByteArray bytes;
    for (int i = 0; i < SpaceBefore; ++i)
        bytes += LineEnd;
    bytes += TextToStoredBytes(line, Encoding);
    bytes += LineEnd;
    for (int i = 0; i < SpaceAfter; ++i)
        bytes += LineEnd;
    if (FWriteBehind && !FOverwriteExistingFile) {
        WriteBehindLine(index, full, bytes);
    } else {
        QFile &file = *FFiles[std::size_t(index)].File;
        if (file.write(bytes) != bytes.size()) {
            const QString reason = file.errorString();
            CloseOpenLogFile(index);
            throw ELogFileWrite(full, reason);
        }
        if (!KeepOpen)
            CloseOpenLogFile(index);
        ArchiveLogFiles(full);
    }
    if (OnAfterWriteToLog)
        OnAfterWriteToLog(NewText, SpaceBefore, SpaceAfter, full);
}

void TRotatingLogFile::WriteBehindLine(int Index, const QString &FullName, const QByteArray &Bytes)
{
    TLogFileObj &obj = FFiles[std::size_t(Index)];
    obj.Size += Bytes.size();
    if (!obj.Written) {
        // the first line after opening goes to the file at once: a file that cannot be written is said now
        QString reason;
        if (!WriteAll(*obj.File, Bytes, reason)) {
            CloseOpenLogFile(Index);
            throw ELogFileWrite(FullName, reason);
        }
        obj.Written = true;
    } else {
        obj.Pending += Bytes;
        if (obj.Pending.size() >= kMaxPending) {
            QString reason;
            if (!FlushFile(Index, reason))
                throw ELogFileWrite(FullName, reason);
        } else {
            ScheduleFlush();
        }
    }
    // the same decision as a look at the file after each line, taken from the count
    if (FArchiveActive && FMaxSize > 0 && FMaxHistory >= 1 && obj.Size > FMaxSize) {
        QString reason;
        if (!FlushFile(Index, reason))
            throw ELogFileWrite(FullName, reason);
        ArchiveLogFiles(FullName);
    }
}

qint64 TRotatingLogFile::GetLogFileSize(const QString &FullName)
{
    const QFileInfo info(FullName);
    return info.exists() ? info.size() : -1;
}

void TRotatingLogFile::ArchiveLogFiles(const QString &FileName)
{
    const QString full = ExpandLogFileName(FileName);
    if (!FArchiveActive || FMaxSize <= 0)
        return;
    // a missing file measures -1 and is never rotated
    if (GetLogFileSize(full) <= FMaxSize || FMaxHistory < 1)
        return;
    // A file held open by a write with KeepOpen is closed, so that the next write starts a fresh file.
    CloseOpenLogFile(GetFileObjIndex(full));

    const qsizetype slash = full.lastIndexOf(u'/');
    const QString folder = full.left(slash + 1);
    const QString name = full.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    const auto history = [&](qint64 k) { return folder + base + QString::number(k) + ext; };
    // Shifting history k to k + 1 for k = MaxHistory .. 1 touches only the names of files that exist (and the
    // names one above them), so the history files are found by one look at the folder, and the work follows
    // the files there, not the setting.
    const qint64 maxHistory = std::min<qint64>(FMaxHistory, kMaxHistoryFiles);
    std::vector<qint64> steps;
    const QStringList entries = QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
                                    .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry.size() <= base.size() + ext.size() || !entry.startsWith(base) || !entry.endsWith(ext))
            continue;
        const QStringView digits = QStringView(entry).mid(base.size(), entry.size() - base.size() - ext.size());
        // The names QString::number gives: decimal digits without a leading zero.
        if (digits.size() > 10 || digits.front() == u'0' ||
            !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        const qint64 k = digits.toLongLong();
        if (k <= maxHistory)
            steps.push_back(k); // history k moves up
        if (k - 1 >= 1 && k - 1 <= maxHistory)
            steps.push_back(k - 1); // history k is deleted before k - 1 moves onto it
    }
    std::sort(steps.begin(), steps.end(), std::greater<>());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    for (const qint64 k : steps) {
        if (QFileInfo::exists(history(k + 1)))
            QFile::remove(history(k + 1));
        QFile::rename(history(k), history(k + 1));
    }
    QFile::rename(full, history(1));
}
