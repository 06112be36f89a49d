/*
 * Window-level tests of moving, deleting, clearing, read marking and sorting messages, driven
 * through the main window's real commands against HTML message files in a temporary data
 * directory. init() writes a fixed Inbox and Sent, opens the program windows and waits for the
 * first paint to settle. Each test then clicks list rows or folders, triggers a command and checks
 * the files on disk, the listed rows, folder counts, status text and which actions are enabled.
 * Confirmation boxes are answered by a polling timer, and error notices are collected through the
 * ErrorBoundary handler instead of being shown.
 */
#include "common/DataDirectory.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageOperationsController.h"
#include "app/window/MessageViewer.h"
#include "app/window/ProgramWindows.h"
#include "tests/support/WindowTestMain.h"
#include "common/Settings.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/ListClicks.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Moving, deleting, clearing, read marks and sorting, driven through the real
// main window's commands over real message folders.
class TestMessageOperations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void moveTakesTheTargetsNextFreeNumbers_data();
    void moveTakesTheTargetsNextFreeNumbers();
    void failedMoveKeepsEveryMessageWholeAndRelists();
    void noSecondFileCommandStartsWhileOneRuns();
    void deleteAsksThenFillsRemovedAndErasesThere();
    void deletingTheLastRowShowsTheNewLastRow();
    void deletingEverythingLeavesNothingToActOn();
    void clearErasesFilesAndTheirDirectoriesOnly();
    void clearFromTheTreeShowsTheTrash();
    void readMarksRewriteFilesAndRecount();
    void sortingMovesWholeRows_data();
    void sortingMovesWholeRows();
    void intervalCheckDuringAMoveStartsAfterIt();
    void upperCaseFileNamesAreMessagesLikeAnyOther();

private:
    // Full path of a file or directory name inside one of the data directory's message folders.
    QString path(MessageFolder folder, const QString &name) const
    {
        return m_data.folderPath(folder) + u'/' + name;
    }
    MainWindow *window() const { return m_windows->mainWindow(); }
    MainCommands *commands() const { return window()->commands(); }
    // The model's rows are indexed from 0, while clickCell and the state's CurrentRow count from
    // 1: clicking row 3 marks rows().at(2), which is 3.html in the fixture.
    const QList<MessageRow> &rows() const { return window()->listModel()->rows(); }
    // File names of every listed row, in list order.
    QStringList listedFiles() const;
    // File names of the rows carrying a marker, in list order.
    QStringList markedFiles() const;
    // Sorted names in a folder, one level deep: a directory appears as "2/" followed by its
    // contents as "2/pic.png", and hidden entries are included.
    QStringList folderEntries(MessageFolder folder) const;
    void clickCell(int row, int column, Qt::KeyboardModifiers modifiers = {});
    void clickFolder(MessageFolder folder);
    // Runs a command that asks first, giving this answer to its box.
    void answerAndRun(QAction *action, QMessageBox::StandardButton answer);

    // Each test gets a fresh temporary root, which is removed in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    DataDirectory m_data;
    std::unique_ptr<ProgramWindows> m_windows;
    // Texts of error notices caught by the handler set in init; most tests expect it to stay empty
    // after their command.
    QStringList m_notices;
    // Texts of the confirmation boxes that answerAndRun closed, in the order they appeared.
    QStringList m_questions;
};

namespace {

// Takes its argument by value, so a literal list can be sorted in place and compared with
// folderEntries' sorted output.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Builds a fixture message whose subject is "About " plus the date, so the date also identifies
// the message in the header strip. For example, "Feb 28" gives the subject "About Feb 28".
QByteArray message(const QString &importance, const QString &correspondent, const QString &date,
                   const QString &body = QStringLiteral("<p>text</p>\r\n"))
{
    return messageBytes({importance, {}, {}, correspondent, QStringLiteral("About ") + date, date,
                         QStringLiteral("2KB")},
                        body);
}

// Body for message 3 with two picture references into directory 3, one spelt in upper case, so a
// move's rewrite of references is checked for both spellings.
const QString picturesOf3 = QStringLiteral("<p>See</p><img src=\"3/pic.png\"><IMG SRC=\"3/map.gif\">\r\n");

} // namespace

