/*
 * Reports whether an account must accept changed terms, which is true while its faults ask for it
 * and no acceptance is recorded.
 */
#include "service/ServiceState.h"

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
