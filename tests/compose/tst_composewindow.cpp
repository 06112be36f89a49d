#include "app/compose/ComposeWindow.h"
#include "app/compose/StoredCopy.h"
#include "app/settings/SettingsDialog.h"
#include "app/store/MessageListModel.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/MainCommands.h"
#include "app/window/MailCheckController.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/window/ProgramWindows.h"
#include "common/FileError.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/ModalAnswers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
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

private:
    MainWindow *window() const { return m_windows->mainWindow(); }
    ComposeWindow *compose() const { return m_windows->composeWindow(); }
    // Runs the command that shows the compose window and the steps once it is
    // up; a window the steps left open is closed without saving.
    void composeBy(const std::function<void()> &command, const std::function<void()> &steps);
    void newMessage(const std::function<void()> &steps)
    {
        composeBy([this] { window()->commands()->toolNewMessage->trigger(); }, steps);
    }
    void fill(const QString &from, const QString &to, const QString &subject, const QString &body);
    QString settingsFile(const QString &name) const { return m_data.settingsFile(name); }
    QString folder(MessageFolder f) const { return m_data.folderPath(f); }
    QStringList files(MessageFolder f) const
    {
        return QDir(folder(f)).entryList({ u"*.html"_s }, QDir::Files, QDir::Name);
    }
    void clickRow(int row);
    // The off-screen platform gives the activation back to the main window
    // after a box closes, where a window manager would not.
    void activateCompose()
    {
        compose()->windowHandle()->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), compose()->windowHandle());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    DataDirectory m_data;
    std::unique_ptr<ProgramWindows> m_windows;
    std::unique_ptr<ModalAnswers> m_answers;
    QStringList m_notices;

    // The fake driver.
    bool m_sendResult = true;
    bool m_sendThrows = false;
    QList<int> m_sendCalls;
    bool m_busyDuringSend = false;
    bool m_hiddenDuringSend = false;
    QByteArray m_handOffDuringSend;
};

namespace {
const QByteArray TwoAccounts = "home\r\nh@x.test\r\nh1\r\nwork\r\nw@x.test\r\nw 2\r\n";

QByteArray inboxMessage(const QString &correspondent, const QString &subject, const QString &body)
{
    return messageBytes({ {}, {}, {}, correspondent, subject, u"Mar 14"_s, u"1KB"_s }, body);
}
} // namespace

void TestComposeWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = DataDirectory(m_dir->path());
    m_data.createLayout();
    WRITE_FIXTURE(settingsFile(u"accounts.txt"_s), TwoAccounts);
    WRITE_FIXTURE(settingsFile(u"Autorization.txt"_s), "0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n");
    WRITE_FIXTURE(settingsFile(u"adr_history.txt"_s), "ann@zentrio.test\r\n");
    WRITE_FIXTURE(folder(MessageFolder::Inbox) + u"/0.html"_s,
                 inboxMessage(u"|ann@zentrio.test|Ann Archer0"_s, u"Lunch"_s,
                              u"<p>Hello <b>there</b><br>\r\nSee you at noon</p>\r\n"_s));
    WRITE_FIXTURE(folder(MessageFolder::Sent) + u"/0.html"_s,
                 inboxMessage(u"h@x.test|home1"_s, u"Old"_s, u"old<br>\r\n"_s));
    WRITE_FIXTURE(folder(MessageFolder::Drafts) + u"/3.html"_s,
                 messageBytes({ {}, {}, {}, u"|bob@zentrio.test|work0"_s, u"Plans"_s, u"Mar 01"_s, u"1KB"_s },
                              u"first&nbsp;&nbsp;line<br>\r\n<br>\r\nthird<br>\r\n"_s));

    m_notices.clear();
    ErrorBoundary::setNoticeHandler([this](ErrorBoundary::NoticeKind, const QString &text) { m_notices << text; });
    m_answers = std::make_unique<ModalAnswers>();
    m_windows = std::make_unique<ProgramWindows>(m_data);
    window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window()));

    m_sendResult = true;
    m_sendThrows = false;
    m_sendCalls.clear();
    compose()->setSendFunction([this](int index) {
        m_sendCalls << index;
        m_busyDuringSend = window()->state().Busy;
        m_hiddenDuringSend = !compose()->isVisible();
        m_handOffDuringSend = readFixture(settingsFile(u"s_m.txt"_s));
        if (m_sendThrows)
            throw FileError(u"/nowhere"_s, u"Disk full"_s);
        return m_sendResult;
    });
}

