#include "status/ui/WindowPlacement.h"

#include "config/FormPlacement.h"
#include "config/MainConfig.h"
#include "config/XmlStore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The desktop size the elements are named after.
QSize DesktopSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

// The screen area that shows the largest part of Rect; empty when no screen shows any of it.
QRect BestAvailableGeometry(const QRect &Rect)
{
    QRect best;
    qint64 bestArea = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(Rect);
        const qint64 area = qint64(shown.width()) * shown.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen->availableGeometry();
        }
    }
    return best;
}

} // namespace

QRect FitRectToScreen(const QRect &Rect, const QRect &Available)
{
    if (Available.isEmpty())
        return Rect;
    const QSize size = Rect.size().boundedTo(Available.size());
    const int x = std::clamp(Rect.x(), Available.left(), Available.left() + Available.width() - size.width());
    const int y = std::clamp(Rect.y(), Available.top(), Available.top() + Available.height() - size.height());
    return QRect(QPoint(x, y), size);
}

void FitWindowToScreen(QWidget *Form)
{
    QRect frame = Form->frameGeometry();
    const QRect available = BestAvailableGeometry(frame);
    if (available.isEmpty())
        return;
    // the frame (title bar, borders) stays on the screen with the window
    const QMargins frameMargins(Form->geometry().left() - frame.left(), Form->geometry().top() - frame.top(),
                                frame.right() - Form->geometry().right(), frame.bottom() - Form->geometry().bottom());
    const QRect fitted = FitRectToScreen(frame, available).marginsRemoved(frameMargins);
    if (fitted != Form->geometry())
        Form->setGeometry(fitted);
}

bool RestoreFormPlacement(QWidget *Form)
{
    if (!GlobalConfig)
        return false;
    const auto placement = ReadFormPlacement(GlobalConfig->Storage(), Form->objectName(), DesktopSize());
    if (!placement)
        return false;
    // only where a screen still shows it, and then whole on that screen (a placement stored at another scale or
    // on a larger screen may no longer fit)
    const QRect available = BestAvailableGeometry(placement->NormPos);
    if (available.isEmpty())
        return false;
    Form->setGeometry(FitRectToScreen(placement->NormPos, available));
    if (placement->ShowCmd == PlacementShowMaximized)
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
    return true;
}

void SaveFormPlacement(const QWidget *Form)
{
    if (!GlobalConfig)
        return;
    TFormPlacement placement;
    if (Form->isMaximized())
        placement.ShowCmd = PlacementShowMaximized;
    else if (Form->isMinimized() || !Form->isVisible())
        placement.ShowCmd = PlacementShowMinimized;
    placement.PixelsPerInch = Form->logicalDpiY();
    placement.NormPos = Form->normalGeometry();
    if (!placement.NormPos.isValid())
        placement.NormPos = Form->geometry();
    WriteFormPlacement(GlobalConfig->Storage(), Form->objectName(), placement, DesktopSize());
}
