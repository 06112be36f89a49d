#include "service/WebmailServer.h"
#include "service/ConnectionServer.h"
#include "service/PageTemplates.h"
#include "service/server/ServerSupport.h"

#include <httplib.h>

#include <sys/socket.h>
#include <algorithm>
#include <chrono>
#include <thread>

using namespace ServerSupport;

// True when a fault answered (or refused to answer) in place of the page.
bool WebmailServer::applyFaults(const httplib::Request &request, httplib::Response &response)
{
    std::string account = signedInAccount(request);
    if (account.empty() && request.path == "/cgi-bin/login")
        account = m_state.authenticate(request.get_param_value("login"), request.get_param_value("passwd"));
    FaultSet faults = m_state.faultsFor(account, request.path);
    // A fault of one message answers for its page alone.
    if (request.path == "/cgi-bin/getmsg")
        faults.merge(m_state.faultsFor({}, messageFaultKey(toInt(request.get_param_value("msg")))));
    // A path key led by "POST " holds for the form posts to that path alone,
    // so that the answer to a send can fail while its form page works.
    if (request.method == "POST")
        faults.merge(m_state.faultsFor({}, "POST " + request.path));
    if (faults.delayMs > 0)
        pause(faults.delayMs);
    if (faults.drop) {
        // The client sees the connection close without a byte of answer.
        ::shutdown(ConnectionServer::currentSocket(), SHUT_RDWR);
        return true;
    }
    if (faults.serverError) {
        const PageTemplates::Context context{baseAddress(), m_state.mailDomain(), account, {}, m_state.markupStyle()};
        sendPage(response,
                 PageTemplates::errorPage(context, 500, "The service is temporarily unavailable. Please try again later."),
                 500);
        return true;
    }
    if (faults.endSession) {
        const std::string id = sessionId(request);
        if (!id.empty())
            m_state.endSession(id);
        redirect(response, "/");
        return true;
    }
    if (faults.trickleMs > 0) {
        // A file announced whole, then sent a byte at a time: a client that
        // only minds silence waits for it for ever.
        const int every = faults.trickleMs;
        response.set_header("Content-Disposition", "attachment; filename=\"slow.bin\"");
        response.set_content_provider(1 << 20, "application/octet-stream",
                                      [this, every](std::size_t, std::size_t, httplib::DataSink &sink) {
                                          pause(every);
                                          if (m_stopping || ConnectionServer::clientGone(0))
                                              return false;
                                          return sink.write("x", 1);
                                      });
        return true;
    }
    if (faults.hang) {
        response.set_header("Cache-Control", "no-cache");
        response.set_chunked_content_provider(HtmlType, [this](std::size_t offset, httplib::DataSink &sink) {
            if (offset == 0) {
                const std::string start = PageTemplates::unfinishedPageStart();
                return sink.write(start.data(), start.size());
            }
            // Nothing more comes; the worker is freed when the client goes
            // away or the service stops.
            while (!m_stopping) {
                if (ConnectionServer::clientGone(100))
                    return false;
            }
            return false;
        });
        return true;
    }
    return false;
}

void WebmailServer::pause(int milliseconds) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!m_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, milliseconds)));
}
