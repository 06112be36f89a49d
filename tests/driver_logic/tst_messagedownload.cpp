/*
 * Checks MessageDownload and InboxFile against a fresh data directory for each test. It compares
 * the stored message file byte for byte, the numbers chosen for new files in the Inbox, and the
 * files placed in each message's own directory. A typical test builds a MessageRecord, passes a
 * page to MessageDownload::store, then reads back the seven header lines, the cut body and the
 * attachment or image files. Image handling runs in a fixed order: store, then planImages, then
 * moveInto for each planned path, then localiseImages. Other tests cover gaps in the numbering,
 * two writers at once, hostile names and failures that must leave nothing behind.
 */
#include "common/InboxFile.h"
#include "driver/logic/MessageDownload.h"
#include "driver/logic/MessagePage.h"

#include "common/DataDirectory.h"
#include "common/FileError.h"
#include "common/MessageFile.h"
#include "tests/support/TestFiles.h"

#include <QtTest>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Four IMG tags: two share one address but differ in attribute case, one is single-quoted, and one
// names logo.gif on another port. The image test uses them to see duplicates merged and a clashing
// file name renumbered.
const QString MessageBody = u"\r\n<TR>\r\n<TD>Hello Bob,<BR>\r\n<IMG src=\"http://127.0.0.1:8025/img/logo.gif\">"
                            u"<IMG src='http://127.0.0.1:8025/img/chart.PNG'>\r\n"
                            u"<IMG SRC=\"http://127.0.0.1:8025/img/logo.gif\" width=10>"
                            u"<IMG src=\"http://127.0.0.1:8026/other/logo.gif\"></TD></TR></TABLE>\r\n"_s;

// Puts the body inside the marked message table and the attachment links after it in a class=ht
// DIV, the shape the stored cut is taken from.
QString messagePage(const QString &attachments)
{
    return u"<DIV id=top>Inbox</DIV>\r\n<TABLE class=msg height=209 width=\"100%\">"_s + MessageBody
        + u"<DIV class=ht>"_s + attachments + u"</DIV>"_s;
}

// Writes the ampersands of the address as &amp;. The tests expect the link read back with plain
// ampersands, e.g. /cgi-bin/getatt?msg=M1&att=1&vscan=scan.
QString attachmentLink(int n, const QString &name)
{
    return u"<A href=\"/cgi-bin/getatt?msg=M1&amp;att=%1&amp;vscan=scan\">%2</A><BR>\r\n"_s.arg(n).arg(name);
}

// A sender with every header field filled. The download tests compare these values with the first
// and the fourth to seventh header lines, e.g. Importance 3 written as three spaces.
MessageRecord aliceRecord()
{
    MessageRecord record;
    record.SenderAddress = u"alice@mail.test"_s;
    record.From = u"Alice Example"_s;
    record.Subject = u"Quarterly report"_s;
    record.Date = u"Dec 12"_s;
    record.Size = u"2 KB"_s;
    record.Importance = 3;
    record.Selected = 1;
    return record;
}

// Hidden entries are listed too and the list is sorted by name, so a left-over dot or temporary
// file makes the exact list comparisons fail.
QStringList entries(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each slot runs against its own temporary data root, created by init.
class TestMessageDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void storesHeaderLinesAndCutByteForByte();
    void numbersIntoGaps();
    void placingNeverReplacesAFile();
    void concurrentWritersNeverShareANumber();
    void hostileAttachmentNamesStayInside();
    void filesAlreadyInTheDirectoryAreKept();
    void imagesFetchedOnceAndRepointed();
    void failedDownloadsLeaveNoEmptyFile();
    void missingFolderThrowsAndLeavesNothing();

private:
    // Replaced in init before every test. Replacing it destroys the previous QTemporaryDir, which
    // removes its directory.
    std::unique_ptr<QTemporaryDir> m_root;
    // The Inbox path inside m_root, as laid out by DataDirectory::createLayout.
    QString m_inbox;
};

// QtTest calls init before each test slot, so every test starts with an empty layout and numbering
// from 0.
void TestMessageDownload::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    const DataDirectory data(m_root->path());
    data.createLayout();
    m_inbox = data.folderPath(MessageFolder::Inbox);
    QVERIFY(QFileInfo(m_inbox).isDir());
}

