#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

// Writes a file byte for byte and fails the test when it cannot.
inline void writeFixture(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A message file: the seven header values as "<!" value ">" lines, then the body.
inline QByteArray messageBytes(const QStringList &values, const QString &body = {})
{
    QByteArray bytes;
    for (const QString &value : values)
        bytes += "<!" + value.toUtf8() + ">\r\n";
    return bytes + body.toUtf8();
}

inline QByteArray readFixture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}
