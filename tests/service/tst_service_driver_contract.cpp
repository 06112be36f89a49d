/*
 * Checks, against a running test service, that the driver's parsing code reads what the service
 * writes. That covers the inbox table as MessageRecords, a message's cut frame, its attachment
 * list and download link, and its inline pictures. Each page first goes through classicText, so
 * the parsers see the quoting a hidden browser produces. pathOf turns the absolute addresses the
 * parsers resolve back into request paths for the same signed-in Browser. initTestCase fills
 * m_table once and every later slot reads it, and main runs the whole class once per markup style.
 */
#include "tests/service/ServiceFixture.h"

#include "driver/logic/HtmlText.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/InboxTable.h"
#include "driver/logic/MessageImages.h"
#include "driver/logic/MessagePage.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The page as the driver's hidden browser writes it out: an attribute value
// stands without quotes when it is a plain token of letters, digits and
// "#._:-", and in double quotes otherwise, however the service quoted it.
QString classicText(const std::string &page)
{
    const QString text = QString::fromStdString(page);
    // Matches an attribute after whitespace whose value is in double quotes (group 2) or single
    // quotes (group 3); unquoted values, and names holding anything but letters and hyphens, are
    // not matched and pass through as they stand.
    static const QRegularExpression attribute(u"(\\s[A-Za-z-]+)=(?:\"([^\"]*)\"|'([^']*)')"_s);
    static const QRegularExpression token(u"^[A-Za-z0-9#._:-]+$"_s);
    QString out;
    qsizetype from = 0;
    for (auto it = attribute.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Group 2 is taken when it holds text or when the single-quoted branch took no part
        // (capturedStart is then -1), so a="" yields "" from group 2 and a='' yields "" from group
        // 3.
        const QString value = m.capturedLength(2) > 0 || m.capturedStart(3) < 0 ? m.captured(2) : m.captured(3);
        out += text.mid(from, m.capturedStart() - from) + m.captured(1) + u'=';
        // An empty value fails the token pattern, which needs at least one character, so it is
        // written back as a pair of double quotes; e.g. class='n' becomes class=n and title='a b'
        // becomes title="a b".
        if (token.match(value).hasMatch())
            out += value;
        else
            out += u'"' + QString(value).replace(u'"', u"&quot;"_s) + u'"';
        // from marks the end of the last match, so the text between matches, and after the last
        // one, is copied unchanged.
        from = m.capturedEnd();
    }
    out += text.mid(from);
    // Character references in text come out as the characters themselves,
    // except the three that markup needs escaped.
    static const QRegularExpression reference(u"&#(x[0-9A-Fa-f]+|[0-9]+);"_s);
    QString decoded;
    from = 0;
    for (auto it = reference.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString digits = m.captured(1);
        // A hexadecimal reference drops its x and is read in base 16; e.g. &#46; gives 46, a full
        // stop, and &#x26; gives 0x26, an ampersand, which the next lines write back as &amp;.
        const char32_t code = digits.startsWith(u'x') ? digits.mid(1).toUInt(nullptr, 16) : digits.toUInt();
        const QString character = QString::fromUcs4(&code, 1);
        decoded += out.mid(from, m.capturedStart() - from);
        // An ampersand or angle bracket written as a reference stays escaped, now as the named
        // entity, so decoding never turns text into markup.
        decoded += character == u"&"_s ? u"&amp;"_s
                 : character == u"<"_s ? u"&lt;"_s
                 : character == u">"_s ? u"&gt;"_s
                                       : character;
        from = m.capturedEnd();
    }
    return decoded + out.mid(from);
}

// Cuts as many characters as base has from the front of address without checking that they match,
// so address must start with base; e.g. base followed by /cgi-bin/getmsg?msg=2 gives
// /cgi-bin/getmsg?msg=2.
std::string pathOf(const QString &address, const std::string &base)
{
    return address.mid(static_cast<qsizetype>(base.size())).toStdString();
}

} // namespace

