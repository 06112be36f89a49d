#pragma once

#include <QTableView>

class MessageFilterModel;
class MessageListModel;

// The message list: seven columns drawn from the cell texts. A left press into
// a cell or a keyboard move to another cell reports the cell in list rows
// (header = row 0, first message = row 1); the window decides what that means.
// The view's own selection is off: marked rows are drawn from their texts.
//
// The view shows the rows through the quick filter (filterModel()); its
// interface speaks in list rows of the whole list all the same, so the rows
// the commands act on are the messages the user sees. A row the filter hides
// has no cell on screen.
class MessageListView : public QTableView
{
    Q_OBJECT

public:
    explicit MessageListView(MessageListModel *model, QWidget *parent = nullptr);

    MessageListModel *listModel() const { return m_model; }
    MessageFilterModel *filterModel() const { return m_filter; }

    // Whether the filter shows the list row.
    bool isRowShown(int listRow) const;
    // The list rows the filter shows, top to bottom.
    QList<int> shownListRows() const;
    // The shown row at or below the list row, else the nearest shown one
    // above it; 0 when the filter shows no message.
    int nearestShownRow(int listRow) const;

    // List rows (1 = first message); 0 when nothing is current.
    int currentListRow() const;
    int currentColumn() const;
    // Makes a cell current without reporting it.
    void setCurrentCell(int listRow, int column);
    int firstVisibleListRow() const;
    void scrollToTopRow(int listRow);
    // The rectangle of a cell in viewport coordinates, for tests.
    QRect cellRect(int listRow, int column) const;

signals:
    // Emitted first by every key press and mouse button press.
    void interactionStarting();
    void cellChosen(int listRow, int column, bool controlDown);
    void deleteKeyPressed();
    void selectAllRequested();
    void menuRequested(const QPoint &globalPos);
    // A double click on a message (not on its flag), or Enter on the current
    // row: the user wants the message itself.
    void messageOpened(int listRow);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    QModelIndex viewIndex(int listRow, int column) const;
    int listRowOf(const QModelIndex &viewIndex) const;

    MessageListModel *m_model;
    MessageFilterModel *m_filter;
    bool m_reportCurrentChanges = true;
    Qt::KeyboardModifiers m_keyModifiers;
};
