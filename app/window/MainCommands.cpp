/*
 * Builds every main-window command as a QAction in a single constructor pass: the menu bar, the
 * toolbar, and the pop-up menus of the folder tree, the list and the tray icon. Each action lands
 * in a public member that MainWindow later connects to its slots. Every action starts with its
 * caption, shortcut and enabled state. The commands that need a chosen message start off, and the
 * enabling helpers at the end switch them as the list's selection changes. The object and its
 * pop-up menus are both parented to the window, so they live as long as it does.
 */
#include "app/window/MainCommands.h"

#include "app/ui/Icons.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {

// Adds one captioned action to the menu, which owns it, and returns it. The default empty shortcut
// leaves the action without one, and enabled false makes it start greyed out.
QAction *addCommand(QMenu *menu, const QString &caption, const QKeySequence &shortcut = {},
                    bool enabled = true)
{
    QAction *action = menu->addAction(caption);
    action->setShortcut(shortcut);
    action->setEnabled(enabled);
    return action;
}

// Gives the caption of the Service menu's home-page entry. When QUrl finds a host in the address,
// the host alone is used. When it finds none, the address itself is used; for example, a bare word
// with no scheme parses as a path, so the word becomes the caption.
QString hostOf(const QString &address)
{
    // Before the user has set a service, the command is named for what it
    // will open.
    if (address.trimmed().isEmpty())
        return QStringLiteral("Service home page");
    const QString host = QUrl(address).host();
    return host.isEmpty() ? address : host;
}

} // namespace

// The home-page caption is worked out once, here. MainWindow::takeServiceSettings renames the
// menu-bar entry later if the address changes.
MainCommands::MainCommands(QMainWindow *window, const QString &homePage)
    : QObject(window)
{
    createMenuBar(window, hostOf(homePage));
    createToolBar(window);
    createTreeMenu(window);
    createListMenu(window);
    createTrayMenu(window);
}

