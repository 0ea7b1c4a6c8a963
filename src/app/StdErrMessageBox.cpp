/*
 * Turns each text into one prefixed line, sent to Output when set, else to standard error.
 */
#include "app/StdErrMessageBox.h"

#include <cstdio>

using namespace Qt::StringLiterals;

void TStdErrMessageBox::Write(const QString &Text)
{
    QString line = u"sentrel: "_s + Text.simplified();
    if (Output) {
        Output(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
