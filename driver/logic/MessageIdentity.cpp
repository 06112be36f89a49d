/*
 * Gives each record of one inbox page a key that tells it apart from the other rows: the id from
 * its link's query when no other row carries it, otherwise sender address, subject and date, with
 * the box's value added when that value is unique. assign first tallies, over the rows in use, how
 * often each link id, box value and link occurs. It then picks each record's keys from those
 * counts, and finally clears any identity that two rows share. linkMessageId and oneLine feed both
 * the tallies and the choice, so the counts and the keys come from the same normalised text.
 */
#include "driver/logic/MessageIdentity.h"

#include <QHash>
#include <QUrl>
#include <QUrlQuery>

namespace {

// One identity per line of the memory file: whatever a page writes, it must
// not end a line.
QString oneLine(const QString &text)
{
    // Each CR, LF or tab becomes one space and only the ends are trimmed, so "a\r\nb" gives "a  b"
    // with two spaces.
    QString line = text;
    for (QChar &c : line) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    }
    return line.trimmed();
}

// Rows in use end at the first record with an empty SenderAddress. For sender addresses "x", "",
// "y" the span holds one record, and "y" gets no keys at all.
std::span<MessageRecord> inUse(std::span<MessageRecord> records)
{
    std::size_t n = 0;
    while (n < records.size() && !records[n].SenderAddress.isEmpty())
        ++n;
    return records.first(n);
}

// Counts of each non-empty key among the rows.
template <typename Key>
QHash<QString, int> tally(std::span<MessageRecord> rows, Key key)
{
    QHash<QString, int> counts;
    for (const MessageRecord &record : rows) {
        const QString k = key(record);
        if (!k.isEmpty())
            ++counts[k];
    }
    return counts;
}

} // namespace

namespace MessageIdentity {

QString linkMessageId(const QString &link)
{
    // The order is the ranking: every item is tried against "msg" before any is tried against
    // "mid", and so on down to "id".
    static const QStringList idNames{ QStringLiteral("msg"),       QStringLiteral("msgid"),
                                      QStringLiteral("mid"),       QStringLiteral("messageid"),
                                      QStringLiteral("message_id"), QStringLiteral("message"),
                                      QStringLiteral("mailid"),    QStringLiteral("uid"),
                                      QStringLiteral("id") };
    const QUrl url(link, QUrl::TolerantMode);
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // The most specific name wins, whatever order the link writes them in:
    // "id" alone may as well name the folder.
    for (const QString &name : idNames) {
        for (const auto &item : items) {
            // An item with a blank value does not stop the search, so a later, less specific name
            // can still supply the id.
            if (item.first.compare(name, Qt::CaseInsensitive) == 0 && !item.second.trimmed().isEmpty())
                return oneLine(item.second);
        }
    }
    return {};
}

void assign(std::span<MessageRecord> records)
{
    const std::span<MessageRecord> rows = inUse(records);
    const QHash<QString, int> linkIds = tally(rows, [](const MessageRecord &r) { return linkMessageId(r.Url); });
    const QHash<QString, int> values = tally(rows, [](const MessageRecord &r) { return oneLine(r.CheckBoxValue); });
    const QHash<QString, int> links = tally(rows, [](const MessageRecord &r) { return oneLine(r.Url); });

    for (MessageRecord &record : rows) {
        const QString linkId = linkMessageId(record.Url);
        const QString value = oneLine(record.CheckBoxValue);
        // A value counts only when exactly one row writes it: if three rows all write "on", its
        // count is 3 and no row uses it.
        const bool valueTells = !value.isEmpty() && values.value(value) == 1;
        if (!linkId.isEmpty() && linkIds.value(linkId) == 1) {
            record.Identity = QStringLiteral("id ") + linkId;
        } else {
            record.Identity = QStringLiteral("from ") + oneLine(record.SenderAddress) + u'|'
                              + oneLine(record.Subject) + u'|' + oneLine(record.Date);
            if (valueTells)
                record.Identity += u'|' + value;
        }
        if (valueTells)
            record.LegacyIdentity = QStringLiteral("id ") + value;
        else if (!record.Url.isEmpty() && links.value(oneLine(record.Url)) == 1)
            record.LegacyIdentity = QStringLiteral("link ") + oneLine(record.Url);
        else
            record.LegacyIdentity.clear();
    }

    // Twins stay unnamed: remembering one would hide the other.
    const QHash<QString, int> identities = tally(rows, [](const MessageRecord &r) { return r.Identity; });
    for (MessageRecord &record : rows) {
        if (identities.value(record.Identity) > 1)
            record.Identity.clear();
        // A row that has lost its identity keeps no legacy key either, so a twin is never matched
        // through an older key.
        if (record.Identity.isEmpty())
            record.LegacyIdentity.clear();
    }
}

} // namespace MessageIdentity
