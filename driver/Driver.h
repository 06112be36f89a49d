#pragma once

#include "common/DataDirectory.h"
#include "driver/logic/MessageRecord.h"
#include "driver/ProgressWindow.h"
#include "common/Settings.h"
#include "driver/pages/StopFlag.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class DriverPage;
class QWebEngineProfile;

// The driver's whole state and its top-level operations: the account table and
// options read from the settings files, the message table of the account being
// worked on, the stop flag, the progress window and the hidden browser page
// with its own profile, whose cookies hold the service's session. The library's
// five exports drive one instance of it; tests make their own.
class Driver : public QObject
{
    Q_OBJECT

public:
    static inline const QString MyWaveResource = QStringLiteral(":/rovix/MyWave.wav");

    explicit Driver(const DataDirectory &dataDirectory, QObject *parent = nullptr);
    ~Driver() override;

    // Creates the hidden progress window and its browser, kept on top of the host
    // window when one is given; a second call returns the same window.
    ProgressWindow *CreateForm(QWidget *host = nullptr);
    // Stops the browser and frees the window, the page and then the profile, so
    // that no browser process stays behind.
    void FreeForm();
    // Rereads the settings and shows the progress window, minimised when the
    // flag is 1. Throws FileError when a settings file cannot be read.
    void VisibleForm(std::uint8_t flag);
    // The whole mail check over every account (see MailCheckRun). Needs the
    // window of CreateForm; without it there is nothing to run.
    bool CheckMail();
    bool SendMail(std::int32_t accountIndex);

    // Reads "accounts.txt" (at most acount::Capacity accounts), the driver's
    // options and the deployment values, and clears the stop flag.
    void LoadSettings();
    // Why the last reading of the settings failed, or empty.
    const QString &settingsError() const { return m_settingsError; }
    // Plays the new-mail sound and returns when it has ended. A machine without
    // sound output plays nothing; a missing resource throws DriverError
    // "Cannot read MyWave".
    void PlayNewMailSound(const QString &resource = MyWaveResource);
    void ClearMessageTable();

    // Shows an error that ended an exported call: in the status line (unless it
    // came from a page, which keeps the status of the step that failed) and,
    // when interactive, in a message box.
    void reportError(const QString &text, bool keepStatus);
    void setInteractive(bool interactive) { m_interactive = interactive; }
    // Whether the driver may ask the user in a modal message box; the exports
    // may, tests do not.
    bool isInteractive() const { return m_interactive; }

    const DataDirectory &dataDirectory() const { return m_dataDirectory; }
    const acount &accounts() const { return m_accounts; }
    MessageTable &messageTable() { return m_messageTable; }
    const MailOptions &options() const { return m_options; }
    const DeploymentValues &deployment() const { return m_deployment; }
    StopFlag &stopRequested() { return m_stop; }
    bool selectionConfirmed() const { return m_selectionConfirmed; }
    void setSelectionConfirmed(bool confirmed) { m_selectionConfirmed = confirmed; }

    ProgressWindow *window() const { return m_window; }
    DriverPage *page() const { return m_page; }

    // "Stop": hides the selection panel, owes a sign-out to the next run, sets
    // the stop flag, says so and parks the browser.
    void stop();

private:
    void onWindowClosed();

    DataDirectory m_dataDirectory;
    acount m_accounts;
    MessageTable m_messageTable;
    MailOptions m_options;
    DeploymentValues m_deployment;
    QString m_settingsError;
    StopFlag m_stop;
    bool m_selectionConfirmed = false;
    bool m_interactive = false;

    QPointer<ProgressWindow> m_window;
    QWebEngineProfile *m_profile = nullptr;
    DriverPage *m_page = nullptr;
};
