/*
 * Table-driven test of DownloadJudgement::judge. Each row pairs an Expectation with the Facts seen
 * about one download and the Verdict judge must return. The Expectation holds the service's hosts
 * and sign-in pages, the announced attachment name, a total time limit and a byte cap. The two
 * helpers build one passing baseline of each, and most rows change only a field or two of the
 * baseline inside an immediately invoked lambda, so each row tests one cause. verdicts also checks
 * which verdicts come with a description.
 */
#include "driver/logic/DownloadJudgement.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using DownloadJudgement::Verdict;

namespace {

// Baseline expectation: two service origins, one plain http with a port and one https, a sign-in
// page on each, a 600 s limit and a 1000-byte cap that the size rows cross with 1001.
DownloadJudgement::Expectation attachment(const QString &name = u"report.pdf"_s)
{
    DownloadJudgement::Expectation e;
    e.hosts = { u"http://mail.test:8025"_s, u"https://login.mail.test"_s };
    e.signInPages = { u"http://mail.test:8025/"_s, u"https://login.mail.test/cgi-bin/login"_s };
    e.announcedName = name;
    e.totalLimit = 600s;
    e.maxBytes = 1000;
    return e;
}

// Baseline facts: a finished 500-byte PDF whose received count equals its announced length and
// whose head starts with the PDF signature, inside both limits, so it judges Good.
DownloadJudgement::Facts finished(const QString &address = u"http://mail.test:8025/cgi-bin/download/report.pdf?part=0"_s)
{
    DownloadJudgement::Facts f;
    f.finalAddress = QUrl(address);
    f.mimeType = u"application/pdf"_s;
    f.head = "%PDF-1.4";
    f.announcedLength = 500;
    f.received = 500;
    f.elapsed = 2s;
    f.finished = true;
    return f;
}

} // namespace

class TestDownloadJudgement : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
};

void TestDownloadJudgement::verdicts_data()
{
    QTest::addColumn<DownloadJudgement::Expectation>("expectation");
    QTest::addColumn<DownloadJudgement::Facts>("facts");
    QTest::addColumn<Verdict>("verdict");

    QTest::newRow("the file, whole") << attachment() << finished() << Verdict::Good;
    // The scheme and host are matched without regard to case, and an announced length of -1 (no
    // Content-Length) is not taken as a mismatch with the 500 bytes received.
    QTest::newRow("host in capitals, no Content-Length")
        << attachment() << [] { auto f = finished(u"HTTP://MAIL.TEST:8025/x"_s); f.announcedLength = -1; return f; }()
        << Verdict::Good;
    QTest::newRow("on the sign-in host") << attachment() << finished(u"https://login.mail.test/files/1"_s) << Verdict::Good;
    QTest::newRow("redirected to the sign-in page")
        << attachment() << [] { auto f = finished(u"http://mail.test:8025/?expired=1"_s); f.mimeType = u"text/html"_s; return f; }()
        << Verdict::SignInPage;
    QTest::newRow("redirected to the sign-in form's page")
        << attachment() << finished(u"https://login.mail.test/cgi-bin/login?back=x"_s) << Verdict::SignInPage;
    QTest::newRow("redirected elsewhere") << attachment() << finished(u"http://evil.test/report.pdf"_s) << Verdict::OffService;
    // Port 9000 does not match port 8025, so the port is part of what makes an address the
    // service's.
    QTest::newRow("another port of the same host") << attachment() << finished(u"http://mail.test:9000/x"_s) << Verdict::OffService;
    QTest::newRow("an error status")
        << attachment() << [] { auto f = finished(); f.httpStatus = 404; return f; }() << Verdict::HttpError;
    QTest::newRow("a 2xx status") << attachment() << [] { auto f = finished(); f.httpStatus = 203; return f; }() << Verdict::Good;
    // The media type carries a charset parameter and is still recognised as HTML, so a 200 status
    // does not make the page Good.
    QTest::newRow("an error page served with 200")
        << attachment() << [] { auto f = finished(); f.mimeType = u"text/html; charset=utf-8"_s; f.head = "<p>Oops"; return f; }()
        << Verdict::HtmlPage;
    // The declared type says binary, but the head starts with an HTML doctype after a line break
    // and spaces, so the content decides.
    QTest::newRow("a page claiming to be a file")
        << attachment() << [] { auto f = finished(); f.mimeType = u"application/octet-stream"_s;
                                f.head = "\r\n  <!DOCTYPE html><html>"; return f; }()
        << Verdict::HtmlPage;
    // HTML content is Good when the announced name ends in .HTM, written here in capitals.
    QTest::newRow("an HTML attachment is a page")
        << attachment(u"Invoice.HTM"_s) << [] { auto f = finished(); f.mimeType = u"text/html"_s; return f; }() << Verdict::Good;
    // A default Expectation names no hosts, so an address on any host is accepted.
    QTest::newRow("a picture may be anything from anywhere")
        << [] { DownloadJudgement::Expectation e; return e; }() << finished(u"http://cdn.test/p.png"_s) << Verdict::Good;
    // Finished with 320 of the announced 500 bytes.
    QTest::newRow("cut short but closed cleanly")
        << attachment() << [] { auto f = finished(); f.received = 320; return f; }() << Verdict::Truncated;
    QTest::newRow("still running") << attachment() << [] { auto f = finished(); f.finished = false; return f; }()
                                   << Verdict::Unfinished;
    // Unfinished, with only 20 bytes received, but 601 s is past the 600 s limit, so TooSlow comes
    // before Unfinished.
    QTest::newRow("trickling past the total limit")
        << attachment() << [] { auto f = finished(); f.finished = false; f.elapsed = 601s; f.received = 20; return f; }()
        << Verdict::TooSlow;
    // 1001 bytes pass the 1000-byte cap before the download finishes.
    QTest::newRow("growing past the size cap")
        << attachment() << [] { auto f = finished(); f.finished = false; f.received = 1001; return f; }() << Verdict::TooLarge;
    QTest::newRow("finished, but past the cap")
        << attachment() << [] { auto f = finished(); f.received = 1001; f.announcedLength = 1001; return f; }()
        << Verdict::TooLarge;
}

void TestDownloadJudgement::verdicts()
{
    QFETCH(DownloadJudgement::Expectation, expectation);
    QFETCH(DownloadJudgement::Facts, facts);
    QFETCH(Verdict, verdict);
    QCOMPARE(DownloadJudgement::judge(expectation, facts), verdict);
    // describe must give text for every verdict except Good and Unfinished.
    QCOMPARE(DownloadJudgement::describe(verdict).isEmpty(), verdict == Verdict::Good || verdict == Verdict::Unfinished);
}

QTEST_GUILESS_MAIN(TestDownloadJudgement)
#include "tst_downloadjudgement.moc"
