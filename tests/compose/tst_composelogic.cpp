/*
 * Checks the composer's logic without any window: which messages may be sent or saved, the exact
 * bytes of the hand-off file and its attachment list, the sent and draft copies filed in the data
 * directory with their numbering, attachments and header encoding, the address history, and the
 * parts of a reply. init() gives every test a new temporary directory with the data layout, so
 * folders start empty and no test sees another's files. Inputs come from threeLineMessage(), the
 * fixed date March7 and fixtureFile(). Expected bytes are spelled out in full, so any change of
 * format fails a comparison here.
 */
#include "app/compose/AddressHistory.h"
#include "app/compose/HandOffFile.h"
#include "app/compose/OutgoingFiles.h"
#include "app/compose/OutgoingMessage.h"
#include "app/compose/ReplyQuote.h"
#include "app/compose/StoredCopy.h"
#include "common/FileError.h"
#include "common/OutgoingAttachments.h"
#include "tests/store/StoreFixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The composer's files and texts, byte for byte, without a window.
class TestComposeLogic : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and before each data row, so every row also
    // starts from a fresh directory.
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

    void headerValuesReadBackAsTyped_data();
    void headerValuesReadBackAsTyped();
    void storedValuesOfEarlierWritersReadAsBefore_data();
    void storedValuesOfEarlierWritersReadAsBefore();
    void draftIsNotRefusedForWantOfARecipient();
    void storedCopiesKeepTheirAttachments();
    void replacedDraftKeepsOnlyTheFilesItNames();
    void attachmentNames_data();
    void attachmentNames();
    void handOffNamesTheFilesBesideAnUnchangedMessageFile();

private:
    // A file outside the data directory, as the user attaches one; files of
    // the same name lie in folders of their own.
    QString fixtureFile(const QString &name, const QByteArray &bytes);
    // Held by pointer so init() can swap in a new directory; the old one is destroyed on reset,
    // and QTemporaryDir removes its files when destroyed.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Rebuilt in init() over m_tmp's path; every folder and settings path the tests use comes from
    // it.
    DataDirectory m_dir;
};

