#include "driver/logic/StoredMessages.h"

#include "common/Settings.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>

namespace {

const QString IncompleteTag = QStringLiteral("incomplete");

// The keys this and earlier versions remember a message by.
bool isIdentityLine(const QString &line)
{
    return line.startsWith(u"id ") || line.startsWith(u"link ") || line.startsWith(u"from ");
}

} // namespace

StoredMessages::StoredMessages(const QString &settingsPath, const QString &address)
    : m_path(QDir(settingsPath).filePath(Settings::storedMessagesFile(address)))
{
    if (!QFile::exists(m_path))
        return;
    for (const QString &line : TextFile::readLines(m_path)) {
        if (line.isEmpty())
            continue;
        if (isIdentityLine(line)) {
            m_identities.insert(line);
            continue;
        }
        const QStringList parts = line.split(u'\t');
        bool numbered = false;
        const int number = parts.size() == 3 && parts[0] == IncompleteTag ? parts[1].toInt(&numbered) : -1;
        if (numbered && number >= 0 && isIdentityLine(parts[2]))
            m_incomplete.insert(parts[2], number);
        else
            m_unknownLines.append(line);
    }
}

int StoredMessages::incompleteNumber(const MessageRecord &record) const
{
    const QString key = identity(record);
    return key.isEmpty() ? -1 : m_incomplete.value(key, -1);
}

QString StoredMessages::identity(const MessageRecord &record)
{
    return record.SenderAddress.isEmpty() ? QString() : record.Identity;
}

bool StoredMessages::contains(const MessageRecord &record) const
{
    const QString key = identity(record);
    if (key.isEmpty())
        return false;
    return m_identities.contains(key)
        || (!record.LegacyIdentity.isEmpty() && m_identities.contains(record.LegacyIdentity));
}

int StoredMessages::setAsideRemembered(std::span<MessageRecord> records, const HeldInInbox &held) const
{
    int stillNew = 0;
    for (MessageRecord &record : records) {
        if (record.SenderAddress.isEmpty())
            break;
        // Offered again whether the service shows it as new or not: marking
        // it unread may have failed, and its attachments are still missing.
        const int incomplete = contains(record) ? -1 : incompleteNumber(record);
        if (incomplete >= 0) {
            if (!held || held(incomplete, record)) {
                record.CompleteInto = incomplete;
                record.Selected = 1;
                ++stillNew;
            } else if (record.Selected == 1) {
                record.Selected = 0;
                record.AlreadyStored = true;
            }
            continue;
        }
        if (record.Selected != 1)
            continue;
        if (contains(record)) {
            record.Selected = 0;
            record.AlreadyStored = true;
        } else {
            ++stillNew;
        }
    }
    return stillNew;
}

void StoredMessages::rememberStoredWhole(std::span<const MessageRecord> records)
{
    for (const MessageRecord &record : records) {
        if (record.SenderAddress.isEmpty())
            break;
        if (record.Fetched != FetchOutcome::StoredWhole)
            continue;
        const QString key = identity(record);
        if (!key.isEmpty() && !m_identities.contains(key)) {
            m_identities.insert(key);
            m_changed = true;
        }
        if (!key.isEmpty() && m_incomplete.remove(key) > 0)
            m_changed = true;
    }
}

void StoredMessages::rememberIncomplete(std::span<const MessageRecord> records)
{
    for (const MessageRecord &record : records) {
        if (record.SenderAddress.isEmpty())
            break;
        if (record.Fetched != FetchOutcome::Incomplete || record.StoredNumber < 0)
            continue;
        const QString key = identity(record);
        if (key.isEmpty() || m_identities.contains(key) || m_incomplete.value(key, -1) == record.StoredNumber)
            continue;
        m_incomplete.insert(key, record.StoredNumber);
        m_changed = true;
    }
}

void StoredMessages::keepOnly(const QSet<QString> &seen)
{
    const qsizetype before = m_identities.size() + m_incomplete.size();
    m_identities.intersect(seen);
    m_incomplete.removeIf([&seen](const auto &entry) { return !seen.contains(entry.key()); });
    if (m_identities.size() + m_incomplete.size() != before)
        m_changed = true;
}

QSet<QString> StoredMessages::identities(std::span<const MessageRecord> records)
{
    QSet<QString> keys;
    for (const MessageRecord &record : records) {
        if (record.SenderAddress.isEmpty())
            break;
        const QString key = identity(record);
        if (key.isEmpty())
            continue;
        keys.insert(key);
        // A message remembered by an earlier version's key is still there.
        if (!record.LegacyIdentity.isEmpty())
            keys.insert(record.LegacyIdentity);
    }
    return keys;
}

void StoredMessages::save()
{
    if (!m_changed)
        return;
    QStringList lines(m_identities.cbegin(), m_identities.cend());
    for (auto it = m_incomplete.cbegin(); it != m_incomplete.cend(); ++it)
        lines.append(IncompleteTag + u'\t' + QString::number(it.value()) + u'\t' + it.key());
    std::sort(lines.begin(), lines.end());
    lines += m_unknownLines;
    TextFile::writeAtomically(m_path, TextFile::joinLines(lines));
    m_changed = false;
}
