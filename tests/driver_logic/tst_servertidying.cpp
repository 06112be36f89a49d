/*
 * Checks the server-side actions `MarkChosenUnread`, `DeleteChosen` and `MarkFailedUnread` against
 * `FakeInbox`, an `InboxActions` that logs each call as one text step. `readTable` builds the
 * table as an earlier reading of the inbox left it, while `FakeInbox` serves the rows the page
 * shows now, which may differ, and decides which boxes end up ticked. Each case then compares the
 * step log: a status line, loading `InboxAddress`, the ticks, then the script or the delete image
 * and a final wait. The log also shows what is left out, such as no page load when nothing is to
 * be done.
 */
#include "driver/logic/DownloadChosen.h"
#include "driver/logic/InboxActions.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/logic/ServerTidying.h"
#include "tests/support/DriverRecords.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The same base address is used for the reading and for `FakeInbox`'s page, so links parse to the
// same addresses on both.
const QString PageAddress = u"http://mail.test/cgi-bin/Zentrio"_s;

// Message k of the service: its row with the box given, its link carrying
// the message id "k".
DriverRecords::InboxRow row(int k, const QString &box)
{
    DriverRecords::InboxRow r;
    r.trAttributes = u"name=s%1@mail.test"_s.arg(k);
    r.checkBox = box;
    r.sender = u"<A href=\"/cgi-bin/getmsg?msg=%1\">Sender %1</A>"_s.arg(k);
    r.subject = u"Subject %1"_s.arg(k);
    return r;
}

// With an empty value the box gets no `value` attribute at all, which is different from a box
// whose value is shared by every row.
QString box(const QString &name, const QString &value = QString())
{
    return value.isEmpty() ? u"<INPUT type=checkbox name=%1>"_s.arg(name)
                           : u"<INPUT type=checkbox name=%1 value=%2>"_s.arg(name, value);
}

// Messages 0 to 3 with boxes m0 to m3; message 2's box has no name.
QList<DriverRecords::InboxRow> namedRows()
{
    QList<DriverRecords::InboxRow> rows;
    for (int k = 0; k < 4; ++k)
        rows.append(row(k, k == 2 ? u"<INPUT type=checkbox>"_s : box(u"m%1"_s.arg(k))));
    return rows;
}

// The table as the reading of these rows left it: the chosen records stored
// whole.
MessageTable readTable(const QList<DriverRecords::InboxRow> &rows, const QList<int> &chosen)
{
    // The loop stops at the first record with an empty `SenderAddress`, the end of the parsed
    // rows. Chosen rows are marked selected and stored whole, and all others are left unselected
    // and not tried.
    MessageTable t;
    ParseInbox(DriverRecords::inboxTable(rows), PageAddress, t);
    for (int i = 0; i < MessageTableSize && !t[i].SenderAddress.isEmpty(); ++i) {
        t[i].Selected = chosen.contains(i) ? 1 : 0;
        t[i].Fetched = chosen.contains(i) ? FetchOutcome::StoredWhole : FetchOutcome::NotTried;
    }
    return t;
}

// Renders a box as the step log writes it: only the name when the value is empty, otherwise
// name=value, as in "msg=10".
QString boxText(const InboxActions::Box &b)
{
    return b.second.isEmpty() ? b.first : b.first + u'=' + b.second;
}

// An inbox page: its rows, the boxes it holds ticked whatever is clicked, and
// the boxes it will not tick.
class FakeInbox : public InboxActions
{
public:
    explicit FakeInbox(const QList<DriverRecords::InboxRow> &rows = namedRows()) : shown(rows) {}

    // These are the rows the page shows at action time, which a case may make differ from the rows
    // `readTable` was given.
    QList<DriverRecords::InboxRow> shown;
    QStringList steps;
    // When set, every page load reports a stop, and `stopped` then stays true for the rest of the
    // object's life.
    bool stopOnLoad = false;
    bool stopped = false;
    // Boxes in `stuck` are reported ticked whatever is asked, and boxes in `refused` are never
    // ticked.
    QList<Box> stuck;
    QList<Box> refused;
    // `runScript` returns this text, so an empty string means the script ran without error.
    QString scriptError;

