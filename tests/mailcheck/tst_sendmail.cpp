/*
 * Tests sending mail through the library's exports against the in-process web-mail service, and
 * through the program's own compose window. Most cases write a hand-off file into the settings
 * folder, call SendMail with an account index through run(), then read back what the service
 * recorded (sent records, inboxes, open sessions) and the statuses and message boxes the program
 * showed. init gives each test a fresh service in the markup style of the current global row,
 * options that keep messages on the server, and the accounts Anna and Ben, in that order; cleanup
 * stops the service. The two compose-window cases load the built driver and also check the copies
 * written to the Sent folder.
 */
#include "app/compose/ComposeWindow.h"
#include "app/window/MainWindow.h"
#include "app/window/ProgramWindows.h"
#include "tests/support/BuiltDriver.h"
#include "tests/service/ExportsTest.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Sending as the program does it, the hand-off file in the program's settings
// folder; once through the program's own compose window.
class tst_SendMail : public ExportsTest
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void messageArrivesAsWritten_data();
    void messageArrivesAsWritten();
    void importanceOnlyForExactWords_data();
    void importanceOnlyForExactWords();
    void refusedSends_data();
    void refusedSends();
    void richTextEditorRefusedWithItsMessage();
    void stopDuringSendLeavesNothingSent();
    void stopAfterTheSendClickMayHaveSent();
    void composeWindowFilesSentCopyOnlyOnSuccess();
    void composeWindowSendsItsFilesAndKeepsThemInSent();

private:
    void writeAccounts(const QList<AccountEntry> &accounts);
    void writeHandOff(const QByteArray &bytes);
    bool send(int index);
    QStringList sentFolder() const;
    // Opens the compose window for a new message and, once it is up, fills
    // it (fill), presses SEND and runs after. A window left open is closed
    // without saving, even when a check in after() failed and returned early:
    // a window left open would hold the test for ever. False when the window
    // never came up.
    bool sendThroughWindow(ComposeWindow *compose, ModalAnswers &answers, const std::function<void()> &fill,
                           const std::function<void()> &after = {});
};

// The return value is true only if the timer's slot ran while compose() was still running. That
// holds only because compose() keeps the event loop turning while the window is up, so the polling
// happens inside that call.
bool tst_SendMail::sendThroughWindow(ComposeWindow *compose, ModalAnswers &answers,
                                     const std::function<void()> &fill, const std::function<void()> &after)
{
    bool ran = false;
    // Polls every 10 ms, because the window is filled only once compose() has shown it and entered
    // composing.
    QTimer waiting;
    waiting.setInterval(10);
    connect(&waiting, &QTimer::timeout, this, [&] {
        // Waits until the window is both visible and composing; filling it earlier would be
        // overwritten or lost.
        if (!compose->isVisible() || !compose->isComposing())
            return;
        // Stopped first, so that the send and after(), which may turn the event loop, never enter
        // this slot again.
        waiting.stop();
        ran = true;
        fill();
        // The guard runs on every way out of this lambda, including an early return from a failed
        // check in after(). Answering No ahead of time dismisses the question about keeping the
        // message as a draft, which closing an unsent message asks.
        const auto closeLeftOpen = qScopeGuard([&] {
            if (compose->isVisible()) {
                answers.button(QMessageBox::No);
                compose->close();
            }
        });
        compose->sendAction()->trigger();
        if (after)
            after();
    });
    waiting.start();
    // The mode is set before compose(), so the window opens as a new, empty message.
    compose->setMode(ComposeWindow::Mode::NewMessage);
    compose->compose();
    return ran;
}

namespace {

// Name, address and password. Anna is account 0 and Ben account 1 once init has saved them.
const AccountEntry Anna{u"Anna"_s, u"anna@webmail.test"_s, u"anna2026"_s};
const AccountEntry Ben{u"Ben"_s, u"ben@webmail.test"_s, u"ben2026"_s};

QByteArray handOff(const QByteArray &to, const QByteArray &importance, const QByteArray &body,
                   const QByteArray &cc = {}, const QByteArray &bcc = {},
                   const QByteArray &subject = "Plans")
{
    return "anna@webmail.test\r\nanna2026\r\n" + to + "\r\n" + cc + "\r\n" + bcc + "\r\n" + subject
           + "\r\n" + importance + "\r\n" + body;
}

} // namespace

