#include "service/ServiceState.h"

#include "service/HostileNames.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

std::string str(const QJsonValue &value)
{
    return value.toString().toStdString();
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

MailPart partFromJson(const QJsonObject &object)
{
    MailPart part;
    part.name = str(object.value(u"name"));
    part.contentType = str(object.value(u"type"));
    if (object.contains(u"base64"))
        part.data = QByteArray::fromBase64(object.value(u"base64").toString().toLatin1()).toStdString();
    else
        part.data = str(object.value(u"text"));
    if (part.contentType.empty())
        part.contentType = "application/octet-stream";
    return part;
}

QJsonObject partToJson(const MailPart &part)
{
    return QJsonObject{{u"name"_s, qs(part.name)},
                       {u"type"_s, qs(part.contentType)},
                       {u"size"_s, static_cast<qint64>(part.data.size())}};
}

QJsonArray partsToJson(const std::vector<MailPart> &parts)
{
    QJsonArray array;
    for (const MailPart &part : parts)
        array.append(partToJson(part));
    return array;
}

QJsonObject faultsToJson(const FaultSet &faults)
{
    return QJsonObject{{u"delayMs"_s, faults.delayMs},
                       {u"hang"_s, faults.hang},
                       {u"serverError"_s, faults.serverError},
                       {u"drop"_s, faults.drop},
                       {u"richTextEditor"_s, faults.richTextEditor},
                       {u"hostile"_s, faults.hostile},
                       {u"hugeInbox"_s, faults.hugeInbox},
                       {u"secondFactor"_s, faults.secondFactor},
                       {u"termsChanged"_s, faults.termsChanged},
                       {u"layoutChanged"_s, faults.layoutChanged},
                       {u"hostileNames"_s, faults.hostileNames}};
}

// Names that a careless client would turn into paths outside its folder, or
// into names no file system takes, and markup that breaks the expected layout.
StoredMessage hostileMessage()
{
    StoredMessage m;
    m.fromName = "Support Team";
    m.fromAddress = "support@hostile.test";
    m.subject = "Your account <table><tr><td>nested</td></tr></table> needs attention";
    m.importance = Importance::High;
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
    const std::string pixel(gif, sizeof gif - 1);
    m.images = {{"..\\..\\escape.gif", "image/gif", pixel},
                {"/tmp/absolute.png", "image/gif", pixel},
                {std::string(300, 'i') + ".gif", "image/gif", pixel}};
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
    for (std::size_t first = 0; first < names.size(); first += perMessage) {
        StoredMessage m;
        m.fromName = "Files Robot";
        m.fromAddress = "files@hostile.test";
        m.subject = "Hostile names " + std::to_string(first / perMessage + 1);
        m.html = "<p>Files " + std::to_string(first + 1) + " and on.</p>";
        for (std::size_t i = first; i < std::min(names.size(), first + perMessage); ++i) {
            const std::string number = std::to_string(i);
            m.attachments.push_back({names[i], "text/plain", "attachment " + number + "\n"});
            m.images.push_back({names[i] + ".gif", "image/gif", "GIF89a image " + number});
            m.html += "<img src=\"cid:" + names[i] + ".gif\">";
        }
        m.hostileNames = true;
        messages.push_back(std::move(m));
    }
    return messages;
}

// Mailboxes are kept in order of date, oldest first, so the inbox is read
// backwards without sorting on every page.
bool olderThan(const StoredMessage &a, const StoredMessage &b)
{
    return a.date != b.date ? a.date < b.date : a.id < b.id;
}

void insertByDate(std::vector<StoredMessage> &messages, StoredMessage message)
{
    const auto at = std::upper_bound(messages.begin(), messages.end(), message, olderThan);
    messages.insert(at, std::move(message));
}

} // namespace

void FaultSet::merge(const FaultSet &other)
{
    delayMs = std::max(delayMs, other.delayMs);
    hang = hang || other.hang;
    serverError = serverError || other.serverError;
    drop = drop || other.drop;
    richTextEditor = richTextEditor || other.richTextEditor;
    hostile = hostile || other.hostile;
    hugeInbox = std::max(hugeInbox, other.hugeInbox);
    secondFactor = secondFactor || other.secondFactor;
    termsChanged = termsChanged || other.termsChanged;
    layoutChanged = layoutChanged || other.layoutChanged;
    hostileNames = std::max(hostileNames, other.hostileNames);
}