    // An empty address means waiting for the page an action loads and is logged as "wait". The
    // return is false from the first load with `stopOnLoad` onward.
    bool navigateAndWait(const QString &address, int) override
    {
        steps.append(address.isEmpty() ? u"wait"_s : u"go "_s + address);
        stopped = stopped || stopOnLoad;
        return !stopped;
    }
    QString pageText() override { return u"<DIV>Inbox</DIV>"_s + DriverRecords::inboxTable(shown); }
    QString pageAddress() override { return PageAddress; }
    // An empty list is logged as "untick all". Every wanted box is logged and its `fits` count is
    // recorded, which is the number of rows on the current page whose name and value both match. A
    // box is ticked only when exactly one row fits and it is neither refused nor stuck, and the
    // stuck boxes are in the result from the start.
    Ticked setCheckBoxes(const QList<Box> &wanted) override
    {
        if (wanted.isEmpty())
            steps.append(u"untick all"_s);
        MessageTable page;
        ParseInbox(DriverRecords::inboxTable(shown), PageAddress, page);
        Ticked result{ {}, stuck };
        for (const Box &b : wanted) {
            int fits = 0;
            for (int i = 0; i < MessageTableSize && !page[i].SenderAddress.isEmpty(); ++i)
                fits += page[i].CheckBoxName == b.first && page[i].CheckBoxValue == b.second ? 1 : 0;
            result.fits.append(fits);
            steps.append(u"tick "_s + boxText(b));
            if (fits == 1 && !refused.contains(b) && !stuck.contains(b))
                result.ticked.append(b);
        }
        return result;
    }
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
    // The logged ok or cancel shows in which order the page's own question is answered around an
    // action.
    void answerPageQuestions(bool ok) override { steps.append(ok ? u"questions ok"_s : u"questions cancel"_s); }
    bool stopRequested() const override { return stopped; }
    void showStatus(const QString &text) override { steps.append(u"status "_s + text); }
};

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
    void boxesNotAsChosenDeleteNothing_data();
    void boxesNotAsChosenDeleteNothing();
    void newerPageFindsEachMessageByIdentity_data();
    void newerPageFindsEachMessageByIdentity();
    void actionThatThrowsWaitsForNoPage();
};

// The script returns an error, so no "wait" follows it: the failure is shown as a status line and
// the call still returns true.
void TestServerTidying::actionThatThrowsWaitsForNoPage()
{
    FakeInbox inbox;
    inbox.scriptError = u"Uncaught ReferenceError: Subm is not defined"_s;
    QVERIFY(MarkChosenUnread(readTable(namedRows(), { 0 }), inbox));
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
    // Rows 0, 2 and 3 are chosen, but row 2's box has no name, so only m0 and m3 are ticked before
    // the script runs.
    QVERIFY(MarkChosenUnread(readTable(namedRows(), { 0, 2, 3 }), inbox));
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
    // The delete is done by clicking the image whose address contains "i.p.delete.gif", then
    // waiting for the page it loads.
    QVERIFY(DeleteChosen(readTable(namedRows(), { 1 }), inbox));
    // The page's own question is answered Ok for the delete click alone.
    QCOMPARE(inbox.steps, (QStringList{
                              u"status Delete messages"_s,
                              u"go "_s + InboxAddress,
                              u"tick m1"_s,
                              u"questions ok"_s,
                              u"image i.p.delete.gif"_s,
                              u"wait"_s,
                              u"questions cancel"_s,
                          }));
}

void TestServerTidying::nothingToDoLoadsNoPage_data()
{
    QTest::addColumn<QList<int>>("chosen");
    QTest::newRow("none chosen") << QList<int>{};
    QTest::newRow("only a row without a box name") << QList<int>{ 2 };
}

