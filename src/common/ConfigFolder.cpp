#include "common/ConfigFolder.h"

#include <QDir>

namespace {

QString ChosenFolder;

} // namespace

QString ConfigFolder()
{
    if (!ChosenFolder.isEmpty())
        return ChosenFolder;
    return QDir::homePath() + QStringLiteral("/.Karvel/Sentrel/");
}

void SetConfigFolder(const QString &Folder)
{
    if (Folder.isEmpty()) {
        ChosenFolder.clear();
        return;
    }
    QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(Folder));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    ChosenFolder = folder;
}

bool ConfigFolderIsSet()
{
    return !ChosenFolder.isEmpty();
}
