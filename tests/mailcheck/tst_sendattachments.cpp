/*
 * Tests sending attachments end to end: each test writes a message and its attachment list into
 * the settings folder, calls SendMail through run(), and then inspects what the in-process service
 * recorded. Faults and markup styles are set through the service's admin paths before sending, so
 * the same send meets different compose pages. A success is judged by each received file's bytes,
 * the remaining fields, the hidden window and the removed list. A refusal is judged by the status
 * text, a visible window and nothing recorded as sent. Source files are made once per test case;
 * the service and accounts are set up again before each test.
 */
#include "common/OutgoingAttachments.h"
#include "tests/service/ExportsTest.h"
#include "tests/support/TestFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Files sent with a message: the program's hand-off file and its list of
// files in the settings folder, the library's SendMail, and the service in
// this process receiving what the compose page's file inputs carried.
class tst_SendAttachments : public ExportsTest
{
    Q_OBJECT

private slots:
    // initTestCase and cleanupTestCase run once around all tests and share the window; init and
    // cleanup run around every test function and every data row, so each row meets a freshly
    // started service.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void filesArriveWhole_data();
    void filesArriveWhole();
    void largeFileArrivesWhole();
    void recipientFetchesTheFilesWhole();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void filesTheAnswerDoesNotShowAreNotKnownSent();
    void messageWithoutFilesNeedsNoFileInput();

private:
    // Writes the message and then the list through OutgoingAttachments::write; an empty list
    // leaves no list file, as messageWithoutFilesNeedsNoFileInput checks.
    void writeMessage(const QStringList &files);
    // Writes raw bytes as the list, so tests can hand the driver headers and paths that
    // OutgoingAttachments::write would not produce.
    void writeList(const QByteArray &bytes);
    QString listPath() const { return m_data.settingsFile(OutgoingAttachments::FileName); }
    // True when the send succeeded; every test checks this together with the status and the window
    // state.
    bool send() { return run([] { return SendMail(0); }); }
    // Counts Anna's sign-ins as the service records them; zero shows that a refusal came before
    // the service was contacted.
    int signInAttempts() const { return account(u"anna@webmail.test"_s).value(u"signInAttempts"_s).toInt(); }
    // The files of the one mail the service sent, by name.
    QMap<QString, QByteArray> sentFiles() const;

    // Holds the source files for the whole test case, so each test reads the same bytes.
    QTemporaryDir m_files;
};

namespace {

// Every byte value, and one file name that markup must escape.
const QString BinaryName = u"all bytes.bin"_s;
const QString TextName = u"Grüße & <Plan> \"2026\".txt"_s;
// A browser posts a name's double quotes as "%22".
const QString TextNameAsPosted = u"Grüße & <Plan> %222026%22.txt"_s;

// Four rounds of 0 to 255 give 1024 bytes, so every byte value, including zero and line-break
// bytes, has to pass through unchanged.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int round = 0; round < 4; ++round)
        for (int value = 0; value < 256; ++value)
            bytes.append(char(value));
    return bytes;
}

// Mixes CRLF and a lone LF, so any line-ending conversion along the way would change the received
// bytes.
const QByteArray TextBytes = "Erste Zeile\r\nzweite Zeile\n";

} // namespace

void tst_SendAttachments::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY(TestFiles::write(m_files.filePath(BinaryName), everyByte()));
    QVERIFY(TestFiles::write(m_files.filePath(TextName), TextBytes));
    QFile huge(m_files.filePath(u"huge.iso"_s));
    // Resizing without writing makes a sparse file of 104857500 bytes, 100 under 100*1024*1024, so
    // the size limit is reached only when another listed file is added to it.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(100 * 1024 * 1024 - 100));
    openWindow();
}

void tst_SendAttachments::init()
{
    startService();
    // Default options, and both accounts saved again, undo anything an earlier test changed.
    Settings::saveOptions(m_data, MailOptions());
    Settings::saveAccounts(m_data, {{u"Anna"_s, u"anna@webmail.test"_s, u"anna2026"_s},
                                    {u"Ben"_s, u"ben@webmail.test"_s, u"ben2026"_s}});
}

void tst_SendAttachments::cleanup()
{
    stopService();
}

void tst_SendAttachments::cleanupTestCase()
{
    closeWindow();
}

void tst_SendAttachments::writeMessage(const QStringList &files)
{
    // Anna's account and password, Ben as recipient, the subject and the body; the subject and
    // body are what filesArriveWhole checks after the files.
    TextFile::writeAtomically(m_data.settingsFile(u"s_m.txt"_s),
                              "anna@webmail.test\r\nanna2026\r\nben@webmail.test\r\n\r\n\r\nThe files\r\n"
                              "NONE\r\nBoth are attached.");
    OutgoingAttachments::write(m_data.settingsPath(), files);
}

void tst_SendAttachments::writeList(const QByteArray &bytes)
{
    QVERIFY(TestFiles::write(listPath(), bytes));
}

