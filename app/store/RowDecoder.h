#pragma once

#include "app/store/MessageRow.h"

#include <QList>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

namespace HeaderCache {
class Snapshot;
}

// Decodes every row of a header cache in chunks that any thread may take:
// threads of their own in the background, and a caller that needs every row
// at once, which takes the chunks nobody has begun and waits only for those
// begun. So a large folder's rows are decoded while the window is idle, and
// nobody ever waits for more than what is left.
class RowDecoder
{
public:
    explicit RowDecoder(std::shared_ptr<const HeaderCache::Snapshot> snapshot);
    // Stops the background threads after the chunk each is decoding, and
    // waits for them.
    ~RowDecoder();
    RowDecoder(const RowDecoder &) = delete;
    RowDecoder &operator=(const RowDecoder &) = delete;

    const HeaderCache::Snapshot &snapshot() const { return *m_snapshot; }

    // Starts up to threads background threads at a low priority; later
    // calls do nothing. finished runs on the thread that decodes the last
    // chunk, whichever it is.
    void startInBackground(int threads, std::function<void()> finished = {});
    // Every row, in the cache's order. Call once.
    QList<MessageRow> takeRows();

    // Rows per chunk: a few milliseconds of work, the longest a caller of
    // takeRows waits for a chunk that a background thread has begun.
    static constexpr qsizetype ChunkRows = 1024;

private:
    // Makes the rows to decode into, once, on whichever thread comes first.
    void prepareRows();
    // Takes chunks until none is left or the decoder stops.
    void work();
    void joinThreads();

    std::shared_ptr<const HeaderCache::Snapshot> m_snapshot;
    // Each thread writes the rows of the chunks it takes, and nothing else.
    QList<MessageRow> m_rows;
    MessageRow *m_into = nullptr;
    std::once_flag m_prepared;
    const size_t m_chunkCount;
    std::atomic<size_t> m_nextChunk{0};
    std::atomic<size_t> m_chunksDone{0};
    std::atomic<bool> m_stop{false};
    std::function<void()> m_finished;
    std::vector<std::thread> m_threads;
    bool m_started = false;
};
