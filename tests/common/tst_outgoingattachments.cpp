#include "common/OutgoingAttachments.h"
#include "common/TextFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The list of files an outgoing message carries, as the program hands it to
// the driver: whatever the driver cannot read for certain must stop the send,
// never turn into a message without its attachments.
class TestOutgoingAttachments : public QObject
{
    Q_OBJECT

private slots:
    void writtenListReadsBackInOrder();
    void emptyListLeavesNoFile();
    void fileReadsAs_data();
    void fileReadsAs();
};

void TestOutgoingAttachments::writtenListReadsBackInOrder()
{
    QTemporaryDir dir;
    const QStringList paths{u"/home/ann/b report.pdf"_s, u"/home/ann/a|odd<name>.txt"_s, u"/tmp/ä.png"_s};
    OutgoingAttachments::write(dir.path(), paths);

    const auto reading = OutgoingAttachments::read(dir.path());
    QCOMPARE(reading.state, OutgoingAttachments::Reading::State::Listed);
    QCOMPARE(reading.paths, paths);
    QCOMPARE(QFile::permissions(dir.filePath(OutgoingAttachments::FileName)) & 0x0077, QFileDevice::Permissions{});

    QVERIFY(OutgoingAttachments::remove(dir.path()));
    QCOMPARE(OutgoingAttachments::read(dir.path()).state, OutgoingAttachments::Reading::State::None);
}

void TestOutgoingAttachments::emptyListLeavesNoFile()
{
    QTemporaryDir dir;
    OutgoingAttachments::write(dir.path(), {u"/tmp/x"_s});
    OutgoingAttachments::write(dir.path(), {});
    QVERIFY(!QFile::exists(dir.filePath(OutgoingAttachments::FileName)));
}

void TestOutgoingAttachments::fileReadsAs_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("paths");

    using State = OutgoingAttachments::Reading::State;
    QTest::newRow("listed") << "format\t1\r\n/a/b\r\n/c\r\n"_ba << int(State::Listed) << 2;
    QTest::newRow("blank lines skipped") << "format\t1\n\n/a/b\n"_ba << int(State::Listed) << 1;
    QTest::newRow("format line only") << "format\t1\r\n"_ba << int(State::None) << 0;
    QTest::newRow("newer version") << "format\t2\r\n/a/b\r\n"_ba << int(State::Unusable) << 0;
    QTest::newRow("no format line") << "/a/b\r\n"_ba << int(State::Unusable) << 0;
    QTest::newRow("empty file") << ""_ba << int(State::Unusable) << 0;
    QTest::newRow("relative path") << "format\t1\r\n/a/b\r\nc.txt\r\n"_ba << int(State::Unusable) << 0;
}

void TestOutgoingAttachments::fileReadsAs()
{
    QFETCH(QByteArray, content);
    QFETCH(int, state);
    QFETCH(int, paths);

    QTemporaryDir dir;
    TextFile::writeAtomically(dir.filePath(OutgoingAttachments::FileName), content);
    const auto reading = OutgoingAttachments::read(dir.path());
    QCOMPARE(int(reading.state), state);
    QCOMPARE(reading.paths.size(), paths);
    QCOMPARE(reading.problem.isEmpty(), reading.state != OutgoingAttachments::Reading::State::Unusable);
}

QTEST_GUILESS_MAIN(TestOutgoingAttachments)
#include "tst_outgoingattachments.moc"
