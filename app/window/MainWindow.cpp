#include "app/window/MainWindow.h"

#include "app/window/AboutBox.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/HeaderStrip.h"
#include "app/window/Icons.h"
#include "app/window/MainCommands.h"
#include "app/window/MessageListController.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/window/ReorderButtons.h"
#include "app/update/UpdateController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QColor Silver(0xC0, 0xC0, 0xC0);

QString homePageCaption(const QString &homePage)
{
    const QString host = QUrl(homePage).host();
    return host.isEmpty() ? homePage : host;
}
} // namespace

MainWindow::MainWindow(const DataDirectory &dataDirectory, QWidget *parent)
    : QMainWindow(parent)
{
    m_state.FirstPaintDone = false;
    m_state.UpdatePending = false;
    m_state.Busy = false;
    m_state.DataDirectory = dataDirectory;
    ErrorBoundary::run([this] { m_deployment = Settings::loadDeployment(m_state.DataDirectory); });
    if (m_deployment.HomePage.isEmpty())
        m_deployment = DeploymentValues::defaults();

    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral(" Zentrio+"));
    setWindowIcon(Icons::icon(QStringLiteral("app")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    m_commands = new MainCommands(this, homePageCaption(m_deployment.HomePage));
    buildLayout();
    connectCommands();

    ListWidgets widgets;
    widgets.model = m_listModel;
    widgets.view = m_listView;
    widgets.tree = m_folderTree;
    widgets.headerStrip = m_headerStrip;
    widgets.viewer = m_viewer;
    widgets.commands = m_commands;
    widgets.reorderButtons = m_reorderButtons;
    widgets.folderTitle = m_folderTitle;
    widgets.statusText = m_statusText;
    m_listController = new MessageListController(m_state, widgets, this);
    m_updateController = new UpdateController(m_state, m_deployment, this);

    // Restored, the window sits in the middle of the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QSize size(qMin(1100, available.width()), qMin(760, available.height()));
        setGeometry(QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }

    ErrorBoundary::run([this] { runCreationSequence(); });
    // The tree shows the listed folder from the start.
    m_folderTree->selectFolder(m_listController->listedFolder());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildLayout()
{
    QToolBar *toolBar = m_commands->toolBar;
    toolBar->setStyleSheet(QStringLiteral(
        "QToolBar#commandBar { border: none; border-bottom: 1px solid #c8d0d8;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:0.6 #f3f7fb,"
        " stop:1 #e3ebf3); spacing: 2px; padding-left: 4px; }"
        "QToolBar#commandBar QToolButton { color: #1f2d3a; border: 1px solid transparent;"
        " border-radius: 4px; }"
        "QToolBar#commandBar QToolButton:hover { background: rgba(46,123,207,0.10);"
        " border-color: rgba(46,123,207,0.35); }"
        "QToolBar#commandBar QToolButton:pressed { background: rgba(46,123,207,0.20); }"
        "QToolBar#commandBar QToolButton:disabled { color: #9aa4ae; }"));

    m_folderTree = new FolderTree(m_state.FolderCounts, this);
    m_folderTree->setMinimumWidth(2);

    m_listModel = new MessageListModel(this);
    m_listView = new MessageListView(m_listModel, this);
    m_headerStrip = new HeaderStrip(this);
    m_viewer = new MessageViewer(m_state, this);

    auto *viewerBox = new QWidget(this);
    auto *viewerLayout = new QVBoxLayout(viewerBox);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    viewerLayout->setSpacing(0);
    viewerLayout->addWidget(m_headerStrip);
    viewerLayout->addWidget(m_viewer, 1);

    m_listSplitter = new QSplitter(Qt::Vertical, this);
    m_listSplitter->setHandleWidth(6);
    m_listSplitter->setChildrenCollapsible(false);
    m_listSplitter->addWidget(m_listView);
    m_listSplitter->addWidget(viewerBox);
    m_listSplitter->setStretchFactor(0, 0);
    m_listSplitter->setStretchFactor(1, 1);
    m_listView->setMinimumHeight(40);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(buildFolderTitleBar());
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
    statusBar()->setSizeGripEnabled(true);

    m_trayIcon = new QSystemTrayIcon(Icons::icon(QStringLiteral("app")), this);
    m_trayIcon->setToolTip(QStringLiteral("Zentrio+"));
    m_trayIcon->setContextMenu(m_commands->trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showFromNotificationArea();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->show();
}

QWidget *MainWindow::buildFolderTitleBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("folderTitleBar"));
    bar->setFixedHeight(20);
    bar->setAutoFillBackground(true);
    QPalette colours = bar->palette();
    colours.setColor(QPalette::Window, Silver);
    bar->setPalette(colours);

    m_folderTitle = new QLabel(QStringLiteral("  Inbox"), bar);
    m_folderTitle->setObjectName(QStringLiteral("folderTitle"));
    QFont bold = m_folderTitle->font();
    bold.setBold(true);
    m_folderTitle->setFont(bold);

    m_reorderButtons = new ReorderButtons(bar);
    m_reorderButtons->hide();

    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_folderTitle, 1);
    layout->addWidget(m_reorderButtons);
    return bar;
}

