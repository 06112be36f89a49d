#include "driver/Driver.h"

#include "common/FileError.h"
#include "driver/MailCheckRun.h"
#include "driver/SendRun.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/ProgressWindow.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWebEngineProfile>
#include <QWindow>

using namespace Qt::StringLiterals;

// Marks a run as in progress for its whole length. A run begins with the stop
// flag cleared; a FreeForm that came while it ran is carried out at its end,
// after the run itself is gone.
class Driver::RunScope
{
public:
    explicit RunScope(Driver &driver) : m_driver(driver)
    {
        m_driver.m_running = true;
        m_driver.m_session.stop.clear();
    }

    ~RunScope()
    {
        m_driver.m_running = false;
        if (m_driver.m_freeOwed)
            m_driver.FreeForm();
    }

    Q_DISABLE_COPY_MOVE(RunScope)

private:
    Driver &m_driver;
};

Driver::Driver(const DataDirectory &dataDirectory, QObject *parent)
    : QObject(parent), m_session(dataDirectory)
{
}

Driver::~Driver()
{
    Q_ASSERT(!m_running);
    m_running = false;
    FreeForm();
}

ProgressWindow *Driver::CreateForm(QWidget *host)
{
    if (m_session.window)
        return m_session.window;

    // Off the record: the service's session lives in memory for the run of the
    // program and nothing of the browser is written into the user's folders.
    m_profile = new QWebEngineProfile(this);
    m_session.page = new DriverPage(m_profile, &m_session.stop, this);

    ProgressWindow *window = new ProgressWindow;
    m_session.window = window;
    connect(window, &ProgressWindow::stopClicked, this, &Driver::stop);
    connect(window, &ProgressWindow::closed, this, &Driver::onWindowClosed);
    connect(m_session.page, &QWebEnginePage::loadProgress, window,
            &ProgressWindow::setLoadProgress);
    connect(m_session.page, &DriverPage::dialogAnswered, window, &ProgressWindow::setStatus);
    if (host) {
        window->winId();
        if (QWindow *own = window->windowHandle())
            own->setTransientParent(host->window()->windowHandle());
    }
    return window;
}

void Driver::FreeForm()
{
    if (m_running) {
        // The run is further down this very call stack, waiting: freeing its
        // page now would pull the page from under it. It is stopped instead,
        // and the freeing follows as soon as it has ended.
        m_freeOwed = true;
        m_session.stop.set();
        return;
    }
    m_freeOwed = false;
    if (DriverPage *page = m_session.page) {
        if (page->isLoading())
            page->triggerAction(QWebEnginePage::Stop);
        // The page before its profile: a profile deleted under a live page
        // leaves the engine's processes behind.
        m_session.page = nullptr;
        delete page;
    }
    delete m_profile;
    m_profile = nullptr;
    delete m_session.window;
}

void Driver::VisibleForm(std::uint8_t flag)
{
    LoadSettings();
    ProgressWindow *window = m_session.window;
    if (!window)
        return;
    window->show();
    window->setWindowState(flag == 1 ? Qt::WindowMinimized : Qt::WindowNoState);
}

void Driver::LoadSettings()
{
    m_session.accounts.Count = 0;
    // A settings load comes with every showing of the window, also from a
    // host that only wants to see a run that is still in progress: a stop
    // must survive it, or the stopped run would carry on.
    if (!m_running)
        m_session.stop.clear();

    // Read everything before taking any of it, so a file that fails to read
    // leaves no half-filled table behind. The failure is kept: a check started
    // after it must say it, not that there is no account.
    m_session.settingsError.clear();
    QList<AccountEntry> entries;
    MailOptions options;
    DeploymentValues deployment;
    try {
        entries = Settings::loadAccounts(m_session.dataDirectory);
        options = Settings::loadDriverOptions(m_session.dataDirectory);
        deployment = Settings::loadDeployment(m_session.dataDirectory);
    } catch (const FileError &error) {
        m_session.settingsError = error.message();
        throw;
    } catch (const ConversionError &error) {
        m_session.settingsError = error.message();
        throw;
    }

    acount loaded;
    for (const AccountEntry &entry : entries) {
        // The table has a fixed size; the accounts beyond it are ignored.
        if (loaded.Count == acount::Capacity)
            break;
        loaded.Name[loaded.Count] = entry.Name;
        loaded.EMail[loaded.Count] = entry.EMail;
        loaded.Password[loaded.Count] = entry.Password;
        ++loaded.Count;
    }
    m_session.accounts = loaded;
    m_session.options = options;
    m_session.deployment = deployment;
}

bool Driver::refuseWhileRunning()
{
    if (!m_running)
        return false;
    m_session.showStatus(AnotherRunInProgress);
    return true;
}

bool Driver::CheckMail()
{
    if (!m_session.window || !m_session.page || refuseWhileRunning())
        return false;
    RunScope run(*this);
    return MailCheckRun(m_session).run();
}

bool Driver::SendMail(std::int32_t accountIndex)
{
    if (!m_session.window || !m_session.page || refuseWhileRunning())
        return false;
    RunScope run(*this);
    return SendRun(m_session).run(accountIndex);
}

void Driver::ClearMessageTable()
{
    m_session.clearMessageTable();
}

void Driver::PlayNewMailSound(const QString &resource)
{
    m_session.PlayNewMailSound(resource);
}

void Driver::stop()
{
    ProgressWindow *window = m_session.window;
    if (window)
        window->setSelectionPanelShown(false);
    QString failure;
    try {
        Settings::markSignOutOwed(m_session.dataDirectory);
    } catch (const FileError &error) {
        // Stopping must work even when the marker cannot be written.
        failure = error.message();
    }
    m_session.stop.set();
    m_session.showStatus(MailCheckTexts::ProcessStopped);
    QCoreApplication::processEvents();
    if (m_session.page)
        m_session.page->park();
    if (!failure.isEmpty())
        reportError(failure, true);
}

void Driver::onWindowClosed()
{
    m_session.stop.set();
}

void Driver::reportError(const QString &text, bool keepStatus)
{
    if (!keepStatus)
        m_session.showStatus(text);
    if (m_session.interactive)
        QMessageBox::warning(m_session.window, u"Zentrio+"_s, text);
}
