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
    TCCcamChannelInfo info;
    try {
        info.LoadFromFile(list);
    } catch (const Exception &) {
    }
    if (cut < 0)
        return 0;
    for (const QByteArray &line : bytes.mid(cut + 1).split('\n')) {
        QString text = AnsiToText(line);
        const QString before = text;
        try {
            info.ChannelInfo(text);
            FuzzCheck(text.startsWith(before));
        } catch (const EConvertError &) {
            FuzzCheck(text == before);
        }
        int index = -1;
        if (info.MyFind(before, index))
            FuzzCheck(index >= 0 && index < info.Count());
    }
    return 0;
}
