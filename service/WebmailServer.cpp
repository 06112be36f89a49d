#include "service/WebmailServer.h"

#include "service/ConnectionServer.h"
#include "service/Icons.h"
#include "service/PageTemplates.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <sys/socket.h>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace {

const char *const SessionCookie = "ZSESSION";
const char *const ChallengeCookie = "ZCHALLENGE";
// A month, as services remember a trusted computer.
const char *const DeviceCookie = "ZDEVICE";
const int DeviceCookieSeconds = 30 * 24 * 3600;
const char *const HtmlType = "text/html; charset=utf-8";

int toInt(const std::string &text, int fallback = -1)
{
    if (text.empty() || text.size() > 9)
        return fallback;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return fallback;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The stored type of a part, without anything that would end the header line.
std::string contentTypeOf(const MailPart &part)
{
    std::string type;
    for (char c : part.contentType)
        if (c != '\r' && c != '\n' && c != '\0')
            type += c;
    return type.empty() ? std::string("application/octet-stream") : type;
}

std::string jsonText(const QJsonObject &object, QStringView key)
{
    return object.value(key).toString().toStdString();
}

// The fault key of one message's page.
std::string messageFaultKey(int id)
{
    return "message:" + std::to_string(id);
}

// A file name for the Content-Disposition header: what a browser offers to
// save must not break out of the header's quotes.
std::string headerSafeName(const std::string &name)
{
    std::string out;
    for (char c : name)
        out += (c == '"' || c == '\\' || c == '\r' || c == '\n' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    return out;
}

} // namespace

WebmailServer::WebmailServer(ServiceState &state, int workers)
    : m_state(state)
    , m_server(std::make_unique<ConnectionServer>())
{
    // A client that goes away mid-answer must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    // Each keep-alive connection holds a worker, so the pool is sized for
    // hundreds of open connections rather than for the number of cores.
    const int poolSize = workers > 0 ? workers : DefaultWorkers;
    m_server->new_task_queue = [poolSize] { return new httplib::ThreadPool(static_cast<std::size_t>(poolSize)); };
    m_server->set_keep_alive_max_count(1000);
    m_server->set_keep_alive_timeout(5);
    m_server->set_read_timeout(20);
    m_server->set_write_timeout(20);
    m_server->set_payload_max_length(16 * 1024 * 1024);
    route();
}

WebmailServer::~WebmailServer()
{
    stop();
}

int WebmailServer::bind(int port)
{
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
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void WebmailServer::run()
{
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
    m_stopping = true;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void WebmailServer::route()
{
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
    s.Get(R"(/cgi-bin/download/.*)", on(&WebmailServer::download));
    s.Get(R"(/cgi-bin/getimage/(\d+)/(\d+)(/.*)?)", on(&WebmailServer::image));
    s.Get(R"(/images/([A-Za-z0-9._-]+))", on(&WebmailServer::icon));
    s.Get("/cgi-bin/compose", on(&WebmailServer::compose));
    s.Post("/cgi-bin/compose", on(&WebmailServer::send));
    s.Get("/cgi-bin/rte___10000003.asp", on(&WebmailServer::richTextEditor));
    s.Get("/logout.srf", on(&WebmailServer::signOut));
    s.Get("/cgi-bin/verify", on(&WebmailServer::secondFactorPage));
    s.Post("/cgi-bin/verify", on(&WebmailServer::secondFactor));
    s.Get("/cgi-bin/terms", on(&WebmailServer::termsPage));
    s.Post("/cgi-bin/terms", on(&WebmailServer::acceptTerms));
    s.Get("/cgi-bin/sbox", on(&WebmailServer::signedOut));
    s.Get(R"(/update/.*)", on(&WebmailServer::publishedFile));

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
    const bool admin = request.path.rfind("/_admin/", 0) == 0;
    // The admin interface changes the state only for requests sent as JSON: a
    // web page in a browser cannot send those to another site without asking
    // first, so no page on the web can reset the mailboxes or switch faults.
    if (admin && request.method == "POST"
        && request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        response.status = 415;
        response.set_content("{\"error\":\"application/json expected\"}", "application/json");
        return;
    }
    if (!admin && applyFaults(request, response))
        return;
    (this->*handler)(request, response);
}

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
    context.layoutChanged = m_state.faultsFor(account, faultPath.empty() ? request.path : faultPath).layoutChanged;
    return context;
}

std::string WebmailServer::cookieValue(const httplib::Request &request, const std::string &name)
{
    const std::string cookies = request.get_header_value("Cookie");
    const std::string key = name + "=";
    std::size_t at = 0;
    while ((at = cookies.find(key, at)) != std::string::npos) {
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
    return id.empty() ? std::string() : m_state.accountForSession(id);
}

void WebmailServer::sendPage(httplib::Response &response, const std::string &page, int status) const
{
    response.status = status;
    response.set_header("Cache-Control", "no-cache, no-store");
    response.set_content(page, HtmlType);
}

void WebmailServer::redirect(httplib::Response &response, const std::string &location) const
{
    response.status = 302;
    response.set_header("Location", location);
    response.set_header("Cache-Control", "no-cache, no-store");
    response.set_content("<html><body><a href=\"" + PageTemplates::escape(location) + "\">Continue</a></body></html>",
                         HtmlType);
}

// Pages behind the sign-in send a browser without a session to the sign-in page.
bool WebmailServer::requireSession(const httplib::Request &request, httplib::Response &response,
                                   std::string &account) const
{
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

void WebmailServer::homePage(const httplib::Request &request, httplib::Response &response)
{
    const std::string account = signedInAccount(request);
    if (!account.empty()) {
        today(request, response);
        return;
    }
    sendPage(response, PageTemplates::loginPage(pageContext(request, {}), {}));
}

void WebmailServer::today(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    const PageTemplates::Context context = pageContext(request, account, "/cgi-bin/hmhome");
    sendPage(response, PageTemplates::todayPage(context, m_state.inbox(account, 0, false)));
}

void WebmailServer::signIn(const httplib::Request &request, httplib::Response &response)
{
    ServiceState::SignInRefusal refusal = ServiceState::SignInRefusal::None;
    const std::string account =
        m_state.authenticate(request.get_param_value("login"), request.get_param_value("passwd"), &refusal);
    if (account.empty()) {
        const PageTemplates::Context context = pageContext(request, {}, "/");
        sendPage(response, PageTemplates::loginPage(context, refusal == ServiceState::SignInRefusal::LockedOut
                                                                 ? "This account is locked after too many wrong "
                                                                   "passwords. Please try again later."
                                                                 : "The e-mail address or the password is not correct. "
                                                                   "Please type them again."));
        return;
    }
    // A computer trusted before is spared the second factor.
    if (m_state.faultsFor(account, request.path).secondFactor
        && !m_state.deviceTrusted(account, cookieValue(request, DeviceCookie))) {
        const std::string challenge = m_state.beginSecondFactor(account);
        response.set_header("Set-Cookie", std::string(ChallengeCookie) + "=" + challenge + "; Path=/; HttpOnly");
        redirect(response, "/cgi-bin/verify");
        return;
    }
    startSession(response, request, account);
    redirect(response, "/cgi-bin/hmhome?");
}

void WebmailServer::startSession(httplib::Response &response, const httplib::Request &request,
                                 const std::string &account)
{
    const std::string previous = sessionId(request);
    if (!previous.empty())
        m_state.endSession(previous);
    const std::string id = m_state.createSession(account);
    response.set_header("Set-Cookie", std::string(SessionCookie) + "=" + id + "; Path=/; HttpOnly");
}

void WebmailServer::secondFactorPage(const httplib::Request &request, httplib::Response &response)
{
    if (cookieValue(request, ChallengeCookie).empty()) {
        redirect(response, "/");
        return;
    }
    sendPage(response, PageTemplates::secondFactorPage(pageContext(request, {}), {}));
}

void WebmailServer::secondFactor(const httplib::Request &request, httplib::Response &response)
{
    const std::string account =
        m_state.completeSecondFactor(cookieValue(request, ChallengeCookie), request.get_param_value("code"));
    if (account.empty()) {
        sendPage(response, PageTemplates::secondFactorPage(pageContext(request, {}),
                                                           "The code is not correct. Please type it again."));
        return;
    }
    startSession(response, request, account);
    response.set_header("Set-Cookie", std::string(ChallengeCookie) + "=; Path=/; Max-Age=0; HttpOnly");
    if (request.get_param_value("remember") == "1")
        response.set_header("Set-Cookie", std::string(DeviceCookie) + "=" + m_state.trustDevice(account)
                                              + "; Path=/; Max-Age=" + std::to_string(DeviceCookieSeconds)
                                              + "; HttpOnly");
    redirect(response, "/cgi-bin/hmhome?");
}

void WebmailServer::termsPage(const httplib::Request &request, httplib::Response &response)
{
    const std::string account = signedInAccount(request);
    if (account.empty()) {
        redirect(response, "/");
        return;
    }
    sendPage(response, PageTemplates::termsPage(pageContext(request, account)));
}

void WebmailServer::acceptTerms(const httplib::Request &request, httplib::Response &response)
{
    const std::string account = signedInAccount(request);
    if (account.empty()) {
        redirect(response, "/");
        return;
    }
    m_state.acceptTerms(account);
    redirect(response, "/cgi-bin/hmhome?");
}

void WebmailServer::inbox(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    const FaultSet faults = m_state.faultsFor(account, request.path);
    const bool allOnOnePage = faults.hugeInbox > 0;
    const PageTemplates::Context context = pageContext(request, account);
    const InboxView view = m_state.inbox(account, toInt(request.get_param_value("page"), 0), allOnOnePage,
                                         request.get_param_value("q"));
    sendPage(response, PageTemplates::inboxPage(context, view, !allOnOnePage));
}

void WebmailServer::inboxAction(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    // Ticked boxes arrive as "m<id>", where the name tells the row; or, in
    // the styles that give every box one name, as "msg" with the row's id as
    // its value.
    std::set<int> ids;
    for (const auto &[name, value] : request.params) {
        const int id = name == "msg" ? toInt(value) : name.size() > 1 && name[0] == 'm' ? toInt(name.substr(1)) : -1;
        if (id > 0)
            ids.insert(id);
    }
    const std::string action = request.get_param_value("act");
    if (action == "markunread")
        m_state.markUnread(account, ids);
    else if (action == "delete")
        m_state.remove(account, ids);
    response.status = 303;
    response.set_header("Location", "/cgi-bin/Zentrio?");
    response.set_content("<html><body><a href=\"/cgi-bin/Zentrio?\">Inbox</a></body></html>", HtmlType);
}

void WebmailServer::message(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    const PageTemplates::Context context = pageContext(request, account);
    const auto found = m_state.openMessage(account, toInt(request.get_param_value("msg")));
    if (!found) {
        sendPage(response, PageTemplates::errorPage(context, 404, "This message is no longer in your mailbox."), 404);
        return;
    }
    sendPage(response, PageTemplates::messagePage(context, *found));
}

void WebmailServer::attachmentPage(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    const PageTemplates::Context context = pageContext(request, account);
    const int id = toInt(request.get_param_value("msg"));
    const int index = toInt(request.get_param_value("part"));
    const auto part = index < 0 ? std::nullopt : m_state.attachment(account, id, static_cast<std::size_t>(index));
    if (!part) {
        sendPage(response, PageTemplates::errorPage(context, 404, "There is no such attachment."), 404);
        return;
    }
    sendPage(response, PageTemplates::attachmentPage(context, id, static_cast<std::size_t>(index), *part));
}

void WebmailServer::download(const httplib::Request &request, httplib::Response &response)
{
    const std::string account = signedInAccount(request);
    const PageTemplates::Context context{baseAddress(), m_state.mailDomain(), account, {}, m_state.markupStyle()};
    if (account.empty()) {
        sendPage(response, PageTemplates::errorPage(context, 403, "Please sign in to download attachments."), 403);
        return;
    }
    const int index = toInt(request.get_param_value("part"));
    const auto part = index < 0 ? std::nullopt
                                : m_state.attachment(account, toInt(request.get_param_value("msg")),
                                                     static_cast<std::size_t>(index));
    if (!part) {
        sendPage(response, PageTemplates::errorPage(context, 404, "There is no such attachment."), 404);
        return;
    }
    response.set_header("Content-Disposition", "attachment; filename=\"" + headerSafeName(part->name) + "\"");
    response.set_content(part->data, contentTypeOf(*part).c_str());
}

void WebmailServer::image(const httplib::Request &request, httplib::Response &response)
{
    const std::string account = signedInAccount(request);
    const PageTemplates::Context context{baseAddress(), m_state.mailDomain(), account, {}, m_state.markupStyle()};
    if (account.empty()) {
        sendPage(response, PageTemplates::errorPage(context, 403, "Please sign in to see this picture."), 403);
        return;
    }
    const int index = toInt(request.matches[2]);
    const auto part = index < 0 ? std::nullopt
                                : m_state.image(account, toInt(request.matches[1]), static_cast<std::size_t>(index));
    if (!part) {
        sendPage(response, PageTemplates::errorPage(context, 404, "There is no such picture."), 404);
        return;
    }
    response.set_header("Cache-Control", "private, max-age=3600");
    response.set_content(part->data, contentTypeOf(*part).c_str());
}

void WebmailServer::icon(const httplib::Request &request, httplib::Response &response)
{
    const std::string &bytes = Icons::gif(request.matches[1]);
    if (bytes.empty()) {
        response.status = 404;
        return;
    }
    response.set_header("Cache-Control", "public, max-age=86400");
    response.set_content(bytes, "image/gif");
}

void WebmailServer::compose(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    const PageTemplates::Context context = pageContext(request, account);
    sendPage(response, PageTemplates::composePage(context, m_state.richTextEditor(account), {}));
}

void WebmailServer::send(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    const PageTemplates::Context context{baseAddress(), m_state.mailDomain(), account, m_state.accountName(account), m_state.markupStyle()};
    const bool richText = m_state.richTextEditor(account);
    ComposedMail mail{request.get_param_value("to"),      request.get_param_value("cc"),
                      request.get_param_value("bcc"),     request.get_param_value("subject"),
                      request.get_param_value("importance"), request.get_param_value("body")};
    if (richText) {
        sendPage(response, PageTemplates::composePage(context, true, "Please write the message in the editor."));
        return;
    }
    if (ServiceState::normalisedAddress(mail.to + mail.cc + mail.bcc).empty()) {
        sendPage(response, PageTemplates::composePage(context, false, "Please enter at least one recipient."));
        return;
    }
    sendPage(response, PageTemplates::sentPage(context, m_state.send(account, mail)));
}

void WebmailServer::richTextEditor(const httplib::Request &, httplib::Response &response)
{
    sendPage(response, PageTemplates::richTextEditorFrame());
}

void WebmailServer::signOut(const httplib::Request &request, httplib::Response &response)
{
    const std::string id = sessionId(request);
    if (!id.empty())
        m_state.endSession(id);
    response.set_header("Set-Cookie", std::string(SessionCookie) + "=; Path=/; Max-Age=0; HttpOnly");
    signedOut(request, response);
}

void WebmailServer::signedOut(const httplib::Request &, httplib::Response &response)
{
    const PageTemplates::Context context{baseAddress(), m_state.mailDomain(), {}, {}, m_state.markupStyle()};
    sendPage(response, PageTemplates::signedOutPage(context));
}

void WebmailServer::publishedFile(const httplib::Request &request, httplib::Response &response)
{
    const auto file = m_state.publishedFile(request.path);
    if (!file) {
        if (!m_updates.serve(request, response, baseAddress()))
            response.status = 404;
        return;
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_content(file->data, contentTypeOf(*file).c_str());
}

void WebmailServer::adminState(const httplib::Request &, httplib::Response &response)
{
    response.set_content(m_state.toJson().toStdString(), "application/json");
}

void WebmailServer::adminReset(const httplib::Request &, httplib::Response &response)
{
    m_state.reset();
    m_updates.reset();
    response.set_content("{\"ok\":true}", "application/json");
}

void WebmailServer::adminUpdate(const httplib::Request &request, httplib::Response &response)
{
    m_updates.admin(request, response);
}

namespace {

bool parseObject(const httplib::Request &request, httplib::Response &response, QJsonObject &object)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (!document.isObject()) {
        response.status = 400;
        response.set_content("{\"error\":\"a JSON object is expected\"}", "application/json");
        return false;
    }
    object = document.object();
    return true;
}

} // namespace

void WebmailServer::adminAddMessage(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    const std::string account = jsonText(object, u"account");
    const int id = m_state.addMessage(account, ServiceState::messageFromJson(object, ServiceState::normalisedAddress(account)));
    if (id < 0) {
        response.status = 404;
        response.set_content("{\"error\":\"no such account\"}", "application/json");
        return;
    }
    response.set_content("{\"id\":" + std::to_string(id) + "}", "application/json");
}

void WebmailServer::adminFaults(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    const std::string key = object.contains(u"path")      ? jsonText(object, u"path")
                            : object.contains(u"message") ? messageFaultKey(object.value(u"message").toInt())
                                                          : jsonText(object, u"account");
    if (key.empty()) {
        response.status = 400;
        response.set_content("{\"error\":\"an account or a path is expected\"}", "application/json");
        return;
    }
    FaultSet faults;
    faults.delayMs = object.value(u"delayMs").toInt();
    faults.hang = object.value(u"hang").toBool();
    faults.serverError = object.value(u"serverError").toBool();
    faults.drop = object.value(u"drop").toBool();
    faults.richTextEditor = object.value(u"richTextEditor").toBool();
    faults.hostile = object.value(u"hostile").toBool();
    faults.hugeInbox = object.value(u"hugeInbox").toInt();
    faults.secondFactor = object.value(u"secondFactor").toBool();
    faults.termsChanged = object.value(u"termsChanged").toBool();
    faults.layoutChanged = object.value(u"layoutChanged").toBool();
    faults.hostileNames = object.value(u"hostileNames").toInt();
    m_state.setFaults(key, faults);
    response.set_content("{\"ok\":true}", "application/json");
}

void WebmailServer::adminClearFaults(const httplib::Request &, httplib::Response &response)
{
    m_state.clearFaults();
    response.set_content("{\"ok\":true}", "application/json");
}

void WebmailServer::adminMarkup(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    MarkupStyle style;
    if (!markupStyleFromName(jsonText(object, u"style"), &style)) {
        response.status = 400;
        response.set_content("{\"error\":\"style is one of classic, reordered, pretty\"}", "application/json");
        return;
    }
    m_state.setMarkupStyle(style);
    response.set_content("{\"ok\":true}", "application/json");
}

// {"pageSize": rows}: how many rows each inbox page shows.
void WebmailServer::adminPaging(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    const int rows = object.value(u"pageSize").toInt(0);
    if (rows < 1) {
        response.status = 400;
        response.set_content("{\"error\":\"pageSize is a whole number from 1\"}", "application/json");
        return;
    }
    m_state.setPageSize(rows);
    response.set_content("{\"ok\":true}", "application/json");
}

// {"on": true, "minutes": 30}: five wrong passwords in a row lock the account.
void WebmailServer::adminLockout(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    m_state.setLockout(object.value(u"on").toBool(), object.value(u"minutes").toInt(30));
    response.set_content("{\"ok\":true}", "application/json");
}

void WebmailServer::adminFill(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    m_state.fillMailbox(jsonText(object, u"account"), object.value(u"count").toInt());
    response.set_content("{\"ok\":true}", "application/json");
}
