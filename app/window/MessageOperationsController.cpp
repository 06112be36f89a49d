#include "app/window/MessageOperationsController.h"

#include "app/store/ListSorter.h"
#include "app/store/MessageExchange.h"
#include "app/store/MessageListModel.h"
#include "app/store/Disposal.h"
#include "app/store/MessageMover.h"
#include "app/store/ReadMarks.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MainCommands.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/window/ReorderButtons.h"
#include "common/MessageFile.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>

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
    c->disableBarComposeCommands();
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
    c->disableBarComposeCommands();
}

} // namespace

MessageOperationsController::MessageOperationsController(const DataDirectory &dataDirectory, const ListWidgets &widgets,
                                                         MessageListController *list, QObject *parent)
    : QObject(parent)
    , m_dataDirectory(dataDirectory)
    , m_widgets(widgets)
    , m_list(list)
    , m_disposal(std::make_unique<Disposal>())
{
    MainCommands *c = m_widgets.commands;
    auto bind = [this](QAction *action, void (MessageOperationsController::*command)()) {
        connect(action, &QAction::triggered, this,
                [this, command] { ErrorBoundary::run([&] { (this->*command)(); }); });
    };
    // Every "Delete" deletes the marked messages, as the toolbar's does.
    for (QAction *action : {c->editDelete, c->toolDelete, c->listDelete})
        bind(action, &MessageOperationsController::deleteMarked);
    for (QAction *action : {c->clearTrash, c->treeClear})
        bind(action, &MessageOperationsController::clearTrash);
    for (QAction *action : {c->markRead, c->listMarkRead})
        bind(action, &MessageOperationsController::markMarkedRead);
    for (QAction *action : {c->markUnread, c->listMarkUnread})
        bind(action, &MessageOperationsController::markMarkedUnread);
    bind(c->listByAddress, &MessageOperationsController::sortByAddress);
    bind(c->listByDate, &MessageOperationsController::sortByDate);
    for (int n = 0; n < MessageFolderCount; ++n)
        connect(c->moveTo[n], &QAction::triggered, this,
                [this, n] { ErrorBoundary::run([&] { moveMarkedTo(MessageFolder(n)); }); });
    connect(m_widgets.view, &MessageListView::deleteKeyPressed, this, [c] {
        if (c->toolDelete->isEnabled())
            c->toolDelete->trigger();
    });
    connect(m_widgets.viewer, &MessageViewer::readDelayElapsed, this,
            [this] { ErrorBoundary::run([this] { markShownMessageRead(); }); });

    ReorderButtons *reorder = m_widgets.reorderButtons;
    auto exchangeGuarded = [this](auto target) {
        return [this, target] { ErrorBoundary::run([&] { exchangeWithRow(target()); }); };
    };
    connect(reorder, &ReorderButtons::toFirst, this, exchangeGuarded([] { return 1; }));
    connect(reorder, &ReorderButtons::up, this,
            exchangeGuarded([this] { return qMax(1, m_list->currentRow() - 1); }));
    connect(reorder, &ReorderButtons::down, this,
            exchangeGuarded([this] { return qMin(m_list->lastRow(), m_list->currentRow() + 1); }));
    connect(reorder, &ReorderButtons::toLast, this, exchangeGuarded([this] { return m_list->lastRow(); }));

    m_list->setFlagCycle([this](int row) { return cycleFlag(row); });
}

MessageOperationsController::~MessageOperationsController() = default;

bool MessageOperationsController::runExclusive(const std::function<void()> &command)
{
    if (m_fileCommandRunning)
        return false;
    m_fileCommandRunning = true;
    const auto lift = qScopeGuard([this] {
        m_fileCommandRunning = false;
        // Queued: what waited starts once the command's error, if any, is shown.
        QTimer::singleShot(0, this, [this] { afterFileCommand(); });
    });
    command();
    return true;
}