void TestComposeWindow::cleanup()
{
    m_windows.reset();
    m_answers.reset();
    ErrorBoundary::setNoticeHandler({});
    m_dir.reset();
}

void TestComposeWindow::composeBy(const std::function<void()> &command, const std::function<void()> &steps)
{
    // The command may wait for other things first (a reply for the viewer's
    // text): the steps start once the window is up.
    bool ran = false;
    QTimer waiting;
    waiting.setInterval(10);
    connect(&waiting, &QTimer::timeout, this, [&] {
        if (!compose()->isVisible() || !compose()->isComposing())
            return;
        waiting.stop();
        ran = true;
        activateCompose();
        steps();
        if (compose()->isVisible()) {
            m_answers->button(QMessageBox::No);
            compose()->close();
        }
    });
    waiting.start();
    command();
    QVERIFY(ran);
    QVERIFY(!compose()->isComposing());
}

void TestComposeWindow::fill(const QString &from, const QString &to, const QString &subject, const QString &body)
{
    compose()->fromBox()->setCurrentIndex(compose()->fromBox()->findText(from));
    compose()->setToText(to);
    compose()->subjectEdit()->setText(subject);
    compose()->setBody(body);
}

void TestComposeWindow::clickRow(int row)
{
    MessageListView *list = window()->listView();
    QSignalSpy loaded(window()->viewer(), &QWebEngineView::loadFinished);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(row, 4).center());
    QVERIFY(loaded.wait(20000));
}

void TestComposeWindow::fromListChoosesTheAccount_data()
{
    QTest::addColumn<QByteArray>("accounts");
    QTest::addColumn<QString>("replyName");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("first by default") << TwoAccounts << "" << "home";
    QTest::newRow("the reply's name") << TwoAccounts << "work" << "work";
    QTest::newRow("an unknown name") << TwoAccounts << "club" << "home";
    QTest::newRow("a single account") << QByteArray("solo\r\ns@x\r\np\r\n") << "" << "solo";
    QTest::newRow("no account") << QByteArray() << "" << "";
}

void TestComposeWindow::fromListChoosesTheAccount()
{
    QFETCH(QByteArray, accounts);
    QFETCH(QString, replyName);
    QFETCH(QString, chosen);
    WRITE_FIXTURE(settingsFile(u"accounts.txt"_s), accounts);
    compose()->setReplyName(replyName);
    newMessage([&] {
        QCOMPARE(compose()->fromBox()->currentText(), chosen);
        QVERIFY(compose()->fromBox()->hasFocus());
        QCOMPARE(compose()->toBox()->count(), 1);
        QCOMPARE(compose()->toBox()->itemText(0), u"ann@zentrio.test"_s);
    });
}

void TestComposeWindow::sendChecks_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("notices");
    const QStringList noAddress{ u"Please indicate email address!"_s };
    QTest::newRow("a@b") << "a@b" << "home" << QStringList();
    QTest::newRow("@") << "@" << "home" << noAddress;
    QTest::newRow("ab") << "ab" << "home" << noAddress;
    QTest::newRow("@@") << "@@" << "home" << QStringList();
    QTest::newRow("no account") << "a@b" << "" << QStringList{ u"Please create account!"_s };
}

void TestComposeWindow::sendChecks()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(QStringList, notices);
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
    QCOMPARE(m_sendCalls.size(), notices.isEmpty() ? 1 : 0);
    QCOMPARE(QFile::exists(settingsFile(u"s_m.txt"_s)), notices.isEmpty());
}

