#include "service/ServiceState.h"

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
