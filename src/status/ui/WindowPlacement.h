#pragma once

#include <QRect>

class QWidget;

// Rect moved (and, where larger, shrunk) so that it lies wholly inside Available; Rect itself when Available is
// empty.
QRect FitRectToScreen(const QRect &Rect, const QRect &Available);
// Moves and shrinks a shown top-level window, frame included, onto the available area of the screen that shows
// most of it, so that none of its controls lies off the screen (a dialog opened at a large font scale).
void FitWindowToScreen(QWidget *Form);

// The window-placement store of a top-level window, kept in GlobalConfig's store below "<objectName>\" (the
// elements of config/FormPlacement.h, named after the primary screen's size). Main thread only; both do nothing
// without GlobalConfig.

// Gives Form its stored normal position and size when a screen still shows them, moved and shrunk to lie wholly
// on the available area of that screen, and maximizes it when it was maximized. False when no usable placement is
// stored (Form is left as it is).
bool RestoreFormPlacement(QWidget *Form);

// Records Form's normal position and size and its state (maximized; minimized or hidden; normal otherwise).
void SaveFormPlacement(const QWidget *Form);
