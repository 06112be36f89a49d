/*
 * Drives composing end to end through the program's windows over a temporary data directory.
 * init() writes two accounts, settings files, an address history and one message each in Inbox,
 * Sent and Drafts, installs a notice handler and a queue of message-box answers, and builds the
 * windows over a driver whose send and check callbacks record what the driver would see. Tests
 * open the compose window with composeBy or newMessage, which run the steps, close a window left
 * open with No and wait until composing has ended, so the disk can be checked afterwards. Because
 * Sent/0 and Drafts/3 exist, new sent copies take 1 and new drafts 0.
 */
#include "app/compose/AttachmentBar.h"
#include "app/compose/ComposeWindow.h"
#include "app/compose/StoredCopy.h"
#include "app/settings/SettingsDialog.h"
#include "app/store/MessageListModel.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/MainCommands.h"
#include "app/window/MailCheckController.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/window/ProgramWindows.h"
#include "common/FileError.h"
#include "common/OutgoingAttachments.h"
#include "common/Wait.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/StandInDriver.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QMimeData>
#include <QStatusBar>
#include <QPushButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <functional>

using namespace Qt::StringLiterals;

// Drives the compose window from the real main window over real folders and
// settings files in a temporary data directory. The driver's send is a fake
// that records what it was handed.
class TestComposeWindow : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and each data row.
    void init();
    void cleanup();

    void fromListChoosesTheAccount_data();
    void fromListChoosesTheAccount();
    void sendChecks_data();
    void sendChecks();
    void sendHandsOffAndFilesTheSentCopy_data();
    void sendHandsOffAndFilesTheSentCopy();
    void failedSendBringsTheMessageBack();
    void sendRefusals();
    void savingTwiceWritesOneDraft();
    void draftSizeText_data();
    void draftSizeText();
    void closingAsksAboutAnUnsavedMessage();
    void replyQuotesTheShownMessage();
    void draftOpenedFromDraftsIsSavedOverItsOwnFile();
    void fieldsBehaveAsTyped();
    void newMessageFromTheTrayKeepsTheOpenMessage();
    void settingsOkReappliesTheInterval();

    void draftOpensForEditing_data();
    void draftOpensForEditing();
    void draftReplacedMeanwhileIsKept();
    void replyStartsCleanWithDecodedFields();
    void everyChangeAsksAgain_data();
    void everyChangeAsksAgain();
    void typingNeverSwitchesTheAccount();
    void messageWrittenDuringACheckGoesAfterIt();
    void sentButNotFiledIsKeptAsDraft();
    void exitWhileComposingAsksFirst();
    void attachmentsGoWithTheMessage();
    void draftKeepsItsAttachmentsUntilSent();
    void forwardCarriesTheOriginalsFiles();
    void listKeepsItsMarksWhileWriting();

private:
    MainWindow *window() const { return m_windows->mainWindow(); }
    ComposeWindow *compose() const { return m_windows->composeWindow(); }
    // Runs the command that shows the compose window and the steps once it is
    // up; a window the steps left open is closed without saving.
    void composeBy(const std::function<void()> &command, const std::function<void()> &steps);
    // Opens a new message with the toolbar's New Message command.
    void newMessage(const std::function<void()> &steps)
    {
        composeBy([this] { window()->commands()->toolNewMessage->trigger(); }, steps);
    }
    void fill(const QString &from, const QString &to, const QString &subject, const QString &body);
    QString settingsFile(const QString &name) const { return m_data.settingsFile(name); }
    QString folder(MessageFolder f) const { return m_data.folderPath(f); }
    // Only *.html message files, sorted by name, so attachment directories of the same number are
    // not counted.
    QStringList files(MessageFolder f) const
    {
        return QDir(folder(f)).entryList({ u"*.html"_s }, QDir::Files, QDir::Name);
    }
    void clickRow(int row);
    // The list row of a message file of the listed folder; 0 when not listed.
    int rowOf(const QString &fileName) const
    {
        const QList<MessageRow> &rows = window()->listModel()->rows();
        // Model rows count from 0; toListRow gives the row number clickRow and cellRect take.
        for (int i = 0; i < rows.size(); ++i) {
            if (rowFileName(rows.at(i)) == fileName)
                return MessageListModel::toListRow(i);
        }
        return 0;
    }
    // Shortcuts reach the window that is active.
    void pressInMainWindow(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // QTRY_COMPARE waits until the platform reports the main window as focused; a key sent
        // earlier would go to whichever window was active.
        window()->windowHandle()->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), window()->windowHandle());
        QTest::keyClick(window()->listView(), key, modifiers);
    }
    void openFolder(MessageFolder f)
    {
        window()->folderTree()->selectFolder(f);
        window()->commands()->treeOpen->trigger();
    }
    // A file outside the data directory, as the user attaches one.
    QString userFile(const QString &name, const QByteArray &bytes)
    {
        // Files go under "home" in the temporary directory, and a later call with the same name
        // overwrites the file. An empty path means the folder or file could not be written;
        // callers check for it.
        const QString path = m_dir->filePath(u"home/"_s + name);
        return QDir().mkpath(m_dir->filePath(u"home"_s)) && TestFiles::write(path, bytes) ? path : QString();
    }
    // The off-screen platform gives the activation back to the main window
    // after a box closes, where a window manager would not.
    void activateCompose()
    {
        compose()->windowHandle()->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), compose()->windowHandle());
    }

    // Replaced in each init; resetting it in cleanup deletes the directory and every file the test
    // wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    DataDirectory m_data;
    // Built in init from the callbacks below and passed to the windows by reference.
    std::unique_ptr<DriverLibrary> m_driver;
    std::unique_ptr<ProgramWindows> m_windows;
    // Run inside the fake check each time the program checks mail; empty unless a test sets it.
    std::function<void()> m_duringCheck;
    // Holds the buttons the next message boxes answer with and collects the questions they asked.
    std::unique_ptr<ModalAnswers> m_answers;
    // Every notice text shown through ErrorBoundary during the test, in order.
    QStringList m_notices;

    // The fake driver.
    bool m_sendResult = true;
    // Makes the fake send throw a FileError after it has recorded its call.
    bool m_sendThrows = false;
    // The account index of each send: 0 for home and 1 for work, their order in TwoAccounts.
    QList<int> m_sendCalls;
    // These four hold what the fake send saw: whether the driver counted as busy, whether the
    // compose window was hidden, and the hand-off file and attachment list as they lay on disk at
    // that moment.
    bool m_busyDuringSend = false;
    bool m_hiddenDuringSend = false;
    QByteArray m_handOffDuringSend;
    // Reads "<missing>" when no list file exists, as replyStartsCleanWithDecodedFields expects.
    QByteArray m_filesDuringSend;
    // The stand-in check waits as a driver waits for a page, until this is set.
    bool m_checkWaitsForPage = false;
    bool m_pageArrived = false;
};

namespace {
const QByteArray TwoAccounts = "home\r\nh@x.test\r\nh1\r\nwork\r\nw@x.test\r\nw 2\r\n";

// The first three header values stay empty, so the message lists no attachments; each such message
// has the date "Mar 14" and size "1KB".
QByteArray inboxMessage(const QString &correspondent, const QString &subject, const QString &body)
{
    return messageBytes({ {}, {}, {}, correspondent, subject, u"Mar 14"_s, u"1KB"_s }, body);
}
} // namespace

