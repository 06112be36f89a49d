#pragma once

#include "service/PageTemplates.h"
#include "service/ServiceState.h"
#include "service/UpdateFiles.h"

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
// and the fault switches, on a pool of worker threads large enough for a
// browser's parallel fetches and a loopback load test. Serving and the shared
// page helpers are here; the routes are in service/server/: the sign-in pages,
// the mailbox pages, the admin interface and the fault injection.
//
// Pages: "/" (sign-in form, or the signed-in page for a session), POST
// "/cgi-bin/login", "/cgi-bin/hmhome?", the inbox "/cgi-bin/Zentrio?" (POST: the
// "markunread" and "delete" actions on the ticked rows), "/cgi-bin/getmsg?msg=N",
// "/cgi-bin/getattach?msg=N&part=I&vscan=scan", the download
// "/cgi-bin/download/NAME?msg=N&part=I&domain=DOMAIN", inline pictures
// "/cgi-bin/getimage/N/I/NAME", icons "/images/NAME", "/cgi-bin/compose?"
// (POST sends, as a form or with files as multipart/form-data), POST
// "/cgi-bin/attach" (files a compose page uploads as soon as they are chosen,
// held for the session's next send), "/logout.srf?..." and files the data
// file publishes under "/update/".
//
// Admin interface, linked from no page, for the tests and the demo alone:
// every request carries the server's admin token ("Authorization: Bearer
// <token>"), names the server by one of its own addresses in its Host header
// (so that a web page whose host name was made to point here cannot reach it),
// and changes the state only as JSON.
//   GET  /_admin/state         the whole state: mailboxes, read flags, sent mail
//                              (with the files each carried, in base64),
//                              sessions, faults
//   POST /_admin/reset         back to the data file
//   POST /_admin/messages      {"account", "from", "fromAddress", "subject", "date",
//                              "importance", "unread", "html", "attachments",
//                              "images"} -> {"id"}
//   POST /_admin/fill          {"account", "count"}
//   POST /_admin/faults        {"account" or "path" or "message" (an id: that
//                              message's page alone), "delayMs", "hang",
//                              "serverError", "drop", "richTextEditor", "hostile",
//                              "hugeInbox", "hostileNames" (a count),
//                              "secondFactor", "termsChanged",
//                              "layoutChanged"}; all off removes the entry.
//                              "secondFactor" (an account's): after the password
//                              "/cgi-bin/verify" asks for a code, which the
//                              state shows as the account's "secondFactorCode",
//                              unless the browser was trusted before;
//                              "termsChanged" (an account's): "/cgi-bin/terms"
//                              asks to accept before any page behind the
//                              sign-in; "layoutChanged" (a path's): the page
//                              loses the marker a client finds it by. A path
//                              led by "POST " ("POST /cgi-bin/compose") holds for
//                              the form posts to it alone: a send that fails
//                              behind a working compose page;
//                              "noFileInput", "singleFileInputs" (a count),
//                              "refuseFiles", "uploadOnChoice",
//                              "dropAttachments": compose pages of services
//                              that take no files, take them one an input,
//                              refuse them, upload them when chosen
//                              ("/cgi-bin/attach"), or lose them (see FaultSet)
//   POST /_admin/faults/clear  every fault off
//   POST /_admin/update        {"mode", "chunkDelayMs"}: what the update check
//                              meets (service/UpdateFiles.h)
//   POST /_admin/markup        {"style": "classic" | "reordered" | "pretty"}: how
//                              every page writes its markup (see MarkupStyle)
class WebmailServer
{
public:
    static constexpr int DefaultWorkers = 256;

    // A write to a connection the other side has closed raises SIGPIPE, which
    // ends the process. The server's own writes never raise it, but an HTTP
    // client in the same process does, and so may a library's write the server
    // does not see: every program that serves the service calls this once, in
    // its main, since the signal's disposition belongs to the whole process.
    static void ignoreBrokenPipes();

    explicit WebmailServer(ServiceState &state, int workers = DefaultWorkers);
    ~WebmailServer();
    WebmailServer(const WebmailServer &) = delete;
    WebmailServer &operator=(const WebmailServer &) = delete;

    // Binds to 127.0.0.1; port 0 takes a free one. The bound port, or -1.
    int bind(int port);
    int port() const { return m_port; }
    std::string baseAddress() const;
    // What an admin request must carry; a random one unless set. A token
    // shorter than MinimumTokenLength is refused (false).
    static constexpr std::size_t MinimumTokenLength = 16;
    const std::string &adminToken() const { return m_adminToken; }
    bool setAdminToken(const std::string &token);
    // The Authorization header of an admin request.
    static std::string adminAuthorization(const std::string &token) { return "Bearer " + token; }
    // The update files under "/update/" that the data file does not publish.
    UpdatePublisher &updates() { return m_updates; }

    // Serves until stop(); run() blocks, start() serves on a thread of its own.
    void run();
    void start();
    void stop();

private:
    using Handler = void (WebmailServer::*)(const httplib::Request &, httplib::Response &);

    void route();
    void handle(Handler handler, const httplib::Request &request, httplib::Response &response);
    bool applyFaults(const httplib::Request &request, httplib::Response &response);
    // Refuses an admin request that is not the tests' or the demo's own: a
    // Host header that is not one of this server's addresses, a missing or
    // wrong token, or a change not sent as JSON. True when refused.
    bool refuseAdmin(const httplib::Request &request, httplib::Response &response) const;
    void pause(int milliseconds) const;

    std::string sessionId(const httplib::Request &request) const;
    static std::string cookieValue(const httplib::Request &request, const std::string &name);
    // The page's context; its layout changed when the fault says so for the
    // path (by default the request's own).
    PageTemplates::Context pageContext(const httplib::Request &request, const std::string &account,
                                       const std::string &faultPath = {}) const;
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
    void attach(const httplib::Request &request, httplib::Response &response);
    void richTextEditor(const httplib::Request &request, httplib::Response &response);
    void signOut(const httplib::Request &request, httplib::Response &response);
    void secondFactorPage(const httplib::Request &request, httplib::Response &response);
    void secondFactor(const httplib::Request &request, httplib::Response &response);
    void termsPage(const httplib::Request &request, httplib::Response &response);
    void acceptTerms(const httplib::Request &request, httplib::Response &response);
    void startSession(httplib::Response &response, const httplib::Request &request, const std::string &account);
    void signedOut(const httplib::Request &request, httplib::Response &response);
    void publishedFile(const httplib::Request &request, httplib::Response &response);

    void adminState(const httplib::Request &request, httplib::Response &response);
    void adminReset(const httplib::Request &request, httplib::Response &response);
    void adminAddMessage(const httplib::Request &request, httplib::Response &response);
    void adminFaults(const httplib::Request &request, httplib::Response &response);
    void adminClearFaults(const httplib::Request &request, httplib::Response &response);
    void adminFill(const httplib::Request &request, httplib::Response &response);
    void adminUpdate(const httplib::Request &request, httplib::Response &response);
    void adminMarkup(const httplib::Request &request, httplib::Response &response);
    void adminPaging(const httplib::Request &request, httplib::Response &response);
    void adminLockout(const httplib::Request &request, httplib::Response &response);

    ServiceState &m_state;
    UpdatePublisher m_updates;
    std::unique_ptr<ConnectionServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_port = -1;
    std::string m_adminToken;
};
