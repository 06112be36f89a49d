#include "app/store/MessageListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class TestMessageListModel : public QObject
{
    Q_OBJECT

private slots:
    void keepsItsContractThroughResetsAndCellChanges();
    void emptyListIsOneEmptyRow();
    void headerTexts();
};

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

QTEST_GUILESS_MAIN(TestMessageListModel)
#include "tst_messagelistmodel.moc"
