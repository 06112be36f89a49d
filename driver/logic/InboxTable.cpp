/*
 * Cuts the message table out of the inbox page text and wraps it in the fixed Opening and Closing.
 */
#include "driver/logic/InboxTable.h"

#include "driver/logic/TextScan.h"

namespace InboxTable {

QString cut(const QString &pageText)
{
    const QStringView page(pageText);
    QString table;
    for (qsizetype p = 0; p < page.size(); ++p) {
        if (!TextScan::matchesAt(page, p, u"id=msgtable"))
            continue;
        table = Opening;
        const qsizetype tagEnd = page.indexOf(u'>', p);
        const qsizetype from = tagEnd < 0 ? page.size() : tagEnd + 1;
        const qsizetype end = TextScan::find(page, u"</table>", from);
        table += page.mid(from, (end < 0 ? page.size() : end) - from);
        if (end >= 0)
            break;
    }
    // Without a marker, the table stays empty and only Closing is returned.
    return table + Closing;
}

bool hasTable(const QString &pageText)
{
    return TextScan::find(QStringView(pageText), u"id=msgtable", 0) >= 0;
}

} // namespace InboxTable
