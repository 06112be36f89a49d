#include "app/window/MailCheckController.h"

#include "app/store/NewMail.h"
#include "app/update/logic/DriverChoice.h"
#include "app/update/logic/UpdateRecord.h"

#include "app/window/ErrorBoundary.h"
#include "app/window/MainWindowState.h"
#include "common/FileError.h"
#include "common/Settings.h"
#include "driver/RovixExports.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/logic/SignInWaits.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

MailCheckController::DriverCalls MailCheckController::libraryCalls()
{
    DriverCalls calls;
    calls.loadLibrary = []() -> std::unique_ptr<QLibrary> {
        // The packaged driver beside the program, or an installed copy's
        // per-user update once it verifies again now.
        const DataDirectory dir = DataDirectory::ofProgram();
        const QString programDir = QCoreApplication::applicationDirPath();
        const DriverChoice choice = chooseDriverToLoad(
            DriverChoiceInputs::forProgram(dir.root(), UpdateRecord::keyLine(dir, programDir)));
        auto library = std::make_unique<QLibrary>(choice.path);
        if (library->load())
            return library;
        // An update that verified but does not load leaves the packaged one;
        // failing that, wherever the system finds it.
        library->setFileName(programDir + QStringLiteral("/rovix"));
        if (library->load())
            return library;
        library->setFileName(QStringLiteral("rovix"));
        if (library->load())
            return library;
        return nullptr;
    };
    calls.createForm = [](std::uintptr_t hostWindow) { CreateForm(hostWindow); };
    calls.freeForm = [] { FreeForm(); };
    calls.visibleForm = [](std::uint8_t minimised) { VisibleForm(minimised); };
    calls.checkMail = [] { return CheckMail(); };
    return calls;
}

MailCheckController::MailCheckController(MainWindowState &state, QWidget *window, DriverCalls driver,
                                         QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_window(window)
    , m_driver(std::move(driver))
    , m_intervalTimer(new QTimer(this))
{
    m_intervalTimer->setObjectName(QStringLiteral("intervalTimer"));
    connect(m_intervalTimer, &QTimer::timeout, this,
            [this] { ErrorBoundary::run([this] { checkMailUnattended(); }); });
}

// A handle still held here was never released by Exit; the progress window
// goes with the application, as it would without this object.
MailCheckController::~MailCheckController() = default;

QString MailCheckController::driverMissingNotice()
{
    return QStringLiteral("Library is not found (ROVIX.DLL)!");
}

QString MailCheckController::driverUnavailableNotice()
{
    return QStringLiteral("The web-mail driver is not loaded, so mail cannot be checked or sent. "
                          "Please reinstall Zentrio+.");
}

void MailCheckController::loadDriver()
{
    std::unique_ptr<QLibrary> library = m_driver.loadLibrary();
    if (!library) {
        ErrorBoundary::showInformation(m_window, driverMissingNotice());
        return;
    }
    m_driverHandle = std::move(library);
    m_driver.createForm(static_cast<std::uintptr_t>(m_window->winId()));
}

void MailCheckController::releaseDriver()
{
    // A check still waiting for a file command has nothing left to run on.
    m_checkWaiting = false;
    if (!m_driverHandle)
        return;
    m_driver.freeForm();
    m_driverHandle->unload();
    m_driverHandle.reset();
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
    if (!m_driverHandle) {
        ErrorBoundary::showInformation(m_window, driverUnavailableNotice());
        return;
    }
    // Hidden in the notification area, the progress window comes up minimised.
    const std::uint8_t minimised = m_window->isVisible() && !m_window->isMinimized() ? 0 : 1;
    if (m_state.Busy) {
        m_driver.visibleForm(minimised);
        return;
    }
    if (m_fileCommandRunning && m_fileCommandRunning()) {
        m_checkWaiting = true;
        m_waitingCheckIsUsers = m_waitingCheckIsUsers || userStarted;
        return;
    }
    m_checkWaiting = false;
    m_waitingCheckIsUsers = false;
    m_driver.visibleForm(minimised);
    m_inboxBeforeCheck = NewMail::inboxFiles(m_state.DataDirectory);
    m_state.Busy = true;
    const auto idle = qScopeGuard([this] { m_state.Busy = false; });
    // The driver cannot tell who started a check: the marker says so. The
    // run takes it away; a marker left by a run that never began only lets
    // one more check try a refused password.
    // A marker that cannot be written leaves the check as the timer's: it
    // then only respects the waits, which costs no mail.
    if (userStarted) {
        try {
            Settings::markUserStartedCheck(m_state.DataDirectory);
        } catch (const FileError &) {
        }
    }
    const bool checked = m_driver.checkMail() == 1;
    emit checkEnded();
    if (checked)
        emit mailChecked();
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
                lines.append(MailCheckTexts::waitingForPassword(name));
                break;
            case SignInWaits::Decision::WaitForService:
                lines.append(MailCheckTexts::waitingForService(name, waits.retryAt(account.EMail).toLocalTime().time()));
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
    if (Settings::readDeliverAtStart(m_state.DataDirectory))
        checkMailUnattended();
}

void MailCheckController::applyIntervalSetting()
{
    // The reader refuses what the timer cannot hold, so the value fits its int.
    const qint64 interval = Settings::readIntervalMilliseconds(m_state.DataDirectory);
    if (interval > 0)
        m_intervalTimer->start(int(interval));
    else
        m_intervalTimer->stop();
}

void MailCheckController::applyIntervalAfterSettings(bool dialogAccepted)
{
    if (!dialogAccepted)
        return;
    const qint64 interval = Settings::readIntervalMilliseconds(m_state.DataDirectory);
    const qint64 running = m_intervalTimer->isActive() ? m_intervalTimer->interval() : 0;
    if (interval == running)
        return;
    if (interval > 0)
        m_intervalTimer->start(int(interval));
    else
        m_intervalTimer->stop();
}
