#pragma once

#include <QPushButton>
#include <QString>

// The bar at the foot of the console's view: while the view does not follow it says how many lines came since
// ("N new lines, jump to end"), while it follows it may carry a note of the console's; hidden otherwise. A click on
// it is the view's to handle (clicked). Main thread only; owned by its parent.
class TFootBar final : public QPushButton
{
    Q_OBJECT

public:
    explicit TFootBar(QWidget *Parent = nullptr);

    // Shows what there is to say: the new lines when not Following and there are any, else (following) Notice (none
    // when empty). Returns whether the bar came or went, so that the view can lay out its bars again.
    bool ShowState(bool Following, qsizetype NewLines, const QString &Notice);
    // Whether ShowState shows the bar for these.
    static bool Shows(bool Following, qsizetype NewLines, const QString &Notice);
};
