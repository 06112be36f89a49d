#include "common/MessageFile.h"
#include "tests/support/Gate.h"
#include "tests/support/TestFiles.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

// The support the other tests stand on: a fixture that is not written must
// stop the test, a built message must read back as written, and a gate must
// hold its thread exactly until it is opened.
class TestSupport : public QObject
{
    Q_OBJECT

    bool m_passedTheWrite = false;

    // A void helper as the tests write them.
    void writeIntoAMissingFolder(const QString &root)
    {
        WRITE_FIXTURE(root + QStringLiteral("/missing/0.html"), "x");
        m_passedTheWrite = true;
    }

private slots:
    void failedWritesAreReportedAndStopTheHelper()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QRegularExpression warning(QStringLiteral("^fixture .*/missing/0\\.html not written: "));
        QTest::ignoreMessage(QtWarningMsg, warning);
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(!TestFiles::write(dir.filePath(QStringLiteral("missing/0.html")), "x"));
        QVERIFY(!TestFiles::writeMessage(dir.filePath(QStringLiteral("missing")), 0, "x"));

        // WRITE_FIXTURE fails the test and leaves the helper at the failed
        // write; the failure is expected here.
        QTest::ignoreMessage(QtWarningMsg, warning);
        m_passedTheWrite = false;
        QEXPECT_FAIL("", "the fixture write fails on purpose", Continue);
        writeIntoAMissingFolder(dir.path());
        QVERIFY(!m_passedTheWrite);
    }

    void writtenFilesReadBackWhole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray bytes("line\r\n\0binary", 14);
        QVERIFY(TestFiles::writeMessage(dir.path(), 3, bytes, {{QStringLiteral("a.pdf"), "pdf"}}));
        QCOMPARE(TestFiles::read(dir.filePath(QStringLiteral("3.html"))), bytes);
        QCOMPARE(TestFiles::snapshot(dir.path()),
                 (QMap<QString, QByteArray>{{QStringLiteral("3.html"), bytes},
                                            {QStringLiteral("3/"), {}},
                                            {QStringLiteral("3/a.pdf"), "pdf"}}));
        QCOMPARE(readFixture(dir.filePath(QStringLiteral("9.html"))), QByteArray("<missing>"));
        QCOMPARE(TestFiles::read(dir.filePath(QStringLiteral("9.html"))), QByteArray());
    }

    void builtMessagesHaveSevenHeaderLines()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MessageFileBuilder built;
        built.importance = "   ";
        built.correspondent = "|ann@x.test|Ann0";
        built.body = "<p>body</p>";
        const QString path = dir.filePath(QStringLiteral("0.html"));
        QVERIFY(TestFiles::write(path, built.bytes()));
        const MessageHeader header = MessageFile::readHeader(path);
        QCOMPARE(header.importance, QStringLiteral("   "));
        QCOMPARE(header.attachments, QStringLiteral("a.pdf|"));
        QCOMPARE(header.correspondent, QStringLiteral("|ann@x.test|Ann0"));
        QCOMPARE(header.subject, QStringLiteral("Subject"));
        QCOMPARE(header.size, QStringLiteral("3KB"));
        QVERIFY(built.bytes().endsWith("<!3KB>\r\n<p>body</p>"));
        QCOMPARE(built.bytes().count("\r\n"), 7);
    }

    void gateHoldsUntilOpened()
    {
        Gate gate;
        std::atomic<bool> through{false};
        std::thread held([&] {
            if (gate.wait(20s))
                through = true;
        });
        // Nothing but the gate holds the thread: it stays for as long as the
        // gate is closed (a short look suffices to see it is still held).
        QVERIFY(!gate.wait(50ms));
        QVERIFY(!through);
        gate.open();
        held.join();
        QVERIFY(through);
        QVERIFY(gate.wait(0ms)); // open stays open
        gate.close();
        QVERIFY(!gate.wait(0ms));
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_testsupport.moc"
