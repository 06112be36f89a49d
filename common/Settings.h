#pragma once

#include "common/DataDirectory.h"

#include <QList>
#include <QMap>
#include <QString>

// The files of the settings directory that both the program and the driver
// read. Every reader opens, reads and closes its file within the call; every
// writer replaces the file whole and atomically.

struct AccountEntry
{
    QString Name;
    QString EMail;
    QString Password;

    bool operator==(const AccountEntry &) const = default;
};

// The seven lines of "Autorization.txt".
struct MailOptions
{
    bool DeliverAtStart = false;
    bool LeaveUnreadOnServer = false;
    bool DeleteFromServer = true;
    bool DownloadImages = false;
    bool ShowSelectBar = false;
    bool CheckAtInterval = false;
    int IntervalMinutes = 30;

    bool operator==(const MailOptions &) const = default;
};

// The values that differ from one installation to the next, in
// "SETTINGS/deployment.txt". There is no built-in service: a missing file or
// address line leaves the address empty until the user gives their service's
// address (the settings dialog's "Service" part).
struct DeploymentValues
{
    QString HomePage;      // the service's home page address
    QString MailHost;      // scheme, host and port, no trailing slash
    QString SignInHost;    // likewise
    QString MailDomain;    // e.g. "zentrio.test"
    QString UpdateAddress; // full address of "update_info.txt"
    // The Ed25519 public key (32 bytes, base64) that a driver's release
    // statement must verify against. No default: a missing or malformed line
    // refuses updates. An installed copy takes this line from the
    // installation's own file beside the program, never from the user's
    // copy, so that nothing in the user's folder chooses whom to trust.
    QString UpdatePublicKey = {};
    // A text the service's page after a send carries only when it took the
    // message ("Your message has been sent"); empty: the page is judged by
    // being a signed-in page that is not the compose form again.
    QString SendConfirmation = {};
    // A download (an attachment, an image) that takes longer than this in
    // all, or grows beyond this size, has failed, however steadily it trickles.
    int DownloadTotalSeconds = 600;
    qint64 DownloadMaxBytes = 200LL * 1024 * 1024;
    // How many message pages a mail check loads at once, on as many hidden
    // pages of the account's browser profile; 1 loads one page at a time and
    // returns to the inbox between messages.
    static constexpr int MaxCheckWidth = 8;
    int CheckWidth = 4;

    static DeploymentValues defaults();
    bool operator==(const DeploymentValues &) const = default;
};

// An account's own service, when it is not the installation's (a personal
// and a work service, say): the addresses it signs in and fetches at.
struct AccountService
{
    QString HomePage;
    QString MailHost;
    QString SignInHost;
    QString MailDomain;

    bool operator==(const AccountService &) const = default;
    // The installation's values with this account's addresses in place.
    DeploymentValues over(const DeploymentValues &installation) const;
};
// By account name, as "accounts.txt" names them.
using AccountServices = QMap<QString, AccountService>;

