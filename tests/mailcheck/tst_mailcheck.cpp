/*
 * Drives the program's mail check against a test web-mail service, once for each markup style that
 * addMarkupRows supplies as global data. Each function starts with a fresh service (init), seeds
 * extra messages and faults through admin requests, and writes accounts and options into the data
 * directory. It then runs check() and compares the inbox files and the service's deleted and
 * unread flags with what the options require. Hooks handed to whileRunning act while a check runs:
 * they click Stop, tick a grid row, change settings or add a message. The window opened in
 * initTestCase serves every function.
 */
#include "driver/logic/MailCheckTexts.h"
#include "common/SignInWaits.h"
#include "tests/service/ExportsTest.h"
#include "tests/support/TestMain.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTableView>

using namespace Qt::StringLiterals;

// The mail check as the program runs it.
class tst_MailCheck : public ExportsTest
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void wrongPasswordThenGoodAccount();
    void newMessagesNumberedIntoGaps();
    void attachmentsAndImagesStoredLocally();
    void tidiesOnlyTheFetchedMessages_data();
    void tidiesOnlyTheFetchedMessages();
    void stopLeavesWholeFilesAndOwesSignOut();
    void selectionPanelFetchesTickedRowOnly();
    void hostileAttachmentNameStaysInside();
    void everyMarkupStyleStoredWholeAndFailedPageKept();
    void removesOnlyWhatIsStoredWhole_data();
    void removesOnlyWhatIsStoredWhole();
    void incompleteCopyCompletedByTheNextCheck();
    void sameFilesAtEveryWidth();
    void settingsChangedDuringACheckApplyToTheNext();
    void stopDuringImagesEndsTheCheck();
    void storesEachMessageOnceUntilForgotten();
    void alreadyStoredListedUnticked();
    void everyInboxPageInOneCheck();
    void refusedPasswordNeverTriedByTheTimer();

private:
    void writeSettings(const QList<AccountEntry> &accounts, const MailOptions &options);
    QByteArray inboxFile(const QString &relative) const;
};

namespace {

// The tests expect the fixture service to hold, for Anna, two new messages (Invoice 114, Books
// <ready>) and one already read (Photos & plans).
const AccountEntry Anna{ u"Anna"_s, u"anna@webmail.test"_s, u"anna2026"_s };
const AccountEntry Ben{ u"Ben"_s, u"ben@webmail.test"_s, u"ben2026"_s };

// Deleting from the server is on by default, as several tests verify, so this variant leaves every
// message on the service.
MailOptions plainOptions()
{
    MailOptions options;
    options.DeleteFromServer = false;
    return options;
}

// An unread message with a short HTML body for Anna's address unless another is given; callers add
// images or attachments before posting it to /_admin/messages.
QJsonObject message(const QString &subject, const QString &date,
                    const QString &account = Anna.EMail)
{
    return QJsonObject{ { u"account"_s, account }, { u"from"_s, u"Pia Lind"_s },
                        { u"fromAddress"_s, u"pia@north.test"_s }, { u"subject"_s, subject },
                        { u"date"_s, date }, { u"importance"_s, u"normal"_s }, { u"unread"_s, true },
                        { u"html"_s, u"<p>Hello.</p>"_s } };
}

} // namespace

void tst_MailCheck::initTestCase()
{
    openWindow();
}

// Global rows make every function run once per markup style; init and the style-dependent tests
// read the row with QFETCH_GLOBAL.
void tst_MailCheck::initTestCase_data()
{
    addMarkupRows();
}

void tst_MailCheck::init()
{
    // A new service for each function, so messages, faults and sessions from an earlier function
    // never carry over.
    startService();
    QFETCH_GLOBAL(QString, markup);
    admin("/_admin/markup", QJsonObject{ { u"style"_s, markup } });
}

void tst_MailCheck::cleanup()
{
    stopService();
}

void tst_MailCheck::cleanupTestCase()
{
    closeWindow();
}

void tst_MailCheck::writeSettings(const QList<AccountEntry> &accounts, const MailOptions &options)
{
    Settings::saveAccounts(m_data, accounts);
    Settings::saveOptions(m_data, options);
}

