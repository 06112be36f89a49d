#pragma once

#include "ServiceState.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class ConnectionServer;

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The HTTP side of the service: its pages, its actions, the admin interface
// under "/_admin/" and the fault switches, on a pool of worker threads large
// enough for a browser's parallel fetches and a loopback load test.
class WebmailServer
{
public:
    static constexpr int DefaultWorkers = 256;

    explicit WebmailServer(ServiceState &state, int workers = DefaultWorkers);
    ~WebmailServer();
    WebmailServer(const WebmailServer &) = delete;
    WebmailServer &operator=(const WebmailServer &) = delete;

    // Binds to 127.0.0.1; port 0 takes a free one. The bound port, or -1.
    int bind(int port);
    int port() const { return m_port; }
    std::string baseAddress() const;

    // Serves until stop(); run() blocks, start() serves on a thread of its own.
    void run();
    void start();
    void stop();

private:
    using Handler = void (WebmailServer::*)(const httplib::Request &, httplib::Response &);

    void route();
    void handle(Handler handler, const httplib::Request &request, httplib::Response &response);
    bool applyFaults(const httplib::Request &request, httplib::Response &response);
    void pause(int milliseconds) const;

    std::string sessionId(const httplib::Request &request) const;
    std::string signedInAccount(const httplib::Request &request) const;
    void sendPage(httplib::Response &response, const std::string &page, int status = 200) const;
    void redirect(httplib::Response &response, const std::string &location) const;
    bool requireSession(const httplib::Request &request, httplib::Response &response, std::string &account) const;

    void homePage(const httplib::Request &request, httplib::Response &response);
    void today(const httplib::Request &request, httplib::Response &response);
    void signIn(const httplib::Request &request, httplib::Response &response);
    void inbox(const httplib::Request &request, httplib::Response &response);
    void inboxAction(const httplib::Request &request, httplib::Response &response);
    void message(const httplib::Request &request, httplib::Response &response);
    void attachmentPage(const httplib::Request &request, httplib::Response &response);
    void download(const httplib::Request &request, httplib::Response &response);
    void image(const httplib::Request &request, httplib::Response &response);
    void icon(const httplib::Request &request, httplib::Response &response);
    void compose(const httplib::Request &request, httplib::Response &response);
    void send(const httplib::Request &request, httplib::Response &response);
    void richTextEditor(const httplib::Request &request, httplib::Response &response);
    void signOut(const httplib::Request &request, httplib::Response &response);
    void signedOut(const httplib::Request &request, httplib::Response &response);
    void publishedFile(const httplib::Request &request, httplib::Response &response);

    void adminState(const httplib::Request &request, httplib::Response &response);
    void adminReset(const httplib::Request &request, httplib::Response &response);
    void adminAddMessage(const httplib::Request &request, httplib::Response &response);
    void adminFaults(const httplib::Request &request, httplib::Response &response);
    void adminClearFaults(const httplib::Request &request, httplib::Response &response);
    void adminFill(const httplib::Request &request, httplib::Response &response);

    ServiceState &m_state;
    std::unique_ptr<ConnectionServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_port = -1;
};