// Everything below is rebuilt, so no test sees another's files, answers or send records.
void TestComposeWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = DataDirectory(m_dir->path());
    m_data.createLayout();
    // The two accounts the From list offers.
    WRITE_FIXTURE(settingsFile(u"accounts.txt"_s), TwoAccounts);
    WRITE_FIXTURE(settingsFile(u"Autorization.txt"_s), "0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n");
    // The demo's service, as its set-up writes it: without one a check is
    // not run at all.
    WRITE_FIXTURE(settingsFile(u"deployment.txt"_s),
                  "http://127.0.0.1:8025/\r\nhttp://127.0.0.1:8025\r\nhttp://127.0.0.1:8025\r\nwebmail.test\r\n");
    // One address in the history: the To list starts with exactly this entry, and the completer
    // offers it for "an".
    WRITE_FIXTURE(settingsFile(u"adr_history.txt"_s), "ann@zentrio.test\r\n");
    // Inbox/0, unread, from Ann: the reply tests quote its HTML body, whose paragraph and line
    // break give two quoted lines.
    WRITE_FIXTURE(folder(MessageFolder::Inbox) + u"/0.html"_s,
                 inboxMessage(u"|ann@zentrio.test|Ann Archer0"_s, u"Lunch"_s,
                              u"<p>Hello <b>there</b><br>\r\nSee you at noon</p>\r\n"_s));
    // A read copy already in Sent, so a new sent copy gets number 1.
    WRITE_FIXTURE(folder(MessageFolder::Sent) + u"/0.html"_s,
                 inboxMessage(u"h@x.test|home1"_s, u"Old"_s, u"old<br>\r\n"_s));
    // Draft 3 for the work account with two &nbsp; entities, shown in the editor as two blanks.
    WRITE_FIXTURE(folder(MessageFolder::Drafts) + u"/3.html"_s,
                 messageBytes({ {}, {}, {}, u"|bob@zentrio.test|work0"_s, u"Plans"_s, u"Mar 01"_s, u"1KB"_s },
                              u"first&nbsp;&nbsp;line<br>\r\n<br>\r\nthird<br>\r\n"_s));

    // The test object lives across all tests, so the notice list, answers, send flags and check
    // callback are reset here.
    m_notices.clear();
    ErrorBoundary::setNoticeHandler([this](ErrorBoundary::NoticeKind, const QString &text) { m_notices << text; });
    m_answers = std::make_unique<ModalAnswers>();
    m_sendResult = true;
    m_sendThrows = false;
    m_sendCalls.clear();
    m_duringCheck = {};
    // A stand-in driver that records the send; its check runs m_duringCheck.
    DriverLibrary::Exports standIn = idleDriverExports();
    // Records its state first, so a send that throws or fails still leaves what it saw for the
    // test to inspect.
    standIn.sendMail = [this](std::int32_t index) -> std::uint8_t {
        m_sendCalls << index;
        m_busyDuringSend = m_driver->busy();
        m_hiddenDuringSend = !compose()->isVisible();
        m_handOffDuringSend = readFixture(settingsFile(u"s_m.txt"_s));
        m_filesDuringSend = readFixture(settingsFile(OutgoingAttachments::FileName));
        if (m_sendThrows)
            throw FileError(u"/nowhere"_s, u"Disk full"_s);
        return m_sendResult ? 1 : 0;
    };
    m_checkWaitsForPage = false;
    m_pageArrived = false;
    // Runs the test's callback, then, when asked, keeps the check running until m_pageArrived is
    // set or the 20 seconds given run out.
    standIn.checkMail = [this]() -> std::uint8_t {
        if (m_duringCheck)
            m_duringCheck();
        if (m_checkWaitsForPage)
            waitFor([this] { return m_pageArrived; }, std::chrono::seconds(20), nullptr, {}, std::chrono::milliseconds(10));
        return 0;
    };
    // The driver is built before the windows, which take it and the data directory when made.
    m_driver = std::make_unique<DriverLibrary>(standIn);
    m_windows = std::make_unique<ProgramWindows>(m_data, *m_driver);
    // Shown and exposed so clicks, focus and shortcuts reach real widgets.
    window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

// The windows go first, while the answers, notice handler and data directory they may still use
// exist; the temporary directory is deleted last.
void TestComposeWindow::cleanup()
{
    m_windows.reset();
    m_answers.reset();
    ErrorBoundary::setNoticeHandler({});
    m_dir.reset();
}

void TestComposeWindow::composeBy(const std::function<void()> &command, const std::function<void()> &steps)
{
    // The command shows the window and returns; the window holds nothing.
    command();
    QVERIFY(compose()->isVisible());
    QVERIFY(compose()->isComposing());
    // The steps type into the compose window, so it is made the focus window before they run.
    activateCompose();
    steps();
    if (compose()->isVisible()) {
        // Any save question from this close is answered No, so nothing the steps left is filed as
        // a draft.
        m_answers->button(QMessageBox::No);
        compose()->close();
    }
    // A send the steps started may still be on its way.
    QTRY_VERIFY(!compose()->isComposing());
}

void TestComposeWindow::fill(const QString &from, const QString &to, const QString &subject, const QString &body)
{
    // findText gives -1 for a name not in the list, and index -1 leaves From without a choice;
    // sendChecks uses this with an empty name for its no-account row.
    compose()->fromBox()->setCurrentIndex(compose()->fromBox()->findText(from));
    compose()->setToText(to);
    compose()->subjectEdit()->setText(subject);
    compose()->setBody(body);
}

// Clicks column 4 of the row and waits up to 20 seconds for the viewer to finish loading, since
// reply and forward take the shown message. The spy is made before the click so a fast load is not
// missed.
void TestComposeWindow::clickRow(int row)
{
    MessageListView *list = window()->listView();
    QSignalSpy loaded(window()->viewer(), &QWebEngineView::loadFinished);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(row, 4).center());
    QVERIFY(loaded.wait(20000));
}

void TestComposeWindow::fromListChoosesTheAccount_data()
{
    // Each row writes its own accounts file before the window opens.
    QTest::addColumn<QByteArray>("accounts");
    QTest::addColumn<QString>("replyName");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("first by default") << TwoAccounts << "" << "home";
    // A reply name found in the list chooses that account; the unknown "club" falls back to the
    // first account.
    QTest::newRow("the reply's name") << TwoAccounts << "work" << "work";
    QTest::newRow("an unknown name") << TwoAccounts << "club" << "home";
    QTest::newRow("a single account") << QByteArray("solo\r\ns@x\r\np\r\n") << "" << "solo";
    // With no accounts the From box stays empty and focus goes to it.
    QTest::newRow("no account") << QByteArray() << "" << "";
}

void TestComposeWindow::fromListChoosesTheAccount()
{
    QFETCH(QByteArray, accounts);
    QFETCH(QString, replyName);
    QFETCH(QString, chosen);
    WRITE_FIXTURE(settingsFile(u"accounts.txt"_s), accounts);
    // Set before the window opens, as a reply would set it.
    compose()->setReplyName(replyName);
    newMessage([&] {
        QCOMPARE(compose()->fromBox()->currentText(), chosen);
        // The message begins with its recipient; without an account, with the choice of one.
        QVERIFY((chosen.isEmpty() ? static_cast<QWidget *>(compose()->fromBox()) : compose()->toBox())->hasFocus()
                || compose()->toBox()->isAncestorOf(QApplication::focusWidget()));
        // The To list holds the history's one address in every row, the one-account and no-account
        // rows included.
        QCOMPARE(compose()->toBox()->count(), 1);
        QCOMPARE(compose()->toBox()->itemText(0), u"ann@zentrio.test"_s);
    });
}

void TestComposeWindow::sendChecks_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("notices");
    // The notice texts exactly as the user sees them.
    const QStringList noAddress{ u"Please indicate email address!"_s };
    QTest::newRow("a@b") << "a@b" << "home" << QStringList();
    QTest::newRow("@") << "@" << "home" << noAddress;
    QTest::newRow("ab") << "ab" << "home" << noAddress;
    // As in the logic tests, "@@" passes and is sent.
    QTest::newRow("@@") << "@@" << "home" << QStringList();
    QTest::newRow("no account") << "a@b" << "" << QStringList{ u"Please create account!"_s };
}

