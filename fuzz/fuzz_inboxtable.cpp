// The inbox: the table cut out of the page, its rows read into records, and
// the link to the next inbox page.

#include "fuzz/FuzzSupport.h"

#include "driver/logic/InboxPages.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/InboxTable.h"

namespace {

const QString PageAddress = QStringLiteral("http://127.0.0.1:8025/cgi-bin/Zentrio?cmd=inbox&page=1");

bool isWebAddress(const QString &address)
{
    return address.startsWith(QStringLiteral("http://")) || address.startsWith(QStringLiteral("https://"));
}

void checkTable(const MessageTable &table)
{
    // The second pass reduces the records up to the first without a sender
    // cell; the rows after it keep their raw cells by design.
    for (int i = 0; i < MessageTableSize && !table[i].From.isEmpty(); ++i) {
        const MessageRecord &record = table[i];
        Fuzz::check(record.Url.isEmpty() || isWebAddress(record.Url), "a message link is a web address", record.Url);
        Fuzz::check(record.Importance == 0 || record.Importance == 2 || record.Importance == 3,
                    "the importance is one of three");
        Fuzz::check(record.HasAttachment <= 1 && record.Selected <= 1, "the row's marks are 0 or 1");
        Fuzz::check(!record.From.contains(u'\n') && !record.From.contains(u'\r'), "the sender is one line",
                    QStringLiteral("record %1 of address '%2': '%3'").arg(i).arg(record.SenderAddress, record.From));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = Fuzz::textOf(data, size);
    // One table, held in no frame of the stack: 101 records.
    static MessageTable table;

    const QString cut = InboxTable::cut(page);
    Fuzz::check(cut.endsWith(InboxTable::Closing), "the cut ends with the table's closing");
    Fuzz::check(cut == InboxTable::Closing || cut.startsWith(InboxTable::Opening),
                "the cut opens with the table's opening or holds no rows");
    // A page without the table's marker is parsed as it stands, so the
    // parser also meets text that no cut has shaped.
    Fuzz::check(ParseInbox(cut == InboxTable::Closing ? page : cut, PageAddress, table), "the parser never fails");
    checkTable(table);

    const QString next = InboxPages::nextPageLink(page, PageAddress);
    Fuzz::check(next.isEmpty() || (isWebAddress(next) && next != PageAddress), "the next page is another web page",
                next);

    const QString text = CleanCellText(page, CellTextMode::TextOnly);
    Fuzz::check(!text.contains(u'\n') && !text.contains(u'\r') && text == text.simplified(),
                "a cell's text is one simplified line");
    return 0;
}