void TestMessageDownload::storesHeaderLinesAndCutByteForByte()
{
    MessageRecord record = aliceRecord();
    MessageDownload download(m_inbox, record);
    const int number = download.store(messagePage(attachmentLink(0, u"report.pdf"_s) + attachmentLink(1, u"Figures 2026.xls"_s)));

    QCOMPARE(number, 0);
    // Each of the seven header lines sits between "<!" and ">" and ends in CR LF. In order they
    // hold the importance, the attachment names each followed by "|", an empty flag, the
    // correspondent, subject, date and size. The cut body follows, from CutOpening to the frame's
    // closing </TABLE>.
    const QByteArray expected = "<!   >\r\n"
                                "<!report.pdf|Figures 2026.xls|>\r\n"
                                "<!>\r\n"
                                "<!|alice@mail.test|Alice Example0>\r\n"
                                "<!Quarterly report>\r\n"
                                "<!Dec 12>\r\n"
                                "<!2 KB>\r\n"
        + (MessagePage::CutOpening + MessageBody + u"</TABLE>"_s).toUtf8();
    QCOMPARE(TestFiles::read(m_inbox + u"/0.html"_s), expected);

    // The message directory holds a reserved file per attachment, and the
    // folder holds nothing half-written.
    QCOMPARE(entries(m_inbox), (QStringList{ u"0"_s, u"0.html"_s }));
    QCOMPARE(entries(m_inbox + u"/0"_s), (QStringList{ u"Figures 2026.xls"_s, u"report.pdf"_s }));
    // The download keeps the links decoded and writes names and links back into the record, where
    // HasAttachment and Attachments[1] are checked.
    QCOMPARE(download.attachmentCount(), 2);
    QCOMPARE(download.attachmentLink(1), u"/cgi-bin/getatt?msg=M1&att=1&vscan=scan"_s);
    QCOMPARE(download.attachmentPath(0), m_inbox + u"/0/report.pdf"_s);
    QCOMPARE(record.HasAttachment, 1);
    QCOMPARE(record.Attachments[1][1], u"Figures 2026.xls"_s);
}

void TestMessageDownload::numbersIntoGaps()
{
    // With 0, 1 and 3 taken, the first store fills the gap at 2 and the second, finding 3 still
    // taken, goes to 4.
    for (const char *name : { "0.html", "1.html", "3.html" })
        QVERIFY(TestFiles::write(m_inbox + u'/' + QLatin1String(name), "<!>\r\n"));

    MessageRecord record = aliceRecord();
    MessageDownload first(m_inbox, record);
    QCOMPARE(first.store(u"<P>no message table</P>"_s), 2);
    MessageDownload second(m_inbox, record);
    QCOMPARE(second.store(u"<P>no message table</P>"_s), 4);

    // Without a message cut the file is its seven header lines alone.
    const QByteArray onlyHeader = "<!   >\r\n<!>\r\n<!>\r\n<!|alice@mail.test|Alice Example0>\r\n"
                                  "<!Quarterly report>\r\n<!Dec 12>\r\n<!2 KB>\r\n";
    QCOMPARE(TestFiles::read(m_inbox + u"/2.html"_s), onlyHeader);
    QCOMPARE(TestFiles::read(m_inbox + u"/4.html"_s), onlyHeader);
    // Each stored number also gets its own directory even without attachments, and that directory
    // stays empty.
    QVERIFY(QFileInfo(m_inbox + u"/2"_s).isDir());
    QVERIFY(QFileInfo(m_inbox + u"/4"_s).isDir());
    QVERIFY(entries(m_inbox + u"/4"_s).isEmpty());
}

void TestMessageDownload::placingNeverReplacesAFile()
{
    // Placing never replaces a file under the chosen name, and leaves no
    // temporary file behind.
    QVERIFY(TestFiles::write(m_inbox + u"/0.html"_s, "mine"));
    // 0.html is taken, so addMessage returns 1 and writes "new" there, while "mine" keeps its
    // bytes.
    QCOMPARE(InboxFile::addMessage(m_inbox, "new"), 1);
    QCOMPARE(TestFiles::read(m_inbox + u"/0.html"_s), QByteArray("mine"));
    QCOMPARE(TestFiles::read(m_inbox + u"/1.html"_s), QByteArray("new"));
    QCOMPARE(entries(m_inbox), (QStringList{ u"0.html"_s, u"1.html"_s }));

    // A message named in capitals holds its number too.
    QVERIFY(TestFiles::write(m_inbox + u"/2.HTML"_s, "capitals"));
    // With 0.html, 1.html and 2.HTML present, the next free number is 3, and the capitals file
    // keeps its content.
    QCOMPARE(InboxFile::addMessage(m_inbox, "newer"), 3);
    QCOMPARE(TestFiles::read(m_inbox + u"/2.HTML"_s), QByteArray("capitals"));
}

