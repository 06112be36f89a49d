#include "app/compose/AddressHistory.h"
#include "app/compose/HandOffFile.h"
#include "app/compose/OutgoingMessage.h"
#include "app/compose/ReplyQuote.h"
#include "app/compose/StoredCopy.h"
#include "common/FileError.h"
#include "tests/store/StoreFixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The composer's files and texts, byte for byte, without a window.
class TestComposeLogic : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void recipientAndAccountChecks_data();
    void recipientAndAccountChecks();
    void handOffFileBytes_data();
    void handOffFileBytes();
    void handOffFileIsPrivateAndReplacedWhole();
    void dateText_data();
    void dateText();
    void sizeText_data();
    void sizeText();
    void sentCopyAndDraftBytes();
    void storedCopiesShowWhatWasTyped();
    void newCopiesTakeTheNextFreeNumber();
    void draftIsReplacedInPlaceOnly();
    void addressHistory();
    void correspondentParts_data();
    void correspondentParts();
    void replyBodyQuotesEveryLine();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    DataDirectory m_dir;
};

namespace {
const QDate March7(2026, 3, 7);

OutgoingMessage threeLineMessage()
{
    OutgoingMessage m;
    m.From = QStringLiteral("home");
    m.To = QStringLiteral("ann@zentrio.test");
    m.Cc = QStringLiteral("cy@zentrio.test");
    m.Bcc = QStringLiteral("dee@zentrio.test");
    m.Subject = QStringLiteral("Plans");
    // Two letters with a blank between them, an empty line, one letter.
    m.Body = QStringLiteral("a b\n\nc");
    return m;
}
} // namespace

void TestComposeLogic::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_dir = DataDirectory(m_tmp->path());
    m_dir.createLayout();
}

void TestComposeLogic::recipientAndAccountChecks_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("expected");
    const int passed = int(Outgoing::Check::Passed);
    const int noAddress = int(Outgoing::Check::NoAddress);
    const int noAccount = int(Outgoing::Check::NoAccount);
    QTest::newRow("a@b") << "a@b" << "home" << passed;
    QTest::newRow("lone at sign") << "@" << "home" << noAddress;
    QTest::newRow("no at sign") << "ab" << "home" << noAddress;
    QTest::newRow("two at signs") << "@@" << "home" << passed;
    QTest::newRow("empty") << "" << "home" << noAddress;
    QTest::newRow("address checked first") << "@" << "" << noAddress;
    QTest::newRow("no account") << "a@b" << "" << noAccount;
}

void TestComposeLogic::recipientAndAccountChecks()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(int, expected);
    OutgoingMessage m;
    m.To = to;
    m.From = from;
    QCOMPARE(int(Outgoing::check(m)), expected);
}

void TestComposeLogic::handOffFileBytes_data()
{
    QTest::addColumn<int>("importance");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray head = "ann@zentrio.test\r\npass word!\r\nbob@zentrio.test\r\ncy@zentrio.test\r\n"
                            "\r\nLunch | tomorrow\r\n";
    QTest::newRow("high, three lines, no final line end")
        << int(OutgoingMessage::Importance::High) << QStringLiteral("a b\n\nc")
        << head + "HIGH\r\na b\r\n\r\nc";
    QTest::newRow("none, empty body ends after line 7")
        << int(OutgoingMessage::Importance::None) << QString() << head + "NONE\r\n";
    QTest::newRow("low, a typed final line end is kept")
        << int(OutgoingMessage::Importance::Low) << QStringLiteral("x\r\n") << head + "LOW\r\nx\r\n";
    QTest::newRow("non-ASCII as UTF-8") << int(OutgoingMessage::Importance::None)
                                        << QStringLiteral("Grüße") << head + "NONE\r\nGr\xc3\xbc\xc3\x9f" "e";
}

void TestComposeLogic::handOffFileBytes()
{
    QFETCH(int, importance);
    QFETCH(QString, body);
    QFETCH(QByteArray, expected);
    OutgoingMessage m;
    m.To = QStringLiteral("bob@zentrio.test");
    m.Cc = QStringLiteral("cy@zentrio.test");
    m.Subject = QStringLiteral("Lunch | tomorrow");
    m.Priority = OutgoingMessage::Importance(importance);
    m.Body = body;
    const AccountEntry account{ QStringLiteral("home"), QStringLiteral("ann@zentrio.test"),
                                QStringLiteral("pass word!") };
    QCOMPARE(HandOffFile::bytes(account, m), expected);
}

