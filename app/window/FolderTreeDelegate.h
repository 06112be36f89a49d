#pragma once

#include "app/store/FolderCounts.h"

#include <QColor>
#include <QList>
#include <QStyledItemDelegate>

// Paints a folder node: its picture, its caption and, beside the caption, the
// folder's counters: "(" and "/<read>)" in silver and the unread count in blue,
// or "(<read>)" in silver when nothing is unread.
class FolderTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FolderTreeDelegate(QObject *parent = nullptr);

    void setCount(MessageFolder folder, const FolderCount &count) { m_counts[int(folder)] = count; }
    FolderCount count(MessageFolder folder) const { return m_counts[int(folder)]; }

    struct CounterPiece
    {
        QString text;
        QColor color;
        bool operator==(const CounterPiece &) const = default;
    };
    // The counter texts in drawing order, each drawn right after the previous.
    static QList<CounterPiece> counterPieces(const FolderCount &count);
    static QColor silver() { return QColor(0xC0, 0xC0, 0xC0); }
    static QColor unreadBlue() { return QColor(0x00, 0x00, 0xFF); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    FolderCounts m_counts{};
};
