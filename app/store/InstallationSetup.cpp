#include "app/store/InstallationSetup.h"

#include "common/FileError.h"
#include "common/Settings.h"
#include "common/TextFile.h"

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
    for (int i = 0; i < MessageFolderCount; ++i) {
        const QString path = dir.folderPath(static_cast<MessageFolder>(i));
        if (!QDir().mkpath(path))
            throw FileError(path, QStringLiteral("The folder cannot be created."));
    }
    for (const QString &path : {dir.attachmentsPath(), dir.settingsPath()}) {
        if (!QDir().mkpath(path))
            throw FileError(path, QStringLiteral("The folder cannot be created."));
    }
    // The folder holds the account passwords.
    QFile::setPermissions(dir.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner);

    const QString program = programDir + u'/';
    if (!QFile::exists(dir.settingsFile(Settings::AccountsFile)))
        Settings::saveAccounts(dir, {});
    if (!QFile::exists(dir.settingsFile(Settings::OptionsFile)))
        Settings::saveOptions(dir, MailOptions());
    copyInstalled(program + Settings::LogoutFile, dir.settingsFile(Settings::LogoutFile),
                  Settings::NothingOwed.toUtf8());
    copyInstalled(program + Settings::DeploymentFile, dir.settingsFile(Settings::DeploymentFile),
                  {});
    if (!QFile::exists(dir.settingsFile(Settings::DeploymentFile)))
        Settings::saveDeployment(dir, DeploymentValues::defaults());
    copyInstalled(program + QStringLiteral("update.txt"), dir.settingsFile(QStringLiteral("update.txt")),
                  {});
    copyInstalled(program + QStringLiteral("help.htm"), dir.helpPage(), {});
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
