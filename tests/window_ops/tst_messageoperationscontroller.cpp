/*
 * Exercises the message operations controller against a list window built on its own, over a
 * temporary data directory whose Inbox holds four fixture messages, 0.html to 3.html. init builds
 * the window parts, the controller and the Inbox listing. cleanup tears them down and fails the
 * test if any modal box appeared. moveToSentRunning starts a move to Sent and uses a zero-delay
 * timer to run a check while the move yields to the event loop. The tests check three things:
 * writing commands tried in that window leave the Inbox files and the list unchanged, a read timer
 * that fires during the move marks the message only afterwards, and a failed move still lowers
 * fileCommandRunning.
 */
#include "app/store/MessageListModel.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindowState.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageOperationsController.h"
#include "app/window/MessageViewer.h"
#include "app/window/ReorderButtons.h"
#include "tests/support/WindowTestMain.h"
#include "common/MessageFile.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/ListWindow.h"
#include "tests/support/ModalBoxWatch.h"
#include "tests/support/ListClicks.h"

#include <QAction>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// The message operations on their own: the list's parts and its controller
// around them, no main window, no mail check. What matters here is the guard:
// while a move runs, no other command may write the files it is moving.
class TestMessageOperationsController : public QObject
{
    Q_OBJECT

public:
    // One value per writing command that is tried in the middle of a running move; Q_ENUM lets the
    // data function carry it as a QFETCH column.
    enum class Nested { Reorder, MarkRead, MarkUnread, FlagCycle, Sort, Delete, Move, ClearTrash };
    Q_ENUM(Nested)

private slots:
    void init();
    void cleanup();

    void writingCommandsAreRefusedDuringAMove_data();
    void writingCommandsAreRefusedDuringAMove();
    void readTimerDuringAMoveMarksAfterIt_data();
    void readTimerDuringAMoveMarksAfterIt();
    void failedMoveLiftsTheGuard();

private:
    QString inbox(const QString &name) const { return m_data.folderPath(MessageFolder::Inbox) + u'/' + name; }
    // Returns the file name of each model row in model order, which is what the list shows and not
    // what is on disk.
    QStringList listedFiles() const;
    // The plain files of a folder (message directories aside) with their bytes.
    QMap<QString, QByteArray> folderFiles(MessageFolder folder) const;
    // Takes the fifth line of each plain file, trimmed, which for these fixtures is the subject
    // header, such as <!Zero>. The names are sorted so the result does not depend on which number
    // each file took.
    QStringList subjectsIn(MessageFolder folder) const;
    // Wraps the free helper in QVERIFY, so a click that finds no cell is recorded as a failure.
    void clickCell(int row, int column, Qt::KeyboardModifiers modifiers = {});
    // Runs the move of the marked rows to Sent and, while it runs (between
    // two messages, where it lets the window paint), the given check.
    void moveToSentRunning(const std::function<void()> &during);

    // Reset in cleanup only after m_parts, so the window is gone before its files are removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    DataDirectory m_data;
    MainWindowState m_state;
    std::unique_ptr<ListWindow> m_parts;
    ListWidgets m_widgets;
    // m_list is owned by m_parts; m_operations is parented to the host window and is destroyed
    // with it.
    MessageListController *m_list = nullptr;
    MessageOperationsController *m_operations = nullptr;
    // Filled by the ErrorBoundary notice handler set in init; tests assert its size.
    QStringList m_notices;
    ModalBoxWatch m_boxes;
};

namespace {
// The first three header fields are left empty and the size is fixed at 2KB; the body is a
// paragraph holding the subject.
QByteArray message(const QString &correspondent, const QString &subject, const QString &date)
{
    return messageBytes({{}, {}, {}, correspondent, subject, date, QStringLiteral("2KB")},
                        QStringLiteral("<p>%1</p>\r\n").arg(subject));
}
} // namespace