namespace {
// A fixed date, so the date line of every stored copy reads "Mar 07" whatever day the tests run.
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

// Fails the test at once when no temporary directory can be made; createLayout builds the folders,
// so MessageFolder paths exist before any test writes into them.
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
    // QTest columns need a type known to the meta-type system; carrying the checks as int avoids
    // registering Outgoing::Check, and the test casts its result the same way.
    const int passed = int(Outgoing::Check::Passed);
    const int noAddress = int(Outgoing::Check::NoAddress);
    const int noAccount = int(Outgoing::Check::NoAccount);
    // Only the shape of the address is tested: "a@b" passes, while "@", "ab" and the empty string
    // give NoAddress. The "@@" row pins that two at signs pass although a lone one does not.
    QTest::newRow("a@b") << "a@b" << "home" << passed;
    QTest::newRow("lone at sign") << "@" << "home" << noAddress;
    QTest::newRow("no at sign") << "ab" << "home" << noAddress;
    QTest::newRow("two at signs") << "@@" << "home" << passed;
    QTest::newRow("empty") << "" << "home" << noAddress;
    // Both address and account are bad here and the result is NoAddress, so the address is checked
    // before the account; the next row shows NoAccount once the address is good.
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
    // Importance is carried as int for the same meta-type reason as the checks above.
    QTest::addColumn<int>("importance");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray head = "ann@zentrio.test\r\npass word!\r\nbob@zentrio.test\r\ncy@zentrio.test\r\n"
                            "\r\nLunch | tomorrow\r\n";
    // The body's LF line breaks become CR LF, the empty line stays empty, and nothing is added
    // after the last letter "c".
    QTest::newRow("high, three lines, no final line end")
        << int(OutgoingMessage::Importance::High) << QStringLiteral("a b\n\nc")
        << head + "HIGH\r\na b\r\n\r\nc";
    // With an empty body the file stops at the CR LF that ends the importance line.
    QTest::newRow("none, empty body ends after line 7")
        << int(OutgoingMessage::Importance::None) << QString() << head + "NONE\r\n";
    // A CR LF typed at the end is written once, neither doubled nor dropped.
    QTest::newRow("low, a typed final line end is kept")
        << int(OutgoingMessage::Importance::Low) << QStringLiteral("x\r\n") << head + "LOW\r\nx\r\n";
    // The body is written as UTF-8, each of the two letters outside ASCII taking two bytes. The
    // literal is split after the last escape because "e" is a hex digit and would otherwise be
    // read into the escape.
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

// Pre-seeds s_m.txt with 5000 bytes and other-readable rights, so the test shows both that shorter
// new content leaves no old tail and that the rewritten file loses the group and other read bits.
void TestComposeLogic::handOffFileIsPrivateAndReplacedWhole()
{
    const QString path = m_dir.settingsFile(QStringLiteral("s_m.txt"));
    // Longer than anything written below: a write that kept the old size would leave trailing x
    // bytes for the comparison to catch.
    WRITE_FIXTURE(path, QByteArray(5000, 'x'));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const AccountEntry account{ QStringLiteral("home"), QStringLiteral("a@b"), QStringLiteral("secret") };
    OutgoingMessage m = threeLineMessage();
    // A line break pasted into a one-line field would shift every later line.
    m.Subject = QStringLiteral("one\ntwo");
    HandOffFile::write(m_dir, account, m);
    QCOMPARE(readFixture(path), QByteArray("a@b\r\nsecret\r\nann@zentrio.test\r\ncy@zentrio.test\r\n"
                                           "dee@zentrio.test\r\none two\r\nNONE\r\na b\r\n\r\nc"));
    // Masks the group and other read bits and expects neither to be set; the owner's rights are
    // not checked.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestComposeLogic::dateText_data()
{
    // Every row is an English three-letter month and a two-digit day: March 7 gives "Mar 07",
    // December 1 gives "Dec 01".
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
    // A German default locale names months differently, so equal output under both shows the text
    // does not follow the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(StoredCopy::dateText(date), expected);
    // Restores the C locale so later tests do not run under the German default set above.
    QLocale::setDefault(QLocale::c());
}

void TestComposeLogic::sizeText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    // The rows fit whole thousands of bytes plus one: 0 bytes give 0 + 1 = 1KB, 999 give 1KB, 1000
    // give 1 + 1 = 2KB and 2500 give 2 + 1 = 3KB, so even an empty body shows 1KB.
    QTest::newRow("empty") << QString() << "1KB";
    QTest::newRow("999 bytes") << QString(999, u'a') << "1KB";
    QTest::newRow("1000 bytes") << QString(1000, u'a') << "2KB";
    QTest::newRow("2500 characters") << QString(2500, u'a') << "3KB";
    // 998 letters and one line break, written as CR LF: 1000 bytes.
    QTest::newRow("line breaks count two bytes") << QString(499, u'a') + u'\n' + QString(499, u'b')
                                                 << "2KB";
    // 500 characters outside ASCII, two bytes each in UTF-8, make 1000 bytes and so 2KB, where a
    // count of characters would give 1KB.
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
    // Both copies start with three empty header lines, then correspondent, subject, date and size,
    // each wrapped as "<!...>" and ended by CR LF. Every body line ends in "<br>" and CR LF, the
    // last one too although the body has no final line end.
    const OutgoingMessage m = threeLineMessage();
    QCOMPARE(StoredCopy::sentCopyBytes(QStringLiteral("me@zentrio.test"), m, March7),
             QByteArray("<!>\r\n<!>\r\n<!>\r\n<!me@zentrio.test|home1>\r\n<!Plans>\r\n<!Mar 07>\r\n<!1KB>\r\n"
                        "a b<br>\r\n<br>\r\nc<br>\r\n"));
    // Only the draft writes blanks as "&nbsp;"; the sent copy keeps "a b" as typed.
    QCOMPARE(StoredCopy::draftBytes(m, March7),
             QByteArray("<!>\r\n<!>\r\n<!>\r\n<!|ann@zentrio.test|home0>\r\n<!Plans>\r\n<!Mar 07>\r\n<!1KB>\r\n"
                        "a&nbsp;b<br>\r\n<br>\r\nc<br>\r\n"));
}

void TestComposeLogic::storedCopiesShowWhatWasTyped()
{
    OutgoingMessage m = threeLineMessage();
    // A body that looks like markup: a comparison with <, && and >, and a script tag.
    m.Body = QStringLiteral("if a < b && c > d\n<script>x</script>");
    const QByteArray sent = StoredCopy::sentCopyBytes(QStringLiteral("me@x"), m, March7);
    // Both copies escape <, > and &, so the stored copy shows these characters as typed rather
    // than as markup; the draft also writes each blank as "&nbsp;".
    QVERIFY(sent.endsWith("if a &lt; b &amp;&amp; c &gt; d<br>\r\n&lt;script&gt;x&lt;/script&gt;<br>\r\n"));
    const QByteArray draft = StoredCopy::draftBytes(m, March7);
    QVERIFY(draft.endsWith("if&nbsp;a&nbsp;&lt;&nbsp;b&nbsp;&amp;&amp;&nbsp;c&nbsp;&gt;&nbsp;d<br>\r\n"
                           "&lt;script&gt;x&lt;/script&gt;<br>\r\n"));
}

void TestComposeLogic::newCopiesTakeTheNextFreeNumber()
{
    // Sent holds 0.html and 2.html, leaving 1 free: the first copy takes 1, the second passes over
    // 2 and takes 3.
    const QString sent = m_dir.folderPath(MessageFolder::Sent);
    WRITE_FIXTURE(sent + QStringLiteral("/0.html"), "old");
    WRITE_FIXTURE(sent + QStringLiteral("/2.html"), "old");
    const OutgoingMessage m = threeLineMessage();
    QCOMPARE(StoredCopy::addSentCopy(m_dir, QStringLiteral("me@x"), m, March7), 1);
    QCOMPARE(StoredCopy::addSentCopy(m_dir, QStringLiteral("me@x"), m, March7), 3);
    // An existing copy is never written over.
    QCOMPARE(readFixture(sent + QStringLiteral("/0.html")), QByteArray("old"));
    QCOMPARE(readFixture(sent + QStringLiteral("/1.html")), StoredCopy::sentCopyBytes(QStringLiteral("me@x"), m, March7));
    // Four files: the two old ones and the two new copies.
    QCOMPARE(QDir(sent).entryList(QDir::Files | QDir::Hidden).size(), 4);
    // Numbering is per folder: Drafts is still empty, so the first draft gets 0 although Sent
    // already uses 0 to 3.
    QCOMPARE(StoredCopy::addDraft(m_dir, m, March7), 0);
}

void TestComposeLogic::draftIsReplacedInPlaceOnly()
{
    const QString drafts = m_dir.folderPath(MessageFolder::Drafts);
    // 3000 bytes, more than the draft's bytes, so a replacement that kept the old size would show
    // old bytes at the end.
    WRITE_FIXTURE(drafts + QStringLiteral("/4.html"), QByteArray(3000, 'o'));
    WRITE_FIXTURE(drafts + QStringLiteral("/5.html"), "other");
    const OutgoingMessage m = threeLineMessage();
    StoredCopy::replaceDraft(m_dir, QStringLiteral("4.html"), m, March7);
    QCOMPARE(readFixture(drafts + QStringLiteral("/4.html")), StoredCopy::draftBytes(m, March7));
    // Replacing one draft leaves the other drafts alone.
    QCOMPARE(readFixture(drafts + QStringLiteral("/5.html")), QByteArray("other"));
    // Each name is refused with FileError: one leading out of Drafts into Sent, an empty name and
    // a name without ".html".
    for (const QString &name : { QStringLiteral("../SENT/0.html"), QString(), QStringLiteral("4") })
        QVERIFY_THROWS_EXCEPTION(FileError, StoredCopy::replaceDraft(m_dir, name, m, March7));
    // init writes no Sent copy, so a 0.html there could only come from the refused name.
    QVERIFY(!QFile::exists(m_dir.folderPath(MessageFolder::Sent) + QStringLiteral("/0.html")));
}

void TestComposeLogic::addressHistory()
{
    // No file yet: an empty history, made by the first send.
    QCOMPARE(AddressHistory::load(m_dir), QStringList());
    // record returns the whole history after the change, here the single new entry.
    QCOMPARE(AddressHistory::record(m_dir, QStringLiteral("ann@x")), QStringList{ QStringLiteral("ann@x") });
    // An address already in the history, same letters and case, is not added again.
    AddressHistory::record(m_dir, QStringLiteral("ann@x"));
    // Letter case counts: a new entry.
    AddressHistory::record(m_dir, QStringLiteral("Ann@x"));
    // The string is kept as one entry, separator and all, not split into two addresses.
    AddressHistory::record(m_dir, QStringLiteral("bob@x; cy@x"));
    const QString path = m_dir.settingsFile(QStringLiteral("adr_history.txt"));
    // One entry per line, each ended by CR LF, in the order first recorded.
    QCOMPARE(readFixture(path), QByteArray("ann@x\r\nAnn@x\r\nbob@x; cy@x\r\n"));

    // A file with an empty line in it, as a hand-edited file could have.
    WRITE_FIXTURE(path, "a@x\r\n\r\nb@x\r\n");
    // load keeps the empty line as an empty entry rather than skipping it.
    QCOMPARE(AddressHistory::load(m_dir), (QStringList{ QStringLiteral("a@x"), QString(), QStringLiteral("b@x") }));
    AddressHistory::clear(m_dir);
    // After clear the file reads empty and load gives an empty list, as before the first send.
    QCOMPARE(readFixture(path), QByteArray());
    QCOMPARE(AddressHistory::load(m_dir), QStringList());
}

void TestComposeLogic::correspondentParts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("replyName");
    QTest::addColumn<QString>("quoteName");
    // A leading bar marks values of the form "|address|name" and without it the form is
    // "address|name"; in both the last character, 0 or 1, is not part of the name.
    QTest::newRow("unread inbox message") << "|ann@x.test|Ann Archer0" << "ann@x.test" << "Ann Archer" << "Ann Archer";
    QTest::newRow("read inbox message") << "bob@x.test|Bob1" << "bob@x.test" << "Bob" << "Bob";
    // With no bar after the address both names are empty.
    QTest::newRow("no bar after the marker") << "|ann@x.test" << "ann@x.test" << "" << "";
    // A draft's To may hold several addresses; they stay together as the address part.
    QTest::newRow("draft") << "|a@x; b@x|home0" << "a@x; b@x" << "home" << "home";
    // With a second bar after the address the reply name keeps it inside, "Ann|B", while the quote
    // name comes out as "An".
    QTest::newRow("two bars after the address") << "a@x|Ann|B0" << "a@x" << "Ann|B" << "An";
}

