#include "driver/logic/Navigation.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// How one navigation of the driver's browser reads the engine's reports, fed
// in the orders the engine has been seen to use, without a browser.
class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void outcomeOfEachOrder_data();
    void outcomeOfEachOrder();
    void anActionThatBeginsNothingKeepsThePageAsItWas();
    void timeLeftCountsFromOneDeadline();
};

namespace {

const Navigation::Clock::time_point T0{std::chrono::hours(1000)};
const std::string Inbox = "http://mail.test/inbox";
const std::string Message = "http://mail.test/message";
const std::string Blank = "about:blank";

QString outcomeName(Navigation::Outcome outcome)
{
    switch (outcome) {
    case Navigation::Outcome::None:
        return u"none"_s;
    case Navigation::Outcome::Finished:
        return u"finished"_s;
    case Navigation::Outcome::Failed:
        return u"failed"_s;
    case Navigation::Outcome::Download:
        return u"download"_s;
    case Navigation::Outcome::NothingStarted:
        return u"nothing started"_s;
    case Navigation::Outcome::TimedOut:
        return u"timed out"_s;
    case Navigation::Outcome::Stopped:
        return u"stopped"_s;
    }
    return QString();
}

std::string addressOf(const QString &name)
{
    if (name == u"inbox")
        return Inbox;
    if (name == u"message")
        return Message;
    if (name == u"blank")
        return Blank;
    return name.toStdString();
}

// One step of a row, as the engine or the driver would give it:
//   begin ADDRESS | redirect ADDRESS | start | loaded ADDRESS
//   end ok|stopped|STATUS|refused [busy]   ("busy": the engine still loads)
//   download ADDRESS [busy] | acted MS | threw | time MS | stop | leave
// and checks between steps: "=arrived", "=waiting" (what a page wait sees)
// and "=outcome NAME".
NavigationEvent eventOf(const QStringList &words)
{
    const QString &kind = words.at(0);
    const QString argument = words.value(1);
    const bool busy = words.contains(u"busy"_s);
    const auto at = [&argument] { return T0 + std::chrono::milliseconds(argument.toInt()); };
    if (kind == u"begin")
        return NavigationEvent::begin(addressOf(argument));
    if (kind == u"redirect")
        return NavigationEvent::begin(addressOf(argument), true);
    if (kind == u"start")
        return NavigationEvent::loadStarted();
    if (kind == u"loaded")
        return NavigationEvent::documentLoaded(addressOf(argument));
    if (kind == u"end") {
        using End = NavigationEvent::End;
        if (argument == u"ok")
            return NavigationEvent::loadEnded(End::Succeeded, busy);
        if (argument == u"stopped")
            return NavigationEvent::loadEnded(End::Stopped, busy);
        if (argument == u"refused")
            return NavigationEvent::loadEnded(End::Failed, busy, 0, "Connection refused");
        return NavigationEvent::loadEnded(End::Failed, busy, argument.toInt());
    }
    if (kind == u"download")
        return NavigationEvent::download(addressOf(argument), busy);
    if (kind == u"acted")
        return NavigationEvent::acted(at());
    if (kind == u"threw")
        return NavigationEvent::scriptThrew();
    if (kind == u"time")
        return NavigationEvent::time(at());
    if (kind == u"stop")
        return NavigationEvent::stop();
    if (kind == u"leave")
        return NavigationEvent::leave();
    qFatal("unknown step %s", qPrintable(kind));
}

Navigation::Origin originOf(const QString &name)
{
    if (name == u"load")
        return Navigation::Origin::Load;
    if (name == u"park")
        return Navigation::Origin::Park;
    if (name == u"action")
        return Navigation::Origin::Action;
    return Navigation::Origin::Page;
}

} // namespace