void TestComposeWindow::sendHandsOffAndFilesTheSentCopy_data()
{
    QTest::addColumn<bool>("high");
    QTest::addColumn<bool>("low");
    QTest::addColumn<QByteArray>("importance");
    QTest::newRow("high") << true << false << QByteArray("HIGH");
    QTest::newRow("low") << false << true << QByteArray("LOW");
    QTest::newRow("none") << false << false << QByteArray("NONE");
}

void TestComposeWindow::sendHandsOffAndFilesTheSentCopy()
{
    QFETCH(bool, high);
    QFETCH(bool, low);
    QFETCH(QByteArray, importance);
    newMessage([&] {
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
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_Return, Qt::ControlModifier);
    });
    QCOMPARE(m_sendCalls, QList<int>{ 1 });
    QVERIFY(m_busyDuringSend);
    QVERIFY(m_hiddenDuringSend);
    QVERIFY(!window()->state().Busy);
    const QByteArray handOff = "w@x.test\r\nw 2\r\nbob@zentrio.test\r\ncy@zentrio.test\r\ndee@zentrio.test\r\n"
                               "Plans\r\n" + importance + "\r\na b\r\n\r\nc";
    // Complete before the driver reads it, and left in place afterwards.
    QCOMPARE(m_handOffDuringSend, handOff);
    QCOMPARE(readFixture(settingsFile(u"s_m.txt"_s)), handOff);
    QCOMPARE(readFixture(folder(MessageFolder::Sent) + u"/1.html"_s),
             "<!>\r\n<!>\r\n<!>\r\n<!w@x.test|work1>\r\n<!Plans>\r\n<!"
                 + StoredCopy::dateText(QDate::currentDate()).toUtf8()
                 + ">\r\n<!1KB>\r\na b<br>\r\n<br>\r\nc<br>\r\n");
    QCOMPARE(readFixture(settingsFile(u"adr_history.txt"_s)), QByteArray("ann@zentrio.test\r\nbob@zentrio.test\r\n"));
    QCOMPARE(window()->state().FolderCounts[1].Read, 2);
    QVERIFY(m_notices.isEmpty());
    QVERIFY(m_answers->take().isEmpty());
}

void TestComposeWindow::failedSendBringsTheMessageBack()
{
    m_sendResult = false;
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"Plans"_s, u"line one\nline two"_s);
        compose()->sendAction()->trigger();
        QCOMPARE(m_sendCalls, QList<int>{ 0 });
        QVERIFY(m_hiddenDuringSend);
        // Back with everything as typed, to send again or to save.
        QVERIFY(compose()->isVisible());
        QVERIFY(compose()->isComposing());
        QCOMPARE(compose()->toText(), u"bob@zentrio.test"_s);
        QCOMPARE(compose()->bodyEdit()->toPlainText(), u"line one\nline two"_s);
        QVERIFY(!compose()->sentFlag());

        // A file error after the window was hidden brings it back too.
        m_sendThrows = true;
        compose()->sendAction()->trigger();
        QCOMPARE(m_notices, QStringList{ u"Disk full: /nowhere"_s });
        QVERIFY(compose()->isVisible());
        QVERIFY(!window()->state().Busy);

        // Unsent, closing asks.
        m_answers->button(QMessageBox::No);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{ u"Save this message in Draft folder?"_s });
    });
    QCOMPARE(files(MessageFolder::Sent), QStringList{ u"0.html"_s });
}

void TestComposeWindow::sendRefusals()
{
    newMessage([&] {
        fill(u"work"_s, u"bob@zentrio.test"_s, u"Plans"_s, u"x"_s);
        // The account was renamed in the meantime.
        WRITE_FIXTURE(settingsFile(u"accounts.txt"_s), "home\r\nh@x.test\r\nh1\r\noffice\r\nw@x.test\r\nw 2\r\n");
        compose()->sendAction()->trigger();
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices.first().contains(u"\"work\""_s));
        // A mail check holds the driver.
        m_notices.clear();
        compose()->fromBox()->setCurrentIndex(0);
        window()->state().Busy = true;
        compose()->sendAction()->trigger();
        window()->state().Busy = false;
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(compose()->isVisible());
    });
    QVERIFY(m_sendCalls.isEmpty());
    QVERIFY(!QFile::exists(settingsFile(u"s_m.txt"_s)));
}

