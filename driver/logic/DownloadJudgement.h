#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

// Whether a download is the file it was meant to be. A finished download is
// not yet an attachment: a session that ended redirects to the sign-in page,
// a service serves its error page with 200, a server closes the connection
// cleanly halfway. Each of these must make the message not stored whole, so
// that it is never deleted on the service.
namespace DownloadJudgement {

struct Expectation
{
    // Origins ("http://host:port") the download must end on; empty: any
    // (pictures may come from anywhere).
    QStringList hosts;
    // Addresses whose page is the service's sign-in page; a download that
    // ends on one of them (path compared, query ignored) is no file.
    QStringList signInPages;
    // The file name the page announced; empty when no file was announced.
    // An HTML page is no such file unless the name says HTML.
    QString announcedName;
    std::chrono::seconds totalLimit{600};
    qint64 maxBytes = 200LL * 1024 * 1024;
};

struct Facts
{
    QUrl finalAddress;             // where the download ended after redirects
    std::optional<int> httpStatus; // when the engine reports it
    QString mimeType;
    QByteArray head;               // the first bytes received
    qint64 announcedLength = -1;   // Content-Length, -1 when none was sent
    qint64 received = 0;
    std::chrono::milliseconds elapsed{0};
    bool finished = false;         // the engine says the download completed
};

enum class Verdict {
    Good,
    Unfinished,  // still running and within its limits
    TooSlow,     // past its total time
    TooLarge,    // past its size cap
    OffService,  // ended on another host than the service's
    SignInPage,  // ended on the service's sign-in page
    HttpError,   // a status other than 2xx
    HtmlPage,    // an HTML page where a file was announced
    Truncated,   // fewer (or more) bytes than Content-Length announced
};

// The verdict on a download as it stands. A running download is judged
// only by its limits; a finished one by everything.
Verdict judge(const Expectation &expectation, const Facts &facts);

// What the status line says of a verdict other than Good.
QString describe(Verdict verdict);

// The origin of an address: scheme, host and port ("http://h:8025").
QString origin(const QUrl &address);

} // namespace DownloadJudgement