void TestComposeWindow::sendChecks()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(QStringList, notices);
    // An empty accounts file leaves the From list empty; fill then finds no "" entry and leaves no
    // choice.
    if (from.isEmpty())
        WRITE_FIXTURE(settingsFile(u"accounts.txt"_s), QByteArray());
    newMessage([&] {
        fill(from, to, u"Hi"_s, u"text"_s);
        QTest::mouseClick(compose()->sendButton(), Qt::LeftButton);
        QCOMPARE(m_notices, notices);
        // A refused send keeps the window with everything as typed.
        QCOMPARE(compose()->isVisible(), !notices.isEmpty());
        if (!notices.isEmpty())
            QCOMPARE(compose()->toText(), to);
    });
    // Sent only when no notice was shown, and then once.
    QCOMPARE(m_sendCalls.size(), notices.isEmpty() ? 1 : 0);
    // Handed off whole for the send, and gone once the message went out: it
    // holds the password and the whole message.
    if (notices.isEmpty())
        QVERIFY(!m_handOffDuringSend.isEmpty());
    // s_m.txt is not left behind either way: after a refusal or after a completed send.
    QVERIFY(!QFile::exists(settingsFile(u"s_m.txt"_s)));
}

void TestComposeWindow::sendHandsOffAndFilesTheSentCopy_data()
{
    QTest::addColumn<bool>("high");
    QTest::addColumn<bool>("low");
    QTest::addColumn<QByteArray>("importance");
    QTest::newRow("high") << true << false << QByteArray("HIGH");
    QTest::newRow("low") << false << true << QByteArray("LOW");
    // The none row checks neither box.
    QTest::newRow("none") << false << false << QByteArray("NONE");
}

void TestComposeWindow::sendHandsOffAndFilesTheSentCopy()
{
    QFETCH(bool, high);
    QFETCH(bool, low);
    QFETCH(QByteArray, importance);
    newMessage([&] {
        // The body is left empty here and typed key by key below, so its text comes from real key
        // presses.
        fill(u"work"_s, u"bob@zentrio.test"_s, u"Plans"_s, QString());
        QTest::keyClicks(compose()->ccEdit(), u"cy@zentrio.test"_s);
        QTest::keyClicks(compose()->bccEdit(), u"dee@zentrio.test"_s);
        if (high)
            compose()->highBox()->click();
        if (low)
            compose()->lowBox()->click();
        // Two letters with a blank between them, an empty line, one letter.
        QTest::keyClicks(compose()->bodyEdit(), u"a b"_s);
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_Return);
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_Return);
        QTest::keyClicks(compose()->bodyEdit(), u"c"_s);
        // Ctrl+Return in the body sends.
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_Return, Qt::ControlModifier);
    });
    // One send, from work, the account at index 1.
    QCOMPARE(m_sendCalls, QList<int>{ 1 });
    // While the send ran the driver counted as busy and the compose window was already hidden;
    // afterwards the driver is free.
    QVERIFY(m_busyDuringSend);
    QVERIFY(m_hiddenDuringSend);
    QVERIFY(!m_driver->busy());
    // work's address and password, To, Cc, Bcc, subject, importance word and the body in CR LF
    // with no final line end, the same layout the logic tests check.
    const QByteArray handOff = "w@x.test\r\nw 2\r\nbob@zentrio.test\r\ncy@zentrio.test\r\ndee@zentrio.test\r\n"
                               "Plans\r\n" + importance + "\r\na b\r\n\r\nc";
    // Complete before the driver reads it, and removed once the service took
    // the message: it holds the password, Bcc included.
    QCOMPARE(m_handOffDuringSend, handOff);
    QVERIFY(!QFile::exists(settingsFile(u"s_m.txt"_s)));
    // Number 1 because Sent/0 exists; the date line carries the day of sending, so the expected
    // text is built from the current date.
    QCOMPARE(readFixture(folder(MessageFolder::Sent) + u"/1.html"_s),
             "<!>\r\n<!>\r\n<!>\r\n<!w@x.test|work1>\r\n<!Plans>\r\n<!"
                 + StoredCopy::dateText(QDate::currentDate()).toUtf8()
                 + ">\r\n<!1KB>\r\na b<br>\r\n<br>\r\nc<br>\r\n");
    // The recipient is added to the history after the fixture's address.
    QCOMPARE(readFixture(settingsFile(u"adr_history.txt"_s)), QByteArray("ann@zentrio.test\r\nbob@zentrio.test\r\n"));
    // Index 1 of the counts holds two read messages: the fixture's Sent/0 and the new copy.
    QCOMPARE(window()->listController()->folderCounts()[1].Read, 2);
    QVERIFY(m_notices.isEmpty());
    // A successful send asks no question.
    QVERIFY(m_answers->take().isEmpty());
}

void TestComposeWindow::failedSendBringsTheMessageBack()
{
    // Every send in this test reports failure.
    m_sendResult = false;
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"Plans"_s, u"line one\nline two"_s);
        compose()->sendAction()->trigger();
        // home is account 0.
        QCOMPARE(m_sendCalls, QList<int>{ 0 });
        QVERIFY(m_hiddenDuringSend);
        // Back with everything as typed, to send again or to save.
        QVERIFY(compose()->isVisible());
        QVERIFY(compose()->isComposing());
        QCOMPARE(compose()->toText(), u"bob@zentrio.test"_s);
        QCOMPARE(compose()->bodyEdit()->toPlainText(), u"line one\nline two"_s);
        QVERIFY(!compose()->sentFlag());
        // Not sent: nothing is removed.
        QVERIFY(QFile::exists(settingsFile(u"s_m.txt"_s)));

        // A file error after the window was hidden brings it back too.
        m_sendThrows = true;
        // The thrown FileError is shown as its message and path, "Disk full: /nowhere", and the
        // window comes back.
        compose()->sendAction()->trigger();
        QCOMPARE(m_notices, QStringList{ u"Disk full: /nowhere"_s });
        QVERIFY(compose()->isVisible());
        // After the throw the driver is no longer busy, so the message can be sent again.
        QVERIFY(!m_driver->busy());

        // Unsent, closing asks.
        m_answers->button(QMessageBox::No);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{ u"Save this message in Draft folder?"_s });
    });
    // Neither attempt filed a sent copy.
    QCOMPARE(files(MessageFolder::Sent), QStringList{ u"0.html"_s });
}

void TestComposeWindow::sendRefusals()
{
    newMessage([&] {
        fill(u"work"_s, u"bob@zentrio.test"_s, u"Plans"_s, u"x"_s);
        // The account was renamed in the meantime.
        WRITE_FIXTURE(settingsFile(u"accounts.txt"_s), "home\r\nh@x.test\r\nh1\r\noffice\r\nw@x.test\r\nw 2\r\n");
        // The accounts file is read again at send time: "work" is gone, and the refusal notice
        // names it in quotes.
        compose()->sendAction()->trigger();
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices.first().contains(u"\"work\""_s));
        // Back to home, so the next refusal comes from the capacity check alone.
        compose()->fromBox()->setCurrentIndex(0);
        // An account beyond the driver's tables (a hand-edited file) would
        // never be found by it: refused with a word, never sent from.
        QByteArray many;
        // i runs from 0 to AccountCapacity inclusive, so the file holds one account more than the
        // capacity.
        for (int i = 0; i <= Settings::AccountCapacity; ++i)
            many += "a" + QByteArray::number(i) + "\r\na" + QByteArray::number(i) + "@x.test\r\np\r\n";
        WRITE_FIXTURE(settingsFile(u"accounts.txt"_s), many);
        // The box still lists the old accounts, so the name is added to it by hand and chosen.
        compose()->fromBox()->addItem(u"a21"_s);
        compose()->fromBox()->setCurrentIndex(compose()->fromBox()->count() - 1);
        m_notices.clear();
        compose()->sendAction()->trigger();
        // The expected text comes from Outgoing::accountBeyondCapacityNotice, so the wording is
        // not repeated here.
        QCOMPARE(m_notices, QStringList{Outgoing::accountBeyondCapacityNotice(u"a21"_s)});
        QVERIFY(compose()->isVisible());
        compose()->fromBox()->setCurrentIndex(0);
        // Without a loaded driver (let go, as at Exit) sending is refused too.
        m_notices.clear();
        // release unloads the driver; sending afterwards gives the unavailable notice and keeps
        // the window open.
        QVERIFY(m_driver->release());
        compose()->sendAction()->trigger();
        QCOMPARE(m_notices, QStringList{DriverLibrary::unavailableNotice()});
        QVERIFY(compose()->isVisible());
    });
    // None of the three attempts reached the driver.
    QVERIFY(m_sendCalls.isEmpty());
    QVERIFY(!QFile::exists(settingsFile(u"s_m.txt"_s)));
}

