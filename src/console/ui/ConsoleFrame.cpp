#include "console/ui/ConsoleFrame.h"

#include "common/Colors.h"
#include "common/Regex.h"
#include "common/Utils.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ChannelNames.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleControls.h"
#include "console/ui/ConsoleView.h"
#include "console/ui/LinkHealthView.h"
#include "logging/RotatingLogFile.h"
#include "protocol/MonitorLink.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

std::function<void(TConsoleFrame *Owner, TLinkHub *Hub)> CreateStatusWindow;

namespace {

int UpdateCounter = 0;
bool SavedSignalsBlocked = false;

const char *const DebugLevelTexts[] = {
    "no debugging",
    "debugging",
    "ATR parsing info, ECM dumps, CW dumps",
    "traffic from/to the reader",
    "traffic from/to the clients",
    "traffic to the reader-device on IFD layer",
    "traffic to the reader-device on I/O layer",
    "EMM logging",
    "debug all",
};
const int DebugLevelValues[] = {0, 1, 2, 4, 8, 16, 32, 64, 255};

} // namespace

bool RegExMatches(const QString &Subject, const QString &Pattern)
{
    if (Subject.isEmpty() || Pattern.isEmpty())
        return false;
    return TRegex(Pattern).Matches(Subject);
}

void BeginConsoleUpdate(QWidget *Edit)
{
    if (++UpdateCounter == 1) {
        SavedSignalsBlocked = Edit->blockSignals(true);
        Edit->setUpdatesEnabled(false);
    }
}

void EndConsoleUpdate(QWidget *Edit)
{
    if (--UpdateCounter == 0) {
        Edit->setUpdatesEnabled(true);
        Edit->blockSignals(SavedSignalsBlocked);
    }
}

int TConsoleFrame::DebugLevelValue(int ItemIndex)
{
    if (ItemIndex < 0 || ItemIndex >= int(std::size(DebugLevelValues)))
        return 0;
    return DebugLevelValues[ItemIndex];
}

TConsoleFrame::TConsoleFrame(QWidget *AParent, TLinkHub *Hub, TMonitorLink *Link)
    : QWidget(AParent), FHub(Hub), FLink(Link), FShared(Link == nullptr)
{
    BuildControls();
    btnConfig->setVisible(false);
    FLogToFile = new TRotatingLogFile(this);
    // lines reach the file once per turn of the event loop, not one system call (and look) per line
    FLogToFile->SetWriteBehind(true);
    FLogToFile->SetMaxSize(qint64(GlobalConfig->LogToFileMaxSize) * 1024);
    FLogToFile->SetMaxHistory(GlobalConfig->LogToFileMaxHistory);
    FHealthRefresh = new QTimer(this);
    FHealthRefresh->setInterval(1000);
    connect(FHealthRefresh, &QTimer::timeout, this, &TConsoleFrame::ShowHealth);
    FHealthRefresh->start();
    if (FHub) {
        connect(FHub, &TLinkHub::LinkAdded, this, [this](TMonitorLink *Added) {
            if (Shows(Added))
                MonitorLinkAdded(Added);
        });
        const auto follow = [this](auto Signal, void (TConsoleFrame::*Slot)(TMonitorLink *)) {
            connect(FHub, Signal, this, [this, Slot](TMonitorLink *Sender) {
                if (Shows(Sender))
                    (this->*Slot)(Sender);
            });
        };
        follow(&TLinkHub::Connecting, &TConsoleFrame::MonitorConnecting);
        follow(&TLinkHub::Connected, &TConsoleFrame::MonitorConnected);
        follow(&TLinkHub::Failed, &TConsoleFrame::MonitorFailed);
        follow(&TLinkHub::Disconnecting, &TConsoleFrame::MonitorDisconnecting);
        follow(&TLinkHub::HealthChanged, &TConsoleFrame::MonitorHealthChanged);
        connect(FHub, &TLinkHub::LogLine, this, &TConsoleFrame::MonitorRecvData);
        connect(FHub, &TLinkHub::Notice, this, &TConsoleFrame::MonitorNotice);
        if (!FShared)
            MonitorLinkAdded(FLink);
        else
            for (TMonitorLink *link : FHub->Links())
                MonitorLinkAdded(link);
    }
    ShowHealth();
}

TConsoleFrame::~TConsoleFrame()
{
    FlushConsole();
}

