/*
 * Small input widgets. TColorSwatch fills itself with its colour and prints the colour's display
 * text on it. TClickEdit is a read-only line edit. Both raise Clicked on a left mouse press or
 * Space. TSpinEdit is a spin box that, with FKeepEmpty set, stays empty when left empty.
 * TFileNameEdit pairs a line edit with a "..." button that asks Picker for a new name.
 */
#include "app/ui/SettingsWidgets.h"

#include "common/DisplayTexts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QToolButton>

TColorSwatch::TColorSwatch(QWidget *Parent) : QFrame(Parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    // Room for one line of text plus 4 pixels above and below.
    setMinimumHeight(fontMetrics().height() + 8);
    SetColor(clBlack);
}

void TColorSwatch::SetColor(TColor Value)
{
    FColor = Value;
    QPalette palette = this->palette();
    const QColor color = ColorToQColor(Value);
    // A colour ColorToQColor cannot turn into a valid QColor fills the swatch white, while the
    // tooltip and text still name the value.
    palette.setColor(QPalette::Window, color.isValid() ? color : QColor(Qt::white));
    setPalette(palette);
    setToolTip(ColorDisplayText(Value));
    update();
}

QString TColorSwatch::Text() const
{
    return ColorDisplayText(FColor);
}

void TColorSwatch::paintEvent(QPaintEvent *Event)
{
    QFrame::paintEvent(Event);
    // the colour's name and value on it, in black or white, whichever reads better
    const QColor fill = palette().color(QPalette::Window);
    QPainter painter(this);
    if (!isEnabled()) {
        // not in use: veiled in the window's colour, the text greyed
        const QPalette window = QApplication::palette(this);
        QColor veil = window.color(QPalette::Window);
        // An alpha of 190 of 255 lets the set colour show faintly through the veil.
        veil.setAlpha(190);
        painter.fillRect(contentsRect(), veil);
        painter.setPen(window.color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(contentsRect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, Text());
        return;
    }
    // Text is black above a lightness of 0.55, else white. For example, white (1.0) gets black
    // text and navy (about 0.25) gets white.
    painter.setPen(fill.lightnessF() > 0.55 ? QColor(Qt::black) : QColor(Qt::white));
    painter.drawText(contentsRect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, Text());
}

QSize TColorSwatch::minimumSizeHint() const
{
    // Measured on clMoneyGreen's display text, so the hint does not depend on the colour currently
    // shown.
    const QSize text = fontMetrics().size(Qt::TextSingleLine, ColorDisplayText(clMoneyGreen));
    return {text.width() + 8 + 2 * frameWidth(), text.height() + 8};
}

void TColorSwatch::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton) {
        Event->accept();
        Q_EMIT Clicked();
        return;
    }
    QFrame::mousePressEvent(Event);
}

void TColorSwatch::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Space) {
        Event->accept();
        Q_EMIT Clicked();
        return;
    }
    QFrame::keyPressEvent(Event);
}

TClickEdit::TClickEdit(QWidget *Parent) : QLineEdit(Parent)
{
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
}

void TClickEdit::mousePressEvent(QMouseEvent *Event)
{
    // The base handler runs first, so the press still places the cursor; Clicked follows only for
    // the left button.
    QLineEdit::mousePressEvent(Event);
    if (Event->button() == Qt::LeftButton)
        Q_EMIT Clicked();
}

void TClickEdit::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Space) {
        Event->accept();
        Q_EMIT Clicked();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

TSpinEdit::TSpinEdit(int Minimum, int Maximum, QWidget *Parent) : QSpinBox(Parent)
{
    setRange(Minimum, Maximum);
    // An invalid entry reverts to the previous value instead of the nearest bound.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

void TSpinEdit::focusOutEvent(QFocusEvent *Event)
{
    // Whether the field was empty before the base handler can fix its text up. If the base handler
    // filled it in, clear() empties it again.
    const bool empty = FKeepEmpty && cleanText().isEmpty();
    QSpinBox::focusOutEvent(Event);
    if (empty && !cleanText().isEmpty())
        clear();
}

void TSpinEdit::keyPressEvent(QKeyEvent *Event)
{
    const bool empty = FKeepEmpty && cleanText().isEmpty();
    QSpinBox::keyPressEvent(Event);
    // Return and Enter also make the base class fix the text, so an empty field is cleared again
    // here.
    if (empty && (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && !cleanText().isEmpty())
        clear();
}

TFileNameEdit::TFileNameEdit(bool ReadOnly, QWidget *Parent)
    : QWidget(Parent), FEdit(new QLineEdit(this)), FBrowse(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FEdit->setReadOnly(ReadOnly);
    FBrowse->setText(QStringLiteral("..."));
    FBrowse->setToolTip(QStringLiteral("Browse"));
    layout->addWidget(FEdit, 1);
    layout->addWidget(FBrowse);
    // Focus given to the widget goes into the text field.
    setFocusProxy(FEdit);
    connect(FBrowse, &QToolButton::clicked, this, &TFileNameEdit::Browse);
}

QString TFileNameEdit::FileName() const
{
    return FEdit->text();
}

void TFileNameEdit::SetFileName(const QString &Value)
{
    FEdit->setText(Value);
    // Cursor at 0 so a long path shows its beginning.
    FEdit->setCursorPosition(0);
}

void TFileNameEdit::Browse()
{
    // Without a Picker the button does nothing; an empty result (cancel) keeps the current name.
    if (!Picker)
        return;
    const std::optional<QString> chosen = Picker(FileName());
    if (chosen)
        SetFileName(*chosen);
}
