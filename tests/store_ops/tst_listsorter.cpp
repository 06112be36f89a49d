/*
 * Tests ListSorter's two orders against literal reference passes kept here. byEmail gathers rows
 * with the same address key behind the first of them. byDate orders rows by a key parsed from the
 * date text, and a date without a key of its own borrows the key of the nearest keyed row above
 * it. Fixed cases pin down key parsing and edge orders, one test checks that whole rows move with
 * no cell changed, and a seeded random run compares both orders with the reference passes over 300
 * lists.
 */
#include "app/store/ListSorter.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// The id, kept in the Subject column, also names the file; it lets a test read off where each row
// ended up. marked only adds a leading bar to the size.
MessageRow row(const QString &correspondent, const QString &date, const QString &id, bool marked = false)
{
    MessageRow r;
    r[MessageColumn::ImportanceAndFile] = id + QStringLiteral(".html");
    r[MessageColumn::Correspondent] = correspondent;
    r[MessageColumn::Subject] = id;
    r[MessageColumn::Date] = date;
    r[MessageColumn::Size] = marked ? QStringLiteral("|1KB") : QStringLiteral("1KB");
    return r;
}

QStringList ids(const QList<MessageRow> &rows)
{
    QStringList out;
    for (const MessageRow &r : rows)
        out << r[MessageColumn::Subject];
    return out;
}

// The exchange passes as users have always seen them, run literally over the
// rows with every key recomputed at every comparison.
void referenceByEmail(QList<MessageRow> &rows)
{
    // For each row, every later row with the same key is swapped into the next place after that
    // row's group. Trace with keys F,S,T,F: at row 0, row 3 swaps with row 1, giving ids 0,3,2,1,
    // so S ends up last.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString k = ListSorter::emailKey(rows[i]);
        qsizetype p = i + 1;
        for (qsizetype j = i + 1; j < rows.size(); ++j) {
            if (ListSorter::emailKey(rows[j]) == k)
                rows.swapItemsAt(p++, j);
        }
    }
}

// Rows without a date of their own carry the nearest dated row above them in
// the starting order; that key travels with the row.
void referenceByDate(QList<MessageRow> &rows)
{
    // A row with no key above it gets 0 and so sorts after every dated row.
    quint16 last = 0;
    for (MessageRow &r : rows) {
        if (const auto own = ListSorter::ownDateKey(r[MessageColumn::Date]))
            last = *own;
        // The Flag column holds the borrowed key during the sort and is cleared afterwards, so
        // rows compare equal to the fast sort's.
        r[MessageColumn::Flag] = QString::number(last);
    }
    const auto key = [](const MessageRow &r) { return r[MessageColumn::Flag].toUInt(); };
    // Each later row with a strictly larger key than the best so far is swapped into place i, so
    // the first of a tie wins and the displaced row moves to j. Trace Feb 1, Mar 2, 14:32, Mar 1
    // (keys 63,95,95,94) gives ids 1,2,3,0.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        uint a = key(rows[i]);
        for (qsizetype j = i; j < rows.size(); ++j) {
            const uint b = key(rows[j]);
            if (b > a) {
                a = b;
                rows.swapItemsAt(i, j);
            }
        }
    }
    for (MessageRow &r : rows)
        r[MessageColumn::Flag].clear();
}

} // namespace

class TestListSorter : public QObject
{
    Q_OBJECT

private slots:
    void dateKey_data();
    void dateKey();
    void byEmail_data();
    void byEmail();
    void byDate_data();
    void byDate();
    void markersTravelWithTheirRows();
    void matchesTheExchangePassesOnRandomLists();
};

void TestListSorter::dateKey_data()
{
    QTest::addColumn<QString>("date");
    // The key is the month's number times 31 plus the day.
    QTest::addColumn<int>("key"); // -1: no key of its own
    // Mar 2 is 3 times 31 plus 2, which is 95.
    QTest::newRow("month and day") << QStringLiteral("Mar 2") << 93 + 2;
    QTest::newRow("December") << QStringLiteral("Dec 31") << 372 + 31;
    QTest::newRow("blanks before day") << QStringLiteral("Jan   7") << 31 + 7;
    QTest::newRow("year after day, comma") << QStringLiteral("Mar 5, 2024") << 93 + 5;
    QTest::newRow("year after day") << QStringLiteral("Mar 5 2024") << 93 + 5;
    QTest::newRow("month alone") << QStringLiteral("Mar") << 93;
    // Only a month name with a capital first letter gives a key.
    QTest::newRow("lower case month") << QStringLiteral("mar 2") << -1;
    QTest::newRow("time of day") << QStringLiteral("14:32") << -1;
    QTest::newRow("empty") << QString() << -1;
    // The key is 16 bits wide: 31 plus 65535 is 65566, which wraps to 30.
    QTest::newRow("wraps at 16 bits") << QStringLiteral("Jan 65535") << 30;
}

void TestListSorter::dateKey()
{
    QFETCH(QString, date);
    QFETCH(int, key);
    const auto got = ListSorter::ownDateKey(date);
    QCOMPARE(got.has_value() ? int(*got) : -1, key);
}

