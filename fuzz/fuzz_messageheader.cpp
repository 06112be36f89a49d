// The header reader: a message file's first seven lines as the listing, the
// new-mail notice and the viewer read them, and the values taken apart.

#include "fuzz/FuzzSupport.h"

#include "app/store/AttachmentFiles.h"
#include "app/store/DisplayText.h"
#include "app/store/NewMail.h"
#include "common/DataDirectory.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"

namespace {

const DataDirectory &dataDirectory()
{
    static const DataDirectory dir = [] {
        DataDirectory d(Fuzz::privateFolder());
        d.createLayout();
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    const QString inbox = dataDirectory().folderPath(MessageFolder::Inbox);
    const QString path = MessageFile::filePath(inbox, QStringLiteral("1"));
    Fuzz::writeFile(path, bytes);

    const MessageHeader header = MessageFile::readHeader(path);

    // Reading in blocks must give what reading the whole file gives.
    const QStringList lines = TextFile::splitLines(QString::fromUtf8(bytes));
    for (int i = 0; i < MessageHeader::LineCount; ++i) {
        const QString expected = i < lines.size() ? MessageFile::stripHeaderLine(lines.at(i)) : QString();
        Fuzz::check(header.value(i) == expected, "the header read in blocks is the header of the whole file",
                    QStringLiteral("line %1: '%2' instead of '%3'").arg(i + 1).arg(header.value(i), expected));
        Fuzz::check(!header.value(i).contains(u'\r') && !header.value(i).contains(u'\n'),
                    "a header value holds no line break");
    }

    const QString &correspondent = header.correspondent;
    const QString address = MessageFile::address(correspondent);
    const QString name = MessageFile::displayName(correspondent);
    const QString middle = MessageFile::middleText(correspondent);
    MessageFile::statusDigit(correspondent);
    Fuzz::check(address.size() <= middle.size() + 1 && name.size() <= correspondent.size(),
                "the parts of line 4 are parts of it");

    for (int i = 0; i < MessageHeader::LineCount; ++i) {
        const QString shown = DisplayText::fromHeaderValue(header.value(i));
        Fuzz::check(shown.size() <= header.value(i).size(), "decoding references never lengthens a value");
    }

    for (const QString &attachment : AttachmentFiles::names(header.attachments))
        Fuzz::check(!attachment.contains(u'|'), "an attachment name holds no list separator");

    // The notice lists the folder, which costs more than the rest: one input in four.
    if (size % 4 == 0) {
        const NewMail::Arrived arrived = NewMail::since(dataDirectory(), {});
        Fuzz::check(arrived.count == 1 && arrived.senders.size() <= 1, "the new-mail notice counts the one message");
    }
    return 0;
}
