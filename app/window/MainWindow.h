#pragma once

#include "common/DataDirectory.h"
#include "app/window/MainWindowState.h"
#include "app/store/MessageRow.h"
#include "common/Settings.h"

#include <QMainWindow>

class AboutBox;
class ComposeWindow;
class FolderTree;
class HeaderStrip;
class MainCommands;
class MessageListController;
class MessageListModel;
class MessageListView;
class MessageViewer;
class QLabel;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class ReorderButtons;
class SettingsDialog;
class UpdateController;
class UpdateScheduleDialog;

// The program's main window: the folder tree, the message list, the header
// strip and the viewer, with every command of the program. Creating it lists
// the folders from the data directory; closing it only hides it, and the Exit
// command ends the program unless a mail check or a send is running.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(const DataDirectory &dataDirectory, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The secondary windows, created after the main window and kept for the run.
    void setSecondaryWindows(SettingsDialog *settings, AboutBox *about, ComposeWindow *compose,
                             UpdateScheduleDialog *updateSchedule);

    MainWindowState &state() { return m_state; }
    const DeploymentValues &deployment() const { return m_deployment; }
    MainCommands *commands() const { return m_commands; }
    MessageListController *listController() const { return m_listController; }
    UpdateController *updateController() const { return m_updateController; }
    MessageListModel *listModel() const { return m_listModel; }
    MessageListView *listView() const { return m_listView; }
    FolderTree *folderTree() const { return m_folderTree; }
    HeaderStrip *headerStrip() const { return m_headerStrip; }
    MessageViewer *viewer() const { return m_viewer; }
    ReorderButtons *reorderButtons() const { return m_reorderButtons; }
    QLabel *folderTitle() const { return m_folderTitle; }
    QLabel *statusText() const { return m_statusText; }
    QSplitter *folderSplitter() const { return m_folderSplitter; }

    static QString busyExitRefusal();
    static QString driverMissingNotice();
    static QString driverUnavailableNotice();
    QTimer *intervalTimer() const { return m_intervalTimer; }

    // What the folder tree menu and the list menu enable as they open.
    void prepareTreeMenu();
    void prepareListMenu();

signals:
    // The Exit command went through: the application should end now.
    void exitAccepted();

public slots:
    void exitProgram();
    void showWindow();
    // A click on the notification-area icon: the window and its open dialogs.
    void showFromNotificationArea();
    void showSettings();
    void showUpdateSettings();
    void showAbout();
    void showHelp();
    void openHomePage();

    // Carried out by the message operations, the composer, the viewer, the
    // mail check and the update check.
    void newMessage();
    void reply();
    void saveMessageAs();
    void saveAttachments();
    void viewAttachments();
    void printPreview();
    void printMessage();
    void deleteMarkedMessages();
    void clearTrash();
    void markMarkedRead();
    void markMarkedUnread();
    void moveMarkedTo(MessageFolder folder);
    void sortByAddress();
    void sortByDate();
    void checkMail();
    void checkForUpdate();
    void loadDriver();
    void releaseDriver();
    void applyIntervalSetting();
    void runScheduledUpdateCheck();
    void runStartupMailCheck();
    void markShownMessageRead();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    QWidget *buildFolderTitleBar();
    void connectCommands();
    void runCreationSequence();
    void runFirstPaintActions();
    void showTreeMenu(const QPoint &globalPos);
    void showListMenu(const QPoint &globalPos);
    void hideToTray();
    void startUpdater();
    void showModalOrRaise(QWidget *window);
    // After a move or a delete: shows the message at the row the user was on
    // (or the new last row), or nothing when no message is left.
    void reselectAfterChange(int shownRow);
    void rearrangeRows(void (*sort)(QList<MessageRow> &));

    MainWindowState m_state;
    DeploymentValues m_deployment;

    MainCommands *m_commands = nullptr;
    FolderTree *m_folderTree = nullptr;
    MessageListModel *m_listModel = nullptr;
    MessageListView *m_listView = nullptr;
    HeaderStrip *m_headerStrip = nullptr;
    MessageViewer *m_viewer = nullptr;
    ReorderButtons *m_reorderButtons = nullptr;
    QLabel *m_folderTitle = nullptr;
    QLabel *m_statusText = nullptr;
    QSplitter *m_folderSplitter = nullptr;
    QSplitter *m_listSplitter = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QTimer *m_intervalTimer = nullptr;
    MessageListController *m_listController = nullptr;
    UpdateController *m_updateController = nullptr;

    SettingsDialog *m_settingsDialog = nullptr;
    AboutBox *m_aboutBox = nullptr;
    ComposeWindow *m_composeWindow = nullptr;
    UpdateScheduleDialog *m_updateScheduleDialog = nullptr;
};
