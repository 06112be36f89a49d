#pragma once

#include <QByteArray>
#include <QString>

// Adding a new message file to a message folder.
namespace InboxFile {

// Writes bytes as "<N>.html" of the folder under the smallest free number N
// from firstCandidate on, and returns N. The file is written and synced
// completely beside its final name and then put in place by an operation that
// refuses to replace an existing file, so the folder shows the message whole
// or not at all, and two writers that chose the same number cannot overwrite
// each other: the loser takes the next free number. The name is on the disk
// when this returns. Throws FileError; nothing is left behind then.
//
// A caller storing several messages passes the number after the one just
// given, so that each does not search again from 0.
int addMessage(const QString &folderPath, const QByteArray &bytes, int firstCandidate = 0);

} // namespace InboxFile