void TestMessageOperations::init()
{
    // A new temporary directory per test, so files left by one test never reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = DataDirectory(m_dir->path());
    m_data.createLayout();
    // Inbox: 0 read, 1 unread without a directory, 3 unread with pictures, 4
    // dated by a time of day only.
    WRITE_FIXTURE(path(MessageFolder::Inbox, QStringLiteral("0.html")),
                 message({}, QStringLiteral("ann@zentrio.test|Ann Archer1"), QStringLiteral("Jan 5")));
    WRITE_FIXTURE(path(MessageFolder::Inbox, QStringLiteral("1.html")),
                 message({}, QStringLiteral("|bob@zentrio.test|Bob Baker0"), QStringLiteral("Mar 2")));
    WRITE_FIXTURE(path(MessageFolder::Inbox, QStringLiteral("3.html")),
                 message(QStringLiteral("   "), QStringLiteral("|ann@zentrio.test|Ann Archer0"),
                         QStringLiteral("Feb 28"), picturesOf3));
    // Only message 3 has a picture directory; the move and delete tests rely on 1.html having
    // none.
    QVERIFY(QDir(m_data.folderPath(MessageFolder::Inbox)).mkpath(QStringLiteral("3")));
    WRITE_FIXTURE(path(MessageFolder::Inbox, QStringLiteral("3/pic.png")), "png");
    WRITE_FIXTURE(path(MessageFolder::Inbox, QStringLiteral("3/map.gif")), "gif");
    WRITE_FIXTURE(path(MessageFolder::Inbox, QStringLiteral("4.html")),
                 message({}, QStringLiteral("cy@zentrio.test|Cy Cole1"), QStringLiteral("10:42")));
    // Sent holds 0, 1 and 3: the next free numbers are 2 and then 4.
    for (const QString &n : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("3")})
        WRITE_FIXTURE(path(MessageFolder::Sent, n + QStringLiteral(".html")),
                     message({}, QStringLiteral("dee@zentrio.test|Me1"), QStringLiteral("Apr 1")));

    m_notices.clear();
    m_questions.clear();
    // Notices are collected instead of shown, so a test can assert on them without a modal box
    // blocking it.
    ErrorBoundary::setNoticeHandler(
        [this](ErrorBoundary::NoticeKind, const QString &text) { m_notices << text; });
    m_windows = std::make_unique<ProgramWindows>(m_data);
    window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // What the first paint does (mail check, update check) is not ours to judge.
    QTRY_VERIFY(window()->state().FirstPaintDone);
    // Lets queued work from the first paint finish before notices are cleared, so its notices are
    // not blamed on the test.
    QCoreApplication::processEvents();
    m_notices.clear();
    // The list starts in file-number order with the Inbox listed, and every test's row numbers
    // assume it.
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("0.html"), QStringLiteral("1.html"),
                                         QStringLiteral("3.html"), QStringLiteral("4.html")}));
}

void TestMessageOperations::cleanup()
{
    // The windows go first, while the notice handler and the data directory they use still exist.
    m_windows.reset();
    ErrorBoundary::setNoticeHandler({});
    m_dir.reset();
}

QStringList TestMessageOperations::listedFiles() const
{
    QStringList names;
    for (const MessageRow &row : rows())
        names << rowFileName(row);
    return names;
}

QStringList TestMessageOperations::markedFiles() const
{
    QStringList names;
    for (const MessageRow &row : rows())
        if (rowIsMarked(row))
            names << rowFileName(row);
    return names;
}

QStringList TestMessageOperations::folderEntries(MessageFolder folder) const
{
    QStringList entries;
    const QString root = m_data.folderPath(folder);
    const QDir dir(root);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // Descends exactly one level, which is as deep as a message's picture directory goes.
        if (QFileInfo(root + u'/' + name).isDir()) {
            entries << name + u'/';
            for (const QString &inner : QDir(root + u'/' + name)
                                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                                       QDir::Name))
                entries << name + u'/' + inner;
        } else {
            entries << name;
        }
    }
    entries.sort();
    return entries;
}

void TestMessageOperations::clickCell(int row, int column, Qt::KeyboardModifiers modifiers)
{
    // Calls the shared helper of the same name through the global scope; QVERIFY fails the test
    // when the click could not be made.
    QVERIFY(::clickCell(window()->listView(), row, column, modifiers));
}

void TestMessageOperations::clickFolder(MessageFolder folder)
{
    FolderTree *tree = window()->folderTree();
    // Clicks the centre of the folder's rectangle in the tree viewport, so selection goes through
    // the tree's own mouse handling.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->folderRect(folder).center());
}

void TestMessageOperations::answerAndRun(QAction *action, QMessageBox::StandardButton answer)
{
    QTimer answering;
    answering.setInterval(10);
    // Runs inside the box's modal event loop. It stops at the first QMessageBox found so it
    // answers only once, records its text and insists on a Yes/No choice before clicking.
    connect(&answering, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        answering.stop();
        m_questions << box->text();
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        box->button(answer)->click();
    });
    answering.start();
    QVERIFY(action->isEnabled());
    action->trigger();
    // A timer still running after trigger returns means no box was ever shown.
    QVERIFY2(!answering.isActive(), "the command asked nothing");
}