void TestMessageOperationsController::init()
{
    // A fresh directory for each test function and each data row, so files moved by one run never
    // reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = DataDirectory(m_dir->path());
    m_data.createLayout();
    // Dated so that "List by" > "Date" would reverse them.
    WRITE_FIXTURE(inbox(QStringLiteral("0.html")),
                 message(QStringLiteral("ann@zentrio.test|Ann1"), QStringLiteral("Zero"), QStringLiteral("Jan 1")));
    // One and Two use the unread correspondent form; the read-timer test expects One's line to be
    // rewritten out of this form once it is marked.
    WRITE_FIXTURE(inbox(QStringLiteral("1.html")),
                 message(QStringLiteral("|bob@zentrio.test|Bob0"), QStringLiteral("One"), QStringLiteral("Feb 1")));
    WRITE_FIXTURE(inbox(QStringLiteral("2.html")),
                 message(QStringLiteral("|cy@zentrio.test|Cy0"), QStringLiteral("Two"), QStringLiteral("Mar 1")));
    WRITE_FIXTURE(inbox(QStringLiteral("3.html")),
                 message(QStringLiteral("dee@zentrio.test|Dee1"), QStringLiteral("Three"), QStringLiteral("Apr 1")));

    // Clears notices and drains boxes left by an earlier test, so each test starts from zero.
    m_notices.clear();
    m_boxes.take();
    // The handler captures this; cleanup clears it so no later notice reaches a destroyed test
    // object.
    ErrorBoundary::setNoticeHandler(
        [this](ErrorBoundary::NoticeKind, const QString &text) { m_notices << text; });

    m_state = MainWindowState{};
    m_state.DataDirectory = m_data;
    // Builds the list parts inside a 900 by 900 host main window, with no main window logic and no
    // mail check.
    m_parts = std::make_unique<ListWindow>(m_state, QSize(900, 900));
    QMainWindow *host = m_parts->host();
    m_widgets = m_parts->widgets();
    m_list = m_parts->list();
    m_operations = new MessageOperationsController(m_state, m_widgets, m_list, host);
    // Listed before the window is shown; the comparison below pins the starting order to file
    // names 0 to 3.
    m_list->listFolder(MessageFolder::Inbox, ListMode::Full);
    host->show();
    // Clicks need painted cells, so the tests start only once the host is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(host));
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("0.html"), QStringLiteral("1.html"),
                                         QStringLiteral("2.html"), QStringLiteral("3.html")}));
}

void TestMessageOperationsController::cleanup()
{
    // The window goes first, while the data directory it reads still exists.
    m_parts.reset();
    ErrorBoundary::setNoticeHandler({});
    m_dir.reset();
    // take() returns and clears the recorded boxes; any box shown during the test fails it, with
    // the box texts joined in the message.
    const QStringList boxes = m_boxes.take();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u" / ")));
}

QStringList TestMessageOperationsController::listedFiles() const
{
    QStringList names;
    for (const MessageRow &row : m_widgets.model->rows())
        names << rowFileName(row);
    return names;
}

QMap<QString, QByteArray> TestMessageOperationsController::folderFiles(MessageFolder folder) const
{
    QMap<QString, QByteArray> files;
    const QDir dir(m_data.folderPath(folder));
    // QDir::Files leaves out directories, such as a message's picture directory 0, and Hidden
    // keeps dot files in the comparison.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        files.insert(name, readFixture(dir.filePath(name)));
    return files;
}

QStringList TestMessageOperationsController::subjectsIn(MessageFolder folder) const
{
    QStringList subjects;
    for (const QByteArray &bytes : folderFiles(folder))
        subjects << QString::fromUtf8(bytes.split('\n').value(4)).trimmed();
    subjects.sort();
    return subjects;
}

void TestMessageOperationsController::clickCell(int row, int column, Qt::KeyboardModifiers modifiers)
{
    // The leading :: calls the free helper and not this member.
    QVERIFY(::clickCell(m_widgets.view, row, column, modifiers));
}

void TestMessageOperationsController::moveToSentRunning(const std::function<void()> &during)
{
    bool ran = false;
    // A zero timer fires only when the event loop runs. Since trigger() runs the move
    // synchronously, the check can happen only if the move processes events between messages. The
    // references captured here stay valid because trigger() returns before this function does.
    QTimer::singleShot(0, this, [&] {
        QVERIFY(m_operations->fileCommandRunning());
        during();
        ran = true;
    });
    m_widgets.commands->moveTo[int(MessageFolder::Sent)]->trigger();
    // If ran is still false, the move finished without ever handing control back to the event
    // loop.
    QVERIFY2(ran, "the move did not let the window live");
    // The guard must be down once trigger() returns.
    QVERIFY(!m_operations->fileCommandRunning());
}

void TestMessageOperationsController::writingCommandsAreRefusedDuringAMove_data()
{
    // Each row runs one writing command inside the move.
    QTest::addColumn<Nested>("nested");
    QTest::newRow("reorder") << Nested::Reorder;
    QTest::newRow("mark as read") << Nested::MarkRead;
    QTest::newRow("mark as unread") << Nested::MarkUnread;
    QTest::newRow("flag cycle") << Nested::FlagCycle;
    QTest::newRow("list by date") << Nested::Sort;
    QTest::newRow("delete") << Nested::Delete;
    QTest::newRow("another move") << Nested::Move;
    QTest::newRow("clear the trash") << Nested::ClearTrash;
}

