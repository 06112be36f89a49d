/*
 * Runs the service's HTTP server on 127.0.0.1. The constructor sets the pool and limits of the
 * connection server, makes a random admin token and registers every route. bind() picks the port,
 * and start() runs the blocking listen on a thread of its own until stop(). Every route passes
 * through handle(): a request under "/_admin" meets refuseAdmin (Host, token and JSON checks), any
 * other meets applyFaults, and the member handler runs only when neither has already answered. The
 * helpers at the end build a page's context with its faults, read the session cookie, and write
 * the pages and redirects that the handlers share.
 */
#include "service/WebmailServer.h"
#include "service/ConnectionServer.h"
#include "service/PageTemplates.h"
#include "service/server/ServerSupport.h"

#include <httplib.h>

#include <QRandomGenerator>

#include <chrono>
#include <csignal>

using namespace ServerSupport;

void WebmailServer::ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

WebmailServer::WebmailServer(ServiceState &state, int workers)
    : m_state(state)
    , m_server(std::make_unique<ConnectionServer>())
{
    // Each keep-alive connection holds a worker, so the pool is sized for
    // hundreds of open connections rather than for the number of cores.
    const int poolSize = workers > 0 ? workers : DefaultWorkers;
    // httplib calls this factory to make its task queue. Each accepted connection becomes a task
    // that holds one of poolSize workers while it stays open, so connections beyond that count
    // wait for a free worker.
    m_server->new_task_queue = [poolSize] { return new httplib::ThreadPool(static_cast<std::size_t>(poolSize)); };
    // A connection serves at most 1000 requests and is closed after 5 idle seconds, which hands
    // its worker back to the pool.
    m_server->set_keep_alive_max_count(1000);
    m_server->set_keep_alive_timeout(5);
    // A read or write that stalls gives up after 20 seconds, so a client that stops sending holds
    // a worker for no longer than that.
    m_server->set_read_timeout(20);
    m_server->set_write_timeout(20);
    // Request bodies above 16 MiB (16,777,216 bytes), such as a large multipart send, are refused
    // before any handler sees them.
    m_server->set_payload_max_length(16 * 1024 * 1024);
    // 128 random bits, written in hex.
    static constexpr char Hex[] = "0123456789abcdef";
    // bounded(16) yields 0 to 15, one hex digit of 4 bits, so 32 digits make the 128 bits. The
    // system generator draws from the operating system's random source.
    for (int i = 0; i < 32; ++i)
        m_adminToken += Hex[QRandomGenerator::system()->bounded(16)];
    route();
}

bool WebmailServer::setAdminToken(const std::string &token)
{
    // A refused token changes nothing, so the random token from the constructor stays in force.
    if (token.size() < MinimumTokenLength)
        return false;
    // Only printable ASCII other than space is taken. Any byte up to 0x20 (controls, space) or
    // from 0x7f up (DEL, non-ASCII) refuses the whole token.
    for (char c : token) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    }
    m_adminToken = token;
    return true;
}

WebmailServer::~WebmailServer()
{
    // The serving thread captures this, so it is joined here, before the members it uses are
    // destroyed.
    stop();
}

int WebmailServer::bind(int port)
{
    // bind_to_any_port returns the port the system chose, or -1. bind_to_port only says yes or no,
    // which is mapped to the requested port or -1.
    if (port == 0)
        m_port = m_server->bind_to_any_port("127.0.0.1");
    else
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    if (m_port > 0)
        m_server->widenBacklog(1024);
    return m_port;
}

