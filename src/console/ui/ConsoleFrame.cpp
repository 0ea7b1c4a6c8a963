#include "console/ui/ConsoleFrame.h"

#include "common/Colors.h"
#include "common/Regex.h"
#include "common/Utils.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleControls.h"
#include "console/ui/ConsoleView.h"
#include "console/ui/FlowLayout.h"
#include "console/ui/LinkHealthView.h"
#include "protocol/MonitorLink.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <iterator>

std::function<void(TConsoleFrame *Owner, TLinkHub *Hub, TMonitorLink *Link)> CreateStatusWindow;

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
    FModel = new TConsoleModel(this);
    // the shared console's log file is its own, not that of the link added last
    FModel->SetShared(FShared && FHub);
    BuildControls();
    btnConfig->setVisible(false);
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
    // the view goes before the model it reads
    delete Memo;
    Memo = nullptr;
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
    // The bar wraps onto more rows where it is narrow or the font is large: no control is ever cut.
    auto *bar = new TFlowLayout(pnlTop);
    bar->setContentsMargins(3, 3, 3, 3);
    bar->setSpacing(6);
    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    // a label stays on the row of its box
    const auto pair = [bar](QWidget *Label, QWidget *Box) {
        auto *group = new QHBoxLayout;
        group->setContentsMargins(0, 0, 0, 0);
        group->addWidget(Label);
        group->addWidget(Box, 1);
        bar->AddLayout(group);
    };
    Label1 = new QLabel(QStringLiteral("Debug Level"), pnlTop);
    named(Label1, "Label1");
    cmbDebugLevel = new QComboBox(pnlTop);
    named(cmbDebugLevel, "cmbDebugLevel");
    for (const char *text : DebugLevelTexts)
        cmbDebugLevel->addItem(QString::fromLatin1(text));
    cmbDebugLevel->setCurrentIndex(0);
    // The closed box is as wide as "no debugging" needs at the current font, at least 121 px (SizeBarControls);
    // the longer items show whole in the opened list.
    cmbDebugLevel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbDebugLevel->setMinimumContentsLength(0);
    cmbDebugLevel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SizeBarControls();
    for (QLabel *l : {Label1, lblFilter, lblCommand}) {
        l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    lblHealth = new QLabel(pnlTop);
    named(lblHealth, "lblHealth");
    lblHealth->setTextFormat(Qt::RichText);
    lblHealth->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    pair(Label1, cmbDebugLevel);
    pair(lblFilter, edtFilter);
    bar->addWidget(btnLock);
    bar->addWidget(btnStatus);
    bar->addWidget(btnVersion);
    bar->addWidget(btnConfig);
    bar->addWidget(lblHealth);
    bar->AddStretch();
    pair(lblCommand, edtCommand);
    bar->addWidget(btnSend);
    layout->addWidget(pnlTop);
    layout->addWidget(lblFilterError);

    Memo = new TConsoleView(FModel, this);
    named(Memo, "Memo");
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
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
    connect(edtFilter, &QLineEdit::textChanged, FModel, &TConsoleModel::SetFilter);
    connect(FModel, &TConsoleModel::FilterStateChanged, this, &TConsoleFrame::ShowFilterState);
    connect(FModel, &TConsoleModel::HeldLinesShown, this, [this](qsizetype Count, std::uint64_t FirstSeq) {
        Memo->ShowNotice(Count == 1
                             ? QStringLiteral("1 line arrived while the console was locked, show it")
                             : QStringLiteral("%1 lines arrived while the console was locked, show them").arg(Count),
                         Memo->Store().RowOf(FirstSeq));
    });
}

void TConsoleFrame::SizeBarControls()
{
    QStyleOptionComboBox option;
    option.initFrom(cmbDebugLevel);
    const QFontMetrics metrics = cmbDebugLevel->fontMetrics();
    const QSize text(metrics.horizontalAdvance(QString::fromLatin1(DebugLevelTexts[0])), metrics.height());
    const int needed =
        cmbDebugLevel->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, cmbDebugLevel).width();
    cmbDebugLevel->setMinimumWidth(std::max({121, needed, cmbDebugLevel->sizeHint().width()}));
    // buttons at least 75 px wide, wider where a large font needs it
    for (QPushButton *b : {btnLock, btnStatus, btnVersion, btnConfig, btnSend})
        b->setMinimumWidth(std::max(75, b->sizeHint().width()));
}

