/*
 * Builds and stores the program's own message files for sent copies and drafts, and reads drafts
 * back. sentCopyBytes and draftBytes differ only in the correspondent value and in whether body
 * blanks become "&nbsp;"; both fill a MessageHeader through header() and hand it, with the HTML
 * body, to MessageFile::compose. A copy without attachments goes through InboxFile::addMessage,
 * while one with attachments goes through addWithAttachments, which claims a number by making its
 * directory first. readDraft, replaceDraft and removeDraft all pass the file name through
 * draftPath before touching any file.
 */
#include "app/compose/StoredCopy.h"

#include "app/compose/OutgoingFiles.h"
#include "app/store/AttachmentFiles.h"
#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/InboxFile.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <limits>

namespace StoredCopy {

namespace {

// Indexed by QDate::month() minus one, so January (month 1) is element 0; the names stay English
// whatever the locale.
const char *const MonthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// correspondent: line 4's value, its parts already encoded.
MessageHeader header(const QString &correspondent, const OutgoingMessage &message, QDate date,
                     const QStringList &attachmentNames)
{
    // The subject is flattened to one line and encoded here, but the correspondent arrives already
    // encoded part by part, so the "|"s between its parts stay raw and readDraft can split on
    // them.
    MessageHeader h;
    h.attachments = OutgoingFiles::attachmentList(attachmentNames);
    h.correspondent = correspondent;
    h.subject = MessageFile::encodeValue(Outgoing::singleLine(message.Subject));
    h.date = dateText(date);
    h.size = sizeText(message.Body);
    return h;
}

// Flattens the text to one line before encoding, so a typed line break cannot end the header line
// early.
QString value(const QString &text)
{
    return MessageFile::encodeValue(Outgoing::singleLine(text));
}

// Each line is escaped first, and only then are spaces replaced, so the "&" of "&nbsp;" is not
// escaped again; every line, the last one included, ends in "<br>" and CR LF.
QString htmlBody(const QString &body, bool hardBlanks)
{
    QString html;
    for (const QString &line : Outgoing::bodyLines(body)) {
        QString text = htmlLine(line);
        if (hardBlanks)
            text.replace(u' ', QStringLiteral("&nbsp;"));
        html += text + QStringLiteral("<br>\r\n");
    }
    return html;
}

QString draftPath(const DataDirectory &dir, const QString &fileName)
{
    const QString folder = dir.folderPath(MessageFolder::Drafts);
    // The name comes from a list row; it must not lead out of the folder.
    static const QRegularExpression messageName(QStringLiteral("^[0-9]+\\.html$"));
    if (!messageName.match(fileName).hasMatch())
        throw FileError(folder + u'/' + fileName, QStringLiteral("Not a draft's file name"));
    // The returned path always lies directly inside Drafts, since the name has no separator.
    return folder + u'/' + fileName;
}

// A new message with attachments: its number is claimed by making its message
// directory, the files are copied in, and only then does the message file
// appear, so a listed message never names a file that is not there yet.
int addWithAttachments(const QString &folder, const QStringList &paths,
                       const std::function<QByteArray(const QStringList &)> &bytes)
{
    // Starts at nextFreeNumber and steps up; a number is skipped when its message file exists, its
    // directory exists, or mkdir fails, for instance because another writer made it first. Once
    // int's maximum is reached, FileError is thrown.
    for (int number = MessageFile::nextFreeNumber(folder); number < std::numeric_limits<int>::max(); ++number) {
        const QString n = QString::number(number);
        const QString directory = MessageFile::directoryPath(folder, n);
        // A directory left without its file holds files of no message of ours.
        if (MessageFile::numberTaken(folder, number) || QFileInfo::exists(directory)
            || !QDir(folder).mkdir(n))
            continue;
        // Owner-only access is set before any attachment is copied in.
        QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        try {
            const QStringList names = OutgoingFiles::place(paths, directory);
            if (FileOps::createNew(MessageFile::filePath(folder, n), bytes(names), FileOps::Sync::ContentAndName))
                return number;
        } catch (...) {
            // Any failure while copying or writing takes the half-filled directory away, so the
            // number stays free, and the error goes on to the caller.
            QDir(directory).removeRecursively();
            throw;
        }
        QDir(directory).removeRecursively();
    }
    throw FileError(folder, QStringLiteral("No free message number"));
}

} // namespace

QString dateText(QDate date)
{
    // An invalid date gives an empty text rather than an index outside MonthNames.
    if (!date.isValid())
        return {};
    // Example: the 7th of March gives month 3, element 2 "Mar", and day 7 padded to "07", so "Mar
    // 07".
    return QString::fromLatin1(MonthNames[date.month() - 1]) + u' '
           + QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0'));
}

QString sizeText(const QString &body)
{
    // Counts the UTF-8 bytes with CR LF line ends, so a non-ASCII character counts two to four
    // bytes; the integer division then adds one, so 999 bytes give "1KB" and 1000 give "2KB".
    const qint64 bytes = Outgoing::bodyWithCrLf(body).toUtf8().size();
    return QString::number(bytes / 1000 + 1) + QStringLiteral("KB");
}

QString htmlLine(const QString &line)
{
    return line.toHtmlEscaped();
}

QByteArray sentCopyBytes(const QString &accountEMail, const OutgoingMessage &message, QDate date,
                         const QStringList &attachmentNames)
{
    const QString correspondent = value(accountEMail) + u'|' + value(message.From) + u'1';
    return MessageFile::compose(header(correspondent, message, date, attachmentNames),
                                htmlBody(message.Body, false));
}

QByteArray draftBytes(const OutgoingMessage &message, QDate date, const QStringList &attachmentNames)
{
    const QString correspondent = u'|' + value(message.To) + u'|' + value(message.From) + u'0';
    return MessageFile::compose(header(correspondent, message, date, attachmentNames),
                                htmlBody(message.Body, true));
}

namespace {

// What follows the seventh line end (CR LF, LF or CR).
QString bodyOf(const QByteArray &bytes)
{
    // A CR directly followed by LF counts as one line end, and a lone CR or LF counts as one too;
    // with fewer than LineCount line ends, the body is empty.
    int lines = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        if (++lines == MessageHeader::LineCount)
            return QString::fromUtf8(bytes.mid(i + 1));
    }
    return {};
}

} // namespace

