/*
 * Tests the webmail test service directly over HTTP: sign-in, session cookies, inbox rows and
 * actions, message pages, attachments and inline pictures, and composing with and without files.
 * It also covers sign-out, the faults and markup styles set through the admin endpoints, the admin
 * door itself, loading data files and the standalone program. One ServiceFixture is started in
 * initTestCase and shared by every slot. init resets its state and sets the classic style before
 * each slot, so each starts from the first account's three fixture messages. Browser objects carry
 * a session cookie between requests, and adminState gives the service's state as JSON, which
 * accountState and messageState search by address and id.
 */
#include "tests/service/ServiceFixture.h"
#include "service/HostileNames.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Gives an empty object when no account has that address, so lookups on it give defaults: false, 0
// or an empty string.
QJsonObject accountState(const QJsonObject &state, const QString &address)
{
    for (const QJsonValue &account : state.value(u"accounts").toArray())
        if (account.toObject().value(u"address").toString() == address)
            return account.toObject();
    return {};
}

// Empty when the account or the id is missing, so a missing message reads as neither unread nor
// deleted.
QJsonObject messageState(const QJsonObject &state, const QString &address, int id)
{
    for (const QJsonValue &message : accountState(state, address).value(u"messages").toArray())
        if (message.toObject().value(u"id").toInt() == id)
            return message.toObject();
    return {};
}

// The rows of the inbox table, each as its full markup.
QStringList inboxRows(const std::string &page)
{
    QStringList rows;
    // Rows are found by their name attribute; under QRegularExpression's default options . does
    // not match a line break, so only a row written on one line is found, as in the classic style
    // init sets.
    const QRegularExpression row(u"<tr name=[^>]*>.*?</tr>"_s);
    for (auto it = row.globalMatch(qs(page)); it.hasNext();)
        rows << it.next().captured(0);
    return rows;
}

QString rowFor(const std::string &page, int id)
{
    // The closing quote in the searched text keeps id 1 from matching name="m12"; an empty result
    // means the row is not on the page.
    for (const QString &row : inboxRows(page))
        if (row.contains(u"name=\"m%1\""_s.arg(id)))
            return row;
    return {};
}

QStringList cells(const QString &row)
{
    QStringList result;
    // Non-greedy, so each cell ends at its own </td>; the captured content keeps its markup.
    const QRegularExpression cell(u"<td[^>]*>(.*?)</td>"_s);
    for (auto it = cell.globalMatch(row); it.hasNext();)
        result << it.next().captured(1);
    return result;
}

bool postJson(const ServiceFixture &service, const char *path, const QJsonObject &object)
{
    // True only for status 200; a missing result, as on a failed connection, gives false.
    const auto result = service.adminPost(path, QJsonDocument(object).toJson().toStdString());
    return result && result->status == 200;
}

} // namespace

class TestWebmailService : public QObject
{
    Q_OBJECT

public:
    // Before the application: the test's clients talk to a service in this process.
    static void initMain() { WebmailServer::ignoreBrokenPipes(); }

private:
    // Started once in initTestCase and stopped in cleanupTestCase; init resets its state between
    // slots.
    ServiceFixture m_service;

    // Returns the Browser even when sign-in fails, with only a warning, so the calling test's own
    // checks report the failure.
    Browser signedIn(const std::string &login = "anna@webmail.test", const std::string &password = "anna2026")
    {
        Browser browser(m_service.port());
        if (!browser.signIn(login, password))
            qWarning("sign-in of %s failed", login.c_str());
        return browser;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
    }

    void init()
    {
        // Each slot starts from the fixture data and classic markup, whatever the previous slot
        // changed.
        m_service.state.reset();
        m_service.state.setMarkupStyle(MarkupStyle::Classic);
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right password") << u"anna@webmail.test"_s << u"anna2026"_s << true;
        // The login is matched without regard to case and a bare user name is taken for its
        // account; the password must match exactly.
        QTest::newRow("address in capitals") << u"Anna@WebMail.test"_s << u"anna2026"_s << true;
        QTest::newRow("bare user name") << u"ben"_s << u"ben2026"_s << true;
        QTest::newRow("wrong password") << u"anna@webmail.test"_s << u"ben2026"_s << false;
        QTest::newRow("password in other case") << u"anna@webmail.test"_s << u"ANNA2026"_s << false;
        // QString() sends an empty password field.
        QTest::newRow("empty password") << u"anna@webmail.test"_s << QString() << false;
        QTest::newRow("unknown account") << u"carla@webmail.test"_s << u"anna2026"_s << false;
    }

