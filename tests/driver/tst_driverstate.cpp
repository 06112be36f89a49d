/*
 * Tests the driver's state without real pages: it loads accounts and options from settings files,
 * places and removes browser profile folders, shows, closes and hides the progress window, refuses
 * runs, and clears the message table. Each test gets a fresh data directory from init, and
 * writeSettings must run before a driver reads settings. A loopback HTTP server serves as the
 * whole service. Its home page holds every request on a gate until the test case ends. As a
 * result, a mail check started by checkMailWhileWaiting stays waiting on that page while a timer
 * runs the test's action inside the run.
 */
#include "tests/support/Gate.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestMain.h"

#include "common/DataDirectory.h"
#include "driver/Driver.h"
#include "driver/DriverError.h"
#include "common/FileError.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/pages/DriverPage.h"
#include "driver/ProgressWindow.h"
#include "common/Settings.h"
#include "common/TextFile.h"

#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QFileInfo>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The driver's state, settings and window, without pages.
class tst_DriverState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void loadsAccountsAndOptions();
    void accountProfilesStayInsideTheDataDirectory();
    void profilesOfRemovedAccountsGo();
    void ignoresAccountsBeyondTheTable();
    void missingSettingsKeepNothingHalfRead_data();
    void missingSettingsKeepNothingHalfRead();
    void closingStopsAndHides();
    void checkWithoutAccountRefuses();
    void selectionPanelResizesTheWindow();
    void clearsTheMessageTable();
    void newMailSound();
    void secondRunIsRefused();
    void settingsLoadKeepsTheStopOfARun();
    void freeFormWaitsForTheRunToEnd();

private:
    void writeSettings(int accounts, const QStringList &options);
    // Starts a mail check whose first page the service holds back, runs the
    // action once the run waits for that page, and returns the check's result.
    bool checkMailWhileWaiting(Driver &driver, const std::function<void()> &action);

    // Replaced in init, so each test starts from an empty directory; the previous one is removed
    // when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reassigned in init to point at the current m_dir.
    DataDirectory m_data;
    Gate m_home; // opened at the end: until then no run gets past the home page
    // Shared by all tests and started once in initTestCase; its URL feeds the deployment values
    // written by writeSettings.
    LoopbackServer m_server;
};

void tst_DriverState::initTestCase()
{
    // The home page of a service that does not answer for a long while, so that
    // a run lasts as long as the test needs it.
    m_server.http.Get("/home", [this](const httplib::Request &, httplib::Response &res) {
        // Holds the response until the gate opens or 30 seconds pass, which keeps a run waiting on
        // its first page.
        m_home.wait(30s);
        res.set_content("<html><body>home</body></html>", "text/html");
    });
    m_server.start();
}

void tst_DriverState::cleanupTestCase()
{
    // Releases any request still held, so the server is not left blocked after the last test.
    m_home.open();
}

void tst_DriverState::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = DataDirectory(m_dir->path());
    // The layout must exist before writeSettings writes into its settings files.
    m_data.createLayout();
}

void tst_DriverState::writeSettings(int accounts, const QStringList &options)
{
    QStringList lines;
    for (int i = 0; i < accounts; ++i)
        lines << u"Name %1"_s.arg(i) << u"user%1@zentrio.test"_s.arg(i) << u"pw%1"_s.arg(i);
    TextFile::writeAtomically(m_data.settingsFile(Settings::AccountsFile), TextFile::joinLines(lines));
    // Options are written one value per line, in the order the caller passes them.
    TextFile::writeAtomically(m_data.settingsFile(Settings::OptionsFile),
                              TextFile::joinLines(options));
    // The test's server is the whole service: it has no built-in address.
    DeploymentValues deployment = DeploymentValues::defaults();
    deployment.HomePage = m_server.url(u"/home"_s);
    // Keeps only the scheme, host and port of the home page URL, so mail and sign-in requests
    // reach the same server.
    deployment.MailHost = QUrl(deployment.HomePage).adjusted(QUrl::RemovePath).toString();
    deployment.SignInHost = deployment.MailHost;
    Settings::saveDeployment(m_data, deployment);
}

