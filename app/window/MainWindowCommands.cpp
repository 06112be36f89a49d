// The main window's commands: what each menu entry, toolbar button and key
// is bound to.

#include "app/window/AboutBox.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/compose/ComposeCommands.h"
#include "app/compose/ComposeWindow.h"
#include "app/settings/SettingsDialog.h"
#include "app/update/UpdateScheduleDialog.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

// Every command action is bound here, and each handler runs inside ErrorBoundary::run, so a
// failure raised by a handler is dealt with there instead of leaving the Qt signal. Call it once
// the commands, the folder tree, the list view, the header strip and the viewer exist, since their
// pointers are used directly.
void MainWindow::connectCommands()
{
    MainCommands *c = m_commands;
    // The helper takes any argument-less MainWindow member and captures it by value in the lambda,
    // so one helper serves every action that maps straight onto a slot.
    auto bind = [this](QAction *action, void (MainWindow::*slot)()) {
        connect(action, &QAction::triggered, this, [this, slot] { ErrorBoundary::run([&] { (this->*slot)(); }); });
    };

    // Menu, toolbar and notification-area entries for the same command share one slot, so a
    // command's behaviour changes in a single place.
    for (QAction *action : {c->newMessage, c->toolNewMessage, c->trayNewMessage})
        bind(action, &MainWindow::newMessage);
    bind(c->saveAs, &MainWindow::saveMessageAs);
    bind(c->saveAttachments, &MainWindow::saveAttachments);
    bind(c->printPreview, &MainWindow::printPreview);
    for (QAction *action : {c->print, c->toolPrint, c->listPrint})
        bind(action, &MainWindow::printMessage);
    for (QAction *action : {c->exit, c->trayClose})
        bind(action, &MainWindow::exitProgram);

    // Mark all is also reached through the list's own Ctrl+A.
    for (QAction *action : {c->selectAll, c->listSelectAll})
        connect(action, &QAction::triggered, this,
                [this] { ErrorBoundary::run([this] { m_listController->markAll(); }); });
    // Every "Delete" deletes the marked messages, as the toolbar's does.
    for (QAction *action : {c->editDelete, c->toolDelete, c->listDelete})
        bind(action, &MainWindow::deleteMarkedMessages);
    for (QAction *action : {c->clearTrash, c->treeClear})
        bind(action, &MainWindow::clearTrash);
    for (QAction *action : {c->markRead, c->listMarkRead})
        bind(action, &MainWindow::markMarkedRead);
    for (QAction *action : {c->markUnread, c->listMarkUnread})
        bind(action, &MainWindow::markMarkedUnread);

    for (QAction *action : {c->checkMail, c->toolCheckMail, c->trayCheckMail})
        bind(action, &MainWindow::checkMail);
    for (QAction *action : {c->update, c->toolUpdate, c->trayUpdate})
        bind(action, &MainWindow::checkForUpdate);
    for (QAction *action : {c->settings, c->traySettings})
        bind(action, &MainWindow::showSettings);
    for (QAction *action : {c->updateSettings, c->trayUpdateSettings})
        bind(action, &MainWindow::showUpdateSettings);
    for (QAction *action : {c->homePage, c->toolHomePage})
        bind(action, &MainWindow::openHomePage);
    bind(c->help, &MainWindow::showHelp);
    for (QAction *action : {c->about, c->trayAbout})
        bind(action, &MainWindow::showAbout);
    bind(c->trayShowWindow, &MainWindow::showWindow);

    for (QAction *action : {c->toolReply, c->listReply})
        bind(action, &MainWindow::reply);
    bind(c->listByAddress, &MainWindow::sortByAddress);
    bind(c->listByDate, &MainWindow::sortByDate);
    // One move action per folder, indexed from 0 to MessageFolderCount - 1. Each lambda captures
    // its own n by value and turns it back into a MessageFolder, so moveTo[2] moves the marked
    // messages to MessageFolder(2).
    for (int n = 0; n < MessageFolderCount; ++n)
        connect(c->moveTo[n], &QAction::triggered, this,
                [this, n] { ErrorBoundary::run([&] { moveMarkedTo(MessageFolder(n)); }); });

    connect(c->treeOpen, &QAction::triggered, this,
            [this] { ErrorBoundary::run([this] { m_listController->openFolder(); }); });
    connect(m_folderTree, &FolderTree::menuRequested, this, &MainWindow::showTreeMenu);
    connect(m_listView, &MessageListView::menuRequested, this, &MainWindow::showListMenu);
    // The Delete key goes through the toolbar's Delete action, and only while that action is
    // enabled. The key therefore follows the button's enabling rules, does nothing when deleting
    // is off, and reaches the bound, error-guarded handler.
    connect(m_listView, &MessageListView::deleteKeyPressed, this, [this] {
        if (m_commands->toolDelete->isEnabled())
            m_commands->toolDelete->trigger();
    });

    connect(m_headerStrip, &HeaderStrip::viewAttachmentsRequested, this,
            [this] { ErrorBoundary::run([this] { viewAttachments(); }); });
    connect(m_headerStrip, &HeaderStrip::saveAttachmentsRequested, this,
            [this] { ErrorBoundary::run([this] { saveAttachments(); }); });
    connect(m_viewer, &MessageViewer::readDelayElapsed, this,
            [this] { ErrorBoundary::run([this] { markShownMessageRead(); }); });
}

// A null window (not yet given by setSecondaryWindows) is ignored. A visible one is raised and
// activated rather than opened twice. A hidden QDialog runs modally through exec, which blocks
// until it closes, and any other widget is shown without blocking.
void MainWindow::showModalOrRaise(QWidget *window)
{
    if (!window)
        return;
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->exec();
    else
        window->show();
}

// When the settings window is a hidden QDialog, exec blocks, so the interval is read after the
// dialog closes. When the dialog was already open, showModalOrRaise returns at once and the
// interval is applied before the user finishes.
void MainWindow::showSettings()
{
    showModalOrRaise(m_settingsDialog);
    // A changed interval takes effect at once.
    applyIntervalSetting();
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
    // The help page is a local file inside the data directory, opened with the desktop's default
    // handler.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_state.DataDirectory.helpPage()));
}

void MainWindow::openHomePage()
{
    // The address comes from the deployment values read with the service settings.
    QDesktopServices::openUrl(QUrl(m_deployment.HomePage));
}

// The commands below are carried out by the message operations (moving,
// deleting, read marks, sorting, saving), the viewer (printing, the read
// timer), the composer, the mail check and the update check.

void MainWindow::newMessage()
{
    // The composer commands work only once setSecondaryWindows has supplied a compose window.
    // Before that, New message and Reply do nothing.
    if (m_composeWindow)
        ComposeCommands::newMessage(*this, *m_composeWindow);
}

void MainWindow::reply()
{
    if (m_composeWindow)
        ComposeCommands::reply(*this, *m_composeWindow);
}

void MainWindow::checkForUpdate() {}
void MainWindow::runScheduledUpdateCheck() {}
