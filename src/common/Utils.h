#pragma once

#include <QString>
#include <QStringList>

// Takes the first field off the front of S. Delim is searched case-sensitively; the token is the text before it,
// unchanged, and the rest of S after it is stripped of leading and trailing blanks and control characters. Without
// a delimiter the whole of S, stripped the same way, becomes the token and S becomes empty. Returns false (and an
// empty token) only when S is empty.
bool ExtractToken(QString &S, QString &Token, const QString &Delim);

// S without leading and trailing characters up to U+0020 (blanks and control characters).
QString TrimBlanks(const QString &S);
QStringView TrimBlanks(QStringView S);

// S with every control character made visible, so that one received message is shown and logged as exactly one
// line: carriage return and line feed as "\r" and "\n", the other C0 controls, DEL and the C1 controls
// (U+0080..U+009F) as "\xHH" (two upper-case hex digits), the line and paragraph separators as "\u2028" and
// "\u2029". Tabs and every other character, the backslash included, stay as they are. S itself when it holds
// nothing to show.
QString VisibleControls(const QString &S);

// Autostart entries as XDG autostart desktop files. Kind selects the folder: 0 and 1 the user's
// "$XDG_CONFIG_HOME/autostart" (default "~/.config/autostart"), 2 to 5 the first folder of "$XDG_CONFIG_DIRS"
// (default "/etc/xdg") plus "/autostart"; any other kind has no folder and every routine returns false.
// The file is named after Name with every character other than ASCII letters, digits, "-", "_" and "."
// removed, plus ".desktop" ("Karvel - Sentrel" gives "Karvel-Sentrel.desktop").

// Full path of the desktop file for Name and Kind; empty when the kind has no folder or Name gives no file name.
QString AutostartFilePath(const QString &Name, int Kind);

// Writes the desktop file with "Name=" Name and "Exec=" the program Data (a full executable path) followed by
// Arguments, each quoted as the Desktop Entry rules require. The user's folder is created when missing. True when
// the file was written; false, and nothing raised, when the folder cannot be created or written.
bool AddToAutostart(const QString &Name, const QString &Data, int Kind, const QStringList &Arguments = {});

// True when the desktop file for Name exists, is readable and is not marked "Hidden=true".
bool IsInAutostart(const QString &Name, int Kind);

// Deletes the desktop file for Name; true when it existed and was deleted. Never creates the folder.
bool RemoveFromAutostart(const QString &Name, int Kind);

// The "Exec=" value that starts the program at Path without arguments: Path quoted per the Desktop Entry rules
// when it holds a reserved character, then escaped as a desktop-file string ("%" doubled).
QString DesktopExecValue(const QString &Path);
