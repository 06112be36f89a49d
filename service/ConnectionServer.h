#pragma once

#include <httplib.h>

// The HTTP server with the connection loop in our hands, for two reasons:
// - The driver's sign-out address carries its return address unencoded, so its
//   request line holds a second "?", which the library's parser refuses with
//   400. Every "?" after the first in the request target reaches the parser
//   as "%3F".
// - A handler can reach its own connection (to drop it, or to notice that the
//   client has gone while a page is held open).
class ConnectionServer : public httplib::Server
{
public:
    // The socket of the connection the calling worker serves, or -1.
    static int currentSocket();
    // True when the client of the current connection has closed it.
    static bool clientGone(int waitMilliseconds);

    // The library listens with a backlog of five; a burst of connections (a
    // browser's parallel image fetches, a load test) then loses the handshake's
    // last step and stalls for seconds. Listening again widens the queue.
    void widenBacklog(int backlog);

private:
    bool process_and_close_socket(socket_t sock) override;
};
