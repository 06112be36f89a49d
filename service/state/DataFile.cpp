/*
 * This code reads and writes the service's JSON data. load parses a whole data file into accounts,
 * their numbered messages and published files, then swaps them in under the mutex and wipes the
 * run-time state. reset reloads the same bytes, and toJson writes the live state out for tests,
 * including sent mail with its bytes in base64. All parsing happens before the lock is taken, so a
 * failed load leaves the previous state as it was. Message ids follow file order from 1 across all
 * accounts, and the next free id goes to m_nextId.
 */
#include "service/ServiceState.h"
#include "service/state/StateSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

using namespace StateSupport;

namespace {

std::string str(const QJsonValue &value)
{
    return value.toString().toStdString();
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// "base64" takes precedence over "text", and a part with neither gets empty data. An empty or
// absent type becomes application/octet-stream.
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
    // Only the size is written, not the bytes; receivedPartsToJson adds the bytes for sent mail.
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

// The files a sent mail carried, bytes and all, so that a test can compare
// them with what the client had.
QJsonArray receivedPartsToJson(const std::vector<MailPart> &parts)
{
    QJsonArray array;
    for (const MailPart &part : parts) {
        QJsonObject object = partToJson(part);
        object.insert(u"base64"_s, QString::fromLatin1(QByteArray::fromStdString(part.data).toBase64()));
        array.append(object);
    }
    return array;
}

QJsonObject faultsToJson(const FaultSet &faults)
{
    // The fields and names match what adminFaults reads, so a dumped set can be posted back to
    // that route as it is.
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
                       {u"hostileNames"_s, faults.hostileNames},
                       {u"pretickedBox"_s, faults.pretickedBox},
                       {u"constantBoxes"_s, faults.constantBoxes},
                       {u"separatorRows"_s, faults.separatorRows},
                       {u"renamedComposeField"_s, faults.renamedComposeField},
                       {u"endSession"_s, faults.endSession},
                       {u"trickleMs"_s, faults.trickleMs},
                       {u"unlinkedAttachment"_s, faults.unlinkedAttachment},
                       {u"noFileInput"_s, faults.noFileInput},
                       {u"singleFileInputs"_s, faults.singleFileInputs},
                       {u"refuseFiles"_s, faults.refuseFiles},
                       {u"uploadOnChoice"_s, faults.uploadOnChoice},
                       {u"dropAttachments"_s, faults.dropAttachments}};
}

} // namespace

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
    // Ids run across all accounts in file order. For example, accounts holding 3 and 2 messages
    // get ids 1 to 3 and 4 to 5.
    int nextId = 1;
    for (const QJsonValue &accountValue : root.value(u"accounts").toArray()) {
        const QJsonObject a = accountValue.toObject();
        Account account;
        account.address = normalisedAddress(str(a.value(u"address")));
        account.password = str(a.value(u"password"));
        account.name = str(a.value(u"name"));
        account.richTextEditor = a.value(u"richTextEditor").toBool();
        // An address that normalises to empty stops the load. The live state is not touched, since
        // nothing is stored before the lock below.
        if (account.address.empty()) {
            if (error)
                *error = QStringLiteral("an account without an address");
            return false;
        }
        for (const QJsonValue &messageValue : a.value(u"messages").toArray()) {
            StoredMessage m = messageFromJson(messageValue.toObject(), account.address);
            // Ids are always given here, after messageFromJson, which reads no id from the file.
            m.id = nextId++;
            account.messages.push_back(std::move(m));
        }
        // Sorting happens after the ids are given, so ids keep file order even where the listing
        // order changes.
        std::stable_sort(account.messages.begin(), account.messages.end(), olderThan);
        accounts.push_back(std::move(account));
    }

    std::map<std::string, MailPart> files;
    const QJsonObject published = root.value(u"files").toObject();
    // Each published file is named by its key, replacing any name in its object, so publishedFile
    // can find it by request path.
    for (auto it = published.begin(); it != published.end(); ++it) {
        MailPart part = partFromJson(it.value().toObject());
        part.name = it.key().toStdString();
        files[part.name] = std::move(part);
    }

    // The new data goes in together under one lock. Sessions, held files, challenges, codes,
    // trusted devices, accepted terms, sent mail and faults are all wiped, while m_signIns and
    // m_style are left as they were.
    std::lock_guard lock(m_mutex);
    // The raw bytes are kept so that reset can reload exactly this file.
    m_source = json;
    m_files = std::move(files);
    // The domain is webmail.test only when the key is absent. A present value that is not a string
    // gives an empty domain.
    m_domain = root.contains(u"domain") ? str(root.value(u"domain")) : std::string("webmail.test");
    m_accounts = std::move(accounts);
    m_sessions.clear();
    m_heldFiles.clear();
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
    // To defaults to the owning account's address only when the key is absent. An explicit empty
    // string stays empty.
    m.to = o.contains(u"to") ? str(o.value(u"to")) : defaultTo;
    m.cc = str(o.value(u"cc"));
    m.subject = str(o.value(u"subject"));
    m.date = str(o.value(u"date"));
    m.importance = importanceFromName(str(o.value(u"importance")));
    // Unread is true when the key is absent or not a boolean.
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
        // The error text is led by the path, so a caller can report which file failed.
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Reading succeeded, so load decides the rest and replaces everything only when the bytes
    // parse.
    return load(file.readAll(), error);
}

