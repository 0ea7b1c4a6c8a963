#pragma once

#include "console/StatusSink.h"

#include <QFont>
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
class TSentrel;
class TStatusButtonDelegate;
class TStatusTableModel;
class TfrmMonitor;

// Milliseconds between two "status" polls of the status window.
inline constexpr int DefaultStatusPollInterval = 1000;

// One page of the status window: the thread table of one monitor client's server. Collects the lines of a reply
// (Add) and updates the table from them when told (ProcessStatus); the button drawn in column 0 of every row asks
// that thread's server for "details". The table is a view over a TStatusTableModel changed in place, and the
// column widths follow the widths of the cells measured once per changed text, so a poll of thousands of threads
// costs little more than the cells that changed. Main thread only.
class TStatusW final : public QWidget
{
    Q_OBJECT

public:
    // Creates the page with an empty table (17 columns, the header row only) and appends it to APageControl, which
    // owns it from then on. The caller sets the tab caption.
    explicit TStatusW(QTabWidget *APageControl);
    ~TStatusW() override;

    // Index of the page's monitor client in MonitorSessions.
    void SetIdx(int Value) { FIdx = Value; }

    // Appends one received line to the lines of the next rebuild; no test is made on the text.
    void Add(const QString &Value);
    // Makes the table show the lines taken since the last rebuild (one row per line, in arrival order; rows of an
    // earlier reply beyond them disappear), fits the column widths and forgets the lines. Rows that stay keep
    // their selection.
    void ProcessStatus();
    // Button of row ARow (column ACol) pressed: selects the row and sends "details <cell text>" to the page's
    // monitor client. Nothing is sent when the index has no client.
    void GridButtonClick(QObject *Sender, int ACol, int ARow);

    // Shows what the link knows while its server gives no status: a notice above the table ("no answer for
    // 12 s", the likely causes and the next attempt; "connecting, no answer yet"; "not connected") that takes
    // the place of a table without rows. Hidden while the link is live or quiet.
    void ShowHealth(const TSentrel &Link);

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
    int FIdx = -1;
};

// The status window: one page per monitor client of MonitorSessions (as it was when the window opened, captions
// from the connection names), polled with "status" at once and then every PollInterval ms. It is StatusWindow
// while it exists; closing it frees it, and it is destroyed with the console that owns it. Its placement is kept
// in GlobalConfig's store under "frmStatus\". Main thread only.
class TfrmStatus final : public QWidget, public IStatusWindow
{
    Q_OBJECT

public:
    // Builds the window as a top-level window owned by AOwner (may be null in tests), sets StatusWindow, creates
    // the pages and sends the first "status" to every monitor client. The caller shows it.
    explicit TfrmStatus(QWidget *AOwner, int PollInterval = DefaultStatusPollInterval);
    ~TfrmStatus() override;

    // Routes one received line to the page of its sender; a line containing "[IE" ends that server's reply.
    // Lines of unknown senders, or of senders without a page, are ignored.
    void DoRecvData(QObject *Sender, const QString &Value) override;
    // Sends "status" to every monitor client, in index order, and brings the pages' health notices up to date.
    void StatusTimerTimer();
    // Brings the health notice and the tab dot of every page up to date.
    void ShowHealth();

    QTabWidget *pcMain = nullptr;
    QTimer *StatusTimer = nullptr;

    int PageCount() const { return int(FStatusW.size()); }
    TStatusW *Page(int Index) const { return FStatusW.at(std::size_t(Index)); }

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    // Frees the pages, lets the window go once it has closed and clears StatusWindow.
    void FormClose();
    void RestorePlacement();
    void SavePlacement();

    std::vector<TStatusW *> FStatusW;
    bool FPlacementRestored = false;
    bool FPlacementSaved = false;
};

// Makes a console's "Status" button open the status window: installs CreateStatusWindow so that it creates a
// TfrmStatus owned by the console and shows it without blocking. Called once by the program at start; tests
// pass a shorter poll interval.
void InstallStatusWindow(int PollInterval = DefaultStatusPollInterval);