std::string WebmailServer::baseAddress() const
{
    // m_port is -1 until a bind succeeds, so the address is only meaningful after bind().
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void WebmailServer::run()
{
    // Blocks in the accept loop until stop(); a successful bind() must come first.
    m_server->listen_after_bind();
}

void WebmailServer::start()
{
    m_thread = std::thread([this] { run(); });
    // Serving has begun once the server says so; a listen that failed at once
    // never says so, hence the bound.
    for (int waited = 0; waited < 5000 && !m_server->is_running() && !m_stopping; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebmailServer::stop()
{
    // Set first so that a start() still waiting on another thread stops waiting at once.
    m_stopping = true;
    // Makes listen_after_bind return, which lets the join below finish.
    m_server->stop();
    // Not joinable when start() was never called, for example when run() served on the caller's
    // thread.
    if (m_thread.joinable())
        m_thread.join();
}

void WebmailServer::route()
{
    // Wraps a member-function pointer in the callable httplib takes, so that every route below
    // reaches its handler only through handle().
    auto on = [this](Handler handler) {
        return [this, handler](const httplib::Request &request, httplib::Response &response) {
            handle(handler, request, response);
        };
    };
    httplib::Server &s = *m_server;
    s.Get("/", on(&WebmailServer::homePage));
    s.Get("/cgi-bin/hmhome", on(&WebmailServer::today));
    s.Post("/cgi-bin/login", on(&WebmailServer::signIn));
    s.Get("/cgi-bin/login", on(&WebmailServer::homePage));
    s.Get("/cgi-bin/Zentrio", on(&WebmailServer::inbox));
    s.Post("/cgi-bin/Zentrio", on(&WebmailServer::inboxAction));
    s.Get("/cgi-bin/getmsg", on(&WebmailServer::message));
    s.Get("/cgi-bin/getattach", on(&WebmailServer::attachmentPage));
    // Pattern routes must match the whole path: here any name after "/cgi-bin/download/".
    s.Get(R"(/cgi-bin/download/.*)", on(&WebmailServer::download));
    // Two numbers, then an optional tail, so "/cgi-bin/getimage/12/3" and
    // "/cgi-bin/getimage/12/3/a.png" both match.
    s.Get(R"(/cgi-bin/getimage/(\d+)/(\d+)(/.*)?)", on(&WebmailServer::image));
    // Icon names may hold only letters, digits, '.', '_' and '-', so no '/' reaches the icon
    // handler.
    s.Get(R"(/images/([A-Za-z0-9._-]+))", on(&WebmailServer::icon));
    s.Get("/cgi-bin/compose", on(&WebmailServer::compose));
    s.Post("/cgi-bin/compose", on(&WebmailServer::send));
    s.Post("/cgi-bin/attach", on(&WebmailServer::attach));
    s.Get("/cgi-bin/rte___10000003.asp", on(&WebmailServer::richTextEditor));
    s.Get("/logout.srf", on(&WebmailServer::signOut));
    s.Get("/cgi-bin/verify", on(&WebmailServer::secondFactorPage));
    s.Post("/cgi-bin/verify", on(&WebmailServer::secondFactor));
    s.Get("/cgi-bin/terms", on(&WebmailServer::termsPage));
    s.Post("/cgi-bin/terms", on(&WebmailServer::acceptTerms));
    s.Get("/cgi-bin/sbox", on(&WebmailServer::signedOut));
    s.Get(R"(/update/.*)", on(&WebmailServer::publishedFile));

    // Every admin path begins with "/_admin", the prefix handle() uses to choose refuseAdmin
    // instead of the faults.
    s.Get("/_admin/state", on(&WebmailServer::adminState));
    s.Post("/_admin/reset", on(&WebmailServer::adminReset));
    s.Post("/_admin/messages", on(&WebmailServer::adminAddMessage));
    s.Post("/_admin/faults", on(&WebmailServer::adminFaults));
    s.Post("/_admin/faults/clear", on(&WebmailServer::adminClearFaults));
    s.Post("/_admin/fill", on(&WebmailServer::adminFill));
    s.Post("/_admin/update", on(&WebmailServer::adminUpdate));
    s.Post("/_admin/markup", on(&WebmailServer::adminMarkup));
    s.Post("/_admin/paging", on(&WebmailServer::adminPaging));
    s.Post("/_admin/lockout", on(&WebmailServer::adminLockout));

    // Runs for error statuses. It fills the body only when the handler left it empty, so a
    // handler's own error page or JSON refusal is kept, and the same text serves whatever the
    // status.
    s.set_error_handler([this](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty()) {
            const PageTemplates::Context context{baseAddress(), m_state.mailDomain(), {}, {}, m_state.markupStyle()};
            response.set_content(PageTemplates::errorPage(context, response.status, "The page could not be found."),
                                 HtmlType);
        }
    });
}

void WebmailServer::handle(Handler handler, const httplib::Request &request, httplib::Response &response)
{
    // rfind from position 0 is a prefix test.
    const bool admin = request.path.rfind("/_admin", 0) == 0;
    // Both checks return true when they have already written the response; the handler is then
    // skipped.
    if (admin ? refuseAdmin(request, response) : applyFaults(request, response))
        return;
    (this->*handler)(request, response);
}

bool WebmailServer::refuseAdmin(const httplib::Request &request, httplib::Response &response) const
{
    // Returns true so that each check can end with return refuse(...).
    const auto refuse = [&response](int status, const char *error) {
        response.status = status;
        response.set_content(std::string("{\"error\":\"") + error + "\"}", "application/json");
        return true;
    };
    // A page whose host name was made to point at this computer (DNS
    // rebinding) reaches the server under that name: only the server's own
    // names are served.
    const std::string host = request.get_header_value("Host");
    const std::string port = ":" + std::to_string(m_port);
    if (host != "127.0.0.1" + port && host != "localhost" + port)
        return refuse(403, "this interface answers only to its own address");
    // Other users of this computer reach the port too; the token was given to
    // whoever started the server. Compared in constant time.
    const std::string given = request.get_header_value("Authorization");
    const std::string expected = adminAuthorization(m_adminToken);
    // A length mismatch marks the difference up front, and the loop still runs over the shorter
    // length. Its time thus depends on the lengths, not on where the bytes first differ.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size() && i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    if (difference != 0)
        return refuse(401, "the admin token is missing or wrong");
    // Changes only as JSON: a web page in a browser cannot send those to
    // another site without asking first.
    if (request.method == "POST" && request.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        return refuse(415, "application/json expected");
    return false;
}

std::string WebmailServer::sessionId(const httplib::Request &request) const
{
    return cookieValue(request, SessionCookie);
}

PageTemplates::Context WebmailServer::pageContext(const httplib::Request &request, const std::string &account,
                                                  const std::string &faultPath) const
{
    PageTemplates::Context context{baseAddress(), m_state.mailDomain(), account,
                                   account.empty() ? std::string() : m_state.accountName(account),
                                   m_state.markupStyle()};
    // A non-empty faultPath replaces the request's path as the key, so a handler can apply the
    // faults of another page.
    FaultSet faults = m_state.faultsFor(account, faultPath.empty() ? request.path : faultPath);
    // A fault of one message writes its page alone.
    if (request.path == "/cgi-bin/getmsg")
        faults.merge(m_state.faultsFor({}, messageFaultKey(toInt(request.get_param_value("msg")))));
    context.layoutChanged = faults.layoutChanged;
    context.pretickedBox = faults.pretickedBox;
    context.constantBoxes = faults.constantBoxes;
    context.separatorRows = faults.separatorRows;
    context.renamedComposeField = faults.renamedComposeField;
    context.unlinkedAttachment = faults.unlinkedAttachment;
    context.noFileInput = faults.noFileInput;
    context.singleFileInputs = faults.singleFileInputs;
    context.refuseFiles = faults.refuseFiles;
    context.uploadOnChoice = faults.uploadOnChoice;
    return context;
}

std::string WebmailServer::cookieValue(const httplib::Request &request, const std::string &name)
{
    const std::string cookies = request.get_header_value("Cookie");
    const std::string key = name + "=";
    std::size_t at = 0;
    while ((at = cookies.find(key, at)) != std::string::npos) {
        // A match counts only at the start or after a space or ';'. With the name "sid", the
        // header "xsid=1; sid=abc; b=2" skips "xsid=1" and yields "abc". The first valid match
        // wins, and an absent cookie gives an empty string.
        if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
            const std::size_t start = at + key.size();
            const std::size_t end = cookies.find(';', start);
            return cookies.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += key.size();
    }
    return {};
}

std::string WebmailServer::signedInAccount(const httplib::Request &request) const
{
    const std::string id = sessionId(request);
    // An empty id returns an empty account without asking the state.
    return id.empty() ? std::string() : m_state.accountForSession(id);
}

void WebmailServer::sendPage(httplib::Response &response, const std::string &page, int status) const
{
    response.status = status;
    // Sent with every page so that a browser fetches it anew rather than showing a stored copy.
    response.set_header("Cache-Control", "no-cache, no-store");
    response.set_content(page, HtmlType);
}

void WebmailServer::redirect(httplib::Response &response, const std::string &location) const
{
    response.status = 302;
    response.set_header("Location", location);
    response.set_header("Cache-Control", "no-cache, no-store");
    // The body repeats the location as a link, escaped so that it stays inside the href attribute.
    response.set_content("<html><body><a href=\"" + PageTemplates::escape(location) + "\">Continue</a></body></html>",
                         HtmlType);
}

// Pages behind the sign-in send a browser without a session to the sign-in page.
bool WebmailServer::requireSession(const httplib::Request &request, httplib::Response &response,
                                   std::string &account) const
{
    // account is written in every case: empty when there is no session, otherwise the session's
    // account.
    account = signedInAccount(request);
    if (account.empty()) {
        redirect(response, "/");
        return false;
    }
    // Changed terms come before every page of the mailbox.
    if (m_state.termsPending(account)) {
        redirect(response, "/cgi-bin/terms");
        return false;
    }
    return true;
}
