#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>

#include <vector>

class MessageListModel;

// The message list as the user sees it while the quick filter holds a text:
// the rows whose sender's name, address or subject contain every typed word,
// letter case and accents aside. Without a text every row passes, the empty
// row of an empty folder included. The rows keep the list's order; nothing is
// sorted here.
//
// Each row's folded text is made once per listing and kept, so a key press
// costs one substring search per row.
class MessageFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit MessageFilterModel(MessageListModel *source, QObject *parent = nullptr);

    MessageListModel *listModel() const { return m_source; }

    void setFilterText(const QString &text);
    QString filterText() const { return m_text; }
    bool isFiltering() const { return !m_words.isEmpty(); }

    // The rows holding a message, shown and in all (the empty row of an empty
    // folder is no message).
    int shownMessageCount() const;
    int messageCount() const;

    // Whether a model row of the source passes the filter.
    bool passes(int sourceRow) const;

    // What a row is matched against: the sender's name and address and the
    // subject, as the list shows them, folded.
    static QString matchText(const QString &correspondent, const QString &subject);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void refreshKeys(int first, int last);

    MessageListModel *m_source;
    QString m_text;
    QStringList m_words;
    // Folded match texts by source row; rebuilt when stale before a filter runs.
    mutable std::vector<QString> m_keys;
    mutable bool m_keysStale = true;
};
