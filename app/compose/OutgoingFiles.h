#pragma once

#include <QString>
#include <QStringList>

// The files an outgoing message carries, as the compose window lists them
// (absolute paths, in the order the user added them), and how a stored copy
// keeps them: in its message directory, named in header line 2, as fetched
// mail keeps its attachments.
namespace OutgoingFiles {

// Why the file cannot be attached (not there, a folder, unreadable), in words
// for the user; empty when it can.
QString refusal(const QString &path);

// "812 bytes", "12 KB", "3.1 MB": the size shown beside a listed file.
QString sizeText(qint64 bytes);

// A file's name as a stored copy's message directory can hold it and header
// line 2 can name it: "|" separates the names there, and "<" or ">" would end
// the header line early in the viewer, so these, path separators and control
// characters become "_". An empty result becomes "attachment".
QString plainName(const QString &fileName);
// The name with " (2)", " (3)" ... before its suffix until taken() says no.
template<typename Taken>
QString uniqueName(const QString &name, Taken taken)
{
    if (!taken(name))
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + suffix;
        if (!taken(candidate))
            return candidate;
    }
}

// Header line 2's value for these names: each followed by "|".
QString attachmentList(const QStringList &names);

// The files of a stored message, as a message to write takes them: for each
// name of its header line 2 that is a plain file name and a regular file of
// its message directory, that file's path. Others are left out.
QStringList storedFiles(const QString &messageDirectory, const QString &attachmentList);

// Puts the files into the message directory and returns their names there,
// in order. A file that lies in that directory already keeps its name and is
// not copied; every other file is copied (never moved) under its plain name,
// made unique among the names given and the directory's files. Each copy is
// written whole under a hidden name before it gets its own, and the directory
// is synced before this returns. Throws FileError; the copies this call made
// are removed again then.
QStringList place(const QStringList &paths, const QString &messageDirectory);

} // namespace OutgoingFiles
