// Status reply lines: any line gives a record and a table row of 17 cells.
#include "FuzzSupport.h"
#include "common/Ansi.h"
#include "status/StatusParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const TStatus status = ParseStatusLine(AnsiToText(FuzzBytes(data, size)));
    FuzzCheck(StatusRowTexts(status).size() == 17);
    return 0;
}
