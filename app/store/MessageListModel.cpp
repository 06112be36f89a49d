/*
 * Holds the list's rows in one of two ways: as a plain list, or as a header cache snapshot behind
 * a RowDecoder while decoding runs. While a decoder exists, rowCount and data answer from the
 * snapshot and keep each row decoded for the view in m_shownEarly. rows, cell and setCell first
 * call finishDecoding, which takes the decoder's finished rows into m_rows and drops the decoder.
 * m_generation ties each background report to the setCachedRows call that started it.
 */
#include "app/store/MessageListModel.h"

#include "app/store/HeaderCache.h"
#include "app/store/RowDecoder.h"

MessageListModel::MessageListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_rows{MessageRow{}}
{
}

MessageListModel::~MessageListModel()
{
    // Before the object goes: the decoder's threads report to it.
    m_decoder.reset();
}

const QList<MessageRow> &MessageListModel::rows() const
{
    finishDecoding();
    return m_rows;
}

void MessageListModel::setRows(QList<MessageRow> rows)
{
    if (rows.isEmpty())
        rows.append(MessageRow{});
    beginResetModel();
    // Dropping the decoder here means any report still queued from it finds no decoder and does
    // nothing.
    m_decoder.reset();
    m_shownEarly.clear();
    m_rows = std::move(rows);
    endResetModel();
}

void MessageListModel::setCachedRows(std::shared_ptr<const HeaderCache::Snapshot> cache)
{
    // An empty cache goes through setRows so that it too becomes the one empty row.
    if (cache->size() == 0) {
        setRows({});
        return;
    }
    beginResetModel();
    m_rows.clear();
    m_shownEarly.clear();
    m_decoder = std::make_unique<RowDecoder>(std::move(cache));
    // A report from an earlier decoder's threads now carries an older generation and is ignored.
    ++m_generation;
    endResetModel();
}

void MessageListModel::decodeRowsInBackground()
{
    if (!m_decoder)
        return;
    // The callback runs on a decoder thread, so the queued call moves finishDecoding onto this
    // object's thread.
    m_decoder->startInBackground(2, [this, generation = m_generation] {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation)
                    finishDecoding();
            },
            Qt::QueuedConnection);
    });
}

void MessageListModel::finishDecoding() const
{
    if (!m_decoder)
        return;
    // The rows the view was given are the same texts: nothing changes on screen.
    m_rows = m_decoder->takeRows();
    m_decoder.reset();
    // The early copies are the same texts as the taken rows, so they are no longer needed.
    m_shownEarly.clear();
}

int MessageListModel::markedRowCount() const
{
    // Cached rows are changed only once they are decoded.
    if (m_decoder)
        return int(m_decoder->snapshot().markedCount());
    int count = 0;
    for (const MessageRow &row : m_rows)
        count += rowIsMarked(row) ? 1 : 0;
    return count;
}

void MessageListModel::setCell(int row, int column, const QString &text)
{
    // Decoding is finished first so that the bounds check and the change apply to the full decoded
    // list.
    finishDecoding();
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
    finishDecoding();
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return {};
    return m_rows.at(row)[column];
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // While decoding, m_rows is empty, so the count comes from the snapshot.
    return m_decoder ? int(m_decoder->snapshot().size()) : int(m_rows.size());
}

int MessageListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (!m_decoder)
        return m_rows.at(index.row())[index.column()];
    // For example, the view asking for row 5 decodes it once; later reads of row 5's other columns
    // reuse that copy.
    auto shown = m_shownEarly.find(index.row());
    if (shown == m_shownEarly.end())
        shown = m_shownEarly.insert(index.row(), m_decoder->snapshot().row(index.row()));
    return (*shown)[index.column()];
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
        // Any column not named above gets an empty header.
        return QString();
    }
}