void TestComposeWindow::savingTwiceWritesOneDraft()
{
    newMessage([&] {
        // Two blanks in the body, stored in the draft as two &nbsp;.
        fill(u"home"_s, u"bob@zentrio.test"_s, u"Plans"_s, u"a  b"_s);
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(compose()->savedFlag());
        // A message box in between changes nothing.
        compose()->fromBox()->setCurrentIndex(-1);
        // With no account chosen the save is refused with the no-account notice and the saved flag
        // is cleared, so closing would ask again.
        compose()->saveAction()->trigger();
        QCOMPARE(m_notices, QStringList{ u"Please create account!"_s });
        QVERIFY(!compose()->savedFlag());
        compose()->fromBox()->setCurrentIndex(0);
        // appendPlainText starts a new line, stored as "more" after the first line's <br>.
        compose()->bodyEdit()->appendPlainText(u"more"_s);
        // The second successful save writes over draft 0 rather than taking another number.
        compose()->saveAction()->trigger();
        QVERIFY(compose()->savedFlag());
        // Saved and unchanged: closing asks nothing.
        compose()->close();
    });
    QVERIFY(m_answers->take().isEmpty());
    // Only 0.html is new; 3.html comes from init.
    QCOMPARE(files(MessageFolder::Drafts), (QStringList{ u"0.html"_s, u"3.html"_s }));
    QCOMPARE(readFixture(folder(MessageFolder::Drafts) + u"/0.html"_s),
             "<!>\r\n<!>\r\n<!>\r\n<!|bob@zentrio.test|home0>\r\n<!Plans>\r\n<!"
                 + StoredCopy::dateText(QDate::currentDate()).toUtf8()
                 + ">\r\n<!1KB>\r\na&nbsp;&nbsp;b<br>\r\nmore<br>\r\n");
    // Index 2 counts two unread messages: the new draft and the fixture's draft 3.
    QCOMPARE(window()->listController()->folderCounts()[2].Unread, 2);
}

void TestComposeWindow::draftSizeText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("sizeLine");
    // 2500 bytes give 2 + 1 = 3KB and an empty body 1KB, the same rule as sizeText in the logic
    // tests.
    QTest::newRow("2500 characters") << QString(2500, u'x') << QByteArray("<!3KB>");
    QTest::newRow("empty") << QString() << QByteArray("<!1KB>");
}

void TestComposeWindow::draftSizeText()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, sizeLine);
    newMessage([&] {
        fill(u"home"_s, u"a@b"_s, u"S"_s, body);
        // saveAsDraft saves without closing; composeBy then closes with No, and the saved draft
        // stays on disk.
        QVERIFY(compose()->saveAsDraft());
    });
    const QList<QByteArray> lines = readFixture(folder(MessageFolder::Drafts) + u"/0.html"_s).split('\n');
    // After the split on LF, index 6 is the seventh header line, the size, still carrying its CR.
    QCOMPARE(lines.value(6), sizeLine + '\r');
}

void TestComposeWindow::closingAsksAboutAnUnsavedMessage()
{
    newMessage([&] {
        QCOMPARE(compose()->windowTitle(), u"New Message"_s);
        // Cancel on the save question keeps the window open with the message.
        m_answers->button(QMessageBox::Cancel);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{ u"Save this message in Draft folder?"_s });
        QVERIFY(compose()->isVisible());
        // The question box gave the activation back to the main window.
        activateCompose();
        m_answers->button(QMessageBox::Cancel);
        // Escape asks the same question as closing the window.
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_Escape);
        QCOMPARE(m_answers->take().size(), 1);
        QVERIFY(compose()->isVisible());
        // Yes saves and closes: a half-written message needs no recipient yet.
        QTest::keyClicks(compose()->subjectEdit(), u"Ideas"_s);
        m_answers->button(QMessageBox::Yes);
        compose()->exitAction()->trigger();
        QCOMPARE(m_answers->take().size(), 1);
        QVERIFY(m_notices.isEmpty());
    });
    QCOMPARE(files(MessageFolder::Drafts), (QStringList{ u"0.html"_s, u"3.html"_s }));
    QVERIFY(readFixture(folder(MessageFolder::Drafts) + u"/0.html"_s).contains("\r\n<!||home0>\r\n<!Ideas>\r\n"));

    // The question comes for every unsent message, also after a send.
    newMessage([&] {
        fill(u"home"_s, u"a@b"_s, u"S"_s, u"x"_s);
        compose()->sendAction()->trigger();
    });
    QCOMPARE(m_sendCalls.size(), 1);
    newMessage([&] {
        // The window opened after a send starts unsaved, so closing it asks again.
        m_answers->button(QMessageBox::No);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{ u"Save this message in Draft folder?"_s });
    });
}

void TestComposeWindow::replyQuotesTheShownMessage()
{
    // Row 1 is the fixture's Inbox/0; clicking waits until the viewer has loaded it.
    clickRow(1);
    QVERIFY(window()->commands()->toolReply->isEnabled());
    composeBy([this] { window()->commands()->toolReply->trigger(); }, [&] {
        // To, reply name and subject come from the message's header; "Ann Archer" is its name
        // without the unread digit.
        QCOMPARE(compose()->toText(), u"ann@zentrio.test"_s);
        QCOMPARE(compose()->replyName(), u"Ann Archer"_s);
        QCOMPARE(compose()->subjectEdit()->text(), u"Re: Lunch"_s);
        QCOMPARE(compose()->mode(), ComposeWindow::Mode::NewMessage);
        // The HTML body is quoted as plain lines: the <b> tag is dropped, and the paragraph and
        // line break leave two quoted lines with no trailing empty one.
        QCOMPARE(compose()->bodyEdit()->toPlainText(),
                 u"\n\n\n\n\n\n********** Original Message **********\n"
                 "From: \"Ann Archer\" <ann@zentrio.test>\nDate: Mar 14\nSubject: Lunch\n\n"
                 ">Hello there\n>See you at noon"_s);
        m_answers->button(QMessageBox::No);
        compose()->close();
    });
    // Replying leaves the list on the row that was shown.
    QCOMPARE(window()->listController()->currentRow(), 1);
    // A reply is a new message: saving it never writes over another file.
    QVERIFY(compose()->editedDraft().isEmpty());
}

void TestComposeWindow::draftOpenedFromDraftsIsSavedOverItsOwnFile()
{
    // Drafts holds only draft 3.
    window()->folderTree()->selectFolder(MessageFolder::Drafts);
    window()->commands()->treeOpen->trigger();
    QCOMPARE(window()->listModel()->rowCount(), 1);
    clickRow(1);
    // reply() on a selected draft opens the draft for editing instead of a reply.
    composeBy([this] { window()->reply(); }, [&] {
        QCOMPARE(compose()->mode(), ComposeWindow::Mode::Edit);
        // The editor keeps draft 3's file name and saves over it.
        QCOMPARE(compose()->editedDraft(), u"3.html"_s);
        QCOMPARE(compose()->toText(), u"bob@zentrio.test"_s);
        QCOMPARE(compose()->subjectEdit()->text(), u"Plans"_s);
        QCOMPARE(compose()->fromBox()->currentText(), u"work"_s);
        // The draft's own text, as it was saved.
        QCOMPARE(compose()->bodyEdit()->toPlainText(), u"first  line\n\nthird"_s);
        compose()->bodyEdit()->appendPlainText(u"fourth"_s);
        // Yes on the "Save ?" question writes over 3.html.
        m_answers->button(QMessageBox::Yes);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{ u"Save ?"_s });
    });
    // Still one draft: saved over its own file, no new number.
    QCOMPARE(files(MessageFolder::Drafts), QStringList{ u"3.html"_s });
    // The file is rewritten whole, with today's date and the appended fourth line.
    QVERIFY(readFixture(folder(MessageFolder::Drafts) + u"/3.html"_s)
                .endsWith("<!|bob@zentrio.test|work0>\r\n<!Plans>\r\n<!"
                          + StoredCopy::dateText(QDate::currentDate()).toUtf8()
                          + ">\r\n<!1KB>\r\nfirst&nbsp;&nbsp;line<br>\r\n<br>\r\nthird<br>\r\nfourth<br>\r\n"));
}