const char *markupStyleName(MarkupStyle style)
{
    switch (style) {
    case MarkupStyle::Reordered: return "reordered";
    case MarkupStyle::Pretty: return "pretty";
    case MarkupStyle::Classic: break;
    }
    return "classic";
}

bool markupStyleFromName(const std::string &name, MarkupStyle *style)
{
    for (MarkupStyle candidate : {MarkupStyle::Classic, MarkupStyle::Reordered, MarkupStyle::Pretty}) {
        if (name == markupStyleName(candidate)) {
            *style = candidate;
            return true;
        }
    }
    return false;
}

void ServiceState::setMarkupStyle(MarkupStyle style)
{
    std::lock_guard lock(m_mutex);
    m_style = style;
}

MarkupStyle ServiceState::markupStyle() const
{
    std::lock_guard lock(m_mutex);
    return m_style;
}

const char *importanceName(Importance importance)
{
    switch (importance) {
    case Importance::High: return "high";
    case Importance::Low: return "low";
    case Importance::Normal: break;
    }
    return "normal";
}

Importance importanceFromName(const std::string &name)
{
    const std::string l = lower(trimmed(name));
    if (l == "high")
        return Importance::High;
    if (l == "low")
        return Importance::Low;
    return Importance::Normal;
}

bool ServiceState::load(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError
                         ? parseError.errorString()
                         : QStringLiteral("the data file does not hold a JSON object");
        return false;
    }
    const QJsonObject root = document.object();
    std::vector<Account> accounts;
    int nextId = 1;
    for (const QJsonValue &accountValue : root.value(u"accounts").toArray()) {
        const QJsonObject a = accountValue.toObject();
        Account account;
        account.address = normalisedAddress(str(a.value(u"address")));
        account.password = str(a.value(u"password"));
        account.name = str(a.value(u"name"));
        account.richTextEditor = a.value(u"richTextEditor").toBool();
        if (account.address.empty()) {
            if (error)
                *error = QStringLiteral("an account without an address");
            return false;
        }
        for (const QJsonValue &messageValue : a.value(u"messages").toArray()) {
            StoredMessage m = messageFromJson(messageValue.toObject(), account.address);
            m.id = nextId++;
            account.messages.push_back(std::move(m));
        }
        std::stable_sort(account.messages.begin(), account.messages.end(), olderThan);
        accounts.push_back(std::move(account));
    }

    std::map<std::string, MailPart> files;
    const QJsonObject published = root.value(u"files").toObject();
    for (auto it = published.begin(); it != published.end(); ++it) {
        MailPart part = partFromJson(it.value().toObject());
        part.name = it.key().toStdString();
        files[part.name] = std::move(part);
    }

    std::lock_guard lock(m_mutex);
    m_source = json;
    m_files = std::move(files);
    m_domain = root.contains(u"domain") ? str(root.value(u"domain")) : std::string("webmail.test");
    m_accounts = std::move(accounts);
    m_sessions.clear();
    m_challenges.clear();
    m_lastCodes.clear();
    m_trustedDevices.clear();
    m_termsAccepted.clear();
    m_sent.clear();
    m_faults.clear();
    m_nextId = nextId;
    return true;
}

StoredMessage ServiceState::messageFromJson(const QJsonObject &o, const std::string &defaultTo)
{
    StoredMessage m;
    m.fromName = str(o.value(u"from"));
    m.fromAddress = normalisedAddress(str(o.value(u"fromAddress")));
    m.to = o.contains(u"to") ? str(o.value(u"to")) : defaultTo;
    m.cc = str(o.value(u"cc"));
    m.subject = str(o.value(u"subject"));
    m.date = str(o.value(u"date"));
    m.importance = importanceFromName(str(o.value(u"importance")));
    m.unread = o.value(u"unread").toBool(true);
    m.html = str(o.value(u"html"));
    for (const QJsonValue &p : o.value(u"attachments").toArray())
        m.attachments.push_back(partFromJson(p.toObject()));
    for (const QJsonValue &p : o.value(u"images").toArray())
        m.images.push_back(partFromJson(p.toObject()));
    return m;
}

bool ServiceState::loadFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return load(file.readAll(), error);
}

void ServiceState::reset()
{
    QByteArray source;
    {
        std::lock_guard lock(m_mutex);
        source = m_source;
    }
    if (!load(source, nullptr)) {
        std::lock_guard lock(m_mutex);
        m_accounts.clear();
        m_sessions.clear();
        m_sent.clear();
        m_faults.clear();
    }
    std::lock_guard lock(m_mutex);
    m_signIns.clear();
}

