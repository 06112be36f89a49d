#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>

// What any listing must at least do, the figure the listing benchmarks print
// beside their own: name every message file of a folder and read its seven
// header lines. Nanoseconds.
inline qint64 headerReadBaselineNs(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.html")}, QDir::Files)) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (int line = 0; line < 7; ++line)
            bytes += file.readLine().size();
    }
    if (bytes == 0)
        std::puts("baseline read nothing");
    return timer.nsecsElapsed();
}
