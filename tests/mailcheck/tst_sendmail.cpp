#include "app/compose/ComposeWindow.h"
#include "app/window/MainWindow.h"
#include "app/window/ProgramWindows.h"
#include "common/DataDirectory.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "driver/RovixExports.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/ModalBoxWatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

// Sending as the program does it: the hand-off file in the program's settings
// folder, the library's exports, and the web-mail service answering on
// loopback inside this process; once through the program's own compose window.
class tst_SendMail : public QObject
{
    Q_OBJECT

private slots:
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
    void composeWindowFilesSentCopyOnlyOnSuccess();

private:
    void writeAccounts(const QList<AccountEntry> &accounts);
    void writeHandOff(const QByteArray &bytes);
    bool send(int index);
    void admin(const std::string &path, const QJsonObject &body);
    QJsonArray sentRecords();
    QJsonArray messagesOf(const QString &account);
    QString status() const;
    QStringList sentFolder() const;

    DataDirectory m_data;
    QWidget *m_window = nullptr;
    std::unique_ptr<ServiceFixture> m_service;
    ModalBoxWatch m_boxes;
    QStringList m_statuses;
    QTimer m_watch;
    // Runs at every turn of the event loop during the next send.
    std::function<void()> m_during;
};

namespace {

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

void tst_SendMail::initTestCase()
{
    m_data = DataDirectory::ofExecutable();
    m_window = static_cast<QWidget *>(CreateForm(0));
    QVERIFY(m_window);
    m_watch.setInterval(0);
    connect(&m_watch, &QTimer::timeout, this, [this] {
        const QString now = status();
        if (m_statuses.isEmpty() || m_statuses.constLast() != now)
            m_statuses.append(now);
        if (m_during)
            m_during();
    });
}

void tst_SendMail::init()
{
    for (const QString &folder : {u"MAIL"_s, u"SETTINGS"_s})
        QDir(m_data.root() + u'/' + folder).removeRecursively();
    m_data.createLayout();
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY(m_service->start());
    const QString base = QString::fromStdString(m_service->base());
    Settings::saveDeployment(m_data, {base + u'/', base, base, u"webmail.test"_s,
                                      base + u"/update/update_info.txt"_s});
    TextFile::writeAtomically(m_data.settingsFile(Settings::LogoutFile), "None");
    MailOptions options;
    options.DeleteFromServer = false;
    Settings::saveOptions(m_data, options);
    writeAccounts({Anna, Ben});
    m_statuses.clear();
}

void tst_SendMail::cleanup()
{
    const QStringList boxes = m_boxes.take();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u" / "_s)));
    m_service.reset();
}

void tst_SendMail::cleanupTestCase()
{
    FreeForm();
}

void tst_SendMail::writeAccounts(const QList<AccountEntry> &accounts)
{
    Settings::saveAccounts(m_data, accounts);
}

void tst_SendMail::writeHandOff(const QByteArray &bytes)
{
    TextFile::writeAtomically(m_data.settingsFile(u"s_m.txt"_s), bytes);
}

bool tst_SendMail::send(int index)
{
    VisibleForm(0);
    m_statuses.clear();
    m_watch.start();
    const bool result = SendMail(index) == 1;
    m_watch.stop();
    m_during = nullptr;
    m_statuses.append(status());
    return result;
}

void tst_SendMail::admin(const std::string &path, const QJsonObject &body)
{
    httplib::Client client("127.0.0.1", m_service->port());
    const auto result = client.Post(path.c_str(), QJsonDocument(body).toJson().toStdString(),
                                    "application/json");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
}

QJsonArray tst_SendMail::sentRecords()
{
    return m_service->adminState().value(u"sent"_s).toArray();
}

QJsonArray tst_SendMail::messagesOf(const QString &account)
{
    const QJsonArray accounts = m_service->adminState().value(u"accounts"_s).toArray();
    for (const QJsonValue &entry : accounts) {
        if (entry.toObject().value(u"address"_s).toString() == account)
            return entry.toObject().value(u"messages"_s).toArray();
    }
    return {};
}

