/*
 * Fetches one address synchronously, with a local event loop. Incoming chunks stream into the sink
 * under a byte cap, each redirect hop goes through m_redirectCheck, and m_finalAddress follows the
 * allowed hops. cancel, called from a slot while the loop runs, aborts the reply. When the reply
 * ends, the outcome is sorted into Complete, Cancelled or Failed, with m_errorText for failures.
 */
#include "app/update/logic/UpdateDownload.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

UpdateDownload::UpdateDownload(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

void UpdateDownload::cancel()
{
    // The flag is set as well as aborting, because an abort on its own would end in an error that
    // fetch would report as Failed.
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

UpdateDownload::Result UpdateDownload::fetch(const QUrl &address, QIODevice *sink, qint64 maxBytes)
{
    // State is reset for each fetch; m_finalAddress starts at the request and moves only with
    // allowed redirects.
    m_cancelled = false;
    m_errorText.clear();
    m_finalAddress = address;
    // Only the web: a file: or data: address in a published file must not
    // make the program read local files.
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"http" && scheme != u"https")) {
        m_errorText = QStringLiteral("not a web address: ") + address.toString();
        return Result::Failed;
    }

    QNetworkRequest request(address);
    // With this policy Qt follows a redirect only after redirectAllowed is emitted on the reply.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // AlwaysNetwork keeps a cached copy from standing in for the server's file.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // This limit applies to a stall: the transfer is aborted after this long with no data.
    request.setTransferTimeout(StallLimitMs);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;

    qint64 received = 0;
    bool failed = false;
    QEventLoop loop;
    // Bytes are counted before they are written, so an overflowing chunk is never written. With a
    // 100-byte limit, 90 bytes followed by a 20-byte chunk give 110, and the reply is aborted.
    const auto take = [&] {
        // Once a download has failed, later readyRead signals and the final take do nothing.
        if (failed)
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (received > maxBytes) {
            m_errorText = QStringLiteral("the file is larger than %1 bytes").arg(maxBytes);
            failed = true;
        } else if (sink->write(chunk) != chunk.size()) {
            m_errorText = sink->errorString();
            failed = true;
        }
        if (failed)
            reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, &loop, take);
    // Each hop is judged from the address it leaves, so that a chain of
    // redirects cannot step down from https one hop at a time.
    QUrl current = address;
    // current is captured by reference so each hop is judged from the previous allowed hop, and a
    // relative Location resolves against it.
    connect(reply, &QNetworkReply::redirected, &loop, [&, reply](const QUrl &to) {
        const QUrl next = current.resolved(to);
        if (m_redirectCheck && m_redirectCheck(current, next)) {
            current = next;
            m_finalAddress = next;
            emit reply->redirectAllowed();
            return;
        }
        m_errorText = QStringLiteral("the server sent the download to an address that is not secure: ")
            + next.toDisplayString();
        failed = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &UpdateDownload::progress);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (m_cancelled)
        reply->abort();
    // An abort or an instant failure can finish the reply before the loop starts, and exec would
    // then wait for a signal that already came.
    if (!reply->isFinished())
        loop.exec();

    Result result = Result::Complete;
    if (!reply->isFinished()) {
        // The application is quitting and ended every event loop.
        reply->abort();
        // A loop ended from outside is reported as cancelled, not failed.
        m_cancelled = true;
    }
    // Picks up data left after the last readyRead.
    if (reply->error() == QNetworkReply::NoError)
        take();
    // A reply without an HTTP status or a Content-Length gives 0 here, which turns off the length
    // checks below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    // Cancel outranks every failure, and a cut-off 2xx download is reported with its byte counts
    // before the connection's own error. Replies with Content-Encoding skip the length checks,
    // because Content-Length counts encoded bytes while received counts the bytes that were read.
    if (m_cancelled) {
        result = Result::Cancelled;
    } else if (failed) {
        result = Result::Failed;
    } else if (announced > 0 && received < announced && status >= 200 && status <= 299
               && !reply->hasRawHeader("Content-Encoding")) {
        // Said as what it is, whatever the connection's own error.
        m_errorText = QStringLiteral("the download was cut off: %1 of %2 bytes received").arg(received).arg(announced);
        result = Result::Failed;
    } else if (reply->error() != QNetworkReply::NoError) {
        m_errorText = reply->errorString();
        result = Result::Failed;
    } else if (status < 200 || status > 299) {
        m_errorText = QStringLiteral("HTTP status %1").arg(status);
        result = Result::Failed;
    } else if (announced > 0 && received != announced && !reply->hasRawHeader("Content-Encoding")) {
        m_errorText = QStringLiteral("%1 of %2 bytes received").arg(received).arg(announced);
        result = Result::Failed;
    }
    // deleteLater frees the reply once control returns to an event loop.
    reply->deleteLater();
    return result;
}
