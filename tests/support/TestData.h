#pragma once

#include <QFile>
#include <QString>

// Absolute path of a fixture in tests/data.
inline QString TestDataPath(const QString &name)
{
    return QStringLiteral(SENTREL_TEST_DATA "/") + name;
}

// Whole content of a fixture; empty when it cannot be read.
inline QByteArray ReadTestData(const QString &name)
{
    QFile f(TestDataPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
