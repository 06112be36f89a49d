/*
 * Checks a login and password against the accounts and keeps per-account counters for optional
 * temporary lockout. The refusal reason, when asked for, is written before any early return, so
 * callers always get a value.
 */
#include "service/ServiceState.h"

#include <algorithm>
#include <chrono>

std::string ServiceState::authenticate(const std::string &login, const std::string &password,
                                       SignInRefusal *refusal)
{
    std::string address = normalisedAddress(login);
    std::lock_guard lock(m_mutex);
    if (refusal)
        *refusal = SignInRefusal::WrongPassword;
    // A bare name such as "ben" becomes "ben@" followed by the service domain.
    if (!address.empty() && address.find('@') == std::string::npos)
        address += "@" + m_domain;
    const Account *account = findAccount(address);
    if (!account)
        return {};
    SignInRecord &record = m_signIns[account->address];
    // Every attempt is counted, including those refused during a lockout.
    ++record.attempts;
    const auto now = std::chrono::steady_clock::now();
    // Attempts during a lockout do not add to the run of wrong passwords.
    if (m_lockout && now < record.lockedUntil) {
        if (refusal)
            *refusal = SignInRefusal::LockedOut;
        return {};
    }
    // An account with an empty password can never sign in.
    if (account->password.empty() || account->password != password) {
        ++record.wrongInRow;
        if (m_lockout && record.wrongInRow >= LockoutAttempts) {
            record.lockedUntil = now + std::chrono::minutes(m_lockMinutes);
            // The run restarts after a lockout, so another `LockoutAttempts` wrong passwords are
            // needed to lock again.
            record.wrongInRow = 0;
        }
        return {};
    }
    record.wrongInRow = 0;
    if (refusal)
        *refusal = SignInRefusal::None;
    return account->address;
}

void ServiceState::setLockout(bool on, int lockMinutes)
{
    std::lock_guard lock(m_mutex);
    m_lockout = on;
    // The lock always lasts at least one minute.
    m_lockMinutes = std::max(1, lockMinutes);
}