// One main window serves every test; only the service is restarted for each test.
void tst_SendMail::initTestCase()
{
    openWindow();
}

// Global rows, so each test runs once for every markup style the service can write.
void tst_SendMail::initTestCase_data()
{
    addMarkupRows();
}

void tst_SendMail::init()
{
    startService();
    QFETCH_GLOBAL(QString, markup);
    // Sets the service's page markup for this row; single tests may override it with admin()
    // again.
    admin("/_admin/markup", {{u"style"_s, markup}});
    MailOptions options;
    // Keeps fetched messages on the service.
    options.DeleteFromServer = false;
    Settings::saveOptions(m_data, options);
    // Two accounts, so the only valid indexes are 0 and 1; refusedSends relies on this for indexes
    // 2 and -1.
    writeAccounts({Anna, Ben});
}

void tst_SendMail::cleanup()
{
    stopService();
}

void tst_SendMail::cleanupTestCase()
{
    closeWindow();
}

void tst_SendMail::writeAccounts(const QList<AccountEntry> &accounts)
{
    Settings::saveAccounts(m_data, accounts);
}

void tst_SendMail::writeHandOff(const QByteArray &bytes)
{
    // Written atomically under the name s_m.txt in the settings folder, which is where SendMail
    // reads its hand-off.
    TextFile::writeAtomically(m_data.settingsFile(u"s_m.txt"_s), bytes);
}

bool tst_SendMail::send(int index)
{
    // run() drives the SendMail export for the given account index and hands back its result.
    return run([index] { return SendMail(index); });
}

QStringList tst_SendMail::sentFolder() const
{
    // Sorted by name, so first() is stable when only one copy exists.
    return QDir(m_data.folderPath(MessageFolder::Sent)).entryList({u"*.html"_s}, QDir::Files, QDir::Name);
}

// Each row gives a markup style, the body written to the hand-off, and the body the service should
// record.
void tst_SendMail::messageArrivesAsWritten_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("received");
    // The program writes no line end after the last line; a file that has
    // one reads the same.
    QTest::newRow("classic") << u"classic"_s << QByteArray("one\r\n\r\nthree & <four>")
                             << u"one\r\n\r\nthree & <four>\r\n"_s;
    QTest::newRow("reordered") << u"reordered"_s << QByteArray("one\r\ntwo\r\nthree\r\n")
                               << u"one\r\ntwo\r\nthree\r\n"_s;
    QTest::newRow("pretty") << u"pretty"_s << QByteArray("Grüße\r\n\"quoted\" \\ back\r\nthree")
                            << u"Grüße\r\n\"quoted\" \\ back\r\nthree\r\n"_s;
    // An empty body is recorded as empty; no line end is added when there is no text.
    QTest::newRow("no text") << u"pretty"_s << QByteArray() << QString();
}

void tst_SendMail::messageArrivesAsWritten()
{
    QFETCH(QString, style);
    QFETCH(QByteArray, body);
    QFETCH(QString, received);
    // Replaces the global row's markup with this row's style for the rest of the test.
    admin("/_admin/markup", {{u"style"_s, style}});
    // To carries a display name, Bcc repeats Ben's address next to a foreign one, and the subject
    // holds quotes; all must arrive unchanged.
    writeHandOff(handOff("Ben <ben@webmail.test>", "HIGH", body, "carla@studio.test",
                         "ben@webmail.test; dora@else.test", "Plans for \"Monday\""));

    QVERIFY(send(0));
    // A successful send leaves the main window hidden.
    QVERIFY(m_window->isHidden());

    const QJsonArray sent = sentRecords();
    QCOMPARE(sent.size(), 1);
    const QJsonObject record = sent.first().toObject();
    QCOMPARE(record.value(u"from"_s).toString(), Anna.EMail);
    QCOMPARE(record.value(u"to"_s).toString(), u"Ben <ben@webmail.test>"_s);
    QCOMPARE(record.value(u"cc"_s).toString(), u"carla@studio.test"_s);
    QCOMPARE(record.value(u"bcc"_s).toString(), u"ben@webmail.test; dora@else.test"_s);
    QCOMPARE(record.value(u"subject"_s).toString(), u"Plans for \"Monday\""_s);
    // HIGH in the file reaches the service as "high".
    QCOMPARE(record.value(u"importance"_s).toString(), u"high"_s);
    QCOMPARE(record.value(u"body"_s).toString(), received);

    // Delivered once to the local account named twice.
    const QJsonArray inbox = messagesOf(Ben.EMail);
    // One inbox message, although Ben appears in both To and Bcc.
    QCOMPARE(inbox.size(), 1);
    QCOMPARE(inbox.first().toObject().value(u"subject"_s).toString(), u"Plans for \"Monday\""_s);
    QCOMPARE(inbox.first().toObject().value(u"importance"_s).toString(), u"high"_s);
    // Signed out at the end, and the browser parked.
    QVERIFY(m_statuses.contains(u"Logout"_s));
    // An empty session list on the service shows that sign-out really happened there.
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 0);
}