// The whole contract holds in every way the service can write its pages: the
// driver must not depend on one attribute order, quoting or indentation.
class TestServiceDriverContract : public QObject
{
    Q_OBJECT

public:
    explicit TestServiceDriverContract(MarkupStyle style)
        : m_style(style)
    {
    }

private:
    // Applied to the service in initTestCase, after it starts and before the inbox is fetched.
    MarkupStyle m_style;
    // Each test object owns its fixture, so each style run from main starts its own service.
    ServiceFixture m_service;
    // Signed in once in initTestCase and released in cleanupTestCase before the server stops.
    std::unique_ptr<Browser> m_anna;
    // Filled by ParseInbox in initTestCase; the remaining slots only read it, so they rely on
    // QTest running initTestCase first.
    MessageTable m_table;

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_service.state.setMarkupStyle(m_style);
        m_anna = std::make_unique<Browser>(m_service.port());
        QVERIFY(m_anna->signIn("anna@webmail.test", "anna2026"));
        const QString inbox = classicText(m_anna->page("/cgi-bin/Zentrio?"));
        // Looks for the unquoted id, which classicText produces from any quoting the style used.
        QVERIFY(inbox.contains(u"id=msgtable"_s));
        // The inbox address is passed so ParseInbox can resolve the rows' links;
        // inboxRowsBecomeRecords expects absolute getmsg addresses on the service base.
        QVERIFY(ParseInbox(InboxTable::cut(inbox),
                              QString::fromStdString(m_service.base()) + u"/cgi-bin/Zentrio?"_s, m_table));
    }

    void inboxRowsBecomeRecords_data()
    {
        // record indexes m_table in inbox order, id is the message number carried by the row's box
        // and link, and the three int columns are compared with the record's fields cast to int.
        QTest::addColumn<int>("record");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("importance");
        QTest::addColumn<int>("attachment");
        QTest::addColumn<int>("isNew");
        QTest::addColumn<int>("id");
        // Subjects are expected with their entities kept, as the page carries them.
        QTest::newRow("read, with markup in the subject") << 0 << u"carla@studio.test"_s << u"Carla Mendes"_s
                                                          << u"Photos &amp; plans"_s << u"Dec 11"_s << 0 << 0 << 0 << 1;
        QTest::newRow("new, high, attachments") << 1 << u"jonas@consult.test"_s << u"Jonas Albrecht"_s
                                                << u"Invoice 114"_s << u"Dec 10"_s << 3 << 1 << 1 << 2;
        QTest::newRow("new, low, no display name") << 2 << u"news@library.test"_s << u"news@library.test"_s
                                                   << u"Books &lt;ready&gt;"_s << u"Dec 9"_s << 2 << 0 << 1 << 3;
    }

    void inboxRowsBecomeRecords()
    {
        QFETCH(int, record);
        QFETCH(QString, address);
        QFETCH(QString, from);
        QFETCH(QString, subject);
        QFETCH(QString, date);
        QFETCH(int, importance);
        QFETCH(int, attachment);
        QFETCH(int, isNew);
        QFETCH(int, id);
        // Records 0 to 2 are the three fixture messages, newest first.
        const MessageRecord &r = m_table[static_cast<std::size_t>(record)];
        QCOMPARE(r.SenderAddress, address);
        QCOMPARE(r.From, from);
        QCOMPARE(r.Subject, subject);
        QCOMPARE(r.Date, date);
        // Every fixture message is expected to show a size of 1 KB.
        QCOMPARE(r.Size, u"1 KB"_s);
        QCOMPARE(int(r.Importance), importance);
        QCOMPARE(int(r.HasAttachment), attachment);
        // Selected is expected to carry the new state: 0 for the read row, 1 for the two new ones.
        QCOMPARE(int(r.Selected), isNew);
        // A box of its own name, or a shared name told apart by the value.
        QVERIFY2(r.CheckBoxName == u"m%1"_s.arg(id)
                     || (r.CheckBoxName == u"msg"_s && r.CheckBoxValue == QString::number(id)),
                 qPrintable(r.CheckBoxName + u'=' + r.CheckBoxValue));
        // Whatever form the style gives its href, the record holds the absolute address.
        QCOMPARE(r.Url, QString::fromStdString(m_service.base()) + u"/cgi-bin/getmsg?msg=%1"_s.arg(id));
    }

    void tableEndsAfterTheLastRow()
    {
        // Index 3 lies one past the three rows; an empty sender address there is how the end of
        // the table shows.
        QVERIFY(m_table[3].SenderAddress.isEmpty());
    }

    void messageAttachmentsAndImagesAreReachable()
    {
        // A copy, so ReadAttachmentList fills its lists without changing m_table; record 1 is
        // message 2, the one with two attachments.
        MessageRecord record = m_table[1];
        const QString page = classicText(m_anna->page(pathOf(record.Url, m_service.base())));
        const QString cut = MessagePage::cutMessage(page);
        QVERIFY2(cut.startsWith(MessagePage::CutOpening), qPrintable(cut.left(300)));
        QVERIFY(cut.contains(u"Invoice attached."_s));
        // The service's own line after the frame stays out, whatever the mail
        // itself carries.
        QVERIFY(!cut.contains(u"Virus scanning"_s));
        QVERIFY(!cut.contains(u"vscan=scan"_s));

        // ReadAttachmentList reads the full page, not the cut message.
        ReadAttachmentList(record, page);
        QCOMPARE(int(record.HasAttachment), 1);
        // Row 1 of Attachments holds the file names and row 0 the links, index for index; an empty
        // name follows the last file.
        QCOMPARE(record.Attachments[1][0], u"invoice.pdf"_s);
        QCOMPARE(record.Attachments[1][1], u"notes.txt"_s);
        QVERIFY(record.Attachments[1][2].isEmpty());
        // The link as the driver follows it: resolved against the message's page.
        const QString attachmentAddress = HtmlText::resolveWebAddress(record.Url, record.Attachments[0][1]);
        QVERIFY2(attachmentAddress.startsWith(QString::fromStdString(m_service.base()) + u"/cgi-bin/getattach?"_s),
                 qPrintable(attachmentAddress));
        // The stored link already has &amp; turned into &, so it can be requested as it is.
        QVERIFY(!record.Attachments[0][1].contains(u"&amp;"_s));

        const QString attachmentPage = classicText(m_anna->page(pathOf(attachmentAddress, m_service.base())));
        // attachmentDownloadLink is given the mail domain the link carries; resolving against the
        // attachment page matters for the style that writes the link relative.
        const QString link = HtmlText::resolveWebAddress(
            attachmentAddress, MessagePage::attachmentDownloadLink(attachmentPage, u"webmail.test"_s));
        QVERIFY2(link.startsWith(QString::fromStdString(m_service.base()) + u"/"_s), qPrintable(link));
        auto bytes = m_anna->get(pathOf(link, m_service.base()));
        QVERIFY(bytes);
        // CR LF line ends must come through the download unchanged.
        QCOMPARE(QString::fromStdString(bytes->body), u"line one\r\nline two\r\n"_s);

        // Message 1 holds the inline picture; its page is cut the same way before MessageImages
        // reads it.
        const QString withImages = MessagePage::cutMessage(classicText(m_anna->page("/cgi-bin/getmsg?msg=1")));
        const QStringList addresses = MessageImages::addresses(withImages);
        QCOMPARE(addresses.size(), 1);
        // Resolved against message 1's own address, which is record 0.
        const QString imageAddress = HtmlText::resolveWebAddress(m_table[0].Url, addresses[0]);
        QVERIFY(MessageImages::isFetchable(imageAddress));
        QCOMPARE(MessageImages::lastSegment(imageAddress), u"sun.png"_s);
        auto image = m_anna->get(pathOf(imageAddress, m_service.base()));
        QVERIFY(image);
        QCOMPARE(image->status, 200);
    }

    void cleanupTestCase()
    {
        // The Browser goes before the server stops.
        m_anna.reset();
        m_service.server->stop();
    }
};

int main(int argc, char **argv)
{
    // Set before the application and before any service starts.
    WebmailServer::ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    int failures = 0;
    // A new test object per style gives each run its own ServiceFixture; QTest::qExec parses the
    // same arguments each time.
    for (MarkupStyle style : {MarkupStyle::Classic, MarkupStyle::Reordered, MarkupStyle::Pretty}) {
        qInfo("Markup style: %s", markupStyleName(style));
        TestServiceDriverContract test(style);
        failures += QTest::qExec(&test, argc, argv);
    }
    // The failures of the three runs added up, so 0 only when every style passed.
    return failures;
}
#include "tst_service_driver_contract.moc"
