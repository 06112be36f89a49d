#include "app/store/MessageMover.h"

#include "app/store/Disposal.h"
#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"
#include "common/OpenFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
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

struct MessageMover::Folders
{
    OpenFolder source;
    OpenFolder target;
};

int MessageMover::moveMessage(MessageFolder source, MessageFolder target, const QString &fileName)
{
    return moveNames(source, target, {fileName}, {}, nullptr).constFirst().newNumber;
}

QList<MessageMover::MovedMessage> MessageMover::moveMarked(MessageFolder source,
                                                           MessageFolder target,
                                                           const QList<MessageRow> &rows,
                                                           const AfterEachMessage &afterEach)
{
    // Taken before the first message: the callback may let the list change.
    const QStringList names = markedFileNames(rows);
    QSet<int> taken;
    const bool lookUpOnce = names.size() >= NumbersLookedUpOnce && source != target;
    if (lookUpOnce)
        taken = takenNumbers(m_dataDirectory.folderPath(target));
    return moveNames(source, target, names, afterEach, lookUpOnce ? &taken : nullptr);
}

QList<MessageMover::MovedMessage> MessageMover::moveNames(MessageFolder source, MessageFolder target,
                                                          const QStringList &names,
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
    if (names.isEmpty())
        return moved;

    const Folders folders{OpenFolder(sourceFolder), OpenFolder(targetFolder)};
    // The directories the sources were set aside in go once the command
    // ends, however it ends.
    QStringList bins;
    const auto disposeBins = qScopeGuard([&] {
        for (const QString &bin : std::as_const(bins)) {
            if (m_disposal)
                m_disposal->dispose(bin);
            else
                QDir(bin).removeRecursively();
        }
    });
    // Every number below the one just given was taken a moment ago, so the
    // search goes on from there instead of from 0: a command over thousands of
    // messages stays linear. (A number freed meanwhile by another command is
    // given out by the next one.)
    int nextCandidate = 0;
    qsizetype first = 0;
    qsizetype batchSize = BatchSize;
    auto nextNames = [&] {
        const QStringList part = names.mid(first, batchSize);
        first += part.size();
        batchSize = std::min<qsizetype>(batchSize * 2, LargestBatch);
        return part;
    };

    // A failure stops the command at its message: those before it still
    // move, those after it stay untouched.
    std::exception_ptr failure;
    Batch named;  // given its names; its sources go once those are on the disk
    Batch staged; // copied; named once the copies are on the disk
    // Made before the copies are written, so that its sync reports a
    // failure to write any of them.
    auto sync = std::make_unique<FileOps::SyncBatch>(targetFolder);
    stageBatch(folders, nextNames(), nextCandidate, taken, *sync, staged, failure);
    // Every copy is on the disk before it gets its name, so a name never
    // shows a cut file, and the names are on the disk before any source
    // goes. One sync serves two batches, one's names and the next one's
    // copies, and it runs while the batch after them is staged and the
    // sources of the batch before them are set aside: the disk writes while
    // the files are made. (Without a thread to spare, the sync runs when it
    // is waited for.)
    auto startSync = [](FileOps::SyncBatch *batch) {
        return std::async(std::launch::async | std::launch::deferred, [batch] { batch->sync(); });
    };
    auto syncing = startSync(sync.get());
    while (!named.empty() || !staged.empty()) {
        Batch upcoming;
        auto nextSync = std::make_unique<FileOps::SyncBatch>(targetFolder);
        if (!failure && first < names.size())
            stageBatch(folders, nextNames(), nextCandidate, taken, *nextSync, upcoming, failure);
        try {
            // A failure of the sync leaves the named batch's messages in both folders.
            syncing.get();
        } catch (...) {
            takeBackAll(folders, staged);
            takeBackAll(folders, upcoming);
            throw;
        }
        if (!commitBatch(folders, staged, nextCandidate, *nextSync, failure))
            takeBackAll(folders, upcoming); // they come after the message that failed
        syncing = startSync(nextSync.get());
        try {
            removeSources(folders, named, moved, afterEach, bins);
        } catch (...) {
            // The batch just named stays only where it was: its sources are
            // untouched, and a move that stops half-way leaves as few
            // messages in both folders as it can. Its sync has to end before
            // the batch it syncs is let go.
            try {
                syncing.get();
            } catch (...) {
            }
            takeBackNamed(folders, staged);
            takeBackAll(folders, upcoming);
            throw;
        }
        named = std::move(staged);
        staged = std::move(upcoming);
        sync = std::move(nextSync);
    }
    syncing.get();
    if (failure)
        std::rethrow_exception(failure);
    return moved;
}

