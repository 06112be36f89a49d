/*
 * Decides which web-mail driver library to load and cleans up around it. A portable copy, whose
 * data folder is its program folder, uses the driver in the program folder. An installed copy with
 * a key takes the newest per-user version above the packaged one whose release statement verifies,
 * and otherwise the packaged driver. verify checks a library's ".release" statement, and
 * chooseDriverToLoad and versionOfLoaded build on it. removeLeftovers deletes temporary update
 * folders and, in an installed copy, the per-user version folders other than the loaded driver's.
 */
#include "app/update/logic/DriverChoice.h"

#include "app/update/logic/DriverFileNames.h"
#include "common/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace ReleaseFiles {

QString statementFor(const QString &libraryPath)
{
    return libraryPath + u".release"_s;
}

QString userDriverFolder(const QString &dataDir)
{
    return dataDir + u"/driver"_s;
}

QString userDriverPath(const QString &dataDir, qint64 version)
{
    // The data folder "/d" with version 42 gives "/d/driver/42/" followed by the installed file
    // name.
    return userDriverFolder(dataDir) + u'/' + QString::number(version) + u'/' + DriverFileNames::installed();
}

QString programVersion()
{
    return QStringLiteral(ZENTRIO_VERSION);
}

qint64 packagedDriverVersion()
{
    return ZENTRIO_DRIVER_RELEASE;
}

// Returns the statement only when every check passes, in this order: the file is readable, it
// parses and verifies with the key, it names the installed file, its version is above `above`, it
// accepts the program version, and it describes the library. On the first failure, reason (when
// given) gets the cause; read and describes get the same pointer.
std::optional<ReleaseStatement> verify(const QString &libraryPath, const QString &publicKey, qint64 above,
                                       const QString &programVersion, QString *reason)
{
    const QString statementPath = statementFor(libraryPath);
    QFile file(statementPath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = u"its release statement cannot be read (%1)"_s.arg(file.errorString());
        return std::nullopt;
    }
    // A statement is a few hundred bytes; a large file is no statement.
    const QByteArray bytes = file.read(64 * 1024);
    ReleaseStatement::Problem problem = ReleaseStatement::Problem::None;
    const ReleaseStatement statement = ReleaseStatement::read(bytes, publicKey, &problem, reason);
    if (problem != ReleaseStatement::Problem::None)
        return std::nullopt;
    if (statement.file != DriverFileNames::installed()) {
        if (reason)
            *reason = u"the release statement names another file (%1)"_s.arg(statement.file);
        return std::nullopt;
    }
    // Equal counts as not newer: with above 5, version 5 is rejected.
    if (statement.version <= above) {
        if (reason)
            *reason = u"its version %1 is not newer than %2"_s.arg(statement.version).arg(above);
        return std::nullopt;
    }
    if (!statement.worksWith(programVersion)) {
        if (reason)
            *reason = u"it needs Zentrio+ %1 or newer"_s.arg(statement.minProgram);
        return std::nullopt;
    }
    if (!statement.describes(libraryPath, reason))
        return std::nullopt;
    return statement;
}

} // namespace ReleaseFiles

namespace {

QString canonical(const QString &path);
QList<qint64> userVersions(const QString &dataDir);

} // namespace

void ReleaseFiles::removeLeftovers(const DriverChoiceInputs &inputs, const QString &loadedDriver)
{
    const QString userFolder = userDriverFolder(inputs.dataDir);
    // Folders named ".update-" plus six characters are removed from both the program folder and
    // the per-user driver folder, in portable and installed copies alike.
    for (const QString &home : { inputs.programDir, userFolder }) {
        QDir dir(home);
        for (const QString &name : dir.entryList({ u".update-??????"_s }, QDir::Dirs | QDir::Hidden))
            QDir(dir.filePath(name)).removeRecursively();
    }
    if (inputs.isPortable())
        return;
    // Folders are compared in canonical form, so links or different spellings of the loaded
    // driver's folder still match it.
    const QString loadedFolder = canonical(QFileInfo(loadedDriver).absolutePath());
    for (const qint64 version : userVersions(inputs.dataDir)) {
        const QString folder = QFileInfo(userDriverPath(inputs.dataDir, version)).absolutePath();
        if (canonical(folder) != loadedFolder)
            QDir(folder).removeRecursively();
    }
}

namespace {

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; the cleaned absolute path is used
    // then, so missing folders still compare.
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
}

// The per-user versions present, newest first.
QList<qint64> userVersions(const QString &dataDir)
{
    QList<qint64> versions;
    const QDir folder(ReleaseFiles::userDriverFolder(dataDir));
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 version = name.toLongLong(&ok);
        // Only names that are exactly a positive number count: "0", "7a" and "042" are skipped,
        // since "042" does not round-trip to itself.
        if (ok && version > 0 && name == QString::number(version))
            versions.append(version);
    }
    std::sort(versions.begin(), versions.end(), std::greater<>());
    return versions;
}

} // namespace

DriverChoiceInputs DriverChoiceInputs::forProgram(const QString &dataDir, const QString &publicKey)
{
    return { QCoreApplication::applicationDirPath(), dataDir, publicKey, ReleaseFiles::packagedDriverVersion(),
             ReleaseFiles::programVersion() };
}

bool DriverChoiceInputs::isPortable() const
{
    // Portable means the data folder is the program folder itself.
    return canonical(programDir) == canonical(dataDir);
}

DriverChoice chooseDriverToLoad(const DriverChoiceInputs &inputs)
{
    // The default is the packaged driver in the program folder, at the packaged version, with no
    // passed-over reason.
    DriverChoice choice{ QDir(inputs.programDir).filePath(DriverFileNames::installed()), inputs.packagedVersion,
                         {} };
    if (inputs.isPortable()) {
        // A portable copy's own driver may have been replaced in place, so its version is read
        // from its statement.
        choice.version = versionOfLoaded(inputs, choice.path);
        return choice;
    }
    // Without a key, no per-user driver can be verified, so the packaged driver stays.
    if (inputs.publicKey.isEmpty())
        return choice;
    for (const qint64 version : userVersions(inputs.dataDir)) {
        // The versions come newest first, so the first one at or below the packaged version ends
        // the search: with packaged 5 and folders 7, 6, 5 and 3, only 7 and 6 are tried.
        if (version <= inputs.packagedVersion)
            break;
        const QString path = ReleaseFiles::userDriverPath(inputs.dataDir, version);
        QString reason;
        if (ReleaseFiles::verify(path, inputs.publicKey, inputs.packagedVersion, inputs.programVersion, &reason)) {
            choice.path = path;
            choice.version = version;
            return choice;
        }
        // Only the newest rejected version's reason is kept; settleLastUpdate passes it on to the
        // record.
        if (choice.passedOver.isEmpty())
            choice.passedOver = u"version %1: %2"_s.arg(version).arg(reason);
    }
    return choice;
}

qint64 installedVersion(const DriverChoiceInputs &inputs)
{
    return chooseDriverToLoad(inputs).version;
}

qint64 versionOfLoaded(const DriverChoiceInputs &inputs, const QString &libraryPath)
{
    // Without a path or a key the packaged version is assumed, as it is when the statement does
    // not verify.
    if (libraryPath.isEmpty() || inputs.publicKey.isEmpty())
        return inputs.packagedVersion;
    const auto statement = ReleaseFiles::verify(libraryPath, inputs.publicKey, inputs.packagedVersion,
                                                inputs.programVersion, nullptr);
    return statement ? statement->version : inputs.packagedVersion;
}
