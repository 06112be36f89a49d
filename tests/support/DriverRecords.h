#pragma once

#include "driver/logic/InboxTable.h"
#include "driver/logic/MessageRecord.h"

#include <QList>
#include <QString>

// Builders for the driver's tests: message records as the inbox parser leaves
// them, and inbox pages as the driver's serializer writes them.
namespace DriverRecords {

// Record i of a table: sender s<i>@mail.test, "Sender <i>", "Subject <i>".
inline MessageRecord numbered(int i)
{
    MessageRecord record;
    record.SenderAddress = QStringLiteral("s%1@mail.test").arg(i);
    record.From = QStringLiteral("Sender %1").arg(i);
    record.Subject = QStringLiteral("Subject %1").arg(i);
    return record;
}

// A table whose first `count` records are numbered(0) to numbered(count - 1).
inline MessageTable numberedTable(int count)
{
    MessageTable table;
    for (int i = 0; i < count; ++i)
        table[i] = numbered(i);
    return table;
}

// One inbox row's cells as the service's page holds them after serializing:
// upper-case tags, plain tokens unquoted, CR LF line breaks.
struct InboxRow
{
    QString trAttributes = QStringLiteral("name=alice@mail.test bgColor=#fff7e5");
    QString importance = QStringLiteral("&nbsp;");
    QString attachment;
    QString checkBox = QStringLiteral("<INPUT type=checkbox value=on name=m1>");
    QString sender = QStringLiteral("<A href=\"/cgi-bin/getmsg?msg=M1&amp;start=0\">Alice Example</A>");
    QString subject = QStringLiteral("Quarterly report");
    QString date = QStringLiteral("Dec 12");
    QString size = QStringLiteral("2&nbsp;KB");

    QString text() const
    {
        return QStringLiteral("<TR ") + trAttributes + QStringLiteral(">\r\n<TD>") + importance
            + QStringLiteral("</TD>\r\n<TD>&nbsp;</TD>\r\n<TD>") + attachment + QStringLiteral("</TD>\r\n<TD>")
            + checkBox + QStringLiteral("</TD>\r\n<TD>&nbsp;</TD>\r\n<TD>") + sender + QStringLiteral("</TD>\r\n<TD>")
            + subject + QStringLiteral("</TD>\r\n<TD>") + date + QStringLiteral("</TD>\r\n<TD>") + size
            + QStringLiteral("</TD></TR>\r\n");
    }
};

// The inbox table's header row, which the parser must pass over.
inline QString inboxHeaderRow()
{
    return QStringLiteral("<TR class=hdr>\r\n<TD>!</TD>\r\n<TD></TD>\r\n<TD>@</TD>\r\n"
                          "<TD><INPUT type=checkbox name=all></TD>\r\n<TD></TD>\r\n<TD>From</TD>\r\n"
                          "<TD>Subject</TD>\r\n<TD>Date</TD>\r\n<TD>Size</TD></TR>\r\n");
}

// The whole inbox table, from its opening to its closing tag.
inline QString inboxTable(const QList<InboxRow> &rows)
{
    QString text = InboxTable::Opening + QStringLiteral("<TBODY>\r\n") + inboxHeaderRow();
    for (const InboxRow &row : rows)
        text += row.text();
    return text + QStringLiteral("</TBODY>") + InboxTable::Closing;
}

} // namespace DriverRecords
