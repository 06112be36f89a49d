/*
 * Drives UpdateController through its real dialogs against the local service. BoxAnswerer polls
 * the active modal message box every 20 ms, records its text and icon and clicks a button, so the
 * blocking checkForUpdate runs to its end inside the test. Each test gets a fresh data directory,
 * a shown plain widget as parent and a new controller built from the shared MainWindowState and
 * DeploymentValues, which point at the service. Notices raised through ErrorBoundary collect in
 * m_notices, and cleanup fails any test but scheduleDialog that leaves one. The last test builds
 * the whole program windows to cover the menu actions, the check at first paint and the updater at
 * exit.
 */
#include "app/update/UpdateController.h"
#include "app/update/UpdateScheduleDialog.h"
#include "app/update/logic/DriverFileNames.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowState.h"
#include "app/window/ProgramWindows.h"
#include "common/TextFile.h"
#include "tests/support/TestMain.h"
#include "tests/update/UpdateServiceFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Answers the message boxes as they come up modally: keeps each one's text
// and icon, and presses Yes or No on a question. Progress dialogs are left
// alone.
class BoxAnswerer : public QObject
{
public:
    // The defaulted equality lets QCOMPARE compare whole lists of boxes; toString below prints one
    // when a comparison fails.
    struct Box
    {
        QString text;
        QMessageBox::Icon icon;
        bool operator==(const Box &) const = default;
    };

    // The reply to question boxes; boxes without a Yes button are always acknowledged with Ok.
    bool answerYes = true;
    QList<Box> boxes;

    BoxAnswerer()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A progress dialog is no QMessageBox, so the cast yields null and it is left alone. A
            // box that is not yet visible is skipped until a later tick.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Recorded before the click, so each box appears once even if a later tick comes while
            // it closes.
            boxes.append({ box->text(), box->icon() });
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                (answerYes ? yes : box->button(QMessageBox::No))->click();
            else
                box->button(QMessageBox::Ok)->click();
        });
        m_timer.start();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Box &box : boxes)
            out << box.text;
        return out;
    }

private:
    QTimer m_timer;
};

// Found when a comparison of boxes fails, so the message shows the text and the icon's number.
char *toString(const BoxAnswerer::Box &box)
{
    return QTest::toString(u"%1 (icon %2)"_s.arg(box.text).arg(int(box.icon)));
}

} // namespace

// The update check as the user meets it, against the local service: the
// messages of each outcome, the progress and its Cancel, the schedule at
// start-up, the schedule dialog, and the updater at exit.
class UpdateControllerTest : public QObject
{
    Q_OBJECT

public:
    // Before the application: the test's clients talk to a service in this process.
    static void initMain() { WebmailServer::ignoreBrokenPipes(); }

private:
    UpdateServiceFixture m_service;
    std::unique_ptr<QTemporaryDir> m_temp;
    // Shared with the controller, which sets UpdatePending in it once a driver is waiting.
    MainWindowState m_state;
    DeploymentValues m_deployment;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<UpdateController> m_controller;
    std::unique_ptr<BoxAnswerer> m_answerer;
    QStringList m_notices;

    // The data directory lives in the shared state, so the controller and the test see the same
    // folder.
    DataDirectory dir() const { return m_state.DataDirectory; }
    void writeInstalled(const QByteArray &bytes)
    {
        TextFile::writeAtomically(dir().settingsFile(u"update.txt"_s), bytes);
    }
    QByteArray installed() const { return TextFile::readBytes(dir().settingsFile(u"update.txt"_s)); }
    // update_info.txt appears only once a check has reached the service, so its presence tells
    // whether a check ran.
    bool infoFetched() const { return QFile::exists(dir().settingsFile(u"update_info.txt"_s)); }
    QString downloadedDriver() const { return QDir(dir().root()).filePath(DriverFileNames::downloaded()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.startPublishing());
        m_deployment = DeploymentValues::defaults();
        m_deployment.UpdateAddress = m_service.infoAddress();
        m_deployment.UpdatePublicKey = UpdateTestKeys::PublicKey;
        // Notices are collected instead of shown, so tests can inspect them and no dialog blocks
        // the run.
        ErrorBoundary::setNoticeHandler([this](ErrorBoundary::NoticeKind, const QString &text) { m_notices << text; });
    }

    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        // A fresh state keeps UpdatePending from one test out of the next.
        m_state = MainWindowState();
        m_state.DataDirectory = DataDirectory(m_temp->path());
        dir().createLayout();
        writeInstalled("01.03.2026\r\nOnce at week\r\n");
        QVERIFY(m_service.switchTo("newer"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_window->show();
        m_controller = std::make_unique<UpdateController>(m_state, m_deployment, m_window.get());
        m_answerer = std::make_unique<BoxAnswerer>();
        m_notices.clear();
    }

    void cleanup()
    {
        // The controller goes before the window it was given as parent.
        m_controller.reset();
        m_window.reset();
        m_answerer.reset();
        // Only scheduleDialog raises notices on purpose; any notice left in another test fails it.
        QVERIFY2(m_notices.isEmpty() || QTest::currentTestFunction() == QByteArray("scheduleDialog"),
                 qPrintable(m_notices.join(u" / "_s)));
    }

    // messages lists the boxes' texts in the order they appeared; pending says whether a driver
    // must be waiting afterwards.
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("pending");

        const QString question = UpdateController::question(u"June release"_s);
        QTest::newRow("no connection") << QByteArray("newer") << false << true
                                       << QStringList{ UpdateController::noConnectionNotice() } << false;
        QTest::newRow("no newer release") << QByteArray("none") << true << true
                                          << QStringList{ UpdateController::notNeededNotice() } << false;
        QTest::newRow("declined") << QByteArray("newer") << true << false << QStringList{ question } << false;
        QTest::newRow("downloaded and verified") << QByteArray("newer") << true << true
                                                 << QStringList{ question, UpdateController::completeNotice() }
                                                 << true;
        QTest::newRow("download fails") << QByteArray("fails") << true << true
                                        << QStringList{ question, UpdateController::failNotice() } << false;
        QTest::newRow("tampered file refused") << QByteArray("tampered") << true << true
                                               << QStringList{ question, UpdateController::failNotice() } << false;
    }

