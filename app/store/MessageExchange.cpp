#include "app/store/MessageExchange.h"

#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"

#include <QFileInfo>

#include <utility>
#include <vector>

namespace {

// The renames done so far, undone in reverse order when a later one fails.
class RenameJournal
{
public:
    void rename(const QString &from, const QString &to)
    {
        if (!FileOps::renameNoReplace(from, to))
            throw FileOps::nameTaken(to);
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
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
            try {
                (void)FileOps::renameNoReplace(it->second, it->first);
            } catch (const FileError &) {
                // Left under the transient name, which the next exchange adopts.
            }
        }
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

    // A directory of a number may belong to nobody; take a number that is
    // free for both the file and the directory. The renames decide: a number
    // taken meanwhile sends the search on.
    for (int number = MessageFile::nextFreeNumber(folderPath);; ++number) {
        const QString newNumber = QString::number(number);
        const QString newDirectory = MessageFile::directoryPath(folderPath, newNumber);
        if (QFileInfo::exists(newDirectory))
            continue;
        // Its image references already point where the cut-off exchange was
        // taking it; they cannot be told apart from here and are left as they are.
        if (hasFile && !FileOps::renameNoReplace(leftoverFile, MessageFile::filePath(folderPath, newNumber)))
            continue;
        if (hasDir && !FileOps::renameNoReplace(leftoverDir, newDirectory))
            throw FileOps::nameTaken(newDirectory);
        break;
    }
    return true;
}

void exchange(const QString &folderPath, const QString &fileA, const QString &fileB)
{
    if (fileA == fileB)
        return;
    adoptLeftovers(folderPath);

    const QString a = MessageFile::numberOf(fileA);
    const QString b = MessageFile::numberOf(fileB);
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
