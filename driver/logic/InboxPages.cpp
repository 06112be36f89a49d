/*
 * Finds the address of the next inbox page by scanning every "<a " and "<link " tag in turn. Each
 * tag's href is turned into a target by linkTarget and resolved against the page's address. A tag
 * is skipped when its target is empty, a bare "#" fragment, unresolvable, or the page itself. A
 * rel that holds the word "next" wins at once. Otherwise the first anchor whose text reads as
 * "next" is kept as the fallback.
 */
#include "driver/logic/InboxPages.h"

#include "driver/logic/HtmlText.h"
#include "driver/logic/TextScan.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The address a link leads to: the href as it stands, or the first quoted
// address inside a "javascript:" link.
QString linkTarget(const QString &href)
{
    const QString link = href.trimmed();
    if (!link.startsWith(u"javascript:", Qt::CaseInsensitive))
        return link;
    // Each quoted piece is tried in turn, so "javascript:G('/inbox?page=2')" gives
    // "/inbox?page=2". A piece that starts with neither "/", "http" nor "?" is jumped over to its
    // closing quote.
    for (qsizetype i = 0; i < link.size(); ++i) {
        const QChar quote = link[i];
        if (quote != u'\'' && quote != u'"')
            continue;
        const qsizetype end = link.indexOf(quote, i + 1);
        if (end < 0)
            break;
        const QString inside = link.mid(i + 1, end - i - 1).trimmed();
        if (inside.startsWith(u'/') || inside.startsWith(u"http", Qt::CaseInsensitive)
            || inside.startsWith(u'?'))
            return inside;
        i = end;
    }
    return {};
}

bool relIsNext(const QString &rel)
{
    // The value is split on spaces only, so rel="nofollow next" counts.
    const QStringList words = rel.toLower().split(u' ', Qt::SkipEmptyParts);
    return words.contains(u"next"_s);
}

// The text between the anchor's tag and its "</a>", markup and references
// taken out, as a person reads it.
QString anchorText(QStringView text, qsizetype tagEnd)
{
    const qsizetype close = TextScan::find(text, u"</a", tagEnd);
    // Without a closing "</a", the text runs to the end of the page.
    const QStringView inner = text.mid(tagEnd + 1, (close < 0 ? text.size() : close) - tagEnd - 1);
    QString plain;
    bool inTag = false;
    for (QChar c : inner) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag)
            plain += c;
    }
    // The arrows are written by name more often than as characters.
    plain.replace(u"&raquo;"_s, u"\u00bb"_s, Qt::CaseInsensitive);
    plain.replace(u"&rsaquo;"_s, u"\u203a"_s, Qt::CaseInsensitive);
    return HtmlText::decodeReferences(plain).simplified().toLower();
}

bool readsAsNext(const QString &text)
{
    // Entries are compared against text that is already lower-cased, decoded and simplified, so
    // "Next&nbsp;&gt;" arrives as "next >".
    static const QStringList exact = { u"next"_s, u"next >"_s, u"next >>"_s, u"next page"_s,
                                       u"next page >"_s, u"next ›"_s, u"next »"_s, u"older"_s,
                                       u"older >"_s, u"older messages"_s, u"›"_s, u"»"_s, u">"_s,
                                       u">>"_s };
    return exact.contains(text);
}

} // namespace

QString InboxPages::nextPageLink(const QString &pageText, const QString &pageAddress)
{
    const QStringView text(pageText);
    QString byText;
    for (qsizetype lt = text.indexOf(u'<'); lt >= 0; lt = text.indexOf(u'<', lt + 1)) {
        const bool anchor = TextScan::matchesAt(text, lt, u"<a ") || TextScan::matchesAt(text, lt, u"<a\t")
            || TextScan::matchesAt(text, lt, u"<a\n");
        const bool link = TextScan::matchesAt(text, lt, u"<link ");
        if (!anchor && !link)
            continue;
        qsizetype tagEnd = 0;
        const QList<HtmlText::Attribute> attributes = HtmlText::attributes(text, lt, &tagEnd);
        const QString target = linkTarget(HtmlText::attribute(attributes, u"href"));
        if (target.isEmpty() || target.startsWith(u'#'))
            continue;
        const QString resolved = HtmlText::resolveWebAddress(pageAddress, target);
        // Resolving an empty reference gives the page's own address, so a link back to this page
        // is passed over.
        if (resolved.isEmpty() || resolved == HtmlText::resolveWebAddress(pageAddress, QString()))
            continue;
        // A rel="next" link anywhere on the page beats an earlier anchor that only reads as next.
        if (relIsNext(HtmlText::attribute(attributes, u"rel")))
            return resolved;
        // Only the first anchor that reads as next is kept, and "<link>" tags have no text to
        // read.
        if (anchor && byText.isEmpty() && readsAsNext(anchorText(text, tagEnd)))
            byText = resolved;
    }
    return byText;
}
