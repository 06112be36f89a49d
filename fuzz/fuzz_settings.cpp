// The readers of our own files in SETTINGS: accounts, options, sign-out,
// deployment, preferences, remote-image senders, the driver's memory of stored
// messages, its sign-in waits and the accounts' own services. Each is read from whatever the file holds;
// what a writer makes of it must read back the same.

#include "fuzz/FuzzSupport.h"

#include "app/store/NewMail.h"
#include "app/store/RemoteImageSenders.h"
#include "common/DataDirectory.h"
#include "common/FileError.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "common/SignInWaits.h"
#include "driver/logic/StoredMessages.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>

namespace {

const QString Address = QStringLiteral("anna@webmail.test");

// Holds two layouts side by side. read holds the single file under test as the input wrote it, and
// written holds what a save made of that content, so loading written can be compared with the
// first load.
struct Directories
{
    DataDirectory read;    // the file as the input gives it
    DataDirectory written; // what a writer made of it
};

// The layouts are built on the first call and kept for the whole process, so each one is created
// only once.
const Directories &directories()
{
    static const Directories d = [] {
        Directories made{ DataDirectory(Fuzz::privateFolder() + QStringLiteral("/read")),
                          DataDirectory(Fuzz::privateFolder() + QStringLiteral("/written")) };
        made.read.createLayout();
        made.written.createLayout();
        return made;
    }();
    return d;
}

// The check expects a save to keep only the accounts whose Name is not empty, in their loaded
// order.
void accounts(const DataDirectory &read, const DataDirectory &written)
{
    const QList<AccountEntry> loaded = Settings::loadAccounts(read);
    Settings::saveAccounts(written, loaded);
    QList<AccountEntry> named;
    std::copy_if(loaded.cbegin(), loaded.cend(), std::back_inserter(named),
                 [](const AccountEntry &a) { return !a.Name.isEmpty(); });
    Fuzz::check(Settings::loadAccounts(written) == named, "saved accounts read back");
}

// Content that cannot be converted may throw ConversionError, and that is accepted. Any interval
// that is returned must be zero or lie between one minute and MaxIntervalMinutes, counted in
// milliseconds.
void options(const DataDirectory &read, const DataDirectory &written)
{
    // These two readers are only run for a crash or a failed check inside them; their results are
    // not used.
    Settings::loadDriverOptions(read);
    Settings::readDeliverAtStart(read);
    try {
        const qint64 ms = Settings::readIntervalMilliseconds(read);
        Fuzz::check(ms == 0 || (ms >= 60000 && ms <= qint64(Settings::MaxIntervalMinutes) * 60000),
                    "the interval fits the timer");
    } catch (const ConversionError &) {
    }
    try {
        const MailOptions loaded = Settings::loadOptions(read);
        Settings::saveOptions(written, loaded);
        Fuzz::check(Settings::loadOptions(written) == loaded, "saved options read back");
    } catch (const ConversionError &) {
    }
}

void deployment(const DataDirectory &read, const DataDirectory &written)
{
    const DeploymentValues loaded = Settings::loadDeployment(read);
    Settings::saveDeployment(written, loaded);
    Fuzz::check(Settings::loadDeployment(written) == loaded, "saved deployment values read back");
}

void accountServices(const DataDirectory &read, const DataDirectory &written)
{
    const AccountServices loaded = Settings::loadAccountServices(read);
    Settings::saveAccountServices(written, loaded);
    Fuzz::check(Settings::loadAccountServices(written) == loaded, "saved account services read back");
}

// Whatever the file held before, setting the flag must take effect at once, in both directions.
void preferences(const DataDirectory &read)
{
    Preferences::notifyNewMail(read);
    Preferences::setNotifyNewMail(read, false);
    Fuzz::check(!Preferences::notifyNewMail(read), "the notice is off once switched off");
    Preferences::setNotifyNewMail(read, true);
    Fuzz::check(Preferences::notifyNewMail(read), "the notice is on once switched on");
}

// Each input line is also a line of the senders file. A non-blank line must be allowed and a blank
// line must not be. After Address is allowed, its upper-case spelling must be allowed as well.
void remoteImages(const DataDirectory &read, const QStringList &lines)
{
    RemoteImageSenders senders(read.settingsFile(RemoteImageSenders::FileName));
    for (const QString &line : lines)
        Fuzz::check(senders.allows(line) == !line.trimmed().isEmpty(), "every listed sender is allowed", line);
    senders.allow(Address);
    Fuzz::check(senders.allows(Address.toUpper()), "an allowed sender is allowed in any letter case");
}

void storedMessages(const DataDirectory &read, const QStringList &lines)
{
    // Reads the stored-messages file that LLVMFuzzerTestOneInput wrote under Address's name.
    StoredMessages memory(read.settingsPath(), Address);
    // A message is remembered by its service id, its link or its sender and
    // date; any other line is kept as it is but remembers nothing.
    QSet<QString> seen;
    // Only lines starting "id ", "link " or "from " count. The set makes duplicate lines count
    // once.
    for (const QString &line : lines) {
        if (line.startsWith(u"id ") || line.startsWith(u"link ") || line.startsWith(u"from "))
            seen.insert(line);
    }
    Fuzz::check(memory.count() == seen.size(), "every identity line is one remembered message");
    // Keeps only what the first half of the input lines names. After the save, a fresh reader of
    // the file must count the same messages.
    memory.keepOnly(QSet<QString>(lines.cbegin(), lines.cbegin() + lines.size() / 2));
    memory.save();
    Fuzz::check(StoredMessages(read.settingsPath(), Address).count() == memory.count(),
                "the memory reads back as saved");
}

void signInWaits(const DataDirectory &read, const QStringList &lines)
{
    // A fixed moment, so no result depends on the clock.
    const QDateTime now = QDateTime(QDate(2026, 12, 11), QTime(16, 42), Qt::UTC);
    SignInWaits waits(read.settingsPath());
    // The address is the text before a line's first tab. After a decision and a service fault, its
    // retry must fall after now and no later than LongestWaitMinutes later.
    for (const QString &line : lines) {
        const QString address = line.section(u'\t', 0, 0);
        waits.decide(address, QStringLiteral("secret"), now, false);
        waits.recordServiceFault(address, now);
        const QDateTime retry = waits.retryAt(address);
        Fuzz::check(retry > now && retry <= now.addSecs(SignInWaits::LongestWaitMinutes * 60),
                    "a service fault waits at most the longest wait", line);
    }
    // A refused password must survive the save: a new reader built from the same file must decide
    // to wait for the password.
    waits.recordRefused(Address, QStringLiteral("secret"));
    waits.save();
    const SignInWaits again(read.settingsPath());
    Fuzz::check(again.decide(Address, QStringLiteral("secret"), now, false) == SignInWaits::Decision::WaitForPassword,
                "a refused password waits after a save");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    // One value from nine picks both the file to write and the reader to run. The rest of the
    // input becomes that file's content.
    const int which = provider.ConsumeIntegralInRange(0, 8);
    const std::string rest = provider.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), qsizetype(rest.size()));
    const QStringList lines = TextFile::splitLines(QString::fromUtf8(bytes));
    // Joining the lines and splitting them again must give back exactly the same list.
    Fuzz::check(TextFile::splitLines(QString::fromUtf8(TextFile::joinLines(lines))) == lines,
                "lines written read back as the same lines");

    const DataDirectory &read = directories().read;
    const DataDirectory &written = directories().written;
    // The order of this array must match the cases of the switch below, index for index.
    static const QString files[] = {
        Settings::AccountsFile, Settings::OptionsFile, Settings::LogoutFile, Settings::DeploymentFile,
        Preferences::File,      RemoteImageSenders::FileName, Settings::storedMessagesFile(Address),
        SignInWaits::FileName,  Settings::AccountServicesFile,
    };
    // Only this one file is there: the others read as missing.
    for (const QString &file : files)
        QFile::remove(read.settingsFile(file));
    // Only the chosen file is written, so every other reader sees its file as missing.
    Fuzz::writeFile(read.settingsFile(files[which]), bytes);

    switch (which) {
    case 0: accounts(read, written); break;
    case 1: options(read, written); break;
    // The sign-out file has only a reader, so it is read and nothing is compared.
    case 2: Settings::isSignOutOwed(read); break;
    case 3: deployment(read, written); break;
    case 4: preferences(read); break;
    case 5: remoteImages(read, lines); break;
    case 6: storedMessages(read, lines); break;
    case 7: signInWaits(read, lines); break;
    case 8: accountServices(read, written); break;
    }
    return 0;
}
