#pragma once

class QWidget;

// The window-placement store of a top-level window, kept in GlobalConfig's store below "<objectName>\" (the
// elements of config/FormPlacement.h, named after the primary screen's size). Main thread only; both do nothing
// without GlobalConfig.

// Gives Form its stored normal position and size when a screen still shows them, and maximizes it when it was
// maximized. False when no usable placement is stored (Form is left as it is).
bool RestoreFormPlacement(QWidget *Form);

// Records Form's normal position and size and its state (maximized; minimized or hidden; normal otherwise).
void SaveFormPlacement(const QWidget *Form);
