/*
 * Covers `StoredMessages`, the per-account file in the settings directory that remembers messages
 * stored whole and incomplete copies, and `InboxPages::nextPageLink`. `init` gives each slot a
 * fresh temporary data directory. Records get their identities from `MessageIdentity::assign`
 * before the memory is asked about them. The memory file is written by `save`, with lines such as
 * "id 1" and "incomplete\t7\tid 1", and is read back by a new `StoredMessages` on the same
 * account.
 */
#include "common/FileError.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "driver/logic/InboxPages.h"
#include "driver/logic/MessageIdentity.h"
#include "driver/logic/StoredMessages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The mixed case is deliberate: the file name derived from it is lower case, as
// `accountsKeptApartAndForgottenTogether` shows.
const QString Address = u"Anna@WebMail.test"_s;

// The id goes into the box name, the box value and the link. `isNew` is written into `Selected`,
// so passing 0 makes a message that is not new on the service.
MessageRecord row(const QString &id, std::uint8_t isNew = 1)
{
    MessageRecord record;
    record.SenderAddress = u"pia@north.test"_s;
    record.From = u"Pia"_s;
    record.Subject = u"Subject "_s + id;
    record.Date = u"Dec 12"_s;
    record.CheckBoxName = u"m"_s + id;
    record.CheckBoxValue = id;
    record.Url = u"http://mail.test/cgi-bin/getmsg?msg="_s + id;
    record.Selected = isNew;
    return record;
}

} // namespace

// The driver's memory of the messages it stored whole, and the way it finds
// the inbox's next page.
class TestStoredMessages : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void keysOfEarlierVersionsStillHold_data();
    void keysOfEarlierVersionsStillHold();
    void rememberedSetAsideAndKeptAcrossReading();
    void onlyMessagesStoredWholeAreRemembered();
    void pruningKeepsWhatIsStillOnTheService();
    void accountsKeptApartAndForgottenTogether();
    void unreadableMemoryIsAnError();
    void incompleteRememberedWithItsNumber();
    void linesOfOtherVersionsKept();

    void nextPageLink_data();
    void nextPageLink();

private:
    QString path() const { return m_data.settingsFile(Settings::storedMessagesFile(Address)); }
    std::unique_ptr<QTemporaryDir> m_dir;
    DataDirectory m_data;
    QString m_settings;
};

// A new temporary directory for each slot keeps memory files from passing between cases.
// `m_settings` is the directory every `StoredMessages` here is built on.
void TestStoredMessages::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = DataDirectory(m_dir->path());
    m_data.createLayout();
    m_settings = m_data.settingsPath();
}

void TestStoredMessages::keysOfEarlierVersionsStillHold_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("stored");
    QTest::newRow("the box's value") << u"id 17"_s << u"17"_s << true;
    QTest::newRow("the message link") << u"link http://mail.test/cgi-bin/getmsg?msg=17"_s << QString() << true;
    QTest::newRow("sender, subject, date") << u"from pia@north.test|Hi|Dec 12"_s << QString() << true;
    // A value the page writes in every box named every message: it names none.
    QTest::newRow("a value shared by every row") << u"id on"_s << u"on"_s << false;
}

void TestStoredMessages::keysOfEarlierVersionsStillHold()
{
    QFETCH(QString, remembered);
    QFETCH(QString, value);
    QFETCH(bool, stored);
    // The memory starts with the single key of this row, written with CRLF endings.
    TextFile::writeAtomically(path(), remembered.toUtf8() + "\r\n");
    MessageTable table;
    table[0] = row(u"17"_s);
    table[0].Subject = u"Hi"_s;
    table[1] = row(u"18"_s);
    table[0].CheckBoxValue = value;
    // Row 1 shares row 0's value when that value is "on" or empty, and otherwise gets its own
    // value "18".
    table[1].CheckBoxValue = value == u"on"_s || value.isEmpty() ? value : u"18"_s;
    for (int i : { 0, 1 })
        table[i].Url = remembered.startsWith(u"from"_s) ? QString() : table[i].Url;
    MessageIdentity::assign(table);
    StoredMessages memory(m_settings, Address);
    QCOMPARE(memory.contains(table[0]), stored);
    QVERIFY(!memory.contains(table[1]));
    // Pruning keeps the old key of a message still on the service.
    memory.keepOnly(StoredMessages::identities(table));
    QCOMPARE(memory.count(), stored ? 1 : 0);
}

