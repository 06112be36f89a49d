#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

// One download of the update check: an http or https address fetched into a
// device as the bytes arrive, in a local event loop, so that the windows stay
// live and the user can cancel it. Success is a 2xx answer received whole and
// written whole.
class UpdateDownload : public QObject
{
    Q_OBJECT

public:
    enum class Result { Complete, Failed, Cancelled };

    explicit UpdateDownload(QNetworkAccessManager *network, QObject *parent = nullptr);

    // Decides each redirect the server asks for; without one no redirect is
    // followed.
    void setRedirectCheck(std::function<bool(const QUrl &from, const QUrl &to)> check)
    {
        m_redirectCheck = std::move(check);
    }

    // Blocks in a local event loop until the answer is complete, the
    // transfer fails, stalls for the time limit, exceeds maxBytes or is
    // cancelled.
    Result fetch(const QUrl &address, QIODevice *sink, qint64 maxBytes);
    // Why the last fetch failed, for the log of a person who looks.
    QString errorText() const { return m_errorText; }
    // Where the last fetch ended after the redirects it followed.
    QUrl finalAddress() const { return m_finalAddress; }

    // Quiet time after which a transfer counts as failed.
    static constexpr int StallLimitMs = 30000;

public slots:
    void cancel();

signals:
    // total is -1 while the size is unknown.
    void progress(qint64 received, qint64 total);

private:
    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
    QString m_errorText;
    QUrl m_finalAddress;
    std::function<bool(const QUrl &, const QUrl &)> m_redirectCheck;
};
