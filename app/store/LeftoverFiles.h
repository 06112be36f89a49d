#pragma once

class DataDirectory;
class QString;

// What a program that died in the middle of writing leaves behind: staged
// files never placed (".zentrio-<n>.part"), a move's staging directory
// (".moving-<x>"), an imported message's directory being filled
// (".importing-<x>"), a download of the driver's never completed
// (".rovix-<id>.part" in a message's directory) and an update download cut off
// ("<driver>.<x>.part" in the program folder). Every one of them is a copy
// whose original is still in its place, or a file no message refers to yet,
// so removing them loses nothing. Only the names these writers make are
// touched; a message's own files never begin with a dot.
namespace LeftoverFiles {

// Removes the leftovers of the data directory. Runs at start-up, before
// anything lists the folders and before the driver may write. Best effort: a
// file that cannot be removed stays, and the next start tries again. Returns
// how many were removed.
int remove(const DataDirectory &dataDirectory, const QString &driverDownloadName);

} // namespace LeftoverFiles
