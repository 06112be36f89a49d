/*
 * Reads and changes single messages of one account under `m_mutex`. `openMessage` and
 * `changeMessages` ignore deleted messages. `markUnread` and `remove` pass a small change to
 * `changeMessages`, which applies it to every selected message.
 */
#include "service/ServiceState.h"

std::optional<StoredMessage> ServiceState::openMessage(const std::string &address, int id)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccount(address);
    if (!account)
        return std::nullopt;
    for (StoredMessage &m : account->messages) {
        if (m.id == id && !m.deleted) {
            // Opening counts as reading; the copy returned already shows the message as read.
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
            // Ids that are unknown or already deleted are skipped and not counted, so the return
            // value is the number of messages actually changed.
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
    // Deletion only sets a flag. The message stays in the vector, and the listing and actions
    // above treat it as gone.
    return changeMessages(address, ids, [](StoredMessage &m) { m.deleted = true; });
}
