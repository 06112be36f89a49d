#include "app/search/MessageText.h"
#include "app/search/SearchIndex.h"
#include "app/search/SearchService.h"
#include "app/store/MessageExchange.h"
#include "app/store/MessageMover.h"
#include "common/MessageFile.h"
#include "tests/store/StoreFixture.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The search index against the folders it indexes: what it finds, how it
// follows the files through moves, deletes and rewrites, and that a missing
// or damaged index file is made again from the mail.
class TestSearchIndex : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bodyWordsAreWhatAReaderSees_data();
    void bodyWordsAreWhatAReaderSees();
    void rewrittenBodyForgetsItsOldWords();
    void findsBodySubjectAndSenderInEachFolder_data();
    void findsBodySubjectAndSenderInEachFolder();
    void everyWordMustMatchCaseAndAccentsAside();
    void hitsComeByFolderLatestFirst();
    void deletedMessageIsNotFound();
    void movedMessageIsFoundInItsNewFolder();
    void rewrittenAndExchangedMessagesAreReadAgain();
    void damagedIndexIsRebuilt_data();
    void damagedIndexIsRebuilt();
    void stoppedUpdateKeepsItsWorkAndResumes();
    void forgottenMessagesAreShedFromTheIndex();
    void queryWordsNeverBecomeSyntax();
    void requestsThatKeepComingDoNotPutTheUpdateOff();

private:
    // Writes message n into the folder with the sender, subject and body.
    void add(MessageFolder folder, int number, const QByteArray &correspondent, const QByteArray &subject,
             const QByteArray &body, const QByteArray &date = "Mar 2");
    QStringList found(const QString &typed);
    // Empty when SQLite finds the word index's structure sound.
    QString wordIndexFault();
    // Runs the writer's update, fails the test on a non-empty error, and returns the result so
    // that a case can check its counts.
    SearchIndex::UpdateResult update();

    // A fresh store for each test; m_index writes the index and m_reader searches the same file,
    // opened under its own name.
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<SearchIndex> m_index;
    std::unique_ptr<SearchIndex> m_reader;
};

void TestSearchIndex::init()
{
    m_store = std::make_unique<StoreFixture>();
    // A failed QVERIFY returns from init() early, so neither index is made on an invalid store.
    QVERIFY(m_store->isValid());
    m_index = std::make_unique<SearchIndex>(m_store->data(), QStringLiteral("writer"));
    m_reader = std::make_unique<SearchIndex>(m_store->data(), QStringLiteral("reader"));
}

void TestSearchIndex::cleanup()
{
    // Readers go first and the store goes last, so no index outlives the data directory it was
    // opened on.
    m_reader.reset();
    m_index.reset();
    m_store.reset();
}

void TestSearchIndex::add(MessageFolder folder, int number, const QByteArray &correspondent,
                          const QByteArray &subject, const QByteArray &body, const QByteArray &date)
{
    MessageFileBuilder file;
    file.correspondent = correspondent;
    file.subject = subject;
    file.date = date;
    file.body = body;
    // QVERIFY here returns only from add(); the test is still marked failed, but the calling test
    // keeps running.
    QVERIFY(StoreFixture::addMessage(m_store->folder(folder), number, file.bytes()));
}

// "<folder>/<file>" of every hit, in the order given.
QStringList TestSearchIndex::found(const QString &typed)
{
    QStringList hits;
    const SearchIndex::SearchResult result = m_reader->search(typed);
    for (const SearchHit &hit : result.hits)
        hits << DataDirectory::folderDirName(hit.folder) + u'/' + hit.fileName;
    return hits;
}

SearchIndex::UpdateResult TestSearchIndex::update()
{
    const SearchIndex::UpdateResult result = m_index->update();
    // QVERIFY2 can only be used in a function returning void, so it is wrapped in a lambda; on
    // failure the test is marked failed and the result is returned anyway.
    [&] { QVERIFY2(result.error.isEmpty(), qPrintable(result.error)); }();
    return result;
}

