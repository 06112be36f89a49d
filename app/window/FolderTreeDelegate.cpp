/*
 * Draws a folder node in three steps: the style's background with its text and icon removed, a
 * hover tint, then the picture, the caption and the counter pieces, placed by hand from fixed
 * offsets. Every row is RowHeight pixels tall. The counters come from m_counts, indexed by the
 * row, which the tree keeps equal to the folder number.
 */
#include "app/window/FolderTreeDelegate.h"

#include "app/ui/Icons.h"

#include <QApplication>
#include <QPainter>

namespace {
constexpr int RowHeight = 53;
constexpr int PictureSize = 40;
constexpr int PictureLeft = 8;
constexpr int CaptionLeft = 56;
} // namespace

FolderTreeDelegate::FolderTreeDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QList<FolderTreeDelegate::CounterPiece> FolderTreeDelegate::counterPieces(const FolderCount &count)
{
    // An unread count of zero or less shows only the read count. For example, Read 10 gives
    // "(10)", while Unread 3 and Read 10 give "(", "3", "/10)".
    if (count.Unread <= 0)
        return {{QStringLiteral("(%1)").arg(count.Read), silver()}};
    return {{QStringLiteral("("), silver()},
            {QString::number(count.Unread), unreadBlue()},
            {QStringLiteral("/%1)").arg(count.Read), silver()}};
}

void FolderTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();

    // Background: the style's hover and selection look, without the text and
    // icon that the style would place itself.
    const QString caption = opt.text;
    // Text and icon are removed so the style draws only the hover and selection background; both
    // are drawn by hand below.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // The hover tint is the highlight colour at alpha 40, laid over rows that are hovered but not
    // selected.
    const bool hovered = (opt.state & QStyle::State_MouseOver) && !(opt.state & QStyle::State_Selected);
    if (hovered) {
        QColor hover = opt.palette.color(QPalette::Active, QPalette::Highlight);
        hover.setAlpha(40);
        painter->fillRect(option.rect, hover);
    }

    const QRect rect = option.rect;
    // Passing the device pixel ratio lets the pixmap be rendered sharp on high-density screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString iconName = index.data(Qt::UserRole + 1).toString();
    if (!iconName.isEmpty()) {
        // The picture is centred vertically. With a 53-pixel row and a 40-pixel picture, it starts
        // 6 pixels below the row's top.
        const QPoint topLeft(rect.left() + PictureLeft,
                             rect.top() + (rect.height() - PictureSize) / 2);
        painter->drawPixmap(topLeft, Icons::pixmap(iconName, QSize(PictureSize, PictureSize), ratio));
    }

    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    const QFontMetrics metrics(opt.font);
    int x = rect.left() + CaptionLeft;
    // Centres the text's ascent-to-descent span in the row, so the baseline sits (height + ascent
    // − descent) / 2 below the row's top.
    const int baseline = rect.top() + (rect.height() + metrics.ascent() - metrics.descent()) / 2;
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(x, baseline, caption);
    // The counters start one space's width after the caption.
    x += metrics.horizontalAdvance(caption) + metrics.horizontalAdvance(u' ');

    const int folder = index.row();
    // The guard keeps a row outside the folder range from indexing past m_counts.
    if (folder >= 0 && folder < MessageFolderCount) {
        for (const CounterPiece &piece : counterPieces(m_counts[folder])) {
            // The unread count stays blue on the selected folder too: the tree's
            // selection colour is a light one for that (FolderTree). Silver
            // alone would fade into it and is drawn a shade darker there.
            QColor color = piece.color;
            if (selected && piece.color == silver())
                color = color.darker(125);
            painter->setPen(color);
            painter->drawText(x, baseline, piece.text);
            x += metrics.horizontalAdvance(piece.text);
        }
    }
    painter->restore();
}

QSize FolderTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize hint = QStyledItemDelegate::sizeHint(option, index);
    // The style's width is kept, but the height is fixed, so the picture and the text layout above
    // always fit.
    return QSize(hint.width(), RowHeight);
}
