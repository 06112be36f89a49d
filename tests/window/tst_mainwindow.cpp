#include "common/DataDirectory.h"
#include "app/ui/ErrorBoundary.h"
#include "common/FileError.h"
#include "app/window/FolderTree.h"
#include "app/window/FolderTreeDelegate.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MailCheckController.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListDelegate.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/window/ProgramWindows.h"
#include "app/window/ReorderButtons.h"
#include "tests/support/BuiltDriver.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/WindowTestMain.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/ModalBoxWatch.h"
#include "tests/support/ListClicks.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

// Drives the real main window over real message folders in a temporary data
// directory.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpListsEveryFolderAndShowsTheInbox();
    void failedStartUpStepEndsTheSequence();
    void runsWithoutAUsableDriver_data();
    void runsWithoutAUsableDriver();
    void menusHoldTheCommandsInOrder_data();
    void menusHoldTheCommandsInOrder();
    void commandStatesAtStart();
    void switchingFolders_data();
    void switchingFolders();
    void emptyFolderOffersNothingToChoose();
    void clickAndControlClickMarkRows();
    void replyNeedsExactlyOneMarkedRowOutsideDrafts();
    void markAllMarksEveryRow();
    void flagCycleRewritesLineThree();
    void reorderExchangesMessagesOnDisk();
    void reorderAtTheEndsChangesNothing();
    void relistingKeepsTheUserPlace();
    void viewerKeepsItsPageForOneLoad();
    void closeHidesAndExitEnds();
    void menusEnableByFolder();
    void counterTextsAndColours();
    void cellPictures_data();
    void cellPictures();
    void markedRowsAreDrawnHighlighted();
    void splitterKeepsTheTree();
    void errorsAtTheEventBoundaryAreShown();
    void keyboardGoesToTheListOnActivationAndOpening();
    void minimiseHidesToTheNotificationArea_data();
    void minimiseHidesToTheNotificationArea();
    void settingsCancelledLeaveTheIntervalTimerAlone();
    void diagnosticsFolderMadeOwnerOnlyAndOpened();
    void screenshot();

private:
    // Builds a path inside the Inbox folder; for example, inbox("0/plan.pdf") gives "<inbox
    // folder>/0/plan.pdf".
    QString inbox(const QString &name) const
    {
        return m_data.folderPath(MessageFolder::Inbox) + u'/' + name;
    }
    MainWindow *window() const { return m_fixture->mainWindow(); }
    QStringList &notices() { return m_fixture->notices(); }
    MessageListView *list() const { return window()->listView(); }
    const QList<MessageRow> &rows() const { return window()->listModel()->rows(); }
    // Clicks one cell of the message list; the column numbers follow cellPictures, where column 4
    // holds the subject.
    void clickCell(int row, int column, Qt::KeyboardModifiers modifiers = {});
    void clickFolder(MessageFolder folder);
    // File names of the marked rows, in list order; used throughout as the check of what a click
    // or key marked.
    QStringList markedFiles() const;
    // The windows made again over this driver, shown.
    void reopenWith(std::unique_ptr<DriverLibrary> driver);

    std::unique_ptr<WindowFixture> m_fixture;
    DataDirectory m_data;
};

namespace {
// Every fixture message shares the date "Mar 14" and size "3KB", and its body is one paragraph
// holding the subject. Leading spaces in importance and the correspondent's last digit select the
// pictures shown in cellPictures_data: three spaces mean high importance, and a final 0 means
// unread.
QByteArray message(const QString &importance, const QString &attachments, const QString &correspondent,
                   const QString &subject)
{
    return messageBytes({importance, attachments, {}, correspondent, subject, QStringLiteral("Mar 14"),
                         QStringLiteral("3KB")},
                        QStringLiteral("<p>%1</p>\r\n").arg(subject));
}
} // namespace

void TestMainWindow::init()
{
    // An installation's settings: no account, every option off.
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    m_data = m_fixture->data();
    const QString in = m_data.folderPath(MessageFolder::Inbox);
    WRITE_FIXTURE(in + QStringLiteral("/0.html"),
                 message(QStringLiteral("   "), QStringLiteral("plan.pdf|"),
                         QStringLiteral("|ann@zentrio.test|Ann Archer0"), QStringLiteral("Quarterly plan")));
    WRITE_FIXTURE(in + QStringLiteral("/1.html"),
                 message({}, {}, QStringLiteral("bob@zentrio.test|Bob Baker1"), QStringLiteral("Lunch?")));
    WRITE_FIXTURE(in + QStringLiteral("/2.html"),
                 message(QStringLiteral(" "), {}, QStringLiteral("|cy@zentrio.test|Cy Cole0"),
                         QStringLiteral("Photos from the trip")));
    WRITE_FIXTURE(in + QStringLiteral("/10.html"),
                 message({}, {}, QStringLiteral("dee@zentrio.test|Dee Dale2"), QStringLiteral("Re: Invoice")));
    // Folder 0 holds 0.html's attachment; the reorder tests check that it travels with its
    // message.
    QVERIFY(QDir(in).mkpath(QStringLiteral("0")));
    WRITE_FIXTURE(in + QStringLiteral("/0/plan.pdf"), "pdf");
    const QString sent = m_data.folderPath(MessageFolder::Sent);
    WRITE_FIXTURE(sent + QStringLiteral("/0.html"),
                 message({}, {}, QStringLiteral("ann@zentrio.test|Me1"), QStringLiteral("Sent one")));
    WRITE_FIXTURE(sent + QStringLiteral("/1.html"),
                 message({}, {}, QStringLiteral("bob@zentrio.test|Me1"), QStringLiteral("Sent two")));
    WRITE_FIXTURE(m_data.folderPath(MessageFolder::Drafts) + QStringLiteral("/0.html"),
                 message({}, {}, QStringLiteral("|cy@zentrio.test|Me0"), QStringLiteral("Draft")));

    // The windows open only after every file is written, so the first listing sees all of them.
    QVERIFY(m_fixture->openWindows());
}

void TestMainWindow::reopenWith(std::unique_ptr<DriverLibrary> driver)
{
    // A QVERIFY failure here returns from this helper only; QTest still records the failure for
    // the calling test.
    QVERIFY(m_fixture->openWindowsWith(std::move(driver)));
}

void TestMainWindow::cleanup()
{
    m_fixture.reset();
}

void TestMainWindow::clickCell(int row, int column, Qt::KeyboardModifiers modifiers)
{
    // Qualified with :: to reach the free helper from ListClicks instead of calling this member
    // again.
    QVERIFY(::clickCell(list(), row, column, modifiers));
}

