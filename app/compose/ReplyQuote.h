#pragma once

#include <QString>

// What a reply takes from the message it answers, and the body it starts with.
namespace ReplyQuote {

// The parts of a list row's correspondent value ("|ann@x.test|Ann Archer0").
struct Correspondent
{
    QString Address;   // up to the first "|" after the unread marker
    QString ReplyName; // after that "|" to the end, without the status digit
    QString QuoteName; // after that "|" to the next "|" or the end, without its last character
};
// Split at the raw "|"s; the parts as stored.
Correspondent parseCorrespondent(const QString &value);
// The parts as text, for the fields a reply or a forward fills: a stored
// "Q&amp;A" is "Q&A" there (MessageFile::decodeValue).
Correspondent decodedCorrespondent(const QString &value);

// "Re: " before the subject, also when it has one already; a draft keeps its own.
QString replySubject(const QString &subject, bool editingDraft);
// "Fwd: " before the subject.
QString forwardSubject(const QString &subject);

// Three empty lines, "********** Original Message **********", the From,
// Date and Subject lines; each line ended by "\n".
QString quoteHeader(const QString &quoteName, const QString &address, const QString &date,
                    const QString &subject);

// The shown message's text as the browser rendered it: line breaks as "\n",
// no-break spaces as blanks, no line breaks at the end.
QString shownText(const QString &renderedText);

// A reply's body: three empty lines, the quote header, an empty line, and
// every line of the shown text with ">" before it.
QString replyBody(const QString &quoteHeader, const QString &shownText);

} // namespace ReplyQuote
