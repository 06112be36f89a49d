/*
 * Exercises the mail check controller against a fake driver whose calls only record what they were
 * asked into the test's own fields. init builds a fresh data directory with default options and a
 * saved deployment, shows a window, wraps the fake exports in a DriverLibrary and binds a
 * controller to both. Each case then calls the controller and compares the recorded calls, the
 * signals caught by QSignalSpy and the notices the ErrorBoundary handler collects. cleanup tears
 * things down in an order where nothing outlives what it refers to.
 */
#include "app/driver/DriverLibrary.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/MailCheckController.h"
#include "common/FileError.h"
#include "common/ServiceAddress.h"
#include "common/Settings.h"
#include "common/SignInWaits.h"
#include "tests/support/StandInDriver.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

// The mail check command over a recording stand-in driver: no library, no
// progress window, no browser.
class TestMailCheckController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkRunsWhileBusyAndReportsSuccess_data();
    void checkRunsWhileBusyAndReportsSuccess();
    void hiddenWindowBringsTheProgressWindowUpMinimised();
    void secondCheckDuringACheckOnlyShowsTheProgressWindow();
    void tickDuringAFileCommandStartsTheCheckAfterIt();
    void missingLibraryIsReportedAndChecksAreRefused();
    void releaseFreesTheProgressWindowOnce();
    void startupCheckFollowsTheOption_data();
    void startupCheckFollowsTheOption();
    void settingsDialogRestartsTheTimerOnlyForAChange_data();
    void settingsDialogRestartsTheTimerOnlyForAChange();
    void intervalTheTimerCannotHoldIsRefused_data();
    void intervalTheTimerCannotHoldIsRefused();
    void waitingAccountsAreNamedWithTheirReason();
    void checkWithoutAServiceAsksForIt_data();
    void checkWithoutAServiceAsksForIt();

private:
    DriverLibrary::Exports fakeDriver();
    void writeInterval(bool on, const QByteArray &minutes);
    // Starts the timer at one minute and waits until some of it has run, so
    // that a restart shows in its remaining time.
    bool startOneMinuteTimer();
    MailCheckController &controller() { return *m_controller; }

    std::unique_ptr<QTemporaryDir> m_dir;
    DataDirectory m_data;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<DriverLibrary> m_driver;
    std::unique_ptr<MailCheckController> m_controller;
    QStringList m_notices;

    // What the fake driver was asked.
    QList<int> m_visibleForms;
    // Host handles passed to createForm; init expects exactly one, the window's native id.
    QList<std::uintptr_t> m_createdForms;
    int m_freedForms = 0;
    int m_checks = 0;
    // Sampled inside the fake check, to prove the controller holds the driver busy for the length
    // of the call.
    bool m_busyDuringCheck = false;
    // Byte the fake check returns; per the data rows, 1 means mail was fetched and 0 means nothing
    // was.
    std::uint8_t m_checkResult = 1;
    // Optional hook run from inside the fake check, so a case can re-enter the controller while a
    // check is in progress.
    std::function<void()> m_duringCheck;
};

// Starts from the idle exports and replaces only the form and check entries; createForm returns no
// form object at all.
DriverLibrary::Exports TestMailCheckController::fakeDriver()
{
    DriverLibrary::Exports calls = idleDriverExports();
    calls.createForm = [this](std::uintptr_t host) -> void * {
        m_createdForms << host;
        return nullptr;
    };
    calls.freeForm = [this] { ++m_freedForms; };
    calls.visibleForm = [this](std::uint8_t minimised) { m_visibleForms << minimised; };
    calls.checkMail = [this] {
        ++m_checks;
        // Reads m_driver, so the driver must be assigned before any check runs; init assigns it
        // before building the controller.
        m_busyDuringCheck = m_driver->busy();
        if (m_duringCheck)
            m_duringCheck();
        return m_checkResult;
    };
    return calls;
}

