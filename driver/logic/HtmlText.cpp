/*
 * Helpers over page text written in the classic attribute style. attributes reads the attributes
 * of the tag opening at a given "<" and tells where the tag ends, and attribute picks one of them
 * by name. decodeReferences turns numeric references and a few named ones into characters.
 * withoutLineBreaks joins lines. resolveWebAddress turns a link into an absolute http or https
 * address, or into nothing.
 */
#include "driver/logic/HtmlText.h"

#include <QUrl>

namespace HtmlText {

namespace {

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

struct NamedReference
{
    QStringView name;
    char16_t character;
};

constexpr NamedReference namedReferences[] = {
    { u"amp", u'&' }, { u"lt", u'<' },   { u"gt", u'>' },
    { u"quot", u'"' }, { u"apos", u'\'' }, { u"nbsp", u' ' },
};

} // namespace

// Starts after "<" and skips the tag name. Names are lowercased; a name without "=" gets an empty
// value. For example, <a HREF="x" target=_top hidden> gives href "x", target "_top" and hidden "".
QList<Attribute> attributes(QStringView text, qsizetype lt, qsizetype *end)
{
    QList<Attribute> found;
    qsizetype p = lt + 1;
    while (p < text.size() && !isSpace(text[p]) && text[p] != u'>' && text[p] != u'/')
        ++p;
    while (p < text.size()) {
        // Slashes between attributes are skipped like spaces, so "<br/>" ends at its ">".
        while (p < text.size() && (isSpace(text[p]) || text[p] == u'/'))
            ++p;
        if (p >= text.size() || text[p] == u'>')
            break;
        const qsizetype nameStart = p;
        while (p < text.size() && !isSpace(text[p]) && text[p] != u'=' && text[p] != u'>'
               && text[p] != u'/')
            ++p;
        Attribute attribute{ text.mid(nameStart, p - nameStart).toString().toLower(), QString() };
        qsizetype q = p;
        while (q < text.size() && isSpace(text[q]))
            ++q;
        if (q < text.size() && text[q] == u'=') {
            ++q;
            while (q < text.size() && isSpace(text[q]))
                ++q;
            // A quoted value may hold spaces and ">". An unclosed quote takes the rest of the text
            // as the value and ends the parse.
            if (q < text.size() && (text[q] == u'"' || text[q] == u'\'')) {
                const QChar quote = text[q];
                const qsizetype close = text.indexOf(quote, q + 1);
                const qsizetype valueEnd = close < 0 ? text.size() : close;
                attribute.value = text.mid(q + 1, valueEnd - q - 1).toString();
                p = close < 0 ? text.size() : close + 1;
            } else {
                const qsizetype valueStart = q;
                // An unquoted value runs to a space or ">", so a slash belongs to it: src=a/>
                // gives "a/".
                while (q < text.size() && !isSpace(text[q]) && text[q] != u'>')
                    ++q;
                attribute.value = text.mid(valueStart, q - valueStart).toString();
                p = q;
            }
            // The page text writes a double quote inside a value as "&quot;"
            // and nothing else as a reference: any other "&" is the page's own.
            attribute.value.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        }
        // A nameless attribute is not kept. When nothing was consumed, stepping one character
        // keeps the loop from stalling.
        if (!attribute.name.isEmpty())
            found.append(attribute);
        else
            ++p;
    }
    // The index of the tag's closing ">", or the text's length when none was found.
    if (end)
        *end = qMin(p, text.size());
    return found;
}

// The first attribute with the name wins. Names compare exactly, so the name asked for must be
// lowercase, as attributes stores them.
QString attribute(const QList<Attribute> &attributes, QStringView name, bool *found)
{
    for (const Attribute &attribute : attributes) {
        if (attribute.name == name) {
            if (found)
                *found = true;
            return attribute.value;
        }
    }
    if (found)
        *found = false;
    return {};
}

QString decodeReferences(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        // The ";" is looked for only as far as a reference reaches, so text
        // full of "&" is read in one pass.
        const qsizetype within = text.mid(i + 1, 10).indexOf(u';');
        const qsizetype semicolon = within < 0 ? -1 : i + 1 + within;
        if (semicolon < 0) {
            out += text[i];
            continue;
        }
        const QStringView name = text.mid(i + 1, semicolon - i - 1);
        char32_t decoded = 0;
        if (name.startsWith(u'#')) {
            bool ok = false;
            // "&#x41;" is read in base 16 and "&#65;" in base 10. An empty or non-numeric number
            // fails toUInt and leaves the text as written.
            const uint value = name.size() > 1 && (name[1] == u'x' || name[1] == u'X')
                                   ? name.mid(2).toUInt(&ok, 16)
                                   : name.mid(1).toUInt(&ok, 10);
            // No NUL, no surrogate halves, nothing beyond Unicode: those stay
            // as written rather than becoming characters no name should hold.
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                decoded = value;
        } else {
            // Named references compare case-insensitively, so "&AMP;" decodes too.
            for (const NamedReference &reference : namedReferences) {
                if (name.compare(reference.name, Qt::CaseInsensitive) == 0)
                    decoded = reference.character;
            }
        }
        // Only the "&" is copied, and scanning resumes on the next character, so the rest of the
        // unknown reference is copied unchanged.
        if (decoded == 0) {
            out += text[i];
            continue;
        }
        // fromUcs4 writes a surrogate pair above 0xFFFF. Setting i to the semicolon lets the
        // loop's increment move past the whole reference.
        out += QString::fromUcs4(&decoded, 1);
        i = semicolon;
    }
    return out;
}

QString withoutLineBreaks(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // Only CR and LF are removed, with no space put in their place; tabs and other spaces stay.
    for (QChar c : text) {
        if (c != u'\r' && c != u'\n')
            out += c;
    }
    return out;
}

QString resolveWebAddress(const QString &base, const QString &reference)
{
    const QUrl resolved =
        QUrl(base, QUrl::TolerantMode).resolved(QUrl(reference.trimmed(), QUrl::TolerantMode));
    const QString scheme = resolved.scheme().toLower();
    if (!resolved.isValid() || resolved.host().isEmpty()
        || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return {};
    return resolved.toString(QUrl::FullyEncoded);
}

} // namespace HtmlText
