#include "app/driver/DriverLibrary.h"
#include "app/update/logic/DriverChoice.h"
#include "app/update/logic/UpdateRecord.h"
#include "app/exchange/CommandLine.h"
#include "app/store/InstallationSetup.h"
#include "app/store/LeftoverFiles.h"
#include "app/store/MessageExchange.h"
#include "common/DriverFileNames.h"
#include "app/ui/ErrorBoundary.h"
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
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Zentrio+ %s\n", ZENTRIO_VERSION);
            return 0;
        }
    }

    // Whatever the session's umask, what the program and its driver create
    // (mail, settings, the browser's data, the search index, exports) is the
    // user's alone; each writer also sets its permissions itself.
    ::umask(077);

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
    if (!instance.claim()) {
        if (!instance.notice().isEmpty())
            ErrorBoundary::showInformation(nullptr, instance.notice());
        return 0;
    }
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
    // What a run that died while writing left behind goes: in the settings,
    // the caches and the program folder before the driver writes; in the
    // message folders and their directories (a hundred thousand names in a
    // large store) only what is older than this run, off the window's thread
    // once the window shows.
    LeftoverFiles::removeOutsideMessageDirectories(dataDirectory, DriverFileNames::downloaded());
    LeftoverFiles::Sweep leftoverSweep(dataDirectory);
    dataDirectory.handToDriver();

    // The driver is the packaged one beside the program, or an installed
    // copy's per-user update when it verifies again now; an update that
    // verified but does not load leaves the packaged one. A missing or
    // unusable driver is said by the main window, which then runs without it.
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString packagedDriver = programDir + u'/' + DriverFileNames::installed();
    const DriverChoice choice = chooseDriverToLoad(DriverChoiceInputs::forProgram(
        dataDirectory.root(), UpdateRecord::keyLine(dataDirectory, programDir)));
    auto driver = std::make_unique<DriverLibrary>();
    if (!driver->load(choice.path) && choice.path != packagedDriver) {
        driver = std::make_unique<DriverLibrary>();
        driver->load(packagedDriver);
    }

    ProgramWindows windows(dataDirectory, *driver);
    MainWindow *mainWindow = windows.mainWindow();
    QObject::connect(mainWindow, &MainWindow::exitAccepted, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, mainWindow,
                     &MainWindow::showFromNotificationArea);
    QObject::connect(mainWindow, &MainWindow::firstPainted, &app, [&leftoverSweep] { leftoverSweep.start(); });
    // A window that is never painted (a platform without a screen) does not
    // keep the leftovers for ever.
    QTimer::singleShot(10000, &app, [&leftoverSweep] { leftoverSweep.start(); });
    mainWindow->showMaximized();
    if (InstallationSetup::hasNoAccounts(dataDirectory) || InstallationSetup::hasNoService(dataDirectory))
        QTimer::singleShot(0, mainWindow, [mainWindow] { ErrorBoundary::run([mainWindow] { mainWindow->welcomeNewUser(); }); });
    return app.exec();
}
