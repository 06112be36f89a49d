#include "app/window/MessageListView.h"

#include "app/window/MessageListDelegate.h"
#include "app/window/MessageListHeader.h"
#include "app/store/MessageFilterModel.h"
#include "app/store/MessageListModel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace {
// Wider From, Subject, Date and Size columns than the classic 157, 280, 57 and 51:
// the bold captions and common dates fit without being cut.
constexpr int ColumnWidths[MessageListModel::ColumnCount] = {17, 18, 18, 180, 340, 96, 64};
}

MessageListView::MessageListView(MessageListModel *model, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
    , m_filter(new MessageFilterModel(model, this))
{
    setObjectName(QStringLiteral("messageList"));
    setHorizontalHeader(new MessageListHeader(this));
    // When the filter hides the current row, the selection model moves the
    // current cell to a neighbour. That is no choice of the user's: it must
    // not select (and mark) a message. Connected before the selection model
    // exists, so these run before its own handlers.
    auto quiet = [this] { m_reportCurrentChanges = false; };
    auto loud = [this] { m_reportCurrentChanges = true; };
    connect(m_filter, &QAbstractItemModel::rowsAboutToBeRemoved, this, quiet);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, loud);
    connect(m_filter, &QAbstractItemModel::rowsAboutToBeInserted, this, quiet);
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, loud);
    connect(m_filter, &QAbstractItemModel::layoutAboutToBeChanged, this, quiet);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, loud);
    connect(m_filter, &QAbstractItemModel::modelAboutToBeReset, this, quiet);
    connect(m_filter, &QAbstractItemModel::modelReset, this, loud);
    setModel(m_filter);
    setItemDelegate(new MessageListDelegate(this));
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);

    // Fixed row heights: with 10,000 rows nothing may be measured per row.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(18);
    verticalHeader()->setDefaultSectionSize(18);

    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(17);
    header->setFixedHeight(20);
    for (int column = 0; column < MessageListModel::ColumnCount; ++column)
        header->resizeSection(column, ColumnWidths[column]);
    header->setStretchLastSection(true);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    setPalette(colours);
}

QModelIndex MessageListView::viewIndex(int listRow, int column) const
{
    return m_filter->mapFromSource(m_model->index(MessageListModel::toModelRow(listRow), column));
}

int MessageListView::listRowOf(const QModelIndex &viewIndex) const
{
    const QModelIndex source = m_filter->mapToSource(viewIndex);
    return source.isValid() ? MessageListModel::toListRow(source.row()) : 0;
}

bool MessageListView::isRowShown(int listRow) const
{
    return viewIndex(listRow, 0).isValid();
}

QList<int> MessageListView::shownListRows() const
{
    QList<int> rows;
    const int count = m_filter->rowCount();
    rows.reserve(count);
    for (int r = 0; r < count; ++r)
        rows.append(listRowOf(m_filter->index(r, 0)));
    return rows;
}

int MessageListView::nearestShownRow(int listRow) const
{
    const int last = MessageListModel::toListRow(m_model->rowCount() - 1);
    for (int r = qMax(1, listRow); r <= last; ++r) {
        if (isRowShown(r))
            return r;
    }
    for (int r = qMin(listRow - 1, last); r >= 1; --r) {
        if (isRowShown(r))
            return r;
    }
    return 0;
}

int MessageListView::currentListRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? listRowOf(current) : 0;
}

int MessageListView::currentColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : 0;
}

void MessageListView::setCurrentCell(int listRow, int column)
{
    const QModelIndex cell = viewIndex(listRow, column);
    if (!cell.isValid())
        return;
    m_reportCurrentChanges = false;
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    m_reportCurrentChanges = true;
    scrollTo(cell);
}

int MessageListView::firstVisibleListRow() const
{
    const int viewRow = rowAt(0);
    return viewRow < 0 ? 1 : qMax(1, listRowOf(m_filter->index(viewRow, 0)));
}

void MessageListView::scrollToTopRow(int listRow)
{
    const int modelRow = qBound(0, MessageListModel::toModelRow(listRow), m_model->rowCount() - 1);
    const QModelIndex shown = viewIndex(nearestShownRow(MessageListModel::toListRow(modelRow)), 0);
    // Rows scroll one at a time, so the bar's value is the first visible row.
    verticalScrollBar()->setValue(shown.isValid() ? shown.row() : 0);
}

void MessageListView::focusInEvent(QFocusEvent *event)
{
    // The view would make the first cell current on focus. That is no choice
    // of the user's: it must neither select a message nor count as the current
    // row that Mark all and the reorder buttons compare with.
    const bool hadCurrent = currentIndex().isValid();
    m_reportCurrentChanges = false;
    QTableView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->clearCurrentIndex();
    m_reportCurrentChanges = true;
}

QRect MessageListView::cellRect(int listRow, int column) const
{
    return visualRect(viewIndex(listRow, column));
}

void MessageListView::mousePressEvent(QMouseEvent *event)
{
    emit interactionStarting();
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (!cell.isValid())
        return;
    m_reportCurrentChanges = false;
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    m_reportCurrentChanges = true;
    emit cellChosen(listRowOf(cell), cell.column(), event->modifiers().testFlag(Qt::ControlModifier));
}

void MessageListView::mouseMoveEvent(QMouseEvent *)
{
    // No drag selection: rows are marked by clicks only.
}

void MessageListView::mouseReleaseEvent(QMouseEvent *)
{
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a click of its own (the flag cell
    // cycles once per click).
    mousePressEvent(event);
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && cell.isValid() && cell.column() != MessageColumn::Flag)
        emit messageOpened(listRowOf(cell));
}

void MessageListView::keyPressEvent(QKeyEvent *event)
{
    emit interactionStarting();
    if (event->key() == Qt::Key_Delete) {
        emit deleteKeyPressed();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        emit selectAllRequested();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (currentListRow() >= 1)
            emit messageOpened(currentListRow());
        return;
    }
    m_keyModifiers = event->modifiers();
    QTableView::keyPressEvent(event);
    m_keyModifiers = Qt::NoModifier;
}

void MessageListView::contextMenuEvent(QContextMenuEvent *event)
{
    emit menuRequested(event->globalPos());
}

void MessageListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (!m_reportCurrentChanges || !current.isValid())
        return;
    emit cellChosen(listRowOf(current), current.column(), m_keyModifiers.testFlag(Qt::ControlModifier));
}
