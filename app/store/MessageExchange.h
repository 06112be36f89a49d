#pragma once

#include <QString>

// Exchanges two messages of a folder on disk: their files, their message
// directories and the image references that point into those directories, so
// that the two messages swap places in the folder's order.
//
// The exchange never shows a message cut or pointing at the other's images,
// whatever happens half-way. Both new files and both new directories (second
// names for the files, nothing copied) are first prepared under hidden names
// while the messages stay as they are; a failure there removes them and
// changes nothing. Then a hidden record of the decision is put on the disk,
// and from that moment the exchange is carried to its end: should the
// program die in the middle, the next start (finishInterrupted) completes it
// from what it finds on disk. A message without a message directory simply
// has none to move.
namespace MessageExchange {

inline const QString TransientFileName = QStringLiteral("tamp.html");
inline const QString TransientDirectoryName = QStringLiteral("tamp");

// fileA and fileB are file names such as "3.html". Exchanging a message with
// itself changes nothing. Throws FileError; before the decision nothing has
// changed then, after it the next exchange or start completes this one.
void exchange(const QString &folderPath, const QString &fileA, const QString &fileB);

// Completes an exchange of the folder that a crash cut off after its
// decision, or clears the hidden copies of one cut off before it; then adopts
// leftovers of the transient names below. Run at every start for each folder
// and before each exchange. Throws FileError.
void finishInterrupted(const QString &folderPath);

// Earlier versions exchanged through the transient names "tamp.html" and
// "tamp"; a "tamp.html" or "tamp" left in the folder by an exchange that was cut off
// (power failure) holds a message whose number was lost: give it the next free
// number so that it is an ordinary message again. Returns whether anything was
// adopted. Throws FileError when the leftover cannot be renamed.
bool adoptLeftovers(const QString &folderPath);

} // namespace MessageExchange
