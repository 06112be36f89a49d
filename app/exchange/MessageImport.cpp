/*
 * Parses a mail message from a GMime stream and stores it as a new numbered message of a folder.
 * store() parses with a warning callback that records the first fatal issue, flattens the MIME
 * tree into leaves and picks the body leaf. It sorts the other leaves into inline parts (those the
 * body names by "cid:") and attachments, under unique sanitized names, and splits the body at each
 * matched "cid:" into text pieces and file references. It then builds the header values and writes
 * every part into a hidden staging directory. Finally it tries numbers upward from firstCandidate,
 * renaming the directory and placing the message file without replacing anything; only then do the
 * body's references get the number.
 */
#include "app/exchange/MessageImport.h"

#include "app/exchange/HtmlToText.h"
#include "app/exchange/MimeLibrary.h"
#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"
#include "common/SafeFileName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QTemporaryDir>

#include <gmime/gmime.h>

#include <fcntl.h>
#include <limits>

using MimeLibrary::Owned;

namespace MessageImport {

namespace {

// Shared with collectIssue through the parser's callback data; store() rejects the message when
// fatal is non-empty after parsing.
struct ParseIssues
{
    QString fatal;
};

void collectIssue(gint64 offset, GMimeParserWarning issue, const gchar *, gpointer data)
{
    auto *issues = static_cast<ParseIssues *>(data);
    // Only the first fatal issue is kept, so later warnings cannot overwrite its reason.
    if (!issues->fatal.isEmpty())
        return;
    // A negative offset adds no position to the reason; offset 512 appends " (at byte 512)".
    const QString where = offset >= 0 ? QStringLiteral(" (at byte %1)").arg(offset) : QString();
    switch (issue) {
    case GMIME_WARN_TRUNCATED_MESSAGE:
        issues->fatal = QStringLiteral("the message is cut off") + where;
        break;
    case GMIME_CRIT_NESTING_OVERFLOW:
        issues->fatal = QStringLiteral("its parts are nested too deeply") + where;
        break;
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
        issues->fatal = QStringLiteral("a part has neither headers nor content") + where;
        break;
    default:
        // Mail in the wild breaks the rules in small ways; what can be read is kept.
        break;
    }
}

QString fromUtf8(const char *text)
{
    // A null C string from GMime becomes a null QString, so callers test isEmpty() without a
    // separate null check.
    return text ? QString::fromUtf8(text) : QString();
}

// Text for a header line: one line, no control characters, escaped as the
// store keeps values ("|" too, which separates line 4's fields).
QString headerText(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    // The value is trimmed before escaping, so a value of only blanks becomes empty.
    for (const QChar c : raw.trimmed()) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'|': out += QStringLiteral("&#124;"); break;
        default:
            // A line break would end the header line and shift every line after it.
            out += (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) ? QChar(u' ') : c;
        }
    }
    // The result is cut to 1000 characters, counted after escaping.
    return out.left(1000);
}

QString header(GMimeObject *object, const char *name)
{
    // Header values are trimmed, so a header that is present but blank counts as absent in the
    // isEmpty() tests in store().
    return fromUtf8(g_mime_object_get_header(object, name)).trimmed();
}

QString importanceOf(GMimeObject *message)
{
    const QString importance = header(message, "Importance").toLower();
    const QString priority = header(message, "X-Priority");
    // The high test runs first, so Importance "high" or an X-Priority starting with 1 or 2 wins
    // even when the other header says low.
    if (importance == u"high" || priority.startsWith(u'1') || priority.startsWith(u'2'))
        return QStringLiteral("   ");
    if (importance == u"low" || priority.startsWith(u'4') || priority.startsWith(u'5'))
        return QStringLiteral(" ");
    // With neither header set, or with X-Priority 3, the value is empty.
    return QString();
}