void TestComposeLogic::correspondentParts()
{
    QFETCH(QString, value);
    // All three parts come from one parse of the stored value.
    const ReplyQuote::Correspondent parts = ReplyQuote::parseCorrespondent(value);
    QTEST(parts.Address, "address");
    QTEST(parts.ReplyName, "replyName");
    QTEST(parts.QuoteName, "quoteName");
}

void TestComposeLogic::replyBodyQuotesEveryLine()
{
    // With false, "Re: " is added even before a subject that already starts with it; with true the
    // subject comes back unchanged.
    QCOMPARE(ReplyQuote::replySubject(QStringLiteral("Re: Lunch"), false), QStringLiteral("Re: Re: Lunch"));
    QCOMPARE(ReplyQuote::replySubject(QStringLiteral("Lunch"), true), QStringLiteral("Lunch"));
    const QString header = ReplyQuote::quoteHeader(QStringLiteral("Ann Archer"), QStringLiteral("ann@x.test"),
                                                   QStringLiteral("Mar 14"), QStringLiteral("Lunch"));
    // The no-break space is shown as a plain blank, and the trailing empty lines do not reach the
    // quote.
    const QString shown = ReplyQuote::shownText(QStringLiteral("Hello\u00a0there\nSee you\n\n"));
    // Six empty lines come above the original-message header, then From, Date and Subject, an
    // empty line, and every shown line prefixed with ">".
    QCOMPARE(ReplyQuote::replyBody(header, shown),
             QStringLiteral("\n\n\n\n\n\n********** Original Message **********\n"
                            "From: \"Ann Archer\" <ann@x.test>\nDate: Mar 14\nSubject: Lunch\n\n"
                            ">Hello there\n>See you"));
}

