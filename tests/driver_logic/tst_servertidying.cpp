#include "driver/logic/DownloadChosen.h"
#include "driver/logic/InboxActions.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/logic/ServerTidying.h"
#include "tests/support/DriverRecords.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

class FakeInbox : public InboxActions
{
public:
    QStringList steps;
    bool stopOnLoad = false;
    bool stopped = false;

    bool navigateAndWait(const QString &address, int) override
    {
        steps.append(address.isEmpty() ? u"wait"_s : u"go "_s + address);
        stopped = stopped || stopOnLoad;
        return !stopped;
    }
    // Boxes the page holds that match nothing chosen or more than one row.
    QStringList missing;
    int tickBox(const QString &name, const QString &value) override
    {
        const QString box = value.isEmpty() ? name : name + u'=' + value;
        if (missing.contains(box))
            return 0;
        steps.append(u"tick "_s + box);
        return 1;
    }
    // What the page's code throws, if anything.
    QString scriptError;
    QString runScript(const QString &code, const QString &language) override
    {
        steps.append(u"script "_s + code + u" "_s + language);
        return scriptError;
    }
    bool clickImageWhoseAddressContains(const QString &text) override
    {
        steps.append(u"image "_s + text);
        return true;
    }
    bool stopRequested() const override { return stopped; }
    void showStatus(const QString &text) override { steps.append(u"status "_s + text); }
};

// Rows m0 to m3, chosen as given and stored whole; m2's box has no name.
MessageTable table(QList<int> chosen)
{
    MessageTable t;
    for (int i = 0; i < 4; ++i) {
        t[i].SenderAddress = DriverRecords::numbered(i).SenderAddress;
        t[i].CheckBoxName = i == 2 ? QString() : u"m%1"_s.arg(i);
        t[i].Selected = chosen.contains(i) ? 1 : 0;
        t[i].Fetched = chosen.contains(i) ? FetchOutcome::StoredWhole : FetchOutcome::NotTried;
    }
    return t;
}

} // namespace

class TestServerTidying : public QObject
{
    Q_OBJECT

private slots:
    void marksOnlyTheChosenRows();
    void deletesOnlyTheChosenRows();
    void nothingToDoLoadsNoPage_data();
    void nothingToDoLoadsNoPage();
    void stopEndsIt();
    void onlyWhatWasStoredWhole_data();
    void onlyWhatWasStoredWhole();
    void sharedNamesTickByValue();
    void indistinctBoxesTickNothing();
    void boxMissingFromThePageRunsNoAction();
    void actionThatThrowsWaitsForNoPage();
};

void TestServerTidying::actionThatThrowsWaitsForNoPage()
{
    FakeInbox inbox;
    inbox.scriptError = u"Uncaught ReferenceError: Subm is not defined"_s;
    QVERIFY(MarkChosenUnread(table({ 0 }), inbox));
    QCOMPARE(inbox.steps, (QStringList{
                              u"status Mark delivered messages as unread"_s,
                              u"go "_s + InboxAddress,
                              u"tick m0"_s,
                              u"script Subm(\"markunread\",0,1) JavaScript"_s,
                              MailCheckTexts::pageActionFailed(inbox.scriptError).prepend(u"status "_s),
                          }));
}

void TestServerTidying::marksOnlyTheChosenRows()
{
    FakeInbox inbox;
    QVERIFY(MarkChosenUnread(table({ 0, 2, 3 }), inbox));
    QCOMPARE(inbox.steps, (QStringList{
                              u"status Mark delivered messages as unread"_s,
                              u"go "_s + InboxAddress,
                              u"tick m0"_s,
                              u"tick m3"_s,
                              u"script Subm(\"markunread\",0,1) JavaScript"_s,
                              u"wait"_s,
                          }));
}

void TestServerTidying::deletesOnlyTheChosenRows()
{
    FakeInbox inbox;
    QVERIFY(DeleteChosen(table({ 1 }), inbox));
    QCOMPARE(inbox.steps, (QStringList{
                              u"status Delete messages"_s,
                              u"go "_s + InboxAddress,
                              u"tick m1"_s,
                              u"image i.p.delete.gif"_s,
                              u"wait"_s,
                          }));
}

