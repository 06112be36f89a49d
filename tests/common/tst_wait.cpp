#include "common/StopFlag.h"
#include "common/Wait.h"

#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(WaitResult)

// The one wait of the program: what ends it, and that it says which.
class tst_Wait : public QObject
{
    Q_OBJECT

public:
    enum class Event {
        HoldsAlready,      // the condition holds before the wait begins
        SetAndSignalled,   // set during the wait, with a wake signal
        SetSilently,       // set during the wait without a signal: the poll sees it
        StopBefore,        // the stop flag is raised before the wait begins
        StopDuring,        // raised during the wait
        StopWhileHolding,  // raised while the condition holds
        Nothing,           // nothing happens until the limit
    };
    Q_ENUM(Event)

private slots:
    void endsAsItSays_data();
    void endsAsItSays();
};

void tst_Wait::endsAsItSays_data()
{
    QTest::addColumn<Event>("event");
    QTest::addColumn<WaitResult>("expected");
    // Whether the event loop ran: a wait whose outcome is already decided must
    // not run it.
    QTest::addColumn<bool>("pumps");

    QTest::newRow("condition holds already") << Event::HoldsAlready << WaitResult::Met << false;
    QTest::newRow("woken by a signal") << Event::SetAndSignalled << WaitResult::Met << true;
    QTest::newRow("seen at the poll") << Event::SetSilently << WaitResult::Met << true;
    QTest::newRow("stopped before") << Event::StopBefore << WaitResult::Stopped << false;
    QTest::newRow("stopped during") << Event::StopDuring << WaitResult::Stopped << true;
    QTest::newRow("stop while the condition holds")
        << Event::StopWhileHolding << WaitResult::Met << false;
    QTest::newRow("limit reached") << Event::Nothing << WaitResult::LimitReached << true;
}

void tst_Wait::endsAsItSays()
{
    QFETCH(Event, event);
    QFETCH(WaitResult, expected);
    QFETCH(bool, pumps);

    StopFlag stop;
    QObject wakeSender;
    bool holds = event == Event::HoldsAlready || event == Event::StopWhileHolding;
    if (event == Event::StopBefore || event == Event::StopWhileHolding)
        stop.set();

    bool pumped = false;
    QTimer::singleShot(0, &stop, [&pumped] { pumped = true; });
    QTimer::singleShot(1ms, &stop, [&] {
        switch (event) {
        case Event::SetAndSignalled:
            holds = true;
            wakeSender.setObjectName(QStringLiteral("woken"));
            break;
        case Event::SetSilently:
            holds = true;
            break;
        case Event::StopDuring:
            stop.set();
            break;
        default:
            break;
        }
    });

    // The limits are generous, so that a wait that missed its wake-up does not
    // meet its condition late instead: after a while the watchdog takes back
    // what the event did, and such a wait ends at its limit.
    bool tooLate = false;
    QTimer::singleShot(10s, &stop, [&] {
        tooLate = true;
        stop.clear();
    });
    const std::chrono::milliseconds limit = event == Event::Nothing ? 100ms : 30s;
    const std::chrono::milliseconds poll = event == Event::SetSilently ? 10ms : 20s;

    const WaitResult result = waitFor([&] { return holds && !tooLate; }, limit, &stop,
                                      {{&wakeSender, &QObject::objectNameChanged}}, poll);
    QCOMPARE(result, expected);
    QCOMPARE(pumped, pumps);
}

QTEST_GUILESS_MAIN(tst_Wait)

#include "tst_wait.moc"