void TestNavigation::outcomeOfEachOrder_data()
{
    QTest::addColumn<QString>("origin"); // load of the inbox, park, action, page
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("status");  // the failure's HTTP status; -1 for no failure
    QTest::addColumn<bool>("pending"); // `PendingNavigation` at the end

    const auto steps = [](const char *text) { return QString::fromLatin1(text).split(u';'); };

    // A page load as the engine reports it on an idle machine.
    QTest::newRow("page arrives")
        << u"load"_s << steps("begin inbox;=waiting;start;=waiting;loaded inbox;=arrived;end ok")
        << u"finished"_s << -1 << false;
    QTest::newRow("start reported before the begin")
        << u"load"_s << steps("start;begin inbox;loaded inbox;end ok") << u"finished"_s << -1 << false;
    QTest::newRow("error status told after the load event")
        << u"load"_s << steps("begin inbox;start;loaded inbox;=arrived;=outcome none;end 500")
        << u"failed"_s << 500 << false;
    QTest::newRow("unreachable: the engine's error page, no load event")
        << u"load"_s << steps("begin inbox;start;=waiting;end refused") << u"failed"_s << 0 << false;
    QTest::newRow("ended without a load event")
        << u"load"_s << steps("begin inbox;start;end ok") << u"finished"_s << -1 << false;
    QTest::newRow("stopped by the page after its load event")
        << u"load"_s << steps("begin inbox;start;loaded inbox;end stopped") << u"finished"_s << -1 << false;
    QTest::newRow("stopped before its document came")
        << u"load"_s << steps("begin inbox;start;end stopped") << u"stopped"_s << -1 << false;
    QTest::newRow("redirect keeps the load's own status")
        << u"load"_s << steps("begin inbox;start;redirect message;loaded message;end 404")
        << u"failed"_s << 404 << false;

    // Reports of other loads, which must not end this one.
    QTest::newRow("end of the load left, delivered after this one began")
        << u"load"_s << steps("begin inbox;end 500;=waiting;start;loaded inbox;end ok")
        << u"finished"_s << -1 << false;
    QTest::newRow("late load event of the blank page parked on")
        << u"load"_s << steps("begin inbox;start;loaded blank;=waiting;loaded inbox;=arrived;end ok")
        << u"finished"_s << -1 << false;
    QTest::newRow("parking waits for the blank page alone")
        << u"park"_s << steps("begin blank;start;loaded inbox;=waiting;loaded blank;=arrived;end ok")
        << u"finished"_s << -1 << false;
    QTest::newRow("parked while the last page still loads: one end, nothing else")
        << u"park"_s << steps("=waiting;end ok;=arrived") << u"finished"_s << -1 << false;
    QTest::newRow("parking is not ended by a load it cut short")
        << u"park"_s << steps("start;end 500 busy;=waiting;loaded blank;end ok") << u"finished"_s << -1
        << false;
    QTest::newRow("cut short by a later document, which fails")
        << u"load"_s
        << steps("begin inbox;start;begin message;end ok busy;=waiting;start;loaded message;end 500")
        << u"failed"_s << 500 << false;
    QTest::newRow("cut short by a later document, which arrives")
        << u"load"_s
        << steps("begin inbox;start;begin message;end 500 busy;start;loaded message;end ok")
        << u"finished"_s << -1 << false;

    // Merged loads, measured on Qt WebEngine 6.4: a navigation begun between
    // a page's load event and the engine's end of that load is never reported
    // as started, and the one end carries the first page's address and status.
    QTest::newRow("merged: the first page's failure is not the next page's")
        << u"load"_s << steps("begin inbox;start;loaded inbox;begin message;=waiting;loaded message;end 500")
        << u"finished"_s << -1 << false;
    QTest::newRow("merged: the first page's success tells nothing either")
        << u"load"_s << steps("begin inbox;start;loaded inbox;begin message;loaded message;end ok")
        << u"finished"_s << -1 << false;
    QTest::newRow("merged: begun while the last page's end was still to come")
        << u"load"_s << steps("begin message;loaded message;=arrived;end 500") << u"finished"_s << -1
        << false;
    QTest::newRow("merged: begun while the blank page parked on still loaded")
        << u"load"_s << steps("begin inbox;loaded blank;=waiting;loaded inbox;end ok") << u"finished"_s
        << -1 << false;
    QTest::newRow("merged: an action's page on a page still loading")
        << u"action"_s << steps("acted 0;begin message;time 400;=waiting;loaded message;end 500")
        << u"finished"_s << -1 << false;
    QTest::newRow("merged: its document never comes")
        << u"load"_s << steps("begin message;end ok;=waiting;time 60000") << u"timed out"_s << -1 << true;

    // Actions: a click or a script may start a navigation, a moment later.
    QTest::newRow("action begins within the grace")
        << u"action"_s << steps("acted 0;time 299;=waiting;begin message;time 5000;=waiting;start;loaded message;end ok")
        << u"finished"_s << -1 << false;
    QTest::newRow("action's page came while its script ran")
        << u"action"_s << steps("begin message;start;loaded message;end ok;acted 0") << u"finished"_s
        << -1 << false;
    QTest::newRow("action begins nothing within the grace")
        << u"action"_s << steps("acted 0;time 299;=waiting;time 300") << u"nothing started"_s << -1
        << false;
    QTest::newRow("a second action gives the grace afresh")
        << u"action"_s << steps("acted 0;acted 250;time 400;=waiting;time 550") << u"nothing started"_s
        << -1 << false;
    QTest::newRow("action that clicked nothing")
        << u"action"_s << steps("time 0") << u"nothing started"_s << -1 << false;
    QTest::newRow("action whose script threw")
        << u"action"_s << steps("threw;=arrived") << u"nothing started"_s << -1 << false;
    QTest::newRow("reports before the action began one are not its")
        << u"action"_s << steps("loaded inbox;end 500;acted 0;=waiting;time 300") << u"nothing started"_s
        << -1 << false;
    QTest::newRow("a page begun by itself")
        << u"page"_s << steps("begin message;start;loaded message;end ok") << u"finished"_s << -1 << false;

    // Downloads: the service answered a page address with a file.
    QTest::newRow("answered with a file while the engine loads")
        << u"load"_s << steps("begin inbox;start;download inbox busy") << u"download"_s << -1 << false;
    QTest::newRow("answered with a file after a redirect")
        << u"load"_s << steps("begin inbox;start;redirect message;download message busy") << u"download"_s
        << -1 << false;
    QTest::newRow("answered with a file: the engine's stop before the file")
        << u"load"_s << steps("begin inbox;start;end stopped;download inbox") << u"stopped"_s << -1
        << false;
    QTest::newRow("a late file of another download is not the page")
        << u"load"_s << steps("begin inbox;start;download message busy;=waiting;loaded inbox;end ok")
        << u"finished"_s << -1 << false;

    // Time, Stop and leaving: the outcome stays, whatever comes after.
    QTest::newRow("deadline before the page")
        << u"load"_s << steps("begin inbox;start;time 59999;=waiting;time 60000;loaded inbox;end 500")
        << u"timed out"_s << -1 << true;
    QTest::newRow("deadline after the load event waits no more")
        << u"load"_s << steps("begin inbox;start;loaded inbox;time 60000;=outcome none;end ok")
        << u"finished"_s << -1 << false;
    QTest::newRow("stop")
        << u"load"_s << steps("begin inbox;start;stop;loaded inbox;end ok") << u"stopped"_s << -1 << false;
    QTest::newRow("left after its load event")
        << u"load"_s << steps("begin inbox;start;loaded inbox;leave;end 500") << u"finished"_s << -1
        << false;
    QTest::newRow("left before its page came")
        << u"load"_s << steps("begin inbox;start;leave;loaded inbox") << u"stopped"_s << -1 << false;
    QTest::newRow("failure is final")
        << u"load"_s << steps("begin inbox;start;loaded inbox;end 500;begin message;start;loaded message;end ok")
        << u"failed"_s << 500 << false;
}

