#include "status/ServerDetails.h"

QString TThreadDetails::Field(const QString &Key) const
{
    for (const auto &field : Fields)
        if (field.first == Key)
            return field.second;
    return {};
}

TThreadDetails ParseDetailsReply(const QStringList &)
{
    return {};
}

bool ParseVersionReply(QStringView, QString &, QString &)
{
    return false;
}
