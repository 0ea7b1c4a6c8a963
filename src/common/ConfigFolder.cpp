/*
 * Gives the configuration folder, either the one chosen through SetConfigFolder or one derived
 * from the home folder and cached.
 */
#include "common/ConfigFolder.h"

#include <QDir>

#include <cstdlib>

namespace {

QString ChosenFolder;

} // namespace

QString ConfigFolder()
{
    if (!ChosenFolder.isEmpty())
        return ChosenFolder;
    // asked for every logged line: the folder is made again only when HOME changed
    static QByteArray home;
    static QString folder;
    const char *now = std::getenv("HOME");
    // An unset HOME is kept as a null array, so a change from set to unset, or to an empty value,
    // also rebuilds the folder.
    if (folder.isEmpty() || (now ? home != now : !home.isNull())) {
        home = now ? QByteArray(now) : QByteArray();
        folder = QDir::homePath() + QStringLiteral("/.Karvel/Sentrel/");
    }
    return folder;
}

void SetConfigFolder(const QString &Folder)
{
    if (Folder.isEmpty()) {
        ChosenFolder.clear();
        return;
    }
    // cleanPath drops a trailing slash, so one is added back below.
    QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(Folder));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    ChosenFolder = folder;
}

bool ConfigFolderIsSet()
{
    return !ChosenFolder.isEmpty();
}
