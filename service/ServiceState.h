#pragma once

#include "service/ServiceData.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <set>

// One row of the inbox as the page shows it: a copy taken under the lock, so
// that the page is written without holding it.
struct InboxRow
{
    int id = 0;
    std::string fromName;
    std::string fromAddress;
    std::string subject;
    std::string date;
    Importance importance = Importance::Normal;
    bool unread = false;
    bool hasAttachment = false;
    bool hostile = false;
    std::size_t size = 0;
};

struct InboxView
{
    std::vector<InboxRow> rows; // newest first
    int total = 0;
    int unread = 0;
    int page = 0;
    int pageCount = 1;
};

struct ComposedMail
{
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string importance;
    std::string body;
    std::vector<MailPart> attachments;
};

// Everything the service knows: accounts with their mailboxes, sessions, the
// mail sent through it and the fault switches. All of it sits behind one
// mutex; every operation copies out what a page needs. The operations are
// written one concern to a file in service/state/ (the data file, sign-in and
// lock-out, sessions, second factor, terms, inbox pages and search, message
// actions, delivery, generated mail, hostile content, faults); the accounts
// and the markup style here.
class ServiceState
{
public:
    static constexpr int RowsPerPage = 100;
    // How many hostile names each message of the hostile-names fault carries.
    static constexpr int HostileNamesPerMessage = 10;

    // Replaces the whole state with the data file's content; false with a
    // reason when the text is not a usable data file (the state is then kept).
    bool load(const QByteArray &json, QString *error);
    bool loadFile(const QString &path, QString *error);
    // Back to what the data file held, sessions and faults included.
    void reset();

    std::string mailDomain() const;
    // A file the data file publishes under "files" by its path, such as the
    // maker's "/update/update_info.txt" that the program's update check reads.
    std::optional<MailPart> publishedFile(const std::string &path) const;

    enum class SignInRefusal { None, WrongPassword, LockedOut };
    // The account's address when the password fits, else empty with the
    // reason in *refusal. A bare user name is taken as an address of the mail
    // domain. With the lock-out rule on, LockoutAttempts wrong passwords in a
    // row lock the account for the lock-out time: then even the right password
    // is refused, as real services do. Every sign-in attempt is counted.
    std::string authenticate(const std::string &login, const std::string &password,
                             SignInRefusal *refusal = nullptr);
    static constexpr int LockoutAttempts = 5;
    // The lock-out rule (off at start); a reset leaves it as it is, but
    // unlocks every account and forgets its wrong passwords.
    void setLockout(bool on, int lockMinutes);

    // Rows per inbox page (RowsPerPage at start); a reset leaves it as it is.
    void setPageSize(int rows);
    int pageSize() const;
    std::string accountName(const std::string &address) const;
    std::string createSession(const std::string &address);
    std::string accountForSession(const std::string &sessionId) const;
    void endSession(const std::string &sessionId);

    // The second factor: a challenge started after the right password, with
    // a new code that the admin state shows (as a phone would receive it).
    // Its id goes into a cookie; the code typed for it gives the account's
    // address, and an empty text when it is wrong or the challenge unknown.
    std::string beginSecondFactor(const std::string &address);
    std::string completeSecondFactor(const std::string &challenge, const std::string &code);
    // A browser that passed the second factor may be remembered: its token
    // (a long-lived cookie) spares it the code at the next sign-in.
    std::string trustDevice(const std::string &address);
    bool deviceTrusted(const std::string &address, const std::string &token) const;
    // Changed terms wait for the account's acceptance while the fault is on;
    // switching the fault on asks again.
    bool termsPending(const std::string &address) const;
    void acceptTerms(const std::string &address);

    // One page of the inbox, newest first; with a search text only the
    // messages whose sender or subject hold it.
    InboxView inbox(const std::string &address, int page, bool allOnOnePage, const std::string &search = {}) const;
    // Opening a message is reading it: it is no longer new.
    std::optional<StoredMessage> openMessage(const std::string &address, int id);
    std::optional<MailPart> attachment(const std::string &address, int id, std::size_t index) const;
    std::optional<MailPart> image(const std::string &address, int id, std::size_t index) const;
    int markUnread(const std::string &address, const std::set<int> &ids);
    int remove(const std::string &address, const std::set<int> &ids);

    // Records the mail and delivers a copy to every recipient that is an
    // account of the service.
    SentMail send(const std::string &fromAddress, const ComposedMail &mail);

    // Files a page uploaded for the message being written in a session, held
    // until the session sends it: adding answers the names held so far,
    // taking empties the hold.
    std::vector<std::string> holdFiles(const std::string &sessionId, std::vector<MailPart> files);
    std::vector<MailPart> takeHeldFiles(const std::string &sessionId);

    // Adds a message to the account's inbox; its id, or -1 without such an account.
    int addMessage(const std::string &address, StoredMessage message);
    // Fills the inbox with plain generated messages up to count rows. Rows made
    // for the huge-inbox fault go again when the fault is switched off; rows
    // asked for directly (a benchmark's mailbox) stay.
    void fillMailbox(const std::string &address, int count, bool forFault = false);

    // Fault switches under a key: an account's address or a path ("/cgi-bin/Zentrio";
    // one ending in "/" holds for every path below it).
    void setFaults(const std::string &key, const FaultSet &faults);
    void clearFaults();
    FaultSet faultsFor(const std::string &address, const std::string &path) const;
    bool richTextEditor(const std::string &address) const;

    // The markup style of every page; a reset leaves it as it is.
    void setMarkupStyle(MarkupStyle style);
    MarkupStyle markupStyle() const;

    QByteArray toJson() const;

    // A message as the data file and the admin interface write it.
    static StoredMessage messageFromJson(const QJsonObject &object, const std::string &defaultTo);
    static std::size_t messageSize(const StoredMessage &message);
    static std::string normalisedAddress(const std::string &text);

private:
    // Applies the change to each listed message of the account that is not
    // deleted; returns how many it changed.
    int changeMessages(const std::string &address, const std::set<int> &ids,
                       const std::function<void(StoredMessage &)> &change);
    Account *findAccount(const std::string &address);
    const Account *findAccount(const std::string &address) const;
    void applyFaultContent(const std::string &address, const FaultSet &faults);
    static std::string nowText();
    static std::string randomToken();

    mutable std::mutex m_mutex;
    QByteArray m_source;
    std::string m_domain = "webmail.test";
    std::vector<Account> m_accounts;
    std::map<std::string, std::string> m_sessions; // id -> account address
    std::map<std::string, std::vector<MailPart>> m_heldFiles; // session id -> files
    struct Challenge
    {
        std::string address;
        std::string code;
    };
    std::map<std::string, Challenge> m_challenges;     // id -> challenge
    std::map<std::string, std::string> m_lastCodes;    // address -> the code last sent
    std::set<std::pair<std::string, std::string>> m_trustedDevices; // (address, token)
    std::set<std::string> m_termsAccepted;             // addresses
    std::vector<SentMail> m_sent;
    std::map<std::string, FaultSet> m_faults;
    std::map<std::string, MailPart> m_files;
    int m_nextId = 1;
    MarkupStyle m_style = MarkupStyle::Classic;
    int m_pageSize = RowsPerPage;
    bool m_lockout = false;
    int m_lockMinutes = 30;
    struct SignInRecord
    {
        int attempts = 0;
        int wrongInRow = 0;
        std::chrono::steady_clock::time_point lockedUntil{};
    };
    std::map<std::string, SignInRecord> m_signIns; // by account address
};
