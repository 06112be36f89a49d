#include "app/window/ViewerPage.h"

#include "app/window/ViewerProfile.h"

#include <QDesktopServices>
#include <QPointer>

namespace {

// Stands in for the window a link with target="_blank" asks for. Its first
// navigation is the link's address: it goes to the viewer's guard as the
// click it was, and the stand-in goes away without loading anything.
class NewWindowCatcher : public QWebEnginePage
{
public:
    NewWindowCatcher(QWebEngineProfile *profile, std::function<void(const QUrl &)> clicked, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_clicked(std::move(clicked))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (m_clicked) {
            auto clicked = std::move(m_clicked);
            m_clicked = {};
            clicked(url);
        }
        deleteLater();
        return false;
    }

private:
    std::function<void(const QUrl &)> m_clicked;
};

} // namespace

ViewerPage::ViewerPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
}

ViewerPage::Decision ViewerPage::decide(const QUrl &url, bool allowNavigation, bool userClicked)
{
    if (!allowNavigation)
        return Decision::Refuse;
    // Scripts are off; an address that would run one has no business here.
    if (url.scheme().compare(u"javascript", Qt::CaseInsensitive) == 0)
        return Decision::Block;
    const QString address = url.toString();
    const bool leaves = address.contains(u"http://") || address.contains(u"https://") || address.contains(u'@');
    if (!leaves)
        return Decision::Load;
    // Only web and mail addresses go to the system. Anything else that merely
    // carries their marks ("file:///...?http://", "file:///a@b") would have the
    // system open a local file, perhaps one the mail brought along, with
    // whatever program it likes.
    static const QStringList handedSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
    if (!handedSchemes.contains(url.scheme().toLower()))
        return Decision::Block;
    return userClicked ? Decision::HandOut : Decision::Block;
}

bool ViewerPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const bool userClicked = type == NavigationTypeLinkClicked;
    // The viewer's own loads are typed. A page that moves itself elsewhere
    // without a click (a refresh, a redirect) may only go where its message
    // may read: a refresh to another local file would show that file.
    if (isMainFrame && !userClicked && type != NavigationTypeTyped && m_navigationAllowed) {
        const auto *viewerProfile = qobject_cast<const ViewerProfile *>(profile());
        if (viewerProfile && !viewerProfile->allows(url)) {
            emit blocked(url);
            return false;
        }
    }
    return handle(url, userClicked);
}

bool ViewerPage::handle(const QUrl &url, bool userClicked)
{
    switch (decide(url, m_navigationAllowed, userClicked)) {
    case Decision::Refuse:
        m_navigationAllowed = true;
        return false;
    case Decision::HandOut:
        emit handedOut(url);
        QDesktopServices::openUrl(url);
        return false;
    case Decision::Block:
        emit blocked(url);
        return false;
    case Decision::Load:
        break;
    }
    return true;
}

QWebEnginePage *ViewerPage::createWindow(WebWindowType)
{
    // Scripts are off, so only a click on a link can ask for a window: it is
    // taken as that click, and a local address opens in the pane itself.
    QPointer<ViewerPage> self(this);
    return new NewWindowCatcher(profile(), [self](const QUrl &url) {
        if (self && self->handle(url, true))
            self->setUrl(url);
    }, this);
}
