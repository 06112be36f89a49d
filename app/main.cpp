#include "common/DataDirectory.h"
#include "app/window/MainWindow.h"
#include "app/window/ProgramWindows.h"
#include "app/window/ZentrioApplication.h"

#include <unistd.h>

int main(int argc, char *argv[])
{
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The browser engine shares OpenGL contexts between windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ZentrioApplication app(argc, argv);
    // Closing the last visible window only hides the program; Exit ends it.
    app.setQuitOnLastWindowClosed(false);

    ProgramWindows windows(DataDirectory::ofExecutable());
    MainWindow *mainWindow = windows.mainWindow();
    QObject::connect(mainWindow, &MainWindow::exitAccepted, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow->showMaximized();
    return app.exec();
}
