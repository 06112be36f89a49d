#include "app/store/MessageMover.h"

#include "app/store/Disposal.h"
#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/TextFile.h"
#include "common/MessageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exception>
#include <vector>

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

// The plain files of a message directory, by name, and whether it holds
// anything else, from one look at it.
QStringList plainFiles(const QString &directory, bool *nothingElse)
{
    QStringList files;
    *nothingElse = true;
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().startsWith(u'.') && entry.isFile() && !entry.isSymLink())
            files.append(entry.fileName());
        else
            *nothingElse = false;
    }
    return files;
}

// The numbers of the folder's message files in any letter case, from one
// look at the folder: cheaper for a command over many messages than sixteen
// looks per number.
QSet<int> takenNumbers(const QString &folderPath)
{
    QSet<int> taken;
    const QStringList names =
        QDir(folderPath).entryList({QStringLiteral("*.html")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!MessageFile::hasMessageSuffix(name))
            continue;
        const QString number = MessageFile::numberOf(name);
        bool ok = false;
        const int n = number.toInt(&ok, 10);
        if (ok && n >= 0 && QString::number(n) == number)
            taken.insert(n);
    }
    return taken;
}

// From this many messages on, a move looks the target's numbers up once.
constexpr qsizetype NumbersLookedUpOnce = 16;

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
    int nextCandidate = 0;
    return moveBatch(source, target, {fileName}, nextCandidate, {}).constFirst().newNumber;
}

MessageMover::SourceMessage MessageMover::readSource(const QString &sourceFolder, const QString &fileName) const
{
    checkFileName(sourceFolder, fileName);
    SourceMessage message;
    message.number = fileName.chopped(htmlSuffix.size());
    message.file = joinPath(sourceFolder, fileName);
    message.directory = MessageFile::directoryPath(sourceFolder, message.number);
    message.bytes = TextFile::readBytes(message.file);
    message.attachments = plainFiles(message.directory, &message.onlyAttachments);
    return message;
}

