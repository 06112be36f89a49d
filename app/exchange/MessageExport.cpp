/*
 * Builds an Internet message from a stored one as a GMime object tree and then serialises it.
 * Header lines are mapped onto standard and extra headers, and the body's references into the
 * message directory are rewritten to "cid:" names. The HTML, together with those images, becomes a
 * multipart/related, which sits next to a text/plain alternative; other files of the directory
 * wrap all of this in multipart/mixed as attachments. GMime objects are reference-counted: each
 * helper returns a new reference, and the caller drops it once a parent holds the part. A file
 * that cannot be opened or read raises FileError.
 */
#include "app/exchange/MessageExport.h"

#include "app/exchange/HtmlToText.h"
#include "app/exchange/MimeLibrary.h"
#include "app/store/DisplayText.h"
#include "common/FileError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <gmime/gmime.h>

#include <fcntl.h>

using MimeLibrary::Owned;
using MimeLibrary::own;

namespace MessageExport {

namespace {

// The domain of every Message-ID; ".invalid" is a reserved top-level domain, so it names no real
// host.
const char *const OwnDomain = "zentrio.invalid";

// "src=" and a quote, a number and a slash, the name up to the same quote:
// the references the store writes and re-points (any letter case of "src").
// Compiled once; the number is compared by the caller.
const QRegularExpression &referencePattern()
{
    // Groups: 1 the "src=" text with its blanks, 2 the quote, 3 the message number, 4 the file
    // name; "\2" makes the closing quote match the opening one.
    static const QRegularExpression pattern(QStringLiteral("(src\\s*=\\s*)([\"'])([0-9]+)/([^\"'<>]+)\\2"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The file a reference names: as written, or with its %-escapes decoded.
QString fileOfReference(const QString &written, const QStringList &files)
{
    if (files.contains(written))
        return written;
    // For example, "my%20pic.png" finds "my pic.png" when only the decoded name is among the
    // files.
    const QString decoded = QUrl::fromPercentEncoding(written.toUtf8());
    return files.contains(decoded) ? decoded : QString();
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

void setHeader(GMimeObject *object, const char *name, const QString &value)
{
    g_mime_object_set_header(object, name, utf8(value).constData(), "utf-8");
}

GMimeObject *textPart(const char *subtype, const QString &text)
{
    QString canonical = text;
    // Line ends are made LF here, so that the newline format chosen at write time decides them for
    // the whole message.
    canonical.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray bytes = utf8(canonical);
    GMimePart *part = g_mime_part_new_with_type("text", subtype);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    const Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    const Owned<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    // Plain ASCII in short lines goes as it is; anything else quoted-printable,
    // which keeps the text readable and every line within the limit of mail.
    bool plain = true;
    qsizetype lineLength = 0;
    for (const char c : bytes) {
        lineLength = c == '\n' ? 0 : lineLength + 1;
        // Any byte of 0x80 or above, a CR, a NUL or a line longer than 900 bytes makes the whole
        // part quoted-printable.
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r' || c == '\0' || lineLength > 900) {
            plain = false;
            break;
        }
    }
    g_mime_part_set_content_encoding(part, plain ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return GMIME_OBJECT(part);
}

GMimeObject *filePart(const QString &path, const QString &name, bool inlineImage, const QByteArray &contentId)
{
    static const QMimeDatabase database;
    // The type comes from the name's extension alone; QMimeDatabase gives application/octet-stream
    // when the extension is unknown.
    const QString type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    const QByteArray major = utf8(type.section(u'/', 0, 0));
    const QByteArray minor = utf8(type.section(u'/', 1));
    GMimePart *part = g_mime_part_new_with_type(major.constData(), minor.constData());

    GError *error = nullptr;
    GMimeStream *stream = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, &error);
    if (!stream) {
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("Cannot open the file");
        if (error)
            g_error_free(error);
        // The part is released before throwing, so a failed file leaks no object.
        g_object_unref(part);
        throw FileError(path, text);
    }
    const Owned<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT));
    // The data wrapper holds its own reference to the stream, so this reference can be dropped.
    g_object_unref(stream);
    g_mime_part_set_content(part, content.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part), inlineImage ? "inline" : "attachment");
    g_mime_part_set_filename(part, utf8(name).constData());
    if (inlineImage)
        g_mime_object_set_content_id(GMIME_OBJECT(part), contentId.constData());
    return GMIME_OBJECT(part);
}

GMimeMultipart *multipart(const char *subtype, std::initializer_list<GMimeObject *> parts)
{
    GMimeMultipart *m = g_mime_multipart_new_with_subtype(subtype);
    for (GMimeObject *part : parts) {
        g_mime_multipart_add(m, part);
        // The multipart now holds the part, and the caller's reference is dropped, so each part
        // handed in becomes owned by the multipart.
        g_object_unref(part);
    }
    return m;
}

} // namespace

QByteArray messageId(const StoredMessage &message)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const MessageHeader &h = message.header;
    // A NUL after each field keeps different splits of the same text apart: "ab" + "c" and "a" +
    // "bc" hash differently.
    for (const QString &value : {MessageFile::middleText(h.correspondent), h.subject, h.date, h.size, h.attachments})
        hash.addData(utf8(value) + '\0');
    hash.addData(utf8(message.body));
    // 32 hex digits, that is the first 128 bits of the digest.
    return hash.result().toHex().left(32) + '@' + OwnDomain;
}

QByteArray senderAddress(const StoredMessage &message)
{
    return utf8(DisplayText::fromHeaderValue(MessageFile::address(message.header.correspondent)));
}

