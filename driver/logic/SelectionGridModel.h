#pragma once

#include "driver/logic/MessageRecord.h"

#include <QAbstractTableModel>
#include <QList>

#include <array>

// The cell texts of the selection grid: one row per new message of the table.
// The texts carry what the grid draws, and the tick in column 2 is the user's
// choice:
//   0  "   " high importance, " " low, "" normal
//   1  "|" with attachments, else ""
//   2  " " ticked, "" not ticked
//   3  "|" + sender + "0"
//   4  subject, 5 date, 6 size
class SelectionGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ImportanceColumn, AttachmentColumn, TickColumn, FromColumn,
                  SubjectColumn, DateColumn, SizeColumn, ColumnCount };
    using Row = std::array<QString, ColumnCount>;

    explicit SelectionGridModel(QObject *parent = nullptr);

    // Lists the records of the table that are new on the service (Selected 1)
    // and those new ones an earlier check already stored (AlreadyStored, their
    // subject cell led by "(already stored) "), every row unticked. Returns
    // the number of rows listed.
    int fill(const MessageTable &table);
    void clear();

    bool isTicked(int row) const;
    bool isAlreadyStored(int row) const;
    void toggle(int row);
    void setAllTicked(bool ticked);
    int recordIndex(int row) const;
    QString cell(int row, int column) const;

    // Writes the choice back: each listed record gets Selected 1 when its row
    // is ticked, else 0. Records that were not listed are left alone.
    void applySelection(MessageTable &table) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Row> m_rows;
    QList<int> m_recordIndexes;
    QList<bool> m_alreadyStored;
};
