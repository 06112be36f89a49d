#pragma once

#include <QObject>

// `StopRequested`: set by "Stop" and by closing the progress window, cleared
// when a run begins and never while one is in progress, so a stop holds until
// the run it stopped has ended. Waits (see Wait.h) look at it, and also listen
// for raised() so that they wake at once instead of at their next poll.
class StopFlag : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isSet() const { return m_set; }

    void set()
    {
        m_set = true;
        emit raised();
    }

    void clear() { m_set = false; }

signals:
    void raised();

private:
    bool m_set = false;
};
