/*
 * Exports folders to mbox or .eml files and imports .eml or mbox files into a folder, collecting
 * counts and per-message problems in an ExchangeReport. Each export writes into a
 * FileOps::StagedFile that is finished and only then placed under the first free name. Control
 * carries progress out and a cancel request in, and the request is checked before each message. A
 * message that cannot be read or stored becomes a problem and the rest still go, while failures of
 * the target itself, such as a folder that cannot be created, are thrown as FileError.
 */
#include "app/exchange/ExchangeJob.h"

#include "app/exchange/MboxFormat.h"
#include "app/exchange/MessageExport.h"
#include "app/exchange/MessageImport.h"
#include "app/exchange/MimeLibrary.h"
#include "app/exchange/StoredMessage.h"
#include "app/store/DisplayText.h"
#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/SafeFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmime/gmime.h>

#include <fcntl.h>
#include <unistd.h>

namespace ExchangeJob {

namespace {

// Gathers small writes into large ones: the staged file writes each piece
// straight to the system.
class BufferedSink
{
public:
    // The whole capacity is reserved once, so appends that stay below it need no new allocation.
    explicit BufferedSink(FileOps::StagedFile &file) : m_file(file) { m_buffer.reserve(Capacity); }

    void write(QByteArrayView bytes)
    {
        // Flushing first keeps the bytes in order. Example: with 900 KiB buffered, a 200 KiB piece
        // would pass the 1 MiB capacity, so the 900 KiB go out and then the 200 KiB are buffered;
        // a piece of 1 MiB or more is written straight through after the flush.
        if (m_buffer.size() + bytes.size() > Capacity)
            flush();
        if (bytes.size() >= Capacity)
            m_file.write(QByteArray::fromRawData(bytes.data(), bytes.size()));
        else
            m_buffer.append(bytes);
    }
    void flush()
    {
        // An empty buffer writes nothing; callers must flush before finishing the file, or the
        // last buffered bytes never reach it.
        if (!m_buffer.isEmpty())
            m_file.write(m_buffer);
        m_buffer.clear();
    }

private:
    static constexpr qsizetype Capacity = 1024 * 1024;
    FileOps::StagedFile &m_file;
    QByteArray m_buffer;
};

// Places the finished file at path or at the first free variant of its name.
QString placeUnderFreeName(FileOps::StagedFile &file, const QString &path)
{
    const QFileInfo info(path);
    // Tries the path itself first, then SafeFileName::variant of its file name for 2 up to 9999,
    // since placeNew refuses a name already taken; when all of them are taken, nameTaken is thrown
    // for the original path.
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? path : info.absolutePath() + u'/' + SafeFileName::variant(info.fileName(), n);
        if (file.placeNew(candidate))
            return candidate;
    }
    throw FileOps::nameTaken(path);
}

QStringList namesOf(const Source &source)
{
    // An empty list of names means the whole folder, as StoredMessages lists it.
    return source.fileNames.isEmpty() ? StoredMessages::fileNames(source.folderPath) : source.fileNames;
}

QString problemOf(const QString &where, const QString &reason)
{
    return where + QStringLiteral(": ") + reason;
}

QString emlName(const StoredMessage &message)
{
    QString subject = DisplayText::fromHeaderValue(message.header.subject);
    // Keeps at most 80 characters of the subject, and adds the "yyyy-MM-dd " prefix only when the
    // modification time is valid.
    if (subject.size() > 80)
        subject = subject.left(80);
    const QString date = message.modified.isValid() ? message.modified.toString(QStringLiteral("yyyy-MM-dd")) + u' ' : QString();
    return SafeFileName::sanitize(date + subject, SafeFileName::Use::Attachment, QStringLiteral("message")) + QStringLiteral(".eml");
}

void ensureDirectory(const QString &directory)
{
    // An existing directory is left as it is; mkpath also creates any missing parents.
    if (!QFileInfo(directory).isDir() && !QDir().mkpath(directory))
        throw FileError(directory, QStringLiteral("The folder could not be created"));
}

} // namespace

