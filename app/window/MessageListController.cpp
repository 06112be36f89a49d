#include "app/window/MessageListController.h"

#include "app/ui/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MainCommands.h"
#include "common/MessageFile.h"
#include "app/store/HeaderCache.h"
#include "app/store/MessageMover.h"
#include "app/store/MessageFilterModel.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "app/window/QuickFilterEdit.h"
#include "app/window/MessageViewer.h"
#include "app/window/ReorderButtons.h"
#include "app/window/ZoomBox.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <utility>

MessageListController::MessageListController(const DataDirectory &dataDirectory, const ListWidgets &widgets,
                                             QObject *parent)
    : QObject(parent)
    , m_dataDirectory(dataDirectory)
    , m_widgets(widgets)
{
    MessageListView *view = m_widgets.view;
    connect(view, &MessageListView::interactionStarting, this,
            [this] { rememberTopRow(); });
    connect(view, &MessageListView::cellChosen, this, [this](int row, int column, bool control) {
        ErrorBoundary::run([&] { selectRow(row, column, control, Origin::User); });
    });
    connect(view, &MessageListView::selectAllRequested, this,
            [this] { ErrorBoundary::run([this] { markAll(); }); });
    connect(m_widgets.tree, &FolderTree::openRequested, this,
            [this] { ErrorBoundary::run([this] { openFolder(); }); });
    connect(m_widgets.tree, &FolderTree::menuRequested, this, &MessageListController::showTreeMenu);
    connect(view, &MessageListView::menuRequested, this, &MessageListController::showListMenu);
    // A zoom applies to the page shown; the next page starts at its natural size.
    connect(m_widgets.headerStrip->zoomList(), &ZoomBox::zoomChosen, m_widgets.viewer,
            &MessageViewer::setBodyZoom);
    if (m_widgets.filterEdit) {
        connect(m_widgets.filterEdit, &QuickFilterEdit::textChanged, this,
                [this](const QString &text) { ErrorBoundary::run([&] { setFilterText(text); }); });
        connect(m_widgets.filterEdit, &QuickFilterEdit::listRequested, this, [this] {
            m_widgets.view->setFocus(Qt::OtherFocusReason);
            if (m_currentRow == 0) {
                const QList<int> shown = m_widgets.view->shownListRows();
                if (!shown.isEmpty())
                    ErrorBoundary::run([&] { makeCurrentRow(shown.first()); });
            }
        });
    }
    if (m_widgets.filterCount)
        m_widgets.filterCount->hide();
}

MessageListController::~MessageListController()
{
    m_stopLooking = true;
    if (m_startLook.joinable())
        m_startLook.join();
}

QString MessageListController::listedFolderPath() const
{
    return m_dataDirectory.folderPath(m_listedFolder);
}

int MessageListController::lastRow() const
{
    return MessageListModel::toListRow(m_widgets.model->rowCount() - 1);
}

const MessageRow *MessageListController::currentMessageRow() const
{
    const int modelRow = MessageListModel::toModelRow(m_currentRow);
    if (m_currentRow < 1 || modelRow >= m_widgets.model->rowCount())
        return nullptr;
    const MessageRow &row = m_widgets.model->rows().at(modelRow);
    return rowFileName(row).isEmpty() ? nullptr : &row;
}

void MessageListController::listFolder(MessageFolder folder, ListMode mode)
{
    const FolderLister lister(m_dataDirectory.folderPath(folder),
                              HeaderCache::pathFor(m_dataDirectory, folder));
    QList<MessageRow> rows;
    FolderCount count;
    if (mode == ListMode::Full) {
        // The chosen message keeps its place by its file, not by its row:
        // files added or removed before it (a copy filed in Sent, an import,
        // another program) move it to another row, and whatever came to its
        // old row is not the message the viewer shows.
        const QString chosenFile = folder == m_listedFolder ? currentFileName() : QString();
        m_listedFolder = folder;
        try {
            count = lister.list(mode, &rows);
        } catch (...) {
            m_widgets.model->setRows(std::move(rows));
            throw;
        }
        m_widgets.model->setRows(std::move(rows));
        if (!chosenFile.isEmpty())
            followFile(chosenFile);
    } else {
        count = lister.list(mode, nullptr);
    }
    showListed(folder, count, mode);
}

