/*
 * Derives every path of the program's data from one root string, trimmed of trailing slashes.
 * forProgram picks that root, handToDriver stores it on the application object, and ofProgram
 * reads it back. createLayout turns the folder paths into private directories.
 */
#include "common/DataDirectory.h"
#include "common/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

DataDirectory::DataDirectory(QString root)
    : m_root(std::move(root))
{
    // Keeps a lone "/" as the root: "/data//" becomes "/data", while "/" stays "/".
    while (m_root.size() > 1 && m_root.endsWith(u'/'))
        m_root.chop(1);
}

namespace {
// Must read the same as the header's HandOverProperty, or the driver would not find the root.
const char *const HandedOverProperty = "zentrio.dataDirectory";
}

DataDirectory DataDirectory::ofExecutable()
{
    return DataDirectory(QCoreApplication::applicationDirPath());
}

DataDirectory DataDirectory::forProgram()
{
    const DataDirectory beside = ofExecutable();
    // A SETTINGS directory beside the executable alone decides for the portable layout.
    if (QFileInfo(beside.settingsPath()).isDir())
        return beside;
    return DataDirectory(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/Zentrio+"));
}

void DataDirectory::handToDriver() const
{
    QCoreApplication::instance()->setProperty(HandedOverProperty, m_root);
}

DataDirectory DataDirectory::ofProgram()
{
    // Without an application object, or with nothing handed over, falls back to the executable's
    // folder.
    const QString handed = QCoreApplication::instance()
                               ? QCoreApplication::instance()->property(HandedOverProperty).toString()
                               : QString();
    return handed.isEmpty() ? ofExecutable() : DataDirectory(handed);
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
    // Reached only for a value outside the four enumerators, giving an empty name.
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

QString DataDirectory::diagnosticsPath() const
{
    return m_root + QStringLiteral("/DIAGNOSTICS");
}

QString DataDirectory::browserPath() const
{
    return m_root + QStringLiteral("/BROWSER");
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

QString DataDirectory::searchIndexPath() const
{
    return m_root + QStringLiteral("/SEARCH/index.sqlite");
}

void DataDirectory::createLayout() const
{
    // Casts 0 to 3 back to folders, which relies on the enum's numbering running from 0 up to
    // MessageFolderCount - 1.
    for (int i = 0; i < MessageFolderCount; ++i)
        FileOps::makePrivateFolder(folderPath(static_cast<MessageFolder>(i)));
    FileOps::makePrivateFolder(attachmentsPath());
    FileOps::makePrivateFolder(settingsPath());
}