void TestComposeWindow::fieldsBehaveAsTyped()
{
    newMessage([&] {
        QLabel *status = compose()->statusLabel();
        // An empty message already counts 128 bytes. Typing "ab", Return and "c" gives a count of
        // 5, so the line break counts two, as CR LF, and the size grows by the same 5 to 133.
        QCOMPARE(status->text(), u" Char count: 0 ; message size: 128 byte"_s);
        QTest::keyClicks(compose()->bodyEdit(), u"ab"_s);
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_Return);
        QTest::keyClicks(compose()->bodyEdit(), u"c"_s);
        QCOMPARE(status->text(), u" Char count: 5 ; message size: 133 byte"_s);

        // The typed bar is dropped: "a|b" becomes "ab".
        QTest::keyClicks(compose()->subjectEdit(), u"a|b"_s);
        QCOMPARE(compose()->subjectEdit()->text(), u"ab"_s);

        // High and low exclude each other: checking low unchecks high, and a second click on high
        // unchecks it, leaving no importance.
        compose()->highBox()->click();
        compose()->lowBox()->click();
        QVERIFY(!compose()->highBox()->isChecked());
        QVERIFY(compose()->lowBox()->isChecked());
        compose()->highBox()->click();
        compose()->highBox()->click();
        QVERIFY(!compose()->highBox()->isChecked());
        QVERIFY(!compose()->lowBox()->isChecked());

        // Tab order: From, To, Cc, Bcc, Subject, body.
        compose()->fromBox()->setFocus();
        const QList<QWidget *> order = { compose()->toBox(), compose()->ccEdit(), compose()->bccEdit(),
                                         compose()->subjectEdit(), compose()->bodyEdit() };
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(next->hasFocus() || next->isAncestorOf(QApplication::focusWidget()));
        }

        // The history completes what is typed.
        compose()->toBox()->setFocus();
        compose()->setToText(QString());
        QTest::keyClicks(compose()->toBox(), u"an"_s);
        QTRY_VERIFY(compose()->toBox()->completer()->popup()->isVisible());
        // Down picks the completer's first entry, the history's one address.
        QTest::keyClick(compose()->toBox()->completer()->popup(), Qt::Key_Down);
        QTest::keyClick(compose()->toBox()->completer()->popup(), Qt::Key_Return);
        QCOMPARE(compose()->toText(), u"ann@zentrio.test"_s);

        // No on the clean question keeps the list; Yes empties the list and the history file,
        // while the typed To stays.
        m_answers->button(QMessageBox::No);
        compose()->cleanAction()->trigger();
        QCOMPARE(compose()->toBox()->count(), 1);
        m_answers->button(QMessageBox::Yes);
        compose()->cleanAction()->trigger();
        QCOMPARE(m_answers->take(), (QStringList{ u"Do you want to clean a list?"_s, u"Do you want to clean a list?"_s }));
        QCOMPARE(compose()->toBox()->count(), 0);
        QCOMPARE(compose()->toText(), u"ann@zentrio.test"_s);
        QCOMPARE(readFixture(settingsFile(u"adr_history.txt"_s)), QByteArray());
    });
}

void TestComposeWindow::newMessageFromTheTrayKeepsTheOpenMessage()
{
    newMessage([&] {
        fill(u"work"_s, u"bob@zentrio.test"_s, u"Plans"_s, u"typed"_s);
        // Set to Edit so the test can see the tray command change it.
        compose()->setMode(ComposeWindow::Mode::Edit);
        // A new message from the tray while one is open keeps the typed text and switches the mode
        // to NewMessage.
        window()->commands()->trayNewMessage->trigger();
        QVERIFY(compose()->isVisible());
        QCOMPARE(compose()->mode(), ComposeWindow::Mode::NewMessage);
        QCOMPARE(compose()->bodyEdit()->toPlainText(), u"typed"_s);
        QCOMPARE(compose()->toText(), u"bob@zentrio.test"_s);
    });
    // The next new message starts empty; Cc and the importance too.
    newMessage([&] {
        QVERIFY(compose()->toText().isEmpty());
        QVERIFY(compose()->subjectEdit()->text().isEmpty());
        QVERIFY(compose()->bodyEdit()->toPlainText().isEmpty());
    });
}

void TestComposeWindow::settingsOkReappliesTheInterval()
{
    SettingsDialog *dialog = m_windows->settingsDialog();
    // Runs after the settings command has opened the dialog: it changes the settings and clicks
    // OK, which closes it and lets the command return.
    QTimer::singleShot(0, this, [&] {
        QVERIFY(dialog->isVisible());
        dialog->optionBox(5)->click();
        dialog->minutesBox()->setValue(2);
        dialog->okButton()->click();
    });
    window()->commands()->settings->trigger();
    QVERIFY(window()->mailCheck()->intervalTimer()->isActive());
    // 2 minutes give an interval of 2 * 60000 = 120000 ms, and the timer is running again after
    // OK.
    QCOMPARE(window()->mailCheck()->intervalTimer()->interval(), 2 * 60000);
}

void TestComposeWindow::draftOpensForEditing_data()
{
    QTest::addColumn<QString>("way");
    // The four ways a draft opens for editing; each row runs the whole test.
    QTest::newRow("double click") << "double click";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Edit draft command") << "command";
    QTest::newRow("list menu") << "list menu";
}

void TestComposeWindow::draftOpensForEditing()
{
    QFETCH(QString, way);
    openFolder(MessageFolder::Drafts);
    clickRow(1);
    MainCommands *c = window()->commands();
    // Reply and Forward are for received mail; a draft is edited.
    QVERIFY(!c->toolReply->isEnabled());
    QVERIFY(!c->toolForward->isEnabled());
    QVERIFY(c->editDraft->isEnabled());
    QVERIFY(c->listEditDraft->isEnabled());
    MessageListView *list = window()->listView();
    composeBy([&] {
        // Double click and Enter go to the list itself; the other two ways trigger the commands
        // directly.
        if (way == u"double click")
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(1, 4).center());
        else if (way == u"Enter")
            QTest::keyClick(list, Qt::Key_Return);
        else if (way == u"command")
            c->editDraft->trigger();
        else
            c->listEditDraft->trigger();
    }, [&] {
        QCOMPARE(compose()->mode(), ComposeWindow::Mode::Edit);
        QCOMPARE(compose()->editedDraft(), u"3.html"_s);
        QCOMPARE(compose()->toText(), u"bob@zentrio.test"_s);
        QCOMPARE(compose()->subjectEdit()->text(), u"Plans"_s);
        QCOMPARE(compose()->fromBox()->currentText(), u"work"_s);
        QCOMPARE(compose()->bodyEdit()->toPlainText(), u"first  line\n\nthird"_s);
        // Ctrl+S in the subject saves over draft 3 with the changed subject.
        QTest::keyClicks(compose()->subjectEdit(), u" B"_s);
        QTest::keyClick(compose()->subjectEdit(), Qt::Key_S, Qt::ControlModifier);
    });
    // No new number: still one draft file.
    QCOMPARE(files(MessageFolder::Drafts), QStringList{u"3.html"_s});
    QVERIFY(readFixture(folder(MessageFolder::Drafts) + u"/3.html"_s).contains("\r\n<!Plans B>\r\n"));
    QVERIFY(m_notices.isEmpty());
}

