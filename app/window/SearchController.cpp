/*
 * Links the main window to the search service. Count changes in the message list, and a zero-delay
 * timer started here, ask the service to update the index. "Search all mail" opens a search window
 * that is made on first use. A result chosen there comes back through openResult, which shows the
 * message in the main list and marks the words. The quick filter command moves focus to the filter
 * field, or is disabled when the widgets have none.
 */
#include "app/window/SearchController.h"

#include "app/search/SearchService.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/MainCommands.h"
#include "app/window/MessageViewer.h"
#include "app/window/QuickFilterEdit.h"
#include "app/window/SearchWindow.h"

#include <QAction>
#include <QTimer>

SearchController::SearchController(const DataDirectory &dataDirectory, const ListWidgets &widgets,
                                   MessageListController *list, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_dataDirectory(dataDirectory)
    , m_widgets(widgets)
    , m_list(list)
    , m_window(window)
    , m_service(new SearchService(dataDirectory, this))
{
    // Every countsChanged from the list becomes an update request, so each change in the list's
    // counts leads to an index update.
    connect(m_list, &MessageListController::countsChanged, m_service, &SearchService::requestUpdate);
    connect(m_widgets.commands->searchAllMail, &QAction::triggered, this, &SearchController::showSearchWindow);
    // Without a filter field the command has nothing to focus, so it is greyed out rather than
    // left doing nothing.
    if (m_widgets.filterEdit) {
        connect(m_widgets.commands->quickFilter, &QAction::triggered, this, [this] {
            m_widgets.filterEdit->setFocus(Qt::ShortcutFocusReason);
            m_widgets.filterEdit->selectAll();
        });
    } else {
        m_widgets.commands->quickFilter->setEnabled(false);
    }
    // At start-up, once the window is up: the folders as they are now.
    QTimer::singleShot(0, m_service, &SearchService::requestUpdate);
}

SearchWindow *SearchController::searchWindow()
{
    // The window is made once, parented to the main window. Its openRequested connection is made
    // only here, so later calls return the same window without connecting it a second time.
    if (!m_searchWindow) {
        m_searchWindow = new SearchWindow(m_service, m_window);
        connect(m_searchWindow, &SearchWindow::openRequested, this,
                [this](MessageFolder folder, const QString &fileName, const QStringList &words) {
                    ErrorBoundary::run([&] { openResult(folder, fileName, words); });
                });
    }
    return m_searchWindow;
}

void SearchController::showSearchWindow()
{
    searchWindow()->present();
}

void SearchController::openResult(MessageFolder folder, const QString &fileName, const QStringList &words)
{
    // When the list cannot show the message, nothing is highlighted and the main window is not
    // raised.
    if (!m_list->showMessage(folder, fileName)) {
        // Gone or moved since the search: the index catches up, and the
        // search shows what is there now.
        m_service->requestUpdate();
        ErrorBoundary::showInformation(m_window, tr("This message is no longer in its folder."));
        return;
    }
    // The page is loading now; the words are marked when it has loaded.
    m_widgets.viewer->highlightOnLoad(m_dataDirectory.folderPath(folder) + u'/' + fileName, words);
    // Raised and activated so the main window comes above the search window where the result was
    // chosen.
    m_window->raise();
    m_window->activateWindow();
}
