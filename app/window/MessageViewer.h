#pragma once

#include <QTimer>
#include <QWebEngineView>

struct MainWindowState;
class QWebEngineProfile;

// The viewer pane: shows a message file as it lies on disk, or a blank page,
// in a browser profile of its own. Its read timer turns a shown unread message
// read after three seconds.
class MessageViewer : public QWebEngineView
{
    Q_OBJECT

public:
    MessageViewer(MainWindowState &state, QWidget *parent = nullptr);
    ~MessageViewer() override;

    // Loads the file by its full local path.
    void showMessageFile(const QString &path);
    // Loads "about:blank".
    void showBlank();

    static constexpr int ReadDelayMilliseconds = 3000;
    void armReadTimer();
    void stopReadTimer();
    bool readTimerActive() const { return m_readTimer.isActive(); }

    // The address most recently asked for, for the window's own checks.
    QUrl requestedUrl() const { return m_requestedUrl; }

signals:
    // The shown message has been on screen for three seconds.
    void readDelayElapsed();

private:
    MainWindowState &m_state;
    QWebEngineProfile *m_profile;
    QWebEnginePage *m_page;
    QTimer m_readTimer;
    QUrl m_requestedUrl;
};
