#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTime>

// Accounts that are not to be signed in to again for now, kept in the
// settings folder ("signin_waits.txt") across checks and restarts. Real
// services lock an account after a few wrong passwords, so a refused
// password is not tried again by a check the interval timer started: only
// a check the user started, or a changed password (told by a hash of it; the
// password itself stays in "accounts.txt" alone), tries again. A sign-in that
// failed by time-out or server error waits 1, 2, 4 ... up to 60 minutes
// before the timer tries it again.
//
// The driver writes the file and the program reads it to say which accounts
// wait. The two are updated apart, so the reader takes what it does not know
// as nothing known: a line of an unknown kind or with fields it cannot read
// is left out (that account is tried), and a file of another format version
// says nothing at all. Format, lines of tab-separated fields in UTF-8:
//
//     format  1                                  (first; missing in older files)
//     <address>  refused  <password hash>
//     <address>  fault    <faults in a row>  <retry time, ISO 8601 UTC>
//
// Fields after the known ones are ignored, so a later writer may add some
// without a new version; a change older readers would misread takes a new
// version number.
//
// The driver cannot tell from its exports who started a check, so the
// program writes the one-line marker Settings::UserCheckFile just before it
// runs a check the user asked for; the run takes (reads and removes) it.
class SignInWaits
{
public:
    static inline const QString FileName = QStringLiteral("signin_waits.txt");
    static constexpr int FormatVersion = 1;
    static constexpr int LongestWaitMinutes = 60;

    enum class Decision { Try, WaitForPassword, WaitForService };

    // Reads the file; none means no account waits. Throws FileError when it
    // is there but unreadable.
    explicit SignInWaits(const QString &settingsPath);

    Decision decide(const QString &address, const QString &password, const QDateTime &now,
                    bool userStarted) const;
    // When a service fault lets the account be tried again.
    QDateTime retryAt(const QString &address) const;

    void recordRefused(const QString &address, const QString &password);
    void recordServiceFault(const QString &address, const QDateTime &now);
    void recordSignedIn(const QString &address);

    // Writes the file in this format version when something changed,
    // atomically. Throws FileError.
    void save();

    static QString passwordHash(const QString &address, const QString &password);

    // What the progress window and the program's notification-area tip say
    // of an account the timer's check leaves alone: after a refused password,
    // and after a service fault, tried again from the time given.
    static QString waitingForPassword(const QString &account);
    static QString waitingForService(const QString &account, const QTime &from);

private:
    struct Wait
    {
        bool refused = false;      // else a service fault
        QString passwordHash;      // the refused password's
        int faults = 0;            // service faults in a row
        QDateTime retryAt;         // after a service fault
    };

    QString m_path;
    QMap<QString, Wait> m_waits; // by address, lower case
    bool m_changed = false;
};