void TestMainWindow::clickFolder(MessageFolder folder)
{
    FolderTree *tree = window()->folderTree();
    // Clicks the centre of the folder's rectangle, in viewport coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->folderRect(folder).center());
}

QStringList TestMainWindow::markedFiles() const
{
    QStringList names;
    for (const MessageRow &row : rows())
        if (rowIsMarked(row))
            names << rowFileName(row);
    return names;
}

void TestMainWindow::startUpListsEveryFolderAndShowsTheInbox()
{
    const MessageListController *list = window()->listController();
    // Start-up writes its marker file DLL.txt in the settings folder;
    // failedStartUpStepEndsTheSequence covers a failed write.
    QCOMPARE(readFixture(m_data.settingsFile(QStringLiteral("DLL.txt"))), QByteArray("None"));
    QCOMPARE(window()->windowTitle(), QStringLiteral(" Zentrio+"));
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 4, not read 2"));
    QCOMPARE(window()->folderTitle()->text(), QStringLiteral("  Inbox"));
    // One count per folder, indexed by MessageFolder and in the order the loop below uses; the
    // Inbox entry agrees with the status text of four messages, two unread (0.html and 2.html,
    // whose correspondents end in 0).
    const FolderCounts expected{FolderCount{2, 2}, FolderCount{0, 2}, FolderCount{1, 0}, FolderCount{0, 0}};
    QCOMPARE(list->folderCounts(), expected);
    // The tree draws what the list counted.
    for (int n = 0; n < MessageFolderCount; ++n)
        QCOMPARE(window()->folderTree()->shownCount(MessageFolder(n)), expected[n]);
    // Start-up lists the Inbox without choosing a message, so the viewer stays on about:blank and
    // the header strip and reorder buttons stay hidden.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(list->rememberedTopRow(), 1);
    QVERIFY(window()->viewer()->navigationAllowed());
    QVERIFY(m_fixture->driver()->isLoaded());
    QVERIFY(!m_fixture->driver()->busy());

    QStringList order;
    for (const MessageRow &row : rows())
        order << row[MessageColumn::ImportanceAndFile];
    // File names sort as text, so 10.html comes before 2.html; each cell carries the importance
    // spaces in front of the name.
    QCOMPARE(order, QStringList({QStringLiteral("   0.html"), QStringLiteral("1.html"),
                                 QStringLiteral("10.html"), QStringLiteral(" 2.html")}));
    QVERIFY(window()->headerStrip()->isHidden());
    QVERIFY(window()->reorderButtons()->isHidden());
    QCOMPARE(window()->headerStrip()->firstFieldCaption(), QStringLiteral("From address:"));
    QCOMPARE(window()->viewer()->requestedUrl(), QUrl(QStringLiteral("about:blank")));
    QVERIFY(notices().isEmpty());
    // The first paint has run its actions once.
    QTRY_VERIFY(window()->firstPaintDone());
}

void TestMainWindow::failedStartUpStepEndsTheSequence()
{
    // Without a settings directory the start-up marker cannot be written: the
    // error is shown, nothing is listed, and the window still comes up.
    m_fixture->closeWindows();
    QVERIFY(QDir(m_data.settingsPath()).removeRecursively());
    m_fixture->takeNotices();
    // The windows are made but not shown, so the start-up sequence runs with the notices already
    // cleared.
    m_fixture->makeWindows();
    QCOMPARE(notices().size(), 1);
    QVERIFY2(notices().first().contains(QStringLiteral("DLL.txt")), qPrintable(notices().first()));
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 0, not read 0 "));
    QCOMPARE(window()->listController()->folderCounts()[0], FolderCount{});
    // Nothing is listed, so only the non-message row 0 remains.
    QCOMPARE(rows().size(), 1);
    window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The user can still list a folder.
    clickFolder(MessageFolder::Inbox);
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 4, not read 2"));
}

void TestMainWindow::runsWithoutAUsableDriver_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("detail"); // what the notice says after its first line
    // A path under the application directory that does not exist; its notice repeats the whole
    // path.
    const QString absent = QCoreApplication::applicationDirPath() + QStringLiteral("/absent/librovix.so");
    QTest::newRow("no file") << absent << absent;
    QTest::newRow("not a library") << QStringLiteral(NOT_A_LIBRARY) << QStringLiteral("not-a-library.so");
    QTest::newRow("lacks a function") << QStringLiteral(STUB_LACKING) << QStringLiteral("lacks the function SendMail");
}

void TestMainWindow::runsWithoutAUsableDriver()
{
    QFETCH(QString, library);
    QFETCH(QString, detail);
    auto driver = std::make_unique<DriverLibrary>();
    // The library fails to load before the fixture gets it, so the windows open over a driver that
    // is not loaded.
    QVERIFY(!driver->load(library));
    notices().clear();
    reopenWith(std::move(driver));
    // Said once, as the window comes up, with what is wrong with which file.
    QCOMPARE(notices().size(), 1);
    QVERIFY2(notices().first().startsWith(DriverLibrary::missingNotice()), qPrintable(notices().first()));
    QVERIFY2(notices().first().contains(detail), qPrintable(notices().first()));
    notices().clear();

    // Opening, reading and filing mail work as ever.
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 4, not read 2"));
    clickFolder(MessageFolder::Sent);
    QCOMPARE(window()->listController()->listedFolder(), MessageFolder::Sent);
    clickFolder(MessageFolder::Inbox);
    clickCell(1, 4);
    QCOMPARE(window()->viewer()->requestedUrl(), QUrl::fromLocalFile(inbox(QStringLiteral("0.html"))));
    // The list menu's enable states are prepared first, as opening the menu would, before a Move
    // to entry is triggered.
    window()->listController()->prepareListMenu();
    window()->commands()->moveTo[int(MessageFolder::Removed)]->trigger();
    QVERIFY(!QFile::exists(inbox(QStringLiteral("0.html"))));
    QVERIFY(QFile::exists(m_data.folderPath(MessageFolder::Removed) + QStringLiteral("/0.html")));
    // Moving one message gives the Trash (MessageFolder::Removed) a total of 1.
    QCOMPARE(window()->listController()->folderCounts()[int(MessageFolder::Removed)].total(), 1);
    QVERIFY2(notices().isEmpty(), qPrintable(notices().join(u'\n')));

    // A check says why it cannot run, and calls nothing.
    window()->commands()->checkMail->trigger();
    // The check gives exactly one notice and never makes the driver busy.
    QCOMPARE(notices(), QStringList{DriverLibrary::unavailableNotice()});
    QVERIFY(!m_fixture->driver()->busy());

    // Exit ends the program as ever.
    QSignalSpy exits(window(), &MainWindow::exitAccepted);
    // exitAccepted fires once, with or without a usable driver.
    window()->exitProgram();
    QCOMPARE(exits.size(), 1);
}