// Only an attachment disposition counts; a part without a Content-Disposition is not an
// attachment.
bool isAttachment(GMimeObject *object)
{
    GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

bool isType(GMimeObject *object, const char *type, const char *subtype)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

// A non-multipart part together with its enclosing alternative, which store() uses to drop the
// body's sibling versions.
struct Leaf
{
    GMimeObject *object = nullptr;
    GMimeObject *alternative = nullptr; // the nearest multipart/alternative above it
};

// The leaves in document order, without recursion: a nesting that the
// parser let through must not exhaust the stack here either.
QList<Leaf> leavesOf(GMimeObject *root)
{
    QList<Leaf> leaves;
    struct Pending
    {
        GMimeObject *object;
        GMimeObject *alternative;
    };
    // Used as a stack: children are pushed in reverse so that takeLast() yields them in document
    // order; children A, B, C are pushed as C, B, A, and A comes out first.
    QList<Pending> stack{{root, nullptr}};
    while (!stack.isEmpty()) {
        const Pending item = stack.takeLast();
        // A null root or child is skipped, so it yields no leaf.
        if (!item.object)
            continue;
        if (GMIME_IS_MULTIPART(item.object)) {
            GMimeMultipart *multipart = GMIME_MULTIPART(item.object);
            // A nested alternative replaces the inherited one, so each leaf records its nearest
            // alternative ancestor.
            GMimeObject *alternative = isType(item.object, "multipart", "alternative") ? item.object : item.alternative;
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                stack.append(Pending{g_mime_multipart_get_part(multipart, i), alternative});
        } else {
            leaves.append(Leaf{item.object, item.alternative});
        }
    }
    return leaves;
}

QString textOf(GMimeObject *object)
{
    // Only text parts give text; any other leaf yields an empty string.
    if (!GMIME_IS_TEXT_PART(object))
        return QString();
    // The returned buffer is owned here and freed once it has been converted.
    char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
    const QString result = fromUtf8(text);
    g_free(text);
    return result;
}

QString contentIdOf(GMimeObject *object)
{
    return fromUtf8(g_mime_object_get_content_id(object));
}

// Prefers the part's own filename. Otherwise an embedded message becomes message-N.eml, and
// anything else becomes part-N with the MIME database's preferred suffix; leaf 3 of type image/png
// gives part-3.png, and a type with no suffix gives plain part-3.
QString suggestedName(GMimeObject *object, int index)
{
    QString name;
    if (GMIME_IS_PART(object))
        name = fromUtf8(g_mime_part_get_filename(GMIME_PART(object)));
    if (!name.isEmpty())
        return name;
    if (GMIME_IS_MESSAGE_PART(object))
        return QStringLiteral("message-%1.eml").arg(index);
    // Built once and reused across calls.
    static const QMimeDatabase database;
    GMimeContentType *type = g_mime_object_get_content_type(object);
    const QString mimeType = type ? fromUtf8(g_mime_content_type_get_mime_type(type)) : QString();
    // get_mime_type gives a copy.
    const QString suffix = database.mimeTypeForName(mimeType).preferredSuffix();
    return QStringLiteral("part-%1").arg(index) + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

// Writes a part's decoded content as a new file; never replaces one.
void writePart(GMimeObject *object, const QString &path)
{
    GError *error = nullptr;
    const QByteArray encodedPath = QFile::encodeName(path);
    // O_EXCL makes creation fail when the name exists, and O_NOFOLLOW refuses a link at the path,
    // so nothing existing is written through.
    GMimeStream *out = g_mime_stream_fs_open(encodedPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                             0666, &error);
    // The GError, when set, is freed here after its message has been copied into the FileError.
    if (!out) {
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("Cannot create the file");
        if (error)
            g_error_free(error);
        throw FileError(path, text);
    }
    // From here on, the stream's reference is dropped on every exit, the throws below included.
    const Owned<GMimeStream> owner(out);
    // A leaf that is neither a message part nor a part keeps -1 and therefore fails the check
    // below.
    gssize written = -1;
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        // A message part without a message, or a part without content, counts as zero bytes
        // written and leaves an empty file.
        written = inner ? g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out) : 0;
    } else if (GMIME_IS_PART(object)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
        written = content ? g_mime_data_wrapper_write_to_stream(content, out) : 0;
    }
    // A write error or a failed flush throws; the staging directory in store() is then still set
    // to remove itself as it unwinds.
    if (written < 0 || g_mime_stream_flush(out) != 0)
        throw FileError(path, QStringLiteral("The part could not be written whole"));
}

// The body as pieces of text with a reference into the message directory
// after each but the last: the number is known only when the message is placed.
struct Body
{
    QStringList text;
    QStringList references;

