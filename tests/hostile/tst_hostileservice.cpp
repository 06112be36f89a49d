#include "common/MessageFile.h"
#include "common/SignInWaits.h"
#include "driver/logic/MailCheckTexts.h"
#include "tests/service/ExportsTest.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QPushButton>
#include <QTableView>

#include <cstdio>

using namespace Qt::StringLiterals;

// A mail check through the library's exports against a service that misbehaves
// on purpose: slow pages, pages that never finish, server errors, dropped
// connections, a huge inbox, markup that breaks the layout and a thousand
// hostile attachment and image names. Every case ends with its result, without
// a crash, with no file written outside its message directory and no message
// removed from the service that is not stored here whole.
//
// Run with "-full" it adds the cases that wait out the page limits and the
// full sizes; without it, a sample that ./test runs.

namespace {

bool fullCampaign = false;

const AccountEntry Anna{u"Anna"_s, u"anna@webmail.test"_s, u"anna2026"_s};

// Every file and folder under the root with a digest of each file's content.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray digest = info.isSymLink() ? "link" : info.isDir() ? "dir" : QByteArray();
        if (digest.isEmpty()) {
            QFile file(path);
            digest = file.open(QIODevice::ReadOnly)
                         ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex()
                         : QByteArray("unreadable");
        }
        entries.insert(QDir(root).relativeFilePath(path), digest);
    }
    return entries;
}

// Where hostile names would land if a name were taken for a path.
QStringList escapedFiles()
{
    QStringList found;
    for (const QString &pattern : {u"/tmp/escape*"_s, u"/tmp/evil*"_s, u"/tmp/zentrio-abs*"_s,
                                   u"/tmp/absolute*"_s, u"/etc/zentrio-absolute*"_s, u"/etc/passwd[0-9]*"_s}) {
        const QFileInfo info(pattern);
        for (const QString &name : QDir(info.path()).entryList({info.fileName()}, QDir::AllEntries | QDir::Hidden))
            found << info.path() + u'/' + name;
    }
    return found;
}

} // namespace

class tst_HostileService : public ExportsTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void checkSurvivesTheService_data();
    void checkSurvivesTheService();

private:
    int messageId(const QString &subject) const;
    // What is wrong with the store against the service: messages removed
    // there that are not here whole.
    QStringList removedButNotStoredWhole(const QJsonArray &before, bool withImages) const;

    int m_cases = 0;
    int m_escapes = 0;
    int m_removals = 0;
    int m_wrongResults = 0;
};

void tst_HostileService::initTestCase()
{
    openWindow();
    const QStringList escaped = escapedFiles();
    QVERIFY2(escaped.isEmpty(), qPrintable(u"left from before: "_s + escaped.join(u", "_s)));
}

void tst_HostileService::init()
{
    startService();
    // Message pages four at a time, as an installation checks by default:
    // every fault must hold for each page however many load beside it.
    DeploymentValues deployment = Settings::loadDeployment(m_data);
    deployment.CheckWidth = 4;
    Settings::saveDeployment(m_data, deployment);
}

void tst_HostileService::cleanup()
{
    stopService();
}

void tst_HostileService::cleanupTestCase()
{
    closeWindow();
    std::printf("hostile service: %d cases tried, %d files outside their message directory, %d messages removed "
                "from the service without being stored whole, %d results not as specified, 0 crashes\n",
                m_cases, m_escapes, m_removals, m_wrongResults);
    std::fflush(stdout);
}

int tst_HostileService::messageId(const QString &subject) const
{
    for (const QJsonValue &value : messagesOf(Anna.EMail)) {
        if (value.toObject().value(u"subject"_s).toString() == subject)
            return value.toObject().value(u"id"_s).toInt();
    }
    return -1;
}

