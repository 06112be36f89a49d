#pragma once

#include <QTimer>
#include <QWebEngineView>

#include <functional>

struct MainWindowState;
class QPrinter;
class ViewerPage;
class ViewerProfile;

// The viewer pane: shows a message file as it lies on disk, or a blank page,
// in a browser profile of its own. Its read timer reports when a shown unread
// message has been on screen for three seconds; the message operations turn
// it read.
class MessageViewer : public QWebEngineView
{
    Q_OBJECT

public:
    MessageViewer(MainWindowState &state, QWidget *parent = nullptr);
    ~MessageViewer() override;

    // Loads the file by its full local path. With AllowNavigation off the
    // page already shown stays (the guard refuses the load).
    void showMessageFile(const QString &path);
    // Loads "about:blank".
    void showBlank();

    // Sets the zoom of the shown document's body ("2.0", "0.50"; an empty
    // text gives the page its natural size). Runs in the application's own
    // script world: the page's scripts are off, ours still run.
    void setBodyZoom(const QString &zoomText);

    // Prints the shown page on an already set-up printer and returns when the
    // engine reports it done, keeping the event loop running meanwhile. The
    // engine's errors are swallowed: the result only says whether it printed.
    // The printer must outlive the print, which may be longer than the call.
    bool printSynchronously(QPrinter *printer);
    // From the start of a print until the engine reports it finished.
    bool printing() const { return m_printing; }

    // Saves the shown page as a file; the page alone (html) or with its
    // images in one file (mhtml, by the file's suffix).
    void saveTo(const QString &filePath);

    static constexpr int ReadDelayMilliseconds = 3000;
    void armReadTimer();
    void stopReadTimer();
    bool readTimerActive() const { return m_readTimer.isActive(); }

    // The address most recently asked for, for the window's own checks.
    QUrl requestedUrl() const { return m_requestedUrl; }
    // The message file whose page is shown (or being loaded); empty for the
    // blank page.
    QString shownMessageFile() const { return m_shownMessageFile; }

    ViewerPage *viewerPage() const { return m_page; }
    ViewerProfile *viewerProfile() const { return m_profile; }

signals:
    // The shown message has been on screen for three seconds.
    void readDelayElapsed();

private:
    void waitForPrintFinished();

    MainWindowState &m_state;
    ViewerProfile *m_profile;
    ViewerPage *m_page;
    QTimer m_readTimer;
    QUrl m_requestedUrl;
    QString m_shownMessageFile;
    bool m_printing = false;
    bool m_printed = false;
};
