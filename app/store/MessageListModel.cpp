#include "app/store/MessageListModel.h"

MessageListModel::MessageListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_rows{MessageRow{}}
{
}

void MessageListModel::setRows(QList<MessageRow> rows)
{
    if (rows.isEmpty())
        rows.append(MessageRow{});
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void MessageListModel::setCell(int row, int column, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return;
    QString &cellText = m_rows[row][column];
    if (cellText == text)
        return;
    cellText = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

QString MessageListModel::cell(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return {};
    return m_rows.at(row)[column];
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MessageListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_rows.at(index.row())[index.column()];
    return {};
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return headerText(section);
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString MessageListModel::headerText(int column)
{
    switch (column) {
    case MessageColumn::Correspondent:
        return QStringLiteral("      From");
    case MessageColumn::Subject:
        return QStringLiteral("      Subject");
    case MessageColumn::Date:
        return QStringLiteral("      Date");
    case MessageColumn::Size:
        return QStringLiteral("      Size");
    default:
        return QString();
    }
}
