#pragma once

#include <QString>
#include <QStringList>

// The names of the consoles' log files. A log file is "<folder><name>.log" and its history files are
// "<folder><name><k>.log" (TRotatingLogFile), so a name that is another name followed by digits ("osc" and "osc1")
// would share files with it: the rotation of the shorter one takes the other's files as its history. These
// functions give every console a name of its own that no rotation of another touches, and keep the plain name
// wherever nothing collides. Pure functions over the connection names; the same list always gives the same
// names.

// The connection name made fit for a file name in the log folder: "/", "\", ":", "*", "?", """, "<", ">", "|" and
// control characters become "_", a name of dots only ("", ".", "..") gets a leading "_". No result leads out of
// the folder.
QString SafeLogName(const QString &Name);

// True when files of the two names may meet: the names are equal, or one is the other followed by digits.
bool LogNamesCollide(const QString &A, const QString &B);

// The log names of the connections, in their order. A name that another one extends by digits, and the later of
// equal names, gets "<name>(2)" (or the first of "(3)", "(4)" ... that collides with no other name, given or
// original); every other connection keeps its safe name. The result collides pairwise with nothing.
QStringList ConnectionLogNames(const QStringList &Names);

// The log name of the console that shows every connection: "SharedConsole", or "SharedConsole(2)" ... when that
// collides with a connection's log name.
QString SharedLogName(const QStringList &Names);
