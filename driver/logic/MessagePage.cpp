#include "driver/logic/MessagePage.h"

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

} // namespace

namespace MessagePage {

QString cutMessage(const QString &pageText)
{
    const QStringView page(pageText);
    qsizetype marker = -1;
    for (qsizetype p = TextScan::find(page, u"height=209"); p >= 0;
         p = TextScan::find(page, u"height=209", p + 1))
        marker = p;
    if (marker < 0)
        return {};

    const qsizetype tagEnd = page.indexOf(u'>', marker);
    const qsizetype from = tagEnd < 0 ? page.size() : tagEnd + 1;
    qsizetype end = TextScan::find(page, u"class=ht", from);
    if (end < 0)
        end = page.size();
    // Drop the tag that carries "class=ht" (or the page's last tag); with no
    // "<" in the copied part there is no tag to drop and everything stays.
    const qsizetype lastTag = page.mid(from, end - from).lastIndexOf(u'<');
    if (lastTag >= 0)
        end = from + lastTag;
    return CutOpening + page.mid(from, end - from).toString() + CutClosing;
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
        record.Attachments[0][j] =
            TextScan::resolveAmpersands(page.mid(start, p - start)) + Marker.toString();

        QString name;
        for (qsizetype k = p + Marker.size(); k < page.size() && page[k] != u'<'; ++k) {
            if (page[k] != u'"' && page[k] != u'>')
                name += page[k];
        }
        record.Attachments[1][j] = name;
        ++j;
    }
}
