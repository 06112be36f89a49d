#include "app/search/SearchService.h"
#include "app/store/FolderLister.h"
#include "app/store/HeaderCache.h"
#include "app/store/MessageListModel.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageListController.h"
#include "app/window/SearchController.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Message files changed, added and removed by something else than the program
// (another program, a restored backup, the user in a file manager), while it
// runs and while it is stopped: the list, the counts and the search show what
// the folders hold after the next listing or the next start, whatever the
// program remembered of them.
class TestOutsideChanges : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runningProgramShowsTheTruthAfterTheNextListing();
    void stoppedProgramShowsTheTruthAtTheNextStart();
    void startFromTheCachesSeesAFileRewrittenInPlace();
    void startFromTheCachesShowsExactRowsBeforeDecodingThem_data();
    void startFromTheCachesShowsExactRowsBeforeDecodingThem();

private:
    MainWindow *window() const { return m_fixture->mainWindow(); }
    void write(MessageFolder folder, int number, const QString &correspondent, const QString &subject);
    // Header caches that vouch for their folders, as an earlier run leaves them.
    void writeCaches();
    // Another program's doing: one message rewritten in place (same size and
    // modification time), one added, one removed, and Sent's only message gone.
    void changeBehindTheBack();
    // Bob's message rewritten in place: unread now and with another subject,
    // of the same size and modification time, in a folder whose list of
    // names did not change.
    void rewriteInPlace();
    // The list, the counts of every folder and the status bar as the files
    // alone give them.
    void compareWithTheFiles();
    // The files compared as above, and search finding each change: the
    // rewritten and added messages by their new words, the removed ones not.
    void showsTheTruth();
    // The messages a search finds, as "<folder>/<file>", once the index has
    // caught up.
    QStringList found(const QString &words);

    std::unique_ptr<WindowFixture> m_fixture;
};

void TestOutsideChanges::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    write(MessageFolder::Inbox, 0, u"|ann@zentrio.test|Ann0"_s, u"Alpha harbour"_s);
    write(MessageFolder::Inbox, 1, u"bob@zentrio.test|Bob1"_s, u"Bravo pelican"_s);
    write(MessageFolder::Inbox, 2, u"cy@zentrio.test|Cy1"_s, u"Charlie lighthouse"_s);
    write(MessageFolder::Sent, 0, u"dee@zentrio.test|Dee1"_s, u"Delta anchor"_s);
    write(MessageFolder::Removed, 0, u"eve@zentrio.test|Eve1"_s, u"Echo buoy"_s);
}

void TestOutsideChanges::cleanup()
{
    m_fixture.reset();
}

void TestOutsideChanges::write(MessageFolder folder, int number, const QString &correspondent,
                               const QString &subject)
{
    QVERIFY(TestFiles::writeMessage(m_fixture->folder(folder), number,
                                    messageBytes({{}, {}, {}, correspondent, subject, u"Mar 2"_s, u"2KB"_s},
                                                 u"<p>Body of "_s + subject + u"</p>"_s)));
}

void TestOutsideChanges::changeBehindTheBack()
{
    rewriteInPlace();
    if (QTest::currentTestFailed())
        return;
    const QString inbox = m_fixture->folder(MessageFolder::Inbox);
    write(MessageFolder::Inbox, 3, u"|fay@zentrio.test|Fay0"_s, u"Foxtrot walrus"_s);
    QVERIFY(QFile::remove(inbox + u"/2.html"_s));
    QVERIFY(QFile::remove(m_fixture->folder(MessageFolder::Sent) + u"/0.html"_s));
}

void TestOutsideChanges::rewriteInPlace()
{
    const QString one = m_fixture->folder(MessageFolder::Inbox) + u"/1.html"_s;
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(one).constData(), &before), 0);
    QByteArray bytes = TestFiles::read(one);
    // Read now, and a subject of the same length: the size stays.
    bytes.replace("<!bob@zentrio.test|Bob1>", "<!|bob@zentrio.test|Bo0>");
    bytes.replace("Bravo pelican", "Bravo penguin");
    QFile file(one);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(one).constData(), times, 0), 0);
    QCOMPARE(QFileInfo(one).size(), qint64(before.st_size));
}

void TestOutsideChanges::compareWithTheFiles()
{
    QList<MessageRow> expected;
    FolderLister(m_fixture->folder(MessageFolder::Inbox)).list(ListMode::Full, &expected);
    QCOMPARE(window()->listModel()->rows(), expected);
    QCOMPARE(expected.size(), 3);
    QCOMPARE(expected.at(1)[MessageColumn::Subject], u"Bravo penguin"_s);
    for (int f = 0; f < MessageFolderCount; ++f) {
        const FolderCount files = FolderLister(m_fixture->folder(MessageFolder(f))).list(ListMode::CountOnly, nullptr);
        QCOMPARE(window()->listController()->folderCounts()[f], files);
    }
    QCOMPARE(window()->listController()->folderCounts()[int(MessageFolder::Inbox)], (FolderCount{3, 0}));
    QCOMPARE(window()->listController()->folderCounts()[int(MessageFolder::Sent)], FolderCount{});
    QCOMPARE(window()->statusText()->text(), u" Messages 3, not read 3"_s);
}

