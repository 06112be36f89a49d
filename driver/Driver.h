#pragma once

#include "common/DataDirectory.h"
#include "driver/DriverSession.h"
#include "driver/logic/MessageRecord.h"
#include "driver/ProgressWindow.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class DriverPage;
class QWebEngineProfile;
class TakeoverWindow;

// The driver's life cycle and its five exports: it creates and frees the
// progress window and the hidden browser page with its own profile (whose
// cookies hold the service's session), loads the settings into its session,
// and starts the runs (the mail check, the send) over that session.
//
// It guards itself against the host: while a run is in progress (its waits
// keep the event loop running, so the host's windows and timers stay live) a
// second CheckMail or SendMail is refused, FreeForm is put off until the run
// has ended, and a settings load leaves the stop flag alone. The library's
// exports drive one instance of it; tests make their own.
class Driver : public QObject
{
    Q_OBJECT

public:
    static inline const QString MyWaveResource = DriverSession::MyWaveResource;
    // The status line when a run is refused because another is in progress.
    static inline const QString AnotherRunInProgress = QStringLiteral("Another process is running!");

    explicit Driver(const DataDirectory &dataDirectory, QObject *parent = nullptr);
    // Must not run while a run is in progress: FreeForm puts the freeing off
    // until the run's end, destruction cannot.
    ~Driver() override;

    // Creates the hidden progress window and its browser, kept on top of the host
    // window when one is given; a second call returns the same window.
    ProgressWindow *CreateForm(QWidget *host = nullptr);
    // Stops the browser and frees the window, the page and then the profile, so
    // that no browser process stays behind. Called while a run is in progress
    // (from inside one of its waits), it raises the stop flag and returns; the
    // freeing follows as soon as the run has ended.
    void FreeForm();
    // Rereads the settings and shows the progress window, minimised when the
    // flag is 1. Throws FileError when a settings file cannot be read.
    void VisibleForm(std::uint8_t flag);
    // The whole mail check over every account (see MailCheckRun). Needs the
    // window of CreateForm; without it there is nothing to run. Refused, with
    // false and a word in the status line, while another run is in progress.
    bool CheckMail();
    // The send of "s_m.txt" from the account at this position (see SendRun);
    // refused like CheckMail while another run is in progress.
    bool SendMail(std::int32_t accountIndex);

    // Reads "accounts.txt" (at most acount::Capacity accounts), the driver's
    // options and the deployment values. Between runs it also clears the stop
    // flag; while a run is in progress the flag stays as it is, so that a stop
    // holds until the run it stopped has ended, and what was read applies when
    // the run has ended: a run works with the settings it started with.
    void LoadSettings();
    // See DriverSession::PlayNewMailSound.
    void PlayNewMailSound(const QString &resource = MyWaveResource);
    void ClearMessageTable();

    // Shows an error that ended an exported call: in the status line (unless it
    // came from a page, which keeps the status of the step that failed) and,
    // when interactive, in a message box.
    void reportError(const QString &text, bool keepStatus);
    void setInteractive(bool interactive) { m_session.interactive = interactive; }
    bool isInteractive() const { return m_session.interactive; }

    // A mail check or a send is in progress.
    bool isRunning() const { return m_running; }
    // What the runs work with.
    DriverSession &session() { return m_session; }

    const DataDirectory &dataDirectory() const { return m_session.dataDirectory; }
    const acount &accounts() const { return m_session.accounts; }
    MessageTable &messageTable() { return m_session.messageTable; }
    const MailOptions &options() const { return m_session.options; }
    StopFlag &stopRequested() { return m_session.stop; }
    ProgressWindow *window() const { return m_session.window; }
    DriverPage *page() const { return m_session.page; }
    TakeoverWindow *takeoverWindow() const { return m_session.takeover; }

    // The page an account is worked in: its own, in a profile kept in the
    // data directory (owner-only), so that what the service remembers of this
    // computer (a finished second factor, for one) lasts from check to check.
    // Created on first use; the folder's name is derived from the address, so
    // no address can name a folder outside the data directory.
    DriverPage *accountPage(const QString &email);
    // The account's profile folder.
    static QString profileFolder(const DataDirectory &dataDirectory, const QString &email);
    // Removes the profile folders of accounts no longer in the list: their
    // cookies would sign a removed account in for as long as the service
    // keeps them. Folders in `inUse` stay until the next start.
    static void removeProfilesOfRemovedAccounts(const DataDirectory &dataDirectory,
                                                const QList<AccountEntry> &accounts,
                                                const QSet<QString> &inUse = {});

    // "Stop": hides the selection panel, owes a sign-out to the next run, sets
    // the stop flag, says so and parks the browser.
    void stop();

private:
    class RunScope;

    struct LoadedSettings
    {
        QList<AccountEntry> entries;
        MailOptions options;
        DeploymentValues deployment;
        AccountServices accountServices;
        QString error; // why the reading failed; then nothing else was read
    };
    void applySettings(const LoadedSettings &loaded);

    void onWindowClosed();
    // Refuses a run while another is in progress; true when refused.
    bool refuseWhileRunning();

    DriverSession m_session;
    bool m_running = false;
    bool m_freeOwed = false;
    std::optional<LoadedSettings> m_pendingSettings;
    QWebEngineProfile *m_profile = nullptr;
    // The page of m_profile, worked in until a run picks an account's own.
    DriverPage *m_sharedPage = nullptr;
    struct AccountBrowser
    {
        QWebEngineProfile *profile = nullptr;
        DriverPage *page = nullptr;
    };
    QHash<QString, AccountBrowser> m_accountBrowsers; // by profile folder

    DriverPage *newPage(QWebEngineProfile *profile);
};