// Only the exact uppercase words count. LOW becomes "low", while NONE, the lowercase "high" and an
// empty line all fall back to "normal".
void tst_SendMail::importanceOnlyForExactWords_data()
{
    QTest::addColumn<QByteArray>("importance");
    QTest::addColumn<QString>("received");
    QTest::newRow("LOW") << QByteArray("LOW") << u"low"_s;
    QTest::newRow("NONE") << QByteArray("NONE") << u"normal"_s;
    QTest::newRow("high") << QByteArray("high") << u"normal"_s;
    QTest::newRow("empty") << QByteArray() << u"normal"_s;
}

void tst_SendMail::importanceOnlyForExactWords()
{
    QFETCH(QByteArray, importance);
    QFETCH(QString, received);
    // A fixed style, because this case checks only how the importance line is read.
    admin("/_admin/markup", {{u"style"_s, u"reordered"_s}});
    writeHandOff(handOff("ben@webmail.test", importance, "Hello"));
    QVERIFY(send(0));
    const QJsonArray sent = sentRecords();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().toObject().value(u"importance"_s).toString(), received);
}

// Every row expects the send to fail, nothing to reach the service, and the main window to be left
// visible with the given final status.
void tst_SendMail::refusedSends_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("finalStatus");
    QTest::addColumn<bool>("windowShown");

    // Wrong password at index 0 ends with the service's authorisation status.
    QTest::newRow("wrong password") << 0 << u"wrong"_s << QJsonObject() << u"Autorisation error!"_s << true;
    QTest::newRow("index past the accounts")
        << 2 << Anna.Password << QJsonObject() << u"The account to send from is not in the account list; nothing was sent"_s
        << true;
    QTest::newRow("negative index")
        << -1 << Anna.Password << QJsonObject() << u"The account to send from is not in the account list; nothing was sent"_s
        << true;
    // The compose page itself works; the post of the form fails.
    QTest::newRow("server error on the send")
        << 0 << Anna.Password
        << QJsonObject{{u"path"_s, u"POST /cgi-bin/compose"_s}, {u"serverError"_s, true}}
        << u"The message was not sent: The service answered with error 500"_s << true;
    // A form that lost a field the message needs sends nothing.
    QTest::newRow("a renamed compose field")
        << 0 << Anna.Password << QJsonObject{{u"account"_s, Anna.EMail}, {u"renamedComposeField"_s, true}}
        << u"The service's compose page has no \"body\" field; nothing was sent"_s << true;
    // The answer to the send is the sign-in page: nobody said the message went.
    QTest::newRow("the session ends before the send")
        << 0 << Anna.Password << QJsonObject{{u"path"_s, u"POST /cgi-bin/compose"_s}, {u"endSession"_s, true}}
        << u"The service's answer does not say that the message went: it is not known to be sent. "
           u"Look in the service's sent folder before sending it again"_s
        << true;
    // No compose form at all: nothing may be taken for a send.
    QTest::newRow("server error on the compose page")
        << 0 << Anna.Password
        << QJsonObject{{u"path"_s, u"/cgi-bin/compose"_s}, {u"serverError"_s, true}}
        << u"The message was not sent: The service answered with error 500"_s << true;
}