QString TestSearchIndex::wordIndexFault()
{
    QString fault;
    {
        // A named connection of its own, kept apart from the indexes' connections; the inner scope
        // destroys the database handle and the query before removeDatabase(), which Qt needs to
        // remove a connection cleanly.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"inspector"_s);
        db.setDatabaseName(m_store->data().searchIndexPath());
        if (!db.open()) {
            fault = db.lastError().text();
        } else {
            QSqlQuery check(db);
            // This is SQLite FTS5's integrity-check command, written as an insert into the table's
            // own hidden column; any error text it returns is the fault reported.
            if (!check.exec(u"INSERT INTO words(words) VALUES('integrity-check')"_s))
                fault = check.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(u"inspector"_s);
    return fault;
}

void TestSearchIndex::bodyWordsAreWhatAReaderSees_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("words");
    QTest::newRow("tags apart") << "<p>one</p><p>two</p><td>three</td><td>four</td>"_ba << "one two three four"_ba;
    QTest::newRow("script and style dropped")
        << "<style>.x{color:red}</style>seen<script>var hidden = '</p>';</script> too<SCRIPT type=x>more</SCRIPT>"_ba
        << "seen too"_ba;
    QTest::newRow("comments dropped") << "a<!-- secret <b>x</b> -->b"_ba << "a b"_ba;
    QTest::newRow("references decoded")
        << "caf&eacute; &amp; cr&#232;me &#x41;BC &lt;tag&gt; a&nbsp;b &#x1F600;x"_ba
        << "caf\xC3\xA9 cr\xC3\xA8me abc tag a b \xF0\x9F\x98\x80x"_ba;
    QTest::newRow("attribute with a >") << "<a title=\"x > y\" href='q>r'>link</a>"_ba << "link"_ba;
    QTest::newRow("lone < is text") << "3 < 4 and 5<6 <"_ba << "3 4 and 5 6"_ba;
    // Unknown entity names keep their name as a word, numeric references that are not accepted
    // keep their digits as a word, and a bare & splits x from y.
    QTest::newRow("unknown reference stays") << "&bogus; &#0; &#xD800; &#99999999; x&y"_ba
                                             << "bogus 0 xd800 99999999 x y"_ba;
    QTest::newRow("unclosed script hides the rest") << "a<script>b c"_ba << "a"_ba;
    QTest::newRow("unclosed comment hides the rest") << "a<!-- b c"_ba << "a"_ba;
    // CR, LF and runs of spaces separate words; a repeated word is kept once, at its first place.
    QTest::newRow("repeats") << "  a b\r\na  b c "_ba << "a b c"_ba;
    // The underscore separates words too; the expected text shows a word that repeats later kept
    // only where it first appears.
    QTest::newRow("ASCII punctuation separates") << "x.y,x;z(y)-w_x"_ba << "x y z w"_ba;
    QTest::newRow("other characters stay in the word")
        << "na\xC3\xAFve\xE2\x80\x94""caf\xC3\xA9 na\xC3\xAFve&mdash;caf&eacute; \xCE\xA9mega"_ba
        << "na\xC3\xAFve\xE2\x80\x94""caf\xC3\xA9 \xCE\xA9mega"_ba;
    // The tokenizer folds case: a word in capitals is the same word.
    QTest::newRow("ASCII case folded") << "Word word WORD w&#79;rd"_ba << "word"_ba;
    // Bytes that are no UTF-8 reach neither the index nor the words kept to
    // take a message out of it again.
    QTest::newRow("broken UTF-8 separates")
        << "ab\xFF""cd \xC3 e\xE2\x82 f\xC0\xAFg \xED\xA0\x80h \xF4\x90\x80\x80i \xE2\x82"_ba
        << "ab cd e f g h i"_ba;
    QTest::newRow("nothing") << " .,; <p> </p>"_ba << QByteArray();
    // 2000 distinct words, written once in lower case and again in capitals after <br>; the
    // expected text lists each word once. manyOnce starts without a space: "w0", then " w1" and so
    // on.
    QByteArray many;
    QByteArray manyOnce;
    for (int i = 0; i < 2000; ++i) {
        many += "w" + QByteArray::number(i) + ' ';
        manyOnce += (i ? " w" : "w") + QByteArray::number(i);
    }
    QTest::newRow("many words, each twice") << (many + "<br>" + many.toUpper()) << manyOnce;
}

void TestSearchIndex::bodyWordsAreWhatAReaderSees()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, words);
    // bodyWords returns one space-separated byte string, so word order, dedup and folding are all
    // compared exactly.
    QCOMPARE(MessageText::bodyWords(html), words);
}

