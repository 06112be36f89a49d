/*
 * Keeps, for each trimmed lower-case address, whether the next timer-started sign-in must wait,
 * loaded from and saved to one tab-separated file. The constructor fills m_waits from the file,
 * decide answers from it, and the record functions change it and set m_changed, which is the only
 * thing that makes save write. Each address holds one kind of wait at a time: a refusal replaces a
 * fault and a fault replaces a refusal, while a successful sign-in removes either.
 */
#include "common/SignInWaits.h"

#include "common/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>

namespace {

const QString Format = QStringLiteral("format");
const QString Refused = QStringLiteral("refused");
const QString Fault = QStringLiteral("fault");
// Faults in a row beyond those that reach the longest wait change nothing;
// counting stops here, so that no count, read or added, can overflow.
constexpr int MostFaultsCounted = 100;

// The same key is used for storage and for the password hash, so "A@x " and "a@x" are one account.
QString key(const QString &address)
{
    return address.trimmed().toLower();
}

} // namespace

SignInWaits::SignInWaits(const QString &settingsPath)
    : m_path(QDir(settingsPath).filePath(FileName))
{
    if (!QFile::exists(m_path))
        return;
    for (const QString &line : TextFile::readLines(m_path)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 2 && fields[0] == Format) {
            bool isNumber = false;
            // A non-numeric version such as "format\tx" also counts as another version; the clear
            // also drops any lines read before the format line.
            if (fields[1].toInt(&isNumber) != FormatVersion || !isNumber) {
                // Written by a partner of another version: its waits may mean
                // something else here, so none is taken.
                m_waits.clear();
                return;
            }
            continue;
        }
        // A line with fewer than three fields or a blank address is skipped, so that account is
        // tried.
        if (fields.size() < 3 || key(fields[0]).isEmpty())
            continue;
        Wait wait;
        if (fields[1] == Refused && !fields[2].isEmpty()) {
            wait.refused = true;
            wait.passwordHash = fields[2];
        } else if (fields[1] == Fault && fields.size() >= 4) {
            // toInt gives 0 for junk, which the clamp raises to 1; "500" becomes 100.
            wait.faults = std::clamp(fields[2].toInt(), 1, MostFaultsCounted);
            wait.retryAt = QDateTime::fromString(fields[3], Qt::ISODate);
            // An unreadable retry time drops the line, so the account is tried.
            if (!wait.retryAt.isValid())
                continue;
        } else {
            continue;
        }
        // A later line for the same address replaces an earlier one.
        m_waits.insert(key(fields[0]), wait);
    }
}

QString SignInWaits::passwordHash(const QString &address, const QString &password)
{
    // The address is part of the hashed input, so the same password on two accounts gives
    // different hashes; the hex form is 64 characters.
    return QString::fromLatin1(
        QCryptographicHash::hash((key(address) + u'\n' + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

SignInWaits::Decision SignInWaits::decide(const QString &address, const QString &password, const QDateTime &now,
                                          bool userStarted) const
{
    const auto wait = m_waits.constFind(key(address));
    // A check the user started tries either kind of wait.
    if (userStarted || wait == m_waits.cend())
        return Decision::Try;
    if (wait->refused)
        return wait->passwordHash == passwordHash(address, password) ? Decision::WaitForPassword : Decision::Try;
    // An invalid retry time, or one already passed, means try.
    return wait->retryAt.isValid() && now < wait->retryAt ? Decision::WaitForService : Decision::Try;
}

QDateTime SignInWaits::retryAt(const QString &address) const
{
    // An unknown address yields a default Wait, whose retry time is an invalid QDateTime.
    return m_waits.value(key(address)).retryAt;
}

void SignInWaits::recordRefused(const QString &address, const QString &password)
{
    Wait wait;
    wait.refused = true;
    wait.passwordHash = passwordHash(address, password);
    m_waits.insert(key(address), wait);
    m_changed = true;
}

void SignInWaits::recordServiceFault(const QString &address, const QDateTime &now)
{
    Wait &wait = m_waits[key(address)];
    // After a refusal, the count of faults in a row starts again at 1.
    const int faults = wait.refused ? 1 : std::min(wait.faults + 1, MostFaultsCounted);
    wait = Wait{};
    wait.faults = faults;
    // 1, 2, 4 ... minutes, never more than the longest wait.
    const int minutes = faults > 6 ? LongestWaitMinutes : std::min(LongestWaitMinutes, 1 << (faults - 1));
    wait.retryAt = now.addSecs(qint64(minutes) * 60);
    m_changed = true;
}

void SignInWaits::recordSignedIn(const QString &address)
{
    // Nothing is marked changed for an address that had no wait, so no needless write follows.
    if (m_waits.remove(key(address)) > 0)
        m_changed = true;
}

void SignInWaits::save()
{
    if (!m_changed)
        return;
    QStringList lines{Format + u'\t' + QString::number(FormatVersion)};
    for (auto it = m_waits.cbegin(); it != m_waits.cend(); ++it) {
        if (it->refused)
            lines.append(it.key() + u'\t' + Refused + u'\t' + it->passwordHash);
        else
            lines.append(it.key() + u'\t' + Fault + u'\t' + QString::number(it->faults) + u'\t'
                         + it->retryAt.toUTC().toString(Qt::ISODate));
    }
    TextFile::writeAtomically(m_path, TextFile::joinLines(lines), TextFile::PrivatePermissions);
    // Cleared only after the write, so a write that throws leaves m_changed set and a later save
    // tries again.
    m_changed = false;
}

QString SignInWaits::waitingForPassword(const QString &account)
{
    return account + QStringLiteral(" waits: the service refused its password. Change it in the settings or "
                                    "press \"Check mail\" to try again.");
}

QString SignInWaits::waitingForService(const QString &account, const QTime &from)
{
    // Shows the time as it is given, in hours and minutes.
    return account + QStringLiteral(" waits until ") + from.toString(QStringLiteral("HH:mm"))
        + QStringLiteral(": the service did not answer its sign-in.");
}