void TestListSorter::byEmail_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("expected"); // row ids: the position in addresses
    // Traced through the reference pass: the second first@x row is swapped into place 1, pushing
    // second@x to the end.
    QTest::newRow("groups form where the first stood")
        << QStringList{QStringLiteral("first@x|F1"), QStringLiteral("second@x|S1"),
                       QStringLiteral("third@x|T1"), QStringLiteral("first@x|F1")}
        << QStringList{QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")};
    // A@x and a@x are different keys, but the leading bar is not part of one. So row 2 joins row 0
    // and row 1 is left behind them.
    QTest::newRow("unread marker ignored, case kept")
        << QStringList{QStringLiteral("|a@x|A0"), QStringLiteral("A@x|A1"), QStringLiteral("a@x|A1")}
        << QStringList{QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("1")};
    QTest::newRow("one row untouched") << QStringList{QStringLiteral("a@x|A1")} << QStringList{QStringLiteral("0")};
}

void TestListSorter::byEmail()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, expected);
    QList<MessageRow> rows;
    for (int i = 0; i < addresses.size(); ++i)
        rows << row(addresses[i], QStringLiteral("Jan 1"), QString::number(i));
    ListSorter::byEmail(rows);
    QCOMPARE(ids(rows), expected);
}

void TestListSorter::byDate_data()
{
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("latest first") << QStringList{QStringLiteral("Jan 5"), QStringLiteral("Mar 2"), QStringLiteral("Feb 28")}
                                  << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0")};
    // Dec 31 ranks above Jan 1 whatever the year.
    QTest::newRow("year plays no part") << QStringList{QStringLiteral("Jan 1"), QStringLiteral("Dec 31")}
                                        << QStringList{QStringLiteral("1"), QStringLiteral("0")};
    // The time of day sorts as Mar 2, the row above it; the first of a tie wins.
    QTest::newRow("time of day goes with the row above")
        << QStringList{QStringLiteral("Feb 1"), QStringLiteral("Mar 2"), QStringLiteral("14:32"), QStringLiteral("Mar 1")}
        << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("0")};
    // The leading 09:15 borrows 0 and so ranks below Jan 3.
    QTest::newRow("leading time of day sorts last")
        << QStringList{QStringLiteral("09:15"), QStringLiteral("Jan 3")}
        << QStringList{QStringLiteral("1"), QStringLiteral("0")};
    // The year is skipped, not compared: Apr 1 is 125, Mar 12 is 105, Mar 5 is 98.
    QTest::newRow("year after the day is read, not refused")
        << QStringList{QStringLiteral("Mar 5, 2024"), QStringLiteral("Mar 12 2023"), QStringLiteral("Apr 1")}
        << QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")};
}

void TestListSorter::byDate()
{
    QFETCH(QStringList, dates);
    QFETCH(QStringList, expected);
    QList<MessageRow> rows;
    for (int i = 0; i < dates.size(); ++i)
        rows << row(QStringLiteral("a@x|A1"), dates[i], QString::number(i));
    ListSorter::byDate(rows);
    QCOMPARE(ids(rows), expected);
}

void TestListSorter::markersTravelWithTheirRows()
{
    // Row 1 is the only marked row; after each sort every row must equal its starting row cell for
    // cell.
    const QList<MessageRow> start = {row(QStringLiteral("b@x|B1"), QStringLiteral("Jan 1"), QStringLiteral("0")),
                                     row(QStringLiteral("|a@x|A0"), QStringLiteral("Feb 1"), QStringLiteral("1"), true),
                                     row(QStringLiteral("b@x|B1"), QStringLiteral("Mar 1"), QStringLiteral("2"))};
    for (const bool byDate : {false, true}) {
        QList<MessageRow> rows = start;
        byDate ? ListSorter::byDate(rows) : ListSorter::byEmail(rows);
        for (const MessageRow &r : rows) {
            const MessageRow &was = start[r[MessageColumn::Subject].toInt()];
            QVERIFY(std::equal(r.begin(), r.end(), was.begin()));
        }
        // The marked row ends second by date (keys 32,63,94 reverse) and third by email, behind
        // the two b@x rows.
        QCOMPARE(rows[byDate ? 1 : 2][MessageColumn::Size], QStringLiteral("|1KB"));
    }
}

// Lists with many ties, keyless dates and repeated senders, compared with the
// literal passes: the same rows must end at the same places.
void TestListSorter::matchesTheExchangePassesOnRandomLists()
{
    // A fixed seed builds the same lists on every run.
    QRandomGenerator random(20240601);
    const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Dec")};
    for (int round = 0; round < 300; ++round) {
        const int n = int(random.bounded(2, 60));
        const int senders = int(random.bounded(1, 8));
        QList<MessageRow> rows;
        for (int i = 0; i < n; ++i) {
            // About one date in six is a time of day with no key of its own. Days 1 to 3 across
            // four months make ties common.
            const QString date = random.bounded(6) == 0
                ? QStringLiteral("12:%1").arg(i)
                : months[random.bounded(months.size())] + u' ' + QString::number(random.bounded(1, 4));
            const QString who = QStringLiteral("s%1@x").arg(random.bounded(senders));
            rows << row((random.bounded(2) ? QStringLiteral("|") : QString()) + who + QStringLiteral("|N1"),
                        date, QString::number(i), random.bounded(3) == 0);
        }
        QList<MessageRow> fast = rows;
        QList<MessageRow> literal = rows;
        ListSorter::byDate(fast);
        referenceByDate(literal);
        QCOMPARE(ids(fast), ids(literal));
        // byEmail starts from the date order just produced, so both sides begin from the same
        // non-trivial arrangement.
        ListSorter::byEmail(fast);
        referenceByEmail(literal);
        QCOMPARE(ids(fast), ids(literal));
    }
}

QTEST_GUILESS_MAIN(TestListSorter)
#include "tst_listsorter.moc"