void TestComposeLogic::handOffFileIsPrivateAndReplacedWhole()
{
    const QString path = m_dir.settingsFile(QStringLiteral("s_m.txt"));
    WRITE_FIXTURE(path, QByteArray(5000, 'x'));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const AccountEntry account{ QStringLiteral("home"), QStringLiteral("a@b"), QStringLiteral("secret") };
    OutgoingMessage m = threeLineMessage();
    // A line break pasted into a one-line field would shift every later line.
    m.Subject = QStringLiteral("one\ntwo");
    HandOffFile::write(m_dir, account, m);
    QCOMPARE(readFixture(path), QByteArray("a@b\r\nsecret\r\nann@zentrio.test\r\ncy@zentrio.test\r\n"
                                           "dee@zentrio.test\r\none two\r\nNONE\r\na b\r\n\r\nc"));
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestComposeLogic::dateText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("March 7") << QDate(2026, 3, 7) << "Mar 07";
    QTest::newRow("January 31") << QDate(2025, 1, 31) << "Jan 31";
    QTest::newRow("December 1") << QDate(2024, 12, 1) << "Dec 01";
}

void TestComposeLogic::dateText()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    // The system's date format plays no part.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(StoredCopy::dateText(date), expected);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(StoredCopy::dateText(date), expected);
    QLocale::setDefault(QLocale::c());
}

void TestComposeLogic::sizeText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << "1KB";
    QTest::newRow("999 bytes") << QString(999, u'a') << "1KB";
    QTest::newRow("1000 bytes") << QString(1000, u'a') << "2KB";
    QTest::newRow("2500 characters") << QString(2500, u'a') << "3KB";
    // 998 letters and one line break, written as CR LF: 1000 bytes.
    QTest::newRow("line breaks count two bytes") << QString(499, u'a') + u'\n' + QString(499, u'b')
                                                 << "2KB";
    QTest::newRow("bytes, not characters") << QString(500, QChar(0x00FC)) << "2KB";
}

void TestComposeLogic::sizeText()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(StoredCopy::sizeText(body), expected);
}

void TestComposeLogic::sentCopyAndDraftBytes()
{
    const OutgoingMessage m = threeLineMessage();
    QCOMPARE(StoredCopy::sentCopyBytes(QStringLiteral("me@zentrio.test"), m, March7),
             QByteArray("<!>\r\n<!>\r\n<!>\r\n<!me@zentrio.test|home1>\r\n<!Plans>\r\n<!Mar 07>\r\n<!1KB>\r\n"
                        "a b<br>\r\n<br>\r\nc<br>\r\n"));
    QCOMPARE(StoredCopy::draftBytes(m, March7),
             QByteArray("<!>\r\n<!>\r\n<!>\r\n<!|ann@zentrio.test|home0>\r\n<!Plans>\r\n<!Mar 07>\r\n<!1KB>\r\n"
                        "a&nbsp;b<br>\r\n<br>\r\nc<br>\r\n"));
}

void TestComposeLogic::storedCopiesShowWhatWasTyped()
{
    OutgoingMessage m = threeLineMessage();
    m.Body = QStringLiteral("if a < b && c > d\n<script>x</script>");
    const QByteArray sent = StoredCopy::sentCopyBytes(QStringLiteral("me@x"), m, March7);
    QVERIFY(sent.endsWith("if a &lt; b &amp;&amp; c &gt; d<br>\r\n&lt;script&gt;x&lt;/script&gt;<br>\r\n"));
    const QByteArray draft = StoredCopy::draftBytes(m, March7);
    QVERIFY(draft.endsWith("if&nbsp;a&nbsp;&lt;&nbsp;b&nbsp;&amp;&amp;&nbsp;c&nbsp;&gt;&nbsp;d<br>\r\n"
                           "&lt;script&gt;x&lt;/script&gt;<br>\r\n"));
}

void TestComposeLogic::newCopiesTakeTheNextFreeNumber()
{
    const QString sent = m_dir.folderPath(MessageFolder::Sent);
    WRITE_FIXTURE(sent + QStringLiteral("/0.html"), "old");
    WRITE_FIXTURE(sent + QStringLiteral("/2.html"), "old");
    const OutgoingMessage m = threeLineMessage();
    QCOMPARE(StoredCopy::addSentCopy(m_dir, QStringLiteral("me@x"), m, March7), 1);
    QCOMPARE(StoredCopy::addSentCopy(m_dir, QStringLiteral("me@x"), m, March7), 3);
    QCOMPARE(readFixture(sent + QStringLiteral("/0.html")), QByteArray("old"));
    QCOMPARE(readFixture(sent + QStringLiteral("/1.html")), StoredCopy::sentCopyBytes(QStringLiteral("me@x"), m, March7));
    QCOMPARE(QDir(sent).entryList(QDir::Files | QDir::Hidden).size(), 4);
    QCOMPARE(StoredCopy::addDraft(m_dir, m, March7), 0);
}

