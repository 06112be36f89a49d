/*
 * Runs a one-time code check after sign-in and remembers devices excused from it.
 * `beginSecondFactor` issues a challenge id tied to an address and a code, `completeSecondFactor`
 * redeems it once, and trust tokens are stored per address.
 */
#include "service/ServiceState.h"
#include "service/state/StateSupport.h"

#include <QRandomGenerator>

using namespace StateSupport;

std::string ServiceState::beginSecondFactor(const std::string &address)
{
    const std::string id = randomToken();
    // The code is always six digits, from 100000 to 999999.
    const std::string code = std::to_string(100000 + QRandomGenerator::system()->bounded(900000));
    std::lock_guard lock(m_mutex);
    m_challenges[id] = {address, code};
    // A new challenge replaces the address's last code, while older challenge ids stay in
    // `m_challenges` until redeemed.
    m_lastCodes[address] = code;
    return id;
}

std::string ServiceState::completeSecondFactor(const std::string &challenge, const std::string &code)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_challenges.find(challenge);
    // Surrounding whitespace in the entered code is ignored. A wrong code keeps the challenge, so
    // the user can try again.
    if (it == m_challenges.end() || code.empty() || trimmed(code) != it->second.code)
        return {};
    const std::string address = it->second.address;
    // A redeemed challenge cannot be used a second time.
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
    // An empty token never counts as trusted, whatever pairs are stored.
    return !token.empty() && m_trustedDevices.count({address, token}) > 0;
}
