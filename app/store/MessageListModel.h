#pragma once

#include "app/store/MessageRow.h"

#include <QAbstractTableModel>
#include <QList>

// The message list's cells. The texts are the rows' whole state (unread marker,
// row marker, flag, status digit); the view only draws them. An empty folder is
// one row of empty cells, so the list always has a row to show.
//
// Model row r is list row r + 1 when rows are counted with the header as row 0,
// the numbering that CurrentRow and RememberedTopRow use.
class MessageListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit MessageListModel(QObject *parent = nullptr);

    static constexpr int ColumnCount = 7;

    const QList<MessageRow> &rows() const { return m_rows; }
    // Replaces every row in one reset; an empty list becomes the one empty row.
    void setRows(QList<MessageRow> rows);
    // Changes one cell and reports it.
    void setCell(int row, int column, const QString &text);
    QString cell(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // "      From", "      Subject", "      Date", "      Size"; none for
    // columns 0 to 2.
    static QString headerText(int column);

    // Conversions between model rows and list rows (header = list row 0).
    static int toListRow(int modelRow) { return modelRow + 1; }
    static int toModelRow(int listRow) { return listRow - 1; }

private:
    QList<MessageRow> m_rows;
};
