/*
 * Gives the update check its user-facing side. The constructor builds the driver-choice inputs and
 * an UpdateCheck, and wires the check's download signals to one reusable progress dialog whose
 * Cancel goes back to the check. checkForUpdate runs the check with confirm as its question, then
 * hands the outcome to report, which picks the message box. runScheduledCheck makes the same call
 * only when the key, the installed-release file and the schedule allow it. settleLastUpdate runs
 * at start-up and startUpdater at exit; a completed update sets UpdatePending on the shared window
 * state.
 */
#include "app/update/UpdateController.h"

#include "app/update/logic/DriverChoice.h"
#include "app/update/logic/DriverSignature.h"
#include "app/update/logic/UpdateFiles.h"
#include "app/update/logic/UpdateRecord.h"
#include "app/update/logic/UpdateSchedule.h"
#include "app/update/logic/UpdaterLaunch.h"
#include "app/window/ErrorBoundary.h"
#include "common/FileError.h"
#include "app/window/MainWindowState.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScopeGuard>

namespace {

QString boxTitle()
{
    return QStringLiteral("Zentrio+");
}

// Everything a box of the update check shows may carry the server's words
// (a release's name, a reason): plain text, never markup.
QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton preferred)
{
    // Plain text format keeps markup in server-supplied text from being interpreted. The preferred
    // button is the one Enter presses, and exec's int result is cast back to the button pressed.
    QMessageBox box(icon, boxTitle(), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(preferred);
    return QMessageBox::StandardButton(box.exec());
}

QString withDetail(const QString &notice, const QString &detail)
{
    // An empty detail gives the notice alone; otherwise a blank line separates the notice from the
    // detail.
    return detail.isEmpty() ? notice : notice + QStringLiteral("\n\n") + detail;
}

QString kilobytes(qint64 bytes)
{
    // Rounds up, so 1 byte shows as 1 KB and 2049 bytes as 3 KB; the number is formatted in the
    // current locale.
    return QLocale().toString((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

} // namespace

UpdateController::UpdateController(MainWindowState &state, const DeploymentValues &deployment, QWidget *window)
    : QObject(window)
    , m_state(state)
    , m_window(window)
    , m_inputs(DriverChoiceInputs::forProgram(
          state.DataDirectory.root(), UpdateRecord::keyLine(state.DataDirectory, QCoreApplication::applicationDirPath())))
    , m_check(new UpdateCheck(state.DataDirectory, deployment.UpdateAddress, m_inputs, this))
    , m_progress(new QProgressDialog(window))
{
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setWindowTitle(QStringLiteral("Update"));
    m_progress->setWindowModality(Qt::ApplicationModal);
    m_progress->setCancelButtonText(QStringLiteral("Cancel"));
    // With auto reset off, a value equal to the maximum (0 in the busy 0..0 range) does not reset
    // the dialog. With auto close off, it does not close it either, so the dialog is hidden only
    // on downloadFinished.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumWidth(380);
    // Leaves the dialog hidden until downloadStarted prepares it for a stage.
    m_progress->reset();
    m_progress->hide();
    // The dialog's Cancel is forwarded straight to the running check.
    connect(m_progress, &QProgressDialog::canceled, m_check, &UpdateCheck::cancel);
    connect(m_check, &UpdateCheck::downloadStarted, this, &UpdateController::downloadStarted);
    connect(m_check, &UpdateCheck::downloadProgress, this, &UpdateController::downloadProgress);
    // The dialog is the context object, so this connection is dropped if the dialog goes first.
    connect(m_check, &UpdateCheck::downloadFinished, m_progress, [this] {
        m_progress->reset();
        m_progress->hide();
    });
    // Quitting ends every event loop, the download's too; it ends as cancelled.
    connect(qApp, &QCoreApplication::aboutToQuit, m_check, &UpdateCheck::cancel);
}

QString UpdateController::noConnectionNotice()
{
    return QStringLiteral("Update is not executed. No connections with Internet!");
}

QString UpdateController::notNeededNotice()
{
    return QStringLiteral("Update does not need!");
}

QString UpdateController::question(const QString &releaseName)
{
    return QStringLiteral("There are renovations for Zentrio+! Do you want update(") + releaseName
        + QStringLiteral(")?");
}

QString UpdateController::completeNotice()
{
    return QStringLiteral("Update is complete! Rerun Zentrio+!");
}

QString UpdateController::failNotice()
{
    return QStringLiteral("Update is fail!");
}

void UpdateController::setDriverInputs(const DriverChoiceInputs &inputs)
{
    m_inputs = inputs;
    m_check->setInputs(inputs);
}

QString UpdateController::noKeyNotice()
{
    return QStringLiteral("This copy has no update key; updates come with the package.");
}

// Works out the version actually loaded (0 when no path is given) and the reason, if any, that a
// newer per-user driver was passed over. UpdateRecord then settles the record against both. A
// FileError there is shown and leaves the notice empty, and the leftover folders are removed
// either way.
void UpdateController::settleLastUpdate(const QString &loadedDriver)
{
    const DriverChoice choice = chooseDriverToLoad(m_inputs);
    const qint64 loaded = loadedDriver.isEmpty() ? 0 : versionOfLoaded(m_inputs, loadedDriver);
    QString notice;
    try {
        notice = UpdateRecord::settle(m_state.DataDirectory, loaded, choice.passedOver);
    } catch (const FileError &) {
        // Said, and the start goes on: the records stay for the next one.
        ErrorBoundary::showCurrentException();
    }
    ReleaseFiles::removeLeftovers(m_inputs, loadedDriver);
    if (!notice.isEmpty()) {
        // Also for whoever started the program from a terminal.
        qWarning("%s", qPrintable(notice));
        ErrorBoundary::showInformation(m_window, notice);
    }
}

// The scope guard clears m_checking even when run or report throws, so a later Update is not
// refused for good.
void UpdateController::checkForUpdate()
{
    // A second "Update" while one runs brings its progress forward.
    if (m_checking) {
        if (m_progress->isVisible()) {
            m_progress->raise();
            m_progress->activateWindow();
        }
        return;
    }
    m_checking = true;
    const auto done = qScopeGuard([this] { m_checking = false; });
    report(m_check->run([this](const QString &name) { return confirm(name); }));
}

void UpdateController::runScheduledCheck(QDate today)
{
    // A copy without a key is updated by its package; it says so when asked,
    // not at every start.
    if (!DriverSignature::isKey(m_inputs.publicKey))
        return;
    if (!QFile::exists(m_state.DataDirectory.settingsFile(UpdateFiles::InstalledFile)))
        return;
    const UpdateFiles::InstalledRelease installed = UpdateFiles::readInstalled(m_state.DataDirectory);
    if (installed.schedule == UpdateSchedule::Manual)
        return;
    const QDate installedDate = UpdateFiles::installedReleaseDate(m_state.DataDirectory, installed);
    if (UpdateSchedule::isCheckDue(installedDate, today, installed.schedule))
        checkForUpdate();
}

void UpdateController::startUpdater()
{
    // Only a portable copy swaps its driver in place; an installed one takes
    // the verified per-user driver at its next start, and starts nothing.
    if (m_inputs.isPortable())
        UpdaterLaunch::start(m_inputs.programDir);
}

bool UpdateController::confirm(const QString &releaseName)
{
    // Kept for the download stage's label, which names the release being fetched.
    m_releaseName = releaseName;
    // Yes is the default button, so Enter accepts the update.
    return ask(m_window, QMessageBox::Question, question(releaseName), QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes)
        == QMessageBox::Yes;
}

void UpdateController::report(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::NoKey:
        // For NoKey, the check's failure detail is the whole message, with no fixed notice before
        // it.
        ask(m_window, QMessageBox::Information, m_check->failureDetail(), QMessageBox::Ok, QMessageBox::Ok);
        break;
    case UpdateOutcome::NoConnection:
        ask(m_window, QMessageBox::Information, withDetail(noConnectionNotice(), m_check->failureDetail()),
            QMessageBox::Ok, QMessageBox::Ok);
        break;
    case UpdateOutcome::NotNeeded:
        ask(m_window, QMessageBox::Question, notNeededNotice(), QMessageBox::Ok, QMessageBox::Ok);
        break;
    case UpdateOutcome::Completed:
        // Set before the box is shown, marking on the shared state that a new driver is waiting.
        m_state.UpdatePending = true;
        ask(m_window, QMessageBox::Information, completeNotice(), QMessageBox::Ok, QMessageBox::Ok);
        break;
    case UpdateOutcome::Failed:
        ask(m_window, QMessageBox::Information, withDetail(failNotice(), m_check->failureDetail()),
            QMessageBox::Ok, QMessageBox::Ok);
        break;
    case UpdateOutcome::Declined:
    case UpdateOutcome::Cancelled:
        // The user's own choice needs no message.
        break;
    }
}

// Each stage starts from a reset dialog in busy mode (range 0..0) until downloadProgress learns a
// total. The release-info stage waits 600 ms before it appears; the download itself appears at
// once.
void UpdateController::downloadStarted(UpdateCheck::Stage stage)
{
    m_progress->reset();
    if (stage == UpdateCheck::Stage::ReleaseInfo) {
        m_progress->setLabelText(QStringLiteral("Looking for a newer web-mail driver..."));
        // A quick answer shows no window at all.
        m_progress->setMinimumDuration(600);
    } else {
        m_progress->setLabelText(QStringLiteral("Downloading the new web-mail driver (%1)...").arg(m_releaseName));
        m_progress->setMinimumDuration(0);
    }
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
}

// A total of 0 or less means the size is unknown, so the bar stays busy. Otherwise both counts
// round up to kilobytes: 1,500,000 of 3,000,000 bytes gives value 1465 in range 0..2930.
void UpdateController::downloadProgress(qint64 received, qint64 total)
{
    if (total <= 0) {
        m_progress->setRange(0, 0);
        return;
    }
    // In kilobytes, so that a large file stays within the bar's int range.
    m_progress->setRange(0, int((total + 1023) / 1024));
    m_progress->setValue(int((received + 1023) / 1024));
    // Byte counts are added only in the download stage, which is recognised by its label, and only
    // once a release name was confirmed. The release-info stage keeps its own label.
    if (!m_releaseName.isEmpty() && m_progress->labelText().startsWith(u"Downloading"))
        m_progress->setLabelText(QStringLiteral("Downloading the new web-mail driver (%1)...\n%2 of %3")
                                     .arg(m_releaseName, kilobytes(received), kilobytes(total)));
}
