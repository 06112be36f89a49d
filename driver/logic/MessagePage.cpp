#include "driver/logic/MessagePage.h"

#include "driver/logic/HtmlText.h"
#include "driver/logic/TextScan.h"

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
        for (; m_scanned < pos; ++m_scanned) {
            if (m_text[m_scanned] == u'<')
                m_lastOpen = m_scanned;
            else if (m_text[m_scanned] == u'>')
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
};

} // namespace

namespace MessagePage {

QString cutMessage(const QString &pageText)
{
    // The service's frame opens before the mail and its footer closes after
    // it; a mail that carries these markers in its own markup lies between
    // them. So the cut runs from the first frame to the last footer.
    const QStringView page(pageText);
    TagScan scan(page);
    const qsizetype marker = scan.findInTag(u"height=209", 0);
    if (marker < 0)
        return {};

    const qsizetype tagEnd = page.indexOf(u'>', marker);
    const qsizetype from = tagEnd < 0 ? page.size() : tagEnd + 1;
    qsizetype end = -1;
    for (qsizetype p = scan.findInTag(u"class=ht", from); p >= 0; p = scan.findInTag(u"class=ht", p + 1))
        end = p;
    if (end < 0)
        end = page.size();
    // Drop the tag that carries "class=ht" (or the page's last tag); with no
    // "<" in the copied part there is no tag to drop and everything stays.
    const qsizetype lastTag = page.mid(from, end - from).lastIndexOf(u'<');
    if (lastTag >= 0)
        end = from + lastTag;
    return CutOpening + page.mid(from, end - from).toString() + CutClosing;
}

bool hasMessageFrame(const QString &pageText)
{
    return TagScan(pageText).findInTag(u"height=209", 0) >= 0;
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
    for (auto &row : record.Attachments)
        row.fill(QString());
    record.HasAttachment = 0;

    constexpr QStringView Marker = u"vscan=scan";
    const QStringView page(pageText);
    int j = 0;
    for (qsizetype p = TextScan::find(page, Marker); p >= 0; p = TextScan::find(page, Marker, p + 1)) {
        record.HasAttachment = 1;
        if (j >= MessageRecord::MaxAttachments)
            continue;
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
