#include "app/store/FolderLister.h"
#include "app/store/HeaderCache.h"
#include "app/store/LeftoverFiles.h"
#include "common/DataDirectory.h"
#include "tests/store/MadeUpCache.h"
#include "tests/support/TestFiles.h"

#include <QtEndian>

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The header cache: a listing through it shows exactly what a listing of the
// files shows, whatever happened to the files or to the cache in between, and
// reads only the files it has not seen as they are.
class TestHeaderCache : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void unchangedFolderIsListedFromTheCache();
    void changesBehindTheCachesBack_data();
    void changesBehindTheCachesBack();
    void unusableCacheIsReadAgainAndReplaced_data();
    void unusableCacheIsReadAgainAndReplaced();
    void recentWritesAreNotTrusted_data();
    void recentWritesAreNotTrusted();
    void oddEntriesAreListedAsWithoutTheCache();
    void cacheThatCannotBeWrittenCostsNothingButTime();
    void cacheStaysOutOfTheMessageFolders();
    void unchangedFolderIsListedFromTheCacheAlone_data();
    void unchangedFolderIsListedFromTheCacheAlone();
    void cacheSavedTooSoonIsSavedAgainOnceItCanVouch();
    void cacheReadAheadIsJudgedByTheFolderAsItIsLater_data();
    void cacheReadAheadIsJudgedByTheFolderAsItIsLater();
    void snapshotHoldsEveryRowAsSaved();
    void snapshotWithAnInconsistentTableIsRefused_data();
    void snapshotWithAnInconsistentTableIsRefused();

private:
    QString inbox() const { return m_data.folderPath(MessageFolder::Inbox); }
    QString cachePath() const { return HeaderCache::pathFor(m_data, MessageFolder::Inbox); }
    // A lister whose clock runs ahead, so that the files written by the test
    // count as written long before the listing.
    FolderLister lister(const QString &folder, const QString &cache) const;
    // Lists through the cache and checks the rows and counts against a listing
    // of the files alone.
    ListingReport listAndCompare(const QString &folder, const QString &cache);

    std::unique_ptr<QTemporaryDir> m_temp;
    DataDirectory m_data;
};

namespace {

QByteArray message(const QString &correspondent, const QString &subject, const QString &flag = {})
{
    return messageBytes({{}, u"a.pdf|"_s, flag, correspondent, subject, u"Mar 2"_s, u"2KB"_s}, u"<p>Hi</p>"_s);
}

// Sets a file's modification time back to what it was, to the nanosecond.
bool setModified(const QString &path, const timespec &modified)
{
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

timespec modifiedOf(const QString &path)
{
    struct stat s {};
    ::stat(QFile::encodeName(path).constData(), &s);
    return s.st_mtim;
}

// Rewrites a file in place (same inode) with bytes of the same length and
// puts its modification time back: only its change time tells.
bool rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    const timespec modified = modifiedOf(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.size() != bytes.size() || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return setModified(path, modified);
}

} // namespace

void TestHeaderCache::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_data = DataDirectory(m_temp->path());
    m_data.createLayout();
    QVERIFY(TestFiles::write(inbox() + u"/0.html"_s, message(u"|ann@x.test|Ann0"_s, u"Zero"_s)));
    QVERIFY(TestFiles::write(inbox() + u"/1.html"_s, message(u"bob@x.test|Bob1"_s, u"One1"_s)));
    QVERIFY(TestFiles::write(inbox() + u"/2.html"_s, message(u"cyd@x.test|Cyd1"_s, u"Two2"_s)));
    QVERIFY(TestFiles::write(inbox() + u"/10.html"_s, message(u"|dee@x.test|Dee0"_s, u"Ten"_s)));
}

FolderLister TestHeaderCache::lister(const QString &folder, const QString &cache) const
{
    FolderLister result(folder, cache);
    result.setClock([] { return FolderScan::currentTime() + qint64(60) * 1000000000; });
    return result;
}

ListingReport TestHeaderCache::listAndCompare(const QString &folder, const QString &cache)
{
    QList<MessageRow> expected;
    const FolderCount expectedCount = FolderLister(folder).list(ListMode::Full, &expected);
    QList<MessageRow> rows;
    ListingReport report;
    const FolderCount count = lister(folder, cache).list(ListMode::Full, &rows, &report);
    [&] {
        QCOMPARE(rows, expected);
        QCOMPARE(count, expectedCount);
        // A count-only listing agrees too.
        QCOMPARE(lister(folder, cache).list(ListMode::CountOnly, nullptr), expectedCount);
    }();
    return report;
}

