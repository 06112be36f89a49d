#include "driver/logic/DownloadChosen.h"
#include "driver/logic/InboxActions.h"
#include "driver/logic/ServerTidying.h"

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
    void clickInputsNamed(const QString &name) override { steps.append(u"tick "_s + name); }
    void runScript(const QString &code, const QString &language) override
    {
        steps.append(u"script "_s + code + u" "_s + language);
    }
    bool clickImageWhoseAddressContains(const QString &text) override
    {
        steps.append(u"image "_s + text);
        return true;
    }
    bool stopRequested() const override { return stopped; }
    void showStatus(const QString &text) override { steps.append(u"status "_s + text); }
};

// Rows m0 to m3; chosen as given; m2's box name was quoted on the page.
MessageTable table(QList<int> chosen)
{
    MessageTable t;
    for (int i = 0; i < 4; ++i) {
        t[i].SenderAddress = u"s%1@mail.test"_s.arg(i);
        t[i].CheckBoxName = i == 2 ? QString() : u"m%1"_s.arg(i);
        t[i].Selected = chosen.contains(i) ? 1 : 0;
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
};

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

QTEST_GUILESS_MAIN(TestServerTidying)
#include "tst_servertidying.moc"