void tst_SendMail::refusedSends()
{
    QFETCH(int, index);
    QFETCH(QString, password);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, finalStatus);
    QFETCH(bool, windowShown);
    // Only the first account's password is replaced by the row's value; Ben stays as saved.
    writeAccounts({{Anna.Name, Anna.EMail, password}, Ben});
    // Rows with an empty fault run against a service that behaves normally.
    if (!fault.isEmpty())
        admin("/_admin/faults", fault);
    writeHandOff(handOff("ben@webmail.test", "HIGH", "Hello"));

    // Every refused send reports false through run().
    QVERIFY(!send(index));
    QCOMPARE(status(), finalStatus);
    QCOMPARE(m_window->isVisible(), windowShown);
    QCOMPARE(sentRecords().size(), 0);
    // Nothing delivered either: Ben's inbox stays empty.
    QCOMPARE(messagesOf(Ben.EMail).size(), 0);
    // Nothing is left signed in.
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 0);
}

// The hang on the form post means the program cannot tell whether the message went; the test
// checks it says exactly that.
void tst_SendMail::stopAfterTheSendClickMayHaveSent()
{
    // The service takes the send and never answers it.
    admin("/_admin/faults", {{u"path"_s, u"POST /cgi-bin/compose"_s}, {u"hang"_s, true}});
    // The compose page comes slowly enough to be seen loading.
    admin("/_admin/faults", {{u"path"_s, u"/cgi-bin/compose"_s}, {u"delayMs"_s, 400}});
    // Hand-off from Anna to Ben with LOW importance and the body "Hello".
    writeHandOff(handOff("ben@webmail.test", "LOW", "Hello"));
    auto *stopButton = m_window->findChild<QPushButton *>(u"stopButton"_s);
    auto *progress = m_window->findChild<QProgressBar *>(u"progressBar"_s);
    QVERIFY(stopButton && progress);
    // The compose page loads, then loads whole; the page of the send then
    // begins and never ends: Stop lands after the click.
    int phase = 0;
    whileRunning([&] {
        // Acts only while the status reads "Send message"; other statuses would move the phase for
        // pages that are not part of the send.
        if (status() != u"Send message"_s || phase == 3)
            return;
        const bool whole = progress->value() == 100;
        if ((phase == 0 && !whole) || (phase == 1 && whole))
            ++phase;
        else if (phase == 2 && !whole) {
            phase = 3;
            stopButton->click();
        }
    });
    QVERIFY(!send(0));
    // Phase 3 proves that Stop was clicked after the send had begun.
    QCOMPARE(phase, 3);
    QCOMPARE(status(), u"The send was stopped after the message was handed to the service: it may have been "
                       u"sent. Look in the service's sent folder before sending it again"_s);
    // The main window stays shown for the user to read the status.
    QVERIFY(m_window->isVisible());
}

void tst_SendMail::richTextEditorRefusedWithItsMessage()
{
    // The fault applies only to Anna's account.
    admin("/_admin/faults", {{u"account"_s, Anna.EMail}, {u"richTextEditor"_s, true}});
    writeHandOff(handOff("ben@webmail.test", "HIGH", "Hello"));
    QVERIFY(!send(0));
    // Exactly one message box, whose text names the service's base address and the menu path for
    // switching off the rich-text editor.
    QCOMPARE(m_boxes.take(),
             QStringList{u"Please open "_s + QString::fromStdString(m_service->base())
                         + u"/ ->\"Today\" ->\"New message\" ->\"Tools\" and switch off Rich-Text Editor"_s});
    QVERIFY(m_statuses.contains(u"error"_s));
    // Unlike the refused sends, this failure leaves the main window hidden.
    QVERIFY(m_window->isHidden());
    QCOMPARE(sentRecords().size(), 0);
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 0);
}

