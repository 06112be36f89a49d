// The attachment list: the links and names read from a message page, the
// names made safe and written into header line 2, read back by the program,
// and the copies it makes of them for viewing.

#include "fuzz/FuzzSupport.h"

#include "driver/logic/MessagePage.h"
#include "common/SafeFileName.h"

#include "app/store/AttachmentFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct Folders
{
    QString message; // a message directory: one attachment and a link out of it
    QString target;  // the staging folder
};

const Folders &folders()
{
    static const Folders f = [] {
        const QString root = Fuzz::privateFolder();
        Folders made{ root + QStringLiteral("/INBOX/1"), root + QStringLiteral("/ATTACHMENTS") };
        QDir().mkpath(made.message);
        QDir().mkpath(made.target);
        Fuzz::writeFile(made.message + QStringLiteral("/a.pdf"), "%PDF");
        Fuzz::writeFile(root + QStringLiteral("/secret.txt"), "not an attachment");
        QFile::link(root + QStringLiteral("/secret.txt"), made.message + QStringLiteral("/link.txt"));
        return made;
    }();
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = Fuzz::textOf(data, size);

    MessageRecord record;
    ReadAttachmentList(record, page);
    QStringList planned;
    for (qsizetype j = 0; j < record.Attachments[0].size(); ++j) {
        const QString &link = record.Attachments[0][j];
        if (link.isEmpty())
            break;
        Fuzz::check(record.HasAttachment == 1, "a page with attachment links has attachments");
        const QString name = SafeFileName::sanitize(record.Attachments[1][j], SafeFileName::Use::Attachment,
                                                    QStringLiteral("attachment"));
        Fuzz::check(AttachmentFiles::isPlainFileName(name), "a stored attachment name is a plain file name", name);
        planned.append(name);
    }

    // Header line 2 as the download writes it and the program reads it.
    const MessageHeader header = MessagePage::downloadHeader(record, planned);
    Fuzz::check(AttachmentFiles::names(header.attachments) == planned,
                "the program reads back the attachment names the driver stored", header.attachments);

    // A list as a damaged or foreign file may hold it: nothing is copied but
    // plain files of the message directory, and only into the staging folder.
    const QStringList listed = AttachmentFiles::names(page);
    const QStringList copied = AttachmentFiles::copyInto(folders().message, listed, folders().target);
    for (const QString &name : copied) {
        Fuzz::check(name == QStringLiteral("a.pdf"), "only the message's own attachment is copied", name);
        Fuzz::check(QFileInfo(folders().target + u'/' + name).isFile(), "the copy lies in the staging folder");
    }
    AttachmentFiles::emptyFolder(folders().target);
    return 0;
}