void TConsoleFrame::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange) {
        // the hints follow the new font; the least widths taken from them are set again
        for (QWidget *w :
             std::initializer_list<QWidget *>{cmbDebugLevel, btnLock, btnStatus, btnVersion, btnConfig, btnSend})
            w->setMinimumWidth(0);
        SizeBarControls();
    }
}

void TConsoleFrame::ShowFilterState()
{
    QString error;
    QString message;
    FModel->FilterState(error, message);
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

void TConsoleFrame::MonitorLinkAdded(TMonitorLink *Link)
{
    if (!Link)
        return;
    FModel->SetLogName(Link->Name());
    const TConnection *connection = FHub ? FHub->ConnectionOf(Link) : nullptr;
    if (connection && connection->Syslog)
        FSyslog = true;
    ShowHealth();
}

void TConsoleFrame::MonitorConnecting(TMonitorLink *Link)
{
    DoLog(QStringLiteral("Monitor"), QStringLiteral("Try to connect %1 (%2)").arg(Link->Name(), Link->Host()));
}

void TConsoleFrame::MonitorConnected(TMonitorLink *Link)
{
    if (FReceiveBufferReported || !Link->Client() || !Link->Client()->ReceiveBufferShort())
        return;
    FReceiveBufferReported = true;
    const int wanted = Link->WantedReceiveBuffer();
    DoLog(QStringLiteral("Monitor"),
          QStringLiteral("The system granted a receive buffer of %1 KB of the %2 KB wanted; lines of a burst may "
                         "be lost. To raise its limit: sysctl -w net.core.rmem_max=%3")
              .arg(Link->Client()->ReceiveBufferSize() / 2 / 1024)
              .arg(wanted / 1024)
              .arg(wanted));
}

void TConsoleFrame::MonitorFailed(TMonitorLink *Link)
{
    DoLog(QStringLiteral("Monitor"), QStringLiteral("Connection failed %1 (%2)").arg(Link->Name(), Link->Host()));
}

void TConsoleFrame::MonitorDisconnecting(TMonitorLink *Link)
{
    DoLog(QStringLiteral("Monitor"), QStringLiteral("Disconnect %1 (%2)").arg(Link->Name(), Link->Host()));
}

void TConsoleFrame::MonitorRecvData(TMonitorLink *Link, const QString &Value, TTextEncoding Encoding)
{
    if (!Shows(Link))
        return;
    try {
        DoLog(Link->Name(), Value, Encoding);
    } catch (...) {
        // a line that cannot be shown is dropped, as the link drops it
    }
}

void TConsoleFrame::MonitorNotice(TMonitorLink *Link, const QString &Value)
{
    if (!Shows(Link))
        return;
    try {
        DoLog(QStringLiteral("Monitor"), Value);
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
    FModel->AddMarker(Line, Colour);
}

void TConsoleFrame::ShowHealth()
{
    const std::vector<const TMonitorLink *> links = Links();
    const TMonitorLink *worst = WorstLink(links);
    // the state's colour as it reads on the bar
    const QString colour =
        LinkStateColor(ShownLinkState(worst), lblHealth->palette().color(lblHealth->backgroundRole())).name();
    // the bar is often narrow: the label keeps to the state, the tooltip has the rest
    lblHealth->setText(QStringLiteral("<span style=\"color:%1\">&#9679;</span>&nbsp;%2")
                           .arg(colour, LinkGroupText(links).toHtmlEscaped()));
    lblHealth->setToolTip(links.empty() ? QStringLiteral("No server connected") : LinkGroupToolTip(links));
}

void TConsoleFrame::DoLog(const QString &From, const QString &AText, TTextEncoding Encoding)
{
    FModel->AddLine(From, AText, Encoding);
}

bool TConsoleFrame::Locked() const
{
    return FModel->Locked();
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
