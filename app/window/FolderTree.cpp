/*
 * Shows one top-level node per message folder and turns clicks, Enter and right clicks into
 * signals. Node row n always holds MessageFolder(n), which selectedFolder, selectFolder and
 * folderRect rely on. The counters live in the delegate, which this tree only updates and
 * repaints.
 */
#include "app/window/FolderTree.h"

#include "app/window/FolderTreeDelegate.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {
// Maps each folder to the picture name that the delegate draws. Removed uses the trash picture.
QString pictureOf(MessageFolder folder)
{
    switch (folder) {
    case MessageFolder::Inbox:
        return QStringLiteral("folder_inbox");
    case MessageFolder::Sent:
        return QStringLiteral("folder_sent");
    case MessageFolder::Drafts:
        return QStringLiteral("folder_drafts");
    case MessageFolder::Removed:
        return QStringLiteral("folder_trash");
    }
    return {};
}
} // namespace

FolderTree::FolderTree(QWidget *parent)
    : QTreeWidget(parent)
    , m_delegate(new FolderTreeDelegate(this))
{
    setObjectName(QStringLiteral("folderTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);

    // A light selection, the same with and without the focus: it stays
    // visible while the list has the keyboard, and the blue unread counter
    // stays readable on it.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, selectionColour());
        colours.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    setPalette(colours);

    for (int n = 0; n < MessageFolderCount; ++n) {
        auto *item = new QTreeWidgetItem(this, {folderCaption(MessageFolder(n))});
        // UserRole + 1 is the role the delegate reads to find the picture name.
        item->setData(0, Qt::UserRole + 1, pictureOf(MessageFolder(n)));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
    }
}

void FolderTree::showCount(MessageFolder folder, const FolderCount &count)
{
    m_delegate->setCount(folder, count);
    // The counters are not item data, so the viewport must be repainted explicitly.
    viewport()->update();
}

FolderCount FolderTree::shownCount(MessageFolder folder) const
{
    return m_delegate->count(folder);
}

MessageFolder FolderTree::selectedFolder() const
{
    const QModelIndex current = currentIndex();
    // With no selection, the Inbox is returned even though no node is highlighted.
    if (!hasSelectedFolder())
        return MessageFolder::Inbox;
    return MessageFolder(current.row());
}

bool FolderTree::hasSelectedFolder() const
{
    const QList<QTreeWidgetItem *> items = selectedItems();
    return !items.isEmpty() && currentIndex().isValid();
}

void FolderTree::selectFolder(MessageFolder folder)
{
    QTreeWidgetItem *node = topLevelItem(int(folder));
    // Both current and selected are set, so hasSelectedFolder, which needs both, is true
    // afterwards. The folder value must be in range, or the item is null.
    setCurrentItem(node);
    node->setSelected(true);
}

QRect FolderTree::folderRect(MessageFolder folder) const
{
    return visualItemRect(topLevelItem(int(folder)));
}

void FolderTree::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class runs first so the clicked node is current before openRequested is handled. A
    // release over empty space opens nothing.
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()))
        emit openRequested();
}

void FolderTree::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (hasSelectedFolder())
            emit openRequested();
        // Enter is consumed even with no selection, so it never reaches the base class.
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void FolderTree::contextMenuEvent(QContextMenuEvent *event)
{
    // Only the global position is emitted; the tree opens no menu of its own.
    emit menuRequested(event->globalPos());
}
