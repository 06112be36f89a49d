#pragma once

#include "common/DataDirectory.h"
#include "app/store/FolderCounts.h"

#include <QTreeWidget>

class FolderTreeDelegate;

// The four folders, Inbox, Sent, Drafts and Trash, in the order of their
// numbers, each with its counters. A click or Enter opens the folder; a right
// click selects the node and asks for the folder menu. The counters are what
// the list last counted (MessageListController).
class FolderTree : public QTreeWidget
{
    Q_OBJECT

public:
    explicit FolderTree(QWidget *parent = nullptr);

    // The counters drawn beside a folder's caption; nothing is counted here.
    void showCount(MessageFolder folder, const FolderCount &count);
    FolderCount shownCount(MessageFolder folder) const;

    // The selected node's folder; the Inbox while none is selected.
    MessageFolder selectedFolder() const;
    bool hasSelectedFolder() const;
    void selectFolder(MessageFolder folder);
    // The selected node's background.
    static QColor selectionColour() { return QColor(0xCC, 0xE4, 0xF7); }
    // The node's rectangle, for tests and tool tips.
    QRect folderRect(MessageFolder folder) const;

signals:
    void openRequested();
    void menuRequested(const QPoint &globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    FolderTreeDelegate *m_delegate;
};
