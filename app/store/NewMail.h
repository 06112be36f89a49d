#pragma once

#include "common/DataDirectory.h"

#include <QSet>
#include <QString>
#include <QStringList>

// What a mail check brought: the Inbox's message files before the check,
// compared with the files after it.
namespace NewMail {

// The names of the Inbox's message files ("N.html").
QSet<QString> inboxFiles(const DataDirectory &dir);

struct Arrived
{
    int count = 0;
    QStringList senders; // display names (or addresses), in file order
};

// The messages that appeared since `before`, with their senders read from
// their headers. A file that cannot be read is counted without a sender.
Arrived since(const DataDirectory &dir, const QSet<QString> &before);

} // namespace NewMail

// The program's own preferences, kept apart from the files the driver shares
// ("SETTINGS/preferences.txt", one "name=value" per line).
namespace Preferences {

inline const QString File = QStringLiteral("preferences.txt");

// On unless the file says "notify-new-mail=0".
bool notifyNewMail(const DataDirectory &dir);
// Rewrites the file atomically, keeping its other lines. Throws FileError.
void setNotifyNewMail(const DataDirectory &dir, bool on);

} // namespace Preferences