void TestSearchIndex::rewrittenBodyForgetsItsOldWords()
{
    // Enough distinct words that the pieces' table grows, each said often.
    QByteArray body;
    // 3 rounds of 700 words gives 2100 occurrences of 700 distinct words.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 700; ++i)
            body += "common" + QByteArray::number(i) + ", ";
    }
    add(MessageFolder::Inbox, 0, "a@b.test|A1", "Note", "<p>" + body + "pelican.</p>");
    add(MessageFolder::Inbox, 1, "a@b.test|A1", "Other", "<p>pelican common699</p>");
    update();
    // Both files share the default date, and here file 1 comes before file 0.
    QCOMPARE(found(QStringLiteral("pelican common699")), (QStringList{u"INBOX/1.html"_s, u"INBOX/0.html"_s}));
    QCOMPARE(found(QStringLiteral("common350")), QStringList{u"INBOX/0.html"_s});

    // File 0 is rewritten with heron in place of pelican; after update, pelican finds only file 1,
    // so the file's old words were taken out and not merely added to.
    add(MessageFolder::Inbox, 0, "a@b.test|A1", "Note", "<p>" + body + "heron heron</p>");
    const SearchIndex::UpdateResult result = update();
    QCOMPARE(result.changed, 1);
    QCOMPARE(found(QStringLiteral("pelican")), QStringList{u"INBOX/1.html"_s});
    QCOMPARE(found(QStringLiteral("heron common0")), QStringList{u"INBOX/0.html"_s});

    // common350 appears only in file 0, so once the file is deleted and updated, no hit for it can
    // remain.
    QFile::remove(m_store->folder(MessageFolder::Inbox) + u"/0.html"_s);
    update();
    QCOMPARE(found(QStringLiteral("heron")), QStringList{});
    QCOMPARE(found(QStringLiteral("common350")), QStringList{});
}

void TestSearchIndex::findsBodySubjectAndSenderInEachFolder_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("typed");
    // Five rows for each folder, each aimed at a different part of the one sought message: body,
    // subject, sender name, sender address, and the beginning of a word.
    for (int f = 0; f < MessageFolderCount; ++f) {
        const QByteArray name = DataDirectory::folderDirName(MessageFolder(f)).toLatin1();
        QTest::addRow("%s body", name.constData()) << f << QStringLiteral("pelican");
        QTest::addRow("%s subject", name.constData()) << f << QStringLiteral("quarterly");
        QTest::addRow("%s sender name", name.constData()) << f << QStringLiteral("Ångström");
        QTest::addRow("%s sender address", name.constData()) << f << QStringLiteral("zoe@north");
        QTest::addRow("%s word beginning", name.constData()) << f << QStringLiteral("pelic");
    }
}

void TestSearchIndex::findsBodySubjectAndSenderInEachFolder()
{
    QFETCH(int, folder);
    QFETCH(QString, typed);
    // The same unrelated message in every folder, and the one sought in one.
    for (int f = 0; f < MessageFolderCount; ++f)
        add(MessageFolder(f), 0, "ben@webmail.test|Ben1", "Lunch", "<p>Nothing to see</p>");
    // The sender name is written with HTML character references, so the "Ångström" row only
    // matches if sender text is decoded before indexing.
    add(MessageFolder(folder), 7, "|zoe@north.test|Zo&#235; &#197;ngstr&#246;m0", "Quarterly figures",
        "<html><body><p>The <b>pelican</b> report</p><script>walrus()</script></body></html>");
    update();
    const QString expected = DataDirectory::folderDirName(MessageFolder(folder)) + QStringLiteral("/7.html");
    QCOMPARE(found(typed), QStringList{expected});
    // walrus appears only inside <script>, so it must not be indexed.
    QCOMPARE(found(QStringLiteral("walrus")), QStringList{});
}

