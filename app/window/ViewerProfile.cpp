#include "app/window/ViewerProfile.h"

#include <QFileInfo>
#include <QWebEngineSettings>

ViewerProfile::ViewerProfile(QObject *parent)
    : QWebEngineProfile(parent) // off the record: nothing is kept on disk
{
    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // A mail's links would otherwise have their hosts looked up unasked.
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    setHttpCacheType(QWebEngineProfile::NoCache);
    setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    setUrlRequestInterceptor(&m_interceptor);
}

void ViewerProfile::setShownMessage(const QString &messageFile)
{
    m_remoteImages = false;
    if (messageFile.isEmpty()) {
        m_messageFile.clear();
        m_messageDirectory.clear();
        return;
    }
    const QFileInfo file(messageFile);
    m_messageFile = file.absoluteFilePath();
    // "<folder>/<N>.html" owns "<folder>/<N>/".
    m_messageDirectory = file.absolutePath() + u'/' + file.completeBaseName() + u'/';
}

bool ViewerProfile::allows(const QUrl &url) const
{
    const QString scheme = url.scheme();
    if (scheme == u"about" || scheme == u"data")
        return true;
    if (scheme != u"file" || m_messageFile.isEmpty())
        return false;
    const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath(); // resolves ".."
    if (path == m_messageFile)
        return true;
    if (!path.startsWith(m_messageDirectory))
        return false;
    // A link inside the message directory must not lead out of it.
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString realDirectory = QFileInfo(m_messageDirectory).canonicalFilePath();
    return real.isEmpty() || realDirectory.isEmpty() || real.startsWith(realDirectory + u'/');
}

bool ViewerProfile::allows(const QUrl &url, QWebEngineUrlRequestInfo::ResourceType type,
                           const QUrl &pageUrl) const
{
    if (allows(url))
        return true;
    if (!m_remoteImages || type != QWebEngineUrlRequestInfo::ResourceTypeImage)
        return false;
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return false;
    // Only the page of the message the user allowed, not another one loading
    // meanwhile.
    return pageUrl.isLocalFile() && QFileInfo(pageUrl.toLocalFile()).absoluteFilePath() == m_messageFile;
}

void ViewerProfile::Interceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // Top-level loads are the navigation guard's business; everything a page
    // pulls in must stay within its message.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    if (!m_profile.allows(info.requestUrl(), info.resourceType(), info.firstPartyUrl()))
        info.block(true);
}