void TestHeaderCache::unchangedFolderIsListedFromTheCache()
{
    const ListingReport first = listAndCompare(inbox(), cachePath());
    QCOMPARE(first.read, 4);
    QVERIFY(first.cacheWritten);
    const ListingReport second = listAndCompare(inbox(), cachePath());
    QCOMPARE(second.read, 0);
    QCOMPARE(second.fromCache, 4);
    QVERIFY(!second.cacheWritten);
}

enum class Change { InPlace, ReplacedSameStamp, Exchanged, Added, Removed, BecameDirectory };

void TestHeaderCache::changesBehindTheCachesBack_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("rows");
    // Same size and modification time: only the change time tells.
    QTest::newRow("rewritten in place") << Change::InPlace << 1 << 4;
    // Renamed over with the same size and modification time: another file.
    QTest::newRow("replaced by another file") << Change::ReplacedSameStamp << 1 << 4;
    // The reorder buttons' exchange: sizes and times alike, names swapped.
    QTest::newRow("two exchanged their names") << Change::Exchanged << 2 << 4;
    QTest::newRow("added") << Change::Added << 1 << 5;
    QTest::newRow("removed") << Change::Removed << 0 << 3;
    QTest::newRow("a directory in its place") << Change::BecameDirectory << 0 << 3;
}

void TestHeaderCache::changesBehindTheCachesBack()
{
    QFETCH(Change, change);
    QFETCH(int, read);
    QFETCH(int, rows);
    QCOMPARE(listAndCompare(inbox(), cachePath()).read, 4);
    const QString one = inbox() + u"/1.html"_s;
    const QString two = inbox() + u"/2.html"_s;
    switch (change) {
    case Change::InPlace:
        QVERIFY(rewriteInPlace(one, message(u"bob@x.test|Bob1"_s, u"Uno1"_s)));
        break;
    case Change::ReplacedSameStamp: {
        const timespec modified = modifiedOf(one);
        const QString other = inbox() + u"/.other"_s;
        QVERIFY(TestFiles::write(other, message(u"bob@x.test|Bob1"_s, u"Eins"_s)));
        QVERIFY(setModified(other, modified));
        QVERIFY(QFile::remove(one));
        QVERIFY(QFile::rename(other, one));
        break;
    }
    case Change::Exchanged: {
        const timespec modified = modifiedOf(one);
        QVERIFY(setModified(two, modified));
        QVERIFY(QFile::rename(one, inbox() + u"/tamp.x"_s));
        QVERIFY(QFile::rename(two, one));
        QVERIFY(QFile::rename(inbox() + u"/tamp.x"_s, two));
        break;
    }
    case Change::Added:
        QVERIFY(TestFiles::write(inbox() + u"/3.html"_s, message(u"|eve@x.test|Eve0"_s, u"Three"_s)));
        break;
    case Change::Removed:
        QVERIFY(QFile::remove(one));
        break;
    case Change::BecameDirectory:
        QVERIFY(QFile::remove(one));
        QVERIFY(QDir(inbox()).mkdir(u"1.html"_s));
        break;
    }
    const ListingReport after = listAndCompare(inbox(), cachePath());
    QCOMPARE(after.read, read);
    QCOMPARE(after.read + after.fromCache, rows);
    QVERIFY(after.cacheWritten);
    // What was learnt is kept: the next listing reads nothing.
    QCOMPARE(listAndCompare(inbox(), cachePath()).read, 0);
}

enum class Damage { Missing, Empty, CutShort, ByteFlipped, OtherLayout, OtherFolder, NotACache };

void TestHeaderCache::unusableCacheIsReadAgainAndReplaced_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("missing") << Damage::Missing;
    QTest::newRow("empty") << Damage::Empty;
    QTest::newRow("cut short") << Damage::CutShort;
    QTest::newRow("one byte changed") << Damage::ByteFlipped;
    QTest::newRow("another layout") << Damage::OtherLayout;
    QTest::newRow("another folder's") << Damage::OtherFolder;
    QTest::newRow("not a cache") << Damage::NotACache;
}

