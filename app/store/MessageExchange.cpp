#include "app/store/MessageExchange.h"

#include "common/FileError.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

namespace {

QString numberOf(const QString &fileName)
{
    return fileName.endsWith(QStringLiteral(".html")) ? fileName.chopped(5) : fileName;
}

bool renamePath(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to))
        return false;
    // QDir::rename is a plain rename for files and directories alike; QFile's
    // would fall back to copying, which is not the exchange's business.
    return QDir().rename(from, to);
}

// The renames done so far, undone in reverse order when a later one fails.
class RenameJournal
{
public:
    void rename(const QString &from, const QString &to)
    {
        if (!renamePath(from, to))
            throw FileError(from, QStringLiteral("Cannot rename to %1").arg(to));
        m_done.emplace_back(from, to);
    }

    // Message directories are optional: a missing one is not a failure.
    void renameDirectoryIfPresent(const QString &from, const QString &to)
    {
        if (QFileInfo(from).isDir())
            rename(from, to);
    }

    void rollBack() noexcept
    {
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it)
            renamePath(it->second, it->first);
        m_done.clear();
    }

private:
    std::vector<std::pair<QString, QString>> m_done;
};

} // namespace

namespace MessageExchange {

bool adoptLeftovers(const QString &folderPath)
{
    const QString leftoverFile = folderPath + u'/' + TransientFileName;
    const QString leftoverDir = folderPath + u'/' + TransientDirectoryName;
    const bool hasFile = QFileInfo(leftoverFile).isFile();
    const bool hasDir = QFileInfo(leftoverDir).isDir();
    if (!hasFile && !hasDir)
        return false;

    int number = MessageFile::nextFreeNumber(folderPath);
    // A directory of that number may belong to nobody; take a number that is
    // free for both the file and the directory.
    while (QFileInfo::exists(MessageFile::directoryPath(folderPath, QString::number(number)))
           || QFileInfo::exists(MessageFile::filePath(folderPath, QString::number(number))))
        ++number;
    const QString newNumber = QString::number(number);
    // Its image references already point where the cut-off exchange was taking
    // it; they cannot be told apart from here and are left as they are.
    if (hasFile) {
        if (!renamePath(leftoverFile, MessageFile::filePath(folderPath, newNumber)))
            throw FileError(leftoverFile, QStringLiteral("Cannot rename to %1.html").arg(newNumber));
    }
    if (hasDir && !renamePath(leftoverDir, MessageFile::directoryPath(folderPath, newNumber)))
        throw FileError(leftoverDir, QStringLiteral("Cannot rename to %1").arg(newNumber));
    return true;
}

void exchange(const QString &folderPath, const QString &fileA, const QString &fileB)
{
    if (fileA == fileB)
        return;
    adoptLeftovers(folderPath);

    const QString a = numberOf(fileA);
    const QString b = numberOf(fileB);
    const QString pathA = folderPath + u'/' + fileA;
    const QString pathB = folderPath + u'/' + fileB;
    const QString dirA = MessageFile::directoryPath(folderPath, a);
    const QString dirB = MessageFile::directoryPath(folderPath, b);
    const QString transientFile = folderPath + u'/' + TransientFileName;
    const QString transientDir = folderPath + u'/' + TransientDirectoryName;

    // Kept to put the files back as they were if anything below fails.
    const QByteArray originalA = TextFile::readBytes(pathA);
    const QByteArray originalB = TextFile::readBytes(pathB);
    auto restoreContents = [&]() noexcept {
        for (const auto &[path, bytes] : {std::pair{pathA, originalA}, std::pair{pathB, originalB}}) {
            try {
                if (QFileInfo(path).isFile())
                    TextFile::writeAtomically(path, bytes);
            } catch (const FileError &) {
                // The message is still whole; only its image references may
                // point at the other message's directory.
            }
        }
    };

    // The references are re-pointed while each file still has its own number,
    // so that the re-pointing finds it.
    MessageFile::repointImageReferences(folderPath, a, b);
    try {
        MessageFile::repointImageReferences(folderPath, b, a);
    } catch (...) {
        restoreContents();
        throw;
    }

    RenameJournal journal;
    try {
        journal.rename(pathA, transientFile);
        journal.renameDirectoryIfPresent(dirA, transientDir);
        journal.rename(pathB, pathA);
        journal.renameDirectoryIfPresent(dirB, dirA);
        journal.rename(transientFile, pathB);
        journal.renameDirectoryIfPresent(transientDir, dirB);
    } catch (...) {
        journal.rollBack();
        restoreContents();
        throw;
    }
}

} // namespace MessageExchange