void TestSearchIndex::everyWordMustMatchCaseAndAccentsAside()
{
    add(MessageFolder::Inbox, 0, "a@b.test|Anna1", "Café crème", "<p>Meeting on Tuesday</p>");
    add(MessageFolder::Inbox, 1, "c@d.test|Carl1", "Cafe menu", "<p>Meeting on Friday</p>");
    update();
    // CAFE matches both "Café" and "Cafe", so case and accents are folded on both sides.
    QCOMPARE(found(QStringLiteral("CAFE")), (QStringList{u"INBOX/1.html"_s, u"INBOX/0.html"_s}));
    // Every word must match: "tuesday" narrows the result to file 0.
    QCOMPARE(found(QStringLiteral("café meeting tuesday")), QStringList{u"INBOX/0.html"_s});
    // creme occurs only in file 0 and friday only in file 1; no single message has both, so there
    // is no hit.
    QCOMPARE(found(QStringLiteral("creme friday")), QStringList{});
    // A lone letter is a word of its own, not the beginning of every word.
    QCOMPARE(found(QStringLiteral("m")), QStringList{});
    // An empty query gives no hits rather than every message.
    QCOMPARE(found(QString()), QStringList{});
}

void TestSearchIndex::hitsComeByFolderLatestFirst()
{
    add(MessageFolder::Removed, 0, "a@b.test|A1", "report", {}, "Jan 5");
    add(MessageFolder::Inbox, 0, "a@b.test|A1", "report", {}, "Jan 5");
    add(MessageFolder::Inbox, 1, "a@b.test|A1", "report", {}, "Mar 1");
    // A time with no date counts as later than any month-day date here, so INBOX/2 leads. Folders
    // come in the order Inbox, Sent, Removed whatever their dates.
    add(MessageFolder::Inbox, 2, "a@b.test|A1", "report", {}, "10:15");
    add(MessageFolder::Sent, 4, "a@b.test|A1", "report", {}, "Feb 2");
    update();
    QCOMPARE(found(QStringLiteral("report")),
             (QStringList{u"INBOX/2.html"_s, u"INBOX/1.html"_s, u"INBOX/0.html"_s, u"SENT/4.html"_s,
                          u"REMOVED/0.html"_s}));
}

void TestSearchIndex::deletedMessageIsNotFound()
{
    add(MessageFolder::Inbox, 0, "a@b.test|A1", "Keep", "<p>pelican</p>");
    add(MessageFolder::Removed, 3, "a@b.test|A1", "Erase", "<p>pelican</p>");
    update();
    QCOMPARE(found(QStringLiteral("pelican")).size(), 2);

    // Results show that the erased file is the one in Removed; the index has not been updated yet.
    MessageMover(m_store->data()).eraseMessage(QStringLiteral("3.html"));
    // Before the index knows, the file tells: the hit is left out.
    const SearchIndex::SearchResult before = m_reader->search(QStringLiteral("pelican"));
    QCOMPARE(before.hits.size(), 1);
    // stale is set because an indexed hit was dropped when its file was missing.
    QVERIFY(before.stale);
    const SearchIndex::UpdateResult result = update();
    // Only the erased message is removed; the Inbox file is not read again.
    QCOMPARE(result.removed, 1);
    QCOMPARE(result.unchanged, 1);
    QCOMPARE(found(QStringLiteral("pelican")), QStringList{u"INBOX/0.html"_s});
    QCOMPARE(found(QStringLiteral("erase")), QStringList{});
    // Once the update has taken the message out, stale is cleared.
    QVERIFY(!m_reader->search(QStringLiteral("pelican")).stale);
}

