#include "app/store/MessageMover.h"

#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/TextFile.h"
#include "common/MessageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString htmlSuffix = QStringLiteral(".html"); // matched in any letter case
// The message file waits under this name in the staging directory; hidden
// names are never visited as attachments, so it cannot meet one.
const QString stagedMessageName = QStringLiteral(".message");

QString joinPath(const QString &directory, const QString &name)
{
    return directory + u'/' + name;
}

// A name from the list must name a message file of the folder itself, never
// something beside or above it.
void checkFileName(const QString &folderPath, const QString &fileName)
{
    if (!MessageFile::hasMessageSuffix(fileName) || fileName.contains(u'/') || fileName.contains(u'\\') || fileName.startsWith(u'.'))
        throw FileError(joinPath(folderPath, fileName), QStringLiteral("Not a message file name"));
}

// The plain files of a message directory, by name. Subdirectories, hidden
// files and links are left where they are.
QStringList plainFiles(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
}

bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(chunk);
        if (x.isEmpty() || x != fb.read(chunk))
            return false;
    }
    return true;
}

void removeDirectoryIfEmpty(const QString &path)
{
    QDir().rmdir(path); // a directory still holding something stays
}

} // namespace

MessageMover::MessageMover(DataDirectory dataDirectory)
    : m_dataDirectory(std::move(dataDirectory))
{
}

void MessageMover::step(Step s) const
{
    if (m_stepHook)
        m_stepHook(s);
}

int MessageMover::moveMessage(MessageFolder source, MessageFolder target, const QString &fileName)
{
    return moveMessageFrom(source, target, fileName, 0);
}

int MessageMover::moveMessageFrom(MessageFolder source, MessageFolder target, const QString &fileName,
                                  int firstCandidate)
{
    const QString sourceFolder = m_dataDirectory.folderPath(source);
    const QString targetFolder = m_dataDirectory.folderPath(target);
    checkFileName(sourceFolder, fileName);
    SourceMessage message;
    message.number = fileName.chopped(htmlSuffix.size());
    message.file = joinPath(sourceFolder, fileName);
    message.directory = MessageFile::directoryPath(sourceFolder, message.number);
    if (source == target)
        return message.number.toInt(); // already there: renumbering is not a move

    message.bytes = TextFile::readBytes(message.file);
    message.attachments = plainFiles(message.directory);
    // The look at the folder only saves staging copies for numbers in use; the
    // commit, which never replaces, decides. A number that another writer took
    // meanwhile sends the move on to the next one.
    int newNumber = firstCandidate;
    for (;; ++newNumber) {
        while (MessageFile::numberTaken(targetFolder, newNumber))
            ++newNumber;
        if (copyInto(message, targetFolder, newNumber))
            break;
    }
    step(Step::MessageCommitted);

    QFile sourceMessage(message.file);
    if (!sourceMessage.remove())
        throw FileError(message.file, sourceMessage.errorString());
    step(Step::SourceMessageRemoved);
    for (const QString &name : std::as_const(message.attachments)) {
        QFile::remove(joinPath(message.directory, name));
        step(Step::SourceAttachmentRemoved);
    }
    removeDirectoryIfEmpty(message.directory);
    step(Step::SourceDirectoryRemoved);
    return newNumber;
}

bool MessageMover::copyInto(const SourceMessage &message, const QString &targetFolder, int number)
{
    const QString newNumber = QString::number(number);
    // Latin-1 maps every byte to one character and back, so the references
    // (plain ASCII) are re-pointed in the bytes as stored, and no other byte of
    // the message can change, whatever its encoding.
    const QByteArray repointed =
        MessageFile::repointedText(QString::fromLatin1(message.bytes), message.number, newNumber).toLatin1();
    const QString targetFile = MessageFile::filePath(targetFolder, newNumber);
    const QString targetDirectory = MessageFile::directoryPath(targetFolder, newNumber);

    QTemporaryDir staging(joinPath(targetFolder, QStringLiteral(".moving-XXXXXX")));
    if (!staging.isValid())
        throw FileError(targetFolder, staging.errorString());
    staging.setAutoRemove(false);
    const QString stagingPath = staging.path();

    // Each staged copy has its data on the disk; the names are synced once per
    // directory below. The source goes only after all of it is on the disk.
    constexpr auto sync = FileOps::Sync::Content;
    auto requireNew = [](bool placed, const QString &path) {
        if (!placed)
            throw FileOps::nameTaken(path);
    };
    bool directoryCommitted = false; // the staging directory became the message directory
    QStringList mergedIntoTarget;     // staged files moved into an existing message directory
    auto takeBack = [&]() {
        if (directoryCommitted) {
            QDir(targetDirectory).removeRecursively();
        } else {
            for (const QString &path : std::as_const(mergedIntoTarget))
                QFile::remove(path);
            QDir(stagingPath).removeRecursively();
        }
    };
    try {
        step(Step::StagingCreated);
        for (const QString &name : message.attachments) {
            const QString staged = joinPath(stagingPath, name);
            requireNew(FileOps::copyNew(joinPath(message.directory, name), staged, sync,
                                        FileOps::Copying::LinkWhenPossible),
                       staged);
            step(Step::AttachmentStaged);
        }
        const QString stagedMessage = joinPath(stagingPath, stagedMessageName);
        if (repointed == message.bytes)
            requireNew(FileOps::copyNew(message.file, stagedMessage, sync, FileOps::Copying::LinkWhenPossible),
                       stagedMessage);
        else
            requireNew(FileOps::createNew(stagedMessage, repointed, sync), stagedMessage);
        FileOps::syncDirectory(stagingPath);
        step(Step::MessageStaged);

        QString messageToCommit = stagedMessage;
        if (FileOps::renameNoReplace(stagingPath, targetDirectory)) {
            directoryCommitted = true;
            messageToCommit = joinPath(targetDirectory, stagedMessageName);
        } else {
            // A directory without its message file (left by a crash or by an
            // earlier failure): join it, but never replace what it holds.
            for (const QString &name : message.attachments) {
                const QString staged = joinPath(stagingPath, name);
                const QString wanted = joinPath(targetDirectory, name);
                if (FileOps::renameNoReplace(staged, wanted)) {
                    mergedIntoTarget.append(wanted);
                    continue;
                }
                if (!sameContent(staged, wanted))
                    throw FileError(wanted, QStringLiteral("A different file of this name is "
                                                           "already in the message directory"));
            }
            FileOps::syncDirectory(targetDirectory);
        }
        step(Step::DirectoryCommitted);
        if (!FileOps::renameNoReplace(messageToCommit, targetFile)) {
            takeBack();
            return false;
        }
        FileOps::syncDirectory(targetFolder);
    } catch (...) {
        // Nothing of the source has changed; take back every copy.
        takeBack();
        throw;
    }
    if (!directoryCommitted)
        QDir(stagingPath).removeRecursively();
    return true;
}