    void outcomes()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, online);
        QFETCH(bool, answer);
        QFETCH(QStringList, messages);
        QFETCH(bool, pending);
        QVERIFY(m_service.switchTo(mode.toStdString()));
        if (!online) {
            DeploymentValues offline = m_deployment;
            offline.UpdateAddress = u"http://127.0.0.1:1/update/update_info.txt"_s;
            // Replaces init's controller with one pointing at port 1 on the loopback, where
            // nothing listens.
            m_controller = std::make_unique<UpdateController>(m_state, offline, m_window.get());
        }
        m_answerer->answerYes = answer;
        // Does not return until the check ends. The answerer's timer keeps firing inside the
        // nested event loops of the modal boxes and closes them.
        m_controller->checkForUpdate();
        QCOMPARE(m_answerer->texts(), messages);
        QCOMPARE(m_state.UpdatePending, pending);
        QCOMPARE(QFile::exists(downloadedDriver()), pending);
        QCOMPARE(installed(), pending ? QByteArray("15.06.2026\r\nOnce at week\r\n")
                                      : QByteArray("01.03.2026\r\nOnce at week\r\n"));
        // After every outcome, including a failure, the progress dialog is hidden.
        QVERIFY(!m_controller->progressDialog()->isVisible());
    }

    // Two checks in one test. The not-needed notice and the question both carry the Question icon,
    // and the completion carries Information.
    void messageIcons()
    {
        using Box = BoxAnswerer::Box;
        QVERIFY(m_service.switchTo("none"));
        m_controller->checkForUpdate();
        QVERIFY(m_service.switchTo("newer"));
        m_controller->checkForUpdate();
        QCOMPARE(m_answerer->boxes,
                 (QList<Box>{ { UpdateController::notNeededNotice(), QMessageBox::Question },
                              { UpdateController::question(u"June release"_s), QMessageBox::Question },
                              { UpdateController::completeNotice(), QMessageBox::Information } }));
    }

    void downloadShowsProgressAndCancels()
    {
        // Slow enough to be seen and cancelled half-way.
        QVERIFY(m_service.switchTo("newer", 150));
        QProgressDialog *progress = m_controller->progressDialog();
        // -1 shows that the watcher never saw a value.
        int seenValue = -1;
        QString seenLabel;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            // Waits until the bar shows progress against a known maximum, which is when the driver
            // download is under way.
            if (!progress->isVisible() || progress->value() <= 0 || progress->maximum() <= 0)
                return;
            seenValue = progress->value();
            seenLabel = progress->labelText();
            // Stopped first, so only one click is made.
            watch.stop();
            // The progress dialog's only push button is its Cancel button.
            QPushButton *cancel = progress->findChild<QPushButton *>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), u"Cancel"_s);
            cancel->click();
        });
        watch.start();
        m_controller->checkForUpdate();
        QVERIFY(seenValue > 0);
        // The cancel came before the transfer finished.
        QVERIFY(seenValue < progress->maximum());
        QVERIFY2(seenLabel.contains(u"June release"), qPrintable(seenLabel));
        // Only the question was asked; a cancel needs no message.
        QCOMPARE(m_answerer->texts(), QStringList{ UpdateController::question(u"June release"_s) });
        QVERIFY(!m_state.UpdatePending);
        QVERIFY(!progress->isVisible());
        // No file at all is left in the root, not even the downloaded driver.
        QCOMPARE(QDir(dir().root()).entryList(QDir::Files), QStringList{});
        QCOMPARE(installed(), QByteArray("01.03.2026\r\nOnce at week\r\n"));
    }

    // today is passed to runScheduledCheck, so the day is fixed by the test rather than by the
    // clock.
    void scheduledCheck_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("runs");
        QTest::newRow("week, 10 days on") << QByteArray("01.03.2026\r\nOnce at week\r\n") << QDate(2026, 3, 11) << true;
        QTest::newRow("week, 5 days on") << QByteArray("01.03.2026\r\nOnce at week\r\n") << QDate(2026, 3, 6) << false;
        QTest::newRow("quarter at 124") << QByteArray("01.03.2026\r\nOnce in quarter\r\n") << QDate(2026, 7, 1)
                                        << true;
        QTest::newRow("quarter at 123") << QByteArray("02.03.2026\r\nOnce in quarter\r\n") << QDate(2026, 7, 1)
                                        << false;
        // A manual schedule never runs, however old the stored date.
        QTest::newRow("manual") << QByteArray("01.03.2020\r\nManual\r\n") << QDate(2026, 3, 1) << false;
        // A schedule text that is none of the choices makes every start due.
        QTest::newRow("unknown text") << QByteArray("01.03.2026\r\nnow and then\r\n") << QDate(2026, 3, 1) << true;
        // A missing update.txt skips the scheduled check silently: no box, and no notice either,
        // since cleanup would fail on one.
        QTest::newRow("no update.txt") << QByteArray() << QDate(2026, 3, 1) << false;
    }

    void scheduledCheck()
    {
        QFETCH(QByteArray, file);
        QFETCH(QDate, today);
        QFETCH(bool, runs);
        QVERIFY(m_service.switchTo("none"));
        if (file.isEmpty())
            QVERIFY(QFile::remove(dir().settingsFile(u"update.txt"_s)));
        else
            writeInstalled(file);
        m_controller->runScheduledCheck(today);
        QCOMPARE(infoFetched(), runs);
        // The service is in "none" mode, so a check that runs shows only the not-needed notice.
        QCOMPARE(m_answerer->texts(), runs ? QStringList{ UpdateController::notNeededNotice() } : QStringList{});
    }

    void badDateEndsTheScheduledCheckWithTheFileName()
    {
        // A month-first date without leading zeros, which the date reader refuses.
        writeInstalled("3/1/2026\r\nOnce at week\r\n");
        // ErrorBoundary::run returns false when the call threw; the notice goes to the handler set
        // in initTestCase.
        QVERIFY(!ErrorBoundary::run([this] { m_controller->runScheduledCheck(QDate(2026, 12, 1)); }));
        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.first().contains(dir().settingsFile(u"update.txt"_s)), qPrintable(m_notices.first()));
        // Cleared so cleanup does not fail this test on a notice it expects.
        m_notices.clear();
        QVERIFY(!infoFetched());
        QVERIFY(m_answerer->boxes.isEmpty());
    }

    void scheduleDialog()
    {
        UpdateScheduleDialog dialog(dir(), m_window.get());
        QCOMPARE(dialog.windowTitle(), u"Renovation"_s);
        QCOMPARE(dialog.size(), QSize(279, 254));
        QStringList captions;
        // Buttons come in caption order, so index 0 is Manual, 3 is Once at month and 4 is Once in
        // quarter.
        for (QRadioButton *choice : dialog.choiceButtons())
            captions << choice->text();
        QCOMPARE(captions, (QStringList{ u"Manual"_s, u"Once at three days"_s, u"Once at week"_s,
                                         u"Once at month"_s, u"Once in quarter"_s }));
        // The leading spaces are part of the captions.
        QCOMPARE(dialog.okButton()->text(), u"        Ok"_s);
        QCOMPARE(dialog.cancelButton()->text(), u"        Cancel"_s);

        // Line 2 is loaded each time the dialog becomes active.
        writeInstalled("01.03.2026\r\nOnce at month\r\n");
        dialog.show();
        dialog.activateWindow();
        // Activation is asynchronous, so the reload from update.txt is awaited rather than
        // assumed.
        QTRY_VERIFY(dialog.choiceButtons().at(3)->isChecked());

        // Ok with "Manual" keeps line 1.
        dialog.choiceButtons().at(0)->setChecked(true);
        dialog.okButton()->click();
        QVERIFY(!dialog.isVisible());
        // Only the schedule line is rewritten; the date line is kept.
        QCOMPARE(installed(), QByteArray("01.03.2026\r\nManual\r\n"));

        // Cancel writes nothing; a text that is no choice leaves the buttons.
        writeInstalled("01.03.2026\r\nsometimes\r\n");
        dialog.show();
        dialog.activateWindow();
        // Activation is awaited first, so the reload of the unknown text has already happened.
        // Manual stays checked from before because that text matches no button.
        QTRY_VERIFY(dialog.isActiveWindow());
        QVERIFY(dialog.choiceButtons().at(0)->isChecked());
        dialog.choiceButtons().at(4)->setChecked(true);
        dialog.cancelButton()->click();
        // Cancel left the file untouched even though Once in quarter had been checked.
        QCOMPARE(installed(), QByteArray("01.03.2026\r\nsometimes\r\n"));

        // Without the file: one error naming it, not one at every activation.
        QVERIFY(QFile::remove(dir().settingsFile(u"update.txt"_s)));
        m_notices.clear();
        dialog.show();
        dialog.activateWindow();
        // The first activation without the file raises exactly one notice.
        QTRY_COMPARE(m_notices.size(), 1);
        QVERIFY(m_notices.first().contains(u"update.txt"));
        m_window->activateWindow();
        // Deactivating and activating again must not raise the notice a second time.
        QTRY_VERIFY(!dialog.isActiveWindow());
        dialog.activateWindow();
        QTRY_VERIFY(dialog.isActiveWindow());
        QCOMPARE(m_notices.size(), 1);
        dialog.reject();
        m_notices.clear();
    }

    // The main window: "Update" and "Update settings..." reach the check and
    // the dialog, the first paint runs the schedule, and exit starts the
    // updater only with a driver waiting.
    void mainWindowHandsOver()
    {
        // ProgramWindows builds its own controller, so init's controller is dropped.
        m_controller.reset();
        // A stand-in updater that notes how it was started.
        const QString updater = QDir(dir().root()).filePath(DriverFileNames::updater());
        // A shell script that writes its arguments into started.txt in its own folder.
        TextFile::writeAtomically(updater, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.txt\"\n");
        // Owner read, write and execute are enough for the program to start it.
        QVERIFY(QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        TextFile::writeAtomically(dir().settingsFile(u"accounts.txt"_s), QByteArray());
        TextFile::writeAtomically(dir().settingsFile(u"Autorization.txt"_s), "0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n");
        // Saved so the program windows read the service's address and key from the data directory.
        Settings::saveDeployment(dir(), m_deployment);
        // Due at once: a text that is no choice checks at every start.
        writeInstalled("01.03.2026\r\nat every start\r\n");
        QVERIFY(m_service.switchTo("none"));

        auto windows = std::make_unique<ProgramWindows>(dir());
        MainWindow *window = windows->mainWindow();
        window->show();
        // The first paint runs the scheduled check, which is due because the schedule text is no
        // choice.
        QTRY_VERIFY(window->state().FirstPaintDone);
        QTRY_COMPARE(m_answerer->texts(), QStringList{ UpdateController::notNeededNotice() });

        QVERIFY(m_service.switchTo("newer"));
        // Runs the check to its end; the question is answered yes, so completion is the last box.
        window->commands()->update->trigger();
        QCOMPARE(m_answerer->texts().last(), UpdateController::completeNotice());
        QVERIFY(window->state().UpdatePending);

        // Queued before the trigger, it runs inside the schedule dialog's modal loop and rejects
        // the dialog, so trigger can return.
        QTimer::singleShot(0, window, [] {
            auto *dialog = qobject_cast<UpdateScheduleDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->choiceButtons().at(0)->isChecked() || dialog->isActiveWindow());
            dialog->reject();
        });
        window->commands()->updateSettings->trigger();

        // With UpdatePending set, exit starts the updater with this process's id and the data
        // directory root.
        window->exitProgram();
        const QString started = QDir(dir().root()).filePath(u"started.txt"_s);
        QTRY_VERIFY(QFile::exists(started));
        // echo creates the file before writing to it, so the test waits for the content as well as
        // for the file.
        QTRY_VERIFY(!TextFile::readAll(started).isEmpty());
        QCOMPARE(TextFile::readAll(started).trimmed(),
                 u"--pid %1 --dir %2"_s.arg(QCoreApplication::applicationPid()).arg(dir().root()));
        windows.reset();
        m_notices.clear();
    }

    void cleanupTestCase()
    {
        // The handler captures this, so it is removed before the test object goes away.
        ErrorBoundary::setNoticeHandler({});
        m_service.server->stop();
    }
};

ZENTRIO_BROWSER_TEST_MAIN(UpdateControllerTest)

#include "tst_updatecontroller.moc"
