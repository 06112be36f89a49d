#include "service/ConnectionServer.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

namespace {

thread_local int t_socket = -1;

bool waitFor(int sock, short events, time_t seconds, time_t microseconds)
{
    pollfd fd{sock, events, 0};
    const int timeout = static_cast<int>(seconds * 1000 + microseconds / 1000);
    int result;
    do {
        result = ::poll(&fd, 1, timeout);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

void addressOf(const sockaddr_storage &address, std::string &ip, int &port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

bool startsWithNoCase(const std::string &text, std::size_t at, const char *prefix)
{
    for (; *prefix; ++prefix, ++at) {
        if (at >= text.size()
            || std::tolower(static_cast<unsigned char>(text[at])) != static_cast<unsigned char>(*prefix))
            return false;
    }
    return true;
}

std::string trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of an Accept-Encoding header without "br". The library answers a
// client that accepts brotli with brotli at its best and slowest setting, which
// costs about a tenth of a second for an inbox page of a hundred rows, many
// times what building and sending the page takes; gzip costs a millisecond.
std::string withoutBrotli(const std::string &value)
{
    std::string kept;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        const std::string token = trimmed(value.substr(start, end - start));
        std::string name = trimmed(token.substr(0, token.find(';')));
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!token.empty() && name != "br")
            kept += (kept.empty() ? "" : ", ") + token;
        start = end + 1;
    }
    return kept.empty() ? std::string("identity") : kept;
}

// A socket stream that buffers what it receives (the library reads request
// lines a byte at a time), escapes the extra "?" of a request target and takes
// brotli out of the encodings the client accepts.
class ConnectionStream : public httplib::Stream
{
public:
    ConnectionStream(int sock, time_t readSeconds, time_t readMicros, time_t writeSeconds, time_t writeMicros)
        : m_socket(sock), m_readSeconds(readSeconds), m_readMicros(readMicros), m_writeSeconds(writeSeconds),
          m_writeMicros(writeMicros)
    {
    }

    void beginRequest()
    {
        m_inRequestLine = true;
        m_inHeaders = true;
        m_atLineStart = false;
        m_lineLength = 0;
        m_questionMarks = 0;
        m_spaces = 0;
    }

    bool hasBuffered() const { return m_offset < m_buffer.size() || !m_injected.empty(); }

    bool is_readable() const override
    {
        return m_offset < m_buffer.size() || waitFor(m_socket, POLLIN, m_readSeconds, m_readMicros);
    }
    bool is_writable() const override
    {
        return waitFor(m_socket, POLLOUT, m_writeSeconds, m_writeMicros);
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_injected.empty() && m_offset >= m_buffer.size()) {
            if (!waitFor(m_socket, POLLIN, m_readSeconds, m_readMicros))
                return -1;
            m_buffer.resize(4096);
            ssize_t n;
            do {
                n = ::recv(m_socket, m_buffer.data(), m_buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                m_buffer.clear();
                m_offset = 0;
                return n;
            }
            m_buffer.resize(static_cast<std::size_t>(n));
            m_offset = 0;
        }
        std::size_t served = 0;
        while (served < size && (!m_injected.empty() || m_offset < m_buffer.size())) {
            if (!m_injected.empty()) {
                ptr[served++] = m_injected.front();
                m_injected.erase(0, 1);
                continue;
            }
            if (m_inHeaders && m_atLineStart)
                headerLineBegins();
            char c = m_buffer[m_offset++];
            if (m_inHeaders)
                followHeaders(c);
            if (m_inRequestLine) {
                if (c == '\n')
                    m_inRequestLine = false;
                else if (c == ' ')
                    ++m_spaces;
                else if (c == '?' && m_spaces == 1 && m_questionMarks++ > 0) {
                    c = '%';
                    m_injected = "3F";
                }
            }
            ptr[served++] = c;
        }
        return static_cast<ssize_t>(served);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            n = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    socket_t socket() const override { return m_socket; }

private:
    // Called with the buffer at the start of a header line. A line that did
    // not arrive whole in this read passes unchanged: the client then merely
    // gets the slower encoding.
    void headerLineBegins()
    {
        const std::size_t end = m_buffer.find('\n', m_offset);
        if (end == std::string::npos)
            return;
        static const char name[] = "accept-encoding:";
        if (!startsWithNoCase(m_buffer, m_offset, name))
            return;
        const std::size_t valueStart = m_offset + sizeof name - 1;
        const std::size_t valueEnd = end > valueStart && m_buffer[end - 1] == '\r' ? end - 1 : end;
        m_buffer.replace(valueStart, valueEnd - valueStart,
                         " " + withoutBrotli(m_buffer.substr(valueStart, valueEnd - valueStart)));
    }

    // Finds the line starts by the bytes served, whatever the reads that
    // brought them; the empty line ends the headers, so a body is never read
    // as one.
    void followHeaders(char c)
    {
        m_atLineStart = false;
        if (c == '\r')
            return;
        if (c != '\n') {
            ++m_lineLength;
            return;
        }
        if (m_lineLength == 0 && !m_inRequestLine)
            m_inHeaders = false;
        else
            m_atLineStart = true;
        m_lineLength = 0;
    }

    int m_socket;
    time_t m_readSeconds;
    time_t m_readMicros;
    time_t m_writeSeconds;
    time_t m_writeMicros;
    std::string m_buffer;
    std::size_t m_offset = 0;
    std::string m_injected;
    bool m_inRequestLine = true;
    bool m_inHeaders = true;
    bool m_atLineStart = false;
    std::size_t m_lineLength = 0;
    int m_questionMarks = 0;
    int m_spaces = 0;
};

} // namespace

int ConnectionServer::currentSocket()
{
    return t_socket;
}

void ConnectionServer::widenBacklog(int backlog)
{
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET)
        ::listen(sock, backlog);
}

bool ConnectionServer::clientGone(int waitMilliseconds)
{
    if (t_socket < 0)
        return false;
    pollfd fd{t_socket, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&fd, 1, waitMilliseconds) <= 0)
        return false;
    if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    char byte;
    return ::recv(t_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool ConnectionServer::process_and_close_socket(socket_t sock)
{
    t_socket = sock;
    // The library writes an answer's headers and its body in separate sends;
    // with Nagle's rule the body then waits for the client's delayed
    // acknowledgement of the headers, 40 ms on Linux, for every page.
    const int noDelay = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    ConnectionStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
    bool result = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        // Wait for the next request of a kept-alive connection in short slices,
        // so that a stopping server is not held up by idle connections.
        bool ready = stream.hasBuffered() || waitFor(sock, POLLIN, 0, 0);
        for (time_t waited = 0; !ready && waited < keep_alive_timeout_sec_ * 10; ++waited) {
            if (svr_sock_ == INVALID_SOCKET)
                break;
            ready = waitFor(sock, POLLIN, 0, 100000);
        }
        if (!ready || svr_sock_ == INVALID_SOCKET)
            break;
        stream.beginRequest();
        bool closed = false;
        result = process_request(stream, left == 1, closed, nullptr);
        if (!result || closed)
            break;
    }
    t_socket = -1;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return result;
}
