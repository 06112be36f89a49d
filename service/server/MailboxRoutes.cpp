/*
 * These are the routes of a signed-in mailbox: inbox listing and bulk actions, reading a message,
 * attachments, inline images and icons, compose and send, holding files uploaded on choice, and
 * published files. Most handlers open with requireSession and simply return when it fails.
 * download and image instead check signedInAccount and answer with a 403 error page. attach keeps
 * files per session id, and send later takes them and appends the files the form itself carries.
 * Fault sets from m_state change two things here: hugeInbox for the listing and dropAttachments
 * for a send.
 */
#include "service/WebmailServer.h"
#include "service/Icons.h"
#include "service/PageTemplates.h"
#include "service/server/ServerSupport.h"

#include <httplib.h>

#include <set>

using namespace ServerSupport;

namespace {

// Every part of a multipart form that names a file is an attachment, whatever
// its input is called; an input left empty sends a part without a name,
// which is none.
std::vector<MailPart> filesOf(const httplib::Request &request)
{
    // The result keeps the order in which request.files yields its parts.
    std::vector<MailPart> files;
    for (const auto &[name, part] : request.files) {
        // A part without a stated type is stored as application/octet-stream.
        if (!part.filename.empty())
            files.push_back({part.filename,
                             part.content_type.empty() ? "application/octet-stream" : part.content_type,
                             part.content});
    }
    return files;
}

} // namespace

void WebmailServer::inbox(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    const FaultSet faults = m_state.faultsFor(account, request.path);
    // Any positive hugeInbox puts every row on one page, and the page is told to draw no paging
    // links. The count itself is not read here.
    const bool allOnOnePage = faults.hugeInbox > 0;
    const PageTemplates::Context context = pageContext(request, account);
    // A missing or malformed page parameter falls back to page 0. q is passed as the search text
    // and is empty when absent.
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
    // Boxes named by their place ("p<k>") stand for whatever row stands
    // there on the first page now, as a service that numbers its rows reads
    // them: a page read earlier may name another message.
    std::set<int> ids;
    // Place names resolve against the first page as it stands now, read before any change. For
    // example, p0 names the id of the row shown first at this moment.
    const InboxView now = m_state.inbox(account, 0, false);
    for (const auto &[name, value] : request.params) {
        // Each name gives an id: "msg" reads its value, and "m12" gives 12. Any other name, or a
        // tail that is not all digits, gives -1.
        int id = name == "msg" ? toInt(value) : name.size() > 1 && name[0] == 'm' ? toInt(name.substr(1)) : -1;
        // A "p" name replaces the id with the row at that place. A place that is out of range or
        // malformed gives -1.
        if (name.size() > 1 && name[0] == 'p') {
            const int place = toInt(name.substr(1), -1);
            id = place >= 0 && std::size_t(place) < now.rows.size() ? now.rows[std::size_t(place)].id : -1;
        }
        // Only positive ids are kept, so act and other fields fall away. The set removes
        // duplicates, so m5 and msg=5 ticked together act once.
        if (id > 0)
            ids.insert(id);
    }
    const std::string action = request.get_param_value("act");
    // An unknown or absent act changes nothing but still redirects.
    if (action == "markunread")
        m_state.markUnread(account, ids);
    else if (action == "delete")
        m_state.remove(account, ids);
    // The 303 makes the browser fetch the inbox with GET after the post. The body is only a link
    // for clients that do not follow the redirect.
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
    // An id that is absent or malformed reads as -1 and is passed on; an empty result becomes the
    // 404 page.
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
    // A negative index, such as an absent part parameter read as -1, is refused before the cast,
    // which would otherwise make it a huge size_t.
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
    // The context is built by hand with no display name, since there may be no session. A missing
    // sign-in gets a 403 page, not a redirect.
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
    // headerSafeName turns quotes, backslashes and control bytes into underscores. contentTypeOf
    // strips line breaks and NUL bytes from the stored type.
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
    // The second capture of the route's pattern is the index, and the first is passed as the
    // message id.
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
    // An empty result is answered by a bare 404 with no body. Icons are served without any sign-in
    // check.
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
    // The account's rich-text setting picks the page's editor, and the page carries no error text.
    sendPage(response, PageTemplates::composePage(context, m_state.richTextEditor(account), {}));
}

