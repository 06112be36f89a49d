#pragma once

#include "common/DataDirectory.h"

#include <QString>

// Prepares a data directory for its first use: the message folders and the
// settings files an installation starts with. The installation's own copies
// beside the program ("deployment.txt", "update.txt", "help.htm") are taken
// when present, built-in defaults otherwise. Creates only what is missing:
// mail and settings the user already has are never touched. Throws FileError.
namespace InstallationSetup {

void prepare(const DataDirectory &dir, const QString &programDir);

// True when the settings hold no account yet (or cannot be read).
bool hasNoAccounts(const DataDirectory &dir);

} // namespace InstallationSetup
