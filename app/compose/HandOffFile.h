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

// Replaces the file whole. It holds the account's password, so it is readable
// by its owner only. Throws FileError; the old file is then untouched.
void write(const DataDirectory &dir, const AccountEntry &account, const OutgoingMessage &message);

// Removes the file once the service has taken the message: it holds the
// password and the whole message, Bcc included. False when it stays.
bool remove(const DataDirectory &dir);

} // namespace HandOffFile
