#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The find bar at the top of the console's view: the text to find, whether it is a pattern and whether the case
// counts, Previous, Next, the count of matches and Close. Enter in the box asks for the next match, Shift+Enter
// for the previous one, Escape closes the bar. Main thread only; owned by its parent.
class TFindBar final : public QFrame
{
    Q_OBJECT

public:
    explicit TFindBar(QWidget *Parent = nullptr);

    // Shows the count of matches (or the error of the pattern, in red).
    void ShowCount(const QString &Text, bool IsError);

    QLineEdit *edtFind = nullptr;
    QCheckBox *chkFindPattern = nullptr;
    QCheckBox *chkFindCase = nullptr;
    QPushButton *btnFindPrevious = nullptr;
    QPushButton *btnFindNext = nullptr;
    QLabel *lblFindCount = nullptr;
    QPushButton *btnFindClose = nullptr;

Q_SIGNALS:
    // The text, Pattern or Match case changed.
    void FindChanged();
    void NextWanted();
    void PreviousWanted();
    void CloseWanted();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};
