#include "driver/logic/MessageDownload.h"

#include "driver/logic/HtmlText.h"
#include "common/InboxFile.h"
#include "driver/logic/MessageImages.h"
#include "driver/logic/MessagePage.h"
#include "common/SafeFileName.h"
#include "driver/logic/TextScan.h"

#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// Splits a message file's text after its seventh line end: the header lines
// with their line ends, and the body.
void splitMessage(const QString &text, QString &header, QString &body)
{
    int lines = 0;
    qsizetype i = 0;
    while (i < text.size() && lines < MessageHeader::LineCount) {
        const QChar c = text[i++];
        if (c == u'\r') {
            if (i < text.size() && text[i] == u'\n')
                ++i;
            ++lines;
        } else if (c == u'\n') {
            ++lines;
        }
    }
    header = text.left(i);
    body = text.mid(i);
}

// Names unique within the message, also when letter case is ignored.
QStringList uniqueNames(const QStringList &names)
{
    QStringList unique;
    QSet<QString> taken;
    for (const QString &name : names) {
        QString candidate = name;
        for (int n = 2; taken.contains(candidate.toLower()); ++n)
            candidate = SafeFileName::variant(name, n);
        taken.insert(candidate.toLower());
        unique.append(candidate);
    }
    return unique;
}

} // namespace

MessageDownload::MessageDownload(const QString &inboxPath, MessageRecord &record)
    : m_inboxPath(inboxPath)
    , m_record(record)
{
}

QString MessageDownload::messageFilePath() const
{
    return MessageFile::filePath(m_inboxPath, QString::number(m_number));
}

QString MessageDownload::directoryPath() const
{
    return MessageFile::directoryPath(m_inboxPath, QString::number(m_number));
}

bool MessageDownload::isStillThere() const
{
    return m_number >= 0 && QFile::exists(messageFilePath());
}

int MessageDownload::store(const QString &messagePageText, const QString &pageAddress,
                           int firstCandidate)
{
    m_pageAddress = pageAddress;
    ReadAttachmentList(m_record, messagePageText);

    QStringList planned;
    for (const QString &name : m_record.Attachments[1]) {
        // An attachment whose link names no file is kept under a made-up name
        // rather than ending the list.
        if (m_record.Attachments[0][planned.size()].isEmpty())
            break;
        planned.append(SafeFileName::sanitize(name, SafeFileName::Use::Attachment,
                                              QStringLiteral("attachment")));
    }
    planned = uniqueNames(planned);

    const QString body = MessagePage::cutMessage(messagePageText);
    MessageHeader header = MessagePage::downloadHeader(m_record, planned);
    m_number = InboxFile::addMessage(m_inboxPath, MessageFile::compose(header, body), firstCandidate);
    FileOps::makePrivateFolder(directoryPath());

    // The directory may hold files of a message that once had this number;
    // none of them is overwritten.
    m_attachmentNames.clear();
    m_attachmentPaths.clear();
    for (const QString &name : planned) {
        const QString claimed = SafeFileName::claim(directoryPath(), name);
        m_attachmentNames.append(claimed.isEmpty() ? name : claimed);
        m_attachmentPaths.append(claimed.isEmpty() ? QString() : directoryPath() + u'/' + claimed);
    }
    if (m_attachmentNames != planned) {
        header = MessagePage::downloadHeader(m_record, m_attachmentNames);
        TextFile::writeAtomically(messageFilePath(), MessageFile::compose(header, body));
    }
    m_record.Attachments[1].clear();
    for (int j = 0; j < m_attachmentNames.size(); ++j)
        m_record.Attachments[1][j] = m_attachmentNames[j];
    return m_number;
}

QString MessageDownload::attachmentLink(int j) const
{
    return std::as_const(m_record.Attachments[0])[j];
}

QString MessageDownload::attachmentAddress(int j) const
{
    return HtmlText::resolveWebAddress(m_pageAddress, attachmentLink(j));
}

QString MessageDownload::attachmentName(int j) const
{
    return m_attachmentNames.value(j);
}

QString MessageDownload::attachmentPath(int j) const
{
    return m_attachmentPaths.value(j);
}

QList<MessageDownload::Image> MessageDownload::planImages()
{
    // The user may have moved the message away while its attachments came in.
    if (!isStillThere())
        return {};
    QString header, body;
    splitMessage(TextFile::readAll(messageFilePath()), header, body);

    QList<Image> images;
    for (const QString &address : MessageImages::addresses(body)) {
        if (images.size() >= MaxImages)
            break;
        const QString fetchAddress = MessageImages::fetchAddress(m_pageAddress, address);
        if (m_imageNames.contains(address) || fetchAddress.isEmpty())
            continue;
        const QString wanted = SafeFileName::sanitize(MessageImages::lastSegment(address),
                                                      SafeFileName::Use::Image, QStringLiteral("image"));
        const QString claimed = SafeFileName::claim(directoryPath(), wanted);
        if (claimed.isEmpty())
            continue;
        m_imageNames.insert(address, claimed);
        images.append({ address, fetchAddress, claimed,
                        directoryPath() + u'/' + claimed });
    }
    return images;
}

void MessageDownload::forgetImage(const Image &image)
{
    releaseIfEmpty(image.path);
    m_imageNames.remove(image.address);
}

void MessageDownload::localiseImages()
{
    // The user may have moved the message away while its images came in;
    // there is then nothing left to point at them.
    if (m_imageNames.isEmpty() || !QFile::exists(messageFilePath()))
        return;
    QString header, body;
    splitMessage(TextFile::readAll(messageFilePath()), header, body);
    const QString rewritten = MessageImages::localised(body, QString::number(m_number), m_imageNames);
    if (rewritten != body)
        TextFile::writeAtomically(messageFilePath(), (header + rewritten).toUtf8());
}

bool MessageDownload::moveInto(const QString &downloadedPath, const QString &reservedPath)
{
    if (!reservedPath.isEmpty()) {
        try {
            FileOps::moveOver(downloadedPath, reservedPath, FileOps::Sync::ContentAndName);
            return true;
        } catch (const FileError &) {
            // Reported as a file not saved, like a failed download.
        }
    }
    QFile::remove(downloadedPath);
    return false;
}

void MessageDownload::releaseIfEmpty(const QString &reservedPath)
{
    if (!reservedPath.isEmpty() && QFileInfo(reservedPath).size() == 0)
        QFile::remove(reservedPath);
}
