/*
 * Runs UpdateDownload::fetch against a local HTTP server once per data row and checks three
 * things: the Result it returns, the bytes written to an in-memory buffer and the error text.
 * initTestCase registers three routes and starts the server before any row runs. Each row builds
 * its own network manager and downloader, so rows share only the server. The trickle route keeps
 * sending until the client stops listening or m_closing is set, which lets the rows exercise the
 * whole-transfer limit and cancellation.
 */
#include "app/update/logic/UpdateDownload.h"
#include "tests/support/LoopbackServer.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// One download against a loopback server: how each transfer ends, including
// one that never stops sending and one the user cancels while it runs.
class TestUpdateDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fetchEndsAsTheTransferDoes_data();
    void fetchEndsAsTheTransferDoes();

private:
    LoopbackServer m_server;
    // Written by the test thread in cleanupTestCase and read inside the server's content provider,
    // hence atomic; once set, the trickle stream ends itself.
    std::atomic<bool> m_closing = false;
};

void TestUpdateDownload::initTestCase()
{
    m_server.http.Get("/driver", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("driver bytes", "application/octet-stream");
    });
    m_server.http.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    // A byte now and then for as long as the client listens: never quiet long
    // enough for the stall limit, never finished.
    m_server.http.Get("/trickle", [this](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink &sink) {
            // At one byte per 20 ms, the 300 ms whole-limit row receives only about 15 bytes
            // before the limit, and none of them finish the transfer.
            std::this_thread::sleep_for(20ms);
            if (m_closing) {
                sink.done();
                return true;
            }
            // A failed write, as when the client has dropped the connection, returns false and
            // stops the provider.
            return sink.write("x", 1);
        });
    });
    m_server.start();
}

void TestUpdateDownload::cleanupTestCase()
{
    m_closing = true;
}

void TestUpdateDownload::fetchEndsAsTheTransferDoes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("wholeLimitMs");
    QTest::addColumn<int>("cancelAfterMs");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("error");

    using R = UpdateDownload::Result;
    // -1 in cancelAfterMs means no cancel timer is set for that row.
    const int none = -1;
    QTest::newRow("complete") << m_server.url(u"/driver"_s) << qint64(100) << 60000 << none << int(R::Complete)
                              << QByteArray("driver bytes") << QString();
    // The route serves "driver bytes", 12 bytes, which is over the 5-byte cap, so the row expects
    // Failed and an error naming the cap.
    QTest::newRow("larger than allowed") << m_server.url(u"/driver"_s) << qint64(5) << 60000 << none
                                         << int(R::Failed) << QByteArray() << u"larger than 5 bytes"_s;
    QTest::newRow("error status") << m_server.url(u"/missing"_s) << qint64(100) << 60000 << none << int(R::Failed)
                                  << QByteArray() << u"Not Found"_s;
    QTest::newRow("not a web address") << u"file:///etc/passwd"_s << qint64(100000) << 60000 << none
                                       << int(R::Failed) << QByteArray() << u"not a web address"_s;
    // Keeps moving, so only the whole limit can end it.
    QTest::newRow("trickles past the whole limit") << m_server.url(u"/trickle"_s) << qint64(1000000) << 300 << none
                                                   << int(R::Failed) << QByteArray() << u"did not end within"_s;
    // With a 60 s whole limit on an endless stream, only the cancel at 200 ms can end this fetch.
    QTest::newRow("cancelled while it runs") << m_server.url(u"/trickle"_s) << qint64(1000000) << 60000 << 200
                                             << int(R::Cancelled) << QByteArray() << QString();
}

void TestUpdateDownload::fetchEndsAsTheTransferDoes()
{
    QFETCH(QString, address);
    QFETCH(qint64, maxBytes);
    QFETCH(int, wholeLimitMs);
    QFETCH(int, cancelAfterMs);
    QFETCH(int, result);
    QFETCH(QByteArray, written);
    QFETCH(QString, error);

    QNetworkAccessManager network;
    UpdateDownload download(&network);
    download.setWholeLimit(std::chrono::milliseconds(wholeLimitMs));
    // The timer fires on this thread, so cancel can only land if fetch processes events while the
    // transfer runs.
    if (cancelAfterMs >= 0)
        QTimer::singleShot(cancelAfterMs, &download, &UpdateDownload::cancel);
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));

    QCOMPARE(int(download.fetch(QUrl(address), &sink, maxBytes)), result);
    // Only a complete transfer is checked for content; the written column is empty on the other
    // rows and goes unused.
    if (result == int(UpdateDownload::Result::Complete))
        QCOMPARE(sink.data(), written);
    // An empty expected error matches any text, since QString::contains with an empty string is
    // true; the actual text is printed when the check fails.
    QVERIFY2(download.errorText().contains(error), qPrintable(download.errorText()));
}

QTEST_GUILESS_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
