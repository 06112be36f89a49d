/*
 * Tests ReadMarks::markRead and ReadMarks::markUnread on messages written into a fixture folder,
 * checking both the row list they update in place and the bytes they write to each file. A row
 * counts as unread when its correspondent cell starts with '|'. The first test marks two of four
 * rows and expects a change only where the row's state differs from the one asked for. The second
 * test has a row name a missing file and checks that the run throws FileError after finishing the
 * rows before it.
 */
#include "common/FileError.h"
#include "app/store/ReadMarks.h"
#include "tests/support/StoreFixture.h"

#include <QTest>

namespace {

// Counts rows whose correspondent cell begins with '|', the unread sign; the four rows start with
// two ("|to@x|Acc0" and "|u@x|U0").
int unreadCount(const QList<MessageRow> &rows)
{
    int unread = 0;
    for (const MessageRow &row : rows)
        unread += row[MessageColumn::Correspondent].startsWith(u'|') ? 1 : 0;
    return unread;
}

// Files end their lines with CR LF, so splitting on LF leaves a CR at each line's end, which
// chopped(1) drops: "<!  >\r" becomes "<!  >".
QByteArray line(const QByteArray &bytes, int index)
{
    return bytes.split('\n').value(index).chopped(1); // without CR
}

} // namespace

class TestReadMarks : public QObject
{
    Q_OBJECT

private slots:
    void marksOnlyMarkedRowsWhoseStateDiffers_data();
    void marksOnlyMarkedRowsWhoseStateDiffers();
    void failureStopsWithEarlierRowsDone();
};

void TestReadMarks::marksOnlyMarkedRowsWhoseStateDiffers_data()
{
    QTest::addColumn<bool>("toRead");
    QTest::newRow("mark as read") << true;
    QTest::newRow("mark as unread") << false;
}

// Rows: 0 unread marked, 1 read marked, 2 unread not marked, 3 read not marked.
void TestReadMarks::marksOnlyMarkedRowsWhoseStateDiffers()
{
    QFETCH(bool, toRead);
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString folder = fx.folder(MessageFolder::Drafts);
    const QList<QByteArray> line4 = {"|to@x|Acc0", "me@x|Me1", "|u@x|U0", "r@x|R1"};
    for (int n = 0; n < 4; ++n)
        QVERIFY(StoreFixture::addMessage(folder, n, StoreFixture::message(line4[n], "body \xc3\xa9 end")));
    QList<MessageRow> rows;
    for (int n = 0; n < 4; ++n)
        rows << StoreFixture::row(QString::number(n) + QStringLiteral(".html"), QString::fromLatin1(line4[n]),
                                  n < 2, QStringLiteral("  "));
    const QList<MessageRow> before = rows;
    const QByteArray untouched2 = StoreFixture::readFile(folder + QStringLiteral("/2.html"));
    const QByteArray untouched3 = StoreFixture::readFile(folder + QStringLiteral("/3.html"));

    // Exactly one change is expected: row 0 is the only marked unread row for markRead, row 1 the
    // only marked read row for markUnread, and rows 2 and 3 are unmarked.
    const int changed = toRead ? ReadMarks::markRead(folder, rows) : ReadMarks::markUnread(folder, rows);

    QCOMPARE(changed, 1);
    const int changedRow = toRead ? 0 : 1;
    // The cell flips both its sign and its last digit: markRead turns "|to@x|Acc0" into
    // "to@x|Acc1", markUnread turns "me@x|Me1" into "|me@x|Me0".
    const QString expectedCell = toRead ? QStringLiteral("to@x|Acc1") : QStringLiteral("|me@x|Me0");
    for (int n = 0; n < 4; ++n) {
        QList<QString> expected(before[n].begin(), before[n].end());
        if (n == changedRow)
            expected[MessageColumn::Correspondent] = expectedCell;
        QCOMPARE(QList<QString>(rows[n].begin(), rows[n].end()), expected);
    }
    QCOMPARE(unreadCount(rows), unreadCount(before) + (toRead ? -1 : 1));

    // Marked files: the flag line from the flag cell, line 4 as the cell shows.
    for (int n = 0; n < 2; ++n) {
        const QByteArray bytes = StoreFixture::readFile(folder + u'/' + QString::number(n) + QStringLiteral(".html"));
        QCOMPARE(line(bytes, 2), QByteArray("<!  >"));
        QCOMPARE(line(bytes, 3), "<!" + rows[n][MessageColumn::Correspondent].toLatin1() + '>');
        QVERIFY(bytes.endsWith("body \xc3\xa9 end\r\n"));
    }
    QCOMPARE(StoreFixture::readFile(folder + QStringLiteral("/2.html")), untouched2);
    QCOMPARE(StoreFixture::readFile(folder + QStringLiteral("/3.html")), untouched3);
}

void TestReadMarks::failureStopsWithEarlierRowsDone()
{
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString folder = fx.folder(MessageFolder::Inbox);
    QVERIFY(StoreFixture::addMessage(folder, 0, StoreFixture::message("a@x|A1", "x")));
    // Row 1 names 9.html, which is not in the folder, so it fails; row 2 repeats row 0 to show the
    // run stops there rather than skipping the bad row.
    QList<MessageRow> rows = {StoreFixture::row(QStringLiteral("0.html"), QStringLiteral("a@x|A1")),
                              StoreFixture::row(QStringLiteral("9.html"), QStringLiteral("b@x|B1")),
                              StoreFixture::row(QStringLiteral("0.html"), QStringLiteral("a@x|A1"))};
    QStringList reported;
    const auto report = [&](int row, const QString &cell) { reported << QString::number(row) + u' ' + cell; };
    QVERIFY_THROWS_EXCEPTION(FileError, ReadMarks::markUnread(folder, rows, report));
    // The report callback gets the row index and the new cell only for rows actually rewritten, so
    // row 0 alone appears.
    QCOMPARE(reported, QStringList{QStringLiteral("0 |a@x|A0")});
    QCOMPARE(rows[0][MessageColumn::Correspondent], QStringLiteral("|a@x|A0"));
    QCOMPARE(rows[1][MessageColumn::Correspondent], QStringLiteral("b@x|B1"));
    QCOMPARE(rows[2][MessageColumn::Correspondent], QStringLiteral("a@x|A1"));
    QCOMPARE(line(StoreFixture::readFile(folder + QStringLiteral("/0.html")), 3), QByteArray("<!|a@x|A0>"));
}

QTEST_GUILESS_MAIN(TestReadMarks)
#include "tst_readmarks.moc"
