#include "app/store/AttachmentFiles.h"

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

namespace {

// Copies with an exclusive create, so that an existing file (or one created
// meanwhile) is never replaced; a failed copy leaves nothing behind.
bool copyWithoutOverwriting(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 || out.write(buffer, n) != n) {
            out.close();
            out.remove();
            return false;
        }
    }
    if (!out.flush()) {
        out.close();
        out.remove();
        return false;
    }
    return true;
}

} // namespace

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
        if (copyWithoutOverwriting(source.filePath(), targetFolder + u'/' + name))
            copied.append(name);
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
