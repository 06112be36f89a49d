/*
 * Runs the program's main and compose windows through simulated key presses against the web-mail
 * service that ExportsTest starts in this process. It then checks the records the service kept and
 * the HTML files in the mail folders. init() writes one account and the options, loads the driver
 * from its file and shows the main window. cleanup() closes any open compose window, exits the
 * program and tears everything down in order. The helpers activate a window before each key,
 * because keys reach only the focused widget, and wait up to a minute for a check or a send to
 * finish.
 */
#include "app/compose/ComposeWindow.h"
#include "app/store/MessageListModel.h"
#include "app/window/FolderTree.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListView.h"
#include "app/window/ProgramWindows.h"
#include "common/MessageFile.h"
#include "tests/service/ExportsTest.h"
#include "tests/support/BuiltDriver.h"
#include "tests/support/ModalAnswers.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QWindow>

using namespace Qt::StringLiterals;

// Writing mail as a user does it, with the keyboard, through the program's
// own windows and the driver as built, against the web-mail service running
// in this process: what the service receives and what the folders keep.
class tst_ComposeEndToEnd : public ExportsTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replyGoesOnlyWhereMeant();
    void draftWithoutRecipientIsCompletedAndSentLater();
    void messageWrittenDuringACheckGoesAfterIt();
    void forwardCarriesTheOriginalsFiles();

private:
    MainWindow *main() const { return m_windows->mainWindow(); }
    ComposeWindow *compose() const { return m_windows->composeWindow(); }
    // Makes the window the one that takes the keys, as a click on it would.
    void activate(QWidget *window);
    // Activating first means the key goes to the given window even after another one took focus.
    void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // The program's mail check, as "Check mail" runs it; true when it fetched.
    void checkMailAndWait();
    // Marks the listed message whose subject starts so, with the keyboard.
    void markBySubject(const QString &start);
    // Lists only message files, sorted by name; the per-message directories are left out by
    // QDir::Files.
    QStringList folderFiles(MessageFolder folder) const
    {
        return QDir(m_data.folderPath(folder)).entryList({u"*.html"_s}, QDir::Files, QDir::Name);
    }

    std::unique_ptr<DriverLibrary> m_driver;
    // Built over *m_driver, and reset before it in cleanup().
    std::unique_ptr<ProgramWindows> m_windows;
    std::unique_ptr<ModalAnswers> m_answers;
};

namespace {
// The one account of every test; newMessage() files incoming mail under its address.
const AccountEntry Anna{u"Anna"_s, u"anna@webmail.test"_s, u"anna2026"_s};

QJsonObject newMessage(const QString &subject, const QString &date)
{
    return QJsonObject{{u"account"_s, Anna.EMail}, {u"from"_s, u"Pia & Co"_s}, {u"fromAddress"_s, u"pia@north.test"_s},
                       {u"subject"_s, subject}, {u"date"_s, date}, {u"importance"_s, u"normal"_s},
                       {u"unread"_s, true}, {u"html"_s, u"<p>Hello.</p>"_s}};
}
} // namespace

void tst_ComposeEndToEnd::init()
{
    m_data = DataDirectory::ofExecutable();
    startService();
    MailOptions options;
    options.DeleteFromServer = false;
    Settings::saveOptions(m_data, options);
    Settings::saveAccounts(m_data, {Anna});
    // adr_history.txt is emptied, so no test starts with history left by another.
    TextFile::writeAtomically(m_data.settingsFile(u"adr_history.txt"_s), QByteArray());
    m_answers = std::make_unique<ModalAnswers>();
    // The program reaches the driver as it does when installed: loaded by its file.
    m_driver = BuiltDriver::load();
    QVERIFY(m_driver->isLoaded());
    // The windows are built over the loaded driver, the same object the tests poll with busy().
    m_windows = std::make_unique<ProgramWindows>(m_data, *m_driver);
    main()->show();
    // Keys sent before the window is exposed could be lost, so the test waits until it is.
    QVERIFY(QTest::qWaitForWindowExposed(main()));
}

void tst_ComposeEndToEnd::cleanup()
{
    if (m_windows) {
        if (compose()->isVisible()) {
            // The No answer is set before close(), since a modal question raised by the closing
            // window would otherwise block the call.
            m_answers->button(QMessageBox::No);
            compose()->close();
        }
        main()->exitProgram();
    }
    // The windows go before the driver they were built over, and the service stops last.
    m_windows.reset();
    m_driver.reset();
    m_answers.reset();
    stopService();
}

