/*
 * Decides whether a download is the file it was meant to be, and gives the status line its words.
 * judge runs its checks in a fixed order. The size and time limits come first, so they also stop a
 * download that is still running. Then an unfinished download returns Unfinished. Only a finished
 * one is then checked for HTTP status, origin, sign-in page, HTML body and length, and the first
 * failing check names the verdict. describe turns every verdict except Good and Unfinished into a
 * status sentence.
 */
#include "driver/logic/DownloadJudgement.h"

namespace DownloadJudgement {

namespace {

// Compares suffixes after trimming and lowercasing, so " Report.HTM" counts as an HTML name.
bool namesHtml(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower.endsWith(u".html") || lower.endsWith(u".htm") || lower.endsWith(u".xhtml");
}

// A body that opens as an HTML document, whatever type the server claimed:
// an error page served as "application/octet-stream" is still a page.
bool looksLikeHtml(const QString &mimeType, const QByteArray &head)
{
    const QString type = mimeType.section(u';', 0, 0).trimmed().toLower();
    if (type == u"text/html" || type == u"application/xhtml+xml")
        return true;
    // Only the first 512 bytes are inspected, after trimming and lowercasing. A leading UTF-8 byte
    // order mark is skipped before looking for the doctype or the html tag.
    QByteArray start = head.left(512).trimmed().toLower();
    if (start.startsWith("\xef\xbb\xbf"))
        start = start.mid(3).trimmed();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

bool samePage(const QUrl &a, const QUrl &b)
{
    const auto strip = QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash;
    return a.adjusted(strip).matches(b.adjusted(strip), QUrl::None);
}

} // namespace

QString origin(const QUrl &address)
{
    return address.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded)
        .toLower();
}

Verdict judge(const Expectation &expectation, const Facts &facts)
{
    // Both limits are strict: exactly maxBytes or exactly totalLimit still passes.
    if (facts.received > expectation.maxBytes)
        return Verdict::TooLarge;
    if (facts.elapsed > expectation.totalLimit)
        return Verdict::TooSlow;
    if (!facts.finished)
        return Verdict::Unfinished;

    // A status the engine did not report skips this check; 404 or 304 gives HttpError.
    if (facts.httpStatus && (*facts.httpStatus < 200 || *facts.httpStatus > 299))
        return Verdict::HttpError;
    // An empty hosts list accepts any origin. Otherwise the final address's origin must equal one
    // host's origin, port included.
    if (!expectation.hosts.isEmpty()) {
        const QString at = origin(facts.finalAddress);
        bool onService = false;
        for (const QString &host : expectation.hosts)
            onService = onService || origin(QUrl(host)) == at;
        if (!onService)
            return Verdict::OffService;
    }
    // Empty entries are skipped, so an unset sign-in address matches nothing.
    for (const QString &signIn : expectation.signInPages) {
        if (!signIn.isEmpty() && samePage(facts.finalAddress, QUrl(signIn)))
            return Verdict::SignInPage;
    }
    // Only when a non-HTML file name was announced. For example, "a.pdf" whose body opens with
    // "<html" is HtmlPage, while "a.html" passes.
    if (!expectation.announcedName.isEmpty() && !namesHtml(expectation.announcedName)
        && looksLikeHtml(facts.mimeType, facts.head))
        return Verdict::HtmlPage;
    // -1 means no Content-Length was sent. Any difference, shorter or longer, counts as Truncated.
    if (facts.announcedLength >= 0 && facts.received != facts.announcedLength)
        return Verdict::Truncated;
    return Verdict::Good;
}

QString describe(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Good:
    // Unfinished is no failure, so it has nothing to report.
    case Verdict::Unfinished: return {};
    case Verdict::TooSlow: return QStringLiteral("The download took too long");
    case Verdict::TooLarge: return QStringLiteral("The download was larger than allowed");
    case Verdict::OffService: return QStringLiteral("The download was sent elsewhere than the service");
    case Verdict::SignInPage: return QStringLiteral("The download ended on the service's sign-in page");
    case Verdict::HttpError: return QStringLiteral("The service answered the download with an error");
    case Verdict::HtmlPage: return QStringLiteral("The download was a page, not the file");
    case Verdict::Truncated: return QStringLiteral("The download arrived incomplete");
    }
    return {};
}

} // namespace DownloadJudgement
