#include "tests/service/ServiceFixture.h"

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
// "#._:-", and in double quotes otherwise.
QString classicText(const std::string &page)
{
    QString text = QString::fromStdString(page);
    static const QRegularExpression quotedToken(u"(\\s[A-Za-z-]+)=\"([A-Za-z0-9#._:-]+)\""_s);
    text.replace(quotedToken, u"\\1=\\2"_s);
    return text;
}

std::string pathOf(const QString &address, const std::string &base)
{
    return address.mid(static_cast<qsizetype>(base.size())).toStdString();
}

} // namespace

class TestServiceDriverContract : public QObject
{
    Q_OBJECT

private:
    ServiceFixture m_service;
    std::unique_ptr<Browser> m_anna;
    MessageTable m_table;

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_anna = std::make_unique<Browser>(m_service.port());
        QVERIFY(m_anna->signIn("anna@webmail.test", "anna2026"));
        const QString inbox = classicText(m_anna->page("/cgi-bin/Zentrio?"));
        QVERIFY(inbox.contains(u"id=msgtable"_s));
        QVERIFY(ParseInbox(InboxTable::cut(inbox), QString::fromStdString(m_service.base()), m_table));
    }

    void inboxRowsBecomeRecords_data()
    {
        QTest::addColumn<int>("record");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("importance");
        QTest::addColumn<int>("attachment");
        QTest::addColumn<int>("isNew");
        QTest::addColumn<int>("id");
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
        const MessageRecord &r = m_table[static_cast<std::size_t>(record)];
        QCOMPARE(r.SenderAddress, address);
        QCOMPARE(r.From, from);
        QCOMPARE(r.Subject, subject);
        QCOMPARE(r.Date, date);
        QCOMPARE(r.Size, u"1 KB"_s);
        QCOMPARE(int(r.Importance), importance);
        QCOMPARE(int(r.HasAttachment), attachment);
        QCOMPARE(int(r.Selected), isNew);
        QCOMPARE(r.CheckBoxName, u"m%1"_s.arg(id));
        QCOMPARE(r.Url, QString::fromStdString(m_service.base()) + u"/cgi-bin/getmsg?msg=%1"_s.arg(id));
    }

    void tableEndsAfterTheLastRow()
    {
        QVERIFY(m_table[3].SenderAddress.isEmpty());
    }

    void messageAttachmentsAndImagesAreReachable()
    {
        MessageRecord record = m_table[1];
        const QString page = classicText(m_anna->page(pathOf(record.Url, m_service.base())));
        const QString cut = MessagePage::cutMessage(page);
        QVERIFY(cut.startsWith(MessagePage::CutOpening));
        QVERIFY(cut.contains(u"Invoice attached."_s));
        QVERIFY(!cut.contains(u"class=ht"_s));
        QVERIFY(!cut.contains(u"vscan=scan"_s));

        ReadAttachmentList(record, page);
        QCOMPARE(int(record.HasAttachment), 1);
        QCOMPARE(record.Attachments[1][0], u"invoice.pdf"_s);
        QCOMPARE(record.Attachments[1][1], u"notes.txt"_s);
        QVERIFY(record.Attachments[1][2].isEmpty());
        QVERIFY(record.Attachments[0][1].startsWith(u"/cgi-bin/"_s));
        QVERIFY(!record.Attachments[0][1].contains(u"&amp;"_s));

        const QString attachmentPage = classicText(m_anna->page(record.Attachments[0][1].toStdString()));
        const QString link = MessagePage::attachmentDownloadLink(attachmentPage, u"webmail.test"_s);
        QVERIFY2(link.startsWith(QString::fromStdString(m_service.base()) + u"/"_s), qPrintable(link));
        auto bytes = m_anna->get(pathOf(link, m_service.base()));
        QVERIFY(bytes);
        QCOMPARE(QString::fromStdString(bytes->body), u"line one\r\nline two\r\n"_s);

        const QString withImages = MessagePage::cutMessage(classicText(m_anna->page("/cgi-bin/getmsg?msg=1")));
        const QStringList addresses = MessageImages::addresses(withImages);
        QCOMPARE(addresses.size(), 1);
        QVERIFY(MessageImages::isFetchable(addresses[0]));
        QCOMPARE(MessageImages::lastSegment(addresses[0]), u"sun.png"_s);
        auto image = m_anna->get(pathOf(addresses[0], m_service.base()));
        QVERIFY(image);
        QCOMPARE(image->status, 200);
    }

    void cleanupTestCase()
    {
        m_anna.reset();
        m_service.server->stop();
    }
};

QTEST_GUILESS_MAIN(TestServiceDriverContract)
#include "tst_service_driver_contract.moc"
