/*
 * Paints the message list's column header. Each section gets a silver gradient, grey lines on its
 * right and bottom edges, its header text in bold, cut to fit, and a 16-pixel picture chosen by
 * the column's logical number.
 */
#include "app/window/MessageListHeader.h"

#include "app/ui/Icons.h"
#include "app/store/MessageRow.h"

#include <QPainter>

MessageListHeader::MessageListHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
}

QString MessageListHeader::pictureFor(int column)
{
    // Indexed by logical column from 0 to 6; any other column shows no picture.
    static const char *const pictures[] = {"header_importance", "header_attachment", "header_flag",
                                           "header_from",       "header_subject",    "header_date",
                                           "header_size"};
    // Negative numbers and numbers past the seven entries return "" instead of reading outside the
    // array.
    if (column < 0 || column >= int(std::size(pictures)))
        return {};
    return QString::fromLatin1(pictures[column]);
}

void MessageListHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    QLinearGradient silver(rect.topLeft(), rect.bottomLeft());
    silver.setColorAt(0.0, QColor(0xE4, 0xE4, 0xE4));
    silver.setColorAt(1.0, QColor(0xC0, 0xC0, 0xC0));
    painter->fillRect(rect, silver);
    painter->setPen(QColor(0xA0, 0xA0, 0xA0));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    // With no model the section is still painted, just without text.
    QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // A leading RowMarker is dropped so that it is never shown in the header.
    if (text.startsWith(RowMarker))
        text.remove(0, 1);
    QFont bold = font();
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(Qt::black);
    // Two pixels are kept free at the right so the text stays clear of the dividing line.
    painter->drawText(rect.adjusted(0, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(bold).elidedText(text, Qt::ElideRight, rect.width() - 2));

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Pictures sit 4 pixels in by default; the narrow picture columns use a smaller inset so the
    // picture fits.
    QPoint offset(4, 2);
    if (logicalIndex == MessageColumn::ImportanceAndFile)
        offset = QPoint(0, 2);
    else if (logicalIndex == MessageColumn::Attachments)
        offset = QPoint(1, 2);
    else if (logicalIndex == MessageColumn::Flag)
        offset = QPoint(1, 2);
    const QString picture = pictureFor(logicalIndex);
    if (!picture.isEmpty())
        painter->drawPixmap(rect.topLeft() + offset, Icons::pixmap(picture, QSize(16, 16), ratio));
    painter->restore();
}
