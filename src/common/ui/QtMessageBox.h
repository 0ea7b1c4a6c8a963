#pragma once

#include "common/MessageBox.h"

// The message boxes of the running program: modal QMessageBox instances over the active window,
// captioned with the application's display name.
class TQtMessageBox final : public IMessageBox
{
public:
    void Info(const QString &text) override;
    void Error(const QString &text) override;
    void Plain(const QString &text) override;
    bool Question(const QString &text) override;
    bool QuestionDontAsk(const QString &text, bool &DontAskAgain) override;
};
