#include "app/compose/StoredCopy.h"

#include "common/FileError.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"
#include "common/InboxFile.h"

#include <QRegularExpression>

namespace StoredCopy {

namespace {

const char *const MonthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Header values are single lines.
MessageHeader header(const QString &correspondent, const OutgoingMessage &message, QDate date)
{
    MessageHeader h;
    h.correspondent = Outgoing::singleLine(correspondent);
    h.subject = Outgoing::singleLine(message.Subject);
    h.date = dateText(date);
    h.size = sizeText(message.Body);
    return h;
}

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

} // namespace

QString dateText(QDate date)
{
    if (!date.isValid())
        return {};
    return QString::fromLatin1(MonthNames[date.month() - 1]) + u' '
           + QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0'));
}

QString sizeText(const QString &body)
{
    const qint64 bytes = Outgoing::bodyWithCrLf(body).toUtf8().size();
    return QString::number(bytes / 1000 + 1) + QStringLiteral("KB");
}

QString htmlLine(const QString &line)
{
    return line.toHtmlEscaped();
}

QByteArray sentCopyBytes(const QString &accountEMail, const OutgoingMessage &message, QDate date)
{
    return MessageFile::compose(header(accountEMail + u'|' + message.From + u'1', message, date),
                                htmlBody(message.Body, false));
}

QByteArray draftBytes(const OutgoingMessage &message, QDate date)
{
    return MessageFile::compose(header(u'|' + message.To + u'|' + message.From + u'0', message, date),
                                htmlBody(message.Body, true));
}

int addSentCopy(const DataDirectory &dir, const QString &accountEMail, const OutgoingMessage &message,
                QDate date)
{
    return InboxFile::addMessage(dir.folderPath(MessageFolder::Sent),
                                 sentCopyBytes(accountEMail, message, date));
}

int addDraft(const DataDirectory &dir, const OutgoingMessage &message, QDate date)
{
    return InboxFile::addMessage(dir.folderPath(MessageFolder::Drafts), draftBytes(message, date));
}

void replaceDraft(const DataDirectory &dir, const QString &fileName, const OutgoingMessage &message,
                  QDate date)
{
    const QString folder = dir.folderPath(MessageFolder::Drafts);
    // The name comes from a list row; it must not lead out of the folder.
    static const QRegularExpression messageName(QStringLiteral("^[0-9]+\\.html$"));
    if (!messageName.match(fileName).hasMatch())
        throw FileError(folder + u'/' + fileName, QStringLiteral("Not a draft's file name"));
    TextFile::writeAtomically(folder + u'/' + fileName, draftBytes(message, date));
}

} // namespace StoredCopy