QString MessageListController::currentFileName() const
{
    const MessageListModel *model = m_widgets.model;
    const int modelRow = MessageListModel::toModelRow(m_currentRow);
    if (m_currentRow < 1 || modelRow >= model->rowCount())
        return {};
    // As the view reads it: one row, without waiting for the rest of a
    // start's rows to be decoded.
    MessageRow row;
    row[MessageColumn::ImportanceAndFile] =
        model->data(model->index(modelRow, MessageColumn::ImportanceAndFile)).toString();
    return rowFileName(row);
}

void MessageListController::followFile(const QString &fileName)
{
    const QList<MessageRow> &rows = m_widgets.model->rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rowFileName(rows.at(i)) == fileName) {
            m_currentRow = MessageListModel::toListRow(int(i));
            return;
        }
    }
    // Gone (sent from Drafts, removed by another program): whatever came to
    // its row is not what the viewer shows, and a command must not act on
    // it. Nothing is chosen, and the viewer no longer shows the message.
    m_currentRow = 0;
    hideMessageParts();
}

void MessageListController::showListed(MessageFolder folder, const FolderCount &count, ListMode mode)
{
    m_widgets.statusText->setText(folderStatusText(count));
    setCount(folder, count);
    emit countsChanged();

    if (mode == ListMode::Full) {
        showFilterCount();
        restorePlace();
    }
}

void MessageListController::listFoldersAtStart(std::future<FolderLister::CacheSnapshot> inboxCache)
{
    QList<Look> toLookAt;
    // The Inbox last, so that the list and the status bar show it.
    for (const MessageFolder folder :
         {MessageFolder::Sent, MessageFolder::Drafts, MessageFolder::Removed, MessageFolder::Inbox}) {
        const ListMode mode = folder == MessageFolder::Inbox ? ListMode::Full : ListMode::CountOnly;
        const Look look{folder, m_dataDirectory.folderPath(folder), HeaderCache::pathFor(m_dataDirectory, folder)};
        FolderLister::CacheSnapshot cache = FolderLister(look.path, look.cache)
                                                .cacheVouchingForFolder(folder == MessageFolder::Inbox ? std::move(inboxCache)
                                                                                                   : std::future<FolderLister::CacheSnapshot>());
        if (!cache) {
            listFolder(folder, mode);
            continue;
        }
        const FolderCount count = cache->count();
        if (mode == ListMode::Full) {
            m_listedFolder = folder;
            // Decoded as the view shows them, and the rest after the first paint.
            m_widgets.model->setCachedRows(std::move(cache));
        }
        showListed(folder, count, mode);
        toLookAt.append(look);
    }
    if (toLookAt.isEmpty())
        return;
    m_toLookAt = toLookAt;
    QTimer::singleShot(2000, this, &MessageListController::lookAtFilesListedFromCache);
}

void MessageListController::lookAtFilesListedFromCache()
{
    m_widgets.model->decodeRowsInBackground();
    if (m_toLookAt.isEmpty() || m_startLook.joinable())
        return;
    m_startLook = std::thread([this, toLookAt = std::exchange(m_toLookAt, {})] {
#ifdef Q_OS_LINUX
        // After the window's own work.
        ::setpriority(PRIO_PROCESS, ::gettid(), 10);
#endif
        for (const Look &look : toLookAt) {
            if (m_stopLooking)
                return;
            // The window's own listing reads what changed and brings the
            // cache up to date.
            if (!FolderLister(look.path, look.cache).matchesCache()) {
                const MessageFolder folder = look.folder;
                QMetaObject::invokeMethod(this, [this, folder] { relistChangedFolder(folder); },
                                          Qt::QueuedConnection);
            }
        }
        m_lookDone = true;
#ifdef __GLIBC__
        // What the look allocated for a hundred thousand names goes back to
        // the system, not to the allocator's free lists.
        ::malloc_trim(0);
#endif
    });
}