void TestMessageOperations::moveTakesTheTargetsNextFreeNumbers_data()
{
    QTest::addColumn<QList<int>>("markedRows");
    QTest::addColumn<QStringList>("leftInInbox");
    QTest::addColumn<QStringList>("sentEntries");
    QTest::addColumn<QString>("picturesIn");

    // Sent holds 0, 1 and 3 from init, so moved messages take 2 first and then 4.
    const QStringList oldSent = {QStringLiteral("0.html"), QStringLiteral("1.html"), QStringLiteral("3.html")};
    QTest::newRow("one message with pictures")
        << QList<int>{3} << QStringList{QStringLiteral("0.html"), QStringLiteral("1.html"), QStringLiteral("4.html")}
        << oldSent + QStringList{QStringLiteral("2.html"), QStringLiteral("2/"), QStringLiteral("2/map.gif"),
                                 QStringLiteral("2/pic.png")}
        << QStringLiteral("2");
    // In list order: the message without a directory takes 2 and gets an empty
    // one; the next takes 4.
    QTest::newRow("two messages")
        << QList<int>{2, 3} << QStringList{QStringLiteral("0.html"), QStringLiteral("4.html")}
        << oldSent + QStringList{QStringLiteral("2.html"), QStringLiteral("2/"), QStringLiteral("4.html"),
                                 QStringLiteral("4/"), QStringLiteral("4/map.gif"), QStringLiteral("4/pic.png")}
        << QStringLiteral("4");
}

void TestMessageOperations::moveTakesTheTargetsNextFreeNumbers()
{
    QFETCH(QList<int>, markedRows);
    QFETCH(QStringList, leftInInbox);
    QFETCH(QStringList, sentEntries);
    QFETCH(QString, picturesIn);

    const QByteArray original3 = readFixture(path(MessageFolder::Inbox, QStringLiteral("3.html")));
    // The first click selects alone and later ones add with Ctrl, so exactly markedRows end up
    // marked.
    clickCell(markedRows.first(), MessageColumn::Subject);
    for (int row : markedRows.mid(1))
        clickCell(row, MessageColumn::Subject, Qt::ControlModifier);
    // Builds the context menu's state; moving into the folder being listed must not be offered.
    window()->listController()->prepareListMenu();
    QVERIFY(!commands()->moveTo[int(MessageFolder::Inbox)]->isEnabled());
    commands()->moveTo[int(MessageFolder::Sent)]->trigger();
    QVERIFY2(m_notices.isEmpty(), qPrintable(m_notices.join(u'\n')));
    // Moving asks no question, unlike delete.
    QVERIFY(m_questions.isEmpty());

    QCOMPARE(listedFiles(), leftInInbox);
    QCOMPARE(folderEntries(MessageFolder::Sent), sorted(sentEntries));
    // The source picture directory 3 is gone in both rows, since message 3 moves in each.
    QVERIFY(!QFileInfo::exists(path(MessageFolder::Inbox, QStringLiteral("3"))));
    // The header travels unchanged (still unread, still high importance); the
    // pictures point into the new directory (a reference spelt "SRC=" comes out
    // as "src="), and nothing else changed.
    QByteArray expected = original3;
    // Expected bytes: the upper-case reference is first lowered to "src=", then both references
    // are pointed at the new number. For example, with picturesIn "4", "SRC=\"3/map.gif\"" becomes
    // "src=\"4/map.gif\"".
    expected.replace("SRC=", "src=").replace("src=\"3/", "src=\"" + picturesIn.toLatin1() + "/");
    QCOMPARE(readFixture(path(MessageFolder::Sent, picturesIn + QStringLiteral(".html"))), expected);
    QCOMPARE(readFixture(path(MessageFolder::Sent, picturesIn + QStringLiteral("/pic.png"))), QByteArray("png"));

    // Both folders counted; the status bar speaks for the listed one.
    const MainWindowState &state = window()->state();
    // Every moved message was unread in the Inbox, so all of them add to Sent's unread count.
    QCOMPARE(state.FolderCounts[int(MessageFolder::Sent)].total(), 3 + markedRows.size());
    QCOMPARE(state.FolderCounts[int(MessageFolder::Sent)].Unread, markedRows.size());
    QCOMPARE(state.FolderCounts[int(MessageFolder::Inbox)], countRows(rows()));
    QCOMPARE(window()->statusText()->text(), folderStatusText(countRows(rows())));

    // The message now standing at the user's row (or the new last row) is shown.
    const int expectedRow = qMin(markedRows.last(), leftInInbox.size());
    QCOMPARE(state.CurrentRow, expectedRow);
    // Rows are counted from 1 and the list from 0, hence the minus one.
    QCOMPARE(markedFiles(), QStringList{leftInInbox.at(expectedRow - 1)});
    QCOMPARE(window()->viewer()->requestedUrl(),
             QUrl::fromLocalFile(path(MessageFolder::Inbox, leftInInbox.at(expectedRow - 1))));
    QVERIFY(window()->headerStrip()->isVisible());
    QVERIFY(commands()->toolDelete->isEnabled());
    QVERIFY(commands()->moveToMenu->isEnabled());
}