void TestComposeWindow::draftReplacedMeanwhileIsKept()
{
    openFolder(MessageFolder::Drafts);
    clickRow(1);
    // Another message, written into draft 3's file while the window edits it.
    const QByteArray other = messageBytes({{}, {}, {}, u"|cy@zentrio.test|home0"_s, u"Other"_s, u"Mar 02"_s, u"1KB"_s},
                                          u"other<br>\r\n"_s);
    composeBy([this] { window()->commands()->editDraft->trigger(); }, [&] {
        // The main window stays usable: the draft is moved away and another
        // message takes its number before the user saves.
        WRITE_FIXTURE(folder(MessageFolder::Drafts) + u"/3.html"_s, other);
        compose()->saveAction()->trigger();
        // The save does not overwrite the other message: it files a new draft under the free
        // number 0, and the window now edits that file.
        QVERIFY(compose()->savedFlag());
        QCOMPARE(compose()->editedDraft(), u"0.html"_s);
    });
    // The other message's file is left as it was.
    QCOMPARE(readFixture(folder(MessageFolder::Drafts) + u"/3.html"_s), other);
    QVERIFY(readFixture(folder(MessageFolder::Drafts) + u"/0.html"_s).contains("<!|bob@zentrio.test|work0>\r\n<!Plans>"));
}

void TestComposeWindow::replyStartsCleanWithDecodedFields()
{
    // Inbox/1 stores its name and subject escaped, with "&amp;", "&lt;" and "&gt;".
    WRITE_FIXTURE(folder(MessageFolder::Inbox) + u"/1.html"_s,
                  inboxMessage(u"|ann@zentrio.test|Ann &amp; Co0"_s, u"Q&amp;A &lt;today&gt;"_s, u"<p>Questions</p>"_s));
    const QString notes = userFile(u"notes.txt"_s, "notes");
    QVERIFY(!notes.isEmpty());
    // The message before had a Bcc, a Cc, high importance and a file.
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"Before"_s, u"x"_s);
        compose()->ccEdit()->setText(u"cy@zentrio.test"_s);
        compose()->bccEdit()->setText(u"secret@zentrio.test"_s);
        compose()->highBox()->click();
        compose()->attachFiles({notes});
        compose()->sendAction()->trigger();
    });
    QCOMPARE(m_sendCalls.size(), 1);
    // Opens the selected folder again so the list also shows Inbox/1.
    window()->commands()->treeOpen->trigger();
    clickRow(rowOf(u"1.html"_s));
    // Ctrl+R in the main window opens the reply.
    composeBy([this] { pressInMainWindow(Qt::Key_R, Qt::ControlModifier); }, [&] {
        // Nothing of the previous message carries over: Cc, Bcc, importance and attachments start
        // empty.
        QVERIFY(compose()->ccEdit()->text().isEmpty());
        QVERIFY(compose()->bccEdit()->text().isEmpty());
        QVERIFY(!compose()->highBox()->isChecked());
        QVERIFY(!compose()->lowBox()->isChecked());
        QCOMPARE(compose()->attachmentBar()->count(), 0);
        QCOMPARE(compose()->toText(), u"ann@zentrio.test"_s);
        // Name and subject arrive decoded, in the fields and in the quote header.
        QCOMPARE(compose()->subjectEdit()->text(), u"Re: Q&A <today>"_s);
        QVERIFY(compose()->bodyEdit()->toPlainText().contains(
            u"From: \"Ann & Co\" <ann@zentrio.test>\nDate: Mar 14\nSubject: Q&A <today>\n"_s));
        compose()->sendAction()->trigger();
    });
    QCOMPARE(m_sendCalls.size(), 2);
    const QList<QByteArray> lines = m_handOffDuringSend.split('\n');
    QCOMPARE(lines.mid(2, 4), (QList<QByteArray>{"ann@zentrio.test\r", "\r", "\r", "Re: Q&A <today>\r"}));
    QCOMPARE(lines.value(6), QByteArray("NONE\r"));
    // readFixture gives "<missing>" for an absent file: the reply had no files, and no list was
    // left for the driver.
    QCOMPARE(m_filesDuringSend, QByteArray("<missing>"));
}

void TestComposeWindow::everyChangeAsksAgain_data()
{
    QTest::addColumn<QString>("field");
    // One row for each way to change a saved message, the From choice and an attachment included.
    for (const char *field : {"to", "cc", "bcc", "subject", "high", "low", "from", "attachment", "body"})
        QTest::newRow(field) << QString::fromLatin1(field);
}

void TestComposeWindow::everyChangeAsksAgain()
{
    QFETCH(QString, field);
    const QString notes = userFile(u"notes.txt"_s, "notes");
    QVERIFY(!notes.isEmpty());
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"S"_s, u"x"_s);
        // Saved first, so each change has to clear the saved flag again.
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(compose()->savedFlag());
        if (field == u"to")
            QTest::keyClicks(compose()->toBox(), u"m"_s);
        else if (field == u"cc")
            QTest::keyClicks(compose()->ccEdit(), u"c@x"_s);
        else if (field == u"bcc")
            QTest::keyClicks(compose()->bccEdit(), u"b@x"_s);
        else if (field == u"subject")
            QTest::keyClicks(compose()->subjectEdit(), u"!"_s);
        else if (field == u"high")
            compose()->highBox()->click();
        else if (field == u"low")
            compose()->lowBox()->click();
        else if (field == u"from")
            compose()->fromBox()->setCurrentIndex(1);
        else if (field == u"attachment")
            compose()->attachFiles({notes});
        else
            QTest::keyClicks(compose()->bodyEdit(), u"y"_s);
        // Any of these changes makes the message unsaved, and closing asks.
        QVERIFY(!compose()->savedFlag());
        m_answers->button(QMessageBox::No);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{u"Save this message in Draft folder?"_s});
    });
}