void MessageListController::relistChangedFolder(MessageFolder folder)
{
    // A command relists what it touched when it ends; this waits for it, so
    // that the rows never change under a command.
    if (m_commandRunning && m_commandRunning()) {
        QTimer::singleShot(200, this, [this, folder] { relistChangedFolder(folder); });
        return;
    }
    ErrorBoundary::run([&] {
        if (folder == m_listedFolder) {
            rememberTopRow();
            listFolder(folder, ListMode::Full);
        } else {
            listFolder(folder, ListMode::CountOnly);
        }
    });
}

void MessageListController::restorePlace()
{
    MessageListView *view = m_widgets.view;
    view->scrollToTopRow(m_rememberedTopRow);
    const int last = lastRow();
    if (m_currentRow >= 1 && m_currentRow <= last && !view->isRowShown(m_currentRow)) {
        // The quick filter hides the row now at the user's place: it is
        // neither marked nor chosen, as a row beyond the list would not be.
        m_currentRow = 0;
        return;
    }
    if (m_currentRow == 1) {
        view->setFocus();
        view->setCurrentCell(1, view->currentColumn());
        setMarked(0, true);
    } else if (m_currentRow >= 2 && m_currentRow <= last) {
        // The viewer already shows this message; it keeps its page. A row
        // without a message loads nothing, and the flag must not stay off for
        // the next message the user chooses.
        const int modelRow = MessageListModel::toModelRow(m_currentRow);
        m_widgets.viewer->setNavigationAllowed(
            m_widgets.model->cell(modelRow, MessageColumn::Correspondent).isEmpty());
        const int column = m_clickedColumn;
        view->setCurrentCell(m_currentRow, column);
        selectRow(m_currentRow, column, false, Origin::Program);
    } else if (m_currentRow > last) {
        // The row is gone; nothing may act on a row that no longer exists.
        m_currentRow = 0;
    }
}

void MessageListController::setCount(MessageFolder folder, const FolderCount &count)
{
    m_folderCounts[int(folder)] = count;
    m_widgets.tree->showCount(folder, count);
}

void MessageListController::rememberTopRow()
{
    m_rememberedTopRow = m_widgets.view->firstVisibleListRow();
}

void MessageListController::recountFromList()
{
    const FolderCount count = countRows(m_widgets.model->rows());
    m_widgets.statusText->setText(folderStatusText(count));
    setCount(m_listedFolder, count);
    emit countsChanged();
}

void MessageListController::openFolder()
{
    const MessageFolder folder = m_widgets.tree->selectedFolder();
    // The filter was typed for the folder's own messages; another folder
    // opens whole. Relisting the same folder (after a mail check) keeps it.
    if (folder != m_listedFolder && m_widgets.filterEdit)
        m_widgets.filterEdit->clear();
    m_widgets.viewer->stopReadTimer();
    m_rememberedTopRow = 1;
    m_currentRow = 0;
    m_widgets.commands->clearTrash->setEnabled(false);
    m_widgets.reorderButtons->hide();
    m_widgets.folderTitle->setText(QStringLiteral("  ") + folderCaption(folder));
    const bool outgoing = folder == MessageFolder::Sent || folder == MessageFolder::Drafts;
    m_widgets.headerStrip->setFirstFieldCaption(outgoing ? tr("Send to:") : tr("From adress:"));

    listFolder(folder, ListMode::Full);
    if (folder == MessageFolder::Removed)
        m_widgets.commands->clearTrash->setEnabled(true);
    // The keys go to the opened folder's messages: Down chooses the next one,
    // Delete deletes.
    m_widgets.view->setFocus(Qt::OtherFocusReason);

    if (markedRowCount() > 0)
        return;
    hideMessageParts();
}

void MessageListController::hideMessageParts()
{
    m_widgets.commands->setMessageCommandsEnabled(false, false);
    m_widgets.commands->saveAttachments->setEnabled(false);
    m_widgets.headerStrip->hide();
    m_widgets.viewer->showBlank();
}

