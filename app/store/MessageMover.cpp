#include "app/store/MessageMover.h"

#include "common/FileError.h"
#include "common/TextFile.h"
#include "common/MessageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace {

const QString htmlSuffix = QStringLiteral(".html");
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
    if (fileName.size() <= htmlSuffix.size() || !fileName.endsWith(htmlSuffix)
        || fileName.contains(u'/') || fileName.contains(u'\\') || fileName.startsWith(u'.'))
        throw FileError(joinPath(folderPath, fileName), QStringLiteral("Not a message file name"));
}

// The plain files of a message directory, by name. Subdirectories, hidden
// files and links are left where they are.
QStringList plainFiles(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
}

// Data that a rename will publish must be on the disk first, or a power cut
// could leave the new name pointing at an empty file after the source is gone.
void syncAndClose(QFile &file)
{
    if (!file.flush())
        throw FileError(file.fileName(), file.errorString());
#ifdef Q_OS_UNIX
    if (::fdatasync(file.handle()) != 0)
        throw FileError(file.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
#endif
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw FileError(file.fileName(), file.errorString());
}

// Creates <path> with exactly these bytes; an existing file is never replaced.
void writeNewFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileError(path, file.errorString());
    // Chunked and checked: one large write may come back short on a full disk
    // without an error.
    constexpr qint64 chunk = 1 << 16;
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, qMin(chunk, bytes.size() - done));
        if (n <= 0)
            throw FileError(path, file.errorString());
        done += n;
    }
    syncAndClose(file);
}

// A second name for the same file: no data is copied, and the file's data is
// already on the disk. Returns false when the file system cannot do it.
bool hardLink(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    return false;
#endif
}

// Copies a file to a name that must not exist yet, keeping its permissions and
// modification time.
void copyNewFile(const QString &from, const QString &to)
{
    if (hardLink(from, to))
        return;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw FileError(from, in.errorString());
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileError(to, out.errorString());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            throw FileError(from, in.errorString());
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            throw FileError(to, out.errorString());
    }
    out.setPermissions(in.permissions());
    out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    syncAndClose(out);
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

// Renames without ever replacing an existing file or directory.
void renameNew(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to))
        throw FileError(to, QStringLiteral("File exists"));
    if (QFileInfo(from).isDir()) {
        if (!QDir().rename(from, to))
            throw FileError(to, QStringLiteral("Cannot move the directory %1 here").arg(from));
        return;
    }
    QFile file(from);
    if (!file.rename(to))
        throw FileError(to, file.errorString());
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
    const QString number = fileName.chopped(htmlSuffix.size());
    const QString sourceFile = joinPath(sourceFolder, fileName);
    const QString sourceDirectory = MessageFile::directoryPath(sourceFolder, number);
    if (source == target)
        return number.toInt(); // already there: renumbering is not a move

    const QByteArray original = TextFile::readBytes(sourceFile);
    int newNumberValue = firstCandidate;
    while (QFileInfo::exists(MessageFile::filePath(targetFolder, QString::number(newNumberValue))))
        ++newNumberValue;
    const QString newNumber = QString::number(newNumberValue);
    // Latin-1 maps every byte to one character and back, so the references
    // (plain ASCII) are re-pointed in the bytes as stored, and no other byte of
    // the message can change, whatever its encoding.
    const QByteArray repointed =
        MessageFile::repointedText(QString::fromLatin1(original), number, newNumber).toLatin1();
    const QString targetFile = MessageFile::filePath(targetFolder, newNumber);
    const QString targetDirectory = MessageFile::directoryPath(targetFolder, newNumber);

    QTemporaryDir staging(joinPath(targetFolder, QStringLiteral(".moving-XXXXXX")));
    if (!staging.isValid())
        throw FileError(targetFolder, staging.errorString());
    staging.setAutoRemove(false);
    const QString stagingPath = staging.path();

    const QStringList attachments = plainFiles(sourceDirectory);
    bool directoryCommitted = false; // the staging directory became the message directory
    QStringList mergedIntoTarget;     // staged files moved into an existing message directory
    try {
        step(Step::StagingCreated);
        for (const QString &name : attachments) {
            copyNewFile(joinPath(sourceDirectory, name), joinPath(stagingPath, name));
            step(Step::AttachmentStaged);
        }
        const QString stagedMessage = joinPath(stagingPath, stagedMessageName);
        if (repointed == original)
            copyNewFile(sourceFile, stagedMessage);
        else
            writeNewFile(stagedMessage, repointed);
        step(Step::MessageStaged);

        QString messageToCommit = stagedMessage;
        if (!QFileInfo::exists(targetDirectory)) {
            renameNew(stagingPath, targetDirectory);
            directoryCommitted = true;
            messageToCommit = joinPath(targetDirectory, stagedMessageName);
        } else {
            // A directory without its message file (left by a crash or by an
            // earlier failure): join it, but never replace what it holds.
            for (const QString &name : attachments) {
                const QString staged = joinPath(stagingPath, name);
                const QString wanted = joinPath(targetDirectory, name);
                if (QFileInfo::exists(wanted)) {
                    if (!sameContent(staged, wanted))
                        throw FileError(wanted, QStringLiteral("A different file of this name is "
                                                               "already in the message directory"));
                    continue;
                }
                renameNew(staged, wanted);
                mergedIntoTarget.append(wanted);
            }
        }
        step(Step::DirectoryCommitted);
        renameNew(messageToCommit, targetFile);
    } catch (...) {
        // Nothing of the source has changed; take back every copy.
        if (directoryCommitted) {
            QDir(targetDirectory).removeRecursively();
        } else {
            for (const QString &path : std::as_const(mergedIntoTarget))
                QFile::remove(path);
            QDir(stagingPath).removeRecursively();
        }
        throw;
    }
    if (!directoryCommitted)
        QDir(stagingPath).removeRecursively();
    step(Step::MessageCommitted);

    QFile sourceMessage(sourceFile);
    if (!sourceMessage.remove())
        throw FileError(sourceFile, sourceMessage.errorString());
    step(Step::SourceMessageRemoved);
    for (const QString &name : attachments) {
        QFile::remove(joinPath(sourceDirectory, name));
        step(Step::SourceAttachmentRemoved);
    }
    removeDirectoryIfEmpty(sourceDirectory);
    step(Step::SourceDirectoryRemoved);
    return newNumberValue;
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
        const QString number = name.chopped(qMin<qsizetype>(htmlSuffix.size(), name.size()));
        if (number.isEmpty() || number.contains(u'/'))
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
