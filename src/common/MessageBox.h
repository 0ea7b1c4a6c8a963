#pragma once

#include <QString>

// Every message box the program shows goes through this interface, so that tests can record the texts and
// give pre-set answers. `main` installs the QMessageBox implementation (common/ui/QtMessageBox.h); until
// something is installed, a silent one answers (Info/Error/Plain do nothing, Question answers No).
class IMessageBox
{
public:
    virtual ~IMessageBox() = default;
    // Information box with one OK button (user-facing checks, ShowInfo).
    virtual void Info(const QString &text) = 0;
    // Error box with one OK button (the application's error box, failed imports, syslog errors).
    virtual void Error(const QString &text) = 0;
    // Plain message box with one OK button (import results).
    virtual void Plain(const QString &text) = 0;
    // Confirmation with Yes and No; true for Yes.
    virtual bool Question(const QString &text) = 0;
    // Confirmation with Yes and No and a "Don't ask again" box; true for Yes. DontAskAgain is set to the state
    // of the box (false when the implementation has none: the default asks through Question).
    virtual bool QuestionDontAsk(const QString &text, bool &DontAskAgain)
    {
        DontAskAgain = false;
        return Question(text);
    }
};

// The installed implementation; never null.
IMessageBox &MessageBox();
// Installs an implementation (not owned; must outlive its use). nullptr restores the silent one.
void SetMessageBox(IMessageBox *box);
