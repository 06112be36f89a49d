#pragma once

#include "common/Settings.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// The driver's account table, filled from "accounts.txt" at every VisibleForm.
struct acount
{
    // The program refuses an account past this many; both read the one number.
    static constexpr int Capacity = Settings::AccountCapacity;

    std::array<QString, Capacity> EMail;
    std::array<QString, Capacity> Password;
    std::array<QString, Capacity> Name;
    std::int32_t Count = 0;
};

// What the download made of a chosen record. Only a message stored whole may
// be deleted on the service; one whose page failed is offered again.
enum class FetchOutcome : std::uint8_t {
    NotTried,
    StoredWhole,  // the message file with its body and every announced attachment
    Incomplete,   // stored, but an attachment was not saved (or the file went away)
    PageFailed,   // no usable message page: nothing stored
};

// One column of a record's attachments, as long as the message page's list:
// reading past its end gives an empty text, writing past it lengthens it.
class AttachmentColumn
{
public:
    QString operator[](qsizetype j) const { return j >= 0 && j < m_items.size() ? m_items.at(j) : QString(); }
    QString &operator[](qsizetype j)
    {
        if (j >= m_items.size())
            m_items.resize(j + 1);
        return m_items[j];
    }
    qsizetype size() const { return m_items.size(); }
    void clear() { m_items.clear(); }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

private:
    QStringList m_items;
};

// One row of the service's inbox table.
struct MessageRecord
{

    QString From;          // sender cell's HTML until the parser reduces it to text
    QString SenderAddress; // the row's name= value; empty: the record holds no row
    QString Subject;
    QString Date;
    QString Size;
    std::uint8_t Importance = 0;    // 0 normal, 2 low, 3 high
    std::uint8_t HasAttachment = 0; // 1 when the row shows the attachment icon
    QString CheckBoxName;           // raw cell HTML until the parser extracts the name
    QString CheckBoxValue;          // tells the row's box apart when names are shared
    std::uint8_t Selected = 0;      // new on the service; later: chosen by the user
    QString Url;                    // absolute address of the message page
    // Row 0: attachment links relative to the mail host; row 1: their file names.
    std::array<AttachmentColumn, 2> Attachments;
    FetchOutcome Fetched = FetchOutcome::NotTried;
    // New on the service, but already stored whole by an earlier check: not
    // chosen unless the user ticks it in the selection panel.
    bool AlreadyStored = false;
    // What tells the message apart on its inbox page (see MessageIdentity),
    // empty when nothing does; and the key earlier versions remembered it by.
    QString Identity;
    QString LegacyIdentity;
    // The inbox page the row stands on, where its box is ticked to mark or
    // delete it; empty: the inbox's first page.
    QString PageAddress;
    // The Inbox message an earlier check stored without every attachment,
    // whose missing attachments this check fetches into its directory
    // rather than storing a second copy; -1 for none.
    int CompleteInto = -1;
    // The Inbox message this check stored the record as (or completed); -1
    // while none.
    int StoredNumber = -1;
};

// The inbox rows of the account being worked on. The records in use come
// first; the first record with an empty SenderAddress ends the table.
inline constexpr int MessageTableSize = 101;
using MessageTable = std::array<MessageRecord, MessageTableSize>;

// Empties every record of the table.
inline void ClearMessageTable(MessageTable &table)
{
    table.fill(MessageRecord{});
}
