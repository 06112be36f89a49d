#pragma once

#include "common/DataDirectory.h"
#include "app/store/FolderLister.h"
#include "app/window/MailCheckController.h"
#include "common/Settings.h"

#include <QMainWindow>

#include <functional>
#include <future>

class AboutBox;
class DesktopNotifier;
class DriverLibrary;
class ComposeWindow;
class FolderTree;
class HeaderStrip;
class MainCommands;
class MessageListController;
class MessageListModel;
class MessageListView;
class MessageOperationsController;
class MessageViewer;
class QLabel;
class QSplitter;
class QuickFilterEdit;
class SearchController;
class QSystemTrayIcon;
class RemoteContentBar;
class ReorderButtons;
class SettingsDialog;
class UpdateController;
class UpdateScheduleDialog;
class ViewerCommands;

// The program's main window: the folder tree, the message list, the header
// strip and the viewer, laid out and wired to the parts that carry out the
// commands: the list (MessageListController), the message operations, the
// viewer commands and the mail check. Creating it lists the folders from the
// data directory; closing it only hides it, and the Exit command ends the
// program unless a mail check or a send is running.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The driver is loaded (or failed to load) by the caller and outlives the
    // window; creating the window has it make its progress window, or says
    // why there is none.
    MainWindow(const DataDirectory &dataDirectory, DriverLibrary &driver, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The secondary windows, created after the main window and kept for the run.
    void setSecondaryWindows(SettingsDialog *settings, AboutBox *about, ComposeWindow *compose,
                             UpdateScheduleDialog *updateSchedule);

    const DataDirectory &dataDirectory() const { return m_dataDirectory; }
    // From the Exit command until the window next becomes active.
    bool exitRequested() const { return m_exitRequested; }
    // Once the window has been painted: the start-up checks are then on their way.
    bool firstPaintDone() const { return m_firstPaintDone; }
    const DeploymentValues &deployment() const { return m_deployment; }
    MainCommands *commands() const { return m_commands; }
    MessageListController *listController() const { return m_listController; }
    UpdateController *updateController() const { return m_updateController; }
    MessageOperationsController *operations() const { return m_operations; }
    ViewerCommands *viewerCommands() const { return m_viewerCommands; }
    MailCheckController *mailCheck() const { return m_mailCheck; }
    DriverLibrary &driver() const { return m_driver; }
    MessageListModel *listModel() const { return m_listModel; }
    MessageListView *listView() const { return m_listView; }
    FolderTree *folderTree() const { return m_folderTree; }
    HeaderStrip *headerStrip() const { return m_headerStrip; }
    MessageViewer *viewer() const { return m_viewer; }
    RemoteContentBar *remoteContentBar() const { return m_remoteContentBar; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    ReorderButtons *reorderButtons() const { return m_reorderButtons; }
    QLabel *folderTitle() const { return m_folderTitle; }
    QLabel *statusText() const { return m_statusText; }
    QuickFilterEdit *filterEdit() const { return m_filterEdit; }
    QLabel *filterCount() const { return m_filterCount; }
    SearchController *searchController() const { return m_searchController; }
    QSplitter *folderSplitter() const { return m_folderSplitter; }

    static QString busyExitRefusal();
    // Exit while a message waits to be sent, or is being sent.
    static QString sendingExitRefusal();

    // Whether a notification area can hold the window: then closing or
    // minimising hides it there, else it is minimised as usual. Replaceable,
    // for desktops (and tests) the platform check does not see right.
    using NotificationAreaCheck = std::function<bool()>;
    void setNotificationAreaCheck(NotificationAreaCheck check);

signals:
    // The Exit command went through: the application should end now.
    void exitAccepted();
    // Once, just after the window's first paint: work that may wait until
    // the window shows starts now.
    void firstPainted();

public slots:
    void exitProgram();
    void showWindow();
    // A click on the notification-area icon: the window and its open dialogs.
    void showFromNotificationArea();
    void showSettings();
    // The notification-area icon's tip names the accounts a check of the
    // timer leaves alone, and why.
    void updateTrayToolTip();
    // A first start without accounts: a word of explanation, then the
    // settings dialog's "New" account step.
    void welcomeNewUser();
    static QString welcomeText();
    // A check without a service to check at: the settings dialog at the
    // service's address.
    void askForService();
    void showUpdateSettings();
    void showAbout();
    void showHelp();
    // Opens the folder of the driver's diagnostic bundles, made (owner-only)
    // when there is none yet, so that the user can send them on.
    void openDiagnosticsFolder();
    void openHomePage();
    // Rereads the service's addresses after the settings dialog closed: the
    // home page command opens the one now set, and is off while none is.
    void takeServiceSettings();

    // Carried out by the composer and the update check.
    void newMessage();
    void reply();
    void forward();
    void editDraft();
    void checkForUpdate();
    void runScheduledUpdateCheck();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    void createControllers();
    void connectCommands();
    void runCreationSequence(std::future<FolderLister::CacheSnapshot> inboxCache);
    void hideToTray();
    // After a check that stored mail while the window is out of sight.
    void notifyNewMail();
    bool notificationAreaAvailable() const;
    void startUpdater();
    void showModalOrRaise(QWidget *window);

    DataDirectory m_dataDirectory;
    DriverLibrary &m_driver;
    DeploymentValues m_deployment;
    bool m_exitRequested = false;
    bool m_firstPaintDone = false;

    MainCommands *m_commands = nullptr;
    FolderTree *m_folderTree = nullptr;
    MessageListModel *m_listModel = nullptr;
    MessageListView *m_listView = nullptr;
    HeaderStrip *m_headerStrip = nullptr;
    MessageViewer *m_viewer = nullptr;
    RemoteContentBar *m_remoteContentBar = nullptr;
    ReorderButtons *m_reorderButtons = nullptr;
    QLabel *m_folderTitle = nullptr;
    QLabel *m_statusText = nullptr;
    QuickFilterEdit *m_filterEdit = nullptr;
    QLabel *m_filterCount = nullptr;
    QSplitter *m_folderSplitter = nullptr;
    QSplitter *m_listSplitter = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    NotificationAreaCheck m_notificationAreaCheck;

    MessageListController *m_listController = nullptr;
    MessageOperationsController *m_operations = nullptr;
    ViewerCommands *m_viewerCommands = nullptr;
    MailCheckController *m_mailCheck = nullptr;
    UpdateController *m_updateController = nullptr;
    SearchController *m_searchController = nullptr;

    SettingsDialog *m_settingsDialog = nullptr;
    AboutBox *m_aboutBox = nullptr;
    ComposeWindow *m_composeWindow = nullptr;
    UpdateScheduleDialog *m_updateScheduleDialog = nullptr;
};
