#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The image references of a stored message body: "src=" with a double or a
// single quote (any letter case), an address that ends in ".gif", ".png",
// ".jpg", ".bmp" or ".tif" and a closing quote of either kind, within the tag.
namespace MessageImages {

struct Reference
{
    qsizetype start = 0; // at "src="
    qsizetype end = 0;   // just after the closing quote
    QString address;     // as the body writes it
};

std::optional<Reference> referenceAt(QStringView body, qsizetype pos);

// Every distinct address, in order of first appearance.
QStringList addresses(const QString &body);

// The address's last segment after "/" or "\" (the whole address without either).
QString lastSegment(const QString &address);

// Whether the address is one the driver fetches: an absolute http or https
// address. Others (a local file, a relative or a data address) stay as written.
bool isFetchable(const QString &address);

// The address to request for an image of the page at pageAddress: "&amp;"
// resolved, a relative source resolved against the page, parsed as tolerantly
// as the page load parses it. Empty when it is not an http or https address.
QString fetchAddress(const QString &pageAddress, const QString &address);

// The body with each reference whose address has a local name rewritten to
// "src="<number>/<name>"", double quotes whatever the page used; the other
// references stay as they are.
QString localised(const QString &body, const QString &number,
                  const QHash<QString, QString> &localNames);

} // namespace MessageImages
