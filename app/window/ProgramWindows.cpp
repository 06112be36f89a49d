#include "ProgramWindows.h"

#include "AboutBox.h"
#include "MainWindow.h"
#include "compose/ComposeWindow.h"
#include "settings/SettingsDialog.h"
#include "update/UpdateScheduleDialog.h"

ProgramWindows::ProgramWindows(const DataDirectory &dataDirectory)
    : m_mainWindow(std::make_unique<MainWindow>(dataDirectory))
{
    MainWindow *main = m_mainWindow.get();
    m_settingsDialog = new SettingsDialog(dataDirectory, main);
    m_aboutBox = new AboutBox(main->deployment().HomePage, main);
    m_composeWindow = new ComposeWindow(dataDirectory, main);
    m_updateScheduleDialog = new UpdateScheduleDialog(dataDirectory, main);
    main->setSecondaryWindows(m_settingsDialog, m_aboutBox, m_composeWindow, m_updateScheduleDialog);
}

ProgramWindows::~ProgramWindows() = default;
