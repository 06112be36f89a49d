/*
 * Builds and runs the main window. It lays out the folder tree, the message list, the header strip
 * and the viewer. It creates the controllers, which share those widgets through one ListWidgets
 * bundle. It routes each MainCommands action to its slot inside ErrorBoundary::run. Construction
 * starts reading the Inbox cache early, loads the service settings, builds the window, connects it
 * and then runs the creation sequence. The first paint later starts the scheduled update check and
 * the start-up mail check. Closing only hides the window unless Exit set m_exitRequested, and even
 * then it is refused while the driver is busy or a message waits to be sent.
 */
#include "app/window/MainWindow.h"

#include "app/driver/DriverLibrary.h"
#include "app/store/HeaderCache.h"
#include "app/store/InstallationSetup.h"
#include "app/store/MessageListModel.h"
#include "app/store/NewMail.h"
#include "app/window/AboutBox.h"
#include "app/window/DesktopNotifier.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/FolderTitleBar.h"
#include "app/window/FolderTree.h"
#include "app/window/HeaderStrip.h"
#include "app/ui/Icons.h"
#include "app/window/MainCommands.h"
#include "common/FileError.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageOperationsController.h"
#include "app/window/MessageViewer.h"
#include "app/window/RemoteContentBar.h"
#include "app/window/ReorderButtons.h"
#include "app/window/SearchController.h"
#include "app/window/ViewerCommands.h"
#include "app/update/UpdateController.h"
#include "app/window/ComposeCommands.h"
#include "app/window/ZoomBox.h"
#include "app/compose/ComposeWindow.h"
#include "app/settings/SettingsDialog.h"
#include "app/update/UpdateScheduleDialog.h"