std::string ServiceState::mailDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_domain;
}

std::optional<MailPart> ServiceState::publishedFile(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return std::nullopt;
    return it->second;
}

std::string ServiceState::normalisedAddress(const std::string &text)
{
    std::string address = trimmed(text);
    const auto open = address.find('<');
    const auto close = address.find('>', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos)
        address = trimmed(address.substr(open + 1, close - open - 1));
    return lower(address);
}

Account *ServiceState::findAccount(const std::string &address)
{
    for (Account &account : m_accounts)
        if (account.address == address)
            return &account;
    return nullptr;
}

const Account *ServiceState::findAccount(const std::string &address) const
{
    return const_cast<ServiceState *>(this)->findAccount(address);
}

std::string ServiceState::authenticate(const std::string &login, const std::string &password,
                                       SignInRefusal *refusal)
{
    std::string address = normalisedAddress(login);
    std::lock_guard lock(m_mutex);
    if (refusal)
        *refusal = SignInRefusal::WrongPassword;
    if (!address.empty() && address.find('@') == std::string::npos)
        address += "@" + m_domain;
    const Account *account = findAccount(address);
    if (!account)
        return {};
    SignInRecord &record = m_signIns[account->address];
    ++record.attempts;
    const auto now = std::chrono::steady_clock::now();
    if (m_lockout && now < record.lockedUntil) {
        if (refusal)
            *refusal = SignInRefusal::LockedOut;
        return {};
    }
    if (account->password.empty() || account->password != password) {
        ++record.wrongInRow;
        if (m_lockout && record.wrongInRow >= LockoutAttempts) {
            record.lockedUntil = now + std::chrono::minutes(m_lockMinutes);
            record.wrongInRow = 0;
        }
        return {};
    }
    record.wrongInRow = 0;
    if (refusal)
        *refusal = SignInRefusal::None;
    return account->address;
}

void ServiceState::setLockout(bool on, int lockMinutes)
{
    std::lock_guard lock(m_mutex);
    m_lockout = on;
    m_lockMinutes = std::max(1, lockMinutes);
}

void ServiceState::setPageSize(int rows)
{
    std::lock_guard lock(m_mutex);
    m_pageSize = std::max(1, rows);
}

int ServiceState::pageSize() const
{
    std::lock_guard lock(m_mutex);
    return m_pageSize;
}

std::string ServiceState::accountName(const std::string &address) const
{
    std::lock_guard lock(m_mutex);
    const Account *account = findAccount(address);
    return account ? account->name : std::string();
}

std::string ServiceState::randomToken()
{
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex().toStdString();
}

std::string ServiceState::beginSecondFactor(const std::string &address)
{
    const std::string id = randomToken();
    const std::string code = std::to_string(100000 + QRandomGenerator::system()->bounded(900000));
    std::lock_guard lock(m_mutex);
    m_challenges[id] = {address, code};
    m_lastCodes[address] = code;
    return id;
}

std::string ServiceState::completeSecondFactor(const std::string &challenge, const std::string &code)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_challenges.find(challenge);
    if (it == m_challenges.end() || code.empty() || trimmed(code) != it->second.code)
        return {};
    const std::string address = it->second.address;
    m_challenges.erase(it);
    m_lastCodes.erase(address);
    return address;
}

std::string ServiceState::trustDevice(const std::string &address)
{
    const std::string token = randomToken();
    std::lock_guard lock(m_mutex);
    m_trustedDevices.insert({address, token});
    return token;
}

bool ServiceState::deviceTrusted(const std::string &address, const std::string &token) const
{
    std::lock_guard lock(m_mutex);
    return !token.empty() && m_trustedDevices.count({address, token}) > 0;
}

bool ServiceState::termsPending(const std::string &address) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_faults.find(address);
    return it != m_faults.end() && it->second.termsChanged && m_termsAccepted.count(address) == 0;
}

void ServiceState::acceptTerms(const std::string &address)
{
    std::lock_guard lock(m_mutex);
    m_termsAccepted.insert(address);
}

std::string ServiceState::createSession(const std::string &address)
{
    const std::string id = randomToken();
    std::lock_guard lock(m_mutex);
    m_sessions[id] = address;
    return id;
}

std::string ServiceState::accountForSession(const std::string &sessionId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? std::string() : it->second;
}

void ServiceState::endSession(const std::string &sessionId)
{
    std::lock_guard lock(m_mutex);
    m_sessions.erase(sessionId);
}

