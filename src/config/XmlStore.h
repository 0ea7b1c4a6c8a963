#pragma once

#include "common/Font.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One element of the store's in-memory document: a text, or child elements in file order. Children are also
// indexed by name (the first child of each name), so that finding, adding and removing a child by name takes
// the same time in a list of 100,000 items as in a list of ten.
struct TXmlElement
{
    QString Name;
    QString Text;

    const std::vector<std::unique_ptr<TXmlElement>> &Children() const { return FChildren; }
    // The first child of that name.
    TXmlElement *Child(const QString &ChildName) const;
    // The child of that name, appended as the last child when it does not exist yet.
    TXmlElement *EnsureChild(const QString &ChildName);
    // A new last child, also when children of that name exist.
    TXmlElement *AppendChild(const QString &ChildName);
    // Removes every child of that name.
    void RemoveChild(const QString &ChildName);
    // Removes every child whose name is in the set, in one pass.
    void RemoveChildren(const QSet<QString> &ChildNames);

private:
    std::vector<std::unique_ptr<TXmlElement>> FChildren;
    QHash<QString, TXmlElement *> FIndex;
};

// The XML settings store behind config.xml: one document in memory, values addressed by paths of element
// names joined by "\" below the root element, the whole document written back to the file after every value
// and every whole list (automatic flushing) and when the store is destroyed.
//
// The file text: the XML declaration (as read, "standalone" added as "no" when missing; by default
// encoding "Windows-1252"), the root element, two blanks of indent per level, CR LF after every line,
// self-closing empty elements, and escaping that keeps texts plain ASCII. The bytes are in the declared
// encoding; when an element name (the only text that cannot be escaped) has a character that encoding lacks,
// the file is written as UTF-8 and declared so. Whatever the store reads it writes so that it reads back the
// same. Files in UTF-8, Windows-1252, Latin-1 and UTF-16 (with or without byte-order mark) are read; a
// document nested deeper than kMaxDepth elements is treated as not well-formed.
//
// Writes go to a temporary file in the folder of the file (of the link's target when the file is a symbolic
// link, which stays a link) that is then renamed over the file (0600) and the folder synced; failures are
// silent and the next write tries again. A file without write permission is never written and the document is
// not changed. A file that is not well-formed is moved aside as "<name>.broken-yyyyMMdd-HHmmss" and the store
// starts empty.
class TXmlStore final
{
public:
    // Elements nested deeper than this (the root counts as one) make a document broken; the settings need six.
    static constexpr int kMaxDepth = 32;

    TXmlStore();
    // Writes the file once more when FlushOnDestroy is set.
    ~TXmlStore();
    TXmlStore(const TXmlStore &) = delete;
    TXmlStore &operator=(const TXmlStore &) = delete;

    // Binds the store to a file and reads it (a missing file gives an empty document).
    void SetFileName(const QString &FileName);
    QString FileName() const { return FFileName; }
    // Names the root element (also when the file's root had another name).
    void SetRootName(const QString &Name);

    bool AutoFlush = false;
    // Test seam: called with the written temporary file before it replaces the file; false abandons the write.
    std::function<bool(const QString &TempName)> BeforeRename;
    bool FlushOnDestroy = false;

    // True when the file exists without write permission, or could not be read or moved aside: no value is
    // changed and nothing is written.
    bool ReadOnly() const;
    // A broken file moved aside when it was read: old and new full names.
    std::optional<std::pair<QString, QString>> BrokenFile() const { return FBrokenFile; }

    bool ValueExists(const QString &Path) const;
    QString ReadString(const QString &Path, const QString &Default) const;
    void WriteString(const QString &Path, const QString &Value);
    // "TRUE"/"YES"/"Y" and "FALSE"/"NO"/"N" in any case; else a whole number (0 false); else false.
    bool ReadBoolean(const QString &Path, bool Default) const;
    void WriteBoolean(const QString &Path, bool Value);
    // Decimal or "$" hexadecimal; present but empty or not a number gives -1.
    qint32 ReadInteger(const QString &Path, qint32 Default) const;
    void WriteInteger(const QString &Path, qint32 Value);
    // The nine font attributes; a missing one keeps the font's current value.
    void ReadFont(const QString &Path, TFont &Font) const;
    void WriteFont(const QString &Path, const TFont &Font);
    void DeleteValue(const QString &Path);

    // Reads a list: false (and nothing called) when "<Path>\Count" is missing; otherwise Clear, then ReadItem
    // with the path of each item ("<Path>\<ItemName><k>") for k = 0 .. Count - 1.
    bool ReadList(const QString &Path, const QString &ItemName, const std::function<void()> &Clear,
                  const std::function<void(const QString &ItemPath, int Index)> &ReadItem) const;
    // Writes Count items (WriteItem for each item path), removes the surplus items of the old count and writes
    // the new count, all as one update written to the file once.
    void WriteList(const QString &Path, const QString &ItemName, int Count,
                   const std::function<void(const QString &ItemPath, int Index)> &WriteItem);

    // Groups writes: the file is written once when the outermost update ends.
    void BeginUpdate();
    // False when the outermost update wrote the file and that write failed (FlushError says why).
    bool EndUpdate();
    // Writes the document to the file now (unless read-only); false when writing failed.
    bool Flush();
    // Why the last Flush failed, in the system's words ("Permission denied", "No space left on device"); empty
    // after a write that worked.
    QString FlushError() const { return FFlushError; }

    // The file text of the current document.
    QByteArray DocumentText() const;
    // Replaces the document by the parsed text; false (document unchanged) when it is not well-formed.
    bool ParseText(const QByteArray &Bytes);

    // Replaces every character outside "-", ".", "0".."9", ":", "A".."Z", "_", "a".."z" by "_". A name that
    // would still not be an XML name (empty, starting with "-", ".", a digit or ":", or with a ":" that does not
    // join two names) gets a leading "_" and its colons replaced, so that every key gives a readable file.
    static QString SanitizeName(const QString &Name);
    // Text escaped as the file writes it.
    static QString EscapeText(const QString &Text);

private:
    TXmlElement *Find(const QString &Path) const;
    TXmlElement *Ensure(const QString &Path);
    bool CanWrite() const;
    bool FlushFailed(const QString &Reason);
    QString FFlushError;
    void Changed();

    QString FFileName;
    std::unique_ptr<TXmlElement> FRoot;
    QString FVersion = QStringLiteral("1.0");
    QString FEncoding = QStringLiteral("Windows-1252");
    QString FStandalone = QStringLiteral("no");
    int FUpdateDepth = 0;
    bool FPending = false;
    bool FBlocked = false;
    std::optional<std::pair<QString, QString>> FBrokenFile;
};
