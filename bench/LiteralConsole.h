#pragma once

#include "common/Regex.h"
#include "common/Utils.h"
#include "config/MainConfig.h"
#include "console/ChannelNames.h"
#include "console/ConsoleLine.h"
#include "console/ConsoleModel.h"
#include "console/ui/ConsoleFrame.h"
#include "console/ui/ConsoleView.h"

#include <QString>

// The plain design of the console's intake, the reference the console is measured against: the same steps as
// TConsoleModel::AddLine (controls, channel names, log file, lock, filter, rules) into the same model and view,
// with every pattern compiled for its use and the view brought up to date line by line. What is shown and logged
// is the same (a rule that gives up on a line is passed over without a marker line).
class TLiteralConsole final
{
public:
    explicit TLiteralConsole(TConsoleFrame *Frame) : FFrame(Frame) {}

    void DoLog(const QString &From, const QString &Text)
    {
        TConsoleModel *model = FFrame->Model();
        const QString origin = VisibleControls(From);
        QString text = VisibleControls(Text);
        if (GlobalChannelNames) {
            try {
                GlobalChannelNames->ChannelInfo(text);
            } catch (const EConvertError &) {
            }
        }
        model->WriteLogLine(text);
        TLineStore::TFlags flags = 0;
        bool displayed = true;
        bool filtered = false;
        const TUtf8Text utf8(text);
        if (model->Locked() && (text.contains(QStringLiteral("[LOG")) || text.contains(QStringLiteral("[SYSLOG")))) {
            flags = ConsoleLine::Held;
            displayed = false;
        } else if (!model->Filter().isEmpty()) {
            std::unique_ptr<TRegex> compiled;
            try {
                compiled = std::make_unique<TRegex>(model->Filter());
            } catch (const ERegex &) {
            }
            if (compiled) {
                try {
                    filtered = !text.isEmpty() && compiled->Matches(utf8);
                } catch (const ERegex &) {
                    filtered = false;
                }
                displayed = filtered;
            }
        }
        if (!displayed) {
            Keep(origin, utf8.Bytes(), GlobalConfig->ConsoleFont, flags, false);
            return;
        }
        const QString line = origin + (filtered ? QStringLiteral("(filtered): ") : QStringLiteral(": ")) + text;
        TFont font = GlobalConfig->ConsoleFont;
        const TUtf8Text subject(line);
        const THighlightRules &rules = GlobalConfig->RegularExpressions;
        for (int i = 0; i < rules.Count(); ++i) {
            const THighlightRule *rule = rules.Items(i);
            bool matched = false;
            try {
                matched = TRegex(rule->RegularExpression).Matches(subject);
            } catch (const ERegex &) {
                continue;
            }
            if (matched) {
                font = rule->Font;
                rule->PlaySound();
                if (rule->Hide)
                    return;
                break;
            }
        }
        Keep(origin, utf8.Bytes(), font, TLineStore::TFlags(flags | (filtered ? ConsoleLine::Filtered : 0)), true);
    }

private:
    void Keep(const QString &Origin, const QByteArray &Utf8Text, const TFont &Font, TLineStore::TFlags Flags,
              bool Displayed)
    {
        const bool limited = GlobalConfig->ConsoleMaxLine > 0;
        if (limited)
            BeginConsoleUpdate(FFrame->Memo);
        FFrame->Model()->AppendLine(Origin, Utf8Text, Font, Flags, Displayed);
        FFrame->FlushConsole();
        if (limited)
            EndConsoleUpdate(FFrame->Memo);
    }

    TConsoleFrame *FFrame;
};
