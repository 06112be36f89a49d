#include "driver/logic/DiagnosticBundle.h"
#include "driver/logic/MailCheckTexts.h"
#include "tests/service/ExportsTest.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/UntrustedHttps.h"

#include <QFile>

using namespace Qt::StringLiterals;

// The password goes to the configured sign-in host alone: a login form that
// the home page shows or leads to anywhere else (another host name for the
// same computer, another port, plain http for an https host) is not typed
// into, the check says so and keeps what it saw. Through the library's
// exports, against the web-mail service inside this process, in every
// markup style the service writes.
class tst_SignInHost : public ExportsTest
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loginFormElsewhereGetsNothing_data();
    void loginFormElsewhereGetsNothing();
    void sendRefusesTheSameWay();
    void untrustedCertificateGetsNothing();

private:
    void pointAt(const QString &homePage, const QString &signInHost);
    int signInAttempts(const QString &address) const;
    QStringList bundles() const;
};

namespace {

const AccountEntry Anna{u"Anna"_s, u"anna@webmail.test"_s, u"anna2026"_s};
const AccountEntry Ben{u"Ben"_s, u"ben@webmail.test"_s, u"ben2026"_s};

} // namespace

void tst_SignInHost::initTestCase_data()
{
    addMarkupRows();
}

void tst_SignInHost::initTestCase()
{
    openWindow();
}

void tst_SignInHost::init()
{
    startService({u"DIAGNOSTICS"_s});
    QFETCH_GLOBAL(QString, markup);
    admin("/_admin/markup", QJsonObject{{u"style"_s, markup}});
    Settings::saveAccounts(m_data, {Anna, Ben});
    Settings::saveOptions(m_data, MailOptions());
    // Every check here is the user's own, so no back-off of an earlier
    // failure holds one back.
    Settings::markUserStartedCheck(m_data);
}

void tst_SignInHost::cleanup()
{
    stopService();
}

void tst_SignInHost::cleanupTestCase()
{
    closeWindow();
}

void tst_SignInHost::pointAt(const QString &homePage, const QString &signInHost)
{
    DeploymentValues deployment = Settings::loadDeployment(m_data);
    deployment.HomePage = homePage;
    deployment.SignInHost = signInHost;
    Settings::saveDeployment(m_data, deployment);
}

int tst_SignInHost::signInAttempts(const QString &address) const
{
    return account(address).value(u"signInAttempts"_s).toInt(-1);
}

QStringList tst_SignInHost::bundles() const
{
    return QDir(m_data.diagnosticsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

void tst_SignInHost::loginFormElsewhereGetsNothing_data()
{
    // %1 stands for the service's port.
    QTest::addColumn<QString>("homePage");
    QTest::addColumn<QString>("signInHost");
    QTest::addColumn<QString>("named");
    QTest::newRow("another name for this computer")
        << u"http://localhost:%1/"_s << u"http://127.0.0.1:%1"_s << u"127.0.0.1:%1"_s;
    QTest::newRow("another port") << u"http://127.0.0.1:%1/"_s << u"http://127.0.0.1:1"_s << u"127.0.0.1:1"_s;
    QTest::newRow("plain http where https is configured")
        << u"http://127.0.0.1:%1/"_s << u"https://127.0.0.1:%1"_s << u"127.0.0.1:%1"_s;
}

void tst_SignInHost::loginFormElsewhereGetsNothing()
{
    QFETCH(QString, homePage);
    QFETCH(QString, signInHost);
    QFETCH(QString, named);
    const QString port = QString::number(m_service->port());
    pointAt(homePage.arg(port), signInHost.arg(port));

    QVERIFY(!check());
    const QString refusal = u"The sign-in page is not on %1; nothing was typed"_s.arg(named.arg(port));
    QCOMPARE(status(), refusal);
    // Both accounts met the same form; neither said "Autorisation error!"
    // over it, and the service never saw a password.
    QVERIFY(!m_statuses.contains(MailCheckTexts::AutorisationError));
    QCOMPARE(signInAttempts(Anna.EMail), 0);
    QCOMPARE(signInAttempts(Ben.EMail), 0);
    QVERIFY(inboxFiles().isEmpty());

    // What was seen is kept, without the password the form never got.
    const QStringList kept = bundles();
    QVERIFY(!kept.isEmpty());
    const QString report = QString::fromUtf8(
        TextFile::readBytes(m_data.diagnosticsPath() + u'/' + kept.constFirst() + u'/' + DiagnosticBundle::ReportFile));
    QVERIFY2(report.startsWith(refusal), qPrintable(report));
    const QString page = QString::fromUtf8(
        TextFile::readBytes(m_data.diagnosticsPath() + u'/' + kept.constFirst() + u'/' + DiagnosticBundle::PageTextFile));
    QVERIFY(page.contains(u"passwd"_s, Qt::CaseInsensitive));
    QVERIFY(!page.contains(Anna.Password));
}

void tst_SignInHost::sendRefusesTheSameWay()
{
    const QString port = QString::number(m_service->port());
    pointAt(u"http://localhost:%1/"_s.arg(port), u"http://127.0.0.1:%1"_s.arg(port));
    TextFile::writeAtomically(m_data.settingsFile(u"s_m.txt"_s),
                              "anna@webmail.test\r\nanna2026\r\nben@webmail.test\r\n\r\n\r\nPlans\r\nNORMAL\r\nHello.");

    QVERIFY(!run([] { return SendMail(0); }));
    QCOMPARE(status(), u"The sign-in page is not on 127.0.0.1:%1; nothing was typed"_s.arg(port));
    QCOMPARE(signInAttempts(Anna.EMail), 0);
    QVERIFY(m_service->adminState().value(u"sent"_s).toArray().isEmpty());
}

void tst_SignInHost::untrustedCertificateGetsNothing()
{
    // The service's own login page, served from a host whose certificate the
    // engine does not trust: accepting it would put the password into
    // whatever answers there.
    QFETCH_GLOBAL(QString, markup);
    if (markup != u"classic"_s)
        QSKIP("The page is never read, whatever its markup");
    UntrustedHttps host;
    QVERIFY2(host.start(), qPrintable(host.error()));
    const QByteArray loginPage = "<html><body><form method=\"post\" action=\"login.html\">"
                                 "<input name=\"login\"><input type=\"password\" name=\"passwd\">"
                                 "<input type=\"submit\" value=\"Sign in\"></form></body></html>";
    QVERIFY(TestFiles::write(host.folder() + u"/login.html"_s, loginPage));
    pointAt(host.address() + u"/login.html"_s, host.address());
    const QString refusal = u"The service's certificate is not trusted: "_s;

    QVERIFY(!check());
    // The engine's own words follow.
    QVERIFY2(status().startsWith(refusal) && status().size() > refusal.size(), qPrintable(status()));
    QVERIFY(!m_statuses.contains(MailCheckTexts::AutorisationError));
    QVERIFY(inboxFiles().isEmpty());

    TextFile::writeAtomically(m_data.settingsFile(u"s_m.txt"_s),
                              "anna@webmail.test\r\nanna2026\r\nben@webmail.test\r\n\r\n\r\nPlans\r\nNORMAL\r\nHello.");
    QVERIFY(!run([] { return SendMail(0); }));
    QVERIFY2(status().startsWith(refusal), qPrintable(status()));
}

ZENTRIO_BROWSER_TEST_MAIN(tst_SignInHost)

#include "tst_signinhost.moc"
