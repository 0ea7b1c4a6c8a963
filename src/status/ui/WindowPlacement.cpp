#include "status/ui/WindowPlacement.h"

#include "config/FormPlacement.h"
#include "config/MainConfig.h"
#include "config/XmlStore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The desktop size the elements are named after.
QSize DesktopSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

} // namespace

bool RestoreFormPlacement(QWidget *Form)
{
    if (!GlobalConfig)
        return false;
    const auto placement = ReadFormPlacement(GlobalConfig->Storage(), Form->objectName(), DesktopSize());
    if (!placement)
        return false;
    // only where a screen still shows it
    bool visible = false;
    for (const QScreen *screen : QGuiApplication::screens())
        visible = visible || screen->availableGeometry().intersects(placement->NormPos);
    if (!visible)
        return false;
    Form->setGeometry(placement->NormPos);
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
