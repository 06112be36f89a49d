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
    m_alreadyStored = QList<bool>(m_attachmentNames.size(), false);
    return m_number;
}

bool MessageDownload::holdsStoredCopy(const QString &inboxPath, int number, const MessageRecord &record)
{
    const QString path = MessageFile::filePath(inboxPath, QString::number(number));
    if (number < 0 || !QFile::exists(path))
        return false;
    MessageHeader stored;
    try {
        stored = MessageFile::readHeader(path);
    } catch (const FileError &) {
        return false;
    }
    // The page gives what the check wrote; reading the message since only
    // took away its unread marker.
    const MessageHeader fresh = MessagePage::downloadHeader(record, {});
    return MessageFile::address(stored.correspondent) == MessageFile::address(fresh.correspondent)
        && stored.subject == fresh.subject && stored.date == fresh.date;
}

bool MessageDownload::resume(const QString &messagePageText, const QString &pageAddress, int number)
{
    m_attachmentNames.clear();
    m_attachmentPaths.clear();
    m_alreadyStored.clear();
    if (!holdsStoredCopy(m_inboxPath, number, m_record))
        return false;
    m_pageAddress = pageAddress;
    ReadAttachmentList(m_record, messagePageText);
    qsizetype offered = 0;
    while (!m_record.Attachments[0][offered].isEmpty())
        ++offered;
    // The names as the first check stored them, variants included: the
    // header keeps them, in the page's order.
    QStringList names = MessageFile::readHeader(MessageFile::filePath(m_inboxPath, QString::number(number)))
                            .attachments.split(u'|');
    if (!names.isEmpty() && names.constLast().isEmpty())
        names.removeLast();
    if (names.size() != offered || names.contains(QString()))
        return false;

    m_number = number;
    FileOps::makePrivateFolder(directoryPath());
    for (const QString &name : std::as_const(names)) {
        const QString path = directoryPath() + u'/' + name;
        const QFileInfo file(path);
        // A download replaces its file only when whole, so a file with bytes
        // in it is the attachment; an empty one is a reservation that no
        // download filled.
        const bool stored = file.isFile() && file.size() > 0;
        QString reserved;
        if (!stored) {
            if (file.isFile()) {
                reserved = path;
            } else if (!file.exists()) {
                const QString claimed = SafeFileName::claim(directoryPath(), name);
                if (claimed == name)
                    reserved = path;
                else if (!claimed.isEmpty())
                    QFile::remove(directoryPath() + u'/' + claimed);
            }
        }
        m_attachmentNames.append(name);
        m_attachmentPaths.append(stored ? path : reserved);
        m_alreadyStored.append(stored);
    }
    m_record.Attachments[1].clear();
    for (int j = 0; j < m_attachmentNames.size(); ++j)
        m_record.Attachments[1][j] = m_attachmentNames[j];
    return true;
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
