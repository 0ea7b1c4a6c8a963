/*
 * Keeps the installed message box in one pointer, with a do-nothing box as the fallback so
 * MessageBox() always has something to return.
 */
#include "common/MessageBox.h"

namespace {

class TSilentMessageBox final : public IMessageBox
{
public:
    void Info(const QString &) override {}
    void Error(const QString &) override {}
    void Plain(const QString &) override {}
    bool Question(const QString &) override { return false; }
};

TSilentMessageBox gSilent;
IMessageBox *gCurrent = &gSilent;

} // namespace

IMessageBox &MessageBox()
{
    return *gCurrent;
}

void SetMessageBox(IMessageBox *box)
{
    gCurrent = box ? box : &gSilent;
}
