#include "status/ThreadRow.h"

TCardState TThreadRow::CardState() const
{
    if (Kind != TThreadKind::Reader || Last < 10 || Last > 14)
        return TCardState::NotAReader;
    return TCardState(Last - 10);
}

qint64 TThreadRow::ResponseMs() const
{
    return Kind == TThreadKind::Reader ? -1 : Last;
}

bool TThreadRow::NeverActiveSinceLogin() const
{
    return false;
}

TThreadRow ParseThreadRow(QStringView)
{
    return {};
}
