/*
 * Tests DownloadChosen, which walks a MessageTable and loads the page of each chosen record
 * through a DownloadBrowser. It follows attachment pages to their download links, fetches images,
 * writes numbered message files and folders under the inbox path, and records each record's
 * FetchOutcome. FakeBrowser stands in for the browser: pages and files are lookup tables by
 * address, and every go, wait, start, back and download is appended to steps so the exact order
 * can be compared. stopAt, stopAtDownload, failing and onDownload inject Stop, error statuses and
 * changes made during a download. Several lanes model pages loaded side by side, each with its own
 * history, and init gives every test a fresh data directory and settings.
 */
#include "driver/logic/DownloadBrowser.h"
#include "driver/logic/DownloadChosen.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/logic/MessagePage.h"
#include "tests/support/DriverRecords.h"

#include "common/DataDirectory.h"
#include "common/MessageFile.h"
#include "tests/support/TestFiles.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString MailHost = u"http://127.0.0.1:8025"_s;
const QString Domain = u"mail.test"_s;

// The service's pages as a table: address -> page text; downloads as
// address -> bytes. It records every step so the order can be checked.
class FakeBrowser : public DownloadBrowser
{
public:
    // Page text by address; an address not listed yields an empty page.
    QHash<QString, QString> pages;
    // Download bodies by address; an address not listed makes the download fail.
    QHash<QString, QByteArray> files;
    QString stopAt; // navigating here presses "Stop"
    QString stopAtDownload; // downloading this presses "Stop"
    QStringList failing; // pages that answer with an error status
    std::function<void()> onDownload; // runs once, at the next download
    // Log of browser calls in order, as "go A", "wait L A", "start L A", "back" and "download A".
    QStringList steps;
    QStringList statuses;
    QStringList counters;
    // Once set it stays set: every later navigation fails and stopRequested reports true.
    bool stopped = false;

    // The step is logged before the stop check, so the navigation that met Stop still appears in
    // steps; only a navigation that succeeds is pushed onto the lane's history and so becomes the
    // current page.
    bool navigateAndWait(const QString &address, int) override
    {
        // No address: the load the lane began arrives.
        const QString arriving = address.isEmpty() ? begun.take(lane) : address;
        steps.append((address.isEmpty() ? u"wait %1 "_s.arg(lane) : u"go "_s) + arriving);
        if (!stopAt.isEmpty() && arriving == stopAt)
            stopped = true;
        if (stopped)
            return false;
        history().append(arriving);
        return true;
    }
    // Pops the current page off the lane's history even when stopped; the result only reports
    // whether Stop was pressed.
    bool goBackAndWait(int) override
    {
        steps.append(u"back"_s);
        history().removeLast();
        return !stopped;
    }
    int laneCount = 1;
    int lanes() const override { return laneCount; }
    // Remembers the address for lane l until a wait takes it; starting a second load on a lane
    // before its first was waited for fails the test.
    void startLoad(int l, const QString &address) override
    {
        steps.append(u"start %1 "_s.arg(l) + address);
        QVERIFY(!begun.contains(l));
        begun.insert(l, address);
    }
    // Later calls act on lane l's history and on its begun load.
    void useLane(int l) override { lane = l; }
    int lane = 0;
    QString pageText() override { return pages.value(pageAddress()); }
    // Last address in the current lane's history; empty when that lane has none yet.
    QString pageAddress() override { return history().value(history().size() - 1); }
    bool lastPageFailed() override { return failing.contains(pageAddress()); }
    // onDownload runs before the stop check and before the file is written, which models a change
    // made while the download is in progress; std::exchange clears it first, so it runs once.
    bool downloadToFile(const QString &address, const QString &path) override
    {
        steps.append(u"download "_s + address);
        if (onDownload)
            std::exchange(onDownload, nullptr)();
        // Stop pressed on this download still lets this file be written if its body is listed.
        if (address == stopAtDownload)
            stopped = true;
        if (!files.contains(address))
            return false;
        return TestFiles::write(path, files.value(address));
    }
    bool stopRequested() const override { return stopped; }
    void showStatus(const QString &text) override { statuses.append(text); }
    void showDownloadCounter(const QString &text) override { counters.append(text); }

private:
    // A lane's history is created on its first use.
    QStringList &history() { return histories[lane]; }
    QHash<int, QStringList> histories;
    QHash<int, QString> begun;
};

