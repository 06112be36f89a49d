/*
 * Runs one background thread that removes queued bin directories in the order they were given.
 * dispose appends to the queue under the lock and wakes the thread. wait blocks until the queue is
 * empty and no removal is running. The destructor stops the thread after the removal in progress.
 */
#include "app/store/Disposal.h"

#include "common/FileError.h"

#include <QDir>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

// m_thread is declared last, so the lock, the queue and the flags exist before run starts on the
// new thread.
Disposal::Disposal()
    : m_thread([this] { run(); })
{
}

Disposal::~Disposal()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

QString Disposal::makeBin(const QString &folder)
{
    QTemporaryDir bin(folder + QStringLiteral("/.removing-XXXXXX"));
    if (!bin.isValid())
        throw FileError(folder, bin.errorString());
    bin.setAutoRemove(false);
    return bin.path();
}

void Disposal::dispose(const QString &bin)
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_queue.append(bin);
    }
    m_wake.notify_one();
}

void Disposal::wait()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_idle.wait(hold, [this] { return m_queue.isEmpty() && !m_busy; });
}

void Disposal::run()
{
#ifdef Q_OS_LINUX
    // The window's thread and the disk's other users come first.
    ::setpriority(PRIO_PROCESS, ::gettid(), 19);
#endif
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [this] { return m_stopping || !m_queue.isEmpty(); });
        // Stopping wins over bins still queued, which stay on the disk.
        if (m_stopping)
            return;
        const QString bin = m_queue.takeFirst();
        m_busy = true;
        // The lock is released for the removal itself, so dispose and wait never block on the
        // disk.
        hold.unlock();
        // Best effort: what stays is removed at the next start.
        QDir(bin).removeRecursively();
        hold.lock();
        m_busy = false;
        if (m_queue.isEmpty())
            m_idle.notify_all();
    }
}
