#include "MessageViewer.h"

#include "MainWindowState.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// The page keeps the shown message when a relisting reselects it: a load
// refused once with AllowNavigation off turns the flag back on.
class ViewerPage : public QWebEnginePage
{
public:
    ViewerPage(MainWindowState &state, QWebEngineProfile *profile)
        : QWebEnginePage(profile)
        , m_state(state)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !m_state.AllowNavigation) {
            m_state.AllowNavigation = true;
            return false;
        }
        return true;
    }

private:
    MainWindowState &m_state;
};

} // namespace

MessageViewer::MessageViewer(MainWindowState &state, QWidget *parent)
    : QWebEngineView(parent)
    , m_state(state)
    , m_profile(new QWebEngineProfile())
    , m_page(nullptr)
{
    setObjectName(QStringLiteral("messageViewer"));
    // A stored message is shown, never run: its scripts stay off.
    m_profile->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    m_page = new ViewerPage(m_state, m_profile);
    setPage(m_page);

    m_readTimer.setSingleShot(true);
    m_readTimer.setInterval(0);
    connect(&m_readTimer, &QTimer::timeout, this, &MessageViewer::readDelayElapsed);
}

MessageViewer::~MessageViewer()
{
    // The page must go before its profile.
    setPage(nullptr);
    delete m_page;
    delete m_profile;
}

void MessageViewer::showMessageFile(const QString &path)
{
    m_requestedUrl = QUrl::fromLocalFile(path);
    load(m_requestedUrl);
}

void MessageViewer::showBlank()
{
    m_requestedUrl = QUrl(QStringLiteral("about:blank"));
    load(m_requestedUrl);
}

void MessageViewer::armReadTimer()
{
    m_readTimer.start(ReadDelayMilliseconds);
}

void MessageViewer::stopReadTimer()
{
    m_readTimer.stop();
    m_readTimer.setInterval(0);
}
