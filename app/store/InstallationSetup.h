#pragma once

#include "common/DataDirectory.h"

#include <QString>

// Prepares a data directory for its first use: the message folders and the
// settings files an installation starts with. The installation's own copies
// beside the program ("deployment.txt", "update.txt", "help.htm") are taken
// when present, built-in defaults otherwise; there is no built-in service
// address, so without the installation's "deployment.txt" none is written. Creates only what is missing:
// mail and settings the user already has are never touched. Throws FileError.
namespace InstallationSetup {

void prepare(const DataDirectory &dir, const QString &programDir);

// True when the settings hold no account yet (or cannot be read).
bool hasNoAccounts(const DataDirectory &dir);
// True when neither the installation's settings nor any account name a
// service to sign in to (or they cannot be read).
bool hasNoService(const DataDirectory &dir);

} // namespace InstallationSetup
