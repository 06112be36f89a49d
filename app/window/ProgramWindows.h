#pragma once

#include "common/DataDirectory.h"

#include <memory>

class AboutBox;
class ComposeWindow;
class DriverLibrary;
class MainWindow;
class SettingsDialog;
class UpdateScheduleDialog;

// The program's windows, created in their fixed order (the main window first,
// then the settings dialog, the about box, the compose window and the update
// schedule dialog) and kept until the program ends. They reach the web-mail
// driver through the one DriverLibrary given, which outlives them.
class ProgramWindows
{
public:
    ProgramWindows(const DataDirectory &dataDirectory, DriverLibrary &driver);
    ~ProgramWindows();

    MainWindow *mainWindow() const { return m_mainWindow.get(); }
    SettingsDialog *settingsDialog() const { return m_settingsDialog; }
    AboutBox *aboutBox() const { return m_aboutBox; }
    ComposeWindow *composeWindow() const { return m_composeWindow; }
    UpdateScheduleDialog *updateScheduleDialog() const { return m_updateScheduleDialog; }

private:
    std::unique_ptr<MainWindow> m_mainWindow;
    // Owned by the main window.
    SettingsDialog *m_settingsDialog = nullptr;
    AboutBox *m_aboutBox = nullptr;
    ComposeWindow *m_composeWindow = nullptr;
    UpdateScheduleDialog *m_updateScheduleDialog = nullptr;
};
