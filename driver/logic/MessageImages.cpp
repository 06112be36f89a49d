#include "driver/logic/MessageImages.h"

#include "driver/logic/HtmlText.h"
#include "driver/logic/TextScan.h"

#include <QSet>
#include <QUrl>

using TextScan::matchesAt;

namespace MessageImages {

namespace {

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool isImageExtensionAt(QStringView body, qsizetype q)
{
    static constexpr QStringView extensions[] = { u".gif", u".png", u".jpg", u".bmp", u".tif" };
    if (q + 4 >= body.size() || !isQuote(body[q + 4]))
        return false;
    for (QStringView extension : extensions) {
        if (matchesAt(body, q, extension))
            return true;
    }
    return false;
}

} // namespace

std::optional<Reference> referenceAt(QStringView body, qsizetype pos)
{
    if (!matchesAt(body, pos, u"src=\"") && !matchesAt(body, pos, u"src='"))
        return std::nullopt;
    for (qsizetype q = pos; q < body.size() && body[q] != u'>'; ++q) {
        if (isImageExtensionAt(body, q)) {
            Reference reference;
            reference.start = pos;
            reference.end = q + 5;
            reference.address = body.mid(pos + 5, q + 4 - (pos + 5)).toString();
            return reference;
        }
    }
    return std::nullopt;
}

QStringList addresses(const QString &body)
{
    QStringList found;
    QSet<QString> seen;
    for (qsizetype p = 0; p < body.size(); ++p) {
        const auto reference = referenceAt(body, p);
        if (reference && !seen.contains(reference->address)) {
            seen.insert(reference->address);
            found.append(reference->address);
        }
    }
    return found;
}

QString lastSegment(const QString &address)
{
    const qsizetype cut = qMax(address.lastIndexOf(u'/'), address.lastIndexOf(u'\\'));
    return address.mid(cut + 1);
}

bool isFetchable(const QString &address)
{
    const QUrl url(TextScan::resolveAmpersands(address), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

QString fetchAddress(const QString &pageAddress, const QString &address)
{
    return HtmlText::resolveWebAddress(pageAddress, TextScan::resolveAmpersands(address));
}

QString localised(const QString &body, const QString &number,
                  const QHash<QString, QString> &localNames)
{
    QString out;
    out.reserve(body.size());
    for (qsizetype p = 0; p < body.size();) {
        const auto reference = referenceAt(body, p);
        const auto name = reference ? localNames.constFind(reference->address) : localNames.constEnd();
        if (name != localNames.constEnd()) {
            out += QStringLiteral("src=\"") + number + u'/' + *name + u'"';
            p = reference->end;
        } else {
            out += body[p];
            ++p;
        }
    }
    return out;
}

} // namespace MessageImages