QString TestComposeLogic::fixtureFile(const QString &name, const QByteArray &bytes)
{
    // The folder is named after a hash of name and bytes, so two files of the same name with
    // different bytes lie in different folders and keep their name, as report.pdf does twice
    // below; the same name and bytes land in the same folder.
    const QString folder = m_tmp->filePath(QStringLiteral("home/") + QString::number(qHash(name + QString::fromLatin1(bytes))));
    const QString path = folder + u'/' + name;
    // Callers check for an empty path: a fixture that could not be written.
    if (!QDir().mkpath(folder) || !TestFiles::write(path, bytes))
        return {};
    return path;
}

void TestComposeLogic::headerValuesReadBackAsTyped_data()
{
    // To and subject values that together hold every character the stored header treats specially:
    // <, >, & and |.
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    QTest::newRow("name and address") << "Ann <ann@x.test>" << "Re: <b>bold</b> > plain";
    QTest::newRow("ampersands") << "tom&jerry@x.test" << "Q&A & more";
    QTest::newRow("bars") << "a@x|b@x" << "one | two |";
    // Text that already looks like entity references must read back as that text, not as the
    // characters it names.
    QTest::newRow("references typed as text") << "x&amp;y@x.test" << "&lt;not a tag&gt; &#124; &nbsp;";
    QTest::newRow("all of them") << "<|&>@x" << ">&|<";
}

