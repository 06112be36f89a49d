#include "tests/killcampaign/CampaignOperations.h"

#include "tests/killcampaign/CampaignFolders.h"

#include "app/compose/StoredCopy.h"
#include "app/store/FolderLister.h"
#include "app/store/MessageExchange.h"
#include "app/store/MessageMover.h"
#include "app/store/ReadMarks.h"
#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "driver/logic/DownloadBrowser.h"
#include "driver/logic/DownloadChosen.h"

#include "app/update/logic/DriverChoice.h"
#include "app/update/logic/ReleaseStatement.h"
#include "common/DriverFileNames.h"
#include "app/update/logic/UpdateCheck.h"
#include "app/update/logic/UpdateFiles.h"

#include <QCryptographicHash>
#include <QDate>
#include <QTcpServer>
#include <QTcpSocket>

#include <sodium.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace CampaignOperations {

namespace {

// The service address that the fetch's pages and files are keyed under; the fetch page's absolute
// image address points at it too.
const QString MailHost = QStringLiteral("http://127.0.0.1:8025");

// Repeats the text, e.g. bytesOf("pdf0", 3000) gives 4 × 3000 = 12000 bytes; a repeat below 1
// gives empty bytes.
QByteArray bytesOf(const char *text, int repeat)
{
    return QByteArray(text).repeated(repeat);
}

// The service's pages and files as a table. Downloads are written the way
// the driver's browser writes them: staged beside the file and put over it
// only when complete.
class TableBrowser : public DownloadBrowser
{
public:
    // Page address -> page text; an address not in the table reads as an empty page.
    QHash<QString, QString> pages;
    // Download address -> file bytes; an address not in the table makes downloadToFile fail.
    QHash<QString, QByteArray> files;

    // Message pages load on this many pages at once, as a check several
    // pages wide loads them.
    int laneCount = 1;

    // An empty address finishes the load that startLoad began on the current lane, taking it out
    // of m_begun so it is used once; any other address is opened directly. Either way it becomes
    // the lane's newest history entry, and loading never fails.
    bool navigateAndWait(const QString &address, int) override
    {
        history().append(address.isEmpty() ? m_begun.take(m_lane) : address);
        return true;
    }
    // Drops the lane's newest history entry, so pageAddress returns the one before it.
    bool goBackAndWait(int) override
    {
        history().removeLast();
        return true;
    }
    int lanes() const override { return laneCount; }
    void startLoad(int lane, const QString &address) override { m_begun.insert(lane, address); }
    void useLane(int lane) override { m_lane = lane; }
    QString pageText() override { return pages.value(pageAddress()); }
    // The current lane's newest history entry; on an empty history this is an empty address, whose
    // page text is empty.
    QString pageAddress() override { return history().value(history().size() - 1); }
    bool lastPageFailed() override { return false; }
    // A missing address fails at once. Otherwise the bytes go to a staged file in the target's
    // folder and are synced, and only then is the staged file put over the target. A run killed
    // part-way thus leaves the target as it was, with at most a staging entry beside it.
    bool downloadToFile(const QString &address, const QString &path) override
    {
        if (!files.contains(address))
            return false;
        try {
            FileOps::StagedFile staged(QFileInfo(path).absolutePath(), path);
            staged.write(files.value(address));
            staged.finish(FileOps::Sync::Content);
            staged.placeOver(path);
            return true;
        } catch (const FileError &) {
            return false; // a download that could not be written is a failed download
        }
    }
    bool stopRequested() const override { return false; }
    void showStatus(const QString &) override {}
    void showDownloadCounter(const QString &) override {}

private:
    // Each lane has its own history, created empty on first use; m_lane is set by useLane and
    // starts at lane 0.
    QStringList &history() { return m_histories[m_lane]; }
    QHash<int, QStringList> m_histories;
    QHash<int, QString> m_begun;
    int m_lane = 0;
};

// The maker's update files over HTTP on the loopback, served in the same
// thread as the check's local event loop.
class UpdateServer
{
public:
    QHash<QString, QByteArray> files; // path -> bytes