void MessageOperationsController::afterFileCommand()
{
    // Another command began meanwhile; its own end comes later.
    if (m_fileCommandRunning)
        return;
    if (!m_deferredReadMark.isEmpty()) {
        const QString wanted = std::exchange(m_deferredReadMark, QString());
        if (m_widgets.viewer->shownMessageFile() == wanted)
            ErrorBoundary::run([this] { markShownMessageRead(); });
    }
    emit fileCommandEnded();
}

void MessageOperationsController::keepWindowLive()
{
    // The window paints between two messages; the user's clicks and keys
    // wait until the command has ended.
    m_widgets.viewer->stopReadTimer();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MessageOperationsController::moveMarkedTo(MessageFolder target)
{
    const MessageFolder chosen = m_list->listedFolder();
    // The menu never offers the listed folder; a message is not moved onto itself.
    if (target == chosen)
        return;
    runExclusive([&] {
        m_widgets.viewer->stopReadTimer();
        MessageMover mover(m_dataDirectory);
        mover.setDisposal(m_disposal.get());
        const QList<MessageRow> rows = m_widgets.model->rows();
        runThenRefresh(
            [&] {
                mover.moveMarked(chosen, target, rows,
                                 [this](const MessageMover::MovedMessage &) { keepWindowLive(); });
            },
            [&] {
                // The relisting forgets a row beyond the new list; this is the
                // row the user was on.
                const int shownRow = m_list->currentRow();
                m_list->listFolder(target, ListMode::CountOnly);
                m_list->listFolder(chosen, ListMode::Full);
                enableAfterMoveOrDelete(m_widgets.commands,
                                        MessageMover::listHoldsMessage(m_widgets.model->rows()));
                m_widgets.tree->viewport()->update();
                // The relisting keeps the viewer's page, which may be a message
                // that has just left the folder: show what now stands at the row
                // instead, as after a delete.
                reselectAfterChange(shownRow);
            });
    });
}

void MessageOperationsController::deleteMarked()
{
    // The question is inside the guard: its event loop must not let another
    // command change the rows about to be deleted.
    runExclusive([&] {
        if (!askYesNo(m_widgets.view->window(), tr("Do you want to delete message?")))
            return;
        m_widgets.viewer->stopReadTimer();
        const MessageFolder chosen = m_list->listedFolder();
        MessageMover mover(m_dataDirectory);
        mover.setDisposal(m_disposal.get());
        const QList<MessageRow> rows = m_widgets.model->rows();
        runThenRefresh(
            [&] {
                mover.deleteMarked(chosen, rows,
                                   [this](const MessageMover::MovedMessage &) { keepWindowLive(); });
            },
            [&] {
                // Judged on the rows as they stood before the deletion.
                enableAfterMoveOrDelete(m_widgets.commands, MessageMover::listHoldsMessage(rows));
                m_list->rememberTopRow();
                m_widgets.headerStrip->hide();
                const int shownRow = m_list->currentRow();
                if (chosen == MessageFolder::Removed) {
                    m_list->listFolder(MessageFolder::Removed, ListMode::Full);
                } else {
                    m_list->listFolder(MessageFolder::Removed, ListMode::CountOnly);
                    m_list->listFolder(chosen, ListMode::Full);
                }
                m_widgets.tree->viewport()->update();
                m_widgets.viewer->showBlank();
                m_widgets.viewer->stopReadTimer();
                reselectAfterChange(shownRow);
            });
    });
}

void MessageOperationsController::reselectAfterChange(int shownRow)
{
    MessageListModel *model = m_widgets.model;
    // The row the user was on, or the new last row when the list became
    // shorter than that.
    int row = shownRow < 1 ? 0
                           : MessageMover::currentRowAfterDelete(MessageListModel::toModelRow(shownRow),
                                                                 model->rowCount())
                                 + 1;
    // Under the quick filter: the next message the user sees.
    if (row >= 1 && !m_widgets.view->isRowShown(row))
        row = m_widgets.view->nearestShownRow(row);
    m_list->setCurrentRow(row);

    const bool showsMessage =
        row >= 1 && !model->cell(MessageListModel::toModelRow(row), MessageColumn::Correspondent).isEmpty();
    if (!showsMessage) {
        // Nothing to show: no command may act on a message that is gone.
        m_list->setCurrentRow(0);
        if (!MessageMover::listHoldsMessage(model->rows()))
            m_widgets.commands->setMessageCommandsEnabled(false, true);
        m_widgets.commands->saveAttachments->setEnabled(false);
        m_widgets.headerStrip->hide();
        m_widgets.reorderButtons->hide();
        m_widgets.viewer->showBlank();
        return;
    }
    m_widgets.view->setCurrentCell(row, MessageColumn::Correspondent);
    // The relisting turned navigation off to keep the old page; this selection
    // is meant to load the message that now stands at the row.
    m_widgets.viewer->setNavigationAllowed(true);
    m_list->selectRow(row, MessageColumn::Correspondent, false, MessageListController::Origin::Program);
}

void MessageOperationsController::clearTrash()
{
    runExclusive([&] {
        if (!askYesNo(m_widgets.view->window(), tr("Do you want to clear removed messages?"))) {
            m_widgets.tree->viewport()->update();
            return;
        }
        MessageMover mover(m_dataDirectory);
        runThenRefresh([&] { mover.clearRemoved(); },
                       [&] {
                           // The Trash is shown as if opened afresh, whatever was
                           // listed before: its rows, title and captions agree,
                           // and the viewer no longer shows an erased message.
                           m_widgets.tree->selectFolder(MessageFolder::Removed);
                           m_list->openFolder();
                           enableAfterClear(m_widgets.commands,
                                            MessageMover::listHoldsMessage(m_widgets.model->rows()));
                           m_widgets.tree->viewport()->update();
                       });
    });
}

void MessageOperationsController::markMarkedRead()
{
    runExclusive([&] {
        m_widgets.viewer->stopReadTimer();
        QList<MessageRow> rows = m_widgets.model->rows();
        // The cells follow each rewritten file at once, and the counts follow
        // the cells even when a later file fails.
        runThenRefresh(
            [&] {
                ReadMarks::markRead(m_list->listedFolderPath(), rows,
                                    [this](int row, const QString &correspondent) {
                                        m_widgets.model->setCell(row, MessageColumn::Correspondent,
                                                                 correspondent);
                                    });
            },
            [&] { m_list->recountFromList(); });
    });
}

void MessageOperationsController::markMarkedUnread()
{
    // The read timer runs on: a shown unread message still turns read when it fires.
    runExclusive([&] {
        QList<MessageRow> rows = m_widgets.model->rows();
        runThenRefresh(
            [&] {
                ReadMarks::markUnread(m_list->listedFolderPath(), rows,
                                      [this](int row, const QString &correspondent) {
                                          m_widgets.model->setCell(row, MessageColumn::Correspondent,
                                                                   correspondent);
                                      });
            },
            [&] { m_list->recountFromList(); });
    });
}

void MessageOperationsController::markShownMessageRead()
{
    MessageViewer *viewer = m_widgets.viewer;
    viewer->stopReadTimer();
    if (m_fileCommandRunning) {
        m_deferredReadMark = viewer->shownMessageFile();
        return;
    }
    runExclusive([&] {
        const MessageRow *row = m_list->currentMessageRow();
        if (!row)
            return;
        const QString path = m_list->listedFolderPath() + u'/' + rowFileName(*row);
        // Only the message on screen is turned read: a relisting that kept the
        // page may have put another message at the current row.
        if (QFileInfo(path).absoluteFilePath() != viewer->shownMessageFile())
            return;

        const int modelRow = MessageListModel::toModelRow(m_list->currentRow());
        const QString changed = MessageFile::markRead(path, (*row)[MessageColumn::Flag]);
        if (!changed.isNull())
            m_widgets.model->setCell(modelRow, MessageColumn::Correspondent, changed);

        m_list->listFolder(m_list->listedFolder(), ListMode::CountOnly);
        m_widgets.tree->viewport()->update();
        m_list->makeCurrentRow(m_list->currentRow());
        viewer->stopReadTimer();
        m_widgets.view->viewport()->update();
    });
}

void MessageOperationsController::exchangeWithRow(int target)
{
    runExclusive([&] {
        const int current = m_list->currentRow();
        const int last = m_list->lastRow();
        // Disabled under the quick filter (see MessageListController).
        if (current == 0 || current > last || target < 1 || target > last || m_list->isFiltering())
            return;
        MessageListModel *model = m_widgets.model;
        const int a = MessageListModel::toModelRow(current);
        const int b = MessageListModel::toModelRow(target);
        const MessageRow rowA = model->rows().at(a);
        const MessageRow rowB = model->rows().at(b);
        const QString fileA = rowFileName(rowA);
        const QString fileB = rowFileName(rowB);
        if (fileA.isEmpty() || fileB.isEmpty())
            return;

        if (a != b) {
            MessageExchange::exchange(m_list->listedFolderPath(), fileA, fileB);
            // Each message takes the other's place and number; the importance
            // stays with its message.
            auto importanceOf = [](const MessageRow &row) {
                const QString &cell = row[MessageColumn::ImportanceAndFile];
                return cell.left(cell.size() - rowFileName(row).size());
            };
            model->setCell(a, MessageColumn::ImportanceAndFile, importanceOf(rowB) + fileA);
            model->setCell(b, MessageColumn::ImportanceAndFile, importanceOf(rowA) + fileB);
            for (int column = MessageColumn::Attachments; column <= MessageColumn::Size; ++column) {
                model->setCell(a, column, rowB[column]);
                model->setCell(b, column, rowA[column]);
            }
        }
        m_list->makeCurrentRow(target);
    });
}

bool MessageOperationsController::cycleFlag(int row)
{
    bool goOn = true;
    runExclusive([&] {
        MessageListModel *model = m_widgets.model;
        const int modelRow = MessageListModel::toModelRow(row);
        const MessageRow &current = model->rows().at(modelRow);
        const QString flag = current[MessageColumn::Flag];
        const QString next = flag.isEmpty() ? QStringLiteral(" ") : flag == u" " ? QStringLiteral("  ") : QString();
        const QString path = m_list->listedFolderPath() + u'/' + rowFileName(current);
        model->setCell(modelRow, MessageColumn::Flag, next);
        if (!QFileInfo::exists(path)) {
            goOn = false;
            return;
        }
        MessageFile::setFlag(path, next);
    });
    return goOn;
}

void MessageOperationsController::sortByAddress()
{
    rearrangeRows(ListSorter::byEmail);
}

void MessageOperationsController::sortByDate()
{
    rearrangeRows(ListSorter::byDate);
}

void MessageOperationsController::rearrangeRows(void (*sort)(QList<MessageRow> &))
{
    // No file changes, but the rows a running command works from must stay put.
    runExclusive([&] {
        MessageListModel *model = m_widgets.model;
        MessageListView *view = m_widgets.view;
        QList<MessageRow> rows = model->rows();
        if (rows.size() < 2)
            return;
        // The shown message keeps its place in the user's eyes: the current row
        // follows it to where it now stands, so the reorder buttons, Reply and
        // the read timer still act on the message the viewer shows. Nothing is
        // loaded again.
        const MessageRow *shown = m_list->currentMessageRow();
        const QString shownFile = shown ? rowFileName(*shown) : QString();
        const int topRow = view->firstVisibleListRow();
        int currentRow = view->currentListRow();
        const int currentColumn = view->currentColumn();

        sort(rows);
        if (!shownFile.isEmpty()) {
            for (qsizetype r = 0; r < rows.size(); ++r) {
                if (rowFileName(rows.at(r)) == shownFile) {
                    currentRow = MessageListModel::toListRow(int(r));
                    m_list->setCurrentRow(currentRow);
                    break;
                }
            }
        }
        model->setRows(std::move(rows));
        view->scrollToTopRow(topRow);
        if (currentRow >= 1)
            view->setCurrentCell(currentRow, currentColumn < 0 ? 0 : currentColumn);
        view->viewport()->update();
    });
}
