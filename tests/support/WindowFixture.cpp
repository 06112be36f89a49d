/*
 * Gives tests the program's windows over a private data directory: the constructor writes the
 * layout and settings files and captures notices, and the open calls build ProgramWindows over a
 * driver, show the main window and wait out its start-up. Windows and driver go together: any new
 * build first closes the previous windows, and closing lets go of the windows before the driver
 * they were made over.
 */
#include "tests/support/WindowFixture.h"

#include "app/ui/ErrorBoundary.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "common/Settings.h"
#include "tests/support/BuiltDriver.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QTest>

WindowFixture::WindowFixture()
    : m_data(m_temp.path())
    , m_driverPath(BuiltDriver::path())
{
    // With no folder, m_valid stays false and no notice handler is installed.
    if (!m_temp.isValid())
        return;
    m_data.createLayout();
    // The writes stop at the first failure, which leaves m_valid false.
    m_valid = TestFiles::write(m_data.settingsFile(Settings::AccountsFile), QByteArray())
        && TestFiles::write(m_data.settingsFile(Settings::OptionsFile), "0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n")
        // The demo's service, as the demo's set-up writes it; the program
        // itself knows of none.
        && TestFiles::write(m_data.settingsFile(Settings::DeploymentFile),
                            "http://127.0.0.1:8025/\r\nhttp://127.0.0.1:8025\r\nhttp://127.0.0.1:8025\r\n"
                            "webmail.test\r\nhttp://127.0.0.1:8025/update/update_info.txt\r\n");
    // The handler captures this, so the destructor clears it; copying is deleted for the same
    // reason.
    ErrorBoundary::setNoticeHandler(
        [this](ErrorBoundary::NoticeKind, const QString &text) { m_notices.append(text); });
}

WindowFixture::~WindowFixture()
{
    closeWindows();
    ErrorBoundary::setNoticeHandler({});
}

QStringList WindowFixture::takeNotices()
{
    QStringList notices;
    notices.swap(m_notices);
    return notices;
}

void WindowFixture::makeWindows()
{
    auto driver = std::make_unique<DriverLibrary>();
    driver->load(m_driverPath);
    makeWindowsOver(std::move(driver));
}

void WindowFixture::makeWindowsOver(std::unique_ptr<DriverLibrary> driver)
{
    // The old windows must be let go while the old driver still exists, since they were made over
    // it.
    closeWindows();
    m_driver = std::move(driver);
    // The windows are made over the driver object itself, so m_driver has to outlive m_windows.
    m_windows = std::make_unique<ProgramWindows>(m_data, *m_driver);
}

bool WindowFixture::openWindows(int timeoutMs)
{
    makeWindows();
    return showMainWindow(timeoutMs);
}

bool WindowFixture::openWindowsWith(std::unique_ptr<DriverLibrary> driver, int timeoutMs)
{
    makeWindowsOver(std::move(driver));
    return showMainWindow(timeoutMs);
}

bool WindowFixture::showMainWindow(int timeoutMs)
{
    mainWindow()->show();
    // The paint wait starts only once the window is exposed.
    return QTest::qWaitForWindowExposed(mainWindow(), timeoutMs) && waitForFirstPaint(mainWindow(), timeoutMs);
}

void WindowFixture::closeWindows()
{
    if (!m_windows)
        return;
    // Lets the main window release the driver as the program would, before the windows and then
    // the driver are destroyed.
    mainWindow()->exitProgram();
    m_windows.reset();
    m_driver.reset();
}

bool WindowFixture::waitForFirstPaint(MainWindow *window, int timeoutMs)
{
    if (!QTest::qWaitFor([window] { return window->firstPaintDone(); }, timeoutMs))
        return false;
    // The first paint queues its work behind itself; let it run, and let the
    // start's look at the files end, so that a relisting it asks for cannot
    // land in the middle of a test's own steps.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The start's look at the files may post further work, so events are flushed again once it
    // reports done.
    if (!QTest::qWaitFor([window] { return window->listController()->startLookDone(); }, timeoutMs))
        return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}
