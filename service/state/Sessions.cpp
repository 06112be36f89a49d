/*
 * Maps random session ids to account addresses and keeps the files uploaded during each session
 * until a message takes them. Ending a session drops both its address and its held files.
 */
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
    // An unknown or ended session yields an empty string, which callers can use as "not signed
    // in".
    return it == m_sessions.end() ? std::string() : it->second;
}

void ServiceState::endSession(const std::string &sessionId)
{
    std::lock_guard lock(m_mutex);
    m_sessions.erase(sessionId);
    m_heldFiles.erase(sessionId);
}

std::vector<std::string> ServiceState::holdFiles(const std::string &sessionId, std::vector<MailPart> files)
{
    std::lock_guard lock(m_mutex);
    std::vector<MailPart> &held = m_heldFiles[sessionId];
    // Uploads accumulate across calls; the returned list names every file now held, in the order
    // added.
    for (MailPart &file : files)
        held.push_back(std::move(file));
    std::vector<std::string> names;
    for (const MailPart &file : held)
        names.push_back(file.name);
    return names;
}

std::vector<MailPart> ServiceState::takeHeldFiles(const std::string &sessionId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_heldFiles.find(sessionId);
    if (it == m_heldFiles.end())
        return {};
    // The files are moved out and the entry erased, so a second call returns nothing.
    std::vector<MailPart> files = std::move(it->second);
    m_heldFiles.erase(it);
    return files;
}