void WebmailServer::send(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    // This context carries the account's name from m_state, for the sent page and the refusals
    // below.
    const PageTemplates::Context context{baseAddress(), m_state.mailDomain(), account, m_state.accountName(account), m_state.markupStyle()};
    const bool richText = m_state.richTextEditor(account);
    // A form with files comes as multipart/form-data, whose fields are parts
    // like the files; a plain form comes as parameters.
    const auto field = [&request](const char *name) {
        if (request.has_param(name))
            return request.get_param_value(name);
        const auto part = request.files.find(name);
        return part != request.files.end() && part->second.filename.empty() ? part->second.content
                                                                            : std::string();
    };
    ComposedMail mail{field("to"), field("cc"), field("bcc"), field("subject"), field("importance"), field("body"), {}};
    // A form whose text field is renamed sends it under its new name.
    if (mail.body.empty())
        mail.body = field("message");
    // The files the page uploaded when they were chosen come first, then
    // those the form carries.
    mail.attachments = m_state.takeHeldFiles(sessionId(request));
    // Held files come first and the form's files are appended after them. For example, one held
    // file and two posted files give three attachments in that order.
    for (MailPart &file : filesOf(request))
        mail.attachments.push_back(std::move(file));
    // The dropAttachments fault empties the list after both sources are gathered, and the send
    // goes ahead without files.
    if (m_state.faultsFor(account, request.path).dropAttachments)
        mail.attachments.clear();
    // For a rich-text account, a post here is always answered with the compose page in editor
    // mode, whatever its fields hold.
    if (richText) {
        sendPage(response, PageTemplates::composePage(context, true, "Please write the message in the editor."));
        return;
    }
    // The three recipient fields are joined and normalised as one string, and the send is refused
    // only when that comes out empty.
    if (ServiceState::normalisedAddress(mail.to + mail.cc + mail.bcc).empty()) {
        sendPage(response, PageTemplates::composePage(context, false, "Please enter at least one recipient."));
        return;
    }
    // The result of m_state.send goes straight into the sent page.
    sendPage(response, PageTemplates::sentPage(context, m_state.send(account, mail)));
}

// A compose page's script posts the files chosen here as soon as they are
// chosen; the answer lists every file held for the message so far.
void WebmailServer::attach(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    std::string list = "Attached:";
    // Every name that holdFiles returns is listed, giving text such as "Attached: a.txt; b.pdf;".
    // Holding is keyed by session id, not by account.
    for (const std::string &name : m_state.holdFiles(sessionId(request), filesOf(request)))
        list += " " + name + ";";
    // The answer is kept out of browser and proxy caches.
    response.set_header("Cache-Control", "no-cache, no-store");
    response.set_content(list, "text/plain; charset=utf-8");
}

void WebmailServer::richTextEditor(const httplib::Request &, httplib::Response &response)
{
    // The editor frame is served without a session check.
    sendPage(response, PageTemplates::richTextEditorFrame());
}

void WebmailServer::publishedFile(const httplib::Request &request, httplib::Response &response)
{
    // Published files are matched by the exact request path, since load names each one by its key.
    // Otherwise m_updates may answer, and failing that the answer is a bare 404.
    const auto file = m_state.publishedFile(request.path);
    if (!file) {
        if (!m_updates.serve(request, response, baseAddress()))
            response.status = 404;
        return;
    }
    // Published files are served with no-cache, so each fetch revalidates with the server.
    response.set_header("Cache-Control", "no-cache");
    response.set_content(file->data, contentTypeOf(*file).c_str());
}