void TestMessageOperations::failedMoveKeepsEveryMessageWholeAndRelists()
{
    // A directory left in Sent under the number message 3 will receive, holding
    // another picture of the same name: that move must fail without harm.
    QVERIFY(QDir(m_data.folderPath(MessageFolder::Sent)).mkpath(QStringLiteral("4")));
    WRITE_FIXTURE(path(MessageFolder::Sent, QStringLiteral("4/pic.png")), "someone else's");
    const QByteArray original3 = readFixture(path(MessageFolder::Inbox, QStringLiteral("3.html")));

    // Marks 0.html, 3.html and 4.html; in list order they would take Sent's numbers 2, then 4,
    // then another free one.
    clickCell(1, MessageColumn::Subject);
    clickCell(3, MessageColumn::Subject, Qt::ControlModifier);
    clickCell(4, MessageColumn::Subject, Qt::ControlModifier);
    commands()->moveTo[int(MessageFolder::Sent)]->trigger();

    // Exactly one notice: the move stops at the failing message rather than reporting each later
    // one.
    QCOMPARE(m_notices.size(), 1);
    QVERIFY2(m_notices.first().contains(QStringLiteral("pic.png")), qPrintable(m_notices.first()));
    // The first message moved; the failing one is whole where it was; the one
    // after it was not touched.
    QVERIFY(QFileInfo::exists(path(MessageFolder::Sent, QStringLiteral("2.html"))));
    QCOMPARE(readFixture(path(MessageFolder::Inbox, QStringLiteral("3.html"))), original3);
    QCOMPARE(readFixture(path(MessageFolder::Inbox, QStringLiteral("3/pic.png"))), QByteArray("png"));
    // The foreign file in Sent's directory 4 keeps its content, so nothing was overwritten.
    QCOMPARE(readFixture(path(MessageFolder::Sent, QStringLiteral("4/pic.png"))), QByteArray("someone else's"));
    // Moving 0.html also made an empty directory 2, as every moved message gets one.
    QCOMPARE(folderEntries(MessageFolder::Sent),
             sorted({QStringLiteral("0.html"), QStringLiteral("1.html"), QStringLiteral("2.html"),
                          QStringLiteral("2/"), QStringLiteral("3.html"), QStringLiteral("4/"),
                          QStringLiteral("4/pic.png")}));
    // The list no longer names the message that left.
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("1.html"), QStringLiteral("3.html"), QStringLiteral("4.html")}));
    // Sent's count is 0, 1 and 3 plus the one moved message.
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Sent)].total(), 4);
}

void TestMessageOperations::noSecondFileCommandStartsWhileOneRuns()
{
    // Marks 0.html and 1.html, which the move files into Sent as 2 and 4.
    clickCell(1, MessageColumn::Subject);
    clickCell(2, MessageColumn::Subject, Qt::ControlModifier);
    // A timer that fires while the window catches up between two messages
    // (as the mail check's interval timer may) tries to move the same rows.
    bool nestedTried = false;
    // A zero-delay timer fires the first time events are processed, which happens inside the
    // running move, not after it.
    QTimer::singleShot(0, this, [&] {
        nestedTried = true;
        commands()->moveTo[int(MessageFolder::Drafts)]->trigger();
    });
    commands()->moveTo[int(MessageFolder::Sent)]->trigger();

    QVERIFY(nestedTried);
    QVERIFY2(m_notices.isEmpty(), qPrintable(m_notices.join(u'\n')));
    // Drafts stays empty with no notice, so the nested command was neither run nor queued to run
    // later.
    QCOMPARE(folderEntries(MessageFolder::Drafts), QStringList());
    QVERIFY(QFileInfo::exists(path(MessageFolder::Sent, QStringLiteral("2.html"))));
    QVERIFY(QFileInfo::exists(path(MessageFolder::Sent, QStringLiteral("4.html"))));
    // The first command finished normally: both messages left the Inbox and reached Sent.
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("3.html"), QStringLiteral("4.html")}));
}