void TestStoredMessages::rememberedSetAsideAndKeptAcrossReading()
{
    MessageTable table;
    table[0] = row(u"1"_s);
    table[1] = row(u"2"_s);
    table[0].Fetched = FetchOutcome::StoredWhole;
    table[1].Fetched = FetchOutcome::StoredWhole;
    MessageIdentity::assign(table);
    {
        // The braces end this object before a second one reads the file again from disk.
        StoredMessages stored(m_settings, Address);
        stored.rememberStoredWhole(table);
        stored.save();
    }
    QVERIFY(QFile::exists(path()));

    // The next check reads the same rows, new again, and a third one.
    MessageTable next;
    next[0] = row(u"3"_s);
    next[1] = row(u"2"_s);
    next[2] = row(u"1"_s);
    next[3] = row(u"4"_s, 0);
    MessageIdentity::assign(next);
    StoredMessages stored(m_settings, Address);
    QCOMPARE(stored.count(), 2);
    // The return counts the rows still selected. Rows 1 and 2 are new but remembered, so they are
    // set aside. Row 0 is new and unknown and stays, which gives 1. Row 3 was not new and is left
    // as it was.
    QCOMPARE(stored.setAsideRemembered(next), 1);
    QCOMPARE(next[0].Selected, 1);
    QVERIFY(!next[0].AlreadyStored);
    for (int i : { 1, 2 }) {
        QCOMPARE(next[i].Selected, 0);
        QVERIFY(next[i].AlreadyStored);
    }
    // A message not new on the service is no concern of the memory.
    QVERIFY(!next[3].AlreadyStored);
}

void TestStoredMessages::onlyMessagesStoredWholeAreRemembered()
{
    MessageTable table;
    const FetchOutcome outcomes[] = { FetchOutcome::StoredWhole, FetchOutcome::Incomplete,
                                      FetchOutcome::PageFailed, FetchOutcome::NotTried };
    for (int i = 0; i < 4; ++i) {
        table[i] = row(QString::number(i));
        table[i].Fetched = outcomes[i];
    }
    MessageIdentity::assign(table);
    StoredMessages stored(m_settings, Address);
    stored.rememberStoredWhole(table);
    stored.save();
    // Of the four outcomes, only the record stored whole is written, as "id 0".
    QCOMPARE(TextFile::readLines(path()), QStringList{ u"id 0"_s });
}

void TestStoredMessages::pruningKeepsWhatIsStillOnTheService()
{
    TextFile::writeAtomically(path(), "id 1\r\nid 2\r\nid 3\r\n");
    MessageTable onService;
    onService[0] = row(u"3"_s, 0);
    onService[1] = row(u"1"_s);
    MessageIdentity::assign(onService);
    StoredMessages stored(m_settings, Address);
    // Messages 3 and 1 are still on the service, so the line for 2 is dropped and 1 and 3 remain.
    stored.keepOnly(StoredMessages::identities(onService));
    stored.save();
    QCOMPARE(TextFile::readLines(path()), QStringList({ u"id 1"_s, u"id 3"_s }));

    // Nothing changed, nothing written: the file is left as it is.
    QVERIFY(QFile::remove(path()));
    // An empty memory pruned to nothing has not changed, so `save` creates no file.
    StoredMessages unchanged(m_settings, Address);
    unchanged.keepOnly({});
    unchanged.save();
    QVERIFY(!QFile::exists(path()));
}