QList<MessageMover::MovedMessage> MessageMover::moveBatch(MessageFolder source, MessageFolder target,
                                                          const QStringList &names, int &nextCandidate,
                                                          const AfterEachMessage &afterEach,
                                                          const QSet<int> *taken)
{
    const QString sourceFolder = m_dataDirectory.folderPath(source);
    const QString targetFolder = m_dataDirectory.folderPath(target);
    QList<MovedMessage> moved;
    if (source == target) {
        // Already there: renumbering is not a move.
        for (const QString &name : names) {
            checkFileName(sourceFolder, name);
            const MovedMessage done{name, name.chopped(htmlSuffix.size()).toInt()};
            moved.append(done);
            if (afterEach)
                afterEach(done);
        }
        return moved;
    }

    // A failure stops the command at its message: those before it in the
    // batch still move, those after it stay untouched.
    std::exception_ptr failure;
    std::vector<Pending> pending;
    pending.reserve(size_t(names.size()));
    // Made before the copies are written, so that its sync reports a failure
    // to write any of them.
    FileOps::SyncBatch staged(targetFolder);
    for (const QString &name : names) {
        try {
            Pending p;
            p.fileName = name;
            p.message = readSource(sourceFolder, name);
            // The look at the folder only saves staging copies for numbers in
            // use; the commit, which never replaces, decides.
            int number = nextCandidate;
            while (taken ? taken->contains(number) : MessageFile::numberTaken(targetFolder, number))
                ++number;
            p.number = number;
            nextCandidate = number + 1;
            stage(p, targetFolder);
            p.message.bytes.clear(); // the batch holds its copies on disk, not in memory
            pending.push_back(std::move(p));
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }

    auto takeBackFrom = [&](size_t first) {
        for (size_t i = first; i < pending.size(); ++i)
            takeBack(pending[i], targetFolder);
        pending.resize(first);
    };
    // Every copy on the disk before any of them gets its name, so a name
    // never shows a cut file.
    try {
        for (const Pending &p : pending) {
            for (const QString &file : p.stagedFiles)
                staged.addFile(file);
            staged.addDirectory(p.stagingPath);
        }
        staged.sync();
    } catch (...) {
        takeBackFrom(0);
        throw;
    }

    FileOps::SyncBatch committedNames(targetFolder);
    for (size_t i = 0; i < pending.size(); ++i) {
        try {
            if (!commit(pending[i], targetFolder)) {
                // Another writer took the number since it was looked at: this
                // one goes on its own to the next free number past those the
                // batch holds for its other messages.
                pending[i].number = std::max(pending[i].number + 1, nextCandidate);
                commitAlone(pending[i], targetFolder);
            }
            nextCandidate = std::max(nextCandidate, pending[i].number + 1);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
            takeBackFrom(i + 1);
            pending.resize(i);
            break;
        }
    }

    // The names on the disk before any source goes; a failure here leaves
    // the batch's messages in both folders.
    for (const Pending &p : pending) {
        if (p.joinedDirectory)
            committedNames.addDirectory(MessageFile::directoryPath(targetFolder, QString::number(p.number)));
    }
    if (!pending.empty())
        committedNames.addDirectory(targetFolder);
    committedNames.sync();

    // The sources leave the folder by a rename into a hidden directory, which
    // frees nothing; a full disk, which leaves no room for that directory,
    // has them removed in place.
    QString bin;
    if (!pending.empty()) {
        try {
            bin = Disposal::makeBin(sourceFolder);
        } catch (const FileError &) {
        }
    }
    // The emptied message directories go together at the end: set aside
    // when they held nothing but the attachments (what else they hold stays
    // where it is), else removed when empty (see
    // FileOps::removeEmptyDirectories).
    QList<const Pending *> emptied;
    auto setAside = [&bin](const SourceMessage &message) {
        if (bin.isEmpty() || !message.onlyAttachments)
            return false;
        try {
            return FileOps::renameNoReplace(message.directory,
                                            joinPath(bin, QFileInfo(message.directory).fileName()));
        } catch (const FileError &) {
            return false; // none (a message without attachments), or it stays
        }
    };
    auto removeDirectories = [&] {
        QStringList inPlace;
        for (const Pending *p : std::as_const(emptied)) {
            if (!setAside(p->message))
                inPlace.append(p->message.directory);
        }
        FileOps::removeEmptyDirectories(inPlace);
        if (bin.isEmpty())
            return;
        if (m_disposal)
            m_disposal->dispose(bin);
        else
            QDir(bin).removeRecursively();
    };
    try {
        for (const Pending &p : pending) {
            step(Step::MessageCommitted);
            removeSource(p, bin);
            emptied.append(&p);
            const MovedMessage done{p.fileName, p.number};
            moved.append(done);
            if (afterEach)
                afterEach(done);
        }
    } catch (...) {
        removeDirectories();
        throw;
    }
    removeDirectories();
    for (qsizetype i = 0; i < emptied.size(); ++i)
        step(Step::SourceDirectoryRemoved);
    if (failure)
        std::rethrow_exception(failure);
    return moved;
}

void MessageMover::removeSource(const Pending &pending, const QString &bin) const
{
    const SourceMessage &message = pending.message;
    if (bin.isEmpty()) {
        QFile sourceMessage(message.file);
        if (!sourceMessage.remove())
            throw FileError(message.file, sourceMessage.errorString());
    } else if (!FileOps::renameNoReplace(message.file, joinPath(bin, pending.fileName))) {
        throw FileOps::nameTaken(joinPath(bin, pending.fileName));
    }
    step(Step::SourceMessageRemoved);
    for (const QString &name : std::as_const(message.attachments)) {
        QFile::remove(joinPath(message.directory, name));
        step(Step::SourceAttachmentRemoved);
    }
}

void MessageMover::stage(Pending &pending, const QString &targetFolder) const
{
    const SourceMessage &message = pending.message;
    const QString newNumber = QString::number(pending.number);
    // Latin-1 maps every byte to one character and back, so the references
    // (plain ASCII) are re-pointed in the bytes as stored, and no other byte of
    // the message can change, whatever its encoding.
    const QByteArray repointed =
        MessageFile::repointedText(QString::fromLatin1(message.bytes), message.number, newNumber).toLatin1();

    QTemporaryDir staging(joinPath(targetFolder, QStringLiteral(".moving-XXXXXX")));
    if (!staging.isValid())
        throw FileError(targetFolder, staging.errorString());
    staging.setAutoRemove(false);
    pending.stagingPath = staging.path();
    pending.stagedFiles.clear();
    pending.directoryCommitted = false;
    pending.joinedDirectory = false;
    pending.mergedIntoTarget.clear();

    // Not synced here: the batch's copies go to the disk together.
    constexpr auto sync = FileOps::Sync::None;
    auto requireNew = [](bool placed, const QString &path) {
        if (!placed)
            throw FileOps::nameTaken(path);
    };
    try {
        step(Step::StagingCreated);
        // Only data written anew needs syncing: a second name shares the
        // source's data, which is on the disk as much as the source is.
        bool linked = false;
        for (const QString &name : message.attachments) {
            const QString staged = joinPath(pending.stagingPath, name);
            requireNew(FileOps::copyNew(joinPath(message.directory, name), staged, sync,
                                        FileOps::Copying::LinkWhenPossible, &linked),
                       staged);
            if (!linked)
                pending.stagedFiles.append(staged);
            step(Step::AttachmentStaged);
        }
        const QString stagedMessage = joinPath(pending.stagingPath, stagedMessageName);
        linked = false;
        if (repointed == message.bytes)
            requireNew(FileOps::copyNew(message.file, stagedMessage, sync, FileOps::Copying::LinkWhenPossible,
                                        &linked),
                       stagedMessage);
        else
            requireNew(FileOps::createNew(stagedMessage, repointed, sync), stagedMessage);
        if (!linked)
            pending.stagedFiles.append(stagedMessage);
        step(Step::MessageStaged);
    } catch (...) {
        takeBack(pending, targetFolder);
        throw;
    }
}

bool MessageMover::commit(Pending &pending, const QString &targetFolder) const
{
    const SourceMessage &message = pending.message;
    const QString newNumber = QString::number(pending.number);
    const QString targetFile = MessageFile::filePath(targetFolder, newNumber);
    const QString targetDirectory = MessageFile::directoryPath(targetFolder, newNumber);
    const QString stagedMessage = joinPath(pending.stagingPath, stagedMessageName);
    try {
        QString messageToCommit = stagedMessage;
        if (FileOps::renameNoReplace(pending.stagingPath, targetDirectory)) {
            pending.directoryCommitted = true;
            messageToCommit = joinPath(targetDirectory, stagedMessageName);
        } else {
            // A directory without its message file (left by a crash or by an
            // earlier failure): join it, but never replace what it holds.
            pending.joinedDirectory = true;
            for (const QString &name : message.attachments) {
                const QString staged = joinPath(pending.stagingPath, name);
                const QString wanted = joinPath(targetDirectory, name);
                if (FileOps::renameNoReplace(staged, wanted)) {
                    pending.mergedIntoTarget.append(wanted);
                    continue;
                }
                if (!sameContent(staged, wanted))
                    throw FileError(wanted, QStringLiteral("A different file of this name is "
                                                           "already in the message directory"));
            }
        }
        step(Step::DirectoryCommitted);
        if (!FileOps::renameNoReplace(messageToCommit, targetFile)) {
            takeBack(pending, targetFolder);
            return false;
        }
    } catch (...) {
        // Nothing of the source has changed; take back every copy.
        takeBack(pending, targetFolder);
        throw;
    }
    if (!pending.directoryCommitted)
        QDir(pending.stagingPath).removeRecursively();
    return true;
}

void MessageMover::takeBack(const Pending &pending, const QString &targetFolder)
{
    if (pending.directoryCommitted) {
        QDir(MessageFile::directoryPath(targetFolder, QString::number(pending.number))).removeRecursively();
    } else {
        for (const QString &path : std::as_const(pending.mergedIntoTarget))
            QFile::remove(path);
        if (!pending.stagingPath.isEmpty())
            QDir(pending.stagingPath).removeRecursively();
    }
}

void MessageMover::commitAlone(Pending &pending, const QString &targetFolder) const
{
    // The source's bytes were let go after staging; the copy is made again
    // for each number tried, re-pointed to it.
    pending.message.bytes = TextFile::readBytes(pending.message.file);
    for (;; ++pending.number) {
        while (MessageFile::numberTaken(targetFolder, pending.number))
            ++pending.number;
        FileOps::SyncBatch staged(targetFolder);
        stage(pending, targetFolder);
        try {
            for (const QString &file : std::as_const(pending.stagedFiles))
                staged.addFile(file);
            staged.addDirectory(pending.stagingPath);
            staged.sync();
        } catch (...) {
            takeBack(pending, targetFolder);
            throw;
        }
        if (commit(pending, targetFolder))
            break;
    }
    pending.message.bytes.clear();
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
    QSet<int> taken;
    const bool lookUpOnce = names.size() >= NumbersLookedUpOnce && source != target;
    if (lookUpOnce)
        taken = takenNumbers(m_dataDirectory.folderPath(target));
    for (qsizetype first = 0; first < names.size(); first += BatchSize)
        moved += moveBatch(source, target, names.mid(first, BatchSize), nextCandidate, afterEach,
                           lookUpOnce ? &taken : nullptr);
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