void TestMainWindow::menusHoldTheCommandsInOrder_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("entries");
    // "-" is a separator; a shortcut follows a tab.
    QTest::newRow("File") << QStringLiteral("&File")
                          << QStringList{QStringLiteral("New message...\tCtrl+N"), QStringLiteral("Save as...\tCtrl+S"),
                                         QStringLiteral("Save an attachments..."), QStringLiteral("-"),
                                         QStringLiteral("Export"), QStringLiteral("Import messages..."),
                                         QStringLiteral("-"), QStringLiteral("Print preview..."), QStringLiteral("Print..\tCtrl+P"),
                                         QStringLiteral("-"), QStringLiteral("Exit")};
    QTest::newRow("Edit") << QStringLiteral("&Edit")
                          << QStringList{QStringLiteral("Select all\tCtrl+A"), QStringLiteral("Delete\tCtrl+D"),
                                         QStringLiteral("Clear"), QStringLiteral("-"),
                                         QStringLiteral("Mark as read\tCtrl+Q"), QStringLiteral("Mark as unread"),
                                         QStringLiteral("-"), QStringLiteral("Quick filter\tCtrl+F"),
                                         QStringLiteral("Search all mail...\tCtrl+Shift+F")};
    QTest::newRow("Message") << QStringLiteral("&Message")
                             << QStringList{QStringLiteral("Reply\tCtrl+R"), QStringLiteral("Forward\tCtrl+L"),
                                            QStringLiteral("-"), QStringLiteral("Edit draft")};
    QTest::newRow("Service") << QStringLiteral("&Service")
                             << QStringList{QStringLiteral("Check mail\tCtrl+M"), QStringLiteral("Update"),
                                            QStringLiteral("-"), QStringLiteral("Settings..."),
                                            QStringLiteral("Update settings..."), QStringLiteral("-"),
                                            QStringLiteral("*home*")};
    QTest::newRow("Help") << QStringLiteral("&Help")
                          << QStringList{QStringLiteral("Help\tF1"), QStringLiteral("Open diagnostics folder"),
                                         QStringLiteral("-"), QStringLiteral("About Zentrio+\tShift+F10")};
    QTest::newRow("list menu") << QStringLiteral("list")
                               << QStringList{QStringLiteral("Reply"), QStringLiteral("Forward"),
                                              QStringLiteral("Edit draft"), QStringLiteral("-"), QStringLiteral("List by"),
                                              QStringLiteral("-"), QStringLiteral("Print"), QStringLiteral("-"),
                                              QStringLiteral("Move to"), QStringLiteral("-"),
                                              QStringLiteral("Export"), QStringLiteral("-"),
                                              QStringLiteral("Mark as read"), QStringLiteral("Mark as unread"),
                                              QStringLiteral("-"), QStringLiteral("Select All\tCtrl+A"),
                                              QStringLiteral("Delete")};
    QTest::newRow("tray menu") << QStringLiteral("tray")
                               << QStringList{QStringLiteral("Show window"), QStringLiteral("-"),
                                              QStringLiteral("New message..."), QStringLiteral("Check mail"),
                                              QStringLiteral("-"), QStringLiteral("Settings..."),
                                              QStringLiteral("Update settings..."), QStringLiteral("-"),
                                              QStringLiteral("Update"), QStringLiteral("-"), QStringLiteral("About"),
                                              QStringLiteral("-"), QStringLiteral("Close")};
}

void TestMainWindow::menusHoldTheCommandsInOrder()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, entries);
    MainCommands *commands = window()->commands();
    QList<QAction *> actions;
    // "list" and "tray" name the two context menus; any other value is matched against menu bar
    // titles, ampersand included.
    if (menu == u"list")
        actions = commands->listMenu->actions();
    else if (menu == u"tray")
        actions = commands->trayMenu->actions();
    else
        for (QAction *top : window()->menuBar()->actions())
            if (top->text() == menu)
                actions = top->menu()->actions();
    QStringList found;
    for (QAction *action : actions) {
        // Each entry becomes "-" for a separator, or the text followed by a tab and the shortcut,
        // matching the table in menusHoldTheCommandsInOrder_data.
        QString entry = action->isSeparator() ? QStringLiteral("-") : action->text();
        if (!action->shortcut().isEmpty())
            entry += u'\t' + action->shortcut().toString();
        found << entry;
    }
    // The last Service entry is the host of the deployment's home page; once checked, it is
    // replaced by "*home*" so that the table needs no fixed address.
    if (menu == u"&Service") {
        QCOMPARE(found.last(), QUrl(window()->deployment().HomePage).host());
        found.last() = QStringLiteral("*home*");
    }
    QCOMPARE(found, entries);
}