Draft readDraft(const DataDirectory &dir, const QString &fileName)
{
    const QString path = draftPath(dir, fileName);
    const QByteArray bytes = TextFile::readBytes(path);
    const MessageHeader h = MessageFile::readHeader(path);
    // The parts are split at the raw "|"s: one inside a value is written as a
    // reference, so it never splits.
    const QString value = MessageFile::isUnread(h.correspondent) ? h.correspondent.mid(1) : h.correspondent;
    const qsizetype bar = value.indexOf(u'|');
    Draft draft;
    draft.To = MessageFile::decodeValue(bar < 0 ? value : value.left(bar));
    if (bar >= 0)
        draft.AccountName = MessageFile::decodeValue(value.mid(bar + 1).chopped(qMin<qsizetype>(1, value.size() - bar - 1)));
    draft.Subject = MessageFile::decodeValue(h.subject);
    draft.Body = bodyOf(bytes);
    draft.Attachments = OutgoingFiles::storedFiles(
        MessageFile::directoryPath(dir.folderPath(MessageFolder::Drafts), MessageFile::numberOf(fileName)),
        h.attachments);
    return draft;
}

int addSentCopy(const DataDirectory &dir, const QString &accountEMail, const OutgoingMessage &message,
                QDate date)
{
    const QString folder = dir.folderPath(MessageFolder::Sent);
    // Without attachments there is no directory to claim, so the message file is added directly.
    if (message.Attachments.isEmpty())
        return InboxFile::addMessage(folder, sentCopyBytes(accountEMail, message, date));
    // The lambda runs only once the files are placed, so the header names them as stored.
    return addWithAttachments(folder, message.Attachments, [&](const QStringList &names) {
        return sentCopyBytes(accountEMail, message, date, names);
    });
}

int addDraft(const DataDirectory &dir, const OutgoingMessage &message, QDate date)
{
    const QString folder = dir.folderPath(MessageFolder::Drafts);
    if (message.Attachments.isEmpty())
        return InboxFile::addMessage(folder, draftBytes(message, date));
    return addWithAttachments(folder, message.Attachments,
                              [&](const QStringList &names) { return draftBytes(message, date, names); });
}

void replaceDraft(const DataDirectory &dir, const QString &fileName, const OutgoingMessage &message,
                  QDate date)
{
    const QString path = draftPath(dir, fileName);
    const QString directory =
        MessageFile::directoryPath(dir.folderPath(MessageFolder::Drafts), MessageFile::numberOf(fileName));
    // Only files the old draft named may go: a message moved into Drafts
    // keeps its images in the same directory.
    QStringList named;
    // A missing draft file names no old attachments, so none are removed afterwards.
    if (QFileInfo::exists(path))
        named = AttachmentFiles::names(MessageFile::readHeader(path).attachments);
    QStringList names;
    const bool hadDirectory = QFileInfo::exists(directory);
    // Listed before placing, so that after a failure the newly placed files can be told from those
    // that were already there.
    const QStringList present = hadDirectory ? QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System)
                                             : QStringList();
    try {
        if (!message.Attachments.isEmpty()) {
            if (!hadDirectory)
                FileOps::makePrivateFolder(directory);
            names = OutgoingFiles::place(message.Attachments, directory);
        }
        // Written only after every attachment is in place, so the new file never names an absent
        // file.
        TextFile::writeAtomically(path, draftBytes(message, date, names));
    } catch (...) {
        // The old draft stays as it was, its directory too.
        for (const QString &name : std::as_const(names)) {
            if (!present.contains(name))
                QFile::remove(directory + u'/' + name);
        }
        if (!hadDirectory)
            QDir().rmdir(directory);
        throw;
    }
    // Runs only after the new file is written, and removes only plain file names that the old
    // draft named and the new one does not.
    for (const QString &name : std::as_const(named)) {
        if (!names.contains(name) && AttachmentFiles::isPlainFileName(name))
            QFile::remove(directory + u'/' + name);
    }
    // An empty directory is no message's.
    QDir().rmdir(directory);
}

bool removeDraft(const DataDirectory &dir, const QString &fileName)
{
    const QString path = draftPath(dir, fileName);
    // A file that is already gone counts as removed; only a failed removal of an existing file
    // returns false, and then the directory is left alone.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return false;
    // The result of the directory's removal is not checked, so true is returned either way.
    QDir(MessageFile::directoryPath(dir.folderPath(MessageFolder::Drafts), MessageFile::numberOf(fileName)))
        .removeRecursively();
    return true;
}

} // namespace StoredCopy