void TestComposeLogic::draftIsReplacedInPlaceOnly()
{
    const QString drafts = m_dir.folderPath(MessageFolder::Drafts);
    WRITE_FIXTURE(drafts + QStringLiteral("/4.html"), QByteArray(3000, 'o'));
    WRITE_FIXTURE(drafts + QStringLiteral("/5.html"), "other");
    const OutgoingMessage m = threeLineMessage();
    StoredCopy::replaceDraft(m_dir, QStringLiteral("4.html"), m, March7);
    QCOMPARE(readFixture(drafts + QStringLiteral("/4.html")), StoredCopy::draftBytes(m, March7));
    QCOMPARE(readFixture(drafts + QStringLiteral("/5.html")), QByteArray("other"));
    for (const QString &name : { QStringLiteral("../SENT/0.html"), QString(), QStringLiteral("4") })
        QVERIFY_THROWS_EXCEPTION(FileError, StoredCopy::replaceDraft(m_dir, name, m, March7));
    QVERIFY(!QFile::exists(m_dir.folderPath(MessageFolder::Sent) + QStringLiteral("/0.html")));
}

void TestComposeLogic::addressHistory()
{
    // No file yet: an empty history, made by the first send.
    QCOMPARE(AddressHistory::load(m_dir), QStringList());
    QCOMPARE(AddressHistory::record(m_dir, QStringLiteral("ann@x")), QStringList{ QStringLiteral("ann@x") });
    AddressHistory::record(m_dir, QStringLiteral("ann@x"));
    // Letter case counts: a new entry.
    AddressHistory::record(m_dir, QStringLiteral("Ann@x"));
    AddressHistory::record(m_dir, QStringLiteral("bob@x; cy@x"));
    const QString path = m_dir.settingsFile(QStringLiteral("adr_history.txt"));
    QCOMPARE(readFixture(path), QByteArray("ann@x\r\nAnn@x\r\nbob@x; cy@x\r\n"));

    WRITE_FIXTURE(path, "a@x\r\n\r\nb@x\r\n");
    QCOMPARE(AddressHistory::load(m_dir), (QStringList{ QStringLiteral("a@x"), QString(), QStringLiteral("b@x") }));
    AddressHistory::clear(m_dir);
    QCOMPARE(readFixture(path), QByteArray());
    QCOMPARE(AddressHistory::load(m_dir), QStringList());
}

void TestComposeLogic::correspondentParts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("replyName");
    QTest::addColumn<QString>("quoteName");
    QTest::newRow("unread inbox message") << "|ann@x.test|Ann Archer0" << "ann@x.test" << "Ann Archer" << "Ann Archer";
    QTest::newRow("read inbox message") << "bob@x.test|Bob1" << "bob@x.test" << "Bob" << "Bob";
    QTest::newRow("no bar after the marker") << "|ann@x.test" << "ann@x.test" << "" << "";
    QTest::newRow("draft") << "|a@x; b@x|home0" << "a@x; b@x" << "home" << "home";
    QTest::newRow("two bars after the address") << "a@x|Ann|B0" << "a@x" << "Ann|B" << "An";
}

void TestComposeLogic::correspondentParts()
{
    QFETCH(QString, value);
    const ReplyQuote::Correspondent parts = ReplyQuote::parseCorrespondent(value);
    QTEST(parts.Address, "address");
    QTEST(parts.ReplyName, "replyName");
    QTEST(parts.QuoteName, "quoteName");
}

void TestComposeLogic::replyBodyQuotesEveryLine()
{
    QCOMPARE(ReplyQuote::replySubject(QStringLiteral("Re: Lunch"), false), QStringLiteral("Re: Re: Lunch"));
    QCOMPARE(ReplyQuote::replySubject(QStringLiteral("Lunch"), true), QStringLiteral("Lunch"));
    const QString header = ReplyQuote::quoteHeader(QStringLiteral("Ann Archer"), QStringLiteral("ann@x.test"),
                                                   QStringLiteral("Mar 14"), QStringLiteral("Lunch"));
    const QString shown = ReplyQuote::shownText(QStringLiteral("Hello\u00a0there\nSee you\n\n"));
    QCOMPARE(ReplyQuote::replyBody(header, shown),
             QStringLiteral("\n\n\n\n\n\n********** Original Message **********\n"
                            "From: \"Ann Archer\" <ann@x.test>\nDate: Mar 14\nSubject: Lunch\n\n"
                            ">Hello there\n>See you"));
}

QTEST_GUILESS_MAIN(TestComposeLogic)
#include "tst_composelogic.moc"
