// Update pages: any page gives an announced version (possibly empty) and the texts the update dialog shows.
#include "FuzzSupport.h"
#include "app/CheckForUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString page = QString::fromUtf8(FuzzBytes(data, size));
    const QString version = AnnouncedVersion(page);
    FuzzCheck(version.size() <= page.size());
    const TUpdateHintTexts texts = UpdateHintTexts(version, QStringLiteral(SENTREL_VERSION));
    FuzzCheck(!texts.Version.isEmpty());
    FuzzCheck(IsNewerVersion(version, version) == false);
    for (const QString &line : page.split(u'\n'))
        FuzzCheck(ExtractMetaContent(line).size() <= 255);
    return 0;
}
