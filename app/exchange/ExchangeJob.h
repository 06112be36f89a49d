#pragma once

#include "app/exchange/ExchangeReport.h"
#include "common/DataDirectory.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Export of stored messages to mbox files and .eml files, and import of both
// into a message folder. Each call runs to its end on the calling thread (the
// window runs it on a thread of its own) and can be stopped between two
// messages: what it wrote is then complete, a file under way is removed.
// Nothing it writes replaces an existing file.
namespace ExchangeJob {

struct Control
{
    std::atomic_bool cancelRequested{false};
    // Called on the working thread: the units done of the total (messages
    // for an export, bytes read for an import).
    std::function<void(qint64 done, qint64 total)> progress;

    void report(qint64 done, qint64 total) const
    {
        if (progress)
            progress(done, total);
    }
};

// Messages of one folder: all of them, or the files named.
struct Source
{
    QString folderPath;
    QString folderName; // "Inbox", for file names and reports
    QStringList fileNames;
};

Source folderSource(const DataDirectory &data, MessageFolder folder, const QStringList &fileNames = {});
// The folder's name as the user knows it: Inbox, Sent, Drafts, Trash.
QString folderName(MessageFolder folder);

// Writes the messages to one mbox file at filePath, or, when that name is
// taken, at the first free "stem_2.ext", "stem_3.ext"... The report's target
// is the file written. Throws FileError when the file cannot be written.
ExchangeReport exportMbox(const Source &source, const QString &filePath, Control &control);

// Writes one .eml file per message into directory (created when missing),
// named by date and subject.
ExchangeReport exportEml(const Source &source, const QString &directory, Control &control);

enum class Format { Mbox, Eml };
// The four folders into directory: "Inbox.mbox", "Sent.mbox"... or the
// folders "Inbox", "Sent"... of .eml files.
ExchangeReport exportAll(const DataDirectory &data, Format format, const QString &directory, Control &control);

// Imports .eml and mbox files (told apart by their content) into the folder.
// A message that cannot be read is reported by its file and position and
// skipped. Throws FileError when the folder cannot be written.
ExchangeReport importFiles(const QString &folderPath, const QStringList &files, Control &control);

} // namespace ExchangeJob
