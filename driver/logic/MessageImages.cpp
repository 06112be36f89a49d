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

// The references of a body read from its start to its end: for each "src="
// the nearest image ending and the nearest ">" after it are remembered, so
// that a body repeating "src=" a hundred thousand times without a ">" is read
// once rather than once per "src=". Positions must be asked in increasing order.
class ReferenceScan
{
public:
    explicit ReferenceScan(QStringView body) : m_body(body) {}

    std::optional<Reference> at(qsizetype pos)
    {
        if (!matchesAt(m_body, pos, u"src=\"") && !matchesAt(m_body, pos, u"src='"))
            return std::nullopt;
        if (m_extension < pos) {
            m_extension = pos;
            while (m_extension < m_body.size() && !isImageExtensionAt(m_body, m_extension))
                ++m_extension;
        }
        if (m_close < pos) {
            m_close = m_body.indexOf(u'>', pos);
            if (m_close < 0)
                m_close = m_body.size();
        }
        if (m_extension >= m_close)
            return std::nullopt;
        Reference reference;
        reference.start = pos;
        reference.end = m_extension + 5;
        reference.address = m_body.mid(pos + 5, m_extension + 4 - (pos + 5)).toString();
        return reference;
    }

private:
    QStringView m_body;
    qsizetype m_extension = -1; // the first image ending at or after the last "src=" asked
    qsizetype m_close = -1;     // the first ">" at or after it, or the body's end
};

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
    ReferenceScan scan(body);
    for (qsizetype p = 0; p < body.size(); ++p) {
        const auto reference = scan.at(p);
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
    ReferenceScan scan(body);
    for (qsizetype p = 0; p < body.size();) {
        const auto reference = scan.at(p);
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
