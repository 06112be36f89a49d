#pragma once

#include "app/update/logic/UpdateCheck.h"
#include "common/Settings.h"

#include <QDate>
#include <QObject>

struct MainWindowState;
class QProgressDialog;
class QWidget;

// The update check as the user meets it: the "Update" command, the scheduled
// check at start-up, the download's progress with its Cancel, the messages
// of each outcome, the updater started at exit, and at the next start the
// word on whether the update took. The work itself is
// UpdateCheck's; this part owns only the windows and `UpdatePending`.
class UpdateController : public QObject
{
    Q_OBJECT

public:
    UpdateController(MainWindowState &state, const DeploymentValues &deployment, QWidget *window);

    // The "Update" command. Throws FileError when "update.txt" cannot be read
    // or a date does not parse.
    void checkForUpdate();
    // At the first paint: runs the check when the schedule says it is due.
    // An installation without "update.txt" has never chosen a schedule, and
    // is not checked.
    void runScheduledCheck(QDate today = QDate::currentDate());
    // At exit, after the driver is unloaded, when a new driver is waiting:
    // a portable copy's updater swaps it in place.
    void startUpdater();
    // At start-up, once the driver is loaded (its path; empty when none):
    // "update.txt" advances when the last update's driver is the one loaded,
    // and the user hears why when it is not.
    void settleLastUpdate(const QString &loadedDriver);

    // Which copy this is: its program folder, its key and its versions. Taken
    // from the running program; a test points it elsewhere.
    void setDriverInputs(const DriverChoiceInputs &inputs);

    bool isChecking() const { return m_checking; }
    // Shown while a download runs; for a look in tests.
    QProgressDialog *progressDialog() const { return m_progress; }

    static QString noConnectionNotice();
    static QString notNeededNotice();
    static QString question(const QString &releaseName);
    static QString completeNotice();
    static QString failNotice();
    static QString noKeyNotice();

private:
    bool confirm(const QString &releaseName);
    void report(UpdateOutcome outcome);
    void downloadStarted(UpdateCheck::Stage stage);
    void downloadProgress(qint64 received, qint64 total);

    MainWindowState &m_state;
    QWidget *m_window;
    DriverChoiceInputs m_inputs;
    UpdateCheck *m_check;
    QProgressDialog *m_progress;
    QString m_releaseName;
    bool m_checking = false;
};