void tst_ComposeEndToEnd::activate(QWidget *window)
{
    window->windowHandle()->requestActivate();
    // Activation is asynchronous, so the focus window is polled until it matches.
    QTRY_COMPARE(QGuiApplication::focusWindow(), window->windowHandle());
}

void tst_ComposeEndToEnd::press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    activate(window);
    // Falls back to the window itself when no widget inside it holds focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key, modifiers);
}

void tst_ComposeEndToEnd::checkMailAndWait()
{
    press(main(), Qt::Key_M, Qt::ControlModifier);
    // Ctrl+M starts the check, which counts as done once the driver is no longer busy, allowed up
    // to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(!m_driver->busy(), 60000);
}

void tst_ComposeEndToEnd::markBySubject(const QString &start)
{
    MessageListView *list = main()->listView();
    // Stays 0 when no subject matches, and the QVERIFY below then fails.
    int row = 0;
    const QList<MessageRow> &rows = main()->listModel()->rows();
    // There is no break, so with several matches the last one is marked.
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i)[MessageColumn::Subject].startsWith(start))
            row = MessageListModel::toListRow(i);
    }
    QVERIFY(row > 0);
    activate(main());
    list->setFocus();
    // Starting from row 1, row - 1 Down presses reach the target.
    QTest::keyClick(list, Qt::Key_Home);
    for (int r = 1; r < row; ++r)
        QTest::keyClick(list, Qt::Key_Down);
    QTRY_COMPARE(main()->listController()->currentRow(), row);
}

