#include "app/window/ViewerPage.h"

#include "app/window/MainWindowState.h"
#include "app/window/ViewerProfile.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrlQuery>
#include <QWebEngineSettings>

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

ViewerPage::ViewerPage(QWebEngineProfile *profile, MainWindowState &state, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_state(state)
{
    // An address of a scheme the engine does not serve (mailto:, smb:, a
    // custom handler) reaches acceptNavigationRequest only when a click asked
    // for it, and the engine hands it out itself only when that accepts it,
    // which it never does: the allow-list decides. Disallowing such schemes
    // outright would also lose mailto: clicks, which never reach the page then.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
}

ViewerPage::Decision ViewerPage::decide(const QUrl &url, bool allowNavigation, bool userClicked,
                                        const QUrl &shown)
{
    if (!allowNavigation)
        return Decision::Refuse;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        return userClicked ? Decision::HandOut : Decision::Block;
    if (scheme == u"file") {
        if (!userClicked)
            return Decision::Load;
        // A jump within the shown message stays; another file is not opened.
        const auto page = [](const QUrl &u) { return u.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery); };
        return shown.isValid() && page(url) == page(shown) && url.hasFragment() ? Decision::Load
                                                                                  : Decision::Block;
    }
    // The viewer's own empty page between messages.
    if (!userClicked && url.toString() == u"about:blank")
        return Decision::Load;
    return Decision::Block;
}

QUrl ViewerPage::handOutAddress(const QUrl &url)
{
    if (url.scheme().compare(u"mailto", Qt::CaseInsensitive) != 0 || !url.hasQuery())
        return url;
    // A mail program asked to attach a file would send the user's file to
    // whoever wrote the link.
    QUrlQuery query(url);
    const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    QUrlQuery kept;
    for (const auto &[key, value] : items) {
        const QString name = QUrl::fromPercentEncoding(key.toLatin1()).trimmed().toLower();
        if (name != u"attach" && name != u"attachment")
            kept.addQueryItem(key, value);
    }
    QUrl out(url);
    out.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return out;
}

bool ViewerPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const bool userClicked = type == NavigationTypeLinkClicked;
    // The viewer's own loads are typed. A page that moves itself elsewhere
    // without a click (a refresh, a redirect) may only go where its message
    // may read: a refresh to another local file would show that file.
    if (isMainFrame && !userClicked && type != NavigationTypeTyped && m_state.AllowNavigation) {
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
    switch (decide(url, m_state.AllowNavigation, userClicked, this->url())) {
    case Decision::Refuse:
        m_state.AllowNavigation = true;
        return false;
    case Decision::HandOut: {
        const QUrl address = handOutAddress(url);
        emit handedOut(address);
        QDesktopServices::openUrl(address);
        return false;
    }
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
    // taken as that click.
    QPointer<ViewerPage> self(this);
    return new NewWindowCatcher(profile(), [self](const QUrl &url) {
        if (self && self->handle(url, true))
            self->setUrl(url);
    }, this);
}