void TestMessageDownload::concurrentWritersNeverShareANumber()
{
    constexpr int PerWriter = 40;
    const QString inbox = m_inbox;
    // Captures the Inbox path by value so the threads never touch the test object. The letter tag
    // makes each of the 80 contents distinct.
    auto writer = [inbox](char tag) {
        for (int i = 0; i < PerWriter; ++i)
            InboxFile::addMessage(inbox, QByteArray(1, tag) + QByteArray::number(i));
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();

    // Reads 0.html to 79.html. If one write had overwritten another, fewer than 80 distinct
    // contents would remain. The entry count then shows that nothing else, such as a temporary
    // file, is left.
    QSet<QByteArray> contents;
    for (int n = 0; n < 2 * PerWriter; ++n)
        contents.insert(TestFiles::read(m_inbox + u'/' + QString::number(n) + u".html"_s));
    QCOMPARE(contents.size(), 2 * PerWriter);
    QCOMPARE(entries(m_inbox).size(), 2 * PerWriter);
}

void TestMessageDownload::hostileAttachmentNamesStayInside()
{
    // Ten names: two that climb upward, a bare "..", an absolute path, Windows separators, exact
    // and case-only duplicates, an empty name, one with "|" and a line break, and a 400-character
    // name.
    const QStringList hostile = {
        u"../../evil.sh"_s, u".."_s, u"/etc/passwd"_s, u"..\\..\\win.ini"_s,
        u"same.pdf"_s, u"SAME.pdf"_s, u"same.pdf"_s, QString(), u"a|b\r\nc.txt"_s, QString(400, u'x'),
    };
    QString links;
    for (int i = 0; i < hostile.size(); ++i)
        links += attachmentLink(i, hostile[i]);

    MessageRecord record = aliceRecord();
    MessageDownload download(m_inbox, record);
    const int number = download.store(messagePage(links));
    // Canonical paths compare real locations, so a name that escaped through ".." would show a
    // different parent.
    const QString directory = QDir(m_inbox + u'/' + QString::number(number)).canonicalPath();

    QCOMPARE(download.attachmentCount(), hostile.size());
    QSet<QString> seen;
    QString expectedLine2;
    // Each reserved file must exist directly in the message directory, carry the recorded name
    // with no "|", and differ from every other name even ignoring case.
    for (int j = 0; j < download.attachmentCount(); ++j) {
        const QFileInfo file(download.attachmentPath(j));
        QVERIFY2(file.exists(), qPrintable(file.filePath()));
        QCOMPARE(file.absoluteDir().canonicalPath(), directory);
        QCOMPARE(file.fileName(), download.attachmentName(j));
        QVERIFY(!download.attachmentName(j).contains(u'|'));
        QVERIFY(!seen.contains(download.attachmentName(j).toLower()));
        seen.insert(download.attachmentName(j).toLower());
        // Each name followed by "|", in attachment order, is what the second header line must
        // hold.
        expectedLine2 += download.attachmentName(j) + u'|';
    }
    QCOMPARE(entries(directory).size(), hostile.size());
    // Nothing beside the Inbox or above it.
    QCOMPARE(entries(m_inbox), (QStringList{ QString::number(number), QString::number(number) + u".html"_s }));
    // The MAIL root still holds only its five folders, so nothing was written above the Inbox.
    QCOMPARE(entries(m_root->path() + u"/MAIL"_s),
             (QStringList{ u"ATTACHMENTS"_s, u"DRAFTS"_s, u"INBOX"_s, u"REMOVED"_s, u"SENT"_s }));

    // readHeader parses the stored file, so the header must carry the names as renamed, not as the
    // page wrote them.
    const MessageHeader header = MessageFile::readHeader(download.messageFilePath());
    QCOMPARE(header.attachments, expectedLine2);
    QCOMPARE(header.subject, u"Quarterly report"_s);
}

void TestMessageDownload::filesAlreadyInTheDirectoryAreKept()
{
    // A report.pdf already sits in directory 0 before any message is stored.
    QVERIFY(QDir().mkpath(m_inbox + u"/0"_s));
    QVERIFY(TestFiles::write(m_inbox + u"/0/report.pdf"_s, "left by an earlier message"));

    MessageRecord record = aliceRecord();
    MessageDownload download(m_inbox, record);
    QCOMPARE(download.store(messagePage(attachmentLink(0, u"report.pdf"_s))), 0);

    QCOMPARE(TestFiles::read(m_inbox + u"/0/report.pdf"_s), QByteArray("left by an earlier message"));
    // The old file keeps its bytes and the new attachment becomes report_2.pdf. The header line
    // and the record both carry the new name.
    QCOMPARE(download.attachmentName(0), u"report_2.pdf"_s);
    QCOMPARE(MessageFile::readHeader(download.messageFilePath()).attachments, u"report_2.pdf|"_s);
    QCOMPARE(record.Attachments[1][0], u"report_2.pdf"_s);
}

void TestMessageDownload::imagesFetchedOnceAndRepointed()
{
    MessageRecord record = aliceRecord();
    MessageDownload download(m_inbox, record);
    const int number = download.store(messagePage(QString()));
    QCOMPARE(number, 0);

    // The program may rewrite the header meanwhile (the user read the message).
    QVERIFY(!MessageFile::markRead(download.messageFilePath(), QString()).isNull());

    // Four IMG tags give three images: the two logo.gif tags share one address, and logo.gif from
    // port 8026 clashes by name and becomes logo_2.gif. A second call returns nothing, so images
    // are planned once per download.
    const QList<MessageDownload::Image> images = download.planImages();
    QCOMPARE(images.size(), 3);
    QCOMPARE(images[0].fetchAddress, u"http://127.0.0.1:8025/img/logo.gif"_s);
    QCOMPARE(images[0].fileName, u"logo.gif"_s);
    QCOMPARE(images[1].fileName, u"chart.PNG"_s);
    QCOMPARE(images[2].address, u"http://127.0.0.1:8026/other/logo.gif"_s);
    QCOMPARE(images[2].fileName, u"logo_2.gif"_s);
    QVERIFY(download.planImages().isEmpty());

    QTemporaryDir scratch;
    // Each image is written to scratch and moved to its planned path; moveInto must remove the
    // source.
    for (int k = 0; k < images.size(); ++k) {
        const QString downloaded = scratch.filePath(u"d%1"_s.arg(k));
        QVERIFY(TestFiles::write(downloaded, "image " + QByteArray::number(k)));
        QVERIFY(MessageDownload::moveInto(downloaded, images[k].path));
        QVERIFY(!QFile::exists(downloaded));
    }
    QCOMPARE(TestFiles::read(m_inbox + u"/0/logo_2.gif"_s), QByteArray("image 2"));

    // Every src, whatever its quoting, becomes the message number plus the file name in double
    // quotes, e.g. "0/logo_2.gif". Both logo.gif tags point to one file.
    download.localiseImages();
    const QString rewrittenBody = u"\r\n<TR>\r\n<TD>Hello Bob,<BR>\r\n<IMG src=\"0/logo.gif\">"
                                  u"<IMG src=\"0/chart.PNG\">\r\n"
                                  u"<IMG src=\"0/logo.gif\" width=10>"
                                  u"<IMG src=\"0/logo_2.gif\"></TD></TR></TABLE>\r\n"_s;
    // The program's rewriter ends every line with CR LF, the last one too.
    const QByteArray expected = "<!   >\r\n<!>\r\n<!>\r\n<!alice@mail.test|Alice Example1>\r\n"
                                "<!Quarterly report>\r\n<!Dec 12>\r\n<!2 KB>\r\n"
        + (MessagePage::CutOpening + rewrittenBody + u"</TABLE>\r\n"_s).toUtf8();
    // The fourth line is the one markRead left, so localiseImages works on the file as it now
    // stands, not on what store wrote.
    QCOMPARE(TestFiles::read(download.messageFilePath()), expected);
}

void TestMessageDownload::failedDownloadsLeaveNoEmptyFile()
{
    MessageRecord record = aliceRecord();
    MessageDownload download(m_inbox, record);
    // Storing reserves an empty file for report.pdf in the message directory.
    download.store(messagePage(attachmentLink(0, u"report.pdf"_s)));
    const QString reserved = download.attachmentPath(0);
    QVERIFY(QFile::exists(reserved));

    // A reserved file still empty, as after a failed download, is removed.
    MessageDownload::releaseIfEmpty(reserved);
    QVERIFY(!QFile::exists(reserved));

    // A reserved file that a download filled stays.
    QVERIFY(TestFiles::write(reserved, "content"));
    MessageDownload::releaseIfEmpty(reserved);
    QVERIFY(QFile::exists(reserved));
}

void TestMessageDownload::missingFolderThrowsAndLeavesNothing()
{
    MessageRecord record = aliceRecord();
    // The folder given is a path under the Inbox that does not exist.
    MessageDownload download(m_inbox + u"/missing"_s, record);
    QVERIFY_THROWS_EXCEPTION(FileError, download.store(messagePage(QString())));
    // The Inbox stays empty: neither the missing folder nor any message file or number directory
    // was created.
    QVERIFY(entries(m_inbox).isEmpty());
}

QTEST_GUILESS_MAIN(TestMessageDownload)
#include "tst_messagedownload.moc"