// An empty array when the file is missing, so a missing file compares unequal to any expected
// non-empty content.
QByteArray tst_MailCheck::inboxFile(const QString &relative) const
{
    QFile file(m_data.folderPath(MessageFolder::Inbox) + u'/' + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_MailCheck::wrongPasswordThenGoodAccount()
{
    // The wrong password comes first: the check still succeeds, ends on the second account and
    // stores its two new messages, so one refused sign-in does not stop the accounts after it.
    writeSettings({ { u"Ben"_s, Ben.EMail, u"wrong"_s }, Anna }, plainOptions());

    QVERIFY(check());
    QVERIFY(!m_window->isVisible());
    QCOMPARE(label(u"accountName"_s)->text(), u"Anna"_s);
    // Only the two rows that are new on the service are fetched.
    QCOMPARE(inboxFiles().filter(u".html"_s), QStringList({ u"0.html"_s, u"1.html"_s }));
}

void tst_MailCheck::newMessagesNumberedIntoGaps()
{
    const QString inbox = m_data.folderPath(MessageFolder::Inbox);
    // Seeds numbers 0, 1 and 3 with minimal seven-line headers; the two new messages must fill the
    // free numbers 2 and 4.
    for (const QString &name : { u"0.html"_s, u"1.html"_s, u"3.html"_s })
        TextFile::writeAtomically(inbox + u'/' + name, "<!>\r\n<!>\r\n<!>\r\n<!|a|b0>\r\n<!>\r\n<!>\r\n<!>\r\nold");
    writeSettings({ Anna }, plainOptions());

    QVERIFY(check());
    // The invoice is the newer message, so it takes the lower free number, 2; the books message
    // takes 4.
    const QByteArray invoice = inboxFile(u"2.html"_s);
    const QByteArray books = inboxFile(u"4.html"_s);
    // The header lines carry the inbox row's texts as the page wrote them.
    QVERIFY(invoice.startsWith("<!   >\r\n<!invoice.pdf|notes.txt|>\r\n<!>\r\n"
                               "<!|jonas@consult.test|Jonas Albrecht0>\r\n<!Invoice 114>\r\n"
                               "<!Dec 10>\r\n<!1 KB>\r\n<TABLE "));
    QVERIFY(books.startsWith("<! >\r\n<!>\r\n<!>\r\n<!|news@library.test|news@library.test0>\r\n"
                             "<!Books &lt;ready&gt;>\r\n<!Dec 9>\r\n<!1 KB>\r\n<TABLE "));
    const QList<QByteArray> lines = invoice.split('\n');
    QVERIFY(lines.size() > 7);
    QVERIFY(lines.at(5).startsWith("<!") && lines.at(5).endsWith(">\r"));
    QVERIFY(lines.at(6).startsWith("<!") && lines.at(6).endsWith(">\r"));
    // The message cut: the fixed frame around the page's message.
    QVERIFY(lines.at(7).startsWith("<TABLE height=209 width=\"100%\" bgColor=#ffffff> "));
    QVERIFY(invoice.endsWith("</TABLE>"));
    QVERIFY(invoice.contains("Invoice attached."));
    // Both gaps were filled, so no number past the highest existing one is used.
    QVERIFY(!inboxFiles().contains(u"5.html"_s));
}

void tst_MailCheck::attachmentsAndImagesStoredLocally()
{
    // Two references to the same cid image, in two quoting styles, and a second image given as
    // text instead of base64.
    QJsonObject pictured = message(u"Pictures"_s, u"2026-12-12T09:00:00"_s);
    pictured[u"html"_s] = u"<p><img src=\"cid:sun.png\"> <img src='cid:sun.png'> <img src=\"cid:moon.gif\"></p>"_s;
    pictured[u"images"_s] = QJsonArray{
        QJsonObject{ { u"name"_s, u"sun.png"_s }, { u"type"_s, u"image/png"_s }, { u"base64"_s, u"iVBORw0KGgo="_s } },
        QJsonObject{ { u"name"_s, u"moon.gif"_s }, { u"type"_s, u"image/gif"_s }, { u"text"_s, u"GIF89a"_s } } };
    admin("/_admin/messages", pictured);
    MailOptions options = plainOptions();
    options.DownloadImages = true;
    writeSettings({ Anna }, options);

    QVERIFY(check());
    // Newest first: the pictures, the invoice, the books.
    const QByteArray pictures = inboxFile(u"0.html"_s);
    // Both references to the same image now point at the one local copy in the message's numbered
    // directory.
    QCOMPARE(pictures.count("src=\"0/sun.png\""), 2);
    QCOMPARE(pictures.count("src=\"0/moon.gif\""), 1);
    QCOMPARE(inboxFile(u"0/sun.png"_s), QByteArray::fromBase64("iVBORw0KGgo="));
    QCOMPARE(inboxFile(u"0/moon.gif"_s), QByteArray("GIF89a"));

    // The attachment links carry "&amp;" on the page; both files arrive whole.
    QCOMPARE(inboxFile(u"1/invoice.pdf"_s), QByteArray::fromBase64("JVBERi0xLjQKJUVPRgo="));
    QCOMPARE(inboxFile(u"1/notes.txt"_s), QByteArray("line one\r\nline two\r\n"));
    // Books has no attachments, so 2.html stands alone; the listing also shows that no other file
    // is written.
    QCOMPARE(inboxFiles(), QStringList({ u"0.html"_s, u"0/moon.gif"_s, u"0/sun.png"_s, u"1.html"_s,
                                         u"1/invoice.pdf"_s, u"1/notes.txt"_s, u"2.html"_s }));
}

// Only marking, only deleting, and both; when deletion is on, the marking makes no difference to
// the end result.
void tst_MailCheck::tidiesOnlyTheFetchedMessages_data()
{
    QTest::addColumn<bool>("markUnread");
    QTest::addColumn<bool>("remove");
    QTest::newRow("mark unread") << true << false;
    QTest::newRow("delete") << false << true;
    QTest::newRow("mark unread, then delete") << true << true;
}

// Only the two new messages that were fetched are touched; the read one, Photos & plans, remains
// as it was in every row.
void tst_MailCheck::tidiesOnlyTheFetchedMessages()
{
    QFETCH(bool, markUnread);
    QFETCH(bool, remove);
    MailOptions options = plainOptions();
    options.LeaveUnreadOnServer = markUnread;
    options.DeleteFromServer = remove;
    writeSettings({ Anna }, options);

    QVERIFY(check());
    QCOMPARE(inboxFiles().filter(u".html"_s).size(), 2);

    QStringList present;
    for (const QJsonValue &value : messagesOf(Anna.EMail)) {
        const QJsonObject m = value.toObject();
        if (m.value(u"deleted"_s).toBool())
            continue;
        // Each remaining subject is tagged " (new)" when still unread, so the marking shows in the
        // comparison.
        present.append(m.value(u"subject"_s).toString() + (m.value(u"unread"_s).toBool() ? u" (new)"_s : QString()));
    }
    present.sort();
    QStringList expected{ u"Photos & plans"_s };
    if (!remove) {
        const QString mark = markUnread ? u" (new)"_s : QString();
        expected += { u"Books <ready>"_s + mark, u"Invoice 114"_s + mark };
    }
    expected.sort();
    QCOMPARE(present, expected);
}

void tst_MailCheck::stopLeavesWholeFilesAndOwesSignOut()
{
    // Five new notes for Ben, each message page delayed by 800 ms, so the hook has time to press
    // Stop in the middle of the run.
    for (int i = 1; i <= 5; ++i)
        admin("/_admin/messages", message(u"Note %1"_s.arg(i), u"2026-12-12T0%1:00:00"_s.arg(i), Ben.EMail));
    admin("/_admin/faults", QJsonObject{ { u"path"_s, u"/cgi-bin/getmsg"_s }, { u"delayMs"_s, 800 } });
    writeSettings({ Ben }, plainOptions());

    QLabel *counter = label(u"deliveryCounter"_s);
    bool stopped = false;
    whileRunning([&] {
        // The counter text has two spaces; Stop is clicked once, when the counter shows the second
        // of five.
        if (!stopped && counter->text() == u"2  from 5"_s) {
            stopped = true;
            m_window->findChild<QPushButton *>(u"stopButton"_s)->click();
        }
    });
    QVERIFY(!check());
    QCOMPARE(label(u"statusLine"_s)->text(), u"The process is stopped!"_s);
    // Only the first message fetched, Note 5 (the newest), is on disk; the one in flight when Stop
    // came is not stored at all.
    QCOMPARE(inboxFiles(), QStringList{ u"0.html"_s });
    QVERIFY(inboxFile(u"0.html"_s).contains("<!Note 5>"));
    // The stop leaves the sign-out owed: the settings file reads "Logout" and the service still
    // holds one session.
    QCOMPARE(TextFile::readAll(m_data.settingsFile(Settings::LogoutFile)), u"Logout"_s);
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 1);

    // The next check signs the stopped account out before anything else: a
    // wrong password then finds no session left to ride on.
    writeSettings({ { Ben.Name, Ben.EMail, u"wrong"_s } }, plainOptions());
    QVERIFY(!check());
    const qsizetype signOut = m_statuses.indexOf(u"Logout"_s);
    // A missing "Server search" gives -1 and fails the comparison, so both statuses must appear,
    // with the sign-out first.
    QVERIFY2(signOut >= 0 && signOut < m_statuses.indexOf(u"Server search"_s),
             qPrintable(m_statuses.join(u" / "_s)));
    QCOMPARE(label(u"statusLine"_s)->text(), u"Autorisation error!"_s);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_service->adminState().value(u"sessions"_s).toArray().size(), 0);
    // After the owed sign-out the file is back to "None" and the service holds no session.
    QCOMPARE(TextFile::readAll(m_data.settingsFile(Settings::LogoutFile)), u"None"_s);
    QCOMPARE(inboxFiles(), QStringList{ u"0.html"_s });
}