// Fills the window's menu bar with File, Edit, Message, Service and Help. Everything that acts on
// a chosen message starts disabled, because nothing is chosen at start. New message, Select all,
// the two searches, the Service commands and Help start enabled.
void MainCommands::createMenuBar(QMainWindow *window, const QString &homePageCaption)
{
    QMenuBar *bar = window->menuBar();

    QMenu *file = bar->addMenu(tr("&File"));
    newMessage = addCommand(file, tr("New message..."), QKeySequence(Qt::CTRL | Qt::Key_N));
    newMessage->setIcon(Icons::icon(QStringLiteral("new_message")));
    saveAs = addCommand(file, tr("Save as..."), QKeySequence(Qt::CTRL | Qt::Key_S), false);
    // This entry is not in messageCommands(), so setMessageCommandsEnabled never switches it.
    saveAttachments = addCommand(file, tr("Save an attachments..."), {}, false);
    file->addSeparator();
    printPreview = addCommand(file, tr("Print preview..."), {}, false);
    print = addCommand(file, tr("Print.."), QKeySequence(Qt::CTRL | Qt::Key_P), false);
    print->setIcon(Icons::icon(QStringLiteral("print")));
    file->addSeparator();
    exit = addCommand(file, tr("Exit"));

    QMenu *edit = bar->addMenu(tr("&Edit"));
    selectAll = addCommand(edit, tr("Select all"), QKeySequence(Qt::CTRL | Qt::Key_A));
    editDelete = addCommand(edit, tr("Delete"), QKeySequence(Qt::CTRL | Qt::Key_D), false);
    editDelete->setIcon(Icons::icon(QStringLiteral("delete")));
    // Like saveAttachments, this is outside messageCommands() and keeps its own enabled state.
    clearTrash = addCommand(edit, tr("Clear"), {}, false);
    edit->addSeparator();
    markRead = addCommand(edit, tr("Mark as read"), QKeySequence(Qt::CTRL | Qt::Key_Q), false);
    markUnread = addCommand(edit, tr("Mark as unread"), {}, false);
    edit->addSeparator();
    quickFilter = addCommand(edit, tr("Quick filter"), QKeySequence(Qt::CTRL | Qt::Key_F));
    searchAllMail = addCommand(edit, tr("Search all mail..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));

    QMenu *message = bar->addMenu(tr("&Message"));
    reply = addCommand(message, tr("Reply"), QKeySequence(Qt::CTRL | Qt::Key_R), false);
    reply->setIcon(Icons::icon(QStringLiteral("reply")));
    forward = addCommand(message, tr("Forward"), QKeySequence(Qt::CTRL | Qt::Key_L), false);
    forward->setIcon(Icons::icon(QStringLiteral("forward")));
    message->addSeparator();
    editDraft = addCommand(message, tr("Edit draft"), {}, false);

    QMenu *service = bar->addMenu(tr("&Service"));
    checkMail = addCommand(service, tr("Check mail"), QKeySequence(Qt::CTRL | Qt::Key_M));
    checkMail->setIcon(Icons::icon(QStringLiteral("check_mail")));
    update = addCommand(service, tr("Update"));
    update->setIcon(Icons::icon(QStringLiteral("update")));
    service->addSeparator();
    settings = addCommand(service, tr("Settings..."));
    updateSettings = addCommand(service, tr("Update settings..."));
    service->addSeparator();
    // Its caption comes from hostOf. MainWindow enables or disables it depending on whether a
    // home-page address is known.
    homePage = addCommand(service, homePageCaption);
    homePage->setIcon(Icons::icon(QStringLiteral("home")));

    QMenu *helpMenu = bar->addMenu(tr("&Help"));
    help = addCommand(helpMenu, tr("Help"), QKeySequence(Qt::Key_F1));
    openDiagnostics = addCommand(helpMenu, tr("Open diagnostics folder"));
    helpMenu->addSeparator();
    about = addCommand(helpMenu, tr("About Zentrio+"), QKeySequence(Qt::SHIFT | Qt::Key_F10));
}

// Creates a single bar of large buttons with captions under their icons. It cannot be moved or
// floated, and it prevents its context menu, so a right click on it does not reach the window's
// own menu.
void MainCommands::createToolBar(QMainWindow *window)
{
    toolBar = new QToolBar(tr("Commands"), window);
    toolBar->setObjectName(QStringLiteral("commandBar"));
    // Every selector names commandBar, the object name set just above. The style therefore reaches
    // only this bar and its buttons, not other tool buttons in the window.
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
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setIconSize(QSize(24, 24));
    // The fixed height leaves room for the 50-pixel-high buttons that the lambda below sets.
    toolBar->setFixedHeight(55);
    window->addToolBar(Qt::TopToolBarArea, toolBar);

    // Toolbar actions are separate QAction objects from the menu ones. Each pair, such as
    // toolReply and reply, is therefore enabled on its own, and the helpers below switch both.
    // widgetForAction returns the button the bar made for the action; if that is not a
    // QToolButton, the sizing is skipped.
    auto addButton = [this](const QString &caption, const QString &icon, bool enabled) {
        QAction *action = toolBar->addAction(Icons::icon(icon), caption);
        action->setEnabled(enabled);
        if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(action))) {
            button->setFixedSize(89, 50);
            button->setCursor(Qt::PointingHandCursor);
            button->setAutoRaise(true);
        }
        return action;
    };
    toolNewMessage = addButton(tr("New message"), QStringLiteral("new_message"), true);
    toolReply = addButton(tr("Reply"), QStringLiteral("reply"), false);
    toolForward = addButton(tr("Forward"), QStringLiteral("forward"), false);
    toolPrint = addButton(tr("Print"), QStringLiteral("print"), false);
    toolDelete = addButton(tr("Delete"), QStringLiteral("delete"), false);
    toolCheckMail = addButton(tr("Check mail"), QStringLiteral("check_mail"), true);
    toolUpdate = addButton(tr("Update"), QStringLiteral("update"), true);
    // Unlike the Service menu's entry, this caption is fixed and does not follow the home page's
    // host.
    toolHomePage = addButton(tr("Zentrio"), QStringLiteral("home"), true);
}

void MainCommands::createTreeMenu(QWidget *parent)
{
    // The tree menu's Open is always available; its Clear starts off.
    treeMenu = new QMenu(parent);
    treeOpen = addCommand(treeMenu, tr("Open"));
    treeClear = addCommand(treeMenu, tr("Clear"), {}, false);
}