void MessageListController::setMarked(int modelRow, bool marked)
{
    const QString size = m_widgets.model->cell(modelRow, MessageColumn::Size);
    const bool isMarked = size.startsWith(RowMarker);
    // Only a message can be marked: the empty row of an empty folder stays
    // empty, so that no command acts on a message that is not there.
    if (marked == isMarked || m_widgets.model->cell(modelRow, MessageColumn::ImportanceAndFile).isEmpty())
        return;
    m_widgets.model->setCell(modelRow, MessageColumn::Size, marked ? RowMarker + size : size.mid(1));
}

int MessageListController::markedRowCount() const
{
    return m_widgets.model->markedRowCount();
}

void MessageListController::selectRow(int row, int column, bool controlDown, Origin origin)
{
    m_clickedColumn = column;
    const int modelRow = MessageListModel::toModelRow(row);
    MessageListModel *model = m_widgets.model;
    if (modelRow < 0 || modelRow >= model->rowCount()
        || model->cell(modelRow, MessageColumn::Correspondent).isEmpty() || !m_widgets.view->isRowShown(row))
        return;

    MessageViewer *viewer = m_widgets.viewer;
    viewer->stopReadTimer();
    m_widgets.reorderButtons->show();
    m_widgets.reorderButtons->setEnabled(!isFiltering());

    if (controlDown) {
        setMarked(modelRow, !rowIsMarked(model->rows().at(modelRow)));
    } else {
        for (int r = 0; r < model->rowCount(); ++r) {
            if (r != modelRow)
                setMarked(r, false);
        }
        setMarked(modelRow, true);
    }

    m_currentRow = row;
    m_widgets.commands->setMessageCommandsEnabled(true, true);
    m_widgets.headerStrip->show();

    const MessageRow &current = model->rows().at(modelRow);
    m_widgets.headerStrip->fill(current);
    m_widgets.commands->saveAttachments->setEnabled(!current[MessageColumn::Attachments].isEmpty());
    if (MessageFile::isUnread(current[MessageColumn::Correspondent]) && !controlDown)
        viewer->armReadTimer();

    const QString path = listedFolderPath() + u'/' + rowFileName(current);
    if (column == MessageColumn::Flag && origin == Origin::User && m_flagCycle && !m_flagCycle(row))
        return;

    m_widgets.view->viewport()->update();
    // Remote images may be allowed per sender; in Sent and Drafts the address
    // is the recipient's, so there is no sender to go by.
    const bool outgoing = m_listedFolder == MessageFolder::Sent || m_listedFolder == MessageFolder::Drafts;
    viewer->showMessageFile(path, outgoing ? QString() : MessageFile::address(current[MessageColumn::Correspondent]));
    m_widgets.headerStrip->zoomList()->resetSilently();
    m_widgets.view->setFocus();
    applyReplyRule();
}

void MessageListController::applyReplyRule()
{
    const bool oneMarked = markedRowCount() == 1;
    m_widgets.commands->setComposeCommandsEnabled(oneMarked, m_listedFolder == MessageFolder::Drafts);
}

void MessageListController::makeCurrentRow(int row)
{
    if (row < 1 || row > lastRow() || !m_widgets.view->isRowShown(row))
        return;
    MessageListView *view = m_widgets.view;
    if (view->currentListRow() == row)
        return;
    view->setCurrentCell(row, m_clickedColumn);
    selectRow(row, m_clickedColumn, false, Origin::Program);
}

void MessageListController::markAll()
{
    // All that the quick filter shows; without a filter, every row.
    const QList<int> shown = m_widgets.view->shownListRows();
    if (shown.isEmpty())
        return;
    makeCurrentRow(shown.first());
    for (const int row : shown)
        setMarked(MessageListModel::toModelRow(row), true);
    m_widgets.view->viewport()->update();
    applyReplyRule();
}

void MessageListController::prepareTreeMenu()
{
    m_widgets.commands->treeClear->setEnabled(m_widgets.tree->selectedFolder() == MessageFolder::Removed);
}

void MessageListController::prepareListMenu()
{
    for (int n = 0; n < MessageFolderCount; ++n)
        m_widgets.commands->moveTo[n]->setEnabled(MessageFolder(n) != m_listedFolder);
}

