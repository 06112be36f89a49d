#pragma once

#include <QWebEnginePage>

struct MainWindowState;
class QWebEngineProfile;

// The page of the viewer pane, which only ever shows stored mail. Links are
// decided by their scheme alone, from an allow-list: a click on an http,
// https or mailto address hands it to the system (a mailto address without
// the parameters that would attach files); a link that asks for a new window
// is such a click too. Every other scheme is refused, clicked or not (smb:,
// sftp:, a custom handler, javascript:, data:); the page's unknown-scheme
// policy lets only a click ask, and the engine hands out nothing itself. A clicked local file
// shows nothing: a message has no business opening other files. Without a
// click nothing leaves: a frame, a refresh or a redirect is blocked, and a
// page that moves itself may only go where the profile lets it read. A
// relisting can ask the viewer to keep the page it shows (AllowNavigation
// off): the next load is refused.
class ViewerPage : public QWebEnginePage
{
    Q_OBJECT

public:
    ViewerPage(QWebEngineProfile *profile, MainWindowState &state, QObject *parent = nullptr);

    // The decision for one navigation, without side effects on the system:
    // what acceptNavigationRequest does. userClicked: the user clicked a link.
    enum class Decision { Refuse, HandOut, Block, Load };
    // shown: the page's own address, so that a click within it (an anchor)
    // is not taken for a click to another file.
    static Decision decide(const QUrl &url, bool allowNavigation, bool userClicked, const QUrl &shown = {});
    // The address handed to the system for an allowed click.
    static QUrl handOutAddress(const QUrl &url);

signals:
    // An address handed to the system (tests observe it instead of a browser).
    void handedOut(const QUrl &url);
    // A navigation out of the pane that no click asked for, stopped.
    void blocked(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    bool handle(const QUrl &url, bool userClicked);

    MainWindowState &m_state;
};
