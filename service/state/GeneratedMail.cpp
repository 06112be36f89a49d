/*
 * Pads an account's mailbox with archive messages until its non-deleted count reaches `count`. The
 * new messages are built apart, then merged in and the whole mailbox is re-sorted by date. The
 * result keeps the oldest-first order that the inbox paging reads backwards. Messages marked
 * `generated` are the ones `applyFaultContent` strips again once the huge-inbox fault is off.
 */
#include "service/ServiceState.h"
#include "service/state/StateSupport.h"

#include <algorithm>
#include <iterator>

using namespace StateSupport;

void ServiceState::fillMailbox(const std::string &address, int count, bool forFault)
{
    std::lock_guard lock(m_mutex);
    Account *account = findAccount(normalisedAddress(address));
    if (!account)
        return;
    // Only visible messages count toward the target. With 10 listed and `count` 25, numbers 11 to
    // 25 are generated; with `count` at or below 10, nothing is added.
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
        // The month cycles 1 to 12 and the day 1 to 28, zero-padded so that dates compare
        // correctly as text: i = 13 gives "2025-02-14T08:00:00".
        m.date = "2025-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-"
                 + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "T08:00:00";
        // The `% 7` test runs first, so i = 77 is High rather than Low; i = 0 is also High.
        m.importance = i % 7 == 0 ? Importance::High : i % 11 == 0 ? Importance::Low : Importance::Normal;
        m.unread = i % 3 == 0;
        m.html = "<p>Message number " + std::to_string(i + 1) + " of the archive.</p>";
        m.generated = forFault;
        generated.push_back(std::move(m));
    }
    std::stable_sort(generated.begin(), generated.end(), olderThan);
    // Real mail may be older than a generated date, so the front insertion alone does not keep the
    // order; the stable sort over the whole vector restores it.
    account->messages.insert(account->messages.begin(), std::make_move_iterator(generated.begin()),
                             std::make_move_iterator(generated.end()));
    std::stable_sort(account->messages.begin(), account->messages.end(), olderThan);
}