    // Listens on the loopback on a port the system picks, which base() reads back. Replies are
    // sent only while an event loop runs in this thread.
    UpdateServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // One buffer per connection, shared by the copies of the readyRead handler, so a
                // request split over several reads is gathered.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    // Waits for the blank line that ends the request head; a request body, if any,
                    // is not read.
                    if (!request->contains("\r\n\r\n"))
                        return;
                    // The path is the second space-separated word of the request line, so "GET
                    // /driver.so HTTP/1.1" gives "/driver.so".
                    const QString path = QString::fromLatin1(request->split(' ').value(1));
                    const bool found = files.contains(path);
                    const QByteArray body = files.value(path);
                    // An unknown path gets a 404 with Content-Length 0 and an empty body.
                    socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                                  + QByteArray("Content-Length: ") + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    // Each connection serves one request; the socket deletes itself once it is
                    // disconnected.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // The scheme and loopback host with the chosen port; the keys of files are paths appended to
    // this.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// A driver of some size signed with a key made from a fixed seed.
struct SignedDriver
{
    QByteArray bytes;
    QString signature;
    QString publicKey;
    QByteArray statement; // the signed release statement of bytes

    // The 12 bytes "\x7f" plus "ELF-driver-", repeated 20000 times, give 240000 bytes.
    SignedDriver()
        : bytes(bytesOf("\x7f" "ELF-driver-", 20000))
    {
        // libsodium must be started before any key or signature call; if it fails, the test run
        // ends.
        if (sodium_init() < 0)
            qFatal("libsodium does not start");
        // The seed is fixed, so every instance derives the same key pair. The driver bytes are
        // fixed too, so updateDriverBytes returns exactly what run() serves.
        unsigned char seed[crypto_sign_SEEDBYTES] = {7};
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_seed_keypair(pk, sk, seed);
        unsigned char sig[crypto_sign_BYTES];
        // A detached signature over the driver bytes, made with the secret key; it and the public
        // key are kept base64-encoded.
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(bytes.constData()),
                             quint64(bytes.size()), sk);
        signature = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(sig), sizeof sig).toBase64());
        publicKey = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(pk), sizeof pk).toBase64());
        ReleaseStatement release;
        release.product = ReleaseStatement::expectedProduct();
        release.version = 2;
        release.date = QDate(2026, 6, 15);
        release.name = QStringLiteral("June release");
        release.file = DriverFileNames::installed();
        release.size = bytes.size();
        // The statement records the size and the SHA-256 of exactly these bytes.
        release.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        release.minProgram = QStringLiteral("1.0.0");
        // Signed from the same seed whose public key run() hands to the update check.
        statement = release.signedText(QByteArray(reinterpret_cast<const char *>(seed), sizeof seed));
    }
};

// Lists the folder in full and puts a '|' before each row's size value; the mark, move and delete
// calls in run() receive these rows.
QList<MessageRow> markedRows(const QString &folder)
{
    QList<MessageRow> rows;
    FolderLister(folder).list(ListMode::Full, &rows);
    for (MessageRow &row : rows)
        row[MessageColumn::Size].prepend(u'|');
    return rows;
}

// Fixed content with the id in the subject and the body, so the stored copy can be found by its
// "ID-" marker wherever it lands.
OutgoingMessage outgoing(const QString &id)
{
    OutgoingMessage m;
    m.From = QStringLiteral("Anna");
    m.To = QStringLiteral("ben@x.test");
    m.Subject = QStringLiteral("Subject ") + id;
    m.Body = QStringLiteral("first line ") + id + QStringLiteral("\nsecond line\nend");
    return m;
}

// The files a user attaches lie outside the data directory.
QString userFolder(const DataDirectory &dir)
{
    return dir.root() + QStringLiteral("/home");
}

// Both attachment files are written by prepare(), so the operation copies files that exist.
OutgoingMessage outgoingWithFiles(const DataDirectory &dir, const QString &id)
{
    OutgoingMessage m = outgoing(id);
    m.Attachments = {userFolder(dir) + QStringLiteral("/usr-report.bin"), userFolder(dir) + QStringLiteral("/usr-notes.txt")};
    return m;
}

} // namespace

// Eighteen names, each handled by one branch of run(); any other name stops the run in qFatal.
QStringList names()
{
    return {QStringLiteral("flag"),      QStringLiteral("mark read"),   QStringLiteral("mark unread"),
            QStringLiteral("move"),      QStringLiteral("move of many"), QStringLiteral("delete"),
            QStringLiteral("erase"),
            QStringLiteral("clear"),     QStringLiteral("exchange"),    QStringLiteral("new draft"),
            QStringLiteral("draft save"),  QStringLiteral("new draft with files"),
            QStringLiteral("draft save with files"), QStringLiteral("sent copy with files"),
            QStringLiteral("sent copy"), QStringLiteral("settings ok"), QStringLiteral("fetch"),
            QStringLiteral("update download")};
}

// Only the fetch may leave an attachment or image missing or empty after a cut-off run.
bool mayLeavePartialFiles(const QString &operation)
{
    return operation == QStringLiteral("fetch");
}