void TestComposeLogic::headerValuesReadBackAsTyped()
{
    QFETCH(QString, to);
    QFETCH(QString, subject);
    OutgoingMessage m = threeLineMessage();
    m.To = to;
    m.From = QStringLiteral("h|o>me");
    m.Subject = subject;
    // The same message is filed both as a draft and as a sent copy, and both files are checked
    // below.
    const int draft = StoredCopy::addDraft(m_dir, m, March7);
    const int sent = StoredCopy::addSentCopy(m_dir, QStringLiteral("me@x"), m, March7);
    const QString draftName = QString::number(draft) + QStringLiteral(".html");

    for (const QString &path : {m_dir.folderPath(MessageFolder::Drafts) + u'/' + draftName,
                                m_dir.folderPath(MessageFolder::Sent) + u'/' + QString::number(sent) + QStringLiteral(".html")}) {
        // Every header line is one markup declaration: the viewer shows
        // nothing of it above the message.
        const QList<QByteArray> lines = readFixture(path).split('\n');
        // Lines come from a split on LF and still end in CR, so a declaration line has its only
        // '>' at size() - 2; a typed '>' left raw would appear earlier and fail the check.
        for (int i = 0; i < MessageHeader::LineCount; ++i) {
            QVERIFY2(lines.at(i).startsWith("<!") && lines.at(i).indexOf('>') == lines.at(i).size() - 2,
                     lines.at(i).constData());
        }
        const MessageHeader h = MessageFile::readHeader(path);
        // decodeValue turns the stored escapes back into the typed subject.
        QCOMPARE(MessageFile::decodeValue(h.subject), subject);
        // Line 4 still splits into its parts: its own bars are the only raw ones.
        QCOMPARE(MessageFile::decodeValue(MessageFile::displayName(h.correspondent)), m.From);
        QCOMPARE(ReplyQuote::decodedCorrespondent(h.correspondent).ReplyName, m.From);
    }
    // readDraft gives To, subject and account name back as typed.
    const StoredCopy::Draft read = StoredCopy::readDraft(m_dir, draftName);
    QCOMPARE(read.To, to);
    QCOMPARE(read.Subject, subject);
    QCOMPARE(read.AccountName, m.From);
    // Encoding then decoding gives back any of these values unchanged.
    QCOMPARE(MessageFile::decodeValue(MessageFile::encodeValue(to + subject)), to + subject);
}

