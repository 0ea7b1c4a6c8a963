// Channel lists and lookups: the bytes up to the first zero byte are a channel list file, the rest are log
// lines (one per line feed) looked up in it.
#include "FuzzSupport.h"
#include "common/Ansi.h"
#include "console/ChannelNames.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzEnsureApplication();
    static QTemporaryDir dir;
    const QByteArray bytes = FuzzBytes(data, size);
    const qsizetype cut = bytes.indexOf('\0');
    const QString list = dir.filePath(QStringLiteral("channels"));
    {
        QFile file(list);
        FuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray content = cut < 0 ? bytes : bytes.left(cut);
        FuzzCheck(file.write(content) == content.size());
    }
    // the indexed and remembering lookups against the plain scan of the literal mode: the same results, also for
    // a line met a second time
    TChannelNames info;
    TChannelNames literal;
    literal.SetLiteral(true);
    for (TChannelNames *i : {&info, &literal}) {
        try {
            i->LoadFromFile(list);
        } catch (const Exception &) {
        }
    }
    if (cut < 0)
        return 0;
    for (const QByteArray &line : bytes.mid(cut + 1).split('\n')) {
        const QString before = AnsiToText(line);
        QString expected = before;
        bool expectedThrows = false;
        try {
            literal.ChannelInfo(expected);
        } catch (const EConvertError &) {
            expectedThrows = true;
            FuzzCheck(expected == before);
        }
        for (int round = 0; round < 2; ++round) {
            QString text = before;
            bool throws = false;
            try {
                info.ChannelInfo(text);
            } catch (const EConvertError &) {
                throws = true;
            }
            FuzzCheck(throws == expectedThrows && text == expected);
        }
        int index = -1;
        int expectedIndex = -1;
        const bool found = info.MyFind(before, index);
        FuzzCheck(found == literal.MyFind(before, expectedIndex) && index == expectedIndex);
        if (found)
            FuzzCheck(index >= 0 && index < info.Count());
    }
    return 0;
}