void TestMailCheckController::init()
{
    // A new temporary directory per case, so options, accounts and waits written by one case
    // cannot reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = DataDirectory(m_dir->path());
    m_data.createLayout();
    Settings::saveOptions(m_data, MailOptions{});
    // The demo's service, as its set-up writes it.
    Settings::saveDeployment(m_data, ServiceAddress::derive(u"http://127.0.0.1:8025"_s, DeploymentValues()));
    // The test object lives across all cases, so every recording field goes back to its start
    // value here.
    m_visibleForms.clear();
    m_createdForms.clear();
    m_freedForms = 0;
    m_checks = 0;
    m_busyDuringCheck = false;
    m_checkResult = 1;
    m_duringCheck = {};
    m_notices.clear();
    ErrorBoundary::setNoticeHandler(
        [this](ErrorBoundary::NoticeKind, const QString &text) { m_notices << text; });

    // Shown and exposed, so the controller sees a visible window and asks for the progress window
    // with 0, as the first cases expect.
    m_window = std::make_unique<QWidget>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_driver = std::make_unique<DriverLibrary>(fakeDriver());
    m_controller = std::make_unique<MailCheckController>(m_data, *m_driver, m_window.get());
    controller().bindDriver();
    // Binding created exactly one form, hosted on this window's id.
    QCOMPARE(m_createdForms, QList<std::uintptr_t>{static_cast<std::uintptr_t>(m_window->winId())});
    QVERIFY(m_driver->isLoaded());
}

void TestMailCheckController::cleanup()
{
    // The controller refers to the driver and the window, so it goes first; the handler is cleared
    // before its captured fields go away.
    m_controller.reset();
    m_driver.reset();
    m_window.reset();
    ErrorBoundary::setNoticeHandler({});
    m_dir.reset();
}

void TestMailCheckController::checkRunsWhileBusyAndReportsSuccess_data()
{
    // reports is how many mailChecked signals the returned byte should produce.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("reports");
    QTest::newRow("mail fetched") << 1 << 1;
    // Stopped, no account or no sign-in: the list stays as it is.
    QTest::newRow("nothing fetched") << 0 << 0;
}

void TestMailCheckController::checkRunsWhileBusyAndReportsSuccess()
{
    QFETCH(int, result);
    QFETCH(int, reports);
    m_checkResult = std::uint8_t(result);
    QSignalSpy checked(&controller(), &MailCheckController::mailChecked);
    QSignalSpy ended(&controller(), &MailCheckController::checkEnded);
    controller().checkMail();
    // The check runs to its end inside checkMail: checkEnded has fired once and busy is cleared
    // again before it returns.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(m_visibleForms, QList<int>{0});
    QCOMPARE(m_checks, 1);
    QVERIFY(m_busyDuringCheck);
    QVERIFY(!m_driver->busy());
    QCOMPARE(checked.size(), reports);
    QVERIFY(m_notices.isEmpty());
}

void TestMailCheckController::hiddenWindowBringsTheProgressWindowUpMinimised()
{
    // Hidden and minimised windows alike get the progress window minimised, hence 1 twice.
    m_window->hide();
    controller().checkMail();
    m_window->showMinimized();
    controller().checkMail();
    QCOMPARE(m_visibleForms, (QList<int>{1, 1}));
    QCOMPARE(m_checks, 2);
}

void TestMailCheckController::secondCheckDuringACheckOnlyShowsTheProgressWindow()
{
    QSignalSpy checked(&controller(), &MailCheckController::mailChecked);
    // The hand call and the timer tick each only show the progress window again, giving three
    // zeros in all, and neither is queued for later.
    m_duringCheck = [this] {
        // By hand and by the timer, as the driver's waits let them in.
        controller().checkMail();
        controller().intervalTimer()->setSingleShot(true);
        controller().intervalTimer()->start(0);
        // Spins the event loop from inside the fake check, so the zero-length tick really arrives
        // during the check.
        QTRY_VERIFY(!controller().intervalTimer()->isActive());
    };
    controller().checkMail();
    QCOMPARE(m_checks, 1);
    QCOMPARE(m_visibleForms, (QList<int>{0, 0, 0}));
    QCOMPARE(checked.size(), 1);
    QVERIFY(!controller().checkWaiting());
}