namespace {

// Collects the addresses handed to the system instead of opening a file manager.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

void TestMainWindow::diagnosticsFolderMadeOwnerOnlyAndOpened()
{
    OpenedUrls urls;
    // The handler is registered for this test alone and removed right after the trigger, before
    // any comparison can fail and leave it registered for later tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    const QString folder = m_data.diagnosticsPath();
    // The folder does not exist yet, so the command itself has to create it.
    QVERIFY(!QFileInfo::exists(folder));

    window()->commands()->openDiagnostics->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QVERIFY(QFileInfo(folder).isDir());
    // Every group and other read and execute bit must be clear, leaving the folder readable by its
    // owner only.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
}

void TestMainWindow::commandStatesAtStart()
{
    MainCommands *c = window()->commands();
    // At start the Inbox is listed and nothing is chosen, so only commands that need no chosen
    // message are enabled.
    const QList<QAction *> enabled = {c->newMessage, c->exit, c->selectAll, c->checkMail, c->update,
                                      c->settings, c->updateSettings, c->homePage, c->help, c->about,
                                      c->toolNewMessage, c->toolCheckMail, c->toolUpdate, c->toolHomePage,
                                      c->treeOpen, c->listByAddress, c->listByDate, c->listSelectAll,
                                      c->trayShowWindow, c->trayClose, c->quickFilter, c->searchAllMail};
    const QList<QAction *> disabled = {c->saveAs, c->saveAttachments, c->printPreview, c->print,
                                       c->editDelete, c->clearTrash, c->markRead, c->markUnread,
                                       c->toolReply, c->toolPrint, c->toolDelete, c->treeClear,
                                       c->listReply, c->listPrint, c->listMarkRead, c->listMarkUnread,
                                       c->listDelete, c->reply, c->forward, c->editDraft, c->toolForward,
                                       c->listForward, c->listEditDraft};
    for (QAction *action : enabled)
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    for (QAction *action : disabled)
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    // Move to is a menu, so it is checked apart from the actions.
    QVERIFY(!c->moveToMenu->isEnabled());
    QStringList toolbar;
    for (QAction *action : c->toolBar->actions())
        toolbar << action->text();
    QCOMPARE(toolbar, QStringList({QStringLiteral("New message"), QStringLiteral("Reply"), QStringLiteral("Forward"),
                                   QStringLiteral("Print"),
                                   QStringLiteral("Delete"), QStringLiteral("Check mail"), QStringLiteral("Update"),
                                   QStringLiteral("Zentrio")}));
}

void TestMainWindow::switchingFolders_data()
{
    QTest::addColumn<MessageFolder>("folder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("clearEnabled");
    // Sent and Drafts label the first header field "Send to:"; Clear is enabled only when the
    // Trash is listed.
    QTest::newRow("Sent") << MessageFolder::Sent << QStringLiteral("  Sent") << QStringLiteral("Send to:")
                          << QStringLiteral(" Messages 2, not read 0") << false;
    QTest::newRow("Drafts") << MessageFolder::Drafts << QStringLiteral("  Drafts") << QStringLiteral("Send to:")
                            << QStringLiteral(" Messages 1, not read 1") << false;
    QTest::newRow("Trash") << MessageFolder::Removed << QStringLiteral("  Trash")
                           << QStringLiteral("From adress:") << QStringLiteral(" Messages 0, not read 0") << true;
}

void TestMainWindow::switchingFolders()
{
    QFETCH(MessageFolder, folder);
    QFETCH(QString, title);
    QFETCH(QString, caption);
    QFETCH(QString, status);
    QFETCH(bool, clearEnabled);

    // A message is chosen first, so the test shows that a folder switch resets the choice to row 0
    // and unmarks everything.
    clickCell(1, 4);
    QCOMPARE(window()->listController()->currentRow(), 1);
    clickFolder(folder);
    QCOMPARE(window()->listController()->listedFolder(), folder);
    QCOMPARE(window()->folderTitle()->text(), title);
    QCOMPARE(window()->headerStrip()->firstFieldCaption(), caption);
    QCOMPARE(window()->statusText()->text(), status);
    QCOMPARE(window()->commands()->clearTrash->isEnabled(), clearEnabled);
    QCOMPARE(window()->listController()->currentRow(), 0);
    QVERIFY(window()->reorderButtons()->isHidden());
    QVERIFY(window()->headerStrip()->isHidden());
    QVERIFY(!window()->commands()->toolDelete->isEnabled());
    QVERIFY(markedFiles().isEmpty());

    clickFolder(MessageFolder::Inbox);
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 4, not read 2"));
    QCOMPARE(window()->headerStrip()->firstFieldCaption(), QStringLiteral("From adress:"));
}

void TestMainWindow::emptyFolderOffersNothingToChoose()
{
    clickFolder(MessageFolder::Removed);
    // An empty folder still lists one row, the empty non-message row.
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().first(), MessageRow{});
    // Row 1 does not exist here, so the click chooses nothing.
    clickCell(1, 4);
    QCOMPARE(window()->listController()->currentRow(), 0);
    QVERIFY(markedFiles().isEmpty());
    QVERIFY(window()->reorderButtons()->isHidden());
    // Ctrl+A marks nothing that is not a message.
    window()->commands()->selectAll->trigger();
    // The lone empty row stays unmarked after Select all.
    QCOMPARE(rows().first(), MessageRow{});
}

void TestMainWindow::clickAndControlClickMarkRows()
{
    MessageViewer *viewer = window()->viewer();
    clickCell(1, 4);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("0.html")});
    QCOMPARE(window()->listController()->currentRow(), 1);
    // 0.html is unread, so choosing it arms the read timer.
    QVERIFY(viewer->readTimerActive());
    QCOMPARE(viewer->requestedUrl(), QUrl::fromLocalFile(inbox(QStringLiteral("0.html"))));
    QVERIFY(!window()->headerStrip()->isHidden());
    QVERIFY(!window()->reorderButtons()->isHidden());
    QCOMPARE(window()->headerStrip()->addressField()->text(), QStringLiteral("ann@zentrio.test"));
    QCOMPARE(window()->headerStrip()->subjectField()->text(), QStringLiteral("Quarterly plan"));
    QVERIFY(window()->headerStrip()->hasAttachmentButtons());
    QVERIFY(window()->commands()->saveAttachments->isEnabled());
    QVERIFY(window()->commands()->toolDelete->isEnabled());

    // Ctrl adds the unread row 4 without arming the read timer.
    clickCell(4, 3, Qt::ControlModifier);
    QCOMPARE(markedFiles(), QStringList({QStringLiteral("0.html"), QStringLiteral("2.html")}));
    QVERIFY(!viewer->readTimerActive());
    QCOMPARE(window()->listController()->currentRow(), 4);
    QVERIFY(!window()->headerStrip()->hasAttachmentButtons());

    // Ctrl on a marked row unmarks it.
    clickCell(1, 5, Qt::ControlModifier);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("2.html")});

    // A plain click on a read row marks only it; no timer for a read message.
    clickCell(2, 5);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("1.html")});
    QVERIFY(!viewer->readTimerActive());

    // The keyboard moves the choice like a click.
    list()->setFocus();
    // Down from row 2 reaches row 3, 10.html, and marks it alone, as a plain click would.
    QTest::keyClick(list(), Qt::Key_Down);
    QCOMPARE(window()->listController()->currentRow(), 3);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("10.html")});
}

void TestMainWindow::replyNeedsExactlyOneMarkedRowOutsideDrafts()
{
    MainCommands *c = window()->commands();
    clickCell(1, 4);
    QVERIFY(c->toolReply->isEnabled());
    QVERIFY(c->listReply->isEnabled());
    // A second marked row disables Reply; unmarking it with another Ctrl click enables Reply
    // again, and unmarking the last one disables it.
    clickCell(2, 4, Qt::ControlModifier);
    QVERIFY(!c->toolReply->isEnabled());
    clickCell(2, 4, Qt::ControlModifier);
    QVERIFY(c->toolReply->isEnabled());
    clickCell(1, 4, Qt::ControlModifier);
    QVERIFY(markedFiles().isEmpty());
    QVERIFY(!c->toolReply->isEnabled());

    // In Drafts one marked row still leaves Reply disabled, while Delete stays enabled.
    clickFolder(MessageFolder::Drafts);
    clickCell(1, 4);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("0.html")});
    QVERIFY(!c->toolReply->isEnabled());
    QVERIFY(c->toolDelete->isEnabled());
}

