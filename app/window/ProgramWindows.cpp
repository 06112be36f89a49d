/*
 * Creates the main window first, then the exchange commands and the secondary windows parented to
 * it, and only when all exist passes them to the main window.
 */
#include "app/window/ProgramWindows.h"

#include "app/window/AboutBox.h"
#include "app/window/ExchangeCommands.h"
#include "app/window/MailCheckController.h"
#include "app/window/MainWindow.h"
#include "app/compose/ComposeWindow.h"
#include "app/settings/SettingsDialog.h"
#include "app/update/UpdateScheduleDialog.h"

ProgramWindows::ProgramWindows(const DataDirectory &dataDirectory)
    : m_mainWindow(std::make_unique<MainWindow>(dataDirectory))
{
    MainWindow *main = m_mainWindow.get();
    // Held by no member; the main window, as its parent, keeps it alive.
    new ExchangeCommands(main);
    m_settingsDialog = new SettingsDialog(dataDirectory, main);
    m_aboutBox = new AboutBox(main->deployment().HomePage, main);
    m_composeWindow = new ComposeWindow(main->state(), main);
    // Sending goes through the driver the main window loaded; without it the
    // compose window refuses to send.
    if (main->mailCheck()->driverHandle())
        m_composeWindow->setSendFunction(&ComposeWindow::sendThroughDriver);
    m_updateScheduleDialog = new UpdateScheduleDialog(dataDirectory, main);
    main->setSecondaryWindows(m_settingsDialog, m_aboutBox, m_composeWindow, m_updateScheduleDialog);
}

// Defaulted here, where MainWindow is a complete type, so the unique_ptr can destroy it.
ProgramWindows::~ProgramWindows() = default;