// Wraps the body in the message frame table and the attachments in the ht division; the tests
// below expect a stored copy to end with the body followed by </TABLE></TABLE>.
QString messagePage(const QString &body, const QString &attachments = {})
{
    return u"<TABLE height=209 width=\"100%\">"_s + body + u"</TABLE><DIV class=ht>"_s + attachments + u"</DIV>"_s;
}

// Record i gets its data from DriverRecords::numbered and a page address unique to its index;
// Selected marks it chosen.
void addRecord(MessageTable &table, int i, bool chosen)
{
    table[i] = DriverRecords::numbered(i);
    table[i].Url = MailHost + u"/cgi-bin/getmsg?msg=M%1"_s.arg(i);
    table[i].Selected = chosen ? 1 : 0;
    table[i].HasAttachment = 0; // the inbox row shows no paper clip; the page may still list files
}

} // namespace

class TestDownloadChosen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void nothingChosenLoadsNothing();
    void storesChosenMessagesWithAttachmentsAndImages();
    void stopDuringTheSecondMessageKeepsTheFirst();
    void failedAttachmentIsReportedAndLeavesNoFile();
    void failedPageStoresNothing_data();
    void failedPageStoresNothing();
    void relativeAddressesResolvedAgainstTheirPage();
    void failedImageKeepsItsAddress();
    void stopEndsTheImageLoop();
    void messageMovedAwaySkipsItsRemainingSteps();
    void announcedAttachmentsMissingFromThePage();
    void pageListingMoreFilesThanLinksIsNotWhole();
    void incompleteCopyCompletedInPlace_data();
    void wideCheckStoresInInboxOrder();
    void wideCheckStoppedKeepsWhatWasStored();
    void incompleteCopyCompletedInPlace();

private:
    // Recreated in init, so each test writes into an empty data directory.
    std::unique_ptr<QTemporaryDir> m_root;
    DownloadSettings m_settings;
};

void TestDownloadChosen::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    const DataDirectory data(m_root->path());
    data.createLayout();
    // The inbox folder of the fresh layout, the fake host and the domain; the same domain appears
    // in the download links the tests use.
    m_settings = { data.folderPath(MessageFolder::Inbox), MailHost, Domain, true, {} };
}

void TestDownloadChosen::nothingChosenLoadsNothing()
{
    MessageTable table;
    addRecord(table, 0, false);
    FakeBrowser browser;
    // False here because nothing was stored; no browser step happens, yet the counter still ends
    // with done.
    QVERIFY(!DownloadChosen(table, 100, browser, m_settings));
    QVERIFY(browser.steps.isEmpty());
    QCOMPARE(browser.counters, QStringList{ MailCheckTexts::CounterDone });
}

