/*
 * Builds one console: a bar of controls over a view of a TConsoleModel, either for one monitor
 * link or, when built without a link, for every link of the hub (the shared console). The hub's
 * signals pass through Shows, so a frame reacts only to its own links. Received lines, notices,
 * echoes and health markers all go into the model, which the view reads. Commands go out through
 * SendToTargets to the connected links, each one watched for a reply. The debug level shown
 * combines what this console sent (FDebugSent) with what the hub last read from each server. The
 * bar's texts and widths are measured again when the font or style changes.
 */
#include "console/ui/ConsoleFrame.h"

#include "common/Colors.h"
#include "common/Regex.h"
#include "common/Utils.h"
#include "config/MainConfig.h"
#include "config/StoredPassword.h"
#include "console/CommandWatch.h"
#include "console/ConsoleModel.h"
#include "console/LinkHub.h"
#include "console/ui/ConsoleControls.h"
#include "console/ui/ConsoleView.h"
#include "console/ui/FlowLayout.h"
#include "console/ui/LinkHealthView.h"
#include "protocol/MonitorLink.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

// Set elsewhere; while it is empty the Status button does nothing. A null link asks for the shared
// console's window.
std::function<void(TConsoleFrame *Owner, TLinkHub *Hub, TMonitorLink *Link)> CreateStatusWindow;

namespace {

// The nesting depth of BeginConsoleUpdate and EndConsoleUpdate, shared by every widget passed to
// them, so only the outermost pair blocks and restores.
int UpdateCounter = 0;
// The widget's blocked state before the outermost Begin, given back by the matching End.
bool SavedSignalsBlocked = false;

} // namespace

bool RegExMatches(const QString &Subject, const QString &Pattern)
{
    // An empty subject or pattern never matches. Otherwise the pattern is compiled anew on each
    // call.
    if (Subject.isEmpty() || Pattern.isEmpty())
        return false;
    return TRegex(Pattern).Matches(Subject);
}

void BeginConsoleUpdate(QWidget *Edit)
{
    // Only the first of nested calls blocks signals and painting; each call must be paired with
    // EndConsoleUpdate.
    if (++UpdateCounter == 1) {
        SavedSignalsBlocked = Edit->blockSignals(true);
        Edit->setUpdatesEnabled(false);
    }
}

void EndConsoleUpdate(QWidget *Edit)
{
    // Only the last End turns painting back on and restores the earlier signal state, which may
    // itself have been blocked.
    if (--UpdateCounter == 0) {
        Edit->setUpdatesEnabled(true);
        Edit->blockSignals(SavedSignalsBlocked);
    }
}

const std::vector<TConsoleFrame::TDebugBit> &TConsoleFrame::DebugBits()
{
    // Each bit's value and the name used in the menu and by DebugLevelText, in menu order.
    static const std::vector<TDebugBit> bits = {
        {1, "trace"},         {2, "ATR"},    {4, "reader"},    {8, "client"},          {16, "IFD"},
        {32, "device"},       {64, "EMM"},   {128, "DVB API"}, {256, "load balancer"}, {512, "cacheex"},
        {1024, "client ECM"}, {2048, "CSP"}, {4096, "CWC"},    {8192, "CW cache"},
    };
    return bits;
}

QString TConsoleFrame::DebugLevelText(int Level)
{
    // -1 is what LinkDebugLevel gives for a link that is not connected.
    if (Level < 0)
        return QStringLiteral("unknown");
    if (Level == 0)
        return QStringLiteral("none");
    // Every bit of DebugLevelAll set reads "all", whatever other bits are set.
    if ((Level & DebugLevelAll) == DebugLevelAll)
        return QStringLiteral("all");
    QStringList names;
    // rest keeps the bits that have no name, which are appended as one number. For example, 5
    // reads "trace, reader".
    int rest = Level;
    for (const TDebugBit &bit : DebugBits()) {
        if (Level & bit.Value) {
            names << QString::fromLatin1(bit.Name);
            rest &= ~bit.Value;
        }
    }
    if (rest)
        names << QString::number(rest);
    return names.join(QStringLiteral(", "));
}