QStringList referencedFiles(const StoredMessage &message)
{
    QStringList names;
    for (auto it = referencePattern().globalMatch(message.body); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedView(3) != message.number)
            continue;
        const QString name = fileOfReference(match.captured(4), message.files);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

Exported toMime(const StoredMessage &message, LineEnds lineEnds)
{
    MimeLibrary::ensureInitialised();
    const MessageHeader &h = message.header;
    const Owned<GMimeMessage> mime(g_mime_message_new(TRUE));
    GMimeObject *top = GMIME_OBJECT(mime.get());

    const QString address = DisplayText::fromHeaderValue(MessageFile::address(h.correspondent));
    const QString name = DisplayText::fromHeaderValue(MessageFile::displayName(h.correspondent));
    g_mime_message_add_mailbox(mime.get(), GMIME_ADDRESS_TYPE_FROM, utf8(name).constData(),
                               utf8(address).constData());
    g_mime_message_set_subject(mime.get(), utf8(DisplayText::fromHeaderValue(h.subject)).constData(), "utf-8");
    {
        // A message without a valid modification time is dated at the Unix epoch.
        const qint64 seconds = message.modified.isValid() ? message.modified.toSecsSinceEpoch() : 0;
        GDateTime *date = g_date_time_new_from_unix_local(seconds);
        g_mime_message_set_date(mime.get(), date);
        g_date_time_unref(date);
    }
    const QByteArray id = messageId(message);
    g_mime_message_set_message_id(mime.get(), id.constData());
    // Only these two importance texts produce the headers; any other value leaves both out.
    if (h.importance == QStringLiteral("   ")) {
        setHeader(top, "X-Priority", QStringLiteral("1 (Highest)"));
        setHeader(top, "Importance", QStringLiteral("high"));
    } else if (h.importance == QStringLiteral(" ")) {
        setHeader(top, "X-Priority", QStringLiteral("5 (Lowest)"));
        setHeader(top, "Importance", QStringLiteral("low"));
    }
    // The read state as mbox readers keep it: "R" read, "O" seen as new before.
    setHeader(top, "Status", MessageFile::isUnread(h.correspondent) ? QStringLiteral("O") : QStringLiteral("RO"));
    if (!h.flag.isEmpty())
        setHeader(top, "X-Zentrio-Flag", h.flag == QStringLiteral(" ") ? QStringLiteral("green") : QStringLiteral("red"));
    setHeader(top, "X-Zentrio-Date", DisplayText::fromHeaderValue(h.date));
    setHeader(top, "X-Zentrio-Size", DisplayText::fromHeaderValue(h.size));

    // Images the body shows become related parts reached by "cid:".
    const QStringList inlineNames = referencedFiles(message);
    QHash<QString, QByteArray> contentIds;
    for (int i = 0; i < inlineNames.size(); ++i)
        contentIds.insert(inlineNames[i], QByteArray::number(i + 1) + '.' + id);
    QString html = message.body;
    if (!contentIds.isEmpty()) {
        QString rewritten;
        qsizetype last = 0;
        for (auto it = referencePattern().globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // A match that carries another message's number, or names no file of this message, is
            // left as written.
            const QString file = match.capturedView(3) == message.number ? fileOfReference(match.captured(4), message.files)
                                                                        : QString();
            if (file.isEmpty())
                continue;
            // The text between two rewritten references is copied unchanged, and only the src
            // value is replaced.
            rewritten += QStringView(html).mid(last, match.capturedStart() - last);
            rewritten += match.captured(1) + match.captured(2) + QStringLiteral("cid:")
                + QString::fromUtf8(contentIds.value(file)) + match.captured(2);
            last = match.capturedEnd();
        }
        rewritten += QStringView(html).mid(last);
        html = rewritten;
    }

    GMimeObject *htmlPart = textPart("html", html);
    if (!inlineNames.isEmpty()) {
        GMimeMultipart *related = multipart("related", {htmlPart});
        // The "type" parameter names the root part of the related multipart, here the HTML.
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(related), "type", "text/html");
        for (const QString &file : inlineNames) {
            GMimeObject *part = filePart(message.directoryPath() + u'/' + file, file, true, contentIds.value(file));
            g_mime_multipart_add(related, part);
            g_object_unref(part);
        }
        htmlPart = GMIME_OBJECT(related);
    }
    // The plain alternative is made from the original body; the cid rewriting does not affect it.
    GMimeObject *body = GMIME_OBJECT(
        multipart("alternative", {textPart("plain", HtmlToText::convert(message.body)), htmlPart}));

    Exported exported;
    // A mixed wrapper is added only when some file is not an inline image, and only those files
    // count as attachments.
    if (message.files.size() > inlineNames.size()) {
        GMimeMultipart *mixed = multipart("mixed", {body});
        for (const QString &file : message.files) {
            if (inlineNames.contains(file))
                continue;
            GMimeObject *part = filePart(message.directoryPath() + u'/' + file, file, false, {});
            g_mime_multipart_add(mixed, part);
            g_object_unref(part);
            ++exported.attachments;
        }
        body = GMIME_OBJECT(mixed);
    }
    g_mime_message_set_mime_part(mime.get(), body);
    g_object_unref(body);

    // Cloned from the defaults, so only the newline format changes, and freed once writing is
    // done.
    GMimeFormatOptions *options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(
        options, lineEnds == LineEnds::CrLf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    const Owned<GMimeStream> out(g_mime_stream_mem_new());
    const gssize written = g_mime_object_write_to_stream(top, options, out.get());
    g_mime_format_options_free(options);
    // A negative count means the stream failed, most likely while reading a file part that is
    // attached by path.
    if (written < 0)
        throw FileError(message.filePath(), QStringLiteral("A file of the message could not be read"));
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // The bytes are copied out before out releases the memory stream that holds them.
    exported.bytes = QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
    return exported;
}

} // namespace MessageExport