std::size_t ServiceState::messageSize(const StoredMessage &message)
{
    std::size_t size = 600 + message.subject.size() + message.html.size();
    for (const MailPart &part : message.attachments)
        size += part.data.size() * 4 / 3;
    for (const MailPart &part : message.images)
        size += part.data.size() * 4 / 3;
    return size;
}

InboxView ServiceState::inbox(const std::string &address, int page, bool allOnOnePage, const std::string &search) const
{
    InboxView view;
    const std::string needle = lower(search);
    auto listed = [&needle](const StoredMessage &m) {
        return !m.deleted
               && (needle.empty()
                   || lower(m.subject + " " + m.fromName + " " + m.fromAddress).find(needle) != std::string::npos);
    };
    std::lock_guard lock(m_mutex);
    const Account *account = findAccount(address);
    if (!account)
        return view;
    // One pass counts, a second copies only the rows of the page asked for:
    // a page of a large mailbox costs no more memory than a page of a small one.
    for (const StoredMessage &m : account->messages) {
        if (listed(m)) {
            ++view.total;
            view.unread += m.unread ? 1 : 0;
        }
    }
    int first = 0;
    int count = view.total;
    if (!allOnOnePage) {
        view.pageCount = std::max(1, (view.total + m_pageSize - 1) / m_pageSize);
        view.page = std::clamp(page, 0, view.pageCount - 1);
        first = view.page * m_pageSize;
        count = std::min(m_pageSize, view.total - first);
    }
    view.rows.reserve(static_cast<std::size_t>(std::max(0, count)));
    int index = 0;
    for (auto it = account->messages.rbegin(); it != account->messages.rend() && index < first + count; ++it) {
        const StoredMessage &m = *it;
        if (!listed(m))
            continue;
        if (index++ < first)
            continue;
        view.rows.push_back(InboxRow{m.id, m.fromName, m.fromAddress, m.subject, m.date, m.importance,
                                     m.unread, !m.attachments.empty(), m.hostile, messageSize(m)});
    }
    return view;
}

std::optional<StoredMessage> ServiceState::openMessage(const std::string &address, int id)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccount(address);
    if (!account)
        return std::nullopt;
    for (StoredMessage &m : account->messages) {
        if (m.id == id && !m.deleted) {
            m.unread = false;
            return m;
        }
    }
    return std::nullopt;
}

std::optional<MailPart> ServiceState::attachment(const std::string &address, int id, std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    const Account *account = findAccount(address);
    if (!account)
        return std::nullopt;
    for (const StoredMessage &m : account->messages)
        if (m.id == id && index < m.attachments.size())
            return m.attachments[index];
    return std::nullopt;
}

std::optional<MailPart> ServiceState::image(const std::string &address, int id, std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    const Account *account = findAccount(address);
    if (!account)
        return std::nullopt;
    for (const StoredMessage &m : account->messages)
        if (m.id == id && index < m.images.size())
            return m.images[index];
    return std::nullopt;
}

int ServiceState::changeMessages(const std::string &address, const std::set<int> &ids,
                                 const std::function<void(StoredMessage &)> &change)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccount(address);
    int changed = 0;
    if (account) {
        for (StoredMessage &m : account->messages) {
            if (!m.deleted && ids.count(m.id)) {
                change(m);
                ++changed;
            }
        }
    }
    return changed;
}

int ServiceState::markUnread(const std::string &address, const std::set<int> &ids)
{
    return changeMessages(address, ids, [](StoredMessage &m) { m.unread = true; });
}

int ServiceState::remove(const std::string &address, const std::set<int> &ids)
{
    return changeMessages(address, ids, [](StoredMessage &m) { m.deleted = true; });
}

std::string ServiceState::nowText()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
}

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

    // Recipients are separated by commas or semicolons and may carry a
    // display name: "Ben <ben@webmail.test>".
    std::vector<std::string> recipients;
    for (const std::string *field : {&mail.to, &mail.cc, &mail.bcc}) {
        std::size_t start = 0;
        while (start <= field->size()) {
            const std::size_t end = std::min(field->find_first_of(",;", start), field->size());
            const std::string address = normalisedAddress(field->substr(start, end - start));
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
        case '\r': break;
        case '\n': html += "<br>"; break;
        default: html += c;
        }
    }

    std::lock_guard lock(m_mutex);
    const Account *sender = findAccount(fromAddress);
    for (const std::string &address : recipients) {
        Account *recipient = findAccount(address);
        if (!recipient)
            continue;
        StoredMessage m;
        m.id = m_nextId++;
        m.fromName = sender ? sender->name : std::string();
        m.fromAddress = fromAddress;
        m.to = mail.to;
        m.cc = mail.cc;
        m.subject = mail.subject;
        m.date = sent.date;
        m.importance = sent.importance;
        m.html = "<div style=\"font-family:Verdana,Arial,sans-serif;font-size:13px\">" + html + "</div>";
        insertByDate(recipient->messages, std::move(m));
        sent.deliveredTo.push_back(address);
    }
    m_sent.push_back(sent);
    return sent;
}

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