void TestDownloadChosen::storesChosenMessagesWithAttachmentsAndImages()
{
    MessageTable table;
    addRecord(table, 0, true);
    addRecord(table, 1, false);
    addRecord(table, 2, true);
    // Record 4 lies beyond the table's end (record 3 is empty).
    addRecord(table, 4, true);

    FakeBrowser browser;
    const QString attachmentPage = MailHost + u"/cgi-bin/getatt?msg=M0&att=0&vscan=scan"_s;
    browser.pages.insert(table[0].Url,
                         messagePage(u"<IMG src=\"http://127.0.0.1:8025/i/p.gif\"><IMG src=\"http://127.0.0.1:8025/i/p.gif\">"_s,
                                     u"<A href=\"/cgi-bin/getatt?msg=M0&amp;att=0&amp;vscan=scan\">../report.pdf</A>"_s));
    browser.pages.insert(attachmentPage,
                         u"<A href=\"http://127.0.0.1:8025/dl?f=1&amp;s=2&amp;domain=mail.test\">Download</A>"_s);
    browser.pages.insert(table[2].Url, messagePage(u"second"_s));
    browser.files.insert(u"http://127.0.0.1:8025/dl?f=1&s=2&domain=mail.test"_s, "PDF");
    browser.files.insert(u"http://127.0.0.1:8025/i/p.gif"_s, "GIF");

    // True: at least one new message file was stored.
    QVERIFY(DownloadChosen(table, 100, browser, m_settings));

    // Record 0 goes to its page, then its attachment page, downloads from there and goes back; the
    // image is fetched once although two tags name it. The inbox is visited again before record
    // 2's page.
    QCOMPARE(browser.steps, (QStringList{
                                u"go "_s + table[0].Url,
                                u"go "_s + attachmentPage,
                                u"download http://127.0.0.1:8025/dl?f=1&s=2&domain=mail.test"_s,
                                u"back"_s,
                                u"download http://127.0.0.1:8025/i/p.gif"_s,
                                u"go "_s + InboxAddress,
                                u"go "_s + table[2].Url,
                            }));
    // Two chosen records lie within the table, so record 4 is never counted.
    QCOMPARE(browser.counters, (QStringList{ u"1  from 2"_s, u"2  from 2"_s, u"done"_s }));
    QCOMPARE(browser.statuses, (QStringList{ MailCheckTexts::LoadingMessage, MailCheckTexts::LoadingAttachment,
                                             u"Loading image(p.gif)"_s, MailCheckTexts::LoadingMessage }));

    const QString inbox = m_settings.inboxPath;
    // The link text ../report.pdf is stored as _report.pdf inside folder 0, so the name cannot
    // reach outside that folder.
    QCOMPARE(TestFiles::read(inbox + u"/0/_report.pdf"_s), QByteArray("PDF"));
    QCOMPARE(TestFiles::read(inbox + u"/0/p.gif"_s), QByteArray("GIF"));
    // The header lists the stored attachment names, each followed by |.
    QCOMPARE(MessageFile::readHeader(inbox + u"/0.html"_s).attachments, u"_report.pdf|"_s);
    // Both image tags now point at the local copy, relative to the inbox.
    QVERIFY(TestFiles::read(inbox + u"/0.html"_s).endsWith("<IMG src=\"0/p.gif\"><IMG src=\"0/p.gif\"></TABLE></TABLE>"));
    // Record 2 is stored as file 1: file numbers count stored messages, not table indexes, and
    // record 1 was not chosen.
    QCOMPARE(MessageFile::readHeader(inbox + u"/1.html"_s).correspondent, u"|s2@mail.test|Sender 20"_s);
    QCOMPARE(MessageFile::readHeader(inbox + u"/1.html"_s).attachments, QString());
    QVERIFY(QFileInfo(inbox + u"/1"_s).isDir());
    // No third file, since record 4 lies past the end of the table.
    QVERIFY(!QFile::exists(inbox + u"/2.html"_s));
    // A page that lists no files leaves HasAttachment at 0.
    QCOMPARE(table[2].HasAttachment, 0);
    QCOMPARE(table[0].Fetched, FetchOutcome::StoredWhole);
    QCOMPARE(table[1].Fetched, FetchOutcome::NotTried);
    QCOMPARE(table[2].Fetched, FetchOutcome::StoredWhole);
}