void TestSearchIndex::movedMessageIsFoundInItsNewFolder()
{
    add(MessageFolder::Inbox, 0, "a@b.test|A1", "Other", "<p>gannet</p>");
    add(MessageFolder::Inbox, 1, "a@b.test|A1", "Moving", "<p>pelican</p>");
    // Sent already holds 0.html, so the moved message gets 1 there, as moveMessage's return value
    // shows.
    add(MessageFolder::Sent, 0, "a@b.test|A1", "Taken", "<p>heron</p>");
    update();
    const int number = MessageMover(m_store->data()).moveMessage(MessageFolder::Inbox, MessageFolder::Sent,
                                                                 QStringLiteral("1.html"));
    QCOMPARE(number, 1);
    update();
    QCOMPARE(found(QStringLiteral("pelican")), QStringList{u"SENT/1.html"_s});
    QCOMPARE(found(QStringLiteral("gannet")), QStringList{u"INBOX/0.html"_s});
}

void TestSearchIndex::rewrittenAndExchangedMessagesAreReadAgain()
{
    // Same length, same second: only the rename tells the two apart.
    add(MessageFolder::Inbox, 0, "a@b.test|A1", "Alpha", "<p>pelican</p>");
    add(MessageFolder::Inbox, 1, "a@b.test|A1", "Bravo", "<p>gannets</p>");
    // One time for both files, a minute back; with equal sizes, the modification time cannot tell
    // them apart.
    const QDateTime sameTime = QDateTime::currentDateTime().addSecs(-60);
    for (const QString &name : {u"0.html"_s, u"1.html"_s}) {
        QFile file(m_store->folder(MessageFolder::Inbox) + u'/' + name);
        // setFileTime needs an open file, so each file is opened read-write before its time is
        // set.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(sameTime, QFileDevice::FileModificationTime));
    }
    update();
    // Swaps the two files' names; the update sees both as changed, and pelican moves to 1.html.
    MessageExchange::exchange(m_store->folder(MessageFolder::Inbox), QStringLiteral("0.html"), QStringLiteral("1.html"));
    const SearchIndex::UpdateResult exchanged = update();
    QCOMPARE(exchanged.changed, 2);
    QCOMPARE(found(QStringLiteral("pelican")), QStringList{u"INBOX/1.html"_s});
    QCOMPARE(found(QStringLiteral("bravo gannets")), QStringList{u"INBOX/0.html"_s});

    // A rewrite in place (the flag) is read again; the rest is left alone.
    MessageFile::setFlag(m_store->folder(MessageFolder::Inbox) + u"/0.html"_s, QStringLiteral(" "));
    const SearchIndex::UpdateResult flagged = update();
    QCOMPARE(flagged.changed, 1);
    QCOMPARE(flagged.unchanged, 1);
    QCOMPARE(found(QStringLiteral("gannets")), QStringList{u"INBOX/0.html"_s});
    // Nothing changed: nothing read.
    const SearchIndex::UpdateResult again = update();
    QCOMPARE(again.unchanged, 2);
    QCOMPARE(again.added + again.changed + again.removed, 0);
}

void TestSearchIndex::damagedIndexIsRebuilt_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("deleted") << QStringLiteral("deleted");
    QTest::newRow("truncated") << QStringLiteral("truncated");
    QTest::newRow("emptied") << QStringLiteral("emptied");
    QTest::newRow("overwritten in the middle") << QStringLiteral("scribbled");
    QTest::newRow("not a database") << QStringLiteral("garbage");
}

