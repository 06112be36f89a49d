#include "common/DataDirectory.h"

#include <QCoreApplication>
#include <QDir>

DataDirectory::DataDirectory(QString root)
    : m_root(std::move(root))
{
    while (m_root.size() > 1 && m_root.endsWith(u'/'))
        m_root.chop(1);
}

DataDirectory DataDirectory::ofExecutable()
{
    return DataDirectory(QCoreApplication::applicationDirPath());
}

QString DataDirectory::folderDirName(MessageFolder folder)
{
    switch (folder) {
    case MessageFolder::Inbox:
        return QStringLiteral("INBOX");
    case MessageFolder::Sent:
        return QStringLiteral("SENT");
    case MessageFolder::Drafts:
        return QStringLiteral("DRAFTS");
    case MessageFolder::Removed:
        return QStringLiteral("REMOVED");
    }
    return {};
}

QString DataDirectory::folderPath(MessageFolder folder) const
{
    return m_root + QStringLiteral("/MAIL/") + folderDirName(folder);
}

QString DataDirectory::attachmentsPath() const
{
    return m_root + QStringLiteral("/MAIL/ATTACHMENTS");
}

QString DataDirectory::settingsPath() const
{
    return m_root + QStringLiteral("/SETTINGS");
}

QString DataDirectory::settingsFile(const QString &name) const
{
    return settingsPath() + u'/' + name;
}

QString DataDirectory::helpPage() const
{
    return m_root + QStringLiteral("/help.htm");
}

void DataDirectory::createLayout() const
{
    QDir dir;
    for (int i = 0; i < MessageFolderCount; ++i)
        dir.mkpath(folderPath(static_cast<MessageFolder>(i)));
    dir.mkpath(attachmentsPath());
    dir.mkpath(settingsPath());
}