QList<MessageMover::MovedMessage> MessageMover::moveMarked(MessageFolder source,
                                                           MessageFolder target,
                                                           const QList<MessageRow> &rows,
                                                           const AfterEachMessage &afterEach)
{
    // Taken before the first message: the callback may let the list change.
    const QStringList names = markedFileNames(rows);
    QList<MovedMessage> moved;
    // Every number below the one just given was taken a moment ago, so the
    // search goes on from there instead of from 0: a command over thousands of
    // messages stays linear. (A number freed meanwhile by another command is
    // given out by the next one.)
    int nextCandidate = 0;
    for (const QString &name : names) {
        const MovedMessage done{name, moveMessageFrom(source, target, name, nextCandidate)};
        nextCandidate = done.newNumber + 1;
        moved.append(done);
        if (afterEach)
            afterEach(done);
    }
    return moved;
}

QList<MessageMover::MovedMessage> MessageMover::deleteMarked(MessageFolder chosen,
                                                             const QList<MessageRow> &rows,
                                                             const AfterEachMessage &afterEach)
{
    if (chosen != MessageFolder::Removed)
        return moveMarked(chosen, MessageFolder::Removed, rows, afterEach);
    const QStringList names = markedFileNames(rows);
    QList<MovedMessage> erased;
    for (const QString &name : names) {
        eraseMessage(name);
        const MovedMessage done{name, -1};
        erased.append(done);
        if (afterEach)
            afterEach(done);
    }
    return erased;
}

void MessageMover::eraseMessage(const QString &fileName)
{
    const QString folder = m_dataDirectory.folderPath(MessageFolder::Removed);
    checkFileName(folder, fileName);
    const QString path = joinPath(folder, fileName);
    QFile file(path);
    // A file already gone (the list was older than the folder) is erased enough.
    if (!file.remove() && QFileInfo::exists(path))
        throw FileError(path, file.errorString());
    const QString directory = MessageFile::directoryPath(folder, fileName.chopped(htmlSuffix.size()));
    const QStringList attachments = plainFiles(directory);
    for (const QString &name : attachments)
        QFile::remove(joinPath(directory, name));
    removeDirectoryIfEmpty(directory);
}

QStringList MessageMover::clearRemoved()
{
    const QString folder = m_dataDirectory.folderPath(MessageFolder::Removed);
    QDir removed(folder);
    const QStringList files = removed.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    QStringList erased;
    for (const QString &name : files) {
        const QString path = joinPath(folder, name);
        QFile file(path);
        if (!file.remove()) {
            if (QFileInfo::exists(path))
                throw FileError(path, file.errorString());
            continue;
        }
        erased.append(name);
        // Only the directory of a file erased here goes: a directory whose file
        // is already gone is not known to belong to anything of this folder.
        if (!MessageFile::hasMessageSuffix(name))
            continue;
        const QString number = MessageFile::numberOf(name);
        if (number.contains(u'/'))
            continue;
        const QString directory = joinPath(folder, number);
        if (!QFileInfo(directory).isDir() || QFileInfo(directory).isSymLink())
            continue;
        const QStringList attachments = plainFiles(directory);
        for (const QString &attachment : attachments)
            QFile::remove(joinPath(directory, attachment));
        removeDirectoryIfEmpty(directory);
    }
    return erased;
}

bool MessageMover::listHoldsMessage(const QList<MessageRow> &rows)
{
    return !rows.isEmpty() && !rows.first()[MessageColumn::Correspondent].isEmpty();
}

QStringList MessageMover::markedFileNames(const QList<MessageRow> &rows)
{
    QStringList names;
    for (const MessageRow &row : rows) {
        if (rowIsMarked(row) && !rowFileName(row).isEmpty())
            names.append(rowFileName(row));
    }
    return names;
}

int MessageMover::currentRowAfterDelete(int currentRow, int rowCount)
{
    if (rowCount <= 0)
        return -1;
    return qMin(currentRow, rowCount - 1);
}