void TestMailCheckController::tickDuringAFileCommandStartsTheCheckAfterIt()
{
    // While a file command runs, a timer tick is only remembered, with no driver call at all.
    bool fileCommandRunning = true;
    controller().setFileCommandRunning([&] { return fileCommandRunning; });
    QTimer *timer = controller().intervalTimer();
    timer->setSingleShot(true);
    timer->start(0);
    QTRY_VERIFY(controller().checkWaiting());
    // Nothing of the check has happened yet, not even its progress window.
    QCOMPARE(m_checks, 0);
    QVERIFY(m_visibleForms.isEmpty());
    QVERIFY(!m_driver->busy());

    fileCommandRunning = false;
    // Runs the remembered check once and clears the waiting flag.
    controller().resumeAfterFileCommand();
    QCOMPARE(m_checks, 1);
    QCOMPARE(m_visibleForms, QList<int>{0});
    QVERIFY(!controller().checkWaiting());

    // The end of a command that nothing waited for starts no check.
    controller().resumeAfterFileCommand();
    QCOMPARE(m_checks, 1);
}

void TestMailCheckController::missingLibraryIsReportedAndChecksAreRefused()
{
    // Forgets init's createForm call, so the check below sees only what this controller does.
    m_createdForms.clear();
    DriverLibrary none;
    // The file does not exist in the fresh directory, so loading fails and problem() holds the
    // reason.
    QVERIFY(!none.load(m_dir->filePath(QStringLiteral("librovix.so"))));
    MailCheckController missing(m_data, none, m_window.get());
    missing.bindDriver();
    QCOMPARE(m_notices, QStringList{none.problem()});
    QVERIFY(m_notices.first().startsWith(DriverLibrary::missingNotice()));
    QVERIFY(m_createdForms.isEmpty());

    // With no library, the check gives the unavailable notice and calls nothing in the driver.
    missing.checkMail();
    QCOMPARE(m_notices.last(), DriverLibrary::unavailableNotice());
    QCOMPARE(m_checks, 0);
    QVERIFY(m_visibleForms.isEmpty());
    QVERIFY(!none.busy());
    missing.releaseDriver();
    // No form was created, so none is freed.
    QCOMPARE(m_freedForms, 0);
}

void TestMailCheckController::releaseFreesTheProgressWindowOnce()
{
    // Release frees the form once, unloads the driver and is harmless to repeat.
    controller().releaseDriver();
    QCOMPARE(m_freedForms, 1);
    QVERIFY(!m_driver->isLoaded());
    controller().releaseDriver();
    QCOMPARE(m_freedForms, 1);
    // Released, the driver is not called again.
    controller().checkMail();
    QCOMPARE(m_checks, 0);
    QCOMPARE(m_notices, QStringList{DriverLibrary::unavailableNotice()});
}