bool tst_DriverState::checkMailWhileWaiting(Driver &driver, const std::function<void()> &action)
{
    // One account and all-zero options are enough for a run to start and reach the home page.
    writeSettings(1, {u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s});
    driver.CreateForm();
    driver.VisibleForm(0);
    bool acted = false;
    QTimer watch;
    watch.setInterval(10ms);
    // Fires only while CheckMail keeps the event loop running. It acts once, and only after the
    // run has started and its page is waiting on a navigation, which the held home page keeps
    // pending.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (acted || !driver.isRunning() || !driver.page()->isNavigationPending())
            return;
        acted = true;
        action();
    });
    watch.start();
    const bool result = driver.CheckMail();
    // QVERIFY returns from the function it is in, so it is wrapped in a lambda to work inside this
    // bool-returning helper; a failure is still recorded.
    [&] { QVERIFY2(acted, "the run ended before it waited for a page"); }();
    return result;
}

void tst_DriverState::accountProfilesStayInsideTheDataDirectory()
{
    const QString browser = m_data.browserPath();
    QSet<QString> folders;
    for (const QString &address : {u"anna@webmail.test"_s, u"../../SETTINGS"_s, u"/etc/passwd"_s, u"a/b\\c"_s,
                                   QString(), u"\u00e9l\u00e8ve@\u00e9cole.test"_s}) {
        // Hostile, empty and non-ASCII addresses must all map to a folder directly under the
        // browser path.
        const QString folder = Driver::profileFolder(m_data, address);
        QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(browser).absoluteFilePath());
        // With no dot in the folder name, an address such as "../../SETTINGS" cannot climb out of
        // the browser path.
        QVERIFY(!QFileInfo(folder).fileName().contains(u'.'));
        folders.insert(folder);
    }
    // Six distinct addresses, including the empty one, must give six distinct folders.
    QCOMPARE(folders.size(), 6);
    // The same account finds its folder again, whatever the letter case.
    QCOMPARE(Driver::profileFolder(m_data, u" Anna@WebMail.test"_s), Driver::profileFolder(m_data, u"anna@webmail.test"_s));
}

void tst_DriverState::profilesOfRemovedAccountsGo()
{
    const AccountEntry anna{u"Anna"_s, u"anna@webmail.test"_s, u"a"_s};
    const QString annas = Driver::profileFolder(m_data, anna.EMail);
    const QString removed = Driver::profileFolder(m_data, u"ben@webmail.test"_s);
    const QString inUse = Driver::profileFolder(m_data, u"carla@webmail.test"_s);
    const QString foreign = m_data.browserPath() + u"/notes"_s;
    for (const QString &folder : {annas, removed, inUse, foreign}) {
        // A subfolder plus a file in each folder means a removal has to delete whole trees.
        QVERIFY(QDir().mkpath(folder + u"/Cookies-dir"_s));
        TextFile::writeAtomically(folder + u"/Cookies"_s, "session");
    }

    // Anna is listed with a leading space and different case yet keeps her folder. Carla's folder
    // survives only because it is passed as in use. The "notes" folder is not an account profile
    // and is left alone.
    Driver::removeProfilesOfRemovedAccounts(m_data, {{u"Anna"_s, u" ANNA@webmail.test"_s, u"a"_s}}, {inUse});
    QVERIFY(QFileInfo::exists(annas + u"/Cookies"_s));
    QVERIFY(!QFileInfo::exists(removed));
    QVERIFY(QFileInfo::exists(inUse + u"/Cookies"_s));
    QVERIFY(QFileInfo::exists(foreign + u"/Cookies"_s));

    // Loading the settings does the same: with no accounts left, no cookies stay.
    writeSettings(0, {u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s});
    Driver driver(m_data);
    driver.LoadSettings();
    QVERIFY(!QFileInfo::exists(annas));
    QVERIFY(!QFileInfo::exists(inUse));
    QVERIFY(QFileInfo::exists(foreign + u"/Cookies"_s));
}