void TestDownloadChosen::stopDuringTheSecondMessageKeepsTheFirst()
{
    MessageTable table;
    FakeBrowser browser;
    for (int i = 0; i < 5; ++i) {
        addRecord(table, i, true);
        browser.pages.insert(table[i].Url, messagePage(u"message %1"_s.arg(i)));
    }
    // Stop is met on the navigation to record 1, so only record 0 is stored.
    browser.stopAt = table[1].Url;

    QVERIFY(!DownloadChosen(table, 100, browser, m_settings));
    QDir inbox(m_settings.inboxPath);
    QCOMPARE(inbox.entryList({ u"*.html"_s }, QDir::Files), QStringList{ u"0.html"_s });
    QVERIFY(TestFiles::read(inbox.filePath(u"0.html"_s)).endsWith("message 0</TABLE></TABLE>"));
    // The one file left is 0.html, hidden files included, so record 1 leaves no partial file.
    QCOMPARE(inbox.entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestDownloadChosen::failedAttachmentIsReportedAndLeavesNoFile()
{
    MessageTable table;
    addRecord(table, 0, true);
    FakeBrowser browser;
    browser.pages.insert(table[0].Url,
                         messagePage(u"x"_s, u"<A href=\"/att?n=1&amp;vscan=scan\">gone.pdf</A>"
                                             u"<A href=\"/att?n=2&amp;vscan=scan\">kept.pdf</A>"_s));
    // The first attachment page has no download link, so that attachment fails while the second
    // still goes on.
    browser.pages.insert(MailHost + u"/att?n=1&vscan=scan"_s, u"<P>no download link</P>"_s);
    browser.pages.insert(MailHost + u"/att?n=2&vscan=scan"_s, u"<A href=\"http://h/k?domain=mail.test\">k</A>"_s);
    browser.files.insert(u"http://h/k?domain=mail.test"_s, "K");

    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    QVERIFY(browser.statuses.contains(MailCheckTexts::AttachmentNotSaved));
    const QString directory = m_settings.inboxPath + u"/0"_s;
    // Only kept.pdf: the failed attachment leaves no empty or partial file behind.
    QCOMPARE(QDir(directory).entryList(QDir::Files), QStringList{ u"kept.pdf"_s });
    QCOMPARE(TestFiles::read(directory + u"/kept.pdf"_s), QByteArray("K"));
    // Stored, but not whole: it must stay on the service.
    QCOMPARE(table[0].Fetched, FetchOutcome::Incomplete);
}

// Three ways record 0's page can fail while record 1's page loads fine.
void TestDownloadChosen::failedPageStoresNothing_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("error status") << u"status"_s;
    QTest::newRow("no message frame") << u"frame"_s;
    QTest::newRow("no link in the row") << u"link"_s;
}

void TestDownloadChosen::failedPageStoresNothing()
{
    QFETCH(QString, failure);
    MessageTable table;
    FakeBrowser browser;
    for (int i = 0; i < 2; ++i) {
        addRecord(table, i, true);
        browser.pages.insert(table[i].Url, messagePage(u"message %1"_s.arg(i)));
    }
    // status makes the browser report an error, frame replaces the page with one lacking the
    // message table, and link clears the record's address.
    if (failure == u"status"_s)
        browser.failing.append(table[0].Url);
    else if (failure == u"frame"_s)
        browser.pages.insert(table[0].Url, u"<H3>Error 500</H3><P>Please try again later.</P>"_s);
    else
        table[0].Url.clear();

    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    QCOMPARE(table[0].Fetched, FetchOutcome::PageFailed);
    QCOMPARE(table[1].Fetched, FetchOutcome::StoredWhole);
    QVERIFY(browser.statuses.contains(MailCheckTexts::MessageNotLoaded));
    // No header-only file: the one message file is the second message's.
    QDir inbox(m_settings.inboxPath);
    // The second message becomes file 0, because a failed page takes no number.
    QCOMPARE(inbox.entryList({ u"*.html"_s }, QDir::Files), QStringList{ u"0.html"_s });
    QVERIFY(TestFiles::read(inbox.filePath(u"0.html"_s)).endsWith("message 1</TABLE></TABLE>"));
    // The counter still ends with done after a failed page.
    QCOMPARE(browser.counters.constLast(), MailCheckTexts::CounterDone);
}

// Links are resolved against the page they appear on: the root-relative src against the host, the
// plain relative src and the attachment link against the message page's /cgi-bin/ directory, and
// the download link against the attachment page.
void TestDownloadChosen::relativeAddressesResolvedAgainstTheirPage()
{
    MessageTable table;
    addRecord(table, 0, true);
    FakeBrowser browser;
    browser.pages.insert(table[0].Url,
                         messagePage(u"<IMG src=\"/i/p.gif\"><IMG src=\"pics/q.png\">"_s,
                                     u"<A class=att href=\"getatt?msg=M0&amp;att=0&amp;vscan=scan\" title=x>R&amp;D.pdf</A>"_s));
    const QString attachmentPage = MailHost + u"/cgi-bin/getatt?msg=M0&att=0&vscan=scan"_s;
    // R%26D.pdf stays encoded in the download address, while the stored name comes from the
    // attachment link text, where R&amp;D.pdf is decoded to R&D.pdf.
    browser.pages.insert(attachmentPage, u"<A href=\"download/R%26D.pdf?f=1&amp;domain=mail.test\">Download</A>"_s);
    browser.files.insert(MailHost + u"/cgi-bin/download/R%26D.pdf?f=1&domain=mail.test"_s, "RD");
    browser.files.insert(MailHost + u"/i/p.gif"_s, "P");
    browser.files.insert(MailHost + u"/cgi-bin/pics/q.png"_s, "Q");

    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    QCOMPARE(browser.steps, (QStringList{
                                u"go "_s + table[0].Url,
                                u"go "_s + attachmentPage,
                                u"download "_s + MailHost + u"/cgi-bin/download/R%26D.pdf?f=1&domain=mail.test"_s,
                                u"back"_s,
                                u"download "_s + MailHost + u"/i/p.gif"_s,
                                u"download "_s + MailHost + u"/cgi-bin/pics/q.png"_s,
                            }));
    const QString inbox = m_settings.inboxPath;
    QCOMPARE(TestFiles::read(inbox + u"/0/R&D.pdf"_s), QByteArray("RD"));
    QCOMPARE(MessageFile::readHeader(inbox + u"/0.html"_s).attachments, u"R&D.pdf|"_s);
    QVERIFY(TestFiles::read(inbox + u"/0.html"_s).contains("<IMG src=\"0/p.gif\"><IMG src=\"0/q.png\">"));
    QCOMPARE(table[0].Fetched, FetchOutcome::StoredWhole);
}

void TestDownloadChosen::failedImageKeepsItsAddress()
{
    MessageTable table;
    addRecord(table, 0, true);
    FakeBrowser browser;
    browser.pages.insert(table[0].Url, messagePage(u"<IMG src=\"http://gone.test/a.gif\"><IMG src=\"http://h/b.gif\">"_s));
    browser.files.insert(u"http://h/b.gif"_s, "B");

    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    const QByteArray stored = TestFiles::read(m_settings.inboxPath + u"/0.html"_s);
    // The image that could not be fetched keeps its remote address, and the fetched one points at
    // folder 0.
    QVERIFY(stored.contains("<IMG src=\"http://gone.test/a.gif\"><IMG src=\"0/b.gif\">"));
    QCOMPARE(QDir(m_settings.inboxPath + u"/0"_s).entryList(QDir::Files), QStringList{ u"b.gif"_s });
    // An image is no part of what must be stored whole.
    QCOMPARE(table[0].Fetched, FetchOutcome::StoredWhole);
}

void TestDownloadChosen::stopEndsTheImageLoop()
{
    MessageTable table;
    addRecord(table, 0, true);
    addRecord(table, 1, true);
    FakeBrowser browser;
    browser.pages.insert(table[0].Url, messagePage(u"<IMG src=\"http://h/a.gif\"><IMG src=\"http://h/b.gif\">"_s));
    browser.files.insert(u"http://h/a.gif"_s, "A");
    browser.stopAtDownload = u"http://h/a.gif"_s;

    // Stop is pressed during the first image download: the second image is not tried and record
    // 1's page is never loaded.
    QVERIFY(!DownloadChosen(table, 100, browser, m_settings));
    QCOMPARE(browser.steps.filter(u"download"_s), QStringList{ u"download http://h/a.gif"_s });
    QVERIFY(!browser.steps.contains(u"go "_s + table[1].Url));
    // What came in before Stop is still pointed at.
    QVERIFY(TestFiles::read(m_settings.inboxPath + u"/0.html"_s).contains("<IMG src=\"0/a.gif\"><IMG src=\"http://h/b.gif\">"));
}

void TestDownloadChosen::messageMovedAwaySkipsItsRemainingSteps()
{
    // The user moves the message to another folder while its first attachment
    // comes in: its remaining attachments and images are skipped, the check
    // goes on with the next message.
    MessageTable table;
    addRecord(table, 0, true);
    addRecord(table, 1, true);
    FakeBrowser browser;
    browser.pages.insert(table[0].Url,
                         messagePage(u"<IMG src=\"http://h/a.gif\">"_s,
                                     u"<A href=\"/att?n=1&amp;vscan=scan\">one.pdf</A><A href=\"/att?n=2&amp;vscan=scan\">two.pdf</A>"_s));
    browser.pages.insert(MailHost + u"/att?n=1&vscan=scan"_s, u"<A href=\"http://h/k1?domain=mail.test\">k</A>"_s);
    browser.pages.insert(table[1].Url, messagePage(u"second"_s));
    const QString inbox = m_settings.inboxPath;
    // Registers the k1 body under its address, then clears stopAtDownload, so no Stop is pressed
    // in this test.
    browser.stopAtDownload = u"http://h/k1?domain=mail.test"_s;
    browser.files.insert(browser.stopAtDownload, "K1");
    browser.stopAtDownload.clear();
    // Runs during the first attachment download and removes record 0's copy and folder, as moving
    // the message away would.
    browser.onDownload = [&] {
        QDir(inbox + u"/0"_s).removeRecursively();
        QFile::remove(inbox + u"/0.html"_s);
    };

    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    // Only the first attachment was downloaded; the image and the second attachment page were
    // skipped.
    QCOMPARE(browser.steps.filter(u"download"_s), QStringList{ u"download http://h/k1?domain=mail.test"_s });
    QVERIFY(!browser.steps.contains(u"go "_s + MailHost + u"/att?n=2&vscan=scan"_s));
    // Part of record 0 was never stored, so it is Incomplete.
    QCOMPARE(table[0].Fetched, FetchOutcome::Incomplete);
    QCOMPARE(table[1].Fetched, FetchOutcome::StoredWhole);
    // Either file number may hold record 1 once file 0 has been removed.
    QVERIFY(QFile::exists(inbox + u"/0.html"_s) || QFile::exists(inbox + u"/1.html"_s));
}

void TestDownloadChosen::announcedAttachmentsMissingFromThePage()
{
    // The inbox row showed the paper clip; the page lists no file (its links
    // lack the marker, or the service left them out): the message is stored
    // but not whole, so it is never deleted.
    MessageTable table;
    addRecord(table, 0, true);
    // The inbox row showed the paper clip.
    table[0].HasAttachment = 1;
    FakeBrowser browser;
    browser.pages.insert(table[0].Url, messagePage(u"body"_s, u"<A href=\"/files/report.pdf\">report.pdf</A>"_s));
    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    QCOMPARE(table[0].Fetched, FetchOutcome::Incomplete);
    QVERIFY(browser.statuses.contains(MailCheckTexts::AttachmentNotSaved));
}

void TestDownloadChosen::pageListingMoreFilesThanLinksIsNotWhole()
{
    MessageTable table;
    addRecord(table, 0, true);
    table[0].HasAttachment = 1;
    FakeBrowser browser;
    // The page announces 2 attachments but offers one link, so the shortfall alone keeps the
    // message from being whole.
    browser.pages.insert(table[0].Url,
                         messagePage(u"body"_s, u"Attachments (2): <A href=\"/att?n=1&amp;vscan=scan\">a.pdf</A>"_s));
    browser.pages.insert(MailHost + u"/att?n=1&vscan=scan"_s, u"<A href=\"http://h/a?domain=mail.test\">a</A>"_s);
    browser.files.insert(u"http://h/a?domain=mail.test"_s, "A");
    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    // The one file offered is stored, the message is not whole.
    QCOMPARE(TestFiles::read(m_settings.inboxPath + u"/0/a.pdf"_s), QByteArray("A"));
    QCOMPARE(table[0].Fetched, FetchOutcome::Incomplete);
    // The message still got file number 0.
    QCOMPARE(table[0].StoredNumber, 0);
}

// change says what happens to the first copy between the two checks; completed says whether the
// second check fills the copy in.
void TestDownloadChosen::incompleteCopyCompletedInPlace_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("completed");
    QTest::newRow("the missing file comes") << QString() << true;
    QTest::newRow("the user read the copy meanwhile") << u"read"_s << true;
    QTest::newRow("the copy was moved away") << u"moved"_s << false;
    QTest::newRow("its number is another message's now") << u"replaced"_s << false;
    QTest::newRow("the page lists other files now") << u"relisted"_s << false;
}