    // Interleaves pieces and references: pieces "x" and "y" with reference "a.png" and number 12
    // give "x12/a.pngy".
    QString withNumber(int number) const
    {
        // value() gives an empty string when text is empty, so an empty Body yields an empty
        // result.
        QString out = text.value(0);
        for (int i = 0; i < references.size(); ++i)
            out += QString::number(number) + u'/' + references[i] + text.value(i + 1);
        return out;
    }
};

// A part bound for the message directory, with the unique file name it will be written under.
struct Planned
{
    GMimeObject *object;
    QString name;
};

} // namespace

Stored store(const QString &folderPath, GMimeStream *stream, int firstCandidate)
{
    // GMime must be set up before any of the calls below.
    MimeLibrary::ensureInitialised();
    // Kept for the size value used when the message has no size header of its own; a negative
    // length counts as zero there.
    const gint64 size = g_mime_stream_length(stream);

    // The callback writes into issues while the parser runs, so issues must outlive
    // construct_message.
    ParseIssues issues;
    GMimeParserOptions *options = g_mime_parser_options_new();
    g_mime_parser_options_set_warning_callback(options, collectIssue, &issues);
    const Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    const Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    g_mime_parser_options_free(options);
    // Fatal issues are checked before the null test, so a cut-off message reports its own reason
    // even when no message came back.
    if (!issues.fatal.isEmpty())
        throw Unreadable{issues.fatal};
    if (!message)
        throw Unreadable{QStringLiteral("it is not a mail message")};
    GMimeObject *top = GMIME_OBJECT(message.get());
    // Anything at all parses as a message of sorts; mail names at least one of these.
    if (header(top, "From").isEmpty() && header(top, "Subject").isEmpty() && header(top, "Date").isEmpty()
        && header(top, "Message-ID").isEmpty())
        throw Unreadable{QStringLiteral("it is not a mail message (it has no From, Subject or Date)")};
    // leavesOf gives no leaves for a null part, so a message without a MIME part gets no body and
    // no files.
    GMimeObject *root = g_mime_message_get_mime_part(message.get());

    // The body: the first HTML part that is not an attachment, else the first
    // such text part; the text versions beside it in its alternative go.
    const QList<Leaf> leaves = leavesOf(root);
    // Points into leaves, which is not changed again within store().
    const Leaf *bodyLeaf = nullptr;
    // The subtypes are scanned in turn and the first match sticks, so any HTML leaf wins over a
    // plain leaf that comes before it.
    for (const char *subtype : {"html", "plain"}) {
        for (const Leaf &leaf : leaves) {
            if (!bodyLeaf && GMIME_IS_TEXT_PART(leaf.object) && isType(leaf.object, "text", subtype)
                && !isAttachment(leaf.object))
                bodyLeaf = &leaf;
        }
    }
    QString html;
    if (bodyLeaf) {
        html = textOf(bodyLeaf->object);
        // A plain body is turned into HTML, so the stored body is HTML either way.
        if (!isType(bodyLeaf->object, "text", "html"))
            html = HtmlToText::textToHtml(html);
        // Line ends are made uniform in three steps: CR LF becomes LF (so it cannot become two
        // breaks), a lone CR becomes LF, then every LF becomes CR LF; "a\r\nb\rc" ends as
        // "a\r\nb\r\nc".
        html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        html.replace(u'\r', u'\n');
        html.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    }

    // Content ids the body refers to, in the letter case the body uses.
    QList<Planned> inlineParts;
    QList<Planned> attachments;
    // Names are compared in lower case, so two names that differ only in letter case collide.
    QSet<QString> takenNames;
    auto uniqueName = [&takenNames](const QString &wanted) {
        QString name = wanted;
        // On a clash, variant(wanted, n) is tried for n = 2, 3 and so on until one is free; each
        // try starts from the wanted name, not from the previous variant.
        for (int n = 2; takenNames.contains(name.toLower()); ++n)
            name = SafeFileName::variant(wanted, n);
        takenNames.insert(name.toLower());
        return name;
    };
    // Counts every leaf from 1, the body and the skipped leaves included, so generated names keep
    // the leaf's position.
    int index = 0;
    for (const Leaf &leaf : leaves) {
        ++index;
        if (bodyLeaf && leaf.object == bodyLeaf->object)
            continue;
        // Text siblings of the body in the same alternative are other renderings of it and are
        // dropped; a sibling marked as an attachment is kept.
        if (bodyLeaf && leaf.alternative && leaf.alternative == bodyLeaf->alternative
            && GMIME_IS_TEXT_PART(leaf.object) && !isAttachment(leaf.object))
            continue;
        const QString contentId = contentIdOf(leaf.object);
        // A part is inline only when the body holds "cid:" followed by its id in any letter case;
        // a part without an id always becomes an attachment.
        const bool shown = !contentId.isEmpty() && html.contains(QStringLiteral("cid:") + contentId, Qt::CaseInsensitive);
        const QString wanted = suggestedName(leaf.object, index);
        if (shown) {
            // Inline parts and attachments share takenNames, so no two files in the directory get
            // the same name.
            const QString name = uniqueName(SafeFileName::sanitize(wanted, SafeFileName::Use::Image, QStringLiteral("image")));
            inlineParts.append({leaf.object, name});
        } else {
            attachments.append({leaf.object, uniqueName(SafeFileName::sanitize(
                                                  wanted, SafeFileName::Use::Attachment, QStringLiteral("attachment")))});
        }
    }

    // "cid:" references become references into the message directory.
    Body body;
    {
        // at marks how far rest has been consumed; piece gathers the text since the last
        // reference.
        QString rest = html;
        QString piece;
        qsizetype at = 0;
        for (;;) {
            const qsizetype found = rest.indexOf(QStringLiteral("cid:"), at, Qt::CaseInsensitive);
            if (found < 0)
                break;
            QString matchedName;
            qsizetype matchedLength = 0;
            // Each inline part's id is compared with the text right after "cid:".
            for (const Planned &part : inlineParts) {
                const QString id = contentIdOf(part.object);
                if (QStringView(rest).mid(found + 4, id.size()).compare(id, Qt::CaseInsensitive) == 0
                    && id.size() > matchedLength) {
                    // A longer id wins: "a1" must not be read as "a" followed by "1".
                    matchedName = part.name;
                    matchedLength = id.size();
                }
            }
            // When no inline part matches, the "cid:" stays in the text and the search goes on
            // after it.
            if (matchedName.isEmpty()) {
                piece += QStringView(rest).mid(at, found + 4 - at);
                at = found + 4;
                continue;
            }
            // The text before "cid:" closes a piece; "cid:" and the id are replaced by the
            // reference, which withNumber later writes as number/name.
            piece += QStringView(rest).mid(at, found - at);
            body.text.append(piece);
            body.references.append(matchedName);
            piece.clear();
            // For "src=cid:a1" with id "a1", found is 4 and at becomes 4 + 4 + 2 = 10.
            at = found + 4 + matchedLength;
        }
        // The tail after the last reference is always appended, so text holds one more piece than
        // references.
        piece += QStringView(rest).mid(at);
        body.text.append(piece);
    }

    // The header lines.
    MessageHeader stored;
    stored.importance = importanceOf(top);
    // Attachment names in leaf order, each followed by "|"; inline parts are not listed.
    for (const Planned &part : attachments)
        stored.attachments += part.name + u'|';
    const QString flag = header(top, "X-Zentrio-Flag").toLower();
    // Only "green" and "red", in any letter case, set a value; anything else leaves it empty.
    stored.flag = flag == u"green" ? QStringLiteral(" ") : flag == u"red" ? QStringLiteral("  ") : QString();
    QString address;
    QString name;
    if (InternetAddressList *from = g_mime_message_get_from(message.get())) {
        // Takes the first mailbox in From: groups are skipped, and the loop ends once an address
        // is found.
        for (int i = 0; i < internet_address_list_length(from) && address.isEmpty(); ++i) {
            InternetAddress *entry = internet_address_list_get_address(from, i);
            if (INTERNET_ADDRESS_IS_MAILBOX(entry)) {
                address = fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry)));
                name = fromUtf8(internet_address_get_name(entry));
            }
        }
    }
    // Without a display name, the address is used as the name.
    if (name.isEmpty())
        name = address;
    // Any "R" in the Status header marks the message as read.
    const bool read = header(top, "Status").contains(u'R');
    // An unread message's value starts with an extra "|" and ends in 0, while a read one ends in
    // 1; unread a@b named Ann gives "|a@b|Ann0".
    stored.correspondent = (read ? QString() : QStringLiteral("|")) + headerText(address) + u'|' + headerText(name)
        + (read ? u'1' : u'0');
    stored.subject = headerText(fromUtf8(g_mime_message_get_subject(message.get())));
    QDateTime date;
    if (GDateTime *sent = g_mime_message_get_date(message.get()))
        date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(sent));
    const QString ownDate = header(top, "X-Zentrio-Date");
    const QString ownSize = header(top, "X-Zentrio-Size");
    // The date header an export wrote wins; otherwise the sent date in local time as "MMM d" in
    // the C locale; otherwise the value is empty.
    stored.date = headerText(!ownDate.isEmpty() ? ownDate
                             : date.isValid() ? QLocale::c().toString(date.toLocalTime(), QStringLiteral("MMM d"))
                                              : QString());
    // Kilobytes of 1000 bytes, plus one; 2500 bytes gives 3KB, and 2000 bytes also gives 3KB.
    stored.size = headerText(!ownSize.isEmpty() ? ownSize
                                                : QString::number(qMax<gint64>(size, 0) / 1000 + 1) + QStringLiteral("KB"));

    // The message directory, filled under a hidden name.
    std::unique_ptr<QTemporaryDir> staging;
    const int fileCount = int(inlineParts.size() + attachments.size());
    // Without inline parts or attachments no directory is made, and the file alone claims the
    // number.
    if (fileCount > 0) {
        // QTemporaryDir fills in XXXXXX with a unique suffix; the StagingPrefix name lets a later
        // start find what a failed import left.
        staging = std::make_unique<QTemporaryDir>(folderPath + u'/' + QLatin1String(StagingPrefix) + QStringLiteral("XXXXXX"));
        if (!staging->isValid())
            throw FileError(folderPath, staging->errorString());
        // Each file, and then the directory, is synced before the rename that makes them visible.
        for (const QList<Planned> *parts : {&attachments, &inlineParts}) {
            for (const Planned &part : *parts) {
                const QString path = staging->path() + u'/' + part.name;
                writePart(part.object, path);
                FileOps::syncFile(path);
            }
        }
        FileOps::syncDirectory(staging->path());
    }

    // Negative candidates start at 0; numbers are tried upward until one is free for both the
    // directory and the file.
    for (int number = qMax(0, firstCandidate); number < std::numeric_limits<int>::max(); ++number) {
        const QString numberText = QString::number(number);
        const QString directory = MessageFile::directoryPath(folderPath, numberText);
        // A directory left by a message once numbered so is not ours to fill.
        if (MessageFile::numberTaken(folderPath, number) || QFileInfo::exists(directory)
            || QFileInfo(directory).isSymLink())
            continue;
        // The rename fails when the name already exists, and the next number is tried.
        if (staging && !FileOps::renameNoReplace(staging->path(), directory))
            continue;
        // The file is written whole under a transient name and placed only once it is complete.
        FileOps::StagedFile file(folderPath, MessageFile::filePath(folderPath, numberText));
        file.write(MessageFile::compose(stored, body.withNumber(number)));
        file.finish(FileOps::Sync::Content);
        // The file's modification time becomes the sent date before the file is placed.
        if (date.isValid()) {
            QFile stamp(file.path());
            if (stamp.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
                stamp.setFileTime(date, QFileDevice::FileModificationTime);
        }
        // placeNew does not replace; false means another file took the name.
        if (file.placeNew(MessageFile::filePath(folderPath, numberText))) {
            // The directory now belongs to the folder and must survive the staging object.
            if (staging)
                staging->setAutoRemove(false);
            FileOps::syncDirectory(folderPath);
            return {number, int(attachments.size())};
        }
        // Another writer took the number meanwhile: give the directory back.
        if (staging && !FileOps::renameNoReplace(directory, staging->path()))
            throw FileError(directory, QStringLiteral("The message directory could not be renamed back"));
    }
    // Reached only when every number up to the int maximum was refused.
    throw FileError(folderPath, QStringLiteral("No free message number"));
}

} // namespace MessageImport