void tst_DriverState::loadsAccountsAndOptions()
{
    writeSettings(2, {u"1"_s, u"0"_s, u"1"_s, u""_s, u"0"_s, u"0"_s, u"30"_s});
    Driver driver(m_data);
    // Set beforehand to show that loading settings while no run is going clears the stop flag.
    driver.stopRequested().set();
    driver.LoadSettings();

    QVERIFY(!driver.stopRequested().isSet());
    QCOMPARE(driver.accounts().Count, 2);
    QCOMPARE(driver.accounts().Name[1], u"Name 1"_s);
    QCOMPARE(driver.accounts().EMail[1], u"user1@zentrio.test"_s);
    QCOMPARE(driver.accounts().Password[1], u"pw1"_s);
    QVERIFY(!driver.options().LeaveUnreadOnServer);
    QVERIFY(driver.options().DeleteFromServer);
    QVERIFY(driver.options().DownloadImages); // on unless exactly "0"
    QVERIFY(!driver.options().ShowSelectBar);
}

void tst_DriverState::ignoresAccountsBeyondTheTable()
{
    // Three accounts more than the table holds; only the first Capacity are loaded, the last at
    // index Capacity - 1.
    writeSettings(acount::Capacity + 3, {u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s});
    Driver driver(m_data);
    driver.LoadSettings();
    QCOMPARE(driver.accounts().Count, acount::Capacity);
    QCOMPARE(driver.accounts().EMail[acount::Capacity - 1],
             u"user%1@zentrio.test"_s.arg(acount::Capacity - 1));
}

void tst_DriverState::missingSettingsKeepNothingHalfRead_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("accounts") << Settings::AccountsFile;
    QTest::newRow("options") << Settings::OptionsFile;
}

void tst_DriverState::missingSettingsKeepNothingHalfRead()
{
    QFETCH(QString, missing);
    writeSettings(3, {u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s});
    Driver driver(m_data);
    driver.LoadSettings();
    // Removed after a successful load, so the failure must come from the reread that VisibleForm
    // does. A count of 0 shows the earlier accounts were dropped rather than kept half-read.
    QVERIFY(QFile::remove(m_data.settingsFile(missing)));
    QVERIFY_THROWS_EXCEPTION(FileError, driver.VisibleForm(0));
    QCOMPARE(driver.accounts().Count, 0);
}

void tst_DriverState::closingStopsAndHides()
{
    writeSettings(1, {u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s});
    Driver driver(m_data);
    ProgressWindow *window = driver.CreateForm();
    // A new window starts hidden, with its initial texts and a progress range of 0 to 1000.
    QVERIFY(!window->isVisible());
    QCOMPARE(window->status(), u"Server search"_s);
    QCOMPARE(window->deliveryCounter(), u"none"_s);
    QCOMPARE(window->progressBar()->maximum(), 1000);

    driver.VisibleForm(0);
    QVERIFY(window->isVisible());
    // Closing the window counts as a stop request; the Hide button below does not.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QVERIFY(driver.stopRequested().isSet());

    // The next showing starts afresh, and Hide only hides.
    driver.VisibleForm(0);
    QVERIFY(window->isVisible());
    QVERIFY(!driver.stopRequested().isSet());
    window->hideButton()->click();
    QVERIFY(!window->isVisible());
    QVERIFY(!driver.stopRequested().isSet());
}

void tst_DriverState::checkWithoutAccountRefuses()
{
    writeSettings(0, {});
    Driver driver(m_data);
    ProgressWindow *window = driver.CreateForm();
    driver.LoadSettings();
    // With no accounts, CheckMail fails at once without loading a page.
    QVERIFY(!driver.CheckMail());
    // No page is loaded; the stop flag winds down anything that would follow.
    QVERIFY(driver.stopRequested().isSet());
    QCOMPARE(window->status(), u"Account record is not created"_s);
}

void tst_DriverState::selectionPanelResizesTheWindow()
{
    Driver driver(m_data);
    ProgressWindow *window = driver.CreateForm();
    // Showing the panel adds 164 pixels: 217 + 164 = 381, with the panel placed at y = 217, below
    // the original area.
    QCOMPARE(window->size(), QSize(475, 217));
    window->setSelectionPanelShown(true);
    QCOMPARE(window->size(), QSize(475, 381));
    QCOMPARE(window->selectionPanel()->geometry(), QRect(0, 217, 475, 164));
    window->setSelectionPanelShown(false);
    QCOMPARE(window->size(), QSize(475, 217));
}

