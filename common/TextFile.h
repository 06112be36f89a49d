#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

// Text files of the data directory: UTF-8 with CR LF line ends, always written
// whole.
namespace TextFile {

// Owner read/write only, for files that hold passwords.
inline constexpr QFileDevice::Permissions PrivatePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Reads the whole file's bytes. Throws FileError when it cannot be opened or read.
QByteArray readBytes(const QString &path);

// Reads the whole file as UTF-8. Throws FileError when it cannot be opened or read.
QString readAll(const QString &path);

// Splits text into lines at CR LF, lone LF or lone CR. A final line end does not
// start another line, so "a\r\n" is one line and "" is none.
QStringList splitLines(const QString &text);

// Reads the file's lines (see splitLines). Throws FileError when it cannot be read.
QStringList readLines(const QString &path);

// Each line followed by CR LF, encoded as UTF-8.
QByteArray joinLines(const QStringList &lines);

// Replaces the file's content with exactly these bytes, atomically: the new
// content is written completely beside the file and renamed over it, so the
// file on disk is always the old one whole or the new one whole. Every write is
// checked, because QSaveFile does not notice a short write on a full disk.
// The file is the owner's alone whatever the umask: a new file is 0600 (or
// the permissions given), an existing one keeps its owner's permissions (at
// most those given) and loses any the group or others had. Throws FileError
// on any failure; the old file is then untouched and no temporary file is
// left behind.
void writeAtomically(const QString &path, const QByteArray &bytes,
                     QFileDevice::Permissions permissions = {});

} // namespace TextFile