void TestComposeWindow::typingNeverSwitchesTheAccount()
{
    newMessage([&] {
        QComboBox *from = compose()->fromBox();
        QCOMPARE(from->currentText(), u"home"_s);
        // The message begins with its recipient.
        QVERIFY(!from->hasFocus());
        // Typing goes to the To field, which has the focus.
        QTest::keyClicks(QApplication::focusWidget(), u"ben"_s);
        QCOMPARE(compose()->toText(), u"ben"_s);
        from->setFocus();
        // A letter, Down, End and a wheel turn over the closed box all leave home chosen.
        QTest::keyClicks(from, u"w"_s);
        QTest::keyClick(from, Qt::Key_Down);
        QTest::keyClick(from, Qt::Key_End);
        QWheelEvent wheel(QPointF(5, 5), from->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(from, &wheel);
        QCOMPARE(from->currentText(), u"home"_s);
        // An explicit choice: Alt+Down opens the list, Down and Enter choose.
        QTest::keyClick(from, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(from->view()->isVisible());
        QTest::keyClick(from->view(), Qt::Key_Down);
        QTest::keyClick(from->view(), Qt::Key_Return);
        // QTRY waits because the list closes and the choice is set through events.
        QTRY_COMPARE(from->currentText(), u"work"_s);
    });
}

void TestComposeWindow::messageWrittenDuringACheckGoesAfterIt()
{
    // These four are filled from inside the check and asserted after it returns.
    bool composedDuringCheck = false;
    bool queuedDuringCheck = false;
    qsizetype sendsDuringCheck = -1;
    QString statusDuringCheck;
    // The fake check then stays running until m_pageArrived is set at the end of the timer
    // callback.
    m_checkWaitsForPage = true;
    // While the check waits for a page, the user writes and sends a message.
    m_duringCheck = [&] {
        // A zero timer runs this while the check is waiting, not inside the check callback itself.
        QTimer::singleShot(0, this, [&] {
            window()->commands()->toolNewMessage->trigger();
            composedDuringCheck = compose()->isVisible() && compose()->isComposing();
            fill(u"work"_s, u"bob@zentrio.test"_s, u"Written meanwhile"_s, u"typed during the check"_s);
            activateCompose();
            // Ctrl+Return during the check does not send: the message is queued, the window hides,
            // and composing goes on until the check ends.
            QTest::keyClick(compose()->bodyEdit(), Qt::Key_Return, Qt::ControlModifier);
            queuedDuringCheck = compose()->isSendQueued() && !compose()->isVisible() && compose()->isComposing();
            // The status bar shows Outgoing::queuedNotice for the recipient.
            statusDuringCheck = window()->statusBar()->currentMessage();
            sendsDuringCheck = m_sendCalls.size();
            // Lets the fake check return.
            m_pageArrived = true;
        });
    };
    window()->commands()->checkMail->trigger();
    // The check came back with the message still waiting: nothing held it.
    QVERIFY(composedDuringCheck);
    QVERIFY(queuedDuringCheck);
    QCOMPARE(sendsDuringCheck, 0);
    QCOMPARE(statusDuringCheck, Outgoing::queuedNotice(u"bob@zentrio.test"_s));
    QVERIFY(m_notices.isEmpty());
    // ... and it goes once the check has ended.
    QTRY_COMPARE(m_sendCalls, QList<int>{1});
    QTRY_VERIFY(!compose()->isComposing());
    QVERIFY(m_handOffDuringSend.endsWith("Written meanwhile\r\nNONE\r\ntyped during the check"));
    // Filed as Sent/1 after the fixture's Sent/0.
    QCOMPARE(files(MessageFolder::Sent), (QStringList{u"0.html"_s, u"1.html"_s}));
    // The queued notice is cleared once the message went out.
    QVERIFY(window()->statusBar()->currentMessage().isEmpty());
    QVERIFY(m_notices.isEmpty());
}

void TestComposeWindow::sentButNotFiledIsKeptAsDraft()
{
    // A file where the Sent folder was: the copy cannot be written.
    QVERIFY(QDir(folder(MessageFolder::Sent)).removeRecursively());
    // A plain file where the Sent folder was, so no copy can be written there.
    WRITE_FIXTURE(folder(MessageFolder::Sent), "not a folder");
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"Gone out"_s, u"text"_s);
        // The driver takes the message; the failure comes only when filing.
        compose()->sendAction()->trigger();
        // Sent is sent: never back to be sent a second time.
        QVERIFY(!compose()->isVisible());
        QVERIFY(!compose()->isComposing());
    });
    QCOMPARE(m_sendCalls, QList<int>{0});
    QVERIFY(!m_notices.isEmpty());
    // The notice says the message went out and that its copy is kept in Drafts.
    QVERIFY2(m_notices.first().startsWith(u"The message was sent, but its copy could not be filed in Sent"_s),
             qPrintable(m_notices.first()));
    QVERIFY(m_notices.first().contains(u"kept in Drafts"_s));
    // Kept as the new draft 0 beside draft 3, with its subject.
    QCOMPARE(files(MessageFolder::Drafts), (QStringList{u"0.html"_s, u"3.html"_s}));
    QVERIFY(readFixture(folder(MessageFolder::Drafts) + u"/0.html"_s).contains("<!Gone out>"));
    // No question is asked.
    QVERIFY(m_answers->take().isEmpty());
}

void TestComposeWindow::exitWhileComposingAsksFirst()
{
    // Counts the main window's exitAccepted signals.
    QSignalSpy exited(window(), &MainWindow::exitAccepted);
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"Unfinished"_s, u"text"_s);
        m_answers->button(QMessageBox::Cancel);
        // The tray's close command asks about the unsaved message first.
        window()->commands()->trayClose->trigger();
        QCOMPARE(m_answers->take(), QStringList{u"Save this message in Draft folder?"_s});
        // Cancel keeps the program whole: its driver, its window, the message.
        QCOMPARE(exited.count(), 0);
        QVERIFY(m_driver->isLoaded());
        QVERIFY(compose()->isVisible());
        QVERIFY(!window()->exitRequested());

        // Yes saves the draft, lets the program exit and unloads the driver.
        m_answers->button(QMessageBox::Yes);
        window()->commands()->trayClose->trigger();
        QCOMPARE(m_answers->take().size(), 1);
        QCOMPARE(exited.count(), 1);
        QVERIFY(!m_driver->isLoaded());
    });
    // The saved draft 0 beside draft 3.
    QCOMPARE(files(MessageFolder::Drafts), (QStringList{u"0.html"_s, u"3.html"_s}));
}

void TestComposeWindow::attachmentsGoWithTheMessage()
{
    const QString a = userFile(u"a.txt"_s, "abc");
    // A name with a bar, 3000 bytes long.
    const QString b = userFile(u"b|c.bin"_s, QByteArray(3000, 'b'));
    const QString dropped = userFile(u"dropped.txt"_s, "dropped");
    const QString droppedOnSubject = userFile(u"on subject.txt"_s, "on subject");
    const QString picked = userFile(u"picked.txt"_s, "picked");
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !dropped.isEmpty() && !droppedOnSubject.isEmpty() && !picked.isEmpty());
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"Files"_s, u"see attached"_s);
        AttachmentBar *bar = compose()->attachmentBar();
        // The bar stays hidden while the message has no attachment.
        QVERIFY(!bar->isVisible());
        // A folder, a missing file and a second a.txt among two good files: one notice names both
        // problems, the duplicate is dropped without a word, and only a and b are attached.
        compose()->attachFiles({a, m_dir->path(), b, m_dir->filePath(u"missing.txt"_s), a});
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices.first().contains(u"folder"_s));
        QVERIFY(m_notices.first().contains(u"missing.txt is not there"_s));
        m_notices.clear();
        QCOMPARE(bar->paths(), (QStringList{a, b}));
        QVERIFY(bar->isVisible());
        // Below a kilobyte the size is in bytes; 3000 bytes are 3000 / 1024 = 2.93 KB, shown as
        // "2.9 KB".
        QCOMPARE(bar->entryText(0), u"a.txt (3 bytes)"_s);
        // The entry shows the name as given, bar included.
        QCOMPARE(bar->entryText(1), u"b|c.bin (2.9 KB)"_s);

        // Dropped on the text or on a field, a file is attached, not pasted
        // as its path.
        const QList<std::pair<QWidget *, QString>> drops = {{compose()->bodyEdit()->viewport(), dropped},
                                                            {compose()->subjectEdit(), droppedOnSubject}};
        for (const auto &[target, file] : drops) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            // The drop also carries the path as text, which a text field could insert.
            data.setText(file);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
        }
        // Both drops were attached: four entries now.
        QCOMPARE(bar->count(), 4);
        QCOMPARE(compose()->bodyEdit()->toPlainText(), u"see attached"_s);
        QCOMPARE(compose()->subjectEdit()->text(), u"Files"_s);

        // Ctrl+Shift+A asks for files.
        int asked = 0;
        // The chooser is replaced, so the shortcut gets a fixed answer without a file dialog.
        compose()->setFileChooser([&](QWidget *) {
            ++asked;
            return QStringList{picked};
        });
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(asked, 1);
        QCOMPARE(bar->count(), 5);

        // Each one can be taken off again, also two in quick succession.
        QTest::mouseClick(bar->removeButton(0), Qt::LeftButton);
        QTest::mouseClick(bar->removeButton(2), Qt::LeftButton);
        QTRY_COMPARE(bar->paths(), (QStringList{b, droppedOnSubject, picked}));
        compose()->sendAction()->trigger();
    });
    // Sent from home, account 0.
    QCOMPARE(m_sendCalls, QList<int>{0});
    // At the moment of the send the driver finds the files named beside the
    // message, which itself reads as it always did.
    QCOMPARE(m_filesDuringSend,
             "format\t1\r\n" + b.toUtf8() + "\r\n" + droppedOnSubject.toUtf8() + "\r\n" + picked.toUtf8() + "\r\n");
    // The hand-off ends as it would without files: empty Cc and Bcc, subject, importance and body.
    QVERIFY(m_handOffDuringSend.endsWith("h1\r\nbob@zentrio.test\r\n\r\n\r\nFiles\r\nNONE\r\nsee attached"));
    // The list is removed after the send.
    QVERIFY(!QFile::exists(settingsFile(OutgoingAttachments::FileName)));
    // The Sent copy keeps them as fetched mail does.
    const QString sent = folder(MessageFolder::Sent);
    // Sent/1 lists the stored names, the bar of "b|c.bin" turned into an underscore.
    QCOMPARE(MessageFile::readHeader(sent + u"/1.html"_s).attachments, u"b_c.bin|on subject.txt|picked.txt|"_s);
    QCOMPARE(readFixture(sent + u"/1/b_c.bin"_s), QByteArray(3000, 'b'));
    QCOMPARE(readFixture(sent + u"/1/picked.txt"_s), QByteArray("picked"));
    // The user's own file is still there, copied rather than moved.
    QCOMPARE(readFixture(b), QByteArray(3000, 'b'));
    QVERIFY(m_notices.isEmpty());
}

