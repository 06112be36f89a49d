#include "driver/Driver.h"

#include "driver/DriverError.h"
#include "common/FileError.h"
#include "driver/MailCheckRun.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/ProgressWindow.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMessageBox>
#include <QSoundEffect>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWindow>

using namespace Qt::StringLiterals;

Driver::Driver(const DataDirectory &dataDirectory, QObject *parent)
    : QObject(parent), m_dataDirectory(dataDirectory)
{
    ::ClearMessageTable(m_messageTable);
    m_deployment = Settings::loadDeployment(m_dataDirectory);
}

Driver::~Driver()
{
    FreeForm();
}

ProgressWindow *Driver::CreateForm(QWidget *host)
{
    if (m_window)
        return m_window;

    // Off the record: the service's session lives in memory for the run of the
    // program and nothing of the browser is written into the user's folders.
    m_profile = new QWebEngineProfile(this);
    m_page = new DriverPage(m_profile, &m_stop, this);

    m_window = new ProgressWindow;
    connect(m_window, &ProgressWindow::stopClicked, this, &Driver::stop);
    connect(m_window, &ProgressWindow::closed, this, &Driver::onWindowClosed);
    connect(m_page, &QWebEnginePage::loadProgress, m_window, &ProgressWindow::setLoadProgress);
    connect(m_page, &DriverPage::dialogAnswered, m_window, &ProgressWindow::setStatus);
    if (host) {
        m_window->winId();
        if (QWindow *own = m_window->windowHandle())
            own->setTransientParent(host->window()->windowHandle());
    }
    return m_window;
}

void Driver::FreeForm()
{
    if (m_page) {
        if (m_page->isLoading())
            m_page->triggerAction(QWebEnginePage::Stop);
        // The page before its profile: a profile deleted under a live page
        // leaves the engine's processes behind.
        delete m_page;
        m_page = nullptr;
    }
    delete m_profile;
    m_profile = nullptr;
    delete m_window;
}

void Driver::VisibleForm(std::uint8_t flag)
{
    LoadSettings();
    if (!m_window)
        return;
    m_window->show();
    m_window->setWindowState(flag == 1 ? Qt::WindowMinimized : Qt::WindowNoState);
}

void Driver::LoadSettings()
{
    m_accounts.Count = 0;
    m_stop.clear();

    // Read everything before taking any of it, so a file that fails to read
    // leaves no half-filled table behind. The failure is kept: a check started
    // after it must say it, not that there is no account.
    m_settingsError.clear();
    QList<AccountEntry> entries;
    MailOptions options;
    DeploymentValues deployment;
    try {
        entries = Settings::loadAccounts(m_dataDirectory);
        options = Settings::loadDriverOptions(m_dataDirectory);
        deployment = Settings::loadDeployment(m_dataDirectory);
    } catch (const FileError &error) {
        m_settingsError = error.message();
        throw;
    } catch (const ConversionError &error) {
        m_settingsError = error.message();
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
    m_accounts = loaded;
    m_options = options;
    m_deployment = deployment;
}

bool Driver::CheckMail()
{
    if (!m_window || !m_page)
        return false;
    return MailCheckRun(*this).run();
}

bool Driver::SendMail(std::int32_t accountIndex)
{
    Q_UNUSED(accountIndex);
    m_stop.clear();
    if (m_window)
        m_window->setStatus(u"Sending is not available yet"_s);
    return false;
}

void Driver::ClearMessageTable()
{
    ::ClearMessageTable(m_messageTable);
}

void Driver::PlayNewMailSound(const QString &resource)
{
    if (!QFile::exists(resource))
        throw DriverError(u"Cannot read MyWave"_s);
    if (QMediaDevices::audioOutputs().isEmpty())
        return;

    QSoundEffect effect;
    QEventLoop loop;
    bool started = false;
    connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect.status() == QSoundEffect::Ready && !started) {
            started = true;
            effect.play();
        } else if (effect.status() == QSoundEffect::Error) {
            loop.quit();
        }
    });
    connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
        if (started && !effect.isPlaying())
            loop.quit();
    });
    // The sound lasts under two seconds; an audio system that never reports
    // the end must not hold the run.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    effect.setSource(QUrl(u"qrc"_s + resource));
    loop.exec();
}

void Driver::stop()
{
    if (m_window)
        m_window->setSelectionPanelShown(false);
    QString failure;
    try {
        Settings::markSignOutOwed(m_dataDirectory);
    } catch (const FileError &error) {
        // Stopping must work even when the marker cannot be written.
        failure = error.message();
    }
    m_stop.set();
    if (m_window)
        m_window->setStatus(MailCheckTexts::ProcessStopped);
    QCoreApplication::processEvents();
    if (m_page)
        m_page->park();
    if (!failure.isEmpty())
        reportError(failure, true);
}

void Driver::onWindowClosed()
{
    m_stop.set();
}

void Driver::reportError(const QString &text, bool keepStatus)
{
    if (m_window && !keepStatus)
        m_window->setStatus(text);
    if (m_interactive)
        QMessageBox::warning(m_window, u"Zentrio+"_s, text);
}
