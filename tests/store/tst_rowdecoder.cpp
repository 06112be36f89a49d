#include "app/store/HeaderCache.h"
#include "app/store/RowDecoder.h"
#include "tests/store/MadeUpCache.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>

// A header cache's rows, decoded by whichever threads get to them first:
// the caller gets every row in order, exactly as the cache holds them,
// however the work was shared out.
class TestRowDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyRowInOrder_data();
    void everyRowInOrder();
    void stopsWhenDestroyedWhileDecoding();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<MadeUpCache> m_made;
    std::shared_ptr<const HeaderCache::Snapshot> m_cache;
};

enum class Sharing { CallerAlone, BackgroundFirst, CallerJoinsTwo, CallerJoinsOne };

void TestRowDecoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Three chunks and a part of one.
    m_made = std::make_unique<MadeUpCache>(int(3 * RowDecoder::ChunkRows + 17));
    m_cache = m_made->saveAndRead(m_dir.filePath(QStringLiteral("INBOX.headers")));
    QVERIFY(m_cache);
}

void TestRowDecoder::everyRowInOrder_data()
{
    QTest::addColumn<Sharing>("sharing");
    QTest::newRow("the caller alone") << Sharing::CallerAlone;
    QTest::newRow("the background, then taken") << Sharing::BackgroundFirst;
    QTest::newRow("the caller beside two threads") << Sharing::CallerJoinsTwo;
    QTest::newRow("the caller beside one thread") << Sharing::CallerJoinsOne;
}

void TestRowDecoder::everyRowInOrder()
{
    QFETCH(Sharing, sharing);
    std::mutex mutex;
    std::condition_variable reported;
    int finished = 0;
    auto report = [&] {
        {
            const std::lock_guard lock(mutex);
            ++finished;
        }
        reported.notify_all();
    };
    RowDecoder decoder(m_cache);
    if (sharing != Sharing::CallerAlone)
        decoder.startInBackground(sharing == Sharing::CallerJoinsOne ? 1 : 2, report);
    if (sharing == Sharing::BackgroundFirst) {
        std::unique_lock lock(mutex);
        QVERIFY(reported.wait_for(lock, std::chrono::seconds(60), [&] { return finished > 0; }));
    }
    QCOMPARE(decoder.takeRows(), m_made->rows);
    // Whoever decoded the last chunk said so, once.
    const std::lock_guard lock(mutex);
    QCOMPARE(finished, sharing == Sharing::CallerAlone ? 0 : 1);
}

// A list replaced while its rows are being decoded: the threads stop after
// their chunk, and none of them runs on once the decoder is gone (the
// sanitizers' builds see any that touched it).
void TestRowDecoder::stopsWhenDestroyedWhileDecoding()
{
    std::atomic<bool> gone{false};
    std::atomic<int> late{0};
    for (int round = 0; round < 20; ++round) {
        gone = false;
        {
            RowDecoder decoder(m_cache);
            decoder.startInBackground(2, [&] { late += gone ? 1 : 0; });
        }
        gone = true;
    }
    QCOMPARE(late.load(), 0);
}

QTEST_GUILESS_MAIN(TestRowDecoder)
#include "tst_rowdecoder.moc"