void TestServerTidying::nothingToDoLoadsNoPage_data()
{
    QTest::addColumn<QList<int>>("chosen");
    QTest::newRow("none chosen") << QList<int>{};
    QTest::newRow("only a row without a box name") << QList<int>{ 2 };
}

void TestServerTidying::nothingToDoLoadsNoPage()
{
    QFETCH(QList<int>, chosen);
    FakeInbox inbox;
    QVERIFY(MarkChosenUnread(table(chosen), inbox));
    QVERIFY(DeleteChosen(table(chosen), inbox));
    QVERIFY(inbox.steps.isEmpty());
}

void TestServerTidying::stopEndsIt()
{
    FakeInbox inbox;
    inbox.stopOnLoad = true;
    QVERIFY(!DeleteChosen(table({ 0 }), inbox));
    QVERIFY(!inbox.steps.contains(u"image i.p.delete.gif"_s));
    QVERIFY(!MarkChosenUnread(table({ 0 }), inbox));
}

void TestServerTidying::onlyWhatWasStoredWhole_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("ticked");

    // m0 stored whole, m1 incomplete, m3 whose page failed.
    QTest::newRow("delete: the whole one only") << u"delete"_s << QStringList{ u"tick m0"_s };
    QTest::newRow("mark unread: whole and failed") << u"mark"_s << QStringList{ u"tick m0"_s, u"tick m3"_s };
    QTest::newRow("without the option: the failed one") << u"failed"_s << QStringList{ u"tick m3"_s };
}

void TestServerTidying::onlyWhatWasStoredWhole()
{
    QFETCH(QString, action);
    QFETCH(QStringList, ticked);
    MessageTable t = table({ 0, 1, 3 });
    t[1].Fetched = FetchOutcome::Incomplete;
    t[3].Fetched = FetchOutcome::PageFailed;

    FakeInbox inbox;
    if (action == u"delete"_s)
        QVERIFY(DeleteChosen(t, inbox));
    else if (action == u"mark"_s)
        QVERIFY(MarkChosenUnread(t, inbox));
    else
        QVERIFY(MarkFailedUnread(t, inbox));
    QCOMPARE(inbox.steps.filter(u"tick "_s), ticked);

    // A record whose page failed is never deleted, whatever else happened.
    t[0].Fetched = FetchOutcome::PageFailed;
    FakeInbox none;
    QVERIFY(DeleteChosen(t, none));
    QVERIFY(none.steps.isEmpty());
}

void TestServerTidying::sharedNamesTickByValue()
{
    MessageTable t = table({ 0, 3 });
    for (int i = 0; i < 4; ++i) {
        t[i].CheckBoxName = u"msg"_s;
        t[i].CheckBoxValue = QString::number(10 + i);
    }
    FakeInbox inbox;
    QVERIFY(DeleteChosen(t, inbox));
    QCOMPARE(inbox.steps.filter(u"tick "_s), (QStringList{ u"tick msg=10"_s, u"tick msg=13"_s }));
}

void TestServerTidying::indistinctBoxesTickNothing()
{
    MessageTable t = table({ 0 });
    for (int i = 0; i < 4; ++i)
        t[i].CheckBoxName = u"msg"_s;
    FakeInbox inbox;
    QVERIFY(DeleteChosen(t, inbox));
    QVERIFY(MarkChosenUnread(t, inbox));
    QCOMPARE(inbox.steps, (QStringList{ u"status "_s + MailCheckTexts::BoxesNotDistinct,
                                        u"status "_s + MailCheckTexts::BoxesNotDistinct }));
}

void TestServerTidying::boxMissingFromThePageRunsNoAction()
{
    FakeInbox inbox;
    inbox.missing = { u"m1"_s };
    QVERIFY(DeleteChosen(table({ 1 }), inbox));
    QVERIFY(!inbox.steps.contains(u"image i.p.delete.gif"_s));
}

QTEST_GUILESS_MAIN(TestServerTidying)
#include "tst_servertidying.moc"
