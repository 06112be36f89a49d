#include "app/ui/ErrorBoundary.h"
#include "common/FileError.h"
#include "app/window/FolderTree.h"
#include "app/window/MainCommands.h"
#include "app/window/MailCheckController.h"
#include "app/window/MainWindow.h"
#include "app/window/ProgramWindows.h"
#include "tests/support/BuiltDriver.h"
#include "tests/support/ModalBoxWatch.h"
#include "app/window/MessageListController.h"
#include "app/store/MessageListModel.h"
#include "tests/service/ServiceFixture.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "tests/support/ModalBoxWatch.h"
#include "tests/support/Relocation.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The driver takes its data directory from the program's executable, as the
// program does. So this test runs from a copy of itself in a fresh folder,
// which is then the data directory of both.
class MailCheckCommandTest : public QObject
{
    Q_OBJECT

private:
    ServiceFixture m_service;
    DataDirectory m_dir;
    std::unique_ptr<DriverLibrary> m_driver;
    QStringList m_notices;
    ModalBoxWatch m_boxes;

    void writeSettings(const QByteArray &options)
    {
        TextFile::writeAtomically(m_dir.settingsFile(Settings::AccountsFile),
                                  "Anna\r\nanna@webmail.test\r\nanna2026\r\n");
        TextFile::writeAtomically(m_dir.settingsFile(Settings::OptionsFile), options);
        TextFile::writeAtomically(m_dir.settingsFile(Settings::LogoutFile), "None");
        const QString host = u"http://127.0.0.1:%1"_s.arg(m_service.port());
        Settings::saveDeployment(m_dir, { host + u'/', host, host, u"webmail.test"_s,
                                          host + u"/update/update_info.txt"_s });
    }

    // New: the two unread fixture messages. Kept unread and not deleted on the
    // service, so that a second check would fetch them again.
    static QByteArray optionsKeepingMail(bool deliverAtStart = false)
    {
        return QByteArray(deliverAtStart ? "1" : "0") + "\r\n1\r\n0\r\n0\r\n0\r\n0\r\n30\r\n";
    }

    int inboxMessages() const
    {
        return QDir(m_dir.folderPath(MessageFolder::Inbox)).entryList({ u"*.html"_s }, QDir::Files).size();
    }

    void setDelay(int milliseconds)
    {
        const std::string body = "{\"path\":\"/cgi-bin/Zentrio\",\"delayMs\":" + std::to_string(milliseconds) + "}";
        auto result = m_service.adminPost("/_admin/faults", body);
        QVERIFY(result && result->status == 200);
    }

