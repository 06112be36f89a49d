/*
 * Keeps per-key fault settings, where a key is either an account address or a request path.
 * `faultsFor` merges every setting that applies to a request. `setFaults` and `clearFaults` also
 * add or strip the fault-driven mailbox content through `applyFaultContent` while holding the
 * lock.
 */
#include "service/ServiceState.h"

void ServiceState::setFaults(const std::string &key, const FaultSet &faults)
{
    // Paths, and paths led by "POST ", are kept as written; anything else is an account.
    const bool path = key.empty() || key[0] == '/' || key.rfind("POST /", 0) == 0;
    const std::string k = path ? key : normalisedAddress(key);
    {
        std::lock_guard lock(m_mutex);
        // A set with no fault switched on removes the key, so `faultsFor` can return early once
        // the map is empty.
        if (faults.any())
            m_faults[k] = faults;
        else
            m_faults.erase(k);
        // Switching terms on forgets an earlier acceptance, so `termsPending` reports the terms
        // again for that key.
        if (faults.termsChanged)
            m_termsAccepted.erase(k);
        applyFaultContent(k, faults);
    }
    // `fillMailbox` takes `m_mutex` itself, so it runs only after the locked block above has
    // closed.
    if (faults.hugeInbox > 0)
        fillMailbox(k, faults.hugeInbox, true);
}

void ServiceState::clearFaults()
{
    std::lock_guard lock(m_mutex);
    // Applying an empty set strips hostile, generated and hostile-name messages from each account
    // that had faults before the map is cleared.
    for (const auto &[key, faults] : m_faults)
        applyFaultContent(key, FaultSet{});
    m_faults.clear();
}

FaultSet ServiceState::faultsFor(const std::string &address, const std::string &path) const
{
    FaultSet result;
    std::lock_guard lock(m_mutex);
    // The address is matched as given, without normalising; only the path is looked up by exact
    // key and by prefix.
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
        // With key "/mail/", path "/mail/inbox" matches. Path "/mail/" itself is excluded, because
        // the exact lookup above already merged it once, and the bare "/" key is never treated as
        // a prefix.
        if (key.size() > 1 && key.front() == '/' && key.back() == '/' && key != path && path.rfind(key, 0) == 0)
            result.merge(faults);
    }
    return result;
}

// The editor is on when either the account's own setting or an address fault asks for it.
bool ServiceState::richTextEditor(const std::string &address) const
{
    std::lock_guard lock(m_mutex);
    const Account *account = findAccount(address);
    if (account && account->richTextEditor)
        return true;
    const auto it = m_faults.find(address);
    return it != m_faults.end() && it->second.richTextEditor;
}
