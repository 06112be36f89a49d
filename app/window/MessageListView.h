#pragma once

#include <QTableView>

class MessageListModel;

// The message list: seven columns drawn from the cell texts. A left press into
// a cell or a keyboard move to another cell reports the cell in list rows
// (header = row 0, first message = row 1); the window decides what that means.
// The view's own selection is off: marked rows are drawn from their texts.
class MessageListView : public QTableView
{
    Q_OBJECT

public:
    explicit MessageListView(MessageListModel *model, QWidget *parent = nullptr);

    MessageListModel *listModel() const { return m_model; }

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
    MessageListModel *m_model;
    bool m_reportCurrentChanges = true;
    Qt::KeyboardModifiers m_keyModifiers;
};
