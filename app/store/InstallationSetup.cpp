#include "app/store/InstallationSetup.h"

#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/ServiceAddress.h"
#include "common/Settings.h"
#include "common/TextFile.h"

#include <QDate>
#include <QDir>
#include <QFile>

namespace {

// Copies an installation file into the data directory unless the user has one.
void copyInstalled(const QString &from, const QString &to, const QByteArray &fallback)
{
    if (QFile::exists(to))
        return;
    const QByteArray bytes = QFile::exists(from) ? TextFile::readBytes(from) : fallback;
    if (!bytes.isEmpty())
        TextFile::writeAtomically(to, bytes);
}

} // namespace

namespace InstallationSetup {

void prepare(const DataDirectory &dir, const QString &programDir)
{
    // The folder holds the account passwords and the user's mail.
    FileOps::makePrivateFolder(dir.root());
    for (int i = 0; i < MessageFolderCount; ++i)
        FileOps::makePrivateFolder(dir.folderPath(static_cast<MessageFolder>(i)));
    FileOps::makePrivateFolder(dir.attachmentsPath());
    FileOps::makePrivateFolder(dir.settingsPath());

    const QString program = programDir + u'/';
    if (!QFile::exists(dir.settingsFile(Settings::AccountsFile)))
        Settings::saveAccounts(dir, {});
    if (!QFile::exists(dir.settingsFile(Settings::OptionsFile)))
        Settings::saveOptions(dir, MailOptions());
    copyInstalled(program + Settings::LogoutFile, dir.settingsFile(Settings::LogoutFile),
                  Settings::NothingOwed.toUtf8());
    // The installation's values, when it has any; without them the service
    // stays unset until the user gives its address, rather than pointing at
    // whatever listens on some port of this computer.
    copyInstalled(program + Settings::DeploymentFile, dir.settingsFile(Settings::DeploymentFile),
                  {});
    // Without one from the installation: counted from today, checked when
    // the user asks.
    copyInstalled(program + QStringLiteral("update.txt"), dir.settingsFile(QStringLiteral("update.txt")),
                  QDate::currentDate().toString(u"dd.MM.yyyy").toUtf8() + "\r\nManual\r\n");
    copyInstalled(program + QStringLiteral("help.htm"), dir.helpPage(), {});
}

bool hasNoService(const DataDirectory &dir)
{
    try {
        return !ServiceAddress::isComplete(Settings::loadDeployment(dir))
               && Settings::loadAccountServices(dir).isEmpty();
    } catch (const FileError &) {
        return true;
    }
}

bool hasNoAccounts(const DataDirectory &dir)
{
    try {
        return Settings::loadAccounts(dir).isEmpty();
    } catch (const FileError &) {
        return true;
    }
}

} // namespace InstallationSetup