void TestStoredMessages::accountsKeptApartAndForgottenTogether()
{
    QCOMPARE(Settings::storedMessagesFile(u"Anna@WebMail.test"_s), u"stored_anna@webmail.test.txt"_s);
    // The account becomes lower case, and "/" and the space both become "_".
    QCOMPARE(Settings::storedMessagesFile(u"../x y@m.test"_s), u"stored_.._x_y@m.test.txt"_s);

    MessageTable table;
    table[0] = row(u"1"_s);
    table[0].Fetched = FetchOutcome::StoredWhole;
    MessageIdentity::assign(table);
    for (const QString &address : { Address, u"ben@webmail.test"_s }) {
        StoredMessages stored(m_settings, address);
        stored.rememberStoredWhole(table);
        stored.save();
    }
    MessageTable again;
    again[0] = row(u"1"_s);
    MessageIdentity::assign(again);
    QVERIFY(StoredMessages(m_settings, Address).contains(again[0]));
    StoredMessages other(m_settings, u"cleo@webmail.test"_s);
    // Cleo has no memory file, so the new record stays selected and the count is 1.
    QCOMPARE(other.setAsideRemembered(again), 1);

    // Forgetting takes every account's memory and nothing else.
    TextFile::writeAtomically(m_data.settingsFile(Settings::AccountsFile), "Anna\r\n");
    Settings::forgetStoredMessages(m_data);
    QCOMPARE(QDir(m_settings).entryList(QDir::Files), QStringList{ Settings::AccountsFile });
    StoredMessages forgotten(m_settings, Address);
    QCOMPARE(forgotten.count(), 0);
}

void TestStoredMessages::unreadableMemoryIsAnError()
{
    // A directory at the file's path makes the memory unreadable, and the constructor then throws
    // `FileError`.
    QVERIFY(QDir().mkpath(path()));
    QVERIFY_THROWS_EXCEPTION(FileError, StoredMessages(m_settings, Address));
}

void TestStoredMessages::incompleteRememberedWithItsNumber()
{
    MessageTable table;
    table[0] = row(u"1"_s);
    table[1] = row(u"2"_s);
    table[0].Fetched = FetchOutcome::Incomplete;
    table[0].StoredNumber = 7;
    table[1].Fetched = FetchOutcome::StoredWhole;
    table[1].StoredNumber = 8;
    MessageIdentity::assign(table);
    {
        StoredMessages stored(m_settings, Address);
        stored.rememberStoredWhole(table);
        stored.rememberIncomplete(table);
        stored.save();
    }
    // An incomplete record is written as "incomplete", its stored number and its key, separated by
    // tabs, after the whole ones.
    QCOMPARE(TextFile::readLines(path()), (QStringList{ u"id 2"_s, u"incomplete\t7\tid 1"_s }));

    // Offered again, read on the service or not, to be completed into its
    // copy while the Inbox holds it; set aside once the user took it away.
    for (const bool held : { true, false }) {
        MessageTable next;
        next[0] = row(u"1"_s, 0);
        next[1] = row(u"2"_s);
        MessageIdentity::assign(next);
        StoredMessages stored(m_settings, Address);
        QCOMPARE(stored.incompleteNumber(next[0]), 7);
        QVERIFY(!stored.contains(next[0]));
        int asked = -1;
        // The callback is given the incomplete copy's number and the record, and it answers
        // whether that copy is still held. `asked` starts at -1 to show that the callback was
        // really called with 7.
        const int chosen = stored.setAsideRemembered(next, [&](int number, const MessageRecord &) {
            asked = number;
            return held;
        });
        QCOMPARE(asked, 7);
        QCOMPARE(chosen, held ? 1 : 0);
        QCOMPARE(next[0].Selected, held ? 1 : 0);
        // `CompleteInto` names the copy to complete, which is 7 when the copy is held and -1 when
        // it is not.
        QCOMPARE(next[0].CompleteInto, held ? 7 : -1);
        QVERIFY(!next[0].AlreadyStored); // it was not new: nothing to set aside
        QVERIFY(next[1].AlreadyStored);
    }

    // Completed: remembered whole, no longer incomplete.
    MessageTable done;
    done[0] = row(u"1"_s);
    done[0].Fetched = FetchOutcome::StoredWhole;
    done[0].StoredNumber = 7;
    MessageIdentity::assign(done);
    StoredMessages stored(m_settings, Address);
    // `rememberIncomplete` on a record now stored whole drops its incomplete line, and
    // `rememberStoredWhole` adds "id 1".
    stored.rememberIncomplete(done);
    stored.rememberStoredWhole(done);
    stored.save();
    QCOMPARE(TextFile::readLines(path()), (QStringList{ u"id 1"_s, u"id 2"_s }));
}

