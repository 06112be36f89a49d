/*
 * Fills a store with 120 generated messages in Inbox and the demo messages in Sent, then records
 * for each message a manifest entry keyed by its message id: subject, correspondent address and
 * name, and the SHA-256 of every file, split into inline parts and attachments. Both folders are
 * then exported as mbox and as eml, the mbox files are joined into one, and python3 runs the check
 * script on the manifest, the joined mbox and the eml directory. The manifest is built from the
 * store before any export, so it never depends on what the exporter wrote.
 */
#include "app/exchange/ExchangeJob.h"
#include "app/exchange/MessageExport.h"
#include "app/exchange/StoredMessage.h"
#include "app/store/DisplayText.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/StoreFixture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The exported files as another program reads them: Python's email and
// mailbox modules parse every message without a defect and find in it the
// headers, parts and attachment bytes that were exported.
class TestExchangePython : public QObject
{
    Q_OBJECT

private slots:
    void anIndependentParserReadsWhatWasExported()
    {
        StoreFixture store;
        QTemporaryDir out;
        QVERIFY(store.isValid() && out.isValid());
        const QString inbox = store.folder(MessageFolder::Inbox);
        // The count 120 returns in the totals at the size check and in the script's summary line.
        QVERIFY(ExchangeFixture::fillGenerated(inbox, 120));
        int demoCount = 0;
        // fillDemo reports how many demo messages it wrote, so the expected total is 120 plus that
        // count.
        QVERIFY(ExchangeFixture::fillDemo(store.folder(MessageFolder::Sent), QStringLiteral(DEMO_DATA_FILE), &demoCount));

        QJsonObject manifest;
        for (const MessageFolder folder : {MessageFolder::Inbox, MessageFolder::Sent}) {
            const QString path = store.folder(folder);
            for (const QString &name : StoredMessages::fileNames(path)) {
                const StoredMessage message = StoredMessage::read(path, name);
                // Files the body refers to are filed as inline parts; every other file of the
                // message is filed as an attachment.
                const QStringList shown = MessageExport::referencedFiles(message);
                QJsonObject attachments, inlineParts;
                for (const QString &file : message.files) {
                    // Hex digest of the stored file's bytes, which the checker compares with the
                    // bytes it decodes from the export.
                    const QByteArray digest = QCryptographicHash::hash(TestFiles::read(message.directoryPath() + u'/' + file),
                                                                       QCryptographicHash::Sha256).toHex();
                    (shown.contains(file) ? inlineParts : attachments).insert(file, QString::fromLatin1(digest));
                }
                // Entries are keyed by message id, so two messages with one id would collapse into
                // one entry; the size check that follows also proves the ids are distinct.
                manifest.insert(QString::fromLatin1(MessageExport::messageId(message)),
                                QJsonObject{{QStringLiteral("subject"), DisplayText::fromHeaderValue(message.header.subject)},
                                            {QStringLiteral("address"), MessageFile::address(message.header.correspondent)},
                                            {QStringLiteral("name"), MessageFile::displayName(message.header.correspondent)},
                                            {QStringLiteral("attachments"), attachments},
                                            {QStringLiteral("inline"), inlineParts}});
            }
        }
        QCOMPARE(manifest.size(), 120 + demoCount);
        QVERIFY(TestFiles::write(out.filePath(QStringLiteral("manifest.json")), QJsonDocument(manifest).toJson()));

        // One control serves all four jobs and is never cancelled here.
        ExchangeJob::Control control;
        QStringList mboxFiles;
        for (const MessageFolder folder : {MessageFolder::Inbox, MessageFolder::Sent}) {
            const ExchangeJob::Source source = ExchangeJob::folderSource(store.data(), folder);
            // Both folders ask for the same path, so the files to join are taken from each
            // report's targets rather than from the requested name.
            const ExchangeReport mbox = ExchangeJob::exportMbox(source, out.filePath(QStringLiteral("all.mbox")), control);
            QVERIFY(mbox.problems.isEmpty());
            mboxFiles += mbox.targets;
            // Both folders' eml files go into one directory, which the checker reads as a whole.
            QVERIFY(ExchangeJob::exportEml(source, out.filePath(QStringLiteral("eml")), control).problems.isEmpty());
        }
        // One mbox for the checker: the second folder's file follows the first's.
        QByteArray joined;
        for (const QString &file : mboxFiles)
            joined += TestFiles::read(file);
        QVERIFY(TestFiles::write(out.filePath(QStringLiteral("joined.mbox")), joined));

        QProcess python;
        // Merged channels put the script's error output in the failure message as well.
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start(QStringLiteral("python3"), {QStringLiteral(CHECK_SCRIPT), out.filePath(QStringLiteral("manifest.json")),
                                                 out.filePath(QStringLiteral("joined.mbox")), out.filePath(QStringLiteral("eml"))});
        QVERIFY2(python.waitForFinished(120000), "python3 did not finish");
        const QByteArray output = python.readAll();
        QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0, output.constData());
        // With 5 demo messages the line looked for is "125 messages checked, 0 failures"; an exit
        // code of 0 alone does not pass.
        QVERIFY2(output.contains(QByteArray::number(120 + demoCount) + " messages checked, 0 failures"), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestExchangePython)
#include "tst_exchangepython.moc"
