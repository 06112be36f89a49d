/*
 * Writes and reads the mbox framing directly over raw bytes, moving line by line with nextLine. On
 * the way out, writeQuoted hands the message to the sink in pieces and puts an extra ">" before
 * each line that isFromLine accepts. On the way in, split finds the messages between "From "
 * lines, and unquoted takes one ">" back; there isFromLine demands at least one ">". separatorLine
 * builds the line that split later skips over.
 */
#include "app/exchange/MboxFormat.h"

#include <QLocale>

#include <cstring>

namespace MboxFormat {

namespace {

constexpr QByteArrayView FromMarker("From ");

// Whether the line at the start of text is ">"* + "From ".
bool isFromLine(const char *line, qsizetype available, bool needQuote)
{
    qsizetype i = 0;
    while (i < available && line[i] == '>')
        ++i;
    if (needQuote && i == 0)
        return false;
    // The length check keeps memcmp inside the data, so ">>Fro" at the very end of the data is no
    // From line.
    return available - i >= FromMarker.size() && std::memcmp(line + i, FromMarker.data(), FromMarker.size()) == 0;
}

const char *nextLine(const char *from, const char *end)
{
    const void *lf = std::memchr(from, '\n', size_t(end - from));
    // The last line may lack an LF; it then runs up to end.
    return lf ? static_cast<const char *>(lf) + 1 : end;
}

} // namespace

QByteArray separatorLine(const QByteArray &sender, const QDateTime &when)
{
    // An empty sender starts as not plain, so it is written "MAILER-DAEMON" as well.
    bool plain = !sender.isEmpty();
    for (const char c : sender) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            plain = false;
    }
    // The asctime layout in English whatever the user's language: "Thu Mar  5 09:04:00 2026".
    const QDateTime utc = when.toUTC();
    const QLocale c = QLocale::c();
    // The day is padded with a blank instead of a zero, so 5 March reads "Mar  5" and the line
    // keeps its fixed layout.
    const QString date = c.toString(utc, QStringLiteral("ddd MMM ")) + QString::number(utc.date().day()).rightJustified(2, u' ')
        + c.toString(utc, QStringLiteral(" HH:mm:ss yyyy"));
    return "From " + (plain ? sender : QByteArray("MAILER-DAEMON")) + ' ' + date.toLatin1() + '\n';
}

void writeQuoted(QByteArrayView message, const std::function<void(QByteArrayView)> &sink)
{
    const char *const begin = message.data();
    const char *const end = begin + message.size();
    const char *pending = begin;
    for (const char *line = begin; line < end; line = nextLine(line, end)) {
        if (isFromLine(line, end - line, false)) {
            if (line > pending)
                sink(QByteArrayView(pending, line - pending));
            // The ">" is sent ahead of the line, and the line itself goes out later as the start
            // of the next piece, so the message is never copied.
            sink(">");
            pending = line;
        }
    }
    if (end > pending)
        sink(QByteArrayView(pending, end - pending));
    // A message ending in LF needs only the empty line after it; one without an LF needs its own
    // line end first, hence "\n\n".
    sink(message.isEmpty() || message.back() == '\n' ? QByteArrayView("\n") : QByteArrayView("\n\n"));
}

bool looksLikeMbox(QByteArrayView start)
{
    return start.startsWith(FromMarker);
}

QList<Span> split(QByteArrayView mbox)
{
    QList<Span> spans;
    const char *const begin = mbox.data();
    const char *const end = begin + mbox.size();
    const char *content = nullptr;
    auto close = [&](const char *at) {
        if (!content)
            return;
        const char *last = at;
        // The empty line that ends a message belongs to the file, not to it.
        if (last - content >= 2 && last[-1] == '\n' && last[-2] == '\n')
            --last;
        else if (last - content >= 4 && std::memcmp(last - 4, "\r\n\r\n", 4) == 0)
            last -= 2;
        spans.append({content - begin, last - content});
    };
    for (const char *line = begin; line < end;) {
        const char *next = nextLine(line, end);
        // Only an unquoted "From " starts a message here; ">From " lines stay inside the message
        // for unquoted to handle.
        if (end - line >= FromMarker.size() && std::memcmp(line, FromMarker.data(), FromMarker.size()) == 0) {
            close(line);
            content = next;
        }
        line = next;
    }
    close(end);
    return spans;
}

QByteArray unquoted(QByteArrayView message)
{
    QByteArray out;
    out.reserve(message.size());
    const char *const begin = message.data();
    const char *const end = begin + message.size();
    for (const char *line = begin; line < end;) {
        const char *next = nextLine(line, end);
        // needQuote keeps a bare "From " line from losing its "F"; the one-byte skip drops the
        // first ">" only.
        if (isFromLine(line, next - line, true))
            out.append(line + 1, next - line - 1);
        else
            out.append(line, next - line);
        line = next;
    }
    return out;
}

} // namespace MboxFormat