void TestMessageOperationsController::writingCommandsAreRefusedDuringAMove()
{
    QFETCH(Nested, nested);
    // Zero and One marked; One is shown, so the reorder buttons act on it.
    clickCell(1, MessageColumn::Subject);
    // clickCell rows count from 1 here: row 1 is Zero (0.html) and row 2 is One, so CurrentRow 2
    // means One is shown.
    clickCell(2, MessageColumn::Subject, Qt::ControlModifier);
    QCOMPARE(m_state.CurrentRow, 2);
    // Byte snapshot of the Inbox, compared against both during and after the move.
    const QMap<QString, QByteArray> before = folderFiles(MessageFolder::Inbox);
    MainCommands *c = m_widgets.commands;

    moveToSentRunning([&] {
        // Zero has gone; One is next. Whatever is tried now must leave the
        // files the move works from as they are.
        switch (nested) {
        case Nested::Reorder:
            // The down button acts on the shown message, One.
            QTest::mouseClick(m_widgets.reorderButtons->downButton(), Qt::LeftButton);
            break;
        case Nested::MarkRead:
            c->markRead->trigger();
            break;
        case Nested::MarkUnread:
            c->listMarkUnread->trigger();
            break;
        case Nested::FlagCycle:
            // Clicking One's Flag cell would cycle its flag and rewrite its file.
            clickCell(2, MessageColumn::Flag);
            break;
        case Nested::Sort:
            c->listByDate->trigger();
            break;
        case Nested::Delete:
            c->toolDelete->trigger();
            break;
        case Nested::Move:
            c->moveTo[int(MessageFolder::Drafts)]->trigger();
            break;
        case Nested::ClearTrash:
            // Called directly, because clearing the trash is not reached here through an action.
            m_operations->clearTrash();
            break;
        }
        // By now only Zero has left the Inbox; every other file must still match its bytes
        // exactly.
        QMap<QString, QByteArray> expected = before;
        expected.remove(QStringLiteral("0.html"));
        QCOMPARE(folderFiles(MessageFolder::Inbox), expected);
        // The list still shows all four, Zero included, because it is updated only after the move
        // ends.
        QCOMPARE(listedFiles(), QStringList({QStringLiteral("0.html"), QStringLiteral("1.html"),
                                             QStringLiteral("2.html"), QStringLiteral("3.html")}));
    });

    // Exactly the marked messages moved, unchanged apart from their place.
    QCOMPARE(subjectsIn(MessageFolder::Sent), QStringList({QStringLiteral("<!One>"), QStringLiteral("<!Zero>")}));
    // One keeps its number in Sent and its exact bytes.
    QCOMPARE(readFixture(m_data.folderPath(MessageFolder::Sent) + QStringLiteral("/1.html")),
             before.value(QStringLiteral("1.html")));
    QMap<QString, QByteArray> left = before;
    left.remove(QStringLiteral("0.html"));
    left.remove(QStringLiteral("1.html"));
    QCOMPARE(folderFiles(MessageFolder::Inbox), left);
    // Empty Drafts and Removed show that the nested move and the delete did nothing.
    QVERIFY(folderFiles(MessageFolder::Drafts).isEmpty());
    QVERIFY(folderFiles(MessageFolder::Removed).isEmpty());
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("2.html"), QStringLiteral("3.html")}));
    // Refused commands raise no notice.
    QVERIFY2(m_notices.isEmpty(), qPrintable(m_notices.join(u'\n')));
}

void TestMessageOperationsController::readTimerDuringAMoveMarksAfterIt_data()
{
    QTest::addColumn<bool>("shownMessageStays");
    // One shown, Two marked and moved: One is still on screen afterwards.
    QTest::newRow("shown message stays") << true;
    // One shown and moved: the message now at its row was never seen.
    QTest::newRow("shown message moved") << false;
}

