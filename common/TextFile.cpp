#include "common/TextFile.h"

#include "common/FileError.h"
#include "common/FileOps.h"

#include <QFile>
#include <QFileInfo>

namespace TextFile {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    return bytes;
}

QString readAll(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QStringList readLines(const QString &path)
{
    return splitLines(readAll(path));
}

QByteArray joinLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return out;
}

void writeAtomically(const QString &path, const QByteArray &bytes,
                     QFileDevice::Permissions permissions)
{
    // Written under a hidden name that no listing and no reader takes for a
    // settings or message file, removed unless it is placed; a crash leaves
    // at most such a hidden file beside the old one.
    FileOps::StagedFile staged(QFileInfo(path).absolutePath(), path);
    // The permissions are set before any byte is written, so a password
    // file's content is never readable by others, not even for a moment.
    // An existing file keeps its owner's permissions, never the group's or
    // others': the staged file is private, and a rewrite keeps it so.
    constexpr QFileDevice::Permissions Owner =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions existing = QFileInfo::exists(path) ? QFile::permissions(path) & Owner
                                                                      : QFileDevice::Permissions();
    const QFileDevice::Permissions wanted =
        permissions ? (existing ? existing & permissions : permissions) : existing;
    if (wanted && !QFile::setPermissions(staged.path(), wanted))
        throw FileError(path, QStringLiteral("The file's permissions could not be set"));
    staged.write(bytes);
    // The content is on the disk before the name points at it, so a power
    // cut leaves the old file or the new one, never an empty one.
    staged.finish(FileOps::Sync::Content);
    staged.placeOver(path);
}

} // namespace TextFile
