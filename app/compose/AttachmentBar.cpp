/*
 * Shows the attached files as wrapping entries inside a vertically scrolling area. The path list
 * is the single source: setPaths, addPaths and removeAt change it, then rebuild discards every
 * entry widget, makes new ones from the list, and emits changed. A private flow layout wraps the
 * entries to the bar's width. fitHeight sizes the bar from that layout's height at the current
 * width, capped at a few rows, on each rebuild and resize.
 */
#include "app/compose/AttachmentBar.h"

#include "app/compose/OutgoingFiles.h"
#include "app/ui/Icons.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Lays the entries out in rows, left to right, starting a new row where the
// next entry would not fit: long names and many files both stay readable.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent)
        : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    // The layout owns its items: addItem keeps the pointers, and only takeAt hands one back to the
    // caller.
    ~FlowLayout() override { qDeleteAll(m_items); }

    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Measures without placing anything; fitHeight asks this for the bar's height.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    // The largest single entry in each dimension, since any entry may end up alone on its row.
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    static constexpr int HorizontalSpacing = 14;
    static constexpr int VerticalSpacing = 2;

    // The height the entries take at this width; places them when asked.
    int arrange(const QRect &rect, bool place) const
    {
        int x = rect.x();
        int y = rect.y();
        int rowHeight = 0;
        for (QLayoutItem *item : m_items) {
            // An entry wider than the whole row is cut down to the row's width instead of
            // overflowing.
            const QSize hint = item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX));
            // Wraps only after a row's first entry, so every entry is placed somewhere. Example at
            // width 300 with entries 200 and 150 wide: the first sits at x 0 and x moves to 214.
            // Since 214 + 150 > 300, the second starts a new row 2 pixels below the first.
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += rowHeight + VerticalSpacing;
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + HorizontalSpacing;
            rowHeight = qMax(rowHeight, hint.height());
        }
        return y + rowHeight - rect.y();
    }

    QList<QLayoutItem *> m_items;
};

// Rows of entries shown at once; more scroll.
constexpr int VisibleRows = 3;

} // namespace

AttachmentBar::AttachmentBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("attachmentBar"));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget with no horizontal scroll bar keeps the entries at the viewport's width,
    // so they wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_entries = new QWidget(scroll);
    scroll->setWidget(m_entries);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    hide();
}

// Takes the list as given and drops only later duplicates. Unlike addPaths it neither makes paths
// absolute nor checks them, and it emits changed even when nothing differs.
void AttachmentBar::setPaths(const QStringList &paths)
{
    m_paths.clear();
    for (const QString &path : paths) {
        if (!m_paths.contains(path))
            m_paths.append(path);
    }
    rebuild();
    emit changed();
}

QString AttachmentBar::addPaths(const QStringList &paths)
{
    QStringList refusals;
    bool added = false;
    for (const QString &given : paths) {
        // Made absolute first, so a relative and an absolute name for the same file count as one
        // entry.
        const QString path = QFileInfo(given).absoluteFilePath();
        const QString refusal = OutgoingFiles::refusal(path);
        if (!refusal.isEmpty()) {
            refusals.append(refusal);
            continue;
        }
        if (m_paths.contains(path))
            continue;
        m_paths.append(path);
        added = true;
    }
    if (added) {
        rebuild();
        emit changed();
    }
    return refusals.join(u'\n');
}

void AttachmentBar::removeAt(int index)
{
    // Out-of-range indexes, -1 included, are ignored; a remove button relies on this when its file
    // is already gone.
    if (index < 0 || index >= m_paths.size())
        return;
    m_paths.removeAt(index);
    rebuild();
    emit changed();
}

QString AttachmentBar::entryText(int index) const
{
    const QFileInfo file(m_paths.value(index));
    return QStringLiteral("%1 (%2)").arg(file.fileName(), OutgoingFiles::sizeText(file.size()));
}

QToolButton *AttachmentBar::removeButton(int index) const
{
    const QList<QToolButton *> buttons =
        m_entries->findChildren<QToolButton *>(QStringLiteral("removeAttachment"));
    for (QToolButton *button : buttons) {
        if (button->property("attachmentIndex").toInt() == index)
            return button;
    }
    return nullptr;
}

void AttachmentBar::rebuild()
{
    // Direct children only: the entry widgets, whose labels and buttons go with them. The old
    // layout is deleted because a widget holds only one.
    qDeleteAll(m_entries->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    delete m_entries->layout();
    auto *flow = new FlowLayout(m_entries);
    for (int i = 0; i < m_paths.size(); ++i) {
        const QFileInfo file(m_paths.at(i));
        auto *entry = new QWidget(m_entries);
        entry->setObjectName(QStringLiteral("attachmentEntry"));
        auto *icon = new QLabel(entry);
        icon->setPixmap(Icons::icon(QStringLiteral("attachment")).pixmap(16, 16));
        auto *label = new QLabel(entry);
        label->setTextFormat(Qt::PlainText);
        label->setToolTip(m_paths.at(i));
        // A very long name is cut in its middle, where it says least.
        label->setText(label->fontMetrics().elidedText(file.fileName(), Qt::ElideMiddle, 320)
                       + QStringLiteral(" (%1)").arg(OutgoingFiles::sizeText(file.size())));
        auto *remove = new QToolButton(entry);
        remove->setObjectName(QStringLiteral("removeAttachment"));
        remove->setProperty("attachmentIndex", i);
        remove->setText(QStringLiteral("\u00d7"));
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove %1 from the message").arg(file.fileName()));
        remove->setAccessibleName(remove->toolTip());
        // Queued: the list is rebuilt, and this button deleted, once its
        // click has been handled. By path, not by place: a second click
        // queued before the rebuild still takes off the file it showed.
        const QString path = m_paths.at(i);
        connect(remove, &QToolButton::clicked, this, [this, path] { removeAt(int(m_paths.indexOf(path))); },
                Qt::QueuedConnection);
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        row->addWidget(icon);
        row->addWidget(label);
        row->addWidget(remove);
        flow->addWidget(entry);
    }
    setVisible(!m_paths.isEmpty());
    fitHeight();
}

void AttachmentBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The wrapped height depends on the width, so each resize refits.
    fitHeight();
}

void AttachmentBar::fitHeight()
{
    QLayout *flow = m_entries->layout();
    if (!flow || m_paths.isEmpty())
        return;
    const int rowHeight = fontMetrics().height() + 12;
    // At least 200 pixels: before the first layout the width can be 0, which would put every entry
    // on a row of its own.
    const int wanted = flow->heightForWidth(qMax(width(), 200));
    // Example: a font 16 pixels high gives rows of 28, so the bar stops at 84 and a layout 130
    // pixels high scrolls the rest.
    const int height = qMin(wanted, VisibleRows * rowHeight);
    if (height != this->height())
        setFixedHeight(height);
}
