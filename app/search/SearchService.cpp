#include "app/search/SearchService.h"

#include <memory>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Qt's thread priorities other than the idle one change nothing on Linux,
// where every ordinary thread runs at the same priority: the index's threads
// (this one and the readers it starts, which inherit it) take a nicer share
// of the processor themselves, so that the window keeps its own.
void yieldToTheWindow()
{
#ifdef Q_OS_LINUX
    static thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, ::gettid(), 10);
#endif
}

// Lives on a worker thread and holds that thread's index connection, made on
// first use there and closed there when the thread ends.
class IndexHolder : public QObject
{
public:
    IndexHolder(const DataDirectory &data, const QString &connectionName)
        : m_data(data)
        , m_name(connectionName)
    {
    }

    SearchIndex &index()
    {
        if (!m_index)
            m_index = std::make_unique<SearchIndex>(m_data, m_name);
        return *m_index;
    }

private:
    DataDirectory m_data;
    QString m_name;
    std::unique_ptr<SearchIndex> m_index;
};

QString connectionName(const char *role, const void *owner)
{
    return QStringLiteral("zentrio-search-%1-%2").arg(QLatin1StringView(role)).arg(quintptr(owner), 0, 16);
}

} // namespace

SearchService::SearchService(const DataDirectory &data, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_indexContext(new IndexHolder(data, connectionName("update", this)))
    , m_searchContext(new IndexHolder(data, connectionName("search", this)))
{
    qRegisterMetaType<SearchIndex::UpdateResult>();
    qRegisterMetaType<SearchIndex::SearchResult>();
    m_indexThread.setObjectName(QStringLiteral("search index"));
    m_searchThread.setObjectName(QStringLiteral("search"));
    m_indexContext->moveToThread(&m_indexThread);
    m_searchContext->moveToThread(&m_searchThread);
    connect(&m_indexThread, &QThread::finished, m_indexContext, &QObject::deleteLater);
    connect(&m_searchThread, &QThread::finished, m_searchContext, &QObject::deleteLater);
    m_indexThread.start(QThread::LowPriority);
    m_searchThread.start();

    m_delay.setSingleShot(true);
    m_delay.setInterval(250);
    connect(&m_delay, &QTimer::timeout, this, &SearchService::startUpdate);
}

SearchService::~SearchService()
{
    m_stopping = true;
    m_indexThread.quit();
    m_searchThread.quit();
    m_indexThread.wait();
    m_searchThread.wait();
}

void SearchService::requestUpdate()
{
    if (m_updating) {
        m_updateWanted = true;
        return;
    }
    // A burst is gathered from its first request on: restarting the delay at
    // every request would put the update off for as long as requests keep
    // coming (a search every moment while the index is missing asks for one).
    if (!m_delay.isActive())
        m_delay.start();
}

void SearchService::startUpdate()
{
    if (m_updating) {
        m_updateWanted = true;
        return;
    }
    m_updating = true;
    m_updateWanted = false;
    emit updateStarted();
    auto *holder = static_cast<IndexHolder *>(m_indexContext);
    QMetaObject::invokeMethod(m_indexContext, [this, holder] {
        yieldToTheWindow();
        const SearchIndex::UpdateResult result = holder->index().update(
            [this](int done, int total) {
                QMetaObject::invokeMethod(this, [this, done, total] { emit updateProgress(done, total); },
                                          Qt::QueuedConnection);
            },
            [this] { return m_stopping.load(); });
        // An update reads every file's stamp and, in a build, the messages
        // themselves; none of that is needed until the next one.
        holder->index().releaseMemory();
#ifdef __GLIBC__
        // The freed memory sits in the allocator's free lists, counted as the
        // program's, until it is handed back.
        ::malloc_trim(0);
#endif
        // The service waits for this thread before it goes, so this is alive
        // here; the queued call is dropped if it has gone by then.
        QMetaObject::invokeMethod(this, [this, result] {
            m_updating = false;
            emit updateFinished(result);
            if (m_updateWanted)
                startUpdate();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

quint64 SearchService::search(const QString &typed)
{
    const quint64 serial = ++m_latestSearch;
    auto *holder = static_cast<IndexHolder *>(m_searchContext);
    QMetaObject::invokeMethod(m_searchContext, [this, holder, serial, typed] {
        if (serial != m_latestSearch.load() || m_stopping.load())
            return;
        const SearchIndex::SearchResult result = holder->index().search(typed);
        QMetaObject::invokeMethod(this, [this, serial, result] {
            emit searchFinished(serial, result);
            // A hit that no longer matched its file, or no usable index: the
            // index catches up.
            if (result.stale || result.damaged)
                requestUpdate();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return serial;
}
