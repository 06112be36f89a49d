#pragma once

#include <QString>
#include <QStringList>

// Puts a downloaded web-mail driver in place of the installed one, in the
// program's directory:
//
//   1. the installed driver is kept beside it under DriverFileNames::previous(),
//   2. the downloaded one is renamed over the installed name in one step,
//   3. it is loaded there and must offer the driver's five exports;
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

Result replace(const QString &programDirectory, QString *detail = nullptr);

// Waits until the process has ended (or the limit has passed); true when it
// has ended.
bool waitForProcessEnd(qint64 pid, int limitMs);

} // namespace DriverSwap
