#include "app/store/RowDecoder.h"

#include "app/store/HeaderCache.h"

#include <algorithm>
#include <system_error>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

RowDecoder::RowDecoder(std::shared_ptr<const HeaderCache::Snapshot> snapshot)
    : m_snapshot(std::move(snapshot))
    , m_chunkCount(size_t((m_snapshot->size() + ChunkRows - 1) / ChunkRows))
{
}

void RowDecoder::prepareRows()
{
    // In place: the rows need no copying once decoded, and nothing freed
    // after the decoding is left scattered over the threads' heaps. Made by
    // a background thread when there is one: a hundred thousand rows take a
    // moment to clear.
    std::call_once(m_prepared, [this] {
        m_rows.resize(m_snapshot->size());
        m_into = m_rows.data();
    });
}

RowDecoder::~RowDecoder()
{
    m_stop = true;
    joinThreads();
}

void RowDecoder::startInBackground(int threads, std::function<void()> finished)
{
    if (m_started)
        return;
    m_started = true;
    m_finished = std::move(finished);
    const size_t wanted = std::min({size_t(std::max(threads, 1)), size_t(std::max(1u, std::thread::hardware_concurrency())),
                                    m_chunkCount});
    for (size_t i = 0; i < wanted; ++i) {
        try {
            m_threads.emplace_back([this] {
#ifdef Q_OS_LINUX
                // After the window's own work: Qt's thread priorities change
                // nothing on Linux.
                ::setpriority(PRIO_PROCESS, ::gettid(), 10);
#endif
                work();
            });
        } catch (const std::system_error &) {
            // Fewer threads, or none: takeRows does what is left.
            break;
        }
    }
}

void RowDecoder::work()
{
    prepareRows();
    const qsizetype rowCount = m_snapshot->size();
    // One per thread: the rows this thread decodes share their repeated values.
    HeaderCache::Snapshot::SharedValues shared;
    while (!m_stop) {
        const size_t chunk = m_nextChunk.fetch_add(1);
        if (chunk >= m_chunkCount)
            return;
        const qsizetype first = qsizetype(chunk) * ChunkRows;
        m_snapshot->rowsInto(first, std::min(first + ChunkRows, rowCount), m_into + first, &shared);
        if (m_chunksDone.fetch_add(1) + 1 == m_chunkCount && m_finished)
            m_finished();
    }
}

void RowDecoder::joinThreads()
{
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
}

QList<MessageRow> RowDecoder::takeRows()
{
    work();
    // A background thread may still be in the chunk it took last.
    joinThreads();
    m_into = nullptr;
    return std::exchange(m_rows, {});
}
