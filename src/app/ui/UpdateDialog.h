#pragma once

#include "app/CheckForUpdate.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The small dialog that announces a newer version (or, for a forced check with equal versions, that there is
// none) and offers to open the maker's home page. Frees itself when closed.
class TUpdateDialog final : public QDialog
{
    Q_OBJECT

public:
    TUpdateDialog(QWidget *Owner, const QString &Version, const QString &LocalVersion);

    // "Yes": opens the home page with the desktop's handler for web addresses, then closes.
    void btnYesClick();
    // "No" (or "Ok" when there is no newer version): closes.
    void btnNoClick();

    QLabel *Image1;
    QWidget *pnlText;
    QLabel *lblVersion;
    QLabel *lblLocalVersion;
    QLabel *lblDownload;
    QFrame *Bevel1;
    QWidget *pnlFooter;
    QPushButton *btnYes;
    QPushButton *btnNo;
};

// How "Yes" opens a web address; tests install a recorder. An empty function restores the desktop's handler.
void SetUrlOpener(std::function<void(const QUrl &Url)> Opener);

// Shows the update dialog for Version and LocalVersion application-modal, without an owner, centred on the
// active window, and returns at once (the dialog frees itself when closed).
TUpdateDialog *ShowUpdateHint(const QString &Version, const QString &LocalVersion);

// The update check of the program start: fetches UpdateUrl once without blocking and shows the dialog when a
// newer version is announced (or always, with Force). Every failure ends silently. The check frees itself when
// done (or with Owner); the result is only for watching it (its Finished signal).
TCheckForUpdate *StartUpdateCheck(QObject *Owner, const QString &UpdateUrl = SentrelUpdateUrl(), bool Force = false,
                                  const QString &LocalVersion = QStringLiteral(SENTREL_VERSION),
                                  int ConnectTimeoutMs = 20000);