void MessageMover::stageBatch(const Folders &folders, const QStringList &names, int &nextCandidate,
                              const QSet<int> *taken, FileOps::SyncBatch &sync, Batch &batch,
                              std::exception_ptr &failure) const
{
    batch.reserve(size_t(names.size()));
    for (const QString &name : names) {
        try {
            checkFileName(folders.source.path(), name);
            Pending p;
            p.message.fileName = name;
            p.message.number = name.chopped(htmlSuffix.size());
            // The look at the folder only saves staging copies for numbers in
            // use; the commit, which never replaces, decides.
            int number = nextCandidate;
            while (taken ? taken->contains(number) : MessageFile::numberTaken(folders.target.path(), number))
                ++number;
            p.number = number;
            nextCandidate = number + 1;
            stage(folders, p);
            addStaged(sync, folders, p);
            batch.push_back(std::move(p));
        } catch (...) {
            failure = std::current_exception();
            return;
        }
    }
}

void MessageMover::addStaged(FileOps::SyncBatch &sync, const Folders &folders, const Pending &pending)
{
    // Only data written anew needs syncing: a second name shares the
    // source's data, which is on the disk as much as the source is.
    for (const QString &file : pending.stagedFiles)
        sync.addCreatedFile(folders.target.pathOf(file));
    sync.addCreatedDirectory(folders.target.pathOf(pending.stagingName));
}

bool MessageMover::commitBatch(const Folders &folders, Batch &batch, int &nextCandidate,
                               FileOps::SyncBatch &sync, std::exception_ptr &failure) const
{
    bool committed = true;
    for (size_t i = 0; i < batch.size(); ++i) {
        Pending &p = batch[i];
        try {
            if (!commit(folders, p)) {
                // Another writer took the number since it was looked at: this
                // one goes on its own to the next free number past those the
                // command holds for its other messages.
                p.number = std::max(p.number + 1, nextCandidate);
                commitAlone(folders, p);
            }
            nextCandidate = std::max(nextCandidate, p.number + 1);
        } catch (...) {
            // Any failure kept before is a later message's.
            failure = std::current_exception();
            takeBackAll(folders, batch, i + 1);
            batch.resize(i);
            committed = false;
            break;
        }
    }
    for (const Pending &p : batch) {
        if (p.joinedDirectory)
            sync.addDirectory(folders.target.pathOf(QString::number(p.number)));
    }
    if (!batch.empty())
        sync.addDirectory(folders.target.path());
    return committed;
}