void TestStoredMessages::linesOfOtherVersionsKept()
{
    // A later version's lines stay as they are; incomplete copies are pruned
    // like every memory of a message that left the service.
    TextFile::writeAtomically(path(), "id 1\r\nincomplete\t3\tid 2\r\nincomplete\t4\tid 9\r\n"
                                      "partial\t5\tid 3\r\nincomplete\tx\tid 4\r\n");
    MessageTable onService;
    onService[0] = row(u"1"_s, 0);
    onService[1] = row(u"2"_s, 0);
    MessageIdentity::assign(onService);
    StoredMessages stored(m_settings, Address);
    // Only "id 1" counts toward `count()`: the incomplete line for message 2 answers
    // `incompleteNumber` with 3 instead.
    QCOMPARE(stored.count(), 1);
    QCOMPARE(stored.incompleteNumber(onService[1]), 3);
    stored.keepOnly(StoredMessages::identities(onService));
    // The written lines show that "incomplete\t4\tid 9" was pruned, while the "partial" line and
    // the line with the number "x" are kept unchanged.
    stored.save();
    QCOMPARE(TextFile::readLines(path()),
             (QStringList{ u"id 1"_s, u"incomplete\t3\tid 2"_s, u"partial\t5\tid 3"_s, u"incomplete\tx\tid 4"_s }));
}

void TestStoredMessages::nextPageLink_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("next");
    // Relative links are resolved against this page 0 address: for example "?page=2" gives
    // ".../Zentrio?page=2" and "list?p=2" gives ".../cgi-bin/list?p=2".
    const QString base = u"http://mail.test/cgi-bin/Zentrio?page=0"_s;
    // The link marked rel=next wins over the plain "Next" link to page 9.
    QTest::newRow("marked rel=next") << uR"x(<a href="/x?page=9">Next</a> <a rel="next" href="/inbox?page=1">&gt;</a>)x"_s
                                     << u"http://mail.test/inbox?page=1"_s;
    QTest::newRow("link element") << uR"x(<head><link rel='prev next' href='?page=2'></head>)x"_s
                                  << u"http://mail.test/cgi-bin/Zentrio?page=2"_s;
    QTest::newRow("Next &gt;") << uR"x(<p>Page 1 of 3 <a href="/cgi-bin/Zentrio?page=1">Next &gt;</a></p>)x"_s
                               << u"http://mail.test/cgi-bin/Zentrio?page=1"_s;
    QTest::newRow("bold Next page") << uR"x(<A HREF='list?p=2'><b>Next</b> page</A>)x"_s
                                    << u"http://mail.test/cgi-bin/list?p=2"_s;
    QTest::newRow("raquo") << uR"x(<a href="https://other.test/p/2">&raquo;</a>)x"_s << u"https://other.test/p/2"_s;
    // The address is taken from inside the script call's quotes and then resolved against the
    // base.
    QTest::newRow("javascript") << uR"x(<a href="javascript:G('/cgi-bin/Zentrio?page=1')">Older</a>)x"_s
                                << u"http://mail.test/cgi-bin/Zentrio?page=1"_s;
    // The last four rows give an empty result: a link back, "Next" pointing at "#" or at an
    // unrelated page, a link to the page itself, and a script with no address in it.
    QTest::newRow("last page") << uR"x(<a href="/cgi-bin/Zentrio?page=1">&lt; Previous</a>)x"_s << QString();
    QTest::newRow("next names no page") << uR"x(<a href="#">Next</a> <a href="/news">Next steps</a>)x"_s
                                        << QString();
    QTest::newRow("link to itself") << uR"x(<a rel="next" href="/cgi-bin/Zentrio?page=0">Next</a>)x"_s << QString();
    QTest::newRow("script without address") << uR"x(<a href="javascript:void(0)">Next</a>)x"_s << QString();
}

void TestStoredMessages::nextPageLink()
{
    QFETCH(QString, page);
    QFETCH(QString, next);
    QCOMPARE(InboxPages::nextPageLink(page, u"http://mail.test/cgi-bin/Zentrio?page=0"_s), next);
}

QTEST_GUILESS_MAIN(TestStoredMessages)
#include "tst_storedmessages.moc"
