#pragma once

#include "common/MessageBox.h"

#include <functional>

// The message boxes of the program without a window: each text is one line on standard error ("sentrel: <text>",
// line breaks made spaces); a question is answered No. Write replaces the output (tests).
class TStdErrMessageBox final : public IMessageBox
{
public:
    void Info(const QString &text) override { Write(text); }
    void Error(const QString &text) override { Write(text); }
    void Plain(const QString &text) override { Write(text); }
    bool Question(const QString &text) override
    {
        Write(text);
        return false;
    }

    // One line of text as it goes out; the default writes to standard error.
    std::function<void(const QString &Line)> Output;

private:
    void Write(const QString &Text);
};