void prepare(const QString &operation, const DataDirectory &dir)
{
    // The folder layout comes first, so the message writes below have somewhere to go.
    dir.createLayout();
    using CampaignFolders::addMessage;
    const QString inbox = dir.folderPath(MessageFolder::Inbox);
    const QString sent = dir.folderPath(MessageFolder::Sent);
    const QString drafts = dir.folderPath(MessageFolder::Drafts);
    const QString removed = dir.folderPath(MessageFolder::Removed);
    // For "mark unread" the inbox messages start read, and for every other operation unread, so
    // either marking has something to change.
    const bool read = operation == QStringLiteral("mark unread");
    addMessage(inbox, 0, QStringLiteral("ID-in0"), {{QStringLiteral("in0-report.pdf"), bytesOf("pdf0", 3000)}},
               {{QStringLiteral("in0-photo.png"), bytesOf("png0", 500)}}, !read);
    addMessage(inbox, 1, QStringLiteral("ID-in1"),
               {{QStringLiteral("in1-a.txt"), "text one"}, {QStringLiteral("in1-b.zip"), bytesOf("zip1", 900)}},
               {{QStringLiteral("in1-logo.gif"), "GIF89a1"}}, !read);
    addMessage(inbox, 2, QStringLiteral("ID-in2"), {}, {}, !read);
    if (operation == QStringLiteral("move of many")) {
        // Enough for three batches, so that kills land while one batch's
        // sources are set aside and the next one's names are being synced.
        for (int n = 3; n < 3 + 2 * MessageMover::BatchSize + 20; ++n) {
            // The loop runs n from 3 to 2 × BatchSize + 22 and adds 2 × BatchSize + 20 messages.
            // The inbox then holds 2 × BatchSize + 23 in all, each with its own uniquely named
            // attachment and image.
            const QByteArray tag = QByteArray::number(n);
            addMessage(inbox, n, QStringLiteral("ID-in%1").arg(n), {{QStringLiteral("a%1.txt").arg(n), "file " + tag}},
                       {{QStringLiteral("i%1.gif").arg(n), "GIF89a" + tag}}, !read);
        }
    }
    addMessage(sent, 0, QStringLiteral("ID-se0"), {}, {});
    addMessage(drafts, 0, QStringLiteral("ID-dr0"), {}, {});
    addMessage(removed, 0, QStringLiteral("ID-rm0"), {{QStringLiteral("rm0-old.doc"), bytesOf("doc", 700)}},
               {{QStringLiteral("rm0-pic.jpg"), "JPEG0"}});
    addMessage(removed, 1, QStringLiteral("ID-rm1"), {}, {});
    // Accounts and options that already exist, so "settings ok" overwrites settings files rather
    // than creating them.
    Settings::saveAccounts(dir, {{QStringLiteral("Anna"), QStringLiteral("anna@x.test"), QStringLiteral("secret")}});
    Settings::saveOptions(dir, MailOptions{});
    // The user's own files outside the folders, which the "with files" operations attach.
    QDir().mkpath(userFolder(dir));
    TextFile::writeAtomically(userFolder(dir) + QStringLiteral("/usr-report.bin"), bytesOf("report", 5000));
    TextFile::writeAtomically(userFolder(dir) + QStringLiteral("/usr-notes.txt"), "notes of the user");
    // The installed update record that "update download" starts from.
    UpdateFiles::writeInstalled(dir, {QStringLiteral("01.02.2026"), QStringLiteral("Every week")});
}

QByteArray updateDriverBytes()
{
    // A fresh SignedDriver yields the same bytes as the one run() serves, since those bytes are
    // fixed.
    return SignedDriver().bytes;
}