void tst_MailCheck::selectionPanelFetchesTickedRowOnly()
{
    // Agenda is newer than the two fixture messages, so the grid lists Agenda, Invoice 114, then
    // Books.
    admin("/_admin/messages", message(u"Agenda"_s, u"2026-12-12T09:00:00"_s));
    MailOptions options = plainOptions();
    options.ShowSelectBar = true;
    options.DeleteFromServer = true;
    writeSettings({ Anna }, options);

    QTableView *grid = selectionGrid();
    QVERIFY(grid);
    QPushButton *ok = button(u"Ok"_s);
    QVERIFY(ok);
    int listed = -1;
    whileRunning([&] {
        // The hook acts once, on the first pass where the grid is visible; listed stays -1 if it
        // never appears.
        if (listed >= 0 || !grid->isVisible())
            return;
        listed = grid->model()->rowCount();
        // Row 1 is Invoice 114; column 4 holds the subject (as alreadyStoredListedUnticked reads
        // it), and a click there ticks the row.
        const QRect second = grid->visualRect(grid->model()->index(1, 4));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
        ok->click();
    });

    QVERIFY(check());
    QCOMPARE(listed, 3);
    // Only the ticked row is fetched, into 0.html; server deletion is on, so only it leaves the
    // service.
    QCOMPARE(inboxFiles().filter(u".html"_s), QStringList{ u"0.html"_s });
    QVERIFY(inboxFile(u"0.html"_s).contains("<!Invoice 114>"));
    // Only the fetched message is deleted; the unticked new ones stay new.
    QStringList present;
    for (const QJsonValue &value : messagesOf(Anna.EMail)) {
        if (!value.toObject().value(u"deleted"_s).toBool())
            present.append(value.toObject().value(u"subject"_s).toString());
    }
    present.sort();
    QCOMPARE(present, QStringList({ u"Agenda"_s, u"Books <ready>"_s, u"Photos & plans"_s }));
}

