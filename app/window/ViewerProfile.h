#pragma once

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

// The viewer's own browser profile, apart from the driver's: no scripts, no
// cookies or cache kept, nothing fetched from the network, and of the local
// files only the shown message and its own message directory. The one way
// out: the user may let the shown message load its remote images (images
// only, for that message only; scripts stay off).
class ViewerProfile : public QWebEngineProfile
{
    Q_OBJECT

public:
    explicit ViewerProfile(QObject *parent = nullptr);

    // The message file about to be shown; its message directory is the only
    // folder the page may read from. An empty path allows no local file.
    // Remote images start off again.
    void setShownMessage(const QString &messageFile);
    // Lets the shown message's page load its images from the web.
    void setRemoteImagesAllowed(bool allowed) { m_remoteImages = allowed; }
    bool remoteImagesAllowed() const { return m_remoteImages; }

    // Whether a sub-resource at this address may load for the shown message.
    bool allows(const QUrl &url) const;
    // The same for a request of the given kind made by the page at pageUrl:
    // a web image of the shown message's page, when its images are allowed.
    bool allows(const QUrl &url, QWebEngineUrlRequestInfo::ResourceType type, const QUrl &pageUrl) const;

private:
    class Interceptor : public QWebEngineUrlRequestInterceptor
    {
    public:
        explicit Interceptor(ViewerProfile &profile) : m_profile(profile) { }
        void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    private:
        ViewerProfile &m_profile;
    };

    Interceptor m_interceptor{ *this };
    QString m_messageFile;
    QString m_messageDirectory;
    bool m_remoteImages = false;
};
