#include "driver/Driver.h"

#include "common/FileError.h"
#include "driver/MailCheckRun.h"
#include "driver/SendRun.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/ProgressWindow.h"
#include "driver/TakeoverWindow.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWindow>

#include <exception>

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
        m_driver.m_session.pageChanges.clear();
        m_driver.m_session.signInProblem.clear();
    }

    ~RunScope()
    {
        m_driver.m_running = false;
        // Settings reread while the run worked apply from now on.
        if (m_driver.m_pendingSettings) {
            m_driver.applySettings(*m_driver.m_pendingSettings);
            m_driver.m_pendingSettings.reset();
        }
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

    ProgressWindow *window = new ProgressWindow;
    m_session.window = window;
    connect(window, &ProgressWindow::stopClicked, this, &Driver::stop);
    connect(window, &ProgressWindow::closed, this, &Driver::onWindowClosed);
    m_sharedPage = newPage(m_profile);
    m_session.page = m_sharedPage;
    m_session.accountPage = [this](const QString &email) { return accountPage(email); };

    // Closing the takeover window declines the sign-in, as "Stop" does.
    auto *takeover = new TakeoverWindow;
    m_session.takeover = takeover;
    connect(takeover, &TakeoverWindow::stopClicked, this, &Driver::stop);
    connect(takeover, &TakeoverWindow::closed, this, &Driver::stop);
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
    // The takeover window's view lets go of its page before the page goes.
    delete m_session.takeover;
    m_session.accountPage = nullptr;
    // The pages before their profiles: a profile deleted under a live page
    // leaves the engine's processes behind.
    QList<DriverPage *> pages;
    if (m_sharedPage)
        pages.append(m_sharedPage);
    for (const AccountBrowser &browser : std::as_const(m_accountBrowsers))
        pages.append(browser.page);
    m_session.page = nullptr;
    m_sharedPage = nullptr;
    for (DriverPage *page : std::as_const(pages)) {
        if (page->isLoading())
            page->triggerAction(QWebEnginePage::Stop);
        delete page;
    }
    for (const AccountBrowser &browser : std::as_const(m_accountBrowsers))
        delete browser.profile;
    m_accountBrowsers.clear();
    delete m_profile;
    m_profile = nullptr;
    delete m_session.window;
}

DriverPage *Driver::newPage(QWebEngineProfile *profile)
{
    auto *page = new DriverPage(profile, &m_session.stop, this);
    if (ProgressWindow *window = m_session.window) {
        connect(page, &QWebEnginePage::loadProgress, window, &ProgressWindow::setLoadProgress);
        connect(page, &DriverPage::dialogAnswered, window, &ProgressWindow::setStatus);
    }
    return page;
}

QString Driver::profileFolder(const DataDirectory &dataDirectory, const QString &email)
{
    // A digest of the address: the same account finds its folder again, and
    // nothing an address holds (separators, dots, odd characters) reaches the
    // file system.
    const QByteArray digest =
        QCryptographicHash::hash(email.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
    return dataDirectory.browserPath() + u'/' + QString::fromLatin1(digest.left(32));
}

void Driver::removeProfilesOfRemovedAccounts(const DataDirectory &dataDirectory,
                                             const QList<AccountEntry> &accounts,
                                             const QSet<QString> &inUse)
{
    QSet<QString> kept = inUse;
    for (const AccountEntry &account : accounts)
        kept.insert(profileFolder(dataDirectory, account.EMail));
    // Only folders of the names this driver gives; anything else someone
    // put there is left alone.
    static const QRegularExpression profileName(u"^[0-9a-f]{32}$"_s);
    const QDir browser(dataDirectory.browserPath());
    for (const QString &name : browser.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString folder = browser.filePath(name);
        if (profileName.match(name).hasMatch() && !kept.contains(folder))
            QDir(folder).removeRecursively();
    }
}

DriverPage *Driver::accountPage(const QString &email)
{
    if (!m_session.window)
        return nullptr;
    const QString folder = profileFolder(m_session.dataDirectory, email);
    const auto known = m_accountBrowsers.constFind(folder);
    if (known != m_accountBrowsers.constEnd())
        return known->page;

    // Cookies are as good as a password: the folders are the owner's alone.
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QDir().mkpath(folder))
        return nullptr;
    QFile::setPermissions(m_session.dataDirectory.browserPath(), ownerOnly);
    QFile::setPermissions(folder, ownerOnly);

    auto *profile = new QWebEngineProfile(u"rovix-"_s + QFileInfo(folder).fileName(), this);
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder + u"/cache"_s);
    // Pages of the mail are not kept on the disk; the cookies are.
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    AccountBrowser browser{profile, newPage(profile)};
    m_accountBrowsers.insert(folder, browser);
    return browser.page;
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
    // A settings load comes with every showing of the window, also from a
    // host that only wants to see a run that is still in progress: a stop
    // must survive it, or the stopped run would carry on.
    if (!m_running)
        m_session.stop.clear();

    // Read everything before taking any of it, so a file that fails to read
    // leaves no half-filled table behind. The failure is kept: a check started
    // after it must say it, not that there is no account.
    LoadedSettings loaded;
    std::exception_ptr failure;
    try {
        loaded.entries = Settings::loadAccounts(m_session.dataDirectory);
        loaded.options = Settings::loadDriverOptions(m_session.dataDirectory);
        loaded.deployment = Settings::loadDeployment(m_session.dataDirectory);
        loaded.accountServices = Settings::loadAccountServices(m_session.dataDirectory);
    } catch (const FileError &error) {
        loaded.error = error.message();
        failure = std::current_exception();
    } catch (const ConversionError &error) {
        loaded.error = error.message();
        failure = std::current_exception();
    }

    // A run works with the settings it started with to its end: switching
    // "delete from server" on must not make a running check delete, and the
    // diagnostics keep the passwords they scrub.
    if (m_running)
        m_pendingSettings = loaded;
    else
        applySettings(loaded);

    // Settings read whole name every account there is.
    if (loaded.error.isEmpty()) {
        QSet<QString> inUse;
        for (auto it = m_accountBrowsers.cbegin(); it != m_accountBrowsers.cend(); ++it)
            inUse.insert(it.key());
        removeProfilesOfRemovedAccounts(m_session.dataDirectory, loaded.entries, inUse);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void Driver::applySettings(const LoadedSettings &loaded)
{
    m_session.settingsError = loaded.error;
    if (!loaded.error.isEmpty()) {
        m_session.accounts = acount{};
        return;
    }
    acount accounts;
    for (const AccountEntry &entry : loaded.entries) {
        // The table has a fixed size; the accounts beyond it are ignored.
        if (accounts.Count == acount::Capacity)
            break;
        accounts.Name[accounts.Count] = entry.Name;
        accounts.EMail[accounts.Count] = entry.EMail;
        accounts.Password[accounts.Count] = entry.Password;
        ++accounts.Count;
    }
    m_session.accounts = accounts;
    m_session.options = loaded.options;
    m_session.installation = loaded.deployment;
    m_session.accountServices = loaded.accountServices;
    m_session.deployment = loaded.deployment;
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
        Settings::markSignOutOwed(m_session.dataDirectory, m_session.workedAccount);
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