QMap<QString, QByteArray> tst_SendAttachments::sentFiles() const
{
    const QJsonArray sent = sentRecords();
    // Anything other than exactly one sent mail yields an empty map, so a second send or no send
    // at all is never mistaken for files that arrived.
    return sent.size() == 1 ? filesOf(sent.first().toObject()) : QMap<QString, QByteArray>{};
}

void tst_SendAttachments::filesArriveWhole_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QJsonObject>("fault");
    // Three markup styles times three file-input layouts give nine rows, all expected to deliver
    // the same two files.
    for (const QString &style : {u"classic"_s, u"reordered"_s, u"pretty"_s}) {
        QTest::addRow("%s, one input for both", qPrintable(style)) << style << QJsonObject();
        QTest::addRow("%s, an input for each", qPrintable(style))
            << style << QJsonObject{{u"singleFileInputs"_s, 3}};
        // The page posts the files itself when they are chosen, empties the
        // input and lists them once the service holds them.
        QTest::addRow("%s, uploaded when chosen", qPrintable(style))
            << style << QJsonObject{{u"uploadOnChoice"_s, true}};
    }
}

void tst_SendAttachments::filesArriveWhole()
{
    QFETCH(QString, style);
    QFETCH(QJsonObject, fault);
    admin("/_admin/markup", {{u"style"_s, style}});
    if (!fault.isEmpty()) {
        // Each fault is scoped to Anna's account, the one that sends.
        fault.insert(u"account"_s, u"anna@webmail.test"_s);
        admin("/_admin/faults", fault);
    }
    writeMessage({m_files.filePath(BinaryName), m_files.filePath(TextName)});

    QVERIFY(send());
    QVERIFY(m_window->isHidden());
    const QMap<QString, QByteArray> files = sentFiles();
    // Sorted because QMap keys come back in sorted order; the text file is expected under its
    // posted name with %22 for the quotes.
    QStringList names{BinaryName, TextNameAsPosted};
    names.sort();
    QCOMPARE(files.keys(), names);
    QCOMPARE(files.value(BinaryName), everyByte());
    QCOMPARE(files.value(TextNameAsPosted), TextBytes);
    // The fields typed after the files are still there.
    const QJsonObject record = sentRecords().first().toObject();
    QCOMPARE(record.value(u"subject"_s).toString(), u"The files"_s);
    // The received body carries a trailing CRLF the written body does not have.
    QCOMPARE(record.value(u"body"_s).toString(), u"Both are attached.\r\n"_s);
    QCOMPARE(messagesOf(u"ben@webmail.test"_s).first().toObject().value(u"attachments"_s).toArray().size(), 2);
    // The list went with its message: the next message carries no files.
    QVERIFY(!QFile::exists(listPath()));
    // A second message without a list checks that the first list was used up rather than reused.
    TextFile::writeAtomically(m_data.settingsFile(u"s_m.txt"_s),
                              "anna@webmail.test\r\nanna2026\r\nben@webmail.test\r\n\r\n\r\nNext\r\nNONE\r\n");
    QVERIFY(send());
    QCOMPARE(sentRecords().size(), 2);
    QVERIFY(sentRecords().at(1).toObject().value(u"attachments"_s).toArray().isEmpty());
}

void tst_SendAttachments::largeFileArrivesWhole()
{
    QByteArray bytes(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(20261213);
    // 3 MiB divided by four bytes gives 786432 words to fill; the fixed seed makes every run send
    // the same bytes.
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / int(sizeof(quint32)));
    const QString path = m_files.filePath(u"photos.zip"_s);
    QVERIFY(TestFiles::write(path, bytes));
    writeMessage({path});

    QVERIFY(send());
    const QMap<QString, QByteArray> files = sentFiles();
    QCOMPARE(files.keys(), QStringList{u"photos.zip"_s});
    QVERIFY(files.value(u"photos.zip"_s) == bytes);
}

void tst_SendAttachments::recipientFetchesTheFilesWhole()
{
    // Only Ben's mail is fetched: the message to him, with its two files.
    Settings::saveAccounts(m_data, {{u"Anna"_s, u"anna@webmail.test"_s, u"anna2026"_s}});
    writeMessage({m_files.filePath(BinaryName), m_files.filePath(TextName)});
    QVERIFY(send());
    // Swapping the accounts makes the check fetch only Ben's mailbox, so the inbox holds just the
    // one message.
    Settings::saveAccounts(m_data, {{u"Ben"_s, u"ben@webmail.test"_s, u"ben2026"_s}});
    QVERIFY(check());

    QMap<QString, QByteArray> stored;
    for (const QString &file : inboxFiles()) {
        // Only entries with a slash are attachment files inside a message's folder; the part after
        // the first slash is the stored name.
        if (file.contains(u'/'))
            stored.insert(file.section(u'/', 1), TestFiles::read(m_data.folderPath(MessageFolder::Inbox) + u'/' + file));
    }
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.value(BinaryName), everyByte());
    // The other name is made safe for the disk; its bytes are the file's.
    QVERIFY(stored.values().contains(TextBytes));
}