void TestSearchIndex::damagedIndexIsRebuilt()
{
    QFETCH(QString, damage);
    // 200 messages with 20 repeats of filler each, so the index file grows beyond 8192 bytes, as
    // checked below.
    for (int n = 0; n < 200; ++n)
        add(MessageFolder::Inbox, n, "a@b.test|A1", "Subject " + QByteArray::number(n),
            "<p>" + QByteArray("filler words for more pages ").repeated(20) + (n == 150 ? "pelican" : "gannet") + "</p>");
    update();
    QCOMPARE(found(QStringLiteral("pelican")), QStringList{u"INBOX/150.html"_s});

    // Both connections closed, as at the end of a run.
    m_reader.reset();
    m_index.reset();
    const QString path = m_store->data().searchIndexPath();
    // Any leftover WAL and shared-memory files are removed, so the reopened index sees only the
    // damaged main file.
    QFile::remove(path + u"-wal"_s);
    QFile::remove(path + u"-shm"_s);
    QFile file(path);
    const qint64 size = file.size();
    QVERIFY(size > 8192);
    if (damage == u"deleted") {
        QVERIFY(file.remove());
    } else if (damage == u"truncated") {
        QVERIFY(file.resize(size / 2));
    } else if (damage == u"emptied") {
        QVERIFY(file.resize(0));
    } else if (damage == u"scribbled") {
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The first 4096 bytes are left alone, and 512 bytes are written at 4096, 12288, 20480 and
        // so on up to the file's end.
        for (qint64 at = 4096; at < size; at += 8192) {
            QVERIFY(file.seek(at));
            QCOMPARE(file.write(QByteArray(512, '\xA5')), 512);
        }
        file.close();
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 26 bytes of text repeated 400 times, 10400 bytes in all.
        QCOMPARE(file.write(QByteArray("this is no database at all").repeated(400)), 26 * 400);
        file.close();
    }

    m_index = std::make_unique<SearchIndex>(m_store->data(), QStringLiteral("writer"));
    m_reader = std::make_unique<SearchIndex>(m_store->data(), QStringLiteral("reader"));
    const SearchIndex::UpdateResult result = update();
    // After any of the kinds of damage, the update reports a rebuild and reads all 200 files
    // again.
    QVERIFY(result.rebuilt);
    QCOMPARE(result.added, 200);
    QCOMPARE(found(QStringLiteral("pelican")), QStringList{u"INBOX/150.html"_s});
    QCOMPARE(found(QStringLiteral("gannet")).size(), 199);
}

void TestSearchIndex::stoppedUpdateKeepsItsWorkAndResumes()
{
    for (int n = 0; n < 2500; ++n)
        add(MessageFolder::Inbox, n, "a@b.test|A1", "Subject", "<p>pelican</p>");
    int reported = 0;
    const SearchIndex::UpdateResult stopped =
        m_index->update([&](int done, int) { reported = done; }, [&] { return reported >= 1000; });
    QVERIFY(!stopped.complete);
    QCOMPARE(reported, 1000);
    // What was read before the stop is searchable already.
    QCOMPARE(found(QStringLiteral("pelican")).size(), 1000);
    const SearchIndex::UpdateResult resumed = update();
    QVERIFY(resumed.complete);
    // The resumed update reads the 1500 files left and counts the first 1000 as unchanged.
    QCOMPARE(resumed.added, 1500);
    QCOMPARE(resumed.unchanged, 1000);
    // The first thousand, and word that there are more.
    QCOMPARE(found(QStringLiteral("pelican")).size(), 1000);
    // A default search returns 1000 hits and sets more; passing 3000 returns all 2500.
    QVERIFY(m_reader->search(QStringLiteral("pelican")).more);
    QCOMPARE(m_reader->search(QStringLiteral("pelican"), 3000).hits.size(), 2500);
}

