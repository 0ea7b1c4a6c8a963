/*
 * Maps the health of monitor links to colours, icons and texts. A link whose health has not
 * started counts as not connected everywhere: it has no shown state, it is grey, and it has the
 * lowest severity. Group texts rank links by Severity and report the worst one with how many links
 * share it. Tooltips and short summaries describe each link on its own.
 */
#include "console/ui/LinkHealthView.h"

#include "console/ConsoleColors.h"
#include "protocol/MonitorLink.h"

#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace {

// Higher is worse; -1 for a link that is not open.
int Severity(const TMonitorLink &Link)
{
    // A link that is not started ranks below live, so any open link outranks it.
    if (!Link.Health().Started())
        return -1;
    switch (Link.Health().State()) {
    case TLinkState::Live:
        return 0;
    case TLinkState::Quiet:
        return 1;
    case TLinkState::Connecting:
        return 2;
    case TLinkState::NoAnswer:
        return 3;
    }
    // Reached only for a state outside the four cases, which then ranks like not connected.
    return -1;
}

QPixmap Dot(const QColor &Colour, int Size)
{
    QPixmap Pixmap(Size, Size);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QPen(Colour.darker(150), 1));
    Painter.setBrush(Colour);
    // The half-pixel offset and the size less one keep the antialiased one-pixel rim inside the
    // pixmap.
    Painter.drawEllipse(QRectF(0.5, 0.5, Size - 1, Size - 1));
    return Pixmap;
}

} // namespace

QString LinkStateName(const TMonitorLink &Link)
{
    if (!Link.Health().Started())
        return QStringLiteral("not connected");
    return LinkStateText(Link.Health().State());
}

std::optional<TLinkState> ShownLinkState(const TMonitorLink *Link)
{
    if (!Link || !Link->Health().Started())
        return std::nullopt;
    return Link->Health().State();
}

QColor LinkStateColor(std::optional<TLinkState> State)
{
    if (!State)
        return QColor(0x9a, 0x9a, 0x9a); // not connected
    switch (*State) {
    case TLinkState::Live:
        return QColor(0x2e, 0xa0, 0x43);
    case TLinkState::Quiet:
        return QColor(0x8f, 0xb8, 0x96); // shown softly
    case TLinkState::Connecting:
        return QColor(0xe0, 0xa0, 0x20);
    case TLinkState::NoAnswer:
        return QColor(0xd0, 0x21, 0x21);
    }
    return QColor(0x9a, 0x9a, 0x9a);
}

QColor LinkStateColor(const TMonitorLink &Link)
{
    return LinkStateColor(ShownLinkState(&Link));
}

QColor LinkStateColor(std::optional<TLinkState> State, const QColor &Background)
{
    return ReadableColor(LinkStateColor(State), {Background});
}

QIcon DotIcon(const QColor &Colour, int Size)
{
    return QIcon(Dot(Colour, Size));
}

QIcon BadgeIcon(const QIcon &Base, const QColor &Colour, int Size)
{
    QPixmap Pixmap = Base.pixmap(QSize(Size, Size));
    // A base icon with no pixmap at this size gives a null pixmap; a transparent square takes its
    // place, so the badge is still drawn.
    if (Pixmap.isNull()) {
        Pixmap = QPixmap(Size, Size);
        Pixmap.fill(Qt::transparent);
    }
    QPainter Painter(&Pixmap);
    // The badge is half the requested size and is placed from the pixmap's actual size, which may
    // be smaller than Size. With Size 32, a 16-pixel dot is drawn at (16, 16).
    const int Badge = Size / 2;
    Painter.drawPixmap(Pixmap.width() - Badge, Pixmap.height() - Badge, Dot(Colour, Badge));
    return QIcon(Pixmap);
}

const TMonitorLink *WorstLink(const std::vector<const TMonitorLink *> &Links)
{
    const TMonitorLink *Worst = nullptr;
    for (const TMonitorLink *Link : Links) {
        // The strict comparison keeps the first of equally bad links; an empty list leaves Worst
        // null.
        if (!Worst || Severity(*Link) > Severity(*Worst))
            Worst = Link;
    }
    return Worst;
}

QString LinkGroupText(const std::vector<const TMonitorLink *> &Links)
{
    const TMonitorLink *worst = WorstLink(Links);
    if (!worst)
        return QStringLiteral("not connected");
    qsizetype same = 0;
    for (const TMonitorLink *Link : Links)
        same += Severity(*Link) == Severity(*worst) ? 1 : 0;
    if (same == qsizetype(Links.size()))
        return LinkStateName(*worst);
    return QStringLiteral("%1 (%2 of %3)").arg(LinkStateName(*worst)).arg(same).arg(Links.size());
}

QString LinkShortSummary(const TMonitorLink &Link)
{
    if (Link.Health().Started() && Link.Health().State() == TLinkState::NoAnswer)
        return QStringLiteral("no answer for %1 s").arg(Link.Health().SilentFor(Link.HealthClock()) / 1000);
    return LinkStateName(Link);
}

QString LinkGroupToolTip(const std::vector<const TMonitorLink *> &Links)
{
    QStringList Lines;
    for (const TMonitorLink *Link : Links)
        Lines.append(QStringLiteral("%1: %2").arg(Link->Name(), Link->HealthSummary()));
    return Lines.join(QLatin1Char('\n'));
}
