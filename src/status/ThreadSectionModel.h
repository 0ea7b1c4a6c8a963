#pragma once

#include "status/ThreadRow.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QVariant>

#include <array>
#include <vector>

// A section of a status page: which threads it lists and with which columns.
enum class TThreadSection
{
    Server,   // the server thread, and the web interface and any other thread
    Readers,  // local readers
    Proxies,  // network readers
    Clients,  // clients
    Monitors, // monitor sessions
};

// The section a thread of Kind is listed in.
TThreadSection SectionOf(TThreadKind Kind);
// "Server", "Local readers", "Proxies", "Clients", "Monitors".
QString SectionTitle(TThreadSection Section);

// Human texts of the status values, in the user's locale (digit grouping and decimal point).
// A duration in seconds: "2 d 03:14" from a day on, "03:14:05" below it; negative: empty.
QString DurationText(qint64 Seconds);
// An idle time: "idle 5 s", "idle 3 min", "idle 1 h 05 min", "idle 2 d 03:14"; "never since login" for a row
// whose idle time is the clock itself (TThreadRow::NeverActiveSinceLogin).
QString IdleText(const TThreadRow &Row);
// "1,204 found, 3 not (99.8 %)"; "none" without ECMs.
QString EcmText(qint64 Found, qint64 NotFound);
// "12 ok, 1 not"; "none" without EMMs.
QString EmmText(qint64 Ok, qint64 NotOk);
// A response time: "180 ms"; empty when negative.
QString ResponseText(qint64 Ms);
// A card state in words: "inserted", "needs init", "failure", "no card", "unknown"; empty for NotAReader.
QString CardStateText(TCardState State);

// How a cell reads at a glance; the views colour it.
enum class TCellTone
{
    Normal,
    Good,    // a card inserted, a proxy logged in
    Warning, // a card that needs its init
    Bad      // a card failure or no card, a proxy that lost its login
};
// The text colour of a tone as wanted (invalid for Normal: the palette's text colour).
QColor ToneColor(TCellTone Tone);
// The text colour of a tone on a table's rows (Base) and alternate rows (AlternateBase): ToneColor made to read on
// both (TConsoleColors::MinContrast), its hue kept.
QColor ToneColor(TCellTone Tone, const QColor &Base, const QColor &AlternateBase);

// The threads of one section of a server's status reply as an item model: one row per thread of the section, in
// the order sent, with the section's columns in human units. DisplayRole is the text, SortRole a number for the
// numeric columns (seconds, counts, ms) and the text otherwise, ToneRole the TCellTone (as int),
// ForegroundRole its colour. SetRows changes the model in place: rows keep their place by thread id, vanished
// threads are removed, new ones inserted, and dataChanged is emitted for each cell whose text or tone changed and
// for no other (a reply that changes nothing emits nothing); a cell whose sort key alone moved reports SortRole
// only, so that a sorted view re-sorts. Main thread only.
class TThreadSectionModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int ToneRole = Qt::UserRole + 1;
    static constexpr int TidRole = Qt::UserRole + 2;

    // What a column shows.
    enum class TColumn
    {
        Tid,
        Label,
        Protocol,
        Address,
        Card,
        Login,
        Channel,
        CaidSrvid,
        Online,
        Idle,
        Ecm,
        Emm,
        Response
    };

    explicit TThreadSectionModel(TThreadSection Section, QObject *Parent = nullptr);

    TThreadSection Section() const { return FSection; }
    // The columns of the section, in order.
    const std::vector<TColumn> &Columns() const { return FColumns; }
    // The column of What (-1 when the section does not show it).
    int ColumnOf(TColumn What) const;

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;

    // Shows the rows of Rows that belong to the section (invalid rows are skipped), in their order.
    void SetRows(const std::vector<TThreadRow> &Rows);
    // The thread id of a row ("" out of range).
    QString Tid(int Row) const;
    // The row of a thread id (-1: none).
    int RowOf(const QString &Tid) const;
    // The backgrounds the view shows the rows on (its palette's Base and AlternateBase): ForegroundRole gives the
    // tones' colours made to read on them (ToneColor), and every cell is reported changed (ForegroundRole) when
    // they change. Until it is called, the tones' colours as wanted.
    void SetBackgrounds(const QColor &Base, const QColor &AlternateBase);

private:
    struct TCell
    {
        QString Text;
        QVariant Sort;
        TCellTone Tone = TCellTone::Normal;
        bool operator==(const TCell &Other) const
        {
            return Text == Other.Text && Tone == Other.Tone && Sort == Other.Sort;
        }
    };
    struct TLine
    {
        QString Tid;
        std::vector<TCell> Cells;
    };

    TLine LineOf(const TThreadRow &Row) const;
    TCell CellOf(const TThreadRow &Row, TColumn What) const;

    TThreadSection FSection;
    std::vector<TColumn> FColumns;
    std::vector<TLine> FLines;
    // The text colour of each tone, by TCellTone.
    std::array<QColor, 4> FToneColors;
};