void tst_SendMail::stopDuringSendLeavesNothingSent()
{
    // The compose page comes slowly, so "Stop" lands inside the send.
    admin("/_admin/faults", {{u"path"_s, u"/cgi-bin/compose"_s}, {u"delayMs"_s, 1500}});
    writeHandOff(handOff("ben@webmail.test", "LOW", "Hello"));
    auto *stopButton = m_window->findChild<QPushButton *>(u"stopButton"_s);
    QVERIFY(stopButton);
    // The slot may click Stop on more than one turn while the status still reads "Send message".
    whileRunning([&] {
        if (status() == u"Send message"_s)
            stopButton->click();
    });
    QVERIFY(!send(0));
    QCOMPARE(status(), u"The process is stopped!"_s);
    QCOMPARE(sentRecords().size(), 0);
    // The stopped send leaves a sign-out recorded as owed in the settings.
    QVERIFY(Settings::isSignOutOwed(m_data));

    // The next send settles the owed sign-out first and then goes out.
    admin("/_admin/faults/clear", {});
    QVERIFY(send(0));
    QVERIFY(!Settings::isSignOutOwed(m_data));
    QCOMPARE(sentRecords().size(), 1);
    // The importance matches the LOW of the reused hand-off.
    QCOMPARE(sentRecords().first().toObject().value(u"importance"_s).toString(), u"low"_s);
}

void tst_SendMail::composeWindowFilesSentCopyOnlyOnSuccess()
{
    // The program's window and its Sent copy do not depend on how the
    // service writes its pages, which every other case tries in each style.
    QFETCH_GLOBAL(QString, markup);
    // Runs only for the classic row.
    if (markup != u"classic"_s)
        QSKIP("The compose window's part is the same in every markup style");
    // The program reaches the driver as it does when installed: loaded by
    // its file, not through this test's own link to it.
    const auto driver = BuiltDriver::load();
    QVERIFY(driver->isLoaded());
    // The windows work on the same data directory as the exports.
    ProgramWindows windows(m_data, *driver);
    ComposeWindow *compose = windows.composeWindow();
    windows.mainWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));

    ModalAnswers answers;
    // Fills every field the same way and passes the subject and the after() checks on to
    // sendThroughWindow.
    const auto composeAndSend = [&](const QString &subject, const std::function<void()> &after) {
        const auto fill = [&] {
            // Anna is picked by her display name in the From box.
            compose->fromBox()->setCurrentIndex(compose->fromBox()->findText(Anna.Name));
            compose->setToText(Ben.EMail);
            compose->ccEdit()->setText(u"carla@studio.test"_s);
            compose->bccEdit()->setText(u"dora@else.test"_s);
            compose->subjectEdit()->setText(subject);
            compose->highBox()->setChecked(true);
            // The body is typed with bare \n line ends.
            compose->setBody(u"line one\nline two\nline three"_s);
        };
        QVERIFY(sendThroughWindow(compose, answers, fill, after));
    };

    // A successful send closes the compose window.
    composeAndSend(u"Through the window"_s, [&] { QVERIFY(!compose->isVisible()); });
    QCOMPARE(sentFolder().size(), 1);
    // The Sent copy ends each line with <br> followed by CRLF.
    QVERIFY(TextFile::readBytes(m_data.folderPath(MessageFolder::Sent) + u'/' + sentFolder().first())
                .endsWith("line one<br>\r\nline two<br>\r\nline three<br>\r\n"));
    const QJsonArray sent = sentRecords();
    QCOMPARE(sent.size(), 1);
    const QJsonObject record = sent.first().toObject();
    QCOMPARE(record.value(u"subject"_s).toString(), u"Through the window"_s);
    QCOMPARE(record.value(u"cc"_s).toString(), u"carla@studio.test"_s);
    QCOMPARE(record.value(u"bcc"_s).toString(), u"dora@else.test"_s);
    QCOMPARE(record.value(u"importance"_s).toString(), u"high"_s);
    // The service records the three lines with CRLF ends and a final CRLF.
    QCOMPARE(record.value(u"body"_s).toString(), u"line one\r\nline two\r\nline three\r\n"_s);
    QCOMPARE(messagesOf(Ben.EMail).size(), 1);
    // No message box came up during a successful send.
    QVERIFY(m_boxes.take().isEmpty());

    // A wrong password, then a service that fails the send: no copy either
    // time, and the message back as typed.
    writeAccounts({{Anna.Name, Anna.EMail, u"wrong"_s}, Ben});
    // Inside the open window, the first send fails on the password and keeps what was typed. Then
    // the password is put back, a server-error fault is added, and the second send fails on the
    // post. The scope guard in sendThroughWindow closes the window afterwards.
    composeAndSend(u"Not going out"_s, [&] {
        QVERIFY(compose->isVisible());
        QCOMPARE(compose->subjectEdit()->text(), u"Not going out"_s);
        QCOMPARE(compose->bodyEdit()->toPlainText(), u"line one\nline two\nline three"_s);
        QCOMPARE(status(), u"Autorisation error!"_s);

        writeAccounts({Anna, Ben});
        admin("/_admin/faults", {{u"path"_s, u"POST /cgi-bin/compose"_s}, {u"serverError"_s, true}});
        compose->sendAction()->trigger();
        QVERIFY(compose->isVisible());
        QCOMPARE(status(), u"The message was not sent: The service answered with error 500"_s);
    });
    // Still one copy and one record, both from the first, successful send.
    QCOMPARE(sentFolder().size(), 1);
    QCOMPARE(sentRecords().size(), 1);
    // Closing the unsent message asked whether to keep it as a draft.
    QCOMPARE(answers.take(), QStringList{u"Save this message in Draft folder?"_s});
}

