#include "app/store/AttachmentFiles.h"

#include "common/FileError.h"
#include "common/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AttachmentFiles {

QStringList names(const QString &attachmentList)
{
    QStringList result = attachmentList.split(u'|');
    result.removeLast(); // what follows the last "|" (all of it when there is none)
    return result;
}

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QStringList copyInto(const QString &messageDirectory, const QStringList &names,
                     const QString &targetFolder)
{
    QStringList copied;
    const QString home = QFileInfo(messageDirectory).canonicalFilePath();
    if (home.isEmpty())
        return copied;
    for (const QString &name : names) {
        if (!isPlainFileName(name))
            continue;
        const QFileInfo source(messageDirectory + u'/' + name);
        // A link inside the message directory must not lead out of it.
        if (!source.isFile() || QFileInfo(source.canonicalFilePath()).absolutePath() != home)
            continue;
        try {
            if (FileOps::copyNew(source.filePath(), targetFolder + u'/' + name, FileOps::Sync::None))
                copied.append(name);
        } catch (const FileError &) {
            // Not copied; the caller sees it missing from the names returned.
        }
    }
    return copied;
}

void emptyFolder(const QString &folder)
{
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || entry.isFile())
            QFile::remove(entry.filePath());
    }
}

} // namespace AttachmentFiles