void tst_MailCheck::hostileAttachmentNameStaysInside()
{
    // One name climbs out with ../ toward the settings directory, and the other has the same last
    // part, so the two could collide once the path is stripped.
    QJsonObject hostile = message(u"Hostile"_s, u"2026-12-12T09:00:00"_s);
    hostile[u"attachments"_s] = QJsonArray{
        QJsonObject{ { u"name"_s, u"../../SETTINGS/accounts.txt"_s }, { u"type"_s, u"text/plain"_s }, { u"text"_s, u"evil"_s } },
        QJsonObject{ { u"name"_s, u"accounts.txt"_s }, { u"type"_s, u"text/plain"_s }, { u"text"_s, u"plain"_s } } };
    admin("/_admin/messages", hostile);
    writeSettings({ Anna }, plainOptions());
    const QString accountsBefore = TextFile::readAll(m_data.settingsFile(Settings::AccountsFile));

    QVERIFY(check());
    QCOMPARE(TextFile::readAll(m_data.settingsFile(Settings::AccountsFile)), accountsBefore);
    // All entries equal only the directories when no plain file was written at the top of MAIL.
    QCOMPARE(QDir(m_data.root() + u"/MAIL"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QDir(m_data.root() + u"/MAIL"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    // Both arrive inside the message directory, neither over the other.
    const QStringList inside = QDir(m_data.folderPath(MessageFolder::Inbox) + u"/0"_s).entryList(QDir::Files);
    // Both files are inside message 0's directory; their stored names are not fixed, so the test
    // compares their sorted contents.
    QCOMPARE(inside.size(), 2);
    QByteArrayList contents;
    for (const QString &name : inside)
        contents.append(inboxFile(u"0/"_s + name));
    std::sort(contents.begin(), contents.end());
    QCOMPARE(contents, QByteArrayList({ "evil", "plain" }));
}

void tst_MailCheck::everyMarkupStyleStoredWholeAndFailedPageKept()
{
    QFETCH_GLOBAL(QString, markup);
    const QString &style = markup;
    // The ampersands in the subject and in the attachment name check escaping in the header lines
    // and in the stored file name.
    QJsonObject report = message(u"Report R&D"_s, u"2026-12-12T09:00:00"_s);
    report[u"html"_s] = u"<p>Chart: <img src=\"cid:chart.png\"> as promised.</p>"_s;
    report[u"images"_s] = QJsonArray{ QJsonObject{ { u"name"_s, u"chart.png"_s }, { u"type"_s, u"image/png"_s },
                                                   { u"base64"_s, u"iVBORw0KGgo="_s } } };
    report[u"attachments"_s] = QJsonArray{ QJsonObject{ { u"name"_s, u"R&D notes.txt"_s }, { u"type"_s, u"text/plain"_s },
                                                        { u"text"_s, u"research"_s } } };
    admin("/_admin/messages", report);
    // The newest message, fetched first: its page fails, and the check goes on.
    admin("/_admin/messages", message(u"Broken page"_s, u"2026-12-13T09:00:00"_s));
    // Stays -1 if the subject is not found; the fault is keyed by this id.
    int brokenId = -1;
    for (const QJsonValue &value : messagesOf(Anna.EMail)) {
        if (value.toObject().value(u"subject"_s).toString() == u"Broken page"_s)
            brokenId = value.toObject().value(u"id"_s).toInt();
    }
    admin("/_admin/faults", QJsonObject{ { u"message"_s, brokenId }, { u"serverError"_s, true } });
    MailOptions options; // as a new user has them: delete from the server on
    options.DownloadImages = true;
    QVERIFY(options.DeleteFromServer);
    writeSettings({ Anna }, options);

    // The failed page does not make the whole check fail.
    QVERIFY(check());

    // Every new message stored whole, newest first; the failed one not at all.
    QCOMPARE(inboxFiles(), QStringList({ u"0.html"_s, u"0/R&D notes.txt"_s, u"0/chart.png"_s, u"1.html"_s,
                                         u"1/invoice.pdf"_s, u"1/notes.txt"_s, u"2.html"_s }));
    const QByteArray report0 = inboxFile(u"0.html"_s);
    QVERIFY(report0.startsWith("<!>\r\n<!R&D notes.txt|>\r\n<!>\r\n<!|pia@north.test|Pia Lind0>\r\n"));
    // The stored page has the image tag in upper case with its local path.
    QVERIFY(report0.contains("Chart: <IMG src=\"0/chart.png\"> as promised."));
    QVERIFY(!report0.contains("Virus scanning"));
    // Page furniture wearing the frame's marker before the frame is no part
    // of the mail.
    QVERIFY(!report0.contains("promo") && !report0.contains("Upgrade") && !report0.contains("calendar"));
    // Only the pretty style serves quoted earlier text, and it must survive the cut.
    if (style == u"pretty"_s)
        QVERIFY(report0.contains("Earlier words") && report0.contains("quote ends"));
    QCOMPARE(inboxFile(u"0/R&D notes.txt"_s), QByteArray("research"));
    QCOMPARE(inboxFile(u"0/chart.png"_s), QByteArray::fromBase64("iVBORw0KGgo="));
    QVERIFY(inboxFile(u"1.html"_s).startsWith("<!   >\r\n<!invoice.pdf|notes.txt|>\r\n<!>\r\n"
                                               "<!|jonas@consult.test|Jonas Albrecht0>\r\n<!Invoice 114>\r\n"
                                               "<!Dec 10>\r\n<!1 KB>\r\n"));
    QVERIFY(inboxFile(u"1.html"_s).contains("Invoice attached."));
    QCOMPARE(inboxFile(u"1/invoice.pdf"_s), QByteArray::fromBase64("JVBERi0xLjQKJUVPRgo="));
    QVERIFY(inboxFile(u"2.html"_s).startsWith("<! >\r\n<!>\r\n<!>\r\n<!|news@library.test|news@library.test0>\r\n"));

    // Exactly the stored messages are deleted; the failed one stays, offered
    // again as new; the read one nobody chose is untouched.
    QStringList present;
    for (const QJsonValue &value : messagesOf(Anna.EMail)) {
        const QJsonObject m = value.toObject();
        if (!m.value(u"deleted"_s).toBool())
            present.append(m.value(u"subject"_s).toString() + (m.value(u"unread"_s).toBool() ? u" (new)"_s : QString()));
    }
    present.sort();
    // The three stored messages were deleted; the failed one stays and is still new, and the read
    // one nobody chose is untouched.
    QCOMPARE(present, QStringList({ u"Broken page (new)"_s, u"Photos & plans"_s }));
    QCOMPARE(label(u"statusLine"_s)->text(), u"1 message could not be fetched; it stays on the server"_s);
    QVERIFY(m_window->isVisible());
}

void tst_MailCheck::removesOnlyWhatIsStoredWhole_data()
{
    // The fault is posted to /_admin/faults when not empty, special picks extra set-up, and
    // staying lists subjects that must never be deleted.
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("special");
    QTest::addColumn<QStringList>("staying");
    // Neither is new: Photos & plans is read in the fixture and Archive is posted read below, so a
    // check must not delete them.
    const QStringList notNew{ u"Photos & plans"_s, u"Archive"_s };
    QTest::newRow("as served") << QJsonObject() << QString() << notNew;
    QTest::newRow("more than eleven attachments") << QJsonObject() << u"thirteen"_s << notNew;
    QTest::newRow("a box ticked on a row nobody chose")
        << QJsonObject{ { u"account"_s, Anna.EMail }, { u"pretickedBox"_s, true } } << QString() << notNew;
    QTest::newRow("date rows between the days")
        << QJsonObject{ { u"account"_s, Anna.EMail }, { u"separatorRows"_s, true } } << QString() << notNew;
    QTest::newRow("boxes named by place, one value")
        << QJsonObject{ { u"account"_s, Anna.EMail }, { u"constantBoxes"_s, true } } << QString() << notNew;
    QTest::newRow("a message arrives while the check runs")
        << QJsonObject{ { u"account"_s, Anna.EMail }, { u"constantBoxes"_s, true } } << u"arrives"_s
        << notNew + QStringList{ u"Late news"_s };
    QTest::newRow("an attachment address leads to the sign-in page")
        << QJsonObject{ { u"path"_s, u"/cgi-bin/download/trap.txt"_s }, { u"endSession"_s, true } } << u"trap"_s
        << notNew + QStringList{ u"Trap"_s };
    QTest::newRow("a listed file offered without its link")
        << QJsonObject{ { u"unlinkedAttachment"_s, true } } << u"withheld"_s
        << notNew + QStringList{ u"Withheld"_s };
    QTest::newRow("an attachment trickles")
        << QJsonObject{ { u"path"_s, u"/cgi-bin/download/slow.txt"_s }, { u"trickleMs"_s, 100 } } << u"slow"_s
        << notNew + QStringList{ u"Slow"_s };
}

void tst_MailCheck::removesOnlyWhatIsStoredWhole()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, special);
    QFETCH(QStringList, staying);

    // What each message's attachments hold, to compare with what is stored.
    QHash<QString, QHash<QString, QByteArray>> contents{
        { u"Invoice 114"_s, { { u"invoice.pdf"_s, QByteArray::fromBase64("JVBERi0xLjQKJUVPRgo=") },
                              { u"notes.txt"_s, QByteArray("line one\r\nline two\r\n") } } },
        { u"Books <ready>"_s, {} } };
    // Posts a message whose attachments hold "subject / name" and records those bytes under the
    // subject for the byte-for-byte comparison.
    const auto withFiles = [&](const QString &subject, const QString &date, const QStringList &names) {
        QJsonObject m = message(subject, date);
        QJsonArray parts;
        for (const QString &name : names) {
            const QString text = subject + u" / "_s + name;
            parts.append(QJsonObject{ { u"name"_s, name }, { u"type"_s, u"text/plain"_s }, { u"text"_s, text } });
            contents[subject].insert(name, text.toUtf8());
        }
        m[u"attachments"_s] = parts;
        admin("/_admin/messages", m);
    };
    // An old message already read: the last row of the page.
    QJsonObject archive = message(u"Archive"_s, u"2026-11-01T08:00:00"_s);
    // Read, so it is no candidate for fetching or removal.
    archive[u"unread"_s] = false;
    admin("/_admin/messages", archive);
    if (special == u"thirteen"_s) {
        QStringList names;
        for (int i = 1; i <= 13; ++i)
            names.append(u"part%1.txt"_s.arg(i));
        withFiles(u"Thirteen"_s, u"2026-12-12T10:00:00"_s, names);
    } else if (special == u"trap"_s) {
        withFiles(u"Trap"_s, u"2026-12-08T10:00:00"_s, { u"trap.txt"_s });
    } else if (special == u"withheld"_s) {
        withFiles(u"Withheld"_s, u"2026-12-12T10:00:00"_s, { u"shown.txt"_s, u"withheld.txt"_s });
        // The fault needs the message's id, known only after posting, so it is filled in here
        // before the fault is sent.
        for (const QJsonValue &value : messagesOf(Anna.EMail)) {
            if (value.toObject().value(u"subject"_s).toString() == u"Withheld"_s)
                fault[u"message"_s] = value.toObject().value(u"id"_s).toInt();
        }
    } else if (special == u"slow"_s) {
        withFiles(u"Slow"_s, u"2026-12-12T10:00:00"_s, { u"slow.txt"_s });
        DeploymentValues deployment = Settings::loadDeployment(m_data);
        // This row pairs the trickling download with a download time limit of two seconds from the
        // deployment values.
        deployment.DownloadTotalSeconds = 2;
        Settings::saveDeployment(m_data, deployment);
    }
    if (!fault.isEmpty())
        admin("/_admin/faults", fault);
    if (special == u"arrives"_s) {
        bool arrived = false;
        whileRunning([&] {
            // Fires once, as the check starts deleting; the new message must not be swept away
            // with the fetched ones.
            if (!arrived && status() == MailCheckTexts::DeleteMessages) {
                arrived = true;
                admin("/_admin/messages", message(u"Late news"_s, u"2026-12-13T11:00:00"_s));
            }
        });
    }
    MailOptions options;
    QVERIFY(options.DeleteFromServer);
    writeSettings({ Anna }, options);

    // The result is not checked, because some rows end with an error status; the assertions below
    // hold either way.
    check();

    // Subjects as the header lines write them.
    const auto escaped = [](QString text) {
        // The ampersand is replaced first, so the &lt; and &gt; added after it are not escaped
        // again; "Books <ready>" becomes "Books &lt;ready&gt;".
        return text.replace(u'&', u"&amp;"_s).replace(u'<', u"&lt;"_s).replace(u'>', u"&gt;"_s);
    };
    QHash<QString, QString> storedAs; // header subject -> message file
    const QString inbox = m_data.folderPath(MessageFolder::Inbox);
    for (const QString &name : QDir(inbox).entryList({ u"*.html"_s }, QDir::Files)) {
        const QList<QByteArray> lines = inboxFile(name).split('\n');
        QVERIFY(lines.size() > 4);
        // The subject line "<!Invoice 114>\r" loses ">\r" to chopped(2) and "<!" to mid(2),
        // leaving "Invoice 114".
        const QString subject = QString::fromUtf8(lines.at(4)).chopped(2).mid(2);
        // Two files with one subject would mean a message stored twice.
        QVERIFY2(!storedAs.contains(subject), qPrintable(u"stored twice: "_s + subject));
        // Dropping ".html" gives the number that also names the message's attachment directory.
        storedAs.insert(subject, name.chopped(5));
    }
    QStringList removed;
    for (const QJsonValue &value : messagesOf(Anna.EMail)) {
        const QJsonObject m = value.toObject();
        const QString subject = m.value(u"subject"_s).toString();
        if (!m.value(u"deleted"_s).toBool())
            continue;
        removed.append(subject);
        QVERIFY2(!staying.contains(subject), qPrintable(u"removed: "_s + subject));
        // Removed from the service: stored here whole, byte for byte.
        const QString number = storedAs.value(escaped(subject));
        QVERIFY2(!number.isEmpty(), qPrintable(u"removed but not stored: "_s + subject));
        const QHash<QString, QByteArray> files = contents.value(subject);
        // Subjects absent from contents give an empty hash, so a deleted message with attachments
        // nobody recorded fails here.
        QCOMPARE(m.value(u"attachments"_s).toArray().size(), files.size());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QCOMPARE(inboxFile(number + u'/' + it.key()), it.value());
    }
    // Something was removed, unless the service's session was lost.
    if (special != u"trap"_s)
        QVERIFY2(removed.contains(u"Invoice 114"_s), qPrintable(m_statuses.join(u" / "_s)));
}

void tst_MailCheck::incompleteCopyCompletedByTheNextCheck()
{
    // Two attachments, where the second gets a server error on the first check.
    QJsonObject withheld = message(u"Two files"_s, u"2026-12-12T10:00:00"_s);
    withheld[u"attachments"_s] = QJsonArray{
        QJsonObject{ { u"name"_s, u"first.txt"_s }, { u"type"_s, u"text/plain"_s }, { u"text"_s, u"one"_s } },
        QJsonObject{ { u"name"_s, u"second.txt"_s }, { u"type"_s, u"text/plain"_s }, { u"text"_s, u"two"_s } } };
    admin("/_admin/messages", withheld);
    admin("/_admin/faults", QJsonObject{ { u"path"_s, u"/cgi-bin/download/second.txt"_s }, { u"serverError"_s, true } });
    MailOptions options; // delete from the server on
    QVERIFY(options.DeleteFromServer);
    writeSettings({ Anna }, options);
    const auto onService = [this] {
        for (const QJsonValue &value : messagesOf(Anna.EMail)) {
            if (value.toObject().value(u"subject"_s).toString() == u"Two files"_s)
                return value.toObject();
        }
        return QJsonObject();
    };

    // The result is not checked, because the download failure ends the check with an error.
    check();
    QString number;
    // The message's number is read from the directory that holds first.txt.
    for (const QString &name : inboxFiles()) {
        if (name.endsWith(u"/first.txt"_s))
            number = name.section(u'/', 0, 0);
    }
    QVERIFY2(!number.isEmpty(), qPrintable(inboxFiles().join(u", "_s)));
    const QStringList messagesBefore = inboxFiles().filter(u".html"_s);
    QVERIFY(!inboxFiles().contains(number + u"/second.txt"_s));
    // Not whole: kept on the service, and offered again as new.
    QVERIFY(!onService().value(u"deleted"_s).toBool());
    QVERIFY(onService().value(u"unread"_s).toBool());
    const QByteArray copy = inboxFile(number + u".html"_s);

    // The service gives the file now: the next check completes the copy in
    // its own directory, stores no second one, and only then deletes it.
    admin("/_admin/faults/clear", {});
    QVERIFY(check());
    // No new message file appears, and the existing page keeps its bytes; only the missing
    // attachment is added.
    QCOMPARE(inboxFiles().filter(u".html"_s), messagesBefore);
    QCOMPARE(inboxFile(number + u".html"_s), copy);
    QCOMPARE(inboxFile(number + u"/first.txt"_s), QByteArray("one"));
    QCOMPARE(inboxFile(number + u"/second.txt"_s), QByteArray("two"));
    // Deleted only now that the copy is whole.
    QVERIFY(onService().value(u"deleted"_s).toBool());
}

void tst_MailCheck::sameFilesAtEveryWidth()
{
    // The same mailbox checked one page at a time and four pages wide: the
    // same files under the same numbers, byte for byte, and the same
    // messages left on the service.
    QFETCH_GLOBAL(QString, markup);
    QList<QMap<QString, QByteArray>> stored;
    QList<QStringList> left;
    for (const int width : { 1, 4 }) {
        // The second pass starts a fresh service with the same style, so both passes begin from
        // identical messages.
        if (width != 1) {
            stopService();
            startService();
            admin("/_admin/markup", QJsonObject{ { u"style"_s, markup } });
        }
        for (int i = 0; i < 9; ++i) {
            // Dates from Dec 10 (i = 0) to Dec 18 (i = 8); notes 0, 3 and 6 also carry an image
            // and an attachment.
            QJsonObject m = message(u"Note %1"_s.arg(i), u"2026-12-1%1T08:00:00"_s.arg(i));
            if (i % 3 == 0) {
                m[u"html"_s] = u"<p>See <img src=\"cid:p%1.png\"></p>"_s.arg(i);
                m[u"images"_s] = QJsonArray{ QJsonObject{ { u"name"_s, u"p%1.png"_s.arg(i) }, { u"type"_s, u"image/png"_s },
                                                          { u"base64"_s, u"iVBORw0KGgo="_s } } };
                m[u"attachments"_s] = QJsonArray{ QJsonObject{
                    { u"name"_s, u"n%1.txt"_s.arg(i) }, { u"type"_s, u"text/plain"_s }, { u"text"_s, u"note %1"_s.arg(i) } } };
            }
            admin("/_admin/messages", m);
        }
        // Note 4's page fails in both passes, so the comparison covers a failure in the middle of
        // the list.
        for (const QJsonValue &value : messagesOf(Anna.EMail)) {
            if (value.toObject().value(u"subject"_s).toString() == u"Note 4"_s)
                admin("/_admin/faults", QJsonObject{ { u"message"_s, value.toObject().value(u"id"_s).toInt() },
                                                     { u"serverError"_s, true } });
        }
        DeploymentValues deployment = Settings::loadDeployment(m_data);
        deployment.CheckWidth = width;
        Settings::saveDeployment(m_data, deployment);
        MailOptions options;
        options.DownloadImages = true;
        writeSettings({ Anna }, options);

        // The result is not checked, because Note 4's failure is expected.
        check();
        QMap<QString, QByteArray> files;
        for (const QString &name : inboxFiles())
            files.insert(name, inboxFile(name));
        stored.append(files);
        QStringList onService;
        for (const QJsonValue &value : messagesOf(Anna.EMail)) {
            if (!value.toObject().value(u"deleted"_s).toBool())
                onService.append(value.toObject().value(u"subject"_s).toString());
        }
        onService.sort();
        left.append(onService);
    }
    // Comparing the names first gives a short message when a file is missing or extra, before
    // comparing the bytes.
    QCOMPARE(stored.at(1).keys(), stored.at(0).keys());
    QCOMPARE(stored.at(1), stored.at(0));
    QCOMPARE(left.at(1), left.at(0));
    // Note 4 failed, so it stays; Note 3 has an image and an attachment and was stored whole, so
    // it was deleted under the default options.
    QVERIFY(left.at(0).contains(u"Note 4"_s));
    QVERIFY(!left.at(0).contains(u"Note 3"_s));
}

// The first check runs with deletion off; in the middle of it the hook turns deletion on and asks
// for another check.
void tst_MailCheck::settingsChangedDuringACheckApplyToTheNext()
{
    writeSettings({ Anna }, plainOptions());
    MailOptions deleting = plainOptions();
    deleting.DeleteFromServer = true;
    bool changed = false;
    whileRunning([&] {
        // The user switches "delete from server" on and checks again while
        // the first check fetches.
        if (!changed && status() == MailCheckTexts::LoadingMessage) {
            changed = true;
            writeSettings({ Anna }, deleting);
            VisibleForm(0);
            CheckMail();
        }
    });
    QVERIFY(check());
    QVERIFY(changed);
    // The running check keeps the options it started with, so nothing is deleted.
    for (const QJsonValue &value : messagesOf(Anna.EMail))
        QVERIFY(!value.toObject().value(u"deleted"_s).toBool());

    // The next check works with what was read.
    admin("/_admin/messages", message(u"Agenda"_s, u"2026-12-12T09:00:00"_s));
    QVERIFY(check());
    for (const QJsonValue &value : messagesOf(Anna.EMail)) {
        const QJsonObject m = value.toObject();
        // Only Agenda is new; the fixture's two were already stored and are not fetched again, so
        // they are not deleted either.
        QCOMPARE(m.value(u"deleted"_s).toBool(), m.value(u"subject"_s).toString() == u"Agenda"_s);
    }
}

void tst_MailCheck::stopDuringImagesEndsTheCheck()
{
    // Five images, each delayed 30 seconds by the fault below.
    QJsonObject pictured = message(u"Pictures"_s, u"2026-12-12T09:00:00"_s);
    QJsonArray images;
    QString html;
    for (int i = 0; i < 5; ++i) {
        images.append(QJsonObject{ { u"name"_s, u"p%1.gif"_s.arg(i) }, { u"type"_s, u"image/gif"_s }, { u"text"_s, u"GIF89a"_s } });
        html += u"<img src=\"cid:p%1.gif\">"_s.arg(i);
    }
    pictured[u"html"_s] = html;
    pictured[u"images"_s] = images;
    admin("/_admin/messages", pictured);
    // Every picture takes long: Stop must not wait for them.
    admin("/_admin/faults", QJsonObject{ { u"path"_s, u"/cgi-bin/getimage/"_s }, { u"delayMs"_s, 30000 } });
    // Default options, with deletion on, so the check of no deletions after a stop means
    // something.
    MailOptions options;
    options.DownloadImages = true;
    writeSettings({ Anna }, options);

    bool stopped = false;
    whileRunning([&] {
        // Clicks Stop once, as soon as the status shows an image loading.
        if (!stopped && label(u"statusLine"_s)->text().startsWith(u"Loading image("_s)) {
            stopped = true;
            m_window->findChild<QPushButton *>(u"stopButton"_s)->click();
        }
    });
    QVERIFY(!check());
    QVERIFY(stopped);
    QCOMPARE(label(u"statusLine"_s)->text(), u"The process is stopped!"_s);
    // The message itself is stored; its pictures keep their addresses, and
    // nothing was deleted on the service after a stop.
    QCOMPARE(inboxFiles(), QStringList{ u"0.html"_s });
    // All five image references still point at the service's addresses.
    QCOMPARE(inboxFile(u"0.html"_s).count("/cgi-bin/getimage/"), 5);
    for (const QJsonValue &value : messagesOf(Anna.EMail))
        QVERIFY(!value.toObject().value(u"deleted"_s).toBool());
}

void tst_MailCheck::storesEachMessageOnceUntilForgotten()
{
    MailOptions options = plainOptions();
    options.LeaveUnreadOnServer = true;
    writeSettings({ Anna }, options);
    const QStringList firstTwo{ u"0.html"_s, u"1.html"_s };

    QVERIFY(check());
    QCOMPARE(inboxFiles().filter(u".html"_s), firstTwo);
    // "Leave unread" shows them as new again; they are not fetched again.
    QVERIFY(check());
    QCOMPARE(inboxFiles().filter(u".html"_s), firstTwo);
    // The service starting afresh with the same messages brings nothing new.
    admin("/_admin/reset", {});
    QVERIFY(check());
    QCOMPARE(inboxFiles().filter(u".html"_s), firstTwo);
    // A message that arrives meanwhile is fetched, and only it.
    admin("/_admin/messages", message(u"Agenda"_s, u"2026-12-12T09:00:00"_s));
    QVERIFY(check());
    QCOMPARE(inboxFiles().filter(u".html"_s).size(), 3);
    // Numbers 0 and 1 are taken, so the new message is stored as 2.
    QVERIFY(inboxFile(u"2.html"_s).contains("<!Agenda>"));

    // Forgetting brings every new message back once.
    Settings::forgetStoredMessages(m_data);
    QVERIFY(check());
    // The three stored messages stay, and Invoice 114, Books and Agenda are stored once more: 3 +
    // 3 = 6.
    QCOMPARE(inboxFiles().filter(u".html"_s).size(), 6);
    QVERIFY(check());
    QCOMPARE(inboxFiles().filter(u".html"_s).size(), 6);
}

void tst_MailCheck::alreadyStoredListedUnticked()
{
    MailOptions options = plainOptions();
    options.LeaveUnreadOnServer = true;
    writeSettings({ Anna }, options);
    // The first check stores the fixture's two new messages; they stay new on the service because
    // of "leave unread".
    QVERIFY(check());
    admin("/_admin/messages", message(u"Agenda"_s, u"2026-12-12T09:00:00"_s));
    options.ShowSelectBar = true;
    writeSettings({ Anna }, options);

    QTableView *grid = selectionGrid();
    QVERIFY(grid);
    QPushButton *ok = button(u"Ok"_s);
    QVERIFY(ok);
    QStringList subjects;
    QStringList ticks;
    whileRunning([&] {
        // The hook reads the grid once, on the first pass where it is visible, then presses Ok.
        if (!subjects.isEmpty() || !grid->isVisible())
            return;
        const QAbstractItemModel *model = grid->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            // Column 4 holds the subject, escaped as in the header lines; column 2 holds the tick,
            // whose text is empty when unticked.
            subjects.append(model->index(row, 4).data().toString());
            ticks.append(model->index(row, 2).data().toString());
        }
        ok->click();
    });

    QVERIFY(check());
    // Stored messages are listed with the "(already stored) " prefix after the new one, and none
    // of them is ticked.
    QCOMPARE(subjects, QStringList({ u"Agenda"_s, u"(already stored) Invoice 114"_s,
                                     u"(already stored) Books &lt;ready&gt;"_s }));
    QCOMPARE(ticks, QStringList({ QString(), QString(), QString() }));
    // "Ok" with nothing ticked fetches nothing.
    QCOMPARE(inboxFiles().filter(u".html"_s).size(), 2);
}

