#pragma once

#include <QString>

// Starts the updater that installs a downloaded web-mail driver once this
// process has ended: the program's own copy, beside it, never one found in
// whatever the current directory is, with this process's id to wait for.
// Hidden, detached, and not reported when it cannot start: the program is
// ending either way.
namespace UpdaterLaunch {

bool start(const QString &programDirectory, qint64 *pid = nullptr);

} // namespace UpdaterLaunch
