#pragma once

#include <httplib.h>

#include <QString>

#include <chrono>
#include <thread>

// An HTTP server on 127.0.0.1 at a free port, running on its own thread for the
// life of the object. Routes are added before start().
class LoopbackServer
{
public:
    httplib::Server http;

    void start()
    {
        // The browser keeps several connections open per host, and each page
        // held back by a test holds one more; the default pool would run dry.
        http.new_task_queue = [] { return new httplib::ThreadPool(32); };
        m_port = http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LoopbackServer()
    {
        http.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    int m_port = 0;
    std::thread m_thread;
};
