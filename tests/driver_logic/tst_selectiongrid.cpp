/*
 * Tests how the selection grid model lists the inbox table's records and writes the user's ticks
 * back into it, with no browser involved. Each test builds the same five-record table, calls fill
 * to turn records into grid rows, changes ticks through toggle or setAllTicked, then calls
 * applySelection on a table and checks each record's Selected field. Grid rows and table records
 * are told apart throughout: recordIndex maps a row back to its record.
 */
#include "driver/logic/SelectionGridModel.h"
#include "tests/support/DriverRecords.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Records 0 and 2 are old, 1, 3 and 4 new.
MessageTable inboxTable()
{
    MessageTable table = DriverRecords::numberedTable(5);
    for (int i = 0; i < 5; ++i) {
        MessageRecord &record = table[i];
        record.Date = u"Dec %1"_s.arg(i + 10);
        record.Size = u"%1 KB"_s.arg(i + 1);
        record.Selected = (i == 0 || i == 2) ? 0 : 1;
    }
    // Importance and the attachment flag of records 1 and 3 shape the first two rows' cell texts;
    // record 4 keeps the defaults.
    table[1].Importance = 3;
    table[3].Importance = 2;
    table[3].HasAttachment = 1;
    return table;
}

} // namespace

class TestSelectionGrid : public QObject
{
    Q_OBJECT

private slots:
    void listsNewMessagesWithTheirCellTexts();
    void ticksBecomeTheChoice_data();
    void ticksBecomeTheChoice();
    void noNewMessagesListsNothing();
    void alreadyStoredListedUntickedUntilTicked();
};

void TestSelectionGrid::listsNewMessagesWithTheirCellTexts()
{
    SelectionGridModel model;
    // The tester watches every change the model signals during fill and turns any breach of
    // item-model rules into a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.fill(inboxTable()), 3);

    // Rows keep table order and skip records 0 and 2, so row 0 is record 1 and row 2 is record 4.
    QCOMPARE(model.recordIndex(0), 1);
    QCOMPARE(model.recordIndex(1), 3);
    QCOMPARE(model.recordIndex(2), 4);
    using M = SelectionGridModel;
    const QStringList first = { u"   "_s, QString(), QString(), u"|Sender 10"_s, u"Subject 1"_s, u"Dec 11"_s, u"2 KB"_s };
    const QStringList second = { u" "_s, u"|"_s, QString(), u"|Sender 30"_s, u"Subject 3"_s, u"Dec 13"_s, u"4 KB"_s };
    for (int column = 0; column < M::ColumnCount; ++column) {
        QCOMPARE(model.cell(0, column), first[column]);
        QCOMPARE(model.cell(1, column), second[column]);
    }
    // Record 4 has no importance set, so its importance cell is empty.
    QCOMPARE(model.cell(2, M::ImportanceColumn), QString());
    QCOMPARE(model.headerData(M::FromColumn, Qt::Horizontal).toString(), u"      From"_s);
    QCOMPARE(model.headerData(M::TickColumn, Qt::Horizontal).toString(), QString());
}

void TestSelectionGrid::ticksBecomeTheChoice_data()
{
    QTest::addColumn<QList<int>>("toggles");
    QTest::addColumn<int>("all"); // -1 none, 0 deselect all first, 1 select all first
    QTest::addColumn<QList<int>>("chosenRecords");

    // Toggles name grid rows while chosenRecords names table records, so toggling row 1 chooses
    // record 3.
    QTest::newRow("nothing ticked") << QList<int>{} << -1 << QList<int>{};
    QTest::newRow("second of three") << QList<int>{ 1 } << -1 << QList<int>{ 3 };
    // Rows 1, 0, 1 toggled: row 1 ends unticked and only row 0, record 1, stays chosen.
    QTest::newRow("ticked twice is unticked") << QList<int>{ 1, 0, 1 } << -1 << QList<int>{ 1 };
    QTest::newRow("select all") << QList<int>{} << 1 << QList<int>{ 1, 3, 4 };
    QTest::newRow("select all, then untick one") << QList<int>{ 2 } << 1 << QList<int>{ 1, 3 };
    QTest::newRow("deselect all") << QList<int>{ 0 } << 0 << QList<int>{};
}

void TestSelectionGrid::ticksBecomeTheChoice()
{
    QFETCH(QList<int>, toggles);
    QFETCH(int, all);
    QFETCH(QList<int>, chosenRecords);

    MessageTable table = inboxTable();
    SelectionGridModel model;
    model.fill(table);
    // Here the toggles run before the clearing, so the clearing wins and nothing is chosen.
    if (all == 0) {
        for (int row : toggles)
            model.toggle(row);
        model.setAllTicked(false);
    } else {
        if (all == 1)
            model.setAllTicked(true);
        for (int row : toggles)
            model.toggle(row);
    }
    // Rows start unticked, so "nothing ticked" chooses no record, though records 1, 3 and 4 had
    // Selected set beforehand.
    model.applySelection(table);

    QList<int> chosen;
    for (int i = 0; i < MessageTableSize; ++i) {
        if (table[i].Selected == 1)
            chosen.append(i);
    }
    QCOMPARE(chosen, chosenRecords);
}

void TestSelectionGrid::noNewMessagesListsNothing()
{
    MessageTable table = inboxTable();
    for (MessageRecord &record : table)
        record.Selected = 0;
    SelectionGridModel model;
    // The second fill replaces these rows rather than adding to them.
    model.fill(inboxTable());
    QCOMPARE(model.fill(table), 0);
    QCOMPARE(model.rowCount(), 0);
    model.applySelection(table);
    QCOMPARE(table[1].Selected, 0);
}

void TestSelectionGrid::alreadyStoredListedUntickedUntilTicked()
{
    MessageTable table = inboxTable();
    // Record 3 is no longer Selected, yet being already stored keeps it listed, so fill still
    // counts three rows.
    table[3].Selected = 0;
    table[3].AlreadyStored = true;
    SelectionGridModel model;
    QCOMPARE(model.fill(table), 3);
    QCOMPARE(model.recordIndex(1), 3);
    QVERIFY(model.isAlreadyStored(1));
    QVERIFY(!model.isAlreadyStored(0) && !model.isAlreadyStored(2));
    QCOMPARE(model.cell(1, SelectionGridModel::SubjectColumn), u"(already stored) Subject 3"_s);
    QVERIFY(!model.isTicked(1));

    // Left unticked it stays unchosen; ticked, the user fetches it again.
    model.toggle(0);
    model.applySelection(table);
    QCOMPARE(table[1].Selected, 1);
    QCOMPARE(table[3].Selected, 0);
    // Row 0 stays ticked, so this second apply keeps record 1 chosen and adds record 3.
    model.toggle(1);
    model.applySelection(table);
    QCOMPARE(table[3].Selected, 1);
}

QTEST_GUILESS_MAIN(TestSelectionGrid)
#include "tst_selectiongrid.moc"
