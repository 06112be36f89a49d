/*
 * Turns HTML into plain text in one pass over its characters, and plain text back into HTML.
 * convert gathers running text in pendingText and moves it to out, through
 * DisplayText::fromHeaderValue, whenever a breaking tag or the end of the input comes. An element
 * from the hidden list sets hiding until that element's own closing tag. The blank flag folds runs
 * of white space and is set by each line break, so a new line does not begin with a blank. A last
 * pass trims every line and drops the empty lines at both ends.
 */
#include "app/exchange/HtmlToText.h"

#include "app/store/DisplayText.h"

#include <QList>

#include <cstring>
#include <initializer_list>

namespace HtmlToText {

namespace {

// An element name in lower case, at most 15 letters ("" for anything else).
struct TagName
{
    // The array is zero-filled and takes at most 15 letters, so the name always ends in a NUL and
    // strcmp stays inside the array.
    char text[16] = {};
    bool is(const char *name) const { return std::strcmp(text, name) == 0; }
    bool isOneOf(std::initializer_list<const char *> names) const
    {
        for (const char *name : names) {
            if (is(name))
                return true;
        }
        return false;
    }
};

bool isBreaking(const TagName &name)
{
    return name.isOneOf({"br", "p", "div", "tr", "li", "h1", "h2", "h3", "h4", "h5", "h6", "table", "blockquote",
                         "pre", "hr", "ul", "ol"});
}

bool isHidden(const TagName &name)
{
    return name.isOneOf({"script", "style", "head", "title"});
}

// The element name of a tag's text ("/TD class=x" gives "td").
TagName tagName(QStringView tag, bool &closing)
{
    TagName name;
    closing = tag.startsWith(u'/');
    qsizetype i = closing ? 1 : 0;
    int length = 0;
    for (; i < tag.size() && tag[i].isLetterOrNumber(); ++i) {
        // A 16th letter or a non-ASCII one gives the empty name, which is on no list, so the tag
        // then has no effect.
        if (length == 15 || tag[i].unicode() >= 0x80)
            return TagName();
        name.text[length++] = char(QChar::toLower(tag[i].unicode()));
    }
    return name;
}

} // namespace

QString convert(QStringView html)
{
    QString out;
    QString pendingText;
    out.reserve(html.size() / 2);
    TagName hiddenUntil; // the element whose content is skipped
    bool hiding = false;
    bool blank = false;

    auto flushText = [&] {
        if (pendingText.isEmpty())
            return;
        out += DisplayText::fromHeaderValue(pendingText);
        pendingText.clear();
    };
    auto lineBreak = [&] {
        flushText();
        while (out.endsWith(u' '))
            out.chop(1);
        out += u'\n';
        blank = true;
    };

    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html[i];
        if (c == u'<') {
            if (html.mid(i).startsWith(u"<!--")) {
                const qsizetype end = html.indexOf(u"-->", i + 4);
                // A comment that is never closed swallows the rest of the input.
                i = end < 0 ? html.size() : end + 3;
                continue;
            }
            const qsizetype end = html.indexOf(u'>', i + 1);
            if (end < 0)
                break;
            bool closing = false;
            const TagName name = tagName(html.mid(i + 1, end - i - 1), closing);
            i = end + 1;
            if (hiding) {
                // Only the closing tag of the same element ends the hiding:
                // "<style>a</b>b</style>" hides both "a" and "b".
                if (closing && name.is(hiddenUntil.text))
                    hiding = false;
                continue;
            }
            if (!closing && isHidden(name)) {
                hiddenUntil = name;
                hiding = true;
                continue;
            }
            // A block tag opens a line only once some text has come, so "<p>Hi" gives no empty
            // first line; "br" always breaks.
            if (isBreaking(name) && (name.is("br") || !out.isEmpty() || !pendingText.isEmpty()))
                lineBreak();
            else if (name.isOneOf({"td", "th"}))
                pendingText += u' ';
            continue;
        }
        ++i;
        if (hiding)
            continue;
        if (c.isSpace()) {
            // A run of white space gives a single blank, and it gives none right after a line
            // break because blank is already true there.
            if (!blank)
                pendingText += u' ';
            blank = true;
            continue;
        }
        blank = false;
        pendingText += c;
    }
    flushText();
    // Lines keep no blanks at their ends, and the text no empty lines at its end.
    QString result;
    result.reserve(out.size());
    for (QStringView line : QStringView(out).split(u'\n')) {
        result += line.trimmed();
        result += u'\n';
    }
    // Repeated line ends at the end shrink to one: "a\n\n" in out becomes "a\n\n\n" after the trim
    // pass and then "a\n".
    while (result.endsWith(QStringLiteral("\n\n")))
        result.chop(1);
    while (result.startsWith(u'\n'))
        result.remove(0, 1);
    return result;
}

QString textToHtml(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\'': out += QStringLiteral("&#39;"); break;
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            // CR LF and a lone CR each give one break; skipping the LF keeps "\r\n" from giving
            // two.
            out += QStringLiteral("<br>\r\n");
            break;
        case u'\n': out += QStringLiteral("<br>\r\n"); break;
        case u' ':
            // A browser folds runs of blanks; the text's own spacing stays.
            out += (i == 0 || text[i - 1] == u' ' || text[i - 1] == u'\n') ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            break;
        // A tab is written as four fixed blanks.
        case u'\t': out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace HtmlToText
