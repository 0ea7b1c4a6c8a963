/*
 * Implements IMessageBox with modal QMessageBox dialogs parented to the active window and titled
 * with the application's display name. The three notices share Show with an OK button; the two
 * questions build their own Yes/No boxes and report whether Yes was pressed.
 */
#include "common/ui/QtMessageBox.h"

#include <QApplication>
#include <QCheckBox>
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
    // Closing the box without choosing counts as No, since only Yes returns true.
    return box.exec() == QMessageBox::Yes;
}

bool TQtMessageBox::QuestionDontAsk(const QString &text, bool &DontAskAgain)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // The box owns the check box as its parent, so it is freed with the box; its state is read
    // after exec and before the box leaves scope.
    auto *check = new QCheckBox(QStringLiteral("Don't ask again"), &box);
    box.setCheckBox(check);
    const bool yes = box.exec() == QMessageBox::Yes;
    DontAskAgain = check->isChecked();
    return yes;
}