void TestOutsideChanges::showsTheTruth()
{
    compareWithTheFiles();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(found(u"walrus"_s), QStringList{u"0/3.html"_s}, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(found(u"penguin"_s), QStringList{u"0/1.html"_s}, 120000);
    QCOMPARE(found(u"pelican"_s), QStringList{});
    QCOMPARE(found(u"lighthouse"_s), QStringList{});
    QCOMPARE(found(u"anchor"_s), QStringList{});
    QCOMPARE(found(u"buoy"_s), QStringList{u"3/0.html"_s});
}

QStringList TestOutsideChanges::found(const QString &words)
{
    SearchService *service = window()->searchController()->service();
    QSignalSpy answers(service, &SearchService::searchFinished);
    const quint64 serial = service->search(words);
    QStringList hits;
    const bool answered = QTest::qWaitFor([&] {
        for (const QList<QVariant> &answer : std::as_const(answers)) {
            if (answer.at(0).toULongLong() != serial)
                continue;
            for (const SearchHit &hit : answer.at(1).value<SearchIndex::SearchResult>().hits)
                hits << QString::number(int(hit.folder)) + u'/' + hit.fileName;
            return true;
        }
        return false;
    }, 10000);
    return answered ? hits : QStringList{u"no answer"_s};
}

void TestOutsideChanges::runningProgramShowsTheTruthAfterTheNextListing()
{
    QVERIFY(m_fixture->openWindows());
    QTRY_COMPARE_WITH_TIMEOUT(found(u"pelican"_s), QStringList{u"0/1.html"_s}, 120000);

    changeBehindTheBack();
    // What a folder opened by the user, or relisted after any command, does.
    MessageListController *list = window()->listController();
    list->listFolder(MessageFolder::Sent, ListMode::CountOnly);
    list->listFolder(MessageFolder::Inbox, ListMode::Full);
    showsTheTruth();
}

void TestOutsideChanges::stoppedProgramShowsTheTruthAtTheNextStart()
{
    // A first run learns the folders (header caches, search index) and ends.
    QVERIFY(m_fixture->openWindows());
    QTRY_COMPARE_WITH_TIMEOUT(found(u"pelican"_s), QStringList{u"0/1.html"_s}, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!window()->searchController()->service()->updating(), 120000);
    m_fixture->closeWindows();

    changeBehindTheBack();
    QVERIFY(m_fixture->openWindows());
    showsTheTruth();
}

// Header caches that vouch for their folders let the window show them
// without a look at each file; the look follows, and the one message that
// another program rewrote in place shows as it is now.
void TestOutsideChanges::writeCaches()
{
    for (int f = 0; f < MessageFolderCount; ++f) {
        const MessageFolder folder = MessageFolder(f);
        // Caches written a minute after the files, as an earlier run leaves them.
        FolderLister lister(m_fixture->folder(folder), HeaderCache::pathFor(m_fixture->data(), folder));
        lister.setClock([] { return FolderScan::currentTime() + qint64(60) * 1000000000; });
        lister.list(ListMode::CountOnly, nullptr);
        FolderCount count;
        QVERIFY(FolderLister(m_fixture->folder(folder), HeaderCache::pathFor(m_fixture->data(), folder))
                    .listFromCache(nullptr, &count));
    }
}

void TestOutsideChanges::startFromTheCachesSeesAFileRewrittenInPlace()
{
    writeCaches();
    if (QTest::currentTestFailed())
        return;
    rewriteInPlace();
    if (QTest::currentTestFailed())
        return;

    QVERIFY(m_fixture->openWindows());
    QList<MessageRow> expected;
    FolderLister(m_fixture->folder(MessageFolder::Inbox)).list(ListMode::Full, &expected);
    QCOMPARE(expected.at(1)[MessageColumn::Subject], u"Bravo penguin"_s);
    QTRY_COMPARE_WITH_TIMEOUT(window()->listModel()->rows(), expected, 10000);
    QCOMPARE(window()->listController()->folderCounts()[int(MessageFolder::Inbox)], (FolderCount{2, 1}));
    QCOMPARE(window()->statusText()->text(), u" Messages 3, not read 2"_s);
}

void TestOutsideChanges::startFromTheCachesShowsExactRowsBeforeDecodingThem_data()
{
    QTest::addColumn<bool>("painted");
    QTest::newRow("a command before the first paint") << false;
    QTest::newRow("a command once the rows are decoded") << true;
}

// The window shows a folder from its cache with its counts before decoding
// its rows as a whole, which it does once it has been painted; a command
// that reads every row in between waits for them, and each sees the rows
// the files give.
void TestOutsideChanges::startFromTheCachesShowsExactRowsBeforeDecodingThem()
{
    QFETCH(bool, painted);
    writeCaches();
    if (QTest::currentTestFailed())
        return;
    m_fixture->makeWindows();
    MessageListModel *model = window()->listModel();
    QVERIFY(model->decodingRows());
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(1, MessageColumn::Subject).data().toString(), u"Bravo pelican"_s);
    QCOMPARE(window()->listController()->folderCounts()[int(MessageFolder::Inbox)], (FolderCount{1, 2}));
    QCOMPARE(window()->listController()->folderCounts()[int(MessageFolder::Removed)], (FolderCount{0, 1}));
    QCOMPARE(window()->statusText()->text(), u" Messages 3, not read 1"_s);
    QVERIFY(model->decodingRows());
    if (painted) {
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QVERIFY(WindowFixture::waitForFirstPaint(window()));
        QTRY_VERIFY_WITH_TIMEOUT(!model->decodingRows(), 10000);
    }

    window()->listController()->setFilterText(u"pelican"_s);
    QCOMPARE(window()->listView()->shownListRows(), QList<int>{2});
    window()->listController()->markAll();
    QList<MessageRow> expected;
    FolderLister(m_fixture->folder(MessageFolder::Inbox)).list(ListMode::Full, &expected);
    expected[1][MessageColumn::Size].prepend(RowMarker);
    QCOMPARE(model->rows(), expected);
    QCOMPARE(window()->listController()->markedRowCount(), 1);
}

ZENTRIO_BROWSER_TEST_MAIN(TestOutsideChanges)
#include "tst_outsidechanges.moc"
