/*
 * Serves the inbox listing of one account, paged or whole, with an optional case-insensitive
 * search, plus an estimate of each message's transfer size. The mailbox vector is sorted oldest
 * first, so the listing walks it backwards to show the newest messages first. The page size is
 * shared state under `m_mutex`.
 */
#include "service/ServiceState.h"
#include "service/state/StateSupport.h"

#include <algorithm>

using namespace StateSupport;

void ServiceState::setPageSize(int rows)
{
    std::lock_guard lock(m_mutex);
    // At least one row per page, which keeps the page arithmetic in `inbox` from dividing by zero.
    m_pageSize = std::max(1, rows);
}

int ServiceState::pageSize() const
{
    std::lock_guard lock(m_mutex);
    return m_pageSize;
}

std::size_t ServiceState::messageSize(const StoredMessage &message)
{
    // 600 covers a fixed overhead, and parts grow by 4/3 as they would in base64. A 3000-byte
    // attachment adds 4000.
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
    // The search text is lowered once; each message's subject, sender name and sender address are
    // joined, lowered and searched as one string.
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
        // Ceiling division: 45 rows at 20 per page give 3 pages, and an empty result still has one
        // page.
        view.pageCount = std::max(1, (view.total + m_pageSize - 1) / m_pageSize);
        view.page = std::clamp(page, 0, view.pageCount - 1);
        first = view.page * m_pageSize;
        // With 45 rows, page 2 starts at 40 and holds 5 rows; an out-of-range request was clamped
        // to the last page above.
        count = std::min(m_pageSize, view.total - first);
    }
    view.rows.reserve(static_cast<std::size_t>(std::max(0, count)));
    int index = 0;
    // The walk runs newest first and stops once the last row of the page has been passed, so later
    // pages skip rows only by counting them.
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
