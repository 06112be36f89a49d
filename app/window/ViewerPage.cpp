#include "app/window/ViewerPage.h"

#include "app/window/MainWindowState.h"

#include <QDesktopServices>

ViewerPage::ViewerPage(QWebEngineProfile *profile, MainWindowState &state, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_state(state)
{
}

ViewerPage::Decision ViewerPage::decide(const QUrl &url, bool allowNavigation)
{
    if (!allowNavigation)
        return Decision::Refuse;
    const QString address = url.toString();
    if (address.contains(u"http://") || address.contains(u'@'))
        return Decision::HandOut;
    return Decision::Load;
}

bool ViewerPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    switch (decide(url, m_state.AllowNavigation)) {
    case Decision::Refuse:
        m_state.AllowNavigation = true;
        return false;
    case Decision::HandOut:
        emit handedOut(url);
        QDesktopServices::openUrl(url);
        return false;
    case Decision::Load:
        break;
    }
    return true;
}

QWebEnginePage *ViewerPage::createWindow(WebWindowType)
{
    // A stored message opens no windows of its own.
    return nullptr;
}
