#include "app/update/logic/UpdateCheck.h"

#include "common/DriverFileNames.h"
#include "app/update/logic/DriverSignature.h"
#include "app/update/logic/UpdateDownload.h"
#include "app/update/logic/UpdateFiles.h"
#include "app/update/logic/UpdateSchedule.h"
#include "common/FileError.h"
#include "common/TextFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <filesystem>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// Replaces `to` by `from` in one step; std::filesystem::rename replaces an
// existing file, where QFile::rename refuses to.
bool renameOver(const QString &from, const QString &to, QString &error)
{
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), code);
    if (code)
        error = QString::fromLocal8Bit(code.message());
    return !code;
}

} // namespace

UpdateCheck::UpdateCheck(const DataDirectory &dir, const QString &infoAddress, const QString &publicKey,
                         QObject *parent)
    : QObject(parent)
    , m_dir(dir)
    , m_infoAddress(infoAddress)
    , m_publicKey(publicKey)
    , m_network(new QNetworkAccessManager(this))
    , m_download(new UpdateDownload(m_network, this))
{
    connect(m_download, &UpdateDownload::progress, this, &UpdateCheck::downloadProgress);
}

void UpdateCheck::cancel()
{
    m_download->cancel();
}

UpdateOutcome UpdateCheck::run(const std::function<bool(const QString &)> &confirm)
{
    m_failureDetail.clear();
    UpdateOutcome outcome = UpdateOutcome::NoConnection;
    if (!fetchReleaseInfo(outcome))
        return outcome;

    // Both dates are read before anything is asked, so a bad file ends the
    // check with its name before the user is bothered.
    const UpdateFiles::ReleaseInfo info = UpdateFiles::readReleaseInfo(m_dir);
    const UpdateFiles::InstalledRelease installed = UpdateFiles::readInstalled(m_dir);
    const QDate installedDate = UpdateFiles::installedReleaseDate(m_dir, installed);
    if (UpdateSchedule::dayNumber(info.releaseDate) - UpdateSchedule::dayNumber(installedDate) <= 0)
        return UpdateOutcome::NotNeeded;
    if (!confirm(info.releaseName))
        return UpdateOutcome::Declined;

    outcome = fetchDriver(info.driverAddress, info.signature);
    if (outcome != UpdateOutcome::Completed)
        return outcome;
    try {
        UpdateFiles::writeInstalled(m_dir, { UpdateSchedule::dateText(info.releaseDate), installed.schedule });
    } catch (...) {
        // Without the advanced date the new driver must not be installed
        // either: the two go together or not at all.
        QFile::remove(QDir(m_dir.root()).filePath(DriverFileNames::downloaded()));
        throw;
    }
    return UpdateOutcome::Completed;
}

bool UpdateCheck::fetchReleaseInfo(UpdateOutcome &outcome)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    emit downloadStarted(Stage::ReleaseInfo);
    const auto finished = qScopeGuard([this] { emit downloadFinished(); });
    const UpdateDownload::Result result =
        m_download->fetch(QUrl(m_infoAddress), &buffer, MaxReleaseInfoBytes);
    if (result != UpdateDownload::Result::Complete) {
        m_failureDetail = m_download->errorText();
        outcome = result == UpdateDownload::Result::Cancelled ? UpdateOutcome::Cancelled
                                                              : UpdateOutcome::NoConnection;
        return false;
    }
    TextFile::writeAtomically(m_dir.settingsFile(UpdateFiles::ReleaseInfoFile), buffer.data());
    return true;
}

UpdateOutcome UpdateCheck::fetchDriver(const QString &address, const QString &signature)
{
    const QDir programDir(m_dir.root());
    const QString finalPath = programDir.filePath(DriverFileNames::downloaded());
    // Beside the final name, so that the rename into place stays on one file
    // system; removed unless it is renamed.
    QTemporaryFile part(finalPath + QStringLiteral(".XXXXXX.part"));
    if (!part.open()) {
        m_failureDetail = part.errorString();
        return UpdateOutcome::Failed;
    }

    UpdateDownload::Result result;
    {
        emit downloadStarted(Stage::Driver);
        const auto finished = qScopeGuard([this] { emit downloadFinished(); });
        result = m_download->fetch(QUrl(address), &part, MaxDriverBytes);
    }
    if (result == UpdateDownload::Result::Cancelled)
        return UpdateOutcome::Cancelled;
    if (result == UpdateDownload::Result::Failed || !part.flush()) {
        m_failureDetail = m_download->errorText();
        return UpdateOutcome::Failed;
    }

    const qint64 size = part.size();
    uchar *bytes = size > 0 ? part.map(0, size) : nullptr;
    const DriverSignature::Verdict verdict =
        bytes ? DriverSignature::verify(bytes, size, signature, m_publicKey) : DriverSignature::Verdict::Wrong;
    if (bytes)
        part.unmap(bytes);
    if (verdict != DriverSignature::Verdict::Genuine) {
        m_failureDetail = QStringLiteral("the driver's signature does not verify");
        return UpdateOutcome::Failed;
    }
#if defined(Q_OS_UNIX)
    if (::fsync(part.handle()) != 0) {
        m_failureDetail = QStringLiteral("the driver could not be written to the disk");
        return UpdateOutcome::Failed;
    }
#endif
    // A temporary file is private to its owner; the driver gets the
    // installed one's permissions, or a library's usual ones.
    const QString installedPath = programDir.filePath(DriverFileNames::installed());
    part.setPermissions(QFile::exists(installedPath)
                            ? QFile::permissions(installedPath)
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    part.close();
    if (!renameOver(part.fileName(), finalPath, m_failureDetail))
        return UpdateOutcome::Failed;
    part.setAutoRemove(false);
    return UpdateOutcome::Completed;
}