void TestMessageOperations::deleteAsksThenFillsRemovedAndErasesThere()
{
    const auto inboxBefore = folderEntries(MessageFolder::Inbox);
    clickCell(3, MessageColumn::Subject);
    // Declining leaves every file and the marker as they were.
    answerAndRun(commands()->toolDelete, QMessageBox::No);
    QCOMPARE(m_questions, QStringList{QStringLiteral("Do you want to delete message?")});
    QCOMPARE(folderEntries(MessageFolder::Inbox), inboxBefore);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("3.html")});

    answerAndRun(commands()->toolDelete, QMessageBox::Yes);
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("0.html"), QStringLiteral("1.html"), QStringLiteral("4.html")}));
    // Removed was empty, so the deleted 3.html takes number 0 there and its pictures move along
    // with it.
    QCOMPARE(folderEntries(MessageFolder::Removed),
             sorted({QStringLiteral("0.html"), QStringLiteral("0/"), QStringLiteral("0/map.gif"),
                     QStringLiteral("0/pic.png")}));
    QVERIFY(readFixture(path(MessageFolder::Removed, QStringLiteral("0.html"))).contains("src=\"0/pic.png\""));
    // The deleted message was unread, so it counts as one unread and no read in Removed.
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Removed)], (FolderCount{1, 0}));
    // Left in the Inbox are read 0.html, unread 1.html and read 4.html, which gives 3 messages, 1
    // not read.
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 3, not read 1"));

    // Deleting in Removed erases the file and its directory.
    clickFolder(MessageFolder::Removed);
    clickCell(1, MessageColumn::Subject);
    // In Removed, deleting goes through the edit menu's command and erases the message rather than
    // moving it again.
    answerAndRun(commands()->editDelete, QMessageBox::Yes);
    QCOMPARE(folderEntries(MessageFolder::Removed), QStringList());
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Removed)], FolderCount{});
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 0, not read 0"));
}

void TestMessageOperations::deletingTheLastRowShowsTheNewLastRow()
{
    // Row 4 is the last row, holding 4.html.
    clickCell(4, MessageColumn::Subject);
    QCOMPARE(window()->state().CurrentRow, 4);
    answerAndRun(commands()->toolDelete, QMessageBox::Yes);

    const MainWindowState &state = window()->state();
    // With the old last row gone, the current row falls back to the new last row, 3, which holds
    // 3.html.
    QCOMPARE(state.CurrentRow, 3);
    QCOMPARE(window()->listView()->currentListRow(), 3);
    QCOMPARE(markedFiles(), QStringList{QStringLiteral("3.html")});
    QCOMPARE(window()->viewer()->requestedUrl(), QUrl::fromLocalFile(path(MessageFolder::Inbox, QStringLiteral("3.html"))));
    QVERIFY(window()->headerStrip()->isVisible());
    // The header strip shows the subject built from 3.html's date.
    QCOMPARE(window()->headerStrip()->subjectField()->text(), QStringLiteral("About Feb 28"));
    // Select row enabled what a shown message offers.
    QVERIFY(commands()->toolReply->isEnabled());
    QVERIFY(commands()->print->isEnabled());
}

void TestMessageOperations::deletingEverythingLeavesNothingToActOn()
{
    // One row is clicked first so selectAll has a current row to start from; then all four are
    // marked.
    clickCell(2, MessageColumn::Subject);
    commands()->selectAll->trigger();
    QCOMPARE(markedFiles().size(), 4);
    answerAndRun(commands()->toolDelete, QMessageBox::Yes);

    // An emptied folder still lists a single row, whose correspondent cell is empty.
    QCOMPARE(rows().size(), 1);
    QVERIFY(rows().first()[MessageColumn::Correspondent].isEmpty());
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Removed)].total(), 4);
    // CurrentRow 0 points at no message, which leaves the viewer blank and hides the header strip.
    QCOMPARE(window()->state().CurrentRow, 0);
    QCOMPARE(window()->viewer()->requestedUrl(), QUrl(QStringLiteral("about:blank")));
    QVERIFY(window()->headerStrip()->isHidden());
    for (QAction *action : {commands()->toolDelete, commands()->editDelete, commands()->saveAs,
                            commands()->markRead, commands()->listMarkUnread, commands()->toolReply,
                            commands()->print, commands()->saveAttachments})
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    QVERIFY(!commands()->moveToMenu->isEnabled());
}