void TestDownloadChosen::incompleteCopyCompletedInPlace()
{
    QFETCH(QString, change);
    QFETCH(bool, completed);
    // First check: of two attachments one is not saved.
    MessageTable table;
    addRecord(table, 0, true);
    table[0].HasAttachment = 1;
    FakeBrowser browser;
    const QString twoFiles = u"<A href=\"/att?n=1&amp;vscan=scan\">one.pdf</A><A href=\"/att?n=2&amp;vscan=scan\">two.pdf</A>"_s;
    browser.pages.insert(table[0].Url, messagePage(u"<IMG src=\"http://h/p.gif\">body"_s, twoFiles));
    browser.pages.insert(MailHost + u"/att?n=1&vscan=scan"_s, u"<A href=\"http://h/1?domain=mail.test\">1</A>"_s);
    browser.pages.insert(MailHost + u"/att?n=2&vscan=scan"_s, u"<A href=\"http://h/2?domain=mail.test\">2</A>"_s);
    browser.files.insert(u"http://h/1?domain=mail.test"_s, "ONE");
    browser.files.insert(u"http://h/p.gif"_s, "GIF");
    // First check: one.pdf and the image are stored, but two.pdf fails because no body is listed
    // for its download yet.
    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    QCOMPARE(table[0].Fetched, FetchOutcome::Incomplete);
    QCOMPARE(table[0].StoredNumber, 0);
    const QString inbox = m_settings.inboxPath;
    const QByteArray firstCopy = TestFiles::read(inbox + u"/0.html"_s);

    if (change == u"read"_s)
        QVERIFY(TestFiles::write(inbox + u"/0.html"_s, QByteArray(firstCopy).replace("<!|s0@", "<!s0@")));
    else if (change == u"moved"_s)
        QVERIFY(QFile::remove(inbox + u"/0.html"_s));
    else if (change == u"replaced"_s)
        QVERIFY(TestFiles::write(inbox + u"/0.html"_s, "<!>\r\n<!>\r\n<!>\r\n<!|x@y|X0>\r\n<!Other>\r\n<!>\r\n<!>\r\nother"));
    else if (change == u"relisted"_s)
        browser.pages.insert(table[0].Url, messagePage(u"body"_s, twoFiles + u"<A href=\"/att?n=3&amp;vscan=scan\">3.pdf</A>"_s));
    // Snapshot to show later that the message file itself is not rewritten.
    const QByteArray before = TestFiles::read(inbox + u"/0.html"_s);

    // The next check, with the missing file offered and another message stored
    // meanwhile: the copy is completed, never stored again.
    QVERIFY(TestFiles::write(inbox + u"/1.html"_s, "<!>\r\n<!>\r\n<!>\r\n<!|a@b|A0>\r\n<!>\r\n<!>\r\n<!>\r\n"));
    browser.files.insert(u"http://h/2?domain=mail.test"_s, "TWO");
    browser.steps.clear();
    MessageTable next;
    addRecord(next, 0, true);
    next[0].HasAttachment = 1;
    // CompleteInto 0 asks this check to finish the copy stored as file 0 rather than store the
    // message anew.
    next[0].CompleteInto = 0;
    QVERIFY(!DownloadChosen(next, 100, browser, m_settings)); // no new message file
    QCOMPARE(next[0].Fetched, completed ? FetchOutcome::StoredWhole : FetchOutcome::Incomplete);
    QCOMPARE(next[0].StoredNumber, 0);
    // In the moved case only 1.html is left, since no new file is written.
    QCOMPARE(QDir(inbox).entryList({ u"*.html"_s }, QDir::Files).size(), change == u"moved"_s ? 1 : 2);
    // The message file itself is left as it was: its images are in place.
    if (change != u"moved"_s)
        QCOMPARE(TestFiles::read(inbox + u"/0.html"_s), before);
    // Only the missing attachment is fetched again; one.pdf and the image are not downloaded a
    // second time.
    QCOMPARE(browser.steps.filter(u"download"_s),
             completed ? QStringList{ u"download http://h/2?domain=mail.test"_s } : QStringList());
    if (completed) {
        QCOMPARE(TestFiles::read(inbox + u"/0/one.pdf"_s), QByteArray("ONE"));
        QCOMPARE(TestFiles::read(inbox + u"/0/two.pdf"_s), QByteArray("TWO"));
    } else {
        QVERIFY(!QFile::exists(inbox + u"/0/two.pdf"_s));
    }
    // Folder 0 holds one.pdf, p.gif and two.pdf when completed, otherwise only the first two.
    QCOMPARE(QDir(inbox + u"/0"_s).entryList(QDir::Files | QDir::Hidden).size(), completed ? 3 : 2);
}

