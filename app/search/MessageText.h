#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "common/MessageFile.h"

// What a stored message says, for the search index: its header values and the
// words of its body as a reader sees them.
namespace MessageText {

struct Parts
{
    MessageHeader header;
    QByteArray bodyWords; // bodyWords() of the HTML after the header
};

// Splits a message file's bytes into its seven header values (missing lines
// read empty, as in a listing) and the words of the HTML after them.
Parts fromFileBytes(const QByteArray &bytes);

// The words of an HTML fragment in UTF-8, as a reader sees them: tags and
// comments dropped, the content of script, style, head-level title and
// similar elements dropped, character references decoded, a tag between two
// words keeping them apart. Words are cut at ASCII blanks and punctuation
// (which separate words for the index's tokenizer too) and at bytes that are
// no UTF-8; each word comes once, ASCII letters in lower case, in the order
// first met, joined by blanks. An index that keeps only which words a message
// holds, case aside, stores the same for these as for the whole text.
//
// Works on the bytes as stored: a message's text is never widened to UTF-16
// and narrowed again on its way to the index.
QByteArray bodyWords(QByteArrayView html);

} // namespace MessageText
