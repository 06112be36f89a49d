#include "app/window/ZoomBox.h"

#include "common/FileError.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QSvgRenderer>

namespace {

QIcon magnifierIcon()
{
    static const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
<circle cx="6.5" cy="6.5" r="4.5" fill="#eaf2fb" stroke="#2f6db3" stroke-width="1.6"/>
<line x1="9.8" y1="9.8" x2="14.2" y2="14.2" stroke="#2f6db3" stroke-width="2.2" stroke-linecap="round"/>
</svg>)";
    QSvgRenderer renderer(svg);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

// Each entry: the magnifier 1 right and 2 down, its text 20 right and 3 down.
class ZoomEntryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Only the background and the selection come from the style: the
        // base paint would draw the entry's own icon and text a second time.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.icon = QIcon();
        plain.features &= ~QStyleOptionViewItem::HasDisplay;
        plain.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, painter, widget);
        const QRect r = option.rect;
        magnifierIcon().paint(painter, QRect(r.left() + 1, r.top() + 2, 16, 16));
        painter->setPen(option.state & QStyle::State_Selected
                            ? option.palette.highlightedText().color()
                            : option.palette.text().color());
        painter->drawText(QRect(r.left() + 20, r.top() + 3, r.width() - 20, r.height() - 3),
                          Qt::AlignLeft | Qt::AlignTop, index.data().toString());
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(70, 20));
    }
};

} // namespace

ZoomBox::ZoomBox(QWidget *parent)
    : QComboBox(parent)
{
    const QIcon icon = magnifierIcon();
    for (const char *entry : { "25%", "50%", "75%", "100%", "125%", "150%", "175%", "200%" })
        addItem(icon, QString::fromLatin1(entry));
    setItemDelegate(new ZoomEntryDelegate(this));
    // The open list has the keyboard: it would move and choose entries by
    // arrows, Enter and typed digits. Filters installed later run first, so
    // these see the keys before the list's own handling does.
    view()->installEventFilter(this);
    view()->window()->installEventFilter(this);
    setCurrentIndex(3);
    setFocusPolicy(Qt::ClickFocus);
    setToolTip(tr("Zoom"));
    connect(this, &QComboBox::activated, this, [this](int index) {
        emit zoomChosen(zoomText(itemText(index)));
    });
}

void ZoomBox::resetSilently()
{
    const QSignalBlocker blocker(this);
    setCurrentIndex(3);
}

QString ZoomBox::zoomText(const QString &entry)
{
    QString number = entry;
    if (number.endsWith(u'%'))
        number.chop(1);
    const int percent = toIntOrThrow(number);
    return QString::number(percent / 100) + u'.' + QString::number(percent % 100);
}

bool ZoomBox::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            hidePopup();
        return true;
    case QEvent::ShortcutOverride:
        // The list takes Enter here, before the key press: claim the key
        // as a plain press instead, which the case above swallows.
        event->accept();
        return true;
    case QEvent::KeyRelease:
        return true;
    default:
        return QComboBox::eventFilter(watched, event);
    }
}

void ZoomBox::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

void ZoomBox::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void ZoomBox::wheelEvent(QWheelEvent *event)
{
    // Scrolling over the strip must not change the zoom by accident.
    event->ignore();
}
