#include "app/store/MessageListModel.h"
#include "tests/store/MadeUpCache.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestMessageListModel : public QObject
{
    Q_OBJECT

private slots:
    void keepsItsContractThroughResetsAndCellChanges();
    void emptyListIsOneEmptyRow();
    void headerTexts();
    void cachedRowsAreShownWithoutDecodingTheList();
    void readersAndWritersGetTheWholeList_data();
    void readersAndWritersGetTheWholeList();
    void backgroundDecodingIsTakenOverQuietly();
    void newRowsDuringTheDecodingWin();
};

namespace {

// A cache of several decoding chunks, saved in dir.
std::shared_ptr<const HeaderCache::Snapshot> cacheIn(const QTemporaryDir &dir, const MadeUpCache &made)
{
    return made.saveAndRead(dir.filePath(QStringLiteral("INBOX.headers")));
}

} // namespace

static MessageRow row(const QString &name, const QString &size)
{
    return MessageRow{name, {}, {}, QStringLiteral("a|b1"), QStringLiteral("s"), QStringLiteral("d"), size};
}

void TestMessageListModel::keepsItsContractThroughResetsAndCellChanges()
{
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    QList<MessageRow> rows;
    for (int i = 0; i < 1000; ++i)
        rows.append(row(QStringLiteral("%1.html").arg(i), QStringLiteral("1KB")));
    model.setRows(rows);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.index(999, 0).data().toString(), QStringLiteral("999.html"));

    model.setCell(5, MessageColumn::Size, QStringLiteral("|1KB"));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().at(0).toModelIndex(), model.index(5, MessageColumn::Size));
    QVERIFY(rowIsMarked(model.rows().at(5)));
    // An unchanged text or a cell outside the list reports nothing.
    model.setCell(5, MessageColumn::Size, QStringLiteral("|1KB"));
    model.setCell(1000, 0, QStringLiteral("x"));
    model.setCell(0, 7, QStringLiteral("x"));
    QCOMPARE(changes.size(), 1);
}

void TestMessageListModel::emptyListIsOneEmptyRow()
{
    MessageListModel model;
    QCOMPARE(model.rowCount(), 1);
    model.setRows({row(QStringLiteral("0.html"), {})});
    model.setRows({});
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rows().first(), MessageRow{});
}

void TestMessageListModel::headerTexts()
{
    MessageListModel model;
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.headerData(column, Qt::Horizontal).toString();
    QCOMPARE(texts, QStringList({QString(), QString(), QString(), QStringLiteral("      From"),
                                 QStringLiteral("      Subject"), QStringLiteral("      Date"),
                                 QStringLiteral("      Size")}));
    QCOMPARE(MessageListModel::toListRow(0), 1);
    QCOMPARE(MessageListModel::toModelRow(1), 0);
}

// At start the list shows a large folder from its cache: the rows the view
// asks for are decoded one by one, the counts come without decoding, and
// the list as a whole is the cache's.
void TestMessageListModel::cachedRowsAreShownWithoutDecodingTheList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const MadeUpCache made(2500);
    const auto cache = cacheIn(dir, made);
    QVERIFY(cache);
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    model.setCachedRows(cache);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(model.rowCount(), 2500);
    for (const int row : {0, 7, 11, 1499, 2499}) {
        for (int column = 0; column < MessageListModel::ColumnCount; ++column)
            QCOMPARE(model.index(row, column).data().toString(), made.rows.at(row)[column]);
    }
    QCOMPARE(model.markedRowCount(), std::count_if(made.rows.cbegin(), made.rows.cend(), rowIsMarked));
    QVERIFY(model.decodingRows());

    // An empty folder's cache is the one empty row.
    model.setCachedRows(MadeUpCache(0).saveAndRead(dir.filePath(QStringLiteral("EMPTY.headers"))));
    QVERIFY(!model.decodingRows());
    QCOMPARE(model.rows(), QList<MessageRow>{MessageRow{}});
}

void TestMessageListModel::readersAndWritersGetTheWholeList_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("nothing decoded yet") << false;
    QTest::newRow("decoding in the background") << true;
}

// Whatever reads the rows as a whole (commands, the filter, the counts from
// the list) or changes a cell waits for the decoding and sees every row as
// the cache holds it; what the view was shown meanwhile does not change.
void TestMessageListModel::readersAndWritersGetTheWholeList()
{
    QFETCH(bool, background);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const MadeUpCache made(2500);
    MessageListModel model;
    model.setCachedRows(cacheIn(dir, made));
    QCOMPARE(model.index(1, MessageColumn::Subject).data().toString(), made.rows.at(1)[MessageColumn::Subject]);
    if (background)
        model.decodeRowsInBackground();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    model.setCell(2000, MessageColumn::Size, RowMarker + made.rows.at(2000)[MessageColumn::Size]);
    QVERIFY(!model.decodingRows());
    QList<MessageRow> expected = made.rows;
    expected[2000][MessageColumn::Size].prepend(RowMarker);
    QCOMPARE(model.rows(), expected);
    QCOMPARE(model.cell(1, MessageColumn::Subject), made.rows.at(1)[MessageColumn::Subject]);
    QCOMPARE(model.markedRowCount(), std::count_if(expected.cbegin(), expected.cend(), rowIsMarked));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changes.size(), 1);
}

// Decoded in the background, the list takes the rows over by itself once
// they are all there, without a reset: the view keeps its place.
void TestMessageListModel::backgroundDecodingIsTakenOverQuietly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const MadeUpCache made(2500);
    MessageListModel model;
    model.setCachedRows(cacheIn(dir, made));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.decodeRowsInBackground();
    QTRY_VERIFY_WITH_TIMEOUT(!model.decodingRows(), 30000);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changes.size(), 0);
    QCOMPARE(model.rows(), made.rows);
}

// A listing that replaces the rows while the cache's are being decoded
// stands: the decoding's late report takes nothing over.
void TestMessageListModel::newRowsDuringTheDecodingWin()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MessageListModel model;
    model.setCachedRows(cacheIn(dir, MadeUpCache(2500)));
    model.decodeRowsInBackground();
    const QList<MessageRow> listed{row(QStringLiteral("1.html"), QStringLiteral("1KB"))};
    model.setRows(listed);
    QVERIFY(!model.decodingRows());
    QCoreApplication::processEvents();
    QCOMPARE(model.rows(), listed);
    QCOMPARE(model.rowCount(), 1);
}

QTEST_GUILESS_MAIN(TestMessageListModel)
#include "tst_messagelistmodel.moc"
