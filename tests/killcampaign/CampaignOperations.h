#pragma once

#include "common/DataDirectory.h"

#include <QString>
#include <QStringList>

#include <functional>

// The writing operations of the program and the driver, each on a prepared
// data directory, for the crash and full-disk campaigns.
namespace CampaignOperations {

QStringList names();
// Whether a cut-off run may leave an attachment or image file missing or
// empty (storing a fetched message: it stays on the service and comes again).
bool mayLeavePartialFiles(const QString &operation);
// Writes the messages and settings the operation starts from.
void prepare(const QString &operation, const DataDirectory &dir);

// Runs the operation on a prepared directory; before doing anything, calls
// ready() (after which the files may be counted or the disk filled). Returns
// whether it did all it set out to: a fetched message whose attachments or
// images could not all be saved is reported (and stays on the service)
// without an exception. Throws FileError.
bool run(const QString &operation, const DataDirectory &dir, const std::function<void()> &ready);

// The driver that "update download" fetches and places beside the program.
QByteArray updateDriverBytes();

// What the program does with the folders at its next start.
void nextStart(const DataDirectory &dir);

} // namespace CampaignOperations
