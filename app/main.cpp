#include "app/exchange/CommandLine.h"
#include "app/store/InstallationSetup.h"
#include "app/store/LeftoverFiles.h"
#include "app/store/MessageExchange.h"
#include "app/update/logic/DriverFileNames.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageFileWindow.h"
#include "app/window/ProgramWindows.h"
#include "app/window/SingleInstance.h"
#include "app/window/ZentrioApplication.h"
#include "common/DataDirectory.h"

#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Zentrio+ %s\n", ZENTRIO_VERSION);
            return 0;
        }
    }

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Export and import for scripts and backups: no window, no browser engine.
    if (CommandLine::isBatchCommand(arguments)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return CommandLine::run(arguments, DataDirectory::forProgram(), out, err);
    }

    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The browser engine shares OpenGL contexts between windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ZentrioApplication app(argc, argv);

    // A message file opened from the desktop: a viewer of its own, beside a
    // running program or without one; the store is not touched.
    const QString messageFile = CommandLine::messageFileToView(arguments);
    if (!messageFile.isEmpty()) {
        auto *viewer = new MessageFileWindow(messageFile);
        viewer->show();
        return app.exec();
    }
    // Closing the last visible window only hides the program; Exit ends it.
    app.setQuitOnLastWindowClosed(false);

    const DataDirectory dataDirectory = DataDirectory::forProgram();
    SingleInstance instance(dataDirectory);
    if (!instance.claim())
        return 0;
    if (dataDirectory.root() != DataDirectory::ofExecutable().root()) {
        try {
            InstallationSetup::prepare(dataDirectory, QCoreApplication::applicationDirPath());
        } catch (...) {
            ErrorBoundary::showCurrentException();
            return 1;
        }
    }
    // An exchange of two messages that a crash cut off is completed before
    // anything lists the folders.
    for (const MessageFolder folder : {MessageFolder::Inbox, MessageFolder::Sent, MessageFolder::Drafts,
                                       MessageFolder::Removed}) {
        try {
            MessageExchange::finishInterrupted(dataDirectory.folderPath(folder));
        } catch (...) {
            ErrorBoundary::showCurrentException();
        }
    }
    // What a run that died while writing left behind goes, before anything
    // lists the folders or the driver writes; inside the message directories
    // (one per message) only what is older than this run, off the window's
    // thread.
    LeftoverFiles::removeOutsideMessageDirectories(dataDirectory, DriverFileNames::downloaded());
    const LeftoverFiles::Sweep leftoverSweep(dataDirectory);
    dataDirectory.handToDriver();

    ProgramWindows windows(dataDirectory);
    MainWindow *mainWindow = windows.mainWindow();
    QObject::connect(mainWindow, &MainWindow::exitAccepted, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, mainWindow,
                     &MainWindow::showFromNotificationArea);
    mainWindow->showMaximized();
    if (InstallationSetup::hasNoAccounts(dataDirectory))
        QTimer::singleShot(0, mainWindow, [mainWindow] { ErrorBoundary::run([mainWindow] { mainWindow->welcomeNewUser(); }); });
    return app.exec();
}