void TestComposeWindow::draftKeepsItsAttachmentsUntilSent()
{
    const QString notes = userFile(u"notes.txt"_s, "my notes");
    QVERIFY(!notes.isEmpty());
    // Saved half-written, without a recipient.
    newMessage([&] {
        // No recipient: a draft may be saved without one.
        fill(u"home"_s, QString(), u"Half"_s, u"to be continued"_s);
        // Saving copies notes.txt into Drafts/0.
        compose()->attachFiles({notes});
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(compose()->savedFlag());
        QVERIFY(m_notices.isEmpty());
        compose()->close();
    });
    const QString drafts = folder(MessageFolder::Drafts);
    QCOMPARE(MessageFile::readHeader(drafts + u"/0.html"_s).attachments, u"notes.txt|"_s);
    QCOMPARE(readFixture(drafts + u"/0/notes.txt"_s), QByteArray("my notes"));
    // The user's file is deleted, so anything later can only come from the draft's copy.
    QVERIFY(QFile::remove(notes));

    openFolder(MessageFolder::Drafts);
    clickRow(rowOf(u"0.html"_s));
    // Enter in the main window opens the selected draft.
    composeBy([this] { pressInMainWindow(Qt::Key_Return, Qt::NoModifier); }, [&] {
        QCOMPARE(compose()->mode(), ComposeWindow::Mode::Edit);
        QCOMPARE(compose()->subjectEdit()->text(), u"Half"_s);
        // The attachment now points into the draft's own directory.
        QCOMPARE(compose()->attachmentBar()->paths(), QStringList{drafts + u"/0/notes.txt"_s});
        QVERIFY(compose()->toText().isEmpty());
        compose()->setToText(u"bob@zentrio.test"_s);
        compose()->sendAction()->trigger();
    });
    QCOMPARE(m_sendCalls.size(), 1);
    // The driver is handed the draft's copy.
    QCOMPARE(m_filesDuringSend, "format\t1\r\n" + (drafts + u"/0/notes.txt"_s).toUtf8() + "\r\n");
    QCOMPARE(readFixture(folder(MessageFolder::Sent) + u"/1/notes.txt"_s), QByteArray("my notes"));
    // Filed whole in Sent, the draft has done its work.
    QCOMPARE(files(MessageFolder::Drafts), QStringList{u"3.html"_s});
    // Once the copy is filed in Sent, draft 0 and its directory are removed; draft 3 remains.
    QVERIFY(!QFileInfo::exists(drafts + u"/0"_s));
}

void TestComposeWindow::forwardCarriesTheOriginalsFiles()
{
    const QString inbox = folder(MessageFolder::Inbox);
    // Inbox/2 names two attachments in its second header value; their files lie in Inbox/2 beside
    // it.
    WRITE_FIXTURE(inbox + u"/2.html"_s,
                  messageBytes({{}, u"a.pdf|b.txt|"_s, {}, u"|ann@zentrio.test|Ann Archer0"_s, u"Q&amp;A"_s,
                                u"Mar 15"_s, u"9KB"_s},
                               u"<p>Both files</p>"_s));
    QVERIFY(QDir().mkpath(inbox + u"/2"_s));
    WRITE_FIXTURE(inbox + u"/2/a.pdf"_s, QByteArray(9000, 'p'));
    WRITE_FIXTURE(inbox + u"/2/b.txt"_s, "text");
    window()->commands()->treeOpen->trigger();
    clickRow(rowOf(u"2.html"_s));
    QVERIFY(window()->commands()->toolForward->isEnabled());
    // Ctrl+L forwards.
    composeBy([this] { pressInMainWindow(Qt::Key_L, Qt::ControlModifier); }, [&] {
        QCOMPARE(compose()->mode(), ComposeWindow::Mode::NewMessage);
        // A forward leaves To empty and puts "Fwd: " before the decoded subject.
        QCOMPARE(compose()->subjectEdit()->text(), u"Fwd: Q&A"_s);
        QVERIFY(compose()->toText().isEmpty());
        // The original's files are attached from its directory.
        QCOMPARE(compose()->attachmentBar()->paths(), (QStringList{inbox + u"/2/a.pdf"_s, inbox + u"/2/b.txt"_s}));
        QVERIFY(compose()->bodyEdit()->toPlainText().endsWith(
            u"********** Original Message **********\nFrom: \"Ann Archer\" <ann@zentrio.test>\n"
            "Date: Mar 15\nSubject: Q&A\n\n>Both files"_s));
        compose()->setToText(u"cy@zentrio.test"_s);
        compose()->sendAction()->trigger();
    });
    QCOMPARE(m_sendCalls.size(), 1);
    // The driver's list names the original files in Inbox/2.
    QCOMPARE(m_filesDuringSend,
             "format\t1\r\n" + (inbox + u"/2/a.pdf"_s).toUtf8() + "\r\n" + (inbox + u"/2/b.txt"_s).toUtf8() + "\r\n");
    // Copied, never moved: the original keeps its files.
    QCOMPARE(readFixture(inbox + u"/2/a.pdf"_s), QByteArray(9000, 'p'));
    // Sent/1 holds copies of its own.
    QCOMPARE(readFixture(folder(MessageFolder::Sent) + u"/1/a.pdf"_s), QByteArray(9000, 'p'));
    QCOMPARE(readFixture(folder(MessageFolder::Sent) + u"/1/b.txt"_s), QByteArray("text"));
}

void TestComposeWindow::listKeepsItsMarksWhileWriting()
{
    WRITE_FIXTURE(folder(MessageFolder::Inbox) + u"/1.html"_s,
                  inboxMessage(u"|cy@zentrio.test|Cy0"_s, u"Second"_s, u"<p>two</p>"_s));
    window()->commands()->treeOpen->trigger();
    // Both Inbox messages are marked before writing.
    window()->listController()->markAll();
    QCOMPARE(window()->listController()->markedRowCount(), 2);
    // The main window stays in use while a message is written; closing the
    // message must not undo what the user did there.
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"S"_s, u"x"_s);
        compose()->sendAction()->trigger();
    });
    QCOMPARE(m_sendCalls.size(), 1);
    // Sending leaves the marks, the Sent count and the status text of the listed folder as they
    // were: two messages, both unread.
    QCOMPARE(window()->listController()->markedRowCount(), 2);
    QCOMPARE(window()->listController()->folderCounts()[1].Read, 2);
    QCOMPARE(window()->statusText()->text(), u" Messages 2, not read 2"_s);
}

// QTEST_MAIN makes a QApplication, which the widgets and the web viewer need.
QTEST_MAIN(TestComposeWindow)
#include "tst_composewindow.moc"
