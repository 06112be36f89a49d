#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

// Accounts that are not to be signed in to again for now, kept in the
// settings folder ("signin_waits.txt") across checks and restarts. Real
// services lock an account after a few wrong passwords, so a refused
// password is not tried again by a check the interval timer started: only
// a check the user started, or a changed password (told by a hash of it; the
// password itself stays in "accounts.txt" alone), tries again. A sign-in that
// failed by time-out or server error waits 1, 2, 4 ... up to 60 minutes
// before the timer tries it again.
//
// The driver cannot tell from its exports who started a check, so the
// program writes the one-line marker Settings::UserCheckFile just before it
// runs a check the user asked for; the run takes (reads and removes) it.
class SignInWaits
{
public:
    static inline const QString FileName = QStringLiteral("signin_waits.txt");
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

    // Writes the file when something changed, atomically. Throws FileError.
    void save();

    static QString passwordHash(const QString &address, const QString &password);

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
