#pragma once

#include "app/compose/OutgoingMessage.h"
#include "common/DataDirectory.h"

#include <QByteArray>

// "s_m.txt" in the settings directory: the outgoing message as the driver
// reads it while it sends. Lines 1 to 7 (address, password, To, Cc, Bcc,
// Subject, importance) each end with CR LF; the body follows exactly as typed,
// its lines separated by CR LF and no line end after the last.
namespace HandOffFile {

inline const QString FileName = QStringLiteral("s_m.txt");

QByteArray bytes(const AccountEntry &account, const OutgoingMessage &message);

// Replaces the file whole, and beside it the list of the files the message
// carries ("s_m_files.txt", common/OutgoingAttachments.h; removed when it
// carries none). Both hold what only the user may read, so they are readable
// by their owner only. Throws FileError; the old "s_m.txt" is then untouched.
void write(const DataDirectory &dir, const AccountEntry &account, const OutgoingMessage &message);

// Removes the file and the list once the service has taken the message: they
// hold the password and the whole message, Bcc included. False when one stays.
bool remove(const DataDirectory &dir);

} // namespace HandOffFile
