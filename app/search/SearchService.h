#pragma once

#include "app/search/SearchIndex.h"
#include "common/DataDirectory.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>

// Keeps the search index in step with the folders and answers searches, each
// on a thread of its own, so the window never waits for either: an update
// after a check, a move or a delete may read thousands of files, and a search
// may run while the index is still being built (it then finds what is indexed
// so far). Results come back as signals on the thread that owns the service.
class SearchService : public QObject
{
    Q_OBJECT

public:
    explicit SearchService(const DataDirectory &data, QObject *parent = nullptr);
    // Stops a running update after its current file and waits for the threads.
    ~SearchService() override;

    // Asks for an update. Requests that come in a burst (a move lists two
    // folders) or while one runs are carried out as one update after it.
    void requestUpdate();
    bool updating() const { return m_updating; }

    // Starts a search; the answer is searchFinished with the returned serial.
    // A search overtaken by a newer one before it started is skipped.
    quint64 search(const QString &typed);

    // How long requests gather before an update starts.
    void setUpdateDelay(int milliseconds) { m_delay.setInterval(milliseconds); }

signals:
    void updateStarted();
    void updateProgress(int done, int total);
    void updateFinished(const SearchIndex::UpdateResult &result);
    void searchFinished(quint64 serial, const SearchIndex::SearchResult &result);

private:
    void startUpdate();

    DataDirectory m_data;
    QThread m_indexThread;
    QThread m_searchThread;
    QObject *m_indexContext;
    QObject *m_searchContext;
    QTimer m_delay;
    bool m_updating = false;
    bool m_updateWanted = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<quint64> m_latestSearch{0};
};
