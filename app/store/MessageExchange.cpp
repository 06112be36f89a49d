#include "app/store/MessageExchange.h"

#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>


namespace {

// The hidden names of an exchange under way. None of them is listed, and
// none is a number, so no other writer takes one for a message.
const QString DecisionFile = QStringLiteral(".exchange.txt");
QString stagedFile(const QString &folder, int side)
{
    return folder + (side == 0 ? QStringLiteral("/.exchange-first.html") : QStringLiteral("/.exchange-second.html"));
}
QString stagedDirectory(const QString &folder, int side)
{
    return folder + (side == 0 ? QStringLiteral("/.exchange-first") : QStringLiteral("/.exchange-second"));
}
QString formerDirectory(const QString &folder, int side)
{
    return folder + (side == 0 ? QStringLiteral("/.exchange-old-first") : QStringLiteral("/.exchange-old-second"));
}

// What a decided exchange still has to do: the two numbers, and for each
// whether its number ends up with a message directory.
struct Decision
{
    QString numbers[2];
    bool getsDirectory[2] = {false, false};
};

QByteArray repointed(const QByteArray &bytes, const QString &oldNumber, const QString &newNumber)
{
    // The prefixes and the numbers are ASCII, so the raw bytes can be searched.
    return MessageFile::repointedText(QString::fromLatin1(bytes), oldNumber, newNumber).toLatin1();
}

void renameOrThrow(const QString &from, const QString &to)
{
    if (!FileOps::renameNoReplace(from, to))
        throw FileOps::nameTaken(to);
}

void removeTree(const QString &path)
{
    if (QFileInfo(path).isDir()) {
        if (!QDir(path).removeRecursively())
            throw FileError(path, QStringLiteral("The directory could not be removed"));
    } else if (QFileInfo::exists(path) && !QFile::remove(path)) {
        throw FileError(path, QStringLiteral("The file could not be removed"));
    }
}

// Gives a copy of the directory's whole tree under a new name: second names
// for its files where the file system allows, so nothing is copied and the
// original stays as it is.
void stageTree(const QString &from, const QString &to)
{
    if (!QDir().mkdir(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw FileError(to, QStringLiteral("The directory could not be created"));
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir() && !entry.isSymLink())
            stageTree(entry.filePath(), target);
        else if (!FileOps::copyNew(entry.filePath(), target, FileOps::Sync::Content,
                                   FileOps::Copying::LinkWhenPossible))
            throw FileOps::nameTaken(target);
    }
    FileOps::syncDirectory(to);
}

// Clears what an exchange left before it was decided: the originals were
// never touched then.
void removeUndecided(const QString &folder) noexcept
{
    for (int side = 0; side < 2; ++side) {
        for (const QString &path : {stagedFile(folder, side), stagedDirectory(folder, side),
                                    formerDirectory(folder, side)}) {
            try {
                removeTree(path);
            } catch (const FileError &) {
                // Hidden and never listed; the next exchange tries again.
            }
        }
    }
}

// Carries a decided exchange to its end. Every step looks at what is on disk
// and does only what is still missing, so a crash anywhere in here is
// finished by the next run.
void carryOut(const QString &folder, const Decision &decision)
{
    for (int side = 0; side < 2; ++side) {
        const QString directory = MessageFile::directoryPath(folder, decision.numbers[side]);
        const QString staged = stagedDirectory(folder, side);
        // The staged directory is placed exactly once; while it waits, a
        // directory of that number is still the former one.
        if (!decision.getsDirectory[side] || QFileInfo(staged).isDir()) {
            if (QFileInfo(directory).isDir())
                renameOrThrow(directory, formerDirectory(folder, side));
            if (decision.getsDirectory[side])
                renameOrThrow(staged, directory);
        }
    }
    for (int side = 0; side < 2; ++side) {
        const QString staged = stagedFile(folder, side);
        if (QFileInfo(staged).isFile())
            FileOps::moveOver(staged, MessageFile::filePath(folder, decision.numbers[side]), FileOps::Sync::None);
    }
    FileOps::syncDirectory(folder);
    for (int side = 0; side < 2; ++side)
        removeTree(formerDirectory(folder, side));
    removeTree(folder + u'/' + DecisionFile);
    FileOps::syncDirectory(folder);
}

Decision readDecision(const QString &folder)
{
    const QString path = folder + u'/' + DecisionFile;
    const QStringList lines = TextFile::readLines(path);
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    if (lines.size() != 4 || !number.match(lines.at(0)).hasMatch() || !number.match(lines.at(1)).hasMatch())
        throw FileError(path, QStringLiteral("The record of an interrupted exchange is damaged"));
    Decision decision;
    for (int side = 0; side < 2; ++side) {
        decision.numbers[side] = lines.at(side);
        decision.getsDirectory[side] = lines.at(2 + side) == QStringLiteral("1");
    }
    return decision;
}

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

void finishInterrupted(const QString &folderPath)
{
    if (QFileInfo::exists(folderPath + u'/' + DecisionFile))
        carryOut(folderPath, readDecision(folderPath));
    else
        removeUndecided(folderPath);
    adoptLeftovers(folderPath);
}

void exchange(const QString &folderPath, const QString &fileA, const QString &fileB)
{
    if (fileA == fileB)
        return;
    finishInterrupted(folderPath);

    const QString a = MessageFile::numberOf(fileA);
    const QString b = MessageFile::numberOf(fileB);
    const QString dirA = MessageFile::directoryPath(folderPath, a);
    const QString dirB = MessageFile::directoryPath(folderPath, b);
    for (const QString &directory : {dirA, dirB}) {
        if (QFileInfo::exists(directory) && !QFileInfo(directory).isDir())
            throw FileError(directory, QStringLiteral("Not a directory"));
    }
    const QByteArray bytesA = TextFile::readBytes(folderPath + u'/' + fileA);
    const QByteArray bytesB = TextFile::readBytes(folderPath + u'/' + fileB);

    // Everything the exchange ends with is prepared under hidden names while
    // both messages stay as they are; a failure or a crash here leaves only
    // hidden copies, which the next exchange clears.
    Decision decision;
    decision.numbers[0] = a;
    decision.numbers[1] = b;
    decision.getsDirectory[0] = QFileInfo(dirB).isDir();
    decision.getsDirectory[1] = QFileInfo(dirA).isDir();
    try {
        if (!FileOps::createNew(stagedFile(folderPath, 0), repointed(bytesB, b, a), FileOps::Sync::Content))
            throw FileOps::nameTaken(stagedFile(folderPath, 0));
        if (!FileOps::createNew(stagedFile(folderPath, 1), repointed(bytesA, a, b), FileOps::Sync::Content))
            throw FileOps::nameTaken(stagedFile(folderPath, 1));
        if (decision.getsDirectory[0])
            stageTree(dirB, stagedDirectory(folderPath, 0));
        if (decision.getsDirectory[1])
            stageTree(dirA, stagedDirectory(folderPath, 1));
        FileOps::syncDirectory(folderPath);
        // The decision: from the moment this file is on the disk the
        // exchange is carried to its end, if need be by the next start.
        const QByteArray record = TextFile::joinLines(
            {a, b, decision.getsDirectory[0] ? QStringLiteral("1") : QStringLiteral("0"),
             decision.getsDirectory[1] ? QStringLiteral("1") : QStringLiteral("0")});
        if (!FileOps::createNew(folderPath + u'/' + DecisionFile, record, FileOps::Sync::ContentAndName))
            throw FileOps::nameTaken(folderPath + u'/' + DecisionFile);
    } catch (const FileError &e) {
        removeUndecided(folderPath);
        // Shown under the message's name: the hidden ones mean nothing to the user.
        throw FileError(folderPath + u'/' + fileA, e.systemText());
    } catch (...) {
        removeUndecided(folderPath);
        throw;
    }
    carryOut(folderPath, decision);
}

} // namespace MessageExchange
