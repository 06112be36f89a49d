// The mail check command, the binding to the web-mail driver, the interval
// timer and the way back from the notification area.

#include "app/window/AboutBox.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "driver/RovixExports.h"
#include "app/compose/ComposeWindow.h"
#include "app/settings/SettingsDialog.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QScopeGuard>
#include <QTimer>

QString MainWindow::driverMissingNotice()
{
    return QStringLiteral("Library is not found (ROVIX.DLL)!");
}

QString MainWindow::driverUnavailableNotice()
{
    return QStringLiteral("The web-mail driver is not loaded, so mail cannot be checked or sent. "
                          "Please reinstall Zentrio+.");
}

void MainWindow::loadDriver()
{
    // The program is linked against the driver; loading it once more by name
    // gives the handle that the rest of the run keeps. Beside the program first,
    // then wherever the system finds it.
    auto *library = new QLibrary(QCoreApplication::applicationDirPath() + QStringLiteral("/rovix"), this);
    if (!library->load()) {
        library->setFileName(QStringLiteral("rovix"));
        if (!library->load()) {
            delete library;
            ErrorBoundary::showInformation(this, driverMissingNotice());
            return;
        }
    }
    m_state.DriverHandle = library;
    CreateForm(static_cast<std::uintptr_t>(winId()));
}

void MainWindow::releaseDriver()
{
    if (!m_state.DriverHandle)
        return;
    FreeForm();
    m_state.DriverHandle->unload();
    delete m_state.DriverHandle;
    m_state.DriverHandle = nullptr;
}

void MainWindow::checkMail()
{
    // Without the driver there is no progress window to run a check in.
    if (!m_state.DriverHandle) {
        ErrorBoundary::showInformation(this, driverUnavailableNotice());
        return;
    }
    // Hidden in the notification area, the progress window comes up minimised.
    const std::uint8_t minimised = isVisible() && !isMinimized() ? 0 : 1;
    if (m_state.Busy) {
        VisibleForm(minimised);
        return;
    }
    VisibleForm(minimised);
    m_state.Busy = true;
    const auto idle = qScopeGuard([this] { m_state.Busy = false; });
    if (CheckMail() != 1)
        return;
    m_folderTree->selectFolder(MessageFolder::Inbox);
    m_listController->openFolder();
    update();
}

void MainWindow::runStartupMailCheck()
{
    if (Settings::readDeliverAtStart(m_state.DataDirectory))
        checkMail();
}

void MainWindow::applyIntervalSetting()
{
    if (!m_intervalTimer) {
        m_intervalTimer = new QTimer(this);
        m_intervalTimer->setObjectName(QStringLiteral("intervalTimer"));
        connect(m_intervalTimer, &QTimer::timeout, this,
                [this] { ErrorBoundary::run([this] { checkMail(); }); });
    }
    // A file or conversion error leaves the timer as it was.
    const qint64 interval = Settings::readIntervalMilliseconds(m_state.DataDirectory);
    if (interval > 0)
        m_intervalTimer->start(std::chrono::milliseconds(interval));
    else
        m_intervalTimer->stop();
}

void MainWindow::showFromNotificationArea()
{
    showWindow();
    QCoreApplication::processEvents();
    // The dialogs that were open come back in front of it.
    const QList<QWidget *> windows = { m_composeWindow, m_aboutBox, m_settingsDialog };
    for (QWidget *window : windows) {
        if (window && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}