void TestMessageOperations::clearErasesFilesAndTheirDirectoriesOnly()
{
    const QString removed = m_data.folderPath(MessageFolder::Removed);
    // 12.html has directory 12, while directory 40 has no message file; only a directory with its
    // own message should be cleared.
    WRITE_FIXTURE(path(MessageFolder::Removed, QStringLiteral("12.html")),
                 message({}, QStringLiteral("|ed@zentrio.test|Ed0"), QStringLiteral("May 1")));
    QVERIFY(QDir(removed).mkpath(QStringLiteral("12")));
    QVERIFY(QDir(removed).mkpath(QStringLiteral("40")));
    WRITE_FIXTURE(path(MessageFolder::Removed, QStringLiteral("12/a.txt")), "a");
    WRITE_FIXTURE(path(MessageFolder::Removed, QStringLiteral("40/b.txt")), "b");
    clickFolder(MessageFolder::Removed);
    // Clear is available as soon as Removed is listed, before any row is chosen.
    QVERIFY(commands()->clearTrash->isEnabled());
    clickCell(1, MessageColumn::Subject);

    const QStringList before = folderEntries(MessageFolder::Removed);
    answerAndRun(commands()->clearTrash, QMessageBox::No);
    QCOMPARE(m_questions, QStringList{QStringLiteral("Do you want to clear removed messages?")});
    QCOMPARE(folderEntries(MessageFolder::Removed), before);
    // Declining keeps 12.html listed and every file on disk.
    QCOMPARE(listedFiles(), QStringList{QStringLiteral("12.html")});

    answerAndRun(commands()->clearTrash, QMessageBox::Yes);
    // The directory without a message survives the clear.
    QCOMPARE(folderEntries(MessageFolder::Removed), QStringList({QStringLiteral("40/"), QStringLiteral("40/b.txt")}));
    QCOMPARE(rows().size(), 1);
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 0, not read 0"));
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Removed)], FolderCount{});
    // The erased message is shown no more, and nothing offers to act on it.
    QCOMPARE(window()->viewer()->requestedUrl(), QUrl(QStringLiteral("about:blank")));
    QVERIFY(window()->headerStrip()->isHidden());
    for (QAction *action : {commands()->toolDelete, commands()->listDelete, commands()->saveAs,
                            commands()->print, commands()->printPreview, commands()->toolReply})
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    // Clear stays enabled on an emptied trash, unlike the commands that act on a message.
    QVERIFY(commands()->clearTrash->isEnabled());
}

void TestMessageOperations::clearFromTheTreeShowsTheTrash()
{
    WRITE_FIXTURE(path(MessageFolder::Removed, QStringLiteral("0.html")),
                 message({}, QStringLiteral("ed@zentrio.test|Ed1"), QStringLiteral("May 1")));
    // The tree's menu offers Clear on the Trash while the Inbox is listed.
    window()->folderTree()->selectFolder(MessageFolder::Removed);
    window()->listController()->prepareTreeMenu();
    answerAndRun(commands()->treeClear, QMessageBox::Yes);
    QCOMPARE(folderEntries(MessageFolder::Removed), QStringList());
    // After clearing, the list switches to the cleared folder, as the title shows.
    QCOMPARE(window()->listController()->listedFolder(), MessageFolder::Removed);
    QCOMPARE(window()->folderTitle()->text(), QStringLiteral("  Trash"));
    QCOMPARE(rows().size(), 1);
    // The Inbox is untouched.
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Inbox)].total(), 4);
}

void TestMessageOperations::readMarksRewriteFilesAndRecount()
{
    const QString file0 = path(MessageFolder::Inbox, QStringLiteral("0.html"));
    const QString file1 = path(MessageFolder::Inbox, QStringLiteral("1.html"));
    const QByteArray read0 = readFixture(file0);
    const QByteArray unread1 = readFixture(file1);
    // Before any change, 1.html and 3.html are the unread ones.
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 4, not read 2"));

    clickCell(1, MessageColumn::Subject);
    clickCell(2, MessageColumn::Subject, Qt::ControlModifier);
    // Marks 0.html (read) and 1.html (unread) as unread; only the read one needs a rewrite.
    commands()->listMarkUnread->trigger();
    // Only the read one changed: its line 4 and its cell.
    QCOMPARE(readFixture(file0),
             QByteArray(read0).replace("<!ann@zentrio.test|Ann Archer1>", "<!|ann@zentrio.test|Ann Archer0>"));
    QCOMPARE(readFixture(file1), unread1);
    QCOMPARE(rows().at(0)[MessageColumn::Correspondent], QStringLiteral("|ann@zentrio.test|Ann Archer0"));
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 4, not read 3"));
    // FolderCount lists unread first and read second here: 3 unread against 1 read, matching "not
    // read 3".
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Inbox)], (FolderCount{3, 1}));
    // Rows, markers and the current row stay where they were.
    QCOMPARE(listedFiles().first(), QStringLiteral("0.html"));
    QCOMPARE(markedFiles(), QStringList({QStringLiteral("0.html"), QStringLiteral("1.html")}));

    // Marks the same two rows read: 0.html returns to its original bytes and 1.html takes the read
    // spelling.
    commands()->markRead->trigger();
    // Explicit marking leaves no read timer pending in the viewer that could mark a message a
    // second time.
    QVERIFY(!window()->viewer()->readTimerActive());
    QCOMPARE(readFixture(file0), read0);
    QCOMPARE(readFixture(file1),
             QByteArray(unread1).replace("<!|bob@zentrio.test|Bob Baker0>", "<!bob@zentrio.test|Bob Baker1>"));
    QCOMPARE(rows().at(1)[MessageColumn::Correspondent], QStringLiteral("bob@zentrio.test|Bob Baker1"));
    QCOMPARE(window()->statusText()->text(), QStringLiteral(" Messages 4, not read 1"));
    // Only 3.html is still unread, so the counts turn to 1 unread and 3 read.
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Inbox)], (FolderCount{1, 3}));
    QVERIFY(m_notices.isEmpty());
}

