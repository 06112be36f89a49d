/*
 * Builds and removes the fault-driven content of one account. This covers a single message with
 * traversal-style file names, oversized names and layout-breaking markup, plus a run of messages
 * carrying the names from `hostileNames`. `applyFaultContent` is called by the fault setters while
 * they already hold `m_mutex`, so it does not lock. It compares the mailbox against the requested
 * `FaultSet` and adds or erases flagged messages, so applying the same set twice changes nothing.
 */
#include "service/ServiceState.h"
#include "service/HostileNames.h"
#include "service/state/StateSupport.h"

#include <algorithm>

using namespace StateSupport;

namespace {

// Names that a careless client would turn into paths outside its folder, or
// into names no file system takes, and markup that breaks the expected layout.
StoredMessage hostileMessage()
{
    StoredMessage m;
    m.fromName = "Support Team";
    m.fromAddress = "support@hostile.test";
    // The markup sits in the subject as well as the body, so clients that put the subject into
    // their own HTML are tested too.
    m.subject = "Your account <table><tr><td>nested</td></tr></table> needs attention";
    m.importance = Importance::High;
    // Each `cid:` reference in the body names an entry in `images` below, so a client resolving
    // inline pictures meets exactly these names.
    m.html =
        "<p>Please open the attached files.</p>"
        "<table height=209 width=\"100%\"><tr><td>A second message frame</td></tr></table>"
        "<p class=ht>not the end</p><p>vscan=scan</p>"
        "<img src=\"cid:..\\..\\escape.gif\"><img src=\"cid:/tmp/absolute.png\">"
        "<img src=\"cid:" + std::string(300, 'i') + ".gif\">";
    m.attachments = {
        {"../../../../tmp/evil.sh", "text/plain", "#!/bin/sh\necho owned\n"},
        {"/etc/zentrio-absolute.txt", "text/plain", "absolute path\n"},
        {"..\\..\\windows\\evil.bat", "text/plain", "echo owned\r\n"},
        {std::string(300, 'n') + ".txt", "text/plain", "very long name\n"},
    };
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,"
                              "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
    // The GIF bytes include zeros, so the string is built from pointer and length, and `sizeof gif
    // - 1` leaves out the literal's terminating NUL.
    const std::string pixel(gif, sizeof gif - 1);
    m.images = {{"..\\..\\escape.gif", "image/gif", pixel},
                {"/tmp/absolute.png", "image/gif", pixel},
                {std::string(300, 'i') + ".gif", "image/gif", pixel}};
    // `applyFaultContent` uses this flag to find the message again, both to avoid a second copy
    // and to remove it.
    m.hostile = true;
    return m;
}

// Messages that carry the hostile names, HostileNamesPerMessage of them each
// as attachments and as inline pictures (with a picture's ending, which
// clients look for), numbered in their subjects.
std::vector<StoredMessage> hostileNameMessages(int count)
{
    constexpr std::size_t perMessage = ServiceState::HostileNamesPerMessage;
    const std::vector<std::string> names = hostileNames(count);
    std::vector<StoredMessage> messages;
    // The names are cut into consecutive groups of `perMessage`. If it were 10, 25 names would
    // give subjects 1 to 3, with the last message carrying 5 names.
    for (std::size_t first = 0; first < names.size(); first += perMessage) {
        StoredMessage m;
        m.fromName = "Files Robot";
        m.fromAddress = "files@hostile.test";
        m.subject = "Hostile names " + std::to_string(first / perMessage + 1);
        m.html = "<p>Files " + std::to_string(first + 1) + " and on.</p>";
        for (std::size_t i = first; i < std::min(names.size(), first + perMessage); ++i) {
            // The number in each part is the zero-based name index, while the body text counts
            // from one.
            const std::string number = std::to_string(i);
            m.attachments.push_back({names[i], "text/plain", "attachment " + number + "\n"});
            // The picture's data is only a short text led by the GIF signature; the ".gif" ending
            // is added to the name.
            m.images.push_back({names[i] + ".gif", "image/gif", "GIF89a image " + number});
            m.html += "<img src=\"cid:" + names[i] + ".gif\">";
        }
        m.hostileNames = true;
        messages.push_back(std::move(m));
    }
    return messages;
}

} // namespace

void ServiceState::applyFaultContent(const std::string &address, const FaultSet &faults)
{
    Account *account = findAccount(address);
    if (!account)
        return;
    auto &messages = account->messages;
    // Off removes the hostile message; on adds it only when none is present, so repeated calls
    // keep a single copy.
    if (!faults.hostile)
        std::erase_if(messages, [](const StoredMessage &m) { return m.hostile; });
    else if (std::none_of(messages.begin(), messages.end(), [](const StoredMessage &m) { return m.hostile; })) {
        StoredMessage m = hostileMessage();
        m.id = m_nextId++;
        m.to = account->address;
        m.date = nowText();
        insertByDate(messages, std::move(m));
    }
    // Generated archive mail is stripped when the huge-inbox fault is off; `setFaults` refills the
    // mailbox afterwards when it is on.
    if (faults.hugeInbox <= 0)
        std::erase_if(messages, [](const StoredMessage &m) { return m.generated; });
    // Each hostile-name message is counted as holding a full group, so this is the capacity of the
    // messages already present.
    const auto namesCarried = static_cast<int>(
        HostileNamesPerMessage * std::count_if(messages.begin(), messages.end(), [](const StoredMessage &m) {
            return m.hostileNames;
        }));
    // With the fault off, or asking for more names than the present messages hold, they are all
    // replaced. Asking for fewer keeps the existing, larger set untouched.
    if (faults.hostileNames <= 0 || namesCarried < faults.hostileNames) {
        std::erase_if(messages, [](const StoredMessage &m) { return m.hostileNames; });
        if (faults.hostileNames > 0) {
            for (StoredMessage &m : hostileNameMessages(faults.hostileNames)) {
                m.id = m_nextId++;
                m.to = account->address;
                m.date = nowText();
                insertByDate(messages, std::move(m));
            }
        }
    }
}
