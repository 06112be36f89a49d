#pragma once

#include "app/store/MessageRow.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <memory>

class RowDecoder;
namespace HeaderCache {
class Snapshot;
}

// The message list's cells. The texts are the rows' whole state (unread marker,
// row marker, flag, status digit); the view only draws them. An empty folder is
// one row of empty cells, so the list always has a row to show.
//
// Rows shown from a header cache are decoded as the view asks for them, and
// the whole list in the background (decodeRowsInBackground); anyone else who
// reads or changes the rows first waits for what is left of that decoding,
// so every caller sees the exact rows and the start needs no decoding.
//
// Model row r is list row r + 1 when rows are counted with the header as row 0,
// the numbering that CurrentRow and RememberedTopRow use.
class MessageListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit MessageListModel(QObject *parent = nullptr);
    ~MessageListModel() override;

    static constexpr int ColumnCount = 7;

    const QList<MessageRow> &rows() const;
    // Replaces every row in one reset; an empty list becomes the one empty row.
    void setRows(QList<MessageRow> rows);
    // Replaces every row in one reset with the cache's rows, none decoded yet.
    void setCachedRows(std::shared_ptr<const HeaderCache::Snapshot> cache);
    // Decodes the cached rows on threads of their own at a low priority.
    void decodeRowsInBackground();
    // Whether some cached rows are not decoded yet.
    bool decodingRows() const { return m_decoder != nullptr; }
    // The rows that carry the row marker; without waiting for a decoding.
    int markedRowCount() const;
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
    // Takes over the decoded rows, waiting for what is left to decode.
    void finishDecoding() const;

    // Mutable: the rows are decoded when they are first read.
    mutable QList<MessageRow> m_rows;
    mutable std::unique_ptr<RowDecoder> m_decoder;
    // Rows decoded one by one for the view while the decoder runs.
    mutable QHash<int, MessageRow> m_shownEarly;
    // Which setCachedRows a background decoder's report belongs to.
    quint64 m_generation = 0;
};