QString folderName(MessageFolder folder)
{
    // Removed is named "Trash", the same name the command line accepts.
    switch (folder) {
    case MessageFolder::Inbox: return QStringLiteral("Inbox");
    case MessageFolder::Sent: return QStringLiteral("Sent");
    case MessageFolder::Drafts: return QStringLiteral("Drafts");
    case MessageFolder::Removed: return QStringLiteral("Trash");
    }
    return QString();
}

Source folderSource(const DataDirectory &data, MessageFolder folder, const QStringList &fileNames)
{
    return {data.folderPath(folder), folderName(folder), fileNames};
}

ExchangeReport exportMbox(const Source &source, const QString &filePath, Control &control)
{
    ExchangeReport report;
    const QStringList names = namesOf(source);
    const QString directory = QFileInfo(filePath).absolutePath();
    // Failure here throws before any message is read, and the staged file is then made in that
    // same directory.
    ensureDirectory(directory);
    FileOps::StagedFile file(directory, filePath);
    BufferedSink sink(file);
    const auto write = [&sink](QByteArrayView bytes) { sink.write(bytes); };
    for (int i = 0; i < names.size(); ++i) {
        // Progress is reported as i of n before message i is read, and as n of n at the end.
        control.report(i, names.size());
        if (control.cancelRequested) {
            report.cancelled = true;
            return report; // the staged file goes with it
        }
        try {
            const StoredMessage message = StoredMessage::read(source.folderPath, names[i]);
            const MessageExport::Exported mime = MessageExport::toMime(message, MessageExport::LineEnds::Lf);
            // Each message starts with an mbox separator line built from its sender and
            // modification time; its MIME text, with LF line ends, then goes through writeQuoted.
            sink.write(MboxFormat::separatorLine(MessageExport::senderAddress(message), message.modified));
            MboxFormat::writeQuoted(mime.bytes, write);
            ++report.messages;
            report.attachments += mime.attachments;
        } catch (const FileError &error) {
            // A message moved or deleted meanwhile, or a file it cannot read:
            // the others still go.
            report.problems.append(problemOf(source.folderName + u'/' + names[i], error.message()));
        }
    }
    // Buffered bytes must reach the file before it is finished; the placed name, possibly a
    // variant of filePath, is recorded as the target.
    sink.flush();
    file.finish(FileOps::Sync::Content);
    report.targets.append(placeUnderFreeName(file, filePath));
    control.report(names.size(), names.size());
    return report;
}

ExchangeReport exportEml(const Source &source, const QString &directory, Control &control)
{
    ExchangeReport report;
    const QStringList names = namesOf(source);
    ensureDirectory(directory);
    for (int i = 0; i < names.size(); ++i) {
        control.report(i, names.size());
        if (control.cancelRequested) {
            report.cancelled = true;
            // Breaking, unlike exportMbox's return, keeps the files already placed and still syncs
            // the directory and reports the end.
            break;
        }
        try {
            const StoredMessage message = StoredMessage::read(source.folderPath, names[i]);
            const MessageExport::Exported mime = MessageExport::toMime(message, MessageExport::LineEnds::CrLf);
            // One staged file per message, placed under a name built from date and subject;
            // messages that share a name get numbered variants.
            FileOps::StagedFile file(directory);
            file.write(mime.bytes);
            file.finish(FileOps::Sync::Content);
            report.targets.append(placeUnderFreeName(file, directory + u'/' + emlName(message)));
            ++report.messages;
            report.attachments += mime.attachments;
        } catch (const FileError &error) {
            report.problems.append(problemOf(source.folderName + u'/' + names[i], error.message()));
        }
    }
    FileOps::syncDirectory(directory);
    control.report(names.size(), names.size());
    return report;
}

ExchangeReport exportAll(const DataDirectory &data, Format format, const QString &directory, Control &control)
{
    ExchangeReport report;
    // Folders go in enum order from 0 up to MessageFolderCount, and no further folder starts once
    // the merged report is cancelled. Mbox exports write "<Folder>.mbox" files into directory, and
    // eml exports write a subdirectory per folder.
    for (int n = 0; n < MessageFolderCount && !report.cancelled; ++n) {
        const Source source = folderSource(data, MessageFolder(n));
        report.add(format == Format::Mbox
                       ? exportMbox(source, directory + u'/' + source.folderName + QStringLiteral(".mbox"), control)
                       : exportEml(source, directory + u'/' + source.folderName, control));
    }
    return report;
}