void ServiceState::fillMailbox(const std::string &address, int count, bool forFault)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccount(normalisedAddress(address));
    if (!account)
        return;
    int listed = 0;
    for (const StoredMessage &m : account->messages)
        listed += m.deleted ? 0 : 1;
    static const char *const senders[][2] = {{"Newsletter", "news@shop.test"},
                                              {"Mara Voss", "mara@friends.test"},
                                              {"Build Robot", "robot@ci.test"},
                                              {"Tom Berg", "tom@office.test"}};
    account->messages.reserve(account->messages.size() + static_cast<std::size_t>(std::max(0, count - listed)));
    // Generated mail is dated a year back, so it goes in front of the real
    // mail and the real messages stay on the first page.
    std::vector<StoredMessage> generated;
    for (int i = listed; i < count; ++i) {
        StoredMessage m;
        m.id = m_nextId++;
        m.fromName = senders[i % 4][0];
        m.fromAddress = senders[i % 4][1];
        m.to = account->address;
        m.subject = "Archived message " + std::to_string(i + 1);
        m.date = "2025-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-"
                 + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "T08:00:00";
        m.importance = i % 7 == 0 ? Importance::High : i % 11 == 0 ? Importance::Low : Importance::Normal;
        m.unread = i % 3 == 0;
        m.html = "<p>Message number " + std::to_string(i + 1) + " of the archive.</p>";
        m.generated = forFault;
        generated.push_back(std::move(m));
    }
    std::stable_sort(generated.begin(), generated.end(), olderThan);
    account->messages.insert(account->messages.begin(), std::make_move_iterator(generated.begin()),
                             std::make_move_iterator(generated.end()));
    std::stable_sort(account->messages.begin(), account->messages.end(), olderThan);
}

