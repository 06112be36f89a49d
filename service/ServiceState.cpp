/*
 * Holds ServiceState's account lookup, address normalising, the markup-style setting and its token
 * and time helpers. The public getters take m_mutex and return copies, while findAccount expects
 * its caller to hold the lock already.
 */
#include "service/ServiceState.h"
#include "service/state/StateSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>

using namespace StateSupport;

std::string ServiceState::normalisedAddress(const std::string &text)
{
    std::string address = trimmed(text);
    const auto open = address.find('<');
    const auto close = address.find('>', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos)
        address = trimmed(address.substr(open + 1, close - open - 1));
    return lower(address);
}

Account *ServiceState::findAccount(const std::string &address)
{
    // Compares exactly, so the address must already be normalised. The pointer points into
    // m_accounts and is invalid once that vector reallocates.
    for (Account &account : m_accounts)
        if (account.address == address)
            return &account;
    return nullptr;
}

const Account *ServiceState::findAccount(const std::string &address) const
{
    return const_cast<ServiceState *>(this)->findAccount(address);
}

std::string ServiceState::accountName(const std::string &address) const
{
    std::lock_guard lock(m_mutex);
    const Account *account = findAccount(address);
    return account ? account->name : std::string();
}

std::string ServiceState::mailDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_domain;
}

std::optional<MailPart> ServiceState::publishedFile(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return std::nullopt;
    return it->second;
}

void ServiceState::setMarkupStyle(MarkupStyle style)
{
    std::lock_guard lock(m_mutex);
    m_style = style;
}

MarkupStyle ServiceState::markupStyle() const
{
    std::lock_guard lock(m_mutex);
    return m_style;
}

std::string ServiceState::nowText()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
}

std::string ServiceState::randomToken()
{
    // Sixteen bytes from the system generator, written out as 32 hex characters.
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex().toStdString();
}
