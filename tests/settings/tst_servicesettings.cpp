/*
 * Checks the service part of the settings dialog, and the probe behind its Check button, against
 * real settings files and the web-mail service run in this process. The service is started once
 * for the whole case. init gives each test function and each data row a fresh data directory
 * holding the two-account file and the deployment file, new queued modal answers and a new dialog
 * built on that directory. Each test drives the modal dialog through openAndRun. It then reads the
 * files back through Settings to see what Ok saved, or compares raw bytes to show that a refusal
 * saved nothing.
 */
#include "app/settings/ServicePanel.h"
#include "app/settings/ServiceProbe.h"
#include "app/settings/SettingsDialog.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UntrustedHttps.h"
#include "tests/support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

// The settings dialog's "Service" part and an account's own service, over
// real settings files, and its "Check" against the local web-mail service in
// this process.
class TestServiceSettings : public QObject
{
    Q_OBJECT

public:
    // Called from main before the QApplication is built, so it takes effect for the whole process
    // before any test runs.
    static void initMain() { WebmailServer::ignoreBrokenPipes(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void webAddressFillsTheRestEachEditable();
    void addressesAreRefusedWithTheirReason_data();
    void addressesAreRefusedWithTheirReason();
    void ownServiceFollowsItsAccount();
    void checkSaysWhatItFound_data();
    void checkSaysWhatItFound();
    void checkButtonShowsTheOutcome();
    void checkRefusesAnUntrustedCertificate();

private:
    // Returns the QDialog result code of the modal run; callers compare it with Accepted or
    // Rejected to tell a saving Ok from a refusal or a cancel.
    int openAndRun(const std::function<void()> &steps);
    QString deploymentFile() const { return m_data.settingsFile(Settings::DeploymentFile); }

    // Shared by all test functions: it is started once in initTestCase and never restarted, so a
    // fault set by one data row has to be cleared before the next row runs.
    ServiceFixture m_service;
    // Rebuilt in init for every function and data row; it holds the temporary data directory and
    // collects the notices the dialog gives, which are read back with takeNotices.
    std::unique_ptr<WindowFixture> m_fixture;
    DataDirectory m_data;
    std::unique_ptr<SettingsDialog> m_dialog;
    std::unique_ptr<ModalAnswers> m_answers;
};

namespace {
// Three CRLF-ended lines per account, starting with its name and address; 'home' is index 0 and
// 'work' index 1 in the account box, which ownServiceFollowsItsAccount relies on.
const QByteArray TwoAccounts = "home\r\nh@x.test\r\nh1\r\nwork\r\nw@x.test\r\nw2\r\n";
// An installation's file: the demo's addresses and a key the dialog keeps.
const QByteArray KeyedDeployment = "http://127.0.0.1:8025/\r\nhttp://127.0.0.1:8025\r\nhttp://127.0.0.1:8025\r\n"
                                   "webmail.test\r\nhttp://127.0.0.1:8025/update/update_info.txt\r\n"
                                   "eAdlR12/iL5H9CwjLJlB152iX+w+cdu9ECNiRPwoc5w=\r\nSent!\r\n90\r\n1000\r\n";
} // namespace

void TestServiceSettings::initTestCase()
{
    // A failure here stops the whole case, since no test could reach the service.
    QVERIFY(m_service.start());
}

void TestServiceSettings::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    m_data = m_fixture->data();
    QVERIFY(TestFiles::write(m_data.settingsFile(Settings::AccountsFile), TwoAccounts));
    // The deployment file has nine lines; its last four, a key, a confirmation text, 90 and 1000,
    // are not shown by the panel and must survive a save unchanged.
    QVERIFY(TestFiles::write(deploymentFile(), KeyedDeployment));
    m_answers = std::make_unique<ModalAnswers>();
    // The dialog is built only after both files exist, on the same data directory the tests later
    // read back.
    m_dialog = std::make_unique<SettingsDialog>(m_data);
}

void TestServiceSettings::cleanup()
{
    // The dialog goes first, before the fixture that owns the data directory it was built on.
    m_dialog.reset();
    m_answers.reset();
    m_fixture.reset();
}

int TestServiceSettings::openAndRun(const std::function<void()> &steps)
{
    return runModal(m_dialog.get(), steps);
}

void TestServiceSettings::webAddressFillsTheRestEachEditable()
{
    const int result = openAndRun([this] {
        ServicePanel *panel = m_dialog->servicePanel();
        QCOMPARE(panel->addressEdit()->text(), u"http://127.0.0.1:8025/"_s);
        // Selecting all first makes the typed text replace the loaded address instead of being
        // appended to it.
        panel->addressEdit()->selectAll();
        QTest::keyClicks(panel->addressEdit(), u"webmail.example.com"_s);
        QCOMPARE(panel->homePageEdit()->text(), u"https://webmail.example.com/"_s);
        QCOMPARE(panel->mailHostEdit()->text(), u"https://webmail.example.com"_s);
        QCOMPARE(panel->mailDomainEdit()->text(), u"example.com"_s);
        // The service signs in on a host of its own.
        panel->signInHostEdit()->selectAll();
        QTest::keyClicks(panel->signInHostEdit(), u"https://login.example.com/"_s);
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const DeploymentValues saved = Settings::loadDeployment(m_data);
    QCOMPARE(saved.HomePage, u"https://webmail.example.com/"_s);
    QCOMPARE(saved.MailHost, u"https://webmail.example.com"_s);
    QCOMPARE(saved.SignInHost, u"https://login.example.com"_s);
    QCOMPARE(saved.MailDomain, u"example.com"_s);
    QCOMPARE(saved.UpdateAddress, u"https://webmail.example.com/update/update_info.txt"_s);
    // What the dialog does not show stays as the installation wrote it.
    QCOMPARE(saved.UpdatePublicKey, u"eAdlR12/iL5H9CwjLJlB152iX+w+cdu9ECNiRPwoc5w="_s);
    QCOMPARE(saved.SendConfirmation, u"Sent!"_s);
    QCOMPARE(saved.DownloadTotalSeconds, 90);
    QCOMPARE(saved.DownloadMaxBytes, 1000);
    // ReadUser and WriteUser are masked out because they follow the running user; what remains
    // must be exactly owner read and write, so group and others get no access and nothing is
    // executable.
    QCOMPARE(QFile::permissions(deploymentFile()) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void TestServiceSettings::addressesAreRefusedWithTheirReason_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowUnencrypted");
    QTest::addColumn<QString>("noticeHas"); // empty: saved
    QTest::newRow("https elsewhere") << u"https://mail.example.com"_s << false << QString();
    QTest::newRow("http on this computer") << u"http://127.0.0.1:9"_s << false << QString();
    QTest::newRow("http elsewhere") << u"http://mail.example.com"_s << false << u"not encrypted"_s;
    QTest::newRow("http elsewhere, allowed") << u"http://mail.example.com"_s << true << QString();
    QTest::newRow("not a web address") << u"ftp://mail.example.com"_s << false << u"not a web address"_s;
}

void TestServiceSettings::addressesAreRefusedWithTheirReason()
{
    QFETCH(QString, address);
    QFETCH(bool, allowUnencrypted);
    QFETCH(QString, noticeHas);
    const int result = openAndRun([&] {
        ServicePanel *panel = m_dialog->servicePanel();
        // Every row starts with a new dialog from init, so the unencrypted box begins unticked.
        QVERIFY(!panel->unencryptedBox()->isChecked());
        panel->addressEdit()->selectAll();
        QTest::keyClicks(panel->addressEdit(), address);
        if (allowUnencrypted)
            panel->unencryptedBox()->click();
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
        // A refused Ok leaves the dialog open; the run then ends Rejected, which the else branch
        // below expects.
        if (!noticeHas.isEmpty())
            QVERIFY(m_dialog->isVisible());
    });
    const QStringList notices = m_fixture->takeNotices();
    if (noticeHas.isEmpty()) {
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join(u" / "_s)));
        QCOMPARE(Settings::loadDeployment(m_data).MailHost, address);
    } else {
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.constFirst().contains(noticeHas), qPrintable(notices.constFirst()));
        // A refusal writes nothing: the deployment file still matches the bytes init wrote.
        QCOMPARE(TextFile::readBytes(deploymentFile()), KeyedDeployment);
    }
}

// An account's own service is stored apart from accounts.txt and keyed by the account's name. It
// moves with a rename, accounts without one fall back to the deployment's sign-in host, and
// deleting the account removes its entry.
void TestServiceSettings::ownServiceFollowsItsAccount()
{
    int result = openAndRun([this] {
        m_dialog->accountBox()->setCurrentIndex(1);
        QVERIFY(m_dialog->ownServiceEdit()->text().isEmpty());
        QTest::keyClicks(m_dialog->ownServiceEdit(), u"https://mail.work.test"_s);
        // Renamed, the account keeps its service.
        m_answers->text(u"office"_s);
        QTest::mouseClick(m_dialog->editButton(), Qt::LeftButton);
        m_dialog->accountBox()->setCurrentIndex(0);
        QVERIFY(m_dialog->ownServiceEdit()->text().isEmpty());
        m_dialog->accountBox()->setCurrentIndex(1);
        // Shown with a trailing slash when the account is chosen again, while the stored sign-in
        // host checked below has none.
        QCOMPARE(m_dialog->ownServiceEdit()->text(), u"https://mail.work.test/"_s);
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // "accounts.txt" keeps the layout every reader knows.
    QCOMPARE(TextFile::readBytes(m_data.settingsFile(Settings::AccountsFile)),
             QByteArray("home\r\nh@x.test\r\nh1\r\noffice\r\nw@x.test\r\nw2\r\n"));
    const AccountServices services = Settings::loadAccountServices(m_data);
    QCOMPARE(services.keys(), QStringList{u"office"_s});
    QCOMPARE(services.value(u"office"_s).SignInHost, u"https://mail.work.test"_s);
    QCOMPARE(Settings::deploymentFor(Settings::loadDeployment(m_data), services, u"home"_s).SignInHost,
             u"http://127.0.0.1:8025"_s);
    // Only group and other bits are checked, and none of them may be set on the account services
    // file.
    QCOMPARE(QFile::permissions(m_data.settingsFile(Settings::AccountServicesFile))
                 & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    // An unencrypted address of another computer is refused for an account too.
    result = openAndRun([this] {
        m_dialog->accountBox()->setCurrentIndex(0);
        QTest::keyClicks(m_dialog->ownServiceEdit(), u"http://mail.home.test"_s);
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
        QVERIFY(m_dialog->isVisible());
    });
    QCOMPARE(result, int(QDialog::Rejected));
    // The notice names the account it refers to, prefixed as 'home: '.
    QVERIFY(m_fixture->takeNotices().join(u' ').contains(u"home: "_s));

    // Deleted, the account takes its service along.
    result = openAndRun([this] {
        m_dialog->accountBox()->setCurrentIndex(1);
        m_answers->button(QMessageBox::Yes);
        QTest::mouseClick(m_dialog->deleteButton(), Qt::LeftButton);
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // With 'office' deleted and saved, no account services remain.
    QVERIFY(Settings::loadAccountServices(m_data).isEmpty());
}

void TestServiceSettings::checkSaysWhatItFound_data()
{
    // %1 stands for the service's port.
    QTest::addColumn<QString>("homePage");
    QTest::addColumn<QString>("signInHost");
    QTest::addColumn<QString>("layoutChangedPath");
    QTest::addColumn<ServiceProbe::Outcome>("outcome");
    QTest::addColumn<QString>("textHas");
    QTest::newRow("the sign-in form") << u"http://127.0.0.1:%1/"_s << u"http://127.0.0.1:%1"_s << QString()
                                      << ServiceProbe::Outcome::SignInForm << u"ready"_s;
    QTest::newRow("a sign-in form on another host")
        << u"http://localhost:%1/"_s << u"http://127.0.0.1:%1"_s << QString() << ServiceProbe::Outcome::FormElsewhere
        << u"not on the sign-in host 127.0.0.1:%1"_s;
    QTest::newRow("a page without the form")
        << u"http://127.0.0.1:%1/"_s << u"http://127.0.0.1:%1"_s << u"/"_s << ServiceProbe::Outcome::MarkerMissing
        << u"\"passwd\""_s;
    QTest::newRow("an error page") << u"http://127.0.0.1:%1/no-such-page"_s << u"http://127.0.0.1:%1"_s << QString()
                                   << ServiceProbe::Outcome::Unreachable << u"error 404"_s;
    QTest::newRow("nothing listening") << u"http://127.0.0.1:1/"_s << u"http://127.0.0.1:1"_s << QString()
                                       << ServiceProbe::Outcome::Unreachable << u"cannot be reached"_s;
}

void TestServiceSettings::checkSaysWhatItFound()
{
    QFETCH(QString, homePage);
    QFETCH(QString, signInHost);
    QFETCH(QString, layoutChangedPath);
    QFETCH(ServiceProbe::Outcome, outcome);
    QFETCH(QString, textHas);
    const QString port = QString::number(m_service.port());
    // Only texts holding '%1' get the port, so the port-1 row passes through unchanged instead of
    // calling arg with no placeholder.
    const auto withPort = [&port](const QString &text) { return text.contains(u"%1"_s) ? text.arg(port) : text; };
    // Only the row with a path asks the service for a changed layout on that page, which the probe
    // must report as MarkerMissing.
    if (!layoutChangedPath.isEmpty())
        QVERIFY(m_service.adminPost("/_admin/faults", "{\"path\":\"" + layoutChangedPath.toStdString()
                                                          + "\",\"layoutChanged\":true}"));
    // Only the three addresses are set; the mail host and the sign-in host both take the
    // signInHost column.
    DeploymentValues values;
    values.HomePage = withPort(homePage);
    values.MailHost = withPort(signInHost);
    values.SignInHost = withPort(signInHost);
    ServiceProbe probe;
    QSignalSpy finished(&probe, &ServiceProbe::finished);
    probe.start(values);
    // The wait outlasts the probe's own limit by five seconds, so a probe that runs out of time
    // still reports before the spy gives up.
    QVERIFY(finished.wait(ServiceProbe::LimitMs + 5000));
    // Faults are cleared before the checks, since a failing QCOMPARE returns at once and would
    // otherwise leave the fault set on the shared service for the next row.
    m_service.adminPost("/_admin/faults/clear", "{}");
    QCOMPARE(probe.outcome(), outcome);
    QVERIFY2(probe.text().contains(withPort(textHas)), qPrintable(probe.text()));
    // Checking types nothing anywhere.
    QCOMPARE(m_service.adminState().value(u"accounts"_s).toArray().at(0).toObject().value(u"signInAttempts"_s).toInt(),
             0);
}

// Check disables its button while the probe runs and enables it again along with the result text.
// An address that Ok would refuse gets the refusal text at once, and the button is never disabled.
void TestServiceSettings::checkButtonShowsTheOutcome()
{
    const QString address = u"http://127.0.0.1:%1"_s.arg(m_service.port());
    openAndRun([&] {
        ServicePanel *panel = m_dialog->servicePanel();
        panel->addressEdit()->selectAll();
        QTest::keyClicks(panel->addressEdit(), address);
        QTest::mouseClick(panel->checkButton(), Qt::LeftButton);
        QVERIFY(!panel->checkButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(panel->checkButton()->isEnabled(), ServiceProbe::LimitMs + 5000);
        QCOMPARE(panel->checkResult()->text(), u"The sign-in form is there: the service is ready"_s);
        // An address the dialog would refuse is not even loaded.
        panel->addressEdit()->selectAll();
        QTest::keyClicks(panel->addressEdit(), u"http://mail.example.com"_s);
        QTest::mouseClick(panel->checkButton(), Qt::LeftButton);
        QVERIFY(panel->checkButton()->isEnabled());
        QVERIFY(panel->checkResult()->text().contains(u"not encrypted"_s));
    });
}

// Against a local https server whose certificate is not trusted, the probe must report
// CertificateError.
void TestServiceSettings::checkRefusesAnUntrustedCertificate()
{
    UntrustedHttps server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    DeploymentValues values;
    // Shaped like the other cases: the home page ends in a slash, and the hosts do not.
    values.HomePage = server.address() + u'/';
    values.MailHost = server.address();
    values.SignInHost = server.address();
    ServiceProbe probe;
    QSignalSpy finished(&probe, &ServiceProbe::finished);
    probe.start(values);
    QVERIFY(finished.wait(ServiceProbe::LimitMs + 5000));
    QCOMPARE(probe.outcome(), ServiceProbe::Outcome::CertificateError);
    QVERIFY2(probe.text().contains(u"certificate is not trusted"_s), qPrintable(probe.text()));
}

// A hand-written main, so that initMain and the application attribute both come before the
// QApplication is constructed, as Qt requires for that attribute.
int main(int argc, char *argv[])
{
    TestServiceSettings::initMain();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestServiceSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_servicesettings.moc"