void TConsoleFrame::BuildControls()
{
    setObjectName(QStringLiteral("frmMonitor"));
    resize(851, 240);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlTop = new QFrame(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFrameShape(QFrame::NoFrame);
    pnlTop->setFixedHeight(31);
    auto *bar = new QHBoxLayout(pnlTop);
    bar->setContentsMargins(3, 0, 3, 0);
    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    Label1 = new QLabel(QStringLiteral("Debug Level"), pnlTop);
    named(Label1, "Label1");
    cmbDebugLevel = new QComboBox(pnlTop);
    named(cmbDebugLevel, "cmbDebugLevel");
    for (const char *text : DebugLevelTexts)
        cmbDebugLevel->addItem(QString::fromLatin1(text));
    cmbDebugLevel->setCurrentIndex(0);
    cmbDebugLevel->setFixedWidth(121);
    lblFilter = new QLabel(QStringLiteral("Filter"), pnlTop);
    named(lblFilter, "lblFilter");
    edtFilter = new QLineEdit(pnlTop);
    named(edtFilter, "edtFilter");
    // the filter and command boxes give up width first when the bar is narrow
    edtFilter->setMinimumWidth(50);
    edtFilter->setMaximumWidth(121);
    edtFilter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // a line of its own under the bar, so that the message is read whole and the bar keeps its width
    lblFilterError = new QLabel(this);
    named(lblFilterError, "lblFilterError");
    lblFilterError->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    lblFilterError->setContentsMargins(6, 0, 3, 2);
    lblFilterError->setMinimumWidth(0);
    lblFilterError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblFilterError->hide();
    btnLock = new QPushButton(QStringLiteral("Lock"), pnlTop);
    named(btnLock, "btnLock");
    btnStatus = new QPushButton(QStringLiteral("Status"), pnlTop);
    named(btnStatus, "btnStatus");
    btnVersion = new QPushButton(QStringLiteral("Version"), pnlTop);
    named(btnVersion, "btnVersion");
    btnConfig = new QPushButton(QStringLiteral("Config"), pnlTop);
    named(btnConfig, "btnConfig");
    lblCommand = new QLabel(QStringLiteral("Command"), pnlTop);
    named(lblCommand, "lblCommand");
    edtCommand = new QLineEdit(pnlTop);
    named(edtCommand, "edtCommand");
    edtCommand->setPlaceholderText(QStringLiteral("command, for example: status"));
    edtCommand->installEventFilter(this);
    edtCommand->setMinimumWidth(80);
    edtCommand->setMaximumWidth(181);
    edtCommand->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    btnSend = new QPushButton(QStringLiteral("Send"), pnlTop);
    named(btnSend, "btnSend");
    for (QPushButton *b : {btnLock, btnStatus, btnVersion, btnConfig, btnSend})
        b->setFixedSize(75, 25);
    for (QLabel *l : {Label1, lblFilter, lblCommand})
        l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    bar->addWidget(Label1);
    bar->addWidget(cmbDebugLevel);
    bar->addWidget(lblFilter);
    bar->addWidget(edtFilter);
    bar->addWidget(btnLock);
    bar->addWidget(btnStatus);
    bar->addWidget(btnVersion);
    bar->addWidget(btnConfig);
    lblHealth = new QLabel(pnlTop);
    named(lblHealth, "lblHealth");
    lblHealth->setTextFormat(Qt::RichText);
    bar->addWidget(lblHealth);
    bar->addStretch(1);
    bar->addWidget(lblCommand);
    bar->addWidget(edtCommand);
    bar->addWidget(btnSend);
    layout->addWidget(pnlTop);
    layout->addWidget(lblFilterError);

    Memo = new TConsoleView(this);
    named(Memo, "Memo");
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    {
        QPalette palette = Memo->palette();
        FMemoBackground = GlobalConfig->ConsoleBackground;
        palette.setColor(QPalette::Base, ColorToQColor(FMemoBackground));
        // the selection stays visible when the view loses the focus
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
        Memo->setPalette(palette);
        FMemoFont = GlobalConfig->ConsoleFont;
        Memo->setFont(FMemoFont.ToQFont());
    }
    layout->addWidget(Memo, 1);

    PopupMenu1 = new QMenu(this);
    named(PopupMenu1, "PopupMenu1");
    mnuSelectAll = PopupMenu1->addAction(QStringLiteral("Select all"));
    mnuSelectAll->setObjectName(QStringLiteral("mnuSelectAll"));
    mnuSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuCopy = PopupMenu1->addAction(QStringLiteral("Copy"));
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    mnuCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuClear = PopupMenu1->addAction(QStringLiteral("Clear"));
    mnuClear->setObjectName(QStringLiteral("mnuClear"));
    mnuClear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuSaveAs = PopupMenu1->addAction(QStringLiteral("Save as"));
    mnuSaveAs->setObjectName(QStringLiteral("mnuSaveAs"));
    mnuSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    for (QAction *a : {mnuSelectAll, mnuCopy, mnuClear, mnuSaveAs}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        Memo->addAction(a);
    }
    // find works from the bar as well
    for (QAction *a : {Memo->actFind, Memo->actFindNext, Memo->actFindPrevious})
        addAction(a);

    connect(Memo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Memo->viewport()->mapToGlobal(pos)); });
    connect(Memo, &TConsoleView::selectionChanged, this, &TConsoleFrame::MemoSelectionChange);
    connect(cmbDebugLevel, &QComboBox::activated, this, &TConsoleFrame::cmbDebugLevelChange);
    WatchDropDown(cmbDebugLevel, [this] { cmbDebugLevelDropDown(); });
    connect(btnLock, &QPushButton::clicked, this, &TConsoleFrame::btnLockClick);
    connect(btnStatus, &QPushButton::clicked, this, &TConsoleFrame::btnStatusClick);
    connect(btnVersion, &QPushButton::clicked, this, &TConsoleFrame::btnVersionClick);
    connect(btnSend, &QPushButton::clicked, this, &TConsoleFrame::btnSendClick);
    connect(edtCommand, &QLineEdit::returnPressed, this, &TConsoleFrame::btnSendClick);
    connect(btnConfig, &QPushButton::clicked, this, &TConsoleFrame::btnConfigClick);
    connect(mnuSelectAll, &QAction::triggered, this, &TConsoleFrame::mnuSelectAllClick);
    connect(mnuCopy, &QAction::triggered, this, &TConsoleFrame::mnuCopyClick);
    connect(mnuClear, &QAction::triggered, this, &TConsoleFrame::mnuClearClick);
    connect(mnuSaveAs, &QAction::triggered, this, &TConsoleFrame::mnuSaveAsClick);
    connect(edtFilter, &QLineEdit::textChanged, this, [this] {
        ShowFilterState();
        // the kept lines are displayed again by the new filter
        Memo->Redisplay([this](std::uint64_t Seq) { return LineDisplayed(Seq); });
    });
}

