#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <functional>

class StopFlag;

// A signal that ends a wait's sleep at once, so that the wait looks at its
// condition again instead of at its next poll.
class WakeSignal
{
public:
    // A null sender wakes nothing.
    template<typename Sender, typename Signal>
    WakeSignal(const Sender *sender, Signal signal)
        : m_connect([sender, signal](const QObject *context, const std::function<void()> &wake) {
              if (!sender)
                  return QMetaObject::Connection();
              return QObject::connect(sender, signal, context, [wake] { wake(); });
          })
    {
    }

    QMetaObject::Connection connect(const QObject *context, const std::function<void()> &wake) const
    {
        return m_connect(context, wake);
    }

private:
    std::function<QMetaObject::Connection(const QObject *, const std::function<void()> &)>
        m_connect;
};

enum class WaitResult {
    Met,          // the condition held
    LimitReached, // the limit ran out first
    Stopped,      // the stop flag was raised first
};

// Keeps the event loop running, in a loop of its own, until the condition
// holds, the stop flag is raised or the limit has run out, and says which came
// first. The condition is looked at before anything else (a condition that
// already holds costs no waiting), again whenever one of the wake signals is
// emitted, and at least every poll interval. Raising the stop flag wakes the
// wait at once. A wait that is told to stop while its condition holds has
// still met it.
//
// Every wait of the program that pumps events goes through here, so that each
// of them honours "Stop" and has a limit.
WaitResult waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit,
                   const StopFlag *stop, const QList<WakeSignal> &wakeSignals = {},
                   std::chrono::milliseconds poll = std::chrono::milliseconds(500));