    static QWidget *progressWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->findChild<QPushButton *>() && !qobject_cast<MainWindow *>(w)) {
                for (QPushButton *b : w->findChildren<QPushButton *>())
                    if (b->text() == u"Stop")
                        return w;
            }
        }
        return nullptr;
    }

    static void pressStop()
    {
        QWidget *window = progressWindow();
        QVERIFY(window);
        for (QPushButton *b : window->findChildren<QPushButton *>())
            if (b->text() == u"Stop")
                b->click();
    }

    // Over the driver as built, loaded afresh: Exit lets the last one go.
    std::unique_ptr<MainWindow> openWindow()
    {
        m_driver = BuiltDriver::load();
        return std::make_unique<MainWindow>(m_dir, *m_driver);
    }

    static void closeWindow(std::unique_ptr<MainWindow> &window)
    {
        window->exitProgram(); // releases the driver
        window.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_dir = DataDirectory(QCoreApplication::applicationDirPath());
        ErrorBoundary::setNoticeHandler([this](ErrorBoundary::NoticeKind, const QString &text) {
            m_notices.append(text);
        });
    }

    void cleanup()
    {
        // The driver's own boxes: none is expected in these runs.
        const QStringList boxes = m_boxes.take();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u" / "_s)));
    }

    void init()
    {
        for (int n = 0; n < MessageFolderCount; ++n)
            QDir(m_dir.folderPath(MessageFolder(n))).removeRecursively();
        m_dir.createLayout();
        // Each case starts with an empty Inbox, so the driver must not
        // remember what an earlier case stored.
        Settings::forgetStoredMessages(m_dir);
        writeSettings(optionsKeepingMail());
        m_notices.clear();
        QVERIFY(m_service.adminPost("/_admin/faults/clear", "{}"));
        QVERIFY(m_service.adminPost("/_admin/reset", "{}"));
    }

    void checkMailListsTheInbox()
    {
        auto window = openWindow();
        window->show();
        window->folderTree()->selectFolder(MessageFolder::Sent);
        window->listController()->openFolder();
        QCOMPARE(window->listController()->listedFolder(), MessageFolder::Sent);

        window->commands()->checkMail->trigger();
        QVERIFY(!window->driver().busy());
        QCOMPARE(inboxMessages(), 2);
        QCOMPARE(window->listController()->listedFolder(), MessageFolder::Inbox);
        QCOMPARE(window->folderTree()->selectedFolder(), MessageFolder::Inbox);
        // New mail is bold: its line 4 value carries the unread marker.
        int unread = 0;
        for (const MessageRow &row : window->listModel()->rows())
            unread += row[MessageColumn::Correspondent].startsWith(u'|');
        QCOMPARE(unread, 2);
        QVERIFY(m_notices.isEmpty());
        closeWindow(window);
    }

    void secondCheckDuringACheckOnlyShowsTheProgressWindow()
    {
        setDelay(1500);
        auto window = openWindow();
        window->show();
        QSignalSpy resets(window->listModel(), &QAbstractItemModel::modelReset);
        bool secondRan = false;
        QTimer::singleShot(500, window.get(), [&] {
            QVERIFY(window->driver().busy());
            window->commands()->checkMail->trigger(); // returns at once
            secondRan = true;
            QVERIFY(progressWindow());
            // Exit is refused while the check runs.
            window->exitProgram();
            QVERIFY(window->isVisible());
        });
        window->commands()->checkMail->trigger();
        QVERIFY(secondRan);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inboxMessages(), 2);
        QCOMPARE(m_notices, QStringList{ MainWindow::busyExitRefusal() });
        closeWindow(window);
    }

    void stoppedCheckLeavesTheListAlone()
    {
        setDelay(3000);
        auto window = openWindow();
        window->show();
        window->folderTree()->selectFolder(MessageFolder::Drafts);
        window->listController()->openFolder();
        QSignalSpy resets(window->listModel(), &QAbstractItemModel::modelReset);
        QTimer::singleShot(800, window.get(), [] { pressStop(); });
        window->commands()->checkMail->trigger();
        QVERIFY(!window->driver().busy());
        QCOMPARE(resets.count(), 0);
        QCOMPARE(window->listController()->listedFolder(), MessageFolder::Drafts);
        QCOMPARE(inboxMessages(), 0);
        QCOMPARE(TextFile::readAll(m_dir.settingsFile(Settings::LogoutFile)), u"Logout"_s);
        closeWindow(window);
    }

    void deliverAtStartChecksOnceAtTheFirstPaint()
    {
        writeSettings(optionsKeepingMail(true));
        auto window = openWindow();
        QSignalSpy checks(window->mailCheck(), &MailCheckController::mailChecked);
        QCOMPARE(inboxMessages(), 0); // nothing before the window is shown
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->driver().busy(), 60000);
        QCOMPARE(inboxMessages(), 2);
        // A later paint starts no check: a check it queued would have run by
        // the time the queued events are done.
        window->repaint();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!window->driver().busy());
        QCOMPARE(checks.count(), 1);
        // Mail kept unread on the service would come again with a second check.
        QCOMPARE(inboxMessages(), 2);
        closeWindow(window);
    }

    void intervalTimerFollowsTheOptions()
    {
        writeSettings("0\r\n0\r\n1\r\n0\r\n0\r\n1\r\n1\r\n");
        // With its settings dialog, as the program has it.
        m_driver = BuiltDriver::load();
        ProgramWindows windows(m_dir, *m_driver);
        MainWindow *window = windows.mainWindow();
        QVERIFY(window->mailCheck()->intervalTimer()->isActive());
        QCOMPARE(window->mailCheck()->intervalTimer()->interval(), 60000);

        // The settings dialog switches it off; "Ok" applies it, Cancel leaves
        // the running timer alone.
        writeSettings("0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n1\r\n");
        auto closeDialog = [&](bool ok) {
            QTimer::singleShot(0, window, [ok] {
                if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    ok ? dialog->accept() : dialog->reject();
            });
            window->commands()->settings->trigger();
        };
        closeDialog(false);
        QVERIFY(window->mailCheck()->intervalTimer()->isActive());
        closeDialog(true);
        QVERIFY(!window->mailCheck()->intervalTimer()->isActive());

        // A bad minutes line with the option on leaves the timer as it was.
        writeSettings("0\r\n0\r\n1\r\n0\r\n0\r\n1\r\nabc\r\n");
        QVERIFY_THROWS_EXCEPTION(ConversionError, window->mailCheck()->applyIntervalSetting());
        QVERIFY(!window->mailCheck()->intervalTimer()->isActive());
        window->exitProgram(); // releases the driver
    }
};

// Runs the tests from a hard link of this program in a fresh folder beside
// it, which is then the data directory of the program and the driver.
int main(int argc, char *argv[])
{
    WebmailServer::ignoreBrokenPipes();
    if (const std::optional<int> exitCode = runFromFreshFolder(argc, argv))
        return *exitCode;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    MailCheckCommandTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mailcheckcommand.moc"