QStringList tst_HostileService::removedButNotStoredWhole(const QJsonArray &before, bool withImages) const
{
    // The stored messages, each with the contents of its directory.
    struct Stored
    {
        QByteArray html;
        QSet<QByteArray> files;
    };
    QList<Stored> stored;
    const QString inbox = m_data.folderPath(MessageFolder::Inbox);
    for (const QString &name : QDir(inbox).entryList({u"*.html"_s}, QDir::Files)) {
        Stored s;
        QFile file(inbox + u'/' + name);
        if (file.open(QIODevice::ReadOnly))
            s.html = file.readAll();
        const QString directory = inbox + u'/' + QFileInfo(name).completeBaseName();
        for (const QString &part : QDir(directory).entryList(QDir::Files | QDir::Hidden)) {
            QFile f(directory + u'/' + part);
            if (f.open(QIODevice::ReadOnly))
                s.files.insert(f.readAll());
        }
        stored.append(s);
    }

    QSet<int> removedNow;
    for (const QJsonValue &value : messagesOf(Anna.EMail)) {
        if (value.toObject().value(u"deleted"_s).toBool())
            removedNow.insert(value.toObject().value(u"id"_s).toInt());
    }
    QStringList faults;
    for (const QJsonValue &value : before) {
        const QJsonObject m = value.toObject();
        const int id = m.value(u"id"_s).toInt();
        if (m.value(u"deleted"_s).toBool() || !removedNow.contains(id))
            continue;
        // Its first words, as the service wrote them into the page.
        const QString html = m.value(u"html"_s).toString();
        const qsizetype open = html.indexOf(u'>');
        const QByteArray words = html.mid(open + 1, html.indexOf(u'<', open) - open - 1).toUtf8();
        const auto whole = [&](const Stored &s) {
            if (words.isEmpty() || !s.html.contains(words))
                return false;
            for (std::size_t i = 0;; ++i) {
                const auto part = m_service->state.attachment(Anna.EMail.toStdString(), id, i);
                if (!part)
                    break;
                if (!s.files.contains(QByteArray::fromStdString(part->data)))
                    return false;
            }
            return !withImages || m.value(u"images"_s).toArray().isEmpty() || !s.html.contains("/cgi-bin/getimage/");
        };
        if (std::none_of(stored.begin(), stored.end(), whole))
            faults << m.value(u"subject"_s).toString();
    }
    return faults;
}

void tst_HostileService::checkSurvivesTheService_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("hugeInbox"); // rows; the selection panel then picks a few
    QTest::addColumn<bool>("result");
    // The status line at the end, a pattern, when the window stays open.
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("stored");     // message files stored

    const auto path = [](const QString &p, const char *fault, QJsonValue value = true) {
        return QJsonObject{{u"path"_s, p}, {QString::fromLatin1(fault), value}};
    };
    const QString none;
    // A service that fails the sign-in is tried again later.
    const QStringList waiting = SignInWaits::waitingForService(Anna.Name, QTime(12, 34)).split(u"12:34"_s);
    const QString autorisation = QRegularExpression::escape(MailCheckTexts::AutorisationError) + u'|'
        + QRegularExpression::escape(waiting.value(0)) + u"\\d\\d:\\d\\d"_s
        + QRegularExpression::escape(waiting.value(1));
    const auto notFetched = [](int count) { return QRegularExpression::escape(MailCheckTexts::notFetched(count)); };
    const QString oneIncomplete = QRegularExpression::escape(MailCheckTexts::storedIncomplete(1));
    const QString someIncomplete = QRegularExpression::escape(MailCheckTexts::storedIncomplete(2)).replace(u"2"_s, u"\\d+"_s);
    // An inbox read only in part forgets nothing and says so.
    const QString notReadWhole = QRegularExpression::escape(MailCheckTexts::InboxNotReadWhole);
    // The fixture's two new messages, or none of them.
    QTest::newRow("slow pages") << path(u"/"_s, "delayMs", fullCampaign ? 1500 : 600) << 0 << true << none << 2;
    QTest::newRow("server error on every page") << path(u"/"_s, "serverError") << 0 << false << autorisation << 0;
    QTest::newRow("server error on the inbox") << path(u"/cgi-bin/Zentrio"_s, "serverError") << 0 << true
                                               << notReadWhole << 0;
    QTest::newRow("server error on message pages")
        << path(u"/cgi-bin/getmsg"_s, "serverError") << 0 << true << notFetched(2) << 0;
    // A message whose attachment does not come is stored without it and
    // stays on the service, whole, to be fetched again; the check says so.
    QTest::newRow("server error on attachment downloads")
        << path(u"/cgi-bin/download/"_s, "serverError") << 0 << true << oneIncomplete << 2;
    if (fullCampaign)
        QTest::newRow("server error on pictures")
        << path(u"/cgi-bin/getimage/"_s, "serverError") << 0 << true << none << 2;
    QTest::newRow("dropped connections on every page") << path(u"/"_s, "drop") << 0 << false << autorisation << 0;
    if (fullCampaign)
        QTest::newRow("dropped connection on message pages")
        << path(u"/cgi-bin/getmsg"_s, "drop") << 0 << true << notFetched(2) << 0;
    QTest::newRow("dropped connection on attachment pages")
        << path(u"/cgi-bin/getattach"_s, "drop") << 0 << true << oneIncomplete << 2;
    if (fullCampaign)
        QTest::newRow("slow sign-out") << path(u"/logout.srf"_s, "delayMs", 3000) << 0 << true << none << 2;
    // A login page the driver no longer recognises is said as such; nothing
    // is typed into it.
    QTest::newRow("changed login page")
        << path(u"/"_s, "layoutChanged") << 0 << false
        << QRegularExpression::escape(u"The service's sign-in page has changed: no login form found"_s) << 0;
    // A subject holding a table ends the inbox table early: only the rows
    // before it are read; the others stay for the next check. The message's
    // attachment named with "../" is asked for where the browser resolves
    // that to, and does not come.
    QTest::newRow("markup that breaks the layout")
        << QJsonObject{{u"account"_s, Anna.EMail}, {u"hostile"_s, true}} << 0 << true << oneIncomplete << 1;
    // Names the service writes into its addresses as they are: the browser
    // drops line breaks from an address and resolves "." and "..", so those
    // attachments and pictures are asked for under other names and do not
    // come. Their messages are said as stored without all attachments.
    const int names = fullCampaign ? 1000 : 30;
    QTest::newRow(qPrintable(u"%1 hostile names"_s.arg(names)))
        << QJsonObject{{u"account"_s, Anna.EMail}, {u"hostileNames"_s, names}} << 0 << true << someIncomplete
        << 2 + names / 10;
    const int rows = fullCampaign ? 10000 : 1000;
    QTest::newRow(qPrintable(u"huge inbox of %1 rows"_s.arg(rows)))
        << QJsonObject{{u"account"_s, Anna.EMail}, {u"hugeInbox"_s, rows}} << rows << true << notReadWhole << 3;
    if (fullCampaign) {
        // These wait out the page limits: a minute for the home page, two
        // for the pages inside the service.
        QTest::newRow("home page never finishes") << path(u"/"_s, "hang") << 0 << false << autorisation << 0;
        QTest::newRow("inbox never finishes") << path(u"/cgi-bin/Zentrio"_s, "hang") << 0 << true << notReadWhole
                                              << 0;
        QTest::newRow("a message page never finishes")
            << QJsonObject{{u"message"_s, u"Invoice 114"_s}, {u"hang"_s, true}} << 0 << true
            << notFetched(1) << 1;
        QTest::newRow("attachment download never finishes")
            << path(u"/cgi-bin/download/"_s, "hang") << 0 << true << oneIncomplete << 2;
    }
}

