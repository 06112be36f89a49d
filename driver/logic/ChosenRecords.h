#pragma once

#include "driver/logic/MessageRecord.h"

#include <QList>
#include <QStringList>

// The walks over the message table that the download and the server-side
// marking share: from record 0, ending at the first record that holds no row.
namespace ChosenRecords {

// Records in use whose Selected is 1, in table order.
QList<int> indexes(const MessageTable &table);
int count(const MessageTable &table);

// True when record index is the table's last in use: index 100, or the next
// record holds no row. After it the download does not return to the inbox.
bool isLastInUse(const MessageTable &table, int index);

// The check-box names to click on the inbox page for the chosen records, in
// table order. A chosen record without a name is left out: clicking inputs by
// an empty name would tick every nameless input of the page.
QStringList checkBoxNamesToTick(const MessageTable &table);

} // namespace ChosenRecords