QString tst_SendMail::status() const
{
    return m_window->findChild<QLabel *>(u"statusLine"_s)->text();
}

QStringList tst_SendMail::sentFolder() const
{
    return QDir(m_data.folderPath(MessageFolder::Sent)).entryList({u"*.html"_s}, QDir::Files, QDir::Name);
}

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
    QTest::newRow("no text") << u"pretty"_s << QByteArray() << QString();
}

void tst_SendMail::messageArrivesAsWritten()
{
    QFETCH(QString, style);
    QFETCH(QByteArray, body);
    QFETCH(QString, received);
    admin("/_admin/markup", {{u"style"_s, style}});
    writeHandOff(handOff("Ben <ben@webmail.test>", "HIGH", body, "carla@studio.test",
                         "ben@webmail.test; dora@else.test", "Plans for \"Monday\""));

    QVERIFY(send(0));
    QVERIFY(m_window->isHidden());

    const QJsonArray sent = sentRecords();
    QCOMPARE(sent.size(), 1);
    const QJsonObject record = sent.first().toObject();
    QCOMPARE(record.value(u"from"_s).toString(), Anna.EMail);
    QCOMPARE(record.value(u"to"_s).toString(), u"Ben <ben@webmail.test>"_s);
    QCOMPARE(record.value(u"cc"_s).toString(), u"carla@studio.test"_s);
    QCOMPARE(record.value(u"bcc"_s).toString(), u"ben@webmail.test; dora@else.test"_s);
    QCOMPARE(record.value(u"subject"_s).toString(), u"Plans for \"Monday\""_s);
    QCOMPARE(record.value(u"importance"_s).toString(), u"high"_s);
    QCOMPARE(record.value(u"body"_s).toString(), received);

    // Delivered once to the local account named twice.
    const QJsonArray inbox = messagesOf(Ben.EMail);
    QCOMPARE(inbox.size(), 1);
    QCOMPARE(inbox.first().toObject().value(u"subject"_s).toString(), u"Plans for \"Monday\""_s);
    QCOMPARE(inbox.first().toObject().value(u"importance"_s).toString(), u"high"_s);
    // Signed out at the end, and the browser parked.
    QVERIFY(m_statuses.contains(u"Logout"_s));
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 0);
}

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
    admin("/_admin/markup", {{u"style"_s, u"reordered"_s}});
    writeHandOff(handOff("ben@webmail.test", importance, "Hello"));
    QVERIFY(send(0));
    const QJsonArray sent = sentRecords();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().toObject().value(u"importance"_s).toString(), received);
}

void tst_SendMail::refusedSends_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("finalStatus");
    QTest::addColumn<bool>("windowShown");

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
    writeAccounts({{Anna.Name, Anna.EMail, password}, Ben});
    if (!fault.isEmpty())
        admin("/_admin/faults", fault);
    writeHandOff(handOff("ben@webmail.test", "HIGH", "Hello"));

    QVERIFY(!send(index));
    QCOMPARE(status(), finalStatus);
    QCOMPARE(m_window->isVisible(), windowShown);
    QCOMPARE(sentRecords().size(), 0);
    QCOMPARE(messagesOf(Ben.EMail).size(), 0);
    // Nothing is left signed in.
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 0);
}

void tst_SendMail::richTextEditorRefusedWithItsMessage()
{
    admin("/_admin/faults", {{u"account"_s, Anna.EMail}, {u"richTextEditor"_s, true}});
    writeHandOff(handOff("ben@webmail.test", "HIGH", "Hello"));
    QVERIFY(!send(0));
    QCOMPARE(m_boxes.take(),
             QStringList{u"Please open "_s + QString::fromStdString(m_service->base())
                         + u"/ ->\"Today\" ->\"New message\" ->\"Tools\" and switch off Rich-Text Editor"_s});
    QVERIFY(m_statuses.contains(u"error"_s));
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
    m_during = [&] {
        if (status() == u"Send message"_s)
            stopButton->click();
    };
    QVERIFY(!send(0));
    QCOMPARE(status(), u"The process is stopped!"_s);
    QCOMPARE(sentRecords().size(), 0);
    QVERIFY(Settings::isSignOutOwed(m_data));

    // The next send settles the owed sign-out first and then goes out.
    admin("/_admin/faults/clear", {});
    QVERIFY(send(0));
    QVERIFY(!Settings::isSignOutOwed(m_data));
    QCOMPARE(sentRecords().size(), 1);
    QCOMPARE(sentRecords().first().toObject().value(u"importance"_s).toString(), u"low"_s);
}

