#include "driver/logic/StoredMessages.h"

#include "common/Settings.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>


StoredMessages::StoredMessages(const QString &settingsPath, const QString &address)
    : m_path(QDir(settingsPath).filePath(Settings::storedMessagesFile(address)))
{
    if (!QFile::exists(m_path))
        return;
    for (const QString &line : TextFile::readLines(m_path)) {
        if (!line.isEmpty())
            m_identities.insert(line);
    }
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

int StoredMessages::setAsideRemembered(std::span<MessageRecord> records) const
{
    int stillNew = 0;
    for (MessageRecord &record : records) {
        if (record.SenderAddress.isEmpty())
            break;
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
    }
}

void StoredMessages::keepOnly(const QSet<QString> &seen)
{
    const qsizetype before = m_identities.size();
    m_identities.intersect(seen);
    if (m_identities.size() != before)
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
    std::sort(lines.begin(), lines.end());
    TextFile::writeAtomically(m_path, TextFile::joinLines(lines));
    m_changed = false;
}