#include <QDateTime>
#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// The cache future is handed to runCreationSequence, which lists the folders from it, so the read
// overlaps with building the widgets. If loading the deployment fails, m_deployment keeps its
// defaults, its HomePage stays empty, and the home-page commands start off.
MainWindow::MainWindow(const DataDirectory &dataDirectory, DriverLibrary &driver, QWidget *parent)
    : QMainWindow(parent)
    , m_dataDirectory(dataDirectory)
    , m_driver(driver)
{
    // Read on another processor while the window builds itself.
    std::future<FolderLister::CacheSnapshot> inboxCache =
        FolderLister(m_dataDirectory.folderPath(MessageFolder::Inbox),
                     HeaderCache::pathFor(m_dataDirectory, MessageFolder::Inbox))
            .readCacheAhead();
    // Without a service set, the addresses stay empty; the commands that
    // need one are off until the user gives it.
    ErrorBoundary::run([this] { m_deployment = Settings::loadDeployment(m_dataDirectory); });

    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral(" Zentrio+"));
    setWindowIcon(Icons::icon(QStringLiteral("app")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    // MainCommands needs the deployment already loaded, because the home-page entry's caption
    // comes from it.
    m_commands = new MainCommands(this, m_deployment.HomePage);
    for (QAction *action : {m_commands->homePage, m_commands->toolHomePage})
        action->setEnabled(!m_deployment.HomePage.isEmpty());
    // The order matters. buildLayout needs m_commands for the tray menu, createControllers needs
    // the widgets, and connectCommands needs both the actions and the controllers.
    buildLayout();
    createControllers();
    connectCommands();

    // Restored, the window sits in the middle of the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Example: an available area of 1920 by 1040 gives a centred 1100 by 760 window; an area
        // of 1024 by 700 gives a window that fills it.
        const QSize size(qMin(1100, available.width()), qMin(760, available.height()));
        setGeometry(QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }

    // inboxCache is moved into the sequence, which takes ownership of the future.
    ErrorBoundary::run([&] { runCreationSequence(std::move(inboxCache)); });
    // The tree shows the listed folder from the start.
    m_folderTree->selectFolder(m_listController->listedFolder());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildLayout()
{
    m_folderTree = new FolderTree(this);
    // This minimum matches the tree splitter's refusal to collapse, set below.
    m_folderTree->setMinimumWidth(2);
    m_listModel = new MessageListModel(this);
    m_listView = new MessageListView(m_listModel, this);
    m_headerStrip = new HeaderStrip(this);
    m_viewer = new MessageViewer(m_dataDirectory, this);
    m_remoteContentBar = new RemoteContentBar(this);

    auto *viewerBox = new QWidget(this);
    auto *viewerLayout = new QVBoxLayout(viewerBox);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    viewerLayout->setSpacing(0);
    viewerLayout->addWidget(m_headerStrip);
    viewerLayout->addWidget(m_remoteContentBar);
    viewerLayout->addWidget(m_viewer, 1);

    m_listSplitter = new QSplitter(Qt::Vertical, this);
    m_listSplitter->setHandleWidth(6);
    m_listSplitter->setChildrenCollapsible(false);
    m_listSplitter->addWidget(m_listView);
    m_listSplitter->addWidget(viewerBox);
    // With stretch factors of 0 and 1, space gained on resize goes to the viewer, and the list
    // keeps its height.
    m_listSplitter->setStretchFactor(0, 0);
    m_listSplitter->setStretchFactor(1, 1);
    m_listView->setMinimumHeight(40);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto *titleBar = new FolderTitleBar(this);
    m_folderTitle = titleBar->title();
    m_reorderButtons = titleBar->reorderButtons();
    m_filterEdit = titleBar->filterEdit();
    rightLayout->addWidget(titleBar);
    rightLayout->addWidget(m_listSplitter, 1);

    m_folderSplitter = new QSplitter(Qt::Horizontal, this);
    m_folderSplitter->setObjectName(QStringLiteral("folderSplitter"));
    m_folderSplitter->setHandleWidth(8);
    // The tree never collapses: a width below 2 is refused.
    m_folderSplitter->setChildrenCollapsible(false);
    m_folderSplitter->addWidget(m_folderTree);
    m_folderSplitter->addWidget(right);
    m_folderSplitter->setStretchFactor(0, 0);
    m_folderSplitter->setStretchFactor(1, 1);
    // These are starting proportions only; the splitters scale them to the space actually
    // available.
    m_folderSplitter->setSizes({176, 1000});
    m_listSplitter->setSizes({260, 600});
    m_folderSplitter->setStyleSheet(
        QStringLiteral("QSplitter#folderSplitter::handle:horizontal { background: #c0c0c0; }"));
    m_listSplitter->setStyleSheet(QStringLiteral("QSplitter::handle:vertical { background: #d4d4d4; }"));
    setCentralWidget(m_folderSplitter);

    m_statusText = new QLabel(QStringLiteral(" Messages 0, not read 0 "), this);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setFrameShape(QFrame::NoFrame);
    statusBar()->addWidget(m_statusText, 1);
    m_filterCount = new QLabel(this);
    m_filterCount->setObjectName(QStringLiteral("filterCount"));
    statusBar()->addPermanentWidget(m_filterCount);
    statusBar()->setSizeGripEnabled(true);

    m_trayIcon = new QSystemTrayIcon(Icons::icon(QStringLiteral("app")), this);
    updateTrayToolTip();
    m_trayIcon->setContextMenu(m_commands->trayMenu);
    // The icon is shown only when a tray exists. setNotificationAreaCheck may show it later.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->show();

    m_notifier = new DesktopNotifier(m_trayIcon, this);
    // Brings the window forward, then selects the Inbox and reopens the list so that the new
    // messages are listed.
    connect(m_notifier, &DesktopNotifier::showInboxRequested, this, [this] {
        showFromNotificationArea();
        ErrorBoundary::run([this] {
            m_folderTree->selectFolder(MessageFolder::Inbox);
            m_listController->openFolder();
        });
    });
}

// Every controller gets the same widget bundle. m_listController is created first because the
// operations, viewer-command and search controllers take it.
void MainWindow::createControllers()
{
    const ListWidgets widgets{m_listModel,    m_listView,       m_folderTree,  m_headerStrip, m_viewer,
                              m_commands,     m_reorderButtons, m_folderTitle, m_statusText,
                              m_filterEdit,   m_filterCount};
    m_listController = new MessageListController(m_dataDirectory, widgets, this);
    m_operations = new MessageOperationsController(m_dataDirectory, widgets, m_listController, this);
    m_viewerCommands = new ViewerCommands(m_dataDirectory, widgets, m_listController, this);
    m_mailCheck = new MailCheckController(m_dataDirectory, m_driver, this, this);
    m_updateController = new UpdateController(m_dataDirectory, m_deployment, this);
    m_searchController = new SearchController(m_dataDirectory, widgets, m_listController, this, this);

    // A check wanted during a move or a delete (by the interval timer, say)
    // starts after it, so its relisting of the Inbox never mixes with the
    // command's relisting of another folder.
    m_mailCheck->setFileCommandRunning([this] { return m_operations->fileCommandRunning(); });
    // The list controller asks the same question as the mail check, so it can tell while a move or
    // a delete is running.
    m_listController->setCommandRunning([this] { return m_operations->fileCommandRunning(); });
    connect(m_operations, &MessageOperationsController::fileCommandEnded, m_mailCheck,
            [this] { ErrorBoundary::run([this] { m_mailCheck->resumeAfterFileCommand(); }); });
    // Remote images: the bar offers what the viewer kept back.
    connect(m_viewer, &MessageViewer::remoteImagesBlockedChanged, this, [this](bool blocked) {
        // The argument tells the bar whether a sender is known; allowRemoteImagesFromSender works
        // from that sender.
        if (blocked)
            m_remoteContentBar->offer(!m_viewer->shownSender().isEmpty());
        else
            m_remoteContentBar->hide();
    });
    connect(m_remoteContentBar, &RemoteContentBar::loadOnceRequested, this,
            [this] { ErrorBoundary::run([this] { m_viewer->loadRemoteImagesOnce(); }); });
    connect(m_remoteContentBar, &RemoteContentBar::alwaysRequested, this,
            [this] { ErrorBoundary::run([this] { m_viewer->allowRemoteImagesFromSender(); }); });
    // The page comes again at its natural size, and so does the zoom list.
    connect(m_viewer, &MessageViewer::remoteImagesLoaded, this,
            [this] { m_headerStrip->zoomList()->resetSilently(); });

    // A check can start or end an account's wait, so the tray tooltip is rebuilt after every
    // check.
    connect(m_mailCheck, &MailCheckController::checkEnded, this, &MainWindow::updateTrayToolTip);
    // Only a successful check reopens the Inbox and notifies. checkEnded alone just refreshes the
    // tooltip.
    connect(m_mailCheck, &MailCheckController::mailChecked, this, [this] {
        ErrorBoundary::run([this] {
            m_folderTree->selectFolder(MessageFolder::Inbox);
            m_listController->openFolder();
            update();
            notifyNewMail();
        });
    });
}

// Notifies only when the window is not in front and the user's preference allows it.
void MainWindow::notifyNewMail()
{
    // The user who looks at the window sees the new mail in bold.
    if (isVisible() && !isMinimized() && isActiveWindow())
        return;
    if (!Preferences::notifyNewMail(m_dataDirectory))
        return;
    // NewMail::since compares the Inbox with the file set the mail check saved as it began, so it
    // counts only what that check brought.
    const NewMail::Arrived arrived = NewMail::since(m_dataDirectory, m_mailCheck->inboxBeforeCheck());
    m_notifier->notifyNewMail(arrived.count, arrived.senders);
}

// bind wraps each member call in ErrorBoundary::run. The menu, toolbar and tray copies of one
// command share a single slot.
void MainWindow::connectCommands()
{
    MainCommands *c = m_commands;
    auto bind = [this](QAction *action, auto *receiver, auto slot) {
        connect(action, &QAction::triggered, receiver,
                [receiver, slot] { ErrorBoundary::run([&] { (receiver->*slot)(); }); });
    };
    for (QAction *action : {c->newMessage, c->toolNewMessage, c->trayNewMessage})
        bind(action, this, &MainWindow::newMessage);
    for (QAction *action : {c->toolReply, c->listReply, c->reply})
        bind(action, this, &MainWindow::reply);
    for (QAction *action : {c->toolForward, c->listForward, c->forward})
        bind(action, this, &MainWindow::forward);
    for (QAction *action : {c->editDraft, c->listEditDraft})
        bind(action, this, &MainWindow::editDraft);
    // A draft opened by a double click or Enter is opened for editing.
    connect(m_listView, &MessageListView::messageOpened, this, [this] {
        // Outside Drafts, opening a message here does nothing more.
        if (m_listController->listedFolder() == MessageFolder::Drafts)
            ErrorBoundary::run([this] { editDraft(); });
    });
    for (QAction *action : {c->exit, c->trayClose})
        bind(action, this, &MainWindow::exitProgram);
    // Mark all is also reached through the list's own Ctrl+A.
    for (QAction *action : {c->selectAll, c->listSelectAll})
        bind(action, m_listController, &MessageListController::markAll);
    bind(c->treeOpen, m_listController, &MessageListController::openFolder);
    for (QAction *action : {c->checkMail, c->toolCheckMail, c->trayCheckMail})
        bind(action, m_mailCheck, &MailCheckController::checkMail);
    connect(m_mailCheck, &MailCheckController::serviceWanted, this,
            [this] { ErrorBoundary::run([this] { askForService(); }); });
    for (QAction *action : {c->update, c->toolUpdate, c->trayUpdate})
        bind(action, this, &MainWindow::checkForUpdate);
    for (QAction *action : {c->settings, c->traySettings})
        bind(action, this, &MainWindow::showSettings);
    for (QAction *action : {c->updateSettings, c->trayUpdateSettings})
        bind(action, this, &MainWindow::showUpdateSettings);
    for (QAction *action : {c->homePage, c->toolHomePage})
        bind(action, this, &MainWindow::openHomePage);
    bind(c->help, this, &MainWindow::showHelp);
    bind(c->openDiagnostics, this, &MainWindow::openDiagnosticsFolder);
    for (QAction *action : {c->about, c->trayAbout})
        bind(action, this, &MainWindow::showAbout);
    bind(c->trayShowWindow, this, &MainWindow::showWindow);

    // Only a click or a double click on the icon shows the window; the context click opens the
    // tray menu instead.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showFromNotificationArea();
    });
}

