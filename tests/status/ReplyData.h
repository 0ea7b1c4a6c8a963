#pragma once

#include "support/TestData.h"

#include <QString>
#include <QStringList>

#include <ostream>

// The lines of a section of a recorded reply file (tests/data): for "status-replies.txt" and "A" the datagrams
// under "## A." up to the next section, without notes ("#" lines) and blank lines. Section empty: every such line.
inline QStringList ReplyLines(const QString &File, const QString &Section = {})
{
    QStringList lines;
    bool inside = Section.isEmpty();
    for (const QString &line : QString::fromUtf8(ReadTestData(File)).split(u'\n')) {
        if (line.startsWith(QStringLiteral("## ")))
            inside = Section.isEmpty() || line.startsWith(QStringLiteral("## ") + Section + u'.');
        else if (inside && !line.startsWith(u'#') && !line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

// Test failures show texts as text.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}
