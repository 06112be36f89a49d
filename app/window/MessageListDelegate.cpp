/*
 * Paints each message list cell from the texts of its own row alone, with no lookup of the message
 * behind it. pictureFor turns a cell's text into an icon name, and paint draws that picture in the
 * picture columns and the text, cut to fit, in the others. A row whose Size cell begins with
 * RowMarker is marked, and its text cells get the highlight colours. The row is bold when
 * MessageFile::isUnread accepts its Correspondent cell.
 */
#include "app/window/MessageListDelegate.h"

#include "app/store/DisplayText.h"
#include "app/ui/Icons.h"
#include "common/MessageFile.h"
#include "app/store/MessageRow.h"

#include <QPainter>

namespace {

// Counts only the spaces at the very start and stops at the first other character: "  x" gives 2,
// "" gives 0.
qsizetype leadingSpaces(const QString &text)
{
    qsizetype count = 0;
    while (count < text.size() && text.at(count) == u' ')
        ++count;
    return count;
}

} // namespace

QString MessageListDelegate::pictureFor(int column, const QString &cell)
{
    switch (column) {
    case MessageColumn::ImportanceAndFile:
        // The number of leading spaces encodes importance: one, two or three pick low, medium or
        // high, and none or four or more show no picture.
        switch (leadingSpaces(cell)) {
        case 1:
            return QStringLiteral("importance_low");
        case 2:
            return QStringLiteral("importance_medium");
        case 3:
            return QStringLiteral("importance_high");
        default:
            return {};
        }
    case MessageColumn::Attachments:
        return cell.isEmpty() ? QString() : QStringLiteral("attachment");
    case MessageColumn::Flag:
        // Only a cell of exactly one space (green) or two spaces (red) shows a flag; any other
        // text, even spaces followed by more, shows none.
        if (cell == u" ")
            return QStringLiteral("flag_green");
        if (cell == u"  ")
            return QStringLiteral("flag_red");
        return {};
    case MessageColumn::Correspondent:
        // The status digit picks the picture: '0' unread, '1' read, '2' replied, and any other
        // character none.
        switch (MessageFile::statusDigit(cell).unicode()) {
        case u'0':
            return QStringLiteral("status_unread");
        case u'1':
            return QStringLiteral("status_read");
        case u'2':
            return QStringLiteral("status_replied");
        default:
            return {};
        }
    default:
        return {};
    }
}

void MessageListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const int column = index.column();
    const QString cell = index.data().toString();
    const QString correspondent = index.siblingAtColumn(MessageColumn::Correspondent).data().toString();
    // Each cell paints on its own, so every cell looks up its row's Size cell to learn whether the
    // row is marked.
    const bool marked = index.siblingAtColumn(MessageColumn::Size).data().toString().startsWith(RowMarker);
    const bool unread = MessageFile::isUnread(correspondent);
    const QRect rect = option.rect;
    // With no paint device the pixmaps are made at ratio 1.0.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // Saving and restoring keeps this cell's pen and font from carrying over to the next cell
    // painted with the same painter.
    painter->save();
    // Columns numbered up to Flag hold pictures and stay white even on a marked row; only the text
    // columns take the highlight.
    const bool pictureColumn = column <= MessageColumn::Flag;
    const bool highlighted = marked && !pictureColumn;
    painter->fillRect(rect, highlighted ? option.palette.color(QPalette::Active, QPalette::Highlight)
                                        : QColor(Qt::white));
    painter->setPen(highlighted ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                                : QColor(Qt::black));
    QFont font = option.font;
    font.setBold(unread);
    painter->setFont(font);

    auto drawPicture = [&](const QString &name, QPoint offset, QSize size) {
        if (!name.isEmpty())
            painter->drawPixmap(rect.topLeft() + offset, Icons::pixmap(name, size, ratio));
    };
    auto drawText = [&](const QString &text, int left) {
        // The text starts `left` pixels in and keeps 2 pixels free at the right, and long text is
        // elided with an ellipsis.
        const QRect textRect = rect.adjusted(left, 0, -2, 0);
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };

    switch (column) {
    case MessageColumn::ImportanceAndFile:
        drawPicture(pictureFor(column, cell), {5, 1}, {5, 16});
        break;
    case MessageColumn::Attachments:
        drawPicture(pictureFor(column, cell), {0, 1}, {16, 16});
        break;
    case MessageColumn::Flag:
        drawPicture(pictureFor(column, cell), {1, 1}, {16, 16});
        break;
    case MessageColumn::Correspondent: {
        const QChar digit = MessageFile::statusDigit(cell);
        // The unread picture sits at (4,1), the read one at (4,0) and any other at (1,0). The name
        // text starts at 23 pixels, past the 16-pixel picture.
        const QPoint offset = digit == u'0' ? QPoint(4, 1) : digit == u'1' ? QPoint(4, 0) : QPoint(1, 0);
        drawPicture(pictureFor(column, cell), offset, {16, 16});
        if (!cell.isEmpty())
            drawText(DisplayText::fromHeaderValue(MessageFile::displayName(cell)), 23);
        break;
    }
    case MessageColumn::Size:
        // The marker is stripped so that a marked row's size shows without it.
        drawText(cell.startsWith(RowMarker) ? cell.mid(1) : cell, 2);
        break;
    default:
        drawText(DisplayText::fromHeaderValue(cell), 2);
        break;
    }
    painter->restore();
}
