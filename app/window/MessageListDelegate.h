#pragma once

#include <QStyledItemDelegate>

// Draws a message row from its cell texts alone: bold when unread, the row
// highlighted when marked, and the pictures for importance, attachments, flag
// and read status.
class MessageListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The picture a cell shows, or "" for none.
    static QString pictureFor(int column, const QString &cell);
};
