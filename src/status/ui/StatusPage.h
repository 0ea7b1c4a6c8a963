#pragma once

#include "protocol/MonitorLink.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <vector>

class QCloseEvent;
class QFontMetricsF;
class QLabel;
class QShowEvent;
class QTabWidget;
class QTableView;
class QTimer;
class TMonitorLink;
class TStatusButtonDelegate;
class TStatusTableModel;
class TConsoleFrame;

// Milliseconds between two "status" polls of the status window.
inline constexpr int DefaultStatusPollInterval = 1000;

// One page of the status window: the thread table of one monitor client's server. Collects the lines of a reply
// (Add) and updates the table from them when told (ProcessStatus); the button drawn in column 0 of every row asks
// that thread's server for "details". The table is a view over a TStatusTableModel changed in place, and the
// column widths follow the widths of the cells measured once per changed text, so a poll of thousands of threads
// costs little more than the cells that changed. Main thread only.
class TStatusPage final : public QWidget
{
    Q_OBJECT

public:
    // Creates the page with an empty table (17 columns, the header row only) and appends it to APageControl, which
    // owns it from then on. The caller sets the tab caption.
    explicit TStatusPage(QTabWidget *APageControl);
    ~TStatusPage() override;

    // The monitor link whose status the page shows (null: none).
    void SetLink(TMonitorLink *Value) { FLink = Value; }
    TMonitorLink *Link() const { return FLink.data(); }

    // Appends one received line to the lines of the next rebuild; no test is made on the text.
    void Add(const QString &Value);
    // Makes the table show the lines taken since the last rebuild (one row per line, in arrival order; rows of an
    // earlier reply beyond them disappear), fits the column widths and forgets the lines. Rows that stay keep
    // their selection.
    void ProcessStatus();
    // Button of row ARow (column ACol) pressed: selects the row and sends "details <cell text>" to the page's
    // monitor link. Nothing is sent without a link.
    void GridButtonClick(QObject *Sender, int ACol, int ARow);

    // Shows what the link knows while its server gives no status: a notice above the table ("no answer for
    // 12 s", the likely causes and the next attempt; "connecting, no answer yet"; "not connected") that takes
    // the place of a table without rows. Hidden while the link is live or quiet.
    void ShowHealth(const TMonitorLink &Link);

    // The table (for the window and for tests) and its model.
    QTableView *Grid() const { return FGrid; }
    TStatusTableModel *Model() const { return FModel; }
    // The caption drawn on the button of a row: the thread id, an "&" doubled so that it shows as written and
    // never marks a shortcut.
    QString ButtonCaption(int Row) const;
    // Where the button of a row is drawn, in the coordinates of the table's viewport (empty for a row that does
    // not exist).
    QRect ButtonRect(int Row) const;
    // The health notice above the table.
    QLabel *HealthNotice() const { return FHealthNotice; }
    // Lines waiting for the next rebuild.
    int PendingLines() const { return int(FStatus.size()); }

private:
    // Measures the cells that changed (all of them after a change of font) and sets every column to its widest
    // text, header included, with a little room after it.
    void FitColumns(const std::vector<int> &Changed);
    // Width of a text in pixels, summed from the advances of its characters (measured once per character).
    int TextWidth(const QString &Text, const QFontMetricsF &Metrics);

    QStringList FStatus;
    QLabel *FHealthNotice = nullptr;
    QTableView *FGrid = nullptr;
    TStatusTableModel *FModel = nullptr;
    TStatusButtonDelegate *FDelegate = nullptr;
    // Width in pixels of the text of every cell (row * columns + column), measured in FMeasuredFont.
    std::vector<int> FCellWidths;
    QFont FMeasuredFont;
    bool FMeasured = false;
    std::array<qreal, 128> FAdvances{};
    QPointer<TMonitorLink> FLink;
};