// The driver is bound before the interval timer starts, so timed checks begin only after the
// progress window has been made. showBlank comes last, after the folders are listed.
void MainWindow::runCreationSequence(std::future<FolderLister::CacheSnapshot> inboxCache)
{
    Settings::writeStartupMarker(m_dataDirectory);
    m_headerStrip->hide();
    m_listController->listFoldersAtStart(std::move(inboxCache));
    m_mailCheck->bindDriver();
    m_mailCheck->applyIntervalSetting();
    m_viewer->showBlank();
}

// Any of the four windows may be null; every method that uses them checks for null first. Without
// a compose window, nothing is connected.
void MainWindow::setSecondaryWindows(SettingsDialog *settings, AboutBox *about,
                                     ComposeWindow *compose, UpdateScheduleDialog *updateSchedule)
{
    m_settingsDialog = settings;
    m_aboutBox = about;
    m_composeWindow = compose;
    m_updateScheduleDialog = updateSchedule;
    if (!compose)
        return;
    // The compose window holds nothing while it is open: the lists catch up
    // once it has closed.
    connect(compose, &ComposeWindow::finished, this,
            [this] { ErrorBoundary::run([this] { ComposeCommands::afterCompose(*this); }); });
    // An empty text clears the status bar instead of showing an empty message.
    connect(compose, &ComposeWindow::statusMessage, this, [this](const QString &text) {
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text);
    });
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // This path is taken only when a notification area exists; otherwise the window stays
    // minimised on the taskbar.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && notificationAreaAvailable()) {
        // Minimised, the window goes to the notification area and leaves the
        // taskbar; after the state change has run its course.
        QTimer::singleShot(0, this, [this] {
            // The second check skips the hide if the window was restored before the deferred call
            // ran.
            if (isMinimized())
                hide();
        });
        return;
    }
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // Exit refused while the driver was busy leaves m_exitRequested set. Clearing it on activation
    // keeps a later click on the close button from quitting instead of hiding the window.
    m_exitRequested = false;
    if (!m_folderTree->hasSelectedFolder())
        m_folderTree->selectFolder(m_listController->listedFolder());
    // The keyboard belongs to the message list, as after a folder is opened.
    m_listView->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // Runs only once: at the first paint the cached listing is checked against the files, and the
    // start-up checks begin.
    if (m_firstPaintDone)
        return;
    m_firstPaintDone = true;
    // Run after the paint: the checks may open windows and wait for pages.
    QTimer::singleShot(0, this, [this] {
        m_listController->lookAtFilesListedFromCache();
        emit firstPainted();
        ErrorBoundary::run([this] {
            runScheduledUpdateCheck();
            m_mailCheck->runStartupMailCheck();
        });
    });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The close button and system close only hide the window; exitProgram sets the flag before
    // calling close.
    if (!m_exitRequested) {
        event->ignore();
        hideToTray();
        return;
    }
    if (m_driver.busy()) {
        event->ignore();
        ErrorBoundary::showInformation(this, busyExitRefusal());
        return;
    }
    // The message being written is asked about before anything is let go:
    // Cancel keeps the whole program as it was, driver and tray icon included.
    if (m_composeWindow && m_composeWindow->isComposing()) {
        // A composer that is hidden but still composing is sending in the background, so exit is
        // refused outright. A visible one is asked to close, and its Cancel keeps the program
        // running.
        if (!m_composeWindow->isVisible()) {
            event->ignore();
            m_exitRequested = false;
            ErrorBoundary::showInformation(this, sendingExitRefusal());
            return;
        }
        if (!m_composeWindow->close()) {
            event->ignore();
            m_exitRequested = false;
            return;
        }
    }
    // The driver is let go first, then the updater starts if one is pending, and the tray icon
    // goes last before the close is accepted.
    m_mailCheck->releaseDriver();
    if (m_updateController->updatePending())
        startUpdater();
    m_trayIcon->hide();
    event->accept();
    emit exitAccepted();
}

