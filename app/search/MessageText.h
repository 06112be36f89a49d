#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "common/MessageFile.h"

// What a stored message says, for the search index: its header values and the
// words of its body as a reader sees them.
namespace MessageText {

struct Parts
{
    MessageHeader header;
    QString body; // the body's text
};

// Splits a message file's bytes into its seven header values (missing lines
// read empty, as in a listing) and the text of the HTML after them.
Parts fromFileBytes(const QByteArray &bytes);

// The text of an HTML fragment: tags and comments dropped, the content of
// script, style, head-level title and similar elements dropped, character
// references decoded, a blank where a tag stood so that words in adjacent
// cells stay apart. White space is not collapsed beyond that; the index's
// tokenizer does not care.
QString plainText(QStringView html);

// The text cut at ASCII blanks and punctuation (which separate words for the
// index's tokenizer too), each piece once, in the order first met, joined by
// blanks. An index that keeps only which words a message holds stores the
// same for it as for the whole text.
QString distinctWords(QStringView text);

} // namespace MessageText
