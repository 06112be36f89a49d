#pragma once

#include <QWebEnginePage>

struct MainWindowState;
class QWebEngineProfile;

// The page of the viewer pane. A stored message is a page from the internet: a
// link whose address holds "http://" or "@" (web pages, mail addresses) goes to
// the system instead; any other address, a secure web page included, loads in
// the pane, where the profile lets it pull in nothing but the shown message's
// own files. A relisting can ask the viewer to keep the page it shows
// (AllowNavigation off): the next load is refused.
class ViewerPage : public QWebEnginePage
{
    Q_OBJECT

public:
    ViewerPage(QWebEngineProfile *profile, MainWindowState &state, QObject *parent = nullptr);

    // The decision for one load, without side effects on the system: what
    // acceptNavigationRequest does.
    enum class Decision { Refuse, HandOut, Load };
    static Decision decide(const QUrl &url, bool allowNavigation);

signals:
    // An address handed to the system (tests observe it instead of a browser).
    void handedOut(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    MainWindowState &m_state;
};
