#include "common/Wait.h"

#include "common/StopFlag.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

using namespace std::chrono;

WaitResult waitFor(const std::function<bool()> &condition, milliseconds limit,
                   const StopFlag *stop, const QList<WakeSignal> &wakeSignals, milliseconds poll)
{
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    // A wake that comes while the condition is being looked at (a condition
    // may pump events itself) must not be lost: the loop is not running then.
    bool woken = false;
    const auto wake = [&woken, &loop] {
        woken = true;
        loop.quit();
    };
    if (stop)
        QObject::connect(stop, &StopFlag::raised, &loop, wake);
    for (const WakeSignal &signal : wakeSignals)
        signal.connect(&loop, wake);

    poll = std::max(poll, milliseconds(1));
    for (;;) {
        woken = false;
        if (condition())
            return WaitResult::Met;
        if (stop && stop->isSet())
            return WaitResult::Stopped;
        const milliseconds elapsed(waited.elapsed());
        if (elapsed >= limit)
            return WaitResult::LimitReached;
        if (woken)
            continue;
        timer.start(std::min(poll, limit - elapsed));
        // An event loop refuses to run once the application is quitting; a wait
        // that can no longer keep the program live ends as if stopped.
        if (loop.exec() < 0)
            return WaitResult::Stopped;
    }
}