void TestComposeWindow::savingTwiceWritesOneDraft()
{
    newMessage([&] {
        fill(u"home"_s, u"bob@zentrio.test"_s, u"Plans"_s, u"a  b"_s);
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(compose()->savedFlag());
        // A message box in between changes nothing.
        compose()->setToText(u"@"_s);
        compose()->saveAction()->trigger();
        QCOMPARE(m_notices, QStringList{ u"Please indicate email address!"_s });
        QVERIFY(!compose()->savedFlag());
        compose()->setToText(u"bob@zentrio.test"_s);
        compose()->bodyEdit()->appendPlainText(u"more"_s);
        compose()->saveAction()->trigger();
        QVERIFY(compose()->savedFlag());
        // Saved and unchanged: closing asks nothing.
        compose()->close();
    });
    QVERIFY(m_answers->take().isEmpty());
    QCOMPARE(files(MessageFolder::Drafts), (QStringList{ u"0.html"_s, u"3.html"_s }));
    QCOMPARE(readFixture(folder(MessageFolder::Drafts) + u"/0.html"_s),
             "<!>\r\n<!>\r\n<!>\r\n<!|bob@zentrio.test|home0>\r\n<!Plans>\r\n<!"
                 + StoredCopy::dateText(QDate::currentDate()).toUtf8()
                 + ">\r\n<!1KB>\r\na&nbsp;&nbsp;b<br>\r\nmore<br>\r\n");
    QCOMPARE(window()->state().FolderCounts[2].Unread, 2);
}

void TestComposeWindow::draftSizeText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("sizeLine");
    QTest::newRow("2500 characters") << QString(2500, u'x') << QByteArray("<!3KB>");
    QTest::newRow("empty") << QString() << QByteArray("<!1KB>");
}

void TestComposeWindow::draftSizeText()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, sizeLine);
    newMessage([&] {
        fill(u"home"_s, u"a@b"_s, u"S"_s, body);
        QVERIFY(compose()->saveAsDraft());
    });
    const QList<QByteArray> lines = readFixture(folder(MessageFolder::Drafts) + u"/0.html"_s).split('\n');
    QCOMPARE(lines.value(6), sizeLine + '\r');
}

void TestComposeWindow::closingAsksAboutAnUnsavedMessage()
{
    newMessage([&] {
        QCOMPARE(compose()->windowTitle(), u"New Message"_s);
        // Yes saves, but an untouched message has no address.
        m_answers->button(QMessageBox::Yes);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{ u"Save this message in Draft folder?"_s });
        QCOMPARE(m_notices, QStringList{ u"Please indicate email address!"_s });
        QVERIFY(compose()->isVisible());
        // The question box gave the activation back to the main window.
        activateCompose();
        m_answers->button(QMessageBox::Cancel);
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_Escape);
        QCOMPARE(m_answers->take().size(), 1);
        QVERIFY(compose()->isVisible());
        // Yes with an address saves and closes.
        compose()->setToText(u"a@b"_s);
        m_answers->button(QMessageBox::Yes);
        compose()->exitAction()->trigger();
        QCOMPARE(m_answers->take().size(), 1);
    });
    QCOMPARE(files(MessageFolder::Drafts), (QStringList{ u"0.html"_s, u"3.html"_s }));

    // The question comes for every unsent message, also after a send.
    newMessage([&] {
        fill(u"home"_s, u"a@b"_s, u"S"_s, u"x"_s);
        compose()->sendAction()->trigger();
    });
    QCOMPARE(m_sendCalls.size(), 1);
    newMessage([&] {
        m_answers->button(QMessageBox::No);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{ u"Save this message in Draft folder?"_s });
    });
}

