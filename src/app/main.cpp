#include "common/ui/QtMessageBox.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Karvel - Sentrel"));
    TQtMessageBox messageBox;
    SetMessageBox(&messageBox);
    QLabel placeholder(QStringLiteral("Karvel - Sentrel " SENTREL_VERSION));
    placeholder.setWindowTitle(QStringLiteral("Karvel - Sentrel " SENTREL_VERSION));
    placeholder.resize(400, 200);
    placeholder.show();
    const int rc = QApplication::exec();
    SetMessageBox(nullptr);
    return rc;
}