void tst_MailCheck::everyInboxPageInOneCheck()
{
    // 300 new messages over pages of 100, older than the two of the fixture.
    admin("/_admin/paging", QJsonObject{ { u"pageSize"_s, 100 } });
    // One minute apart from Nov 1, so every holiday message is older than the fixture's two.
    const QDateTime first(QDate(2026, 11, 1), QTime(0, 0));
    for (int i = 0; i < 300; ++i) {
        // The number is padded to three digits with zeros: 7 becomes "Holiday 007".
        admin("/_admin/messages", message(u"Holiday %1"_s.arg(i, 3, 10, QChar(u'0')),
                                          first.addSecs(i * 60).toString(Qt::ISODate)));
    }
    writeSettings({ Anna }, plainOptions());
    QStringList accountLines;
    whileRunning([&] {
        const QString text = label(u"accountName"_s)->text();
        // Records each text of the account label once, when it changes.
        if (accountLines.isEmpty() || accountLines.constLast() != text)
            accountLines.append(text);
    });

    QVERIFY(check());
    // The fixture's two plus the 300 holiday messages.
    QCOMPARE(inboxFiles().filter(u".html"_s).size(), 302);
    // The label names the batch; 300 messages over pages of 100 give three batches.
    QVERIFY2(accountLines.contains(u"Anna \u2013 Batch 2 of 3"_s), qPrintable(accountLines.join(u" / "_s)));
    QVERIFY(m_statuses.contains(u"Reading inbox page 3"_s));
    // Numbered in the inbox's order, newest first: the fixture's two, then
    // the holiday mail as the service lists it, page after page.
    QVERIFY(inboxFile(u"0.html"_s).contains("<!Invoice 114>"));
    QVERIFY(inboxFile(u"2.html"_s).contains("<!Holiday 299>"));
    // Number 150 is the 149th holiday message in newest-first order: 299 - (150 - 2) = 151.
    QVERIFY(inboxFile(u"150.html"_s).contains("<!Holiday 151>"));
    QVERIFY(inboxFile(u"301.html"_s).contains("<!Holiday 000>"));
}

