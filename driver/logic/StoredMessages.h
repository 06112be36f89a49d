#pragma once

#include "driver/logic/MessageRecord.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>

// The driver's memory of one account's messages that were stored whole, kept
// in the settings folder (see Settings::storedMessagesFile) one identity per
// line. A service that shows a message as new again (because "leave unread"
// marked it so, or because it started afresh with the same messages) must not
// bring a second copy into the Inbox.
//
// Messages stored without every attachment are remembered too, on lines of
// their own: "incomplete", the Inbox file number and the identity, separated
// by tabs (an identity never holds one). An earlier version reads such a line
// as an identity no message has, which costs it nothing; lines this version
// does not know (a later version's) are kept as they are.
class StoredMessages
{
public:
    // Whether the Inbox still holds the copy stored as that number for the
    // record; only then is it completed in place.
    using HeldInInbox = std::function<bool(int number, const MessageRecord &record)>;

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

    // The Inbox file number of the record's copy stored without every
    // attachment, or -1.
    int incompleteNumber(const MessageRecord &record) const;

    // Records that are new on the service and remembered are no longer chosen
    // and are marked AlreadyStored. A record remembered as stored incomplete
    // is chosen, new on the service or not, to be completed into its copy
    // (CompleteInto), as long as held says the Inbox still holds that copy;
    // one whose copy the user took away is set aside like a message stored
    // whole, but stays remembered as incomplete, so it is never deleted on
    // the service. Returns how many are chosen and not stored whole.
    int setAsideRemembered(std::span<MessageRecord> records, const HeldInInbox &held = {}) const;
    // Remembers every record that was stored whole, which ends its memory
    // as incomplete.
    void rememberStoredWhole(std::span<const MessageRecord> records);
    // Remembers every record stored without every attachment (its Fetched
    // Incomplete) with the number it was stored as.
    void rememberIncomplete(std::span<const MessageRecord> records);
    // Forgets the identities that are not among seen, incomplete ones too:
    // the messages that are no longer on the service. Only a complete reading of every inbox page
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
    QHash<QString, int> m_incomplete; // identity -> Inbox file number
    QStringList m_unknownLines;        // a later version's, kept as read
    bool m_changed = false;
};
