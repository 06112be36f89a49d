#pragma once

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

// The viewer's own browser profile, apart from the driver's: no scripts, no
// cookies or cache kept, nothing fetched from the network, and of the local
// files only the shown message and its own message directory.
class ViewerProfile : public QWebEngineProfile
{
    Q_OBJECT

public:
    explicit ViewerProfile(QObject *parent = nullptr);

    // The message file about to be shown; its message directory is the only
    // folder the page may read from. An empty path allows no local file.
    void setShownMessage(const QString &messageFile);

    // Whether a sub-resource at this address may load for the shown message.
    bool allows(const QUrl &url) const;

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
};
