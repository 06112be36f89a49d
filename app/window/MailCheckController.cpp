#include "app/window/MailCheckController.h"

#include "app/driver/DriverLibrary.h"
#include "app/store/InstallationSetup.h"
#include "app/store/NewMail.h"
#include "app/ui/ErrorBoundary.h"
#include "common/FileError.h"
#include "common/Settings.h"
#include "common/SignInWaits.h"

#include <QTimer>
#include <QWidget>

MailCheckController::MailCheckController(const DataDirectory &dataDirectory, DriverLibrary &driver,
                                         QWidget *window, QObject *parent)
    : QObject(parent)
    , m_dataDirectory(dataDirectory)
    , m_window(window)
    , m_driver(driver)
    , m_intervalTimer(new QTimer(this))
{
    m_intervalTimer->setObjectName(QStringLiteral("intervalTimer"));
    connect(m_intervalTimer, &QTimer::timeout, this,
            [this] { ErrorBoundary::run([this] { checkMailUnattended(); }); });
}

// A driver still loaded here was never released by Exit; the progress window
// goes with the application, as it would without this object.
MailCheckController::~MailCheckController() = default;

void MailCheckController::bindDriver()
{
    if (!m_driver.isLoaded()) {
        ErrorBoundary::showInformation(m_window, m_driver.problem());
        return;
    }
    m_driver.createForm(static_cast<std::uintptr_t>(m_window->winId()));
}

void MailCheckController::releaseDriver()
{
    // A check still waiting for a file command has nothing left to run on.
    m_checkWaiting = false;
    m_driver.release();
}

void MailCheckController::checkMail()
{
    runCheck(true);
}

void MailCheckController::checkMailUnattended()
{
    runCheck(false);
}

void MailCheckController::runCheck(bool userStarted)
{
    // Without the driver there is no progress window to run a check in.
    if (!m_driver.isLoaded()) {
        ErrorBoundary::showInformation(m_window, DriverLibrary::unavailableNotice());
        return;
    }
    // Without a service there is nothing to sign in to: the user is told and
    // asked for its address; a check of the timer passes quietly.
    if (!m_driver.busy() && InstallationSetup::hasNoService(m_dataDirectory)) {
        if (userStarted) {
            ErrorBoundary::showInformation(m_window, noServiceNotice());
            emit serviceWanted();
        }
        return;
    }
    // Hidden in the notification area, the progress window comes up minimised.
    const bool minimised = !m_window->isVisible() || m_window->isMinimized();
    if (m_driver.busy()) {
        m_driver.showProgress(minimised);
        return;
    }
    if (m_fileCommandRunning && m_fileCommandRunning()) {
        m_checkWaiting = true;
        m_waitingCheckIsUsers = m_waitingCheckIsUsers || userStarted;
        return;
    }
    m_checkWaiting = false;
    m_waitingCheckIsUsers = false;
    m_inboxBeforeCheck = NewMail::inboxFiles(m_dataDirectory);
    // The driver cannot tell who started a check: the marker says so. The
    // run takes it away; a marker left by a run that never began only lets
    // one more check try a refused password.
    // A marker that cannot be written leaves the check as the timer's: it
    // then only respects the waits, which costs no mail.
    if (userStarted) {
        try {
            Settings::markUserStartedCheck(m_dataDirectory);
        } catch (const FileError &) {
        }
    }
    const bool checked = m_driver.checkMail(minimised);
    emit checkEnded();
    if (checked)
        emit mailChecked();
}

QString MailCheckController::noServiceNotice()
{
    return QStringLiteral("No mail service is set up yet, so there is nowhere to check for mail.\n\n"
                          "Give the web address of your mail service in the settings.");
}

QString MailCheckController::waitingAccountsText(const DataDirectory &dataDirectory, const QDateTime &now)
{
    QStringList lines;
    try {
        const SignInWaits waits(dataDirectory.settingsPath());
        for (const AccountEntry &account : Settings::loadAccounts(dataDirectory)) {
            const QString name = account.Name.isEmpty() ? account.EMail : account.Name;
            switch (waits.decide(account.EMail, account.Password, now, false)) {
            case SignInWaits::Decision::Try:
                break;
            case SignInWaits::Decision::WaitForPassword:
                lines.append(SignInWaits::waitingForPassword(name));
                break;
            case SignInWaits::Decision::WaitForService:
                lines.append(SignInWaits::waitingForService(name, waits.retryAt(account.EMail).toLocalTime().time()));
                break;
            }
        }
    } catch (const FileError &) {
        // Unreadable files say nothing about waiting accounts; the check itself
        // reports them.
    }
    return lines.join(u'\n');
}

void MailCheckController::resumeAfterFileCommand()
{
    if (!m_checkWaiting)
        return;
    const bool userStarted = m_waitingCheckIsUsers;
    m_waitingCheckIsUsers = false;
    runCheck(userStarted);
}

void MailCheckController::runStartupMailCheck()
{
    if (Settings::readDeliverAtStart(m_dataDirectory))
        checkMailUnattended();
}

void MailCheckController::applyIntervalSetting()
{
    // The reader refuses what the timer cannot hold, so the value fits its int.
    const qint64 interval = Settings::readIntervalMilliseconds(m_dataDirectory);
    if (interval > 0)
        m_intervalTimer->start(int(interval));
    else
        m_intervalTimer->stop();
}

void MailCheckController::applyIntervalAfterSettings(bool dialogAccepted)
{
    if (!dialogAccepted)
        return;
    const qint64 interval = Settings::readIntervalMilliseconds(m_dataDirectory);
    const qint64 running = m_intervalTimer->isActive() ? m_intervalTimer->interval() : 0;
    if (interval == running)
        return;
    if (interval > 0)
        m_intervalTimer->start(int(interval));
    else
        m_intervalTimer->stop();
}