void MainCommands::createListMenu(QWidget *parent)
{
    listMenu = new QMenu(parent);
    listReply = addCommand(listMenu, tr("Reply"), {}, false);
    listReply->setIcon(Icons::icon(QStringLiteral("reply")));
    // The default action is shown emphasised in the menu.
    listMenu->setDefaultAction(listReply);
    listForward = addCommand(listMenu, tr("Forward"), {}, false);
    listForward->setIcon(Icons::icon(QStringLiteral("forward")));
    listEditDraft = addCommand(listMenu, tr("Edit draft"), {}, false);
    listMenu->addSeparator();
    listByMenu = listMenu->addMenu(tr("List by"));
    listByAddress = addCommand(listByMenu, tr("E-mail"));
    listByDate = addCommand(listByMenu, tr("Date"));
    listMenu->addSeparator();
    listPrint = addCommand(listMenu, tr("Print"), {}, false);
    listPrint->setIcon(Icons::icon(QStringLiteral("print")));
    listMenu->addSeparator();
    // The submenu as a whole starts disabled while its entries stay enabled. Only
    // setMessageCommandsEnabled with includeMoveTo switches it.
    moveToMenu = listMenu->addMenu(tr("Move to"));
    moveToMenu->setEnabled(false);
    // Each entry sits at the index of its folder's enum value, so a caller can look up the action
    // for a folder directly.
    moveTo[int(MessageFolder::Inbox)] = addCommand(moveToMenu, tr("Inbox"));
    moveTo[int(MessageFolder::Sent)] = addCommand(moveToMenu, tr("Sent"));
    moveTo[int(MessageFolder::Drafts)] = addCommand(moveToMenu, tr("Drafts"));
    moveTo[int(MessageFolder::Removed)] = addCommand(moveToMenu, tr("Removed"));
    listMenu->addSeparator();
    listMarkRead = addCommand(listMenu, tr("Mark as read"), {}, false);
    listMarkUnread = addCommand(listMenu, tr("Mark as unread"), {}, false);
    listMenu->addSeparator();
    // The shortcut is shown here but served by the Edit menu's "Select all".
    listSelectAll = addCommand(listMenu, tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    listDelete = addCommand(listMenu, tr("Delete"), {}, false);
    listDelete->setIcon(Icons::icon(QStringLiteral("delete")));
}

void MainCommands::createTrayMenu(QWidget *parent)
{
    trayMenu = new QMenu(parent);
    trayShowWindow = addCommand(trayMenu, tr("Show window"));
    trayMenu->setDefaultAction(trayShowWindow);
    trayMenu->addSeparator();
    trayNewMessage = addCommand(trayMenu, tr("New message..."));
    trayCheckMail = addCommand(trayMenu, tr("Check mail"));
    trayMenu->addSeparator();
    traySettings = addCommand(trayMenu, tr("Settings..."));
    trayUpdateSettings = addCommand(trayMenu, tr("Update settings..."));
    trayMenu->addSeparator();
    trayUpdate = addCommand(trayMenu, tr("Update"));
    trayMenu->addSeparator();
    trayAbout = addCommand(trayMenu, tr("About"));
    trayMenu->addSeparator();
    trayClose = addCommand(trayMenu, tr("Close"));
}

// Gathers the menu-bar, toolbar and list-menu actions that need a chosen message. saveAttachments,
// clearTrash, the tree's Clear and the Move to entries are not among them.
QList<QAction *> MainCommands::messageCommands() const
{
    return {listPrint, listReply, listMarkRead, listMarkUnread, listDelete, markRead,
            markUnread, editDelete, saveAs, printPreview, print, toolReply,
            toolPrint, toolDelete, reply, forward, editDraft, toolForward,
            listForward, listEditDraft};
}

// Switches every action of messageCommands() alike, including Reply, Forward and Edit draft. A
// caller that wants those to follow the one-marked and Drafts rules must call
// setComposeCommandsEnabled afterwards, or this call overrides them. Only the Move to submenu
// itself is switched, never its entries.
void MainCommands::setMessageCommandsEnabled(bool enabled, bool includeMoveTo)
{
    for (QAction *action : messageCommands())
        action->setEnabled(enabled);
    if (includeMoveTo)
        moveToMenu->setEnabled(enabled);
}

// Covers only the toolbar's and the list menu's Reply; the menu bar's Reply is switched in
// setComposeCommandsEnabled.
void MainCommands::setReplyEnabled(bool enabled)
{
    toolReply->setEnabled(enabled);
    listReply->setEnabled(enabled);
}

// Example: one marked message in the Inbox (oneMarked true, inDrafts false) gives quoting true.
// The three Reply and three Forward actions turn on, and both Edit draft actions turn off. The
// same in Drafts reverses this, and two marked messages turn all eight off.
void MainCommands::setComposeCommandsEnabled(bool oneMarked, bool inDrafts)
{
    const bool quoting = oneMarked && !inDrafts;
    setReplyEnabled(quoting);
    for (QAction *action : {reply, forward, toolForward, listForward})
        action->setEnabled(quoting);
    for (QAction *action : {editDraft, listEditDraft})
        action->setEnabled(oneMarked && inDrafts);
}

// Turns off the menu bar's Reply, Forward and Edit draft and the toolbar's Forward. The list-menu
// actions keep whatever state they had.
void MainCommands::disableBarComposeCommands()
{
    for (QAction *action : {reply, forward, editDraft, toolForward})
        action->setEnabled(false);
}