void TestComposeLogic::storedValuesOfEarlierWritersReadAsBefore_data()
{
    QTest::addColumn<QByteArray>("line4");
    QTest::addColumn<QByteArray>("line5");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("subject");
    // The driver writes the service's text escaped; earlier versions wrote
    // drafts raw. Both read as they always showed in the list.
    QTest::newRow("driver's escapes") << QByteArray("|ann@x.test|Ann &amp; Co0") << QByteArray("Q&amp;A &lt;1&gt;")
                                      << "ann@x.test" << "Ann & Co" << "Q&A <1>";
    // The rows require that &amp; and &lt; are decoded while a raw & or > of an earlier draft
    // reads unchanged.
    QTest::newRow("raw ampersand of an earlier draft") << QByteArray("|tom&jerry@x|home0") << QByteArray("AT&T")
                                                       << "tom&jerry@x" << "home" << "AT&T";
    QTest::newRow("raw > of an earlier draft") << QByteArray("|a@x|home0") << QByteArray("a > b")
                                               << "a@x" << "home" << "a > b";
}

void TestComposeLogic::storedValuesOfEarlierWritersReadAsBefore()
{
    QFETCH(QByteArray, line4);
    QFETCH(QByteArray, line5);
    WRITE_FIXTURE(m_dir.folderPath(MessageFolder::Drafts) + QStringLiteral("/6.html"),
                  "<!>\r\n<!>\r\n<!>\r\n<!" + line4 + ">\r\n<!" + line5 + ">\r\n<!Mar 01>\r\n<!1KB>\r\nx<br>\r\n");
    const StoredCopy::Draft read = StoredCopy::readDraft(m_dir, QStringLiteral("6.html"));
    QTEST(read.To, "to");
    QTEST(read.AccountName, "account");
    QTEST(read.Subject, "subject");
    QVERIFY(read.Attachments.isEmpty());
}

void TestComposeLogic::draftIsNotRefusedForWantOfARecipient()
{
    OutgoingMessage m;
    m.From = QStringLiteral("home");
    // A draft needs an account but no recipient, while sending the same message is refused for the
    // missing address.
    QCOMPARE(Outgoing::checkDraft(m), Outgoing::Check::Passed);
    QCOMPARE(Outgoing::check(m), Outgoing::Check::NoAddress);
    m.From.clear();
    m.To = QStringLiteral("a@b");
    // Without an account even a draft with a recipient is refused.
    QCOMPARE(Outgoing::checkDraft(m), Outgoing::Check::NoAccount);
}

void TestComposeLogic::storedCopiesKeepTheirAttachments()
{
    // Two different files both named report.pdf, from two folders, and a name with a bar and angle
    // brackets.
    const QString report = fixtureFile(QStringLiteral("report.pdf"), QByteArray(70000, 'r'));
    const QString other = fixtureFile(QStringLiteral("report.pdf"), "another report");
    const QString barred = fixtureFile(QStringLiteral("a|b<c>.txt"), "bars");
    QVERIFY(!report.isEmpty() && !other.isEmpty() && !barred.isEmpty());
    OutgoingMessage m = threeLineMessage();
    m.Attachments = {report, other, barred};
    const QString drafts = m_dir.folderPath(MessageFolder::Drafts);
    const QString sent = m_dir.folderPath(MessageFolder::Sent);
    // A directory without its file holds no message of ours: its number is passed over.
    QVERIFY(QDir().mkpath(drafts + QStringLiteral("/0")));
    // A file inside it shows the directory is left as it was.
    WRITE_FIXTURE(drafts + QStringLiteral("/0/stale.txt"), "stale");

    // Drafts/0 exists only as a directory, so the draft takes 1; Sent is empty and the sent copy
    // takes 0.
    QCOMPARE(StoredCopy::addDraft(m_dir, m, March7), 1);
    QCOMPARE(StoredCopy::addSentCopy(m_dir, QStringLiteral("me@x"), m, March7), 0);
    const QStringList names{u"report.pdf"_s, u"report (2).pdf"_s, u"a_b_c_.txt"_s};
    // Both copies hold the same three files: the second report.pdf becomes "report (2).pdf" and
    // the bar and brackets become underscores.
    for (const QString &folder : {drafts + QStringLiteral("/1"), sent + QStringLiteral("/0")}) {
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{u"a_b_c_.txt"_s, u"report (2).pdf"_s, u"report.pdf"_s}));
        QCOMPARE(readFixture(folder + QStringLiteral("/report.pdf")), QByteArray(70000, 'r'));
        QCOMPARE(readFixture(folder + QStringLiteral("/report (2).pdf")), QByteArray("another report"));
        // folder + ".html" is the copy beside its directory; its header lists the stored names in
        // the order attached, each followed by a bar, the last one too.
        QCOMPARE(MessageFile::readHeader(folder + QStringLiteral(".html")).attachments,
                 u"report.pdf|report (2).pdf|a_b_c_.txt|"_s);
    }
    // The stray file of the passed-over directory is untouched.
    QCOMPARE(readFixture(drafts + QStringLiteral("/0/stale.txt")), QByteArray("stale"));
    // Copied, never moved.
    QCOMPARE(readFixture(report), QByteArray(70000, 'r'));
    // readDraft gives full paths into the draft's own directory, not the paths first attached.
    QCOMPARE(StoredCopy::readDraft(m_dir, QStringLiteral("1.html")).Attachments,
             (QStringList{drafts + QStringLiteral("/1/report.pdf"), drafts + QStringLiteral("/1/report (2).pdf"),
                          drafts + QStringLiteral("/1/a_b_c_.txt")}));

    // A file that cannot be read leaves nothing behind: no message, no directory.
    m.Attachments = {report, m_tmp->filePath(QStringLiteral("gone.pdf"))};
    QVERIFY_THROWS_EXCEPTION(FileError, StoredCopy::addSentCopy(m_dir, QStringLiteral("me@x"), m, March7));
    // Sent holds only the earlier copy and its directory: no 1.html and no 1 directory.
    QCOMPARE(QDir(sent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{u"0"_s, u"0.html"_s}));
}