void tst_SendMail::composeWindowSendsItsFilesAndKeepsThemInSent()
{
    QFETCH_GLOBAL(QString, markup);
    // Runs only for the classic row.
    if (markup != u"classic"_s)
        QSKIP("Every markup style's file inputs are tried through the exports");
    QTemporaryDir files;
    QVERIFY(files.isValid());
    // 3 MiB of data; large.size() / 4 = 786432 random 32-bit words fill it. Seed 30 gives the same
    // bytes on every run.
    QByteArray large(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(30).fillRange(reinterpret_cast<quint32 *>(large.data()), large.size() / 4);
    const QByteArray small("one line\r\n");
    // A large binary file and a small text file with a CRLF line.
    QVERIFY(TestFiles::write(files.filePath(u"photos.zip"_s), large));
    QVERIFY(TestFiles::write(files.filePath(u"notes.txt"_s), small));

    const auto driver = BuiltDriver::load();
    QVERIFY(driver->isLoaded());
    ProgramWindows windows(m_data, *driver);
    ComposeWindow *compose = windows.composeWindow();
    windows.mainWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));

    ModalAnswers answers;
    QVERIFY(sendThroughWindow(compose, answers, [&] {
        compose->fromBox()->setCurrentIndex(compose->fromBox()->findText(Anna.Name));
        compose->setToText(Ben.EMail);
        compose->subjectEdit()->setText(u"With files"_s);
        compose->setBody(u"Both attached."_s);
        compose->setAttachments({files.filePath(u"photos.zip"_s), files.filePath(u"notes.txt"_s)});
    }));
    // The window closed, so the send succeeded.
    QVERIFY(!compose->isVisible());

    // The service took both files whole ...
    const QJsonArray sent = sentRecords();
    QCOMPARE(sent.size(), 1);
    const QMap<QString, QByteArray> received = filesOf(sent.first().toObject());
    // QMap keeps its keys sorted, so notes.txt comes before photos.zip.
    QCOMPARE(received.keys(), (QStringList{u"notes.txt"_s, u"photos.zip"_s}));
    QVERIFY(received.value(u"photos.zip"_s) == large);
    QCOMPARE(received.value(u"notes.txt"_s), small);
    // ... and the Sent copy keeps them in its message directory.
    QCOMPARE(sentFolder().size(), 1);
    // chopped(5) drops ".html" from the copy's file name, which gives the name of the directory
    // holding its files.
    const QString directory = m_data.folderPath(MessageFolder::Sent) + u'/' + sentFolder().first().chopped(5);
    QVERIFY(TestFiles::read(directory + u"/photos.zip"_s) == large);
    QCOMPARE(TestFiles::read(directory + u"/notes.txt"_s), small);
    // No message box came up during the send.
    QVERIFY(m_boxes.take().isEmpty());
}

// Test entry point for this class.
QTEST_MAIN(tst_SendMail)
#include "tst_sendmail.moc"
