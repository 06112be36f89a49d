#pragma once

#include "common/DataDirectory.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class DataDirectory;
class DriverLibrary;
class QDateTime;
class QTimer;
class QWidget;

// The mail check command: has the web-mail driver make its progress window,
// checks mail by hand, once at the first paint and on the interval timer, and
// keeps a second check from starting while one runs (the driver's `Busy`; a
// second request only shows the progress window again).
//
// A check also waits while a file command of the message list runs: the
// check's own event loop would let the user and the timers into files that
// are moving, and its relisting of the Inbox would land in the middle of the
// command's. The wanted check starts when resumeAfterFileCommand() comes.
class MailCheckController : public QObject
{
    Q_OBJECT

public:
    // window: the main window, the progress window's owner; hidden or
    // minimised, it has the progress window come up minimised.
    MailCheckController(const DataDirectory &dataDirectory, DriverLibrary &driver, QWidget *window,
                        QObject *parent = nullptr);
    ~MailCheckController() override;

    // One line per account that a check of the timer leaves alone for now
    // (its password was refused, or its service failed a moment ago), with the
    // reason, as the progress window says it; empty when none waits.
    static QString waitingAccountsText(const DataDirectory &dataDirectory, const QDateTime &now);
    static QString noServiceNotice();

    // Whether a file command runs now; a check wanted meanwhile waits for it.
    void setFileCommandRunning(std::function<bool()> running) { m_fileCommandRunning = std::move(running); }

    DriverLibrary &driver() const { return m_driver; }
    QTimer *intervalTimer() const { return m_intervalTimer; }
    // A check was asked for while a file command ran and has not started yet.
    bool checkWaiting() const { return m_checkWaiting; }
    // The Inbox's message files as the last check began, to tell what it brought.
    const QSet<QString> &inboxBeforeCheck() const { return m_inboxBeforeCheck; }

    // Has the loaded driver create its progress window; a driver that could
    // not be loaded is reported, and the program runs on without it.
    void bindDriver();
    // Frees the progress window and lets the library go (at exit).
    void releaseDriver();
    // A check the user asked for ("Check mail"): it also signs in again to
    // accounts whose password the service refused.
    void checkMail();
    // A check the interval timer or the program's start asked for.
    void checkMailUnattended();
    // Checks once when "deliver at start" is on.
    void runStartupMailCheck();
    // Sets the interval timer from the options (at start-up). A file error,
    // a minutes line that is not a number, or an interval the timer cannot
    // hold (an edited file) throws and leaves the timer as it was.
    void applyIntervalSetting();
    // After the settings dialog closed: only "Ok" with an interval other than
    // the running one restarts the timer, so that Cancel, or Ok without a
    // change, does not put the next check off by a whole interval.
    void applyIntervalAfterSettings(bool dialogAccepted);
    // The file command has ended: a check that waited for it starts now.
    void resumeAfterFileCommand();

signals:
    // A check ran, whatever its outcome.
    void checkEnded();
    // The driver reported a successful check: the Inbox holds the new mail.
    void mailChecked();
    // The user asked for a check, but no service is set to check at; they
    // were told so, and the place to give its address comes next.
    void serviceWanted();

private:
    void runCheck(bool userStarted);

    DataDirectory m_dataDirectory;
    QWidget *m_window;
    DriverLibrary &m_driver;
    QTimer *m_intervalTimer;
    std::function<bool()> m_fileCommandRunning;
    bool m_checkWaiting = false;
    // The check that waits for a file command was asked for by the user.
    bool m_waitingCheckIsUsers = false;
    QSet<QString> m_inboxBeforeCheck;
};