void MessageListController::showTreeMenu(const QPoint &globalPos)
{
    prepareTreeMenu();
    const QAction *chosen = m_widgets.commands->treeMenu->exec(globalPos);
    // A right click moved the tree's selection without listing; unless the
    // folder was opened, the tree shows the listed folder again.
    if (chosen != m_widgets.commands->treeOpen)
        m_widgets.tree->selectFolder(m_listedFolder);
}

void MessageListController::showListMenu(const QPoint &globalPos)
{
    prepareListMenu();
    m_widgets.commands->listMenu->exec(globalPos);
}

bool MessageListController::isFiltering() const
{
    return m_widgets.view->filterModel()->isFiltering();
}

void MessageListController::setFilterText(const QString &text)
{
    MessageFilterModel *filter = m_widgets.view->filterModel();
    const bool wasFiltering = filter->isFiltering();
    filter->setFilterText(text);
    dropHiddenRows();
    m_widgets.reorderButtons->setEnabled(!filter->isFiltering());
    showFilterCount();
    // The shown message stays in sight as the list narrows and widens.
    if (m_currentRow >= 1 && (wasFiltering || filter->isFiltering()))
        m_widgets.view->setCurrentCell(m_currentRow, m_widgets.view->currentColumn());
}

void MessageListController::dropHiddenRows()
{
    MessageListModel *model = m_widgets.model;
    const MessageFilterModel *filter = m_widgets.view->filterModel();
    if (!filter->isFiltering())
        return;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (!filter->passes(r))
            setMarked(r, false);
    }
    if (m_currentRow < 1 || filter->passes(MessageListModel::toModelRow(m_currentRow))) {
        applyReplyRule();
        return;
    }
    // The shown message left the list: nothing may act on it unseen.
    m_currentRow = 0;
    m_widgets.viewer->stopReadTimer();
    m_widgets.view->selectionModel()->clearCurrentIndex();
    m_widgets.reorderButtons->hide();
    if (markedRowCount() == 0) {
        hideMessageParts();
        return;
    }
    // Other marked messages are still in sight and the commands act on them;
    // what needs the shown page does not.
    m_widgets.headerStrip->hide();
    m_widgets.viewer->showBlank();
    MainCommands *c = m_widgets.commands;
    for (QAction *action : {c->print, c->printPreview, c->toolPrint, c->listPrint, c->saveAs, c->saveAttachments})
        action->setEnabled(false);
    applyReplyRule();
}

void MessageListController::showFilterCount()
{
    QLabel *label = m_widgets.filterCount;
    if (!label)
        return;
    const MessageFilterModel *filter = m_widgets.view->filterModel();
    if (!filter->isFiltering()) {
        label->hide();
        return;
    }
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    label->setText(tr("%1 of %2").arg(locale.toString(filter->shownMessageCount()),
                                      locale.toString(filter->messageCount())));
    label->show();
}

bool MessageListController::showMessage(MessageFolder folder, const QString &fileName)
{
    if (folder != m_listedFolder || !MessageMover::listHoldsMessage(m_widgets.model->rows())) {
        m_widgets.tree->selectFolder(folder);
        openFolder();
    }
    const QList<MessageRow> &rows = m_widgets.model->rows();
    int found = 0;
    for (qsizetype r = 0; r < rows.size() && found == 0; ++r) {
        if (rowFileName(rows.at(r)) == fileName)
            found = MessageListModel::toListRow(int(r));
    }
    if (found == 0) {
        // Listed before the message arrived, or the list is a "List by" order:
        // the folder's files tell.
        m_widgets.tree->selectFolder(folder);
        openFolder();
        for (qsizetype r = 0; r < rows.size() && found == 0; ++r) {
            if (rowFileName(rows.at(r)) == fileName)
                found = MessageListModel::toListRow(int(r));
        }
    }
    if (found == 0)
        return false;
    if (!m_widgets.view->isRowShown(found) && m_widgets.filterEdit)
        m_widgets.filterEdit->clear();
    if (!m_widgets.view->isRowShown(found))
        return false;
    m_widgets.view->setFocus(Qt::OtherFocusReason);
    m_widgets.viewer->setNavigationAllowed(true);
    const int column = MessageColumn::Subject;
    m_widgets.view->setCurrentCell(found, column);
    selectRow(found, column, false, Origin::Program);
    return true;
}