void TestMainWindow::markAllMarksEveryRow()
{
    clickCell(3, 4);
    list()->setFocus();
    // Ctrl+A marks all four messages and moves the current row to 1, even though row 3 was chosen.
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(markedFiles().size(), 4);
    QCOMPARE(window()->listController()->currentRow(), 1);
    QVERIFY(!window()->commands()->toolReply->isEnabled());
    // In a freshly opened folder, Mark all chooses row 1 as a click would.
    clickFolder(MessageFolder::Sent);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window()->listController()->currentRow(), 1);
    QCOMPARE(markedFiles().size(), 2);
    QVERIFY(window()->commands()->toolDelete->isEnabled());
    QVERIFY(!window()->headerStrip()->isHidden());

    // Marking is the list's business: the files keep their size line.
    QVERIFY(readFixture(inbox(QStringLiteral("1.html"))).contains("<!3KB>"));
}

void TestMainWindow::flagCycleRewritesLineThree()
{
    const QString path = inbox(QStringLiteral("1.html"));
    // Lines are split on '\n' only, so line three keeps its trailing '\r' from the "\r\n" ending.
    auto lineThree = [&] { return readFixture(path).split('\n').value(2); };
    // 1.html starts without a flag, so three clicks on its flag cell give " ", then "  ", then
    // none again; each step is checked in the model and in the file.
    const QStringList expected = {QStringLiteral(" "), QStringLiteral("  "), QString()};
    for (const QString &flag : expected) {
        clickCell(2, MessageColumn::Flag);
        QCOMPARE(rows().at(1)[MessageColumn::Flag], flag);
        QCOMPARE(lineThree(), "<!" + flag.toUtf8() + ">\r");
    }
    QVERIFY(readFixture(path).contains("<p>Lunch?</p>"));
    // A relisting reselects the row without touching its flag again.
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    QCOMPARE(lineThree(), QByteArray("<!>\r"));
}

void TestMainWindow::reorderExchangesMessagesOnDisk()
{
    // An extra file in 0's folder and a reference "1/x.png" in 1.html show that an exchange
    // renames the folders and rewrites the references to match.
    WRITE_FIXTURE(inbox(QStringLiteral("0/pic.png")), "picture of 0");
    WRITE_FIXTURE(inbox(QStringLiteral("1.html")),
                 message({}, {}, QStringLiteral("bob@zentrio.test|Bob Baker1"), QStringLiteral("Lunch?"))
                     + "<img src=\"1/x.png\">\r\n");
    clickCell(1, 4);
    // Down on row 1 swaps 0.html with 1.html: content, attachment folder and references.
    QTest::mouseClick(window()->reorderButtons()->downButton(), Qt::LeftButton);

    QCOMPARE(window()->listController()->currentRow(), 2);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("1.html")});
    QCOMPARE(rows().at(0)[MessageColumn::Subject], QStringLiteral("Lunch?"));
    QCOMPARE(rows().at(0)[MessageColumn::ImportanceAndFile], QStringLiteral("0.html"));
    QCOMPARE(rows().at(1)[MessageColumn::Subject], QStringLiteral("Quarterly plan"));
    // Importance travels with the content: Quarterly plan now shows as "   1.html".
    QCOMPARE(rows().at(1)[MessageColumn::ImportanceAndFile], QStringLiteral("   1.html"));

    QVERIFY(readFixture(inbox(QStringLiteral("1.html"))).contains("Quarterly plan"));
    QCOMPARE(readFixture(inbox(QStringLiteral("1/pic.png"))), QByteArray("picture of 0"));
    const QByteArray formerOne = readFixture(inbox(QStringLiteral("0.html")));
    QVERIFY(formerOne.contains("Lunch?"));
    QVERIFY(formerOne.contains("<img src=\"0/x.png\">"));
    // Neither tamp.html nor a tamp folder remains in the inbox after the exchange.
    QVERIFY(!QFileInfo::exists(inbox(QStringLiteral("tamp.html"))));
    QVERIFY(!QFileInfo::exists(inbox(QStringLiteral("tamp"))));
    // The viewer follows the chosen message to its new file name.
    QCOMPARE(window()->viewer()->requestedUrl(), QUrl::fromLocalFile(inbox(QStringLiteral("1.html"))));

    // The list and the disk agree: a fresh listing gives the same rows.
    const QList<MessageRow> shown = rows();
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    QCOMPARE(rows().at(0)[MessageColumn::Subject], shown.at(0)[MessageColumn::Subject]);
    QCOMPARE(rows().at(1)[MessageColumn::ImportanceAndFile], shown.at(1)[MessageColumn::ImportanceAndFile]);
}

void TestMainWindow::reorderAtTheEndsChangesNothing()
{
    const QByteArray first = readFixture(inbox(QStringLiteral("0.html")));
    clickCell(1, 4);
    // At the top row, Up and First change neither the file nor the row.
    QTest::mouseClick(window()->reorderButtons()->upButton(), Qt::LeftButton);
    QTest::mouseClick(window()->reorderButtons()->firstButton(), Qt::LeftButton);
    QCOMPARE(readFixture(inbox(QStringLiteral("0.html"))), first);
    QCOMPARE(rows().at(0)[MessageColumn::ImportanceAndFile], QStringLiteral("   0.html"));

    clickCell(4, 4);
    // At the bottom row, Down changes nothing.
    QTest::mouseClick(window()->reorderButtons()->downButton(), Qt::LeftButton);
    QCOMPARE(rows().at(3)[MessageColumn::ImportanceAndFile], QStringLiteral(" 2.html"));
    // First swaps the chosen message with the first one instead of shifting the others: 2.html's
    // content becomes 0.html, and Quarterly plan becomes 2.html with its attachment in folder 2.
    QTest::mouseClick(window()->reorderButtons()->firstButton(), Qt::LeftButton);
    QCOMPARE(window()->listController()->currentRow(), 1);
    QVERIFY(readFixture(inbox(QStringLiteral("0.html"))).contains("Photos from the trip"));
    QVERIFY(readFixture(inbox(QStringLiteral("2.html"))).contains("Quarterly plan"));
    QCOMPARE(readFixture(inbox(QStringLiteral("2/plan.pdf"))), QByteArray("pdf"));
}