QString MainWindow::busyExitRefusal()
{
    return QStringLiteral("Stop the process of the dispatch or deliveries of the messages!");
}

QString MainWindow::sendingExitRefusal()
{
    return QStringLiteral("A message is waiting to be sent. Zentrio+ can be closed once it has gone.");
}

void MainWindow::setNotificationAreaCheck(NotificationAreaCheck check)
{
    // The given check replaces the default one. If it reports a notification area, the icon is
    // shown.
    m_notificationAreaCheck = std::move(check);
    if (notificationAreaAvailable())
        m_trayIcon->show();
}

bool MainWindow::notificationAreaAvailable() const
{
    if (m_notificationAreaCheck)
        return m_notificationAreaCheck();
    // The default needs both a system tray and this window's icon actually visible.
    return QSystemTrayIcon::isSystemTrayAvailable() && m_trayIcon->isVisible();
}

void MainWindow::hideToTray()
{
    // Without a notification area a hidden window could not be brought back;
    // it is minimised instead.
    if (notificationAreaAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::startUpdater()
{
    m_updateController->startUpdater();
}

void MainWindow::exitProgram()
{
    m_exitRequested = true;
    close();
}

void MainWindow::showWindow()
{
    showMaximized();
    raise();
    activateWindow();
}

void MainWindow::showFromNotificationArea()
{
    showWindow();
    // Processing events lets the window come up before the dialogs are raised over it, so they
    // stay in front.
    QCoreApplication::processEvents();
    // The dialogs that were open come back in front of it.
    const QList<QWidget *> windows = {m_composeWindow, m_aboutBox, m_settingsDialog};
    for (QWidget *window : windows) {
        if (window && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}

void MainWindow::showModalOrRaise(QWidget *window)
{
    if (!window)
        return;
    // A visible window is only raised, and the call returns at once. A hidden dialog runs modally,
    // so the call returns only after it closes. Any other hidden window is shown without blocking.
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
    } else if (auto *dialog = qobject_cast<QDialog *>(window)) {
        dialog->exec();
    } else {
        window->show();
    }
}

void MainWindow::showSettings()
{
    showModalOrRaise(m_settingsDialog);
    // A changed interval takes effect at once; Cancel leaves the timer alone.
    // A dialog still open (raised above) is applied by the call that opened it.
    if (m_settingsDialog && !m_settingsDialog->isVisible()) {
        m_mailCheck->applyIntervalAfterSettings(m_settingsDialog->result() == QDialog::Accepted);
        // A changed password ends its account's wait.
        updateTrayToolTip();
        takeServiceSettings();
    }
}

void MainWindow::takeServiceSettings()
{
    // The deployment is read again, since the dialog may have changed the service address.
    ErrorBoundary::run([this] { m_deployment = Settings::loadDeployment(m_dataDirectory); });
    const QUrl home(m_deployment.HomePage);
    for (QAction *action : {m_commands->homePage, m_commands->toolHomePage})
        action->setEnabled(!m_deployment.HomePage.isEmpty());
    // Only the menu entry is renamed, to the new host. An address without a host keeps the old
    // caption, and the toolbar button's caption never changes.
    if (!home.host().isEmpty())
        m_commands->homePage->setText(home.host());
}

void MainWindow::askForService()
{
    // Does nothing without a settings dialog or while one is already open.
    if (!m_settingsDialog || m_settingsDialog->isVisible())
        return;
    m_settingsDialog->execAtService();
    m_mailCheck->applyIntervalAfterSettings(m_settingsDialog->result() == QDialog::Accepted);
    takeServiceSettings();
}

void MainWindow::updateTrayToolTip()
{
    const QString waiting = MailCheckController::waitingAccountsText(m_dataDirectory,
                                                                     QDateTime::currentDateTime());
    m_trayIcon->setToolTip(waiting.isEmpty() ? QStringLiteral("Zentrio+")
                                             : QStringLiteral("Zentrio+\n") + waiting);
}

QString MainWindow::welcomeText()
{
    return QStringLiteral("Welcome to Zentrio+!\n\nZentrio+ fetches your mail from your web-mail "
                          "service. To begin, create an account: give it a name, then enter the "
                          "e-mail address and the password you sign in to the service with, and "
                          "the web address of the service itself.");
}

void MainWindow::welcomeNewUser()
{
    ErrorBoundary::showInformation(this, welcomeText());
    if (InstallationSetup::hasNoAccounts(m_dataDirectory))
        m_settingsDialog->execAtNewAccount();
    else
        m_settingsDialog->execAtService();
    // Unlike showSettings, the timer is set from the options whether or not the dialog was
    // accepted.
    m_mailCheck->applyIntervalSetting();
    takeServiceSettings();
}

void MainWindow::showUpdateSettings()
{
    showModalOrRaise(m_updateScheduleDialog);
}

void MainWindow::showAbout()
{
    showModalOrRaise(m_aboutBox);
}

void MainWindow::showHelp()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_dataDirectory.helpPage()));
}

