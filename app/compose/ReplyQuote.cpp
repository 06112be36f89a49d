/*
 * Fills a reply's or forward's starting fields from a list row and the shown message. The
 * correspondent value is split into an address and names, the subject gets its prefix, and the
 * rendered text is normalised and then quoted under a header.
 */
#include "app/compose/ReplyQuote.h"

#include "app/compose/OutgoingMessage.h"
#include "common/MessageFile.h"

namespace ReplyQuote {

Correspondent parseCorrespondent(const QString &value)
{
    // Only one leading "|" is dropped, and the address is counted from after it.
    const QString text = value.startsWith(u'|') ? value.mid(1) : value;
    Correspondent parts;
    const qsizetype bar = text.indexOf(u'|');
    // With no further "|", the whole text is the address and both names stay empty.
    if (bar < 0) {
        parts.Address = text;
        return parts;
    }
    parts.Address = text.left(bar);
    const QString rest = text.mid(bar + 1);
    parts.ReplyName = rest.chopped(qMin<qsizetype>(1, rest.size()));
    const qsizetype next = rest.indexOf(u'|');
    const QString stretch = next < 0 ? rest : rest.left(next);
    parts.QuoteName = stretch.chopped(qMin<qsizetype>(1, stretch.size()));
    return parts;
}

Correspondent decodedCorrespondent(const QString &value)
{
    Correspondent parts = parseCorrespondent(value);
    parts.Address = MessageFile::decodeValue(parts.Address);
    parts.ReplyName = MessageFile::decodeValue(parts.ReplyName);
    parts.QuoteName = MessageFile::decodeValue(parts.QuoteName);
    return parts;
}

QString replySubject(const QString &subject, bool editingDraft)
{
    return editingDraft ? subject : QStringLiteral("Re: ") + subject;
}

QString forwardSubject(const QString &subject)
{
    return QStringLiteral("Fwd: ") + subject;
}

QString quoteHeader(const QString &quoteName, const QString &address, const QString &date,
                    const QString &subject)
{
    return QStringLiteral("\n\n\n********** Original Message **********\n")
           + QStringLiteral("From: \"%1\" <%2>\n").arg(quoteName, address)
           + QStringLiteral("Date: ") + date + u'\n' + QStringLiteral("Subject: ") + subject + u'\n';
}

QString shownText(const QString &renderedText)
{
    // Every CR LF or lone CR becomes "\n"; trailing breaks are then stripped one at a time.
    QString text = Outgoing::bodyLines(renderedText).join(u'\n');
    text.replace(QChar(0x00A0), u' ');
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

QString replyBody(const QString &quoteHeader, const QString &shownText)
{
    QStringList lines = Outgoing::bodyLines(shownText);
    // Every line, empty ones included, gets ">" with no space after it.
    for (QString &line : lines)
        line.prepend(u'>');
    // quoteHeader starts with three breaks of its own, so six "\n" come before the asterisk line.
    // An empty shownText has no lines, so the body then ends with the header and one "\n".
    return QStringLiteral("\n\n\n") + quoteHeader + u'\n' + lines.join(u'\n');
}

} // namespace ReplyQuote