void TestMailCheckController::startupCheckFollowsTheOption_data()
{
    QTest::addColumn<bool>("deliverAtStart");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestMailCheckController::startupCheckFollowsTheOption()
{
    QFETCH(bool, deliverAtStart);
    MailOptions options;
    options.DeliverAtStart = deliverAtStart;
    Settings::saveOptions(m_data, options);
    // Reads DeliverAtStart from the saved options: one check when on, none when off.
    controller().runStartupMailCheck();
    QCOMPARE(m_checks, deliverAtStart ? 1 : 0);
}

void TestMailCheckController::writeInterval(bool on, const QByteArray &minutes)
{
    QFile file(m_data.settingsFile(Settings::OptionsFile));
    // Five fixed lines, then the interval switch on line six and the minutes on line seven; on
    // with "2" gives "...1\r\n2\r\n".
    const QByteArray bytes = QByteArray("0\r\n0\r\n1\r\n0\r\n0\r\n") + (on ? "1" : "0") + "\r\n" + minutes + "\r\n";
    // Truncate, so a shorter write leaves no tail of an earlier one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool TestMailCheckController::startOneMinuteTimer()
{
    // One minute becomes an interval of 60000 ms.
    writeInterval(true, "1");
    controller().applyIntervalSetting();
    QTimer *timer = controller().intervalTimer();
    // Waits, at most 5 s, until more than 20 ms have gone, so a later restart shows as remaining
    // time going back up.
    return timer->isActive() && timer->interval() == 60000
        && QTest::qWaitFor([timer] { return timer->remainingTime() < 60000 - 20; }, 5000);
}

void TestMailCheckController::settingsDialogRestartsTheTimerOnlyForAChange_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("minutes");
    QTest::addColumn<int>("interval"); // 0: stopped
    QTest::addColumn<bool>("restarted");
    // Cancel never touches the timer; Ok restarts it only if the interval changed, keeps it
    // running for the same one and stops it when the option is off.
    QTest::newRow("Cancel, file changed meanwhile") << false << true << QByteArray("2") << 60000 << false;
    QTest::newRow("Cancel, option off meanwhile") << false << false << QByteArray("1") << 60000 << false;
    QTest::newRow("Ok, same interval") << true << true << QByteArray("1") << 60000 << false;
    QTest::newRow("Ok, new interval") << true << true << QByteArray("2") << 120000 << true;
    QTest::newRow("Ok, option off") << true << false << QByteArray("2") << 0 << false;
}

void TestMailCheckController::settingsDialogRestartsTheTimerOnlyForAChange()
{
    QFETCH(bool, accepted);
    QFETCH(bool, on);
    QFETCH(QByteArray, minutes);
    QFETCH(int, interval);
    QFETCH(bool, restarted);
    QVERIFY(startOneMinuteTimer());
    QTimer *timer = controller().intervalTimer();
    const int remainingBefore = timer->remainingTime();

    writeInterval(on, minutes);
    controller().applyIntervalAfterSettings(accepted);
    QCOMPARE(timer->isActive(), interval > 0);
    // Stopped rows have no interval or remaining time to check.
    if (interval == 0)
        return;
    QCOMPARE(timer->interval(), interval);
    if (restarted)
        QVERIFY(timer->remainingTime() > 60000);
    else
        QVERIFY(timer->remainingTime() <= remainingBefore);
}

void TestMailCheckController::intervalTheTimerCannotHoldIsRefused_data()
{
    QTest::addColumn<QByteArray>("minutes");
    QTest::newRow("not a number") << QByteArray("abc");
    // Zero would check without pause; the others would stop the timer unseen.
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("negative") << QByteArray("-3");
    // The first value above the largest number of minutes the controller accepts.
    QTest::newRow("beyond the timer") << QByteArray::number(Settings::MaxIntervalMinutes + 1);
}

void TestMailCheckController::intervalTheTimerCannotHoldIsRefused()
{
    QFETCH(QByteArray, minutes);
    QVERIFY(startOneMinuteTimer());
    QTimer *timer = controller().intervalTimer();
    const int remainingBefore = timer->remainingTime();
    writeInterval(true, minutes);
    // Both apply paths throw, and the timer keeps its interval and keeps counting without a
    // restart.
    QVERIFY_THROWS_EXCEPTION(ConversionError, controller().applyIntervalAfterSettings(true));
    QVERIFY_THROWS_EXCEPTION(ConversionError, controller().applyIntervalSetting());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);
    QVERIFY(timer->remainingTime() <= remainingBefore);
    // Shown to the user at the event boundary, with the value.
    QVERIFY(!ErrorBoundary::run([this] { controller().applyIntervalAfterSettings(true); }));
    QCOMPARE(m_notices.size(), 1);
    QVERIFY2(m_notices.first().contains(QString::fromLatin1(minutes)), qPrintable(m_notices.first()));
}

