/*
 * Turns a message's attached paths into files of its message directory and back again. place()
 * copies each outside file in under a cleaned, unique name, attachmentList() writes those names
 * into the header value, and storedFiles() reads that value back into paths that still exist. The
 * remaining helpers give the refusal text and the size text that the compose window's list shows.
 */
#include "app/compose/OutgoingFiles.h"

#include "app/store/AttachmentFiles.h"
#include "common/FileError.h"
#include "common/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace OutgoingFiles {

QString refusal(const QString &path)
{
    const QFileInfo info(path);
    // A missing path is reported before its kind is tested, so a deleted file is never described
    // as "not a plain file".
    if (!info.exists())
        return QStringLiteral("%1 is not there any more.").arg(path);
    if (info.isDir())
        return QStringLiteral("%1 is a folder; only files can be attached.").arg(path);
    if (!info.isFile())
        return QStringLiteral("%1 is not a plain file.").arg(path);
    if (!info.isReadable())
        return QStringLiteral("%1 cannot be read.").arg(path);
    return {};
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    const char *const units[] = {"KB", "MB", "GB", "TB"};
    // Example: 1536 bytes is 1.5 after the first division, which is below 1024, so the result is
    // "1.5 KB".
    double size = double(bytes) / 1024;
    int unit = 0;
    // unit stops at 3, so very large sizes stay in TB and never index past the array.
    while (size >= 1024 && unit < 3) {
        size /= 1024;
        ++unit;
    }
    return QString::number(size, 'f', 1) + u' ' + QString::fromLatin1(units[unit]);
}

QString plainName(const QString &fileName)
{
    QString name = fileName;
    for (QChar &c : name) {
        if (c == u'|' || c == u'<' || c == u'>' || c == u'/' || c == u'\\' || c.unicode() < 0x20
            || c.unicode() == 0x7f)
            c = u'_';
    }
    // "." and ".." would name the directory itself or its parent, so they become "attachment" as
    // well.
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("attachment");
    return name;
}

QString attachmentList(const QStringList &names)
{
    QString list;
    // The last name is followed by "|" too: {"a.txt", "b.pdf"} gives "a.txt|b.pdf|", and an empty
    // list gives an empty string.
    for (const QString &name : names)
        list += name + u'|';
    return list;
}

QStringList storedFiles(const QString &messageDirectory, const QString &attachmentList)
{
    QStringList paths;
    for (const QString &name : AttachmentFiles::names(attachmentList)) {
        if (!AttachmentFiles::isPlainFileName(name))
            continue;
        const QFileInfo file(messageDirectory + u'/' + name);
        // isFile() follows links, so the extra isSymLink() test keeps links out even when they
        // point at regular files.
        if (file.isFile() && !file.isSymLink())
            paths.append(file.absoluteFilePath());
    }
    return paths;
}

QStringList place(const QStringList &paths, const QString &messageDirectory)
{
    // Both sides of the comparison below are absolute paths, so a relative path to the same
    // directory still matches.
    const QString home = QFileInfo(messageDirectory).absoluteFilePath();
    QSet<QString> given;
    QStringList names;
    QStringList copied;
    try {
        for (const QString &path : paths) {
            const QFileInfo source(path);
            // A file that is already in the directory keeps its name only the first time. If it is
            // listed again, it is copied under a new name so that no two entries share one.
            if (source.absolutePath() == home && !given.contains(source.fileName())) {
                names.append(source.fileName());
                given.insert(source.fileName());
                continue;
            }
            // Example: if "a.txt" is already given or on disk, the next candidate is "a (2).txt",
            // then "a (3).txt", and so on.
            const QString name = uniqueName(plainName(source.fileName()), [&](const QString &candidate) {
                return given.contains(candidate) || QFileInfo::exists(home + u'/' + candidate);
            });
            // The name was free a moment ago; the copy claims it or says it was taken.
            if (!FileOps::copyNew(source.absoluteFilePath(), home + u'/' + name, FileOps::Sync::Content))
                throw FileOps::nameTaken(home + u'/' + name);
            copied.append(name);
            names.append(name);
            given.insert(name);
        }
        // A single directory sync after all the copies covers every new name at once.
        FileOps::syncDirectory(home);
    } catch (...) {
        // A failed placing leaves the directory as it found it.
        for (const QString &name : std::as_const(copied))
            QFile::remove(home + u'/' + name);
        throw;
    }
    return names;
}

} // namespace OutgoingFiles