TConsoleFrame::TConsoleFrame(QWidget *AParent, TLinkHub *Hub, TMonitorLink *Link)
    : QWidget(AParent), FHub(Hub), FLink(Link), FShared(Link == nullptr)
{
    // The model exists before BuildControls, which hands it to the view and wires the filter box
    // to it.
    FModel = new TConsoleModel(this);
    FCommandWatch = new TCommandWatch(this);
    connect(FCommandWatch, &TCommandWatch::NoReply, this, &TConsoleFrame::CommandNotAnswered);
    // the shared console's log file is its own, not that of the link added last
    FModel->SetShared(FShared && FHub);
    BuildControls();
    // Config has no action (btnConfigClick is empty) and stays hidden.
    btnConfig->setVisible(false);
    FHealthRefresh = new QTimer(this);
    // The health label is refreshed every second, as well as on each health change.
    FHealthRefresh->setInterval(1000);
    connect(FHealthRefresh, &QTimer::timeout, this, &TConsoleFrame::ShowHealth);
    FHealthRefresh->start();
    if (FHub) {
        // A link the hub gains later is taken up only if this console shows it.
        connect(FHub, &TLinkHub::LinkAdded, this, [this](TMonitorLink *Added) {
            if (Shows(Added))
                MonitorLinkAdded(Added);
        });
        // Connects a hub signal to a member slot and passes it on only for links this console
        // shows.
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
        // LogLine and Notice are connected without a filter; their slots check Shows themselves.
        connect(FHub, &TLinkHub::LogLine, this, &TConsoleFrame::MonitorRecvData);
        connect(FHub, &TLinkHub::Notice, this, &TConsoleFrame::MonitorNotice);
        // Once the server's own level has been read, the level sent no longer overrides it.
        connect(FHub, &TLinkHub::DebugLevelRead, this, [this](TMonitorLink *Sender) {
            if (!Shows(Sender))
                return;
            FDebugSent.erase(Sender);
            ShowDebugLevel();
        });
        // a link that connects or goes away changes what the shared console's control shows
        connect(FHub, &TLinkHub::HealthChanged, this, [this](TMonitorLink *Sender) {
            if (!Shows(Sender))
                return;
            // A link that stops answering drops its sent level, so the hub's level for it is shown
            // instead.
            if (!Sender->Answering())
                FDebugSent.erase(Sender);
            ShowDebugLevel();
        });
        // Links already on the hub are taken up here, since LinkAdded only reports those added
        // later.
        if (!FShared)
            MonitorLinkAdded(FLink);
        else
            for (TMonitorLink *link : FHub->Links())
                MonitorLinkAdded(link);
    }
    // Done once at the end, so a console without a hub still shows its health and level texts.
    ShowHealth();
    ShowDebugLevel();
}

