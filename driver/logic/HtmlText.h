#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Reading markup the way a browser does, for the few places where the driver
// needs more than a marker: the attributes of one tag, the text between tags,
// and addresses relative to the page they stand on.
namespace HtmlText {

struct Attribute
{
    QString name;  // lower case
    QString value; // without its quotes, "&quot;" read as a quote
};

// The attributes of the tag whose "<" is at lt, in the order they stand,
// however they are quoted (double, single or not at all). *end, when given,
// receives the position of the tag's ">" (or the text's size).
QList<Attribute> attributes(QStringView text, qsizetype lt, qsizetype *end = nullptr);

// The value of the named attribute (lower-case name); *found tells an empty
// value from a missing attribute.
QString attribute(const QList<Attribute> &attributes, QStringView name, bool *found = nullptr);

// Character references as a person reads them: "&amp;", "&lt;", "&gt;",
// "&quot;", "&apos;", "&nbsp;" and numeric references; anything else, or a
// reference to a character that cannot be, stays as written.
QString decodeReferences(QStringView text);

// Every line break, of any style (CR LF, CR, LF), removed; nothing else.
QString withoutLineBreaks(QStringView text);

// The reference resolved against the base address as a browser resolves a
// link, parsed as tolerantly as a page load parses it (spaces, "|" and a lone
// "%" are taken, not refused), written fully encoded. Empty when the result is
// not an http or https address with a host.
QString resolveWebAddress(const QString &base, const QString &reference);

} // namespace HtmlText
