#pragma once

#include "app/compose/OutgoingMessage.h"
#include "common/DataDirectory.h"
#include "common/MessageFile.h"

#include <QByteArray>
#include <QDate>

// The copies of an outgoing message that the program keeps: the sent copy in
// Sent and the draft in Drafts. Both are message files with an empty
// importance and flag, the attachments' names (when it has any), the
// correspondent, the subject, the date text and the size text, and the body
// as simple HTML, one "<br>" line per body line. Header values are written
// through MessageFile::encodeValue, so whatever was typed reads back as typed.
// A copy with attachments has them in its message directory, complete before
// the message file appears.
namespace StoredCopy {

// "Mar 07": the month's English abbreviation and the two-digit day, whatever
// the system's date format.
QString dateText(QDate date);
// The body's size in bytes as written (CR LF line breaks), divided by 1000
// and rounded up by one: "1KB" for an empty body, "3KB" for 2500 bytes.
QString sizeText(const QString &body);

// A body line as HTML: the characters that HTML would take for markup are
// written as entities, so that the stored copy shows what was typed.
QString htmlLine(const QString &line);

// Line 4 "<address>|<account name>1" (read); the body lines unchanged.
// attachmentNames: the names in the message directory, for line 2.
QByteArray sentCopyBytes(const QString &accountEMail, const OutgoingMessage &message, QDate date,
                         const QStringList &attachmentNames = {});
// Line 4 "|<To>|<account name>0" (unread); every blank of a body line "&nbsp;".
QByteArray draftBytes(const OutgoingMessage &message, QDate date, const QStringList &attachmentNames = {});

// What a stored draft holds for the compose window, its values decoded.
struct Draft
{
    QString To;
    QString AccountName;
    QString Subject;
    QStringList Attachments; // paths in the draft's message directory
    QString Body;            // the HTML after the seven header lines
};
Draft readDraft(const DataDirectory &dir, const QString &fileName);

// Adds the sent copy to Sent under its next free number and returns the number.
// Throws FileError; nothing is left behind then.
int addSentCopy(const DataDirectory &dir, const QString &accountEMail, const OutgoingMessage &message,
                QDate date);
// Adds a new draft to Drafts under its next free number and returns the number.
int addDraft(const DataDirectory &dir, const OutgoingMessage &message, QDate date);
// Writes the draft over the file of that name in Drafts ("7.html"), atomically.
// Its message directory gets the files it does not hold yet first, and loses
// those the draft no longer names last, so a crash leaves the old or the new
// draft whole. A name that is not a plain message file name is refused with a
// FileError.
void replaceDraft(const DataDirectory &dir, const QString &fileName, const OutgoingMessage &message,
                  QDate date);
// Removes a draft that has been sent and filed: its file, then its message
// directory. False when the file stays.
bool removeDraft(const DataDirectory &dir, const QString &fileName);

} // namespace StoredCopy