void TestDownloadChosen::wideCheckStoresInInboxOrder()
{
    // Three lanes, five chosen messages and one not chosen between them; the
    // second chosen page fails and the third has an attachment.
    MessageTable table;
    FakeBrowser browser;
    browser.laneCount = 3;
    for (int i = 0; i < 6; ++i) {
        addRecord(table, i, i != 1);
        browser.pages.insert(table[i].Url, messagePage(u"message %1"_s.arg(i)));
    }
    // Record 2 is the second chosen record, and its page reports an error status.
    browser.failing.append(table[2].Url);
    browser.pages.insert(table[3].Url, messagePage(u"message 3"_s, u"<A href=\"/att?n=3&amp;vscan=scan\">three.txt</A>"_s));
    browser.pages.insert(MailHost + u"/att?n=3&vscan=scan"_s, u"<A href=\"http://h/3?domain=mail.test\">3</A>"_s);
    browser.files.insert(u"http://h/3?domain=mail.test"_s, "THREE");

    QVERIFY(DownloadChosen(table, 100, browser, m_settings));
    const auto url = [&table](int i) { return table[i].Url; };
    // The three lanes begin records 0, 2 and 3, and are then waited for in inbox order. Each freed
    // lane begins the next chosen page: lane 0 takes 4 and lane 1 takes 5. Record 3's attachment
    // is followed with go and back on lane 2, and record 1 is never begun.
    QCOMPARE(browser.steps, (QStringList{
                                u"start 0 "_s + url(0), u"start 1 "_s + url(2), u"start 2 "_s + url(3),
                                u"wait 0 "_s + url(0), u"start 0 "_s + url(4),
                                u"wait 1 "_s + url(2), u"start 1 "_s + url(5),
                                u"wait 2 "_s + url(3), u"go "_s + MailHost + u"/att?n=3&vscan=scan"_s,
                                u"download http://h/3?domain=mail.test"_s, u"back"_s,
                                u"wait 0 "_s + url(4),
                                u"wait 1 "_s + url(5),
                            }));
    // Back on lane 0 once the check ends.
    QCOMPARE(browser.lane, 0);
    // One counter line for each of the five chosen records, the failed one included.
    QCOMPARE(browser.counters, (QStringList{ u"1  from 5"_s, u"2  from 5"_s, u"3  from 5"_s, u"4  from 5"_s,
                                             u"5  from 5"_s, u"done"_s }));
    // The numbers a check of one page gives: inbox order, the failed page
    // taking none.
    const QString inbox = m_settings.inboxPath;
    // Records 0, 3, 4 and 5 get numbers 0 to 3, the same numbers a one-lane check would give.
    QCOMPARE(QDir(inbox).entryList({ u"*.html"_s }, QDir::Files, QDir::Name),
             (QStringList{ u"0.html"_s, u"1.html"_s, u"2.html"_s, u"3.html"_s }));
    int n = 0;
    for (int i : { 0, 3, 4, 5 }) {
        QVERIFY(TestFiles::read(inbox + u"/%1.html"_s.arg(n)).endsWith(u"message %1</TABLE></TABLE>"_s.arg(i).toUtf8()));
        QCOMPARE(table[i].StoredNumber, n);
        QCOMPARE(table[i].Fetched, FetchOutcome::StoredWhole);
        ++n;
    }
    // Record 3's attachment goes into folder 1, which is named for its file number, not its table
    // index.
    QCOMPARE(TestFiles::read(inbox + u"/1/three.txt"_s), QByteArray("THREE"));
    QCOMPARE(table[1].Fetched, FetchOutcome::NotTried);
    QCOMPARE(table[2].Fetched, FetchOutcome::PageFailed);
}