void MessageMover::removeSources(const Folders &folders, const Batch &batch, QList<MovedMessage> &moved,
                                 const AfterEachMessage &afterEach, QStringList &bins) const
{
    if (batch.empty())
        return;
    // The sources leave the folder by a rename into a hidden directory, which
    // frees nothing; a full disk, which leaves no room for that directory,
    // has them removed in place.
    QString bin;
    try {
        bin = QFileInfo(Disposal::makeBin(folders.source.path())).fileName();
    } catch (const FileError &) {
    }
    QStringList inPlace;
    auto finish = [&] {
        FileOps::removeEmptyDirectories(inPlace);
        if (!bin.isEmpty())
            bins.append(folders.source.pathOf(bin));
    };
    qsizetype removed = 0;
    try {
        for (const Pending &p : batch) {
            step(Step::MessageCommitted);
            removeSource(folders, p, bin, inPlace);
            ++removed;
            const MovedMessage done{p.message.fileName, p.number};
            moved.append(done);
            if (afterEach)
                afterEach(done);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    for (qsizetype i = 0; i < removed; ++i)
        step(Step::SourceDirectoryRemoved);
}

void MessageMover::removeSource(const Folders &folders, const Pending &pending, const QString &bin,
                                QStringList &inPlace) const
{
    const OpenFolder &source = folders.source;
    const SourceMessage &message = pending.message;
    if (bin.isEmpty()) {
        source.removeFile(message.fileName);
    } else {
        const QString setAside = bin + u'/' + message.fileName;
        if (!source.renameNoReplace(message.fileName, source, setAside))
            throw FileOps::nameTaken(source.pathOf(setAside));
    }
    step(Step::SourceMessageRemoved);
    // The directory goes whole, in one rename, when it held nothing but the
    // attachments. What else it holds stays where it is, and so does a
    // directory that is a link: the files it leads to are not this folder's.
    if (message.hasDirectory && !message.directoryIsLink) {
        bool whole = false;
        if (!bin.isEmpty() && message.onlyAttachments) {
            try {
                whole = source.renameNoReplace(message.number, source, bin + u'/' + message.number);
            } catch (const FileError &) {
            }
        }
        if (!whole) {
            for (const QString &name : message.attachments)
                source.tryRemoveFile(message.number + u'/' + name);
            inPlace.append(source.pathOf(message.number));
        }
    }
    for (qsizetype i = 0; i < message.attachments.size(); ++i)
        step(Step::SourceAttachmentRemoved);
}

void MessageMover::stage(const Folders &folders, Pending &pending) const
{
    const OpenFolder &target = folders.target;
    SourceMessage &message = pending.message;
    OpenFolder::Kind kind = OpenFolder::Kind::None;
    const OpenFolder directory = folders.source.openSubfolder(message.number, &kind);
    message.hasDirectory = kind != OpenFolder::Kind::None;
    message.directoryIsLink = kind == OpenFolder::Kind::Link;
    message.onlyAttachments = true;
    message.attachments = message.hasDirectory ? directory.plainFiles(&message.onlyAttachments) : QStringList();
    // Latin-1 maps every byte to one character and back, so the references
    // (plain ASCII) are re-pointed in the bytes as stored, and no other byte
    // of the message can change, whatever its encoding.
    const QByteArray bytes = folders.source.readFile(message.fileName);
    const QByteArray repointed = MessageFile::repointedBytes(bytes, message.number, QString::number(pending.number));

    pending.stagingName = target.makeHiddenFolder(QStringLiteral(".moving-"));
    pending.stagedFiles.clear();
    pending.directoryCommitted = false;
    pending.joinedDirectory = false;
    pending.mergedIntoTarget.clear();

    auto requireNew = [&target](bool placed, const QString &name) {
        if (!placed)
            throw FileOps::nameTaken(target.pathOf(name));
    };
    try {
        step(Step::StagingCreated);
        bool linked = false;
        for (const QString &name : std::as_const(message.attachments)) {
            const QString staged = pending.stagingName + u'/' + name;
            requireNew(directory.linkOrCopy(name, target, staged, &linked), staged);
            if (!linked)
                pending.stagedFiles.append(staged);
            step(Step::AttachmentStaged);
        }
        // Only a message whose references change is written anew; any other
        // gets a second name, like its attachments.
        const QString stagedMessage = pending.stagingName + u'/' + stagedMessageName;
        linked = false;
        if (repointed == bytes)
            requireNew(folders.source.linkOrCopy(message.fileName, target, stagedMessage, &linked), stagedMessage);
        else
            requireNew(target.createFile(stagedMessage, repointed), stagedMessage);
        if (!linked)
            pending.stagedFiles.append(stagedMessage);
        step(Step::MessageStaged);
    } catch (...) {
        takeBack(folders, pending);
        throw;
    }
}

bool MessageMover::commit(const Folders &folders, Pending &pending) const
{
    const OpenFolder &target = folders.target;
    const QString newNumber = QString::number(pending.number);
    try {
        QString messageToCommit = pending.stagingName + u'/' + stagedMessageName;
        if (target.renameNoReplace(pending.stagingName, target, newNumber)) {
            pending.directoryCommitted = true;
            messageToCommit = newNumber + u'/' + stagedMessageName;
        } else {
            // A directory without its message file (left by a crash or by an
            // earlier failure): join it, but never replace what it holds.
            pending.joinedDirectory = true;
            for (const QString &name : pending.message.attachments) {
                const QString staged = pending.stagingName + u'/' + name;
                const QString wanted = newNumber + u'/' + name;
                if (target.renameNoReplace(staged, target, wanted)) {
                    pending.mergedIntoTarget.append(wanted);
                    continue;
                }
                if (!sameContent(target.pathOf(staged), target.pathOf(wanted)))
                    throw FileError(target.pathOf(wanted), QStringLiteral("A different file of this name is "
                                                                          "already in the message directory"));
            }
        }
        step(Step::DirectoryCommitted);
        if (!target.renameNoReplace(messageToCommit, target, newNumber + htmlSuffix)) {
            takeBack(folders, pending);
            return false;
        }
    } catch (...) {
        // Nothing of the source has changed; take back every copy.
        takeBack(folders, pending);
        throw;
    }
    if (!pending.directoryCommitted)
        QDir(target.pathOf(pending.stagingName)).removeRecursively();
    return true;
}

void MessageMover::takeBack(const Folders &folders, const Pending &pending)
{
    const OpenFolder &target = folders.target;
    if (pending.directoryCommitted) {
        QDir(target.pathOf(QString::number(pending.number))).removeRecursively();
    } else {
        for (const QString &name : pending.mergedIntoTarget)
            target.tryRemoveFile(name);
        if (!pending.stagingName.isEmpty())
            QDir(target.pathOf(pending.stagingName)).removeRecursively();
    }
}

void MessageMover::takeBackNamed(const Folders &folders, Batch &batch)
{
    // The message file first, so that no name ever shows a message whose
    // directory has gone.
    for (const Pending &p : batch) {
        folders.target.tryRemoveFile(QString::number(p.number) + htmlSuffix);
        takeBack(folders, p);
    }
    batch.clear();
}

void MessageMover::takeBackAll(const Folders &folders, Batch &batch, size_t from)
{
    for (size_t i = from; i < batch.size(); ++i)
        takeBack(folders, batch[i]);
    batch.resize(from);
}

void MessageMover::commitAlone(const Folders &folders, Pending &pending) const
{
    // The copy is made again for each number tried, re-pointed to it.
    for (;; ++pending.number) {
        while (MessageFile::numberTaken(folders.target.path(), pending.number))
            ++pending.number;
        FileOps::SyncBatch staged(folders.target.path());
        stage(folders, pending);
        try {
            addStaged(staged, folders, pending);
            staged.sync();
        } catch (...) {
            takeBack(folders, pending);
            throw;
        }
        if (commit(folders, pending))
            break;
    }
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
