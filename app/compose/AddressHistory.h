#pragma once

#include "common/DataDirectory.h"

#include <QStringList>

// "adr_history.txt" in the settings directory: the To texts that messages were
// sent to, one per line, in the order first sent to, no two equal.
namespace AddressHistory {

inline const QString FileName = QStringLiteral("adr_history.txt");

// Every line, empty ones included. A missing file is an empty history (it is
// created by the first send). Throws FileError when the file cannot be read.
QStringList load(const DataDirectory &dir);

// Appends the text unless an entry equals it exactly (letter case counts).
// Returns whether it was appended.
bool add(QStringList &entries, const QString &toText);

// Replaces the file with these entries, atomically. Throws FileError.
void save(const DataDirectory &dir, const QStringList &entries);

// Records a sent-to text: the file's entries with the text appended when it is
// new. Returns the entries as they now stand.
QStringList record(const DataDirectory &dir, const QString &toText);

// Leaves the file empty.
void clear(const DataDirectory &dir);

} // namespace AddressHistory
