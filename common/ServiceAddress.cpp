#include "common/ServiceAddress.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace ServiceAddress {

namespace {

int defaultPort(const QString &scheme)
{
    // Called only after isWebScheme has passed, so in practice http gets 80 and https gets 443.
    return scheme == u"https" ? 443 : 80;
}

bool isWebScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https";
}

} // namespace

QString origin(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    // The host is lower-cased so that "Mail.Example" and "mail.example" give one origin.
    const QString host = address.host(QUrl::FullyEncoded).toLower();
    if (!address.isValid() || !isWebScheme(scheme) || host.isEmpty())
        return {};
    return scheme + u"://"_s + (host.contains(u':') ? u'[' + host + u']' : host) + u':'
           + QString::number(address.port(defaultPort(scheme)));
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const QString first = origin(a);
    // Two non-web addresses both give an empty origin; the emptiness check keeps them from
    // counting as the same origin.
    return !first.isEmpty() && first == origin(b);
}

bool isLoopback(const QUrl &address)
{
    const QString host = address.host().toLower();
    if (host == u"localhost")
        return true;
    if (host == u"::1" || host == u"0:0:0:0:0:0:0:1")
        return true;
    // 127.0.0.0/8, written as four decimal numbers; QUrl has already turned
    // other spellings of an IPv4 address into this one.
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts.constFirst() != u"127")
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

QString refusal(const QString &address, bool allowUnencrypted)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return u"The address is empty"_s;
    // StrictMode makes QUrl mark malformed input invalid instead of correcting it, so the validity
    // check below sees the input as typed.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !isWebScheme(url.scheme().toLower()) || url.host().isEmpty())
        return u"\"%1\" is not a web address (http:// or https:// and a host)"_s.arg(text);
    if (!url.userInfo().isEmpty())
        return u"\"%1\" carries a user name or password; give the address alone"_s.arg(text);
    // The checks run from shape to credentials to encryption, so the message names the first
    // problem found.
    if (url.scheme().toLower() == u"http" && !isLoopback(url) && !allowUnencrypted)
        return u"\"%1\" is not encrypted: anyone on the way could read your password. "
               u"Use an https:// address (plain http:// is accepted only for this computer)"_s.arg(text);
    return {};
}

DeploymentValues derive(const QString &webAddress, const DeploymentValues &base)
{
    QString text = webAddress.trimmed();
    if (!text.isEmpty() && !text.contains(u"://"_s))
        text.prepend(u"https://"_s);
    const QUrl url(text, QUrl::StrictMode);
    DeploymentValues values = base;
    // An unusable address keeps the text as the home page and clears the mail and sign-in hosts,
    // so isComplete then answers false.
    if (!url.isValid() || url.host().isEmpty()) {
        values.HomePage = text;
        values.MailHost.clear();
        values.SignInHost.clear();
        values.MailDomain.clear();
        values.UpdateAddress.clear();
        return values;
    }
    const QUrl root = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                                   | QUrl::RemoveFragment);
    const QString host = root.toString(QUrl::FullyEncoded);
    values.HomePage = url.path().isEmpty() ? host + u'/' : url.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo);
    values.MailHost = host;
    values.SignInHost = host;
    QString domain = url.host().toLower();
    for (const QString &prefix : {u"www."_s, u"webmail."_s, u"mail."_s}) {
        if (domain.startsWith(prefix) && domain.size() > prefix.size() && domain.indexOf(u'.', prefix.size()) > 0) {
            domain.remove(0, prefix.size());
            break;
        }
    }
    values.MailDomain = domain;
    // The update file sits at the origin's root, not under the home page's path.
    values.UpdateAddress = host + u"/update/update_info.txt"_s;
    return values;
}

bool isComplete(const DeploymentValues &values)
{
    // MailDomain and UpdateAddress are not required.
    return !values.HomePage.trimmed().isEmpty() && !values.MailHost.trimmed().isEmpty()
           && !values.SignInHost.trimmed().isEmpty();
}

QString displayHost(const QString &address)
{
    // No scheme means no host: "login.example.com" parses as a path, and the text itself is
    // returned.
    const QUrl url(address.trimmed());
    if (url.host().isEmpty())
        return address.trimmed();
    return url.port() >= 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
}

QString untrustedCertificateText(const QString &engineText)
{
    return QStringLiteral("The service's certificate is not trusted: ") + engineText;
}

} // namespace ServiceAddress