TConsoleFrame::~TConsoleFrame()
{
    // Pending lines go into the model before the view is destroyed.
    FlushConsole();
    // the view goes before the model it reads
    delete Memo;
    // The member is cleared so it does not point at the deleted view while QWidget's destructor
    // deletes the other children.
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
        // The box, not the label, takes the group's extra width.
        group->addWidget(Box, 1);
        bar->AddLayout(group);
    };
    Label1 = new QLabel(QStringLiteral("Debug Level"), pnlTop);
    named(Label1, "Label1");
    cmbDebugLevel = new QPushButton(pnlTop);
    named(cmbDebugLevel, "cmbDebugLevel");
    // OSCam's debug bits, each switched on its own; the menu stays open for the next bit (eventFilter)
    mnuDebugLevel = new QMenu(cmbDebugLevel);
    named(mnuDebugLevel, "mnuDebugLevel");
    const auto addDebugAction = [this](const QString &Name, int Value) {
        // the value in the menu's right column
        QAction *action = mnuDebugLevel->addAction(Name + u'\t' + QString::number(Value));
        action->setObjectName(QStringLiteral("mnuDebug%1").arg(Value));
        action->setCheckable(true);
        // The value that mnuDebugLevelClick and ShowDebugLevel read back.
        action->setData(Value);
    };
    addDebugAction(QStringLiteral("none"), 0);
    mnuDebugLevel->addSeparator();
    for (const TDebugBit &bit : DebugBits())
        addDebugAction(QString::fromLatin1(bit.Name), bit.Value);
    mnuDebugLevel->addSeparator();
    addDebugAction(QStringLiteral("all"), DebugLevelAll);
    mnuDebugLevel->installEventFilter(this);
    cmbDebugLevel->setMenu(mnuDebugLevel);
    // as wide as a short list of bits needs at the current font, at least 121 px (SizeBarControls); the text is
    // elided to it, the tooltip has it whole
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
    btnRaw = new QPushButton(QStringLiteral("Raw"), pnlTop);
    named(btnRaw, "btnRaw");
    btnRaw->setCheckable(true);
    btnRaw->setToolTip(QStringLiteral("Show the lines as received, without columns"));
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
    // Up and Down are caught by eventFilter before the line edit sees them.
    edtCommand->installEventFilter(this);
    edtCommand->setMinimumWidth(80);
    edtCommand->setMaximumWidth(181);
    edtCommand->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    btnSend = new QPushButton(QStringLiteral("Send"), pnlTop);
    named(btnSend, "btnSend");
    // The buttons keep the width that SizeBarControls gives them.
    for (QPushButton *b : {btnLock, btnRaw, btnStatus, btnVersion, btnConfig, btnSend})
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Must come after every button is created, since it sizes all of them.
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
    bar->addWidget(btnRaw);
    bar->addWidget(btnStatus);
    bar->addWidget(btnVersion);
    bar->addWidget(btnConfig);
    bar->addWidget(lblHealth);
    bar->AddStretch();
    pair(lblCommand, edtCommand);
    bar->addWidget(btnSend);
    layout->addWidget(pnlTop);
    layout->addWidget(lblFilterError);

    // The view reads FModel, which the constructor created before this call.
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
    mnuCopyAsShown = PopupMenu1->addAction(QStringLiteral("Copy as shown"));
    mnuCopyAsShown->setObjectName(QStringLiteral("mnuCopyAsShown"));
    mnuCopyAsShown->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    mnuClear = PopupMenu1->addAction(QStringLiteral("Clear"));
    mnuClear->setObjectName(QStringLiteral("mnuClear"));
    mnuClear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuSaveAs = PopupMenu1->addAction(QStringLiteral("Save as"));
    mnuSaveAs->setObjectName(QStringLiteral("mnuSaveAs"));
    mnuSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    for (QAction *a : {mnuSelectAll, mnuCopy, mnuCopyAsShown, mnuClear, mnuSaveAs}) {
        // The shortcuts work while the view or a child of it has focus, not elsewhere in the
        // window.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        Memo->addAction(a);
    }
    // find works from the bar as well
    for (QAction *a : {Memo->actFind, Memo->actFindNext, Memo->actFindPrevious})
        addAction(a);

    connect(Memo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Memo->viewport()->mapToGlobal(pos)); });
    connect(Memo, &TConsoleView::selectionChanged, this, &TConsoleFrame::MemoSelectionChange);
    connect(mnuDebugLevel, &QMenu::triggered, this, &TConsoleFrame::mnuDebugLevelClick);
    connect(btnLock, &QPushButton::clicked, this, &TConsoleFrame::btnLockClick);
    connect(btnRaw, &QPushButton::toggled, this, &TConsoleFrame::btnRawClick);
    connect(btnStatus, &QPushButton::clicked, this, &TConsoleFrame::btnStatusClick);
    connect(btnVersion, &QPushButton::clicked, this, &TConsoleFrame::btnVersionClick);
    connect(btnSend, &QPushButton::clicked, this, &TConsoleFrame::btnSendClick);
    connect(edtCommand, &QLineEdit::returnPressed, this, &TConsoleFrame::btnSendClick);
    connect(btnConfig, &QPushButton::clicked, this, &TConsoleFrame::btnConfigClick);
    connect(mnuSelectAll, &QAction::triggered, this, &TConsoleFrame::mnuSelectAllClick);
    connect(mnuCopy, &QAction::triggered, this, &TConsoleFrame::mnuCopyClick);
    connect(mnuCopyAsShown, &QAction::triggered, this, &TConsoleFrame::mnuCopyAsShownClick);
    connect(mnuClear, &QAction::triggered, this, &TConsoleFrame::mnuClearClick);
    connect(mnuSaveAs, &QAction::triggered, this, &TConsoleFrame::mnuSaveAsClick);
    // Every edit of the filter box goes straight to the model, and its verdict comes back through
    // FilterStateChanged.
    connect(edtFilter, &QLineEdit::textChanged, FModel, &TConsoleModel::SetFilter);
    connect(FModel, &TConsoleModel::FilterStateChanged, this, &TConsoleFrame::ShowFilterState);
    // The notice is placed at the row that the store gives for the first line that was held.
    connect(FModel, &TConsoleModel::HeldLinesShown, this, [this](qsizetype Count, std::uint64_t FirstSeq) {
        Memo->ShowNotice(Count == 1
                             ? QStringLiteral("1 line arrived while the console was locked, show it")
                             : QStringLiteral("%1 lines arrived while the console was locked, show them").arg(Count),
                         Memo->Store().RowOf(FirstSeq));
    });
}