void TestMainWindow::relistingKeepsTheUserPlace()
{
    const MessageListController *list = window()->listController();
    clickCell(3, 4);
    QCOMPARE(list->currentRow(), 3);
    // A relisting keeps row 3 chosen and marked.
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("10.html")});
    QCOMPARE(list->currentRow(), 3);

    // Row 1 is marked again, without the selection's side effects.
    clickCell(1, 4);
    // The timer is stopped so the check below shows that the relisting did not restart it.
    window()->viewer()->stopReadTimer();
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("0.html")});
    QVERIFY(!window()->viewer()->readTimerActive());

    // The list shrank below the current row: nothing is chosen.
    clickCell(4, 4);
    // With row 4 chosen, 2.html is removed; three messages remain and one of them, 0.html, is
    // unread.
    QVERIFY(QFile::remove(inbox(QStringLiteral("2.html"))));
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    QVERIFY(markedFiles().isEmpty());
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 3, not read 1"));

    // A file removed or added before the chosen message moves it to another
    // row; the place follows the message the viewer shows, so no command
    // acts on another one.
    const QString chosen = inbox(QStringLiteral("10.html"));
    // Row 3 is 10.html; once 1.html is removed, 10.html moves to row 2 and the choice follows it,
    // then moves back to row 3 when the file returns.
    clickCell(3, 4);
    QTRY_COMPARE(window()->viewer()->shownMessageFile(), chosen);
    const QByteArray one = readFixture(inbox(QStringLiteral("1.html")));
    QVERIFY(QFile::remove(inbox(QStringLiteral("1.html"))));
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("10.html")});
    WRITE_FIXTURE(inbox(QStringLiteral("1.html")), one);
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    QCOMPARE(list->currentRow(), 3);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("10.html")});
    QCOMPARE(window()->viewer()->shownMessageFile(), chosen);

    // The chosen message itself gone, another at its row: that one is not
    // chosen in its place, and the viewer stops showing what is gone.
    QTRY_VERIFY(window()->viewer()->navigationAllowed()); // the relisting's kept page has been refused
    // Row 2 is 1.html; once it is removed, 10.html takes row 2 but is not chosen.
    clickCell(2, 4);
    QTRY_COMPARE(window()->viewer()->shownMessageFile(), inbox(QStringLiteral("1.html")));
    QVERIFY(QFile::remove(inbox(QStringLiteral("1.html"))));
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(markedFiles().isEmpty());
    QVERIFY(window()->viewer()->shownMessageFile().isEmpty());
    QVERIFY(!window()->commands()->toolDelete->isEnabled());
}

void TestMainWindow::viewerKeepsItsPageForOneLoad()
{
    MessageViewer *viewer = window()->viewer();
    const QUrl first = QUrl::fromLocalFile(inbox(QStringLiteral("0.html")));
    const QUrl second = QUrl::fromLocalFile(inbox(QStringLiteral("1.html")));
    viewer->showMessageFile(first.toLocalFile());
    // The first message must be loaded before navigation is turned off, so that the refusal has a
    // page to keep.
    QTRY_COMPARE(viewer->url(), first);

    // Not allowed: the next load is refused, and the refusal allows the one after.
    viewer->setNavigationAllowed(false);
    QVERIFY(!viewer->navigationAllowed());
    viewer->showMessageFile(second.toLocalFile());
    QTRY_VERIFY(viewer->navigationAllowed());
    QCOMPARE(viewer->url(), first);
    // After the refused load, both the page and the shown file are still the first message.
    QCOMPARE(viewer->shownMessageFile(), first.toLocalFile());

    viewer->showMessageFile(second.toLocalFile());
    QTRY_COMPARE(viewer->url(), second);
    QCOMPARE(viewer->shownMessageFile(), second.toLocalFile());
}

void TestMainWindow::closeHidesAndExitEnds()
{
    // Over a stand-in driver whose mail check tries to exit while it runs.
    std::function<void()> duringCheck;
    DriverLibrary::Exports standIn = idleDriverExports();
    standIn.checkMail = [&]() -> std::uint8_t {
        if (duringCheck)
            duringCheck();
        return 0;
    };
    reopenWith(std::make_unique<DriverLibrary>(standIn));
    QSignalSpy exits(window(), &MainWindow::exitAccepted);
    // Closing only hides or minimises the window; exitAccepted is not emitted.
    window()->close();
    QVERIFY(!window()->isVisible() || window()->isMinimized());
    QCOMPARE(exits.size(), 0);

    window()->showWindow();
    // An exit requested during the check is refused with one notice but stays requested, and the
    // driver is idle once the check returns.
    duringCheck = [this] { window()->exitProgram(); };
    window()->commands()->checkMail->trigger();
    QCOMPARE(exits.size(), 0);
    QCOMPARE(notices(), QStringList{MainWindow::busyExitRefusal()});
    QVERIFY(window()->exitRequested());
    QVERIFY(!m_fixture->driver()->busy());

    // Exit also ends the program from the hidden window (the tray's "Close").
    window()->hide();
    // The tray's Close ends the program even while the window is hidden.
    window()->commands()->trayClose->trigger();
    QCOMPARE(exits.size(), 1);
}

void TestMainWindow::menusEnableByFolder()
{
    MainCommands *c = window()->commands();
    clickFolder(MessageFolder::Sent);
    window()->listController()->prepareListMenu();
    // Move to offers every folder except the one that is listed.
    QVERIFY(c->moveTo[int(MessageFolder::Inbox)]->isEnabled());
    QVERIFY(!c->moveTo[int(MessageFolder::Sent)]->isEnabled());
    QVERIFY(c->moveTo[int(MessageFolder::Removed)]->isEnabled());

    // A right click on the Trash selects it without listing it.
    FolderTree *tree = window()->folderTree();
    // A press rather than a full click: the Trash becomes selected, but Sent stays listed.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, tree->folderRect(MessageFolder::Removed).center());
    QCOMPARE(tree->selectedFolder(), MessageFolder::Removed);
    window()->listController()->prepareTreeMenu();
    QVERIFY(c->treeClear->isEnabled());
    QCOMPARE(window()->listController()->listedFolder(), MessageFolder::Sent);
    tree->selectFolder(MessageFolder::Inbox);
    window()->listController()->prepareTreeMenu();
    QVERIFY(!c->treeClear->isEnabled());

    // The Delete key does nothing while "Delete" is disabled.
    list()->setFocus();
    // With Delete disabled, the Delete key leaves its state unchanged and asks no question.
    QTest::keyClick(list(), Qt::Key_Delete);
    QVERIFY(!c->toolDelete->isEnabled());
}