void tst_ComposeEndToEnd::replyGoesOnlyWhereMeant()
{
    // A message with a Cc and a Bcc goes first.
    press(main(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(compose()->isVisible());
    activate(compose());
    // The fields follow this Tab order: To, Cc, Bcc, Subject, then the body.
    type(u"ben@webmail.test"_s);
    press(compose(), Qt::Key_Tab);
    type(u"carla@studio.test"_s);
    press(compose(), Qt::Key_Tab);
    type(u"dora@else.test"_s);
    press(compose(), Qt::Key_Tab);
    type(u"First"_s);
    press(compose(), Qt::Key_Tab);
    type(u"Hello Ben"_s);
    // Ctrl+Return sends, and the window stops composing once the send is done.
    press(compose(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!compose()->isComposing(), 60000);
    QCOMPARE(sentRecords().size(), 1);
    // The Bcc reached the service as its own field.
    QCOMPARE(sentRecords().at(0).toObject().value(u"bcc"_s).toString(), u"dora@else.test"_s);

    // The mail comes in; the reply answers a subject the service escapes.
    admin("/_admin/messages", newMessage(u"Q&A <plans>"_s, u"2026-12-13T09:00:00"_s));
    checkMailAndWait();
    // The list shows the subject in the form the service escaped it, so the match uses the escaped
    // form.
    markBySubject(u"Q&amp;A"_s);
    // A QVERIFY inside markBySubject() returns only from the helper, so the test must stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    press(main(), Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY(compose()->isVisible());
    // A reply goes to the sender alone, with Cc and Bcc left empty.
    QVERIFY(compose()->ccEdit()->text().isEmpty());
    QVERIFY(compose()->bccEdit()->text().isEmpty());
    // The Re: subject carries the unescaped text.
    QCOMPARE(compose()->subjectEdit()->text(), u"Re: Q&A <plans>"_s);
    activate(compose());
    compose()->bodyEdit()->setFocus();
    // Ctrl+Home places the reply text before whatever the body already held.
    QTest::keyClick(compose()->bodyEdit(), Qt::Key_Home, Qt::ControlModifier);
    type(u"Thanks, Pia"_s);
    press(compose(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!compose()->isComposing(), 60000);

    QCOMPARE(sentRecords().size(), 2);
    const QJsonObject reply = sentRecords().at(1).toObject();
    QCOMPARE(reply.value(u"to"_s).toString(), u"pia@north.test"_s);
    QCOMPARE(reply.value(u"cc"_s).toString(), QString());
    QCOMPARE(reply.value(u"bcc"_s).toString(), QString());
    QCOMPARE(reply.value(u"subject"_s).toString(), u"Re: Q&A <plans>"_s);
    QVERIFY(reply.value(u"body"_s).toString().startsWith(u"Thanks, Pia"_s));
    // Sent holds the first message as 0.html and the reply as 1.html.
    QCOMPARE(folderFiles(MessageFolder::Sent).size(), 2);
    // The Sent copy lists the subject as it was sent.
    const MessageHeader copy = MessageFile::readHeader(m_data.folderPath(MessageFolder::Sent) + u"/1.html"_s);
    QCOMPARE(MessageFile::decodeValue(copy.subject), u"Re: Q&A <plans>"_s);
}

void tst_ComposeEndToEnd::draftWithoutRecipientIsCompletedAndSentLater()
{
    press(main(), Qt::Key_N, Qt::ControlModifier);
    activate(compose());
    // To stays empty: Tab on to Subject.
    for (int i = 0; i < 3; ++i)
        press(compose(), Qt::Key_Tab);
    type(u"Half done"_s);
    press(compose(), Qt::Key_Tab);
    type(u"first thoughts"_s);
    // Ctrl+S saves the draft, after which savedFlag() holds.
    press(compose(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(compose()->savedFlag());
    // Escape ends composing at once, since the draft is saved.
    press(compose(), Qt::Key_Escape);
    QVERIFY(!compose()->isComposing());
    QVERIFY(m_answers->take().isEmpty());
    // The draft is filed under the first number, 0.
    QCOMPARE(folderFiles(MessageFolder::Drafts), QStringList{u"0.html"_s});

    // Reopened from Drafts: the folder, its first message, Enter.
    activate(main());
    main()->folderTree()->selectFolder(MessageFolder::Drafts);
    main()->folderTree()->setFocus();
    // Return on the selected folder lists its messages.
    QTest::keyClick(main()->folderTree(), Qt::Key_Return);
    QCOMPARE(main()->listController()->listedFolder(), MessageFolder::Drafts);
    main()->listView()->setFocus();
    QTest::keyClick(main()->listView(), Qt::Key_Home);
    // Home makes the first message, row 1, current.
    QTRY_COMPARE(main()->listController()->currentRow(), 1);
    QTest::keyClick(main()->listView(), Qt::Key_Return);
    QTRY_VERIFY(compose()->isVisible());
    // A draft reopens in Edit mode with its subject kept.
    QCOMPARE(compose()->mode(), ComposeWindow::Mode::Edit);
    QCOMPARE(compose()->subjectEdit()->text(), u"Half done"_s);
    // Completed and sent: the recipient first, since the account is chosen.
    activate(compose());
    type(u"ben@webmail.test"_s);
    compose()->bodyEdit()->setFocus();
    QTest::keyClick(compose()->bodyEdit(), Qt::Key_End, Qt::ControlModifier);
    type(u", now complete"_s);
    press(compose(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!compose()->isComposing(), 60000);

    QCOMPARE(sentRecords().size(), 1);
    const QJsonObject sent = sentRecords().first().toObject();
    QCOMPARE(sent.value(u"to"_s).toString(), u"ben@webmail.test"_s);
    QCOMPARE(sent.value(u"subject"_s).toString(), u"Half done"_s);
    // The typed ending joins the draft's body, and the sent body ends in CRLF.
    QCOMPARE(sent.value(u"body"_s).toString(), u"first thoughts, now complete\r\n"_s);
    // The message was delivered into Ben's mailbox on the service.
    QCOMPARE(messagesOf(u"ben@webmail.test"_s).size(), 1);
    QCOMPARE(folderFiles(MessageFolder::Sent), QStringList{u"0.html"_s});
    // Filed in Sent, the draft has done its work.
    QCOMPARE(folderFiles(MessageFolder::Drafts), QStringList());
}

void tst_ComposeEndToEnd::messageWrittenDuringACheckGoesAfterIt()
{
    // Each message page comes slowly, so the check is still running while
    // the user writes.
    admin("/_admin/messages", newMessage(u"Agenda"_s, u"2026-12-13T09:00:00"_s));
    admin("/_admin/messages", newMessage(u"Minutes"_s, u"2026-12-13T10:00:00"_s));
    // Every message page now takes 700 ms, long enough for the timer to find the driver busy.
    admin("/_admin/faults", QJsonObject{{u"path"_s, u"/cgi-bin/getmsg"_s}, {u"delayMs"_s, 700}});
    bool written = false;
    QString statusMeanwhile;
    QTimer writer;
    writer.setInterval(20);
    // These ticks fire while checkMailAndWait() spins the event loop. The first tick that finds a
    // check running writes and sends one message, and written keeps later ticks out.
    connect(&writer, &QTimer::timeout, this, [&] {
        if (!m_driver->busy() || written)
            return;
        written = true;
        main()->commands()->newMessage->trigger();
        activate(compose());
        type(u"ben@webmail.test"_s);
        for (int i = 0; i < 3; ++i)
            press(compose(), Qt::Key_Tab);
        type(u"While checking"_s);
        press(compose(), Qt::Key_Tab);
        type(u"written during the check"_s);
        press(compose(), Qt::Key_Return, Qt::ControlModifier);
        // Read right after Ctrl+Return, while the check still runs and the message waits its turn.
        statusMeanwhile = main()->statusBar()->currentMessage();
    });
    writer.start();
    checkMailAndWait();
    writer.stop();
    QVERIFY(written);
    QCOMPARE(statusMeanwhile, Outgoing::queuedNotice(u"ben@webmail.test"_s));
    // The check ran to its end: every new message of the mailbox is in.
    QCOMPARE(folderFiles(MessageFolder::Inbox).size(), 4);
    // Then the message went.
    QTRY_VERIFY_WITH_TIMEOUT(!compose()->isComposing(), 60000);
    // Only after the check ended does the service get exactly one record: the message written
    // meanwhile.
    QCOMPARE(sentRecords().size(), 1);
    QCOMPARE(sentRecords().first().toObject().value(u"subject"_s).toString(), u"While checking"_s);
    QCOMPARE(folderFiles(MessageFolder::Sent), QStringList{u"0.html"_s});
    // The queued notice is cleared once the message has gone.
    QVERIFY(main()->statusBar()->currentMessage().isEmpty());
}

void tst_ComposeEndToEnd::forwardCarriesTheOriginalsFiles()
{
    // A fetched message with two files, one of them binary.
    QByteArray picture(300 * 1024, '\0');
    // Each byte is derived from its index, so a lost, repeated or shifted byte fails the
    // comparison below.
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 7919) >> 3);
    QJsonObject original = newMessage(u"Plans"_s, u"2026-12-13T09:00:00"_s);
    // One file is given as text and the other as the base64 of the binary picture.
    original[u"attachments"_s] = QJsonArray{
        QJsonObject{{u"name"_s, u"notes.txt"_s}, {u"type"_s, u"text/plain"_s}, {u"text"_s, u"first notes"_s}},
        QJsonObject{{u"name"_s, u"site.png"_s}, {u"type"_s, u"image/png"_s},
                    {u"base64"_s, QString::fromLatin1(picture.toBase64())}}};
    admin("/_admin/messages", original);
    checkMailAndWait();
    const QString inbox = m_data.folderPath(MessageFolder::Inbox);
    markBySubject(u"Plans"_s);
    if (QTest::currentTestFailed())
        return;

    // Ctrl+L forwards the marked message.
    press(main(), Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(compose()->isVisible());
    QCOMPARE(compose()->subjectEdit()->text(), u"Fwd: Plans"_s);
    activate(compose());
    // Only the recipient is typed; the files come from the original.
    type(u"ben@webmail.test"_s);
    press(compose(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!compose()->isComposing(), 60000);

    // The service received both files with their bytes.
    QCOMPARE(sentRecords().size(), 1);
    // filesOf() maps names to bytes, and QMap keys come sorted, hence the alphabetical list.
    const QMap<QString, QByteArray> received = filesOf(sentRecords().first().toObject());
    QCOMPARE(received.keys(), (QStringList{u"notes.txt"_s, u"site.png"_s}));
    QCOMPARE(received.value(u"notes.txt"_s), QByteArray("first notes"));
    QCOMPARE(received.value(u"site.png"_s), picture);

    // The Sent copy holds them in its own directory; the original keeps its own.
    QCOMPARE(folderFiles(MessageFolder::Sent), QStringList{u"0.html"_s});
    // A message's files live in a directory named after its file, here 0/ beside 0.html.
    const QString sentDir = m_data.folderPath(MessageFolder::Sent) + u"/0/"_s;
    QCOMPARE(TextFile::readBytes(sentDir + u"site.png"_s), picture);
    QCOMPARE(TextFile::readBytes(sentDir + u"notes.txt"_s), QByteArray("first notes"));
    const MessageHeader copy = MessageFile::readHeader(m_data.folderPath(MessageFolder::Sent) + u"/0.html"_s);
    // The header lists both file names, and on failure the message prints that list.
    QVERIFY2(copy.attachments.contains(u"notes.txt"_s) && copy.attachments.contains(u"site.png"_s),
             qPrintable(copy.attachments));
    int originals = 0;
    for (const QString &file : folderFiles(MessageFolder::Inbox)) {
        // completeBaseName() strips .html, giving the name of the message's directory.
        const QString dir = inbox + u'/' + QFileInfo(file).completeBaseName() + u'/';
        if (QFile::exists(dir + u"site.png"_s) && TextFile::readBytes(dir + u"site.png"_s) == picture)
            ++originals;
    }
    // Exactly one Inbox message still holds the picture, so forwarding copied the files rather
    // than moving them.
    QCOMPARE(originals, 1);
}

// Widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(tst_ComposeEndToEnd)
#include "tst_composeendtoend.moc"
