#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

#include <functional>

// The mbox file as the "mboxrd" variant writes it: every message begins with
// a "From " line, and a line of the message that begins with any number of
// ">" followed by "From " gets one more ">" on the way in and loses one on the
// way out, so the quoting is reversed exactly. Each message ends with a line
// end and an empty line.
namespace MboxFormat {

// "From <sender> <date in the asctime layout>" and a line end. A sender that
// is empty or holds blanks or control characters is written "MAILER-DAEMON".
QByteArray separatorLine(const QByteArray &sender, const QDateTime &when);

// Hands the message to sink as it is to stand in the file: quoted, with a
// line end where it has none at its end, followed by the empty line. Large
// messages are handed on in pieces of the original, never copied whole.
void writeQuoted(QByteArrayView message, const std::function<void(QByteArrayView)> &sink);

// Whether the file's first bytes read as an mbox: it starts with "From ".
bool looksLikeMbox(QByteArrayView start);

struct Span
{
    qsizetype offset = 0;
    qsizetype length = 0;
};

// The messages of an mbox, each without its "From " line and without the empty
// line that ends it. Every line that begins with "From " starts a message,
// as other readers take it. Bytes before the first such line are no message.
QList<Span> split(QByteArrayView mbox);

// The message with one ">" taken from each line that begins with ">" and
// then any number of ">" and "From ".
QByteArray unquoted(QByteArrayView message);

} // namespace MboxFormat
