#pragma once

#include <QHeaderView>

// The list's header row: silver, bold captions, and a picture per column
// (alarm light, paper clip, tick box, person, pinned document, calendar,
// floppy disk).
class MessageListHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit MessageListHeader(QWidget *parent = nullptr);

    static QString pictureFor(int column);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};