void TestHeaderCache::unusableCacheIsReadAgainAndReplaced()
{
    QFETCH(Damage, damage);
    const QString sent = m_data.folderPath(MessageFolder::Sent);
    if (damage == Damage::OtherFolder) {
        // Sent holds the very same files (second names of Inbox's): only the
        // folder tells the caches apart.
        for (const QString &name : {u"0.html"_s, u"1.html"_s, u"2.html"_s, u"10.html"_s})
            QVERIFY(::link(QFile::encodeName(inbox() + u'/' + name).constData(),
                           QFile::encodeName(sent + u'/' + name).constData()) == 0);
    }
    QCOMPARE(listAndCompare(inbox(), cachePath()).read, 4);
    QByteArray bytes = TestFiles::read(cachePath());
    QVERIFY(bytes.size() > 100);
    switch (damage) {
    case Damage::Missing:
        QVERIFY(QFile::remove(cachePath()));
        break;
    case Damage::Empty:
        QVERIFY(TestFiles::write(cachePath(), {}));
        break;
    case Damage::CutShort:
        QVERIFY(TestFiles::write(cachePath(), bytes.left(bytes.size() / 2)));
        break;
    case Damage::ByteFlipped:
        // Inside a subject: the file still parses, only the checksum tells.
        bytes[bytes.indexOf("One1") + 3] = '7';
        QVERIFY(TestFiles::write(cachePath(), bytes));
        break;
    case Damage::OtherLayout:
        bytes[bytes.indexOf('\n') + 1] = char(bytes[bytes.indexOf('\n') + 1] + 1);
        QVERIFY(TestFiles::write(cachePath(), bytes));
        break;
    case Damage::OtherFolder: {
        const ListingReport report = listAndCompare(sent, cachePath());
        QCOMPARE(report.read, 4);
        QCOMPARE(report.fromCache, 0);
        return;
    }
    case Damage::NotACache:
        QVERIFY(TestFiles::write(cachePath(), QByteArray("<!>\r\n<!>\r\n").repeated(50)));
        break;
    }
    const ListingReport report = listAndCompare(inbox(), cachePath());
    QCOMPARE(report.read, 4);
    QCOMPARE(report.fromCache, 0);
    QVERIFY(report.cacheWritten);
    QCOMPARE(listAndCompare(inbox(), cachePath()).read, 0);
}

void TestHeaderCache::recentWritesAreNotTrusted_data()
{
    QTest::addColumn<qint64>("writtenBeforeCache"); // milliseconds
    QTest::addColumn<bool>("trusted");
    QTest::newRow("long before") << qint64(60000) << true;
    QTest::newRow("seconds before") << qint64(2500) << true;
    // A write in the same tick of a coarse clock could follow unseen.
    QTest::newRow("just before") << qint64(1500) << false;
    QTest::newRow("at the same moment") << qint64(0) << false;
    QTest::newRow("clock set back since") << qint64(-5000) << false;
}

void TestHeaderCache::recentWritesAreNotTrusted()
{
    QFETCH(qint64, writtenBeforeCache);
    QFETCH(bool, trusted);
    constexpr qint64 CacheTime = qint64(1700000000) * 1000000000;
    const qint64 written = CacheTime - writtenBeforeCache * 1000000;
    HeaderCache::Contents contents;
    contents.time = CacheTime;
    const ScannedFile file{u"4.html"_s, FileStamp{120, written, written, 77}};
    const HeaderCache::Entry entry{file, {}};
    QCOMPARE(contents.trusted(entry, file), trusted);
    // Whatever the times, a file that differs in anything is never trusted.
    for (auto other : {FileStamp{121, written, written, 77}, FileStamp{120, written + 1, written, 77},
                       FileStamp{120, written, written + 1, 77}, FileStamp{120, written, written, 78}})
        QVERIFY(!contents.trusted(entry, ScannedFile{file.name, other}));
    QVERIFY(!contents.trusted(entry, ScannedFile{u"5.html"_s, file.stamp}));
}

