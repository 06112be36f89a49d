#pragma once

#include <QString>
#include <QStringList>

// Puts a downloaded web-mail driver in place of the installed one, in a
// portable copy's program directory:
//
//   1. the download must verify with its release statement beside it (the
//      signature with the copy's key, the product, a version above the
//      installed driver's, the file's size and SHA-256) before anything
//      loads it; otherwise it is removed and nothing else changes,
//   2. the installed driver is kept beside it under DriverFileNames::previous(),
//   3. the downloaded one is renamed over the installed name in one step,
//      its statement beside it,
//   4. it is loaded there and must offer the driver's five exports;
//      otherwise the kept one is renamed back, in one step again.
//
// At every moment the installed name holds a whole library: the old one or
// the new one.
namespace DriverSwap {

enum class Result {
    NothingToDo, // no downloaded driver
    Replaced,    // the new driver is installed, the old one kept beside it
    Rejected,    // the new driver did not load or lacked an export; the old one is back
    Failed,      // a file could not be moved; the installed driver is untouched
};

// The functions a driver must export.
QStringList requiredExports();

// Whether the library at path loads (all its symbols resolved) and exports
// every required function; with the reason when not.
bool isUsableDriver(const QString &path, QString *reason = nullptr);

// publicKey: the copy's update key (base64); version receives the new
// driver's release when it was replaced.
Result replace(const QString &programDirectory, const QString &publicKey, QString *detail = nullptr,
               qint64 *version = nullptr);

// Waits until the process has ended (or the limit has passed); true when it
// has ended.
bool waitForProcessEnd(qint64 pid, int limitMs);

} // namespace DriverSwap
