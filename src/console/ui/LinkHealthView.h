#pragma once

#include "protocol/LinkHealth.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>
#include <vector>

class TMonitorLink;

// How the health of monitor links is drawn: a colour per state, a round dot icon, an icon with a badge, and the
// texts of a group of links (a console's, or all of them for the tray). Main thread only.

// The state of a link as shown: its TLinkState, or "not connected" while no link is open.
QString LinkStateName(const TMonitorLink &Link);
// The state as shown: std::nullopt while no link is open ("not connected"; a null Link too).
std::optional<TLinkState> ShownLinkState(const TMonitorLink *Link);
// Green for live, grey-green for quiet, amber for connecting, red for no answer, grey when not connected; for a
// dot on its own (an icon).
QColor LinkStateColor(std::optional<TLinkState> State);
QColor LinkStateColor(const TMonitorLink &Link);
// The colour of State for text, or a dot within a text, on Background (the console's bar, a tooltip): that colour
// made to read there (TConsoleColors::MinContrast), its hue kept.
QColor LinkStateColor(std::optional<TLinkState> State, const QColor &Background);
// A filled round dot of Colour with a thin darker rim, Size pixels wide.
QIcon DotIcon(const QColor &Colour, int Size = 12);
// Base with a red dot in its lower right corner (the tray icon while a server gives no answer).
QIcon BadgeIcon(const QIcon &Base, const QColor &Colour, int Size = 32);

// The link of a group that most needs attention: no answer, then connecting, then quiet, then live; links
// without an open link count least. Null for an empty group.
const TMonitorLink *WorstLink(const std::vector<const TMonitorLink *> &Links);
// A short text for a group: the state when every link shares it ("live"), else the state that needs attention
// most with its count ("no answer (1 of 3)").
QString LinkGroupText(const std::vector<const TMonitorLink *> &Links);
// The state with its age where it matters, without the causes: "live", "no answer for 12 s", "quiet",
// "connecting", "not connected".
QString LinkShortSummary(const TMonitorLink &Link);
// One line per link: "<name>: <summary>" (TMonitorLink::HealthSummary).
QString LinkGroupToolTip(const std::vector<const TMonitorLink *> &Links);
