#pragma once

#include "driver/logic/MessageRecord.h"

#include "common/MessageFile.h"

#include <QString>
#include <QStringList>

// The text work on a message page and its attachment pages.
namespace MessagePage {

// The frame of every message cut; the opening is 48 characters, ending in a
// space.
inline const QString CutOpening = QStringLiteral("<TABLE height=209 width=\"100%\" bgColor=#ffffff> ");
inline const QString CutClosing = QStringLiteral("</TABLE>");

// The message itself: after the tag of its frame up to just before the tag
// that carries the last "class=ht" after it (before the last tag of the page
// when "class=ht" never comes), in the fixed frame. The frame is the last
// table carrying "height=209" that stands inside no other table carrying it,
// so that furniture before it is not stored and the mail's own markers do not
// cut it short; without such a table, the first tag carrying the marker. Only
// markers inside a tag count. Empty when the page holds no such "height=209".
QString cutMessage(const QString &pageText);

// Whether the page, outside the message itself, lists more attachments than
// its attachment links offer: it states a larger count ("3 attachments",
// "Attachments (3)"), or names a file beside the links, in the element that
// holds them, that none of them offers. Such a message is not shown whole.
bool listsMoreAttachmentsThanLinks(const QString &pageText);

// Whether the page holds the service's message frame at all: a page without
// it (an error page, a page cut short) holds no message.
bool hasMessageFrame(const QString &pageText);

// The download link of an attachment page: the link that ends in "domain=" and
// the mail domain, "&amp;" resolved. Empty when the page holds none.
QString attachmentDownloadLink(const QString &pageText, const QString &mailDomain);

// The seven header values of a downloaded message. attachmentNames are the
// names as stored in the message directory; the list ends at the first empty
// one. A value never carries a line break, which would shift every later
// header line of the file.
MessageHeader downloadHeader(const MessageRecord &record, const QStringList &attachmentNames);

} // namespace MessagePage

// Fills HasAttachment and Attachments of the record from its message page: one
// entry per link that holds "vscan=scan", as the page wrote it (relative or
// absolute, "&amp;" resolved), with the link's text as the file name,
// character references decoded, every link however many. The page's
// HasAttachment replaces the inbox row's.
void ReadAttachmentList(MessageRecord &record, const QString &pageText);
