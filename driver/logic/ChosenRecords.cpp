/*
 * Walks the message table from record 0 up to the first record with an empty sender address, picks
 * out the records whose Selected is 1, and counts or filters them by their download outcome.
 * boxesToTick turns chosen records into check boxes that each name exactly one row in use.
 */
#include "driver/logic/ChosenRecords.h"

#include <QHash>

namespace ChosenRecords {

QList<int> indexes(const MessageTable &table)
{
    QList<int> chosen;
    // The walk ends at the first empty sender address, even if later records hold one.
    for (int i = 0; i < MessageTableSize && !table[i].SenderAddress.isEmpty(); ++i) {
        if (table[i].Selected == 1)
            chosen.append(i);
    }
    return chosen;
}

int count(const MessageTable &table)
{
    return int(indexes(table).size());
}

QList<int> withOutcome(const MessageTable &table, FetchOutcome outcome)
{
    QList<int> found;
    for (int i : indexes(table)) {
        if (table[i].Fetched == outcome)
            found.append(i);
    }
    return found;
}

bool isLastInUse(const MessageTable &table, int index)
{
    // An index in the table's last slot or beyond counts as last, so table[index + 1] is never
    // read past the end.
    return index >= MessageTableSize - 1 || table[index + 1].SenderAddress.isEmpty();
}

std::optional<QList<Box>> boxesToTick(const MessageTable &table, const QList<int> &records)
{
    QHash<QString, int> names;
    QHash<QPair<QString, QString>, int> namedValues;
    // Every row in use is counted, not only the chosen ones: a box that shares its name with an
    // unchosen row would tick that row too.
    for (int i = 0; i < MessageTableSize && !table[i].SenderAddress.isEmpty(); ++i) {
        ++names[table[i].CheckBoxName];
        ++namedValues[{ table[i].CheckBoxName, table[i].CheckBoxValue }];
    }

    QList<Box> boxes;
    for (int i : records) {
        const MessageRecord &record = table[i];
        if (record.CheckBoxName.isEmpty())
            continue;
        // For example, if rows 1 and 2 both have the box name "m", with values "a" and "b", the
        // name's count is 2, so the value decides: ("m", "a") occurs once and gives the box {m,
        // a}. If both rows had the value "a", the whole result would be empty.
        if (names.value(record.CheckBoxName) == 1)
            boxes.append({ record.CheckBoxName, QString() });
        else if (!record.CheckBoxValue.isEmpty()
                 && namedValues.value({ record.CheckBoxName, record.CheckBoxValue }) == 1)
            boxes.append({ record.CheckBoxName, record.CheckBoxValue });
        else
            return std::nullopt;
    }
    return boxes;
}

} // namespace ChosenRecords