void TestSearchIndex::forgottenMessagesAreShedFromTheIndex()
{
    // More messages gone than stay, and more than a few: the word index is
    // made again from the files, so that it does not grow with every move.
    constexpr int Kept = 60;
    // 1160 messages are written; 1100 are then deleted and 60 are kept.
    constexpr int Gone = 1100;
    for (int n = 0; n < Kept + Gone; ++n)
        add(MessageFolder::Inbox, n, "a@b.test|A1", "Subject", "<p>gannet word" + QByteArray::number(n) + "</p>");
    update();
    for (int n = Kept; n < Kept + Gone; ++n)
        QVERIFY(QFile::remove(m_store->folder(MessageFolder::Inbox) + u'/' + QString::number(n) + u".html"_s));

    // A stop before the new word index is done leaves the old one working.
    const SearchIndex::UpdateResult stopped = m_index->update({}, [] { return true; });
    QCOMPARE(stopped.removed, Gone);
    QVERIFY(!stopped.compacted);
    QVERIFY(!stopped.complete);
    QCOMPARE(found(u"gannet"_s).size(), Kept);
    // word700 belonged only to a removed message and is already gone, even from the old word
    // index.
    QCOMPARE(found(u"word700"_s), QStringList{});
    QCOMPARE(wordIndexFault(), QString());

    // The next update finishes the new word index, and the 60 kept files are not read again.
    const SearchIndex::UpdateResult shed = update();
    QVERIFY(shed.compacted);
    QVERIFY(shed.complete);
    QCOMPARE(shed.unchanged, Kept);
    QCOMPARE(found(u"gannet"_s).size(), Kept);
    // word7 comes from a kept message and survives the rebuild.
    QCOMPARE(found(u"word7"_s), QStringList{u"INBOX/7.html"_s});
    QCOMPARE(found(u"word700"_s), QStringList{});
    QCOMPARE(wordIndexFault(), QString());

    // The new word index takes changes as the old one did.
    add(MessageFolder::Inbox, 7, "a@b.test|A1", "Subject", "<p>gannet heron</p>");
    add(MessageFolder::Inbox, 5000, "a@b.test|A1", "Subject", "<p>heron</p>");
    const SearchIndex::UpdateResult after = update();
    QCOMPARE(after.changed, 1);
    QCOMPARE(after.added, 1);
    QVERIFY(!after.compacted);
    // Both files share the default date; 5000 comes first here.
    QCOMPARE(found(u"heron"_s), (QStringList{u"INBOX/5000.html"_s, u"INBOX/7.html"_s}));
    QCOMPARE(found(u"word7"_s), QStringList{});
    QCOMPARE(wordIndexFault(), QString());
}

void TestSearchIndex::queryWordsNeverBecomeSyntax()
{
    // Quotes, parentheses, colon, star, slash and hyphen separate words; operator words such as
    // NOT, OR and NEAR stay plain words, in the case they were typed.
    QCOMPARE(SearchIndex::queryWords(QStringLiteral("\"NOT\" (pelican) OR sub:ject* NEAR/2 x-y")),
             (QStringList{u"NOT"_s, u"pelican"_s, u"OR"_s, u"sub"_s, u"ject"_s, u"NEAR"_s, u"2"_s,
                          u"x"_s, u"y"_s}));
    // Each word is quoted, so NOT is no operator; the prefix star goes on "NOT" but not on the
    // one-letter "x".
    QCOMPARE(SearchIndex::matchExpression({u"NOT"_s, u"x"_s}), QStringLiteral("\"NOT\"* \"x\""));
    add(MessageFolder::Inbox, 0, "a@b.test|A1", "Not now", "<p>or else</p>");
    update();
    // "not OR" matches subject "Not now" and body "or else", so OR is searched as a word.
    QCOMPARE(found(QStringLiteral("not OR")), QStringList{u"INBOX/0.html"_s});
    // A lone quote gives no words and so no hits.
    QCOMPARE(found(QStringLiteral("\"")), QStringList{});
    // "AND" alone must not make the search report the index as damaged.
    QVERIFY(!m_reader->search(QStringLiteral("AND")).damaged);
}

// A search of a missing index asks for an update; searches every moment (as
// typing makes them) must not hold that update back.
void TestSearchIndex::requestsThatKeepComingDoNotPutTheUpdateOff()
{
    add(MessageFolder::Inbox, 0, "ann@x|Ann1", "Harbour", "<p>quay</p>");
    SearchService service(m_store->data());
    // A 200 ms update delay, while the timer asks for an update every 20 ms, ten times per delay;
    // the update must still start within 5 s.
    service.setUpdateDelay(200);
    QSignalSpy started(&service, &SearchService::updateStarted);
    QSignalSpy finished(&service, &SearchService::updateFinished);
    QTimer again;
    again.setInterval(20);
    connect(&again, &QTimer::timeout, &service, &SearchService::requestUpdate);
    again.start();
    service.requestUpdate();
    QVERIFY(started.wait(5000));
    // The timer is stopped once the update has started; the test then waits up to 30 s for it to
    // finish.
    again.stop();
    QVERIFY(finished.wait(30000));
    // m_reader opens the same index file that the service wrote, so the message is found through
    // it.
    QCOMPARE(found(u"quay"_s), QStringList{u"INBOX/0.html"_s});
}

// A test main without widgets; the event loop still runs for the timers and QSignalSpy::wait.
QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
