/*
 * Keeps the pending and updater-result records that carry an update across a restart, and settles
 * them at start-up. Each writer stores three lines with private permissions. The readers go
 * through linesOf, which turns a missing or unreadable file into no lines, so such a record counts
 * as absent. settle reads both records, then either advances "update.txt" or builds a notice. It
 * deletes both files afterwards, unless writing "update.txt" threw first.
 */
#include "app/update/logic/UpdateRecord.h"

#include "app/update/logic/UpdateFiles.h"
#include "app/update/logic/UpdateSchedule.h"
#include "common/FileError.h"
#include "common/Settings.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace UpdateRecord {

namespace {

QString lineAt(const QStringList &lines, int index)
{
    // Each line is trimmed here, so stray spaces or a CR cannot spoil a number or the word
    // "applied".
    return index < lines.size() ? lines.at(index).trimmed() : QString();
}

QStringList linesOf(const QString &path)
{
    if (!QFile::exists(path))
        return {};
    try {
        return TextFile::readLines(path);
    } catch (const FileError &) {
        return {};
    }
}

} // namespace

void writePending(const DataDirectory &dir, const Pending &pending)
{
    TextFile::writeAtomically(dir.settingsFile(PendingFile),
                              TextFile::joinLines({ QString::number(pending.version),
                                                    UpdateSchedule::dateText(pending.checkDate), pending.name }),
                              TextFile::PrivatePermissions);
}

Pending readPending(const DataDirectory &dir)
{
    const QStringList lines = linesOf(dir.settingsFile(PendingFile));
    Pending pending;
    // A missing, non-numeric or negative first line gives 0, which settle reads as no pending
    // update.
    pending.version = qMax<qint64>(0, lineAt(lines, 0).toLongLong());
    pending.checkDate = UpdateSchedule::parseDate(lineAt(lines, 1));
    pending.name = lineAt(lines, 2);
    return pending;
}

void writeUpdaterResult(const DataDirectory &dir, const UpdaterResult &result)
{
    TextFile::writeAtomically(dir.settingsFile(ResultFile),
                              TextFile::joinLines({ result.applied ? u"applied"_s : u"refused"_s,
                                                    QString::number(result.version), result.reason }),
                              TextFile::PrivatePermissions);
}

UpdaterResult readUpdaterResult(const DataDirectory &dir)
{
    const QStringList lines = linesOf(dir.settingsFile(ResultFile));
    UpdaterResult result;
    // present only says that at least one line was read; a missing or unreadable file gives
    // present and applied both false.
    result.present = !lines.isEmpty();
    result.applied = lineAt(lines, 0) == u"applied";
    result.version = lineAt(lines, 1).toLongLong();
    result.reason = lineAt(lines, 2);
    return result;
}

QString keyLine(const DataDirectory &dir, const QString &programDir)
{
    // The copy is portable when the data root and the program directory are the same directory,
    // compared by canonical path.
    const bool portable = QFileInfo(dir.root()).canonicalFilePath() == QFileInfo(programDir).canonicalFilePath();
    const QString path = portable ? dir.settingsFile(Settings::DeploymentFile)
                                  : QDir(programDir).filePath(Settings::DeploymentFile);
    return lineAt(linesOf(path), 5);
}

QString notAppliedNotice(const QString &reason)
{
    return u"The driver update could not be applied: %1; the previous driver is in use."_s.arg(reason);
}

QString settle(const DataDirectory &dir, qint64 loadedVersion, const QString &passedOverReason)
{
    const Pending pending = readPending(dir);
    const UpdaterResult result = readUpdaterResult(dir);
    QString notice;
    if (pending.version > 0) {
        // Example: pending version 7 with loaded version 7 or 8 advances "update.txt"; loaded
        // version 6 produces a notice instead.
        if (loadedVersion >= pending.version) {
            // The date of the check that found the driver, never one the
            // server sent: the schedule counts from there.
            const UpdateFiles::InstalledRelease installed = UpdateFiles::readInstalled(dir);
            // An unreadable check date falls back to today; the schedule line is carried over
            // unchanged.
            UpdateFiles::writeInstalled(dir, { UpdateSchedule::dateText(pending.checkDate.isValid()
                                                                            ? pending.checkDate
                                                                            : QDate::currentDate()),
                                               installed.schedule });
        } else {
            // The updater's own refusal reason wins over the caller's; with neither, a generic
            // reason is used.
            QString reason = result.present && !result.applied ? result.reason : passedOverReason;
            if (reason.isEmpty())
                reason = u"the new driver was not loaded"_s;
            notice = notAppliedNotice(reason);
        }
    } else if (result.present && !result.applied) {
        notice = notAppliedNotice(result.reason);
    } else if (!passedOverReason.isEmpty()) {
        // An update that was loaded once and no longer verifies.
        notice = notAppliedNotice(passedOverReason);
    }
    // Both records go in every branch, so the same update is not settled again at the next start.
    QFile::remove(dir.settingsFile(PendingFile));
    QFile::remove(dir.settingsFile(ResultFile));
    return notice;
}

} // namespace UpdateRecord
