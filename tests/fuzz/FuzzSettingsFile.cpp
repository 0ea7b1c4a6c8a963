// The settings file: whatever the store reads, it writes so that it reads back the same, and writing that again
// gives the same text.
#include "FuzzSupport.h"
#include "config/XmlStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TXmlStore first;
    if (!first.ParseText(FuzzBytes(data, size)))
        return 0;
    const QByteArray written = first.DocumentText();
    TXmlStore second;
    FuzzCheck(second.ParseText(written));
    FuzzCheck(second.DocumentText() == written);
    // The program's own values go in and out of a read document unchanged.
    first.WriteString(QStringLiteral("Connections\\Connection0\\Name"), QStringLiteral("x\u00E9\u20AC<&\r\n"));
    TXmlStore third;
    FuzzCheck(third.ParseText(first.DocumentText()));
    FuzzCheck(third.ReadString(QStringLiteral("Connections\\Connection0\\Name"), {}) ==
              QStringLiteral("x\u00E9\u20AC<&\r\n"));
    return 0;
}
