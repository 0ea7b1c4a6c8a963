#include "common/ui/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

void Show(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace

void TQtMessageBox::Info(const QString &text)
{
    Show(QMessageBox::Information, text);
}

void TQtMessageBox::Error(const QString &text)
{
    Show(QMessageBox::Critical, text);
}

void TQtMessageBox::Plain(const QString &text)
{
    Show(QMessageBox::NoIcon, text);
}

bool TQtMessageBox::Question(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
}
