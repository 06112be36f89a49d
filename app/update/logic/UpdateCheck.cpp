/*
 * Runs one update check, from the key to a verified driver waiting for the next start. run first
 * checks the key and "update.txt". It then fetches the pointer file, resolves the statement and
 * driver addresses against where that file finally came from, and reads and checks the statement
 * before confirm asks the user. fetchDriver downloads the library into a staging folder, verifies
 * it there together with its statement, and moves the pair into place. Every download goes through
 * fetch and one UpdateDownload, which checks each redirect with redirectAllowed. m_failureDetail
 * is cleared at each start and is set by fail and by fetch.
 */
#include "app/update/logic/UpdateCheck.h"

#include "common/DriverFileNames.h"
#include "app/update/logic/DriverSignature.h"
#include "app/update/logic/ReleaseStatement.h"
#include "app/update/logic/UpdateDownload.h"
#include "app/update/logic/UpdateFiles.h"
#include "app/update/logic/UpdateRecord.h"
#include "app/update/logic/UpdateSchedule.h"
#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/TextFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// "key: address" lines of the maker's pointer file.
QUrl pointer(const QByteArray &info, const QString &key, const QUrl &base)
{
    // The key match ignores case and the first matching line wins. A relative value resolves
    // against the pointer file's own address, so "files/statement.txt" lands in that file's
    // folder.
    for (const QString &line : TextFile::splitLines(QString::fromUtf8(info))) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && line.left(colon).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return base.resolved(QUrl(line.mid(colon + 1).trimmed(), QUrl::StrictMode));
    }
    // With no such line the address is empty, and the check in run rejects it as not allowed.
    return {};
}

bool isLoopback(const QUrl &address)
{
    const QString host = address.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

} // namespace

UpdateCheck::UpdateCheck(const DataDirectory &dir, const QString &infoAddress, const DriverChoiceInputs &inputs,
                         QObject *parent)
    : QObject(parent)
    , m_dir(dir)
    , m_infoAddress(infoAddress)
    , m_inputs(inputs)
    , m_network(new QNetworkAccessManager(this))
    , m_download(new UpdateDownload(m_network, this))
{
    // Every redirect hop of every download is judged by the same static rule as the pointer
    // addresses.
    m_download->setRedirectCheck(&UpdateCheck::redirectAllowed);
    connect(m_download, &UpdateDownload::progress, this, &UpdateCheck::downloadProgress);
}

bool UpdateCheck::addressAllowed(const QUrl &address)
{
    // An address with no host, such as a file: address, is never allowed.
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    // The scheme is lowercased, so "HTTPS" passes as well.
    return scheme == u"https" || (scheme == u"http" && isLoopback(address));
}

bool UpdateCheck::redirectAllowed(const QUrl &from, const QUrl &to)
{
    if (!addressAllowed(to))
        return false;
    // http to http passes only on loopback, through addressAllowed; https to http is refused even
    // on loopback.
    return !(from.scheme().compare(u"https", Qt::CaseInsensitive) == 0
             && to.scheme().compare(u"https", Qt::CaseInsensitive) != 0);
}

void UpdateCheck::cancel()
{
    // Aborts the reply under way, and that fetch then returns Cancelled.
    m_download->cancel();
}

// Stores the detail and returns Failed, so each step can end with "return fail(...)".
UpdateOutcome UpdateCheck::fail(const QString &detail)
{
    m_failureDetail = detail;
    return UpdateOutcome::Failed;
}

std::optional<UpdateOutcome> UpdateCheck::fetchSmall(const QUrl &address, QBuffer *buffer, qint64 maxBytes)
{
    buffer->open(QIODevice::WriteOnly);
    // nullopt means the file arrived. A failed fetch ends the check as NoConnection, keeping the
    // download's error text as the detail.
    switch (fetch(address, buffer, maxBytes, Stage::ReleaseInfo)) {
    case Fetched::Yes:
        return std::nullopt;
    case Fetched::Cancelled:
        return UpdateOutcome::Cancelled;
    case Fetched::Failed:
        break;
    }
    return UpdateOutcome::NoConnection;
}