// Neither action logs even its status line when no chosen row has a named box, so no page is
// loaded.
void TestServerTidying::nothingToDoLoadsNoPage()
{
    QFETCH(QList<int>, chosen);
    FakeInbox inbox;
    QVERIFY(MarkChosenUnread(readTable(namedRows(), chosen), inbox));
    QVERIFY(DeleteChosen(readTable(namedRows(), chosen), inbox));
    QVERIFY(inbox.steps.isEmpty());
}

void TestServerTidying::stopEndsIt()
{
    FakeInbox inbox;
    inbox.stopOnLoad = true;
    // The first load already reports a stop, so the delete image is never clicked. The second call
    // runs on the same object, where the stop is still set.
    QVERIFY(!DeleteChosen(readTable(namedRows(), { 0 }), inbox));
    QVERIFY(!inbox.steps.contains(u"image i.p.delete.gif"_s));
    QVERIFY(!MarkChosenUnread(readTable(namedRows(), { 0 }), inbox));
}

void TestServerTidying::onlyWhatWasStoredWhole_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("ticked");

    // m0 stored whole, m1 incomplete, m3 whose page failed.
    QTest::newRow("delete: the whole one only") << u"delete"_s << QStringList{ u"tick m0"_s };
    // A message stored without every attachment is offered again, so it is
    // marked unread with or without the option.
    QTest::newRow("mark unread: every opened one") << u"mark"_s
                                                   << QStringList{ u"tick m0"_s, u"tick m1"_s, u"tick m3"_s };
    QTest::newRow("without the option: the failed and the incomplete one")
        << u"failed"_s << QStringList{ u"tick m1"_s, u"tick m3"_s };
}

void TestServerTidying::onlyWhatWasStoredWhole()
{
    QFETCH(QString, action);
    QFETCH(QStringList, ticked);
    // Rows 0, 1 and 3 are chosen with outcomes stored whole, incomplete and page failed, and row 2
    // is not chosen.
    MessageTable t = readTable(namedRows(), { 0, 1, 3 });
    t[1].Fetched = FetchOutcome::Incomplete;
    t[3].Fetched = FetchOutcome::PageFailed;

    FakeInbox inbox;
    if (action == u"delete"_s)
        QVERIFY(DeleteChosen(t, inbox));
    else if (action == u"mark"_s)
        QVERIFY(MarkChosenUnread(t, inbox));
    else
        QVERIFY(MarkFailedUnread(t, inbox));
    // Only the tick steps are compared, so the status, script and wait steps do not matter for
    // these rows.
    QCOMPARE(inbox.steps.filter(u"tick "_s), ticked);

    // A record whose page failed is never deleted, whatever else happened.
    t[0].Fetched = FetchOutcome::PageFailed;
    FakeInbox none;
    QVERIFY(DeleteChosen(t, none));
    QVERIFY(none.steps.isEmpty());
}

void TestServerTidying::sharedNamesTickByValue()
{
    QList<DriverRecords::InboxRow> rows;
    for (int k = 0; k < 4; ++k)
        rows.append(row(k, box(u"msg"_s, QString::number(10 + k))));
    FakeInbox inbox(rows);
    QVERIFY(DeleteChosen(readTable(rows, { 0, 3 }), inbox));
    QCOMPARE(inbox.steps.filter(u"tick "_s), (QStringList{ u"tick msg=10"_s, u"tick msg=13"_s }));
}

void TestServerTidying::indistinctBoxesTickNothing()
{
    // One name, no value or the same value on every row: no box tells its row.
    for (const QString &value : { QString(), u"on"_s }) {
        QList<DriverRecords::InboxRow> rows;
        for (int k = 0; k < 4; ++k)
            rows.append(row(k, box(u"msg"_s, value)));
        FakeInbox inbox(rows);
        QVERIFY(DeleteChosen(readTable(rows, { 0 }), inbox));
        QVERIFY(MarkChosenUnread(readTable(rows, { 0 }), inbox));
        // The filter uses "tick" without a space, so it also catches "untick all": neither action
        // touches any box.
        QVERIFY(inbox.steps.filter(u"tick"_s).isEmpty());
        QVERIFY(!inbox.steps.contains(u"image i.p.delete.gif"_s));
        // Each of the two actions reports the indistinct boxes once, so the status line appears
        // twice.
        QCOMPARE(inbox.steps.count(u"status "_s + MailCheckTexts::BoxesNotDistinct), 2);
    }
}