void TConsoleFrame::SizeBarControls()
{
    // the width of a short list of bits with the menu's arrow, at the current font
    cmbDebugLevel->setText(QStringLiteral("reader, client"));
    // A sample text sets the width; ElideDebugText then puts back the real text, shortened to fit.
    cmbDebugLevel->setFixedWidth(std::max(121, cmbDebugLevel->sizeHint().width()));
    ElideDebugText();
    // buttons at least 75 px wide, wider where a large font needs it
    for (QPushButton *b : {btnLock, btnRaw, btnStatus, btnVersion, btnConfig, btnSend})
        b->setMinimumWidth(std::max(75, b->sizeHint().width()));
}

void TConsoleFrame::ElideDebugText()
{
    cmbDebugLevel->setText(FDebugText);
    // the room for the text is the width less what the button needs around it (its margins and arrow)
    const QFontMetrics metrics = cmbDebugLevel->fontMetrics();
    // Starts from the full text's width and takes off by how much the button's hint exceeds its
    // width. Up to four rounds are made, since an elided text need not fill exactly the room
    // asked. For example, a 121 px button with a 150 px hint takes 29 px off the room before
    // eliding.
    int room = metrics.horizontalAdvance(FDebugText);
    for (int i = 0; i < 4 && cmbDebugLevel->sizeHint().width() > cmbDebugLevel->width(); ++i) {
        room -= cmbDebugLevel->sizeHint().width() - cmbDebugLevel->width();
        cmbDebugLevel->setText(metrics.elidedText(FDebugText, Qt::ElideRight, std::max(0, room)));
    }
}

void TConsoleFrame::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange) {
        // the hints follow the new font; the least widths taken from them are set again
        for (QWidget *w : std::initializer_list<QWidget *>{cmbDebugLevel, btnLock, btnRaw, btnStatus, btnVersion,
                                                           btnConfig, btnSend})
            w->setMinimumWidth(0);
        SizeBarControls();
    }
}

