#pragma once

#include <QString>
#include <QStringList>

// "s_m_files.txt" in the settings directory: the files the outgoing message of
// "s_m.txt" carries. "s_m.txt" keeps its layout, so a driver that does not
// know this file sends what it always sent; a driver that knows it never
// sends without the files named here. The program writes it (or removes it)
// before every send, and the driver takes it (reads and removes it) with
// "s_m.txt". Format, UTF-8 lines:
//
//     format  1                      (first line, tab-separated)
//     <absolute path of a file>      (one a line, in the order shown to the user)
//
// A file of another format version, or one that cannot be read, is not
// "no attachments": the driver refuses the send rather than guess.
namespace OutgoingAttachments {

inline const QString FileName = QStringLiteral("s_m_files.txt");
inline constexpr int FormatVersion = 1;

struct Reading
{
    enum class State { None, Listed, Unusable };
    State state = State::None;
    QStringList paths;   // when Listed
    QString problem;     // when Unusable, in words for the status line
};

// Writes the list in the settings directory, atomically and owner-only; an
// empty list removes the file. Throws FileError.
void write(const QString &settingsPath, const QStringList &paths);

// Reads the list: None when the file is absent, Unusable when it is of
// another version, unreadable, or names a path that is not absolute.
Reading read(const QString &settingsPath);

// Removes the file; false when it is there and stays.
bool remove(const QString &settingsPath);

} // namespace OutgoingAttachments