void TestMainWindow::counterTextsAndColours()
{
    using Piece = FolderTreeDelegate::CounterPiece;
    const QColor silver = FolderTreeDelegate::silver();
    const QColor blue = FolderTreeDelegate::unreadBlue();
    // With 12 and 40, only the 12 is blue and the brackets and "/40)" are silver; with 0 and 40
    // the counter is a single silver "(40)".
    QCOMPARE(FolderTreeDelegate::counterPieces({12, 40}),
             (QList<Piece>{{QStringLiteral("("), silver}, {QStringLiteral("12"), blue},
                           {QStringLiteral("/40)"), silver}}));
    QCOMPARE(FolderTreeDelegate::counterPieces({0, 40}), (QList<Piece>{{QStringLiteral("(40)"), silver}}));
    QCOMPARE(silver, QColor(192, 192, 192));
    QCOMPARE(blue, QColor(0, 0, 255));

    // The painted tree shows blue only where something is unread: the Inbox
    // and the Drafts.
    FolderTree *tree = window()->folderTree();
    tree->clearSelection();
    const QImage image = tree->grab().toImage();
    // Scans each logical pixel of the folder's row from 56 px on, scaled by the grab's device
    // pixel ratio, for exact unread blue.
    auto hasBlue = [&](MessageFolder folder) {
        const QRect rect = tree->folderRect(folder).translated(tree->viewport()->pos());
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left() + 56; x <= rect.right(); ++x)
                if (image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio()) == blue)
                    return true;
        return false;
    };
    QVERIFY(hasBlue(MessageFolder::Inbox));
    QVERIFY(!hasBlue(MessageFolder::Sent));
    QVERIFY(hasBlue(MessageFolder::Drafts));
    QVERIFY(!hasBlue(MessageFolder::Removed));

    // On the selected folder too, on a light selection it stays readable on.
    tree->selectFolder(MessageFolder::Drafts);
    const QImage selected = tree->grab().toImage();
    const QRect drafts = tree->folderRect(MessageFolder::Drafts).translated(tree->viewport()->pos());
    const qreal ratio = selected.devicePixelRatio();
    // The pixel 52 px in and 3 px down in the selected Drafts row must have the selection colour,
    // and blue must still appear on it below.
    QCOMPARE(selected.pixelColor(int((drafts.left() + 52) * ratio), int((drafts.top() + 3) * ratio)),
             FolderTree::selectionColour());
    bool blueOnSelection = false;
    for (int y = drafts.top(); y <= drafts.bottom() && !blueOnSelection; ++y)
        for (int x = drafts.left() + 56; x <= drafts.right(); ++x)
            if (selected.pixelColor(int(x * ratio), int(y * ratio)) == blue) {
                blueOnSelection = true;
                break;
            }
    QVERIFY(blueOnSelection);
}

void TestMainWindow::cellPictures_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("picture");
    // Importance is the number of leading spaces before the file name (none, one, two, three); the
    // status picture comes from the correspondent's last digit (0, 1 or 2), and any other digit
    // gives no picture.
    QTest::newRow("normal importance") << 0 << QStringLiteral("4.html") << QString();
    QTest::newRow("low importance") << 0 << QStringLiteral(" 4.html") << QStringLiteral("importance_low");
    QTest::newRow("two spaces") << 0 << QStringLiteral("  4.html") << QStringLiteral("importance_medium");
    QTest::newRow("high importance") << 0 << QStringLiteral("   4.html") << QStringLiteral("importance_high");
    QTest::newRow("attachments") << 1 << QStringLiteral("a.pdf|") << QStringLiteral("attachment");
    QTest::newRow("no attachments") << 1 << QString() << QString();
    QTest::newRow("green tick") << 2 << QStringLiteral(" ") << QStringLiteral("flag_green");
    QTest::newRow("red tick") << 2 << QStringLiteral("  ") << QStringLiteral("flag_red");
    QTest::newRow("no flag") << 2 << QString() << QString();
    QTest::newRow("unread") << 3 << QStringLiteral("|a@x|Ann0") << QStringLiteral("status_unread");
    QTest::newRow("read") << 3 << QStringLiteral("a@x|Ann1") << QStringLiteral("status_read");
    QTest::newRow("replied") << 3 << QStringLiteral("a@x|Ann2") << QStringLiteral("status_replied");
    QTest::newRow("other digit") << 3 << QStringLiteral("a@x|Ann7") << QString();
    QTest::newRow("subject") << 4 << QStringLiteral("Hello") << QString();
}

void TestMainWindow::cellPictures()
{
    QFETCH(int, column);
    QFETCH(QString, cell);
    QFETCH(QString, picture);
    QCOMPARE(MessageListDelegate::pictureFor(column, cell), picture);
}

void TestMainWindow::markedRowsAreDrawnHighlighted()
{
    clickCell(2, 4);
    // Only the viewport is grabbed, so the cell rectangles map directly onto the image once scaled
    // by its ratio.
    const QImage image = list()->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    auto colourAt = [&](int row, int column) {
        const QRect cell = list()->cellRect(row, column);
        // Samples 3 px inside the cell's right edge, but at least 4 px inside the viewport, and 2
        // px below the cell's top.
        const int x = qMin(cell.right() - 3, list()->viewport()->width() - 4);
        return image.pixelColor(int(x * ratio), int((cell.top() + 2) * ratio));
    };
    const QColor highlight = list()->palette().color(QPalette::Active, QPalette::Highlight);
    QCOMPARE(colourAt(2, 4), highlight);
    QCOMPARE(colourAt(2, 6), highlight);
    // The picture columns stay white in a marked row.
    QCOMPARE(colourAt(2, 0), QColor(Qt::white));
    // Row 1 is not marked, so its subject cell stays white.
    QCOMPARE(colourAt(1, 4), QColor(Qt::white));
}

void TestMainWindow::splitterKeepsTheTree()
{
    QSplitter *splitter = window()->folderSplitter();
    // The tree is given no room, yet the splitter leaves it at least 2 px.
    splitter->setSizes({0, 2000});
    QVERIFY(splitter->sizes().first() >= 2);
}