void ServiceState::applyFaultContent(const std::string &address, const FaultSet &faults)
{
    Account *account = findAccount(address);
    if (!account)
        return;
    auto &messages = account->messages;
    if (!faults.hostile)
        std::erase_if(messages, [](const StoredMessage &m) { return m.hostile; });
    else if (std::none_of(messages.begin(), messages.end(), [](const StoredMessage &m) { return m.hostile; })) {
        StoredMessage m = hostileMessage();
        m.id = m_nextId++;
        m.to = account->address;
        m.date = nowText();
        insertByDate(messages, std::move(m));
    }
    if (faults.hugeInbox <= 0)
        std::erase_if(messages, [](const StoredMessage &m) { return m.generated; });
    const auto namesCarried = static_cast<int>(
        HostileNamesPerMessage * std::count_if(messages.begin(), messages.end(), [](const StoredMessage &m) {
            return m.hostileNames;
        }));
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

void ServiceState::setFaults(const std::string &key, const FaultSet &faults)
{
    // Paths, and paths led by "POST ", are kept as written; anything else is an account.
    const bool path = key.empty() || key[0] == '/' || key.rfind("POST /", 0) == 0;
    const std::string k = path ? key : normalisedAddress(key);
    {
        std::lock_guard lock(m_mutex);
        if (faults.any())
            m_faults[k] = faults;
        else
            m_faults.erase(k);
        if (faults.termsChanged)
            m_termsAccepted.erase(k);
        applyFaultContent(k, faults);
    }
    if (faults.hugeInbox > 0)
        fillMailbox(k, faults.hugeInbox, true);
}

void ServiceState::clearFaults()
{
    std::lock_guard lock(m_mutex);
    for (const auto &[key, faults] : m_faults)
        applyFaultContent(key, FaultSet{});
    m_faults.clear();
}

FaultSet ServiceState::faultsFor(const std::string &address, const std::string &path) const
{
    FaultSet result;
    std::lock_guard lock(m_mutex);
    if (m_faults.empty())
        return result;
    if (!address.empty()) {
        const auto it = m_faults.find(address);
        if (it != m_faults.end())
            result.merge(it->second);
    }
    const auto it = m_faults.find(path);
    if (it != m_faults.end())
        result.merge(it->second);
    // A path key ending in "/" holds for every path below it.
    for (const auto &[key, faults] : m_faults) {
        if (key.size() > 1 && key.front() == '/' && key.back() == '/' && key != path && path.rfind(key, 0) == 0)
            result.merge(faults);
    }
    return result;
}

bool ServiceState::richTextEditor(const std::string &address) const
{
    std::lock_guard lock(m_mutex);
    const Account *account = findAccount(address);
    if (account && account->richTextEditor)
        return true;
    const auto it = m_faults.find(address);
    return it != m_faults.end() && it->second.richTextEditor;
}

QByteArray ServiceState::toJson() const
{
    std::lock_guard lock(m_mutex);
    QJsonArray accounts;
    for (const Account &account : m_accounts) {
        QJsonArray messages;
        for (const StoredMessage &m : account.messages) {
            messages.append(QJsonObject{{u"id"_s, m.id},
                                        {u"from"_s, qs(m.fromName)},
                                        {u"fromAddress"_s, qs(m.fromAddress)},
                                        {u"to"_s, qs(m.to)},
                                        {u"cc"_s, qs(m.cc)},
                                        {u"subject"_s, qs(m.subject)},
                                        {u"date"_s, qs(m.date)},
                                        {u"importance"_s, QString::fromLatin1(importanceName(m.importance))},
                                        {u"unread"_s, m.unread},
                                        {u"deleted"_s, m.deleted},
                                        {u"html"_s, qs(m.html)},
                                        {u"attachments"_s, partsToJson(m.attachments)},
                                        {u"images"_s, partsToJson(m.images)}});
        }
        const auto signIns = m_signIns.find(account.address);
        const SignInRecord signIn = signIns == m_signIns.end() ? SignInRecord{} : signIns->second;
        const auto code = m_lastCodes.find(account.address);
        const auto trusted = std::count_if(m_trustedDevices.begin(), m_trustedDevices.end(),
                                           [&account](const auto &device) { return device.first == account.address; });
        const auto faults = m_faults.find(account.address);
        accounts.append(QJsonObject{{u"address"_s, qs(account.address)},
                                    {u"name"_s, qs(account.name)},
                                    {u"secondFactorCode"_s, code == m_lastCodes.end() ? QString() : qs(code->second)},
                                    {u"trustedDevices"_s, static_cast<int>(trusted)},
                                    {u"termsPending"_s, faults != m_faults.end() && faults->second.termsChanged
                                                            && m_termsAccepted.count(account.address) == 0},
                                    {u"signInAttempts"_s, signIn.attempts},
                                    {u"lockedOut"_s, m_lockout && std::chrono::steady_clock::now() < signIn.lockedUntil},
                                    {u"richTextEditor"_s, account.richTextEditor},
                                    {u"messages"_s, messages}});
    }
    QJsonArray sent;
    for (const SentMail &s : m_sent) {
        QJsonArray delivered;
        for (const std::string &address : s.deliveredTo)
            delivered.append(qs(address));
        sent.append(QJsonObject{{u"from"_s, qs(s.from)},
                                {u"to"_s, qs(s.to)},
                                {u"cc"_s, qs(s.cc)},
                                {u"bcc"_s, qs(s.bcc)},
                                {u"subject"_s, qs(s.subject)},
                                {u"importance"_s, QString::fromLatin1(importanceName(s.importance))},
                                {u"body"_s, qs(s.body)},
                                {u"date"_s, qs(s.date)},
                                {u"deliveredTo"_s, delivered}});
    }
    QJsonArray sessions;
    for (const auto &[id, address] : m_sessions)
        sessions.append(QJsonObject{{u"id"_s, qs(id)}, {u"account"_s, qs(address)}});
    QJsonObject faults;
    for (const auto &[key, set] : m_faults)
        faults.insert(qs(key), faultsToJson(set));
    return QJsonDocument(QJsonObject{{u"domain"_s, qs(m_domain)},
                                     {u"markup"_s, QString::fromLatin1(markupStyleName(m_style))},
                                     {u"accounts"_s, accounts},
                                     {u"sent"_s, sent},
                                     {u"sessions"_s, sessions},
                                     {u"faults"_s, faults}})
        .toJson(QJsonDocument::Indented);
}
