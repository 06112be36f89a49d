#include "app/exchange/HtmlToText.h"

#include "app/store/DisplayText.h"

#include <QSet>

namespace HtmlToText {

namespace {

const QSet<QString> &breakingTags()
{
    static const QSet<QString> tags = {
        QStringLiteral("br"),  QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("tr"),
        QStringLiteral("li"),  QStringLiteral("h1"), QStringLiteral("h2"),  QStringLiteral("h3"),
        QStringLiteral("h4"),  QStringLiteral("h5"), QStringLiteral("h6"),  QStringLiteral("table"),
        QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("hr"), QStringLiteral("ul"),
        QStringLiteral("ol"),
    };
    return tags;
}

const QSet<QString> &hiddenTags()
{
    static const QSet<QString> tags = {QStringLiteral("script"), QStringLiteral("style"),
                                       QStringLiteral("head"), QStringLiteral("title")};
    return tags;
}

// The element name of a tag's text ("/TD class=x" gives "td").
QString tagName(QStringView tag, bool &closing)
{
    closing = tag.startsWith(u'/');
    qsizetype i = closing ? 1 : 0;
    qsizetype end = i;
    while (end < tag.size() && (tag[end].isLetterOrNumber()))
        ++end;
    return tag.mid(i, end - i).toString().toLower();
}

} // namespace

QString convert(QStringView html)
{
    QString out;
    QString pendingText;
    out.reserve(html.size() / 2);
    QString hiddenUntil; // the element whose content is skipped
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
                i = end < 0 ? html.size() : end + 3;
                continue;
            }
            const qsizetype end = html.indexOf(u'>', i + 1);
            if (end < 0)
                break;
            bool closing = false;
            const QString name = tagName(html.mid(i + 1, end - i - 1), closing);
            i = end + 1;
            if (!hiddenUntil.isEmpty()) {
                if (closing && name == hiddenUntil)
                    hiddenUntil.clear();
                continue;
            }
            if (!closing && hiddenTags().contains(name)) {
                hiddenUntil = name;
                continue;
            }
            if (breakingTags().contains(name) && (name == u"br" || !out.isEmpty() || !pendingText.isEmpty()))
                lineBreak();
            else if (name == u"td" || name == u"th")
                pendingText += u' ';
            continue;
        }
        ++i;
        if (!hiddenUntil.isEmpty())
            continue;
        if (c.isSpace()) {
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
            out += QStringLiteral("<br>\r\n");
            break;
        case u'\n': out += QStringLiteral("<br>\r\n"); break;
        case u' ':
            // A browser folds runs of blanks; the text's own spacing stays.
            out += (i == 0 || text[i - 1] == u' ' || text[i - 1] == u'\n') ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            break;
        case u'\t': out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace HtmlToText