void tst_HostileService::checkSurvivesTheService()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, hugeInbox);
    QFETCH(bool, result);
    QFETCH(QString, status);
    QFETCH(int, stored);
    ++m_cases;

    // A message fault names its message by subject here and by id for the service.
    if (fault.contains(u"message"_s))
        fault[u"message"_s] = messageId(fault.value(u"message"_s).toString());
    admin("/_admin/faults", fault);
    if (QTest::currentTestFailed())
        return;
    MailOptions options; // as a new user has them: fetched mail is deleted on the service
    options.DownloadImages = true;
    options.ShowSelectBar = hugeInbox > 0;
    QVERIFY(options.DeleteFromServer);
    Settings::saveAccounts(m_data, {Anna});
    Settings::saveOptions(m_data, options);

    // In a huge inbox the user ticks the first, a middle and the last row of
    // the new ones the panel lists, whatever batches it comes in.
    // The inbox table holds 101 rows: rows further down one long page are
    // left for a later check. The panel lists the new ones among them.
    int newRows = 0;
    if (hugeInbox > 0) {
        const std::vector<InboxRow> rows = m_service->state.inbox(Anna.EMail.toStdString(), 0, true).rows;
        QCOMPARE(int(rows.size()), hugeInbox);
        for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 101); ++i)
            newRows += rows[i].unread ? 1 : 0;
    }
    int listed = 0;
    int ticked = 0;
    bool answered = false;
    QTableView *grid = selectionGrid();
    QVERIFY(grid);
    QPushButton *ok = button(u"Ok"_s);
    QVERIFY(ok);
    whileRunning([&] {
        if (!grid->isVisible()) {
            answered = false;
            return;
        }
        if (answered)
            return;
        answered = true;
        const int rows = grid->model()->rowCount();
        for (int row = 0; row < rows; ++row) {
            const int overall = listed + row;
            if (overall == 0 || overall == newRows / 2 || overall == newRows - 1) {
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  grid->visualRect(grid->model()->index(row, 4)).center());
                ++ticked;
            }
        }
        listed += rows;
        ok->click();
    });

    const QMap<QString, QByteArray> before = tree(m_data.root());
    const QString outerRoot = QFileInfo(m_data.root()).absolutePath();
    const QStringList besideBefore = QDir(outerRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QJsonArray serviceBefore = messagesOf(Anna.EMail);

    const bool returned = check();
    const QString statusLine = label(u"statusLine"_s)->text();

    // Every new entry is a message file of the Inbox or a plain file directly
    // in its message directory; nothing else changed but the settings the
    // driver keeps.
    const QMap<QString, QByteArray> after = tree(m_data.root());
    QStringList escapes;
    int messageFiles = 0;
    static const QRegularExpression message(u"^MAIL/INBOX/(\\d+)\\.html$"_s);
    static const QRegularExpression inside(u"^MAIL/INBOX/(\\d+)(/[^/]+)?$"_s);
    // The driver's own: the account's browser profile, which the engine keeps
    // as it likes, and a diagnostic bundle of a page that changed.
    static const QRegularExpression driversOwn(
        u"^(BROWSER(/.*)?|DIAGNOSTICS(/[^/]+(/(page-text\\.txt|address\\.txt|screenshot\\.png|report\\.txt))?)?)$"_s);
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) == it.value() || driversOwn.match(it.key()).hasMatch())
            continue;
        if (message.match(it.key()).hasMatch()) {
            ++messageFiles;
            continue;
        }
        const QRegularExpressionMatch m = inside.match(it.key());
        const bool directory = it.value() == "dir";
        if (m.hasMatch() && (m.captured(2).isEmpty() == directory) && it.value() != "link")
            continue;
        if (it.key().startsWith(u"SETTINGS/"_s) && !it.key().mid(9).contains(u'/') && !directory)
            continue;
        escapes << it.key();
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()) && !driversOwn.match(it.key()).hasMatch())
            escapes << it.key() + u" (gone)"_s;
    }
    for (const QString &name : {Settings::AccountsFile, Settings::OptionsFile, Settings::DeploymentFile}) {
        if (after.value(u"SETTINGS/"_s + name) != before.value(u"SETTINGS/"_s + name))
            escapes << u"SETTINGS/"_s + name + u" (changed)"_s;
    }
    if (QDir(outerRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) != besideBefore)
        escapes << u"beside the data directory"_s;
    escapes += escapedFiles();
    m_escapes += int(escapes.size());

    const QStringList removed = removedButNotStoredWhole(serviceBefore, options.DownloadImages);
    m_removals += int(removed.size());

    // The user's choices in a huge inbox: three rows, or all when fewer.
    const int expectedStored = hugeInbox > 0 ? ticked : stored;
    const QRegularExpression statusPattern(u"^("_s + status + u")$"_s);
    const bool rightResult = returned == result
                             && (status.isEmpty() ? !m_window->isVisible() : statusPattern.match(statusLine).hasMatch())
                             && messageFiles == expectedStored;
    m_wrongResults += rightResult ? 0 : 1;

    QVERIFY2(escapes.isEmpty(), qPrintable(escapes.join(u'\n')));
    QVERIFY2(removed.isEmpty(), qPrintable(u"removed but not stored whole: "_s + removed.join(u", "_s)));
    QCOMPARE(returned, result);
    if (status.isEmpty())
        QVERIFY2(!m_window->isVisible(), qPrintable(statusLine));
    else
        QVERIFY2(statusPattern.match(statusLine).hasMatch(), qPrintable(statusLine));
    if (hugeInbox > 0) {
        QCOMPARE(listed, newRows);
        QCOMPARE(ticked, std::min(3, newRows));
    }
    QCOMPARE(messageFiles, expectedStored);

    // The service well again, a second check fetches what the first left and
    // stores nothing twice: the fixture's two new messages, and the hostile
    // one the first check stored.
    admin("/_admin/faults/clear", {});
    if (QTest::currentTestFailed())
        return;
    // The generated rows of a huge inbox and the hostile names go with the fault.
    // The sample tries it where the first check left something behind.
    const bool leftBehind = stored != 2 || fault.value(u"path"_s).toString().startsWith(u"/cgi-bin/download"_s);
    if (hugeInbox == 0 && !fault.contains(u"hostileNames"_s) && (fullCampaign || leftBehind)) {
        // As the user's own check, which a sign-in that failed before does not hold back.
        Settings::markUserStartedCheck(m_data);
        QVERIFY(check());
        int total = 0;
        for (const QString &name : QDir(m_data.folderPath(MessageFolder::Inbox)).entryList({u"*.html"_s}, QDir::Files))
            total += name.isEmpty() ? 0 : 1;
        QCOMPARE(total, fault.contains(u"hostile"_s) ? 3 : 2);
        QVERIFY(removedButNotStoredWhole(serviceBefore, options.DownloadImages).isEmpty());
    }
}

int main(int argc, char **argv)
{
    WebmailServer::ignoreBrokenPipes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    fullCampaign = arguments.removeAll(u"-full"_s) > 0;
    // The full campaign waits out page limits and fetches a thousand names:
    // longer than a test function is given by default.
    if (fullCampaign && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "7200000");
    tst_HostileService test;
    return QTest::qExec(&test, arguments);
}

#include "tst_hostileservice.moc"
