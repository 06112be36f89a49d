#pragma once

#include "driver/logic/MessageRecord.h"

#include <QSet>
#include <QString>

#include <span>

// The driver's memory of one account's messages that were stored whole, kept
// in the settings folder (see Settings::storedMessagesFile) one identity per
// line. A service that shows a message as new again (because "leave unread"
// marked it so, or because it started afresh with the same messages) must not
// bring a second copy into the Inbox.
class StoredMessages
{
public:
    // Reads the account's memory from the settings folder; no file is an
    // empty memory. Throws FileError when the file is there but unreadable.
    StoredMessages(const QString &settingsPath, const QString &address);

    // The record's identity as the inbox parser gave it (see MessageIdentity);
    // empty for a record without a row or one its page cannot tell apart,
    // which is never taken for a message stored before.
    static QString identity(const MessageRecord &record);

    // Also true when the memory holds the key an earlier version remembered
    // the message by.
    bool contains(const MessageRecord &record) const;
    int count() const { return int(m_identities.size()); }

    // Records that are new on the service and remembered are no longer chosen
    // and are marked AlreadyStored. Returns how many were still new and not
    // remembered.
    int setAsideRemembered(std::span<MessageRecord> records) const;
    // Remembers every record that was stored whole.
    void rememberStoredWhole(std::span<const MessageRecord> records);
    // Forgets the identities that are not among seen: the messages that are
    // no longer on the service. Only a complete reading of every inbox page
    // may be given here, or messages would be fetched again.
    void keepOnly(const QSet<QString> &seen);
    // The identities of the records, up to the first that holds no row.
    static QSet<QString> identities(std::span<const MessageRecord> records);

    // Writes the memory when it changed since it was read or last saved,
    // atomically. Throws FileError.
    void save();

private:
    QString m_path;
    QSet<QString> m_identities;
    bool m_changed = false;
};