void TConsoleFrame::ShowFilterState()
{
    QString error;
    QString message;
    // The model fills both texts: error is the pattern's fault, and message is what the label
    // under the bar shows.
    FModel->FilterState(error, message);
    edtFilter->setToolTip(error);
    edtFilter->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("QLineEdit { color: #c00000; }"));
    edtFilter->setProperty("patternError", !error.isEmpty());
    // A message equal to the bare error is shown as it is. Any other non-empty message is replaced
    // by the invalid-pattern text naming the error.
    const QString full = message.isEmpty() || message == error
                             ? message
                             : QStringLiteral("Filter: invalid pattern: ") + error +
                                   QStringLiteral("; every line is shown until the pattern is fixed");
    lblFilterError->setText(full);
    lblFilterError->setToolTip(full);
    // The line under the bar takes room only while there is a message.
    lblFilterError->setVisible(!message.isEmpty());
}

void TConsoleFrame::MonitorLinkAdded(TMonitorLink *Link)
{
    if (!Link)
        return;
    // Each added link renames the log, so in a shared console the last one added names it; the
    // model's shared mode, set in the constructor, keeps its file its own.
    FModel->SetLogName(Link->Name());
    // a console of one server names only the lines of other origins
    if (!FShared)
        Memo->SetOwnOrigin(Link->Name());
    const TConnection *connection = FHub ? FHub->ConnectionOf(Link) : nullptr;
    // One syslog connection marks the whole console as syslog; nothing here clears it.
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
    // Reported once per console, and only when the link's client says the buffer granted is short
    // of the one wanted.
    if (FReceiveBufferReported || !Link->Client() || !Link->Client()->ReceiveBufferShort())
        return;
    FReceiveBufferReported = true;
    // The granted size is shown halved, in KB, while the hint gives the wanted size in bytes. For
    // example, 4194304 wanted reads "4096 KB" and "rmem_max=4194304".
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
        // The model's count before and after the line gives how many lines this call logged, and
        // only that difference is credited to the link.
        const quint64 logged = FModel->LinesLogged();
        DoLog(Link->Name(), Value, Encoding);
        // the hub counts each link's lines that reached a log file
        if (FHub && FModel->LinesLogged() > logged)
            FHub->AddLogged(Link, FModel->LinesLogged() - logged);
    } catch (...) {
        // a line that cannot be shown is dropped, as the link drops it
    }
}

void TConsoleFrame::MonitorNotice(TMonitorLink *Link, const QString &Value)
{
    if (!Shows(Link))
        return;
    try {
        // Notices appear under the origin "Monitor"; one that cannot be added is dropped.
        DoLog(QStringLiteral("Monitor"), Value);
    } catch (...) {
    }
}

bool TConsoleFrame::Shows(const TMonitorLink *Link) const
{
    // Without a hub nothing is shown. The shared console shows every link the hub has a connection
    // for; a one-link console shows only its own.
    if (!FHub || !Link)
        return false;
    return FShared ? FHub->ConnectionOf(Link) != nullptr : FLink.data() == Link;
}

std::vector<const TMonitorLink *> TConsoleFrame::Links() const
{
    // A one-link console yields its link, connected or not, while it still exists; the shared one
    // yields every link of the hub.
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
        // Green, unless the state is no answer (red) or quiet (grey).
        TColor colour = clGreen;
        if (health.State() == TLinkState::NoAnswer)
            colour = clRed;
        else if (health.State() == TLinkState::Quiet)
            colour = clGray;
        // The marker carries the local time of the change.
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
    // The worst link's state colours the dot. Link names are escaped, since the label shows rich
    // text.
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
    std::vector<TMonitorLink *> targets;
    // Only connected links are sent to; with none, nothing happens, not even the echo.
    if (!FShared) {
        if (FLink && FLink->Connected())
            targets.push_back(FLink.data());
    } else {
        for (TMonitorLink *link : FHub->Links())
            if (link->Connected())
                targets.push_back(link);
    }
    if (targets.empty())
        return;
    // The command is echoed once into the console, however many links get it.
    FModel->AddEcho(Value);
    // the level a "debug" sets is read back from the server's details, also while its log is off
    const bool setsDebugLevel = Value.startsWith(QStringLiteral("debug "));
    for (TMonitorLink *link : targets) {
        link->Send(Value);
        // Each link's command is watched, so a missing reply comes back through
        // CommandNotAnswered.
        FCommandWatch->Watch(link, Value);
        if (setsDebugLevel)
            FHub->RequestDebugLevel(link);
    }
}