void MainWindow::openDiagnosticsFolder()
{
    const QString folder = m_dataDirectory.diagnosticsPath();
    // A new folder gets owner-only permissions. A folder that cannot be created throws FileError
    // out to the bind wrapper's ErrorBoundary::run.
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            throw FileError(folder, tr("The folder cannot be created"));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MainWindow::openHomePage()
{
    QDesktopServices::openUrl(QUrl(m_deployment.HomePage));
}

// The composer and the update check carry these out.
void MainWindow::newMessage()
{
    if (m_composeWindow)
        ComposeCommands::newMessage(*this, *m_composeWindow);
}

void MainWindow::reply()
{
    if (m_composeWindow)
        ComposeCommands::reply(*this, *m_composeWindow);
}

void MainWindow::forward()
{
    if (m_composeWindow)
        ComposeCommands::forward(*this, *m_composeWindow);
}

void MainWindow::editDraft()
{
    if (m_composeWindow)
        ComposeCommands::editDraft(*this, *m_composeWindow);
}
void MainWindow::checkForUpdate()
{
    m_updateController->checkForUpdate();
}

void MainWindow::runScheduledUpdateCheck()
{
    // When the driver is not loaded, settleLastUpdate gets an empty path instead of the driver's.
    m_updateController->settleLastUpdate(m_driver.isLoaded() ? m_driver.path() : QString());
    m_updateController->runScheduledCheck();
}