void tst_MailCheck::refusedPasswordNeverTriedByTheTimer()
{
    // After wrong sign-ins the service locks the account for 30 minutes.
    admin("/_admin/lockout", QJsonObject{ { u"on"_s, true }, { u"minutes"_s, 30 } });
    writeSettings({ { u"Ben"_s, Ben.EMail, u"wrong"_s } }, plainOptions());
    // The service's count of sign-in attempts; -2 once it locked the account.
    const auto signInAttempts = [this] {
        for (const QJsonValue &entry : m_service->adminState().value(u"accounts"_s).toArray()) {
            const QJsonObject account = entry.toObject();
            if (account.value(u"address"_s).toString() == Ben.EMail) {
                if (account.value(u"lockedOut"_s).toBool())
                    return -2;
                return account.value(u"signInAttempts"_s).toInt();
            }
        }
        return -1;
    };

    // The first check tries (its one sign-in may reach the service as more
    // than one request); an hour of ticks at one minute does not.
    QVERIFY(!check());
    // Further attempts are counted against this first number, however many requests one sign-in
    // takes.
    const int once = signInAttempts();
    QVERIFY(once >= 1);
    for (int tick = 0; tick < 60; ++tick)
        QVERIFY(!check());
    QCOMPARE(signInAttempts(), once);
    // The status says the check waits for a new password instead of signing in.
    QVERIFY(m_statuses.contains(SignInWaits::waitingForPassword(u"Ben"_s)));

    // "Check mail" tries once more, and the timer again does not.
    Settings::markUserStartedCheck(m_data);
    QVERIFY(!check());
    // One more sign-in, of the same size as the first.
    QCOMPARE(signInAttempts(), 2 * once);
    // The mark is used up by that check, so the next timer check does not sign in.
    QVERIFY(!QFile::exists(m_data.settingsFile(Settings::UserCheckFile)));
    QVERIFY(!check());
    QCOMPARE(signInAttempts(), 2 * once);

    // A changed password is tried by the timer's next check, and works.
    writeSettings({ Ben }, plainOptions());
    QVERIFY(check());
    // Changing the password makes the timer try again, and the check succeeds.
    QVERIFY(signInAttempts() > 2 * once);
}

// A check of 300 messages, run in every markup style on a busy machine, takes
// longer than the test library's five minutes a function.
static const bool longerFunctions =
    qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT") || qputenv("QTEST_FUNCTION_TIMEOUT", "1200000");

// longerFunctions is set during static initialisation, before this main runs, so the 1200000 ms
// (twenty-minute) limit is in place when the test library reads QTEST_FUNCTION_TIMEOUT; a value
// already set in the environment is kept.
ZENTRIO_BROWSER_TEST_MAIN(tst_MailCheck)

#include "tst_mailcheck.moc"