void tst_DriverState::clearsTheMessageTable()
{
    Driver driver(m_data);
    // The last row checks that clearing reaches the end of the table, including the nested
    // attachment slots.
    MessageRecord &record = driver.messageTable()[MessageTableSize - 1];
    record.SenderAddress = u"a@b.test"_s;
    record.Selected = 1;
    record.Attachments[1][10] = u"x.pdf"_s;
    driver.ClearMessageTable();
    QVERIFY(record.SenderAddress.isEmpty());
    QCOMPARE(record.Selected, 0);
    QVERIFY(record.Attachments[1][10].isEmpty());
}

void tst_DriverState::newMailSound()
{
    QFile wave(Driver::MyWaveResource);
    QVERIFY(wave.open(QIODevice::ReadOnly));
    // 44 bytes is the standard WAV header. Offset 8 holds "WAVE", offset 22 the channel count and
    // offset 24 the sample rate.
    const QByteArray head = wave.read(44);
    QVERIFY(head.startsWith("RIFF") && head.mid(8, 4) == "WAVE");
    QCOMPARE(qFromLittleEndian<quint16>(head.constData() + 22), quint16(1)); // one channel
    QCOMPARE(qFromLittleEndian<quint32>(head.constData() + 24), quint32(22050));

    Driver driver(m_data);
    driver.PlayNewMailSound(); // without sound output: plays nothing, fails nothing
    try {
        // A resource that cannot be opened raises DriverError rather than silently playing
        // nothing.
        driver.PlayNewMailSound(u":/rovix/NoSuchWave.wav"_s);
        QFAIL("a missing sound must fail");
    } catch (const DriverError &error) {
        QCOMPARE(error.text(), u"Cannot read MyWave"_s);
    }
}

void tst_DriverState::secondRunIsRefused()
{
    Driver driver(m_data);
    bool checked = true;
    bool sent = true;
    QString status;
    bool stillRunning = false;
    const bool result = checkMailWhileWaiting(driver, [&] {
        // Both calls come while the first run is still waiting on the home page, so each must be
        // refused.
        checked = driver.CheckMail();
        sent = driver.SendMail(0);
        status = driver.window()->status();
        // Captured before the stop click below, to show the refusals did not stop the first run.
        stillRunning = driver.isRunning() && !driver.stopRequested().isSet();
        // Stopping lets the held run end, so the helper's CheckMail returns false.
        driver.window()->stopButton()->click();
    });
    QVERIFY(!result);
    QVERIFY(!checked);
    QVERIFY(!sent);
    QCOMPARE(status, Driver::AnotherRunInProgress);
    // Refusing left the run alone.
    QVERIFY(stillRunning);
    // By the time the helper returns, the run has ended.
    QVERIFY(!driver.isRunning());
}

void tst_DriverState::settingsLoadKeepsTheStopOfARun()
{
    Driver driver(m_data);
    bool stopKept = false;
    const bool result = checkMailWhileWaiting(driver, [&] {
        // The stop request must survive the settings reread that VisibleForm triggers.
        driver.window()->stopButton()->click();
        // The host's second "Check mail" during the run only shows the window,
        // which rereads the settings.
        driver.VisibleForm(0);
        stopKept = driver.stopRequested().isSet();
    });
    QVERIFY(stopKept);
    QVERIFY(!result);
    QCOMPARE(driver.window()->status(), MailCheckTexts::ProcessStopped);

    // Once the run has ended, the next showing starts afresh.
    driver.VisibleForm(0);
    QVERIFY(!driver.stopRequested().isSet());
}

void tst_DriverState::freeFormWaitsForTheRunToEnd()
{
    Driver driver(m_data);
    QPointer<ProgressWindow> window;
    QPointer<DriverPage> page;
    bool keptDuringRun = false;
    const bool result = checkMailWhileWaiting(driver, [&] {
        window = driver.window();
        page = driver.page();
        // During a run, FreeForm only asks the run to stop. The QPointers become null once the
        // window and page are actually deleted after the run ends.
        driver.FreeForm();
        keptDuringRun = window && page && driver.stopRequested().isSet();
    });
    QVERIFY(!result);
    QVERIFY(keptDuringRun);
    // Freed as the run ended.
    QVERIFY(window.isNull());
    QVERIFY(page.isNull());
    QVERIFY(!driver.page());
    QVERIFY(!driver.window());
}

// Runs the test class's slots with the project's browser-aware main.
ZENTRIO_BROWSER_TEST_MAIN(tst_DriverState)

#include "tst_driverstate.moc"
