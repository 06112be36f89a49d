#pragma once

#include "app/driver/DriverLibrary.h"
#include "app/window/ProgramWindows.h"
#include "common/DataDirectory.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class MainWindow;

// The program's windows over a data directory of their own: a temporary
// folder with the folder layout and an installation's settings files (no
// account, every option off, the demo's service address), the web-mail driver as built, and the notices
// the program would show, captured instead of shown. The notice handler is
// set for the fixture's life.
//
//     WindowFixture fixture;
//     QVERIFY(fixture.isValid());
//     ... write messages into fixture.data() ...
//     QVERIFY(fixture.openWindows());
class WindowFixture
{
public:
    WindowFixture();
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // False when the folder or its settings files could not be made.
    bool isValid() const { return m_valid; }
    const DataDirectory &data() const { return m_data; }
    QString folder(MessageFolder f) const { return m_data.folderPath(f); }

    // The notices since the last take, oldest first.
    QStringList takeNotices();
    const QStringList &notices() const { return m_notices; }
    QStringList &notices() { return m_notices; }

    // The driver library the next openWindows() loads, in place of the built
    // one (a stand-in, a missing file).
    void setDriverPath(const QString &path) { m_driverPath = path; }

    // Makes the program's windows over a freshly loaded driver, shows the main
    // window and waits until it is exposed and its first paint's work (the
    // start-up checks) has run.
    [[nodiscard]] bool openWindows(int timeoutMs = 10000);
    // Makes the program's windows without showing them: what the start-up
    // does before the first paint, for a test to look at.
    void makeWindows();
    // As openWindows(), over this driver in place of a loaded one (a stand-in
    // whose functions the test gives, or one that failed to load).
    [[nodiscard]] bool openWindowsWith(std::unique_ptr<DriverLibrary> driver, int timeoutMs = 10000);
    ProgramWindows *windows() const { return m_windows.get(); }
    DriverLibrary *driver() const { return m_driver.get(); }
    MainWindow *mainWindow() const { return m_windows ? m_windows->mainWindow() : nullptr; }
    // Lets the main window go as the program does (releasing the driver),
    // then destroys the windows.
    void closeWindows();

    // True once the window has been painted and the work queued by its first
    // paint has run, within the limit.
    [[nodiscard]] static bool waitForFirstPaint(MainWindow *window, int timeoutMs = 10000);

private:
    void makeWindowsOver(std::unique_ptr<DriverLibrary> driver);
    [[nodiscard]] bool showMainWindow(int timeoutMs);

    QTemporaryDir m_temp;
    DataDirectory m_data;
    bool m_valid = false;
    QStringList m_notices;
    QString m_driverPath;
    // Made before the windows and let go after them.
    std::unique_ptr<DriverLibrary> m_driver;
    std::unique_ptr<ProgramWindows> m_windows;
};
