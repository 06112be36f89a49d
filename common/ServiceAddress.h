#pragma once

#include "common/Settings.h"

#include <QString>
#include <QUrl>

// The web-mail service's addresses as the user gives them and as the driver
// holds a page against them. An origin is scheme, host and port; two
// addresses share one only when all three agree, the port a scheme implies
// included (http://a and http://a:80 share one, http://a and https://a do not).
namespace ServiceAddress {

// "scheme://host:port" in lower case with the port always written, or empty
// for an address that is not http or https or names no host.
QString origin(const QUrl &address);
bool sameOrigin(const QUrl &a, const QUrl &b);

// The host is this computer: "localhost", 127.0.0.0/8 or ::1. Nothing
// travels over a network to such a host, so plain http is safe there.
bool isLoopback(const QUrl &address);

// Why the address cannot be one of the service's, or empty when it can: it
// must be a whole http or https address with a host, and plain http only on
// this computer unless the user allowed unencrypted addresses.
QString refusal(const QString &address, bool allowUnencrypted = false);

// The deployment values for a service whose web address the user typed:
// its home page, and the mail and sign-in hosts (the address's origin), the
// mail domain (the host without a leading "www.", "mail." or "webmail.") and
// the update address beside the home page. The values `base` holds that a
// web address does not decide (the update key, the send confirmation, the
// download limits) are kept. An address without a scheme is taken as https.
DeploymentValues derive(const QString &webAddress, const DeploymentValues &base);

// The service's home page, mail host and sign-in host are all given.
bool isComplete(const DeploymentValues &values);

// "login.example.com" or "127.0.0.1:8025": how a host is named to the user.
QString displayHost(const QString &address);

// What the program and the driver say of a certificate the browser engine
// did not trust, around the engine's own words.
QString untrustedCertificateText(const QString &engineText);

} // namespace ServiceAddress