void TestHeaderCache::oddEntriesAreListedAsWithoutTheCache()
{
    QVERIFY(TestFiles::write(inbox() + u"/5.HTML"_s, message(u"|a|b0"_s, u"Upper"_s)));
    QVERIFY(TestFiles::write(inbox() + u"/7.txt"_s, message(u"|a|b0"_s, u"Text"_s)));
    QVERIFY(TestFiles::write(inbox() + u"/.8.html"_s, message(u"|a|b0"_s, u"Hidden"_s)));
    QVERIFY(TestFiles::write(inbox() + u"/.html"_s, message(u"|a|b0"_s, u"Suffix only"_s)));
    QVERIFY(QDir(inbox()).mkdir(u"9.html"_s));
    QVERIFY(QFile::link(inbox() + u"/0.html"_s, inbox() + u"/11.html"_s));
    QVERIFY(QFile::link(inbox() + u"/gone"_s, inbox() + u"/12.html"_s));
    QVERIFY(QFile::link(inbox() + u"/9.html"_s, inbox() + u"/13.html"_s));
    QVERIFY(::mkfifo(QFile::encodeName(inbox() + u"/14.html"_s).constData(), 0600) == 0);
    const ListingReport report = listAndCompare(inbox(), cachePath());
    QCOMPARE(report.read, 6); // 0, 1, 10, 11 (a link to 0), 2, 5.HTML
}

void TestHeaderCache::cacheThatCannotBeWrittenCostsNothingButTime()
{
    // A file where the cache's directory should be.
    QVERIFY(TestFiles::write(HeaderCache::directoryOf(m_data), "in the way"));
    ListingReport report = listAndCompare(inbox(), cachePath());
    QCOMPARE(report.read, 4);
    QVERIFY(!report.cacheWritten);
    report = listAndCompare(inbox(), cachePath());
    QCOMPARE(report.read, 4);
}

void TestHeaderCache::cacheStaysOutOfTheMessageFolders()
{
    const QMap<QString, QByteArray> before = TestFiles::snapshot(m_data.root() + u"/MAIL"_s);
    for (int f = 0; f < MessageFolderCount; ++f) {
        const MessageFolder folder = MessageFolder(f);
        listAndCompare(m_data.folderPath(folder), HeaderCache::pathFor(m_data, folder));
        QVERIFY(QFileInfo::exists(HeaderCache::pathFor(m_data, folder)));
    }
    QCOMPARE(TestFiles::snapshot(m_data.root() + u"/MAIL"_s), before);

    // A cache being written when the program died is cleared away at the
    // next start; the caches themselves stay.
    const QString leftover = HeaderCache::directoryOf(m_data) + u"/.zentrio-1f2e.part"_s;
    QVERIFY(TestFiles::write(leftover, "cut"));
    QCOMPARE(LeftoverFiles::remove(m_data, u"librovix2.so"_s), 1);
    QVERIFY(!QFileInfo::exists(leftover));
    QCOMPARE(listAndCompare(inbox(), cachePath()).read, 0);
}

void TestHeaderCache::unchangedFolderIsListedFromTheCacheAlone_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("vouches");
    QTest::newRow("nothing changed") << u"none"_s << true;
    QTest::newRow("file added") << u"added"_s << false;
    QTest::newRow("file removed") << u"removed"_s << false;
    QTest::newRow("file renamed") << u"renamed"_s << false;
    QTest::newRow("cache saved moments after the last change") << u"recent"_s << false;
    QTest::newRow("no cache") << u"no cache"_s << false;
    // The folder's stamps cannot tell: the rows are the cache's, and only the
    // listing that must follow them sees the change.
    QTest::newRow("file rewritten in place") << u"in place"_s << true;
}

