#pragma once

#include "common/DataDirectory.h"
#include "common/Settings.h"
#include "common/StopFlag.h"
#include "driver/logic/MessageRecord.h"
#include "driver/logic/PageChanges.h"
#include "driver/ProgressWindow.h"
#include "driver/TakeoverWindow.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class DriverPage;

// What the driver's runs work with: the accounts, options and deployment
// values read from the settings files, the message table of the account being
// worked on, the stop flag, the hidden browser page, and the progress window
// as the place where a run reports. The driver owns one session for its life
// and hands it to every run; a run reaches nothing of the driver beyond it.
struct DriverSession
{
    static inline const QString MyWaveResource = QStringLiteral(":/rovix/MyWave.wav");
    // A choice left open this long is taken as no choice; nothing is fetched.
    static constexpr std::chrono::minutes ChoiceLimit{60};

    explicit DriverSession(const DataDirectory &directory);
    Q_DISABLE_COPY_MOVE(DriverSession)

    DataDirectory dataDirectory;
    acount accounts;
    MailOptions options;
    // The installation's service, and the services of the accounts that have
    // their own; `deployment` is the one of the account being worked on.
    DeploymentValues installation;
    AccountServices accountServices;
    DeploymentValues deployment;
    MessageTable messageTable;
    // Why the last reading of the settings failed, or empty: a check started
    // after it says so, rather than that there is no account.
    QString settingsError;
    StopFlag stop;
    // Set when the user confirmed the selection panel with "Ok".
    bool selectionConfirmed = false;
    // Whether a run may ask the user in a modal message box; the exports may,
    // tests do not.
    bool interactive = false;
    // Both exist from CreateForm to FreeForm, and not outside it.
    DriverPage *page = nullptr;
    QPointer<ProgressWindow> window;
    // Where the user finishes a sign-in the service asks a person for; without
    // it such a sign-in fails.
    QPointer<TakeoverWindow> takeover;
    // The browser page of an account, in a profile of its own; without it
    // every account is worked in `page`.
    std::function<DriverPage *(const QString &email)> accountPage;
    // The pages found changed during this run, in the order found, and the
    // diagnostic bundle written for the last of them (empty when none could be).
    QList<PageStep> pageChanges;
    QString lastBundle;
    // Set when a sign-in of this run ended before any password was typed (a
    // login form on a host that is not the sign-in host, an account without
    // a service): what the run ends saying.
    QString signInProblem;
    // The address of the account last worked on: the one a "Stop" owes a
    // sign-out.
    QString workedAccount;

    // The status sink: the progress window's texts; without a window they go
    // nowhere.
    void showStatus(const QString &text) const;
    void showAccountName(const QString &name) const;
    void showDeliveryCounter(const QString &text) const;

    void clearMessageTable();
    // Makes the account's own page the one the run works with, and the
    // account the one a "Stop" leaves signed in.
    void useAccountPage(const QString &email);
    // Makes the account's service (its own, or the installation's) the one
    // the run works with; false when it has none, which is then said.
    bool useAccountService(int accountIndex);
    // A marker the step looks for is missing from the page the browser holds:
    // says which page changed in the status line and, the first time in a run
    // for this step, writes a diagnostic bundle of the page.
    void reportPageChange(PageStep step);
    // The login form the browser holds is not on the sign-in host: says so
    // and writes a diagnostic bundle of the page.
    void reportSignInElsewhere();
    // What a run that met a changed page or a login form elsewhere ends
    // saying; empty when it met neither.
    QString problemText() const;
    static QString signInElsewhereText(const QString &signInHost);
    // The engine did not trust the certificate of the page the run went to:
    // says so in the engine's words.
    void reportUntrustedCertificate(const QString &engineText);
    // Plays the new-mail sound and returns when it has ended or "Stop" was
    // pressed. A machine without sound output plays nothing; a missing
    // resource throws DriverError "Cannot read MyWave".
    void PlayNewMailSound(const QString &resource = MyWaveResource) const;

private:
    void writeBundle(PageStep step, const QString &problem);
};
