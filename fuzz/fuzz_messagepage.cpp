// The message cut: the mail taken out of its message page, the attachment
// page's download link, and the header a downloaded message is stored with.

#include "fuzz/FuzzSupport.h"

#include "driver/logic/MessagePage.h"

#include "common/MessageFile.h"
#include "common/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = Fuzz::textOf(data, size);

    const QString cut = MessagePage::cutMessage(page);
    if (MessagePage::hasMessageFrame(page))
        Fuzz::check(cut.startsWith(MessagePage::CutOpening) && cut.endsWith(MessagePage::CutClosing)
                        && cut.size() <= page.size() + MessagePage::CutOpening.size() + MessagePage::CutClosing.size(),
                    "a page with the frame gives the framed mail");
    else
        Fuzz::check(cut.isEmpty(), "a page without the frame gives no mail");

    const QString link = MessagePage::attachmentDownloadLink(page, QStringLiteral("webmail.test"));
    Fuzz::check(link.isEmpty() || link.endsWith(QStringLiteral("domain=webmail.test")),
                "a download link ends in the mail domain");

    // The page's pieces as the inbox row's texts: whatever they hold, the
    // stored header reads back as the values written, line for line.
    const QStringList parts = page.split(u'\t');
    MessageRecord record;
    record.SenderAddress = parts.value(0);
    record.From = parts.value(1);
    record.Subject = parts.value(2);
    record.Date = parts.value(3);
    record.Size = parts.value(4);
    record.Importance = std::uint8_t(page.size() % 4);
    const MessageHeader header = MessagePage::downloadHeader(record, parts.mid(5));
    const QStringList lines = TextFile::splitLines(QString::fromUtf8(MessageFile::compose(header, cut)));
    Fuzz::check(lines.size() >= MessageHeader::LineCount, "a stored message has its seven header lines");
    for (int i = 0; i < MessageHeader::LineCount; ++i)
        Fuzz::check(MessageFile::stripHeaderLine(lines.at(i)) == header.value(i),
                    "each header value reads back from its own line", QString::number(i + 1));
    Fuzz::check(MessageFile::isUnread(header.correspondent), "a downloaded message is unread");
    return 0;
}