void TConsoleFrame::ShowFilterState()
{
    const QString pattern = edtFilter->text();
    QString error;
    QString message;
    if (!pattern.isEmpty()) {
        try {
            GlobalRegexCache().Get(pattern);
            error = GlobalRegexCache().MatchError(pattern); // gave up on a line (too long for it)
            message = error;
        } catch (const ERegex &e) {
            error = QStringLiteral("%1 (at %2)").arg(e.Message()).arg(e.ErrorOffset());
            message = QStringLiteral("Invalid pattern: ") + e.Message();
        }
    }
    edtFilter->setToolTip(error);
    edtFilter->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("QLineEdit { color: #c00000; }"));
    edtFilter->setProperty("patternError", !error.isEmpty());
    const QString full = message.isEmpty() || message == error
                             ? message
                             : QStringLiteral("Filter: invalid pattern: ") + error +
                                   QStringLiteral("; every line is shown until the pattern is fixed");
    lblFilterError->setText(full);
    lblFilterError->setToolTip(full);
    lblFilterError->setVisible(!message.isEmpty());
}

const TRegex *TConsoleFrame::CompiledFilter(const QString &Filter)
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

bool TConsoleFrame::LineDisplayed(std::uint64_t Seq)
{
    TLineStore &store = Memo->Store();
    TLineStore::TFlags flags = store.Flags(Seq);
    if (flags & ConsoleLine::Raw)
        return true;
    if (flags & ConsoleLine::Held)
        return false;
    bool filtered = false;
    const QString filter = edtFilter->text();
    if (!filter.isEmpty()) {
        // an invalid filter displays every line until it is fixed
        if (const TRegex *regex = CompiledFilter(filter)) {
            const QByteArrayView text = store.Text(Seq);
            bool matches = false;
            try {
                matches = !text.isEmpty() && regex->MatchesUtf8(QByteArray::fromRawData(text.data(), text.size()));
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
        store.SetFormat(Seq, store.Format(Seq), flags);
        TFont font = GlobalConfig->ConsoleFont;
        bool hide = false;
        MatchHighlightRule(Memo->LineText(Seq), font, hide, false);
        if (hide)
            flags |= ConsoleLine::Hidden;
        store.SetFormat(Seq, Memo->FormatIndex(font), flags);
    }
    return !(flags & ConsoleLine::Hidden);
}

qsizetype TConsoleFrame::ReleaseHeldLines(qsizetype &FirstRow)
{
    TLineStore &store = Memo->Store();
    std::vector<std::uint64_t> released;
    for (std::uint64_t seq = store.FirstSeq(); seq < store.EndSeq(); ++seq) {
        const TLineStore::TFlags flags = store.Flags(seq);
        if (flags & ConsoleLine::Held) {
            store.SetFormat(seq, store.Format(seq), TLineStore::TFlags(flags & ~ConsoleLine::Held));
            released.push_back(seq);
        }
    }
    if (released.empty())
        return 0;
    // only the lines from the first one released on can change
    Memo->RedisplayNow([this](std::uint64_t Seq) { return LineDisplayed(Seq); }, released.front());
    FirstRow = store.RowCount();
    qsizetype shown = 0;
    for (qsizetype row = store.RowOf(released.front()); row < store.RowCount(); ++row) {
        if (std::binary_search(released.begin(), released.end(), store.RowSeq(row))) {
            FirstRow = std::min(FirstRow, row);
            ++shown;
        }
    }
    return shown;
}

void TConsoleFrame::SetLiteral(bool Value)
{
    FlushConsole();
    FLiteral = Value;
}

void TConsoleFrame::MonitorLinkAdded(TMonitorLink *Link)
{
    if (!Link)
        return;
    // An empty folder is stored as a single backslash.
    const QString folder =
        GlobalConfig->LogToFilePath == QStringLiteral("\\") ? QString() : GlobalConfig->LogToFilePath;
    FLogToFile->SetLogFileName(folder + Link->Name() + QStringLiteral(".log"));
    const TConnection *connection = FHub ? FHub->ConnectionOf(Link) : nullptr;
    if (connection && connection->Syslog)
        FSyslog = true;
    ShowHealth();
}

void TConsoleFrame::MonitorConnecting(TMonitorLink *Link)
{
    DoLog(this, QStringLiteral("Monitor"), QStringLiteral("Try to connect %1 (%2)").arg(Link->Name(), Link->Host()));
}

void TConsoleFrame::MonitorConnected(TMonitorLink *Link)
{
    if (FReceiveBufferReported || !Link->Client() || !Link->Client()->ReceiveBufferShort())
        return;
    FReceiveBufferReported = true;
    const int wanted = Link->WantedReceiveBuffer();
    DoLog(this, QStringLiteral("Monitor"),
          QStringLiteral("The system granted a receive buffer of %1 KB of the %2 KB wanted; lines of a burst may "
                         "be lost. To raise its limit: sysctl -w net.core.rmem_max=%3")
              .arg(Link->Client()->ReceiveBufferSize() / 2 / 1024)
              .arg(wanted / 1024)
              .arg(wanted));
}

void TConsoleFrame::MonitorFailed(TMonitorLink *Link)
{
    DoLog(this, QStringLiteral("Monitor"), QStringLiteral("Connection failed %1 (%2)").arg(Link->Name(), Link->Host()));
}

void TConsoleFrame::MonitorDisconnecting(TMonitorLink *Link)
{
    DoLog(this, QStringLiteral("Monitor"), QStringLiteral("Disconnect %1 (%2)").arg(Link->Name(), Link->Host()));
}

void TConsoleFrame::MonitorRecvData(TMonitorLink *Link, const QString &Value)
{
    if (!Shows(Link))
        return;
    try {
        DoLog(Link, Link->Name(), Value);
    } catch (...) {
        // a line that cannot be shown is dropped, as the link drops it
    }
}

void TConsoleFrame::MonitorNotice(TMonitorLink *Link, const QString &Value)
{
    if (!Shows(Link))
        return;
    try {
        DoLog(Link, QStringLiteral("Monitor"), Value);
    } catch (...) {
    }
}

bool TConsoleFrame::Shows(const TMonitorLink *Link) const
{
    if (!FHub || !Link)
        return false;
    return FShared ? FHub->ConnectionOf(Link) != nullptr : FLink.data() == Link;
}

std::vector<const TMonitorLink *> TConsoleFrame::Links() const
{
    std::vector<const TMonitorLink *> result;
    if (!FHub)
        return result;
    if (!FShared) {
        if (FLink)
            result.push_back(FLink.data());
        return result;
    }
    for (const TMonitorLink *link : FHub->Links())
        result.push_back(link);
    return result;
}

void TConsoleFrame::MonitorHealthChanged(TMonitorLink *Link)
{
    const TLinkHealth &health = Link->Health();
    // "connecting" follows "Try to connect" at once; a closed link says nothing more
    if (health.Started() && health.State() != TLinkState::Connecting) {
        TColor colour = clGreen;
        if (health.State() == TLinkState::NoAnswer)
            colour = clRed;
        else if (health.State() == TLinkState::Quiet)
            colour = clGray;
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        DoMarker(QStringLiteral("*** %1: %2 %3").arg(Link->Name(), time, Link->HealthChangeText()), colour);
    }
    ShowHealth();
    Q_EMIT LinkHealthChanged();
}

void TConsoleFrame::DoMarker(const QString &Line, qint32 Colour)
{
    if (GlobalConfig->LogToFile)
        FLogToFile->WriteToLogFile(Line, 0, 0, false, QStringLiteral("All"), QString());
    TFont font = GlobalConfig->ConsoleFont;
    font.SetStyle(fsBold, true);
    font.Color = Colour;
    // a marker is displayed as it is, whatever the lock and the filter say
    KeepLine(QString(), Line.toUtf8(), font, ConsoleLine::Raw, true);
}

void TConsoleFrame::ShowHealth()
{
    const std::vector<const TMonitorLink *> links = Links();
    const TMonitorLink *worst = WorstLink(links);
    const QString colour = worst ? LinkStateColor(*worst).name() : QStringLiteral("#9a9a9a");
    // the bar is often narrow: the label keeps to the state, the tooltip has the rest
    lblHealth->setText(QStringLiteral("<span style=\"color:%1\">&#9679;</span>&nbsp;%2")
                           .arg(colour, LinkGroupText(links).toHtmlEscaped()));
    lblHealth->setToolTip(links.empty() ? QStringLiteral("No server connected") : LinkGroupToolTip(links));
}

bool TConsoleFrame::MatchHighlightRule(const QString &Text, TFont &Font, bool &Hide, bool AtIntake)
{
    Hide = false;
    if (Text.isEmpty())
        return false;
    const TUtf8Text subject(Text);
    const THighlightRules &rules = GlobalConfig->RegularExpressions;
    for (int i = 0; i < rules.Count(); ++i) {
        const THighlightRule *rule = rules.Items(i);
        bool matched = false;
        try {
            if (FLiteral) {
                matched = TRegex(rule->RegularExpression).Matches(subject);
            } else {
                // the compiled rules of the last line, as long as their patterns stay the same
                if (std::size_t(i) >= FRuleRegex.size())
                    FRuleRegex.resize(std::size_t(i) + 1);
                auto &[pattern, regex] = FRuleRegex[std::size_t(i)];
                if (!regex || pattern != rule->RegularExpression) {
                    regex.reset();
                    pattern = rule->RegularExpression;
                    regex = GlobalRegexCache().Get(pattern);
                }
                matched = regex->Matches(subject);
            }
        } catch (const ERegex &e) {
            // a rule that does not compile, or that gives up on this line, is passed over; the rule editor
            // shows why, and the first time a rule gives up the console says so
            if (e.ErrorOffset() < 0) {
                const bool first = GlobalRegexCache().MatchError(rule->RegularExpression).isEmpty();
                GlobalRegexCache().NoteMatchError(rule->RegularExpression, e.Message());
                if (first && AtIntake)
                    DoMarker(
                        QStringLiteral("*** Highlight rule \"%1\" is passed over: %2").arg(rule->Name, e.Message()),
                        clRed);
            }
            continue;
        }
        if (matched) {
            Font = rule->Font;
            Hide = rule->Hide;
            if (AtIntake)
                rule->PlaySound();
            return true;
        }
    }
    return false;
}

void TConsoleFrame::DoLog(QObject *, const QString &From, const QString &AText)
{
    // one received message is one line, in the view and in the log file, whatever it holds
    const QString AFrom = VisibleControls(From);
    QString text = VisibleControls(AText);
    if (GlobalChannelNames) {
        try {
            GlobalChannelNames->ChannelInfo(text);
        } catch (const EConvertError &) {
            // a channel number that does not convert leaves the line as it came; it is still logged and shown
        }
    }
    if (GlobalConfig->LogToFile)
        WriteLogLine(text);
    // Every line is kept; the lock and the filter decide only whether it is displayed.
    TLineStore::TFlags flags = 0;
    bool displayed = true;
    bool filtered = false;
    const TUtf8Text utf8(text);
    if (FLocked && (text.contains(QStringLiteral("[LOG")) || text.contains(QStringLiteral("[SYSLOG")))) {
        flags = ConsoleLine::Held;
        displayed = false;
    } else {
        const QString filter = edtFilter->text();
        if (!filter.isEmpty()) {
            std::unique_ptr<TRegex> literal;
            if (FLiteral) {
                try {
                    literal = std::make_unique<TRegex>(filter);
                } catch (const ERegex &) {
                }
            }
            // the box shows an error; every line is displayed until the pattern is fixed
            const TRegex *compiled = FLiteral ? literal.get() : CompiledFilter(filter);
            if (compiled) {
                try {
                    filtered = !text.isEmpty() && compiled->Matches(utf8);
                } catch (const ERegex &e) {
                    filtered = false; // the filter box shows the error; the line is not displayed
                    if (e.ErrorOffset() < 0 && GlobalRegexCache().MatchError(filter) != e.Message()) {
                        GlobalRegexCache().NoteMatchError(filter, e.Message());
                        ShowFilterState();
                    }
                }
                displayed = filtered;
            }
        }
    }

    if (displayed) {
        const QString line = AFrom + (filtered ? QStringLiteral("(filtered): ") : QStringLiteral(": ")) + text;
        TFont font = GlobalConfig->ConsoleFont;
        bool hide = false;
        MatchHighlightRule(line, font, hide);
        if (hide)
            return;
        flags |= ConsoleLine::FormatKnown | (filtered ? ConsoleLine::Filtered : 0);
        KeepLine(AFrom, utf8.Bytes(), font, flags, true);
    } else {
        KeepLine(AFrom, utf8.Bytes(), GlobalConfig->ConsoleFont, flags, false);
    }
}

void TConsoleFrame::WriteLogLine(const QString &Text)
{
    if (FLogFailing && FLogFailedAt.isValid() && FLogFailedAt.elapsed() < LogRetryInterval)
        return; // not yet time to try the failing file again
    try {
        FLogToFile->WriteToLogFile(Text, 0, 0, false, QStringLiteral("All"), QString());
    } catch (const ELogFileWrite &e) {
        FLogFailedAt.start();
        if (!FLogFailing) {
            FLogFailing = true;
            ShowNotice(QStringLiteral("cannot write %1: %2").arg(e.FileName(), e.Reason()));
        }
        return;
    }
    if (FLogFailing) {
        FLogFailing = false;
        ShowNotice(QStringLiteral("writing %1 again").arg(FLogToFile->ExpandLogFileName(QString())));
    }
}

void TConsoleFrame::ShowNotice(const QString &Text)
{
    KeepLine(QString(), (QStringLiteral("Monitor: ") + Text).toUtf8(), GlobalConfig->ConsoleFont, ConsoleLine::Raw,
             true);
}

void TConsoleFrame::KeepLine(const QString &Origin, const QByteArray &Utf8Text, const TFont &Font,
                             TLineStore::TFlags Flags, bool Displayed)
{
    const int maxLine = GlobalConfig->ConsoleMaxLine;
    if (FLiteral && maxLine > 0)
        BeginConsoleUpdate(Memo);
    if (GlobalConfig->ConsoleBackground != FMemoBackground) {
        FMemoBackground = GlobalConfig->ConsoleBackground;
        QPalette palette = Memo->palette();
        palette.setColor(QPalette::Base, ColorToQColor(FMemoBackground));
        Memo->setPalette(palette);
    }
    if (!(GlobalConfig->ConsoleFont == FMemoFont)) {
        FMemoFont = GlobalConfig->ConsoleFont;
        Memo->setFont(FMemoFont.ToQFont());
    }
    Memo->SetLineLimit(maxLine);
    Memo->AppendLine(Origin, Utf8Text, Displayed ? Memo->FormatIndex(Font) : 0,
                     Displayed ? TLineStore::TFlags(Flags | ConsoleLine::FormatKnown) : Flags, Displayed);
    if (FLiteral) {
        Memo->Flush();
        if (maxLine > 0)
            EndConsoleUpdate(Memo);
    }
}

void TConsoleFrame::FlushConsole()
{
    Memo->Flush();
}

void TConsoleFrame::SendToTargets(const QString &Value)
{
    if (!FHub)
        return;
    if (!FShared) {
        if (FLink)
            FLink->Send(Value);
        return;
    }
    for (TMonitorLink *link : FHub->Links())
        link->Send(Value);
}
