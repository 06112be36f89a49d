/*
 * Reads and writes the settings files that the program and the driver share, each as plain lines
 * at fixed positions: accounts in groups of three, options as six flags and an interval,
 * deployment values as ten lines, and per-account services in groups of five. lineAt lets every
 * reader handle a short file by returning an empty string past the end. Writers replace files
 * through TextFile::writeAtomically, with PrivatePermissions for the files holding passwords or
 * account addresses. The sign-out pair, the user-check marker and the stored-message files pass
 * state between runs: one side marks, and the other reads and then settles or takes.
 */
#include "common/Settings.h"

#include "common/FileError.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>

DeploymentValues DeploymentValues::defaults()
{
    // No address: a copy signs in nowhere until its user says where, and
    // trusts only the key its installation was built with.
    return {};
}

DeploymentValues AccountService::over(const DeploymentValues &installation) const
{
    // Starting from the installation keeps its update key, send confirmation, download limits and
    // check width; only the four addresses are replaced.
    DeploymentValues values = installation;
    values.HomePage = HomePage;
    values.MailHost = MailHost;
    values.SignInHost = SignInHost;
    values.MailDomain = MailDomain;
    return values;
}

namespace Settings {

namespace {

QString lineAt(const QStringList &lines, int index)
{
    // Past the end the line is empty, which programFlag reads as off and driverFlag as on.
    return index < lines.size() ? lines.at(index) : QString();
}

// The settings files are read whole; a missing file is an installation fault.
QStringList readSettingsLines(const DataDirectory &dir, const QString &name)
{
    return TextFile::readLines(dir.settingsFile(name));
}

} // namespace

bool programFlag(const QString &line)
{
    return line == u"1";
}

bool driverFlag(const QString &line)
{
    // Anything but exactly "0" is on, "" and "yes" included.
    return line != u"0";
}

QList<AccountEntry> loadAccounts(const DataDirectory &dir)
{
    const QStringList lines = readSettingsLines(dir, AccountsFile);
    QList<AccountEntry> accounts;
    // Groups of three from the top: a five-line file gives two entries, the second with an empty
    // password.
    for (int i = 0; i < lines.size(); i += 3)
        accounts.append({ lineAt(lines, i), lineAt(lines, i + 1), lineAt(lines, i + 2) });
    return accounts;
}

void saveAccounts(const DataDirectory &dir, const QList<AccountEntry> &accounts)
{
    QStringList lines;
    for (const AccountEntry &account : accounts) {
        // Nameless entries are dropped, so they do not survive a save and load.
        if (account.Name.isEmpty())
            continue;
        lines << account.Name << account.EMail << account.Password;
    }
    TextFile::writeAtomically(dir.settingsFile(AccountsFile), TextFile::joinLines(lines),
                              TextFile::PrivatePermissions);
}

namespace {

// The flag fields in file order, lines 1 to 6.
constexpr bool MailOptions::*FlagLines[] = {
    &MailOptions::DeliverAtStart, &MailOptions::LeaveUnreadOnServer, &MailOptions::DeleteFromServer,
    &MailOptions::DownloadImages, &MailOptions::ShowSelectBar,        &MailOptions::CheckAtInterval,
};

// Reads the first `count` flag lines by the given rule into options.
void readFlags(const QStringList &lines, int count, bool (*rule)(const QString &), MailOptions &options)
{
    // The member-pointer table maps index i to file line i+1; a count of 5 stops before
    // CheckAtInterval.
    for (int i = 0; i < count; ++i)
        options.*FlagLines[i] = rule(lineAt(lines, i));
}

} // namespace

void loadOptionsInto(const DataDirectory &dir, MailOptions &options)
{
    const QStringList lines = readSettingsLines(dir, OptionsFile);
    readFlags(lines, 6, programFlag, options);
    options.IntervalMinutes = toIntOrThrow(lineAt(lines, 6));
}

MailOptions loadOptions(const DataDirectory &dir)
{
    MailOptions options;
    loadOptionsInto(dir, options);
    return options;
}

void saveOptions(const DataDirectory &dir, const MailOptions &options)
{
    QStringList lines;
    for (bool MailOptions::*flag : FlagLines)
        lines.append(options.*flag ? QStringLiteral("1") : QStringLiteral("0"));
    lines.append(QString::number(options.IntervalMinutes));
    TextFile::writeAtomically(dir.settingsFile(OptionsFile), TextFile::joinLines(lines));
}

qint64 readIntervalMilliseconds(const DataDirectory &dir)
{
    const QStringList lines = readSettingsLines(dir, OptionsFile);
    if (!programFlag(lineAt(lines, 5)))
        return 0;
    const QString line = lineAt(lines, 6);
    const int minutes = toIntOrThrow(line);
    if (minutes < 1 || minutes > MaxIntervalMinutes)
        throw ConversionError(line, QStringLiteral("interval in minutes (1 to %1)").arg(MaxIntervalMinutes));
    // The product is taken in 64 bits: 30 minutes gives 1,800,000 ms, and MaxIntervalMinutes
    // (35791) gives 2,147,460,000 ms, which still fits a 32-bit timer.
    return qint64(minutes) * 60000;
}

bool readDeliverAtStart(const DataDirectory &dir)
{
    return programFlag(lineAt(readSettingsLines(dir, OptionsFile), 0));
}

MailOptions loadDriverOptions(const DataDirectory &dir)
{
    // The driver reads lines 1 to 5 only.
    MailOptions options;
    // By the driver's rule a short file turns its missing lines on: a three-line file leaves
    // DownloadImages and ShowSelectBar on.
    readFlags(readSettingsLines(dir, OptionsFile), 5, driverFlag, options);
    return options;
}

bool isSignOutOwed(const DataDirectory &dir)
{
    const QString path = dir.settingsFile(LogoutFile);
    if (!QFile::exists(path))
        return false;
    // The comparison is exact and without trimming, so "Logout " counts as nothing owed.
    return lineAt(TextFile::readLines(path), 0) == SignOutOwed;
}

void markSignOutOwed(const DataDirectory &dir, const QString &accountEmail)
{
    // The account first: one named while nothing is owed is never read, so
    // a crash between the two writes leaves nothing wrong.
    const QString account = QString(accountEmail).remove(u'\r').remove(u'\n');
    const QString accountPath = dir.settingsFile(LogoutAccountFile);
    // Removing the file for an unknown account keeps a previous account's name from being taken
    // for this sign-out.
    if (account.isEmpty())
        QFile::remove(accountPath);
    else
        TextFile::writeAtomically(accountPath, account.toUtf8(), TextFile::PrivatePermissions);
    TextFile::writeAtomically(dir.settingsFile(LogoutFile), SignOutOwed.toUtf8());
}

QString signOutOwedAccount(const DataDirectory &dir)
{
    const QString path = dir.settingsFile(LogoutAccountFile);
    // An account file left without a "Logout" marker is ignored.
    if (!isSignOutOwed(dir) || !QFile::exists(path))
        return {};
    return lineAt(TextFile::readLines(path), 0).trimmed();
}

void markSignOutSettled(const DataDirectory &dir)
{
    // The marker goes first: a crash before the account file is removed leaves a file that
    // signOutOwedAccount ignores because nothing is owed.
    TextFile::writeAtomically(dir.settingsFile(LogoutFile), NothingOwed.toUtf8());
    QFile::remove(dir.settingsFile(LogoutAccountFile));
}

void writeStartupMarker(const DataDirectory &dir)
{
    TextFile::writeAtomically(dir.settingsFile(StartupMarkerFile), NothingOwed.toUtf8());
}

DeploymentValues loadDeployment(const DataDirectory &dir)
{
    // Each of the first six lines replaces its default only when it is non-empty after trimming,
    // so a blank line keeps the default.
    DeploymentValues values = DeploymentValues::defaults();
    const QString path = dir.settingsFile(DeploymentFile);
    if (!QFile::exists(path))
        return values;
    const QStringList lines = TextFile::readLines(path);
    QString *fields[] = { &values.HomePage, &values.MailHost, &values.SignInHost,
                          &values.MailDomain, &values.UpdateAddress, &values.UpdatePublicKey };
    for (int i = 0; i < 6; ++i) {
        const QString line = lineAt(lines, i).trimmed();
        if (!line.isEmpty())
            *fields[i] = line;
    }
    // Lines a file of an earlier installation does not have keep their
    // defaults; so does a number that is not a positive whole number.
    values.SendConfirmation = lineAt(lines, 6).trimmed();
    bool ok = false;
    // "0", "-5" or "abc" keep the 600-second default.
    const int seconds = lineAt(lines, 7).trimmed().toInt(&ok);
    if (ok && seconds > 0)
        values.DownloadTotalSeconds = seconds;
    const qint64 bytes = lineAt(lines, 8).trimmed().toLongLong(&ok);
    if (ok && bytes > 0)
        values.DownloadMaxBytes = bytes;
    const int width = lineAt(lines, 9).trimmed().toInt(&ok);
    // Larger widths are capped: "12" gives 8.
    if (ok && width > 0)
        values.CheckWidth = qMin(width, DeploymentValues::MaxCheckWidth);
    return values;
}

void saveDeployment(const DataDirectory &dir, const DeploymentValues &values)
{
    // Same order as loadDeployment, with the numbers written as decimal text, so a save followed
    // by a load gives equal values.
    const QStringList lines = { values.HomePage,        values.MailHost,
                                values.SignInHost,      values.MailDomain,
                                values.UpdateAddress,   values.UpdatePublicKey,
                                values.SendConfirmation, QString::number(values.DownloadTotalSeconds),
                                QString::number(values.DownloadMaxBytes), QString::number(values.CheckWidth) };
    TextFile::writeAtomically(dir.settingsFile(DeploymentFile), TextFile::joinLines(lines));
}

AccountServices loadAccountServices(const DataDirectory &dir)
{
    AccountServices services;
    const QString path = dir.settingsFile(AccountServicesFile);
    if (!QFile::exists(path))
        return services;
    const QStringList lines = TextFile::readLines(path);
    // Groups of five; a short final group fills in empty fields.
    for (int i = 0; i < lines.size(); i += 5) {
        const QString name = lineAt(lines, i);
        AccountService service{ lineAt(lines, i + 1).trimmed(), lineAt(lines, i + 2).trimmed(),
                                lineAt(lines, i + 3).trimmed(), lineAt(lines, i + 4).trimmed() };
        // The name is kept untrimmed while the four addresses are trimmed.
        if (!name.isEmpty() && !service.HomePage.isEmpty())
            services.insert(name, service);
    }
    return services;
}

void saveAccountServices(const DataDirectory &dir, const AccountServices &services)
{
    QStringList lines;
    for (auto it = services.cbegin(); it != services.cend(); ++it) {
        // The same rule as the loader, so the file that is written loads back as the same map.
        if (it.key().isEmpty() || it->HomePage.isEmpty())
            continue;
        lines << it.key() << it->HomePage << it->MailHost << it->SignInHost << it->MailDomain;
    }
    TextFile::writeAtomically(dir.settingsFile(AccountServicesFile), TextFile::joinLines(lines),
                              TextFile::PrivatePermissions);
}

DeploymentValues deploymentFor(const DeploymentValues &installation, const AccountServices &services,
                               const QString &accountName)
{
    // An exact, case-sensitive match on the account name as "accounts.txt" holds it.
    const auto own = services.constFind(accountName);
    return own == services.cend() ? installation : own->over(installation);
}

void markUserStartedCheck(const DataDirectory &dir)
{
    // Only the file's presence matters to takeUserStartedCheck; its content is never read.
    TextFile::writeAtomically(dir.settingsFile(UserCheckFile), "1");
}

bool takeUserStartedCheck(const DataDirectory &dir)
{
    QFile file(dir.settingsFile(UserCheckFile));
    if (!file.exists())
        return false;
    // Returns true only after the file is gone, so one user request is never counted for a second
    // run.
    if (!file.remove())
        throw FileError(file.fileName(), file.errorString());
    return true;
}

QString storedMessagesFile(const QString &address)
{
    QString name = address.trimmed().toLower();
    for (QChar &c : name) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'@'
            || c == u'.' || c == u'_' || c == u'-';
        if (!kept)
            c = u'_';
    }
    return QStringLiteral("stored_") + name + QStringLiteral(".txt");
}

void forgetStoredMessages(const DataDirectory &dir)
{
    QDir settings(dir.settingsPath());
    // The pattern matches the names storedMessagesFile builds, and QDir::Files leaves directories
    // out. The first file that cannot be removed stops the loop, and the files removed before it
    // stay removed.
    const QStringList files = settings.entryList({ QStringLiteral("stored_*.txt") }, QDir::Files);
    for (const QString &name : files) {
        QFile file(settings.filePath(name));
        if (!file.remove())
            throw FileError(file.fileName(), file.errorString());
    }
}

} // namespace Settings
