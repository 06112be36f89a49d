#include "driver/logic/InboxFile.h"

#include "common/FileError.h"
#include "common/MessageFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_WIN)
#  include <qt_windows.h>
#else
#  include <cstdio>
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace InboxFile {

namespace {

enum class Placing { Placed, Taken, Failed };

// Gives the written file its final name unless that name exists.
Placing placeWithoutReplacing(const QString &from, const QString &to, QString &error)
{
#if defined(Q_OS_WIN)
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                    reinterpret_cast<const wchar_t *>(to.utf16()), MOVEFILE_WRITE_THROUGH))
        return Placing::Placed;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return Placing::Taken;
    error = QStringLiteral("Cannot move the file into place (system error %1)").arg(code);
    return Placing::Failed;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A hard link is created atomically and never replaces; the temporary name
    // is removed by the caller afterwards.
    if (::link(source.constData(), target.constData()) == 0)
        return Placing::Placed;
    if (errno == EEXIST)
        return Placing::Taken;
#  if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    // File systems without hard links.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Placing::Placed;
    if (errno == EEXIST)
        return Placing::Taken;
#  endif
    error = QString::fromLocal8Bit(std::strerror(errno));
    return Placing::Failed;
#endif
}

// Removes the temporary file whatever happens; after a hard link the message
// keeps its own name.
struct RemoveOnExit
{
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

void writeAll(QFile &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            throw FileError(file.fileName(), file.errorString());
        done += written;
    }
    if (!file.flush())
        throw FileError(file.fileName(), file.errorString());
#if !defined(Q_OS_WIN)
    // The content must reach the disk before the name does, or a crash could
    // leave a named file without its content.
    if (::fsync(file.handle()) != 0)
        throw FileError(file.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

} // namespace

int addMessage(const QString &folderPath, const QByteArray &bytes)
{
    // The temporary name does not end in ".html", so no listing takes it for a
    // message.
    QFile file;
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        file.setFileName(folderPath + QStringLiteral("/.incoming-")
                         + QString::number(QRandomGenerator::global()->generate64(), 16)
                         + QStringLiteral(".part"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFile::exists(file.fileName()))
            throw FileError(file.fileName(), file.errorString());
    }
    if (!file.isOpen())
        throw FileError(file.fileName(), file.errorString());
    const QString written = file.fileName();
    const RemoveOnExit removeTemporary{ written };
    writeAll(file, bytes);
    file.close();

    constexpr int Attempts = 1000;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int number = MessageFile::nextFreeNumber(folderPath);
        const QString target = MessageFile::filePath(folderPath, QString::number(number));
        QString error;
        switch (placeWithoutReplacing(written, target, error)) {
        case Placing::Placed:
            return number;
        case Placing::Taken:
            continue;
        case Placing::Failed:
            throw FileError(target, error);
        }
    }
    throw FileError(folderPath, QStringLiteral("No free message number"));
}

} // namespace InboxFile
