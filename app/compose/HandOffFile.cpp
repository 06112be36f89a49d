/*
 * Builds, writes and removes the driver's hand-off file: bytes() lays out seven one-line header
 * fields followed by the body, write() replaces the attachment list and then the file, and
 * remove() deletes both once the message has gone.
 */
#include "app/compose/HandOffFile.h"

#include "common/OutgoingAttachments.h"
#include "common/TextFile.h"

#include <QFile>

namespace HandOffFile {

QByteArray bytes(const AccountEntry &account, const OutgoingMessage &message)
{
    // Every field a user typed passes through singleLine(), so a line break in a subject or
    // address cannot push the later fields onto the wrong lines.
    const QStringList head = {
        Outgoing::singleLine(account.EMail), Outgoing::singleLine(account.Password),
        Outgoing::singleLine(message.To),    Outgoing::singleLine(message.Cc),
        Outgoing::singleLine(message.Bcc),   Outgoing::singleLine(message.Subject),
        Outgoing::importanceText(message.Priority),
    };
    // The body follows the head directly, with its line breaks turned to CR LF and encoded as
    // UTF-8.
    return TextFile::joinLines(head) + Outgoing::bodyWithCrLf(message.Body).toUtf8();
}

void write(const DataDirectory &dir, const AccountEntry &account, const OutgoingMessage &message)
{
    // Written every time, an empty list by removing the file: files named
    // for an earlier message must never travel with this one.
    OutgoingAttachments::write(dir.settingsPath(), message.Attachments);
    // The list is written first, so if that throws, the hand-off file is never replaced.
    TextFile::writeAtomically(dir.settingsFile(FileName), bytes(account, message),
                              TextFile::PrivatePermissions);
}

bool remove(const DataDirectory &dir)
{
    const QString path = dir.settingsFile(FileName);
    // Both removals are always tried; a file that is already missing counts as removed.
    const bool listGone = OutgoingAttachments::remove(dir.settingsPath());
    return (!QFile::exists(path) || QFile::remove(path)) && listGone;
}

} // namespace HandOffFile