namespace Settings {

inline const QString AccountsFile = QStringLiteral("accounts.txt");
// The driver's account tables hold this many accounts; one beyond them would
// be skipped by every check and could not be sent from, so the program never
// writes more.
inline constexpr int AccountCapacity = 21;
inline const QString OptionsFile = QStringLiteral("Autorization.txt");
inline const QString LogoutFile = QStringLiteral("logout.txt");
inline const QString LogoutAccountFile = QStringLiteral("logout_account.txt");
inline const QString StartupMarkerFile = QStringLiteral("DLL.txt");
inline const QString DeploymentFile = QStringLiteral("deployment.txt");
// The accounts with a service of their own, beside "accounts.txt" so that
// that file keeps its layout for every reader.
inline const QString AccountServicesFile = QStringLiteral("account_services.txt");
// Written by the program just before a check the user asked for, taken by the
// driver's run: only such a check signs in again with a refused password.
inline const QString UserCheckFile = QStringLiteral("usercheck.txt");

inline const QString SignOutOwed = QStringLiteral("Logout");
inline const QString NothingOwed = QStringLiteral("None");

// The two ways of reading a flag line: the program's (on only when exactly
// "1") and the driver's (on unless exactly "0", so an empty line is on).
bool programFlag(const QString &line);
bool driverFlag(const QString &line);

// "accounts.txt": three lines per account; a short final group yields empty
// trailing fields. Throws FileError when the file is missing.
QList<AccountEntry> loadAccounts(const DataDirectory &dir);
// Writes only accounts with a non-empty name; the file is private to its owner.
void saveAccounts(const DataDirectory &dir, const QList<AccountEntry> &accounts);

// "Autorization.txt" read by the program's rule, in file order, into options:
// the six flags, then the interval. When line 7 is not a whole number the flags
// are already applied, the interval keeps the value it had, and ConversionError
// is thrown. A missing file throws FileError and applies nothing.
void loadOptionsInto(const DataDirectory &dir, MailOptions &options);
// The same from the dialog defaults; nothing is returned when it throws.
MailOptions loadOptions(const DataDirectory &dir);
void saveOptions(const DataDirectory &dir, const MailOptions &options);

// The longest interval a timer holds: its milliseconds are a 32-bit number.
inline constexpr int MaxIntervalMinutes = 2147483647 / 60000;

// The interval timer's setting in milliseconds: IntervalMinutes x 60000 when
// line 6 is on by the program's rule, else 0 (line 7 is then not converted).
// Throws FileError, or ConversionError when line 7 is not a whole number from
// 1 to MaxIntervalMinutes: a zero interval would check without pause, a longer
// one would not fit the timer.
qint64 readIntervalMilliseconds(const DataDirectory &dir);
// Line 1 by the program's rule. Throws FileError.
bool readDeliverAtStart(const DataDirectory &dir);

// Lines 1 to 5 by the driver's rule; the rest keep their defaults.
// Throws FileError when the file is missing.
MailOptions loadDriverOptions(const DataDirectory &dir);

// "logout.txt": true when its first line is exactly "Logout".
bool isSignOutOwed(const DataDirectory &dir);
// "logout.txt" holds "Logout", as every reader of it expects; the account
// left signed in, when the run knew it, goes into "logout_account.txt":
// accounts may have services and browsers of their own, so the sign-out must
// reach that account's. Without that file (an older writer) the sign-out is
// owed to the installation's service.
void markSignOutOwed(const DataDirectory &dir, const QString &accountEmail = {});
// The account a sign-out is owed to, or empty when none is owed or the
// account is not known.
QString signOutOwedAccount(const DataDirectory &dir);
void markSignOutSettled(const DataDirectory &dir);

// "DLL.txt": "None", no line end, at every start of the program.
void writeStartupMarker(const DataDirectory &dir);

DeploymentValues loadDeployment(const DataDirectory &dir);
void saveDeployment(const DataDirectory &dir, const DeploymentValues &values);

// "account_services.txt": five lines per account that has a service of its
// own (the account's name, its home page, mail host, sign-in host and mail
// domain). A missing file means none has; a group without a name or without
// a home page is no entry. Written owner-only.
AccountServices loadAccountServices(const DataDirectory &dir);
void saveAccountServices(const DataDirectory &dir, const AccountServices &services);

// The service the account at this name works with: its own, or the
// installation's.
DeploymentValues deploymentFor(const DeploymentValues &installation, const AccountServices &services,
                               const QString &accountName);

// "usercheck.txt": the next check is the user's own.
void markUserStartedCheck(const DataDirectory &dir);
// True when the marker was there; it is removed. Throws FileError when it
// cannot be removed.
bool takeUserStartedCheck(const DataDirectory &dir);

// "stored_<address>.txt": the driver's memory of the messages of one account
// that it stored whole, so that none is fetched twice. The address is kept to
// letters, digits and "@._-" (anything else becomes "_") and lower-cased.
QString storedMessagesFile(const QString &address);
// Removes every account's memory of stored messages: the next check offers
// again whatever is new on the service. Throws FileError when a file stays.
void forgetStoredMessages(const DataDirectory &dir);

} // namespace Settings
