#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds server threads until the test opens it: a response held this way
// arrives exactly when the test has made the assertions that need it absent,
// not after a guessed time. The limit keeps a test that never opens the gate
// from holding its server's threads for ever.
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    // Closes the gate again for the next test.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }

    // True when the gate opened within the limit.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_opened.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};
