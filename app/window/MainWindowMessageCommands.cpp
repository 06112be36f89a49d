// The message operations of the main window: moving, deleting, clearing the
// Trash, read and unread marks, and sorting the list. The store does the work
// on the files; this file keeps the list, the counts, the enabled commands,
// the header strip and the viewer in step with it.

#include "app/store/FolderCounts.h"
#include "app/window/FolderTree.h"
#include "app/window/HeaderStrip.h"
#include "app/store/ListSorter.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "app/store/MessageMover.h"
#include "app/window/MessageViewer.h"
#include "app/store/ReadMarks.h"
#include "app/window/ReorderButtons.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScopedValueRollback>

#include <functional>

namespace {

// Runs an operation and then the steps that bring the window up to date with
// the files. When the operation fails half-way the window is brought up to
// date all the same, since what was done stays done and a list still naming
// messages that moved away would only lead to more errors; the operation's
// error is the one the user sees.
void runThenRefresh(const std::function<void()> &operation, const std::function<void()> &refresh)
{
    try {
        operation();
    } catch (...) {
        try {
            refresh();
        } catch (...) {
            // The first error says what went wrong; this one would only hide it.
        }
        throw;
    }
    refresh();
}

bool askYesNo(QWidget *parent, const QString &question)
{
    return QMessageBox::question(parent, QApplication::applicationName(), question,
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

// The print commands need a message shown, which only a new selection gives;
// the rest of the message commands follow whether the list holds a message.
void enableAfterMoveOrDelete(MainCommands *c, bool listHoldsMessage)
{
    c->setMessageCommandsEnabled(listHoldsMessage, true);
    c->printPreview->setEnabled(false);
    c->print->setEnabled(false);
    c->toolPrint->setEnabled(false);
    c->toolReply->setEnabled(false);
}

// Clearing leaves the Edit menu's marks and "Move to" as they were.
void enableAfterClear(MainCommands *c, bool listHoldsMessage)
{
    c->printPreview->setEnabled(false);
    c->print->setEnabled(false);
    for (QAction *action : {c->toolDelete, c->editDelete, c->saveAs, c->listReply, c->listPrint,
                            c->listMarkRead, c->listMarkUnread, c->listDelete})
        action->setEnabled(listHoldsMessage);
    c->toolPrint->setEnabled(false);
    c->toolReply->setEnabled(false);
}

// On while a move, a delete or a clear runs. Between two messages the window
// processes events, and a mail check started by its interval timer pumps user
// input in turn, so a second file command could otherwise start on a list
// whose files are moving underneath it.
bool fileCommandRunning = false;

// Keeps the window painting between two messages of a long command; the
// user's clicks and keys wait until the command has ended.
void keepWindowLive(MessageViewer *viewer)
{
    viewer->stopReadTimer();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

void MainWindow::moveMarkedTo(MessageFolder target)
{
    const MessageFolder chosen = m_listController->listedFolder();
    // The menu never offers the listed folder; a message is not moved onto itself.
    if (target == chosen || fileCommandRunning)
        return;
    const QScopedValueRollback running(fileCommandRunning, true);
    m_viewer->stopReadTimer();
    MessageMover mover(m_state.DataDirectory);
    const QList<MessageRow> rows = m_listModel->rows();
    runThenRefresh(
        [&] {
            mover.moveMarked(chosen, target, rows,
                             [this](const MessageMover::MovedMessage &) { keepWindowLive(m_viewer); });
        },
        [&] {
            // The relisting forgets a row beyond the new list; this is the row
            // the user was on.
            const int shownRow = m_state.CurrentRow;
            m_listController->listFolder(target, ListMode::CountOnly);
            m_listController->listFolder(chosen, ListMode::Full);
            enableAfterMoveOrDelete(m_commands, MessageMover::listHoldsMessage(m_listModel->rows()));
            m_folderTree->viewport()->update();
            // The relisting keeps the viewer's page, which may be a message that
            // has just left the folder: show what now stands at the row instead,
            // as after a delete.
            reselectAfterChange(shownRow);
        });
}

void MainWindow::deleteMarkedMessages()
{
    if (fileCommandRunning)
        return;
    const QScopedValueRollback running(fileCommandRunning, true);
    if (!askYesNo(this, tr("Do you want to delete message?")))
        return;
    m_viewer->stopReadTimer();
    const MessageFolder chosen = m_listController->listedFolder();
    MessageMover mover(m_state.DataDirectory);
    const QList<MessageRow> rows = m_listModel->rows();
    runThenRefresh(
        [&] {
            mover.deleteMarked(chosen, rows,
                               [this](const MessageMover::MovedMessage &) { keepWindowLive(m_viewer); });
        },
        [&] {
            enableAfterMoveOrDelete(m_commands, MessageMover::listHoldsMessage(rows));
            m_state.RememberedTopRow = m_listView->firstVisibleListRow();
            m_headerStrip->hide();
            const int shownRow = m_state.CurrentRow;
            if (chosen == MessageFolder::Removed) {
                m_listController->listFolder(MessageFolder::Removed, ListMode::Full);
            } else {
                m_listController->listFolder(MessageFolder::Removed, ListMode::CountOnly);
                m_listController->listFolder(chosen, ListMode::Full);
            }
            m_folderTree->viewport()->update();
            m_viewer->showBlank();
            m_viewer->stopReadTimer();
            reselectAfterChange(shownRow);
        });
}

void MainWindow::reselectAfterChange(int shownRow)
{
    // The row the user was on, or the new last row when the list became
    // shorter than that.
    const int row = shownRow < 1 ? 0
                                 : MessageMover::currentRowAfterDelete(MessageListModel::toModelRow(shownRow),
                                                                       m_listModel->rowCount())
                                       + 1;
    m_state.CurrentRow = row;

    const bool showsMessage = row >= 1
                              && !m_listModel->cell(MessageListModel::toModelRow(row), MessageColumn::Correspondent)
                                      .isEmpty();
    if (!showsMessage) {
        // Nothing to show: no command may act on a message that is gone.
        m_state.CurrentRow = 0;
        if (!MessageMover::listHoldsMessage(m_listModel->rows()))
            m_commands->setMessageCommandsEnabled(false, true);
        m_commands->saveAttachments->setEnabled(false);
        m_headerStrip->hide();
        m_reorderButtons->hide();
        m_viewer->showBlank();
        return;
    }
    m_listView->setCurrentCell(row, MessageColumn::Correspondent);
    // The relisting turned navigation off to keep the old page; this selection
    // is meant to load the message that now stands at the row.
    m_state.AllowNavigation = true;
    m_listController->selectRow(row, MessageColumn::Correspondent, false,
                                MessageListController::Origin::Program);
}

void MainWindow::clearTrash()
{
    if (fileCommandRunning)
        return;
    const QScopedValueRollback running(fileCommandRunning, true);
    if (!askYesNo(this, tr("Do you want to clear removed messages?"))) {
        m_folderTree->viewport()->update();
        return;
    }
    MessageMover mover(m_state.DataDirectory);
    runThenRefresh([&] { mover.clearRemoved(); },
                   [&] {
                       // The Trash is shown as if opened afresh, whatever was
                       // listed before: its rows, title and captions agree, and
                       // the viewer no longer shows an erased message.
                       m_folderTree->selectFolder(MessageFolder::Removed);
                       m_listController->openFolder();
                       enableAfterClear(m_commands, MessageMover::listHoldsMessage(m_listModel->rows()));
                       m_folderTree->viewport()->update();
                   });
}

void MainWindow::markMarkedRead()
{
    m_viewer->stopReadTimer();
    QList<MessageRow> rows = m_listModel->rows();
    runThenRefresh(
        [&] {
            ReadMarks::markRead(m_listController->listedFolderPath(), rows,
                                [this](int row, const QString &correspondent) {
                                    m_listModel->setCell(row, MessageColumn::Correspondent, correspondent);
                                });
        },
        [&] { m_listController->recountFromList(); });
}

void MainWindow::markMarkedUnread()
{
    // The read timer runs on: a shown unread message still turns read when it fires.
    QList<MessageRow> rows = m_listModel->rows();
    runThenRefresh(
        [&] {
            ReadMarks::markUnread(m_listController->listedFolderPath(), rows,
                                  [this](int row, const QString &correspondent) {
                                      m_listModel->setCell(row, MessageColumn::Correspondent, correspondent);
                                  });
        },
        [&] { m_listController->recountFromList(); });
}

void MainWindow::sortByAddress()
{
    rearrangeRows(ListSorter::byEmail);
}

void MainWindow::sortByDate()
{
    rearrangeRows(ListSorter::byDate);
}

void MainWindow::rearrangeRows(void (*sort)(QList<MessageRow> &))
{
    QList<MessageRow> rows = m_listModel->rows();
    if (rows.size() < 2)
        return;
    // The shown message keeps its place in the user's eyes: the current row
    // follows it to where it now stands, so the reorder buttons, Reply and the
    // read timer still act on the message the viewer shows. Nothing is loaded
    // again.
    const int shownModelRow = MessageListModel::toModelRow(m_state.CurrentRow);
    const QString shownFile = shownModelRow >= 0 && shownModelRow < rows.size()
                                  ? rowFileName(rows.at(shownModelRow))
                                  : QString();
    const int topRow = m_listView->firstVisibleListRow();
    int currentRow = m_listView->currentListRow();
    const int currentColumn = m_listView->currentColumn();

    sort(rows);
    if (!shownFile.isEmpty()) {
        for (qsizetype r = 0; r < rows.size(); ++r) {
            if (rowFileName(rows.at(r)) == shownFile) {
                m_state.CurrentRow = MessageListModel::toListRow(int(r));
                currentRow = m_state.CurrentRow;
                break;
            }
        }
    }
    m_listModel->setRows(std::move(rows));
    m_listView->scrollToTopRow(topRow);
    if (currentRow >= 1)
        m_listView->setCurrentCell(currentRow, currentColumn < 0 ? 0 : currentColumn);
    m_listView->viewport()->update();
}