// Each branch reads or builds what it needs before ready(), and only the writing call follows it.
// Operations other than the fetch and the update download return true once they finish without
// throwing.
bool run(const QString &operation, const DataDirectory &dir, const std::function<void()> &ready)
{
    const QString inbox = dir.folderPath(MessageFolder::Inbox);
    // One fixed date for every stored copy, so repeated runs write the same bytes.
    const QDate date(2026, 3, 7);
    if (operation == QStringLiteral("flag")) {
        ready();
        MessageFile::setFlag(inbox + QStringLiteral("/0.html"), QStringLiteral("  "));
    } else if (operation == QStringLiteral("mark read") || operation == QStringLiteral("mark unread")) {
        QList<MessageRow> rows = markedRows(inbox);
        ready();
        if (operation == QStringLiteral("mark read"))
            ReadMarks::markRead(inbox, rows);
        else
            ReadMarks::markUnread(inbox, rows);
    } else if (operation == QStringLiteral("move") || operation == QStringLiteral("move of many")) {
        const QList<MessageRow> rows = markedRows(inbox);
        // The mover is made before ready(), so only moveMarked's work falls after it.
        MessageMover mover(dir);
        ready();
        mover.moveMarked(MessageFolder::Inbox, MessageFolder::Sent, rows);
    } else if (operation == QStringLiteral("delete")) {
        const QList<MessageRow> rows = markedRows(inbox);
        MessageMover mover(dir);
        ready();
        mover.deleteMarked(MessageFolder::Inbox, rows);
    } else if (operation == QStringLiteral("erase")) {
        // Erase is a delete from the removed folder, so its rows are listed there.
        const QList<MessageRow> rows = markedRows(dir.folderPath(MessageFolder::Removed));
        MessageMover mover(dir);
        ready();
        mover.deleteMarked(MessageFolder::Removed, rows);
    } else if (operation == QStringLiteral("clear")) {
        MessageMover mover(dir);
        ready();
        mover.clearRemoved();
    } else if (operation == QStringLiteral("exchange")) {
        ready();
        // Swaps 0.html and 1.html in the inbox; nextStart() later runs finishInterrupted on each
        // folder.
        MessageExchange::exchange(inbox, QStringLiteral("0.html"), QStringLiteral("1.html"));
    } else if (operation == QStringLiteral("new draft")) {
        ready();
        StoredCopy::addDraft(dir, outgoing(QStringLiteral("ID-draftnew")), date);
    } else if (operation == QStringLiteral("draft save")) {
        ready();
        // The new text keeps the id ID-dr0, so the draft is recognised under that id both before
        // and after.
        StoredCopy::replaceDraft(dir, QStringLiteral("0.html"), outgoing(QStringLiteral("ID-dr0")), date);
    } else if (operation == QStringLiteral("new draft with files")) {
        ready();
        StoredCopy::addDraft(dir, outgoingWithFiles(dir, QStringLiteral("ID-draftfiles")), date);
    } else if (operation == QStringLiteral("draft save with files")) {
        ready();
        StoredCopy::replaceDraft(dir, QStringLiteral("0.html"), outgoingWithFiles(dir, QStringLiteral("ID-dr0")), date);
    } else if (operation == QStringLiteral("sent copy with files")) {
        ready();
        StoredCopy::addSentCopy(dir, QStringLiteral("anna@x.test"), outgoingWithFiles(dir, QStringLiteral("ID-sentfiles")),
                                date);
    } else if (operation == QStringLiteral("sent copy")) {
        ready();
        StoredCopy::addSentCopy(dir, QStringLiteral("anna@x.test"), outgoing(QStringLiteral("ID-sentnew")), date);
    } else if (operation == QStringLiteral("settings ok")) {
        // What "Ok" of the settings dialog writes.
        MailOptions options;
        options.DownloadImages = true;
        options.CheckAtInterval = true;
        options.IntervalMinutes = 45;
        ready();
        Settings::saveAccounts(dir, {{QStringLiteral("Anna"), QStringLiteral("anna@x.test"), QStringLiteral("new")},
                                     {QStringLiteral("Ben"), QStringLiteral("ben@x.test"), QStringLiteral("pw")}});
        Settings::saveOptions(dir, options);
    } else if (operation == QStringLiteral("fetch")) {
        MessageTable table;
        // Record 0 carries two attachments and two images; records 1 to 3 are copied from it
        // below.
        MessageRecord &record = table[0];
        record.SenderAddress = QStringLiteral("s@mail.test");
        record.From = QStringLiteral("Sender");
        record.Subject = QStringLiteral("Fetched");
        record.Url = MailHost + QStringLiteral("/cgi-bin/getmsg?msg=F1");
        record.Selected = 1;
        record.HasAttachment = 1;
        TableBrowser browser;
        // The attachment links are written with &amp;, while the page and file tables use a plain
        // &, so they are found only once the entity is decoded. One image uses an absolute address
        // and the other a relative one; both are keyed under MailHost.
        browser.pages.insert(
            record.Url,
            QStringLiteral("<P><A href=\"/cgi-bin/getattach?msg=F1&amp;att=0&amp;vscan=scan\">fe-plan.pdf</A>"
                           "<A href=\"/cgi-bin/getattach?msg=F1&amp;att=1&amp;vscan=scan\">fe-data.csv</A></P>"
                           "<TABLE height=209 width=\"100%\"><p>ID-fetch1</p>"
                           "<IMG src=\"http://127.0.0.1:8025/i/fe-one.gif\"><IMG src=\"/i/fe-two.png\">"
                           "</TABLE><DIV class=ht></DIV>"));
        // One page per attachment, att=0 and att=1, each with a Download link to its file.
        for (int j = 0; j < 2; ++j) {
            browser.pages.insert(MailHost + QStringLiteral("/cgi-bin/getattach?msg=F1&att=%1&vscan=scan").arg(j),
                                 QStringLiteral("<A href=\"http://127.0.0.1:8025/dl?f=%1&amp;domain=mail.test\">"
                                                "Download</A>")
                                     .arg(j));
        }
        browser.files.insert(MailHost + QStringLiteral("/dl?f=0&domain=mail.test"), bytesOf("plan", 4000));
        browser.files.insert(MailHost + QStringLiteral("/dl?f=1&domain=mail.test"), "a;b\r\n1;2\r\n");
        browser.files.insert(MailHost + QStringLiteral("/i/fe-one.gif"), "GIF89a-one");
        browser.files.insert(MailHost + QStringLiteral("/i/fe-two.png"), bytesOf("png2", 300));
        // Three more messages, fetched four pages wide with the first.
        for (int i = 1; i <= 3; ++i) {
            // Each copy keeps the sender and the selection, gets its own page F2 to F4 and no
            // attachment. Its body of "words " repeated 200 × i runs to 1200, 2400 and 3600 bytes.
            MessageRecord &more = table[i];
            more = record;
            more.Subject = QStringLiteral("Fetched %1").arg(i);
            more.Url = MailHost + QStringLiteral("/cgi-bin/getmsg?msg=F%1").arg(i + 1);
            more.HasAttachment = 0;
            browser.pages.insert(more.Url, QStringLiteral("<TABLE height=209 width=\"100%\"><p>ID-fetch%1</p>%2</TABLE>"
                                                          "<DIV class=ht></DIV>")
                                               .arg(i + 1)
                                               .arg(QString::fromLatin1(bytesOf("words ", 200 * i))));
        }
        // Four lanes, so all four message pages can be loading at once.
        browser.laneCount = 4;
        const DownloadSettings settings{inbox, MailHost, QStringLiteral("mail.test"), true, {}};
        ready();
        DownloadChosen(table, 100, browser, settings);
        // True only if all four records ended StoredWhole; false is the reported partial fetch,
        // which comes without an exception.
        return std::all_of(table.cbegin(), table.cbegin() + 4,
                           [](const MessageRecord &r) { return r.Fetched == FetchOutcome::StoredWhole; });
    } else if (operation == QStringLiteral("update download")) {
        const SignedDriver driver;
        UpdateServer server;
        server.files.insert(QStringLiteral("/driver.so"), driver.bytes);
        server.files.insert(QStringLiteral("/release.txt"), driver.statement);
        // The update info names the statement by a relative name and the driver by its full
        // address on this server.
        server.files.insert(QStringLiteral("/update_info.txt"),
                            TextFile::joinLines({QStringLiteral("statement: release.txt"),
                                                 QStringLiteral("driver: ") + server.base() + QStringLiteral("/driver.so")}));
        // A portable copy: the driver waits beside the program.
        const DriverChoiceInputs inputs{dir.root(), dir.root(), driver.publicKey, 1, QStringLiteral("1.0.0")};
        // Both folders in the inputs are the data root: the portable layout, with the driver
        // beside the program.
        UpdateCheck check(dir, server.base() + QStringLiteral("/update_info.txt"), inputs);
        ready();
        // The callback accepts every question; the result is true only for a Completed outcome.
        return check.run([](const QString &) { return true; }) == UpdateOutcome::Completed;
    } else {
        // An unknown name is a mistake in the campaign, not an outcome, so the run stops.
        qFatal("unknown operation %s", qPrintable(operation));
    }
    return true;
}

// Update leftovers go first; then each of the four message folders is handed to finishInterrupted.
void nextStart(const DataDirectory &dir)
{
    // What an update's download left half-way goes at the next start.
    ReleaseFiles::removeLeftovers(DriverChoiceInputs{dir.root(), dir.root(), {}, 1, {}}, {});
    for (const MessageFolder folder : {MessageFolder::Inbox, MessageFolder::Sent, MessageFolder::Drafts,
                                       MessageFolder::Removed})
        MessageExchange::finishInterrupted(dir.folderPath(folder));
}

} // namespace CampaignOperations
