#include "driver/logic/MessagePage.h"

#include "driver/logic/HtmlText.h"
#include "driver/logic/TextScan.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <span>


using TextScan::matchesAt;

namespace {

// The characters just before pos, back to but not including the nearest quote
// of either kind (or back to the start).
qsizetype startAfterQuote(QStringView text, qsizetype pos)
{
    qsizetype start = pos;
    while (start > 0 && text[start - 1] != u'"' && text[start - 1] != u'\'')
        --start;
    return start;
}

// Line breaks inside a value become single spaces.
QString oneLine(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n')
                ++i;
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Whether a position lies inside a tag: the nearest "<" before it is nearer
// than the nearest ">". The page text escapes both in text, so a marker that a
// mail merely mentions in its words is not taken for the service's attribute.
// Asked for positions in increasing order, it reads the text once: a mail
// that repeats a marker a hundred thousand times costs no more than its length.
class TagScan
{
public:
    explicit TagScan(QStringView text) : m_text(text) {}

    bool insideTag(qsizetype pos)
    {
        // The page text escapes "<" and ">" in text but not inside a
        // double-quoted value, where neither opens or ends a tag.
        for (; m_scanned < pos; ++m_scanned) {
            const QChar c = m_text[m_scanned];
            const bool inTag = m_lastOpen > m_lastClose;
            if (inTag && c == u'"')
                m_quoted = !m_quoted;
            else if (m_quoted)
                continue;
            else if (c == u'<')
                m_lastOpen = m_scanned;
            else if (c == u'>')
                m_lastClose = m_scanned;
        }
        return m_lastOpen > m_lastClose;
    }

    // The first position at or after from (never before an earlier answer)
    // where the marker stands inside a tag, or -1.
    qsizetype findInTag(QStringView lowerMarker, qsizetype from)
    {
        for (qsizetype p = TextScan::find(m_text, lowerMarker, from); p >= 0;
             p = TextScan::find(m_text, lowerMarker, p + 1)) {
            if (insideTag(p))
                return p;
        }
        return -1;
    }

private:
    QStringView m_text;
    qsizetype m_scanned = 0;
    qsizetype m_lastOpen = -1;
    qsizetype m_lastClose = -1;
    bool m_quoted = false;
};


constexpr QStringView FrameMarker = u"height=209";

// Where the tag that opens at lt ends: its ">", passing over any ">" inside
// a double-quoted value (the page text escapes it only in text); -1 when the
// tag never ends.
qsizetype tagEndAt(QStringView text, qsizetype lt)
{
    bool quoted = false;
    for (qsizetype i = lt + 1; i < text.size(); ++i) {
        if (text[i] == u'"')
            quoted = !quoted;
        else if (text[i] == u'>' && !quoted)
            return i;
    }
    return -1;
}

// Whether the tag text carries the attribute exactly, "height=209" and not
// "height=2090" or "data-height=209".
bool tagCarries(QStringView tag, QStringView lowerAttribute)
{
    for (qsizetype p = TextScan::find(tag, lowerAttribute); p >= 0; p = TextScan::find(tag, lowerAttribute, p + 1)) {
        const qsizetype after = p + lowerAttribute.size();
        const bool startsAttribute = p > 0 && tag[p - 1].isSpace();
        const bool endsValue = after >= tag.size() || tag[after].isSpace() || tag[after] == u'>' || tag[after] == u'/';
        if (startsAttribute && endsValue)
            return true;
    }
    return false;
}

bool isTagNamed(QStringView text, qsizetype lt, QStringView lowerName)
{
    if (!matchesAt(text, lt, lowerName))
        return false;
    const qsizetype after = lt + lowerName.size();
    return after < text.size() && (text[after].isSpace() || text[after] == u'>' || text[after] == u'/');
}

// The ">" of the last table tag carrying the frame marker that stands inside
// no other table carrying it; -1 when no table carries it. Tags are walked
// one by one, so a "<" inside a quoted value is never taken for a tag.
qsizetype frameTableEnd(QStringView page)
{
    QList<bool> open; // the open tables, outermost first: carries the marker?
    int markedOpen = 0;
    qsizetype frameEnd = -1;
    for (qsizetype lt = page.indexOf(u'<'); lt >= 0; lt = page.indexOf(u'<', lt + 1)) {
        const qsizetype gt = tagEndAt(page, lt);
        if (gt < 0)
            break;
        if (isTagNamed(page, lt, u"<table")) {
            const bool marked = tagCarries(page.mid(lt, gt - lt), FrameMarker);
            if (marked && markedOpen == 0)
                frameEnd = gt;
            open.append(marked);
            markedOpen += marked ? 1 : 0;
        } else if (isTagNamed(page, lt, u"</table") && !open.isEmpty()) {
            markedOpen -= open.takeLast() ? 1 : 0;
        }
        lt = gt;
    }
    return frameEnd;
}

// Where the message stands in the page: from the character after its frame's
// tag to just before the tag that ends it. False when the page holds no frame.
bool messageSpan(QStringView page, qsizetype *from, qsizetype *end)
{
    // The frame is the last marked table that stands inside no other marked
    // table: page furniture before it (a promotion box wearing the same
    // marker) is passed over, and the mail's own marked tables, nested in the
    // frame, never end it. A page that marks another element than a table
    // is cut from the first tag that carries the marker.
    TagScan scan(page);
    qsizetype tagEnd = frameTableEnd(page);
    if (tagEnd < 0) {
        const qsizetype marker = scan.findInTag(FrameMarker, 0);
        if (marker < 0)
            return false;
        tagEnd = page.indexOf(u'>', marker);
    }

    *from = tagEnd < 0 ? page.size() : tagEnd + 1;
    *end = -1;
    for (qsizetype p = scan.findInTag(u"class=ht", *from); p >= 0; p = scan.findInTag(u"class=ht", p + 1))
        *end = p;
    if (*end < 0)
        *end = page.size();
    // Drop the tag that carries "class=ht" (or the page's last tag); with no
    // "<" in the copied part there is no tag to drop and everything stays.
    const qsizetype lastTag = page.mid(*from, *end - *from).lastIndexOf(u'<');
    if (lastTag >= 0)
        *end = *from + lastTag;
    return true;
}


constexpr QStringView LinkMarker = u"vscan=scan";

// Whether the tag at lt is one of the names (lower case), opening or, when
// closing, closing.
bool tagIsOneOf(QStringView page, qsizetype lt, bool closing, std::span<const QStringView> names)
{
    const bool isClosing = lt + 1 < page.size() && page[lt + 1] == u'/';
    if (isClosing != closing)
        return false;
    const qsizetype name = lt + (closing ? 2 : 1);
    for (QStringView n : names) {
        const qsizetype after = name + n.size();
        if (TextScan::matchesAt(page, name, n)
            && (after >= page.size() || page[after].isSpace() || page[after] == u'>' || page[after] == u'/'))
            return true;
    }
    return false;
}

// Tags that set their content apart as a block, a cell or a line of its own.
constexpr QStringView BlockTags[] = { u"p",  u"div", u"td", u"th", u"tr", u"li",    u"ul",
                                      u"ol", u"dl",  u"dt", u"dd", u"br", u"table", u"h1",
                                      u"h2", u"h3",  u"h4", u"h5", u"h6", u"section", u"fieldset" };

bool isBlockTag(QStringView page, qsizetype lt)
{
    return tagIsOneOf(page, lt, false, BlockTags) || tagIsOneOf(page, lt, true, BlockTags);
}

// The text a person reads between from and to: character references are
// decoded, tags become spaces and tags that set their content apart a "|",
// so that the words of two cells never read as one phrase.
QString readableText(QStringView page, qsizetype from, qsizetype to)
{
    QString out;
    qsizetype i = from;
    while (i < to) {
        const qsizetype lt = page.indexOf(u'<', i);
        const qsizetype textEnd = lt < 0 || lt > to ? to : lt;
        out += HtmlText::decodeReferences(page.mid(i, textEnd - i));
        if (textEnd >= to)
            break;
        const qsizetype gt = tagEndAt(page, lt);
        if (gt < 0)
            break;
        i = gt + 1;
        out += isBlockTag(page, lt) ? u'|' : u' ';
    }
    return out;
}

// The largest number of attachments the text states ("3 attachments",
// "Attachments (3)", "Attachments: 3 files"), or 0.
int statedAttachmentCount(const QString &text)
{
    static const QRegularExpression statements[] = {
        QRegularExpression(QStringLiteral("(?<![\\d.,])\\b(\\d{1,3})\\s+(?:attachments?|attached\\s+files?|files?\\s+attached)\\b"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\battachments?\\s*[(\\[]\\s*(\\d{1,3})\\s*[)\\]]"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\battachments?\\s*:\\s*(\\d{1,3})\\s+files?\\b"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    int stated = 0;
    for (const QRegularExpression &statement : statements) {
        for (auto it = statement.globalMatch(text); it.hasNext();)
            stated = qMax(stated, it.next().captured(1).toInt());
    }
    return stated;
}

// The element that holds the attachment links, from the block tag that opens
// before the first of them to the block tag that closes after the last. List
// items and rows are passed over: the list or the table is the element.
bool linkBlock(QStringView page, qsizetype firstLink, qsizetype lastLink, qsizetype *from, qsizetype *to)
{
    static constexpr QStringView Holders[] = { u"p",  u"div",   u"td",       u"th",      u"ul",  u"ol",
                                               u"dl", u"table", u"fieldset", u"section", u"body" };
    *from = -1;
    for (qsizetype lt = page.lastIndexOf(u'<', firstLink); lt >= 0 && *from < 0;
         lt = lt > 0 ? page.lastIndexOf(u'<', lt - 1) : -1) {
        if (tagIsOneOf(page, lt, false, Holders))
            *from = lt;
    }
    *to = -1;
    for (qsizetype lt = page.indexOf(u'<', lastLink); lt >= 0 && *to < 0; lt = page.indexOf(u'<', lt + 1)) {
        if (tagIsOneOf(page, lt, true, Holders))
            *to = lt;
    }
    return *from >= 0 && *to > *from;
}

} // namespace

namespace MessagePage {

QString cutMessage(const QString &pageText)
{
    const QStringView page(pageText);
    qsizetype from = 0;
    qsizetype end = 0;
    if (!messageSpan(page, &from, &end))
        return {};
    return CutOpening + page.mid(from, end - from).toString() + CutClosing;
}

bool listsMoreAttachmentsThanLinks(const QString &pageText)
{
    const QStringView page(pageText);
    qsizetype messageFrom = page.size();
    qsizetype messageEnd = page.size();
    if (!messageSpan(page, &messageFrom, &messageEnd))
        messageFrom = messageEnd = page.size();
    // What the mail itself says about files is the sender's word, not the
    // service's list.
    const auto outsideMessage = [&](qsizetype from, qsizetype to) {
        return readableText(page, from, qMin(to, messageFrom)) + u' ' + readableText(page, qMax(from, messageEnd), to);
    };

    // The element that holds the links, and the one just before it, where a
    // heading ("Attachments (3)") stands; the subject or the mail itself may
    // speak of files too, and that is nobody's list.
    qsizetype links = 0;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype p = TextScan::find(page, LinkMarker); p >= 0; p = TextScan::find(page, LinkMarker, p + 1)) {
        if (p >= messageFrom && p < messageEnd)
            continue;
        first = first < 0 ? p : first;
        last = p;
        ++links;
    }
    qsizetype from = 0;
    qsizetype to = 0;
    if (first < 0 || !linkBlock(page, first, last, &from, &to))
        return false;
    qsizetype heading = -1;
    qsizetype unused = 0;
    if (from == 0 || !linkBlock(page, from - 1, from, &heading, &unused))
        heading = from;
    if (statedAttachmentCount(outsideMessage(heading, to).simplified()) > links)
        return true;

    // More files named in the element that holds the links than there are
    // links: a link may show a picture or "Download" and the name stand
    // beside it, but a name no link can stand for is a file not offered.
    static const QRegularExpression fileName(
        QStringLiteral("[^\\s<>\"'|,;:()\\[\\]/\\\\@]+\\.[A-Za-z][A-Za-z0-9]{0,5}(?![\\w@.])"));
    QSet<QString> named;
    for (auto it = fileName.globalMatch(outsideMessage(from, to)); it.hasNext();)
        named.insert(it.next().captured(0).toLower());
    return named.size() > links;
}

bool hasMessageFrame(const QString &pageText)
{
    return TagScan(pageText).findInTag(FrameMarker, 0) >= 0;
}

QString attachmentDownloadLink(const QString &pageText, const QString &mailDomain)
{
    const QString marker = QStringLiteral("domain=") + mailDomain;
    const qsizetype at = pageText.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype start = startAfterQuote(pageText, at);
    return TextScan::resolveAmpersands(QStringView(pageText).mid(start, at - start)) + marker;
}

MessageHeader downloadHeader(const MessageRecord &record, const QStringList &attachmentNames)
{
    MessageHeader header;
    if (record.Importance == 3)
        header.importance = QStringLiteral("   ");
    else if (record.Importance == 2)
        header.importance = QStringLiteral(" ");
    for (const QString &name : attachmentNames) {
        if (name.isEmpty())
            break;
        header.attachments += oneLine(name) + u'|';
    }
    header.correspondent = u'|' + oneLine(record.SenderAddress) + u'|' + oneLine(record.From) + u'0';
    header.subject = oneLine(record.Subject);
    header.date = oneLine(record.Date);
    header.size = oneLine(record.Size);
    return header;
}

} // namespace MessagePage

void ReadAttachmentList(MessageRecord &record, const QString &pageText)
{
    for (auto &column : record.Attachments)
        column.clear();
    record.HasAttachment = 0;

    constexpr QStringView Marker = u"vscan=scan";
    const QStringView page(pageText);
    int j = 0;
    for (qsizetype p = TextScan::find(page, Marker); p >= 0; p = TextScan::find(page, Marker, p + 1)) {
        record.HasAttachment = 1;
        const qsizetype start = startAfterQuote(page, p);
        qsizetype linkEnd = p + Marker.size();
        // Inside a quoted value the link is the whole value, also when the
        // service puts more of its query after the marker.
        if (start > 0) {
            const qsizetype close = page.indexOf(page[start - 1], linkEnd);
            const QStringView rest = page.mid(linkEnd, close - linkEnd);
            if (close >= 0 && !rest.contains(u'<') && !rest.contains(u'>'))
                linkEnd = close;
        }
        record.Attachments[0][j] = TextScan::resolveAmpersands(page.mid(start, linkEnd - start));

        // The name is the link's text: from the end of its tag (when the
        // marker stands in one) up to the next tag, as a person reads it.
        qsizetype nameStart = p + Marker.size();
        const qsizetype nextOpen = page.indexOf(u'<', nameStart);
        const qsizetype nextClose = page.indexOf(u'>', nameStart);
        if (nextClose >= 0 && (nextOpen < 0 || nextClose < nextOpen))
            nameStart = nextClose + 1;
        const qsizetype nameEnd = page.indexOf(u'<', nameStart);
        const QStringView raw = page.mid(nameStart, (nameEnd < 0 ? page.size() : nameEnd) - nameStart);
        const QString name = HtmlText::decodeReferences(HtmlText::withoutLineBreaks(raw)).trimmed();
        record.Attachments[1][j] = name;
        ++j;
    }
}