void TestComposeLogic::replacedDraftKeepsOnlyTheFilesItNames()
{
    const QString drafts = m_dir.folderPath(MessageFolder::Drafts);
    const QString a = fixtureFile(QStringLiteral("a.txt"), "A");
    const QString b = fixtureFile(QStringLiteral("b.txt"), "B");
    // Same name as a, different bytes, so it lies in another folder.
    const QString newA = fixtureFile(QStringLiteral("a.txt"), "new A");
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !newA.isEmpty());
    OutgoingMessage m = threeLineMessage();
    m.Attachments = {a, b};
    // The first draft in an empty Drafts folder: number 0, with a.txt and b.txt copied into
    // Drafts/0.
    QCOMPARE(StoredCopy::addDraft(m_dir, m, March7), 0);
    // An image of a message moved into Drafts is no attachment of the draft.
    WRITE_FIXTURE(drafts + QStringLiteral("/0/image.png"), "png");

    // Keeps its own b.txt, drops a.txt, takes a new file of the same name.
    m.Attachments = {drafts + QStringLiteral("/0/b.txt"), newA};
    StoredCopy::replaceDraft(m_dir, QStringLiteral("0.html"), m, March7);
    // The new file is stored as "a (2).txt" although the old a.txt is gone afterwards; b.txt keeps
    // its name.
    QCOMPARE(MessageFile::readHeader(drafts + QStringLiteral("/0.html")).attachments, u"b.txt|a (2).txt|"_s);
    QCOMPARE(QDir(drafts + QStringLiteral("/0")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{u"a (2).txt"_s, u"b.txt"_s, u"image.png"_s}));
    QCOMPARE(readFixture(drafts + QStringLiteral("/0/a (2).txt")), QByteArray("new A"));

    // With no attachments the header's list is empty and only image.png remains.
    m.Attachments.clear();
    StoredCopy::replaceDraft(m_dir, QStringLiteral("0.html"), m, March7);
    QCOMPARE(MessageFile::readHeader(drafts + QStringLiteral("/0.html")).attachments, QString());
    QCOMPARE(QDir(drafts + QStringLiteral("/0")).entryList(QDir::Files | QDir::Hidden), QStringList{u"image.png"_s});

    // removeDraft removes the message file and its directory, image.png included.
    QVERIFY(StoredCopy::removeDraft(m_dir, QStringLiteral("0.html")));
    QVERIFY(!QFileInfo::exists(drafts + QStringLiteral("/0.html")));
    QVERIFY(!QFileInfo::exists(drafts + QStringLiteral("/0")));
}

