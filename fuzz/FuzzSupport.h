#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every harness shares: the input as text, a private folder for the
// files a harness writes, and the way a broken promise is reported (an abort,
// which libFuzzer records as a crash with its input).
namespace Fuzz {

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Pages and files reach the code as UTF-8 text.
inline QString textOf(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

[[noreturn]] inline void fail(const char *promise, const QString &detail = {})
{
    std::fprintf(stderr, "broken promise: %s\n%s\n", promise, detail.toUtf8().constData());
    std::abort();
}

inline void check(bool held, const char *promise, const QString &detail = {})
{
    if (!held)
        fail(promise, detail);
}

// A folder of this process alone, removed when the run ends normally; a
// crashed run leaves it behind for a look at what was written.
inline const QString &privateFolder()
{
    // In memory where the system offers it: a harness writes a file for
    // every input, and a disk would slow the run down tenfold.
    static const QString parent = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                     : QDir::tempPath();
    static QTemporaryDir dir(parent + QStringLiteral("/zentrio-fuzz-XXXXXX"));
    if (!dir.isValid())
        fail("a private temporary folder can be made", dir.errorString());
    static const QString path = dir.path();
    return path;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("a fixture file can be written", path + QStringLiteral(": ") + file.errorString());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("a written file can be read", path + QStringLiteral(": ") + file.errorString());
    return file.readAll();
}

} // namespace Fuzz
