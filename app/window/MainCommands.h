#pragma once

#include "common/DataDirectory.h"

#include <QList>
#include <QObject>

#include <array>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

// Every command of the main window: the menu bar, the toolbar, the folder tree
// menu, the list menu and the tray menu, with their captions, shortcuts,
// separators and the state they start in. The window connects them; which
// ones are enabled later is up to the list's selection rules and the message
// operations.
class MainCommands : public QObject
{
    Q_OBJECT

public:
    // homePage: the service's home page address; its host name is the Service
    // menu's last entry.
    MainCommands(QMainWindow *window, const QString &homePage);

    // File
    QAction *newMessage = nullptr;
    QAction *saveAs = nullptr;
    QAction *saveAttachments = nullptr;
    QAction *printPreview = nullptr;
    QAction *print = nullptr;
    QAction *exit = nullptr;
    // Edit
    QAction *selectAll = nullptr;
    QAction *editDelete = nullptr;
    QAction *clearTrash = nullptr;
    QAction *markRead = nullptr;
    QAction *markUnread = nullptr;
    QAction *quickFilter = nullptr;
    QAction *searchAllMail = nullptr;
    // Message
    QAction *reply = nullptr;
    QAction *forward = nullptr;
    QAction *editDraft = nullptr;
    // Service
    QAction *checkMail = nullptr;
    QAction *update = nullptr;
    QAction *settings = nullptr;
    QAction *updateSettings = nullptr;
    QAction *homePage = nullptr;
    // Help
    QAction *help = nullptr;
    QAction *openDiagnostics = nullptr;
    QAction *about = nullptr;

    // Toolbar
    QToolBar *toolBar = nullptr;
    QAction *toolNewMessage = nullptr;
    QAction *toolReply = nullptr;
    QAction *toolForward = nullptr;
    QAction *toolPrint = nullptr;
    QAction *toolDelete = nullptr;
    QAction *toolCheckMail = nullptr;
    QAction *toolUpdate = nullptr;
    QAction *toolHomePage = nullptr;

    // Folder tree menu
    QMenu *treeMenu = nullptr;
    QAction *treeOpen = nullptr;
    QAction *treeClear = nullptr;

    // List menu
    QMenu *listMenu = nullptr;
    QAction *listReply = nullptr;
    QAction *listForward = nullptr;
    QAction *listEditDraft = nullptr;
    QMenu *listByMenu = nullptr;
    QAction *listByAddress = nullptr;
    QAction *listByDate = nullptr;
    QAction *listPrint = nullptr;
    QMenu *moveToMenu = nullptr;
    // Indexed by MessageFolder.
    std::array<QAction *, MessageFolderCount> moveTo{};
    QAction *listMarkRead = nullptr;
    QAction *listMarkUnread = nullptr;
    QAction *listSelectAll = nullptr;
    QAction *listDelete = nullptr;

    // Tray menu
    QMenu *trayMenu = nullptr;
    QAction *trayShowWindow = nullptr;
    QAction *trayNewMessage = nullptr;
    QAction *trayCheckMail = nullptr;
    QAction *traySettings = nullptr;
    QAction *trayUpdateSettings = nullptr;
    QAction *trayUpdate = nullptr;
    QAction *trayAbout = nullptr;
    QAction *trayClose = nullptr;

    // The commands that need a chosen message, apart from "Move to".
    QList<QAction *> messageCommands() const;
    // Enables or disables them; "Move to" follows only when includeMoveTo.
    void setMessageCommandsEnabled(bool enabled, bool includeMoveTo);
    // The toolbar's and the list menu's "Reply".
    void setReplyEnabled(bool enabled);
    // Reply and Forward need one marked message outside Drafts; Edit draft
    // one marked message in Drafts.
    void setComposeCommandsEnabled(bool oneMarked, bool inDrafts);
    // The menu bar's and the toolbar's Reply, Forward and Edit draft, off
    // until a message is chosen again (the list menu keeps its own rules).
    void disableBarComposeCommands();

private:
    void createMenuBar(QMainWindow *window, const QString &homePageCaption);
    void createToolBar(QMainWindow *window);
    void createTreeMenu(QWidget *parent);
    void createListMenu(QWidget *parent);
    void createTrayMenu(QWidget *parent);
};
