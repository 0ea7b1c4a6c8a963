#pragma once

#include "common/Colors.h"

#include <QFrame>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

// A flat panel filled with one colour and showing its name and value (ColorDisplayText), with a hand cursor; a
// click raises Clicked (the colour pickers).
class TColorSwatch final : public QFrame
{
    Q_OBJECT

public:
    explicit TColorSwatch(QWidget *Parent = nullptr);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // What the panel says of its colour ("Navy (#000080)").
    QString Text() const;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;

private:
    TColor FColor = clBlack;
};

// A read-only edit with a hand cursor whose click raises Clicked (the font pickers).
class TClickEdit final : public QLineEdit
{
    Q_OBJECT

public:
    explicit TClickEdit(QWidget *Parent = nullptr);

Q_SIGNALS:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
};

// A whole-number spin edit. Its text may be empty while it is edited (CleanText() tells); Limits are those of
// the setting it edits.
class TSpinEdit final : public QSpinBox
{
    Q_OBJECT

public:
    TSpinEdit(int Minimum, int Maximum, QWidget *Parent = nullptr);
    // The digits as they stand in the field, without blanks.
    QString CleanText() const { return cleanText(); }
    // With KeepEmpty an emptied field stays empty when it is left (focus out, Enter) instead of showing its last
    // value again, so that the owner's check sees it; value() is then the last value. Off by default.
    void SetKeepEmpty(bool Value) { FKeepEmpty = Value; }

protected:
    void focusOutEvent(QFocusEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    bool FKeepEmpty = false;
};

// An edit for a file or folder name with a browse button. Browse asks Picker for a name, starting from the
// current one; nothing changes when it gives none. With ReadOnly the name can only be chosen, not typed.
class TFileNameEdit final : public QWidget
{
    Q_OBJECT

public:
    using TPicker = std::function<std::optional<QString>(const QString &Current)>;

    TFileNameEdit(bool ReadOnly, QWidget *Parent = nullptr);

    QString FileName() const;
    void SetFileName(const QString &Value);
    // The inner edit (focus, tests).
    QLineEdit *Edit() const { return FEdit; }
    QToolButton *BrowseButton() const { return FBrowse; }
    // Runs the picker as the browse button does.
    void Browse();

    TPicker Picker;

private:
    QLineEdit *FEdit;
    QToolButton *FBrowse;
};