void TestMailCheckController::waitingAccountsAreNamedWithTheirReason()
{
    const DataDirectory &dir = m_data;
    const QDateTime now = QDateTime::currentDateTime();
    Settings::saveAccounts(dir, {{QStringLiteral("Anna"), QStringLiteral("anna@mail.test"), QStringLiteral("a1")},
                                 {QStringLiteral("Ben"), QStringLiteral("ben@mail.test"), QStringLiteral("b1")},
                                 {QStringLiteral("Carla"), QStringLiteral("carla@mail.test"), QStringLiteral("c1")}});
    // No waits are recorded yet, so no account is named.
    QVERIFY(MailCheckController::waitingAccountsText(dir, now).isEmpty());

    // The waits are saved under the settings path, where waitingAccountsText reads them back from
    // disk.
    SignInWaits waits(dir.settingsPath());
    waits.recordRefused(QStringLiteral("ben@mail.test"), QStringLiteral("b1"));
    waits.recordServiceFault(QStringLiteral("carla@mail.test"), now);
    waits.save();
    const QString text = MailCheckController::waitingAccountsText(dir, now);
    // Ben waits for a new password and Carla for the service, in account order, one per line, with
    // Carla's retry time shown in local time; Anna waits for nothing and is left out.
    QCOMPARE(text, SignInWaits::waitingForPassword(QStringLiteral("Ben")) + u'\n'
                       + SignInWaits::waitingForService(
                           QStringLiteral("Carla"),
                           SignInWaits(dir.settingsPath()).retryAt(QStringLiteral("carla@mail.test")).toLocalTime().time()));

    // A new password ends the wait; the service's wait ends with its time.
    Settings::saveAccounts(dir, {{QStringLiteral("Ben"), QStringLiteral("ben@mail.test"), QStringLiteral("b2")},
                                 {QStringLiteral("Carla"), QStringLiteral("carla@mail.test"), QStringLiteral("c1")}});
    // Ben's password changed from b1 to b2, and two hours on Carla's retry time has passed, so
    // nobody is named.
    QVERIFY(MailCheckController::waitingAccountsText(dir, now.addSecs(2 * 3600)).isEmpty());
}

void TestMailCheckController::checkWithoutAServiceAsksForIt_data()
{
    QTest::addColumn<bool>("userStarted");
    QTest::addColumn<bool>("accountHasItsOwn");
    QTest::addColumn<int>("checks");
    QTest::addColumn<int>("asked");
    // A user's check asks for a service and gives the no-service notice; the timer's check stays
    // silent; an account with its own service is checked even without a deployment.
    QTest::newRow("the user's check") << true << false << 0 << 1;
    QTest::newRow("the timer's check") << false << false << 0 << 0;
    QTest::newRow("an account with a service of its own") << true << true << 1 << 0;
}

void TestMailCheckController::checkWithoutAServiceAsksForIt()
{
    QFETCH(bool, userStarted);
    QFETCH(bool, accountHasItsOwn);
    QFETCH(int, checks);
    QFETCH(int, asked);
    // Removes the deployment that init saved, so no common service is known.
    QVERIFY(QFile::remove(m_data.settingsFile(Settings::DeploymentFile)));
    if (accountHasItsOwn)
        Settings::saveAccountServices(m_data, {{u"Work"_s, {u"https://mail.work.test/"_s, u"https://mail.work.test"_s,
                                                           u"https://mail.work.test"_s, u"work.test"_s}}});
    QSignalSpy wanted(&controller(), &MailCheckController::serviceWanted);
    if (userStarted)
        controller().checkMail();
    else
        controller().checkMailUnattended();
    QCOMPARE(m_checks, checks);
    QCOMPARE(wanted.count(), asked);
    QCOMPARE(m_notices, asked ? QStringList{MailCheckController::noServiceNotice()} : QStringList());
    QVERIFY(!m_driver->busy());
}

int main(int argc, char *argv[])
{
    // A QApplication, as the controller works with a widget window.
    QApplication app(argc, argv);
    TestMailCheckController test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mailcheckcontroller.moc"