void TestMainWindow::errorsAtTheEventBoundaryAreShown()
{
    class Failing : public QObject
    {
    public:
        bool event(QEvent *event) override
        {
            if (event->type() == QEvent::User)
                throw FileError(QStringLiteral("/x/7.html"), QStringLiteral("Access denied"));
            return QObject::event(event);
        }
    } failing;
    // sendPostedEvents delivers the event at once, inside this call, so the exception thrown from
    // event() must come out as exactly one notice naming the path and the reason.
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&failing, QEvent::User);
    QCOMPARE(notices().size(), 1);
    QVERIFY(notices().first().contains(QStringLiteral("Access denied")));
    QVERIFY(notices().first().contains(QStringLiteral("/x/7.html")));

    // A command that fails ends; the program runs on.
    QVERIFY(QFile::remove(inbox(QStringLiteral("1.html"))));
    // A directory named 1.html takes the message's place, so rewriting its flag line fails and
    // gives a second notice naming the file.
    QVERIFY(QDir(m_data.folderPath(MessageFolder::Inbox)).mkpath(QStringLiteral("1.html")));
    clickCell(2, MessageColumn::Flag);
    QCOMPARE(notices().size(), 2);
    QVERIFY(notices().last().contains(QStringLiteral("1.html")));
    // A failed command leaves the window usable: the next click still chooses row 1.
    clickCell(1, 4);
    QCOMPARE(window()->listController()->currentRow(), 1);
}

void TestMainWindow::keyboardGoesToTheListOnActivationAndOpening()
{
    ModalBoxWatch boxes;
    const QStringList deleteQuestion{QStringLiteral("Do you want to delete message?")};
    // The box comes up inside the key press; the watch closes it with No.
    auto askedOnDelete = [&] {
        QTest::keyClick(window()->focusWidget(), Qt::Key_Delete);
        return boxes.take();
    };
    window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window()));
    // Activation hands the keyboard to the message list; QTRY waits, because focus arrives through
    // the event loop.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list()));
    // Down chooses messages one after another, Delete asks about the chosen one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(window()->listController()->currentRow(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(window()->listController()->currentRow(), 2);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("1.html")});
    // Delete on the chosen 1.html asks one question; the file survives because the watch answers
    // No.
    QCOMPARE(askedOnDelete(), deleteQuestion);
    QVERIFY(QFileInfo::exists(inbox(QStringLiteral("1.html")))); // the box said No

    // A folder opened by a click in the tree hands the keyboard to its list.
    // (The window's own focus: after the box it need not be the active one.)
    FolderTree *tree = window()->folderTree();
    tree->setFocus();
    // Focus is put on the tree first, so the check after the click shows the click moved it to the
    // list.
    QCOMPARE(window()->focusWidget(), static_cast<QWidget *>(tree));
    clickFolder(MessageFolder::Sent);
    QCOMPARE(window()->focusWidget(), static_cast<QWidget *>(list()));
    QTest::keyClick(window()->focusWidget(), Qt::Key_Down);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("0.html")});
    QCOMPARE(askedOnDelete(), deleteQuestion);

    // And one opened by Enter in the tree.
    tree->setFocus();
    tree->selectFolder(MessageFolder::Drafts);
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(window()->listController()->listedFolder(), MessageFolder::Drafts);
    QCOMPARE(window()->focusWidget(), static_cast<QWidget *>(list()));
    QTest::keyClick(window()->focusWidget(), Qt::Key_Down);
    QCOMPARE(window()->listController()->currentRow(), 1);
    // The Enter path raised no box of its own.
    QVERIFY(boxes.take().isEmpty());
}

void TestMainWindow::minimiseHidesToTheNotificationArea_data()
{
    QTest::addColumn<bool>("notificationArea");
    QTest::newRow("with a notification area") << true;
    QTest::newRow("without one") << false;
}

void TestMainWindow::minimiseHidesToTheNotificationArea()
{
    QFETCH(bool, notificationArea);
    // The injected check stands for whether a notification area exists, so both cases run on any
    // desktop.
    window()->setNotificationAreaCheck([notificationArea] { return notificationArea; });
    window()->showMinimized();
    if (notificationArea) {
        QTRY_VERIFY(!window()->isVisible());
    } else {
        // Where nothing could bring a hidden window back, it stays a minimised one.
        QCoreApplication::processEvents();
        QVERIFY(window()->isVisible());
        QVERIFY(window()->isMinimized());
    }
    // "Show window" brings it back whole.
    window()->commands()->trayShowWindow->trigger();
    QVERIFY(window()->isVisible());
    QVERIFY(!window()->isMinimized());
    // A second check after processing events catches a deferred hide that would undo Show window.
    QCoreApplication::processEvents();
    QVERIFY(window()->isVisible());

    // Closing hides it the same way.
    window()->close();
    QCoreApplication::processEvents();
    // Close hides the window only where a notification area exists; otherwise it stays visible.
    QCOMPARE(window()->isVisible(), !notificationArea);
}

void TestMainWindow::settingsCancelledLeaveTheIntervalTimerAlone()
{
    WRITE_FIXTURE(m_data.settingsFile(QStringLiteral("Autorization.txt")), "0\r\n0\r\n1\r\n0\r\n0\r\n1\r\n1\r\n");
    window()->mailCheck()->applyIntervalSetting();
    QTimer *timer = window()->mailCheck()->intervalTimer();
    QVERIFY(timer->isActive());
    // Waits until at least 20 ms of the interval have passed, so a restarted timer would show a
    // larger remaining time.
    QTRY_VERIFY(timer->remainingTime() < 60000 - 20);
    const int remaining = timer->remainingTime();

    // The file says otherwise now, but the dialog was cancelled.
    WRITE_FIXTURE(m_data.settingsFile(QStringLiteral("Autorization.txt")), "0\r\n0\r\n1\r\n0\r\n0\r\n1\r\n5\r\n");
    // The settings command blocks in the dialog's exec; this zero-delay shot runs inside that loop
    // and rejects the dialog.
    QTimer::singleShot(0, window(), [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    window()->commands()->settings->trigger();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);
    // Cancelling keeps the 60000 ms interval and does not restart the timer, even though the file
    // on disk changed.
    QVERIFY(timer->remainingTime() <= remaining);
    QVERIFY(notices().isEmpty());
}

void TestMainWindow::screenshot()
{
    const QString target = qEnvironmentVariable("ZENTRIO_SCREENSHOT");
    // Runs only when the environment variable names a target file; otherwise the test is skipped.
    if (target.isEmpty())
        QSKIP("set ZENTRIO_SCREENSHOT to a PNG path to take one");
    window()->showMaximized();
    // Without a window manager nothing maximises; fill the screen by hand.
    window()->setGeometry(window()->screen()->availableGeometry());
    QTest::qWait(300);
    clickCell(4, 4);
    clickCell(1, 4, Qt::ControlModifier);
    // Gives the viewer time to render the chosen message before the window is grabbed.
    QTest::qWait(1500);
    QVERIFY(window()->grab().save(target));
}

ZENTRIO_WINDOW_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