void MainWindow::runCreationSequence()
{
    Settings::writeStartupMarker(m_state.DataDirectory);
    m_state.AllowNavigation = true;
    m_state.RememberedTopRow = 1;
    // The header texts are the model's.
    m_state.CurrentRow = 0;
    m_headerStrip->hide();
    // The Inbox last, so that the list and the status bar show it.
    m_listController->listFolder(MessageFolder::Sent, ListMode::CountOnly);
    m_listController->listFolder(MessageFolder::Drafts, ListMode::CountOnly);
    m_listController->listFolder(MessageFolder::Removed, ListMode::CountOnly);
    m_listController->listFolder(MessageFolder::Inbox, ListMode::Full);
    loadDriver();
    applyIntervalSetting();
    m_viewer->showBlank();
}

void MainWindow::setSecondaryWindows(SettingsDialog *settings, AboutBox *about,
                                     ComposeWindow *compose, UpdateScheduleDialog *updateSchedule)
{
    m_settingsDialog = settings;
    m_aboutBox = about;
    m_composeWindow = compose;
    m_updateScheduleDialog = updateSchedule;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    m_state.ExitRequested = false;
    m_folderTree->setFocus(Qt::ActiveWindowFocusReason);
    if (!m_folderTree->hasSelectedFolder())
        m_folderTree->selectFolder(m_listController->listedFolder());
    m_state.EditedDraftName.clear();
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    if (m_state.FirstPaintDone)
        return;
    m_state.FirstPaintDone = true;
    // Run after the paint: the checks may open windows and wait for pages.
    QTimer::singleShot(0, this, [this] { ErrorBoundary::run([this] { runFirstPaintActions(); }); });
}

void MainWindow::runFirstPaintActions()
{
    runScheduledUpdateCheck();
    runStartupMailCheck();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_state.ExitRequested) {
        event->ignore();
        hideToTray();
        return;
    }
    if (m_state.Busy) {
        event->ignore();
        ErrorBoundary::showInformation(this, busyExitRefusal());
        return;
    }
    releaseDriver();
    if (m_state.UpdatePending)
        startUpdater();
    m_trayIcon->hide();
    event->accept();
    emit exitAccepted();
}

QString MainWindow::busyExitRefusal()
{
    return QStringLiteral("Stop the process of the dispatch or deliveries of the messages!");
}

void MainWindow::hideToTray()
{
    // Without a notification area a hidden window could not be brought back;
    // it is minimised instead.
    if (QSystemTrayIcon::isSystemTrayAvailable() && m_trayIcon->isVisible())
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
    m_state.ExitRequested = true;
    close();
}

void MainWindow::showWindow()
{
    showMaximized();
    raise();
    activateWindow();
}

void MainWindow::prepareTreeMenu()
{
    m_commands->treeClear->setEnabled(m_folderTree->selectedFolder() == MessageFolder::Removed);
}

void MainWindow::prepareListMenu()
{
    const MessageFolder listed = m_listController->listedFolder();
    for (int n = 0; n < MessageFolderCount; ++n)
        m_commands->moveTo[n]->setEnabled(MessageFolder(n) != listed);
}

void MainWindow::showTreeMenu(const QPoint &globalPos)
{
    prepareTreeMenu();
    QAction *chosen = m_commands->treeMenu->exec(globalPos);
    // A right click moved the tree's selection without listing; unless the
    // folder was opened, the tree shows the listed folder again.
    if (chosen != m_commands->treeOpen)
        m_folderTree->selectFolder(m_listController->listedFolder());
}

void MainWindow::showListMenu(const QPoint &globalPos)
{
    prepareListMenu();
    m_commands->listMenu->exec(globalPos);
}