void TestNavigation::outcomeOfEachOrder()
{
    QFETCH(QString, origin);
    QFETCH(QStringList, steps);
    QFETCH(QString, outcome);
    QFETCH(int, status);
    QFETCH(bool, pending);

    const Navigation::Origin from = originOf(origin);
    std::string address;
    if (from == Navigation::Origin::Load)
        address = Inbox;
    else if (from == Navigation::Origin::Park)
        address = Blank;
    Navigation navigation(from, address);
    navigation.setLimit(T0, 60000ms);

    for (const QString &step : std::as_const(steps)) {
        const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
        const QByteArray where = (u"at \""_s + step + u'"').toUtf8();
        if (words.at(0) == u"=arrived") {
            QVERIFY2(navigation.arrived(), where.constData());
        } else if (words.at(0) == u"=waiting") {
            QVERIFY2(!navigation.arrived(), where.constData());
        } else if (words.at(0) == u"=outcome") {
            QCOMPARE(outcomeName(navigation.outcome()), words.mid(1).join(u' '));
        } else {
            const bool wasEnded = navigation.ended();
            const bool changed = navigation.feed(eventOf(words));
            // One outcome: once there is one, nothing changes it.
            QVERIFY2(!(wasEnded && changed), where.constData());
        }
    }

    QCOMPARE(outcomeName(navigation.outcome()), outcome);
    QCOMPARE(navigation.ended(), outcome != u"none");
    QCOMPARE(navigation.state() == Navigation::State::Ended, navigation.ended());
    QCOMPARE(navigation.pending(), pending);
    const std::optional<Navigation::Failure> failure = navigation.failure();
    QCOMPARE(failure.has_value(), status >= 0);
    if (failure) {
        QCOMPARE(failure->httpStatus, status);
        // A failure without a status keeps the engine's words.
        QCOMPARE(failure->reason.empty(), status > 0);
    }
}