// At start the window shows a folder from its cache alone when the cache can
// vouch for it; never when a file came, went or was renamed since, or when
// the cache looked too soon after the last change to be sure of it.
void TestHeaderCache::unchangedFolderIsListedFromTheCacheAlone()
{
    QFETCH(QString, change);
    QFETCH(bool, vouches);
    QList<MessageRow> before;
    const FolderCount beforeCount = FolderLister(inbox()).list(ListMode::Full, &before);
    if (change == u"recent")
        FolderLister(inbox(), cachePath()).list(ListMode::CountOnly, nullptr);
    else if (change != u"no cache")
        lister(inbox(), cachePath()).list(ListMode::CountOnly, nullptr);

    if (change == u"added")
        QVERIFY(TestFiles::write(inbox() + u"/3.html"_s, message(u"|eve@x.test|Eve0"_s, u"Three"_s)));
    else if (change == u"removed")
        QVERIFY(QFile::remove(inbox() + u"/2.html"_s));
    else if (change == u"renamed")
        QVERIFY(QFile::rename(inbox() + u"/2.html"_s, inbox() + u"/5.html"_s));
    else if (change == u"in place")
        QVERIFY(rewriteInPlace(inbox() + u"/1.html"_s, message(u"bob@x.test|Bob1"_s, u"One!"_s)));
    if (change == u"added" || change == u"removed" || change == u"renamed") {
        // The cache's clock runs a minute ahead: the folder's stamp as a
        // change after the cache looked leaves it.
        const timespec later{::time(nullptr) + 120, 0};
        QVERIFY(setModified(inbox(), later));
    }

    QList<MessageRow> rows;
    FolderCount count;
    QCOMPARE(FolderLister(inbox(), cachePath()).listFromCache(&rows, &count), vouches);
    if (!vouches) {
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(rows, before);
    QCOMPARE(count, beforeCount);
    FolderCount countOnly;
    QVERIFY(FolderLister(inbox(), cachePath()).listFromCache(nullptr, &countOnly));
    QCOMPARE(countOnly, beforeCount);
    QCOMPARE(FolderLister(inbox(), cachePath()).matchesCache(), change != u"in place");
    ListingReport report;
    lister(inbox(), cachePath()).list(ListMode::CountOnly, nullptr, &report);
    QCOMPARE(report.read, change == u"in place" ? 1 : 0);
}

// A cache saved moments after the folder's last change is saved again by a
// later listing, once it can vouch for the folder: the next start needs no
// look at the files.
void TestHeaderCache::cacheSavedTooSoonIsSavedAgainOnceItCanVouch()
{
    lister(inbox(), cachePath()).list(ListMode::CountOnly, nullptr);
    // The folder changed moments before the cache looked (its clock runs a
    // minute ahead).
    QVERIFY(setModified(inbox(), timespec{::time(nullptr) + 59, 0}));
    FolderCount count;
    QVERIFY(!FolderLister(inbox(), cachePath()).listFromCache(nullptr, &count));

    FolderLister later(inbox(), cachePath());
    later.setClock([] { return FolderScan::currentTime() + qint64(120) * 1000000000; });
    ListingReport report;
    later.list(ListMode::CountOnly, nullptr, &report);
    QCOMPARE(report.read, 0);
    QVERIFY(report.cacheWritten);
    QVERIFY(FolderLister(inbox(), cachePath()).listFromCache(nullptr, &count));
    QCOMPARE(count, (FolderCount{2, 2}));
    ListingReport again;
    later.list(ListMode::CountOnly, nullptr, &again);
    QVERIFY(!again.cacheWritten);
}

void TestHeaderCache::cacheReadAheadIsJudgedByTheFolderAsItIsLater_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("vouches");
    QTest::newRow("nothing changed") << u"none"_s << true;
    QTest::newRow("file added after the read") << u"added"_s << false;
    QTest::newRow("folder replaced after the read") << u"replaced"_s << false;
}

// The window reads its Inbox's cache while it builds itself; what counts is
// the folder as it is when the list is filled.
void TestHeaderCache::cacheReadAheadIsJudgedByTheFolderAsItIsLater()
{
    QFETCH(QString, change);
    QFETCH(bool, vouches);
    lister(inbox(), cachePath()).list(ListMode::CountOnly, nullptr);
    std::future<FolderLister::CacheSnapshot> ahead = FolderLister(inbox(), cachePath()).readCacheAhead();
    ahead.wait();
    if (change == u"added") {
        QVERIFY(TestFiles::write(inbox() + u"/3.html"_s, message(u"|eve@x.test|Eve0"_s, u"Three"_s)));
        QVERIFY(setModified(inbox(), timespec{::time(nullptr) + 120, 0}));
    } else if (change == u"replaced") {
        // The same names, and stamps as old as the cache's: only the
        // folder's identity tells.
        const timespec stamp = modifiedOf(inbox());
        QVERIFY(QDir().rename(inbox(), inbox() + u".old"_s));
        QVERIFY(QDir().mkdir(inbox()));
        QVERIFY(setModified(inbox(), stamp));
    }
    const FolderLister::CacheSnapshot cache = FolderLister(inbox(), cachePath()).cacheVouchingForFolder(std::move(ahead));
    QCOMPARE(bool(cache), vouches);
    if (cache)
        QCOMPARE(cache->count(), (FolderCount{2, 2}));
}