ExchangeReport importFiles(const QString &folderPath, const QStringList &files, Control &control)
{
    // GMime must be initialised before any stream is made.
    MimeLibrary::ensureInitialised();
    ExchangeReport report;
    report.kind = ExchangeReport::Kind::Import;
    report.targets.append(folderPath);
    // The sum of all file sizes is the progress scale; done grows by whole files, and within an
    // mbox progress also follows each span's end.
    qint64 total = 0;
    for (const QString &path : files)
        total += QFileInfo(path).size();
    qint64 done = 0;
    // Each stored message's number plus one becomes the next candidate, so numbers rise across all
    // files of one import.
    int nextCandidate = 0;

    auto storeOne = [&](GMimeStream *stream, const QString &where) {
        try {
            const MessageImport::Stored stored = MessageImport::store(folderPath, stream, nextCandidate);
            nextCandidate = stored.number + 1;
            ++report.messages;
            report.attachments += stored.attachments;
        } catch (const MessageImport::Unreadable &unreadable) {
            // Only MessageImport::Unreadable becomes a problem here; any other exception leaves
            // importFiles.
            report.problems.append(problemOf(where, unreadable.reason + QStringLiteral("; skipped")));
        }
    };

    for (const QString &path : files) {
        if (control.cancelRequested) {
            report.cancelled = true;
            break;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            report.problems.append(problemOf(path, file.errorString()));
            continue;
        }
        const qint64 size = file.size();
        // An empty file is not mapped and is reported as empty, while a failed map reports the
        // file's error; either way the file is skipped.
        uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
        if (!mapped) {
            report.problems.append(problemOf(path, size == 0 ? QStringLiteral("the file is empty") : file.errorString()));
            continue;
        }
        const QByteArrayView bytes(reinterpret_cast<const char *>(mapped), size);
        // The stream gets a duplicate of the descriptor rather than QFile's own.
        GMimeStream *whole = g_mime_stream_fs_new(::dup(file.handle()));
        const MimeLibrary::Owned<GMimeStream> wholeOwner(whole);
        // Only the first five bytes, or fewer for a shorter file, decide whether the file is split
        // as mbox; otherwise the whole file is stored as one message.
        if (!MboxFormat::looksLikeMbox(bytes.first(qMin<qsizetype>(bytes.size(), 5)))) {
            storeOne(whole, path);
        } else {
            const QList<MboxFormat::Span> spans = MboxFormat::split(bytes);
            for (int i = 0; i < spans.size(); ++i) {
                if (control.cancelRequested) {
                    report.cancelled = true;
                    break;
                }
                const MboxFormat::Span span = spans[i];
                // The same span offset and length index both the mapped bytes and the whole
                // stream.
                const QByteArrayView message = bytes.sliced(span.offset, span.length);
                const QString where = path + QStringLiteral(", message %1 (at byte %2)").arg(i + 1).arg(span.offset);
                // Most messages hold no quoted "From " line and are read
                // straight from the file.
                if (message.indexOf(QByteArrayView(">From ")) < 0) {
                    // The substream reads bytes from offset to offset plus length of the whole
                    // stream.
                    const MimeLibrary::Owned<GMimeStream> part(
                        g_mime_stream_substream(whole, span.offset, span.offset + span.length));
                    storeOne(part.get(), where);
                } else {
                    // A span that holds ">From " is unquoted into a separate buffer first and
                    // parsed from memory.
                    const QByteArray plain = MboxFormat::unquoted(message);
                    const MimeLibrary::Owned<GMimeStream> part(g_mime_stream_mem_new_with_buffer(
                        plain.constData(), size_t(plain.size())));
                    storeOne(part.get(), where);
                }
                control.report(done + span.offset + span.length, total);
            }
        }
        // Progress then moves to the file's full size, which covers any bytes between or after the
        // spans.
        done += size;
        control.report(done, total);
    }
    return report;
}

} // namespace ExchangeJob