void TConsoleFrame::CommandNotAnswered(TMonitorLink *Link, const QString &Command)
{
    if (!Shows(Link))
        return;
    FModel->AddNotice(TCommandWatch::NoReplyText(Link->Name(), Command, FCommandWatch->ReplyWait));
    // A bare "debug" or a "debug <level>" left unanswered makes the level sent unreliable.
    if (Command == QStringLiteral("debug") || Command.startsWith(QStringLiteral("debug "))) {
        // the level sent no longer stands for the server's
        FDebugSent.erase(Link);
        ShowDebugLevel();
    }
}

int TConsoleFrame::LinkDebugLevel(const TMonitorLink *Link) const
{
    // -1 for a link that is not connected. Otherwise the level this console sent, while it stands,
    // is preferred over the level the hub last read.
    if (!Link->Connected())
        return -1;
    const auto sent = FDebugSent.find(Link);
    return sent != FDebugSent.end() ? sent->second : FHub->DebugLevel(Link);
}

int TConsoleFrame::ShownDebugLevel(bool *Mixed) const
{
    bool mixed = false;
    // common is the AND of the known levels, -1 while none is known. first stays -2 until a
    // connected link is seen, so that a first level of -1 can still be told apart.
    int common = -1;
    int first = -2;
    for (const TMonitorLink *link : Links()) {
        if (!link->Connected())
            continue;
        const int level = LinkDebugLevel(link);
        if (first == -2)
            first = level;
        else if (level != first)
            mixed = true;
        // For example, levels 12 and 4 give common 4 with mixed true. An unknown level makes the
        // links mixed against a known one but adds nothing to common.
        if (level >= 0)
            common = common < 0 ? level : common & level;
    }
    if (Mixed)
        *Mixed = mixed;
    return common;
}

void TConsoleFrame::ShowDebugLevel()
{
    // a link that is gone leaves no level behind for one created at its address
    const std::vector<const TMonitorLink *> links = Links();
    std::erase_if(FDebugSent, [&links](const auto &Sent) {
        return std::find(links.cbegin(), links.cend(), Sent.first) == links.cend();
    });
    bool mixed = false;
    const int level = ShownDebugLevel(&mixed);
    for (QAction *action : mnuDebugLevel->actions()) {
        if (action->isSeparator())
            continue;
        const int value = action->data().toInt();
        bool checked = false;
        // A bit is checked when every link with a known level has it. "none" is checked only when
        // all agree on 0. An unknown common level checks nothing.
        if (level >= 0)
            checked = value == 0 ? level == 0 && !mixed : (level & value) == value;
        action->setChecked(checked);
    }
    // For example, mixed links with 4 in common read "mixed: reader", and mixed links with nothing
    // in common read "mixed".
    if (!mixed)
        FDebugText = DebugLevelText(level);
    else
        FDebugText = level > 0 ? QStringLiteral("mixed: ") + DebugLevelText(level) : QStringLiteral("mixed");
    QStringList tips;
    // The tooltip lists every link, connected or not, with its number and names, or "unknown".
    for (const TMonitorLink *link : links) {
        const int known = LinkDebugLevel(link);
        tips << QStringLiteral("%1: %2").arg(
            link->Name(),
            known < 0 ? DebugLevelText(known) : QStringLiteral("%1 (%2)").arg(known).arg(DebugLevelText(known)));
    }
    cmbDebugLevel->setToolTip(tips.isEmpty() ? QStringLiteral("Debug level: no server connected") : tips.join(u'\n'));
    // Done last, once FDebugText holds the new text.
    ElideDebugText();
}
