/*
 * Starts a web-mail service inside the test and gives it a browser-like client. ServiceFixture
 * loads the JSON mailbox into a ServiceState, hands that state to a WebmailServer bound to port 0
 * so that a free port is chosen, and reads the state back directly through adminState().
 * adminPost() reaches the admin interface with the server's token. Browser wraps an httplib client
 * on loopback, sends the ZSESSION cookie it holds, and takes the cookie from each Set-Cookie
 * reply, so that signIn() followed by get() or page() browses as that session.
 */
#pragma once

#include "service/ServiceState.h"
#include "service/WebmailServer.h"

#include <httplib.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>

// A service on a free loopback port, serving a small fixed mailbox, and a
// browser-like client that keeps the session cookie.
inline QByteArray fixtureData()
{
    // Two accounts: Anna, whose three messages cover an image referenced by cid in both quote
    // styles, attachments given in base64 and as text, an empty sender name and markup characters
    // in a subject; and Ben, with none.
    return R"({
 "domain": "webmail.test",
 "accounts": [
  {"address": "anna@webmail.test", "password": "anna2026", "name": "Anna", "messages": [
    {"from": "Carla Mendes", "fromAddress": "carla@studio.test", "subject": "Photos & plans",
     "date": "2026-12-11T16:42:00", "importance": "normal", "unread": false,
     "html": "<p>Look: <img src=\"cid:sun.png\"> and <img src='cid:sun.png'></p>",
     "images": [{"name": "sun.png", "type": "image/png", "base64": "iVBORw0KGgo="}]},
    {"from": "Jonas Albrecht", "fromAddress": "jonas@consult.test", "subject": "Invoice 114",
     "date": "2026-12-10T14:26:00", "importance": "high", "unread": true,
     "html": "<p>Invoice attached.</p>",
     "attachments": [{"name": "invoice.pdf", "type": "application/pdf", "base64": "JVBERi0xLjQKJUVPRgo="},
                     {"name": "notes.txt", "type": "text/plain", "text": "line one\r\nline two\r\n"}]},
    {"from": "", "fromAddress": "news@library.test", "subject": "Books <ready>",
     "date": "2026-12-09T08:12:00", "importance": "low", "unread": true,
     "html": "<p>Pick them up.</p>"}
  ]},
  {"address": "ben@webmail.test", "password": "ben2026", "name": "Ben", "messages": []}
 ]
})";
}

struct ServiceFixture
{
    ServiceState state;
    std::unique_ptr<WebmailServer> server;

    bool start(const QByteArray &data = fixtureData())
    {
        // If the data does not load, start() returns false before any server is made.
        if (!state.load(data, nullptr))
            return false;
        server = std::make_unique<WebmailServer>(state, 64);
        // Port 0 asks for any free port; a result of zero or less is taken as failure.
        if (server->bind(0) <= 0)
            return false;
        server->start();
        return true;
    }
    // port() and base() use the server, which exists only after start() has got as far as creating
    // it.
    int port() const { return server->port(); }
    std::string base() const { return server->baseAddress(); }
    // A request to the admin interface, carrying the server's token.
    httplib::Result adminPost(const std::string &path, const std::string &json) const
    {
        // Each call builds its own client with a 20 s read timeout; no session cookie is sent,
        // only the admin token.
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(20, 0);
        const httplib::Headers headers{{"Authorization", WebmailServer::adminAuthorization(server->adminToken())}};
        return client.Post(path, headers, json, "application/json");
    }
    QJsonObject adminState() const
    {
        // Reads the state in this process, not over HTTP.
        return QJsonDocument::fromJson(state.toJson()).object();
    }
};

class Browser
{
public:
    explicit Browser(int port)
        : m_client("127.0.0.1", port)
    {
        m_client.set_read_timeout(20, 0);
    }

    httplib::Client &client() { return m_client; }
    std::string cookie;

    httplib::Result get(const std::string &path)
    {
        return remember(m_client.Get(path.c_str(), headers()));
    }
    httplib::Result post(const std::string &path, const httplib::Params &params)
    {
        return remember(m_client.Post(path.c_str(), headers(), params));
    }
    // A form with files, as a browser posts it.
    httplib::Result postMultipart(const std::string &path, const httplib::MultipartFormDataItems &items)
    {
        return remember(m_client.Post(path.c_str(), headers(), items));
    }
    // Signs in through the login form; true when the service answered with
    // the signed-in page's address and a session cookie.
    bool signIn(const std::string &login, const std::string &password)
    {
        auto result = post("/cgi-bin/login", {{"login", login}, {"passwd", password}, {"SI", "Sign In"}});
        // Succeeds only on a 302 to exactly "/cgi-bin/hmhome?" with a cookie captured from the
        // reply.
        return result && result->status == 302 && result->get_header_value("Location") == "/cgi-bin/hmhome?"
               && !cookie.empty();
    }
    std::string page(const std::string &path)
    {
        auto result = get(path);
        // A failed request gives an empty string; the status code is not checked.
        return result ? result->body : std::string();
    }

private:
    httplib::Headers headers() const
    {
        httplib::Headers h;
        // No Cookie header is sent until a reply has set one.
        if (!cookie.empty())
            h.emplace("Cookie", "ZSESSION=" + cookie);
        return h;
    }
    httplib::Result remember(httplib::Result result)
    {
        if (result && result->has_header("Set-Cookie")) {
            const std::string value = result->get_header_value("Set-Cookie");
            // Takes the text between the first '=' and the first ';': "ZSESSION=abc; Path=/" gives
            // "abc". With no ';', substr runs to the end; the cookie's name is not checked.
            const auto start = value.find('=') + 1;
            cookie = value.substr(start, value.find(';') - start);
        }
        return result;
    }

    httplib::Client m_client;
};
