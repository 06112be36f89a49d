#pragma once

#include <QWebEnginePage>

class QWebEngineProfile;

// The page of the viewer pane, which only ever shows stored mail. A link the
// user clicks to a web or mail address (one that holds "http://", "https://"
// or "@") goes to the system instead; a link that asks for a new window is
// such a click too. Nothing leaves without a click: a frame, a refresh or a
// redirect to such an address is blocked, and so is any address of another
// kind that merely carries those marks, and every "javascript:" address. Any
// other address (a local file) loads in the pane when clicked, where the
// profile lets it pull in nothing but the shown message's own files; a page
// that moves itself without a click may only go where the profile lets it
// read. A relisting can ask the viewer to keep the page it shows (navigation
// not allowed): the next load is refused, and navigation is allowed again.
class ViewerPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit ViewerPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // Off: the next load is refused, which turns it back on.
    void setNavigationAllowed(bool allowed) { m_navigationAllowed = allowed; }
    bool navigationAllowed() const { return m_navigationAllowed; }

    // The decision for one navigation, without side effects on the system:
    // what acceptNavigationRequest does. userClicked: the user clicked a link.
    enum class Decision { Refuse, HandOut, Block, Load };
    static Decision decide(const QUrl &url, bool allowNavigation, bool userClicked);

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

    bool m_navigationAllowed = true;
};
