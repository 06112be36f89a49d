#pragma once

#include "driver/logic/MessageRecord.h"

#include <QList>
#include <QStringList>

#include <optional>

// The walks over the message table that the download and the server-side
// marking share: from record 0, ending at the first record that holds no row.
namespace ChosenRecords {

// Records in use whose Selected is 1, in table order.
QList<int> indexes(const MessageTable &table);
int count(const MessageTable &table);
// Chosen records whose download ended so, in table order.
QList<int> withOutcome(const MessageTable &table, FetchOutcome outcome);

// True when record index is the table's last in use: index 100, or the next
// record holds no row. After it the download does not return to the inbox.
bool isLastInUse(const MessageTable &table, int index);

// One check box to tick on the inbox page: by its name, and by its value too
// when other rows' boxes share the name.
struct Box
{
    QString name;
    QString value; // empty: the name alone tells the row
    bool operator==(const Box &) const = default;
};

// The boxes to tick for the given records, in their order. A record without a
// box name is left out: it has no box to tick. Empty optional when a record's
// box cannot be told apart from another row's (same name and same or no
// value): ticking by name would then tick rows nobody chose.
std::optional<QList<Box>> boxesToTick(const MessageTable &table, const QList<int> &records);

} // namespace ChosenRecords