void TestComposeWindow::replyQuotesTheShownMessage()
{
    clickRow(1);
    QVERIFY(window()->commands()->toolReply->isEnabled());
    composeBy([this] { window()->commands()->toolReply->trigger(); }, [&] {
        QCOMPARE(compose()->toText(), u"ann@zentrio.test"_s);
        QCOMPARE(compose()->replyName(), u"Ann Archer"_s);
        QCOMPARE(compose()->subjectEdit()->text(), u"Re: Lunch"_s);
        QCOMPARE(compose()->mode(), ComposeWindow::Mode::NewMessage);
        QCOMPARE(compose()->bodyEdit()->toPlainText(),
                 u"\n\n\n\n\n\n********** Original Message **********\n"
                 "From: \"Ann Archer\" <ann@zentrio.test>\nDate: Mar 14\nSubject: Lunch\n\n"
                 ">Hello there\n>See you at noon"_s);
        m_answers->button(QMessageBox::No);
        compose()->close();
    });
    QCOMPARE(window()->state().CurrentRow, 1);
    QCOMPARE(window()->state().EditedDraftName, u"0.html"_s);
}

void TestComposeWindow::draftOpenedFromDraftsIsSavedOverItsOwnFile()
{
    window()->folderTree()->selectFolder(MessageFolder::Drafts);
    window()->commands()->treeOpen->trigger();
    QCOMPARE(window()->listModel()->rowCount(), 1);
    clickRow(1);
    composeBy([this] { window()->reply(); }, [&] {
        QCOMPARE(compose()->mode(), ComposeWindow::Mode::Edit);
        QCOMPARE(compose()->toText(), u"bob@zentrio.test"_s);
        QCOMPARE(compose()->subjectEdit()->text(), u"Plans"_s);
        QCOMPARE(compose()->fromBox()->currentText(), u"work"_s);
        // The draft's own text, as it was saved.
        QCOMPARE(compose()->bodyEdit()->toPlainText(), u"first  line\n\nthird"_s);
        compose()->bodyEdit()->appendPlainText(u"fourth"_s);
        m_answers->button(QMessageBox::Yes);
        compose()->close();
        QCOMPARE(m_answers->take(), QStringList{ u"Save ?"_s });
    });
    QCOMPARE(files(MessageFolder::Drafts), QStringList{ u"3.html"_s });
    QVERIFY(readFixture(folder(MessageFolder::Drafts) + u"/3.html"_s)
                .endsWith("<!|bob@zentrio.test|work0>\r\n<!Plans>\r\n<!"
                          + StoredCopy::dateText(QDate::currentDate()).toUtf8()
                          + ">\r\n<!1KB>\r\nfirst&nbsp;&nbsp;line<br>\r\n<br>\r\nthird<br>\r\nfourth<br>\r\n"));
}

void TestComposeWindow::fieldsBehaveAsTyped()
{
    newMessage([&] {
        QLabel *status = compose()->statusLabel();
        QCOMPARE(status->text(), u" Char count: 0 ; message size: 128 byte"_s);
        QTest::keyClicks(compose()->bodyEdit(), u"ab"_s);
        QTest::keyClick(compose()->bodyEdit(), Qt::Key_Return);
        QTest::keyClicks(compose()->bodyEdit(), u"c"_s);
        QCOMPARE(status->text(), u" Char count: 5 ; message size: 133 byte"_s);

        QTest::keyClicks(compose()->subjectEdit(), u"a|b"_s);
        QCOMPARE(compose()->subjectEdit()->text(), u"ab"_s);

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
        QTest::keyClick(compose()->toBox()->completer()->popup(), Qt::Key_Down);
        QTest::keyClick(compose()->toBox()->completer()->popup(), Qt::Key_Return);
        QCOMPARE(compose()->toText(), u"ann@zentrio.test"_s);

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
        compose()->setMode(ComposeWindow::Mode::Edit);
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
    QTimer::singleShot(0, this, [&] {
        QVERIFY(dialog->isVisible());
        dialog->optionBox(5)->click();
        dialog->minutesBox()->setValue(2);
        dialog->okButton()->click();
    });
    window()->commands()->settings->trigger();
    QVERIFY(window()->mailCheck()->intervalTimer()->isActive());
    QCOMPARE(window()->mailCheck()->intervalTimer()->interval(), 2 * 60000);
}

QTEST_MAIN(TestComposeWindow)
#include "tst_composewindow.moc"