UpdateCheck::Fetched UpdateCheck::fetch(const QUrl &address, QIODevice *sink, qint64 maxBytes, Stage stage)
{
    emit downloadStarted(stage);
    // The guard pairs downloadStarted with downloadFinished on every return path.
    const auto finished = qScopeGuard([this] { emit downloadFinished(); });
    switch (m_download->fetch(address, sink, maxBytes)) {
    case UpdateDownload::Result::Complete:
        return Fetched::Yes;
    case UpdateDownload::Result::Cancelled:
        return Fetched::Cancelled;
    case UpdateDownload::Result::Failed:
        break;
    }
    m_failureDetail = m_download->errorText();
    return Fetched::Failed;
}

UpdateOutcome UpdateCheck::run(const std::function<bool(const QString &)> &confirm)
{
    // Cleared so that a reason from an earlier run cannot show after this one.
    m_failureDetail.clear();
    ReleaseStatement::Problem keyProblem = ReleaseStatement::Problem::None;
    // The key is checked before any file or network access; an unusable key ends the check at
    // once.
    if (m_inputs.publicKey.trimmed().isEmpty())
        keyProblem = ReleaseStatement::Problem::NoKey;
    else if (!DriverSignature::isKey(m_inputs.publicKey))
        keyProblem = ReleaseStatement::Problem::BadKey;
    if (keyProblem != ReleaseStatement::Problem::None) {
        m_failureDetail = keyProblem == ReleaseStatement::Problem::NoKey
            ? u"This copy has no update key; updates come with the package."_s
            : u"This copy's update key is not a valid key; updates are refused."_s;
        return UpdateOutcome::NoKey;
    }
    // A bad "update.txt" ends the check with its name before anyone is asked.
    const UpdateFiles::InstalledRelease installedRelease = UpdateFiles::readInstalled(m_dir);
    UpdateFiles::installedReleaseDate(m_dir, installedRelease);

    const QUrl infoAddress(m_infoAddress);
    // Checked before any request, so a configured plain-http address off this computer is never
    // contacted.
    if (!addressAllowed(infoAddress)) {
        m_failureDetail = u"the update address is not a secure web address: %1"_s.arg(m_infoAddress);
        return UpdateOutcome::NoConnection;
    }
    QBuffer info;
    if (const auto missed = fetchSmall(infoAddress, &info, MaxReleaseInfoBytes))
        return *missed;
    // The pointer file is kept in the settings folder as it arrived, before any of it is used.
    TextFile::writeAtomically(m_dir.settingsFile(UpdateFiles::ReleaseInfoFile), info.data(),
                              TextFile::PrivatePermissions);

    // Relative addresses go by where the information came from, after its
    // redirects.
    const QUrl infoSource = m_download->finalAddress();
    const QUrl statementAddress = pointer(info.data(), u"statement"_s, infoSource);
    const QUrl driverAddress = pointer(info.data(), u"driver"_s, infoSource);
    // Each pointed address is judged as a redirect from the pointer file's final address. A
    // missing "statement" or "driver" line also fails here, since its empty address is not
    // allowed.
    for (const QUrl &address : { statementAddress, driverAddress }) {
        if (!redirectAllowed(infoSource, address))
            return fail(u"the update information points at an address that is not secure: %1"_s.arg(
                address.toDisplayString()));
    }
    QBuffer statementBytes;
    // The statement is capped at 64 KiB, like the pointer file.
    if (const auto missed = fetchSmall(statementAddress, &statementBytes, MaxStatementBytes))
        return *missed;

    ReleaseStatement::Problem problem = ReleaseStatement::Problem::None;
    QString detail;
    const ReleaseStatement statement =
        ReleaseStatement::read(statementBytes.data(), m_inputs.publicKey, &problem, &detail);
    // detail already holds read's text for the problem, for example that the statement is not
    // signed.
    if (problem != ReleaseStatement::Problem::None)
        return fail(detail);
    // The statement must name the library file name that the staging folder and the chooser use.
    if (statement.file != DriverFileNames::installed())
        return fail(u"the release statement names another file (%1)"_s.arg(statement.file));
    // For example, a published version 3 against an installed 3 gives NotNeeded, with both numbers
    // in the message.
    const qint64 installed = installedVersion(m_inputs);
    if (statement.version <= installed) {
        m_failureDetail = u"The published driver (version %1) is not newer than the installed one (version %2)."_s
                              .arg(statement.version)
                              .arg(installed);
        return UpdateOutcome::NotNeeded;
    }
    if (!statement.worksWith(m_inputs.programVersion))
        return fail(u"the new driver needs Zentrio+ %1 or newer"_s.arg(statement.minProgram));
    // The size has to lie between 1 byte and 512 MiB. It also becomes the download's byte limit,
    // so a longer download is cut off.
    if (statement.size <= 0 || statement.size > MaxDriverBytes)
        return fail(u"the release statement gives an impossible size (%1 bytes)"_s.arg(statement.size));
    // The user is asked only after every check the statement alone allows, so a refused release is
    // never offered.
    if (!confirm(statement.name))
        return UpdateOutcome::Declined;

    // The statement bytes are passed exactly as fetched, because their signature covers those
    // bytes and they are stored beside the library.
    const UpdateOutcome outcome = fetchDriver(driverAddress, statementBytes.data(), statement, installed);
    if (outcome == UpdateOutcome::Completed)
        UpdateRecord::writePending(m_dir, { statement.version, QDate::currentDate(), statement.name });
    return outcome;
}