void tst_SendAttachments::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("finalStatus");
    // False for the rows the driver refuses from the list alone, true for those refused only after
    // the compose page was seen.
    QTest::addColumn<bool>("serviceReached");

    // The list layout: a format line, then one full path per line, each ended by CRLF.
    const QByteArray both = "format\t1\r\n" + m_files.filePath(BinaryName).toUtf8() + "\r\n"
                            + m_files.filePath(TextName).toUtf8() + "\r\n";
    const QJsonObject none;
    QTest::newRow("no file input")
        << QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"noFileInput"_s, true}} << both
        << u"This service's compose page takes no attachments; nothing was sent"_s << true;
    QTest::newRow("more files than inputs")
        << QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"singleFileInputs"_s, 1}} << both
        << u"The service's compose page takes at most one attachment; nothing was sent"_s << true;
    // The page's own script empties the input again.
    QTest::newRow("the page refuses the files")
        << QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"refuseFiles"_s, true}} << both
        << u"The service's compose page did not take the attachment \"all bytes.bin\"; nothing was sent"_s << true;
    const QString gone = m_files.filePath(u"gone.pdf"_s);
    QTest::newRow("a missing file")
        << none << QByteArray("format\t1\r\n" + m_files.filePath(BinaryName).toUtf8() + "\r\n" + gone.toUtf8())
        << u"The attachment \""_s + gone + u"\" cannot be read (No such file or directory); nothing was sent"_s
        << false;
    QTest::newRow("a folder") << none << QByteArray("format\t1\r\n" + m_files.path().toUtf8())
                              << u"The attachment \""_s + m_files.path()
                                     + u"\" cannot be read (it is a folder); nothing was sent"_s
                              << false;
    // A device never ends; it is no file to send.
    QTest::newRow("a device") << none << QByteArray("format\t1\r\n/dev/null")
                              << u"The attachment \"/dev/null\" cannot be read (it is not a plain file); "
                                 u"nothing was sent"_s
                              << false;
    // Sparse: beyond the limit without filling the disk.
    const QString huge = m_files.filePath(u"huge.iso"_s);
    QTest::newRow("beyond the size limit")
        << none << QByteArray("format\t1\r\n" + m_files.filePath(BinaryName).toUtf8() + "\r\n" + huge.toUtf8())
        << u"The attachments come to more than 100 MB with \""_s + huge
               + u"\", more than a service's page takes; nothing was sent"_s
        << false;
    QTest::newRow("a list of another format")
        << none << QByteArray("format\t2\r\n" + m_files.filePath(BinaryName).toUtf8())
        << u"The list of attachments is of a format this driver does not know. Nothing was sent."_s << false;
    QTest::newRow("a name without its folder")
        << none << QByteArray("format\t1\r\nall bytes.bin")
        << u"The list of attachments names a file without its folder. Nothing was sent."_s << false;
}

void tst_SendAttachments::refusedBeforeAnythingIsSent()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QByteArray, list);
    QFETCH(QString, finalStatus);
    QFETCH(bool, serviceReached);
    if (!fault.isEmpty())
        admin("/_admin/faults", fault);
    // Writing the message first leaves no list; the row's list written afterwards is the only one
    // the driver sees.
    writeMessage({});
    writeList(list);

    QVERIFY(!send());
    QCOMPARE(status(), finalStatus);
    QVERIFY(m_window->isVisible());
    QCOMPARE(sentRecords().size(), 0);
    QCOMPARE(messagesOf(u"ben@webmail.test"_s).size(), 0);
    // A list that cannot be sent is not even signed in for.
    QCOMPARE(signInAttempts() > 0, serviceReached);
    // No session is left open after any refusal, including the ones that did sign in.
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 0);
    // The list is removed even when nothing was sent.
    QVERIFY(!QFile::exists(listPath()));
}

void tst_SendAttachments::filesTheAnswerDoesNotShowAreNotKnownSent()
{
    // The service takes the message and silently loses its files.
    admin("/_admin/faults", {{u"account"_s, u"anna@webmail.test"_s}, {u"dropAttachments"_s, true}});
    writeMessage({m_files.filePath(BinaryName), m_files.filePath(TextName)});

    // The service keeps the message without its files, so the send counts as failed although one
    // mail is recorded.
    QVERIFY(!send());
    QCOMPARE(status(), u"The service's answer does not show the attachment \"all bytes.bin\": the message is not "
                       u"known to be sent with it. Look in the service's sent folder before sending it again"_s);
    QVERIFY(m_window->isVisible());
    QCOMPARE(sentRecords().size(), 1);
    QVERIFY(sentFiles().isEmpty());
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 0);
}

void tst_SendAttachments::messageWithoutFilesNeedsNoFileInput()
{
    // The page has no file input, yet a message with no files still goes through.
    admin("/_admin/faults", {{u"account"_s, u"anna@webmail.test"_s}, {u"noFileInput"_s, true}});
    writeMessage({});
    QVERIFY(!QFile::exists(listPath()));
    QVERIFY(send());
    QCOMPARE(sentRecords().size(), 1);
    QCOMPARE(sentRecords().first().toObject().value(u"subject"_s).toString(), u"The files"_s);
}

QTEST_MAIN(tst_SendAttachments)
#include "tst_sendattachments.moc"
