#include "driver/logic/SelectionGridModel.h"

namespace {

const QString Ticked = QStringLiteral(" ");
const QString AlreadyStoredNote = QStringLiteral("(already stored) ");

} // namespace

SelectionGridModel::SelectionGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int SelectionGridModel::fill(const MessageTable &table)
{
    beginResetModel();
    m_rows.clear();
    m_recordIndexes.clear();
    m_alreadyStored.clear();
    for (int k = 0; k < MessageTableSize && !table[k].SenderAddress.isEmpty(); ++k) {
        const MessageRecord &record = table[k];
        if (record.Selected != 1 && !record.AlreadyStored)
            continue;
        Row row;
        row[ImportanceColumn] = record.Importance == 3 ? QStringLiteral("   ")
            : record.Importance == 2                   ? QStringLiteral(" ")
                                                       : QString();
        row[AttachmentColumn] = record.HasAttachment == 1 ? QStringLiteral("|") : QString();
        row[FromColumn] = u'|' + record.From + u'0';
        row[SubjectColumn] = record.AlreadyStored ? AlreadyStoredNote + record.Subject : record.Subject;
        row[DateColumn] = record.Date;
        row[SizeColumn] = record.Size;
        m_rows.append(row);
        m_recordIndexes.append(k);
        m_alreadyStored.append(record.AlreadyStored);
    }
    endResetModel();
    return int(m_rows.size());
}

bool SelectionGridModel::isAlreadyStored(int row) const
{
    return m_alreadyStored.value(row, false);
}

void SelectionGridModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_recordIndexes.clear();
    m_alreadyStored.clear();
    endResetModel();
}

bool SelectionGridModel::isTicked(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row][TickColumn] == Ticked;
}

void SelectionGridModel::toggle(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    QString &tick = m_rows[row][TickColumn];
    tick = tick.isEmpty() ? Ticked : QString();
    const QModelIndex changed = index(row, TickColumn);
    emit dataChanged(changed, changed);
}

void SelectionGridModel::setAllTicked(bool ticked)
{
    if (m_rows.isEmpty())
        return;
    for (Row &row : m_rows)
        row[TickColumn] = ticked ? Ticked : QString();
    emit dataChanged(index(0, TickColumn), index(int(m_rows.size()) - 1, TickColumn));
}

int SelectionGridModel::recordIndex(int row) const
{
    return m_recordIndexes.value(row, -1);
}

QString SelectionGridModel::cell(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return {};
    return m_rows[row][column];
}

void SelectionGridModel::applySelection(MessageTable &table) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        const int k = m_recordIndexes[row];
        if (k >= 0 && k < MessageTableSize)
            table[k].Selected = isTicked(row) ? 1 : 0;
    }
}

int SelectionGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SelectionGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SelectionGridModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    return m_rows[index.row()][index.column()];
}

QVariant SelectionGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FromColumn: return QStringLiteral("      From");
    case SubjectColumn: return QStringLiteral("      Subject");
    case DateColumn: return QStringLiteral("      Date");
    case SizeColumn: return QStringLiteral("      Size");
    default: return QString();
    }
}
