#include "common/ServiceAddress.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Which addresses share an origin (the sign-in host's password goes nowhere
// else), which the user may give as the service's, and what a typed web
// address fills in.
class tst_ServiceAddress : public QObject
{
    Q_OBJECT

private slots:
    void sameOrigin_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("path and query do not matter")
            << u"http://127.0.0.1:8025/"_s << u"http://127.0.0.1:8025/cgi-bin/login?x=1"_s << true;
        QTest::newRow("letter case of scheme and host")
            << u"HTTPS://Login.Example.COM/a"_s << u"https://login.example.com"_s << true;
        QTest::newRow("the scheme's own port written out")
            << u"https://login.example.com:443/"_s << u"https://login.example.com"_s << true;
        QTest::newRow("another name for this computer")
            << u"http://localhost:8025/"_s << u"http://127.0.0.1:8025"_s << false;
        QTest::newRow("another port") << u"http://127.0.0.1:8026/"_s << u"http://127.0.0.1:8025"_s << false;
        QTest::newRow("http beside https") << u"http://login.example.com/"_s << u"https://login.example.com"_s
                                           << false;
        QTest::newRow("a host that only begins alike")
            << u"https://login.example.com.evil.test/"_s << u"https://login.example.com"_s << false;
        QTest::newRow("user information before a look-alike")
            << u"https://login.example.com@evil.test/"_s << u"https://login.example.com"_s << false;
        QTest::newRow("a subdomain") << u"https://a.login.example.com/"_s << u"https://login.example.com"_s
                                     << false;
        QTest::newRow("a script address") << u"javascript:alert(1)"_s << u"https://login.example.com"_s << false;
        QTest::newRow("no address at all") << QString() << QString() << false;
        QTest::newRow("a file") << u"file:///etc/passwd"_s << u"file:///etc/passwd"_s << false;
    }

    void sameOrigin()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(ServiceAddress::sameOrigin(QUrl(a), QUrl(b)), same);
        QCOMPARE(ServiceAddress::sameOrigin(QUrl(b), QUrl(a)), same);
    }

    void refusal_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowUnencrypted");
        QTest::addColumn<QString>("reasonHas"); // empty: accepted
        QTest::newRow("https") << u"https://mail.example.com/"_s << false << QString();
        QTest::newRow("http on the loopback") << u"http://127.0.0.1:8025/"_s << false << QString();
        QTest::newRow("http on localhost") << u"http://localhost:8025/"_s << false << QString();
        QTest::newRow("http on the IPv6 loopback") << u"http://[::1]:8025/"_s << false << QString();
        QTest::newRow("http elsewhere") << u"http://mail.example.com/"_s << false << u"not encrypted"_s;
        QTest::newRow("http on a 127 look-alike name")
            << u"http://127.0.0.1.example.com/"_s << false << u"not encrypted"_s;
        QTest::newRow("http elsewhere, allowed") << u"http://mail.example.com/"_s << true << QString();
        QTest::newRow("no scheme") << u"mail.example.com"_s << false << u"not a web address"_s;
        QTest::newRow("ftp") << u"ftp://mail.example.com/"_s << false << u"not a web address"_s;
        QTest::newRow("empty") << u"  "_s << false << u"empty"_s;
        QTest::newRow("user and password in it")
            << u"https://anna:secret@mail.example.com/"_s << false << u"user name or password"_s;
    }

    void refusal()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowUnencrypted);
        QFETCH(QString, reasonHas);
        const QString reason = ServiceAddress::refusal(address, allowUnencrypted);
        if (reasonHas.isEmpty())
            QVERIFY2(reason.isEmpty(), qPrintable(reason));
        else
            QVERIFY2(reason.contains(reasonHas), qPrintable(reason));
    }

    void deriveFillsTheHostsAndKeepsTheRest_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("homePage");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain");
        QTest::newRow("bare host, https assumed")
            << u"webmail.example.com"_s << u"https://webmail.example.com/"_s << u"https://webmail.example.com"_s
            << u"example.com"_s;
        QTest::newRow("local service with a port")
            << u"http://127.0.0.1:8025"_s << u"http://127.0.0.1:8025/"_s << u"http://127.0.0.1:8025"_s
            << u"127.0.0.1"_s;
        QTest::newRow("a home page with a path")
            << u"https://www.example.org/mail/start"_s << u"https://www.example.org/mail/start"_s
            << u"https://www.example.org"_s << u"example.org"_s;
        QTest::newRow("mail. alone is no domain to strip")
            << u"https://mail.local"_s << u"https://mail.local/"_s << u"https://mail.local"_s << u"mail.local"_s;
    }

    void deriveFillsTheHostsAndKeepsTheRest()
    {
        QFETCH(QString, typed);
        QFETCH(QString, homePage);
        QFETCH(QString, host);
        QFETCH(QString, domain);
        DeploymentValues base;
        base.UpdatePublicKey = u"key"_s;
        base.SendConfirmation = u"Sent"_s;
        base.DownloadTotalSeconds = 42;
        const DeploymentValues derived = ServiceAddress::derive(typed, base);
        QCOMPARE(derived.HomePage, homePage);
        QCOMPARE(derived.MailHost, host);
        QCOMPARE(derived.SignInHost, host);
        QCOMPARE(derived.MailDomain, domain);
        QCOMPARE(derived.UpdateAddress, host + u"/update/update_info.txt"_s);
        QCOMPARE(derived.UpdatePublicKey, u"key"_s);
        QCOMPARE(derived.SendConfirmation, u"Sent"_s);
        QCOMPARE(derived.DownloadTotalSeconds, 42);
        QVERIFY(ServiceAddress::isComplete(derived));
    }

    void displayHostNamesHostAndPort()
    {
        QCOMPARE(ServiceAddress::displayHost(u"http://127.0.0.1:8025"_s), u"127.0.0.1:8025"_s);
        QCOMPARE(ServiceAddress::displayHost(u"https://login.example.com/"_s), u"login.example.com"_s);
    }
};

QTEST_GUILESS_MAIN(tst_ServiceAddress)
#include "tst_serviceaddress.moc"
