#include "app/store/MessageFilterModel.h"

#include "app/store/DisplayText.h"
#include "app/store/FoldedText.h"
#include "app/store/MessageListModel.h"
#include "common/MessageFile.h"

MessageFilterModel::MessageFilterModel(MessageListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_source(source)
{
    // Connected before the proxy's own handlers, so that the keys are current
    // when the proxy filters the changed or new rows again.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_keysStale = true; });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { m_keysStale = true; });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_keysStale = true; });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                refreshKeys(topLeft.row(), bottomRight.row());
            });
    setSourceModel(source);
    setDynamicSortFilter(true);
}

QString MessageFilterModel::matchText(const QString &correspondent, const QString &subject)
{
    // The row marker and status digit are no part of what the user reads.
    const QString name = DisplayText::fromHeaderValue(MessageFile::displayName(correspondent));
    const QString address = DisplayText::fromHeaderValue(MessageFile::address(correspondent));
    // A line break between the fields, so that no typed text spans two of them.
    return FoldedText::fold(QString(name + u'\n' + address + u'\n' + DisplayText::fromHeaderValue(subject)));
}

void MessageFilterModel::refreshKeys(int first, int last)
{
    if (m_keysStale)
        return;
    const QList<MessageRow> &rows = m_source->rows();
    for (int r = qMax(0, first); r <= last && r < int(m_keys.size()) && r < rows.size(); ++r)
        m_keys[r] = matchText(rows.at(r)[MessageColumn::Correspondent], rows.at(r)[MessageColumn::Subject]);
}

void MessageFilterModel::setFilterText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    const QStringList words = FoldedText::foldedWords(text);
    if (words == m_words)
        return;
    // One reset rather than the removal of every hidden run of rows: on a
    // long list a key press hides thousands of runs, and the view would lay
    // itself out for each. The list's own rows and marks are untouched.
    beginResetModel();
    m_words = words;
    endResetModel();
}

bool MessageFilterModel::passes(int sourceRow) const
{
    if (m_words.isEmpty())
        return true;
    const QList<MessageRow> &rows = m_source->rows();
    if (sourceRow < 0 || sourceRow >= rows.size())
        return false;
    if (m_keysStale || m_keys.size() != size_t(rows.size())) {
        m_keys.clear();
        m_keys.reserve(rows.size());
        for (const MessageRow &row : rows)
            m_keys.push_back(matchText(row[MessageColumn::Correspondent], row[MessageColumn::Subject]));
        m_keysStale = false;
    }
    // The empty row of an empty folder holds no message to find.
    if (rows.at(sourceRow)[MessageColumn::Correspondent].isEmpty())
        return false;
    return FoldedText::containsAll(m_keys[sourceRow], m_words);
}

bool MessageFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return !sourceParent.isValid() && passes(sourceRow);
}

int MessageFilterModel::messageCount() const
{
    const QList<MessageRow> &rows = m_source->rows();
    int count = 0;
    for (const MessageRow &row : rows)
        count += row[MessageColumn::Correspondent].isEmpty() ? 0 : 1;
    return count;
}

int MessageFilterModel::shownMessageCount() const
{
    if (!isFiltering())
        return messageCount();
    // Only message rows pass a filter.
    return rowCount();
}
