/*
 * Sets up a flat, unfocusable, pale yellow button that starts hidden, then shows or hides it from
 * the view's follow state in ShowState.
 */
#include "console/ui/FootBar.h"

using namespace Qt::StringLiterals;

TFootBar::TFootBar(QWidget *Parent) : QPushButton(Parent)
{
    setObjectName(u"btnJumpToEnd"_s);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(u"QPushButton { background: #fff3c4; color: #303030; border-top: 1px solid #c8b560;"
                  " padding: 2px 8px; text-align: left; }"_s);
    // Hidden at the start, so the bar appears only once ShowState finds something to say.
    hide();
}

bool TFootBar::Shows(bool Following, qsizetype NewLines, const QString &Notice)
{
    // scrolled away, the bar speaks only once there is something new below
    return Following ? !Notice.isEmpty() : NewLines > 0;
}

bool TFootBar::ShowState(bool Following, qsizetype NewLines, const QString &Notice)
{
    const bool show = Shows(Following, NewLines, Notice);
    if (show && !Following)
        setText(NewLines == 1 ? u"1 new line, jump to end"_s : u"%1 new lines, jump to end"_s.arg(NewLines));
    else if (show)
        setText(Notice);
    // When the visibility is unchanged it returns false, sparing the view a new layout; the text
    // may still have been updated.
    if (show == !isHidden())
        return false;
    setVisible(show);
    return true;
}
