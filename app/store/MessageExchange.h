#pragma once

#include <QString>

// Exchanges two messages of a folder on disk: their files, their message
// directories and the image references that point into those directories, so
// that the two messages swap places in the folder's order.
//
// The exchange goes through the transient names "tamp.html" and "tamp". It is
// all or nothing: when a rename fails, the renames done so far are undone and
// both files get their old content back before the FileError leaves, so no
// message is lost and no "tamp" is left behind. A message without a message
// directory simply has none to move.
namespace MessageExchange {

inline const QString TransientFileName = QStringLiteral("tamp.html");
inline const QString TransientDirectoryName = QStringLiteral("tamp");

// fileA and fileB are file names such as "3.html". Exchanging a message with
// itself changes nothing. Throws FileError.
void exchange(const QString &folderPath, const QString &fileA, const QString &fileB);

// A "tamp.html" or "tamp" left in the folder by an exchange that was cut off
// (power failure) holds a message whose number was lost: give it the next free
// number so that it is an ordinary message again. Returns whether anything was
// adopted. Throws FileError when the leftover cannot be renamed.
bool adoptLeftovers(const QString &folderPath);

} // namespace MessageExchange
