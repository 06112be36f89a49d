#include "driver/logic/ChosenRecords.h"

namespace ChosenRecords {

QList<int> indexes(const MessageTable &table)
{
    QList<int> chosen;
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

bool isLastInUse(const MessageTable &table, int index)
{
    return index >= MessageTableSize - 1 || table[index + 1].SenderAddress.isEmpty();
}

QStringList checkBoxNamesToTick(const MessageTable &table)
{
    QStringList names;
    for (int i : indexes(table)) {
        if (!table[i].CheckBoxName.isEmpty())
            names.append(table[i].CheckBoxName);
    }
    return names;
}

} // namespace ChosenRecords