void TestMessageOperations::sortingMovesWholeRows_data()
{
    QTest::addColumn<bool>("byDate");
    QTest::addColumn<QStringList>("order");
    // ann's read and unread messages end up together; bob was pushed aside.
    QTest::newRow("E-mail") << false
                            << QStringList{QStringLiteral("0.html"), QStringLiteral("3.html"),
                                           QStringLiteral("1.html"), QStringLiteral("4.html")};
    // Mar 2, Feb 28, then the time of day, which sorts with the row above it
    // (Feb 28) and loses the tie; Jan 5 last.
    QTest::newRow("Date") << true
                          << QStringList{QStringLiteral("1.html"), QStringLiteral("3.html"),
                                         QStringLiteral("4.html"), QStringLiteral("0.html")};
}

void TestMessageOperations::sortingMovesWholeRows()
{
    QFETCH(bool, byDate);
    QFETCH(QStringList, order);

    // Marks 0.html, then 1.html; the second click also makes 1.html the current, shown row.
    clickCell(1, MessageColumn::Subject);
    clickCell(2, MessageColumn::Subject, Qt::ControlModifier);
    // The rows are copied so each one can be found again, unchanged, after the sort.
    const QList<MessageRow> before = rows();
    const QUrl shown = window()->viewer()->requestedUrl();
    // The last click chose the message the viewer shows.
    const QString shownFile = QStringLiteral("1.html");
    QCOMPARE(window()->state().CurrentRow, 2);
    const auto filesBefore = folderEntries(MessageFolder::Inbox);

    (byDate ? commands()->listByDate : commands()->listByAddress)->trigger();
    QCOMPARE(listedFiles(), order);
    // Whole rows moved, markers included.
    for (const MessageRow &row : before)
        QVERIFY(rows().contains(row));
    QCOMPARE(markedFiles().size(), 2);
    // The shown message is still the current one, at its new place, and was
    // not loaded again.
    const int newRow = int(order.indexOf(shownFile)) + 1;
    QCOMPARE(window()->state().CurrentRow, newRow);
    QCOMPARE(window()->listView()->currentListRow(), newRow);
    // An unchanged requested URL shows the viewer was not pointed at the message again.
    QCOMPARE(window()->viewer()->requestedUrl(), shown);
    // Sorting only reorders the list; no file is renamed.
    QCOMPARE(folderEntries(MessageFolder::Inbox), filesBefore);

    // The next listing shows the folder's own order again.
    window()->listController()->openFolder();
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("0.html"), QStringLiteral("1.html"),
                                         QStringLiteral("3.html"), QStringLiteral("4.html")}));
}

void TestMessageOperations::intervalCheckDuringAMoveStartsAfterIt()
{
    // A window whose driver is a stand-in: its check stores one new message
    // in the Inbox, as the driver's would, and reports success.
    int checks = 0;
    bool checkRanInsideTheMove = false;
    bool newMailWritten = false;
    // All driver calls except the mail check do nothing, so this window needs no real library.
    MailCheckController::DriverCalls driver;
    driver.loadLibrary = [] { return std::make_unique<QLibrary>(); };
    driver.createForm = [](std::uintptr_t) {};
    driver.freeForm = [] {};
    driver.visibleForm = [](std::uint8_t) {};
    MainWindow *own = nullptr;
    // The callback dereferences own, so it is set right after construction and before the window
    // is shown.
    driver.checkMail = [&]() -> std::uint8_t {
        ++checks;
        // Records whether a file command was running at the moment the check ran; the test expects
        // not.
        checkRanInsideTheMove = own->operations()->fileCommandRunning();
        newMailWritten = TestFiles::write(path(MessageFolder::Inbox, QStringLiteral("7.html")),
                                          message({}, QStringLiteral("|eve@zentrio.test|Eve0"), QStringLiteral("May 9")));
        return 1;
    };
    // Default mail options are saved to the data directory before this window is built.
    Settings::saveOptions(m_data, MailOptions{});
    MainWindow window(m_data, driver);
    own = &window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.state().FirstPaintDone);

    // The Sent folder listed, its first message on its way to Drafts when the
    // interval comes round.
    window.folderTree()->selectFolder(MessageFolder::Sent);
    window.listController()->openFolder();
    // Selects Sent's first message, 0.html, as the user would.
    window.listController()->selectRow(1, MessageColumn::Subject, false, MessageListController::Origin::User);
    QTimer *interval = window.mailCheck()->intervalTimer();
    // A single-shot interval started at zero fires on the first pass of events, which falls inside
    // the move triggered next.
    interval->setSingleShot(true);
    interval->start(0);
    window.commands()->moveTo[int(MessageFolder::Drafts)]->trigger();
    QCOMPARE(checks, 0);
    // When the move returns the check has not run; it is held waiting for the move to end.
    QVERIFY(window.mailCheck()->checkWaiting());

    // The held check runs once the move is over.
    QTRY_COMPARE(checks, 1);
    QVERIFY(newMailWritten);
    QVERIFY(!checkRanInsideTheMove);
    QVERIFY(!window.state().Busy);
    // Drafts was empty, so the moved 0.html keeps number 0 there, and Sent drops from three to
    // two.
    QVERIFY(QFileInfo::exists(path(MessageFolder::Drafts, QStringLiteral("0.html"))));
    QCOMPARE(window.state().FolderCounts[int(MessageFolder::Sent)].total(), 2);
    // The list, its title and the tree all speak of the Inbox, new mail included.
    QCOMPARE(window.listController()->listedFolder(), MessageFolder::Inbox);
    QCOMPARE(window.folderTitle()->text(), QStringLiteral("  Inbox"));
    QCOMPARE(window.folderTree()->selectedFolder(), MessageFolder::Inbox);
    QStringList shown;
    for (const MessageRow &row : window.listModel()->rows())
        shown << rowFileName(row);
    QCOMPARE(shown, QStringList({QStringLiteral("0.html"), QStringLiteral("1.html"), QStringLiteral("3.html"),
                                 QStringLiteral("4.html"), QStringLiteral("7.html")}));
    QVERIFY2(m_notices.isEmpty(), qPrintable(m_notices.join(u'\n')));
}

