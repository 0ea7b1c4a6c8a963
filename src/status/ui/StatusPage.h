#pragma once

#include "protocol/MonitorLink.h"
#include "status/ServerModel.h"
#include "status/ServerState.h"
#include "status/ThreadSectionModel.h"

#include <QDate>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <vector>

class QAbstractButton;
class QChartView;
class QCloseEvent;
class QFontMetricsF;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QStackedWidget;
class QShowEvent;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class TMonitorLink;
class TStatusButtonDelegate;
class TStatusTableModel;
class TConsoleFrame;

// One page of the status window: one server as a monitor shows it. A header with the server's version, system,
// uptime, debug level and health; the chart of its last hour; its threads in sections (server, local readers,
// proxies, clients, monitors), each a sortable table in human units, all filtered by one search box; a details
// panel beside them with the parsed details of the selected thread (asked of the server model on selection); and,
// one click away ("Raw reply"), the 17-column table of the reply as received, whose row buttons select that
// thread too. The page shows what it is given (ShowState, SetDetails); the window feeds it from the server model.
// Only what changed is repainted: the section models report changed cells only and the chart is rebuilt only when
// the history changed. Main thread only.
class TStatusPage final : public QWidget
{
    Q_OBJECT

public:
    // Creates the empty page and appends it to APageControl, which owns it from then on. Model (may be null) is
    // asked for the details of a selected thread. The caller sets the tab caption.
    explicit TStatusPage(QTabWidget *APageControl, TServerModel *Model = nullptr);
    ~TStatusPage() override;

    // The monitor link whose server the page shows (null: none).
    void SetLink(TMonitorLink *Value) { FLink = Value; }
    TMonitorLink *Link() const { return FLink.data(); }

    // Shows State: header, sections, raw reply and, when its history changed, the chart. The details already in
    // State.Details are kept for the details panel.
    void ShowState(const TServerState &State);
    // A details reply for thread Tid came: shown at once when that thread is selected.
    void SetDetails(const QString &Tid, const TThreadDetails &Details);
    // Selects thread Tid (in its section, or in the raw table while that shows), asks the model for its details
    // and shows what is known of them.
    void SelectThread(const QString &Tid);
    QString SelectedTid() const { return FSelectedTid; }

    // Entitlements expiring within Days days of Today are marked (default: the model's setting, else 14, and
    // the current date).
    void SetExpiryWarning(int Days, const QDate &Today = QDate());

    // Shows what the link knows while its server gives no status: a notice above the page ("no answer for 12 s",
    // the likely causes and the next attempt; "connecting, no answer yet"; "not connected"), and the health in the
    // header. The notice is hidden while the link is live or quiet.
    void ShowHealth(const TMonitorLink &Link);

    // For the window and for tests.
    QLabel *HealthNotice() const { return FHealthNotice; }
    QLabel *Header() const { return FHeader; }
    QLineEdit *SearchBox() const { return FSearch; }
    QAbstractButton *RawToggle() const { return FRawToggle; }
    TThreadSectionModel *SectionModel(TThreadSection Section) const;
    QSortFilterProxyModel *SectionProxy(TThreadSection Section) const;
    QTableView *SectionView(TThreadSection Section) const;
    // The title above a section: its name and how many rows it shows.
    QLabel *SectionCaption(TThreadSection Section) const;
    QTableWidget *DetailsFields() const { return FDetailsFields; }
    QTableWidget *Entitlements() const { return FEntitlements; }
    QLabel *DetailsTitle() const { return FDetailsTitle; }
    QChartView *Chart() const { return FChart; }
    // How many times the chart was rebuilt.
    int ChartUpdates() const { return FChartUpdates; }

    // The raw table and its model.
    QTableView *Grid() const { return FGrid; }
    TStatusTableModel *RawModel() const { return FModel; }
    // The caption drawn on the button of a raw row: the thread id, an "&" doubled so that it shows as written and
    // never marks a shortcut.
    QString ButtonCaption(int Row) const;
    // Where the button of a raw row is drawn, in the coordinates of the table's viewport (empty for a row that
    // does not exist).
    QRect ButtonRect(int Row) const;
    // Button of raw row ARow (column ACol) pressed: selects the row and its thread (SelectThread).
    void GridButtonClick(QObject *Sender, int ACol, int ARow);

protected:
    void changeEvent(QEvent *Event) override;

private:
    struct TSection;

    void BuildSections(QWidget *Parent);
    // The sections' tones read on the rows and alternate rows of the page's palette (a dark one too).
    void ApplyToneBackgrounds();
    void BuildDetails(QWidget *Parent);
    void BuildChart();
    void ShowHeader();
    void UpdateChart();
    void ShowDetails();
    void ShowRaw(bool Raw);
    void Search(const QString &Text);
    void SectionSelected(TThreadSection Section);
    // Measures the cells that changed (all of them after a change of font) and sets every column to its widest
    // text, header included, with a little room after it.
    void FitColumns(const std::vector<int> &Changed);
    // Width of a text in pixels, summed from the advances of its characters (measured once per character).
    int TextWidth(const QString &Text, const QFontMetricsF &Metrics);

    QPointer<TServerModel> FServerModel;
    TServerState FState;
    QString FSelectedTid;
    QString FHealth;
    int FWarningDays = -1;
    QDate FToday;
    std::vector<TSection> FSections;
    QLabel *FHealthNotice = nullptr;
    QLabel *FHeader = nullptr;
    QLineEdit *FSearch = nullptr;
    QAbstractButton *FRawToggle = nullptr;
    QStackedWidget *FStack = nullptr;
    QLabel *FDetailsTitle = nullptr;
    QTableWidget *FDetailsFields = nullptr;
    QTableWidget *FEntitlements = nullptr;
    QChartView *FChart = nullptr;
    int FChartUpdates = 0;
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