void TestComposeLogic::attachmentNames_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("plain");
    // & and blanks are kept as they are.
    QTest::newRow("ordinary") << "Q&A report.pdf" << "Q&A report.pdf";
    // Bars, angle brackets, a tab and a backslash each become one underscore.
    QTest::newRow("bars and angle brackets") << "a|b<c>.txt" << "a_b_c_.txt";
    QTest::newRow("control character") << "x\ty" << "x_y";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    // An empty name and ".." both become "attachment".
    QTest::newRow("empty") << "" << "attachment";
    QTest::newRow("dot dot") << ".." << "attachment";
}

void TestComposeLogic::attachmentNames()
{
    QFETCH(QString, given);
    QTEST(OutgoingFiles::plainName(given), "plain");
    // r.pdf and r (2).pdf are taken, so the next free name is r (3).pdf: the number goes before
    // the extension, and "notes", without one, gets " (2)" at its end. A name not taken comes back
    // unchanged.
    const QStringList taken{u"r.pdf"_s, u"r (2).pdf"_s, u"notes"_s};
    const auto isTaken = [&](const QString &name) { return taken.contains(name); };
    QCOMPARE(OutgoingFiles::uniqueName(u"r.pdf"_s, isTaken), u"r (3).pdf"_s);
    QCOMPARE(OutgoingFiles::uniqueName(u"notes"_s, isTaken), u"notes (2)"_s);
    QCOMPARE(OutgoingFiles::uniqueName(u"new.pdf"_s, isTaken), u"new.pdf"_s);
    // Below a kilobyte the size is shown in bytes. 3 * 1024 * 1024 + 200 * 1024 = 3350528 bytes,
    // which is 3.195 MB of 1048576 bytes and shows with one decimal as "3.2 MB".
    QCOMPARE(OutgoingFiles::sizeText(812), u"812 bytes"_s);
    QCOMPARE(OutgoingFiles::sizeText(3 * 1024 * 1024 + 200 * 1024), u"3.2 MB"_s);
}

void TestComposeLogic::handOffNamesTheFilesBesideAnUnchangedMessageFile()
{
    const AccountEntry account{QStringLiteral("home"), QStringLiteral("a@b"), QStringLiteral("secret")};
    const QString report = fixtureFile(QStringLiteral("report.pdf"), "r");
    QVERIFY(!report.isEmpty());
    OutgoingMessage m = threeLineMessage();
    // The hand-off bytes are the same with or without attachments: files travel only in the
    // separate list.
    const QByteArray withoutFiles = HandOffFile::bytes(account, m);
    m.Attachments = {report};
    QCOMPARE(HandOffFile::bytes(account, m), withoutFiles);

    HandOffFile::write(m_dir, account, m);
    const QString list = m_dir.settingsFile(OutgoingAttachments::FileName);
    // The list starts with a "format\t1" line, then one full path per line, each ended by CR LF.
    QCOMPARE(readFixture(list), "format\t1\r\n" + report.toUtf8() + "\r\n");
    // Like the hand-off file, the list is not readable by group or others.
    QCOMPARE(QFile::permissions(list) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // Reading it back through OutgoingAttachments gives the Listed state and the same path.
    const OutgoingAttachments::Reading reading = OutgoingAttachments::read(m_dir.settingsPath());
    QCOMPARE(reading.state, OutgoingAttachments::Reading::State::Listed);
    QCOMPARE(reading.paths, QStringList{report});

    // The next message carries none: the list of the last one must not travel with it.
    m.Attachments.clear();
    // Writing a message without attachments removes the list left by the previous one.
    HandOffFile::write(m_dir, account, m);
    QVERIFY(!QFile::exists(list));
    m.Attachments = {report};
    HandOffFile::write(m_dir, account, m);
    // remove deletes both the hand-off file and the list and reports success.
    QVERIFY(HandOffFile::remove(m_dir));
    QVERIFY(!QFile::exists(list));
    QVERIFY(!QFile::exists(m_dir.settingsFile(QStringLiteral("s_m.txt"))));
}

// QTest main without a GUI application: nothing in these tests needs a window.
QTEST_GUILESS_MAIN(TestComposeLogic)
#include "tst_composelogic.moc"
