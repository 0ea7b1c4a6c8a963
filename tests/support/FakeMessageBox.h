#pragma once

#include "common/MessageBox.h"

#include <QStringList>

// Records every message box and answers questions from a queue of pre-set answers (No when it runs dry).
// Installs itself while it lives.
class TFakeMessageBox final : public IMessageBox
{
public:
    struct TShown
    {
        QString Kind; // "info", "error", "plain" or "question"
        QString Text;
    };

    TFakeMessageBox() { SetMessageBox(this); }
    ~TFakeMessageBox() override { SetMessageBox(nullptr); }
    TFakeMessageBox(const TFakeMessageBox &) = delete;
    TFakeMessageBox &operator=(const TFakeMessageBox &) = delete;

    void Info(const QString &text) override { Shown.push_back({QStringLiteral("info"), text}); }
    void Error(const QString &text) override { Shown.push_back({QStringLiteral("error"), text}); }
    void Plain(const QString &text) override { Shown.push_back({QStringLiteral("plain"), text}); }
    bool Question(const QString &text) override
    {
        Shown.push_back({QStringLiteral("question"), text});
        return Answers.isEmpty() ? false : Answers.takeFirst();
    }
    // Recorded as kind "question" too; the box is ticked when DontAskAgainAnswers says so (unticked when dry).
    bool QuestionDontAsk(const QString &text, bool &DontAskAgain) override
    {
        DontAskAgain = DontAskAgainAnswers.isEmpty() ? false : DontAskAgainAnswers.takeFirst();
        return Question(text);
    }

    QStringList Texts() const
    {
        QStringList texts;
        for (const auto &s : Shown)
            texts << s.Text;
        return texts;
    }

    QList<TShown> Shown;
    QList<bool> Answers;
    QList<bool> DontAskAgainAnswers;
};