UpdateOutcome UpdateCheck::fetchDriver(const QUrl &address, const QByteArray &statementBytes,
                                       const ReleaseStatement &statement, qint64 installed)
{
    // The download and its statement are put together in a private folder
    // beside their destination, verified there, and only then moved to
    // where a driver is taken from.
    const bool portable = m_inputs.isPortable();
    const QString home = portable ? m_inputs.programDir : ReleaseFiles::userDriverFolder(m_dir.root());
    if (!portable)
        FileOps::makePrivateFolder(home);
    // The XXXXXX becomes a unique suffix. Auto-removal deletes the staging folder and its contents
    // on every early return.
    QTemporaryDir staging(home + u"/.update-XXXXXX"_s);
    if (!staging.isValid())
        return fail(u"no folder for the download in %1 (%2)"_s.arg(home, staging.errorString()));
    const QString library = staging.filePath(DriverFileNames::installed());
    {
        QFile file(library);
        // NewOnly refuses to open a file that is already there.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(file.errorString());
        // Passing the statement's size as the limit aborts a download that grows past it.
        switch (fetch(address, &file, statement.size, Stage::Driver)) {
        case Fetched::Yes:
            break;
        case Fetched::Cancelled:
            return UpdateOutcome::Cancelled;
        case Fetched::Failed:
            return UpdateOutcome::Failed;
        }
        // Flushed and synced before verification, so the bytes that are hashed are the ones on
        // disk.
        if (!file.flush())
            return fail(file.errorString());
        FileOps::syncFile(library);
    }
    try {
        // The statement is written beside the staged library, so verify checks the very pair that
        // will be moved.
        TextFile::writeAtomically(ReleaseFiles::statementFor(library), statementBytes, TextFile::PrivatePermissions);
    } catch (const FileError &error) {
        return fail(error.message());
    }
    QString reason;
    // Passing installed as the floor repeats the full check (signature, product, file, size, hash,
    // newer, program) on the files on disk.
    if (!ReleaseFiles::verify(library, m_inputs.publicKey, installed, m_inputs.programVersion, &reason))
        return fail(reason);
    // Only the owner may read, write or run the library.
    QFile::setPermissions(library, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    try {
        if (portable) {
            const QDir dir(m_inputs.programDir);
            // The pair waits under the downloaded name beside the program. The now-empty staging
            // folder is still removed on return.
            const QString waiting = dir.filePath(DriverFileNames::downloaded());
            // The statement first: a library without its statement is never taken.
            FileOps::moveOver(ReleaseFiles::statementFor(library), ReleaseFiles::statementFor(waiting),
                              FileOps::Sync::ContentAndName);
            FileOps::moveOver(library, waiting, FileOps::Sync::ContentAndName);
        } else {
            // The target is the folder "<data>/driver/<version>" that holds userDriverPath for
            // this version.
            const QString target = QFileInfo(ReleaseFiles::userDriverPath(m_dir.root(), statement.version)).absolutePath();
            // A folder of this version that is there did not verify (or this
            // check would have found nothing newer): it is replaced.
            if (QFileInfo::exists(target))
                QDir(target).removeRecursively();
            // One rename moves the library and its statement together, so the pair never shows up
            // half there.
            if (!FileOps::renameNoReplace(staging.path(), target))
                return fail(u"%1 is in the way"_s.arg(target));
            // The folder now lives at the target, so auto-removal is turned off before the
            // QTemporaryDir goes out of scope.
            staging.setAutoRemove(false);
            // Syncing the parent folder makes the rename survive a crash.
            FileOps::syncDirectory(home);
        }
    } catch (const FileError &error) {
        return fail(error.message());
    }
    return UpdateOutcome::Completed;
}