void TestMessageOperationsController::readTimerDuringAMoveMarksAfterIt()
{
    QFETCH(bool, shownMessageStays);
    const QString one = inbox(QStringLiteral("1.html"));
    const QString two = inbox(QStringLiteral("2.html"));
    if (shownMessageStays) {
        // Two is clicked, then One is ctrl-clicked twice. One ends up current and shown but
        // unmarked, so only Two moves.
        clickCell(3, MessageColumn::Subject);
        clickCell(2, MessageColumn::Subject, Qt::ControlModifier);
        clickCell(2, MessageColumn::Subject, Qt::ControlModifier);
    } else {
        // A plain click marks and shows One, so One itself is moved.
        clickCell(2, MessageColumn::Subject);
    }
    QCOMPARE(m_state.CurrentRow, 2);
    QCOMPARE(m_widgets.viewer->shownMessageFile(), one);
    const QByteArray unreadOne = readFixture(one);
    const QByteArray unreadTwo = readFixture(two);
    // fileCommandEnded may arrive after trigger() returns, hence the QTRY wait below.
    QSignalSpy ended(m_operations, &MessageOperationsController::fileCommandEnded);

    moveToSentRunning([&] {
        // Simulates the viewer's read delay running out in the middle of the move.
        emit m_widgets.viewer->readDelayElapsed();
        // Not now: the move may be about to take this very file.
        if (shownMessageStays)
            QCOMPARE(readFixture(one), unreadOne);
        else
            QCOMPARE(readFixture(m_data.folderPath(MessageFolder::Sent) + QStringLiteral("/0.html")), unreadOne);
    });
    QTRY_VERIFY(!ended.isEmpty());

    // Checked at once: a read timer armed by the reselection has three
    // seconds to go.
    if (shownMessageStays) {
        QCOMPARE(m_widgets.viewer->shownMessageFile(), one);
        QVERIFY(!MessageFile::isUnread(m_widgets.model->cell(1, MessageColumn::Correspondent)));
        // Marking rewrites only One's correspondent header, from the unread form to the read form.
        QCOMPARE(readFixture(one), QByteArray(unreadOne).replace("<!|bob@zentrio.test|Bob0>", "<!bob@zentrio.test|Bob1>"));
        QCOMPARE(subjectsIn(MessageFolder::Sent), QStringList{QStringLiteral("<!Two>")});
    } else {
        // Two now sits at One's row and is shown, but it was never seen, so the deferred mark must
        // not fall on it.
        QCOMPARE(m_widgets.viewer->shownMessageFile(), two);
        QCOMPARE(readFixture(two), unreadTwo);
        QCOMPARE(readFixture(m_data.folderPath(MessageFolder::Sent) + QStringLiteral("/0.html")), unreadOne);
    }
    // Stops the timer armed by the reselection, so it cannot fire after the test.
    m_widgets.viewer->stopReadTimer();
    QVERIFY2(m_notices.isEmpty(), qPrintable(m_notices.join(u'\n')));
}

void TestMessageOperationsController::failedMoveLiftsTheGuard()
{
    // Zero would take number 0 in Sent, where a directory of that number
    // already holds a picture of the name Zero's picture has.
    const QString sent = m_data.folderPath(MessageFolder::Sent);
    QVERIFY(QDir(sent).mkpath(QStringLiteral("0")));
    WRITE_FIXTURE(sent + QStringLiteral("/0/pic.png"), "someone else's");
    // Zero gets its own picture directory holding a file of the same name, so the move collides in
    // Sent.
    QVERIFY(QDir(m_data.folderPath(MessageFolder::Inbox)).mkpath(QStringLiteral("0")));
    WRITE_FIXTURE(inbox(QStringLiteral("0/pic.png")), "png");
    WRITE_FIXTURE(inbox(QStringLiteral("0.html")),
                 message(QStringLiteral("ann@zentrio.test|Ann1"), QStringLiteral("Zero"), QStringLiteral("Jan 1"))
                     + "<img src=\"0/pic.png\">\r\n");
    QSignalSpy ended(m_operations, &MessageOperationsController::fileCommandEnded);

    clickCell(1, MessageColumn::Subject);
    m_widgets.commands->moveTo[int(MessageFolder::Sent)]->trigger();
    // The failure yields exactly one notice.
    QCOMPARE(m_notices.size(), 1);
    // The guard is lifted synchronously even though the move failed.
    QVERIFY(!m_operations->fileCommandRunning());
    QTRY_COMPARE(ended.size(), 1);

    // The next command runs.
    clickCell(1, MessageColumn::Subject);
    // A second move runs instead of being refused, which shows the guard is down.
    m_widgets.commands->moveTo[int(MessageFolder::Drafts)]->trigger();
    QCOMPARE(m_notices.size(), 1);
    QCOMPARE(subjectsIn(MessageFolder::Drafts), QStringList{QStringLiteral("<!Zero>")});
    // Zero has left the list and the rest keep their order.
    QCOMPARE(listedFiles(), QStringList({QStringLiteral("1.html"), QStringLiteral("2.html"), QStringLiteral("3.html")}));
}

ZENTRIO_WINDOW_TEST_MAIN(TestMessageOperationsController)

#include "tst_messageoperationscontroller.moc"
