#pragma once

#include "app/exchange/StoredMessage.h"

#include <QByteArray>

// A stored message as an Internet message (RFC 5322 with MIME), built by
// GMime: "From" from header line 4, "Subject" from line 5 (its escapes
// decoded, encoded for mail where needed), "Date" from the file's time,
// "X-Priority" and "Importance" from line 1, a "Message-ID" that the same
// message always gets, the HTML body as text/html with a text/plain
// alternative, the images the body shows from its message directory as
// related parts reached by "cid:", and every other file of the directory as
// an attachment. What the standard headers cannot hold (the list's date and
// size texts, the flag, the read state) travels in "X-Zentrio-*" and
// "Status" headers, so that an import here gives back the same header lines.
namespace MessageExport {

enum class LineEnds { Lf, CrLf };

struct Exported
{
    QByteArray bytes;
    int attachments = 0;
};

// Throws FileError when a file of the message directory cannot be read.
Exported toMime(const StoredMessage &message, LineEnds lineEnds);

// "<hex>@zentrio.invalid" without angle brackets: a digest of what the
// message says, so that it stays the same across exports, moves and marks.
QByteArray messageId(const StoredMessage &message);

// The address of header line 4, escapes decoded (for an mbox "From " line).
QByteArray senderAddress(const StoredMessage &message);

// The body's references into the message directory ("src=" and a quote,
// the number, "/", a file name), as the names they refer to.
QStringList referencedFiles(const StoredMessage &message);

} // namespace MessageExport
