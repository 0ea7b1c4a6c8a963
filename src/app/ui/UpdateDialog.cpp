/*
 * Builds and shows the dialog that reports the result of an update check and offers to open the
 * home page. The constructor takes its wording, and whether a download is offered, from
 * UpdateHintTexts. It lays out the icon, the text and the footer buttons, and wires the buttons to
 * btnYesClick and btnNoClick, which both close the dialog, so WA_DeleteOnClose frees it.
 * ShowUpdateHint creates it without an owner, centres it and shows it. StartUpdateCheck routes a
 * TCheckForUpdate's ShowHint signal into ShowUpdateHint. The URL opener is file-wide state that
 * SetUrlOpener replaces and btnYesClick reads.
 */
#include "app/ui/UpdateDialog.h"

#include "common/Colors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A function-local static, so the stored opener exists from its first use; while it is empty, the
// desktop's handler is used.
std::function<void(const QUrl &)> &UrlOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// The application's window icon when one is set, else the style's information icon.
QIcon HintIcon()
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon;
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
}

} // namespace

void SetUrlOpener(std::function<void(const QUrl &Url)> Opener)
{
    UrlOpener() = std::move(Opener);
}

TUpdateDialog::TUpdateDialog(QWidget *Owner, const QString &Version, const QString &LocalVersion)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(u"frmUpdateHint"_s);
    // The dialog frees itself once closed, so callers must not keep using the pointer that
    // ShowUpdateHint returns after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Update"_s);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorToQColor(clBtnHighlight));
    setPalette(palette);
    setAutoFillBackground(true);

    const TUpdateHintTexts texts = UpdateHintTexts(Version, LocalVersion);

    Image1 = new QLabel;
    Image1->setObjectName(u"Image1"_s);
    Image1->setFixedSize(24, 24);
    Image1->setPixmap(HintIcon().pixmap(24, 24));

    pnlText = new QWidget;
    pnlText->setObjectName(u"pnlText"_s);
    pnlText->setMinimumSize(250, 57);
    auto *textLayout = new QVBoxLayout(pnlText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    lblVersion = new QLabel(texts.Version);
    lblVersion->setObjectName(u"lblVersion"_s);
    lblLocalVersion = new QLabel(texts.LocalVersion);
    lblLocalVersion->setObjectName(u"lblLocalVersion"_s);
    lblDownload = new QLabel(texts.Download);
    lblDownload->setObjectName(u"lblDownload"_s);
    lblDownload->setVisible(texts.OfferDownload);
    // The announced version comes from a page fetched over plain HTTP: shown as written, never as markup.
    for (QLabel *label : {lblVersion, lblLocalVersion, lblDownload}) {
        label->setTextFormat(Qt::PlainText);
        textLayout->addWidget(label);
    }
    textLayout->addStretch(1);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(12, 15, 12, 6);
    body->setSpacing(16);
    body->addWidget(Image1, 0, Qt::AlignTop);
    body->addWidget(pnlText, 1);

    Bevel1 = new QFrame;
    Bevel1->setObjectName(u"Bevel1"_s);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Plain);
    QPalette bevelPalette = Bevel1->palette();
    bevelPalette.setColor(QPalette::WindowText, bevelPalette.color(QPalette::Mid));
    Bevel1->setPalette(bevelPalette);

    pnlFooter = new QWidget;
    pnlFooter->setObjectName(u"pnlFooter"_s);
    pnlFooter->setMinimumHeight(31);
    auto *footer = new QHBoxLayout(pnlFooter);
    footer->setContentsMargins(6, 3, 6, 3);
    btnYes = new QPushButton(u"Yes"_s);
    btnYes->setObjectName(u"btnYes"_s);
    btnNo = new QPushButton(texts.NoCaption);
    btnNo->setObjectName(u"btnNo"_s);
    for (QPushButton *button : {btnYes, btnNo})
        button->setMinimumSize(75, 25);
    // With no download offered, only the No button shows, and it becomes the default button so
    // that Enter closes the dialog; otherwise Yes is the default.
    btnYes->setVisible(texts.OfferDownload);
    footer->addStretch(1);
    footer->addWidget(btnYes);
    footer->addWidget(btnNo);
    (texts.OfferDownload ? btnYes : btnNo)->setDefault(true);
    setTabOrder(btnYes, btnNo);
    connect(btnYes, &QPushButton::clicked, this, &TUpdateDialog::btnYesClick);
    connect(btnNo, &QPushButton::clicked, this, &TUpdateDialog::btnNoClick);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(body, 1);
    layout->addWidget(Bevel1);
    layout->addWidget(pnlFooter);
    // Fixed at the layout's preferred size but never smaller than 314 by 116: a size hint of 290
    // by 130 gives 314 by 130.
    setFixedSize(sizeHint().expandedTo(QSize(314, 116)));
}

void TUpdateDialog::btnYesClick()
{
    const QUrl home(SentrelHomeUrl());
    // A non-empty opener set with SetUrlOpener receives the address instead of the desktop.
    if (UrlOpener())
        UrlOpener()(home);
    else
        QDesktopServices::openUrl(home);
    close();
}

void TUpdateDialog::btnNoClick()
{
    close();
}

TUpdateDialog *ShowUpdateHint(const QString &Version, const QString &LocalVersion)
{
    auto *dialog = new TUpdateDialog(nullptr, Version, LocalVersion);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The area to centre on is the active window's frame, else the primary screen's free area;
    // with neither, area stays invalid and the dialog keeps its default position. The constructor
    // already fixed the size, so width() and height() are final here.
    QRect area;
    if (const QWidget *active = QApplication::activeWindow())
        area = active->window()->frameGeometry();
    else if (const QScreen *screen = QApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    dialog->show();
    return dialog;
}

TCheckForUpdate *StartUpdateCheck(QObject *Owner, const QString &UpdateUrl, bool Force, const QString &LocalVersion,
                                  int ConnectTimeoutMs)
{
    auto *check = new TCheckForUpdate(Force, ConnectTimeoutMs, Owner);
    check->SetUpdateUrl(UpdateUrl);
    check->SetLocalVersion(LocalVersion);
    // Connected before Start so that a ShowHint raised after that reaches the dialog; the check is
    // the connection's context, so the connection ends with it.
    QObject::connect(check, &TCheckForUpdate::ShowHint, check,
                     [](const QString &Version, const QString &Local) { ShowUpdateHint(Version, Local); });
    check->Start();
    return check;
}
