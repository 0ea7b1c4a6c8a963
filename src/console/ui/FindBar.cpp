/*
 * Builds the find bar's row of controls and turns their events into four signals for the bar's
 * owner. FindChanged fires on any edit of the text and on either check box. NextWanted,
 * PreviousWanted and CloseWanted come from the buttons or from keys pressed in the edit box. The
 * bar keeps no search state: the owner runs the search and reports back through ShowCount, which
 * may be called again and again.
 */
#include "console/ui/FindBar.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

TFindBar::TFindBar(QWidget *Parent) : QFrame(Parent)
{
    setObjectName(u"pnlFind"_s);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(4, 2, 4, 2);
    edtFind = new QLineEdit(this);
    edtFind->setObjectName(u"edtFind"_s);
    edtFind->setPlaceholderText(u"Find"_s);
    edtFind->setClearButtonEnabled(true);
    edtFind->setMinimumWidth(180);
    // The bar filters the box's own key presses, so Enter and Escape reach eventFilter before the
    // line edit handles them.
    edtFind->installEventFilter(this);
    chkFindPattern = new QCheckBox(u"Pattern"_s, this);
    chkFindPattern->setObjectName(u"chkFindPattern"_s);
    chkFindCase = new QCheckBox(u"Match case"_s, this);
    chkFindCase->setObjectName(u"chkFindCase"_s);
    btnFindPrevious = new QPushButton(u"Previous"_s, this);
    btnFindPrevious->setObjectName(u"btnFindPrevious"_s);
    btnFindNext = new QPushButton(u"Next"_s, this);
    btnFindNext->setObjectName(u"btnFindNext"_s);
    lblFindCount = new QLabel(this);
    lblFindCount->setObjectName(u"lblFindCount"_s);
    btnFindClose = new QPushButton(u"Close"_s, this);
    btnFindClose->setObjectName(u"btnFindClose"_s);
    bar->addWidget(edtFind);
    bar->addWidget(chkFindPattern);
    bar->addWidget(chkFindCase);
    bar->addWidget(btnFindPrevious);
    bar->addWidget(btnFindNext);
    // Stretch factor 1 gives the spare width to the count label, which keeps Close at the right
    // end.
    bar->addWidget(lblFindCount, 1);
    bar->addWidget(btnFindClose);
    connect(edtFind, &QLineEdit::textChanged, this, &TFindBar::FindChanged);
    connect(chkFindPattern, &QCheckBox::toggled, this, &TFindBar::FindChanged);
    connect(chkFindCase, &QCheckBox::toggled, this, &TFindBar::FindChanged);
    connect(btnFindNext, &QPushButton::clicked, this, &TFindBar::NextWanted);
    connect(btnFindPrevious, &QPushButton::clicked, this, &TFindBar::PreviousWanted);
    connect(btnFindClose, &QPushButton::clicked, this, &TFindBar::CloseWanted);
}

void TFindBar::ShowCount(const QString &Text, bool IsError)
{
    if (lblFindCount->text() != Text)
        lblFindCount->setText(Text);
    // (called as lines stream in: a style sheet set again is applied again)
    const QString style = IsError ? u"QLabel { color: #c00000; }"_s : QString();
    // An empty style removes the red, so a later plain count uses the inherited colour. The
    // comparison keeps the style sheet from being set again while IsError stays the same.
    if (lblFindCount->styleSheet() != style)
        lblFindCount->setStyleSheet(style);
}

bool TFindBar::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == edtFind && Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                Q_EMIT PreviousWanted();
            else
                Q_EMIT NextWanted();
            // Returning true consumes the key, so the line edit never processes Enter itself.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT CloseWanted();
            // Escape is consumed as well, so it goes no further than the filter.
            return true;
        }
    }
    // Other events, and events of any other watched object, go to the base class unchanged.
    return QFrame::eventFilter(Watched, Event);
}