// The start shows a folder from a snapshot of its cache, decoding rows one
// at a time or in ranges, and counts without decoding any: all of them
// agree with what was saved.
void TestHeaderCache::snapshotHoldsEveryRowAsSaved()
{
    const MadeUpCache made(300);
    const std::shared_ptr<const HeaderCache::Snapshot> cache = made.saveAndRead(cachePath());
    QVERIFY(cache);
    QCOMPARE(cache->size(), made.rows.size());
    QCOMPARE(cache->rows(0, cache->size()), made.rows);
    QCOMPARE(cache->rows(40, 77), made.rows.mid(40, 37));
    for (const qsizetype i : {0, 1, 6, 7, 11, 299}) {
        QCOMPARE(cache->row(i), made.rows.at(i));
        QCOMPARE(cache->file(i).name, made.files.at(i).name);
        QCOMPARE(cache->file(i).stamp, made.files.at(i).stamp);
    }
    QCOMPARE(cache->count(), made.count());
    const auto marked = std::count_if(made.rows.cbegin(), made.rows.cend(), rowIsMarked);
    QVERIFY(marked > 0);
    QCOMPARE(cache->markedCount(), marked);

    // Shared values stay shared only among the rows of one decoding.
    HeaderCache::Snapshot::SharedValues shared;
    const QList<MessageRow> first = cache->rows(0, 150, &shared);
    const QList<MessageRow> second = cache->rows(150, 300, &shared);
    QCOMPARE(first + second, made.rows);

    // Another folder's cache, and an empty one.
    QVERIFY(!HeaderCache::Snapshot::read(cachePath(), MadeUpCache::Folder + 1));
    const std::shared_ptr<const HeaderCache::Snapshot> empty = MadeUpCache(0).saveAndRead(cachePath());
    QVERIFY(empty);
    QCOMPARE(empty->size(), 0);
    QCOMPARE(empty->count(), FolderCount{});
}

enum class TableFault { TextBeforeItsPredecessor, TextBeyondTheEnd, BytesAfterTheLastText, TooManyEntries,
                        EntryMissing, PreviousLayout };

void TestHeaderCache::snapshotWithAnInconsistentTableIsRefused_data()
{
    QTest::addColumn<TableFault>("fault");
    QTest::newRow("a text ends before the one before it") << TableFault::TextBeforeItsPredecessor;
    QTest::newRow("a text ends beyond the texts") << TableFault::TextBeyondTheEnd;
    QTest::newRow("bytes after the last text") << TableFault::BytesAfterTheLastText;
    QTest::newRow("more entries than the file holds") << TableFault::TooManyEntries;
    QTest::newRow("an entry fewer than the texts") << TableFault::EntryMissing;
    QTest::newRow("the previous layout") << TableFault::PreviousLayout;
}

// Whatever wrote it, a cache whose table does not locate its texts exactly
// is refused as a whole, even with a checksum that fits: no row can then be
// read from outside the file later.
void TestHeaderCache::snapshotWithAnInconsistentTableIsRefused()
{
    QFETCH(TableFault, fault);
    const MadeUpCache made(5);
    made.save(cachePath());
    QByteArray bytes = TestFiles::read(cachePath());
    bytes.chop(8);
    // After the first line: layout (4 bytes), folder (8), time (8), count
    // (4), then 64 bytes an entry, whose last 32 are where its 8 texts end.
    const qsizetype header = bytes.indexOf('\n') + 1;
    auto put32 = [&bytes](qsizetype at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    auto textEnd = [header](int entry, int text) { return header + 24 + entry * 64 + 32 + text * 4; };
    switch (fault) {
    case TableFault::TextBeforeItsPredecessor:
        put32(textEnd(2, 4), 1);
        break;
    case TableFault::TextBeyondTheEnd:
        put32(textEnd(4, 7), 0xFFFFFFFFu);
        break;
    case TableFault::BytesAfterTheLastText:
        bytes.append("stray");
        break;
    case TableFault::TooManyEntries:
        put32(header + 20, 0x7FFFFFFFu);
        break;
    case TableFault::EntryMissing:
        put32(header + 20, 4);
        break;
    case TableFault::PreviousLayout:
        put32(header, 1);
        break;
    }
    QByteArray sum(8, '\0');
    qToLittleEndian(HeaderCache::checksum(bytes), sum.data());
    QVERIFY(TestFiles::write(cachePath(), bytes + sum));
    QVERIFY(!HeaderCache::Snapshot::read(cachePath(), MadeUpCache::Folder));
}

QTEST_GUILESS_MAIN(TestHeaderCache)
#include "tst_headercache.moc"