void TestServerTidying::boxesNotAsChosenDeleteNothing_data()
{
    QTest::addColumn<QList<InboxActions::Box>>("stuck");
    QTest::addColumn<QList<InboxActions::Box>>("refused");
    QTest::newRow("a row nobody chose stays ticked")
        << QList<InboxActions::Box>{ { u"m3"_s, QString() } } << QList<InboxActions::Box>{};
    QTest::newRow("a chosen box the page will not tick")
        << QList<InboxActions::Box>{} << QList<InboxActions::Box>{ { u"m1"_s, QString() } };
    QTest::newRow("a select-all box stays ticked")
        << QList<InboxActions::Box>{ { u"all"_s, QString() } } << QList<InboxActions::Box>{};
}

void TestServerTidying::boxesNotAsChosenDeleteNothing()
{
    QFETCH(QList<InboxActions::Box>, stuck);
    QFETCH(QList<InboxActions::Box>, refused);
    FakeInbox inbox;
    inbox.stuck = stuck;
    inbox.refused = refused;
    // Rows 0 and 1 are chosen. In each case the ticked set differs from the chosen set, so the
    // delete image must not be clicked.
    QVERIFY(DeleteChosen(readTable(namedRows(), { 0, 1 }), inbox));
    QVERIFY(!inbox.steps.contains(u"image i.p.delete.gif"_s));
    QVERIFY(inbox.steps.contains(u"status "_s + MailCheckTexts::BoxesNotAsChosen));
    // What was ticked is cleared again.
    QCOMPARE(inbox.steps.constLast(), u"untick all"_s);
}

void TestServerTidying::newerPageFindsEachMessageByIdentity_data()
{
    QTest::addColumn<QString>("valueStyle");
    QTest::addColumn<QStringList>("ticked");
    // Positional names: the new message on top takes "m0", every other row
    // moves one name down.
    QTest::newRow("positional names") << u"none"_s << QStringList{ u"tick m2"_s, u"tick m4"_s };
    QTest::newRow("positional names, constant values") << u"on"_s << QStringList{ u"tick m2=on"_s, u"tick m4=on"_s };
}

void TestServerTidying::newerPageFindsEachMessageByIdentity()
{
    QFETCH(QString, valueStyle);
    QFETCH(QStringList, ticked);
    const QString value = valueStyle == u"none"_s ? QString() : valueStyle;
    // The reading: messages 10 to 13 as m0 to m3; 11 and 13 chosen.
    QList<DriverRecords::InboxRow> read;
    for (int k = 0; k < 4; ++k)
        read.append(row(10 + k, box(u"m%1"_s.arg(k), value)));
    // Rows 1 and 3 of the reading are messages 11 and 13, read with the boxes m1 and m3.
    const MessageTable t = readTable(read, { 1, 3 });
    // The page shown for the delete: message 99 arrived meanwhile.
    QList<DriverRecords::InboxRow> shown{ row(99, box(u"m0"_s, value)) };
    for (int k = 0; k < 4; ++k)
        shown.append(row(10 + k, box(u"m%1"_s.arg(k + 1), value)));
    FakeInbox inbox(shown);
    QVERIFY(DeleteChosen(t, inbox));
    QCOMPARE(inbox.steps.filter(u"tick "_s), ticked);
    QVERIFY(inbox.steps.contains(u"image i.p.delete.gif"_s));

    // A chosen message the page no longer shows is not looked for by name.
    shown.removeAt(4);
    FakeInbox gone(shown);
    QVERIFY(DeleteChosen(t, gone));
    QCOMPARE(gone.steps.filter(u"tick "_s), ticked.mid(0, 1));
    QVERIFY(gone.steps.contains(u"status "_s + MailCheckTexts::notFoundOnPage(1)));
}

QTEST_GUILESS_MAIN(TestServerTidying)
#include "tst_servertidying.moc"