void tst_SendMail::composeWindowFilesSentCopyOnlyOnSuccess()
{
    ProgramWindows windows(m_data);
    ComposeWindow *compose = windows.composeWindow();
    compose->setSendFunction(&ComposeWindow::sendThroughDriver);
    windows.mainWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));

    // The window is modal: the steps run once it is up, and a window they
    // left open is closed without saving.
    ModalAnswers answers;
    const auto composeAndSend = [&](const QString &subject, const std::function<void()> &after) {
        bool ran = false;
        QTimer waiting;
        waiting.setInterval(10);
        connect(&waiting, &QTimer::timeout, this, [&] {
            if (!compose->isVisible() || !compose->isComposing())
                return;
            waiting.stop();
            ran = true;
            compose->fromBox()->setCurrentIndex(compose->fromBox()->findText(Anna.Name));
            compose->setToText(Ben.EMail);
            compose->ccEdit()->setText(u"carla@studio.test"_s);
            compose->bccEdit()->setText(u"dora@else.test"_s);
            compose->subjectEdit()->setText(subject);
            compose->highBox()->setChecked(true);
            compose->setBody(u"line one\nline two\nline three"_s);
            // Closed even when a check in after() failed and returned early:
            // a modal window left open would hold the test for ever.
            const auto closeLeftOpen = qScopeGuard([&] {
                if (compose->isVisible()) {
                    answers.button(QMessageBox::No);
                    compose->close();
                }
            });
            compose->sendAction()->trigger();
            after();
        });
        waiting.start();
        compose->setMode(ComposeWindow::Mode::NewMessage);
        compose->compose();
        QVERIFY(ran);
    };

    composeAndSend(u"Through the window"_s, [&] { QVERIFY(!compose->isVisible()); });
    QCOMPARE(sentFolder().size(), 1);
    QVERIFY(TextFile::readBytes(m_data.folderPath(MessageFolder::Sent) + u'/' + sentFolder().first())
                .endsWith("line one<br>\r\nline two<br>\r\nline three<br>\r\n"));
    const QJsonArray sent = sentRecords();
    QCOMPARE(sent.size(), 1);
    const QJsonObject record = sent.first().toObject();
    QCOMPARE(record.value(u"subject"_s).toString(), u"Through the window"_s);
    QCOMPARE(record.value(u"cc"_s).toString(), u"carla@studio.test"_s);
    QCOMPARE(record.value(u"bcc"_s).toString(), u"dora@else.test"_s);
    QCOMPARE(record.value(u"importance"_s).toString(), u"high"_s);
    QCOMPARE(record.value(u"body"_s).toString(), u"line one\r\nline two\r\nline three\r\n"_s);
    QCOMPARE(messagesOf(Ben.EMail).size(), 1);
    QVERIFY(m_boxes.take().isEmpty());

    // A wrong password, then a service that fails the send: no copy either
    // time, and the message back as typed.
    writeAccounts({{Anna.Name, Anna.EMail, u"wrong"_s}, Ben});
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
    QCOMPARE(sentFolder().size(), 1);
    QCOMPARE(sentRecords().size(), 1);
    // Closing the unsent message asked whether to keep it as a draft.
    QCOMPARE(answers.take(), QStringList{u"Save this message in Draft folder?"_s});
    compose->setSendFunction({});
}

QTEST_MAIN(tst_SendMail)
#include "tst_sendmail.moc"