void TestDownloadChosen::wideCheckStoppedKeepsWhatWasStored()
{
    MessageTable table;
    FakeBrowser browser;
    browser.laneCount = 4;
    for (int i = 0; i < 6; ++i) {
        addRecord(table, i, true);
        browser.pages.insert(table[i].Url, messagePage(u"message %1"_s.arg(i)));
    }
    browser.stopAt = table[2].Url;

    QVERIFY(!DownloadChosen(table, 100, browser, m_settings));
    // Four lanes begin records 0 to 3, and waiting for 0 and 1 frees lanes that begin 4 and 5,
    // making 6 starts. The wait for record 2 meets Stop, making 3 waits.
    QCOMPARE(browser.steps.filter(u"wait"_s).size(), 3);
    QCOMPARE(browser.steps.filter(u"start"_s).size(), 6);
    QCOMPARE(browser.lane, 0);
    QDir inbox(m_settings.inboxPath);
    // Only records 0 and 1 are stored; records 2 to 5 stay NotTried although 3 to 5 were begun.
    QCOMPARE(inbox.entryList({ u"*.html"_s }, QDir::Files, QDir::Name), (QStringList{ u"0.html"_s, u"1.html"_s }));
    for (int i : { 2, 3, 4, 5 })
        QCOMPARE(table[i].Fetched, FetchOutcome::NotTried);

    // Stop while a message's image comes in: no further page is begun.
    MessageTable again;
    FakeBrowser imaged;
    imaged.laneCount = 2;
    for (int i = 0; i < 4; ++i) {
        addRecord(again, i, true);
        imaged.pages.insert(again[i].Url, messagePage(u"<IMG src=\"http://h/%1.gif\">"_s.arg(i)));
    }
    // Two lanes begin records 0 and 1; the wait for record 0 succeeds and its image download
    // presses Stop, so nothing else is started or waited for.
    imaged.stopAtDownload = u"http://h/0.gif"_s;
    QVERIFY(!DownloadChosen(again, 100, imaged, m_settings));
    QCOMPARE(imaged.steps.filter(u"start"_s).size(), 2);
    QCOMPARE(imaged.steps.filter(u"wait"_s).size(), 1);
    QCOMPARE(imaged.lane, 0);
}

QTEST_GUILESS_MAIN(TestDownloadChosen)
#include "tst_downloadchosen.moc"