    void signIn()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, accepted);

        Browser browser(m_service.port());
        // Posted by hand rather than through Browser::signIn, so the raw answer, its status and
        // headers, can be checked.
        auto result = browser.post("/cgi-bin/login", {{"login", login.toStdString()},
                                                      {"passwd", password.toStdString()},
                                                      {"SI", "Sign In"}});
        QVERIFY(result);
        if (accepted) {
            // Accepted: a redirect to the start page, and a cookie marked HttpOnly so page scripts
            // cannot read it.
            QCOMPARE(result->status, 302);
            QCOMPARE(qs(result->get_header_value("Location")), u"/cgi-bin/hmhome?"_s);
            QVERIFY(qs(result->get_header_value("Set-Cookie")).contains(u"HttpOnly"_s));
            const std::string signedInPage = browser.page("/cgi-bin/hmhome?");
            QVERIFY(qs(signedInPage).contains(u"/cgi-bin/hmhome?"_s));
            // init reset the state, so this is the only session.
            QCOMPARE(m_service.adminState().value(u"sessions").toArray().size(), 1);
        } else {
            // Refused: the form comes back with status 200 rather than a redirect, and no session
            // is made.
            QCOMPARE(result->status, 200);
            QVERIFY(browser.cookie.empty());
            const QString page = qs(result->body);
            QVERIFY(!page.contains(u"/cgi-bin/hmhome?"_s));
            QVERIFY(page.contains(u"name=\"passwd\""_s));
            QVERIFY(page.contains(u"password is not correct"_s));
            QCOMPARE(m_service.adminState().value(u"sessions").toArray().size(), 0);
        }
    }

    void homePageFollowsTheSessionCookie()
    {
        Browser stranger(m_service.port());
        const QString login = qs(stranger.page("/"));
        // The login form is the page's first form and holds the three inputs.
        const qsizetype firstForm = login.indexOf(u"<form"_s);
        const qsizetype formEnd = login.indexOf(u"</form>"_s);
        QVERIFY(firstForm >= 0 && formEnd > firstForm);
        const QString form = login.mid(firstForm, formEnd - firstForm);
        QVERIFY(form.contains(u"name=\"login\""_s));
        // The exact strings are searched, so the type attribute must stand right before the name.
        QVERIFY(form.contains(u"type=\"password\" name=\"passwd\""_s));
        QVERIFY(form.contains(u"type=\"submit\" name=\"SI\""_s));
        QVERIFY(!login.contains(u"/cgi-bin/hmhome?"_s));

        Browser anna = signedIn();
        const QString home = qs(anna.page("/"));
        QVERIFY(home.contains(u"/cgi-bin/hmhome?"_s));
        // The signed-in home page carries no password field, in any case of the word.
        QVERIFY(!home.contains(u"passwd"_s, Qt::CaseInsensitive));
        QVERIFY(home.contains(u"function G(u)"_s));

        Browser forged(m_service.port());
        // A well-formed cookie of 32 hex digits that no session owns is treated as no cookie at
        // all.
        forged.cookie = "0123456789abcdef0123456789abcdef";
        QVERIFY(qs(forged.page("/")).contains(u"name=\"passwd\""_s));
        auto inbox = forged.get("/cgi-bin/Zentrio?");
        QVERIFY(inbox);
        // Without a session the inbox answers with a redirect rather than a page.
        QCOMPARE(inbox->status, 302);
    }

    void inboxRowsCarryTheMarkers()
    {
        Browser anna = signedIn();
        const std::string page = anna.page("/cgi-bin/Zentrio?");
        const QString text = qs(page);
        QVERIFY(text.contains(u"<table id=\"msgtable\""_s));
        QVERIFY(text.contains(u"Subm('markunread',0,1)"_s));
        QVERIFY(text.contains(u"function Subm(a,b,c)"_s));
        // The delete icon is named by an absolute address on the service base.
        QVERIFY(text.contains(qs(m_service.base()) + u"/images/i.p.delete.gif"_s));
        // No nested table may end the message table early.
        const qsizetype tableStart = text.indexOf(u"id=\"msgtable\""_s);
        const qsizetype tableEnd = text.indexOf(u"</table>"_s, tableStart);
        QCOMPARE(text.mid(tableStart, tableEnd - tableStart).count(u"<table"_s), 0);

        const QStringList rows = inboxRows(page);
        // The three fixture messages.
        QCOMPARE(rows.size(), 3);
        // Newest first.
        QVERIFY(rows[0].contains(u"name=\"m1\""_s));
        QVERIFY(rows[1].contains(u"name=\"m2\""_s));
        QVERIFY(rows[2].contains(u"name=\"m3\""_s));

        const QStringList read = cells(rowFor(page, 1));
        // Nine cells a row; the checks below fix where each item stands: 0 importance, 2
        // attachment icon, 3 check box, 5 sender link, 6 subject, 7 date, 8 size.
        QCOMPARE(read.size(), 9);
        // A read row carries only its sender in the tr; the new, high row below adds the highlight
        // colour.
        QVERIFY(rowFor(page, 1).startsWith(u"<tr name=\"carla@studio.test\">"_s));
        // A row of normal importance without attachments has empty importance and attachment
        // cells.
        QCOMPARE(read[0], QString());
        QCOMPARE(read[2], QString());
        QCOMPARE(read[3], u"<input type=\"checkbox\" value=\"1\" name=\"m1\">"_s);
        QCOMPARE(read[5], u"<a href=\"/cgi-bin/getmsg?msg=1\">Carla Mendes</a>"_s);
        QCOMPARE(read[6], u"Photos &amp; plans"_s);
        QCOMPARE(read[7], u"Dec 11"_s);
        // The size ends in a non-breaking space and KB; its number is not fixed here.
        QVERIFY(read[8].endsWith(u"&nbsp;KB"_s));

        const QString highRow = rowFor(page, 2);
        QVERIFY(highRow.startsWith(u"<tr name=\"jonas@consult.test\" bgcolor=\"#fff7e5\""_s));
        const QStringList high = cells(highRow);
        // The importance cell holds the icon's file name as text.
        QCOMPARE(high[0], u"i.p.importance.h.gif"_s);
        QVERIFY(high[2].contains(u"i.p.attach.gif"_s));

        const QStringList low = cells(rowFor(page, 3));
        QCOMPARE(low[0], u"i.p.importance.l.gif"_s);
        // A sender without a display name is shown by address; markup in a
        // subject is text.
        QCOMPARE(low[5], u"<a href=\"/cgi-bin/getmsg?msg=3\">news@library.test</a>"_s);
        QCOMPARE(low[6], u"Books &lt;ready&gt;"_s);

        // The icons the rows name are served.
        for (const char *icon : {"/images/i.p.importance.h.gif", "/images/i.p.attach.gif", "/images/i.p.delete.gif",
                                 "/images/i.p.send.gif"}) {
            auto result = anna.get(icon);
            QVERIFY(result);
            QCOMPARE(result->status, 200);
            // rfind from position 0 tests that the body begins with the GIF header.
            QVERIFY(result->body.rfind("GIF89a", 0) == 0);
        }
    }

    void messageIsReadOnceOpened()
    {
        Browser anna = signedIn();
        // Message 2 starts unread.
        QVERIFY(messageState(m_service.adminState(), u"anna@webmail.test"_s, 2).value(u"unread").toBool());
        const QString page = qs(anna.page("/cgi-bin/getmsg?msg=2"));
        // The height=209 table is the frame the message sits in: the body follows it, the class=ht
        // footer follows the body, and the page holds the frame once.
        QVERIFY(page.contains(u"<table height=\"209\""_s));
        QVERIFY(page.indexOf(u"Invoice attached."_s) > page.indexOf(u"height=\"209\""_s));
        QVERIFY(page.indexOf(u"class=\"ht\""_s) > page.indexOf(u"Invoice attached."_s));
        QCOMPARE(page.count(u"height=\"209\""_s), 1);
        // Fetching the page is enough to mark the message read, in the state and in the inbox,
        // where its row loses the highlight.
        QVERIFY(!messageState(m_service.adminState(), u"anna@webmail.test"_s, 2).value(u"unread").toBool());
        QVERIFY(!rowFor(anna.page("/cgi-bin/Zentrio?"), 2).contains(u"bgcolor"_s));

        // Another account's message is not there for this session, and stays new.
        Browser ben = signedIn("ben@webmail.test", "ben2026");
        auto foreign = ben.get("/cgi-bin/getmsg?msg=3");
        QVERIFY(foreign);
        // Another account's message answers 404, as if it did not exist, and no reading is
        // recorded.
        QCOMPARE(foreign->status, 404);
        QVERIFY(messageState(m_service.adminState(), u"anna@webmail.test"_s, 3).value(u"unread").toBool());
    }

    void attachmentsDownloadOnlyWhenSignedIn()
    {
        Browser anna = signedIn();
        const std::string page = anna.page("/cgi-bin/getmsg?msg=2");
        // Attachment links end in vscan=scan; group 1 is the link and group 2 the shown file name.
        const QRegularExpression link(u"<a href=\"([^\"]*vscan=scan)\">([^<]*)</a>"_s);
        QStringList links;
        QStringList names;
        for (auto it = link.globalMatch(qs(page)); it.hasNext();) {
            const auto match = it.next();
            links << match.captured(1);
            names << match.captured(2);
        }
        QCOMPARE(names, (QStringList{u"invoice.pdf"_s, u"notes.txt"_s}));
        // The second link is a path from the root with its & written as &amp; in the markup, so it
        // is unescaped before being requested.
        QVERIFY(links[1].startsWith(u"/cgi-bin/"_s));
        QVERIFY(links[1].contains(u"&amp;"_s));

        const QString attachmentPage = qs(anna.page(links[1].replace(u"&amp;"_s, u"&"_s).toStdString()));
        const QRegularExpression download(u"href=\"(http://127\\.0\\.0\\.1:%1/[^\"]*domain=webmail\\.test)\""_s.arg(
            m_service.port()));
        const auto match = download.match(attachmentPage);
        QVERIFY2(match.hasMatch(), qPrintable(attachmentPage));
        // Unescaped, then cut to a path by dropping as many characters as the base has.
        const std::string path = match.captured(1).replace(u"&amp;"_s, u"&"_s).mid(qs(m_service.base()).size()).toStdString();

        auto bytes = anna.get(path);
        QVERIFY(bytes);
        QCOMPARE(bytes->status, 200);
        QCOMPARE(qs(bytes->body), u"line one\r\nline two\r\n"_s);

        Browser stranger(m_service.port());
        auto refused = stranger.get(path);
        QVERIFY(refused);
        // Without a session the download is refused with 403 and none of the content.
        QCOMPARE(refused->status, 403);
        QVERIFY(!qs(refused->body).contains(u"line one"_s));

        Browser ben = signedIn("ben@webmail.test", "ben2026");
        auto foreign = ben.get(path);
        QVERIFY(foreign);
        // A signed-in account that does not own the message gets 404 instead.
        QCOMPARE(foreign->status, 404);
    }

    void inlineImagesAreAbsoluteAndServedToTheSession()
    {
        Browser anna = signedIn();
        const QString page = qs(anna.page("/cgi-bin/getmsg?msg=1"));
        const QString address = qs(m_service.base()) + u"/cgi-bin/getimage/1/0/sun.png"_s;
        // The body names the picture twice, once in double and once in single quotes; both must be
        // rewritten to the same absolute getimage address, with no cid: reference left.
        QCOMPARE(page.count(u"src=\""_s + address + u"\""_s), 1);
        QCOMPARE(page.count(u"src='"_s + address + u"'"_s), 1);
        QVERIFY(!page.contains(u"cid:"_s));

        auto image = anna.get("/cgi-bin/getimage/1/0/sun.png");
        QVERIFY(image);
        QCOMPARE(image->status, 200);
        // Compared with a fixed byte string given in base64.
        QCOMPARE(QByteArray::fromStdString(image->body), QByteArray::fromBase64("iVBORw0KGgo="));
        Browser stranger(m_service.port());
        auto refused = stranger.get("/cgi-bin/getimage/1/0/sun.png");
        QVERIFY(refused);
        // Without a session the picture is refused with 403.
        QCOMPARE(refused->status, 403);
    }

    void inboxActionsActOnTickedRows_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("mark unread") << u"markunread"_s;
        QTest::newRow("delete") << u"delete"_s;
        // An unknown action is still answered with the redirect and changes nothing.
        QTest::newRow("unknown action") << u"archive"_s;
    }

    void inboxActionsActOnTickedRows()
    {
        QFETCH(QString, action);
        Browser anna = signedIn();
        // Opening message 2 marks it read, so before the action messages 1 and 2 are read and 3 is
        // new.
        anna.page("/cgi-bin/getmsg?msg=2");
        // Boxes m1 and m2 are ticked; q is sent empty and plays no part in the checks.
        auto result = anna.post("/cgi-bin/Zentrio", {{"act", action.toStdString()}, {"m1", "1"}, {"m2", "2"},
                                                     {"q", ""}});
        QVERIFY(result);
        // Every action, known or not, answers 303 back to the inbox.
        QCOMPARE(result->status, 303);
        QCOMPARE(qs(result->get_header_value("Location")), u"/cgi-bin/Zentrio?"_s);

        const QJsonObject state = m_service.adminState();
        const std::string inbox = anna.page("/cgi-bin/Zentrio?");
        for (int id : {1, 2}) {
            const QJsonObject message = messageState(state, u"anna@webmail.test"_s, id);
            // E.g. for archive both stay read and not deleted; for markunread both become unread;
            // for delete both are flagged deleted and drop out of the inbox.
            QCOMPARE(message.value(u"unread").toBool(), action == u"markunread"_s);
            QCOMPARE(message.value(u"deleted").toBool(), action == u"delete"_s);
            QCOMPARE(rowFor(inbox, id).isEmpty(), action == u"delete"_s);
        }
        // The unticked row is left alone.
        QVERIFY(messageState(state, u"anna@webmail.test"_s, 3).value(u"unread").toBool());
        QVERIFY(!rowFor(inbox, 3).isEmpty());
    }

    void markupStylesWriteTheSameInformation_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QStringList>("inboxHas");
        QTest::addColumn<QStringList>("messageHas");
        QTest::newRow("classic") << u"classic"_s
                                 << QStringList{u"<tr name=\"jonas@consult.test\" bgcolor=\"#fff7e5\""_s,
                                                u"name=\"m2\""_s, u"href=\"/cgi-bin/getmsg?msg=2\""_s}
                                 << QStringList{u"<table height=\"209\""_s, u"&amp;vscan=scan\">invoice.pdf</a>"_s};
        // The reordered style uses single quotes, other attribute orders, relative links, one box
        // name msg told apart by value, and character references in text.
        QTest::newRow("reordered") << u"reordered"_s
                                   << QStringList{u"<tr class='n' bgcolor='#fff7e5' name='jonas@consult.test'>"_s,
                                                  u"value='2' name='msg'"_s, u"href='getmsg?msg=2' title="_s,
                                                  u"src='/images/i.p.delete.gif'"_s, u"Jonas&#32;Albrecht"_s}
                                   << QStringList{u"height='209'>"_s, u"href='getattach?msg=2&amp;part=0&amp;vscan=scan' class='att'>invoice&#46;pdf</a>"_s};
        // The pretty style spreads tags over indented lines with blank lines between.
        QTest::newRow("pretty") << u"pretty"_s
                                << QStringList{u"\n      bgcolor=\"#fff7e5\""_s, u"\n\n      <input"_s,
                                               u"/cgi-bin/getmsg?msg=2\">\n\n        <b>Jonas Albrecht</b>"_s,
                                               u"confirm('Delete the selected messages?')"_s}
                                << QStringList{u"<table height=\"209\" class=\"quote\">"_s, u"Invoice attached."_s};
    }

    void markupStylesWriteTheSameInformation()
    {
        QFETCH(QString, style);
        QFETCH(QStringList, inboxHas);
        QFETCH(QStringList, messageHas);
        // Set through the admin endpoint and read back from the state under its own name.
        QVERIFY(postJson(m_service, "/_admin/markup", {{u"style"_s, style}}));
        QCOMPARE(m_service.adminState().value(u"markup"_s).toString(), style);
        Browser anna = signedIn();
        const QString inbox = qs(anna.page("/cgi-bin/Zentrio?"));
        for (const QString &text : inboxHas)
            QVERIFY2(inbox.contains(text), qPrintable(text));
        const QString message = qs(anna.page("/cgi-bin/getmsg?msg=2"));
        for (const QString &text : messageHas)
            QVERIFY2(message.contains(text), qPrintable(text));
        // The service's own footer comes last, whatever the mail carries.
        QVERIFY(message.lastIndexOf(u"class=\"ht\">Virus"_s) > message.lastIndexOf(u"Invoice attached."_s));

        // The reordered style's download link is relative to its page.
        const QString attachment = qs(anna.page("/cgi-bin/getattach?msg=2&part=0&vscan=scan"));
        // Only the reordered style writes the download link relative to the attachment page; the
        // download itself answers 200 in every style.
        QCOMPARE(attachment.contains(u"href=\"download/invoice.pdf?msg=2"_s), style == u"reordered"_s);
        QVERIFY(anna.get("/cgi-bin/download/invoice.pdf?msg=2&part=0&domain=webmail.test")->status == 200);
    }

    void unknownMarkupStyleIsRefused()
    {
        const auto result = m_service.adminPost("/_admin/markup", "{\"style\":\"fancy\"}");
        QVERIFY(result);
        // An unknown style is refused with 400 and the style init set stays.
        QCOMPARE(result->status, 400);
        QCOMPARE(m_service.state.markupStyle(), MarkupStyle::Classic);
    }

    void sharedBoxNameActsOnTheTickedValues()
    {
        Browser anna = signedIn();
        // Boxes sharing the name msg are told apart by their values, here 1 and 3, which leaves 2
        // untouched.
        auto result = anna.post("/cgi-bin/Zentrio", {{"act", "delete"}, {"msg", "1"}, {"msg", "3"}});
        QVERIFY(result);
        QCOMPARE(result->status, 303);
        const QJsonObject state = m_service.adminState();
        QVERIFY(messageState(state, u"anna@webmail.test"_s, 1).value(u"deleted").toBool());
        QVERIFY(!messageState(state, u"anna@webmail.test"_s, 2).value(u"deleted").toBool());
        QVERIFY(messageState(state, u"anna@webmail.test"_s, 3).value(u"deleted").toBool());
    }

    void messageFaultAnswersForThatMessageAlone()
    {
        // This fault is keyed by message id, not by account or path.
        QVERIFY(postJson(m_service, "/_admin/faults", {{u"message"_s, 2}, {u"serverError"_s, true}}));
        Browser anna = signedIn();
        auto failed = anna.get("/cgi-bin/getmsg?msg=2");
        QVERIFY(failed);
        QCOMPARE(failed->status, 500);
        // The error page carries no message frame.
        QVERIFY(!qs(failed->body).contains(u"height=\"209\""_s));
        // The page never came, so the message was not read.
        QVERIFY(messageState(m_service.adminState(), u"anna@webmail.test"_s, 2).value(u"unread").toBool());
        // Another message of the same account is answered as usual.
        auto other = anna.get("/cgi-bin/getmsg?msg=3");
        QVERIFY(other);
        QCOMPARE(other->status, 200);
    }

    void composeDeliversWithImportance()
    {
        Browser anna = signedIn();
        const QString compose = qs(anna.page("/cgi-bin/compose?"));
        // The compose form is the page's third form.
        QStringList forms;
        // Each form is taken from its <form up to the next </form>.
        for (qsizetype at = compose.indexOf(u"<form"_s); at >= 0; at = compose.indexOf(u"<form"_s, at + 1))
            forms << compose.mid(at, compose.indexOf(u"</form>"_s, at) - at);
        QCOMPARE(forms.size(), 3);
        for (const QString &field : {u"<input type=\"text\" name=\"to\""_s, u"name=\"cc\""_s, u"name=\"bcc\""_s,
                                     u"name=\"subject\""_s, u"<textarea name=\"body\""_s})
            QVERIFY2(forms[2].contains(field), qPrintable(field));
        // High and Low are sent through the Mail script function; by default the page holds no
        // rich text editor.
        QVERIFY(compose.contains(u"javascript:Mail('High')"_s));
        QVERIFY(compose.contains(u"javascript:Mail('Low')"_s));
        QVERIFY(compose.contains(u"function Mail(p)"_s));
        QVERIFY(compose.contains(qs(m_service.base()) + u"/images/i.p.send.gif\""_s));
        QVERIFY(!compose.contains(u"rte___10000003.asp"_s));

        // The recipients mix a display name with an address in capitals, an outside address and
        // repeats across to, cc and bcc; subject and body hold markup characters.
        auto sent = anna.post("/cgi-bin/compose", {{"importance", "High"},
                                                   {"to", "Ben <BEN@webmail.test>; friend@elsewhere.test"},
                                                   {"cc", "anna@webmail.test"},
                                                   {"bcc", "ben@webmail.test"},
                                                   {"subject", "Lunch <Thursday>"},
                                                   {"body", "Line one\r\nLine <two>\r\n"}});
        QVERIFY(sent);
        QCOMPARE(sent->status, 200);
        QVERIFY(qs(sent->body).contains(u"Your message has been sent"_s));

        // The sent record keeps every field as typed, with the importance in lower case.
        const QJsonObject state = m_service.adminState();
        const QJsonArray records = state.value(u"sent").toArray();
        QCOMPARE(records.size(), 1);
        const QJsonObject record = records[0].toObject();
        QCOMPARE(record.value(u"from").toString(), u"anna@webmail.test"_s);
        QCOMPARE(record.value(u"to").toString(), u"Ben <BEN@webmail.test>; friend@elsewhere.test"_s);
        QCOMPARE(record.value(u"cc").toString(), u"anna@webmail.test"_s);
        QCOMPARE(record.value(u"bcc").toString(), u"ben@webmail.test"_s);
        QCOMPARE(record.value(u"subject").toString(), u"Lunch <Thursday>"_s);
        QCOMPARE(record.value(u"importance").toString(), u"high"_s);
        QCOMPARE(record.value(u"body").toString(), u"Line one\r\nLine <two>\r\n"_s);
        // One copy per account, however often it is named.
        QCOMPARE(record.value(u"deliveredTo").toArray(),
                 (QJsonArray{u"ben@webmail.test"_s, u"anna@webmail.test"_s}));

        // In deliveredTo above, the second account, named in capitals in to and again in bcc,
        // appears once, and the sender, named in cc, appears once; the outside address is not in
        // the list. The recipient holds just this one new message, with the sender's importance
        // and a body escaped as HTML.
        const QJsonArray benMail = accountState(state, u"ben@webmail.test"_s).value(u"messages").toArray();
        QCOMPARE(benMail.size(), 1);
        const QJsonObject delivered = benMail[0].toObject();
        QCOMPARE(delivered.value(u"importance").toString(), u"high"_s);
        QVERIFY(delivered.value(u"unread").toBool());
        QCOMPARE(delivered.value(u"fromAddress").toString(), u"anna@webmail.test"_s);
        QVERIFY(delivered.value(u"html").toString().contains(u"Line &lt;two&gt;"_s));

        Browser ben = signedIn("ben@webmail.test", "ben2026");
        const QStringList benRows = inboxRows(ben.page("/cgi-bin/Zentrio?"));
        QCOMPARE(benRows.size(), 1);
        // A new, high row gets the highlight and the high icon, and the sender is shown by the
        // account's display name.
        QVERIFY(benRows[0].contains(u"bgcolor=\"#fff7e5\""_s));
        QVERIFY(benRows[0].contains(u">i.p.importance.h.gif<"_s));
        QVERIFY(benRows[0].contains(u">Anna</a>"_s));
    }

    void composeFormTakesFilesInEveryStyle_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("fileInputs");
        QTest::addColumn<bool>("multiple");
        // Five cases per style, fifteen in all; the fault object is posted as it is, and an empty
        // one means no fault.
        const QJsonObject none;
        // singleFileInputs asks for that many inputs without multiple, noFileInput removes them,
        // and refuseFiles and uploadOnChoice add an onchange script.
        const QJsonObject singles{{u"account"_s, u"anna@webmail.test"_s}, {u"singleFileInputs"_s, 3}};
        const QJsonObject noInput{{u"account"_s, u"anna@webmail.test"_s}, {u"noFileInput"_s, true}};
        for (const QString &style : {u"classic"_s, u"reordered"_s, u"pretty"_s}) {
            QTest::addRow("%s", qPrintable(style)) << style << none << 1 << true;
            QTest::addRow("%s, single inputs", qPrintable(style)) << style << singles << 3 << false;
            QTest::addRow("%s, no file input", qPrintable(style)) << style << noInput << 0 << false;
            QTest::addRow("%s, refusing", qPrintable(style))
                << style << QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"refuseFiles"_s, true}} << 1 << true;
            QTest::addRow("%s, uploading when chosen", qPrintable(style))
                << style << QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"uploadOnChoice"_s, true}} << 1
                << true;
        }
    }

    void composeFormTakesFilesInEveryStyle()
    {
        QFETCH(QString, style);
        QFETCH(QJsonObject, fault);
        QFETCH(int, fileInputs);
        QFETCH(bool, multiple);
        QVERIFY(postJson(m_service, "/_admin/markup", {{u"style"_s, style}}));
        if (!fault.isEmpty())
            QVERIFY(postJson(m_service, "/_admin/faults", fault));
        Browser anna = signedIn();
        const QString compose = qs(anna.page("/cgi-bin/compose?"));
        // The compose form is found by its name, quoted or not; indexOf gives -1 when there is no
        // such form.
        const qsizetype start = compose.indexOf(QRegularExpression(u"<form[^>]*name=[\"']?composeform"_s));
        QVERIFY(start > 0);
        const QString form = compose.mid(start, compose.indexOf(u"</form>"_s, start) - start);
        // The word boundaries keep a longer word such as filename from counting; case is ignored.
        const QRegularExpression fileInput(u"<input[^>]*\\btype=[\"']?file\\b[^>]*>"_s,
                                           QRegularExpression::CaseInsensitiveOption);
        QStringList inputs;
        for (auto it = fileInput.globalMatch(form); it.hasNext();)
            inputs << it.next().captured(0);
        QCOMPARE(inputs.size(), fileInputs);
        for (const QString &input : std::as_const(inputs)) {
            QCOMPARE(input.contains(u"multiple"_s), multiple);
            // Each input carries the refusing or the uploading script exactly when that fault is
            // set.
            QCOMPARE(input.contains(u"onchange=\"this.value=''\""_s), fault.contains(u"refuseFiles"_s));
            QCOMPARE(input.contains(u"onchange=\"UploadFiles(this)\""_s), fault.contains(u"uploadOnChoice"_s));
        }
        // Files travel only in a multipart form.
        QCOMPARE(form.contains(u"multipart/form-data"_s), fileInputs > 0);
    }

    void sentFilesAreRecordedDeliveredAndListed_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("taken") << false;
        QTest::newRow("lost by the service") << true;
    }

    void sentFilesAreRecordedDeliveredAndListed()
    {
        QFETCH(bool, dropped);
        // dropAttachments makes the service take the send but lose its files.
        if (dropped)
            QVERIFY(postJson(m_service, "/_admin/faults",
                             {{u"account"_s, u"anna@webmail.test"_s}, {u"dropAttachments"_s, true}}));
        // 512 bytes, i % 256 giving every byte value from 0 to 255 twice, so binary content must
        // come through multipart and base64 intact.
        std::string binary;
        for (int i = 0; i < 512; ++i)
            binary += static_cast<char>(i % 256);
        Browser anna = signedIn();
        // Two files under one input's name, a text field, and an input left
        // empty: a part without a file name, which is no attachment.
        const auto result = anna.postMultipart(
            "/cgi-bin/compose", {{"to", "ben@webmail.test", "", ""},
                                 {"subject", "Files", "", ""},
                                 {"body", "See attached.\r\n", "", ""},
                                 {"attachment", binary, "all bytes.bin", "application/octet-stream"},
                                 {"attachment", "a & b", "Q&A <draft>.txt", "text/plain"},
                                 {"extra", "", "", "application/octet-stream"}});
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        const QString page = qs(result->body);
        QVERIFY(page.contains(u"Your message has been sent"_s));
        // The confirmation lists the file names, escaped, only when the files were taken.
        QCOMPARE(page.contains(u"all bytes.bin"_s), !dropped);
        QCOMPARE(page.contains(u"Q&amp;A &lt;draft&gt;.txt"_s), !dropped);

        const QJsonObject state = m_service.adminState();
        // init cleared the sent list, so first() is this send, and the recipient's first message
        // is its delivery.
        const QJsonObject record = state.value(u"sent").toArray().first().toObject();
        QCOMPARE(record.value(u"body").toString(), u"See attached.\r\n"_s);
        const QJsonArray files = record.value(u"attachments").toArray();
        const QJsonArray delivered = accountState(state, u"ben@webmail.test"_s)
                                         .value(u"messages").toArray().first().toObject()
                                         .value(u"attachments").toArray();
        if (dropped) {
            QVERIFY(files.isEmpty());
            QVERIFY(delivered.isEmpty());
            return;
        }
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].toObject().value(u"name").toString(), u"all bytes.bin"_s);
        // The sent record keeps each file's content in base64.
        QCOMPARE(QByteArray::fromBase64(files[0].toObject().value(u"base64").toString().toLatin1()),
                 QByteArray::fromStdString(binary));
        QCOMPARE(files[1].toObject().value(u"name").toString(), u"Q&A <draft>.txt"_s);
        QCOMPARE(files[1].toObject().value(u"type").toString(), u"text/plain"_s);
        QCOMPARE(QByteArray::fromBase64(files[1].toObject().value(u"base64").toString().toLatin1()),
                 QByteArray("a & b"));
        // The recipient gets them as attachments of the mail.
        QCOMPARE(delivered.size(), 2);
        // The delivered size is the file's 512 bytes.
        QCOMPARE(delivered[0].toObject().value(u"size").toInt(), 512);
    }

    void filesUploadedWhenChosenGoWithTheNextSend()
    {
        Browser anna = signedIn();
        // Each upload goes to /cgi-bin/attach and is held by the session; the reply lists every
        // name held so far, in order.
        auto first = anna.postMultipart("/cgi-bin/attach", {{"file", "one", "a.txt", "text/plain"}});
        QVERIFY(first);
        QCOMPARE(qs(first->body), u"Attached: a.txt;"_s);
        auto second = anna.postMultipart("/cgi-bin/attach", {{"file", "two", "b.txt", "text/plain"}});
        QVERIFY(second);
        QCOMPARE(qs(second->body), u"Attached: a.txt; b.txt;"_s);
        // Another session holds nothing of them.
        Browser again = signedIn();
        // sent[0]: sent by a second session of the same account, it must not take the first
        // session's files.
        QVERIFY(again.post("/cgi-bin/compose", {{"to", "ben@webmail.test"}, {"subject", "other"}, {"body", "x"}}));

        // sent[1] takes both held files and sent[2], the next send of the same session, has none,
        // so one send uses up what was held.
        QVERIFY(anna.post("/cgi-bin/compose", {{"to", "ben@webmail.test"}, {"subject", "held"}, {"body", "x"}}));
        QVERIFY(anna.post("/cgi-bin/compose", {{"to", "ben@webmail.test"}, {"subject", "after"}, {"body", "x"}}));
        const QJsonArray sent = m_service.adminState().value(u"sent").toArray();
        QCOMPARE(sent.size(), 3);
        QStringList names;
        for (const QJsonValue &file : sent[1].toObject().value(u"attachments").toArray())
            names << file.toObject().value(u"name").toString();
        QCOMPARE(names, (QStringList{u"a.txt"_s, u"b.txt"_s}));
        QVERIFY(sent[0].toObject().value(u"attachments").toArray().isEmpty());
        QVERIFY(sent[2].toObject().value(u"attachments").toArray().isEmpty());
    }

    void composeWithoutRecipientSendsNothing()
    {
        Browser anna = signedIn();
        // A recipient of only a space counts as none: the page asks for one and nothing is
        // recorded.
        auto result = anna.post("/cgi-bin/compose", {{"to", " "}, {"subject", "x"}, {"body", "y"}});
        QVERIFY(result);
        QVERIFY(qs(result->body).contains(u"at least one recipient"_s));
        QCOMPARE(m_service.adminState().value(u"sent").toArray().size(), 0);
    }

    void richTextEditorRefusesTheForm()
    {
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"richTextEditor"_s, true}}));
        Browser anna = signedIn();
        const QString compose = qs(anna.page("/cgi-bin/compose?"));
        // With the fault the compose page is the editor's, without the plain to and body fields.
        QVERIFY(compose.contains(u"rte___10000003.asp"_s));
        QVERIFY(!compose.contains(u"name=\"to\""_s));
        QVERIFY(!compose.contains(u"name=\"body\""_s));
        // The post still gets an answer, but nothing is sent.
        auto refused = anna.post("/cgi-bin/compose", {{"to", "ben@webmail.test"}, {"subject", "x"}, {"body", "y"}});
        QVERIFY(refused);
        QCOMPARE(m_service.adminState().value(u"sent").toArray().size(), 0);

        // Only that account writes with the editor.
        Browser ben = signedIn("ben@webmail.test", "ben2026");
        QVERIFY(!qs(ben.page("/cgi-bin/compose?")).contains(u"rte___10000003.asp"_s));
    }

    void signOutEndsTheSession()
    {
        Browser anna = signedIn();
        Browser ben = signedIn("ben@webmail.test", "ben2026");
        const QString home = qs(anna.page("/"));
        // The sign-out link is found on the home page and unescaped before use.
        const QRegularExpression signOut(u"href=\"(/logout\\.srf\\?[^\"]*)\""_s);
        const auto match = signOut.match(home);
        QVERIFY(match.hasMatch());
        const QString path = match.captured(1).replace(u"&amp;"_s, u"&"_s);
        // The whole query, including the return address on the service base, is expected exactly.
        QCOMPARE(path, u"/logout.srf?id=2&svc=mail&cbid=24325&msppjph=1&tw=0&fs=1&fsa=1&fsat=1296000&_lang=EN"
                       "&lc=1033&ru="_s + qs(m_service.base()) + u"/cgi-bin/sbox?lc=1033&id=2&bk=1150746882&lm=I"_s);

        // Kept to be replayed after sign-out.
        const std::string oldCookie = anna.cookie;
        auto result = anna.get(path.toStdString());
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        // Max-Age=0 tells the browser to drop the cookie at once.
        QVERIFY(qs(result->get_header_value("Set-Cookie")).contains(u"Max-Age=0"_s));
        QVERIFY(qs(result->body).contains(u"You have signed out"_s));

        // The old cookie is worth nothing now; the other session lives on.
        Browser replay(m_service.port());
        replay.cookie = oldCookie;
        QVERIFY(qs(replay.page("/")).contains(u"name=\"passwd\""_s));
        QCOMPARE(replay.get("/cgi-bin/Zentrio?")->status, 302);
        // Only the other account's session remains.
        QCOMPARE(m_service.adminState().value(u"sessions").toArray().size(), 1);
        QVERIFY(qs(ben.page("/")).contains(u"/cgi-bin/hmhome?"_s));
    }

    void faultsAnswerInPlaceOfThePage_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status"); // 0: no answer at all
        QTest::newRow("server error") << u"serverError"_s << 500;
        QTest::newRow("dropped connection") << u"drop"_s << 0;
        // -1: the connection opened and the page began but never ended.
        QTest::newRow("page never finishes") << u"hang"_s << -1;
    }

    void faultsAnswerInPlaceOfThePage()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        Browser anna = signedIn();
        Browser ben = signedIn("ben@webmail.test", "ben2026");
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {fault, true}}));
        // A one-second read timeout lets the dropped and held cases end quickly.
        anna.client().set_read_timeout(1, 0);

        std::string received;
        // A content receiver keeps whatever bytes arrived even when the request as a whole fails;
        // the session cookie is sent by hand.
        auto result = anna.client().Get("/cgi-bin/Zentrio?", httplib::Headers{{"Cookie", "ZSESSION=" + anna.cookie}},
                                        [&received](const char *data, size_t length) {
                                            received.append(data, length);
                                            return true;
                                        });
        // A positive status means a full answer with that code and no inbox in it.
        if (status > 0) {
            QVERIFY(result);
            QCOMPARE(result->status, status);
            QVERIFY(!qs(received).contains(u"msgtable"_s));
        } else {
            // For drop nothing arrived; for hang the start of the page arrived without its end.
            QVERIFY(!result);
            if (status == 0)
                QVERIFY(received.empty());
            else
                QVERIFY(qs(received).startsWith(u"<!DOCTYPE"_s) && !qs(received).contains(u"</html>"_s));
        }
        // The other account is served as ever.
        QVERIFY(qs(ben.page("/cgi-bin/Zentrio?")).contains(u"msgtable"_s));

        // Faults are cleared and the usual timeout restored, after which the same session reads
        // its inbox again.
        QVERIFY(postJson(m_service, "/_admin/faults/clear", {}));
        anna.client().set_read_timeout(20, 0);
        QVERIFY(qs(anna.page("/cgi-bin/Zentrio?")).contains(u"msgtable"_s));
    }

    void secondFactorAsksUntilTheComputerIsTrusted()
    {
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"secondFactor"_s, true}}));
        // A bare client, so every Set-Cookie header and redirect can be read as sent.
        httplib::Client client("127.0.0.1", m_service.port());
        // Returns the whole Set-Cookie header of the named cookie, or an empty string; the
        // trailing = makes ZSESSION match ZSESSION=abc; HttpOnly but not a cookie named ZSESSIONX.
        const auto cookieOf = [](const httplib::Result &result, const std::string &name) {
            for (size_t i = 0; i < result->get_header_value_count("Set-Cookie"); ++i) {
                const std::string value = result->get_header_value("Set-Cookie", i);
                if (value.rfind(name + "=", 0) == 0)
                    return value;
            }
            return std::string();
        };
        // The value lies between the first = and the first ;, so ZDEVICE=abc; Max-Age=60 gives
        // abc; with no ; it runs to the end, and an empty header gives an empty string because
        // npos + 1 wraps to 0.
        const auto valueOf = [](const std::string &cookie) {
            const auto start = cookie.find('=') + 1;
            return cookie.substr(start, cookie.find(';') - start);
        };
        const auto signIn = [&client](const httplib::Headers &headers) {
            return client.Post("/cgi-bin/login", headers,
                               httplib::Params{{"login", "anna@webmail.test"}, {"passwd", "anna2026"}, {"SI", "Sign In"}});
        };
        // The code the service expects is read from the admin state.
        const auto code = [this] {
            for (const QJsonValue &entry : m_service.adminState().value(u"accounts").toArray()) {
                if (entry.toObject().value(u"address").toString() == u"anna@webmail.test"_s)
                    return entry.toObject().value(u"secondFactorCode").toString().toStdString();
            }
            return std::string();
        };

        // The right password leads to the code, not to the mailbox.
        auto result = signIn({});
        QVERIFY(result);
        QCOMPARE(result->get_header_value("Location"), std::string("/cgi-bin/verify"));
        QVERIFY(cookieOf(result, "ZSESSION").empty());
        const std::string challenge = valueOf(cookieOf(result, "ZCHALLENGE"));
        QVERIFY(!challenge.empty());
        QCOMPARE(code().size(), size_t(6));
        // Only the challenge cookie goes with the verify requests.
        const httplib::Headers asked{{"Cookie", "ZCHALLENGE=" + challenge}};
        const QString page = qs(client.Get("/cgi-bin/verify", asked)->body);
        QVERIFY(page.contains(u"name=\"code\""_s));
        QVERIFY(!page.contains(u"/cgi-bin/hmhome?"_s) && !page.contains(u"passwd"_s));

        // A wrong code asks again; the right one signs in and trusts the computer.
        result = client.Post("/cgi-bin/verify", asked, httplib::Params{{"code", "000000"}, {"remember", "1"}});
        QVERIFY(qs(result->body).contains(u"not correct"_s));
        QVERIFY(cookieOf(result, "ZSESSION").empty());
        // remember=1 asks for the device cookie, which comes with a Max-Age so it outlives the
        // browser session.
        result = client.Post("/cgi-bin/verify", asked, httplib::Params{{"code", code()}, {"remember", "1"}});
        QCOMPARE(result->get_header_value("Location"), std::string("/cgi-bin/hmhome?"));
        const std::string session = valueOf(cookieOf(result, "ZSESSION"));
        const std::string device = cookieOf(result, "ZDEVICE");
        QVERIFY(!session.empty());
        QVERIFY(qs(device).contains(u"Max-Age="_s));
        QVERIFY(qs(client.Get("/cgi-bin/Zentrio?", httplib::Headers{{"Cookie", "ZSESSION=" + session}})->body)
                    .contains(u"msgtable"_s));

        // The trusted computer signs in at once; another is asked again.
        result = signIn(httplib::Headers{{"Cookie", "ZDEVICE=" + valueOf(device)}});
        QCOMPARE(result->get_header_value("Location"), std::string("/cgi-bin/hmhome?"));
        QVERIFY(!cookieOf(result, "ZSESSION").empty());
        // Without the device cookie the same account is sent to verify again.
        result = signIn({});
        QCOMPARE(result->get_header_value("Location"), std::string("/cgi-bin/verify"));
    }

    void changedTermsComeBeforeTheMailbox()
    {
        Browser anna = signedIn();
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"termsChanged"_s, true}}));
        auto result = anna.get("/cgi-bin/Zentrio?");
        QCOMPARE(result->status, 302);
        // Requests for the mailbox go to the terms page until the terms are accepted.
        QCOMPARE(result->get_header_value("Location"), std::string("/cgi-bin/terms"));
        const QString terms = qs(anna.page("/cgi-bin/terms"));
        QVERIFY(terms.contains(u"name=\"accept\""_s));
        QVERIFY(!terms.contains(u"/cgi-bin/hmhome?"_s) && !terms.contains(u"passwd"_s));
        result = anna.post("/cgi-bin/terms", {{"accept", "Accept"}});
        QCOMPARE(result->get_header_value("Location"), std::string("/cgi-bin/hmhome?"));
        QVERIFY(qs(anna.page("/cgi-bin/Zentrio?")).contains(u"msgtable"_s));
    }

    void layoutChangedTakesEachPageItsMarker_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("marker");
        QTest::newRow("sign-in page") << u"/"_s << u"/"_s << u"passwd"_s;
        // path is the key the fault is set for, without the query; request is what the browser
        // asks for, with %1 standing for the message id.
        QTest::newRow("start page") << u"/cgi-bin/hmhome"_s << u"/cgi-bin/hmhome?"_s << u"/cgi-bin/hmhome?"_s;
        QTest::newRow("inbox") << u"/cgi-bin/Zentrio"_s << u"/cgi-bin/Zentrio?"_s << u"msgtable"_s;
        QTest::newRow("message page") << u"/cgi-bin/getmsg"_s << u"/cgi-bin/getmsg?msg=%1"_s << u"height=\"209\""_s;
        QTest::newRow("attachment page") << u"/cgi-bin/getattach"_s << u"/cgi-bin/getattach?msg=%1&part=0&vscan=scan"_s
                                         << u"domain=webmail.test"_s;
        QTest::newRow("compose page") << u"/cgi-bin/compose"_s << u"/cgi-bin/compose?"_s << u"name=\"subject\""_s;
    }

    void layoutChangedTakesEachPageItsMarker()
    {
        QFETCH(QString, path);
        QFETCH(QString, request);
        QFETCH(QString, marker);
        // The id of the message with this subject is looked up in the state rather than fixed; it
        // stays -1 if no message has it.
        int invoice = -1;
        for (const QJsonValue &entry : m_service.adminState().value(u"accounts").toArray()) {
            for (const QJsonValue &message : entry.toObject().value(u"messages").toArray()) {
                if (message.toObject().value(u"subject").toString() == u"Invoice 114"_s)
                    invoice = message.toObject().value(u"id").toInt();
            }
        }
        QVERIFY(invoice > 0);
        const std::string address = (request.contains(u"%1"_s) ? request.arg(invoice) : request).toStdString();
        // The sign-in page is what a browser without a session sees.
        Browser browser = path == u"/"_s ? Browser(m_service.port()) : signedIn();
        // Before the fault the page carries its marker.
        QVERIFY(qs(browser.page(address)).contains(marker));

        QVERIFY(postJson(m_service, "/_admin/faults", QJsonObject{{u"path"_s, path}, {u"layoutChanged"_s, true}}));
        const QString changed = qs(browser.page(address));
        // With the fault the marker is gone, yet a page of more than 500 characters is still
        // served.
        QVERIFY(!changed.contains(marker));
        QVERIFY(changed.size() > 500);
        // The other pages keep theirs.
        if (path != u"/cgi-bin/Zentrio"_s)
            QVERIFY(qs(signedIn().page("/cgi-bin/Zentrio?")).contains(u"msgtable"_s));
    }

    void pagesHeldOpenFreeTheirWorkersWhenClientsLeave()
    {
        // More held-open pages than the fixture has workers: if a worker stayed
        // with a page whose client has gone, the service would stop answering.
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"path"_s, u"/cgi-bin/hmhome"_s}, {u"hang"_s, true}}));
        // Each of 70 threads asks for the held page with a one-second read timeout and counts
        // itself when no answer came.
        std::vector<std::thread> clients;
        std::atomic<int> unfinished{0};
        for (int i = 0; i < 70; ++i) {
            clients.emplace_back([this, &unfinished] {
                httplib::Client client("127.0.0.1", m_service.port());
                client.set_read_timeout(1, 0);
                if (!client.Get("/cgi-bin/hmhome?"))
                    ++unfinished;
            });
        }
        for (std::thread &client : clients)
            client.join();
        // All 70 must time out: the page is held, not served.
        QCOMPARE(unfinished.load(), 70);

        Browser stranger(m_service.port());
        // The home page, a path without the fault, is still answered with 200 afterwards.
        auto home = stranger.get("/");
        QVERIFY(home);
        QCOMPARE(home->status, 200);
    }

    void delayHoldsTheAnswerBack()
    {
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"path"_s, u"/cgi-bin/Zentrio"_s}, {u"delayMs"_s, 1500}}));
        Browser anna = signedIn();
        // A client that waits less than the delay gets nothing...
        anna.client().set_read_timeout(0, 200000);
        QVERIFY(!anna.get("/cgi-bin/Zentrio?"));
        // ...other paths are not delayed, and a patient client gets the page.
        anna.client().set_read_timeout(20, 0);
        // The delay is keyed by path, so hmhome comes at once; the inbox comes after the delay
        // within the 20-second timeout.
        QVERIFY(qs(anna.page("/cgi-bin/hmhome?")).contains(u"/cgi-bin/hmhome?"_s));
        QVERIFY(qs(anna.page("/cgi-bin/Zentrio?")).contains(u"msgtable"_s));
    }

    void hugeInboxShowsHundredsOfRowsOnOnePage()
    {
        Browser anna = signedIn();
        // A mailbox filled on purpose keeps its rows when the fault goes.
        QVERIFY(postJson(m_service, "/_admin/fill",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"count"_s, 120}}));
        // hugeInbox asks for 350 rows on one page.
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"hugeInbox"_s, 350}}));
        const std::string page = anna.page("/cgi-bin/Zentrio?");
        QCOMPARE(inboxRows(page).size(), 350);
        // The real mail stays on top.
        QVERIFY(inboxRows(page)[0].contains(u"name=\"m1\""_s));

        QVERIFY(postJson(m_service, "/_admin/faults/clear", {}));
        // Without the fault the inbox is paged: 100 rows on the first page and 20 on the page
        // numbered 1, which fits 120 rows in all.
        QCOMPARE(inboxRows(anna.page("/cgi-bin/Zentrio?")).size(), 100);
        QCOMPARE(inboxRows(anna.page("/cgi-bin/Zentrio?page=1")).size(), 20);
    }

    void inboxIsPagedWithoutTheFault()
    {
        // Filled directly through the state rather than through the admin endpoint.
        m_service.state.fillMailbox("anna@webmail.test", 250);
        Browser anna = signedIn();
        // RowsPerPage rows on the first page; page 2 holds 50, and page 99, past the end, answers
        // with the same 50.
        QCOMPARE(inboxRows(anna.page("/cgi-bin/Zentrio?")).size(), ServiceState::RowsPerPage);
        QCOMPARE(inboxRows(anna.page("/cgi-bin/Zentrio?page=2")).size(), 50);
        QCOMPARE(inboxRows(anna.page("/cgi-bin/Zentrio?page=99")).size(), 50);
    }

    void hostileContentComesAndGoes()
    {
        Browser anna = signedIn();
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"hostile"_s, true}}));
        const std::string inbox = anna.page("/cgi-bin/Zentrio?");
        const QStringList rows = inboxRows(inbox);
        // One message more than the fixture's three, with a nested table written into the inbox.
        QCOMPARE(rows.size(), 4);
        QVERIFY(qs(inbox).contains(u"<table><tr><td>nested</td></tr></table>"_s));
        // The first row is taken as the added message, and its id is read from its m<id> box name.
        const int id = QRegularExpression(u"name=\"m(\\d+)\""_s).match(rows[0]).captured(1).toInt();

        const QString page = qs(anna.page("/cgi-bin/getmsg?msg=" + std::to_string(id)));
        // Its attachment names include parent-directory steps, an absolute path and a
        // 300-character name, and its picture name holds backslashes; the page must show them as
        // they stand.
        QVERIFY(page.contains(u"vscan=scan\">../../../../tmp/evil.sh</a>"_s));
        QVERIFY(page.contains(u"vscan=scan\">/etc/zentrio-absolute.txt</a>"_s));
        QVERIFY(page.contains(u"vscan=scan\">"_s + QString(300, u'n') + u".txt</a>"_s));
        QVERIFY(page.contains(u"/cgi-bin/getimage/%1/0/..\\..\\escape.gif\""_s.arg(id)));
        // The frame may be written with or without quotes; at least two are expected.
        QVERIFY(page.count(u"height=209"_s) + page.count(u"height=\"209\""_s) >= 2);

        // The hostile download still answers with a safe header.
        auto download = anna.get("/cgi-bin/download/x?msg=" + std::to_string(id) + "&part=0&domain=webmail.test");
        QVERIFY(download);
        QCOMPARE(download->status, 200);
        QVERIFY(!qs(download->get_header_value("Content-Disposition")).contains(u'\\'));

        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"hostile"_s, false}}));
        // Setting the fault to false removes the added message again.
        QCOMPARE(inboxRows(anna.page("/cgi-bin/Zentrio?")).size(), 3);
    }

    void hostileNamesComeAndGo()
    {
        Browser anna = signedIn();
        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"hostileNames"_s, 25}}));
        const QStringList rows = inboxRows(anna.page("/cgi-bin/Zentrio?"));
        // The 25 names come as three added messages.
        QCOMPARE(rows.size(), 3 + 3);
        // Every name, in order, as an attachment and as a picture of the messages.
        const std::vector<std::string> names = hostileNames(25);
        std::vector<std::string> attachments;
        std::vector<std::string> images;
        for (const QJsonValue &account : m_service.adminState().value(u"accounts"_s).toArray()) {
            for (const QJsonValue &message : account.toObject().value(u"messages"_s).toArray()) {
                if (!message.toObject().value(u"subject"_s).toString().startsWith(u"Hostile names "_s))
                    continue;
                const int id = message.toObject().value(u"id"_s).toInt();
                // The for condition declares part, so the loop stops at the first index with no
                // attachment; the picture loop below works the same way.
                for (std::size_t i = 0; const auto part = m_service.state.attachment("anna@webmail.test", id, i); ++i)
                    attachments.push_back(part->name);
                for (std::size_t i = 0; const auto part = m_service.state.image("anna@webmail.test", id, i); ++i) {
                    // The last four characters are dropped so the picture names compare with the
                    // plain names.
                    images.push_back(part->name.substr(0, part->name.size() - 4));
                    // The page names the picture by its address.
                    QVERIFY(anna.page("/cgi-bin/getmsg?msg=" + std::to_string(id))
                                .find("/cgi-bin/getimage/" + std::to_string(id) + "/" + std::to_string(i) + "/")
                            != std::string::npos);
                }
            }
        }
        // Both sides are sorted, so the order across messages does not matter, but every name must
        // appear as often as in the list.
        std::sort(attachments.begin(), attachments.end());
        std::sort(images.begin(), images.end());
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QVERIFY(attachments == sorted);
        QVERIFY(images == sorted);

        QVERIFY(postJson(m_service, "/_admin/faults",
                         QJsonObject{{u"account"_s, u"anna@webmail.test"_s}, {u"hostileNames"_s, 0}}));
        QCOMPARE(inboxRows(anna.page("/cgi-bin/Zentrio?")).size(), 3);
    }

    void adminAddsMessagesAndResets()
    {
        Browser anna = signedIn();
        httplib::Client admin("127.0.0.1", m_service.port());
        // A raw client with the admin token, so the status of each admin answer can be checked.
        admin.set_default_headers({{"Authorization", WebmailServer::adminAuthorization(m_service.server->adminToken())}});
        const QJsonObject message{{u"account"_s, u"anna@webmail.test"_s},
                                  {u"from"_s, u"Test Sender"_s},
                                  {u"fromAddress"_s, u"sender@test.test"_s},
                                  {u"subject"_s, u"Added by the admin"_s},
                                  {u"importance"_s, u"low"_s},
                                  {u"date"_s, u"2026-12-12T10:00:00"_s},
                                  {u"html"_s, u"<p>Hello</p>"_s}};
        auto added = admin.Post("/_admin/messages", QJsonDocument(message).toJson().toStdString(), "application/json");
        QVERIFY(added);
        QCOMPARE(added->status, 200);
        // The new message's id comes in the reply; ids 1 to 3 belong to the fixture.
        const int id = QJsonDocument::fromJson(QByteArray::fromStdString(added->body)).object().value(u"id").toInt();
        QVERIFY(id > 3);
        const QString row = rowFor(anna.page("/cgi-bin/Zentrio?"), id);
        // An added message starts new, so its row is highlighted.
        QVERIFY(row.contains(u"bgcolor=\"#fff7e5\""_s));
        QVERIFY(row.contains(u">Added by the admin<"_s));

        auto unknown = admin.Post("/_admin/messages", R"({"account":"nobody@webmail.test"})", "application/json");
        QVERIFY(unknown);
        // An unknown account answers 404, and a body that is not JSON answers 400.
        QCOMPARE(unknown->status, 404);
        auto broken = admin.Post("/_admin/faults", "not json", "application/json");
        QVERIFY(broken);
        QCOMPARE(broken->status, 400);

        auto state = admin.Get("/_admin/state");
        QVERIFY(state);
        // The state counts the one session signed in above.
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(state->body)).object().value(u"sessions")
                     .toArray().size(), 1);
        // After reset the added message and every session are gone, and a fresh sign-in sees the
        // three fixture rows.
        QVERIFY(admin.Post("/_admin/reset", "", "application/json"));
        QVERIFY(rowFor(anna.page("/"), id).isEmpty());
        QCOMPARE(m_service.adminState().value(u"sessions").toArray().size(), 0);
        QCOMPARE(inboxRows(signedIn().page("/cgi-bin/Zentrio?")).size(), 3);
    }

    void manyConnectionsAtOnce()
    {
        Browser anna = signedIn();
        // The cookie is copied into each thread; the Browser itself is not shared.
        const std::string cookie = anna.cookie;
        std::atomic<int> good{0};
        std::vector<std::thread> clients;
        // More open connections than a small pool would hold, each kept alive
        // over several requests, as a browser fetching images does.
        for (int i = 0; i < 80; ++i) {
            // Each thread keeps one connection alive for four requests and counts as good only if
            // all four answer 200.
            clients.emplace_back([this, cookie, &good] {
                httplib::Client client("127.0.0.1", m_service.port());
                client.set_keep_alive(true);
                client.set_read_timeout(30, 0);
                int ok = 0;
                for (const char *path : {"/cgi-bin/Zentrio?", "/images/i.p.attach.gif", "/cgi-bin/getmsg?msg=1",
                                         "/cgi-bin/getimage/1/0/sun.png"}) {
                    auto result = client.Get(path, httplib::Headers{{"Cookie", "ZSESSION=" + cookie}});
                    ok += result && result->status == 200 ? 1 : 0;
                }
                if (ok == 4)
                    ++good;
            });
        }
        for (std::thread &client : clients)
            client.join();
        QCOMPARE(good.load(), 80);
    }

    void demoDataIsAUsableMailbox()
    {
        // A separate state loaded from the demo data, not the running fixture.
        ServiceState demo;
        QString error;
        QVERIFY2(demo.loadFile(QStringLiteral(DEMO_DATA_FILE), &error), qPrintable(error));
        // authenticate answers with the account's address.
        QCOMPARE(demo.authenticate("anna@webmail.test", "anna2026"), std::string("anna@webmail.test"));
        QCOMPARE(demo.authenticate("ben@webmail.test", "ben2026"), std::string("ben@webmail.test"));
        QCOMPARE(demo.accountName("anna@webmail.test"), std::string("Anna"));

        // The demo inbox holds 8 messages, some but not all of them unread.
        const InboxView anna = demo.inbox("anna@webmail.test", 0, false);
        QCOMPARE(anna.total, 8);
        QVERIFY(anna.unread >= 3 && anna.unread < 8);
        int withAttachments = 0;
        int withImages = 0;
        bool high = false;
        bool low = false;
        // Each message is opened through the state to count attachments and pictures and to find
        // both importances.
        for (const InboxRow &row : anna.rows) {
            QVERIFY(!row.fromName.empty());
            high = high || row.importance == Importance::High;
            low = low || row.importance == Importance::Low;
            const auto message = demo.openMessage("anna@webmail.test", row.id);
            QVERIFY(message);
            withAttachments += message->attachments.empty() ? 0 : 1;
            withImages += message->images.empty() ? 0 : 1;
            // Every inline picture the body names is there.
            for (const MailPart &image : message->images)
                QVERIFY2(message->html.find("cid:" + image.name) != std::string::npos, image.name.c_str());
        }
        QVERIFY(high && low);
        QCOMPARE(withAttachments, 3);
        QVERIFY(withImages >= 2);
        QCOMPARE(demo.inbox("ben@webmail.test", 0, false).total, 2);
    }

    void publishedFilesAreServedAsTheyStand()
    {
        // A second fixture of its own, started with the fixture data plus a files map from path to
        // type and text.
        ServiceFixture service;
        QJsonObject data = QJsonDocument::fromJson(fixtureData()).object();
        data.insert(u"files"_s, QJsonObject{{u"/update/update_info.txt"_s,
                                             QJsonObject{{u"type"_s, u"text/plain"_s},
                                                         {u"text"_s, u"01.12.2026\r\nDecember release\r\nhttp://x/Rovix2.dll\r\n"_s}}}});
        QVERIFY(service.start(QJsonDocument(data).toJson()));
        Browser stranger(service.port());
        auto info = stranger.get("/update/update_info.txt");
        QVERIFY(info);
        QCOMPARE(info->status, 200);
        // The text is served unchanged, CR LF included.
        QCOMPARE(qs(info->body), u"01.12.2026\r\nDecember release\r\nhttp://x/Rovix2.dll\r\n"_s);
        auto missing = stranger.get("/update/other.txt");
        QVERIFY(missing);
        // A path not in the map answers 404.
        QCOMPARE(missing->status, 404);
        // Only this local fixture is stopped.
        service.server->stop();
    }

    void brokenDataFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not JSON") << QByteArray("{\"accounts\": [");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        // Each of these must be refused with an error text.
        QTest::newRow("account without address") << QByteArray(R"({"accounts": [{"password": "x"}]})");
    }

    void brokenDataFilesAreRefused()
    {
        QFETCH(QByteArray, data);
        ServiceState state;
        // The fixture data is loaded first, so the test can see that a refused load leaves it in
        // place.
        QVERIFY(state.load(fixtureData(), nullptr));
        QString error;
        QVERIFY(!state.load(data, &error));
        QVERIFY(!error.isEmpty());
        // What was loaded before stays.
        QCOMPARE(state.inbox("anna@webmail.test", 0, false).total, 3);
    }

    void adminDoorOpensOnlyToItsTokenAndOwnAddress_data()
    {
        // %1 stands for the port, %2 for the token, %3 for the token less
        // its last character.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<int>("status");
        // Own address and the localhost name on the same port are let in; a Host of another name
        // or another port gets 403; a missing, wrong, shortened or scheme-less token gets 401.
        QTest::newRow("token and own address") << u"127.0.0.1:%1"_s << u"Bearer %2"_s << 200;
        QTest::newRow("token and own name") << u"localhost:%1"_s << u"Bearer %2"_s << 200;
        QTest::newRow("no token") << u"127.0.0.1:%1"_s << QString() << 401;
        QTest::newRow("wrong token") << u"127.0.0.1:%1"_s << u"Bearer 0123456789abcdef0123456789abcdef"_s << 401;
        QTest::newRow("token cut short") << u"127.0.0.1:%1"_s << u"Bearer %3"_s << 401;
        QTest::newRow("token without its scheme") << u"127.0.0.1:%1"_s << u"%2"_s << 401;
        QTest::newRow("a rebound host name") << u"attacker.test:%1"_s << u"Bearer %2"_s << 403;
        QTest::newRow("another port") << u"127.0.0.1:1"_s << u"Bearer %2"_s << 403;
    }

    void adminDoorOpensOnlyToItsTokenAndOwnAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, authorization);
        QFETCH(int, status);
        const QString port = QString::number(m_service.port());
        const QString token = QString::fromStdString(m_service.server->adminToken());
        // The token itself is long and random.
        QCOMPARE(token.size(), 32);
        // A second server object made here has a different token.
        QVERIFY(token != QString::fromStdString(WebmailServer(m_service.state, 1).adminToken()));

        httplib::Client client("127.0.0.1", m_service.port());
        // The Host header is set by hand; the request still goes to this service.
        httplib::Headers headers{{"Host", (host.contains(u"%1"_s) ? host.arg(port) : host).toStdString()}};
        if (!authorization.isEmpty()) {
            QString value = authorization;
            // %2 and %3 are replaced here because they stand for values known only at run time.
            value.replace(u"%2"_s, token).replace(u"%3"_s, token.chopped(1));
            headers.emplace("Authorization", value.toStdString());
        }
        const auto fault = client.Post("/_admin/faults", headers,
                                       R"({"account":"anna@webmail.test","drop":true})", "application/json");
        QVERIFY(fault);
        QCOMPARE(fault->status, status);
        // Only an accepted request leaves a fault in the state.
        QCOMPARE(m_service.adminState().value(u"faults").toObject().isEmpty(), status != 200);
        // Reading is closed the same way: the state holds every mailbox.
        const auto state = client.Get("/_admin/state", headers);
        QVERIFY(state);
        QCOMPARE(state->status, status);
        // A refused read carries no mailbox data, looked for here by a subject.
        QCOMPARE(state->body.find("Invoice 114") != std::string::npos, status == 200);
        // The fault is cleared so the next row starts without one.
        QVERIFY(m_service.adminPost("/_admin/faults/clear", "{}"));
    }

    void adminChangesOnlyForJsonRequests()
    {
        httplib::Client client("127.0.0.1", m_service.port());
        client.set_default_headers({{"Authorization", WebmailServer::adminAuthorization(m_service.server->adminToken())}});
        // A form body is refused with 415 even with the right token.
        auto form = client.Post("/_admin/reset", "x=1", "application/x-www-form-urlencoded");
        QVERIFY(form);
        QCOMPARE(form->status, 415);
        auto text = client.Post("/_admin/faults", R"({"account":"anna@webmail.test","drop":true})", "text/plain");
        QVERIFY(text);
        QCOMPARE(text->status, 415);
        // Neither refused request changed the faults.
        QVERIFY(m_service.adminState().value(u"faults").toObject().isEmpty());
    }

    void programListensAndStops()
    {
        QProcess service;
        // Port 0 lets the system choose the port, which the program announces on its first line.
        service.start(QStringLiteral(SERVICE_PROGRAM),
                      {u"--port"_s, u"0"_s, u"--data"_s, QStringLiteral(DEMO_DATA_FILE)});
        QVERIFY(service.waitForReadyRead(20000));
        const QString first = QString::fromLocal8Bit(service.readLine()).trimmed();
        const QRegularExpression announced(u"^listening on http://127\\.0\\.0\\.1:(\\d+)$"_s);
        const auto match = announced.match(first);
        QVERIFY2(match.hasMatch(), qPrintable(first));
        // The port is read from the announcement.
        Browser browser(match.captured(1).toInt());
        QVERIFY(browser.signIn("anna@webmail.test", "anna2026"));
        // The demo data's eight messages.
        QCOMPARE(inboxRows(browser.page("/cgi-bin/Zentrio?")).size(), 8);
        // The admin token it made is printed next, for whoever started it.
        QVERIFY(service.canReadLine() || service.waitForReadyRead(20000));
        const QString second = QString::fromLocal8Bit(service.readLine()).trimmed();
        QVERIFY2(second.startsWith(u"admin token: "_s), qPrintable(second));
        // 13 is the length of "admin token: " with its trailing space.
        const std::string token = second.mid(13).toStdString();
        // The token is required: 401 without it, 200 with it.
        QCOMPARE(browser.client().Get("/_admin/state")->status, 401);
        QCOMPARE(browser.client().Get("/_admin/state", {{"Authorization", WebmailServer::adminAuthorization(token)}})->status,
                 200);
        // terminate asks the program to stop; it must end normally with code 0.
        service.terminate();
        QVERIFY(service.waitForFinished(15000));
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
    }

    void programRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Argument errors exit with 2, even where the named data file would not load, as with x;
        // files that cannot be read exit with 1.
        QTest::newRow("no data file") << QStringList{u"--port"_s, u"0"_s} << 2;
        QTest::newRow("port out of range") << QStringList{u"--port"_s, u"70000"_s, u"--data"_s, u"x"_s} << 2;
        QTest::newRow("unknown option") << QStringList{u"--verbose"_s} << 2;
        QTest::newRow("unknown markup style") << QStringList{u"--port"_s, u"0"_s, u"--data"_s, u"x"_s, u"--markup"_s, u"fancy"_s}
                                              << 2;
        QTest::newRow("missing admin token file")
            << QStringList{u"--port"_s, u"0"_s, u"--data"_s, QStringLiteral(DEMO_DATA_FILE), u"--admin-token-file"_s,
                           u"/nonexistent/token"_s}
            << 1;
        QTest::newRow("missing data file") << QStringList{u"--port"_s, u"0"_s, u"--data"_s, u"/nonexistent/data.json"_s}
                                           << 1;
    }

    void programRefusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QProcess service;
        service.start(QStringLiteral(SERVICE_PROGRAM), arguments);
        // Each case must end by itself within 15 seconds.
        QVERIFY(service.waitForFinished(15000));
        QCOMPARE(service.exitCode(), exitCode);
        // The reason goes to standard error and nothing goes to standard output.
        QVERIFY(!service.readAllStandardError().isEmpty());
        QVERIFY(service.readAllStandardOutput().isEmpty());
    }

    void cleanupTestCase()
    {
        // Stops the shared fixture's server.
        m_service.server->stop();
    }
};

// QTEST_GUILESS_MAIN calls initMain before it makes the QCoreApplication.
QTEST_GUILESS_MAIN(TestWebmailService)
#include "tst_webmail_service.moc"