void TestMessageOperations::upperCaseFileNamesAreMessagesLikeAnyOther()
{
    // Copied in from a system that does not tell letter cases apart.
    WRITE_FIXTURE(path(MessageFolder::Inbox, QStringLiteral("6.HTML")),
                 message({}, QStringLiteral("|eve@zentrio.test|Eve Evans0"), QStringLiteral("May 9"),
                         QStringLiteral("<img src=\"6/pic.png\">\r\n")));
    QVERIFY(QDir(m_data.folderPath(MessageFolder::Inbox)).mkpath(QStringLiteral("6")));
    WRITE_FIXTURE(path(MessageFolder::Inbox, QStringLiteral("6/pic.png")), "png of 6");
    // An upper-case 0.HTML in Removed holds number 0 there, so the next deletion has to skip it.
    WRITE_FIXTURE(path(MessageFolder::Removed, QStringLiteral("0.HTML")),
                 message({}, QStringLiteral("old@zentrio.test|Old1"), QStringLiteral("Jan 1")));
    clickFolder(MessageFolder::Inbox);
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("0.html"), QStringLiteral("1.html"), QStringLiteral("3.html"),
                                         QStringLiteral("4.html"), QStringLiteral("6.HTML")}));
    // Unread are 1.html, 3.html and 6.HTML, read are 0.html and 4.html: 3 and 2.
    QCOMPARE(window()->state().FolderCounts[int(MessageFolder::Inbox)], (FolderCount{3, 2}));

    clickCell(5, MessageColumn::Subject);
    QCOMPARE(window()->viewer()->requestedUrl(), QUrl::fromLocalFile(path(MessageFolder::Inbox, QStringLiteral("6.HTML"))));
    // Deleted, it takes the first number that no name of Removed has, in any case.
    answerAndRun(commands()->toolDelete, QMessageBox::Yes);
    QVERIFY2(m_notices.isEmpty(), qPrintable(m_notices.join(u'\n')));
    // The deleted message becomes 1.html in lower case, with directory 1 and its reference
    // rewritten to match.
    QCOMPARE(folderEntries(MessageFolder::Removed),
             sorted({QStringLiteral("0.HTML"), QStringLiteral("1.html"), QStringLiteral("1/"),
                     QStringLiteral("1/pic.png")}));
    QVERIFY(readFixture(path(MessageFolder::Removed, QStringLiteral("1.html"))).contains("src=\"1/pic.png\""));
    QVERIFY(!QFileInfo::exists(path(MessageFolder::Inbox, QStringLiteral("6.HTML"))));
    QVERIFY(!QFileInfo::exists(path(MessageFolder::Inbox, QStringLiteral("6"))));

    // In Removed both are listed, and the upper-case one is erased like any other.
    clickFolder(MessageFolder::Removed);
    // Both spellings of the extension are listed in Removed.
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("0.HTML"), QStringLiteral("1.html")}));
    // Row 1 is 0.HTML; deleting it in Removed erases it and leaves 1.html and its directory.
    clickCell(1, MessageColumn::Subject);
    answerAndRun(commands()->toolDelete, QMessageBox::Yes);
    QCOMPARE(folderEntries(MessageFolder::Removed),
             sorted({QStringLiteral("1.html"), QStringLiteral("1/"), QStringLiteral("1/pic.png")}));
    QVERIFY(m_notices.isEmpty());
}

ZENTRIO_WINDOW_TEST_MAIN(TestMessageOperations)

#include "tst_messageoperations.moc"

