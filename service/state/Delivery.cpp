/*
 * Delivers composed mail into the mailboxes of known accounts and stores messages added directly
 * for one address. `send` does its work in a fixed order. First it splits and de-duplicates the
 * To, Cc and Bcc recipients and HTML-escapes the body. Only then does it take `m_mutex`, so that
 * parsing runs outside the lock, and give each local recipient its own dated copy. Both functions
 * insert through `insertByDate`, which keeps every mailbox sorted oldest first, and both draw ids
 * from the shared `m_nextId` counter.
 */
#include "service/ServiceState.h"
#include "service/state/StateSupport.h"

#include <algorithm>

using namespace StateSupport;

SentMail ServiceState::send(const std::string &fromAddress, const ComposedMail &mail)
{
    SentMail sent;
    sent.from = fromAddress;
    sent.to = mail.to;
    sent.cc = mail.cc;
    sent.bcc = mail.bcc;
    sent.subject = mail.subject;
    sent.importance = importanceFromName(mail.importance);
    sent.body = mail.body;
    sent.date = nowText();
    sent.attachments = mail.attachments;

    // Recipients are separated by commas or semicolons and may carry a
    // display name: "Ben <ben@webmail.test>".
    std::vector<std::string> recipients;
    // Bcc is read for routing only; the copies stored below carry To and Cc but never Bcc.
    for (const std::string *field : {&mail.to, &mail.cc, &mail.bcc}) {
        std::size_t start = 0;
        // Using `<=` lets the last segment after the final separator be read too; "a@x;" yields
        // "a@x" and then an empty segment, and the empty segment is dropped.
        while (start <= field->size()) {
            const std::size_t end = std::min(field->find_first_of(",;", start), field->size());
            const std::string address = normalisedAddress(field->substr(start, end - start));
            // An address named in both To and Cc is kept once, so its owner gets a single copy.
            if (!address.empty() && std::find(recipients.begin(), recipients.end(), address) == recipients.end())
                recipients.push_back(address);
            start = end + 1;
        }
    }

    std::string html;
    html.reserve(mail.body.size() + 64);
    for (char c : mail.body) {
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        // Carriage returns are dropped so that a CRLF line end gives one `<br>`, not two.
        case '\r': break;
        case '\n': html += "<br>"; break;
        default: html += c;
        }
    }

    std::lock_guard lock(m_mutex);
    const Account *sender = findAccount(fromAddress);
    for (const std::string &address : recipients) {
        Account *recipient = findAccount(address);
        // Addresses with no local account get no copy and are left out of `deliveredTo`, though
        // the sent record still shows them in its header fields.
        if (!recipient)
            continue;
        StoredMessage m;
        // Every recipient's copy takes its own id, so an id names one message in one mailbox.
        m.id = m_nextId++;
        m.fromName = sender ? sender->name : std::string();
        m.fromAddress = fromAddress;
        m.to = mail.to;
        m.cc = mail.cc;
        m.subject = mail.subject;
        m.date = sent.date;
        m.importance = sent.importance;
        m.attachments = mail.attachments;
        m.html = "<div style=\"font-family:Verdana,Arial,sans-serif;font-size:13px\">" + html + "</div>";
        insertByDate(recipient->messages, std::move(m));
        sent.deliveredTo.push_back(address);
    }
    m_sent.push_back(sent);
    return sent;
}

// Returns -1 when the address, after normalising, matches no account; otherwise returns the new id
// assigned here, replacing any id the caller set.
int ServiceState::addMessage(const std::string &address, StoredMessage message)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccount(normalisedAddress(address));
    if (!account)
        return -1;
    message.id = m_nextId++;
    if (message.date.empty())
        message.date = nowText();
    const int id = message.id;
    insertByDate(account->messages, std::move(message));
    return id;
}