void TestNavigation::anActionThatBeginsNothingKeepsThePageAsItWas()
{
    Navigation failed(Navigation::Origin::Load, Inbox);
    failed.feed(NavigationEvent::begin(Inbox));
    failed.feed(NavigationEvent::loadStarted());
    failed.feed(NavigationEvent::loadEnded(NavigationEvent::End::Failed, false, 502));
    QCOMPARE(failed.outcome(), Navigation::Outcome::Failed);

    // A box ticked on the failed page, then a wait whose grace passed: the
    // browser still shows the failed page.
    Navigation tick(Navigation::Origin::Action, {}, &failed);
    tick.feed(NavigationEvent::acted(T0));
    tick.feed(NavigationEvent::time(T0 + 300ms));
    QCOMPARE(tick.outcome(), Navigation::Outcome::NothingStarted);
    QVERIFY(tick.failure().has_value());
    QCOMPARE(tick.failure()->httpStatus, 502);
    tick.markPageKeepsLoading();

    // So does the next action on it, until one begins a navigation: then the
    // page is the new one's.
    Navigation click(Navigation::Origin::Action, {}, &tick);
    QCOMPARE(click.failure()->httpStatus, 502);
    QVERIFY(click.pageKeepsLoading());
    click.feed(NavigationEvent::begin(Message));
    QVERIFY(!click.failure().has_value());

    // A page that arrived leaves no failure to the action after it.
    Navigation arrived(Navigation::Origin::Load, Inbox);
    arrived.feed(NavigationEvent::begin(Inbox));
    arrived.feed(NavigationEvent::loadStarted());
    arrived.feed(NavigationEvent::loadEnded(NavigationEvent::End::Succeeded, false));
    QVERIFY(!Navigation(Navigation::Origin::Action, {}, &arrived).failure().has_value());
    QVERIFY(!Navigation(Navigation::Origin::Action, {}, &arrived).pageKeepsLoading());
}

void TestNavigation::timeLeftCountsFromOneDeadline()
{
    Navigation action(Navigation::Origin::Action, {});
    // Before any wait, nothing bounds it.
    QVERIFY(action.remaining(T0) >= 1h);
    action.setLimit(T0, 1000ms);
    action.setLimit(T0 + 500ms, 60000ms); // a later wait does not move the deadline
    QCOMPARE(action.remaining(T0 + 400ms), 600ms);
    QCOMPARE(action.remaining(T0 + 2000ms), 0ms);
    // Rounded up, so a wait never ends just before the moment it waits for.
    QCOMPARE(action.remaining(T0 + std::chrono::microseconds(999500)), 1ms);

    // The grace of an action decides first, while nothing began.
    QCOMPARE(action.untilDecision(T0), 0ms);
    action.feed(NavigationEvent::acted(T0 + 100ms));
    QCOMPARE(action.untilDecision(T0 + 150ms), 250ms);
    action.feed(NavigationEvent::begin(Message));
    QCOMPARE(action.untilDecision(T0 + 150ms), 850ms);

    // A grace that would outlast the deadline ends with it.
    Navigation late(Navigation::Origin::Action, {});
    late.setLimit(T0, 100ms);
    late.feed(NavigationEvent::acted(T0 + 50ms));
    QCOMPARE(late.untilDecision(T0 + 50ms), 50ms);
    late.feed(NavigationEvent::time(T0 + 100ms));
    QCOMPARE(late.outcome(), Navigation::Outcome::NothingStarted);
}

QTEST_APPLESS_MAIN(TestNavigation)

#include "tst_navigation.moc"