void ServiceState::reset()
{
    QByteArray source;
    {
        // The source is copied under the lock, and load then runs without it, because load takes
        // the same lock itself.
        std::lock_guard lock(m_mutex);
        source = m_source;
    }
    // If reloading fails, the stored data is emptied by hand instead of keeping what a test
    // changed.
    if (!load(source, nullptr)) {
        std::lock_guard lock(m_mutex);
        m_accounts.clear();
        m_sessions.clear();
        m_heldFiles.clear();
        m_sent.clear();
        m_faults.clear();
    }
    std::lock_guard lock(m_mutex);
    // Sign-in counts and lock times are cleared only here, not by load, so reset also lifts any
    // lockout.
    m_signIns.clear();
}

QByteArray ServiceState::toJson() const
{
    // The whole dump is built under one lock, so it reflects a single moment of the state.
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
        // An account with no sign-in record is shown with SignInRecord's defaults.
        const SignInRecord signIn = signIns == m_signIns.end() ? SignInRecord{} : signIns->second;
        const auto code = m_lastCodes.find(account.address);
        // This counts the m_trustedDevices entries whose first member is this address; the device
        // ids themselves are never written out.
        const auto trusted = std::count_if(m_trustedDevices.begin(), m_trustedDevices.end(),
                                           [&account](const auto &device) { return device.first == account.address; });
        const auto faults = m_faults.find(account.address);
        // termsPending holds only when the account's own fault key has termsChanged and the
        // account has no entry in m_termsAccepted. lockedOut holds only while lockout is on and
        // the lock time is still ahead.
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
    // Sent mail is written in the order kept in m_sent, with each recipient it was delivered to
    // and its attachment bytes.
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
                                {u"deliveredTo"_s, delivered},
                                {u"attachments"_s, receivedPartsToJson(s.attachments)}});
    }
    QJsonArray sessions;
    for (const auto &[id, address] : m_sessions)
        sessions.append(QJsonObject{{u"id"_s, qs(id)}, {u"account"_s, qs(address)}});
    QJsonObject faults;
    for (const auto &[key, set] : m_faults)
        faults.insert(qs(key), faultsToJson(set));
    // The top level carries the domain, markup style, accounts, sent mail, sessions and faults,
    // written indented.
    return QJsonDocument(QJsonObject{{u"domain"_s, qs(m_domain)},
                                     {u"markup"_s, QString::fromLatin1(markupStyleName(m_style))},
                                     {u"accounts"_s, accounts},
                                     {u"sent"_s, sent},
                                     {u"sessions"_s, sessions},
                                     {u"faults"_s, faults}})
        .toJson(QJsonDocument::Indented);
}
