#pragma once

#include "common/DataDirectory.h"

#include <QDate>
#include <QString>

// What an update leaves for the next start, in the settings directory.
//
// "update_pending.txt": a verified driver was put where the next start (or
// the updater) takes it: its version, the date of the check that found it,
// and its name. "update.txt" advances to that date only once the next start
// has loaded that version; otherwise the start says why it did not.
//
// "update_result.txt": what the portable copy's updater did after the
// program ended ("applied" or "refused", the version, the reason), read and
// removed by the next start.
namespace UpdateRecord {

inline const QString PendingFile = QStringLiteral("update_pending.txt");
inline const QString ResultFile = QStringLiteral("update_result.txt");

struct Pending
{
    qint64 version = 0;
    QDate checkDate;
    QString name;
};

void writePending(const DataDirectory &dir, const Pending &pending);
// Nothing (version 0) when there is no readable record.
Pending readPending(const DataDirectory &dir);

struct UpdaterResult
{
    bool present = false;
    bool applied = false;
    qint64 version = 0;
    QString reason;
};

void writeUpdaterResult(const DataDirectory &dir, const UpdaterResult &result);
UpdaterResult readUpdaterResult(const DataDirectory &dir);

// The key line of this copy: line 6 of the installation's "deployment.txt"
// beside the program for an installed copy (the user's settings cannot
// change whom the program trusts), of "SETTINGS/deployment.txt" for a
// portable one. Empty when the file or the line is missing: updates are then
// refused, never checked against any other key.
QString keyLine(const DataDirectory &dir, const QString &programDir);

// Settles the last update at start-up, once the driver is loaded: advances
// "update.txt" when the pending version is the loaded one, and removes both
// records. Returns what the user must be told (empty when nothing).
// Throws FileError when "update.txt" cannot be written.
QString settle(const DataDirectory &dir, qint64 loadedVersion, const QString &passedOverReason);

// "The driver update could not be applied: <reason>; the previous driver is in use."
QString notAppliedNotice(const QString &reason);

} // namespace UpdateRecord
